#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz) and runs each one.
#   scripts/fuzz.sh [--ci] [--time SECONDS] [--runs N] [--jobs N] [--no-build] [harness...]
# Default: 10,000,000 executions per harness, all harnesses, two at a time.
# --ci: a bounded run for continuous integration (20 s per harness, four at a
# time). --jobs: how many harnesses run at once. --no-build: run what
# build-fuzz holds. Each harness starts from a copy of its saved inputs in
# fuzz/corpus plus what earlier long runs kept in build-fuzz/corpus; anything
# that fails is written to build-fuzz/findings/<harness>/ and the script
# exits 1. To keep a finding as a regression input, copy it into
# fuzz/corpus/<harness>/ once the fault is mended: the normal and sanitizer
# builds replay that directory.
#
# Killing the script (INT, TERM, HUP) stops every fuzzer it started.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-fuzz
runs=10000000
secs=0
parallel=2
build_first=1
harnesses=()
while [ $# -gt 0 ]; do
  case $1 in
    --ci) secs=20; runs=0; parallel=4 ;;
    --time) secs=$2; runs=0; shift ;;
    --runs) runs=$2; secs=0; shift ;;
    --jobs) parallel=$2; shift ;;
    --no-build) build_first=0 ;;
    *) harnesses+=("$1") ;;
  esac
  shift
done

command -v clang++-14 >/dev/null || {
  echo "fuzz.sh: clang++-14 is missing (scripts/setup.sh installs it)" >&2
  exit 1
}
if [ $build_first -eq 1 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQRUN_FUZZ=ON -DQRUN_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target fuzz_all -j "$(nproc)"
fi

if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cc; do harnesses+=("$(basename "$f" .cc)"); done
fi

# Decoders log a PANIC line on stdout for every refused message: closed
# (close_fd_mask=1) so the fuzzer's own report on stderr stays readable.
# A 16 MB quarantine still holds every block an input frees (the harnesses
# refuse request-heap blocks above 64 KiB), and runs several times faster
# than the default 256 MB, whose churn through fresh pages dominated.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The longest input each harness is given. Larger inputs find nothing the
# decoders do not already see in a few kilobytes, and cost time per run; the
# logon's key exchange does modular arithmetic on numbers as long as its
# input allows, so it gets less.
max_len() {
  case $1 in
    fuzz_logon) echo 512 ;;
    fuzz_parse) echo 2048 ;;
    *) echo 4096 ;;
  esac
}

# Each fuzzer runs under `timeout` in a process group of its own; their pids
# are kept here so that a killed script can stop them.
piddir=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
stop_all() {
  local f
  for f in "$piddir"/*.pid; do
    [ -e "$f" ] || continue
    kill -TERM "$(cat "$f")" 2>/dev/null || true
  done
}
on_signal() {
  trap - INT TERM HUP
  stop_all
  wait 2>/dev/null || true
  rm -rf "$piddir"
  exit 130
}
trap on_signal INT TERM HUP
trap 'stop_all; rm -rf "$piddir"' EXIT

run_one() {
  local h=$1
  local work=$build/corpus/$h findings=$build/findings/$h
  mkdir -p "$work" "$findings"
  cp -n "$here/fuzz/corpus/$h/"* "$work/" 2>/dev/null || true
  local limit=()
  if [ "$secs" -gt 0 ]; then limit=(-max_total_time="$secs"); else limit=(-runs="$runs"); fi
  local log=$build/findings/$h.log
  local start=$SECONDS rc=0
  (cd "$findings" && exec timeout --kill-after=10 $((secs > 0 ? secs + 120 : 86400)) \
      "$build/fuzz/$h" "${limit[@]}" -max_len="$(max_len "$h")" -close_fd_mask=1 -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 "$work" >"$log" 2>&1) &
  local pid=$!
  echo "$pid" >"$piddir/$h.pid"
  wait "$pid" || rc=$?
  rm -f "$piddir/$h.pid"
  local done_runs
  done_runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ $rc -eq 0 ]; then
    echo "$h: $done_runs executions in $((SECONDS - start)) s, no finding"
  elif grep -q 'libFuzzer: run interrupted' "$log"; then
    echo "$h: stopped after ${done_runs:-?} executions in $((SECONDS - start)) s, no finding"
    return 1
  else
    echo "$h: FINDING or stopped (status $rc; see $log and $findings)"
    grep -E '^==[0-9]+==ERROR|^SUMMARY|harness check failed|out-of-memory|malloc\(' "$log" | head -3
    return 1
  fi
}

# A new harness starts as soon as any running one ends.
status=0
running=0
for h in "${harnesses[@]}"; do
  if [ $running -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$h" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
