#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
set -e
pkgs="clang lld llvm cmake ninja-build libgtest-dev zlib1g-dev python3 qemu-user
      libclang-rt-14-dev bison libc6-dev-arm64-cross libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross
      libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev
      libc6-dev-mips-cross libgcc-12-dev-mips-cross libstdc++-12-dev-mips-cross
      libc6-dev-mipsel-cross libgcc-12-dev-mipsel-cross libstdc++-12-dev-mipsel-cross
      libc6-dev-mips64el-cross libgcc-12-dev-mips64el-cross libstdc++-12-dev-mips64el-cross
      libc6-dev-sparc64-cross libgcc-12-dev-sparc64-cross libstdc++-12-dev-sparc64-cross
      libc6-dev-sparc-sparc64-cross lib32gcc-12-dev-sparc64-cross lib32stdc++-12-dev-sparc64-cross
      libc6-dev-s390x-cross libgcc-12-dev-s390x-cross libstdc++-12-dev-s390x-cross
      libc6-dev-armhf-cross libgcc-12-dev-armhf-cross libstdc++-12-dev-armhf-cross
      libc6-dev-armel-cross libgcc-12-dev-armel-cross libstdc++-12-dev-armel-cross"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
