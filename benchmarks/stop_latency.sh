#!/usr/bin/env bash
# How long a click on Stop takes to end Benchmark All in the real window:
#   benchmarks/stop_latency.sh CPU [RUNS] [CLICK_SECONDS...]
# runs the Xvfb stop test (program, Xvfb and xdotool pinned to processor CPU)
# RUNS times (5 by default) for each moment of the click, in seconds after
# Benchmark All was clicked (3 8 13 18 23 by default), taking the moments in
# turn, and prints every run, then the median and range per moment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:?usage: stop_latency.sh CPU [RUNS] [CLICK_SECONDS...]}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
moments=("$@")
((${#moments[@]})) || moments=(3 8 13 18 23)
test_program=$root/build/release/tests/app/stop_under_xvfb_tests
results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load before: $(uptime)"
for ((run = 1; run <= runs; ++run)); do
  for moment in "${moments[@]}"; do
    line=$(MORVANE_STOP_CLICK_SECONDS=$moment taskset -c "$cpu" "$test_program" | grep '^\[ stop' || echo "run failed")
    echo "run $run, click at $moment s: ${line#*] }"
    echo "$moment ${line}" >>"$results"
  done
done
echo "load after: $(uptime)"
echo "click at   runs   median s   range s      stopped after (benchmarks)"
for moment in "${moments[@]}"; do
  awk -v m="$moment" '$1 == m && /took effect/ {
      for (i = 1; i <= NF; ++i) { if ($i == "effect") s = $(i + 1); if ($i == "after") k = $(i + 1) }
      print s, k }' "$results" | sort -n |
    awk -v m="$moment" '{ s[NR] = $1; k[NR] = $2 } END {
      if (NR == 0) { printf "%5s s   none\n", m; exit }
      median = NR % 2 ? s[(NR + 1) / 2] : (s[NR / 2] + s[NR / 2 + 1]) / 2
      list = ""; for (i = 1; i <= NR; ++i) list = list k[i] " "
      printf "%5s s   %4d   %8.2f   %.2f-%.2f    %s\n", m, NR, median, s[1], s[NR], list }'
done
