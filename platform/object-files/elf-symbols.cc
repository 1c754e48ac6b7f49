// Symbols of ELF files for the object-file library: the static and dynamic
// tables decoded into the library's records, the one-letter classes the
// symbol lister prints, version strings, minisymbols, the synthetic "@plt"
// symbols and the symbol printer of the dumper's -t and -T.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/object-files/object-file-internal.h"
#include "utility/elf-numbers.h"

namespace {

using zuk::Byte_view;
using zuk::Elf_shdr;

// Gives the bytes of a section in the mapped file, or null when the index is out of range, the
// section occupies no file space, or its range runs outside the file. The size is written only on
// success, so callers that carry on without bytes must start their size at 0.
const unsigned char* section_data(Zuk_file_impl* impl, uint32_t index, uint64_t* size) {
  if (index >= impl->shdrs.size()) return nullptr;
  const Elf_shdr& s = impl->shdrs[index];
  if (s.type == SHT_NOBITS || !impl->view.contains(s.offset, s.size)) return nullptr;
  *size = s.size;
  return impl->view.data + s.offset;
}

// Never returns null, which lets read_table follow sym.section->owner unchecked. The special
// indices are compared first because SHN_UNDEF is 0 and would otherwise be looked up as an
// ordinary header. A negative entry in elf_to_section marks a header that has no library section.
Zuk_section* section_of_index(Zuk_file_impl* impl, uint32_t shndx) {
  if (shndx == SHN_UNDEF) return &zuk_und_section;
  if (shndx == SHN_ABS) return &zuk_abs_section;
  if (shndx == SHN_COMMON) return &zuk_com_section;
  if (shndx < impl->elf_to_section.size() && impl->elf_to_section[shndx] >= 0)
    return &impl->section_store[impl->elf_to_section[shndx]];
  // Reserved or damaged indices have no section of their own.
  return &zuk_abs_section;
}

// Decodes one symbol table into records, replacing what the vector held. The record of ELF symbol
// n ends up at position n - 1, and zuk_get_synthetic_symtab relies on that shift.
bool read_table(Zuk_file* file, int index, bool dynamic, std::vector<Zuk_symbol>* out) {
  Zuk_file_impl* impl = file->impl;
  const Elf_shdr& s = impl->shdrs[index];
  const unsigned standard = impl->is64 ? 24 : 16;
  // A missing entry size falls back to the standard one. Larger entries are accepted and their
  // extra bytes stepped over; smaller ones are refused, since the fixed field offsets below would
  // reach into the next entry.
  uint64_t entsize = s.entsize ? s.entsize : standard;
  if (entsize < standard) {
    zuk::set_error(zuk_error_bad_value);
    return false;
  }
  uint64_t size;
  const unsigned char* bytes = section_data(impl, uint32_t(index), &size);
  if (!bytes) {
    zuk::set_error(zuk_error_file_truncated);
    return false;
  }
  // The division drops a partial entry at the end: 50 bytes of 24-byte entries give 2.
  uint64_t count = size / entsize;
  uint64_t strsize = 0;
  const unsigned char* strings = section_data(impl, s.link, &strsize);
  // Extended section indices of this table, when it has them.
  const unsigned char* xindex = nullptr;
  uint64_t xsize = 0;
  for (size_t i = 0; i < impl->shdrs.size(); ++i)
    if (impl->shdrs[i].type == SHT_SYMTAB_SHNDX && impl->shdrs[i].link == uint32_t(index))
      xindex = section_data(impl, uint32_t(i), &xsize);
  // Versions of the dynamic table's symbols.
  const unsigned char* versym = nullptr;
  uint64_t versym_size = 0;
  if (dynamic)
    for (size_t i = 0; i < impl->shdrs.size(); ++i)
      if (impl->shdrs[i].type == SHT_GNU_versym && impl->shdrs[i].link == uint32_t(index))
        versym = section_data(impl, uint32_t(i), &versym_size);

  Byte_view v{bytes, size, impl->view.big};
  Byte_view x{xindex, xsize, impl->view.big};
  Byte_view vs{versym, versym_size, impl->view.big};
  bool relocatable = file->flags & ZUK_FILE_RELOCATABLE;
  out->clear();
  // The test for zero matters because count is unsigned and count - 1 would wrap to a huge
  // reservation.
  out->reserve(count ? count - 1 : 0);
  // Entry 0 of an ELF symbol table is the reserved null symbol, so decoding starts at 1. The index
  // i still counts it, as do the extended-index and version tables read by the same i.
  for (uint64_t i = 1; i < count; ++i) {
    uint64_t e = i * entsize;
    Zuk_symbol sym{};
    uint64_t name;
    if (impl->is64) {
      name = v.get(e, 4);
      sym.elf_info = uint8_t(v.get(e + 4, 1));
      sym.elf_other = uint8_t(v.get(e + 5, 1));
      sym.elf_shndx = uint32_t(v.get(e + 6, 2));
      sym.value = v.get(e + 8, 8);
      sym.elf_size = v.get(e + 16, 8);
    } else {
      // The 32-bit layout is not a narrower copy of the 64-bit one: value and size come before the
      // info, other and section index fields.
      name = v.get(e, 4);
      sym.value = v.get(e + 4, 4);
      sym.elf_size = v.get(e + 8, 4);
      sym.elf_info = uint8_t(v.get(e + 12, 1));
      sym.elf_other = uint8_t(v.get(e + 13, 1));
      sym.elf_shndx = uint32_t(v.get(e + 14, 2));
    }
    // SHN_XINDEX means the real section index did not fit in 16 bits and sits in a parallel table
    // of 4-byte words. Other reserved values are widened, 0xfff1 becoming 0xfffffff1, so that
    // elf_shndx keeps them distinct from a real extended index of 0xfff1.
    if (sym.elf_shndx == SHN_XINDEX && xindex)
      sym.elf_shndx = uint32_t(x.get(i * 4, 4));
    else if (sym.elf_shndx >= SHN_LORESERVE)
      sym.elf_shndx |= 0xffff0000;
    // Undoes the widening for the lookup, as section_of_index compares with the 16-bit constants:
    // 0xfffffff1 goes back to 0xfff1, which is SHN_ABS.
    uint32_t shndx = sym.elf_shndx >= 0xffff0000 ? sym.elf_shndx & 0xffff : sym.elf_shndx;
    sym.file = file;
    sym.section = section_of_index(impl, shndx);
    // A name offset that yields no string must not lose the symbol, because dropping a record
    // would shift the positions of all later ones. The substitute text is stored in impl->texts
    // since the record only borrows its name.
    const char* text = zuk::table_string(strings, strsize, name);
    if (!text) {
      impl->texts.emplace_back("<corrupt>");
      text = impl->texts.back().c_str();
    }
    // The info byte packs two fields: 0x12 splits into type 2 (STT_FUNC) and binding 1
    // (STB_GLOBAL).
    unsigned type = sym.elf_info & 0xf, bind = sym.elf_info >> 4;
    // The ARM ABI marks a Thumb function by bit 0 of its value; the function
    // itself starts at the even address, which is what every listing and
    // address lookup wants.
    if (impl->e_machine == EM_ARM && type == STT_FUNC) sym.value &= ~uint64_t(1);
    // A section symbol is known by its section's name.
    if (type == STT_SECTION && !*text && sym.section->owner == file) text = sym.section->name;
    sym.name = text;
    if (sym.section == &zuk_com_section) {
      // A common symbol's value is its size; st_value holds its alignment.
      sym.value = sym.elf_size;
    } else if (!relocatable && sym.section->owner == file) {
      // Linked files store addresses, while the record holds an offset into its section: 0x401020
      // in a section at 0x401000 becomes 0x20. Relocatable files already store offsets. Absolute
      // and undefined symbols keep their value, as their pseudo sections do not belong to the
      // file.
      sym.value -= sym.section->vma;
    }
    bool undefined = sym.section == &zuk_und_section;
    switch (bind) {
      case STB_LOCAL:
        sym.flags |= ZUK_SYM_LOCAL;
        break;
      case STB_GLOBAL:
        // An undefined global gets no binding flag at all; zuk_symbol_class recognises it by its
        // section instead. A weak symbol keeps its flag even when undefined, because that is what
        // separates "w" and "v" from "U".
        if (!undefined) sym.flags |= ZUK_SYM_GLOBAL;
        break;
      case STB_WEAK:
        sym.flags |= ZUK_SYM_WEAK;
        break;
      case STB_GNU_UNIQUE:
        sym.flags |= ZUK_SYM_UNIQUE | ZUK_SYM_GLOBAL;
        break;
      default:
        break;
    }
    switch (type) {
      case STT_SECTION:
        sym.flags |= ZUK_SYM_SECTION | ZUK_SYM_DEBUGGING;
        break;
      case STT_FILE:
        sym.flags |= ZUK_SYM_FILE | ZUK_SYM_DEBUGGING;
        break;
      case STT_FUNC:
        sym.flags |= ZUK_SYM_FUNCTION;
        break;
      case STT_GNU_IFUNC:
        sym.flags |= ZUK_SYM_FUNCTION | ZUK_SYM_IFUNC;
        break;
      case STT_OBJECT:
      case STT_COMMON:
        sym.flags |= ZUK_SYM_OBJECT;
        break;
      // A thread-local symbol is not an object for the weak classes: a weak
      // TLS reference lists as "w", a weak TLS definition as "W".
      case STT_TLS:
        sym.flags |= ZUK_SYM_THREAD_LOCAL;
        break;
      default:
        break;
    }
    // Labels inside debugging sections belong to the debugging data, and
    // are listed only when debugging symbols are asked for.
    if (sym.section->owner == file && (sym.section->flags & ZUK_SEC_DEBUGGING)) sym.flags |= ZUK_SYM_DEBUGGING;
    if (dynamic) {
      sym.flags |= ZUK_SYM_DYNAMIC;
      // The version table runs parallel to the symbol table with 2 bytes per entry. A symbol
      // beyond its end simply has no version, which has_version records separately from a stored
      // version of 0.
      if (versym && vs.contains(i * 2, 2)) {
        sym.elf_version = uint16_t(vs.get(i * 2, 2));
        sym.has_version = true;
      }
    }
    out->push_back(sym);
  }
  return true;
}

// A name matches when the section is called exactly that or continues with a dot. ".text.hot"
// therefore gets 't', while ".debug_info" does not match ".debug" and is decided by its flags.
struct Section_class {
  const char* name;
  char letter;
};
// Sections whose names say what they hold, before the flags are asked.
const Section_class section_classes[] = {
    {".bss", 'b'},     {".data", 'd'},  {".rodata", 'r'}, {".sbss", 's'},    {".sdata", 'g'}, {".text", 't'},
    {".comment", 'n'}, {".debug", 'N'}, {".zdebug", 'N'}, {".srodata", 'r'}, {".tbss", 'b'},  {".tdata", 'd'},
};

// Returns the letter for a local symbol; zuk_symbol_class raises it to upper case for a global
// one.
char section_letter(const Zuk_section* section) {
  for (const Section_class& c : section_classes) {
    size_t n = strlen(c.name);
    if (strncmp(section->name, c.name, n) == 0 && (section->name[n] == 0 || section->name[n] == '.')) return c.letter;
  }
  // The order of these tests decides sections with several flags: code wins over data, and
  // read-only data wins over small data. Allocated space without contents is what a zero-filled
  // section looks like.
  uint64_t f = section->flags;
  if (f & ZUK_SEC_CODE) return 't';
  if (f & ZUK_SEC_DATA) {
    if (f & ZUK_SEC_READONLY) return 'r';
    if (f & ZUK_SEC_SMALL_DATA) return 'g';
    return 'd';
  }
  if ((f & ZUK_SEC_ALLOC) && !(f & ZUK_SEC_HAS_CONTENTS)) return (f & ZUK_SEC_SMALL_DATA) ? 's' : 'b';
  if (f & ZUK_SEC_DEBUGGING) return 'N';
  if ((f & ZUK_SEC_HAS_CONTENTS) && (f & ZUK_SEC_READONLY)) return 'n';
  return '?';
}

}  // namespace

