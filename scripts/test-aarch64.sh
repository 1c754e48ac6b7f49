#!/bin/sh
# Builds the tree for AArch64 Linux and runs its suite; exits non-zero on any
# failure. On an AArch64 host this is scripts/test.sh. Elsewhere clang
# cross-compiles the tree, the host build's quarry links it, and the tests
# run under qemu-aarch64.
#
#   scripts/test-aarch64.sh [BUILD_DIR [cmake options...]]
#       the whole suite (BUILD_DIR defaults to build-aarch64)
#   scripts/test-aarch64.sh --arch-units [BUILD_DIR]
#       only the unit tests whose code differs by architecture: the
#       preprocessor's line scan, the checksums, the backtrace reader and
#       the suite's own host detection (scripts/test.sh runs these)
#
# TOOLCHAIN_HOST_BUILD names the host build whose quarry links (default
# build/; its quarry is built when missing or stale). JOBS caps the build's
# and the suite's jobs (default: the processor count).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
units=""
if [ "$1" = "--arch-units" ]; then
  units=yes
  shift
fi
case $(uname -m) in
  aarch64 | arm64)
    if [ -n "$units" ]; then
      echo "the host is AArch64: scripts/test.sh runs these tests natively"
      exit 0
    fi
    exec "$top/scripts/test.sh" "$@"
    ;;
esac
"$top/scripts/install-deps.sh"
jobs=${JOBS:-$(nproc)}

dir=${1:-$top/build-aarch64}
[ $# -gt 0 ] && shift
host=${TOOLCHAIN_HOST_BUILD:-$top/build}
[ -f "$host/build.ninja" ] || CC=clang CXX=clang++ cmake -S "$top" -B "$host" -G Ninja -DTOOLCHAIN_WERROR=ON
cmake --build "$host" -j "$jobs" --target quarry
host=$(cd "$host" && pwd)
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
  -DTOOLCHAIN_LINKER="$host/bin/quarry" -DTOOLCHAIN_WERROR=ON "$@"

if [ -n "$units" ]; then
  cmake --build "$dir" -j "$jobs" --target preprocessor_scan_test libtrove_test stackwalk_test \
    test_support_selftest
  cd "$dir"
  ctest -j "$jobs" --output-on-failure -R '^(LineScan|Crc32|Digests|Stackwalk|Harness)\.'
else
  cmake --build "$dir" -j "$jobs"
  cd "$dir"
  ctest -j "$jobs" --output-on-failure
fi
