// What the AArch64 relocatable object adds to the generic one: which input
// kinds the back end makes objects of, the mapping symbols ($x, $d) that
// tell code from data inside a section for the erratum scans, the stub
// table of each section's stub group, and the step after the generic
// relocation that fixes errata and patches the stubs its sections own.
#ifndef LINKER_TARGETS_AARCH64_RELOBJ_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELOBJ_AARCH64_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "linker/input/relobj.h"

namespace quarry::aarch64 {

enum class Input_object_kind {
  relocatable,      // ET_REL: an AArch64_relobj
  shared,           // ET_DYN: the generic shared object
  generic_default,  // ET_EXEC given with --just-symbols: the target default
  unsupported,      // anything else: "%s: unsupported ELF file type %d"
};

Input_object_kind input_object_kind(uint16_t e_type, bool just_symbols);

// 'x' (A64 code starts) or 'd' (data starts) for a local symbol named $x
// or $d, alone or followed by a dot and anything; 0 for any other name. The
// name is read only inside the string table: a name offset at or past its
// end, or a name running off its end, is no mapping symbol.
char mapping_symbol_kind(const unsigned char* strtab, size_t strtab_size, uint32_t st_name);

}  // namespace quarry::aarch64

namespace quarry {

template <int size, bool big_endian>
class Stub_table;
template <int size, bool big_endian>
class Erratum_stub;
template <int size, bool big_endian>
class Target_aarch64;

template <int size, bool big_endian>
class AArch64_relobj : public Sized_relobj_file<size, big_endian> {
 public:
  using Address = typename Sized_relobj_file<size, big_endian>::Address;
  using Table = Stub_table<size, big_endian>;
  // (section index, offset) -> 'x' or 'd'.
  using Mapping_symbols = std::map<std::pair<unsigned int, Address>, char>;

  AArch64_relobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr)
      : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr) {}

  void complete_setup() override;

  Table* stub_table(unsigned int shndx) const;
  void set_stub_table(unsigned int shndx, Table* table);

  // Reads the $x and $d symbols, once, when an erratum fix is on; an
  // object whose symbol table cannot be read gets none (after a message).
  void read_mapping_symbols();
  const Mapping_symbols& mapping_symbols() const { return mapping_symbols_; }

  // The erratum scan found a site: the instruction at INSN_OFFSET of
  // section SHNDX, at ADDRESS in this pass, is moved to a stub of KIND.
  // Sites found again on later passes keep their first stub. A section
  // without a stub table (code outside the grouped output sections) is
  // left as it is. True when this call made the stub.
  bool create_erratum_stub(unsigned int shndx, uint32_t insn_offset, Address address, uint32_t insn, uint32_t kind,
                           uint32_t adrp_insn_offset);

  // After the generic relocation of the sections: the erratum fixes, then
  // the long-branch stubs of the tables this object's sections own.
  void do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output,
                            std::vector<Section_output_view>* views) override;

 private:
  void fix_errata_and_relocate_erratum_stubs(Output_image_file* output, std::vector<Section_output_view>* views);
  bool try_fix_erratum_843419_optimized(const Erratum_stub<size, big_endian>* stub, Address section_address,
                                        unsigned char* section_view, uint64_t section_size);

  std::vector<Table*> section_stub_tables_;
  Mapping_symbols mapping_symbols_;
  bool mapping_symbols_read_ = false;
};

// The object an ELF input of the AArch64 target TARGET_SIZE/TARGET_BIG
// becomes: an AArch64_relobj for ET_REL; null for the kinds the generic
// factory makes (or refuses with its message).
Object* make_aarch64_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                            int size, bool big_endian);

}  // namespace quarry

#endif