// These four objects are recognised by address, not by name, so a copy of one would not count as
// that section. They are shared by all files and are given no owner, which makes the "owner ==
// file" tests fail for them.
Zuk_section zuk_abs_section = {.name = "*ABS*", .elf_index = ~0u};
Zuk_section zuk_und_section = {.name = "*UND*", .elf_index = ~0u};
Zuk_section zuk_com_section = {.name = "*COM*", .flags = ZUK_SEC_ALLOC, .elf_index = ~0u};
Zuk_section zuk_ind_section = {.name = "*IND*", .elf_index = ~0u};

bool zuk_is_abs_section(const Zuk_section* section) { return section == &zuk_abs_section; }
bool zuk_is_und_section(const Zuk_section* section) { return section == &zuk_und_section; }
bool zuk_is_com_section(const Zuk_section* section) { return section == &zuk_com_section; }
bool zuk_is_ind_section(const Zuk_section* section) { return section == &zuk_ind_section; }

namespace zuk {

// Reads a table at most once with success. A file without the table counts as loaded and empty,
// whereas a failed read leaves the flag unset, so the next call tries again and reports the error
// anew.
bool load_symbols(Zuk_file* file, bool dynamic) {
  Zuk_file_impl* impl = file->impl;
  if (!impl->elf) {
    // The other formats read their one table with the file.
    if (impl->native != Native_format::none && !dynamic) return true;
    set_error(zuk_error_invalid_operation);
    return false;
  }
  // A reference, so that setting it at the end marks the table that was asked for.
  bool& done = dynamic ? impl->dynsym_read : impl->symtab_read;
  if (done) return true;
  int index = dynamic ? impl->dynsym_index : impl->symtab_index;
  std::vector<Zuk_symbol>& table = dynamic ? impl->dynsym : impl->symtab;
  std::vector<Zuk_symbol*>& ptrs = dynamic ? impl->dynsym_ptrs : impl->symtab_ptrs;
  if (index >= 0 && !read_table(file, index, dynamic, &table)) return false;
  ptrs.clear();
  // Addresses are taken only after the table is complete, because a growing vector moves its
  // elements. Nothing may be added to or removed from the table once these pointers have been
  // handed out.
  for (Zuk_symbol& s : table) ptrs.push_back(&s);
  impl->abs_symbol.file = file;
  impl->abs_symbol.name = "";
  impl->abs_symbol.section = &zuk_abs_section;
  impl->abs_symbol.flags = ZUK_SYM_SECTION;
  done = true;
  return true;
}

}  // namespace zuk

