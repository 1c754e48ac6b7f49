#!/bin/sh
# folder-docs.sh SOURCE-DIR: a new maintainer finds each top folder's job in
# one line, in the README's Layout ("- `name/` – job") and in the table of
# docs/coding-guidelines.md ("| `name/` | job |"). A folder without its line
# in either, or a line for a folder the tree no longer has, is printed and
# fails the check. In a git checkout the tree is what git tracks, so build
# directories and an editor's folders are not part of it; elsewhere every
# folder but the build directories is.
cd "$1" || exit 2
if tracked=$(git ls-files 2>/dev/null) && [ -n "$tracked" ]; then
  folders=$(printf '%s\n' "$tracked" | sed -n 's,^\([^/]*\)/.*,\1,p' | sort -u)
else
  folders=$(for d in .[!.]* *; do
              [ -d "$d" ] || continue
              case $d in .git | .cache | build | build-*) ;; *) echo "$d" ;; esac
            done)
fi
layout=$(awk '/^## Layout/ { on = 1; next } /^## / { on = 0 } on' README.md)
table=$(awk '/^## Where code goes/ { on = 1; next } /^## / { on = 0 } on' docs/coding-guidelines.md)
status=0
for d in $folders; do
  printf '%s\n' "$layout" | grep -q -F -e "- \`$d/\` – " ||
    { echo "README.md: the Layout has no line for $d/"; status=1; }
  printf '%s\n' "$table" | grep -q -F -e "| \`$d/\` | " ||
    { echo "docs/coding-guidelines.md: \"Where code goes\" has no line for $d/"; status=1; }
done
for d in $( (printf '%s\n' "$layout" | sed -n 's/^- `\([^`/]*\)\/` – .*/\1/p'
             printf '%s\n' "$table" | sed -n 's/^| `\([^`/]*\)\/` | .*/\1/p') | sort -u); do
  [ -d "$d" ] || { echo "a line names $d/, which the tree does not have"; status=1; }
done
exit $status
