#!/usr/bin/env bash
# Cross-builds everything for armhf (32-bit ARM hard-float) in build-armhf
# with cmake/armhf-toolchain.cmake, after installing what that needs.
# The window and its tests are built when Qt 6 for armhf is installed.
#   bash scripts/build-armhf.sh [BUILD_DIR [extra cmake arguments]]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-armhf}
shift || true

bash scripts/install-cross-deps.sh

window=ON
if ! dpkg-query -W -f='${Status}' qt6-base-dev:armhf 2>/dev/null | grep -q 'install ok installed'; then
  echo "Qt 6 for armhf is not installed: building armhf without the window."
  window=OFF
fi

echo "=== $dir (armhf) ==="
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf-toolchain.cmake" -DBUILD_WINDOW="$window" "$@" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
