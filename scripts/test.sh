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
failed=()
for kind in release asan; do
  echo "== $kind build"
  "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  if ! ctest --test-dir "$root/build/$kind" --output-on-failure -j "$(nproc)"; then
    status=1
    failed+=("$kind")
  fi
done
# The failures again at the end, where a reader of the log's tail sees them.
for kind in "${failed[@]}"; do
  echo "== $kind: failed tests"
  cat "$root/build/$kind/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || echo "(ctest named none)"
done
exit $status
