#!/usr/bin/env bash
# Installs into a fresh prefix and follows the contestant guide there, outside
# the source and build trees: builds the installed minimal example against
# the prefix alone (pkg-config through PKG_CONFIG_PATH), then validates,
# benchmarks and fuzzes it with the installed program.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d /tmp/morvane-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
# The runs below are kept in a history of the prefix, never in the user's.
export MORVANE_HISTORY=$prefix/history.sqlite
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

installed=(bin/MorvaneBV include/morvane/contestant.h lib/pkgconfig/morvane-contestant.pc
           lib/morvane/contestants/minimal_contestant.so lib/morvane/contestants/modern_contestant.so
           share/doc/morvane-bv/examples/minimal.c share/doc/morvane-bv/examples/modern.c
           share/doc/morvane-bv/CONTESTANTS.md share/doc/morvane-bv/copyright)
# The optimised build has the mimalloc deliverable too.
[[ -x $build_dir/src/app/MorvaneBV_mimalloc ]] && installed+=(bin/MorvaneBV_mimalloc)
for file in "${installed[@]}"; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
for program in "$prefix"/bin/*; do "$program" --version >/dev/null; done

mkdir "$prefix/work"
cd "$prefix/work"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags morvane-contestant | xargs)
[[ $(cd "${cflags#-I}" && pwd -P) == $(cd "$prefix/include" && pwd -P) ]] || { echo "pkg-config gives $cflags"; exit 1; }
cp "$prefix/share/doc/morvane-bv/examples/minimal.c" .
cc -std=c99 -Wall -Wextra -Werror -O2 -shared -fPIC $cflags minimal.c -o minimal.so

run() { env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/MorvaneBV" --load ./minimal.so --only StringReplace_MIN_PAS_1 "$@"; }
expect_line() {  # the pattern must match one whole line of the output
  grep -qE "$1" <<<"$2" || { printf 'no line matches %s in:\n%s\n' "$1" "$2"; exit 1; }
}
expect_line $'^StringReplace_MIN_PAS_1\t[0-9A-F]\tPassed$' "$(run -V)"
expect_line $'^StringReplace_MIN_PAS_1\t[0-9A-F]\t[0-9]+\t[0-9]+\t[0-9]+$' "$(run -B)"
run --fuzz --cases 2000 --seed 1 --jobs 2 >fuzz.txt || { cat fuzz.txt; exit 1; }
