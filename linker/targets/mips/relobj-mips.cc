// The MIPS relocatable object. Its special sections are fixed-size records
// read straight from the file: each is checked against its section's size
// before a byte of it is read, and a short one is reported and skipped.
#include "linker/targets/mips/relobj-mips.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/output-data.h"
#include "linker/relocs/relocs.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {

// Reads the MIPS-specific parts of a relocatable object and answers questions about them later.
// make_mips_object picks the class for the input's size and byte order, and the constructor takes
// the ABI and PIC bits from e_flags. do_read_symbols then walks the sections once, storing
// register masks, gp, attributes and ABI flags and marking MIPS16 stub sections, before it records
// the ISA mode of each local symbol. The query methods and merge_facts only read this state, so
// they are meaningful after that walk. This first function finds gp in an options section.
template <int size, bool big_endian>
bool read_mips_options_gp(const unsigned char* contents, uint64_t length, const char* object_name,
                          const char* section_name, uint64_t* gp) {
  // ODK_REGINFO: the 8-byte header, the masks, then gp at byte 28 (ELF32)
  // or 32 (ELF64, after padding).
  constexpr uint64_t gp_offset = size == 32 ? 28 : 32;
  // The record must reach the end of gp: 28 + 4 bytes in ELF32, 32 + 8 in ELF64.
  constexpr uint64_t reginfo_size = size == 32 ? 32 : 40;
  uint64_t at = 0;
  // The subtraction cannot wrap, since an option is checked against the remaining bytes before it
  // is stepped over. A tail shorter than an option header is ignored.
  while (length - at >= 8) {
    const unsigned char* option = contents + at;
    const unsigned int option_size = option[1];
    // The size counts the 8-byte header itself, so a smaller one is malformed, and 0 would keep
    // the loop on the same option forever.
    if (option_size <= 7) {
      report_error(_("%s: Warning: bad `%s' option size %u smaller than its header"), object_name, section_name,
                   option_size);
      return false;
    }
    if (option_size > length - at) {
      report_error(_("%s: truncated %s section"), object_name, section_name);
      return false;
    }
    // With several such options the last one wins. With none, *gp keeps the caller's value.
    if (option[0] == elf::ODK_REGINFO) {
      // A short register record is reported, but the walk goes on to the next option and can still
      // return true.
      if (option_size < reginfo_size)
        report_error(_("%s: truncated %s section"), object_name, section_name);
      else if constexpr (size == 32)
        *gp = elf::read_value<big_endian, uint32_t>(option + gp_offset);
      else
        *gp = elf::read_value<big_endian, uint64_t>(option + gp_offset);
    }
    at += option_size;
  }
  return true;
}

// The PIC and n32 members are computed from processor_specific_flags_, which must therefore be
// declared before them in the class.
template <int size, bool big_endian>
Mips_relobj<size, big_endian>::Mips_relobj(const std::string& name, Input_file* input_file, off_t offset,
                                           const unsigned char* ehdr)
    : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr),
      processor_specific_flags_(elf::Ehdr<size, big_endian>(ehdr).get_e_flags()),
      is_pic_((processor_specific_flags_ & elf::EF_MIPS_PIC) != 0),
      is_n32_((processor_specific_flags_ & elf::EF_MIPS_ABI2) != 0) {}

