#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz) and runs each one.
#   scripts/fuzz.sh [--ci] [--time SECONDS] [--runs N] [harness...]
# Default: 10,000,000 executions per harness, all harnesses, two at a time.
# --ci: a bounded run for continuous integration (20 s per harness, four at a
# time). Each harness starts from a copy of its saved inputs in fuzz/corpus
# plus what earlier long runs kept in build-fuzz/corpus; anything that fails
# is written to build-fuzz/findings/<harness>/ and the script exits 1. To keep
# a finding as a regression input, copy it into fuzz/corpus/<harness>/ once the
# fault is mended: the normal and sanitizer builds replay that directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-fuzz
runs=10000000
secs=0
parallel=2
harnesses=()
while [ $# -gt 0 ]; do
  case $1 in
    --ci) secs=20; runs=0; parallel=4 ;;
    --time) secs=$2; runs=0; shift ;;
    --runs) runs=$2; secs=0; shift ;;
    *) harnesses+=("$1") ;;
  esac
  shift
done

command -v clang++-14 >/dev/null || {
  echo "fuzz.sh: clang++-14 is missing (scripts/setup.sh installs it)" >&2
  exit 1
}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQRUN_FUZZ=ON -DQRUN_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_all -j "$(nproc)"

if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cc; do harnesses+=("$(basename "$f" .cc)"); done
fi

# Decoders log a PANIC line on stdout for every refused message: closed
# (close_fd_mask=1) so the fuzzer's own report on stderr stays readable.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local h=$1
  local work=$build/corpus/$h findings=$build/findings/$h
  mkdir -p "$work" "$findings"
  cp -n "$here/fuzz/corpus/$h/"* "$work/" 2>/dev/null || true
  local limit=()
  if [ "$secs" -gt 0 ]; then limit=(-max_total_time="$secs"); else limit=(-runs="$runs"); fi
  local log=$build/findings/$h.log
  if (cd "$findings" && timeout --kill-after=10 $((secs > 0 ? secs + 120 : 86400)) \
        "$build/fuzz/$h" "${limit[@]}" -close_fd_mask=1 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$work" >"$log" 2>&1); then
    echo "$h: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions, no finding"
  else
    echo "$h: FINDING (see $log and $findings)"
    grep -E '^==[0-9]+==ERROR|^SUMMARY|harness check failed' "$log" | head -3
    return 1
  fi
}

status=0
pids=()
names=()
for h in "${harnesses[@]}"; do
  run_one "$h" &
  pids+=($!)
  names+=("$h")
  if [ ${#pids[@]} -ge $parallel ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
