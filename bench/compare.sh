#!/usr/bin/env bash
# Side-by-side figures of the hotspot endpoint against nginx, on loopback only:
#   1. requests/s on a path no route knows, kept alive, the same wrk command against nginx (one worker,
#      `return 200`, no access log) and roomgated, alternating; at -c50, -c200, and -c50 while 10,000
#      other connections sit idle on the server under test; at -c50 and -c200 also against nginx
#      closing after 100 requests per connection, the gateway's limit;
#   2. verify latency through the gateway (Generic XML against the test PMS in another process) against
#      the same GET sent straight to the test PMS;
#   3. RSS of roomgated with 10,000 idle keep-alive connections and after they close, several cycles;
#   4. CPU of roomgated while one verify waits the full 16 s for a PMS that never answers.
# Each round runs nginx and roomgated back to back; besides the medians of each it prints the median of the
# rounds' ratios, which a machine whose speed drifts between rounds disturbs less.
# Builds roomgated in Release first. nginx and wrk come from scripts/install-bench-deps.sh.
#
#   bench/compare.sh [--source DIR] [--build DIR] [--no-build]
# Environment: DURATION (s per wrk run, 5), ROUNDS (3), CYCLES (3), IDLE (10000), SKIP_WAIT=1 (no 16 s run),
# SECTIONS (the parts to run, of "rps idle rss verify wait"; all by default).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/.." && pwd)"
build_dir=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir="$(cd "$2" && pwd)"; shift 2 ;;
    --build) build_dir="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) echo "usage: $0 [--source DIR] [--build DIR] [--no-build]" >&2; exit 2 ;;
  esac
done
build_dir="${build_dir:-$source_dir/build-release}"
DURATION="${DURATION:-5}"
ROUNDS="${ROUNDS:-3}"
CYCLES="${CYCLES:-3}"
IDLE="${IDLE:-10000}"

for tool in nginx wrk python3; do
  command -v "$tool" >/dev/null || { echo "compare: $tool missing (bash scripts/install-bench-deps.sh)" >&2; exit 1; }
done

if [ "$build" = 1 ]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROOMGATE_TESTS=OFF \
    -DROOMGATE_BENCH=OFF -DROOMGATE_DESKTOP=OFF >/dev/null
  cmake --build "$build_dir" --target roomgated >/dev/null
fi
roomgated="$build_dir/roomgated"
[ -x "$roomgated" ] || { echo "compare: no $roomgated" >&2; exit 1; }

# 10,000 idle connections plus the load: both ends of each live in this process tree.
ulimit -Hn 65536 2>/dev/null || true
ulimit -n "$(ulimit -Hn)"

# Server on one core, wrk on two others, when the machine has them.
server_pin=() client_pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  server_pin=(taskset -c 1)
  client_pin=(taskset -c 2,3)
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

NGINX_PORT=18080 NGINX100_PORT=18081 GATE_PORT=18090 PMS_PORT=18085 PMS_GATE_PORT=18091

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "compare: nothing listens on $1" >&2
  exit 1
}

start_nginx() {
  mkdir -p "$work/nginx/logs"
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 30000; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=1024;
    location / { return 200; }
  }
  # The same, closing each connection after 100 requests as the gateway must (nginx allows 1000).
  server {
    listen 127.0.0.1:$NGINX100_PORT backlog=1024;
    keepalive_requests 100;
    location / { return 200; }
  }
}
EOF
  "${server_pin[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  pids+=($!)
  wait_port "$NGINX_PORT"
}

# roomgated HOME PORT [more options]; sets $last_pid.
start_gateway() {
  local home="$1" port="$2"
  shift 2
  mkdir -p "$home/data"
  "${server_pin[@]}" "$roomgated" --home "$home" --port "$port" --listen 127.0.0.1 "$@" 2>"$home/stderr.log" &
  last_pid=$!
  pids+=("$last_pid")
  wait_port "$port"
}

# Requests per second of one wrk run.
wrk_rps() {
  "${client_pin[@]}" wrk -t2 -c"$1" -d"${DURATION}s" "$2" | awk '/Requests\/sec/ {print $2}'
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

# wrk --latency percentile (50 or 99) in microseconds.
latency_us() {
  awk -v p="$2%" '$1 == p {
    v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
    f = (u == "us") ? 1 : (u == "ms") ? 1000 : (u == "s") ? 1000000 : 0;
    printf "%.0f", v * f }' "$1"
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }

