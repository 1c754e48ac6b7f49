// The object formats besides ELF that dissect reads for their debugging
// records: COFF objects (i386, x86-64, ARM and AArch64 as Windows compilers
// write them), IEEE-695 objects and a.out objects. Each is read far enough
// to hand out its sections and symbols, with the native COFF view of every
// COFF symbol and the stab fields of a.out symbols, and the relocations of
// COFF sections; a.out relocations are counted but not read, and line
// numbers and private headers are ELF's only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/elf-tool-common/reloc-names.h"
#include "platform/object-files/object-file-internal.h"

namespace zuk {
namespace {

const char* intern_text(Zuk_file_impl* impl, std::string text) {
  impl->texts.push_back(std::move(text));
  return impl->texts.back().c_str();
}

Zuk_section* add_section(Zuk_file* file, const char* name, uint64_t flags, uint64_t vma, uint64_t size,
                         uint64_t offset) {
  Zuk_file_impl* impl = file->impl;
  Zuk_section s{};
  s.name = name;
  s.flags = flags;
  s.vma = vma;
  s.size = size;
  s.file_offset = offset;
  s.owner = file;
  s.elf_index = ~0u;
  impl->section_store.push_back(s);
  return &impl->section_store.back();
}

// Every section is in place: the records the file hands out are fixed.
void finish_sections(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  for (size_t i = 0; i < impl->section_store.size(); ++i) impl->section_store[i].index = unsigned(i);
  impl->decompressed.resize(impl->section_store.size());
  impl->section_relocs.resize(impl->section_store.size());
  impl->section_relocs_read.assign(impl->section_store.size(), true);
  impl->native_relocations.resize(impl->section_store.size());
  for (size_t i = 0; i < impl->section_store.size(); ++i)
    if (impl->section_store[i].reloc_count != 0) impl->section_relocs_read[i] = false;
  file->sections = impl->section_store.data();
  file->section_count = unsigned(impl->section_store.size());
}

// ---- COFF ---------------------------------------------------------------------

constexpr unsigned coff_header_size = 20, coff_section_size = 40, coff_symbol_size = 18, coff_reloc_size = 10;
// A section with more relocations than the 16-bit count holds sets this
// flag and the count to 0xffff, and keeps the real count, its own record
// included, in the address field of its first record.
constexpr uint64_t coff_relocation_overflow = 0x01000000;

bool read_coff(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  const Byte_view& v = impl->view;
  if (v.size < coff_header_size) return false;
  const char* target = nullptr;
  switch (v.get(0, 2)) {
    case 0x14c:
      target = "pe-i386";
      break;
    case 0x8664:
      target = "pe-x86-64";
      break;
    case 0x1c4:
      target = "pe-arm-little";
      break;
    case 0xaa64:
      target = "pe-aarch64-little";
      break;
    default:
      return false;
  }
  const uint64_t nsections = v.get(2, 2), symtab = v.get(8, 4), nsyms = v.get(12, 4), optional = v.get(16, 2);
  // An object has no optional header; a stray match of two magic bytes
  // rarely has its section table inside the file as well.
  const uint64_t sections_at = coff_header_size + optional;
  if (nsections == 0 || !v.contains(sections_at, nsections * coff_section_size)) return false;
  if (nsyms && (symtab == 0 || nsyms > v.size / coff_symbol_size || !v.contains(symtab, nsyms * coff_symbol_size)))
    return false;
  // The string table follows the symbols; its first word is its size.
  const unsigned char* strings = nullptr;
  uint64_t strings_size = 0;
  const uint64_t strings_at = symtab + nsyms * coff_symbol_size;
  if (nsyms && v.contains(strings_at, 4)) {
    strings_size = v.get(strings_at, 4);
    if (strings_size < 4 || !v.contains(strings_at, strings_size)) strings_size = 0;
    strings = v.data + strings_at;
  }
  auto long_name = [&](uint64_t offset) -> const char* {
    if (!strings || offset < 4) return nullptr;
    return table_string(strings, strings_size, offset);
  };
  file->target = zuk_find_target(target);
  impl->native = Native_format::coff;
  const uint64_t machine = v.get(0, 2);
  if (machine == 0x8664) impl->arch_override = zuk_lookup_arch(zuk_arch_i386, zuk_mach_x86_64);
  if (machine == 0x14c) impl->arch_override = zuk_lookup_arch(zuk_arch_i386, zuk_mach_i386_i386);
  impl->coff_machine = unsigned(machine);
  std::vector<Native_relocations> relocations;
  for (uint64_t i = 0; i < nsections; ++i) {
    const uint64_t at = sections_at + i * coff_section_size;
    std::string name(reinterpret_cast<const char*>(v.data + at),
                     strnlen(reinterpret_cast<const char*>(v.data + at), 8));
    if (name.size() > 1 && name[0] == '/') {
      const char* full = long_name(strtoull(name.c_str() + 1, nullptr, 10));
      name = full ? full : name;
    }
    const uint64_t vma = v.get(at + 12, 4), raw_size = v.get(at + 16, 4), raw_at = v.get(at + 20, 4);
    const uint64_t characteristics = v.get(at + 36, 4);
    uint64_t flags = 0;
    if (characteristics & 0x20) flags |= ZUK_SEC_CODE | ZUK_SEC_ALLOC | ZUK_SEC_LOAD;
    if (characteristics & 0x40) flags |= ZUK_SEC_DATA | ZUK_SEC_ALLOC | ZUK_SEC_LOAD;
    if (characteristics & 0x80) flags |= ZUK_SEC_ALLOC;
    if (!(characteristics & 0x80000000)) flags |= ZUK_SEC_READONLY;
    if (characteristics & 0x1000) flags |= ZUK_SEC_LINK_ONCE;
    if ((characteristics & 0x800) || name.compare(0, 6, ".debug") == 0) flags |= ZUK_SEC_DEBUGGING;
    // Bytes that do not lie in the file are not handed out as contents.
    if (raw_at != 0 && raw_size != 0) {
      if (!v.contains(raw_at, raw_size)) {
        set_error(zuk_error_file_truncated);
        return false;
      }
      flags |= ZUK_SEC_HAS_CONTENTS;
    }
    // Records that do not lie in the file are refused when read, not here:
    // the sections and symbols are still shown.
    Native_relocations records{v.get(at + 24, 4), v.get(at + 32, 2)};
    if ((characteristics & coff_relocation_overflow) && records.count == 0xffff &&
        v.contains(records.offset, coff_reloc_size) && v.get(records.offset, 4) != 0) {
      records.count = v.get(records.offset, 4) - 1;
      records.offset += coff_reloc_size;
    }
    Zuk_section* s = add_section(file, intern_text(impl, name), flags, vma, raw_size, raw_at);
    if (unsigned align = unsigned(characteristics >> 20) & 0xf) s->align_power = align - 1;
    if (records.count != 0) {
      file->flags |= ZUK_FILE_RELOCATABLE;
      s->flags |= ZUK_SEC_RELOC;
      s->reloc_count = unsigned(records.count);
    }
    relocations.push_back(records);
  }
  finish_sections(file);
  impl->native_relocations = std::move(relocations);

  // Symbols, each with its auxiliary entries decoded in the common layout.
  impl->symtab.reserve(size_t(nsyms));
  impl->coff_symbol_of_slot.assign(size_t(nsyms), -1);
  for (uint64_t i = 0; i < nsyms;) {
    impl->coff_symbol_of_slot[size_t(i)] = int64_t(impl->symtab.size());
    const uint64_t at = symtab + i * coff_symbol_size;
    const unsigned char* e = v.data + at;
    const char* name;
    if (v.get(at, 4) == 0) {
      name = long_name(v.get(at + 4, 4));
      if (!name) name = "";
    } else {
      name = intern_text(impl,
                         std::string(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8)));
    }
    // A file symbol's name is the source file's, in its auxiliary entries.
    if (e[16] == 103 && e[17] > 0 && i + 1 < nsyms) {
      const uint64_t aux_bytes = std::min<uint64_t>(e[17], nsyms - i - 1) * coff_symbol_size;
      const char* text = reinterpret_cast<const char*>(e + coff_symbol_size);
      name = intern_text(impl, std::string(text, strnlen(text, size_t(aux_bytes))));
    }
    const uint64_t value = v.get(at + 8, 4);
    const int16_t section_number = int16_t(v.get(at + 12, 2));
    const unsigned type = unsigned(v.get(at + 14, 2));
    const int storage_class = e[16];
    const unsigned aux_count = std::min<uint64_t>(e[17], nsyms - i - 1);
    impl->coff_aux.emplace_back();
    std::vector<Zuk_coff_auxent>& aux = impl->coff_aux.back();
    for (unsigned a = 0; a < aux_count; ++a) {
      const uint64_t x = at + (a + 1) * coff_symbol_size;
      Zuk_coff_auxent entry{};
      entry.tag_index = long(v.get(x, 4));
      entry.function_size = long(v.get(x + 4, 4));
      entry.line = long(v.get(x + 4, 2));
      entry.size = long(v.get(x + 6, 2));
      for (int d = 0; d < 4; ++d) entry.dimensions[d] = static_cast<unsigned short>(v.get(x + 8 + 2 * d, 2));
      entry.end_index = long(v.get(x + 12, 4));
      // A function's entry holds its code size where others hold a size
      // and line.
      if (((type >> 4) & 3) == 2) entry.size = entry.function_size;
      aux.push_back(entry);
    }
    Zuk_symbol s{};
    s.file = file;
    s.name = name;
    s.value = value;
    if (section_number > 0 && uint64_t(section_number) <= nsections) {
      s.section = &impl->section_store[size_t(section_number - 1)];
    } else if (section_number == 0) {
      s.section = (storage_class == 2 && value != 0) ? &zuk_com_section : &zuk_und_section;
    } else {
      s.section = &zuk_abs_section;
    }
    switch (storage_class) {
      case 2:
        s.flags = s.section == &zuk_und_section ? 0 : ZUK_SYM_GLOBAL;
        break;
      case 105:
      case 127:
        s.flags = ZUK_SYM_WEAK;
        break;
      case 103:
        s.flags = ZUK_SYM_FILE | ZUK_SYM_DEBUGGING | ZUK_SYM_LOCAL;
        break;
      case 3:
        s.flags = ZUK_SYM_LOCAL;
        if (type == 0 && value == 0 && aux_count > 0 && section_number > 0) s.flags |= ZUK_SYM_SECTION;
        break;
      default:
        s.flags = ZUK_SYM_LOCAL | ZUK_SYM_DEBUGGING;
        break;
    }
    if (((type >> 4) & 3) == 2) s.flags |= ZUK_SYM_FUNCTION;
    impl->coff_native.push_back(
        {storage_class, type, value, int(aux.size()), aux.empty() ? nullptr : aux.data(), nullptr});
    s.coff = &impl->coff_native.back();
    impl->symtab.push_back(s);
    i += 1 + aux_count;
  }
  return true;
}

// ---- IEEE-695 ------------------------------------------------------------------

// Reads an IEEE number: a byte below 0x80 is itself, 0x80+n is followed by
// n bytes, most significant first.
bool ieee_number(const Byte_view& v, uint64_t* at, uint64_t* value) {
  if (*at >= v.size) return false;
  unsigned char c = v.data[(*at)++];
  if (c < 0x80) {
    *value = c;
    return true;
  }
  unsigned n = c - 0x80;
  if (n > 8 || !v.contains(*at, n)) return false;
  *value = 0;
  for (unsigned i = 0; i < n; ++i) *value = (*value << 8) | v.data[(*at)++];
  return true;
}

bool ieee_id(const Byte_view& v, uint64_t* at, std::string* text) {
  if (*at >= v.size) return false;
  unsigned n = v.data[(*at)++];
  if (n > 0x7f || !v.contains(*at, n)) return false;
  text->assign(reinterpret_cast<const char*>(v.data + *at), n);
  *at += n;
  return true;
}

zuk_architecture ieee_processor_arch(const std::string& name) {
  if (name.compare(0, 2, "68") == 0 || name == "m68k") return zuk_arch_m68k;
  if (name == "i386" || name == "80386") return zuk_arch_i386;
  return zuk_arch_unknown;
}

// Module begin (0xE0 processor module), then section type, size and
// address records, then the debugging part from its first block begin
// (0xF8) to the module end (0xE1) that closes the file.
bool read_ieee(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  const Byte_view& v = impl->view;
  if (v.size < 4 || v.data[0] != 0xe0 || v.data[v.size - 1] != 0xe1) return false;
  uint64_t at = 1;
  std::string processor, module;
  if (!ieee_id(v, &at, &processor) || !ieee_id(v, &at, &module)) return false;
  struct Part {
    std::string name;
    uint64_t size = 0, address = 0;
  };
  std::vector<Part> parts;
  uint64_t debug_at = 0;
  while (at < v.size - 1) {
    unsigned char c = v.data[at];
    if (c == 0xf8) {
      debug_at = at;
      break;
    }
    ++at;
    uint64_t index = 0, value = 0;
    if (c == 0xec) {  // address descriptor: bits per unit, units per address, byte order
      if (!ieee_number(v, &at, &value) || !ieee_number(v, &at, &value) || at >= v.size) return false;
      impl->view.big = v.data[at++] != 0xcc;
      continue;
    }
    if (c == 0xe6) {  // section type: index, type letter, name
      if (!ieee_number(v, &at, &index) || at >= v.size) return false;
      ++at;
      std::string name;
      if (!ieee_id(v, &at, &name) || index == 0 || index > 256) return false;
      if (parts.size() < index) parts.resize(size_t(index));
      parts[size_t(index - 1)].name = name;
      continue;
    }
    if (c == 0xe2 && at < v.size && (v.data[at] == 0xd3 || v.data[at] == 0xcc)) {  // section size, address
      const bool size = v.data[at++] == 0xd3;
      if (!ieee_number(v, &at, &index) || !ieee_number(v, &at, &value) || index == 0 || index > parts.size())
        return false;
      (size ? parts[size_t(index - 1)].size : parts[size_t(index - 1)].address) = value;
      continue;
    }
    return false;
  }
  file->target = zuk_find_target("ieee");
  impl->native = Native_format::ieee;
  zuk_architecture arch = ieee_processor_arch(processor);
  if (arch != zuk_arch_unknown) impl->arch_override = zuk_lookup_arch(arch, 0);
  for (const Part& p : parts)
    add_section(file, intern_text(impl, p.name.empty() ? ".unnamed" : p.name), ZUK_SEC_ALLOC, p.address, p.size, 0);
  if (debug_at) {
    add_section(file, ".debug", ZUK_SEC_HAS_CONTENTS | ZUK_SEC_DEBUGGING, 0, v.size - 1 - debug_at, debug_at);
  }
  finish_sections(file);
  return true;
}

// ---- a.out -------------------------------------------------------------------------

// The relocatable a.out of 32-bit machines: OMAGIC, NMAGIC or ZMAGIC in the
// low half of the first word (either byte order), a 32-byte header, text
// and data, their relocations, then the symbols (12 bytes each) and the
// string table, whose first word is its size.
bool read_aout(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  Byte_view& v = impl->view;
  if (v.size < 32) return false;
  bool big = false;
  auto magic_of = [&](bool b) {
    Byte_view w{v.data, v.size, b};
    return w.get(0, 4) & 0xffff;
  };
  uint64_t magic = magic_of(false);
  if (magic != 0407 && magic != 0410 && magic != 0413) {
    big = true;
    magic = magic_of(true);
    if (magic != 0407 && magic != 0410 && magic != 0413) return false;
  }
  Byte_view w{v.data, v.size, big};
  const uint64_t text = w.get(4, 4), data = w.get(8, 4), bss = w.get(12, 4), syms = w.get(16, 4);
  const uint64_t trsize = w.get(24, 4), drsize = w.get(28, 4);
  const uint64_t text_at = magic == 0413 ? 0 : 32;
  const uint64_t symbols_at = 32 + text + data + trsize + drsize;
  // All of it must lie in the file, or this is not an a.out object.
  if (text > v.size || data > v.size || trsize > v.size || drsize > v.size || syms % 12 != 0 ||
      !v.contains(32, text + data + trsize + drsize) || !v.contains(symbols_at, syms))
    return false;
  const uint64_t strings_at = symbols_at + syms;
  uint64_t strings_size = v.contains(strings_at, 4) ? w.get(strings_at, 4) : 0;
  if (!v.contains(strings_at, strings_size)) return false;
  v.big = big;
  file->target = zuk_find_target(big ? "a.out-big" : "a.out-little");
  impl->native = Native_format::aout;
  add_section(file, ".text", ZUK_SEC_ALLOC | ZUK_SEC_LOAD | ZUK_SEC_CODE | ZUK_SEC_HAS_CONTENTS | ZUK_SEC_READONLY, 0,
              text, text_at);
  add_section(file, ".data", ZUK_SEC_ALLOC | ZUK_SEC_LOAD | ZUK_SEC_DATA | ZUK_SEC_HAS_CONTENTS, text, data, 32 + text);
  add_section(file, ".bss", ZUK_SEC_ALLOC, text + data, bss, 0);
  // The relocations are counted, so that a listing of them is refused
  // rather than shown empty.
  for (auto [index, bytes] : {std::pair<size_t, uint64_t>{0, trsize}, {1, drsize}}) {
    if (bytes == 0) continue;
    impl->section_store[index].flags |= ZUK_SEC_RELOC;
    impl->section_store[index].reloc_count = unsigned(std::max<uint64_t>(bytes / 8, 1));
  }
  finish_sections(file);
  Zuk_section* sections[3] = {&impl->section_store[0], &impl->section_store[1], &impl->section_store[2]};
  const unsigned char* strings = v.data + strings_at;
  for (uint64_t at = symbols_at; at < symbols_at + syms; at += 12) {
    const uint64_t strx = w.get(at, 4);
    const unsigned char type = v.data[at + 4];
    const char other = char(v.data[at + 5]);
    const short desc = short(w.get(at + 6, 2));
    const uint64_t value = w.get(at + 8, 4);
    const char* name = strx == 0 ? "" : table_string(strings, strings_size, strx);
    Zuk_symbol s{};
    s.file = file;
    s.name = name ? name : "";
    Aout_stab stab{type, other, desc, (type & 0xe0) != 0};
    if (stab.is_stab) {
      s.flags = ZUK_SYM_DEBUGGING | ZUK_SYM_LOCAL;
      s.section = &zuk_abs_section;
      s.value = value;
    } else {
      s.flags = (type & 1) ? ZUK_SYM_GLOBAL : ZUK_SYM_LOCAL;
      switch (type & 0x1e) {
        case 0x4:
          s.section = sections[0];
          break;
        case 0x6:
          s.section = sections[1];
          break;
        case 0x8:
          s.section = sections[2];
          break;
        case 0x2:
          s.section = &zuk_abs_section;
          break;
        default:
          s.section = (value != 0 && (type & 1)) ? &zuk_com_section : &zuk_und_section;
          if (s.section == &zuk_und_section) s.flags = 0;
          break;
      }
      // a.out symbol values are addresses; ours are section offsets.
      s.value = value - (s.section->owner == file ? s.section->vma : 0);
    }
    impl->symtab.push_back(s);
    impl->aout_stabs.push_back(stab);
  }
  return true;
}

}  // namespace

