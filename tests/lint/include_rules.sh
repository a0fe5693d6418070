#!/usr/bin/env bash
# The include rules the compiler cannot see. Usage: include_rules.sh ROOT
# - no include climbs out of its folder ("../"): a file names what it uses
#   from an include root ("layer/file.h", "support/file.h");
# - a contestant family includes only its own folder of src/contestants/, the
#   contract and the layers below: the families' include root shows every
#   family, so nothing else keeps one from using another's private routines.
# Prints each offending line as FILE:LINE: TEXT; exit status 1 when there is one.
set -euo pipefail
root=${1:?usage: include_rules.sh ROOT}
cd "$root"

sources=(--include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' --include='*.inc')
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
status=0

folders=()
for folder in src include tests examples benchmarks; do
  [[ -d $folder ]] && folders+=("$folder")
done
if relative=$(grep -rnE "${sources[@]}" "$include([^\">]*/)?\\.\\.(/|[\">])" "${folders[@]}"); then
  echo "Includes that climb out of their folder (name the file from an include root instead):"
  echo "$relative"
  status=1
fi

for family in src/contestants/*/; do
  family=$(basename "$family")
  if crossing=$(grep -rnE "${sources[@]}" "${include}contestants/[^/\">]+/" "src/contestants/$family" |
                grep -vE ":[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]contestants/$family/"); then
    echo "Includes from the $family family into another family's folder:"
    echo "$crossing"
    status=1
  fi
done
exit $status
