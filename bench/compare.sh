#!/usr/bin/env bash
# Side-by-side figures of the hotspot endpoint against nginx, on loopback only:
#   1. requests/s on a path no route knows, kept alive, the same wrk command against nginx (one worker,
#      `return 200`, no access log) and roomgated, alternating; at -c50, -c200, and -c50 while 10,000
#      other connections sit idle on the server under test; at -c50 and -c200 also against nginx
#      closing after 100 requests per connection, the gateway's limit;
#   2. verify latency through the gateway (Generic XML against the test PMS in another process) against
#      the same GET sent straight to the test PMS and through an nginx reverse proxy (upstream keep-alive)
#      in front of it: what each adds over the direct GET, p50 and p99, and the CPU each spends per
#      request, all threads and processes counted; once with the test PMS on the gateway's core, once on
#      a core of its own;
#   3. RSS of roomgated with 10,000 idle keep-alive connections and after they close, several cycles;
#   4. CPU of roomgated while one verify waits the full 16 s for a PMS that never answers;
#   5. time from start to listening and idle RSS, roomgated (Generic XML configured) against nginx (one
#      worker, 1024 connections: master and worker counted).
# Each round runs nginx and roomgated back to back; besides the medians of each it prints the median of the
# rounds' ratios, which a machine whose speed drifts between rounds disturbs less.
# Builds roomgated in Release first. nginx and wrk come from scripts/install-bench-deps.sh.
#
#   bench/compare.sh [--source DIR] [--build DIR] [--no-build]
# Environment: DURATION (s per wrk run, 5), ROUNDS (3), CYCLES (3), IDLE (10000), SKIP_WAIT=1 (no 16 s run),
# STARTS (start-ups timed per server, 11), SECTIONS (the parts to run, of "rps idle rss verify wait start";
# all by default); the loopback ports NGINX_PORT (18080), NGINX100_PORT (18081), NGINX_PROXY_PORT (18082),
# NGINX_PROXY100_PORT (18083, the proxy closing client connections after 100 requests, as the gateway must),
# GATE_PORT (18090), PMS_PORT (18085), PMS_GATE_PORT (18091).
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
STARTS="${STARTS:-11}"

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

# Server on one core, wrk on two others, when the machine has them; the test PMS of the verify section
# also on a fifth.
server_pin=() client_pin=() own_pin=()
if command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  server_pin=(taskset -c 1)
  client_pin=(taskset -c 2,3)
  [ "$(nproc)" -ge 5 ] && own_pin=(taskset -c 4)
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

NGINX_PORT="${NGINX_PORT:-18080}" NGINX100_PORT="${NGINX100_PORT:-18081}"
NGINX_PROXY_PORT="${NGINX_PROXY_PORT:-18082}" NGINX_PROXY100_PORT="${NGINX_PROXY100_PORT:-18083}" GATE_PORT="${GATE_PORT:-18090}" PMS_PORT="${PMS_PORT:-18085}"
PMS_GATE_PORT="${PMS_GATE_PORT:-18091}"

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
  nginx_pid=$!
  pids+=("$nginx_pid")
  wait_port "$NGINX_PORT"
}

# nginx as a reverse proxy in front of the test PMS, keeping its connections to it open as the gateway
# does; sets $last_pid.
# One proxying server block of start_nginx_proxy: PORT [more directives].
proxy_server() {
  cat <<EOF
  server {
    listen 127.0.0.1:$1 backlog=1024;
    ${2:-}
    location / {
      proxy_pass http://pms;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
EOF
}

start_nginx_proxy() {
  mkdir -p "$work/proxy/logs"
  cat >"$work/proxy/nginx.conf" <<EOF
worker_processes 1;
daemon off;
error_log $work/proxy/logs/error.log;
pid $work/proxy/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  upstream pms {
    server 127.0.0.1:$PMS_PORT;
    keepalive 4;
  }
$(proxy_server "$NGINX_PROXY_PORT")
  # The same, closing each client connection after 100 requests as the gateway must: wrk's reconnects
  # then land in the same percentiles on both sides.
$(proxy_server "$NGINX_PROXY100_PORT" "keepalive_requests 100;")
}
EOF
  "${server_pin[@]}" nginx -p "$work/proxy" -c "$work/proxy/nginx.conf" &
  last_pid=$!
  pids+=("$last_pid")
  wait_port "$NGINX_PROXY_PORT"
}

# A plain nginx for the start-up section: one worker, 1024 connections (nginx's default).
write_nginx_plain_conf() {
  mkdir -p "$work/plain/logs"
  cat >"$work/plain/nginx.conf" <<EOF
worker_processes 1;
daemon off;
error_log $work/plain/logs/error.log;
pid $work/plain/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=1024;
    location / { return 200; }
  }
}
EOF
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
# A process and its children (nginx's workers).
family() { echo "$1" $(ps -o pid= --ppid "$1"); }
# CPU of every thread of the processes given.
cpu_all_ns() {
  local total=0 ns p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*/schedstat; do
      read -r ns _ <"$t" 2>/dev/null && total=$((total + ns))
    done
  done
  echo "$total"
}
rss_all_kb() {
  local total=0 p
  for p in "$@"; do total=$((total + $(rss_kb "$p"))); done
  echo "$total"
}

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

