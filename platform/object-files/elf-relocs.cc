// Relocations of ELF files for the object-file library: the REL and RELA
// sections of a section and the dynamic ones decoded into the library's
// records, their type records (the ABI name from the tool tables, and the
// field the type writes when it is a plain data relocation), and section
// contents with the data relocations applied, which is what the DWARF of a
// relocatable object needs before its offsets and addresses mean anything.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "platform/elf-tool-common/reloc-names.h"
#include "platform/object-files/object-file-internal.h"
#include "utility/elf-numbers.h"

namespace {

// The data relocations of each processor ABI: a field of SIZE bytes that
// receives S + A, or S + A - P when pc-relative. DWARF sections use nothing
// else, so these are the only types applied to section contents.
struct Data_reloc {
  unsigned machine;
  uint32_t type;
  unsigned size;
  bool pc_relative;
};
const Data_reloc data_relocs[] = {
    {EM_AARCH64, 257, 8, false}, {EM_AARCH64, 258, 4, false}, {EM_AARCH64, 259, 2, false}, {EM_AARCH64, 260, 8, true},
    {EM_AARCH64, 261, 4, true},  {EM_AARCH64, 262, 2, true},  {EM_X86_64, 1, 8, false},    {EM_X86_64, 2, 4, true},
    {EM_X86_64, 10, 4, false},   {EM_X86_64, 11, 4, false},   {EM_X86_64, 12, 2, false},   {EM_X86_64, 14, 1, false},
    {EM_X86_64, 24, 8, true},    {EM_386, 1, 4, false},       {EM_386, 2, 4, true},        {EM_386, 20, 2, false},
    {EM_386, 22, 1, false},      {EM_ARM, 2, 4, false},       {EM_ARM, 3, 4, true},        {EM_ARM, 5, 2, false},
    {EM_ARM, 8, 1, false},       {EM_PPC, 1, 4, false},       {EM_PPC, 26, 4, true},       {EM_PPC64, 1, 4, false},
    {EM_PPC64, 26, 4, true},     {EM_PPC64, 38, 8, false},    {EM_PPC64, 44, 8, true},     {EM_MIPS, 2, 4, false},
    {EM_MIPS, 18, 8, false},     {EM_S390, 4, 4, false},      {EM_S390, 5, 4, true},       {EM_S390, 22, 8, false},
    {EM_S390, 23, 8, true},      {EM_SPARC, 3, 4, false},     {EM_SPARC, 6, 4, true},      {EM_SPARC, 23, 4, false},
    {EM_SPARCV9, 3, 4, false},   {EM_SPARCV9, 6, 4, true},    {EM_SPARCV9, 23, 4, false},  {EM_SPARCV9, 32, 8, false},
    {EM_SPARCV9, 54, 8, false},  {EM_RISCV, 1, 4, false},     {EM_RISCV, 2, 8, false},     {EM_LOONGARCH, 1, 4, false},
    {EM_LOONGARCH, 2, 8, false},
};

unsigned abi_machine(unsigned machine) {
  // The later SPARC numbers share the V8 or V9 relocation ABI.
  if (machine == 18) return EM_SPARC;
  if (machine == 10) return EM_MIPS;
  return machine;
}

// One record per (machine, numbering, type) for the life of the process:
// relocations of every file point at them, and the map never moves their
// values. The numbering is the name table the object's header chooses, the
// same choice the ELF viewer makes, so that MSP430 objects of the extended
// ABI get their own names in both tools.
// COMPOSED marks the second or third type of a 64-bit MIPS entry: it names
// an operation on the first one's result, so it has no field of its own to
// fill and is never applied to section contents.
const Zuk_reloc_type* type_record(const Zuk_file_impl* impl, uint32_t type, bool composed = false) {
  static std::map<uint64_t, Zuk_reloc_type> records;
  unsigned machine = abi_machine(impl->e_machine);
  const elf_names::Reloc_name_table* names =
      elf_names::reloc_name_table_for_object(impl->e_machine, impl->e_flags, impl->osabi);
  const bool other_numbering = names != elf_names::reloc_name_table_for(impl->e_machine);
  uint64_t key = uint64_t(composed) << 63 | uint64_t(other_numbering) << 62 | uint64_t(machine) << 32 | type;
  auto found = records.find(key);
  if (found != records.end()) return &found->second;
  // A MIPS entry's name is that of its first type.
  Zuk_reloc_type record{type,
                        elf_names::reloc_type_name_for_object(impl->e_machine, impl->e_flags, impl->osabi,
                                                              machine == EM_MIPS ? type & 0xff : type),
                        0, false};
  for (const Data_reloc& d : data_relocs)
    if (!composed && d.machine == machine && d.type == type) {
      record.size = d.size;
      record.pc_relative = d.pc_relative;
    }
  return &records.emplace(key, record).first->second;
}

struct Raw_reloc {
  uint64_t offset;
  uint64_t symbol;
  uint32_t type;
  int64_t addend;
  bool has_addend;
};

// Entry I of relocation section S. The 64-bit MIPS entry splits r_info into
// a 32-bit symbol and four one-byte fields (the special symbol, then the
// third, second and first types), in either byte order.
Raw_reloc decode_reloc(const Zuk_file_impl* impl, const zuk::Byte_view& v, uint64_t e, bool rela) {
  Raw_reloc r{};
  r.has_addend = rela;
  if (impl->is64) {
    r.offset = v.get(e, 8);
    if (impl->e_machine == EM_MIPS) {
      r.symbol = v.get(e + 8, 4);
      r.type = uint32_t(v.get(e + 15, 1) | v.get(e + 14, 1) << 8 | v.get(e + 13, 1) << 16);
    } else {
      uint64_t info = v.get(e + 8, 8);
      r.symbol = info >> 32;
      r.type = uint32_t(info);
    }
    if (rela) r.addend = int64_t(v.get(e + 16, 8));
  } else {
    r.offset = v.get(e, 4);
    uint64_t info = v.get(e + 4, 4);
    r.symbol = info >> 8;
    r.type = uint32_t(info & 0xff);
    if (rela) r.addend = int64_t(int32_t(uint32_t(v.get(e + 8, 4))));
  }
  return r;
}

unsigned standard_entry(const Zuk_file_impl* impl, uint32_t type) {
  return impl->is64 ? (type == SHT_RELA ? 24 : 16) : (type == SHT_RELA ? 12 : 8);
}

// The relocation records of ELF section INDEX, appended to OUT. SYMBOLS are
// the table the symbol indices count into (index 1 is SYMBOLS[0]).
bool read_reloc_section(Zuk_file* file, unsigned index, Zuk_symbol** symbols, uint64_t symbol_count, uint64_t base,
                        std::vector<Zuk_reloc>* out) {
  Zuk_file_impl* impl = file->impl;
  const zuk::Elf_shdr& s = impl->shdrs[index];
  bool rela = s.type == SHT_RELA;
  uint64_t standard = standard_entry(impl, s.type);
  uint64_t entsize = s.entsize ? s.entsize : standard;
  if (entsize < standard) {
    zuk::set_error(zuk_error_bad_value);
    return false;
  }
  if (!impl->view.contains(s.offset, s.size)) {
    zuk::set_error(zuk_error_file_truncated);
    return false;
  }
  zuk::Byte_view v{impl->view.data + s.offset, s.size, impl->view.big};
  uint64_t count = s.size / entsize;
  out->reserve(out->size() + count);
  for (uint64_t i = 0; i < count; ++i) {
    Raw_reloc raw = decode_reloc(impl, v, i * entsize, rela);
    Zuk_reloc r{};
    r.address = raw.offset - base;
    r.addend = raw.addend;
    r.implicit_addend = !raw.has_addend;
    r.type = type_record(impl, raw.type);
    if (raw.symbol == 0 || !symbols) {
      r.symbol = &impl->abs_slot;
    } else if (raw.symbol <= symbol_count) {
      r.symbol = &symbols[raw.symbol - 1];
    } else {
      // An index past the table: the relocation is kept, against nothing.
      r.symbol = &impl->abs_slot;
    }
    if (impl->is64 && impl->e_machine == EM_MIPS) {
      // One 64-bit MIPS entry holds up to three types applied in turn to
      // the same place; each is a record of its own, the later ones against
      // no symbol, so that every listing shows all three.
      uint32_t second = (raw.type >> 8) & 0xff, third = (raw.type >> 16) & 0xff;
      // Only a lone first type is a plain data relocation the contents
      // reader may apply; a composed one is shown, not applied.
      r.type = type_record(impl, raw.type & 0xff, second != 0 || third != 0);
      out->push_back(r);
      if (second == 0 && third == 0) continue;
      for (uint32_t later : {second, third}) {
        Zuk_reloc extra{};
        extra.address = r.address;
        extra.implicit_addend = r.implicit_addend;
        extra.type = type_record(impl, later, true);
        extra.symbol = &impl->abs_slot;
        out->push_back(extra);
      }
      continue;
    }
    out->push_back(r);
  }
  return true;
}

}  // namespace

