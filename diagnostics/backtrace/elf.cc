// Reading ELF files for libstackwalk: the executable and every loaded shared
// object give their symbol tables and hand their debug sections to the DWARF
// reader. Every offset, size and index comes from a file that may be damaged
// and is checked before it is used.
// The tree's ELF numbers come before <link.h>: the system's ELF header it
// pulls in defines the same names as macros, which would otherwise eat the
// declarations; after it the macros stand for the same values.
#include "utility/elf-numbers.h"

#include <link.h>

#include <cstring>

#include "diagnostics/backtrace/stackwalk-internal.h"

using namespace diagnostics_backtrace;

// Gives a stackwalk_state two kinds of lookup from ELF files: sorted symbol tables that map an
// address to a name, and debug sections passed to dwarf_add for files and lines.
// stackwalk_initialize reads the executable through elf_add, then has dl_iterate_phdr run
// phdr_callback, which calls elf_add for the loaded objects with their load addresses. Each symbol
// table is chained onto state->syminfo_data, which elf_symbol_lookup walks. A position-independent
// executable is put off until the iteration supplies its address. Names are not copied, so their
// file mapping is kept after a successful read.
struct elf_symbol {
  const char* name;
  uintptr_t address;
  size_t size;
};

// The struct and its symbols share one allocation, with the array directly behind the struct. The
// array is sorted before the table is linked, and afterwards only next changes.
struct elf_symbol_table {
  elf_symbol_table* next;
  elf_symbol* symbols;
  size_t count;
};

namespace {

constexpr unsigned char elf_magic[4] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
// Sizes of the 64-bit file header, section header and symbol entry. Records are decoded by byte
// offset, so the last two also serve as the stride between entries.
constexpr size_t ehdr_size = 64, shdr_size = 64, sym_size = 24;

// Fixed-size fields in the file's byte order.
struct field_reader {
  bool big;
  // Builds the value from its least significant byte up, so neither the host's byte order nor
  // alignment matters. The bytes 12 34 read with width 2 give 0x1234 when big is set and 0x3412
  // when it is not. The width must not exceed 8.
  uint64_t read(const void* at, int width) const {
    const auto* p = static_cast<const unsigned char*>(at);
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[big ? width - 1 - i : i]) << (8 * i);
    return v;
  }
};

// A copy in host byte order, so it stays usable after the view it was read from is released;
// elf_add depends on this for symtab and strtab.
struct section_header {
  uint32_t name, type;
  uint64_t flags, offset, size;
  uint32_t link;
};

// Needs 64 readable bytes at p. Bytes 16 to 23 hold the section's address, which is not used here,
// hence the jump from 8 to 24.
section_header read_section_header(const field_reader& r, const unsigned char* p) {
  return {static_cast<uint32_t>(r.read(p, 4)),
          static_cast<uint32_t>(r.read(p + 4, 4)),
          r.read(p + 8, 8),
          r.read(p + 24, 8),
          r.read(p + 32, 8),
          static_cast<uint32_t>(r.read(p + 40, 4))};
}

// The values index debug_section_names and the offset, size and pointer arrays in elf_add, so a
// new entry needs its name at the same position.
enum debug_section { debug_info, debug_line, debug_abbrev, debug_ranges, debug_str, debug_section_count };
constexpr const char* debug_section_names[debug_section_count] = {".debug_info", ".debug_line", ".debug_abbrev",
                                                                  ".debug_ranges", ".debug_str"};

// Compares instead of subtracting, because the difference of two addresses may not fit an int.
// Symbols at the same address end up in no particular order.
int symbol_compare(const void* a, const void* b) {
  auto* x = static_cast<const elf_symbol*>(a);
  auto* y = static_cast<const elf_symbol*>(b);
  return x->address < y->address ? -1 : x->address > y->address ? 1 : 0;
}

