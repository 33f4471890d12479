#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the normal build with warnings as errors, the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the drawing tests under
# ThreadSanitizer, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The PostgreSQL tests start a private cluster through a CTest fixture,
# which also stops it; this stops one an interrupted run left behind.
trap 'for s in build/release build/asan; do bash tools/pg-test-cluster.sh stop "$s/tests/engine/pgsql/pgcluster.env" || true; done' EXIT
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
  -DCORVANE_BENCH=OFF -DCORVANE_WERROR=ON
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest -L unit --output-on-failure -j "$jobs")

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON \
  -DCORVANE_BENCH=OFF -DCORVANE_WERROR=ON
cmake --build build/tsan -j "$jobs" --target cl_graphics_test
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -R '^cl_graphics_test$' --output-on-failure)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
(cd build/fuzz && ctest -L fuzz --output-on-failure)