# An idle-connection holder from source address 127.0.0.N; sets $held (connections that answered).
start_holder() {
  local port="$1" source="$2" refresh="${3:-0}"
  rm -f "$work/holder.in" "$work/holder.out"
  mkfifo "$work/holder.in"
  python3 "$here/idle_clients.py" "$port" "$IDLE" "$source" "$refresh" <"$work/holder.in" >"$work/holder.out" &
  holder_pid=$!
  exec 7>"$work/holder.in"
  for _ in $(seq 600); do
    grep -q '^ready' "$work/holder.out" 2>/dev/null && break
    sleep 0.1
  done
  held=$(awk '/^ready/ {print $2}' "$work/holder.out")
}
stop_holder() {
  echo close >&7
  exec 7>&-
  wait "$holder_pid" 2>/dev/null || true
}

want() { [[ " ${SECTIONS:-rps idle rss verify wait} " == *" $1 "* ]]; }

echo "# roomgated: $roomgated ($(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo "no git"))"
echo "# pinning: server ${server_pin[*]:-none}, wrk ${client_pin[*]:-none}; $DURATION s per run, $ROUNDS rounds"

if want rps || want idle; then
  start_nginx
  start_gateway "$work/gate" "$GATE_PORT"
  gate_pid=$last_pid
fi

if want rps; then
echo
echo "## unknown path, keep-alive: requests/s"
for c in 50 200; do
  : >"$work/n$c"
  : >"$work/g$c"
  : >"$work/r$c"
  : >"$work/r100$c"
  for r in $(seq "$ROUNDS"); do
    n=$(wrk_rps "$c" "http://127.0.0.1:$NGINX_PORT/nothing?room=1")
    g=$(wrk_rps "$c" "http://127.0.0.1:$GATE_PORT/nothing?room=1")
    n100=$(wrk_rps "$c" "http://127.0.0.1:$NGINX100_PORT/nothing?room=1")
    echo "$n" >>"$work/n$c"
    echo "$g" >>"$work/g$c"
    ratio "$g" "$n" >>"$work/r$c"; echo >>"$work/r$c"
    ratio "$g" "$n100" >>"$work/r100$c"; echo >>"$work/r100$c"
    echo "c$c round $r: nginx $n  roomgated $g  ratio $(ratio "$g" "$n");" \
      "nginx at 100 requests per connection $n100, ratio $(ratio "$g" "$n100")"
  done
  nm=$(median <"$work/n$c")
  gm=$(median <"$work/g$c")
  echo "c$c median: nginx $nm  roomgated $gm  ratio $(ratio "$gm" "$nm"), median of the rounds' ratios $(median <"$work/r$c");" \
    "to nginx at 100 requests per connection $(median <"$work/r100$c")"
done

fi

if want idle; then
echo
echo "## unknown path at -c50 while $IDLE other connections sit idle on the server under test"
: >"$work/ni"
: >"$work/gi"
: >"$work/ri"
for r in $(seq "$ROUNDS"); do
  start_holder "$NGINX_PORT" "127.0.0.$((10 + r))" 4
  held1=$held
  n=$(wrk_rps 50 "http://127.0.0.1:$NGINX_PORT/nothing?room=1")
  stop_holder
  start_holder "$GATE_PORT" "127.0.0.$((20 + r))" 4
  held2=$held
  g=$(wrk_rps 50 "http://127.0.0.1:$GATE_PORT/nothing?room=1")
  stop_holder
  echo "$n" >>"$work/ni"
  echo "$g" >>"$work/gi"
  ratio "$g" "$n" >>"$work/ri"; echo >>"$work/ri"
  echo "idle round $r: nginx $n ($held1 idle)  roomgated $g ($held2 idle)  ratio $(ratio "$g" "$n")"
done
nm=$(median <"$work/ni")
gm=$(median <"$work/gi")
echo "idle median: nginx $nm  roomgated $gm  ratio $(ratio "$gm" "$nm"), median of the rounds' ratios $(median <"$work/ri")"

fi

if [ -n "${gate_pid:-}" ]; then
  kill "$gate_pid" 2>/dev/null || true
  wait "$gate_pid" 2>/dev/null || true
fi

