#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in
# the optimised build users run and under AddressSanitizer + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for kind in release asan; do
  echo "== $kind build"
  "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  ctest --test-dir "$root/build/$kind" --output-on-failure -j "$(nproc)" || status=1
done
exit $status
