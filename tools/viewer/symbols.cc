// Symbol display of hexlens (-s, --dyn-syms, -I): the symbol-table sections,
// or with -D the dynamic symbols reached through the hash tables; the
// bucket-length histograms of DT_HASH and DT_GNU_HASH; and the small texts
// that other displays share (a dynamic symbol's version, st_other, the
// section index).
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "tools/viewer/table-routines.h"
#include "tools/viewer/tables.h"
#include "tools/viewer/viewer.h"
#include "utility/demangle/demangle.h"

namespace hexlens {

int do_demangle = 0;

namespace {

unsigned osabi() { return file_header.e_ident[EI_OSABI]; }
bool is_mips(unsigned machine) { return machine == EM_MIPS || machine == EM_MIPS_RS3_LE; }

uint64_t word(const unsigned char* at, unsigned size) { return load_value(at, size); }

// The hash tables of the dynamic section, as far as they could be read.
struct Hash_tables {
  uint64_t nbuckets = 0, nchains = 0;
  uint64_t* buckets = nullptr;
  uint64_t* chains = nullptr;
  uint64_t ngnubuckets = 0, gnusymidx = 0, ngnuchains = 0;
  uint64_t* gnubuckets = nullptr;
  uint64_t* gnuchains = nullptr;
  ~Hash_tables() {
    free(buckets);
    free(chains);
    free(gnubuckets);
    free(gnuchains);
  }
};

bool seek_to_address(FILE* file, uint64_t address, uint64_t size) {
  uint64_t offset = file_offset_of_address(file, address, size);
  // fseek takes a long: a position it cannot express is no position in the
  // file either.
  uint64_t position = member_data_offset + offset;
  if (position < offset || position > static_cast<uint64_t>(INT64_MAX) ||
      fseek(file, static_cast<long>(position), SEEK_SET) != 0) {
    error(_("Unable to seek to start of dynamic information\n"));
    return false;
  }
  return true;
}

// The DT_HASH table: bucket and chain counts, then both arrays.
bool load_sysv_hash(FILE* file, Hash_tables& h) {
  const unsigned machine = file_header.e_machine;
  const unsigned entry_size =
      !object_is_32bit && (machine == EM_ALPHA || machine == EM_S390 || machine == EM_S390_OLD) ? 8 : 4;
  if (seek_to_address(file, dynamic_info[4], 16)) {
    uint64_t* count = read_hash_words(file, 1, entry_size);
    if (count == nullptr) {
      error(_("Failed to read in number of buckets\n"));
    } else {
      h.nbuckets = *count;
      free(count);
      count = read_hash_words(file, 1, entry_size);
      if (count == nullptr) {
        error(_("Failed to read in number of chains\n"));
      } else {
        h.nchains = *count;
        free(count);
        h.buckets = read_hash_words(file, h.nbuckets, entry_size);
        if (h.buckets != nullptr) h.chains = read_hash_words(file, h.nchains, entry_size);
      }
    }
  }
  if (h.buckets != nullptr && h.chains != nullptr) return true;
  if (show.using_dynamic) return false;
  free(h.buckets);
  free(h.chains);
  h.buckets = h.chains = nullptr;
  h.nbuckets = h.nchains = 0;
  return true;
}

void drop_gnu_hash(Hash_tables& h) {
  free(h.gnubuckets);
  free(h.gnuchains);
  h.gnubuckets = h.gnuchains = nullptr;
  h.ngnubuckets = h.ngnuchains = 0;
}

// The DT_GNU_HASH table. Its chain array has no stored length: it runs to
// the word with bit 0 set that ends the chain of the highest bucket.
// False (without a message) when the pass must fail.
bool load_gnu_hash(FILE* file, Hash_tables& h) {
  const uint64_t address = dynamic_info_DT_GNU_HASH;
  if (!seek_to_address(file, address, 16)) return !show.using_dynamic;
  unsigned char header[16];
  if (fread(header, 1, sizeof header, file) != sizeof header) {
    error(_("Failed to read in number of buckets\n"));
    return !show.using_dynamic;
  }
  h.ngnubuckets = word(header, 4);
  h.gnusymidx = word(header + 4, 4);
  const uint64_t bloom_words = word(header + 8, 4);
  const uint64_t buckets_address = address + 16 + bloom_words * (object_is_32bit ? 4 : 8);
  if (!seek_to_address(file, buckets_address, 4)) return !show.using_dynamic;
  h.gnubuckets = read_hash_words(file, h.ngnubuckets, 4);
  if (h.gnubuckets == nullptr) {
    drop_gnu_hash(h);
    return !show.using_dynamic;
  }

  bool any = false;
  uint64_t largest = 0;
  for (uint64_t i = 0; i < h.ngnubuckets; ++i) {
    if (h.gnubuckets[i] == 0) continue;
    // Symbols below symndx are not hashed; a bucket naming one is no table.
    if (h.gnubuckets[i] < h.gnusymidx) {
      error(_("Corrupt .gnu.hash: bucket %lu names symbol %lu, below the first hashed symbol %lu\n"),
            static_cast<unsigned long>(i), static_cast<unsigned long>(h.gnubuckets[i]),
            static_cast<unsigned long>(h.gnusymidx));
      drop_gnu_hash(h);
      return false;
    }
    if (!any || h.gnubuckets[i] > largest) largest = h.gnubuckets[i];
    any = true;
  }
  if (!any) {
    drop_gnu_hash(h);
    return true;
  }

  uint64_t chain_count = largest - h.gnusymidx;
  if (!seek_to_address(file, buckets_address + 4 * (h.ngnubuckets + chain_count), 4)) {
    drop_gnu_hash(h);
    return !show.using_dynamic;
  }
  for (;;) {
    unsigned char raw[4];
    if (fread(raw, 1, 4, file) != 4) {
      error(_("Failed to determine last chain length\n"));
      drop_gnu_hash(h);
      return !show.using_dynamic;
    }
    ++chain_count;
    if (word(raw, 4) & 1) break;
  }
  h.ngnuchains = chain_count;
  if (seek_to_address(file, buckets_address + 4 * h.ngnubuckets, 4))
    h.gnuchains = read_hash_words(file, h.ngnuchains, 4);
  if (h.gnuchains == nullptr) {
    drop_gnu_hash(h);
    return !show.using_dynamic;
  }
  return true;
}

void print_visibility_part(unsigned other) {
  if (osabi() == ELFOSABI_SOLARIS) {
    printf(" %-7s", get_solaris_symbol_visibility_name(other));
    return;
  }
  printf(" %-7s", get_symbol_visibility_name(other & 3));
  if (other & ~3u) printf(" [%s] ", symbol_other_name(other & ~3u));
}

// The columns from the value to the visibility, alike in both listings.
static void print_value_size_type_binding_visibility(const symbol_record& symbol) {
  print_address_value(symbol.st_value, LONG_HEX);
  putchar(' ');
  print_address_value(symbol.st_size, DEC_5);
  printf(" %-7s", get_symbol_type_name(symbol.st_info & 0xf));
  printf(" %-6s", get_symbol_binding_name(symbol.st_info >> 4));
  print_visibility_part(symbol.st_other);
}

void print_hashed_dynamic_symbol(uint64_t index, uint64_t bucket) {
  print_address_value(index, DEC_5);
  printf(" %3" PRIu64 ": ", bucket);
  if (dynamic_symbols == nullptr || index >= num_dynamic_syms) {
    printf(_("<No info available for dynamic symbol number %" PRIu64 ">\n"), index);
    return;
  }
  const symbol_record& symbol = dynamic_symbols[index];
  print_value_size_type_binding_visibility(symbol);
  printf(" %3.3s ", section_index_name(symbol.st_shndx));
  if (dynamic_strings != nullptr && symbol.st_name < dynamic_strings_length)
    print_symbol_name(25, dynamic_strings + symbol.st_name);
  else
    printf(_(" <corrupt: %14" PRId64 ">"), static_cast<int64_t>(symbol.st_name));
  putchar('\n');
}

const char* hashed_listing_head() {
  return object_is_32bit ? _("  Num Buc:    Value  Size   Type   Bind Vis      Ndx Name\n")
                         : _("  Num Buc:    Value          Size   Type   Bind Vis      Ndx Name\n");
}

// Rows in bucket order. In a sound table every hashed symbol sits in
// exactly one chain, so no more rows than chain entries are printed: a
// table whose chains loop or share their tails stops there.
void list_hashed_symbols(const Hash_tables& h) {
  if (dynamic_info[4] != 0 && h.buckets != nullptr) {
    printf(_("\nSymbol table for image:\n"));
    fputs(hashed_listing_head(), stdout);
    uint64_t budget = h.nchains;
    for (uint64_t bucket = 0; bucket < h.nbuckets && budget > 0; ++bucket)
      for (uint64_t si = h.buckets[bucket]; si != 0 && si < h.nchains && budget > 0; si = h.chains[si], --budget)
        print_hashed_dynamic_symbol(si, bucket);
  }
  if (dynamic_info_DT_GNU_HASH != 0 && h.gnubuckets != nullptr) {
    printf(_("\nSymbol table of `.gnu.hash' for image:\n"));
    fputs(hashed_listing_head(), stdout);
    uint64_t budget = h.ngnuchains;
    for (uint64_t bucket = 0; bucket < h.ngnubuckets && budget > 0; ++bucket) {
      if (h.gnubuckets[bucket] == 0) continue;
      for (uint64_t si = h.gnubuckets[bucket]; budget > 0; ++si, --budget) {
        print_hashed_dynamic_symbol(si, bucket);
        uint64_t at = si - h.gnusymidx;
        if (at >= h.ngnuchains || (h.gnuchains[at] & 1)) break;
      }
    }
  }
}

void list_symbol_section(FILE* file, const section_record& section) {
  if (section.sh_entsize == 0) {
    printf(_("\nSymbol table '%s' has a sh_entsize of zero!\n"), section_display_name(&section));
    return;
  }
  printf(_("\nSymbol table '%s' contains %" PRIu64 " entries:\n"), section_display_name(&section),
         section.sh_size / section.sh_entsize);
  fputs(object_is_32bit ? _("   Num:    Value  Size Type    Bind   Vis      Ndx Name\n")
                        : _("   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"),
        stdout);

  uint64_t count = 0;
  symbol_record* symbols =
      object_is_32bit ? read_symbols_32(file, &section, &count) : read_symbols_64(file, &section, &count);
  if (symbols == nullptr) return;

  const char* strtab = nullptr;
  char* owned_strtab = nullptr;
  uint64_t strtab_length = 0;
  if (section.sh_link == file_header.e_shstrndx) {
    strtab = string_table;
    strtab_length = string_table == nullptr ? 0 : string_table_length;
  } else if (section.sh_link < file_header.e_shnum) {
    const section_record& strsec = section_headers[section.sh_link];
    owned_strtab =
        static_cast<char*>(read_object_bytes(nullptr, file, strsec.sh_offset, 1, strsec.sh_size, _("string table")));
    strtab = owned_strtab;
    strtab_length = owned_strtab == nullptr ? 0 : strsec.sh_size;
  }

  const bool dynamic = section.sh_type == SHT_DYNSYM;
  for (uint64_t si = 0; si < count; ++si) {
    const symbol_record& symbol = symbols[si];
    printf("%6d: ", static_cast<int>(si));
    print_value_size_type_binding_visibility(symbol);
    printf(" %4s ", section_index_name(symbol.st_shndx));
    print_symbol_name(25,
                      strtab != nullptr && symbol.st_name < strtab_length ? strtab + symbol.st_name : _("<corrupt>"));
    if (dynamic) {
      version_kind kind = VERSION_NEEDED;
      unsigned needed_index = 0;
      const char* version = symbol_version_suffix(file, true, strtab, strtab_length, si, &symbol, &kind, &needed_index);
      if (version != nullptr) {
        if (kind == VERSION_NEEDED)
          printf("@%s (%d)", version, static_cast<int>(needed_index));
        else
          printf(kind == VERSION_HIDDEN ? "@%s" : "@@%s", version);
      }
    }
    putchar('\n');
    // Locals come first and sh_info counts them; MIPS and Solaris objects
    // are known to break that rule on purpose.
    if ((symbol.st_info >> 4) == STB_LOCAL && si >= section.sh_info && !is_mips(file_header.e_machine) &&
        osabi() != ELFOSABI_SOLARIS)
      warn(_("local symbol %u found at index >= %s's sh_info value of %u\n"), static_cast<unsigned>(si),
           section_display_name(&section), section.sh_info);
  }
  free(symbols);
  free(owned_strtab);
}

// The DT_HASH histogram. In a sound table the chains are disjoint, so
// counting more links than the chain array holds means loops or shared
// tails: the counting stops there.
bool sysv_histogram(const Hash_tables& h) {
  printf(_("\nHistogram for bucket list length (total of %" PRIu64 " buckets):\n"), h.nbuckets);
  uint64_t* lengths = static_cast<uint64_t*>(calloc(h.nbuckets ? h.nbuckets : 1, sizeof *lengths));
  if (lengths == nullptr) {
    error(_("Out of memory allocating space for histogram buckets\n"));
    return false;
  }
  printf(_(" Length  Number     %% of total  Coverage\n"));
  uint64_t steps = 0;
  bool corrupt = false;
  for (uint64_t bucket = 0; bucket < h.nbuckets && !corrupt; ++bucket)
    for (uint64_t si = h.buckets[bucket]; si != 0 && si < h.nchains; si = h.chains[si]) {
      if (++steps > h.nchains) {
        error(_("histogram chain is corrupt\n"));
        corrupt = true;
        break;
      }
      ++lengths[bucket];
    }
  bool ok =
      print_length_histogram(stdout, lengths, h.nbuckets, _("Out of memory allocating space for histogram counts\n"));
  free(lengths);
  return ok;
}

// The DT_GNU_HASH histogram: a bucket's chain runs from its symbol to the
// chain word with bit 0 set. Run lengths are taken from the end once, so
// buckets that share a chain cost no more than the chain itself.
bool gnu_histogram(const Hash_tables& h) {
  printf(_("\nHistogram for `.gnu.hash' bucket list length (total of %" PRIu64 " buckets):\n"), h.ngnubuckets);
  uint64_t* lengths = static_cast<uint64_t*>(calloc(h.ngnubuckets ? h.ngnubuckets : 1, sizeof *lengths));
  uint64_t* runs = static_cast<uint64_t*>(calloc(h.ngnuchains + 1, sizeof *runs));
  if (lengths == nullptr || runs == nullptr) {
    free(lengths);
    free(runs);
    error(_("Out of memory allocating space for corvid histogram buckets\n"));
    return false;
  }
  printf(_(" Length  Number     %% of total  Coverage\n"));
  for (uint64_t at = h.ngnuchains; at-- > 0;) runs[at] = (h.gnuchains[at] & 1) ? 0 : 1 + runs[at + 1];
  for (uint64_t bucket = 0; bucket < h.ngnubuckets; ++bucket) {
    if (h.gnubuckets[bucket] == 0) continue;
    uint64_t at = h.gnubuckets[bucket] - h.gnusymidx;
    lengths[bucket] = 1 + (at < h.ngnuchains ? runs[at] : 0);
  }
  bool ok = print_length_histogram(stdout, lengths, h.ngnubuckets,
                                   _("Out of memory allocating space for corvid histogram counts\n"));
  free(runs);
  free(lengths);
  return ok;
}

}  // namespace

int print_symbol_name(int width, const char* name) {
  if (do_demangle && name != nullptr && *name != '\0') {
    if (char* demangled = cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_ANSI)) {
      int used = print_symbol(width, demangled);
      free(demangled);
      return used;
    }
  }
  return print_symbol(width, name);
}

