// What the ARM relocatable object adds to the generic one: its ELF header
// flags and build attributes, which the target merges into the output's,
// and whether it takes part in that merge at all.
#ifndef LINKER_TARGETS_ARM_RELOBJ_ARM_H
#define LINKER_TARGETS_ARM_RELOBJ_ARM_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linker/input/relobj.h"
#include "linker/output/attributes.h"

namespace quarry {

template <bool big_endian>
class Arm_relobj : public Sized_relobj_file<32, big_endian> {
 public:
  Arm_relobj(const std::string& name, Input_file* input_file, off_t offset,
             const unsigned char* ehdr);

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

 private:
  uint32_t elf_header_flags_;
  std::unique_ptr<Attributes_section_data> input_attributes_;
  bool contributes_attributes_ = true;
  // (index section, code section), in section order.
  std::vector<std::pair<unsigned int, unsigned int>> exidx_links_;
};

// The ARM object for an ET_REL input of BIG_ENDIAN order, or null for the
// generic factory to handle (shared objects, and the errors for others).
Object* make_arm_object(const std::string& name, Input_file* input_file, off_t offset,
                        const unsigned char* ehdr, bool big_endian);

}  // namespace quarry

#endif
