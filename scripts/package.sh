#!/usr/bin/env bash
# Builds the Debian package from an existing build folder and checks it:
#  - the alert rules (promtool check rules, promtool test rules) and the dashboard's queries;
#  - what the package holds: stripped programs (their symbols in roomgate-dbgsym), the unit, its options
#    file /etc/default/roomgated as a conffile, the copyright file, the docs; the unit with systemd-analyze;
#  - as root, a real installation: settings, key and journal written as the service user survive
#    installing the package again over itself, dpkg -r leaves it in its config-files state, dpkg --purge
#    removes /var/lib/roomgate. The machine is left without the package, as it was found.
#   bash scripts/package.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
cleanup_steps=()
cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

# promtool from PATH, else the one in Debian's prometheus package, unpacked here without installing the
# server (which would create a user and a service).
find_promtool() {
  if command -v promtool >/dev/null 2>&1; then
    command -v promtool
    return
  fi
  mkdir -p "$work/prometheus"
  chmod 0777 "$work/prometheus" # apt fetches as its own user
  if ! (cd "$work/prometheus" && apt-get download -q prometheus) >"$work/prometheus.log" 2>&1; then
    cat "$work/prometheus.log" >&2
    fail "promtool is missing: install it (apt-get install --no-install-recommends prometheus) or put it on PATH"
  fi
  dpkg-deb -x "$work"/prometheus/prometheus_*.deb "$work/prometheus/root"
  echo "$work/prometheus/root/usr/bin/promtool"
}

# The rules parse and fire as their tests say; every query of the dashboard parses (as recording rules,
# the one form in which promtool reads a query).
check_monitoring() {
  local promtool dir=packaging/monitoring
  promtool=$(find_promtool)
  "$promtool" --version | head -1
  "$promtool" check rules "$dir/roomgate-alerts.yml"
  (cd "$dir" && "$promtool" test rules roomgate-alerts.test.yml)
  python3 - "$dir/roomgate-dashboard.json" >"$work/dashboard-queries.yml" <<'PY'
import json, sys
dashboard = json.load(open(sys.argv[1]))
queries = [t["expr"] for p in dashboard["panels"] for t in p.get("targets", [])]
assert queries, "the dashboard has no queries"
print("groups:\n  - name: dashboard\n    rules:")
for i, q in enumerate(queries):
    q = q.replace("$__rate_interval", "5m").replace("$instance", ".*")
    print(f"      - record: roomgate_dashboard:query{i}\n        expr: {json.dumps(q)}")
PY
  "$promtool" check rules "$work/dashboard-queries.yml" >/dev/null ||
    fail "a query of $dir/roomgate-dashboard.json does not parse"
  echo "package: alert rules, their tests and the dashboard's $(grep -c 'record:' "$work/dashboard-queries.yml") queries passed"
}

check_contents() {
  local contents path missing=0
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  echo "$contents"
  for path in ./usr/bin/roomgated ./usr/bin/roomgate-sim ./usr/lib/systemd/system/roomgated.service \
              ./etc/default/roomgated ./usr/share/doc/roomgate/copyright \
              ./usr/share/doc/roomgate/README.md ./usr/share/doc/roomgate/operations.md \
              ./usr/share/doc/roomgate/monitoring/roomgate-alerts.yml \
              ./usr/share/doc/roomgate/monitoring/roomgate-dashboard.json; do
    if ! grep -qx "$path" <<<"$contents"; then
      echo "package: $path is missing" >&2
      missing=1
    fi
  done
  [ "$missing" -eq 0 ] || exit 1
  grep -qx /etc/default/roomgated <<<"$(dpkg-deb -I "$deb" conffiles)" ||
    fail "/etc/default/roomgated is not a conffile (dpkg-deb -I $deb conffiles)"
}

