#!/bin/sh
# The check of hand-named internal errors finds a direct call of the
# failure routine or of the linker's reporter in any source file, and only
# that: not the routine's and the reporter's own files, nor the names in
# strings and comments, nor the two check forms.
check="$(dirname "$0")/internal-checks-named.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/utility" "$tree/linker/base" "$tree/linker/input" "$tree/tools"
cat > "$tree/linker/input/fault.cc" <<'CODE'
// report_internal_error(__FILE__, __LINE__, "in a comment");
const char* text = "report_internal_error(__FILE__, __LINE__, \"name\")";
void f() { internal_assert(text != nullptr); internal_unreachable(); }
void g() { report_internal_error(__FILE__, __LINE__, "g"); }
void h() {
  if (text == nullptr)
    report_internal_error (__FILE__, __LINE__, "not_h");
}
CODE
echo 'void t() { ::internal_check_failed(__FILE__, __LINE__, "t"); }' > "$tree/tools/fault.h"
echo 'void report_internal_error(const char* file, int line, const char* function) {}' \
  > "$tree/linker/base/errors.cc"
echo '#define internal_unreachable() ::internal_check_failed(__FILE__, __LINE__, __func__)' \
  > "$tree/utility/check.h"
out=$(sh "$check" "$tree") && { echo "the check passed a tree with faults"; exit 1; }
expected="internal errors that name their place by hand (use internal_assert or internal_unreachable):
./linker/input/fault.cc:4:void g() { report_internal_error(__FILE__, __LINE__, \"\"); }
./linker/input/fault.cc:7:    report_internal_error (__FILE__, __LINE__, \"\");
./tools/fault.h:1:void t() { ::internal_check_failed(__FILE__, __LINE__, \"\"); }"
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
rm "$tree/linker/input/fault.cc" "$tree/tools/fault.h"
sh "$check" "$tree" || { echo "the check failed a tree without faults"; exit 1; }