// The range is half open: a symbol at 0x1000 with size 0x20 matches 0x101f but not 0x1020. A
// symbol of size 0 never matches.
int symbol_search(const void* key, const void* entry) {
  uintptr_t pc = *static_cast<const uintptr_t*>(key);
  auto* sym = static_cast<const elf_symbol*>(entry);
  if (pc < sym->address) return -1;
  if (pc >= sym->address + sym->size) return 1;
  return 0;
}

// Binary search over the half-open range from low to high. With 5 symbols it tries index 2, and if
// pc lies above that one, index 4 next. An empty table gives null at once.
const elf_symbol* find_symbol(const elf_symbol_table* table, uintptr_t pc) {
  size_t low = 0, high = table->count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    int c = symbol_search(&pc, &table->symbols[mid]);
    if (c == 0) return &table->symbols[mid];
    if (c < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

// The first table with a match wins. A pc that no table covers still gets one callback, with a
// null name and zeros, and is not treated as an error.
void elf_symbol_lookup(stackwalk_state* state, uintptr_t pc, stackwalk_syminfo_callback callback,
                       stackwalk_error_callback error_callback, void* data) {
  for (elf_symbol_table* table = stackwalk_load(state, &state->syminfo_data); table != nullptr;
       table = stackwalk_load(state, &table->next)) {
    if (const elf_symbol* sym = find_symbol(table, pc)) {
      callback(data, pc, sym->name, sym->address, sym->size);
      return;
    }
  }
  callback(data, pc, nullptr, 0, 0);
}

// Reports through error_callback alone; callback is not run. The -1 sets missing data apart from
// the 0 used for malformed files.
void elf_no_symbols(stackwalk_state* state, uintptr_t pc, stackwalk_syminfo_callback callback,
                    stackwalk_error_callback error_callback, void* data) {
  error_callback(data, "no symbol table in ELF executable", -1);
}

int elf_no_debug_info(stackwalk_state* state, uintptr_t pc, stackwalk_full_callback callback,
                      stackwalk_error_callback error_callback, void* data) {
  // The frame is still worth its pc: a caller that prints a backtrace of a
  // stripped program shows the addresses instead of dropping every frame.
  error_callback(data, "no debug info in ELF executable", -1);
  return callback(data, pc, nullptr, 0, nullptr);
}

// Appends at the tail so that the tables are searched in the order the
// objects were read; readers of a threaded state only ever see whole nodes.
void add_symbol_table(stackwalk_state* state, elf_symbol_table* table) {
  if (!state->threaded) {
    elf_symbol_table** link = &state->syminfo_data;
    while (*link != nullptr) link = &(*link)->next;
    *link = table;
    return;
  }
  for (;;) {
    elf_symbol_table** link = &state->syminfo_data;
    for (;;) {
      elf_symbol_table* next = __atomic_load_n(link, __ATOMIC_SEQ_CST);
      if (next == nullptr) break;
      link = &next->next;
    }
    elf_symbol_table* expected = nullptr;
    // Succeeds only while the tail link is still null. If another thread appended first, the walk
    // restarts from the head and finds the new tail, so neither table is lost. Readers may follow
    // the link at once, so the table must be complete before this call.
    if (__atomic_compare_exchange_n(link, &expected, table, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return;
  }
}

struct elf_add_views {
  stackwalk_view header{}, sections{}, names{}, symbols{}, strings{}, debug{};
};

// Works at any stage of elf_add: stackwalk_release_view skips a view with a null base and clears
// the ones it unmaps, so releasing a view early does no harm here.
void release_all(stackwalk_state* state, elf_add_views& v, stackwalk_error_callback error_callback, void* data) {
  stackwalk_release_view(state, &v.header, error_callback, data);
  stackwalk_release_view(state, &v.sections, error_callback, data);
  stackwalk_release_view(state, &v.names, error_callback, data);
  stackwalk_release_view(state, &v.symbols, error_callback, data);
  stackwalk_release_view(state, &v.strings, error_callback, data);
  stackwalk_release_view(state, &v.debug, error_callback, data);
}

// Reads one ELF file: 1 on success, 0 on failure, -1 for a position-
// independent executable, whose load address only dl_iterate_phdr knows
// (the descriptor then stays open). Whether the object brought DWARF data
// is left in *FOUND_DWARF.
int elf_add(stackwalk_state* state, int descriptor, uintptr_t base_address, stackwalk_error_callback error_callback,
            void* data, stackwalk_fileline_fn* fileline_fn, int* found_sym, int* found_dwarf, int exe) {
  elf_add_views v;
  elf_symbol_table* table = nullptr;
  size_t table_bytes = 0;
  *found_sym = 0;
  *found_dwarf = 0;

  // The exit for failures while the descriptor is open. The table can be freed because it is not
  // linked into the state until after the last use of this lambda.
  auto fail = [&]() {
    if (table != nullptr) stackwalk_free(state, table, table_bytes, error_callback, data);
    release_all(state, v, error_callback, data);
    stackwalk_close(descriptor, error_callback, data);
    return 0;
  };

  if (!stackwalk_get_view(state, descriptor, 0, ehdr_size, error_callback, data, &v.header)) return fail();
  const auto* ehdr = static_cast<const unsigned char*>(v.header.data);
  if (memcmp(ehdr, elf_magic, 4) != 0) {
    error_callback(data, "executable file is not ELF", 0);
    return fail();
  }
  if (ehdr[EI_VERSION] != 1) {
    error_callback(data, "executable file is unrecognized ELF version", 0);
    return fail();
  }
  if (ehdr[EI_CLASS] != ELFCLASS64) {
    error_callback(data, "executable file is unexpected ELF class", 0);
    return fail();
  }
  if (ehdr[EI_DATA] != ELFDATA2LSB && ehdr[EI_DATA] != ELFDATA2MSB) {
    error_callback(data, "executable file has unknown endianness", 0);
    return fail();
  }
  bool big = ehdr[EI_DATA] == ELFDATA2MSB;
  field_reader r{big};

  // Only the first read of the executable stops here. phdr_callback passes 0 for exe, so shared
  // objects and the executable's second read, which are ET_DYN as well, carry on.
  if (exe && r.read(ehdr + 16, 2) == ET_DYN) {
    release_all(state, v, error_callback, data);
    return -1;
  }

  uint64_t shoff = r.read(ehdr + 40, 8);
  uint32_t shnum = static_cast<uint32_t>(r.read(ehdr + 60, 2));
  uint32_t shstrndx = static_cast<uint32_t>(r.read(ehdr + 62, 2));
  stackwalk_release_view(state, &v.header, error_callback, data);

  // Values too large for the 16-bit header fields are kept in section header 0: the section count
  // in its size and the index of the name section in its link.
  if ((shnum == 0 || shstrndx == SHN_XINDEX) && shoff != 0) {
    stackwalk_view first{};
    if (!stackwalk_get_view(state, descriptor, shoff, shdr_size, error_callback, data, &first)) return fail();
    section_header sh0 = read_section_header(r, static_cast<const unsigned char*>(first.data));
    stackwalk_release_view(state, &first, error_callback, data);
    if (shnum == 0) {
      if (sh0.size > 0xffffffffu) {
        error_callback(data, "ELF section count out of range", 0);
        return fail();
      }
      shnum = static_cast<uint32_t>(sh0.size);
    }
    if (shstrndx == SHN_XINDEX) {
      shstrndx = sh0.link;
      // Applies only to an index beyond the section count. With SHN_LORESERVE at 0xff00 and
      // 0x10000 sections, 0x10005 becomes 0xff05.
      if (shstrndx >= shnum && shstrndx >= SHN_LORESERVE + 0x100) shstrndx -= 0x100;
    }
  }

  uint64_t debug_offset[debug_section_count] = {};
  uint64_t debug_size[debug_section_count] = {};
  uint32_t symtab_index = 0, dynsym_index = 0;
  section_header symtab{}, strtab{};
  bool have_symbols = false;

  if (shnum > 1 && shoff != 0) {
    // Headers 1 to count - 1: section 0 says nothing about contents.
    if (shstrndx == 0 || shstrndx >= shnum) {
      error_callback(data, "ELF section name out of range", 0);
      return fail();
    }
    uint64_t count = shnum - 1;
    // Tests that shoff + 64 + count * 64 fits in 64 bits without forming the sum. A wrapped sum
    // could look like a small range and pass the file size check in stackwalk_get_view.
    if (shoff > UINT64_MAX - shdr_size || count > (UINT64_MAX - shoff - shdr_size) / shdr_size) {
      error_callback(data, "ELF file range out of bounds", 0);
      return fail();
    }
    if (!stackwalk_get_view(state, descriptor, shoff + shdr_size, count * shdr_size, error_callback, data, &v.sections))
      return fail();
    const auto* shdrs = static_cast<const unsigned char*>(v.sections.data);
    // The view begins at section header 1, so index 1 is at byte 0 and index 3 at byte 128. Index
    // 0 would wrap around, so callers must rule it out first.
    auto header = [&](uint32_t index) { return read_section_header(r, shdrs + (index - 1) * shdr_size); };

    section_header names = header(shstrndx);
    if (!stackwalk_get_view(state, descriptor, names.offset, names.size, error_callback, data, &v.names)) return fail();
    const char* name_table = static_cast<const char*>(v.names.data);

    for (uint32_t i = 1; i < shnum; ++i) {
      section_header sh = header(i);
      // Also keeps the subtraction for room from wrapping, and rejects every section when the name
      // table is empty.
      if (sh.name >= names.size) {
        error_callback(data, "ELF section name out of range", 0);
        return fail();
      }
      const char* name = name_table + sh.name;
      size_t room = names.size - sh.name;
      for (int j = 0; j < debug_section_count; ++j) {
        size_t len = strlen(debug_section_names[j]);
        // Comparing len + 1 bytes takes in the closing zero, so .debug_line does not match
        // .debug_line_str. Compressed sections are passed over because the bytes go to dwarf_add
        // as they stand in the file.
        if (room > len && memcmp(name, debug_section_names[j], len + 1) == 0 && (sh.flags & SHF_COMPRESSED) == 0) {
          debug_offset[j] = sh.offset;
          debug_size[j] = sh.size;
        }
      }
      if (sh.type == SHT_SYMTAB) symtab_index = i;
      if (sh.type == SHT_DYNSYM) dynsym_index = i;
    }

    // The full symbol table is preferred, with the dynamic one as the fallback for stripped files.
    // Index 0 can mean "none" because the scan starts at 1.
    uint32_t chosen = symtab_index != 0 ? symtab_index : dynsym_index;
    if (chosen != 0) {
      symtab = header(chosen);
      if (symtab.link == 0 || symtab.link >= shnum) {
        error_callback(data, "ELF symbol table strtab link out of range", 0);
        return fail();
      }
      strtab = header(symtab.link);
      have_symbols = true;
    }
    stackwalk_release_view(state, &v.sections, error_callback, data);
    stackwalk_release_view(state, &v.names, error_callback, data);
  }

  if (have_symbols) {
    if (!stackwalk_get_view(state, descriptor, symtab.offset, symtab.size, error_callback, data, &v.symbols) ||
        !stackwalk_get_view(state, descriptor, strtab.offset, strtab.size, error_callback, data, &v.strings))
      return fail();
    const auto* syms = static_cast<const unsigned char*>(v.symbols.data);
    const char* strings = static_cast<const char*>(v.strings.data);
    // The division drops an incomplete last entry: 50 bytes hold 2 symbols.
    size_t total = symtab.size / sym_size;
    size_t kept = 0;
    // Keeps functions and data objects that are defined in this file; section index 0 marks an
    // undefined symbol. Both passes must use the same test, since the first one sizes the array
    // that the second one fills.
    auto wanted = [&](const unsigned char* s) {
      unsigned type = s[4] & 0xf;
      return (type == STT_OBJECT || type == STT_FUNC) && r.read(s + 6, 2) != 0;
    };
    for (size_t i = 0; i < total; ++i)
      if (wanted(syms + i * sym_size)) ++kept;
    table_bytes = sizeof(elf_symbol_table) + kept * sizeof(elf_symbol);
    table = static_cast<elf_symbol_table*>(stackwalk_alloc(state, table_bytes, error_callback, data));
    if (table == nullptr) return fail();
    table->next = nullptr;
    table->symbols = reinterpret_cast<elf_symbol*>(table + 1);
    table->count = kept;
    size_t j = 0;
    for (size_t i = 0; i < total; ++i) {
      const unsigned char* s = syms + i * sym_size;
      if (!wanted(s)) continue;
      uint64_t name = r.read(s, 4);
      // The names are used in place, so each must end inside its table.
      if (name >= strtab.size || memchr(strings + name, 0, strtab.size - name) == nullptr) {
        error_callback(data, "symbol string index out of range", 0);
        return fail();
      }
      table->symbols[j].name = strings + name;
      // Moves the symbol to where the object is loaded: value 0x1139 with base 0x555555554000
      // gives 0x555555555139.
      table->symbols[j].address = r.read(s + 8, 8) + base_address;
      table->symbols[j].size = r.read(s + 16, 8);
      ++j;
    }
    stackwalk_sort(table->symbols, kept, sizeof(elf_symbol), symbol_compare);
    stackwalk_release_view(state, &v.symbols, error_callback, data);
  }

  // One view covers all debug sections and whatever lies between them. Sections at 0x1000 of size
  // 0x200 and at 0x3000 of size 0x100 need 0x2100 bytes from 0x1000. If min_offset keeps its start
  // value, there is nothing to map.
  uint64_t min_offset = UINT64_MAX, max_end = 0;
  for (int j = 0; j < debug_section_count; ++j) {
    if (debug_size[j] == 0) continue;
    if (debug_offset[j] > UINT64_MAX - debug_size[j]) {
      error_callback(data, "ELF file range out of bounds", 0);
      return fail();
    }
    if (debug_offset[j] < min_offset) min_offset = debug_offset[j];
    if (debug_offset[j] + debug_size[j] > max_end) max_end = debug_offset[j] + debug_size[j];
  }

  if (min_offset != UINT64_MAX) {
    if (!stackwalk_get_view(state, descriptor, min_offset, max_end - min_offset, error_callback, data, &v.debug))
      return fail();
  }
  // The shared failure exit would close the descriptor a second time, so this branch does the rest
  // of the cleanup itself.
  if (!stackwalk_close(descriptor, error_callback, data)) {
    descriptor = -1;
    if (table != nullptr) stackwalk_free(state, table, table_bytes, error_callback, data);
    release_all(state, v, error_callback, data);
    return 0;
  }
  descriptor = -1;

  if (table != nullptr) {
    // Once linked, the table may be in use by other threads and must not be freed any more.
    add_symbol_table(state, table);
    *found_sym = 1;
  }

  if (v.debug.data != nullptr) {
    const unsigned char* sections[debug_section_count] = {};
    for (int j = 0; j < debug_section_count; ++j)
      if (debug_size[j] != 0)
        sections[j] = static_cast<const unsigned char*>(v.debug.data) + (debug_offset[j] - min_offset);
    // A failure here leaves *found_dwarf at 0, but the file still counts as read because its
    // symbols are already in use.
    if (dwarf_add(state, base_address, sections[debug_info], debug_size[debug_info], sections[debug_line],
                  debug_size[debug_line], sections[debug_abbrev], debug_size[debug_abbrev], sections[debug_ranges],
                  debug_size[debug_ranges], sections[debug_str], debug_size[debug_str], big, error_callback, data,
                  fileline_fn))
      *found_dwarf = 1;
  }
  // The string table and the debug sections stay mapped: names point into
  // them for the rest of the process.
  return 1;
}

struct phdr_data {
  stackwalk_state* state;
  stackwalk_error_callback error_callback;
  void* data;
  stackwalk_fileline_fn* fileline_fn;
  int* found_sym;
  int* found_dwarf;
  const char* exe_filename;
  int exe_descriptor;
};

// Returns 0 on every path, since dl_iterate_phdr stops at the first other value; an object that
// cannot be read does not keep the rest from being tried.
int phdr_callback(dl_phdr_info* info, size_t, void* arg) {
  auto* pd = static_cast<phdr_data*>(arg);
  int descriptor;
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
    // The main program: read here only when it was position-independent.
    if (pd->exe_descriptor == -1) return 0;
    descriptor = pd->exe_descriptor;
    // elf_add closes the descriptor whether it succeeds or fails, so it is cleared here to keep
    // stackwalk_initialize from closing it again.
    pd->exe_descriptor = -1;
  } else {
    if (pd->exe_descriptor != -1) {
      stackwalk_close(pd->exe_descriptor, pd->error_callback, pd->data);
      pd->exe_descriptor = -1;
    }
    int missing = 0;
    descriptor = stackwalk_open(info->dlpi_name, pd->error_callback, pd->data, &missing);
    if (descriptor < 0) return 0;
  }
  // Separate variables for each object, because elf_add resets both flags on entry and would wipe
  // out what earlier objects found.
  stackwalk_fileline_fn fileline = nullptr;
  int found_sym = 0, found_dwarf = 0;
  if (elf_add(pd->state, descriptor, info->dlpi_addr, pd->error_callback, pd->data, &fileline, &found_sym, &found_dwarf,
              0) == 1) {
    if (found_sym) *pd->found_sym = 1;
    if (found_dwarf) {
      *pd->found_dwarf = 1;
      *pd->fileline_fn = fileline;
    }
  }
  return 0;
}

}  // namespace

int stackwalk_initialize(stackwalk_state* state, const char* filename, int descriptor,
                         stackwalk_error_callback error_callback, void* data, stackwalk_fileline_fn* fileline_fn) {
  stackwalk_fileline_fn elf_fileline = nullptr;
  int found_sym = 0, found_dwarf = 0;
  int ret = elf_add(state, descriptor, 0, error_callback, data, &elf_fileline, &found_sym, &found_dwarf, 1);
  // Only an unreadable executable fails the whole call; elf_add has closed the descriptor by then.
  // Trouble in a shared object goes to error_callback and the call still returns 1.
  if (ret == 0) return 0;

  phdr_data pd{state,      error_callback, data,     &elf_fileline,
               &found_sym, &found_dwarf,   filename, ret < 0 ? descriptor : -1};
  dl_iterate_phdr(phdr_callback, &pd);
  if (pd.exe_descriptor != -1) stackwalk_close(pd.exe_descriptor, error_callback, data);

  if (!state->threaded) {
    state->syminfo_fn = found_sym ? elf_symbol_lookup : elf_no_symbols;
  } else if (found_sym) {
    __atomic_store_n(&state->syminfo_fn, &elf_symbol_lookup, __ATOMIC_SEQ_CST);
  } else {
    stackwalk_syminfo_fn expected = nullptr;
    // Several threads may initialize one state together. The fallback is stored only while the
    // pointer is still null, so a thread without symbols cannot replace the elf_symbol_lookup set
    // by another.
    __atomic_compare_exchange_n(&state->syminfo_fn, &expected, &elf_no_symbols, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
  }

  *fileline_fn = found_dwarf ? elf_fileline : elf_no_debug_info;
  return 1;
}
