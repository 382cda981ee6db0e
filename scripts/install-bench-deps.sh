#!/usr/bin/env bash
# Installs what bench/compare.sh needs besides the build: nginx (the reference server) and wrk (the
# load generator). Kept out of install-deps.sh: neither is needed to build, run or test the gateway.
# Idempotent. Run as root (or with sudo).
set -euo pipefail

PACKAGES=(nginx-light wrk util-linux procps)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-bench-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# The package starts a system nginx on port 80; the benchmark runs its own instance.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet nginx 2>/dev/null; then
  $SUDO systemctl stop nginx || true
fi
