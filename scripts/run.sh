#!/usr/bin/env bash
# Builds Roomgate and starts the gateway with its embedded default: the Generic XML interface against the
# built-in test PMS on port 85, all data in ./home/data. Installs what it needs first.
#   bash scripts/run.sh              hotspot endpoint on port 90 as root, else 8090
#   PORT=9000 bash scripts/run.sh    another endpoint port
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target roomgated

home=${ROOMGATE_HOME:-$PWD/home}
if [ -z "${PORT:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then PORT=90; else PORT=8090; fi
fi
mkdir -p "$home/data"
if [ ! -f "$home/data/Roomgate.AConfig" ]; then
  ./build/roomgated --home "$home" --save "Generic XML" Edit_Addr=127.0.0.1 Edit_KWXML_Port=85
fi
echo "Roomgate: hotspot endpoint on port $PORT, test PMS on port 85, data in $home/data"
exec ./build/roomgated --home "$home" --port "$PORT" --test-server 85
