#!/usr/bin/env bash
# Builds the program as scripts/run.sh does, in the folder given (build/ when
# none is): a RelWithDebInfo build without the tests, of the program's target
# alone. scripts/test-install.sh builds the same way before it checks the
# README's install command.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target kelvara-discovery
