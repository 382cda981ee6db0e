#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (everything under AddressSanitizer and UBSan) and runs each.
#   bash scripts/fuzz.sh ci          what CI runs: every target a fixed number of runs from a fixed seed
#   bash scripts/fuzz.sh             every target for 30 s
#   bash scripts/fuzz.sh 600         every target for 10 minutes
#   bash scripts/fuzz.sh 3600 settings   one target for an hour
#   bash scripts/fuzz.sh ci settings     one target as CI runs it
# Each run starts from fuzz/corpus/<target> and keeps what it finds in build-fuzz/corpus/<target>; a
# crash is written to build-fuzz/crash-<target>-* and the script fails. Copy a crash into
# fuzz/regressions/<target>/ once fixed: the normal test suite replays that folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# CI runs the same inputs every time (about 30 s a target here): a red CI must come from the change it
# checks, not from where a random search happened to get this time. Finding new inputs is the work of
# the longer, timed runs.
declare -A ci_runs=([http_request]=300000 [http_response]=200000 [settings]=15000 [pms_answers]=1500
                    [xml_reader]=150000 [answer_builders]=80000 [amount]=2000000 [fidelio_xml]=70000
                    [cmnet_guest_file]=120000)
# Every target, in a fixed order (the keys above are the list of targets).
all_targets=(http_request http_response settings pms_answers xml_reader answer_builders amount fidelio_xml
             cmnet_guest_file)
mode=timed
seconds=30
if [ "${1:-}" = ci ]; then
  mode=ci
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -n "${ci_runs[$t]:-}" ] || { echo "fuzz.sh: unknown target $t (one of ${all_targets[*]})" >&2; exit 2; }
done

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DROOMGATE_FUZZ=ON -DROOMGATE_TESTS=OFF \
  -DROOMGATE_BENCH=OFF -DROOMGATE_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what is fuzzed: the programs and simulators are built and tested by scripts/test.sh.
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  if [ "$mode" = ci ]; then
    limits=(-seed=1 -runs="${ci_runs[$t]}")
    echo "== fuzz_$t: ${ci_runs[$t]} runs from seed 1"
  else
    limits=(-max_total_time="$seconds")
    echo "== fuzz_$t for ${seconds}s"
  fi
  if ! build-fuzz/fuzz_$t "${limits[@]}" -max_len=8192 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crash-$t-" "$work" "fuzz/corpus/$t" 2>build-fuzz/fuzz_$t.log; then
    tail -n 60 build-fuzz/fuzz_$t.log
    status=1
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' build-fuzz/fuzz_$t.log || true
done
exit $status