template <int size, bool big_endian>
void Mips_relobj<size, big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_relobj_file<size, big_endian>::do_read_symbols(data);
  const unsigned int shnum = this->shnum();
  // There is one mark for each section index, including 0. Until this runs the vectors are empty
  // and the stub queries stop on any index.
  fn_stub_sections_.assign(shnum, false);
  call_stub_sections_.assign(shnum, false);
  call_fp_stub_sections_.assign(shnum, false);
  // An object of string tables and a symbol table holding only the null
  // symbol says nothing of the code the output holds.
  bool must_merge = false;
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint32_t type = this->section_type(i);
    if (type == elf::SHT_SYMTAB) {
      // One entry is the null symbol alone: in ELF32 a table of 16 bytes says nothing, one of 32
      // has a real symbol.
      if (this->section_size(i) > elf::Elf_sizes<size>::sym_size) must_merge = true;
    } else if (type != elf::SHT_STRTAB) {
      must_merge = true;
      // On false the walk ends here, before this section's name is looked at. Sections already
      // passed keep their marks, and later ones get none.
      if (!read_special_section(i, type)) break;
    }
    const std::string name = this->section_name(i);
    // The prefix has no trailing dot, so ".mips16.fnx" is marked as well.
    if (name.compare(0, 10, ".mips16.fn") == 0) fn_stub_sections_[i] = true;
    if (name.compare(0, 13, ".mips16.call.") == 0) call_stub_sections_[i] = true;
    // Such a name also matches the shorter prefix above, so a floating-point call stub carries
    // both marks.
    if (name.compare(0, 16, ".mips16.call.fp.") == 0) call_fp_stub_sections_[i] = true;
    if (name == ".pdr") {
      // All ones means none was found yet. The first .pdr section is kept and a further one is
      // only reported.
      if (pdr_shndx_ != 0xffffffffu)
        report_error(_("%s: more than one %s section"), this->name().c_str(), ".pdr");
      else
        pdr_shndx_ = i;
    }
  }
  if (shnum < 2 || !must_merge) merge_processor_specific_data_ = false;
  read_local_isa_modes();
  // The table of stubs is made only for an object that has a stub section. The floating-point
  // marks need no test, being a subset of the call stub marks.
  for (unsigned int i = 1; i < shnum; ++i) {
    if (fn_stub_sections_[i] || call_stub_sections_[i]) {
      mips16_stubs_ = std::make_unique<Mips16_stubs>(this->local_symbol_count());
      break;
    }
  }
}

template <int size, bool big_endian>
void Mips_relobj<size, big_endian>::discard_section(unsigned int shndx) {
  // The section must already have its slot in output_sections_, so this cannot run before the
  // output sections are mapped.
  if (shndx >= this->output_sections_.size()) internal_unreachable();
  Output_section* section = this->output_sections_[shndx];
  // A null slot means the section goes nowhere already, and the deferred marker is not a real
  // output section, so neither is asked to remove anything.
  if (section != nullptr && section != this->deferred_section_marker()) section->remove_input_section(this, shndx);
  this->output_sections_[shndx] = nullptr;
  // Under --emit-relocs the section's relocations have output room of their
  // own, which goes with it.
  for (unsigned int r = 1; r < this->shnum(); ++r) {
    Reloc_strategy_record* record = this->relocatable_relocs(r);
    if (record == nullptr || record->output_data() == nullptr) continue;
    // The info field of a relocation section names the section that its records apply to; those of
    // other sections stay.
    if (this->adjust_section_index(this->section_info(r)) != shndx) continue;
    Output_section* relocs = this->output_sections_[r];
    if (relocs != nullptr && relocs != this->deferred_section_marker())
      relocs->remove_section_data(record->output_data());
    // The slot is cleared even when it held the deferred marker, so the relocations are not placed
    // later.
    this->output_sections_[r] = nullptr;
  }
}