// The result is in bytes and includes the closing null pointer: 3 symbols need 4 pointers, 32
// bytes where a pointer takes 8.
long zuk_get_symtab_upper_bound(Zuk_file* file) {
  if (!zuk::load_symbols(file, false)) return -1;
  return long((file->impl->symtab.size() + 1) * sizeof(Zuk_symbol*));
}

// The caller's array must have the size given by zuk_get_symtab_upper_bound. The count returned
// leaves out the closing null, and the symbols pointed to remain the file's own.
long zuk_canonicalize_symtab(Zuk_file* file, Zuk_symbol** table) {
  if (!zuk::load_symbols(file, false)) return -1;
  long n = 0;
  for (Zuk_symbol& s : file->impl->symtab) table[n++] = &s;
  table[n] = nullptr;
  return n;
}

// Unlike the static table, a dynamic table that does not exist is an error here rather than an
// empty result.
long zuk_get_dynamic_symtab_upper_bound(Zuk_file* file) {
  if (!file->impl->elf || file->impl->dynsym_index < 0) {
    zuk::set_error(zuk_error_invalid_operation);
    return -1;
  }
  if (!zuk::load_symbols(file, true)) return -1;
  return long((file->impl->dynsym.size() + 1) * sizeof(Zuk_symbol*));
}