bool print_length_histogram(FILE* out, const uint64_t* lengths, uint64_t nbuckets, const char* counts_oom) {
  uint64_t longest = 0, symbols = 0;
  for (uint64_t i = 0; i < nbuckets; ++i) {
    if (lengths[i] > longest) longest = lengths[i];
    symbols += lengths[i];
  }
  // The longest length is bounded by the chain array, which was read whole.
  uint64_t* counts = longest == UINT64_MAX ? nullptr : static_cast<uint64_t*>(calloc(longest + 1, sizeof *counts));
  if (counts == nullptr) {
    error("%s", counts_oom);
    return false;
  }
  for (uint64_t i = 0; i < nbuckets; ++i) ++counts[lengths[i]];
  if (nbuckets > 0) {
    fprintf(out, "      0  %-10" PRIu64 " (%5.1f%%)\n", counts[0], counts[0] * 100.0 / nbuckets);
    uint64_t covered = 0;
    for (uint64_t length = 1; length <= longest; ++length) {
      covered += counts[length] * length;
      fprintf(out, "%7" PRIu64 "  %-10" PRIu64 " (%5.1f%%)    %5.1f%%\n", length, counts[length],
              counts[length] * 100.0 / nbuckets, covered * 100.0 / symbols);
    }
  }
  free(counts);
  return true;
}