// Returns false only for an ABI flags version it does not know, which ends the caller's walk.
// Truncated and repeated sections are reported but return true, so the sections after them are
// still read.
template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::read_special_section(unsigned int shndx, uint32_t type) {
  const char* object_name = this->name().c_str();
  auto contents = [&](uint64_t* length) { return this->section_contents(shndx, length, false); };
  uint64_t length = 0;
  switch (type) {
    case elf::SHT_MIPS_REGINFO: {
      const unsigned char* p = contents(&length);
      // Five 4-byte masks and a 4-byte gp at offset 20 make up the 24 bytes.
      if (p == nullptr || length < 24) {
        report_error(_("%s: truncated %s section"), object_name, ".reginfo");
        return true;
      }
      has_reginfo_ = true;
      for (int i = 0; i < 5; ++i) reginfo_masks_[i] = elf::read_value<big_endian, uint32_t>(p + 4 * i);
      gp0_ = elf::read_value<big_endian, uint32_t>(p + 20);
      return true;
    }
    case elf::SHT_GNU_ATTRIBUTES: {
      if (attributes_ != nullptr) {
        report_error(_("%s: more than one %s section"), object_name, ".gnu.attributes");
        return true;
      }
      const unsigned char* p = contents(&length);
      // Unreadable contents are passed on as length 0. The object is made anyway, so a second
      // attributes section is still reported as a repeat.
      attributes_ = std::make_unique<Attributes_section_data>(p, p != nullptr ? length : 0, object_name);
      return true;
    }
    case elf::SHT_MIPS_ABIFLAGS: {
      if (abiflags_ != nullptr) {
        report_error(_("%s: more than one %s section"), object_name, ".MIPS.abiflags");
        return true;
      }
      const unsigned char* p = contents(&length);
      if (p == nullptr || length < mips::abiflags_size) {
        report_error(_("%s: truncated %s section"), object_name, ".MIPS.abiflags");
        return true;
      }
      // The record is stored before its version is checked. After an unsupported version
      // abiflags() is therefore not null, but only the version in it comes from the file.
      abiflags_ = std::make_unique<mips::Mips_abiflags>();
      abiflags_->version = elf::read_value<big_endian, uint16_t>(p);
      if (abiflags_->version != 0) {
        report_error(_("%s: .MIPS.abiflags section has unsupported version %u"), object_name,
                     static_cast<unsigned int>(abiflags_->version));
        return false;
      }
      *abiflags_ = mips::read_abiflags<big_endian>(p);
      return true;
    }
    case elf::SHT_MIPS_OPTIONS: {
      const unsigned char* p = contents(&length);
      if (p == nullptr) return true;
      // The name is used in messages only and is chosen by ABI, not read from the section.
      const char* section_name = size == 64 || is_n32_ ? ".MIPS.options" : ".options";
      // Starting from the current gp0_ keeps a value read earlier when the options hold no gp. The
      // walk's result is ignored, so a gp found before a malformed option is kept too.
      uint64_t gp = gp0_;
      read_mips_options_gp<size, big_endian>(p, length, object_name, section_name, &gp);
      gp0_ = static_cast<Address>(gp);
      return true;
    }
    default:
      return true;
  }
}

template <int size, bool big_endian>
void Mips_relobj<size, big_endian>::read_local_isa_modes() {
  const unsigned int symtab = this->symtab_shndx();
  if (symtab >= this->shnum() || this->section_type(symtab) != elf::SHT_SYMTAB) return;
  // In a symbol table the info field is the index of the first global, so it counts the locals
  // together with the null symbol.
  const uint32_t count = this->section_info(symtab);
  uint64_t length = 0;
  const unsigned char* symbols = this->section_contents(symtab, &length, false);
  constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  // The vectors stay empty here, and the local queries then answer false for any index.
  if (symbols == nullptr || count == 0) return;
  local_mips16_.assign(count, false);
  local_micromips_.assign(count, false);
  // Only the symbols the table holds; index 0 is the null symbol.
  const uint64_t readable = length / sym_size < count ? length / sym_size : count;
  // An ELF32 table of 40 bytes that claims 5 locals holds 2 whole entries, so only symbol 1 is
  // read and symbols 2 to 4 stay false.
  for (uint64_t i = 1; i < readable; ++i) {
    const unsigned char st_other = elf::Sym<size, big_endian>(symbols + i * sym_size).get_st_other();
    // Each test compares all bits of its mask, so 0xf0 is MIPS16 and not microMIPS, and 0xc0 is
    // neither.
    local_mips16_[i] = (st_other & elf::STO_MIPS16) == elf::STO_MIPS16;
    local_micromips_[i] = (st_other & elf::STO_MIPS_ISA) == elf::STO_MICROMIPS;
  }
}

