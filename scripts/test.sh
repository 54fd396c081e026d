#!/usr/bin/env bash
# Checks the format of every C++ file; builds qrun and runs every test twice:
# a normal build, then a build under AddressSanitizer and
# UndefinedBehaviorSanitizer; builds everything once more as a Release build
# with warnings as errors; fuzzes every harness for a bounded time; then runs
# the cancel and host-name lookup tests once more under ThreadSanitizer. Exits
# non-zero when a file is not formatted, a build warns or fails, or a test or
# a harness fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$here/scripts/setup.sh" "$here/build"

# The formatter of the version setup.sh installs: another version formats
# some lines differently.
(cd "$here" && git ls-files -z '*.cc' '*.h' '*.c' | xargs -0 clang-format-14 --dry-run --Werror)

(cd "$here/build" && ctest --output-on-failure -j "$jobs")

"$here/scripts/setup.sh" "$here/build-asan" -DQRUN_SANITIZE=ON -DQRUN_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs")

# The optimiser sees more (inlining, value ranges) and warns of more: every
# product and test file is built once without debug information, and a
# warning fails the run.
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRUN_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror
cmake --build "$here/build-release" -j "$jobs"

# A bounded fuzzing run over every harness (about two minutes with its build).
"$here/scripts/fuzz.sh" --ci

# The cancel runs on another thread than the call it cancels, and a host-name
# lookup on a thread of its own: their tests run once more under
# ThreadSanitizer.
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRUN_TSAN=ON -DQRUN_BENCH=OFF
cmake --build "$here/build-tsan" -j "$jobs" --target net_dnw_hdl_test net_sockets_dxp_wait_test net_sockets_dxp_tcp_test
TSAN_OPTIONS=halt_on_error=1 "$here/build-tsan/tests/net_dnw_hdl_test"
TSAN_OPTIONS=halt_on_error=1 "$here/build-tsan/tests/net_sockets_dxp_wait_test"
TSAN_OPTIONS=halt_on_error=1 "$here/build-tsan/tests/net_sockets_dxp_tcp_test"