bool display_symbol_tables(FILE* file) {
  if (!show.syms && !show.dyn_syms && !show.histogram) return true;

  Hash_tables h;
  const bool want_hashes = show.histogram || (show.using_dynamic && !show.dyn_syms && dynamic_strings != nullptr);
  if (dynamic_info[4] != 0 && want_hashes && !load_sysv_hash(file, h)) return false;
  if (dynamic_info_DT_GNU_HASH != 0 && want_hashes && !load_gnu_hash(file, h)) return false;

  if ((dynamic_info[4] != 0 || dynamic_info_DT_GNU_HASH != 0) && show.syms && show.using_dynamic &&
      dynamic_strings != nullptr && dynamic_symbols != nullptr) {
    list_hashed_symbols(h);
  } else if ((show.dyn_syms || (show.syms && !show.using_dynamic)) && section_headers != nullptr) {
    for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
      const section_record& section = section_headers[i];
      if (section.sh_type == SHT_DYNSYM || (section.sh_type == SHT_SYMTAB && show.syms))
        list_symbol_section(file, section);
    }
  } else if (show.syms) {
    printf(_("\nDynamic symbol information is not available for displaying symbols.\n"));
  }

  bool ok = true;
  if (show.histogram && h.buckets != nullptr && !sysv_histogram(h)) ok = false;
  if (show.histogram && h.gnubuckets != nullptr && !gnu_histogram(h)) ok = false;
  return ok;
}

