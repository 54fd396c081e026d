#!/usr/bin/env bash
# Installs the Debian packages qrun needs (only those missing), then configures
# and builds one build tree.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(cmake ninja-build g++ bison libssl-dev libsqlite3-dev libgtest-dev libgmock-dev
          libbenchmark-dev python3 clang libclang-rt-14-dev clang-format-14 valgrind sqlite3
          libedit-dev)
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

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
