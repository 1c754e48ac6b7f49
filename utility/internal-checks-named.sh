#!/bin/sh
# internal-checks-named.sh SOURCE-DIR: an internal check is internal_assert
# or internal_unreachable (utility/check.h), which name the function they are
# written in. A direct call of the failure routine or of the linker's
# reporter names its place by hand, and such a name goes stale or points at
# another function: every one outside the routine and the reporter
# themselves is printed and fails the check. Strings and // comments are not
# code and are not read.
cd "$1" || exit 2
found=$(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o -type f \
          \( -name '*.cc' -o -name '*.h' -o -name '*.y' -o -name '*.def' \) -print | sort |
        grep -v -E -e '^./utility/check\.(h|cc)$' -e '^./linker/base/errors\.(h|cc)$' |
        while read -r file; do
  sed -e 's/"\([^"\\]\|\\.\)*"/""/g' -e 's://.*$::' "$file" |
    grep -n -E '\b(report_internal_error|internal_check_failed) *\(' | sed "s|^|$file:|"
done)
if [ -n "$found" ]; then
  echo "internal errors that name their place by hand (use internal_assert or internal_unreachable):"
  echo "$found"
  exit 1
fi
