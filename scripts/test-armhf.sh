#!/usr/bin/env bash
# The armhf (32-bit ARM hard-float) build and its tests: cross-builds in
# build-armhf, runs the test programs under qemu-arm (ctest starts each one
# through the emulator named in cmake/armhf-toolchain.cmake; the peers the
# tests start, such as snmpd, python3, curl and nginx, run natively on
# loopback), and starts the armhf window under emulation on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-armhf
bash scripts/build-armhf.sh "$dir"

# A native build here would make the rest of this pass without testing armhf.
file -L "$dir/tests/format_tests" | grep -q 'ELF 32-bit LSB .* ARM, EABI5' ||
  { echo "$dir/tests/format_tests is not an armhf program" >&2; exit 1; }

jobs=${JOBS:-$(nproc)}
echo "=== $dir: tests under qemu-arm ==="
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L 'format|snmp|comm'

if [ -x "$dir/window/kelvara-discovery" ]; then
  echo "=== $dir: window tests under qemu-arm ==="
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L window
  echo "=== $dir: the window under qemu-arm and Xvfb ==="
  bash scripts/window-starts.sh qemu-arm -L / "$dir/window/kelvara-discovery"
fi
