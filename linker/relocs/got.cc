// The global offset table: placing entries (appended while the size grows,
// taken from the free list of an incremental update afterwards), recording
// their offsets on symbols and objects, the dynamic relocations some entries
// need, and the words written at the end of the link.
#include "linker/relocs/got.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/relocs/output-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {}  // namespace

template <int size, bool big_endian>
Got_entry<size, big_endian>::Got_entry(Relobj* object, unsigned int local_index, bool use_plt_or_tls_offset,
                                       uint64_t addend)
    : object_(object), addend_(addend) {
  if (local_index >= RESERVED_CODE) internal_unreachable();
  local_index_ = local_index;
  use_plt_or_tls_offset_ = use_plt_or_tls_offset;
}

template <int size, bool big_endian>
void Got_entry<size, big_endian>::write(unsigned int got_index, unsigned char* destination) const {
  uint64_t value;
  switch (local_index_) {
    case CONSTANT_CODE:
      value = constant_;
      break;
    case RESERVED_CODE:
      // An incremental update keeps what the previous output stored there.
      if (link_params->is_incremental_update()) return;
      value = 0;
      break;
    case GSYM_CODE: {
      Global_symbol* symbol = symbol_;
      if (use_plt_or_tls_offset_ && symbol->has_plt_offset()) {
        value = link_params->target().do_plt_address_for_global(symbol);
        break;
      }
      // The symbol's width is the link's class, which the GOT's need not be
      // (x32 keeps 8-byte entries for 4-byte symbols).
      switch (link_params->size_and_endianness()) {
        case 0:
        case 1:
          value = static_cast<Sized_global_symbol<32>*>(symbol)->value();
          break;
        case 2:
        case 3:
          value = static_cast<Sized_global_symbol<64>*>(symbol)->value();
          break;
        default:
          internal_unreachable();
      }
      if (use_plt_or_tls_offset_ && symbol->type() == elf::STT_TLS)
        value += link_params->target().do_tls_offset_for_global(symbol, got_index);
      break;
    }
    default: {
      bool is_tls = object_->do_local_is_tls(local_index_);
      if (use_plt_or_tls_offset_ && !is_tls) {
        value = link_params->target().do_plt_address_for_local(object_, local_index_);
        break;
      }
      value = object_->do_local_symbol_value(local_index_, addend_);
      if (use_plt_or_tls_offset_)
        value += link_params->target().do_tls_offset_for_local(object_, local_index_, got_index);
      break;
    }
  }
  if (size == 32 && (value >> 32) != 0) internal_unreachable();
  elf::write_value<big_endian>(destination, static_cast<Value>(value));
}

template <int size, bool big_endian>
Output_data_got<size, big_endian>::Output_data_got(uint64_t data_size, int64_t /*file_size*/)
    : Output_data_got_base(data_size, entry_size), entries_(data_size / entry_size) {
  // Late entries come from the free list: the size never changes.
  set_size_fixed();
  free_list_.init(static_cast<int64_t>(data_size), false);
}

template <int size, bool big_endian>
bool Output_data_got<size, big_endian>::allocate_late(unsigned int length, unsigned int* index) {
  // Only an incremental update has patch space. In an ordinary link an
  // entry after the size became final is the back end's mistake, not a
  // reason to ask for a full relink.
  if (!link_params->is_incremental_update()) return false;
  int64_t offset = free_list_.allocate(length, entry_size, 0);
  if (offset == -1) report_fatal_fallback("%s", _("out of patch space (GOT); relink with --incremental-full"));
  uint64_t first = static_cast<uint64_t>(offset) / entry_size;
  if (first + length / entry_size > entries_.size()) return false;
  *index = static_cast<unsigned int>(first);
  return true;
}

template <int size, bool big_endian>
unsigned int Output_data_got<size, big_endian>::add_got_entry(const Entry& entry) {
  if (!size_is_final()) {
    entries_.push_back(entry);
    update_got_size();
    return last_entry_offset();
  }
  unsigned int index;
  if (!allocate_late(entry_size, &index)) internal_unreachable();
  entries_[index] = entry;
  return index * entry_size;
}