namespace {

// One record per (machine, type) for the life of the process, as for ELF.
// No COFF type is applied to section contents: the debugging sections of a
// COFF object are shown as stored.
const Zuk_reloc_type* coff_type_record(unsigned machine, unsigned type) {
  static std::map<uint64_t, Zuk_reloc_type> records;
  const uint64_t key = uint64_t(machine) << 32 | type;
  auto found = records.find(key);
  if (found != records.end()) return &found->second;
  return &records.emplace(key, Zuk_reloc_type{type, elf_names::coff_reloc_type_name(machine, type), 0, false})
              .first->second;
}

}  // namespace

bool read_native_relocations(Zuk_file* file, const Zuk_section* section, std::vector<Zuk_reloc>* out) {
  Zuk_file_impl* impl = file->impl;
  if (impl->native != Native_format::coff) {
    set_error(zuk_error_relocations_unsupported);
    return false;
  }
  const Native_relocations& records = impl->native_relocations[section->index];
  const Byte_view& v = impl->view;
  if (records.count > v.size / coff_reloc_size || !v.contains(records.offset, records.count * coff_reloc_size)) {
    set_error(zuk_error_file_truncated);
    return false;
  }
  impl->abs_slot = &impl->abs_symbol;
  out->clear();
  out->reserve(size_t(records.count));
  for (uint64_t i = 0; i < records.count; ++i) {
    const uint64_t at = records.offset + i * coff_reloc_size;
    Zuk_reloc r{};
    r.address = v.get(at, 4);
    // COFF keeps every addend in the field the relocation applies to.
    r.implicit_addend = true;
    r.type = coff_type_record(impl->coff_machine, unsigned(v.get(at + 8, 2)));
    // An index past the table or at an auxiliary entry names no symbol.
    const uint64_t slot = v.get(at + 4, 4);
    const int64_t symbol = slot < impl->coff_symbol_of_slot.size() ? impl->coff_symbol_of_slot[size_t(slot)] : -1;
    r.symbol =
        symbol >= 0 && size_t(symbol) < impl->symtab_ptrs.size() ? &impl->symtab_ptrs[size_t(symbol)] : &impl->abs_slot;
    out->push_back(r);
  }
  return true;
}

