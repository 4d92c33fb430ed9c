#!/usr/bin/env bash
# Builds the Debian packages of the program, for amd64 and for armhf (32-bit
# ARM hard-float, cross-built), into build-deb/, after installing what that
# needs. Each comes from its own Release build (build-pkg, build-pkg-armhf)
# through CPack's DEB generator; see cmake/packaging.cmake.
# Both or none: when Qt 6 for armhf cannot be installed beside the native
# one, it stops with a message before building anything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-cross-deps.sh

if ! dpkg-query -W -f='${Status}' qt6-base-dev:armhf 2>/dev/null | grep -q 'install ok installed'; then
  echo "package.sh: cannot build the armhf package: Qt 6 for armhf (qt6-base-dev:armhf) is not" \
    "installed, and scripts/install-cross-deps.sh could not install it beside the native Qt 6" \
    "(apt's answer is above). No package was built." >&2
  exit 1
fi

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
package build-pkg-armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf-toolchain.cmake"
rm -rf "$out/_CPack_Packages"

shopt -s nullglob
for arch in amd64 armhf; do
  debs=("$out"/kelvara-discovery_*_"$arch".deb)
  [ ${#debs[@]} -eq 1 ] || { echo "package.sh: no $arch package in build-deb/" >&2; exit 1; }
done
ls -l "$out"/*.deb
