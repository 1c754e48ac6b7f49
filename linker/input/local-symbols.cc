// The local symbols of a relocatable object: which of them go to the output
// .symtab under -s, -x, -X and --retain-symbols-file, counted into the
// output string pools. They never enter the global symbol table.
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/options.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/relobj.h"
#include "linker/symbols/symtab.h"

namespace quarry {

template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::map_local_symbols(const unsigned char** symbols,
                                                            const char** names,
                                                            uint64_t* names_size) {
  if (symtab_shndx_ == not_found) report_internal_error(__FILE__, __LINE__, "map_local_symbols");
  if (symtab_shndx_ == 0 || local_symbol_count_ == 0) return false;
  if (section_table_.section_type(symtab_shndx_) != elf::SHT_SYMTAB ||
      section_table_.section_info(symtab_shndx_) != local_symbol_count_)
    report_internal_error(__FILE__, __LINE__, "map_local_symbols");
  auto [offset, bytes] = section_table_.section_contents(symtab_shndx_);
  *symbols = this->view(offset, static_cast<uint64_t>(local_symbol_count_) * sym_size, true, false);
  unsigned int strtab = adjust_section_index(section_table_.section_link(symtab_shndx_));
  *names = nullptr;
  *names_size = 0;
  if (strtab < this->shnum()) {
    auto [names_offset, names_bytes] = section_table_.section_contents(strtab);
    if (names_bytes != 0) {
      *names = reinterpret_cast<const char*>(this->view(names_offset, names_bytes, false, true));
      // No name may run past the table's last NUL.
      uint64_t n = names_bytes;
      while (n > 0 && (*names)[n - 1] != '\0') --n;
      *names_size = n;
    }
  }
  return true;
}

template <int size, bool big_endian>
std::vector<typename Sized_relobj_file<size, big_endian>::Local_decision>
Sized_relobj_file<size, big_endian>::decide_local_symbols() {
  std::vector<Local_decision> decisions(local_symbol_count_, LOCAL_DROPPED);
  const unsigned char* symbols;
  const char* names;
  uint64_t names_size;
  if (!map_local_symbols(&symbols, &names, &names_size)) return decisions;
  const General_options& options = link_params->options();
  bool strip_all = options.strip_all();
  int discard = options.local_symbol_discard();
  const String_set& retain = options.retained_symbol_names();
  const Target& target = link_params->target();
  uint32_t shnum = this->shnum();
  for (uint32_t i = 1; i < local_symbol_count_; ++i) {
    Sym sym(symbols + static_cast<size_t>(i) * sym_size);
    Local_symbol_value<size>& lv = local_values_[i];
    unsigned int shndx = sym.get_st_shndx();
    bool ordinary = shndx < elf::SHN_LORESERVE;
    if (shndx == elf::SHN_XINDEX) {
      shndx = extended_section_index(i);
      ordinary = true;
    }
    lv.input_shndx = shndx;
    lv.is_ordinary = ordinary;
    unsigned int type = sym.get_st_info() & 0xf;
    lv.is_section_symbol = type == elf::STT_SECTION;
    lv.is_tls = type == elf::STT_TLS;
    lv.is_ifunc = type == elf::STT_GNU_IFUNC;
    lv.value = sym.get_st_value();
    auto drop = [&] { lv.output_symtab_index = Local_symbol_value<size>::no_index; };
    // A symbol of a dropped section (a discarded group member) has no
    // place to point at.
    if (ordinary && ((shndx < shnum && shndx < this->output_sections_.size() &&
                      this->output_sections_[shndx] == nullptr) ||
                     shndx == discarded_eh_frame_shndx_)) {
      drop();
      continue;
    }
    if (lv.is_section_symbol || !accept_local_symbol(lv)) {
      drop();
      continue;
    }
    uint32_t st_name = sym.get_st_name();
    if (st_name >= names_size) {
      this->error(_("local symbol %u section name out of range: %u >= %u"), i, st_name,
                  static_cast<unsigned int>(names_size));
      drop();
      continue;
    }
    const char* name = names + st_name;
    if (strip_all) {
      drop();
      continue;
    }
    bool must_have = lv.output_symtab_index == Local_symbol_value<size>::must_have;
    if (discard == 3 && !must_have) {
      drop();
      continue;
    }
    bool offset_unknown = ordinary && shndx < shnum && shndx < this->section_offsets_.size() &&
                          this->section_offsets_[shndx] == Base::invalid_address;
    if ((discard == 2 || (discard == 0 && offset_unknown)) && type != elf::STT_FILE &&
        lv.output_dynsym_index == Local_symbol_value<size>::no_index && !must_have &&
        target.do_local_label_check(name)) {
      drop();
      continue;
    }
    if (!retain.empty() && retain.count(name) == 0) {
      drop();
      continue;
    }
    decisions[i] = LOCAL_TO_SYMTAB;
  }
  return decisions;
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_count_local_symbols(Strtab_pool* pool,
                                                                 Strtab_pool* dynpool) {
  std::vector<Local_decision> decisions = decide_local_symbols();
  const unsigned char* symbols;
  const char* names;
  uint64_t names_size;
  uint32_t count = 0, dyncount = 0;
  if (map_local_symbols(&symbols, &names, &names_size)) {
    for (uint32_t i = 1; i < local_symbol_count_; ++i) {
      Sym sym(symbols + static_cast<size_t>(i) * sym_size);
      if (sym.get_st_name() >= names_size) continue;
      const char* name = names + sym.get_st_name();
      if (local_values_[i].output_dynsym_index != Local_symbol_value<size>::no_index &&
          !local_values_[i].is_section_symbol) {
        add_c_string(dynpool, name, true, nullptr);
        ++dyncount;
      }
      if (decisions[i] == LOCAL_TO_SYMTAB) {
        add_c_string(pool, name, true, nullptr);
        ++count;
      }
    }
  }
  output_local_symbol_count_ = count;
  output_local_dynsym_count_ = dyncount;
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                 \
  template bool Sized_relobj_file<size, big_endian>::map_local_symbols(                     \
      const unsigned char**, const char**, uint64_t*);                                      \
  template std::vector<Sized_relobj_file<size, big_endian>::Local_decision>                 \
  Sized_relobj_file<size, big_endian>::decide_local_symbols();                               \
  template void Sized_relobj_file<size, big_endian>::do_count_local_symbols(Strtab_pool*,   \
                                                                            Strtab_pool*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
