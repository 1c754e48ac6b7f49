// The text that names the place of one relocation in messages: the object
// with the source file and the function or data symbol around the offset,
// else the object with the section and offset. The text stands where
// ordinary messages print the program name.
#include <cstdio>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/sized-relobj.h"

namespace quarry {

namespace {

struct Enclosing_symbol_info {
  std::string source_file;
  std::string symbol_name;
  int symbol_type = 0;
};

// A name of the string table, or "(invalid)" for an offset beyond it. The
// table's size is cut back to its last NUL, so every name found ends in it.
const char* string_at(const char* names, uint64_t names_size, uint32_t offset) {
  return offset < names_size ? names + offset : "(invalid)";
}

// Walks the object's symbols from the first: each STT_FILE symbol names the
// source file of the symbols that follow it; the first other symbol of
// section SHNDX whose [value, value + size) holds OFFSET encloses it.
template <int size, bool big_endian>
bool find_enclosing_symbol(Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                           int64_t offset, Enclosing_symbol_info* info) {
  using Shdr = elf::Shdr<size, big_endian>;
  using Sym = elf::Sym<size, big_endian>;
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  const unsigned int symtab_shndx = object->symtab_shndx();
  const unsigned int shnum = object->shnum();
  if (symtab_shndx == 0 || symtab_shndx >= shnum) return false;
  const unsigned char* headers = section_headers(object);
  Shdr symtab(headers + static_cast<size_t>(symtab_shndx) * shdr_size);
  uint64_t symbols_size = symtab.get_sh_size() / sym_size * sym_size;
  if (symbols_size == 0 || !section_in_file(object, symtab.get_sh_offset(), symbols_size))
    return false;
  const unsigned char* symbols = object->view(static_cast<off_t>(symtab.get_sh_offset()),
                                              static_cast<off_t>(symbols_size), true, false);
  const char* names = "";
  uint64_t names_size = 0;
  unsigned int strtab_shndx = object->adjust_section_index(symtab.get_sh_link());
  if (strtab_shndx < shnum) {
    Shdr strtab(headers + static_cast<size_t>(strtab_shndx) * shdr_size);
    uint64_t bytes = strtab.get_sh_size();
    if (bytes != 0 && section_in_file(object, strtab.get_sh_offset(), bytes)) {
      names = reinterpret_cast<const char*>(object->view(
          static_cast<off_t>(strtab.get_sh_offset()), static_cast<off_t>(bytes), false, false));
      names_size = bytes;
      while (names_size > 0 && names[names_size - 1] != '\0') --names_size;
    }
  }

  const uint64_t count = symbols_size / sym_size;
  for (uint64_t i = 0; i < count; ++i) {
    Sym sym(symbols + i * sym_size);
    unsigned int type = elf::st_type(sym.get_st_info());
    if (type == elf::STT_FILE) {
      info->source_file = string_at(names, names_size, sym.get_st_name());
      continue;
    }
    unsigned int sym_shndx = sym.get_st_shndx();
    if (sym_shndx == elf::SHN_XINDEX) {
      bool is_ordinary;
      sym_shndx = object->resolve_symbol_xindex(static_cast<unsigned int>(i), &is_ordinary);
    } else if (sym_shndx >= elf::SHN_LORESERVE) {
      continue;
    }
    if (sym_shndx != shndx) continue;
    int64_t value = static_cast<int64_t>(sym.get_st_value());
    int64_t end = value + static_cast<int64_t>(sym.get_st_size());
    if (value <= offset && end > offset) {
      info->symbol_type = static_cast<int>(type);
      info->symbol_name = string_at(names, names_size, sym.get_st_name());
      return true;
    }
  }
  return false;
}

}  // namespace

template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>* info, size_t,
                              off_t reloc_offset) {
  Sized_relobj_file<size, big_endian>* object = info->relocated_object;
  std::string text = object->name();
  Enclosing_symbol_info found;
  if (find_enclosing_symbol(object, info->data_index, static_cast<int64_t>(reloc_offset),
                            &found)) {
    if (!found.source_file.empty()) {
      text += ':';
      text += found.source_file;
    }
    text += ':';
    if (found.symbol_type == elf::STT_FUNC) text += _("function ");
    text += found.symbol_name;
    return text;
  }
  char offset_text[32];
  std::snprintf(offset_text, sizeof offset_text, "+0x%lx)", static_cast<unsigned long>(reloc_offset));
  text += '(';
  text += object->section_name(info->data_index);
  text += offset_text;
  return text;
}

template std::string describe_location(const Relocate_info<32, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<32, true>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, true>*, size_t, off_t);

}  // namespace quarry
