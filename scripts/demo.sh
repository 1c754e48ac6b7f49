#!/bin/sh
# The main job on a sample: builds everything, links a sample AArch64
# program with quarry and runs it (natively on AArch64, under qemu
# elsewhere), and shows the objects with hexlens. JOBS caps the build's jobs
# (default: the processor count).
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
echo "== hexlens -h -s hello.o"
"$bin/hexlens" -h -s "$tmp/hello.o"
echo "== hexlens -d (first lines) on the AArch64 C library"
"$bin/hexlens" -d /usr/aarch64-linux-gnu/lib/libc.so.6 | head -12
echo "== quarry --version"
"$bin/quarry" --version | head -1
echo "== quarry links samples/start.c (no C library) statically"
clang --target=aarch64-linux-gnu -fintegrated-as -O1 -fno-pic -c "$top/samples/start.c" \
  -o "$tmp/start.o"
"$bin/quarry" -static -o "$tmp/start" "$tmp/start.o"
echo "== run it"
if [ "$(uname -m)" = aarch64 ]; then
  "$tmp/start"
else
  qemu-aarch64 "$tmp/start"
fi
echo "== quarry links samples/hello.c against the C library (dynamic PIE and static)"
clang --target=aarch64-linux-gnu -fintegrated-as -O1 --ld-path="$bin/quarry" \
  "$top/samples/hello.c" -o "$tmp/hello"
clang --target=aarch64-linux-gnu -fintegrated-as -O1 -static --ld-path="$bin/quarry" \
  "$top/samples/hello.c" -o "$tmp/hello-static"
echo "== run them"
if [ "$(uname -m)" = aarch64 ]; then
  "$tmp/hello"
  "$tmp/hello-static"
else
  # The cross tree's libraries first, whatever the host has in its own
  # multiarch directories.
  qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$tmp/hello"
  qemu-aarch64 "$tmp/hello-static"
fi
echo "== hexlens -l -d on the dynamic program"
"$bin/hexlens" -l -d "$tmp/hello"
echo "== @-file expansion through libtrove"
printf '%s\n' "-o 'sample output' @$tmp/inner" > "$tmp/outer"
printf '%s\n' "nested" > "$tmp/inner"
"$bin/trove-probe" expand "@$tmp/outer" tail
