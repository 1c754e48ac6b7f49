#!/bin/sh
# The check of the relocation hooks finds a hook that takes positional
# parameters (declared, defined or instantiated) and a macro that names one,
# and only those: not a free function or a helper's member of the same name,
# not a hook in a string or a comment, not a hook that takes its request.
check="$(dirname "$0")/hooks-take-requests.sh"
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/targets/arch" "$tree/relocs"
cat > "$tree/targets/arch/target-arch.h" <<'CODE'
class Target_arch : public Sized_target<64, false> {
 public:
  void scan_relocs(const Scan_request<64, false>& request) override;
  void relocate_section(const Relocate_info<64, false>* relinfo, unsigned int sh_type,
                        const unsigned char* prelocs) override;
  void scan_relocatable_relocs(
      const Scan_request<64, false>& request, Reloc_strategy_record* record) override;
  void emit_relocs_scan(
      Global_symbol_table* symtab, Reloc_strategy_record* record) override;
#define ARCH_OVERRIDES \
  void gc_process_relocs(const Scan_request<64, false>& request) override
  // void relocate_relocs(unsigned int) override; in a comment
};
CODE
cat > "$tree/targets/arch/scan-arch.cc" <<'CODE'
void Target_arch::scan_relocs(const Scan_request<64, false>& request) {
  const char* text = "void Target_arch::scan_relocs(int) override";
  helper.scan_relocs(request);
}
void Target_arch::gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout) {}
template void Target_other<32>::relocate_section(const Relocate_info<32, false>*, unsigned int);
template void Target_other<64>::relocate_section(const Relocate_request<64, false>&);
class Relax_scan {
  void scan_relocs(const Shdr& shdr) {}
};
CODE
cat > "$tree/relocs/read-relocs.cc" <<'CODE'
void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object) {}
template <int size, bool big_endian>
void gc_process_relocs(const Scan_request<size, big_endian>& request, Target_type* target) {}
CODE
out=$(sh "$check" "$tree") && { echo "the check passed a tree with faults"; exit 1; }
expected="relocation hooks not taking their request (declare them with it, in no macro):
./targets/arch/scan-arch.cc:5:void Target_arch::gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout) {}
./targets/arch/scan-arch.cc:6:template void Target_other<32>::relocate_section(const Relocate_info<32, false>*, unsigned int);
./targets/arch/target-arch.h:4:  void relocate_section(const Relocate_info<64, false>* relinfo, unsigned int sh_type,
./targets/arch/target-arch.h:8:  void emit_relocs_scan(
./targets/arch/target-arch.h:10:#define ARCH_OVERRIDES \\"
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"
  exit 1
fi
