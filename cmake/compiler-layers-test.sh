#!/bin/sh
# The drivers' include check passes a tree whose includes run down the
# layers and fails one with an include up a layer, naming each such line and
# no other; tests, probes and fuzz entries may include what they need.
check="$(dirname "$0")/compiler-layers.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/utility/low" "$tree/mid" "$tree/top/part"
echo '#include "utility/check.h"' > "$tree/utility/low/low.h"
printf '#include "utility/low/low.h"\n#include "mid/mid.h"\n#include <cstdio>\n' > "$tree/mid/mid.cc"
printf '#include "mid/mid.h"\n#include "utility/demangle/demangle.h"\n' > "$tree/top/part/part.h"
echo '#include "top/part/part.h"' > "$tree/utility/low/low-test.cc"
echo '#include "top/part/part.h"' > "$tree/mid/mid-probe.cc"
echo '#include "top/part/part.h"' > "$tree/mid/mid-fuzz.cc"
layers="utility/low mid top/part"
sh "$check" "$tree" $layers > "$tree/out" || {
  echo "the check failed a tree whose includes follow the layers:"
  cat "$tree/out"
  exit 1
}
echo '#include "mid/mid.h"' >> "$tree/utility/low/low.h"
echo '#include "top/part/part.h"' >> "$tree/mid/mid.cc"
out=$(sh "$check" "$tree" $layers) && { echo "the check passed a tree with upward includes"; exit 1; }
expected="utility/low/low.h includes mid/mid.h, above its layer (utility/low) or outside the drivers' libraries
mid/mid.cc includes top/part/part.h, above its layer (mid) or outside the drivers' libraries"
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
