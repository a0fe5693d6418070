#!/usr/bin/env bash
# include_rules.sh against a small tree: it passes a clean one and names every
# planted breach, each on its own.
set -euo pipefail
rules="$(cd "$(dirname "$0")" && pwd)/include_rules.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

plant_clean_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/src/contestants/alpha" "$tree/src/contestants/beta" "$tree/src/harness" "$tree/tests/harness"
  printf '#include "contestants/contract.h"\n#include "contestants/alpha/alpha.h"\n#include "platform/runtime.h"\n' \
    > "$tree/src/contestants/alpha/alpha.cpp"
  printf '#pragma once\n#include <vector>\n' > "$tree/src/contestants/alpha/alpha.h"
  printf '#include "contestants/beta/beta.h"\n' > "$tree/src/contestants/beta/beta.cpp"
  printf '#include "contestants/alpha/alpha.h"\n#include "contestants/beta/beta.h"\n' > "$tree/src/harness/registry.cpp"
  printf '#include "support/case_name.h"\n// #include "../not/an/include.h" in a comment\n' > "$tree/tests/harness/a_test.cpp"
}

failures=0
expect() {  # expect STATUS TEXT-IN-OUTPUT WHAT
  local status=0 output
  output=$("$rules" "$tree" 2>&1) || status=$?
  if [[ $status -ne $1 || $output != *"$2"* ]]; then
    echo "FAIL: $3 (status $status, expected $1; output:)"
    echo "$output"
    failures=$((failures + 1))
  fi
}

plant_clean_tree
expect 0 "" "a clean tree passes"

cases=(
  'src/harness/registry.cpp|#include "../contestants/alpha/alpha.h"|climb out|a relative include in src/'
  'tests/harness/a_test.cpp|  #  include "../support/case_name.h"|climb out|a relative include in tests/, spaced'
  'src/harness/registry.cpp|#include <../platform/runtime.h>|climb out|a relative include in angle brackets'
  'src/harness/registry.cpp|#include "harness/../platform/runtime.h"|climb out|a ".." in the middle of a path'
  'src/contestants/alpha/alpha.cpp|#include "contestants/beta/beta.h"|alpha family|one family including another'
  'src/contestants/beta/beta.cpp|#include <contestants/alpha/alpha.h>|beta family|in angle brackets'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line message what <<<"$entry"
  plant_clean_tree
  echo "$line" >> "$tree/$file"
  expect 1 "$file:" "$what"
  expect 1 "$message" "$what"
done

((failures == 0)) && echo "include rules: all cases pass"
exit $((failures > 0))
