#!/bin/sh
# The folder check passes a tree whose top folders each have their line in
# the README's Layout and in the guidelines' table, and fails, naming it, a
# folder added without its lines and a line left for a folder removed.
check="$(dirname "$0")/folder-docs.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/kept" "$tree/gone" "$tree/build-x"
printf '# T\n\n## Layout\n\n- `docs/` – notes.\n- `kept/` – code.\n- `gone/` – old code.\n\n## Next\n\n- `late/` – outside the Layout.\n' \
  > "$tree/README.md"
printf '## Where code goes\n\n| folder | job |\n|---|---|\n| `docs/` | notes |\n| `kept/` | code |\n| `gone/` | old code |\n' \
  > "$tree/docs/coding-guidelines.md"
out=$(sh "$check" "$tree") || { printf 'the check failed a tree with every line:\n%s\n' "$out"; exit 1; }
rmdir "$tree/gone"
mkdir "$tree/.new" "$tree/late"
out=$(sh "$check" "$tree") && { echo "the check passed a tree with an added and a removed folder"; exit 1; }
expected='README.md: the Layout has no line for .new/
docs/coding-guidelines.md: "Where code goes" has no line for .new/
README.md: the Layout has no line for late/
docs/coding-guidelines.md: "Where code goes" has no line for late/
a line names gone/, which the tree does not have'
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
