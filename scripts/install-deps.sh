#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
set -e
pkgs="clang lld llvm cmake ninja-build libgtest-dev zlib1g-dev libxxhash-dev python3 qemu-user
      libclang-rt-14-dev bison libc6-dev-arm64-cross libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross
      libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