const char* symbol_version_suffix(FILE* file, bool symbols_are_dynamic, const char* strtab, uint64_t strtab_length,
                                  uint64_t index, const symbol_record* symbol, version_kind* kind,
                                  unsigned* needed_index) {
  const uint64_t versym = version_info[15], verdef = version_info[3], verneed = version_info[1];
  if (!symbols_are_dynamic || versym == 0) return nullptr;

  unsigned char raw[20];
  uint64_t at = file_offset_of_address(file, versym, 2) + 2 * index;
  if (read_object_bytes(raw, file, at, 2, 1, _("version data")) == nullptr) return nullptr;
  const unsigned value = static_cast<unsigned>(word(raw, 2));
  if (value <= 1) return nullptr;

  auto name_at = [&](uint64_t offset) -> const char* {
    return strtab != nullptr && offset < strtab_length ? strtab + offset : _("<corrupt>");
  };

  if (symbol->st_shndx != 0 && value != 0x8001 && verdef != 0) {
    // Definitions follow one another by vd_next; a link shorter than a
    // record cannot lead to another record and ends the walk.
    uint64_t offset = file_offset_of_address(file, verdef, 20);
    for (;;) {
      uint64_t ndx = 0, aux = 0, next = 0;
      if (read_object_bytes(raw, file, offset, 20, 1, _("version def")) != nullptr) {
        ndx = word(raw + 4, 2);
        aux = word(raw + 12, 4);
        next = word(raw + 16, 4);
      }
      if (ndx == (value & 0x7fff)) {
        if (read_object_bytes(raw, file, offset + aux, 8, 1, _("version def aux")) == nullptr) break;
        const uint64_t name = word(raw, 4);
        if (name == symbol->st_name) break;
        *kind = (value & 0x8000) ? VERSION_HIDDEN : VERSION_PUBLIC;
        return name_at(name);
      }
      if (next < 20) break;
      offset += next;
    }
  }

  if (verneed != 0) {
    uint64_t offset = file_offset_of_address(file, verneed, 16);
    for (;;) {
      if (read_object_bytes(raw, file, offset, 16, 1, _("version need")) == nullptr) break;
      const uint64_t count = word(raw + 2, 2), aux = word(raw + 8, 4), next = word(raw + 12, 4);
      uint64_t aux_offset = offset + aux;
      for (uint64_t j = 0; j < count; ++j) {
        if (read_object_bytes(raw, file, aux_offset, 16, 1, _("version need aux (3)")) == nullptr) break;
        if (word(raw + 6, 2) == value) {
          *kind = VERSION_NEEDED;
          *needed_index = value;
          return name_at(word(raw + 8, 4));
        }
        const uint64_t aux_next = word(raw + 12, 4);
        if (aux_next < 16) break;
        aux_offset += aux_next;
      }
      if (next < 16) break;
      offset += next;
    }
  }
  return nullptr;
}

