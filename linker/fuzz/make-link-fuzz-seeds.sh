#!/bin/sh
# Writes seed inputs for the link fuzzer into DIR: AArch64 objects of the
# kinds real links meet (data and relocations, debug information with name
# tables, C++ groups and unwind frames, thread-local data, commons, the
# feature-property note), one x86-64 object, an archive and a shared object
# that QUARRY links.
# Each object comes with 0 to 3 bytes of padding after its end, so that
# every seed reaches every kind of link the fuzzer makes from the size.
#   linker/fuzz/make-link-fuzz-seeds.sh DIR QUARRY...
# QUARRY may be several words: the emulator that starts a cross build's
# quarry, then quarry.
set -e
dir=${1:?usage: make-link-fuzz-seeds.sh DIR QUARRY...}
shift
[ $# -gt 0 ] || { echo "usage: make-link-fuzz-seeds.sh DIR QUARRY..." >&2; exit 2; }
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/data.c" <<'SRC'
int counter = 3;
int common_area;
static int hidden(int x) { return x * counter; }
extern int ext(int);
__thread int per_thread = 2;
const char* greeting = "hello";
int entry(int x) { return ext(hidden(x)) + counter + per_thread + greeting[0] + common_area; }
int ext(int x) { return x + 1; }
SRC
cat > "$tmp/groups.cc" <<'SRC'
template <typename T> T twice(T v) { if (v < 0) throw v; return v + v; }
inline int shared_value() { static int v = 1; return v; }
int use() { try { return twice(2) + twice(1.5) + shared_value(); } catch (int) { return 0; } }
SRC
cat > "$tmp/lib.c" <<'SRC'
int lib_value = 7;
int lib_call(int v) { return v + lib_value; }
SRC
cc="clang --target=aarch64-linux-gnu -fintegrated-as -c"
$cc -O1 -fcommon "$tmp/data.c" -o "$tmp/data.o"
$cc -O1 -g -gdwarf-4 -ggnu-pubnames -fdebug-types-section "$tmp/data.c" -o "$tmp/debug4.o"
$cc -O1 -g -gpubnames -ffunction-sections -fdata-sections "$tmp/data.c" -o "$tmp/debug5.o"
clang++ --target=aarch64-linux-gnu -fintegrated-as -c -O1 "$tmp/groups.cc" -o "$tmp/groups.o"
$cc -O1 -mbranch-protection=standard "$tmp/lib.c" -o "$tmp/bti.o"
$cc -O1 -fPIC "$tmp/lib.c" -o "$tmp/pic.o"
clang --target=x86_64-linux-gnu -fintegrated-as -c -O1 -g "$tmp/data.c" -o "$tmp/x86-64.o"
"$@" -shared -z max-page-size=0x1000 -z common-page-size=0x1000 -soname libseed.so -o "$tmp/libseed.so" "$tmp/pic.o"
for seed in data debug4 debug5 groups bti x86-64; do
  for pad in 0 1 2 3; do
    cp "$tmp/$seed.o" "$dir/$seed-$pad.o"
    head -c "$pad" /dev/zero >> "$dir/$seed-$pad.o"
  done
done
for pad in 0 1 2 3; do
  cp "$tmp/libseed.so" "$dir/libseed-$pad.so"
  head -c "$pad" /dev/zero >> "$dir/libseed-$pad.so"
done
rm -f "$dir/seeds.a"
llvm-ar rc "$dir/seeds.a" "$tmp/data.o" "$tmp/groups.o"