# No debug sections and no symbol table in the programs; their debug files are in the dbgsym package.
check_stripped() {
  local program ids
  for program in "$root"/pkg/usr/bin/*; do
    if grep -qE '\.(debug_info|symtab) ' <<<"$(readelf -S --wide "$program")"; then
      fail "$(basename "$program") is not stripped: $(file -b "$program")"
    fi
    echo "package: $(basename "$program") stripped, $(stat -c %s "$program") bytes"
  done
  [ -f "$ddeb" ] || fail "the debug symbols package is missing"
  ids=$(dpkg-deb -f "$ddeb" Build-Ids | wc -w)
  [ "$ids" -eq "$(find "$root/pkg/usr/bin" -type f | wc -l)" ] ||
    fail "$(basename "$ddeb") holds $ids build ids for $(find "$root/pkg/usr/bin" -type f | wc -l) programs"
  echo "package: debug symbols in $(basename "$ddeb") ($(stat -c %s "$ddeb") bytes)"
}

# systemd-analyze verify, once as packaged and once with the drop-in docs/operations.md shows for a
# CMNET exchange folder. A misspelt key is only a warning to it, so any line about the unit fails too.
check_unit() {
  local unit=$root/unit/roomgated.service
  if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "package: systemd-analyze verify skipped: systemd-analyze is not installed in this container"
    return
  fi
  # The unit names /usr/bin/roomgated, which verify wants to exist: check the copy that points into the
  # unpacked package instead of the installed system.
  mkdir -p "$root/unit"
  sed "s|/usr/bin/roomgated|$root/pkg/usr/bin/roomgated|" "$root/pkg/usr/lib/systemd/system/roomgated.service" >"$unit"
  verify_unit "$unit"
  mkdir -p "$unit.d"
  printf '[Service]\nReadWritePaths=/srv/cmnet\n' >"$unit.d/override.conf"
  verify_unit "$unit"
  echo "package: systemd-analyze verify passed, with and without the ReadWritePaths= drop-in"
}

verify_unit() {
  local rc=0
  systemd-analyze verify "$1" >"$work/verify.log" 2>&1 || rc=$?
  cat "$work/verify.log"
  [ "$rc" -eq 0 ] || fail "systemd-analyze verify failed"
  if grep -q roomgated "$work/verify.log"; then
    fail "systemd-analyze verify warns about the unit"
  fi
}

package_status() {
  dpkg-query -W -f='${Status}' roomgate 2>/dev/null || true
}

# What the installation keeps: every file of data/ byte for byte, and the options file.
kept_files() {
  (cd /var/lib/roomgate/data && sha256sum -- *)
  sha256sum /etc/default/roomgated
}

as_roomgate() {
  (cd / && runuser -u roomgate -- env -u ROOMGATE_HOME HOME=/var/lib/roomgate "$@")
}

# The installed gateway starts as the service user with the installed default home (no --home), opens
# its journal and answers /metrics; SIGTERM ends it with 0.
run_installed_gateway() {
  local pid port rc=0
  (cd / && exec setpriv --reuid=roomgate --regid=roomgate --init-groups \
      env -u ROOMGATE_HOME HOME=/var/lib/roomgate /usr/bin/roomgated --listen 127.0.0.1 --port 0) \
    2>"$work/roomgated.stderr" &
  pid=$!
  cleanup_steps=("kill -TERM $pid 2>/dev/null; wait $pid" "${cleanup_steps[@]}")
  for _ in $(seq 100); do
    port=$(sed -n 's/.*Hotspot endpoint on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$work/roomgated.stderr" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/roomgated.stderr" >&2; fail "the installed roomgated did not start its endpoint"; }
  grep -q '^roomgate_uptime_seconds ' <<<"$(curl -sf "http://127.0.0.1:$port/metrics")" ||
    fail "the installed roomgated does not answer /metrics"
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$work/roomgated.stderr" >&2; fail "the installed roomgated ended with $rc after SIGTERM"; }
  [ -f /var/lib/roomgate/data/journal.sqlite ] || fail "the installed roomgated made no journal in /var/lib/roomgate/data"
  echo "package: installed roomgated ran as roomgate on 127.0.0.1:$port and ended cleanly"
}

check_install() {
  local status user_existed=0 before after saved
  if [ "$(id -u)" -ne 0 ]; then
    echo "package: install test skipped: dpkg -i needs root"
    return
  fi
  status=$(package_status)
  if [ -n "$status" ] && [[ "$status" != *not-installed ]]; then
    echo "package: install test skipped: roomgate is installed on this machine ($status) and is left alone"
    return
  fi
  if [ -e /var/lib/roomgate ]; then
    echo "package: install test skipped: /var/lib/roomgate exists and a purge would delete it"
    return
  fi
  getent passwd roomgate >/dev/null && user_existed=1
  cleanup_steps+=("dpkg --purge roomgate >/dev/null 2>&1" "rm -rf /var/lib/roomgate")
  # A user this test made goes again (a real purge keeps it, as Debian does).
  [ "$user_existed" -eq 1 ] || cleanup_steps+=("userdel roomgate 2>/dev/null; groupdel roomgate 2>/dev/null")

  dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
  if grep -qi 'warning' "$work/install.log"; then
    cat "$work/install.log" >&2
    fail "installing printed a warning"
  fi
  [ "$(stat -c '%U:%G %a' /var/lib/roomgate)" = "roomgate:roomgate 750" ] ||
    fail "/var/lib/roomgate is $(stat -c '%U:%G %a' /var/lib/roomgate), not roomgate:roomgate 750"

  # A password first, so that the key and its secrets file exist, then the setting that is checked.
  as_roomgate roomgated --save Fidelio Edit_FidelioPass=package-check >/dev/null
  saved=$(as_roomgate roomgated --save Protel Edit_Addr=127.0.0.1 Edit_Port=5006)
  grep -q 'Protel_Port = 5006' <<<"$saved" || fail "roomgated --save did not store Protel's port: $saved"
  run_installed_gateway
  for file in Roomgate.key Roomgate.secrets journal.sqlite; do
    [ -f "/var/lib/roomgate/data/$file" ] || fail "data/$file is missing after the settings and the first start"
  done
  echo 'ROOMGATED_OPTIONS="--detail-log"' >>/etc/default/roomgated
  before=$(kept_files)

  dpkg -i "$deb" >"$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log" >&2; fail "installing again failed"; }
  after=$(kept_files)
  if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "installing again changed the settings, the key, the journal or /etc/default/roomgated"
  fi
  grep -qa 5006 /var/lib/roomgate/data/Roomgate.AConfig || fail "the stored Protel port is gone"
  echo "package: installed over itself: settings, key, secrets, journal and /etc/default/roomgated kept"

  dpkg -r roomgate >/dev/null
  [ "$(package_status)" = "deinstall ok config-files" ] ||
    fail "after dpkg -r the package is \"$(package_status)\", not in its config-files state"
  [ -f /etc/default/roomgated ] || fail "dpkg -r removed /etc/default/roomgated"
  [ ! -e /usr/bin/roomgated ] || fail "dpkg -r left /usr/bin/roomgated"
  [ -f /var/lib/roomgate/data/Roomgate.key ] || fail "dpkg -r removed the data"
  echo "package: dpkg -r: config-files, /etc/default/roomgated and /var/lib/roomgate kept"

  dpkg --purge roomgate >/dev/null
  [[ "$(package_status)" == "" || "$(package_status)" == *not-installed ]] ||
    fail "after dpkg --purge the package is \"$(package_status)\""
  [ ! -e /var/lib/roomgate ] || fail "dpkg --purge left /var/lib/roomgate"
  [ ! -e /etc/default/roomgated ] || fail "dpkg --purge left /etc/default/roomgated"
  if [ -n "$(find /etc/systemd/system -name 'roomgated*')" ]; then
    fail "dpkg --purge left $(find /etc/systemd/system -name 'roomgated*' | tr '\n' ' ')"
  fi
  echo "package: dpkg --purge: /var/lib/roomgate, /etc/default/roomgated and the unit's links gone"
}

check_monitoring

cmake --build "$build" -j "$(nproc)"
out="$build/package"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$(pwd)/package" >/dev/null)
deb=$(ls "$out"/roomgate_*.deb)
ddeb=$(ls "$out"/roomgate-dbgsym_*.ddeb 2>/dev/null || true)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --field "$deb" Package Version Installed-Size Depends
check_contents
root=$work/root
mkdir -p "$root"
dpkg-deb -x "$deb" "$root/pkg"
check_stripped
check_unit
check_install
