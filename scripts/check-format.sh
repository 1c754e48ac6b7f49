#!/bin/sh
# Checks that the C++ files changed since the tree was last formatted as a
# whole (the newest commit listed in .git-blame-ignore-revs) follow
# .clang-format; the work tree's own changes count as changed. Exits non-zero
# naming each file that does not, with the command that mends it. With
# --all every C++ file of the tree is checked.
#   scripts/check-format.sh [--all]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-format: not a git checkout, nothing to compare with; skipped"
  exit 0
fi
base=$(grep -v '^#' .git-blame-ignore-revs | grep -E '^[0-9a-f]{40}$' | tail -n 1)
if [ "$1" = --all ]; then
  changed=$( (git ls-files -- '*.cc' '*.h'
              git ls-files --others --exclude-standard -- '*.cc' '*.h') | sort -u)
elif [ -n "$base" ] && git cat-file -e "$base^{commit}" 2>/dev/null; then
  changed=$( (git diff --name-only --diff-filter=d "$base" -- '*.cc' '*.h'
              git ls-files --others --exclude-standard -- '*.cc' '*.h') | sort -u)
else
  # A shallow clone lacks the formatting commit: every file is checked.
  changed=$(git ls-files -- '*.cc' '*.h')
fi
# Four at a time: --all reads every file of the tree.
bad=$(printf '%s\n' $changed | xargs -r -n 40 -P 4 sh -c '
  for f; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done' sh | sort | tr '\n' ' ')
bad=${bad% }
[ -z "$bad" ] || bad=" $bad"
if [ -n "$bad" ]; then
  echo "check-format: these files do not follow .clang-format:" >&2
  for f in $bad; do echo "  $f" >&2; done
  echo "mend them with: clang-format -i$bad" >&2
  exit 1
fi
echo "check-format: $(echo "$changed" | grep -c . || true) changed files follow .clang-format"
