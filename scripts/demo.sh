#!/bin/sh
# The main job on a sample: builds everything, then runs what exists on it.
# quarry cannot link yet, so the sample program is compiled for AArch64 and
# shown with hexlens; quarry itself parses a link line and reports.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
bin="$top/build/bin"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== compile samples/hello.c for AArch64"
clang --target=aarch64-linux-gnu --sysroot=/usr/aarch64-linux-gnu -fintegrated-as -O1 \
  -c "$top/samples/hello.c" -o "$tmp/hello.o"
echo "== hexlens -h -S -s hello.o"
"$bin/hexlens" -h -S -s "$tmp/hello.o"
echo "== hexlens -d (first lines) on the AArch64 C library"
"$bin/hexlens" -d /usr/aarch64-linux-gnu/lib/libc.so.6 | head -12
echo "== quarry --version"
"$bin/quarry" --version
echo "== quarry on a link line (it reads no inputs yet)"
"$bin/quarry" -o "$tmp/hello" "$tmp/hello.o" || echo "(quarry exited with status $?)"
echo "== @-file expansion through libtrove"
printf '%s\n' "-o 'sample output' @$tmp/inner" > "$tmp/outer"
printf '%s\n' "nested" > "$tmp/inner"
"$bin/trove-probe" expand "@$tmp/outer" tail
