#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
# The tests link AArch64 fixtures against the AArch64 C library tree in
# /usr/aarch64-linux-gnu on every host. On x86-64 the AArch64 zlib and
# GoogleTest come as arm64 packages beside the host's, for the AArch64 build
# of the tree (scripts/test-aarch64.sh); on AArch64 the host's own packages
# build the tree, and the x86 C libraries come as cross packages.
set -e
pkgs="clang lld llvm cmake ninja-build libgtest-dev zlib1g-dev python3 qemu-user
      libclang-rt-14-dev bison libc6-dev-arm64-cross libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross"
case $(dpkg --print-architecture) in
  arm64)
    pkgs="$pkgs libc6-dev-amd64-cross libgcc-12-dev-amd64-cross libstdc++-12-dev-amd64-cross
          libc6-dev-i386-cross libgcc-12-dev-i386-cross libstdc++-12-dev-i386-cross"
    ;;
  amd64)
    pkgs="$pkgs libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev zlib1g-dev:arm64 libgtest-dev:arm64"
    ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
case "$missing" in
  *:arm64*)
    dpkg --print-foreign-architectures | grep -qx arm64 || $SUDO dpkg --add-architecture arm64
    ;;
esac
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
