#!/bin/sh
# The check of hand-written rounding finds each form a copy takes (the mask
# and the division, with a named or a literal alignment, in a header or a
# source file), and passes the helper itself, comments and strings that
# show the forms, and sums that are no alignment.
check="$(dirname "$0")/hand-rounding.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/utility" "$tree/linker/targets/demo"
echo 'constexpr uint64_t align_to(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }' > "$tree/utility/align.h"
cat > "$tree/linker/targets/demo/stub-demo.cc" <<'CODE'
uint64_t at = (size_ + t.alignment - 1) & ~uint64_t{t.alignment - 1};
uint64_t pad = (n + 3) & ~uint64_t{3};
// Rounded as (x + a - 1) & ~(a - 1) would be.
const char* text = "(x + 15) & ~15u";
uint64_t ha = (base + 0x8000) & ~uint64_t{0xffff};
uint64_t words = (n + 3) / 4;
CODE
cat > "$tree/linker/targets/demo/traits-demo.h" <<'CODE'
uint64_t page_up(uint64_t v) { return (v + page_size() - 1) / page_size() * page_size(); }
uint64_t quad(uint64_t n) { return (n + 7) / 8 * 8; }
CODE
out=$(sh "$check" "$tree") && { echo "the check passed values rounded by hand"; exit 1; }
# find lists the files in no fixed order: compare the sorted lines.
expected="./linker/targets/demo/stub-demo.cc:1:uint64_t at = (size_ + t.alignment - 1) & ~uint64_t{t.alignment - 1};
./linker/targets/demo/stub-demo.cc:2:uint64_t pad = (n + 3) & ~uint64_t{3};
./linker/targets/demo/traits-demo.h:1:uint64_t page_up(uint64_t v) { return (v + page_size() - 1) / page_size() * page_size(); }
./linker/targets/demo/traits-demo.h:2:uint64_t quad(uint64_t n) { return (n + 7) / 8 * 8; }
values rounded up to an alignment by hand (use trove::align_to from utility/align.h):"
out=$(printf '%s\n' "$out" | LC_ALL=C sort)
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
sed -i -e '1,2d' "$tree/linker/targets/demo/stub-demo.cc"
rm "$tree/linker/targets/demo/traits-demo.h"
sh "$check" "$tree" || { echo "the check failed code that rounds through align_to"; exit 1; }
