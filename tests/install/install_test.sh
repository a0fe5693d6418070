#!/usr/bin/env bash
# Installs into a fresh prefix and builds the minimal example against that
# prefix alone: the header and the pkg-config file must be all it needs.
set -euo pipefail
build_dir=$1
source_file=$2
prefix=$(mktemp -d /tmp/morvane-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" --component contestant >/dev/null
test -f "$prefix/include/morvane/contestant.h"
pc_dir=$(dirname "$(find "$prefix" -name morvane-contestant.pc)")
test -n "$pc_dir"
cflags=$(PKG_CONFIG_PATH="$pc_dir" PKG_CONFIG_LIBDIR="$pc_dir" pkg-config --cflags morvane-contestant | xargs)
test "$(cd "${cflags#-I}" && pwd -P)" = "$(cd "$prefix/include" && pwd -P)"
cc -std=c99 -Wall -Wextra -Werror -O2 -shared -fPIC $cflags "$source_file" -o "$prefix/minimal.so"
nm -D --defined-only "$prefix/minimal.so" | grep -q ' T morvane_contestants$'
