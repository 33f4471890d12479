#!/usr/bin/env bash
# Builds Corvane, starts it under a virtual X server on a scratch program
# folder with a scripted login, and saves a picture of the screen once the
# main window is up.
#
#   tools/screenshot-main/screenshot.sh [out.png]
#
# BUILD_DIR   build folder to use (default build/screenshot; configured when new)
# SHOT_DELAY  seconds between start and picture (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$(realpath -m "${1:-build/screenshot-main.png}")"
build="${BUILD_DIR:-build/screenshot}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target corvane
mkdir -p "$(dirname "$out")"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A throw-away manager account for this run only.
password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=')"
export CORVANE_HOME="$home" CORVANE_ADMIN_NAME=admin CORVANE_ADMIN_PASSWORD="$password"
# The test flag lets the login dialog type these in and press "确定"; the
# password is checked as usual.
export CORVANE_TEST_MODE=1 CORVANE_TEST_LOGIN_NAME=admin CORVANE_TEST_LOGIN_PASSWORD="$password"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" & pid=$!
  sleep "$3"
  import -window root "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$(realpath "$build/frame/corvane")" "$out" "${SHOT_DELAY:-5}"
echo "$out"
