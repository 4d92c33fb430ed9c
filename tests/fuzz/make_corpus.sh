#!/usr/bin/env bash
# Regenerates the seed corpus of the SNMP fuzzers from real net-snmp
# messages: each command's datagram is caught on a loopback port and saved.
# The users and passwords match those the decode fuzzer tries.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/snmp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# net-snmp reads no configuration, MIB or persistent file of the machine.
export SNMP_PERSISTENT_DIR="$work/persist" SNMPCONFPATH="$work" MIBS= MIBDIRS="$work/no-mibs" HOME="$work"

port=47990
engine=0x80007e9901020304aa
payload=(1.3.6.1.4.1.32473.1.1 s "hello world" 1.3.6.1.4.1.32473.1.2 i -5
         1.3.6.1.4.1.32473.1.3 c 3000000000 1.3.6.1.4.1.32473.1.6 a 10.1.2.3
         1.3.6.1.4.1.32473.1.7 o 1.3.6.1.4.1.32473.99 1.3.6.1.4.1.32473.1.8 x 00FF0A)

# capture NAME COMMAND...: runs the command against 127.0.0.1:$port and saves
# the first datagram it sends.
capture() {
  local name=$1; shift
  /usr/bin/python3 - "$port" "$out/$name.bin" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.settimeout(10)
data, _ = s.recvfrom(65535)
open(sys.argv[2], "wb").write(data)
PY
  local listener=$!
  sleep 0.3
  "$@" >/dev/null 2>&1 || true
  wait "$listener"
}

target=127.0.0.1:$port
capture v1-trap snmptrap -v 1 -c public $target 1.3.6.1.4.1.32473 127.0.0.1 6 17 12345 "${payload[@]}"
capture v2c-trap snmptrap -v 2c -c public $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
# OIDs of several-byte sub-identifiers that share their first bytes (12345 and
# 12346 differ only in their last byte), for the decoder's reuse of OID texts.
capture v2c-trap-arcs snmptrap -v 2c -c public $target 12345 1.3.6.1.4.1.12345.1 \
  1.3.6.1.4.1.12345.1 o 1.3.6.1.4.1.12346.1 1.3.6.1.4.1.12346.2 o 1.3.6.1.4.1.12345 \
  1.3.6.1.4.1.16383.5 o 1.3.6.1.4.1.16384.5 1.3.6.1.2.1.1.5.0 s name
capture v2c-get snmpget -v 2c -c public -r 0 -t 1 $target 1.3.6.1.2.1.1.3.0 1.3.6.1.2.1.1.5.0
capture v2c-set snmpset -v 2c -c private -r 0 -t 1 $target 1.3.6.1.4.1.32473.5.1.1.0 i 7 1.3.6.1.4.1.32473.5.1.2.0 s text
capture v1-getnext snmpgetnext -v 1 -c public -r 0 -t 1 $target 1.3.6.1.2.1.2.2
capture v2c-bulk snmpbulkget -v 2c -c public -r 0 -t 1 -Cn1 -Cr5 $target 1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.2.2
capture v3-discovery snmpget -v 3 -u someone -l noAuthNoPriv -r 0 -t 1 $target 1.3.6.1.2.1.1.3.0
v3=(-v 3 -e $engine -E 0x80007e9905060708 -n ctx)
capture v3-noauth-trap snmptrap "${v3[@]}" -u nuser -l noAuthNoPriv $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
capture v3-md5-trap snmptrap "${v3[@]}" -u muser -l authNoPriv -a MD5 -A authpass-md5 $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
capture v3-sha-trap snmptrap "${v3[@]}" -u suser -l authNoPriv -a SHA -A authpass-sha $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
capture v3-md5-des-trap snmptrap "${v3[@]}" -u dpuser -l authPriv -a MD5 -A authpass-des -x DES -X privpass-des $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
capture v3-sha-aes-trap snmptrap "${v3[@]}" -u apuser -l authPriv -a SHA -A authpass-aes -x AES -X privpass-aes $target 12345 1.3.6.1.4.1.32473.1 "${payload[@]}"
ls -l "$out"
