#!/bin/sh
# The project builds itself with quarry on an x86-64 host: the tree is
# configured with every link line pointing at an already built quarry, built,
# and its whole suite run; then the quarry of that build and the first one
# link the same sample programs, which must come out byte for byte alike.
# Slow (a full build and suite): run by hand, never from the suite.
#
# scripts/self-host.sh [FIRST_BUILD_DIR [SELF_BUILD_DIR]]
#   FIRST_BUILD_DIR  a configured build whose bin/quarry is used (default build)
#   SELF_BUILD_DIR   where the self-hosted tree is built (default build-self-host)
# JOBS caps the build's and the suite's jobs (default 6).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
first=$(cd "${1:-$top/build}" && pwd)
self=${2:-$top/build-self-host}
jobs=${JOBS:-6}

ninja -C "$first" -j "$jobs" quarry
quarry="$first/bin/quarry"
[ -x "$quarry" ] || { echo "self-host: no quarry at $quarry" >&2; exit 1; }

# --ld-path wins over the -fuse-ld=lld the tree adds to every link. CMake
# learns the host's library directories from the link line the driver shows,
# and knows a linker there by its name: ld.quarry is one it knows.
mkdir -p "$self/linker"
ln -sf "$quarry" "$self/linker/ld.quarry"
# The flags reach the shell as one string: quoted, a path with a space
# stays one argument.
flags="\"--ld-path=$self/linker/ld.quarry\""
CC=clang CXX=clang++ cmake -S "$top" -B "$self" -G Ninja -DTOOLCHAIN_WERROR=ON \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags"
ninja -C "$self" -j "$jobs"
ctest --test-dir "$self" -j "$jobs" --output-on-failure

# The second quarry was linked by the first; both must now make the same
# bytes from the same objects.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/hello.c" <<'EOF'
#include <stdio.h>
__thread int counter = 1;
int main(void) { printf("hello %d\n", counter); return 0; }
EOF
cat > "$work/prog.cc" <<'EOF'
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
int main() {
  try { throw std::runtime_error("thrown"); } catch (const std::exception& e) { std::cout << e.what() << "\n"; }
  std::thread t([] { std::cout << "thread\n"; });
  t.join();
}
EOF
clang --target=x86_64-linux-gnu -fintegrated-as -O1 -fPIE -c "$work/hello.c" -o "$work/hello.o"
clang --target=x86_64-linux-gnu -fintegrated-as -O1 -fPIC -c "$work/hello.c" -o "$work/hello-pic.o"
clang++ --target=x86_64-linux-gnu -fintegrated-as -O1 -fPIE -c "$work/prog.cc" -o "$work/prog.o"
status=0
for stage in first self; do
  if [ $stage = first ]; then q="$quarry"; else q="$self/bin/quarry"; fi
  mkdir -p "$work/$stage"
  for mode in "-pie" "-no-pie" "-static"; do
    clang --target=x86_64-linux-gnu --ld-path="$q" $mode "$work/hello.o" -o "$work/$stage/hello$mode"
    clang++ --target=x86_64-linux-gnu --ld-path="$q" $mode -pthread "$work/prog.o" \
      -o "$work/$stage/prog$mode"
  done
  clang --target=x86_64-linux-gnu --ld-path="$q" -shared -Wl,-soname,libhello.so \
    "$work/hello-pic.o" -o "$work/$stage/libhello.so"
done
for f in "$work"/first/*; do
  name=$(basename "$f")
  if cmp -s "$f" "$work/self/$name"; then
    echo "self-host: $name: same bytes"
  else
    echo "self-host: $name: the two quarries differ" >&2
    status=1
  fi
done
"$work/self/prog-pie" > /dev/null
exit $status
