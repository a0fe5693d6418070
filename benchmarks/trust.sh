#!/usr/bin/env bash
# How far the rankings of Benchmark All can be trusted on this machine, in one
# condition, every figure from one command:
#   benchmarks/trust.sh CPU [--load none|dd] [--runs K] [--modes "guarded unguarded round-robin"]
#                       [--compare-options "--round-robin"] [--compare-repeats N] [--no-disturbed]
#                       [--program PATH] [--figures PATH] [--keep DIR]
# CPU is the processor the timing is pinned to; nothing else should run there.
# --load dd starts `dd if=/dev/zero of=/dev/null bs=64M` pinned on every other
# processor for the whole measurement (memory-heavy neighbours); none (the
# default) starts nothing, so the condition is whatever the machine is doing.
#
# It runs, pinned to CPU and rotating through the modes so that they share the
# same stretches of time: K (default 5) separate `-B --json` runs per mode
# (guarded: the default; unguarded: --unguarded; round-robin: --round-robin;
# any other mode is NAME=OPTIONS, the options joined by commas, as in
# rr-1.3=--round-robin,--guard-threshold,1.3);
# then two `-B --repeat 5 --json` runs (guarded, round-robin unless
# --compare-options says otherwise; --compare-repeats 0 leaves them out) and
# `compare` between them;
# then, unless --no-disturbed, one guarded run with a busy loop on CPU and one
# with an intermittent hog there (busy 0.3 s every 2 s). It prints, per mode:
# each contestant's max/min of totals over the K runs (median and worst), the
# inverted pairs among contestants more than 5 % apart, the share of re-runs
# redone, the results flagged (and those flagged although no budget ran out),
# the re-runs by the level their probe ran at and how slow they were, the
# time Benchmark All took (median and range); whether the guarded scores
# lie within the unguarded ones' range; the false alarms of compare; and, for
# the disturbed runs, how many results were disturbed and how many of those
# were redone clear of the disturbance or flagged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:?usage: trust.sh CPU [--load none|dd] [--runs K] [--modes LIST] [--compare-options OPTIONS] [--compare-repeats N] [--no-disturbed] [--program PATH] [--figures PATH] [--keep DIR]}
shift
load=none runs=5 modes="guarded unguarded round-robin" compare_options="--round-robin" compare_repeats=5 disturbed=1 keep=""
program=$root/build/release/src/app/MorvaneBV
figures=$root/build/release/benchmarks/trust_figures
while [[ $# -gt 0 ]]; do
  case $1 in
    --load) load=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --compare-options) compare_options=$2; shift 2 ;;
    --compare-repeats) compare_repeats=$2; shift 2 ;;
    --no-disturbed) disturbed=0; shift ;;
    --program) program=$2; shift 2 ;;
    --figures) figures=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "trust.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -x $program ]] || { echo "trust.sh: no program at $program (build it first)" >&2; exit 2; }
[[ -x $figures ]] || { echo "trust.sh: no $figures (cmake --build build/release --target trust_figures)" >&2; exit 2; }

work=$(mktemp -d)
background=()
stop_background() {
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${background[@]}"; do wait "$pid" 2>/dev/null || true; done
  background=()
}
finish() {
  stop_background
  if [[ -n $keep ]]; then mkdir -p "$keep" && cp -r "$work"/. "$keep"/; fi
  rm -rf "$work"
}
trap finish EXIT

if [[ $load == dd ]]; then
  for ((p = 0; p < $(nproc); ++p)); do
    [[ $p == "$cpu" ]] && continue
    taskset -c "$p" dd if=/dev/zero of=/dev/null bs=64M 2>/dev/null &
    background+=($!)
  done
elif [[ $load != none ]]; then
  echo "trust.sh: --load takes none or dd" >&2
  exit 2
fi

name_of() { echo "${1%%=*}"; }
options_of() {
  case $1 in
    guarded) echo "" ;;
    unguarded) echo "--unguarded" ;;
    round-robin) echo "--round-robin" ;;
    ?*=*) echo "${1#*=}" | tr ',' ' ' ;;
    *) echo "trust.sh: unknown mode $1 (guarded, unguarded, round-robin or NAME=OPTIONS)" >&2; exit 2 ;;
  esac
}
for mode in $modes; do options_of "$mode" >/dev/null || exit 2; done

