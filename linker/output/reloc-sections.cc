// The relocation sections of relocatable (-r) and --emit-relocs output: one
// output section ".rel" or ".rela" plus the name of the section the
// relocations apply to, holding one data member per input relocation
// section, which the input's strategy record sizes.
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/relocatable-relocs.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

template <int size, bool big_endian>
Output_section* Output_layout::layout_reloc(Sized_relobj_file<size, big_endian>* object, unsigned int reloc_shndx,
                                            const unsigned char* shdr_bytes, Output_section* data_section,
                                            Reloc_strategy_record* record) {
  const General_options& options = link_params->options();
  internal_assert(options.relocatable() || options.emit_relocs());
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  const uint32_t type = shdr.get_sh_type();
  internal_assert(type == elf::SHT_REL || type == elf::SHT_RELA);
  // As for any section: thread-local data is initialised bytes or zeros,
  // and relocations have no place in the TLS segment.
  if ((shdr.get_sh_flags() & elf::SHF_TLS) != 0) {
    object->error(_("TLS section %s has unexpected type %#x"), object->section_name(reloc_shndx).c_str(), type);
    return nullptr;
  }
  // Without a symbol table (--strip-all, which -r turns off) the
  // relocations would name nothing: none are kept.
  if (options.strip_all()) return nullptr;
  std::string name = type == elf::SHT_REL ? ".rel" : ".rela";
  name += data_section->name();

  Output_section* os;
  if (options.relocatable() && (data_section->flags() & elf::SHF_GROUP) != 0) {
    // A group member keeps its relocations in a section of its own, which
    // the group lists beside it.
    const char* pooled = namepool_->add_c_string(name.c_str(), true, nullptr);
    os = build_output_section(pooled, type, shdr.get_sh_flags(), PLACE_UNSET, false);
  } else {
    os = choose_output_section(object, name.c_str(), type, shdr.get_sh_flags(), false, PLACE_UNSET, false, true, false);
    if (os == nullptr) return nullptr;
    // Two output sections of one name (their flags differ) each keep
    // their relocations apart.
    if (os->info_section() != nullptr && os->info_section() != data_section) {
      const char* pooled = namepool_->add_c_string(name.c_str(), true, nullptr);
      os = build_output_section(pooled, type, os->flags(), PLACE_UNSET, false);
    }
  }
  os->set_should_link_to_symtab();
  os->set_info_section(data_section, true);
  os->set_entsize(relocatable_entry_size(type, size));

  Output_section_data* data;
  if (type == elf::SHT_REL)
    data = new Output_relocatable_relocs<elf::SHT_REL, size, big_endian>(record);
  else
    data = new Output_relocatable_relocs<elf::SHT_RELA, size, big_endian>(record);
  os->append_section_data(data);
  record->set_output_data(data);
  return os;
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                                   \
  template Output_section* Output_layout::layout_reloc<size, big_endian>(Sized_relobj_file<size, big_endian>*, \
                                                                         unsigned int, const unsigned char*,   \
                                                                         Output_section*, Reloc_strategy_record*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
