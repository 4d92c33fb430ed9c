#!/usr/bin/env bash
# Starts the program on a virtual X server and waits until its main window is
# mapped (found by its title), then ends it. Fails when the window does not
# show within the wait or the program ends first.
#   bash scripts/window-starts.sh [--shot FILE.png] PROGRAM [ARGS...]
# PROGRAM may be a wrapper such as "qemu-arm -L / build-armhf/window/...".
# --shot saves a screenshot; it needs xwd (x11-apps) and ImageMagick's
# convert, which the tests do not use and the project does not install.
set -euo pipefail

shot=
if [ "${1:-}" = "--shot" ]; then
  shot=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--shot FILE.png] PROGRAM [ARGS...]" >&2; exit 2; }

if [ -z "${WINDOW_STARTS_INNER:-}" ]; then
  export WINDOW_STARTS_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" ${shot:+--shot "$shot"} "$@"
fi

# On the X server, not the offscreen platform the window tests use.
export QT_QPA_PLATFORM=xcb
netns=()
if [ "$(id -u)" = 0 ]; then netns=(unshare --net --); fi
title='"Discovery for Kelvara modules"'
log=$(mktemp)
# In a network namespace of its own, so its receivers do not take the
# machine's ports 1080 and 162. The X server is reached through its socket
# file, which every namespace sees.
"${netns[@]}" "$@" >"$log" 2>&1 &
pid=$!
shown=0
# Up to 120 s: under emulation on a busy machine the start is slow.
for _ in $(seq 1 240); do
  if xwininfo -root -tree 2>/dev/null | grep -qF "$title"; then
    shown=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if [ "$shown" = 1 ] && [ -n "$shot" ]; then
  sleep 3  # let the first paint finish
  xwd -root -silent | convert xwd:- "$shot"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ "$shown" != 1 ]; then
  echo "The window of '$*' did not show. Its output:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
echo "The window of '$*' showed."
