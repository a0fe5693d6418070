#!/usr/bin/env bash
# Takes a screenshot of the window after Validate All and Benchmark All, under
# Xvfb, into docs/screenshot.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
MORVANE_SCREENSHOT="$root/docs/screenshot.png" xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/build/release/tests/ui/ui_screenshot"
echo "wrote $root/docs/screenshot.png"
