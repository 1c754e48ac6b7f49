// The words of the static MIPS GOT and the offsets the relocations ask.
#include "linker/targets/mips/got-mips.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-values-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_page_range(Relobj* object, unsigned int shndx,
                                                            uint64_t section_size) {
  auto [at, fresh] = page_index_.emplace(std::make_pair(object, shndx), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(pages_.size());
  // The pages that S + A + 0x8000 may round to for an address inside the
  // section (its end included).
  const uint32_t count = static_cast<uint32_t>((section_size + 0x1ffff) >> 16);
  pages_.push_back({object, shndx, page_words_, count});
  page_words_ += count;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_local(Relobj* object, unsigned int r_sym,
                                                       int64_t addend, Tls_kind kind) {
  auto [at, fresh] = local_index_.emplace(std::make_tuple(object, r_sym, addend, kind), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(locals_.size());
  locals_.push_back({object, r_sym, addend, kind});
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_global(Global_symbol* symbol, Tls_kind kind) {
  auto [at, fresh] = global_index_.emplace(std::make_tuple(symbol, kind, int64_t{0}, false), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(globals_.size());
  globals_.push_back({symbol, kind, 0, false});
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_global_page(Global_symbol* symbol,
                                                             int64_t addend) {
  auto [at, fresh] = global_index_.emplace(std::make_tuple(symbol, 0u, addend, true), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(globals_.size());
  globals_.push_back({symbol, standard, addend, true});
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_tls_ldm() {
  if (ldm_ == none) ldm_ = 0;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::lay_out() {
  // Reserved words, pages, then the standard words of locals and globals,
  // then every TLS word.
  uint32_t word = 2 + page_words_;
  local_base_ = 2 + page_words_;
  local_word_.assign(locals_.size(), none);
  global_word_.assign(globals_.size(), none);
  for (size_t i = 0; i < locals_.size(); ++i)
    if (locals_[i].kind == standard) local_word_[i] = word++ - local_base_;
  for (size_t i = 0; i < globals_.size(); ++i)
    if (globals_[i].kind == standard) global_word_[i] = word++ - local_base_;
  tls_base_ = word;
  for (size_t i = 0; i < locals_.size(); ++i)
    if (locals_[i].kind != standard) {
      local_word_[i] = word - local_base_;
      word += words_of(locals_[i].kind);
    }
  for (size_t i = 0; i < globals_.size(); ++i)
    if (globals_[i].kind != standard) {
      global_word_[i] = word - local_base_;
      word += words_of(globals_[i].kind);
    }
  if (ldm_ != none) {
    ldm_ = word - tls_base_;
    word += 2;
  }
  words_ = word;
  global_base_ = local_base_;
  set_current_data_size(uint64_t{words_} * entry_size);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::entry_count() const {
  return words_;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::page_offset(const Relobj* object,
                                                             unsigned int shndx,
                                                             Address section_address,
                                                             Address page) const {
  auto at = page_index_.find(std::make_pair(object, shndx));
  if (at == page_index_.end()) return none;
  const Page_range& range = pages_[at->second];
  const Address first = static_cast<Address>((section_address + 0x8000) & ~Address{0xffff});
  if (page < first) return none;
  const Address k = (page - first) >> 16;
  if (k >= range.count) return none;
  return offset_of(2 + range.first, static_cast<uint32_t>(k));
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::local_offset(const Relobj* object,
                                                              unsigned int r_sym, int64_t addend,
                                                              Tls_kind kind) const {
  auto at = local_index_.find(std::make_tuple(object, r_sym, addend, kind));
  return at == local_index_.end() ? none : offset_of(local_base_, local_word_[at->second]);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_offset(const Global_symbol* symbol,
                                                               Tls_kind kind) const {
  auto at = global_index_.find(std::make_tuple(symbol, static_cast<unsigned int>(kind), int64_t{0}, false));
  return at == global_index_.end() ? none : offset_of(global_base_, global_word_[at->second]);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_page_offset(const Global_symbol* symbol,
                                                                    int64_t addend) const {
  auto at = global_index_.find(std::make_tuple(symbol, 0u, addend, true));
  return at == global_index_.end() ? none : offset_of(global_base_, global_word_[at->second]);
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::do_write(Output_image_file* file) {
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  unsigned char* view = own_view(file);
  auto put = [&](uint32_t word, uint64_t value) {
    elf::write_value<big_endian>(view + uint64_t{word} * entry_size, static_cast<Address>(value));
  };
  put(0, 0);
  // The module pointer word: its top bit tells the loader it is no GNU
  // lazy-resolution word.
  put(1, uint64_t{0x80000000} << (size - 32));
  for (const Page_range& range : pages_) {
    Output_section* os = range.object->do_output_section(range.shndx);
    const uint64_t base = os != nullptr ? os->address() + range.object->do_output_section_offset(range.shndx) : 0;
    const uint64_t first = (base + 0x8000) & ~uint64_t{0xffff};
    for (uint32_t k = 0; k < range.count; ++k) put(2 + range.first + k, first + (uint64_t{k} << 16));
  }
  // A static program's TLS words: its module is 1, the offsets count from
  // the thread pointer (TP) or the block's DTP base.
  auto tls_words = [&](uint32_t word, Tls_kind kind, uint64_t offset) {
    if (kind == tls_offset) {
      put(word, offset - mips::tp_offset);
    } else {
      put(word, 1);
      put(word + 1, offset - mips::dtp_offset);
    }
  };
  for (size_t i = 0; i < locals_.size(); ++i) {
    const Local& local = locals_[i];
    uint64_t value = local.object->do_local_symbol_value(local.r_sym, static_cast<uint64_t>(local.addend));
    const uint32_t word = local_base_ + local_word_[i];
    // Compressed code is entered with the ISA bit set.
    const auto* mips_object = static_cast<const Mips_relobj<size, big_endian>*>(local.object);
    if (local.kind == standard && (mips_object->local_symbol_is_mips16(local.r_sym) ||
                                   mips_object->local_symbol_is_micromips(local.r_sym)))
      value |= 1;
    if (local.kind == standard)
      put(word, value);
    else
      tls_words(word, local.kind, value);
  }
  for (size_t i = 0; i < globals_.size(); ++i) {
    const Global& global = globals_[i];
    uint64_t value = static_cast<const Sized_global_symbol<size>*>(global.symbol)->value();
    const uint32_t word = global_base_ + global_word_[i];
    const unsigned char other = global.symbol->st_other();
    if (!global.page && global.kind == standard && value != 0 &&
        (is_mips16_other(other) || is_micromips_other(other)))
      value |= 1;
    if (global.page)
      put(word, (value + static_cast<uint64_t>(global.addend) + 0x8000) & ~uint64_t{0xffff});
    else if (global.kind == standard)
      put(word, value);
    else
      tls_words(word, global.kind, value);
  }
  if (ldm_ != none) {
    put(tls_base_ + ldm_, 1);
    put(tls_base_ + ldm_ + 1, 0);
  }
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** GOT"));
}

template class Mips_output_data_got<32, false>;
template class Mips_output_data_got<32, true>;
template class Mips_output_data_got<64, false>;
template class Mips_output_data_got<64, true>;

}  // namespace quarry
