#!/bin/sh
# What is one processor's stays in its back end: outside linker/targets/, no
# linker file (tests aside) names a machine number (EM_*), a relocation
# number (R_<arch>_*) or compares a machine against a given one. Generic code
# asks the Target instead. Strings and // comments are not code and are not
# read. Prints the offending lines and fails. With an argument, checks that
# tree instead of the linker's own (the check's own test plants a fault).
cd "${1:-$(dirname "$0")/..}" || exit 2
found=$(find . -path ./targets -prune -o -type f \
          \( -name '*.cc' -o -name '*.h' -o -name '*.y' -o -name '*.def' \) \
          ! -name '*-test.cc' -print | sort | while read -r file; do
  sed -e 's/"\([^"\\]\|\\.\)*"/""/g' -e 's://.*$::' "$file" |
    grep -n -E \
      -e '\bEM_[A-Z0-9_]+' \
      -e '\bR_[A-Z0-9]+_[A-Z0-9_]+' \
      -e '(machine_code|machine|e_machine)\(\) *[!=]= *(elf::)?([A-Z]|[1-9]|0x)' \
      -e '\b(elf::)?(EM_[A-Z0-9_]+|[1-9][0-9]*|0x[0-9a-fA-F]+) *[!=]= *[a-z_>.-]*(machine_code|machine|e_machine)\(\)' \
      -e 'find_target\([^,]*,[^,]*, *([1-9]|0x)' |
    grep -v -E '\bEM_NONE\b' | sed "s|^|$file:|"
done)
if [ -n "$found" ]; then
  echo "processor facts outside linker/targets/ (ask the Target instead):"
  echo "$found"
  exit 1
fi
