// The sections of a relocatable object that are not plain contents: link
// warnings, the split-stack notes, .eh_frame, and the names that keep a
// section alive under garbage collection.
#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/section-names.h"
#include "linker/input/relobj.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// Picks out special sections of an input object by name, or by scanning its raw section header
// table. The warning and split-stack handlers pass what they find to the symbol table or the
// object and return true when the name was theirs, so a false result leaves the section to the
// caller. The garbage-collection test looks at nothing but the name. The header search can be
// resumed from its last hit, and the .eh_frame check relies on that to get past sections of that
// name which do not qualify.
bool absorb_warning_section(Object* object, const char* name, unsigned int shndx, Global_symbol_table* symtab) {
  static const char prefix[] = ".gnu.warning.";
  if (!section_name_starts_with(name, prefix)) return false;
  // sizeof counts the prefix's terminating NUL, hence the - 1: ".gnu.warning.gets" gives "gets".
  // The result points into name, so it lives no longer than name does.
  const char* symbol = name + sizeof prefix - 1;
  uint64_t length;
  const unsigned char* contents = object->section_contents(shndx, &length, false);
  // An empty section warns with the symbol's own name; a non-empty one is
  // the text, up to its first NUL.
  std::string text = length == 0 ? std::string(symbol)
                                 : std::string(reinterpret_cast<const char*>(contents),
                                               strnlen(reinterpret_cast<const char*>(contents), length));
  symtab->record_symbol_warning(symbol, object, text);
  return true;
}

bool note_split_stack_marker(Object* object, const char* name) {
  // A cheap test that turns most names away before the string compares. An empty name stops at
  // name[0], so name[1] is not read past the end.
  if (name[0] != '.' || name[1] != 'n') return false;
  if (strcmp(name, ".note.GNU-split-stack") == 0) {
    object->set_uses_split_stack();
    return true;
  }
  if (strcmp(name, ".note.GNU-no-split-stack") == 0) {
    object->set_has_no_split_stack();
    return true;
  }
  return false;
}

// The entries are prefixes, so ".init" also keeps ".init_array" and ".note" keeps ".note.ABI-tag".
bool is_gc_root_section_name(const char* name) {
  static const char* const always[] = {".ctors", ".dtors",        ".note", ".init", ".fini", ".gcc_except_table",
                                       ".jcr",   ".preinit_array"};
  for (const char* prefix : always)
    if (section_name_starts_with(name, prefix)) return true;
  // Personality routines and the thread library's version string are
  // reached only through unwind tables or by name.
  if ((section_name_starts_with(name, ".text") || section_name_starts_with(name, ".data") ||
       section_name_starts_with(name, ".sdata") || section_name_starts_with(name, ".gnu.linkonce.d")) &&
      strstr(name, "personality") != nullptr)
    return true;
  return section_name_starts_with(name, ".rodata") && strstr(name, "nptl_version") != nullptr;
}

// Returns the next header called name, or null when there is none left. Pass null as previous for
// the first search, then the last result together with the same tables. Matching compares sh_name
// offsets, not strings: each place where the name occurs in names is tried against the whole
// header table.
template <int size, bool big_endian>
const unsigned char* find_section_header_by_name(const unsigned char* section_headers, unsigned int shnum,
                                                 const char* name, const char* names, uint64_t names_size,
                                                 const unsigned char* previous) {
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  if (names == nullptr || shnum == 0) return nullptr;
  // The NUL is part of the pattern, so ".eh_frame" does not match the start of ".eh_frame_hdr".
  size_t length = strlen(name) + 1;
  uint64_t offset;
  unsigned int first;
  if (previous != nullptr) {
    offset = elf::Shdr<size, big_endian>(previous).get_sh_name();
    // Resume just behind the previous hit: with 64-byte headers, a hit 192 bytes in is section 3
    // and the scan goes on at 4.
    first = static_cast<unsigned int>((previous - section_headers) / shdr_size) + 1;
  } else {
    const void* hit = memmem(names, names_size, name, length);
    if (hit == nullptr) return nullptr;
    offset = static_cast<const char*>(hit) - names;
    if (offset == 0) return section_headers;
    first = 1;
  }
  for (;;) {
    for (unsigned int i = first; i < shnum; ++i) {
      const unsigned char* p = section_headers + static_cast<size_t>(i) * shdr_size;
      if (elf::Shdr<size, big_endian>(p).get_sh_name() == offset) return p;
    }
    if (offset == 0) return nullptr;
    // The name may also occur as the tail of a longer one: try the next
    // occurrence of the bytes.
    uint64_t next = offset + length;
    // Stepping by the full length misses no occurrence, because one that began inside the last
    // would need a NUL before its own end. The bound also keeps names_size - next from wrapping.
    if (next >= names_size) return nullptr;
    const void* hit = memmem(names + next, names_size - next, name, length);
    if (hit == nullptr) return nullptr;
    offset = static_cast<const char*>(hit) - names;
    // A new string offset may belong to a header before the last hit, so the scan starts over.
    first = 1;
  }
}

// An object can hold several .eh_frame sections; one that is allocated and of an accepted type is
// enough.
template <int size, bool big_endian>
bool has_usable_eh_frame(const unsigned char* section_headers, unsigned int shnum, const char* names,
                         uint64_t names_size) {
  const unsigned char* p = nullptr;
  while ((p = find_section_header_by_name<size, big_endian>(section_headers, shnum, ".eh_frame", names, names_size,
                                                            p)) != nullptr) {
    elf::Shdr<size, big_endian> shdr(p);
    uint32_t type = shdr.get_sh_type();
    if ((type == elf::SHT_PROGBITS || type == 0x70000001u) && (shdr.get_sh_flags() & elf::SHF_ALLOC)) return true;
  }
  return false;
}

// The template bodies are in this source file, so callers elsewhere can link only against the
// class and byte-order pairs instantiated here.
#define QUARRY_INSTANTIATE(size, big_endian)                                                         \
  template const unsigned char* find_section_header_by_name<size, big_endian>(                       \
      const unsigned char*, unsigned int, const char*, const char*, uint64_t, const unsigned char*); \
  template bool has_usable_eh_frame<size, big_endian>(const unsigned char*, unsigned int, const char*, uint64_t);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
