#!/usr/bin/env bash
# Renders the documentation's pictures under Xvfb: the window during and after
# Validate All and Benchmark All and the Statistics window (docs/*.png), and
# the charts of a Benchmark All with --rows and --scaling (docs/charts/*.png).
#   scripts/screenshot.sh [CPU]
# pins the timing to processor CPU when given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
MORVANE_SCREENSHOTS="$root/docs" xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/build/release/tests/ui/ui_screenshot" ${cpu:+"$cpu"}
env -u DISPLAY -u WAYLAND_DISPLAY "$root/build/release/src/app/MorvaneBV" -B --rows --scaling ${cpu:+--cpu "$cpu"} \
  --charts charts >/dev/null
cp charts/totals.png charts/rows.png charts/scaling-per-kib.png "$root/docs/charts/"
echo "wrote $root/docs/window-running.png, screenshot.png, statistics.png and docs/charts/"
