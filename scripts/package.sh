#!/usr/bin/env bash
# Builds the Debian packages of the program, for amd64 and for armhf (32-bit
# ARM hard-float, cross-built), into build-deb/, after installing what that
# needs. Each comes from its own Release build (build-pkg, build-pkg-armhf)
# through CPack's DEB generator; see cmake/packaging.cmake.
# The armhf package needs Qt 6 for armhf beside the native one; when apt
# refuses it, only the amd64 package is built.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-cross-deps.sh

out=$PWD/build-deb
jobs=${JOBS:-$(nproc)}
mkdir -p "$out"
rm -f "$out"/*.deb

package() {
  local dir=$1
  shift
  echo "=== $dir (package) ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && cpack -B "$out" >/dev/null)
}

package build-pkg
if dpkg-query -W -f='${Status}' qt6-base-dev:armhf 2>/dev/null | grep -q 'install ok installed'; then
  package build-pkg-armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf-toolchain.cmake"
else
  echo "No armhf package: Qt 6 for armhf is not installed (see scripts/install-cross-deps.sh)."
fi
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
