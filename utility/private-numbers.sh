#!/bin/sh
# private-numbers.sh SOURCE-DIR: the ELF and DWARF numbers are written once,
# in utility/elf-numbers.h and utility/dwarf-numbers.h. A definition of one
# anywhere else (an enumerator or constant named as the format names it, or
# a lower-case copy such as sht_symtab) is printed and fails the check.
# The back ends too take their machines and processor-specific section,
# segment, symbol and dynamic-tag numbers from there (by using-declarations
# into the linker's elf namespace, as the linker's base header does); only
# their relocation types, which no pattern here names, are their own. Allowed
# elsewhere: the COFF debug reader, whose derived-type codes share the DT_
# prefix.
cd "$1" || exit 2
upper='\b(EI|ELFCLASS|ELFDATA|ELFOSABI|ELFMAG|EV|ET|EM|SHN|SHT|SHF|PT|PF|DT|STB|STT|STV|NT_GNU|GNU_PROPERTY|GRP|ELFCOMPRESS|DW_(TAG|AT|FORM|LANG|LNS|LNE|LNCT|OP|UT|SECT|CFA|RLE|LLE|MACRO|IDX|CHILDREN|ATE|END|INL|ACCESS|VIS|VIRTUALITY|ID|CC|DS|DEFAULTED|ADDR))_[A-Za-z0-9_]+ *= *(0x[0-9a-fA-F]+|[0-9]+|'"'"'.'"'"')'
lower='(constexpr|const) [a-z0-9_ ]+\b(ei|elfclass[0-9]*|elfdata[0-9a-z]*|et|em|shn|sht|shf|stt|stb|dt|pt|dw_(tag|at|form|lns|lne|ut|op))_[a-z0-9_]+ *='
found=$(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o \
          \( -name '*.cc' -o -name '*.h' \) -print |
        grep -v -e '^./utility/elf-numbers.h$' -e '^./utility/dwarf-numbers.h$' \
                -e '^./tools/debug-info/coff-debug.h$' |
        xargs grep -n -E -e "$upper" -e "$lower" 2>/dev/null)
if [ -n "$found" ]; then
  echo "ELF or DWARF numbers defined outside utility/elf-numbers.h and utility/dwarf-numbers.h:"
  echo "$found"
  exit 1
fi
