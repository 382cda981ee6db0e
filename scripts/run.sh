#!/usr/bin/env bash
# Builds Roomgate and starts the gateway with its embedded default: the Generic XML interface against the
# built-in test PMS, all data in ./home/data. Installs what it needs first.
#   bash scripts/run.sh              endpoint on port 90 and test PMS on 85 as root, else 8090 and 8085
#   PORT=9000 bash scripts/run.sh    another endpoint port (TEST_PMS_PORT likewise for the test PMS)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Every program: the daemon, the desktop program and the simulators.
cmake --build build -j "$(nproc)" --target roomgated roomgate roomgate-sim

home=${ROOMGATE_HOME:-$PWD/home}
# Ports below 1024 need root; a normal user gets the same layout shifted up.
if [ "$(id -u)" -eq 0 ]; then
  PORT=${PORT:-90}; TEST_PMS_PORT=${TEST_PMS_PORT:-85}
else
  PORT=${PORT:-8090}; TEST_PMS_PORT=${TEST_PMS_PORT:-8085}
fi
mkdir -p "$home/data"
# The embedded default: Generic XML against the test PMS (an existing configuration is kept).
if [ ! -f "$home/data/Roomgate.AConfig" ]; then
  ./build/roomgated --home "$home" --save "Generic XML" Edit_Addr=127.0.0.1 "Edit_KWXML_Port=$TEST_PMS_PORT"
fi
echo "Roomgate: hotspot endpoint on port $PORT, test PMS on port $TEST_PMS_PORT, data in $home/data"
exec ./build/roomgated --home "$home" --port "$PORT" --test-server "$TEST_PMS_PORT"
