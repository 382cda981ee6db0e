#!/usr/bin/env bash
# Installs every package needed to build, run and test Roomgate on Debian 12.
# Idempotent: packages already present are left alone. Run as root (or with sudo); without either it
# names what to install by hand.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-odbc libqt6sql6-sqlite libqt6opengl6-dev
  libgl-dev unixodbc-dev tdsodbc libssl-dev libsqlite3-dev
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils qt6-qpa-plugins curl socat
  clang libclang-rt-dev clang-format
  python3-prometheus-client systemd dpkg-dev file adduser
  qt6-websockets-dev chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The ICG driver names the ODBC driver "FreeTDS"; tdsodbc usually registers it, but not always.
FREETDS_ENTRY='[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=libtdsodbc.so\nSetup=libtdsS.so\n'
freetds_registered() {
  odbcinst -q -d -n FreeTDS >/dev/null 2>&1
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  elif [ ${#missing[@]} -gt 0 ] || ! freetds_registered; then
    echo "install-deps: installing needs root, and sudo is not installed; as root, run:" >&2
    [ ${#missing[@]} -eq 0 ] ||
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    freetds_registered || echo "  printf '$FREETDS_ENTRY' | odbcinst -i -d -r" >&2
    echo "(or run this script as root)" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! freetds_registered; then
  printf "$FREETDS_ENTRY" | "${SUDO[@]}" odbcinst -i -d -r
fi
