#!/bin/sh
# The check of private ELF numbers finds a back end's own copy of a machine,
# section, segment, symbol or dynamic-tag number as it finds any other, and
# passes the relocation types a back end keeps and the names it takes from
# the shared header.
check="$(dirname "$0")/private-numbers.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/utility" "$tree/linker/targets/demo"
echo 'enum : uint16_t { EM_DEMO = 183 };' > "$tree/utility/elf-numbers.h"
cat > "$tree/linker/targets/demo/reloc-numbers-demo.h" <<'CODE'
namespace quarry::elf {
using ::EM_DEMO;
enum : uint32_t { R_DEMO_NONE = 0, R_DEMO_ABS64 = 1 };
enum : uint32_t { SHT_DEMO_ATTRIBUTES = 0x70000003 };
}
CODE
cat > "$tree/linker/targets/demo/traits-demo.h" <<'CODE'
constexpr uint64_t shf_large = 0x10000000;
CODE
out=$(sh "$check" "$tree") && { echo "the check passed a back end's private numbers"; exit 1; }
# find lists the files in no fixed order: compare the sorted lines.
expected="./linker/targets/demo/reloc-numbers-demo.h:4:enum : uint32_t { SHT_DEMO_ATTRIBUTES = 0x70000003 };
./linker/targets/demo/traits-demo.h:1:constexpr uint64_t shf_large = 0x10000000;
ELF or DWARF numbers defined outside utility/elf-numbers.h and utility/dwarf-numbers.h:"
out=$(printf '%s\n' "$out" | LC_ALL=C sort)
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
sed -i '/SHT_DEMO_ATTRIBUTES/d' "$tree/linker/targets/demo/reloc-numbers-demo.h"
rm "$tree/linker/targets/demo/traits-demo.h"
sh "$check" "$tree" || { echo "the check failed a back end that keeps only its relocation types"; exit 1; }
