// Section groups of relocatable (-r) output: each kept input group becomes
// an SHT_GROUP section of its own whose words are the flags and the output
// indexes of its members, and whose info names the signature symbol.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/group-data.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry {

template <int size, bool big_endian>
void Output_layout::layout_group(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                                 unsigned int group_shndx, const char* group_name, const char* signature,
                                 const unsigned char* shdr_bytes, uint32_t flags, std::vector<unsigned int>* members) {
  internal_assert(link_params->options().relocatable());
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  internal_assert(shdr.get_sh_type() == elf::SHT_GROUP);
  (void)group_shndx;
  const char* name = namepool_->add_c_string(group_name, true, nullptr);
  Output_section* os = build_output_section(name, elf::SHT_GROUP, shdr.get_sh_flags(), PLACE_UNSET, false);
  // The signature symbol may be defined by a later input; until symbols
  // are final the pair waits.
  Global_symbol* symbol = symtab->find_symbol_by_name(signature, nullptr);
  if (symbol != nullptr)
    os->set_info_symbol(symbol);
  else
    pending_group_signatures_.push_back({os, symtab->name_pool()->add_c_string(signature, true, nullptr)});
  os->set_should_link_to_symtab();
  os->set_entsize(4);
  uint64_t entry_count = shdr.get_sh_size() / 4;
  os->append_section_data(new Output_data_group<size, big_endian>(object, entry_count, flags, members));
}

void Output_layout::resolve_group_signatures(Global_symbol_table* symtab) {
  for (const Pending_group_signature& pending : pending_group_signatures_) {
    Global_symbol* symbol = symtab->find_symbol_by_name(pending.signature, nullptr);
    if (symbol != nullptr) {
      pending.section->set_info_symbol(symbol);
      continue;
    }
    // No symbol of that name anywhere: the group section itself carries
    // the signature, as its name and through its own section symbol.
    pending.section->set_name(namepool_->add_c_string(pending.signature, true, nullptr));
    pending.section->set_needs_symtab_index();
    pending.section->set_info_section(pending.section, false);
  }
  pending_group_signatures_.clear();
}

void resolve_group_signature_symbols(Output_layout* layout, Global_symbol_table* symtab) {
  layout->resolve_group_signatures(symtab);
}

// The words: the flags, then each member's output section index. A member
// that reached no output section while its group was kept leaves a group
// that names no section: an error, with 0 in its word.
template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_write(Output_image_file* output) {
  uint64_t words = data_size() / 4;
  unsigned char* view = output->get_output_view(offset(), static_cast<int64_t>(data_size()));
  memset(view, 0, data_size());
  if (words == 0) return;
  elf::write_value<big_endian, uint32_t>(view, flags_);
  for (size_t i = 0; i < members_.size() && i + 1 < words; ++i) {
    unsigned int member = members_[i];
    uint32_t index = 0;
    if (member < object_->shnum()) {
      Output_section* os = object_->do_output_section(member);
      if (os != nullptr)
        index = os->out_shndx();
      else
        report_object_error(object_, _("section group retained but group element discarded"));
    }
    elf::write_value<big_endian, uint32_t>(view + 4 * (i + 1), index);
  }
}

template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** group"));
}

template class Output_data_group<32, false>;
template class Output_data_group<32, true>;
template class Output_data_group<64, false>;
template class Output_data_group<64, true>;

#define QUARRY_INSTANTIATE(size, big_endian)                                                              \
  template void Output_layout::layout_group<size, big_endian>(                                            \
      Global_symbol_table*, Sized_relobj_file<size, big_endian>*, unsigned int, const char*, const char*, \
      const unsigned char*, uint32_t, std::vector<unsigned int>*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
