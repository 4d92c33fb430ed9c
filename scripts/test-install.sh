#!/usr/bin/env bash
# Checks the README's install command after the run command's build: the
# program built as scripts/run.sh builds it (scripts/build-program.sh), in a
# fresh folder so that nothing an earlier build left there counts, then
# "cmake --install <folder> --prefix /usr/local" into a staging folder
# (DESTDIR). The program, its desktop entry, its icon and its man page must
# be there afterwards, and the man page must format without a warning and
# give the same setcap command as the program and the README.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "=== the run command's build, then cmake --install --prefix /usr/local ==="
bash scripts/build-program.sh "$work/build"
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /usr/local

status=0
prefix=$work/stage/usr/local
for file in bin/kelvara-discovery \
  share/applications/kelvara-discovery.desktop \
  share/icons/hicolor/64x64/apps/kelvara-discovery.png \
  share/man/man1/kelvara-discovery.1.gz; do
  [ -s "$prefix/$file" ] || { echo "not installed: /usr/local/$file" >&2; status=1; }
done
[ -x "$prefix/bin/kelvara-discovery" ] || { echo "the program is not executable" >&2; status=1; }

man_page=$prefix/share/man/man1/kelvara-discovery.1.gz
if [ -s "$man_page" ]; then
  # Any message from the formatters fails the check, warnings included.
  messages=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" >/dev/null; } 2>&1) ||
    status=1
  messages+=$(gzip -dc "$man_page" | groff -ww -man -z 2>&1) || status=1
  if [ -n "$messages" ]; then
    echo "the man page does not format cleanly:" >&2
    printf '%s\n' "$messages" >&2
    status=1
  fi
fi
# One setcap command in the program's permission line, the README and the
# man page.
for source in window/mainwindow.cpp README.md "$man_page"; do
  commands=$(gzip -dcf "$source" 2>/dev/null | grep -o 'setcap cap_net_bind_service=[^ )`]*' | sort -u) || true
  if [ "$commands" != "setcap cap_net_bind_service=+epi" ]; then
    echo "$source: expected the one command setcap cap_net_bind_service=+epi, found: ${commands:-none}" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "Installed: program, desktop entry, icon and man page."
exit "$status"
