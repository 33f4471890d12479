#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjpeg-dev libsodium-dev pxlib-dev
  fonts-wqy-microhei xvfb xauth x11-apps imagemagick qt6-translations-l10n
  libsqlite3-dev sqlite3 libpq-dev postgresql dbus
  python3 python3-dbfread libdbd-xbase-perl pgdbf pgloader poppler-utils
  cups printer-driver-cups-pdf
  libglib2.0-bin python3-dbus
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
