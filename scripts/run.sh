#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a
# desktop (no DISPLAY) it runs on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what building and running need: no test framework, no test peers.
bash scripts/install-deps.sh
bash scripts/build-program.sh build

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/window/kelvara-discovery
else
  echo "No desktop found: starting on a virtual X server (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" ./build/window/kelvara-discovery
fi
