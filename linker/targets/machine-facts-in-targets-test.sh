#!/bin/sh
# The check of machine facts outside linker/targets/ finds what a generic
# file must not hold, and only that: a machine test, a relocation number, a
# machine number given to target selection; not the same names in strings,
# comments, tests or under targets/.
check="$(dirname "$0")/machine-facts-in-targets.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/input" "$tree/targets/arm"
cat > "$tree/input/fault.cc" <<'CODE'
// Only R_ARM_ABS32 and EM_ARM in a comment.
const char* text = "R_ARM_ABS32 against EM_ARM";
bool arm = target.machine_code() == elf::EM_ARM;
uint32_t type = elf::R_ARM_ABS32;
Target* t = find_target(nullptr, 0, 40, 32, false, 0, 0);
bool any = p->machine() != 0 && elf::EM_NONE == 0;
CODE
echo 'uint32_t type = elf::R_ARM_ABS32;' > "$tree/targets/arm/apply-arm.cc"
echo 'bool arm = machine_code() == elf::EM_ARM;' > "$tree/input/fault-test.cc"
out=$(sh "$check" "$tree") && { echo "the check passed a tree with faults"; exit 1; }
expected="processor facts outside linker/targets/ (ask the Target instead):
./input/fault.cc:3:bool arm = target.machine_code() == elf::EM_ARM;
./input/fault.cc:4:uint32_t type = elf::R_ARM_ABS32;
./input/fault.cc:5:Target* t = find_target(nullptr, 0, 40, 32, false, 0, 0);"
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
