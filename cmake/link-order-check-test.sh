#!/bin/sh
# The link-order check is live: a probe whose library does not declare the
# library it uses fails to link, and the same probe with the edge declared
# links. Usage: link-order-check-test.sh SOURCE_DIR C_COMPILER
set -u
src=$1
cc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() {
  CC=$cc cmake -S "$src/cmake/link-order-probe" -B "$work/$1" -G Ninja "$2" >"$work/$1.log" 2>&1 &&
    cmake --build "$work/$1" >>"$work/$1.log" 2>&1
}
status=0
if build with -DPROBE_DECLARE_EDGE=ON; then
  echo "declared edge: links"
else
  echo "the probe with its edge declared does not link:" >&2
  cat "$work/with.log" >&2
  status=1
fi
if build without -DPROBE_DECLARE_EDGE=OFF; then
  echo "a missing library edge linked without a word: the link-order check is off" >&2
  status=1
elif grep -q "backward reference detected" "$work/without.log"; then
  echo "missing edge: the link stops on the backward reference"
else
  echo "the probe without its edge failed for another reason:" >&2
  cat "$work/without.log" >&2
  status=1
fi
exit $status
