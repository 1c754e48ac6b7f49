#!/bin/sh
# Writes seed inputs for the hexlens reader fuzzer into DIR: small objects of
# several targets and an archive, compiled here rather than kept in the tree.
#   tools/viewer/make-fuzz-seeds.sh DIR
set -e
dir=${1:?usage: make-fuzz-seeds.sh DIR}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/seed.c" <<'SRC'
int counter = 3;
static int hidden(int x) { return x * counter; }
int ext(int);
int entry(int x) { return ext(hidden(x)) + counter; }
SRC
cat > "$tmp/groups.cc" <<'SRC'
template <typename T> T twice(T v) { return v + v; }
inline int shared_value() { static int v = 1; return v; }
int use() { return twice(2) + twice(1.5) + shared_value(); }
SRC
for t in aarch64-linux-gnu arm-linux-gnueabihf mips-linux-gnu powerpc-linux-gnu powerpc64-linux-gnu; do
  clang --target=$t -fintegrated-as -O1 -c "$tmp/seed.c" -o "$dir/$t.o"
done
# Debug information in both DWARF versions, for the DWARF display.
clang --target=aarch64-linux-gnu -fintegrated-as -O1 -g -c "$tmp/seed.c" -o "$dir/debug5-aarch64.o"
clang --target=x86_64-linux-gnu -fintegrated-as -O1 -g -gdwarf-4 -c "$tmp/seed.c" -o "$dir/debug4-x86_64.o"
clang++ --target=x86_64-linux-gnu -fintegrated-as -O1 -c "$tmp/groups.cc" -o "$dir/x86-groups.o"
# ARM index and exception tables for the unwind display.
clang++ --target=armv7a-linux-gnueabihf -fintegrated-as -O1 -c "$tmp/groups.cc" -o "$dir/arm-unwind.o"
llvm-ar rc "$dir/archive.a" "$dir/aarch64-linux-gnu.o" "$dir/x86-groups.o"
