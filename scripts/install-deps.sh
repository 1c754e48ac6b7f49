#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing.
# The tests link AArch64 fixtures against the AArch64 C library tree in
# /usr/aarch64-linux-gnu on every host. On AArch64 the host's own packages
# build the tree, and the x86 C libraries come as cross packages.
#
# On x86-64 the AArch64 build of the tree (scripts/test-aarch64.sh) needs the
# arm64 zlib and GoogleTest. They are unpacked into their own tree,
# /opt/toolchain-aarch64, and never installed as arm64 packages: those would
# bring the arm64 C library into /lib/aarch64-linux-gnu, where the loader of
# the cross tree finds it first under qemu, and a loader and C library of two
# builds hang the first thread a program starts.
set -e
arm64_root=/opt/toolchain-aarch64
pkgs="clang clang-format lld llvm cmake ninja-build libgtest-dev zlib1g-dev libxxhash-dev python3 qemu-user
      libclang-rt-14-dev bison flang-16 libc6-dev-arm64-cross libgcc-12-dev-arm64-cross libstdc++-12-dev-arm64-cross
      libc6-dev-mips-cross libgcc-12-dev-mips-cross libstdc++-12-dev-mips-cross
      libc6-dev-mipsel-cross libgcc-12-dev-mipsel-cross libstdc++-12-dev-mipsel-cross
      libc6-dev-mips64el-cross libgcc-12-dev-mips64el-cross libstdc++-12-dev-mips64el-cross
      libc6-dev-sparc64-cross libgcc-12-dev-sparc64-cross libstdc++-12-dev-sparc64-cross
      libc6-dev-sparc-sparc64-cross lib32gcc-12-dev-sparc64-cross lib32stdc++-12-dev-sparc64-cross
      libc6-dev-s390x-cross libgcc-12-dev-s390x-cross libstdc++-12-dev-s390x-cross
      libc6-dev-ppc64el-cross libgcc-12-dev-ppc64el-cross libstdc++-12-dev-ppc64el-cross
      libc6-dev-ppc64-cross libgcc-12-dev-ppc64-cross libstdc++-12-dev-ppc64-cross
      libc6-dev-powerpc-cross libgcc-12-dev-powerpc-cross libstdc++-12-dev-powerpc-cross
      libc6-dev-armhf-cross libgcc-12-dev-armhf-cross libstdc++-12-dev-armhf-cross
      libc6-dev-armel-cross libgcc-12-dev-armel-cross libstdc++-12-dev-armel-cross"
case $(dpkg --print-architecture) in
  arm64)
    pkgs="$pkgs libc6-dev-amd64-cross libgcc-12-dev-amd64-cross libstdc++-12-dev-amd64-cross
          libc6-dev-i386-cross libgcc-12-dev-i386-cross libstdc++-12-dev-i386-cross"
    ;;
  amd64)
    pkgs="$pkgs libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev"
    ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
arm64_libs=""
# The tree is unpacked again whenever this list changes.
arm64_debs="zlib1g:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libxxhash-dev:arm64 libflang-16-dev:arm64"
[ "$(dpkg --print-architecture)" = amd64 ] &&
  [ "$(cat "$arm64_root/.unpacked" 2>/dev/null)" != "$arm64_debs" ] && arm64_libs=yes
[ -z "$missing" ] && [ -z "$arm64_libs" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ -n "$arm64_libs" ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update
if [ -n "$missing" ]; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
if [ -n "$arm64_libs" ]; then
  debs=$(mktemp -d)
  chmod 755 "$debs"
  (cd "$debs" && $SUDO apt-get download $arm64_debs)
  for deb in "$debs"/*.deb; do
    $SUDO dpkg-deb -x "$deb" "$arm64_root"
  done
  echo "$arm64_debs" | $SUDO tee "$arm64_root/.unpacked" >/dev/null
  rm -rf "$debs"
fi
