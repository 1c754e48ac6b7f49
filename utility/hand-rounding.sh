#!/bin/sh
# hand-rounding.sh SOURCE-DIR: a value is rounded up to an alignment by
# trove::align_to (utility/align.h). A copy written out by hand, in the mask
# form (x + a - 1) & ~(a - 1) or the division form (x + a - 1) / a * a, with
# a named or a literal alignment, is printed and fails the check: each copy
# decides for itself what an alignment of 0 means, and the mask form gives 0
# for it where align_to leaves the value alone. Allowed: the helper itself,
# and its test, which checks it against both forms. Strings and // comments
# are not code and are not read. Sums that round to a nearer boundary than
# the mask's, such as (x + 0x8000) & ~0xffff, are not alignments and pass.
cd "$1" || exit 2
name='([A-Za-z_][A-Za-z0-9_]*((\.|->)[A-Za-z_][A-Za-z0-9_]*)*(\(\))?)'
literal='(0x[0-9a-fA-F]+|[0-9]+)'
cast='(\(|[A-Za-z0-9_:]+[{(]|static_cast<[A-Za-z0-9_:]+>\()?'
mask_named="\+ *\(?$name *- *1\)? *\) *& *~ *$cast *\1 *- *1\b"
divide_named="\+ *\(?$name *- *1\)? *\)? */ *\1 *\)? *\* *\1([^A-Za-z0-9_]|$)"
mask_literal="\+ *$literal[uUlL]* *\) *& *~ *$cast *\1[uUlL]*\b"
divide_literal="\+ *[0-9]+[uUlL]* *\) */ *$literal[uUlL]* *\* *\1\b"
found=$(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o -type f \
          \( -name '*.cc' -o -name '*.h' -o -name '*.c' -o -name '*.y' \) -print | sort |
        grep -v -E -e '^./utility/align(-test\.cc|\.h)$' |
        while read -r file; do
  sed -e 's/"\([^"\\]\|\\.\)*"/""/g' -e 's://.*$::' "$file" |
    grep -n -E -e "$mask_named" -e "$divide_named" -e "$mask_literal" -e "$divide_literal" | sed "s|^|$file:|"
done)
if [ -n "$found" ]; then
  echo "values rounded up to an alignment by hand (use trove::align_to from utility/align.h):"
  echo "$found"
  exit 1
fi
