#!/usr/bin/env bash
# Installs what is missing, builds and starts Corvane, or Tarvesk when the
# first argument is "tarvesk".
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
program=corvane
path=frame/corvane
if [ "${1:-}" = tarvesk ]; then
  program=tarvesk
  path=wizard/tarvesk
  shift
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target "$program"
exec "build/release/$path" "$@"
