#!/usr/bin/env bash
# Installs every package needed to build, run and test Roomgate on Debian 12.
# Idempotent: packages already present are left alone. Run as root (or with sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-odbc libqt6sql6-sqlite libqt6opengl6-dev
  libgl-dev unixodbc-dev tdsodbc libssl-dev
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils qt6-qpa-plugins curl socat
  clang libclang-rt-dev
  python3-prometheus-client systemd dpkg-dev
  qt6-websockets-dev chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The ICG driver names the ODBC driver "FreeTDS"; tdsodbc usually registers it, but not always.
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  printf '[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=libtdsodbc.so\nSetup=libtdsS.so\n' \
    | $SUDO odbcinst -i -d -r
fi
