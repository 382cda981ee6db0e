#!/usr/bin/env bash
# Builds Roomgate and runs the whole test suite. Installs what it needs first.
#   bash scripts/test.sh             warnings as errors, then the suite
#   bash scripts/test.sh --sanitize  the same under AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DROOMGATE_SANITIZE=ON -DROOMGATE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$dir" -G Ninja -DROOMGATE_WERROR=ON "${flags[@]}"
cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300

# The desktop program on a real X server: its window comes up at 770 x 320, stays up and SIGTERM ends it
# cleanly. Not under the sanitizers, which would report the X libraries' own allocations.
read -r -d '' desktop_check <<'CHECK' || true
home=$(mktemp -d)
"$1" --home "$home" --port 0 --listen 127.0.0.1 2>"$home/stderr" &
pid=$!
size= want=770x320
command -v xwininfo >/dev/null || { want=; echo "xwininfo (x11-utils) missing: the window size is not checked"; }
for _ in $(seq 100); do
  [ -n "$want" ] || break
  size=$(xwininfo -name Roomgate 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {if (w) print w "x" h}')
  [ -n "$size" ] && break
  sleep 0.1
done
sleep 2
kill -0 "$pid" || { echo "roomgate ended early"; cat "$home/stderr"; exit 1; }
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
echo "roomgate window: ${size:-not seen}, exit status after SIGTERM: $rc"
[ "$rc" -eq 0 ] && [ "$size" = "$want" ] && grep -q "STARTING API INTERFACE" "$home/data/PMSLog.txt"
CHECK
if [ "$dir" = build ] && [ -x build/roomgate ]; then
  timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb bash -c "$desktop_check" _ build/roomgate
fi