const char* symbol_other_name(unsigned other) {
  static char buffer[32];
  if (other == 0) return "";
  const unsigned machine = file_header.e_machine;
  if (machine == EM_MIPS) {
    switch (other) {
      case 0x04:
        return "OPTIONAL";
      case 0x08:
        return "MIPS PLT";
      case 0x20:
        return "MIPS PIC";
      case 0x80:
        return "MICROMIPS";
      case 0xa0:
        return "MICROMIPS, MIPS PIC";
      case 0xf0:
        return "MIPS16";
    }
  } else if (machine == EM_PPC64) {
    // ELFv2 keeps the distance from the global to the local entry point,
    // as a power of two, in the top three bits.
    unsigned v = (1u << (other >> 5)) & ~3u;
    if (v != 0) {
      snprintf(buffer, sizeof buffer, _("<localentry>: %d"), v);
      return buffer;
    }
  } else if (machine == EM_IA_64 && osabi() == ELFOSABI_OPENVMS) {
    buffer[0] = '\0';
    if (file_header.e_type == 2 || file_header.e_type == 3) {
      static const char* const function_types[] = {" CA", " VEC", " FD", " RSV"};
      strcat(buffer, function_types[(other >> 4) & 3]);
    }
    static const char* const linkages[] = {" IGN", " RSV", " STD", " LNK"};
    strcat(buffer, linkages[(other >> 6) & 3]);
    return buffer + 1;
  }
  snprintf(buffer, sizeof buffer, _("<other>: %x"), other);
  return buffer;
}

