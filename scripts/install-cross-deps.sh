#!/usr/bin/env bash
# Installs what the armhf (32-bit ARM hard-float) cross build, its tests under
# emulation and the Debian packages need, from Debian 12's own archive:
# the cross toolchain, qemu-user, the armhf libraries through multiarch, and
# the packaging tools. Safe to run again: nothing is fetched that is there.
#
# Qt 6 for armhf is installed when apt takes it beside the native Qt 6
# without removing anything; otherwise apt's answer is printed and the armhf
# build (scripts/build-armhf.sh) leaves the window out.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }

updated=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
  apt_get update -qq
  updated=1
fi

packages=(
  # the cross toolchain and the emulator that runs the armhf tests
  crossbuild-essential-armhf qemu-user
  # armhf libraries the build links against
  libssl-dev:armhf libgtest-dev:armhf libgmock-dev:armhf
  # packages: dpkg-shlibdeps, lintian, and the start check under Xvfb
  dpkg-dev lintian file x11-utils xvfb xauth
)
qt_packages=(qt6-base-dev:armhf libgl-dev:armhf)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" = 1 ] || apt_get update -qq
  updated=1
  apt_get install -y -qq --no-remove "${missing[@]}" >/dev/null
fi

missing=()
for p in "${qt_packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" = 1 ] || apt_get update -qq
  # --no-remove: the native Qt 6 and everything built on it stay as they are.
  if ! answer=$(apt_get install -y -qq --no-remove "${missing[@]}" 2>&1); then
    echo "Qt 6 for armhf does not install beside the native one; the armhf build leaves the window out. apt said:"
    printf '%s\n' "$answer" | tail -n 20
  fi
fi
