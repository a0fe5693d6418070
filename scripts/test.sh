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
# The failures again at the end, where a reader of the log's tail sees them:
# each failed test's name and the assertions it reported.
for kind in "${failed[@]}"; do
  echo "== $kind: failed tests"
  temporary="$root/build/$kind/Testing/Temporary"
  if [[ ! -f "$temporary/LastTestsFailed.log" ]]; then
    echo "(ctest named none)"
    continue
  fi
  while IFS=: read -r _ name; do
    echo "-- $name"
    awk -v heading="Testing: $name" '$0 ~ /Testing: / && substr($0, index($0, "Testing: ")) == heading { inside = 1 }
      inside && /<end of output>/ { exit } inside' "$temporary/LastTest.log" |
      grep -A12 -E ': Failure$|FAILED|Timeout|Exception|Sanitizer' | head -60 || true
  done < "$temporary/LastTestsFailed.log"
done
exit $status
