#!/bin/sh
# The tools' include check passes a tree whose includes run down the tiers
# and fails one with an include up a tier or across to a folder of its own
# tier, naming each such line and no other; tests and fuzz entries may
# include what they need.
check="$(dirname "$0")/tool-layers.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/low/base" "$tree/mid/a" "$tree/mid/b" "$tree/top"
echo '#include "utility/check.h"' > "$tree/low/base/base.h"
printf '#include "low/base/base.h"\n#include "mid/a/a.h"\n#include <cstdio>\n' > "$tree/mid/a/a.cc"
echo '#include "utility/demangle/demangle.h"' > "$tree/mid/b/b.h"
printf '#include "mid/a/a.h"\n#include "mid/b/b.h"\n#include "low/base/base.h"\n' > "$tree/top/top.cc"
echo '#include "top/top.h"' > "$tree/low/base/base-test.cc"
echo '#include "top/top.h"' > "$tree/mid/b/b-fuzz.cc"
tiers="low/base"
tiers2="mid/a mid/b"
sh "$check" "$tree" "$tiers" "$tiers2" top > "$tree/out" || {
  echo "the check failed a tree whose includes follow the tiers:"
  cat "$tree/out"
  exit 1
}
echo '#include "top/top.h"' >> "$tree/low/base/base.h"
echo '#include "mid/b/b.h"' >> "$tree/mid/a/a.cc"
out=$(sh "$check" "$tree" "$tiers" "$tiers2" top) && { echo "the check passed a tree with upward includes"; exit 1; }
expected="low/base/base.h includes top/top.h, not below its layer (low/base) in the tools' layers
mid/a/a.cc includes mid/b/b.h, not below its layer (mid/a) in the tools' layers"
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
