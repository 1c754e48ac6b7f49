#!/bin/sh
# The include check passes a tree whose includes run down its layers and
# fails one with an include up a layer or across to a folder of its own
# tier, naming each such line and no other; tests, probes and fuzz entries
# may include what they need. include-layers-test.sh layers|tiers|peers: one
# folder a layer (the drivers' form), tiers of several folders (the tools'),
# or tiers among which one's folders include each other (the linker's
# subsystems), where a source file included is named too.
check="$(dirname "$0")/include-layers.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
if [ "$1" = layers ]; then
  what="the drivers' libraries"
  mkdir -p "$tree/utility/low" "$tree/mid" "$tree/top/part"
  echo '#include "utility/check.h"' > "$tree/utility/low/low.h"
  printf '#include "utility/low/low.h"\n#include "mid/mid.h"\n#include <cstdio>\n' > "$tree/mid/mid.cc"
  printf '#include "mid/mid.h"\n#include "utility/demangle/demangle.h"\n' > "$tree/top/part/part.h"
  echo '#include "top/part/part.h"' > "$tree/utility/low/low-test.cc"
  echo '#include "top/part/part.h"' > "$tree/mid/mid-probe.cc"
  echo '#include "top/part/part.h"' > "$tree/mid/mid-fuzz.cc"
  set -- utility/low mid top/part
  up="utility/low/low.h mid/mid.h"
  across="mid/mid.cc top/part/part.h"
elif [ "$1" = peers ]; then
  what="the linker's layers"
  mkdir -p "$tree/low/base" "$tree/mid/a" "$tree/mid/b" "$tree/top/x" "$tree/top/y" "$tree/entry"
  echo '#include "utility/check.h"' > "$tree/low/base/base.h"
  printf '#include "low/base/base.h"\n#include "mid/b/b.h"\n' > "$tree/mid/a/a.h"
  echo '#include "mid/a/a.h"' > "$tree/mid/b/b.cc"
  printf '#include "mid/a/a.h"\n#include "low/base/base.h"\n' > "$tree/top/x/x.cc"
  echo '#include "top/x/x.h"' > "$tree/entry/main.cc"
  echo '#include "entry/main.cc"' > "$tree/entry/main-fuzz.cc"
  set -- low/base "peers: mid/a mid/b" "top/x top/y" entry
  up="low/base/base.h mid/a/a.h"
  across="top/x/x.cc top/y/y.h"
  source_line="entry/run.cc entry/main.cc"
else
  what="the tools' layers"
  mkdir -p "$tree/low/base" "$tree/mid/a" "$tree/mid/b" "$tree/top"
  echo '#include "utility/check.h"' > "$tree/low/base/base.h"
  printf '#include "low/base/base.h"\n#include "mid/a/a.h"\n#include <cstdio>\n' > "$tree/mid/a/a.cc"
  echo '#include "utility/demangle/demangle.h"' > "$tree/mid/b/b.h"
  printf '#include "mid/a/a.h"\n#include "mid/b/b.h"\n#include "low/base/base.h"\n' > "$tree/top/top.cc"
  echo '#include "top/top.h"' > "$tree/low/base/base-test.cc"
  echo '#include "top/top.h"' > "$tree/mid/b/b-fuzz.cc"
  set -- low/base "mid/a mid/b" top
  up="low/base/base.h top/top.h"
  across="mid/a/a.cc mid/b/b.h"
fi
sh "$check" "$what" "$tree" "$@" > "$tree/out" || {
  echo "the check failed a tree whose includes follow the layers:"
  cat "$tree/out"
  exit 1
}
set_line() { echo "#include \"$2\"" >> "$tree/$1"; }
# shellcheck disable=SC2086
set_line $up
# shellcheck disable=SC2086
set_line $across
# shellcheck disable=SC2086
[ -n "$source_line" ] && set_line $source_line
out=$(sh "$check" "$what" "$tree" "$@") && { echo "the check passed a tree with upward includes"; exit 1; }
# shellcheck disable=SC2086
expected=$(printf '%s includes %s, not below its layer (%s) in %s\n' \
  ${up%% *} ${up#* } "$(dirname ${up%% *})" "$what" ${across%% *} ${across#* } "$(dirname ${across%% *})" "$what")
if [ -n "$source_line" ]; then
  # shellcheck disable=SC2086
  expected=$(printf '%s\n%s includes %s, a source file: its code belongs in a library both use' \
    "$expected" ${source_line%% *} ${source_line#* })
fi
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