template <int size, bool big_endian>
unsigned int Output_data_got<size, big_endian>::add_got_entry_pair(const Entry& first, const Entry& second) {
  if (!size_is_final()) {
    entries_.push_back(first);
    entries_.push_back(second);
    update_got_size();
    return last_entry_offset() - entry_size;
  }
  unsigned int index;
  if (!allocate_late(2 * entry_size, &index)) internal_unreachable();
  entries_[index] = first;
  entries_[index + 1] = second;
  return index * entry_size;
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::replace_got_entry(unsigned int i, const Entry& entry) {
  if (i >= entries_.size()) internal_unreachable();
  entries_[i] = entry;
}

template <int size, bool big_endian>
bool Output_data_got<size, big_endian>::add_symbol_got_entry(Global_symbol* symbol, unsigned int got_type) {
  if (symbol->has_got_offset(got_type)) return false;
  symbol->set_got_offset(got_type, add_got_entry(Entry(symbol, false)));
  return true;
}

template <int size, bool big_endian>
bool Output_data_got<size, big_endian>::add_symbol_plt_got_entry(Global_symbol* symbol, unsigned int got_type) {
  if (symbol->has_got_offset(got_type)) return false;
  symbol->set_got_offset(got_type, add_got_entry(Entry(symbol, true)));
  return true;
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::add_symbol_got_entry_with_dynreloc(Global_symbol* symbol, unsigned int got_type,
                                                                           Output_data_reloc_generic* relocs,
                                                                           unsigned int reloc_type) {
  if (symbol->has_got_offset(got_type)) return;
  unsigned int offset = add_got_entry(Entry());
  symbol->set_got_offset(got_type, offset);
  relocs->add_global_generic(symbol, reloc_type, this, offset, 0);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::add_symbol_got_pair_with_dynreloc(Global_symbol* symbol, unsigned int got_type,
                                                                          Output_data_reloc_generic* relocs,
                                                                          unsigned int first_type,
                                                                          unsigned int second_type) {
  if (symbol->has_got_offset(got_type)) return;
  unsigned int offset = add_got_entry_pair(Entry(), Entry());
  symbol->set_got_offset(got_type, offset);
  relocs->add_global_generic(symbol, first_type, this, offset, 0);
  if (second_type != 0) relocs->add_global_generic(symbol, second_type, this, offset + entry_size, 0);
}

template <int size, bool big_endian>
bool Output_data_got<size, big_endian>::add_local(Relobj* object, unsigned int index, unsigned int got_type,
                                                  uint64_t addend, bool use_plt_or_tls_offset) {
  if (object->do_local_got_offset_exists(index, got_type, addend)) return false;
  unsigned int offset = add_got_entry(Entry(object, index, use_plt_or_tls_offset, addend));
  object->do_set_local_got_offset(index, got_type, offset, addend);
  return true;
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::add_local_got_entry_with_dynreloc_addend(Relobj* object, unsigned int index,
                                                                                 unsigned int got_type,
                                                                                 Output_data_reloc_generic* relocs,
                                                                                 unsigned int reloc_type,
                                                                                 uint64_t addend) {
  if (object->do_local_got_offset_exists(index, got_type, addend)) return;
  unsigned int offset = add_got_entry(Entry());
  object->do_set_local_got_offset(index, got_type, offset, addend);
  relocs->add_local_generic(object, index, reloc_type, this, offset, addend);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::add_local_got_pair_with_dynreloc_addend(
    Relobj* object, unsigned int index, unsigned int shndx, unsigned int got_type, Output_data_reloc_generic* relocs,
    unsigned int reloc_type, uint64_t addend) {
  if (object->do_local_got_offset_exists(index, got_type, addend)) return;
  unsigned int offset = add_got_entry_pair(Entry(), Entry(object, index, false, addend));
  object->do_set_local_got_offset(index, got_type, offset, addend);
  // The first word (the module) is relocated against the section that holds
  // the symbol; the second is the symbol's offset, known at link time.
  Output_section* os = object->do_output_section(shndx);
  relocs->add_output_section_generic(os, reloc_type, this, offset, addend);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::add_local_tls_got_pair(Relobj* object, unsigned int index,
                                                               unsigned int got_type, Output_data_reloc_generic* relocs,
                                                               unsigned int reloc_type) {
  if (object->do_local_got_offset_exists(index, got_type, 0)) return;
  unsigned int offset = add_got_entry_pair(Entry(), Entry(object, index, true, 0));
  object->do_set_local_got_offset(index, got_type, offset, 0);
  relocs->add_local_generic(object, 0, reloc_type, this, offset, 0);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::reserve_slot_bytes(unsigned int i) {
  free_list_.remove(static_cast<uint32_t>(i * entry_size), static_cast<uint32_t>((i + 1) * entry_size));
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::reserve_local_got_slot(unsigned int i, Relobj* object, unsigned int index,
                                                               unsigned int got_type) {
  reserve_slot_bytes(i);
  object->do_set_local_got_offset(index, got_type, i * entry_size, 0);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::reserve_global_got_slot(unsigned int i, Global_symbol* symbol,
                                                                unsigned int got_type) {
  reserve_slot_bytes(i);
  symbol->set_got_offset(got_type, i * entry_size);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::write_entries(unsigned char* view, uint64_t view_size) {
  do_write(view, view_size);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::do_write(unsigned char* view, uint64_t view_size) {
  for (unsigned int i = 0; i < entries_.size(); ++i) entries_[i].write(i, view + i * entry_size);
  if (entries_.size() * entry_size != view_size) internal_unreachable();
  entries_.clear();
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::do_write(Output_image_file* output) {
  int64_t off = offset();
  uint64_t length = data_size();
  do_write(output->get_output_view(off, static_cast<int64_t>(length)), length);
}

template <int size, bool big_endian>
void Output_data_got<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** GOT"));
}

template class Got_entry<32, false>;
template class Got_entry<32, true>;
template class Got_entry<64, false>;
template class Got_entry<64, true>;
template class Output_data_got<32, false>;
template class Output_data_got<32, true>;
template class Output_data_got<64, false>;
template class Output_data_got<64, true>;

}  // namespace quarry