bool read_other_format(Zuk_file* file) {
  set_error(zuk_error_none);
  if (read_coff(file) || read_ieee(file) || read_aout(file)) {
    file->impl->symtab_read = true;
    if (!file->impl->symtab.empty()) file->flags |= ZUK_FILE_SYMBOLS;
    for (Zuk_symbol& s : file->impl->symtab) file->impl->symtab_ptrs.push_back(&s);
    return true;
  }
  if (zuk_get_error() != zuk_error_file_truncated) set_error(zuk_error_file_not_recognized);
  // A partial reading leaves nothing behind for the next attempt.
  file->impl->section_store.clear();
  file->impl->symtab.clear();
  file->sections = nullptr;
  file->section_count = 0;
  return false;
}

// An IEEE-695 object: the module header, one type, size and address record
// per section, and the ".debug" section's records as the debugging part.
bool write_ieee(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  std::string out;
  auto number = [&](uint64_t v) {
    if (v < 0x80) {
      out += char(v);
      return;
    }
    int n = 0;
    for (uint64_t x = v; x; x >>= 8) ++n;
    out += char(0x80 + n);
    for (int i = n - 1; i >= 0; --i) out += char(v >> (8 * i));
  };
  auto id = [&](const std::string& text) {
    out += char(std::min<size_t>(text.size(), 0x7f));
    out.append(text, 0, 0x7f);
  };
  std::string module = impl->name;
  if (size_t slash = module.rfind('/'); slash != std::string::npos) module.erase(0, slash + 1);
  if (size_t dot = module.rfind('.'); dot != std::string::npos && dot > 0) module.erase(dot);
  out += char(0xe0);
  id(zuk_get_arch(file) == zuk_arch_m68k ? "68000" : "unknown");
  id(module);
  out += char(0xec);
  number(8);
  number(4);
  out += char(zuk_big_endian(file) ? 0xcd : 0xcc);
  const Zuk_section* debug = nullptr;
  unsigned index = 0;
  for (const Zuk_section& s : impl->section_store) {
    if (strcmp(s.name, ".debug") == 0) {
      debug = &s;
      continue;
    }
    ++index;
    out += char(0xe6);
    number(index);
    out += char((s.flags & ZUK_SEC_CODE) ? 0xc3 : 0xc4);  // 'C' code, 'D' data
    id(s.name);
    out += char(0xe2);
    out += char(0xd3);
    number(index);
    number(s.size);
    out += char(0xe2);
    out += char(0xcc);
    number(index);
    number(s.vma);
  }
  if (debug && debug->contents) out.append(reinterpret_cast<const char*>(debug->contents), size_t(debug->size));
  out += char(0xe1);
  int fd = open(impl->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    set_error(zuk_error_system_call);
    return false;
  }
  bool ok = write(fd, out.data(), out.size()) == ssize_t(out.size());
  if (!ok) set_error(zuk_error_system_call);
  close(fd);
  return ok;
}

}  // namespace zuk
