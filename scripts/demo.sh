#!/bin/sh
# The main job on a sample: builds everything, then runs it.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
bin="$top/build/bin"
echo "== built programs"
ls "$bin"
echo "== @-file expansion through libtrove"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s\n' "-o 'sample output' @$tmp/inner" > "$tmp/outer"
printf '%s\n' "nested" > "$tmp/inner"
"$bin/trove-probe" expand "@$tmp/outer" tail
if [ -x "$bin/quarry" ]; then
  echo "== quarry"
  "$bin/quarry" --version
fi
