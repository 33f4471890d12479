#!/usr/bin/env bash
# Builds the diagram screenshot tool and runs it under a virtual X server
# (or offscreen with SHOT_OFFSCREEN=1): a document window on which a diagram
# is drawn and part of it selected by mouse events, saved as a PNG.
#
#   tools/screenshot-diagram/screenshot.sh [out.png]
#
# BUILD_DIR   build folder to use (default build/screenshot; configured when new)
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshot-diagram.png}")"
build="${BUILD_DIR:-build/screenshot}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target screenshot_diagram
mkdir -p "$(dirname "$out")"
tool="$(realpath "$build/tools/screenshot-diagram/screenshot_diagram")"
if [ "${SHOT_OFFSCREEN:-0}" = 1 ]; then
  QT_QPA_PLATFORM=offscreen "$tool" "$out"
else
  xvfb-run -a -s "-screen 0 1024x768x24" "$tool" "$out"
fi