const char* section_index_name(uint32_t index) {
  static char buffer[32];
  const unsigned machine = file_header.e_machine;
  if (index == widened_section_index(SHN_ABS)) return "ABS";
  if (index == widened_section_index(SHN_COMMON)) return "COM";
  if (index == 0) return "UND";
  if (index >= 0xffffff00) {
    const unsigned low = index & 0xffff;
    if (low == 0xff00 && machine == EM_IA_64 && osabi() == ELFOSABI_HPUX) return "ANSI_COM";
    if (low == 0xff00 && machine == EM_TI_C6000) return "SCOM";
    if (low == 0xff02 && (machine == EM_X86_64 || machine == EM_L1OM || machine == EM_K1OM)) return "LARGE_COM";
    if (low == 0xff03 && is_mips(machine)) return "SCOM";
    if (low == 0xff04 && is_mips(machine)) return "SUND";
    if (low <= 0xff1f)
      snprintf(buffer, sizeof buffer, "PRC[0x%04x]", low);
    else if (low <= 0xff3f)
      snprintf(buffer, sizeof buffer, "OS [0x%04x]", low);
    else
      snprintf(buffer, sizeof buffer, "RSV[0x%04x]", low);
    return buffer;
  }
  if (index < file_header.e_shnum) {
    snprintf(buffer, sizeof buffer, "%3d", static_cast<int>(index));
    return buffer;
  }
  snprintf(buffer, sizeof buffer, _("bad section index[%3d]"), static_cast<int>(index));
  return buffer;
}

}  // namespace hexlens