template <int size, bool big_endian>
mips::Mips_object_facts Mips_relobj<size, big_endian>::merge_facts() const {
  mips::Mips_object_facts facts;
  facts.name = this->name().c_str();
  facts.e_flags = processor_specific_flags_;
  facts.has_reginfo = has_reginfo_;
  std::memcpy(facts.reginfo_masks, reginfo_masks_, sizeof reginfo_masks_);
  // This object still owns the attributes and ABI flags, so the facts must not outlive it. Either
  // pointer is null when no such section was read.
  facts.attributes = attributes_.get();
  facts.abiflags = abiflags_.get();
  return facts;
}

template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::local_symbol_is_mips16(unsigned int symndx) const {
  // A table too short for its own count reads as plain code past its end.
  if (symndx >= local_mips16_.size()) return false;
  return local_mips16_[symndx];
}

template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::local_symbol_is_micromips(unsigned int symndx) const {
  if (symndx >= local_micromips_.size()) return false;
  return local_micromips_[symndx];
}

template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::is_mips16_fn_stub_section(unsigned int shndx) const {
  // A section index out of range is a caller's error and stops the link, unlike a symbol index in
  // the local queries above.
  if (shndx >= fn_stub_sections_.size()) internal_unreachable();
  return fn_stub_sections_[shndx];
}

template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::is_mips16_call_stub_section(unsigned int shndx) const {
  if (shndx >= call_stub_sections_.size()) internal_unreachable();
  // This is true for floating-point call stubs too; callers that must tell them apart also ask the
  // next method.
  return call_stub_sections_[shndx];
}

template <int size, bool big_endian>
bool Mips_relobj<size, big_endian>::is_mips16_call_fp_stub_section(unsigned int shndx) const {
  if (shndx >= call_fp_stub_sections_.size()) internal_unreachable();
  return call_fp_stub_sections_[shndx];
}

namespace {

template <int size, bool big_endian>
Object* make_sized_mips_object(const std::string& name, Input_file* input_file, off_t offset,
                               const unsigned char* ehdr) {
  const int type = elf::Ehdr<size, big_endian>(ehdr).get_e_type();
  const bool just_symbols = input_file != nullptr && input_file->just_symbols();
  // A shared object gives null without a message, while the other types rejected below are
  // reported.
  if (type == elf::ET_DYN) return nullptr;
  // An executable is accepted only when the input is read just for its symbols.
  if (type != elf::ET_REL && !(type == elf::ET_EXEC && just_symbols)) {
    report_error(_("%s: unsupported ELF file type %d"), name.c_str(), type);
    return nullptr;
  }
  // Held until set up: a message deferred out of the setup frees it.
  auto object = std::make_unique<Mips_relobj<size, big_endian>>(name, input_file, offset, ehdr);
  object->complete_setup();
  // Ownership passes to the caller once setup has succeeded.
  return object.release();
}

}  // namespace

Object* make_mips_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                         int size, bool big_endian) {
  // Any size other than 32 is taken as 64.
  if (size == 32)
    return big_endian ? make_sized_mips_object<32, true>(name, input_file, offset, ehdr)
                      : make_sized_mips_object<32, false>(name, input_file, offset, ehdr);
  return big_endian ? make_sized_mips_object<64, true>(name, input_file, offset, ehdr)
                    : make_sized_mips_object<64, false>(name, input_file, offset, ehdr);
}

// The template bodies are in this file, so the class and the gp reader are instantiated here for
// each size and byte order that other files may use.
#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                                \
  template class Mips_relobj<size, big_endian>;                                                                  \
  template bool read_mips_options_gp<size, big_endian>(const unsigned char*, uint64_t, const char*, const char*, \
                                                       uint64_t*);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
