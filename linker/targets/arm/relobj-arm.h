// What the ARM relocatable object adds to the generic one: its ELF header
// flags and build attributes, which the target merges into the output's,
// and whether it takes part in that merge at all; the mapping symbols
// ($a, $t, $d) that tell ARM code, Thumb code and data apart and which
// local symbols are Thumb functions; the stub table of each section's
// stub group, and the step after the generic relocation that patches the
// stubs of the tables its sections own.
#ifndef LINKER_TARGETS_ARM_RELOBJ_ARM_H
#define LINKER_TARGETS_ARM_RELOBJ_ARM_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/errors.h"
#include "linker/input/dynobj.h"
#include "linker/input/relobj.h"
#include "linker/output/attributes.h"

namespace quarry {

namespace arm {
template <bool big_endian>
class Stub_table;

// The BE8 form of LENGTH bytes of code of mapping KIND ('a' ARM words, 't'
// Thumb halfwords; 'd' data stays).
void swap_span_for_be8(unsigned char* p, uint64_t length, char kind);
}  // namespace arm
template <bool big_endian>
class Target_arm;

// One unwind-index (SHT_ARM_EXIDX) input section and the code section it
// covers.
struct Exidx_input_record {
  unsigned int exidx_shndx;
  unsigned int text_shndx;
  uint32_t size;
  uint32_t alignment;
  uint32_t text_size;
  // A bad link, reported: the table is left out and its code counts as
  // covered by none.
  bool has_errors;
};

template <bool big_endian>
class Arm_relobj : public Sized_relobj_file<32, big_endian> {
 public:
  using Table = arm::Stub_table<big_endian>;
  // (section index, offset) -> 'a', 't' or 'd'.
  using Mapping_symbols = std::map<std::pair<unsigned int, uint32_t>, char>;

  Arm_relobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);

  void complete_setup() override;
  // After the generic decisions on the local symbols (on any thread; this
  // object only): the mapping symbols and the Thumb functions.
  void do_list_local_names(Local_symbol_names* names) override;
  // After the generic relocation: the stubs of the tables this object's
  // sections own.
  void do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output,
                            std::vector<Section_output_view>* views) override;

  Table* stub_table(unsigned int shndx) const;
  void set_stub_table(unsigned int shndx, Table* table);
  const Mapping_symbols& mapping_symbols() const { return mapping_symbols_; }
  // Sections with branches that the Cortex-A8 fix sends to stubs.
  void mark_cortex_a8_fix(unsigned int shndx) {
    if (cortex_a8_fix_sections_.empty()) cortex_a8_fix_sections_.assign(this->shnum(), false);
    if (shndx >= cortex_a8_fix_sections_.size()) internal_unreachable();
    cortex_a8_fix_sections_[shndx] = true;
  }
  // Whether local symbol SYMNDX is a Thumb function; its value then
  // carries bit 0.
  bool local_symbol_is_thumb_function(unsigned int symndx) const {
    return symndx < local_thumb_functions_.size() && local_thumb_functions_[symndx];
  }

  // After the generic reading: the attributes section, and whether the
  // object holds anything beyond its symbol and string tables.
  void do_read_symbols(Symbol_read_data* data) override;

  uint32_t elf_header_flags() const { return elf_header_flags_; }
  const Attributes_section_data* input_attributes() const { return input_attributes_.get(); }
  bool contributes_attributes() const { return contributes_attributes_; }
  // The code section the unwind-index section SHNDX covers, or 0.
  unsigned int exidx_text_section(unsigned int shndx) const;
  // The unwind-index section that covers the code section SHNDX, or 0.
  unsigned int exidx_for_text_section(unsigned int shndx) const;
  // The error-free record of the table that covers code section TEXT, and
  // the record of table SHNDX; null when there is none.
  const Exidx_input_record* exidx_record_for_text(unsigned int text) const;
  const Exidx_input_record* exidx_record_for_section(unsigned int shndx) const;
  // In section order.
  const std::vector<Exidx_input_record>& exidx_records() const { return exidx_records_; }
  // The unwind-table fix-up took section SHNDX out of the output: its
  // entries all repeat the ones before them.
  void drop_output_section(unsigned int shndx) {
    if (shndx >= this->output_sections_.size()) internal_unreachable();
    this->output_sections_[shndx] = nullptr;
  }
  // The unwind-table fix-up dropped or shortened tables of this object:
  // once the layout is final their local symbols go, and those in
  // entries merged away.
  void mark_local_symbol_count_stale() { local_symbol_count_stale_ = true; }
  bool local_symbol_count_stale() const { return local_symbol_count_stale_; }
  void update_output_local_symbol_count() {
    this->drop_locals_of_dropped_sections();
    local_symbol_count_stale_ = false;
  }
  bool local_in_removed_bytes(const Local_symbol_entry<32>& local) const override;

 private:
  uint32_t elf_header_flags_;
  std::unique_ptr<Attributes_section_data> input_attributes_;
  bool contributes_attributes_ = true;
  void make_exidx_input_section(unsigned int shndx, unsigned int text);
  // Index tables without a link: the code their first entry's relocation
  // names through a section symbol.
  void find_linked_text_sections(const std::vector<unsigned int>& exidx);
  // Section SHNDX's bytes in VIEWS and its ADDRESS (the replacing section's
  // where a stub owner took its place); null for merged bytes.
  unsigned char* section_bytes(const Target_arm<big_endian>& target, unsigned int shndx,
                               const std::vector<Section_output_view>& views, uint64_t* address);
  void swap_code_for_be8(const Target_arm<big_endian>& target, unsigned int shndx,
                         std::vector<Section_output_view>* views);
  void apply_cortex_a8_workaround_to_section(const Target_arm<big_endian>& target, unsigned int shndx,
                                             std::vector<Section_output_view>* views);

  std::vector<Exidx_input_record> exidx_records_;
  // Each record of exidx_records_ by position, under the index of its own
  // section and under that of its code section (the first error-free
  // record only); -1 where there is none. A section may be both.
  struct Exidx_slots {
    int32_t own = -1;
    int32_t text = -1;
  };
  std::unordered_map<unsigned int, Exidx_slots> exidx_index_;
  std::vector<Table*> section_stub_tables_;
  std::vector<bool> local_thumb_functions_;
  std::vector<bool> cortex_a8_fix_sections_;
  Mapping_symbols mapping_symbols_;
  bool local_symbol_count_stale_ = false;
};

// A shared object: its header flags and its attributes (the last
// attributes section) take part in the output's.
template <bool big_endian>
class Arm_dynobj : public Sized_dynobj<32, big_endian> {
 public:
  Arm_dynobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);

  void do_read_symbols(Symbol_read_data* data) override;

  uint32_t elf_header_flags() const { return elf_header_flags_; }
  const Attributes_section_data* input_attributes() const { return input_attributes_.get(); }

 private:
  uint32_t elf_header_flags_;
  std::unique_ptr<Attributes_section_data> input_attributes_;
};

// The ARM object for an ET_REL or ET_DYN input of BIG_ENDIAN order, or
// null for the generic factory to handle (and report).
Object* make_arm_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                        bool big_endian);

}  // namespace quarry

#endif
