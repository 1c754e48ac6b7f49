#!/bin/sh
# Builds one commit twice, as a distribution builds it, from two source
# directories, and compares what the two installs hold: every file must be
# the same bytes, every link the same target, and no installed file may
# name either source or build directory. Exits non-zero on any difference.
#
#   scripts/check-reproducible.sh [COMMIT [WORK_DIR]]
#
# COMMIT (default HEAD) is cloned from this repository into WORK_DIR/srcA
# and WORK_DIR/srcB (WORK_DIR defaults to a new directory under $TMPDIR,
# removed at the end; a given one is kept). Each is configured with
# Debian's flags (dpkg-buildflags with hardening=+all, whose
# -ffile-prefix-map=SRC=. maps the source directory away), the build type
# None and the build directory inside the source, as Debian's helper does,
# builds the programs alone (-DTOOLCHAIN_TESTS=OFF; JOBS jobs, default 8)
# and installs them with DESTDIR into WORK_DIR/instA and WORK_DIR/instB.
# Two full builds: not part of the suite.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse "${1:-HEAD}^{commit}")
if [ -n "$2" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
command -v dpkg-buildflags >/dev/null 2>&1 || { echo "check-reproducible: dpkg-buildflags (dpkg-dev) is missing" >&2; exit 1; }
triple=$(dpkg-architecture -qDEB_HOST_GNU_TYPE 2>/dev/null || echo build)
for side in A B; do
  src=$work/src$side
  rm -rf "$src" "$work/inst$side"
  git clone -q "$top" "$src"
  git -C "$src" checkout -q --detach "$commit"
  (
    cd "$src"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_BUILD_PATH="$src"
    CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    export CFLAGS CXXFLAGS LDFLAGS
    unset CPPFLAGS
    CC=clang CXX=clang++ cmake -S . -B "obj-$triple" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DTOOLCHAIN_TESTS=OFF >"$work/configure$side.log"
    cmake --build "obj-$triple" -j "${JOBS:-8}" >"$work/build$side.log"
    DESTDIR="$work/inst$side" cmake --install "obj-$triple" >"$work/install$side.log"
  ) || { echo "check-reproducible: the build in $src failed (logs in $work)" >&2; exit 1; }
done

status=0
(cd "$work/instA" && find . -print | LC_ALL=C sort) >"$work/listA"
(cd "$work/instB" && find . -print | LC_ALL=C sort) >"$work/listB"
if ! cmp -s "$work/listA" "$work/listB"; then
  echo "check-reproducible: the two installs hold different files:" >&2
  diff "$work/listA" "$work/listB" >&2 || true
  status=1
fi
count=0
while IFS= read -r f; do
  a=$work/instA/$f
  b=$work/instB/$f
  if [ -L "$a" ]; then
    [ "$(readlink "$a")" = "$(readlink "$b" 2>/dev/null)" ] || { echo "differs: $f (link)" >&2; status=1; }
  elif [ -f "$a" ]; then
    count=$((count + 1))
    cmp -s "$a" "$b" || { echo "differs: $f" >&2; status=1; }
    for dir in "$work/srcA" "$work/srcB"; do
      if grep -q -F -a -e "$dir" "$a" "$b" 2>/dev/null; then
        echo "names a build tree ($dir): $f" >&2
        status=1
      fi
    done
  fi
done <"$work/listA"
[ "$status" -eq 0 ] && echo "check-reproducible: $count installed files, the same bytes from $work/srcA and $work/srcB"
exit "$status"
