#!/usr/bin/env bash
# Builds the wizard's screenshot program and runs it under a virtual X
# server: a PNG of each page of the wizard window, for a person to look at.
#
#   tools/screenshot-wizard/screenshot.sh [out-folder]
#
# BUILD_DIR   build folder to use (default build/screenshot; configured when new)
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshot-wizard}")"
build="${BUILD_DIR:-build/screenshot}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target screenshot_wizard
xvfb-run -a -s "-screen 0 1280x800x24" "$(realpath "$build/tools/screenshot-wizard/screenshot_wizard")" "$out"