# benchmark NAME OPTIONS...: one batch run in a folder of its own, its record
# in $work/NAME.json (kept out of the user's history) and its wall time in seconds appended to $work/NAME.time.
benchmark() {
  local name=$1 dir start end
  shift
  dir=$work/$name.d
  mkdir -p "$dir"
  start=$(date +%s.%N)
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" -B --cpu "$cpu" --no-history --json "$work/$name.json" "$@" \
    >stdout.txt 2>stderr.txt) || echo "trust.sh: run $name ended with status $?" >&2
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.1f\n", $2 - $1 }' >>"$work/$name.time"
}

seconds() { sort -n "$@" | awk '{ v[NR] = $1 } END { printf "median %.1f s (%.1f to %.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

echo "== trust.sh: timing on processor $cpu, load: $load, $runs runs per mode ($modes)"
echo "   before: $(uptime)"
for ((k = 1; k <= runs; ++k)); do
  for mode in $modes; do
    # shellcheck disable=SC2046
    benchmark "$(name_of "$mode")-$k" $(options_of "$mode")
    cat "$work/$(name_of "$mode")-$k.time" >>"$work/$(name_of "$mode").times"
  done
done
for mode in $modes; do
  echo "== $mode: $runs separate runs"
  mode=$(name_of "$mode")
  files=()
  for ((k = 1; k <= runs; ++k)); do files+=("$work/$mode-$k.json"); done
  "$figures" runs "${files[@]}" | sed 's/^/   /'
  "$figures" probes "${files[@]}" | sed 's/^/   /'
  echo "   Benchmark All took $(seconds "$work/$mode.times")"
done
if [[ " $modes " == *" guarded "* && " $modes " == *" unguarded "* ]]; then
  guarded=() unguarded=()
  for ((k = 1; k <= runs; ++k)); do guarded+=("$work/guarded-$k.json") unguarded+=("$work/unguarded-$k.json"); done
  echo "== guarded scores against the unguarded method"
  "$figures" match "${guarded[@]}" -- "${unguarded[@]}" | sed 's/^/   /'
  median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  for mode in $modes; do
    mode=$(name_of "$mode")
    [[ $mode == unguarded ]] && continue
    echo "   Benchmark All $mode against unguarded: $(median "$work/$mode.times") s / $(median "$work/unguarded.times") s" \
      "= $(awk -v a="$(median "$work/$mode.times")" -v b="$(median "$work/unguarded.times")" 'BEGIN { printf "%.2f", a / b }')x"
  done
fi

if [[ $compare_repeats -gt 0 ]]; then
  echo "== compare between two guarded -B --repeat $compare_repeats $compare_options runs"
  # shellcheck disable=SC2086
  benchmark repeat-old --repeat "$compare_repeats" $compare_options
  # shellcheck disable=SC2086
  benchmark repeat-new --repeat "$compare_repeats" $compare_options
  "$program" compare "$work/repeat-old.json" "$work/repeat-new.json" >"$work/compare.txt" 2>"$work/compare.err" || true
  tail -n 1 "$work/compare.txt" | sed 's/^/   /'
  sed 's/^/   /' "$work/compare.err"
  "$figures" runs "$work/repeat-old.json" | grep -E 'max/min|inverted' | sed 's/^/   within the first, /'
  echo "   each took $(seconds "$work/repeat-old.time" "$work/repeat-new.time")"
fi

# disturbed_run NAME SCRIPT: a guarded run while the shell script runs on the
# timing processor.
disturbed_run() {
  taskset -c "$cpu" sh -c "$2" &
  local disturber=$!
  background+=("$disturber")
  benchmark "$1"
  kill "$disturber"
  wait "$disturber" 2>/dev/null || true
  "$figures" disturbed "$work/$1.json" | sed 's/^/   /'
}

if [[ $disturbed == 1 ]]; then
  echo "== a busy loop on processor $cpu"
  disturbed_run busy 'while :; do :; done'
  echo "== an intermittent hog on processor $cpu (busy 0.3 s every 2 s)"
  disturbed_run hog 'while :; do timeout 0.3 sh -c "while :; do :; done"; sleep 1.7; done'
fi
echo "   after: $(uptime)"
