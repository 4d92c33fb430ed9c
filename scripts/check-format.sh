#!/usr/bin/env bash
# Checks that every C++ source and header of the project is formatted as
# .clang-format says. Lists the files that are not; `clang-format -i` on them
# mends it.
#
#   check-format.sh [root]     (CLANG_FORMAT names the program; default clang-format)
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
clang_format=${CLANG_FORMAT:-clang-format}
cd "$root" || exit 2

mapfile -t files < <(find format snmp comm window tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no sources found under $root"
  exit 2
fi
bad=()
for f in "${files[@]}"; do
  "$clang_format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not formatted as .clang-format says (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted."