want() { [[ " ${SECTIONS:-rps idle rss verify wait start} " == *" $1 "* ]]; }

echo "# roomgated: $roomgated ($(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo "no git"))"
echo "# pinning: server ${server_pin[*]:-none}, wrk ${client_pin[*]:-none}, test PMS on its own core" \
  "${own_pin[*]:-none}; $DURATION s per run, $ROUNDS rounds"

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

# The start section listens on the same ports.
if [ -n "${gate_pid:-}" ]; then
  kill "$gate_pid" "$nginx_pid" 2>/dev/null || true
  wait "$gate_pid" "$nginx_pid" 2>/dev/null || true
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
wait "$rss_pid" 2>/dev/null || true

fi

if want verify; then
mkdir -p "$work/verify/data"
"$roomgated" --home "$work/verify" --save "Generic XML" Edit_Addr=127.0.0.1 Edit_KWXML_Port="$PMS_PORT" >/dev/null
direct_url="http://127.0.0.1:$PMS_PORT/verify?room=100"
proxy_url="http://127.0.0.1:$NGINX_PROXY_PORT/verify?room=100"
proxy100_url="http://127.0.0.1:$NGINX_PROXY100_PORT/verify?room=100"
gate_url="http://127.0.0.1:$GATE_PORT/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-FF&ip=10.0.0.5"

# One wrk run of URL into FILE while the CPU of the processes given is counted; sets $cpu_per_request (us).
timed_run() {
  local url="$1" file="$2"
  shift 2
  local before after requests
  before=$(cpu_all_ns "$@")
  "${client_pin[@]}" wrk -t1 -c1 -d"${DURATION}s" --latency "$url" >"$file"
  after=$(cpu_all_ns "$@")
  requests=$(awk '/requests in/ {print $1}' "$file")
  cpu_per_request=$(awk -v c=$((after - before)) -v n="$requests" 'BEGIN {printf "%.1f", (n > 0) ? c / 1000 / n : 0}')
}

