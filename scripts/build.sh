#!/bin/sh
# Configures and builds the tree: scripts/build.sh BUILD_DIR [cmake options...]
# JOBS caps the build's jobs (default: the processor count).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
