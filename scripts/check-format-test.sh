#!/bin/sh
# The format check in a scratch repository: a change that follows
# .clang-format passes, a badly laid out one fails and is named, and files
# untouched since the formatting commit are not read.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
git init -q .
git config user.email check@example.invalid
git config user.name check
mkdir scripts
cp "$top/.clang-format" .
cp "$top/scripts/check-format.sh" scripts/
printf 'int old_file( int x ){return x;}\n' > old.cc
git add -A && git commit -qm "before the formatting"
printf 'int formatted(int x) { return x; }\n' > a.cc
git add -A && git commit -qm "the formatting"
git rev-parse HEAD > .git-blame-ignore-revs
git add -A && git commit -qm "listed"
printf 'int formatted(int x) { return x; }\nint also(int y) { return y; }\n' > a.cc
scripts/check-format.sh > out 2>&1 || { cat out; echo "a formatted change was refused"; exit 1; }
printf 'int  badly (int y){return y;}\n' > b.cc
if scripts/check-format.sh > out 2>&1; then cat out; echo "a badly laid out file passed"; exit 1; fi
grep -q "  b.cc" out || { cat out; echo "the file is not named"; exit 1; }
grep -q "old.cc" out && { cat out; echo "an untouched file was read"; exit 1; }
echo "format check: ok"
