#!/bin/sh
# The base knows no layer above it: none of its files, tests aside, includes
# a header of another linker folder. Prints the offending lines and fails.
cd "$(dirname "$0")" || exit 2
found=$(grep -n '#include "linker/' *.cc *.h | grep -v -e '-test\.cc:' -e '"linker/base/')
if [ -n "$found" ]; then
  echo "linker/base includes a layer above it:"
  echo "$found"
  exit 1
fi
