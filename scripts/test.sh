#!/bin/sh
# Builds the tree and runs the whole suite; exits non-zero on any failure.
# On a host that is not AArch64 it then builds, for AArch64, the unit tests
# whose code differs by architecture and runs them under qemu-aarch64
# (scripts/test-aarch64.sh runs the whole AArch64 suite); with
# TOOLCHAIN_ARCH_UNITS=off it does not (a second run that has them already).
# scripts/test.sh [BUILD_DIR [cmake options...]]
# JOBS caps the build's and the suite's jobs (default: the processor count).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir=${1:-$top/build}
[ $# -gt 0 ] && shift
"$top/scripts/build.sh" "$dir" -DTOOLCHAIN_WERROR=ON "$@"
# C++ files changed since the tree was last formatted follow .clang-format.
"$top/scripts/check-format.sh"
(cd "$dir" && ctest -j "${JOBS:-$(nproc)}" --output-on-failure)
[ "${TOOLCHAIN_ARCH_UNITS:-on}" = off ] && exit 0
case $(uname -m) in
  aarch64 | arm64) ;;
  *) TOOLCHAIN_HOST_BUILD=$dir "$top/scripts/test-aarch64.sh" --arch-units "$dir-aarch64-units" ;;
esac
