#!/usr/bin/env bash
# Lints what clang can: clang-tidy (the checks of .clang-tidy) over the sources
# of src/ in the release build's compile database, and clang-format (through
# git clang-format) over the C and C++ lines changed since BASE. Needs the
# packages clang-tidy and clang-format and a configured build/release. Not part
# of the test suite.
# Usage: lint.sh [BASE]   (default main; the jobs: MORVANE_LINT_JOBS, default 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-main}
database="$root/build/release"
if [[ ! -f $database/compile_commands.json ]]; then
  echo "lint.sh: no compile database; configure build/release first (scripts/build.sh release)" >&2
  exit 2
fi
status=0

echo "== clang-tidy over src/"
# The compile commands are g++'s. Clang refuses the standard headers' long
# double under -mgeneral-regs-only (the portable and IA32 contestants' flag)
# and knows no -fno-tree-loop-distribute-patterns (the QOV copies'), so the
# commands are linted without them; clang's own warnings about flags and code
# g++ takes stay warnings, not errors of -Werror.
tidy_database=$(mktemp -d)
trap 'rm -rf "$tidy_database"' EXIT
sed -e 's/ -mgeneral-regs-only//g' -e 's/ -fno-tree-loop-distribute-patterns//g' "$database/compile_commands.json" >"$tidy_database/compile_commands.json"
run-clang-tidy -quiet -p "$tidy_database" -j "${MORVANE_LINT_JOBS:-4}" \
  -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option "^$root/src/" || status=1

echo "== clang-format over the lines changed since $base"
# Only the changed lines: the tree predates .clang-format and is not reformatted
# wholesale, so a file's older lines keep their layout.
layout=$(cd "$root" && git clang-format --quiet --diff "$base" -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' 2>&1) || status=1
if [[ -n $layout && $layout != *"no modified files"* && $layout != *"did not modify any files"* ]]; then
  echo "$layout"
  status=1
fi
exit $status