long zuk_canonicalize_dynamic_symtab(Zuk_file* file, Zuk_symbol** table) {
  // Called for its checks as well as for loading the table; the size itself is not needed.
  if (zuk_get_dynamic_symtab_upper_bound(file) < 0) return -1;
  long n = 0;
  for (Zuk_symbol& s : file->impl->dynsym) table[n++] = &s;
  table[n] = nullptr;
  return n;
}

// A minisymbol here is just a pointer to a full record, and the reported size is the step between
// list elements. The list comes from malloc and passes to the caller, but the records stay with
// the file. Even an empty table yields a list holding the closing null.
long zuk_read_minisymbols(Zuk_file* file, bool dynamic, void** minisyms, unsigned* size) {
  *minisyms = nullptr;
  *size = sizeof(Zuk_symbol*);
  if (dynamic && (!file->impl->elf || file->impl->dynsym_index < 0)) {
    zuk::set_error(zuk_error_no_symbols);
    return -1;
  }
  if (!zuk::load_symbols(file, dynamic)) return -1;
  std::vector<Zuk_symbol>& table = dynamic ? file->impl->dynsym : file->impl->symtab;
  auto** list = static_cast<Zuk_symbol**>(malloc((table.size() + 1) * sizeof(Zuk_symbol*)));
  if (!list) {
    zuk::set_error(zuk_error_no_memory);
    return -1;
  }
  long n = 0;
  for (Zuk_symbol& s : table) list[n++] = &s;
  list[n] = nullptr;
  *minisyms = list;
  return n;
}

