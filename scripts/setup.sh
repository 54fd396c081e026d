#!/usr/bin/env bash
# Installs the Debian packages qrun needs (only those missing), then configures
# and builds one build tree.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
#   scripts/setup.sh --programs [build-dir]
# --programs (the demo's way): only the packages that qrun and qrun-testserver
# need, and only those two programs are built. A tree configured before is
# reused as it stands; a new one is configured without tests and benchmarks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
programs=0
if [ "${1:-}" = "--programs" ]; then
  programs=1
  shift
fi
build=${1:-$here/build}
shift || true

packages=(cmake ninja-build g++ bison libssl-dev libsqlite3-dev libedit-dev)
if [ $programs -eq 0 ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 clang libclang-rt-14-dev clang-format-14
             valgrind sqlite3)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup.sh: run as root, or install sudo, to install: ${missing[*]}" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  # sudo resets the environment: hand the front-end setting to apt-get directly.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ $programs -eq 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRUN_TESTS=OFF -DQRUN_BENCH=OFF
  fi
  cmake --build "$build" -j "$(nproc)" --target qrun qrun-testserver
  exit 0
fi

# A tree the demo configured has no tests: everything is switched on again
# unless the caller says otherwise.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRUN_TESTS=ON -DQRUN_BENCH=ON "$@"
cmake --build "$build" -j "$(nproc)"
