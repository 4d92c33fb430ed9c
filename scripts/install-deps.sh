#!/usr/bin/env bash
# Installs what the project needs on Debian 12, from Debian's apt only.
#
#   install-deps.sh          what building and running the program need
#   install-deps.sh --test   that, plus the tests' peers and tools
#
# Safe to run again: apt-get skips what is already there. It never stops a
# service or a process. Debian starts snmpd, snmptrapd and nginx when they are
# installed; the tests do not need them stopped, since they start their own
# copies on free loopback ports and stop those by process id.
set -euo pipefail

with_tests=0
for arg in "$@"; do
  case $arg in
    --test) with_tests=1 ;;
    *)
      echo "usage: $0 [--test]" >&2
      exit 2
      ;;
  esac
done

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libssl-dev
  # run: a monospace font, an X server for headless runs
  fonts-dejavu-core xvfb xauth
)
if [ "$with_tests" -eq 1 ]; then
  packages+=(
    # test framework, benchmarks, the fuzzers (clang's libFuzzer), the format check
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
    # real peers for the tests
    snmp snmpd snmptrapd libsnmp-dev python3 python3-pymodbus python3-serial-asyncio nginx-light curl
    iproute2 openssl
    # the receivers' GUI check (scripts/gui_check_receivers.sh)
    xdotool imagemagick
    # the accessibility bus check (tests/window/atspi_check.py): a
    # private session bus, the accessibility bus and a client of it
    dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
    # the man page and desktop entry checks (scripts/test-install.sh, scripts/test-package.sh)
    man-db groff-base desktop-file-utils
    # a locale with a decimal comma, for the number-text test (generated below)
    locales
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number-text test switches to a locale with a decimal comma. It is
# enabled in /etc/locale.gen, not only compiled: the locales package rebuilds
# the archive from that list whenever a libc package is installed (the armhf
# cross packages do), and a locale missing from it would be dropped.
if [ "$with_tests" -eq 1 ]; then
  if ! grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8$/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale -a 2>/dev/null | grep -qx 'de_DE.utf8' || locale-gen
fi