Zuk_symbol* zuk_minisymbol_to_symbol(Zuk_file* file, bool dynamic, const void* minisym, Zuk_symbol* scratch) {
  // The argument points at an element of the list, not at a symbol, hence the extra dereference.
  // The closing null element is refused.
  Zuk_symbol* symbol = *static_cast<Zuk_symbol* const*>(minisym);
  if (!symbol) {
    zuk::set_error(zuk_error_bad_value);
    return nullptr;
  }
  return symbol;
}

// The new record belongs to the file and its address is handed out, so impl->synthetic must keep
// its elements in place as it grows.
Zuk_symbol* zuk_make_empty_symbol(Zuk_file* file) {
  file->impl->synthetic.emplace_back();
  Zuk_symbol* s = &file->impl->synthetic.back();
  s->file = file;
  s->name = "";
  s->section = &zuk_abs_section;
  return s;
}

// The order of the tests is the rule. Common, undefined and indirect sections decide before any
// flag, and IFUNC, weak and unique decide before the section letter. Only then does binding choose
// the case: a function in .text gives 't' when local and 'T' when global.
char zuk_symbol_class(const Zuk_symbol* symbol) {
  const Zuk_section* section = symbol->section;
  if (zuk_is_com_section(section)) return 'C';
  if (zuk_is_und_section(section)) {
    if (symbol->flags & ZUK_SYM_WEAK) return (symbol->flags & ZUK_SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (zuk_is_ind_section(section)) return 'I';
  if (symbol->flags & ZUK_SYM_IFUNC) return 'i';
  if (symbol->flags & ZUK_SYM_WEAK) return (symbol->flags & ZUK_SYM_OBJECT) ? 'V' : 'W';
  if (symbol->flags & ZUK_SYM_UNIQUE) return 'u';
  if (!(symbol->flags & (ZUK_SYM_GLOBAL | ZUK_SYM_LOCAL))) return '?';
  // A null section reaches this point without harm, since the section tests above only compare
  // addresses, and it gives '?', which toupper leaves unchanged.
  char c = zuk_is_abs_section(section) ? 'a' : section ? section_letter(section) : '?';
  if (symbol->flags & ZUK_SYM_GLOBAL) c = char(toupper(static_cast<unsigned char>(c)));
  return c;
}

void zuk_get_symbol_info(Zuk_file* file, const Zuk_symbol* symbol, Zuk_symbol_info* info) {
  *info = {};
  info->class_letter = zuk_symbol_class(symbol);
  info->value = zuk_is_und_section(symbol->section) ? 0 : zuk_symbol_address(symbol);
  info->name = symbol->name;
  // a.out stab symbols show their stab fields, with '-' for a class.
  const Zuk_file_impl* impl = file ? file->impl : nullptr;
  if (impl && impl->native == zuk::Native_format::aout && !impl->symtab.empty() && symbol >= &impl->symtab.front() &&
      symbol <= &impl->symtab.back()) {
    // The stab records run parallel to the static table, so the symbol's position in that table is
    // the index. The range test before it keeps out symbols that live elsewhere, such as synthetic
    // ones.
    const zuk::Aout_stab& stab = impl->aout_stabs[size_t(symbol - &impl->symtab.front())];
    info->stab_type = stab.type;
    info->stab_other = stab.other;
    info->stab_desc = stab.desc;
    if (stab.is_stab) {
      info->class_letter = '-';
      // A stab shows its raw value, replacing the address computed above.
      info->value = symbol->value;
      info->stab_name = zuk_get_stab_name(stab.type);
    }
  }
}

bool zuk_is_undefined_symclass(int symclass) { return symclass == 'U' || symclass == 'w' || symclass == 'v'; }

bool zuk_is_target_special_symbol(Zuk_file* file, const Zuk_symbol* symbol) {
  if (!file || !file->impl->elf || !symbol->name || symbol->name[0] != '$') return false;
  unsigned machine = file->impl->e_machine;
  const char* n = symbol->name;
  // The processor supplements' mapping symbols mark code and data runs.
  const char* letters = machine == EM_ARM ? "atd" : machine == EM_AARCH64 ? "xd" : machine == EM_RISCV ? "xd" : "";
  // The test of n[1] comes first because strchr also finds the terminating zero, and a bare "$"
  // would otherwise match. On ARM "$a" and "$d.12" qualify, but "$data" does not. For other
  // machines the empty letter list matches nothing.
  return n[1] && strchr(letters, n[1]) && (n[2] == 0 || n[2] == '.');
}

// Returns an empty string, not null, when there is no version to show, so callers can test the
// first character. The hidden flag is set on every path.
const char* zuk_get_symbol_version_string(Zuk_file* file, const Zuk_symbol* symbol, bool base_too, bool* hidden) {
  *hidden = false;
  if (!symbol->has_version || !file->impl->elf) return "";
  Zuk_file_impl* impl = file->impl;
  // The low 15 bits are the version index and the top bit marks a hidden version: 0x8003 is index
  // 3, hidden.
  unsigned index = symbol->elf_version & 0x7fff;
  *hidden = (symbol->elf_version & 0x8000) != 0;
  // Index 0 is a local symbol and index 1 the unversioned global base, which is looked up only on
  // request.
  if (index == 0 || (index == 1 && !base_too)) return "";
  // Definitions first, then the versions this object needs.
  for (size_t i = 0; i < impl->shdrs.size(); ++i) {
    const Elf_shdr& s = impl->shdrs[i];
    if (s.type != SHT_GNU_verdef && s.type != SHT_GNU_verneed) continue;
    uint64_t size, strsize = 0;
    const unsigned char* bytes = section_data(impl, uint32_t(i), &size);
    const unsigned char* strings = section_data(impl, s.link, &strsize);
    if (!bytes) continue;
    Byte_view v{bytes, size, impl->view.big};
    uint64_t at = 0;
    // Each entry moves forward by a non-zero step, so the walk ends; the
    // limit stops a table whose counts claim more than its bytes hold.
    for (uint64_t n = 0; n < s.info && n < size / 16 && v.contains(at, 16); ++n) {
      if (s.type == SHT_GNU_verdef) {
        uint64_t ndx = v.get(at + 4, 2), aux = v.get(at + 12, 4), next = v.get(at + 16, 4);
        // The auxiliary offset counts from the start of this entry. The first auxiliary record
        // carries the version's own name; any further ones name its parents and are not read.
        if (ndx == index && v.contains(at + aux, 8)) {
          const char* name = zuk::table_string(strings, strsize, v.get(at + aux, 4));
          if (name) return name;
        }
        if (next == 0) break;
        at += next;
      } else {
        // One entry stands for a needed library and heads a chain of cnt versions. Here aux is
        // already a position in the section, while next and the chain's steps are relative.
        uint64_t cnt = v.get(at + 2, 2), aux = at + v.get(at + 8, 4), next = v.get(at + 12, 4);
        for (uint64_t k = 0; k < cnt && v.contains(aux, 16); ++k) {
          if (v.get(aux + 6, 2) == (symbol->elf_version & 0x7fff)) {
            const char* name = zuk::table_string(strings, strsize, v.get(aux + 8, 4));
            *hidden = true;
            if (name) return name;
          }
          uint64_t step = v.get(aux + 12, 4);
          if (step == 0) break;
          aux += step;
        }
        if (next == 0) break;
        at += next;
      }
    }
  }
  return "";
}

// PLT layouts: the size of the header entry and of each later entry; entry
// i belongs to the i-th relocation of the PLT relocation section.
struct Plt_layout {
  unsigned machine;
  // Both sizes are in bytes.
  unsigned header, entry;
};
static const Plt_layout plt_layouts[] = {
    {EM_AARCH64, 32, 16},
    {EM_X86_64, 16, 16},
    {EM_386, 16, 16},
    {EM_ARM, 20, 12},
};

// Returns the number of symbols made, 0 when the file offers nothing to build them from, and -1 on
// an error. The result is one malloc block of record copies for the caller to free. Their names
// still point into impl->texts, so they must not be used after the file is gone.
long zuk_get_synthetic_symtab(Zuk_file* file, long count, Zuk_symbol** symbols, long dynamic_count,
                              Zuk_symbol** dynamic_symbols, Zuk_symbol** result) {
  *result = nullptr;
  Zuk_file_impl* impl = file->impl;
  if (!impl->elf || impl->dynsym_index < 0) return 0;
  const Plt_layout* layout = nullptr;
  for (const Plt_layout& l : plt_layouts)
    if (l.machine == impl->e_machine) layout = &l;
  if (!layout) return 0;
  if (!zuk::load_symbols(file, true)) return -1;
  // Where .plt.sec exists it holds the stubs that calls go to and has no header entry, so the
  // header stays 0. Only the plain .plt begins with one.
  Zuk_section* plt = zuk_get_section_by_name(file, ".plt.sec");
  unsigned header = 0;
  if (!plt) {
    plt = zuk_get_section_by_name(file, ".plt");
    header = layout->header;
  }
  if (!plt) return 0;
  // The PLT relocations: the dynamic relocation section named for them.
  int rel_index = -1;
  for (size_t i = 0; i < impl->shdrs.size(); ++i) {
    const Elf_shdr& s = impl->shdrs[i];
    const char* name = zuk::table_string(impl->shstrtab, impl->shstrtab_size, s.name);
    if ((s.type == SHT_RELA || s.type == SHT_REL) && s.link == uint32_t(impl->dynsym_index) && name &&
        (strcmp(name, ".rela.plt") == 0 || strcmp(name, ".rel.plt") == 0))
      rel_index = int(i);
  }
  if (rel_index < 0) return 0;
  const Elf_shdr& r = impl->shdrs[rel_index];
  uint64_t size;
  const unsigned char* bytes = section_data(impl, uint32_t(rel_index), &size);
  if (!bytes) {
    zuk::set_error(zuk_error_file_truncated);
    return -1;
  }
  // A relocation is an offset and an info word, plus an addend in the RELA form: three 8-byte
  // words make 24, two 4-byte words make 8.
  unsigned entsize = impl->is64 ? (r.type == SHT_RELA ? 24 : 16) : (r.type == SHT_RELA ? 12 : 8);
  Byte_view v{bytes, size, impl->view.big};
  std::vector<Zuk_symbol*> made;
  for (uint64_t i = 0; (i + 1) * entsize <= size; ++i) {
    // On x86-64, relocation 2 belongs to offset 16 + 2 * 16 = 48 in .plt, but to 32 in .plt.sec.
    uint64_t offset = header + i * layout->entry;
    if (offset >= plt->size) break;
    uint64_t info = v.get(i * entsize + (impl->is64 ? 8 : 4), impl->is64 ? 8 : 4);
    // The symbol index is the upper 32 bits of a 64-bit info word and the upper 24 bits of a
    // 32-bit one: 0x507 in a 32-bit file means symbol 5, type 7.
    uint64_t sym = impl->is64 ? info >> 32 : info >> 8;
    // An index equal to the table size is still valid, because the null symbol was left out and
    // symbol n sits at n - 1. Skipping keeps i counting, so later relocations still line up with
    // their PLT entries.
    if (sym > impl->dynsym.size()) continue;
    if (sym != 0) {
      impl->texts.push_back(std::string(impl->dynsym[sym - 1].name) + "@plt");
    } else {
      // An entry without a symbol (an IFUNC's, resolved at load time) is
      // named by the address its relocation gives.
      if (r.type != SHT_RELA) continue;
      char text[48];
      snprintf(text, sizeof text, "*ABS*+0x%llx@plt",
               static_cast<unsigned long long>(v.get(i * entsize + (impl->is64 ? 16 : 8), impl->is64 ? 8 : 4)));
      impl->texts.push_back(text);
    }
    impl->synthetic.emplace_back();
    Zuk_symbol* s = &impl->synthetic.back();
    s->file = file;
    s->name = impl->texts.back().c_str();
    s->section = plt;
    s->value = offset;
    s->flags = ZUK_SYM_SYNTHETIC | ZUK_SYM_GLOBAL | ZUK_SYM_FUNCTION;
    made.push_back(s);
  }
  if (made.empty()) return 0;
  auto* list = static_cast<Zuk_symbol*>(malloc(made.size() * sizeof(Zuk_symbol)));
  if (!list) {
    zuk::set_error(zuk_error_no_memory);
    return -1;
  }
  for (size_t i = 0; i < made.size(); ++i) list[i] = *made[i];
  *result = list;
  return long(made.size());
}

void zuk_print_symbol(Zuk_file* file, FILE* stream, const Zuk_symbol* symbol) {
  const Zuk_section* section = symbol->section;
  unsigned f = symbol->flags;
  zuk_fprintf_vma(file, stream, zuk_is_und_section(section) ? 0 : zuk_symbol_address(symbol));
  // The symbol's binding and kind as one letter each, as close to the
  // symbol table display of hexlens as one line allows.
  const char* bind = (f & ZUK_SYM_UNIQUE)  ? "UNIQUE"
                     : (f & ZUK_SYM_WEAK)  ? "WEAK"
                     : (f & ZUK_SYM_LOCAL) ? "LOCAL"
                                           : "GLOBAL";
  // IFUNC must be tested before FUNC, because read_table sets both flags for such a symbol.
  const char* kind = (f & ZUK_SYM_IFUNC)          ? "IFUNC"
                     : (f & ZUK_SYM_FUNCTION)     ? "FUNC"
                     : (f & ZUK_SYM_THREAD_LOCAL) ? "TLS"
                     : (f & ZUK_SYM_OBJECT)       ? "OBJECT"
                     : (f & ZUK_SYM_SECTION)      ? "SECTION"
                     : (f & ZUK_SYM_FILE)         ? "FILE"
                                                  : "NOTYPE";
  fprintf(stream, " %-6s %-7s %s\t", bind, kind, section ? section->name : "*unknown*");
  zuk_fprintf_vma(file, stream, zuk_is_com_section(section) ? symbol->value : symbol->elf_size);
  if (symbol->has_version && !(f & ZUK_SYM_SECTION)) {
    bool hidden;
    const char* version = zuk_get_symbol_version_string(file, symbol, false, &hidden);
    if (*version) fprintf(stream, hidden ? " (%s)" : " %s", version);
  }
  // The low two bits of elf_other are the visibility, 0 being the default and printing nothing.
  // The mask also keeps the index within these four strings.
  static const char* const visibility[] = {"", " .internal", " .hidden", " .protected"};
  fprintf(stream, "%s %s", visibility[symbol->elf_other & 3], symbol->name);
}
