#!/usr/bin/env bash
# How far the scores of repeated Benchmark All runs can be trusted, with the
# contestants in a fresh order per repeat and in registry order:
#   benchmarks/trust.sh CPU [REPEATS] [PROGRAM]
# runs PROGRAM -B --repeat REPEATS --cpu CPU (5 repeats of the optimised
# build by default) and prints, per contestant, max/min of its totals and how
# often its rank changed from one repeat to the next; then the number of rank
# flips between contestants whose medians differ by more than 5 % and the
# number of results flagged unstable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:?usage: trust.sh CPU [REPEATS] [PROGRAM]}
repeats=${2:-5}
program=${3:-$root/build/release/src/app/MorvaneBV}

for mode in interleaved in-order; do
  dir=$(mktemp -d)
  order=()
  [[ $mode == in-order ]] && order=(--in-order)
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" -B --repeat "$repeats" --cpu "$cpu" "${order[@]}" \
    >stdout.txt 2>stderr.txt)
  echo "== $mode: $repeats repeats pinned to processor $cpu; $(grep -m1 '^seed:' "$dir/stderr.txt" || echo 'registry order')"
  echo "   unstable results: $(grep -c '^unstable:' "$dir/stderr.txt" || true) of $(grep -c $'\t' "$dir"/Morvane_*_Benchmark_*.txt)"
  # First the program's summary (medians, ranges), then the result file's
  # blocks: a contestant's position in a block is its rank in that repeat.
  awk -F'\t' '
    FNR == NR {
      if ($0 ~ /^Summary of/) summary = 1
      else if (summary && split($0, f, " ") >= 6 && f[1] ~ /^[0-9]+$/) {
        name = f[2]; median[name] = f[3]; ratio[name] = f[6]; names[++count] = name
      }
      next
    }
    /^\[/ { ++block; position = 0; next }
    NF == 5 { rank[$1, block] = ++position }
    END {
      printf "   %-28s %8s %8s %13s\n", "contestant", "median", "max/min", "rank changes"
      over = 0
      for (i = 1; i <= count; ++i) {
        n = names[i]; changes = 0
        for (b = 2; b <= block; ++b) changes += rank[n, b] != rank[n, b - 1]
        printf "   %-28s %8s %8s %13d\n", n, median[n], ratio[n], changes
        over += ratio[n] > 1.03
      }
      flips = 0
      for (i = 1; i <= count; ++i)
        for (j = 1; j <= count; ++j) {
          a = names[i]; b = names[j]
          if (median[b] <= 1.05 * median[a]) continue
          for (k = 1; k <= block; ++k) if (rank[b, k] < rank[a, k]) { ++flips; break }
        }
      printf "   contestants with max/min above 1.03: %d; flips between medians more than 5 %% apart: %d\n", over, flips
    }' "$dir/stdout.txt" "$dir"/Morvane_*_Benchmark_*.txt
  rm -rf "$dir"
done
