// What a MIPS output says of all its inputs together: one e_flags word, one
// .MIPS.abiflags record and one set of build attributes. The machine codes
// of the MIPS processors, their extension hierarchy and the per-object merge
// with its compatibility diagnostics live here, as data and plain functions
// the target calls once per object while it finalises the output.
#ifndef LINKER_TARGETS_MIPS_FLAGS_MIPS_H
#define LINKER_TARGETS_MIPS_FLAGS_MIPS_H

#include <cstdint>
#include <memory>

#include "linker/base/elf.h"
#include "linker/output/attributes.h"

namespace quarry::mips {

// The .MIPS.abiflags record, version 0 of the MIPS ABI (24 bytes).
struct Mips_abiflags {
  uint16_t version = 0;
  uint8_t isa_level = 0;
  uint8_t isa_rev = 0;
  uint8_t gpr_size = 0;  // 0 none, 1 32-bit, 2 64-bit
  uint8_t cpr1_size = 0;
  uint8_t cpr2_size = 0;
  uint8_t fp_abi = 0;
  uint32_t isa_ext = 0;
  uint32_t ases = 0;
  uint32_t flags1 = 0;
  uint32_t flags2 = 0;
};
inline constexpr unsigned int abiflags_size = 24;
enum : uint32_t { ASE_MDMX = 0x10, ASE_MIPS16 = 0x400, ASE_MICROMIPS = 0x800 };
enum : uint32_t { AFL_FLAGS1_ODDSPREG = 0x1 };
// Tag_GNU_MIPS_ABI_FP, of the tool-chain vendor.
inline constexpr int tag_gnu_mips_abi_fp = 4;

// The record's fields in BIG_ENDIAN order at P (24 bytes).
template <bool big_endian>
Mips_abiflags read_abiflags(const unsigned char* p) {
  Mips_abiflags r;
  r.version = elf::read_value<big_endian, uint16_t>(p);
  r.isa_level = p[2];
  r.isa_rev = p[3];
  r.gpr_size = p[4];
  r.cpr1_size = p[5];
  r.cpr2_size = p[6];
  r.fp_abi = p[7];
  r.isa_ext = elf::read_value<big_endian, uint32_t>(p + 8);
  r.ases = elf::read_value<big_endian, uint32_t>(p + 12);
  r.flags1 = elf::read_value<big_endian, uint32_t>(p + 16);
  r.flags2 = elf::read_value<big_endian, uint32_t>(p + 20);
  return r;
}

template <bool big_endian>
void write_abiflags(const Mips_abiflags& r, unsigned char* p) {
  elf::write_value<big_endian>(p, r.version);
  p[2] = r.isa_level;
  p[3] = r.isa_rev;
  p[4] = r.gpr_size;
  p[5] = r.cpr1_size;
  p[6] = r.cpr2_size;
  p[7] = r.fp_abi;
  elf::write_value<big_endian>(p + 8, r.isa_ext);
  elf::write_value<big_endian>(p + 12, r.ases);
  elf::write_value<big_endian>(p + 16, r.flags1);
  elf::write_value<big_endian>(p + 20, r.flags2);
}

// Machine codes: the processor an e_flags word names (its machine field
// when that holds a known processor, else its architecture level), its
// name in messages, and the isa_ext code of .MIPS.abiflags both ways.
uint32_t machine_from_flags(uint32_t e_flags);
const char* architecture_name(uint32_t e_flags);
uint32_t isa_ext_of_machine(uint32_t machine);
uint32_t machine_of_isa_ext(uint32_t isa_ext);

// (extension, base) pairs of the processor hierarchy, most specific first.
struct Machine_extension {
  uint32_t extension;
  uint32_t base;
};
inline constexpr unsigned int machine_extension_count = 36;
extern const Machine_extension machine_extensions[machine_extension_count];

// Whether code for machine EXT runs on BASE's successors: EXT equals BASE
// or extends it. The table is walked once forwards, never restarted.
bool machine_extends(uint32_t base, uint32_t ext);
bool is_32bit_isa(uint32_t e_flags);
bool is_32bit_code(uint32_t e_flags);
// Raises RECORD's ISA level, revision and extension to what E_FLAGS says.
void update_abiflags_isa(const char* name, uint32_t e_flags, Mips_abiflags* record);
// The compiler option that makes code of floating-point ABI FP_ABI.
const char* fp_abi_name(unsigned int fp_abi);

// What the merge reads of one input object.
struct Mips_object_facts {
  const char* name = "";
  uint32_t e_flags = 0;
  bool has_reginfo = false;
  uint32_t reginfo_masks[5] = {};
  const Attributes_section_data* attributes = nullptr;
  const Mips_abiflags* abiflags = nullptr;
};

// The output's side of the merge, filled object by object in input order.
// Every message names the object and the merge goes on after it: one
// object may draw several, and the flags still take the values worked out.
class Mips_output_flags {
 public:
  void merge_object(const Mips_object_facts& object);

  bool flags_set() const { return flags_set_; }
  uint32_t flags() const { return flags_; }
  uint32_t machine() const { return machine_; }
  const Mips_abiflags* abiflags() const { return abiflags_.get(); }
  const Attributes_section_data* attributes() const { return attributes_.get(); }
  bool has_abiflags_section() const { return has_abiflags_section_; }
  bool has_reginfo() const { return has_reginfo_; }
  const uint32_t* reginfo_masks() const { return reginfo_masks_; }

 private:
  void merge_e_flags(const char* name, uint32_t m);
  void merge_abiflags(const char* name, const Mips_abiflags& e);
  void merge_attributes(const char* name, const Attributes_section_data* attributes);

  bool flags_set_ = false;
  uint32_t flags_ = 0;
  uint32_t machine_ = 0;
  std::unique_ptr<Mips_abiflags> abiflags_;
  std::unique_ptr<Attributes_section_data> attributes_;
  bool has_abiflags_section_ = false;
  bool has_reginfo_ = false;
  uint32_t reginfo_masks_[5] = {};
};

}  // namespace quarry::mips

#endif
