// What the MIPS relocatable object adds to the generic one: its header
// flags, the gp value it was assembled with, the register masks of its
// .reginfo, its .MIPS.abiflags record and build attributes (all merged into
// the output's), which of its sections are MIPS16 stubs or .pdr, and which
// local symbols name MIPS16 or microMIPS code.
#ifndef LINKER_TARGETS_MIPS_RELOBJ_MIPS_H
#define LINKER_TARGETS_MIPS_RELOBJ_MIPS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/input/relobj.h"
#include "linker/output/attributes.h"
#include "linker/targets/mips/flags-mips.h"
#include "linker/targets/mips/mips16-stubs-mips.h"

namespace quarry {

// The gp value of a .MIPS.options section's ODK_REGINFO records and the
// messages its walk gives, for an input: the options are read in
// CONTENTS (LENGTH bytes) of an ELF class of SIZE bits; the last
// register-information record's gp goes to *GP. OBJECT_NAME and
// SECTION_NAME name the messages. False after a message.
template <int size, bool big_endian>
bool read_mips_options_gp(const unsigned char* contents, uint64_t length, const char* object_name,
                          const char* section_name, uint64_t* gp);

template <int size, bool big_endian>
class Mips_relobj : public Sized_relobj_file<size, big_endian> {
 public:
  using Address = typename Sized_relobj_file<size, big_endian>::Address;

  Mips_relobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);

  // After the generic reading: the special sections of the MIPS ABI, the
  // stub sections and .pdr, and whether the object takes part in the merge.
  void do_read_symbols(Symbol_read_data* data) override;

  uint32_t processor_specific_flags() const { return processor_specific_flags_; }
  Address gp0() const { return gp0_; }
  bool is_pic() const { return is_pic_; }
  bool is_n32() const { return is_n32_; }
  bool has_reginfo() const { return has_reginfo_; }
  bool merge_processor_specific_data() const { return merge_processor_specific_data_; }
  const uint32_t* reginfo_masks() const { return reginfo_masks_; }
  const Attributes_section_data* attributes() const { return attributes_.get(); }
  const mips::Mips_abiflags* abiflags() const { return abiflags_.get(); }
  unsigned int pdr_shndx() const { return pdr_shndx_; }
  // What the output merge reads of the object.
  mips::Mips_object_facts merge_facts() const;

  bool local_symbol_is_mips16(unsigned int symndx) const;
  bool local_symbol_is_micromips(unsigned int symndx) const;
  bool is_mips16_fn_stub_section(unsigned int shndx) const;
  bool is_mips16_call_stub_section(unsigned int shndx) const;
  bool is_mips16_call_fp_stub_section(unsigned int shndx) const;
  bool is_mips16_stub_section(unsigned int shndx) const {
    return is_mips16_fn_stub_section(shndx) || is_mips16_call_stub_section(shndx) ||
           is_mips16_call_fp_stub_section(shndx);
  }
  // The stub bookkeeping of an object with MIPS16 stub sections; null for
  // the others.
  Mips16_stubs* mips16_stubs() const { return mips16_stubs_.get(); }
  // A stub section nobody needs leaves the output before addresses are
  // assigned: neither laid out nor written.
  void discard_section(unsigned int shndx);

 private:
  // The ISA mode of each local symbol, read with the symbols: the local
  // symbols' own pass may run in parallel forms that are no hook of ours.
  void read_local_isa_modes();
  // One special section; false ends the walk of the object's sections.
  bool read_special_section(unsigned int shndx, uint32_t type);

  uint32_t processor_specific_flags_;
  std::vector<bool> local_mips16_;
  std::vector<bool> local_micromips_;
  Address gp0_ = 0;
  bool is_pic_;
  bool is_n32_;
  bool has_reginfo_ = false;
  bool merge_processor_specific_data_ = true;
  std::vector<bool> fn_stub_sections_;
  std::vector<bool> call_stub_sections_;
  std::vector<bool> call_fp_stub_sections_;
  unsigned int pdr_shndx_ = 0xffffffffu;
  std::unique_ptr<Mips16_stubs> mips16_stubs_;
  std::unique_ptr<Attributes_section_data> attributes_;
  std::unique_ptr<mips::Mips_abiflags> abiflags_;
  uint32_t reginfo_masks_[5] = {};
};

// The object an ELF input of the MIPS target of SIZE and BIG_ENDIAN
// becomes: a Mips_relobj for ET_REL (and ET_EXEC under --just-symbols);
// null for a shared object, which the generic factory makes; null after
// "unsupported ELF file type" for any other type.
Object* make_mips_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                         int size, bool big_endian);

}  // namespace quarry

#endif