# verify_rounds LABEL [the test PMS's pinning...]
verify_rounds() {
  local label="$1"
  shift
  echo
  echo "## verify latency, test PMS $label: gateway and nginx proxy against a direct GET to the test PMS (wrk -t1 -c1)"
  local pms_home="$work/pms-$label"
  pms_home="${pms_home// /-}"
  mkdir -p "$pms_home/data"
  "$@" "$roomgated" --home "$pms_home" --port "$PMS_GATE_PORT" --listen 127.0.0.1 --test-server "$PMS_PORT" \
    2>"$pms_home/stderr.log" &
  local pms_pid=$!
  pids+=("$pms_pid")
  wait_port "$PMS_PORT"
  start_gateway "$work/verify" "$GATE_PORT"
  local verify_pid=$last_pid
  start_nginx_proxy
  local proxy_pid=$last_pid
  curl -s "$gate_url" | grep -q '<Status>1</Status>' || echo "warning: the verify through the gateway is not Found"
  curl -s "$proxy_url" | grep -q 'Smith' || echo "warning: the GET through nginx proxy does not reach the test PMS"
  local f
  for f in d50 d99 p50 p99 v50 v99 r50 r99 vc pc rc q50 q99 s50 s99; do : >"$work/$f"; done
  local r d50 d99 p50 p99 q50 q99 v50 v99 vcpu pcpu
  for r in $(seq "$ROUNDS"); do
    timed_run "$direct_url" "$work/direct.txt"
    timed_run "$proxy_url" "$work/proxy.txt" $(family "$proxy_pid")
    pcpu=$cpu_per_request
    timed_run "$proxy100_url" "$work/proxy100.txt"
    timed_run "$gate_url" "$work/gate.txt" "$verify_pid"
    vcpu=$cpu_per_request
    d50=$(latency_us "$work/direct.txt" 50) d99=$(latency_us "$work/direct.txt" 99)
    p50=$(latency_us "$work/proxy.txt" 50) p99=$(latency_us "$work/proxy.txt" 99)
    q50=$(latency_us "$work/proxy100.txt" 50) q99=$(latency_us "$work/proxy100.txt" 99)
    v50=$(latency_us "$work/gate.txt" 50) v99=$(latency_us "$work/gate.txt" 99)
    echo "$d50" >>"$work/d50"; echo "$d99" >>"$work/d99"
    echo "$((p50 - d50))" >>"$work/p50"; echo "$((p99 - d99))" >>"$work/p99"
    echo "$((v50 - d50))" >>"$work/v50"; echo "$((v99 - d99))" >>"$work/v99"
    ratio "$((v50 - d50))" "$((p50 - d50))" >>"$work/r50"; echo >>"$work/r50"
    ratio "$((v99 - d99))" "$((p99 - d99))" >>"$work/r99"; echo >>"$work/r99"
    echo "$((q50 - d50))" >>"$work/q50"; echo "$((q99 - d99))" >>"$work/q99"
    ratio "$((v50 - d50))" "$((q50 - d50))" >>"$work/s50"; echo >>"$work/s50"
    ratio "$((v99 - d99))" "$((q99 - d99))" >>"$work/s99"; echo >>"$work/s99"
    echo "$vcpu" >>"$work/vc"; echo "$pcpu" >>"$work/pc"
    ratio "$vcpu" "$pcpu" >>"$work/rc"; echo >>"$work/rc"
    echo "round $r: direct p50 ${d50} us p99 ${d99} us; added by the gateway p50 $((v50 - d50)) us p99 $((v99 - d99)) us," \
      "by nginx proxy p50 $((p50 - d50)) us p99 $((p99 - d99)) us (at 100 requests per connection p50" \
      "$((q50 - d50)) us p99 $((q99 - d99)) us); CPU per request gateway ${vcpu} us, nginx proxy ${pcpu} us"
  done
  echo "median: direct p50 $(median <"$work/d50") us p99 $(median <"$work/d99") us;" \
    "added by the gateway p50 $(median <"$work/v50") us p99 $(median <"$work/v99") us, by nginx proxy" \
    "p50 $(median <"$work/p50") us p99 $(median <"$work/p99") us; CPU per request gateway $(median <"$work/vc") us," \
    "nginx proxy $(median <"$work/pc") us"
  echo "median of the rounds' ratios, gateway to nginx proxy: added p50 $(median <"$work/r50")," \
    "added p99 $(median <"$work/r99"), CPU per request $(median <"$work/rc");" \
    "to nginx proxy at 100 requests per connection (p50 $(median <"$work/q50") us p99 $(median <"$work/q99") us):" \
    "added p50 $(median <"$work/s50"), added p99 $(median <"$work/s99")"
  kill "$proxy_pid" "$verify_pid" "$pms_pid" 2>/dev/null || true
  wait "$proxy_pid" "$verify_pid" "$pms_pid" 2>/dev/null || true
}

verify_rounds "on the gateway's core" "${server_pin[@]}"
if [ ${#own_pin[@]} -gt 0 ]; then
  verify_rounds "on its own core" "${own_pin[@]}"
fi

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
  kill "$wait_pid" 2>/dev/null || true
  wait "$wait_pid" 2>/dev/null || true
fi

if want start; then
  echo
  echo "## start to listening and idle RSS: roomgated (Generic XML) against nginx (master and one worker)"
  mkdir -p "$work/start/data"
  "$roomgated" --home "$work/start" --save "Generic XML" Edit_Addr=127.0.0.1 Edit_KWXML_Port="$PMS_PORT" >/dev/null
  write_nginx_plain_conf
  : >"$work/sn" ; : >"$work/sg" ; : >"$work/sr"
  for _ in $(seq "$STARTS"); do
    n=$("${server_pin[@]}" python3 "$here/time_to_listen.py" "$NGINX_PORT" nginx -p "$work/plain" -c "$work/plain/nginx.conf")
    g=$("${server_pin[@]}" python3 "$here/time_to_listen.py" "$GATE_PORT" "$roomgated" --home "$work/start" \
      --port "$GATE_PORT" --listen 127.0.0.1)
    echo "$n" >>"$work/sn"; echo "$g" >>"$work/sg"
    ratio "$g" "$n" >>"$work/sr"; echo >>"$work/sr"
  done
  echo "time to listening, median of $STARTS: nginx $(median <"$work/sn") ms, roomgated $(median <"$work/sg") ms;" \
    "median of the ratios $(median <"$work/sr")"
  "${server_pin[@]}" nginx -p "$work/plain" -c "$work/plain/nginx.conf" &
  plain_pid=$!
  pids+=("$plain_pid")
  wait_port "$NGINX_PORT"
  start_gateway "$work/start" "$GATE_PORT"
  idle_pid=$last_pid
  sleep 2
  nkb=$(rss_all_kb $(family "$plain_pid"))
  gkb=$(rss_kb "$idle_pid")
  echo "idle RSS: nginx master and worker $((nkb / 1024)) MB ($nkb kB), roomgated $((gkb / 1024)) MB ($gkb kB);" \
    "ratio $(ratio "$gkb" "$nkb")"
  kill "$plain_pid" "$idle_pid" 2>/dev/null || true
fi