long zuk_get_reloc_upper_bound(Zuk_file* file, Zuk_section* section) {
  Zuk_file_impl* impl = file->impl;
  if ((!impl->elf && impl->native == zuk::Native_format::none) || section->owner != file) {
    zuk::set_error(zuk_error_invalid_operation);
    return -1;
  }
  // A format whose relocations are not read says so before any listing.
  if (!impl->elf && impl->native != zuk::Native_format::coff && section->reloc_count != 0) {
    zuk::set_error(zuk_error_relocations_unsupported);
    return -1;
  }
  return long((uint64_t(section->reloc_count) + 1) * sizeof(Zuk_reloc*));
}

long zuk_canonicalize_reloc(Zuk_file* file, Zuk_section* section, Zuk_reloc** relocs, Zuk_symbol** symbols) {
  Zuk_file_impl* impl = file->impl;
  if ((!impl->elf && impl->native == zuk::Native_format::none) || section->owner != file ||
      section->index >= impl->section_relocs.size()) {
    zuk::set_error(zuk_error_invalid_operation);
    return -1;
  }
  std::vector<Zuk_reloc>& list = impl->section_relocs[section->index];
  if (!impl->section_relocs_read[section->index] && !impl->elf) {
    if (!zuk::read_native_relocations(file, section, &list)) return -1;
    impl->section_relocs_read[section->index] = true;
  }
  if (!impl->section_relocs_read[section->index]) {
    if (!zuk::load_symbols(file, false)) return -1;
    impl->abs_slot = &impl->abs_symbol;
    // The records are kept with the file and handed out again to later
    // callers, so they point into the file's own table of symbol pointers,
    // never into the caller's array, which may be gone by then. The
    // caller's canonical table holds the same symbols in the same order.
    (void)symbols;
    Zuk_symbol** table = impl->symtab_ptrs.data();
    uint64_t base = (file->flags & ZUK_FILE_RELOCATABLE) ? 0 : section->vma;
    list.clear();
    for (size_t i = 1; i < impl->shdrs.size(); ++i) {
      const zuk::Elf_shdr& s = impl->shdrs[i];
      if ((s.type != SHT_REL && s.type != SHT_RELA) || s.info != section->elf_index ||
          int64_t(s.link) != impl->symtab_index || impl->symtab_index < 0)
        continue;
      if (!read_reloc_section(file, unsigned(i), table, impl->symtab.size(), base, &list)) return -1;
    }
    impl->section_relocs_read[section->index] = true;
  }
  // The bound handed out counted the entries the headers claim; never write
  // more than that.
  size_t n = std::min<size_t>(list.size(), section->reloc_count);
  for (size_t i = 0; i < n; ++i) relocs[i] = &list[i];
  relocs[n] = nullptr;
  return long(n);
}

