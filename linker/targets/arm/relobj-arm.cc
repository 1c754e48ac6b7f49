#include "linker/targets/arm/relobj-arm.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/targets/arm/reloc-numbers-arm.h"

namespace quarry {

template <bool big_endian>
Arm_relobj<big_endian>::Arm_relobj(const std::string& name, Input_file* input_file, off_t offset,
                                   const unsigned char* ehdr)
    : Sized_relobj_file<32, big_endian>(name, input_file, offset, ehdr),
      elf_header_flags_(elf::Ehdr<32, big_endian>(ehdr).get_e_flags()) {}

template <bool big_endian>
void Arm_relobj<big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_relobj_file<32, big_endian>::do_read_symbols(data);
  const unsigned int shnum = this->shnum();
  if (shnum < 2) {
    contributes_attributes_ = false;
    return;
  }
  // An object of nothing but string tables and an empty symbol table (as
  // some tools make for their own bookkeeping) says nothing of the
  // architecture its code wants.
  bool must_merge = false;
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint32_t type = this->section_type(i);
    if (type == elf::SHT_STRTAB) continue;
    if (type == elf::SHT_SYMTAB) {
      if (this->section_size(i) > elf::Elf_sizes<32>::sym_size) must_merge = true;
      continue;
    }
    must_merge = true;
    if (type == elf::SHT_ARM_EXIDX) {
      unsigned int link = this->adjust_section_index(this->section_link(i));
      if (link != 0 && link < shnum) exidx_links_.emplace_back(i, link);
      if ((this->section_flags(i) & elf::SHF_LINK_ORDER) == 0)
        report_warning(_("SHF_LINK_ORDER not set in EXIDX section %s of %s"),
                       this->section_name(i).c_str(), this->name().c_str());
      continue;
    }
    if (type != elf::SHT_ARM_ATTRIBUTES) continue;
    if (input_attributes_ != nullptr) {
      // The object has room for one set: the first one speaks for it.
      report_warning(_("%s: more than one attributes section; the first one is used"),
                     this->name().c_str());
      continue;
    }
    uint64_t length = 0;
    const unsigned char* contents = this->section_contents(i, &length, false);
    input_attributes_ = std::make_unique<Attributes_section_data>(contents, length,
                                                                  this->name().c_str());
  }
  contributes_attributes_ = must_merge;
}

template <bool big_endian>
unsigned int Arm_relobj<big_endian>::exidx_text_section(unsigned int shndx) const {
  for (const auto& [exidx, text] : exidx_links_)
    if (exidx == shndx) return text;
  return 0;
}

template <bool big_endian>
unsigned int Arm_relobj<big_endian>::exidx_for_text_section(unsigned int shndx) const {
  for (const auto& [exidx, text] : exidx_links_)
    if (text == shndx) return exidx;
  return 0;
}

namespace {

template <bool big_endian>
Object* make_sized_arm_object(const std::string& name, Input_file* input_file, off_t offset,
                              const unsigned char* ehdr) {
  elf::Ehdr<32, big_endian> header(ehdr);
  if (header.get_e_type() != elf::ET_REL) return nullptr;
  // Held until set up: a message deferred out of the setup frees it.
  auto object = std::make_unique<Arm_relobj<big_endian>>(name, input_file, offset, ehdr);
  object->complete_setup();
  return object.release();
}

}  // namespace

Object* make_arm_object(const std::string& name, Input_file* input_file, off_t offset,
                        const unsigned char* ehdr, bool big_endian) {
  return big_endian ? make_sized_arm_object<true>(name, input_file, offset, ehdr)
                    : make_sized_arm_object<false>(name, input_file, offset, ehdr);
}

template class Arm_relobj<false>;
template class Arm_relobj<true>;

}  // namespace quarry
