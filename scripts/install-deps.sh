#!/usr/bin/env bash
# Installs everything the project needs to build, run and test on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run: a monospace font, an X server for headless runs
  fonts-dejavu-core xvfb xauth
  # the receivers' GUI check (scripts/gui_check_receivers.sh)
  xdotool imagemagick
  # real peers for the tests
  snmp snmpd snmptrapd libsnmp-dev python3 python3-pymodbus python3-serial-asyncio nginx-light curl iproute2 openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian starts these daemons on install; tests start their own copies on free ports.
for svc in snmpd snmptrapd nginx; do
  if command -v systemctl >/dev/null 2>&1; then systemctl stop "$svc" >/dev/null 2>&1 || true; fi
  pkill -x "$svc" >/dev/null 2>&1 || true
done
