#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them: lintian
# finds no error and no warning in the amd64 package (its man page
# included), both desktop entries pass desktop-file-validate without a
# message, the amd64 package installs with apt-get, brings the font that
# fontconfig gives for "Monospace" and the man page, and the installed
# program shows its window on a virtual X server; the armhf package's program
# shows its window under qemu-arm. Lists both packages' contents. A package
# this installed is removed again afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/package.sh

shopt -s nullglob
amd64=(build-deb/kelvara-discovery_*_amd64.deb)
armhf=(build-deb/kelvara-discovery_*_armhf.deb)
[ ${#amd64[@]} -eq 1 ] || { echo "expected one amd64 package in build-deb/" >&2; exit 1; }
[ ${#armhf[@]} -eq 1 ] || { echo "expected one armhf package in build-deb/" >&2; exit 1; }

for deb in "${amd64[@]}" "${armhf[@]}"; do
  echo "=== dpkg-deb -c $deb ==="
  dpkg-deb -c "$deb"
  echo "=== desktop-file-validate, the desktop entry of $deb ==="
  tree=$(mktemp -d)
  dpkg-deb -x "$deb" "$tree"
  # Hints count too: desktop-file-validate exits 0 on them.
  messages=$(desktop-file-validate "$tree/usr/share/applications/kelvara-discovery.desktop" 2>&1) ||
    messages+=" (exit status $?)"
  rm -rf "$tree"
  [ -z "$messages" ] || { printf '%s\n' "$messages" >&2; exit 1; }
done

echo "=== lintian ${amd64[0]} ==="
lintian --fail-on error,warning "${amd64[0]}"

echo "=== apt-get install ./${amd64[0]} ==="
was_installed=0
dpkg-query -W -f='${Status}' kelvara-discovery 2>/dev/null | grep -q 'install ok installed' && was_installed=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --reinstall \
  --allow-downgrades "./${amd64[0]}" >/dev/null
status=0
bash scripts/window-starts.sh /usr/bin/kelvara-discovery || status=$?
man -w kelvara-discovery >/dev/null || { echo "the man page is not installed" >&2; status=1; }
# The memos ask fontconfig for "Monospace": the file it gives must come from
# a package that this one depends on.
font=$(fc-match -f '%{file}' Monospace)
font_package=$(dpkg-query -S "$font" 2>/dev/null | cut -d: -f1)
depends=$(dpkg-deb -f "${amd64[0]}" Depends)
echo "Monospace: $font, from ${font_package:-no package}; the package depends on: $depends"
if [ -z "$font_package" ] || ! grep -Eq "(^|, )$font_package( |,|$)" <<<"$depends"; then
  echo "the package does not depend on the package of the Monospace font" >&2
  status=1
fi
if [ "$was_installed" = 0 ]; then
  dpkg -r kelvara-discovery >/dev/null
fi
[ "$status" = 0 ] || exit "$status"

echo "=== ${armhf[0]}: its program under qemu-arm ==="
tree=$(mktemp -d)
dpkg-deb -x "${armhf[0]}" "$tree"
status=0
bash scripts/window-starts.sh qemu-arm -L / "$tree/usr/bin/kelvara-discovery" || status=$?
rm -rf "$tree"
[ "$status" = 0 ] || exit "$status"
