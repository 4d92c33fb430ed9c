#!/usr/bin/env bash
# A look at the two receiver tabs in the real window: the program runs under
# Xvfb inside a network namespace of its own (so its ports 1080 and 162 touch
# nothing else), curl pushes and snmptrap sends traps to it, and both tabs are
# saved as pictures. Needs root (for the namespace), xvfb, xdotool, imagemagick.
#
#   sudo scripts/gui_check_receivers.sh build/window/kelvara-discovery OUTDIR
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec unshare --net -- "$0" --inside "$(realpath "$1")" "$(realpath "$2")"
fi
program=$2
out=$3
ip link set lo up
export SNMPCONFPATH=$(mktemp -d) MIBS= SNMP_PERSISTENT_DIR=$(mktemp -d)
Xvfb :57 -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=:57
"$program" &
app=$!
sleep 3

curl -s -o /dev/null --data-binary '<?xml version="1.0"?><status><ID>box-1</ID><KEY>k-1</KEY><temp>21.5</temp></status>' \
  -H 'Content-Type: text/xml' http://127.0.0.1:1080/push
curl -s -o /dev/null --data-binary '{"ID":"box-2","KEY":"k-2","temp":22.0}' \
  -H 'Content-Type: application/json' http://127.0.0.1:1080/push
snmptrap -v 1 -c public 127.0.0.1:162 1.3.6.1.4.1.32473 127.0.0.1 6 17 6000 1.3.6.1.4.1.32473.1.1 s "v1 trap"
snmptrap -v 2c -c public 127.0.0.1:162 8640000 1.3.6.1.4.1.32473.1 1.3.6.1.4.1.32473.1.1 s "v2c trap"
snmptrap -v 3 -e 0x80007e9901020304aa -u trapuser -l authNoPriv -a SHA -A authpass-sha -n ctx \
  127.0.0.1:162 1000000000 1.3.6.1.4.1.32473.1 1.3.6.1.4.1.32473.1.1 s "v3 trap"
snmptrap -v 3 -e 0x80007e9901020304aa -u trapuser -l authPriv -a SHA -A authpass-sha -x AES -X privpass-aes \
  127.0.0.1:162 0 1.3.6.1.4.1.32473.1
sleep 1

# No window manager: the window sits at the screen's top left corner, and its
# tab headers are clicked where they are drawn. The pointer then leaves the
# window, so the status line shows the status and not a hint.
xdotool mousemove 310 32 click 1 mousemove 900 600
sleep 0.5
import -window root -crop 800x430+0+0 "$out/snmp-trap-tab.png"
xdotool mousemove 403 32 click 1 mousemove 900 600
sleep 0.5
import -window root -crop 800x430+0+0 "$out/http-server-tab.png"
