#!/usr/bin/env bash
# Checks that the libraries' includes point one way only:
#   format/ and snmp/ include no comm/ or window/ header,
#   comm/ includes no window/ header,
#   nothing outside window/ includes a Qt header.
# An include is matched by the folder it names, with or without "../" in
# front, in quotes or angle brackets. Before it looks at the sources it runs
# itself on a small tree with one violation of each kind and fails unless it
# finds them all, so a rule that has stopped matching does not pass silently.
#
#   check-layering.sh [root]     (root defaults to the repository)
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Prints one line per violation in the tree at $1; returns 1 when there is any.
scan() {
  local tree=$1 found=0 folder bad pattern
  for folder in format snmp comm; do
    case $folder in
      format | snmp) bad='comm|window' ;;
      comm) bad='window' ;;
    esac
    pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](\.\./)*($bad)/"
    [ -d "$tree/$folder" ] || continue
    if grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$tree/$folder"; then found=1; fi
    if grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' \
      "$tree/$folder"; then found=1; fi
  done
  return $found
}

# The self-test: one violation of each kind must be found.
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/format" "$sample/snmp" "$sample/comm"
printf '#include "comm/socket.h"\n' >"$sample/format/a.h"
printf '  #  include <../window/tab_host.h>\n' >"$sample/snmp/b.cpp"
printf '#include "window/mainwindow.h"\n' >"$sample/comm/c.cpp"
printf '#include <QString>\n' >"$sample/comm/d.h"
printf '#include "snmp/berutil.h"\n#include "format/format.h"\n' >"$sample/comm/fine.cpp"
expected=$(printf '%s\n' "$sample/format/a.h" "$sample/snmp/b.cpp" "$sample/comm/c.cpp" "$sample/comm/d.h" | sort)
got=$(scan "$sample" | cut -d: -f1 | sort)
if [ "$got" != "$expected" ]; then
  echo "check-layering: the self-test did not find exactly the planted violations:"
  echo "$got"
  exit 2
fi

if ! scan "$root"; then
  echo "check-layering: the includes above go against the layering" \
    "(window -> comm -> snmp, format; only window/ uses Qt)."
  exit 1
fi
echo "check-layering: format/, snmp/ and comm/ keep to their layers."