long zuk_get_dynamic_reloc_upper_bound(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  if (!impl->elf || impl->dynsym_index < 0) {
    zuk::set_error(zuk_error_invalid_operation);
    return -1;
  }
  uint64_t count = 0;
  for (const zuk::Elf_shdr& s : impl->shdrs)
    if ((s.type == SHT_REL || s.type == SHT_RELA) && int64_t(s.link) == impl->dynsym_index)
      count += s.size / (s.entsize >= standard_entry(impl, s.type) ? s.entsize : standard_entry(impl, s.type));
  return long((count + 1) * sizeof(Zuk_reloc*));
}

long zuk_canonicalize_dynamic_reloc(Zuk_file* file, Zuk_reloc** relocs, Zuk_symbol** dynamic_symbols) {
  long bound = zuk_get_dynamic_reloc_upper_bound(file);
  if (bound < 0) return -1;
  Zuk_file_impl* impl = file->impl;
  if (!impl->dynamic_relocs_read) {
    if (!zuk::load_symbols(file, true)) return -1;
    impl->abs_slot = &impl->abs_symbol;
    // As for section relocations: the file's own pointers.
    (void)dynamic_symbols;
    Zuk_symbol** table = impl->dynsym_ptrs.data();
    impl->dynamic_relocs.clear();
    for (size_t i = 1; i < impl->shdrs.size(); ++i) {
      const zuk::Elf_shdr& s = impl->shdrs[i];
      if ((s.type == SHT_REL || s.type == SHT_RELA) && int64_t(s.link) == impl->dynsym_index &&
          !read_reloc_section(file, unsigned(i), table, impl->dynsym.size(), 0, &impl->dynamic_relocs))
        return -1;
    }
    impl->dynamic_relocs_read = true;
  }
  size_t n = std::min<size_t>(impl->dynamic_relocs.size(), size_t(bound) / sizeof(Zuk_reloc*) - 1);
  for (size_t i = 0; i < n; ++i) relocs[i] = &impl->dynamic_relocs[i];
  relocs[n] = nullptr;
  return long(n);
}

