#!/bin/sh
# Builds the tree and runs the whole suite; exits non-zero on any failure.
# scripts/test.sh [BUILD_DIR [cmake options...]]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir=${1:-$top/build}
[ $# -gt 0 ] && shift
"$top/scripts/build.sh" "$dir" -DTOOLCHAIN_WERROR=ON "$@"
cd "$dir"
ctest -j "$(nproc)" --output-on-failure