if want rss; then
echo
echo "## RSS of roomgated with $IDLE idle keep-alive connections"
start_gateway "$work/rss" "$GATE_PORT"
rss_pid=$last_pid
sleep 1
start_kb=$(rss_kb "$rss_pid")
echo "start: $((start_kb / 1024)) MB"
for cycle in $(seq "$CYCLES"); do
  start_holder "$GATE_PORT" "127.0.0.$((30 + cycle))"
  sleep 1
  open_kb=$(rss_kb "$rss_pid")
  stop_holder
  sleep 2
  closed_kb=$(rss_kb "$rss_pid")
  echo "cycle $cycle: $held open $((open_kb / 1024)) MB ($(( (open_kb - start_kb) * 1024 / (held > 0 ? held : 1) )) B each), after close $((closed_kb / 1024)) MB (start +$(( (closed_kb - start_kb) / 1024 )) MB)"
done
kill "$rss_pid" 2>/dev/null || true

fi

if want verify; then
echo
echo "## verify latency: through the gateway against a direct GET to the test PMS (wrk -t1 -c1)"
start_gateway "$work/pms" "$PMS_GATE_PORT" --test-server "$PMS_PORT"
wait_port "$PMS_PORT"
mkdir -p "$work/verify/data"
"$roomgated" --home "$work/verify" --save "Generic XML" Edit_Addr=127.0.0.1 Edit_KWXML_Port="$PMS_PORT" >/dev/null
start_gateway "$work/verify" "$GATE_PORT"
verify_pid=$last_pid
direct_url="http://127.0.0.1:$PMS_PORT/verify?room=100"
gate_url="http://127.0.0.1:$GATE_PORT/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-FF&ip=10.0.0.5"
curl -s "$gate_url" | grep -q '<Status>1</Status>' || echo "warning: the verify through the gateway is not Found"
: >"$work/d50" ; : >"$work/d99" ; : >"$work/v50" ; : >"$work/v99"
for r in $(seq "$ROUNDS"); do
  "${client_pin[@]}" wrk -t1 -c1 -d"${DURATION}s" --latency "$direct_url" >"$work/direct.txt"
  cpu_before=$(cpu_ns "$verify_pid")
  "${client_pin[@]}" wrk -t1 -c1 -d"${DURATION}s" --latency "$gate_url" >"$work/gate.txt"
  cpu_after=$(cpu_ns "$verify_pid")
  verifies=$(awk '/requests in/ {print $1}' "$work/gate.txt")
  d50=$(latency_us "$work/direct.txt" 50) d99=$(latency_us "$work/direct.txt" 99)
  v50=$(latency_us "$work/gate.txt" 50) v99=$(latency_us "$work/gate.txt" 99)
  echo "$d50" >>"$work/d50"; echo "$d99" >>"$work/d99"; echo "$v50" >>"$work/v50"; echo "$v99" >>"$work/v99"
  echo "round $r: direct p50 ${d50} us p99 ${d99} us; gateway p50 ${v50} us p99 ${v99} us;" \
    "added p50 $((v50 - d50)) us p99 $((v99 - d99)) us; gateway CPU $(( (cpu_after - cpu_before) / 1000 / (verifies > 0 ? verifies : 1) )) us per verify"
done
d50=$(median <"$work/d50") d99=$(median <"$work/d99") v50=$(median <"$work/v50") v99=$(median <"$work/v99")
echo "median: direct p50 $d50 us p99 $d99 us; gateway p50 $v50 us p99 $v99 us; ratio p50 $(ratio "$v50" "$d50")," \
  "added p50 $(awk -v a="$v50" -v b="$d50" 'BEGIN {print a - b}') us p99 $(awk -v a="$v99" -v b="$d99" 'BEGIN {print a - b}') us"
kill "$verify_pid" 2>/dev/null || true

fi

if want wait && [ "${SKIP_WAIT:-0}" != 1 ]; then
  echo
  echo "## CPU of roomgated while one verify waits 16 s (no PMS configured)"
  start_gateway "$work/wait" "$GATE_PORT"
  wait_pid=$last_pid
  sleep 1
  before=$(cpu_ns "$wait_pid")
  t0=$(date +%s%N)
  curl -s -m 30 "http://127.0.0.1:$GATE_PORT/verify?room=1&lastname=x&mac=aa" | grep -o '<Description>[^<]*' || true
  t1=$(date +%s%N)
  after=$(cpu_ns "$wait_pid")
  echo "waited $(( (t1 - t0) / 1000000 )) ms, CPU $(( (after - before) / 1000 )) us," \
    "$(awk -v c=$((after - before)) -v w=$((t1 - t0)) 'BEGIN {printf "%.4f", 100 * c / w}') % of a core"
fi