unsigned char* zuk_simple_get_relocated_section_contents(Zuk_file* file, Zuk_section* section, unsigned char* data,
                                                         Zuk_symbol** symbols) {
  unsigned char* out = data;
  if (!zuk_get_full_section_contents(file, section, &out)) return nullptr;
  if (!(file->flags & ZUK_FILE_RELOCATABLE) || !(section->flags & ZUK_SEC_RELOC)) return out;
  long bound = zuk_get_reloc_upper_bound(file, section);
  std::vector<Zuk_reloc*> relocs(bound > 0 ? size_t(bound) / sizeof(Zuk_reloc*) : 1);
  long count = bound < 0 ? -1 : zuk_canonicalize_reloc(file, section, relocs.data(), symbols);
  if (count < 0) {
    if (out != data) free(out);
    return nullptr;
  }
  bool big = file->impl->view.big;
  for (long i = 0; i < count; ++i) {
    const Zuk_reloc& r = *relocs[i];
    unsigned size = r.type->size;
    // A field outside the section is a damaged relocation: skipped, never
    // written.
    if (size == 0 || r.address > section->size || size > section->size - r.address) continue;
    unsigned char* field = out + r.address;
    const Zuk_symbol* symbol = r.symbol ? *r.symbol : nullptr;
    uint64_t s = symbol && !zuk_is_und_section(symbol->section) ? zuk_symbol_address(symbol) : 0;
    // REL entries keep their addend in the field itself.
    int64_t a = r.addend;
    if (r.implicit_addend) {
      uint64_t stored = big ? load_be_value(field, size) : load_le_value(field, size);
      a = size >= 8 ? int64_t(stored) : int64_t(stored << (64 - 8 * size)) >> (64 - 8 * size);
    }
    uint64_t value = s + uint64_t(a);
    if (r.type->pc_relative) value -= section->vma + r.address;
    if (big)
      store_be_value(field, value, size);
    else
      store_le_value(field, value, size);
  }
  return out;
}
