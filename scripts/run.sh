#!/usr/bin/env bash
# The main job: installs what is missing, builds both deliverables, then runs
# Validate All and Benchmark All in batch mode in results/, printing the Report
# as it goes. The result files accumulate one block per run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
mkdir -p "$root/results"
cd "$root/results"
# Batch mode runs on the console; the window is not needed.
unset DISPLAY WAYLAND_DISPLAY
"$root/build/release/src/app/MorvaneBV" -V
"$root/build/release/src/app/MorvaneBV" -B
