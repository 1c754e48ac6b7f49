// The section-header pass: loads the section headers and their name table,
// records what later passes need (dynamic symbols and strings, extended
// index tables, debug sections to show), checks link and info fields, and
// prints the section table in its four layouts (-S, -W, -t).
#include <cstdlib>
#include <cstring>

#include "tools/common/dwarf-switches.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// Machines whose reserved link values 0xff00/0xff01 mean BEFORE/AFTER
// (Solaris ordering), and whose 0x40000000 flag is ORDERED.
bool has_ordered_links(unsigned m) {
  return m == EM_SPARC || m == EM_386 || m == EM_IAMCU || m == EM_OLD_SPARCV9 || m == EM_SPARC32PLUS ||
         m == EM_SPARCV9 || m == EM_X86_64 || m == EM_L1OM || m == EM_K1OM;
}
bool is_x86_64_family(unsigned m) { return m == EM_X86_64 || m == EM_L1OM || m == EM_K1OM; }

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Record sizes fixed by the ELF format: a Rela entry has three fields, so it takes 12 bytes with
// 4-byte fields and 24 with 8-byte ones. The scan corrects just the types listed here, so the 0 at
// the end is never written into a header.
unsigned standard_entry_size(uint32_t type) {
  switch (type) {
    case SHT_SYMTAB:
    case SHT_DYNSYM:
      return object_is_32bit ? 16 : 24;
    case SHT_RELA:
      return object_is_32bit ? 12 : 24;
    case SHT_REL:
      return object_is_32bit ? 8 : 16;
    case SHT_GROUP:
      return 4;
  }
  return 0;
}

// Overwrites the field in the loaded header, so later passes can divide by it and the section
// table shows the corrected value. A group section with an sh_entsize of 0 gets 4 here; without
// that, load_section_groups would count no words in it and skip it.
void correct_entry_size(uint32_t index, section_record& s) {
  unsigned expected = standard_entry_size(s.sh_type);
  if (s.sh_entsize == expected) return;
  // Sixteen hex digits and the terminating zero.
  char digits[17];
  snprintf(digits, sizeof digits, "%016lx", s.sh_entsize);
  error(_("Section %d has invalid sh_entsize of %s\n"), static_cast<int>(index), digits);
  error(_("(Using the expected size of %u for the rest of this dump)\n"), expected);
  s.sh_entsize = expected;
}

// The address size normally follows the ELF class; the exceptions are picked by machine and
// e_flags. The section names must be loaded before the call, because the MIPS case looks for a
// section by name.
unsigned dwarf_address_size() {
  unsigned m = file_header.e_machine;
  uint32_t f = file_header.e_flags;
  // This ABI value means 8-byte addresses even in a 32-bit object, unless the marker section is
  // there to say that long has 32 bits.
  if ((m == EM_MIPS || m == EM_MIPS_RS3_LE) && (f & 0xf000) == 0x4000)
    return find_section_by_name(".gcc_compiled_long32") ? 4 : 8;
  if (m == EM_H8_300 || m == EM_H8_300H) {
    // A value not listed here falls through to the size given by the ELF class.
    switch (f & 0xff0000) {
      case 0x800000:
      case 0x830000:
      case 0x840000:
      case 0x860000:
        return 2;
      case 0x810000:
      case 0x820000:
      case 0x850000:
        return 4;
    }
  }
  if ((m == EM_M32C || m == EM_IQ2000) && (f & 0x7f) == 0x75) return 2;
  return object_is_32bit ? 4 : 8;
}

// Marks a section for the debug display if its name fits one of the switches. The mark is a
// DUMP_DEBUG request, which process_section_contents acts on later, so this has to run during the
// header scan.
void check_debug_request(uint32_t index, const char* name) {
  const debug_display_switches& d = debug_switches;
  // The gdb_index and trace switches are left out on purpose: they are tested on their own further
  // down and must work when no other debug switch is set.
  bool any = show.debugging || d.info || d.abbrev || d.lines || d.pubnames || d.pubtypes || d.aranges || d.frames ||
             d.macro || d.str || d.loc || d.Ranges || d.addr || d.cu_index;
  const char* rest = nullptr;
  // Both spellings are reduced to the part after the prefix, so .debug_info and .zdebug_info are
  // both matched as "info".
  if (starts_with(name, ".debug_"))
    rest = name + 7;
  else if (starts_with(name, ".zdebug_"))
    rest = name + 8;
  if (any && rest) {
    // Most tests accept a prefix, so that names with a suffix, such as .debug_info.dwo, match too.
    // The line test wants "line" or "line." exactly, because a plain prefix would also take in
    // .debug_line_str.
    bool wanted = show.debugging || (d.info && (starts_with(rest, "info") || starts_with(rest, "types"))) ||
                  (d.abbrev && starts_with(rest, "abbrev")) ||
                  (d.lines && (strcmp(rest, "line") == 0 || starts_with(rest, "line."))) ||
                  (d.pubnames && (starts_with(rest, "pubnames") || starts_with(rest, "gnu_pubnames"))) ||
                  (d.pubtypes && (starts_with(rest, "pubtypes") || starts_with(rest, "gnu_pubtypes"))) ||
                  (d.aranges && starts_with(rest, "aranges")) ||
                  (d.Ranges && (starts_with(rest, "ranges") || starts_with(rest, "rnglists"))) ||
                  (d.frames && starts_with(rest, "frame")) ||
                  (d.macro && (starts_with(rest, "macinfo") || starts_with(rest, "macro"))) ||
                  (d.str && starts_with(rest, "str")) ||
                  (d.loc && (starts_with(rest, "loc") || starts_with(rest, "loclists"))) ||
                  (d.addr && starts_with(rest, "addr")) ||
                  (d.cu_index && (starts_with(rest, "cu_index") || starts_with(rest, "tu_index"))) ||
                  (d.gdb_index && strcmp(rest, "names") == 0);
    if (wanted) request_dump_by_number(index, DUMP_DEBUG);
    return;
  }
  bool wanted = false;
  if (any) {
    if ((show.debugging || d.info) && starts_with(name, ".gnu.linkonce.wi.")) wanted = true;
    if (d.frames && strcmp(name, ".eh_frame") == 0) wanted = true;
  }
  // .debug_names gets here only when no switch in "any" is set; otherwise the block above has
  // decided about it and returned.
  if (d.gdb_index && (strcmp(name, ".gdb_index") == 0 || strcmp(name, ".debug_names") == 0)) wanted = true;
  if (starts_with(name, ".trace_")) {
    const char* trace = name + 7;
    if (show.debugging || (d.trace_info && strcmp(trace, "info") == 0) ||
        (d.trace_abbrev && strcmp(trace, "abbrev") == 0) || (d.trace_aranges && strcmp(trace, "aranges") == 0))
      wanted = true;
  }
  if (wanted) request_dump_by_number(index, DUMP_DEBUG);
}

// Index 0 is the reserved null section and counts as no link. The range test must stay ahead of
// the array access, as sh_link comes straight from the file.
bool names_string_table(uint32_t link) {
  return link != 0 && link < file_header.e_shnum && section_headers[link].sh_type == SHT_STRTAB;
}
bool names_symbol_table(uint32_t link) {
  return link != 0 && link < file_header.e_shnum &&
         (section_headers[link].sh_type == SHT_SYMTAB || section_headers[link].sh_type == SHT_DYNSYM);
}

// Reports odd fields but changes nothing, so a damaged header is still listed. The first switch
// judges sh_link and the second sh_info; the size check at the end is reached only by types that
// do not return before it.
void check_section(uint32_t i, const section_record& s) {
  uint32_t shnum = file_header.e_shnum;
  switch (s.sh_type) {
    case SHT_SYMTAB:
    case SHT_DYNAMIC:
    case SHT_DYNSYM:
    case SHT_GNU_LIBLIST:
    case SHT_GNU_verdef:
    case SHT_GNU_verneed:
      if (!names_string_table(s.sh_link))
        warn(_("[%2u]: Link field (%u) should index a string section.\n"), i, s.sh_link);
      break;
    case SHT_RELA:
    case SHT_HASH:
    case SHT_REL:
    case SHT_GROUP:
    case SHT_SYMTAB_SHNDX:
    case SHT_GNU_HASH:
    case SHT_GNU_versym:
      if (!names_symbol_table(s.sh_link))
        warn(_("[%2u]: Link field (%u) should index a symtab section.\n"), i, s.sh_link);
      break;
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
      if (s.sh_link != 0) warn(_("[%2u]: Unexpected value (%u) in link field.\n"), i, s.sh_link);
      break;
  }
  switch (s.sh_type) {
    case SHT_REL:
    case SHT_RELA: {
      const char* name = section_raw_name(&s);
      // Dynamic relocations apply to the whole image rather than to one section, so these two
      // names may leave sh_info at 0. Other relocation sections with 0 end up at the null section,
      // whose type is not in the list below, and are reported.
      if (s.sh_info == 0 && (strcmp(name, ".rel.dyn") == 0 || strcmp(name, ".rela.dyn") == 0)) break;
      bool ok = false;
      if (s.sh_info < shnum) {
        uint32_t t = section_headers[s.sh_info].sh_type;
        // Types from 0x60000000 up belong to the system, processor and user ranges; relocations
        // against them are accepted unseen.
        ok = t == SHT_PROGBITS || t == SHT_NOTE || t == SHT_NOBITS || t == SHT_INIT_ARRAY || t == SHT_FINI_ARRAY ||
             t == SHT_PREINIT_ARRAY || t >= 0x60000000;
      }
      if (!ok) warn(_("[%2u]: Info field (%u) should index a relocatable section.\n"), i, s.sh_info);
      break;
    }
    case SHT_HASH:
    case SHT_DYNAMIC:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
    case SHT_SYMTAB_SHNDX:
      if (s.sh_info != 0) warn(_("[%2u]: Unexpected value (%u) in info field.\n"), i, s.sh_info);
      break;
    // In these types sh_info has a meaning of its own, for a group the index of its signature
    // symbol, so it is not judged here.
    case SHT_SYMTAB:
    case SHT_DYNSYM:
    case SHT_GROUP:
      break;
    // Such a section takes no room in the file, so its size may rightly exceed the file's: a 1 MB
    // .bss in a 10 KB object is normal. Returning here skips the size check.
    case SHT_NOBITS:
      return;
    default:
      // With this flag sh_info must be a section index from 1 to shnum - 1. Without it the field
      // should be 0, except for types from 0x60000000 up and sections with flag 0x1000000, which
      // may use it for themselves.
      if (s.sh_flags & SHF_INFO_LINK) {
        if (s.sh_info == 0 || s.sh_info >= shnum) warn(_("[%2u]: Expected link to another section in info field\n"), i);
      } else if (s.sh_type < 0x60000000 && !(s.sh_flags & 0x1000000) && s.sh_info != 0) {
        warn(_("[%2u]: Unexpected value (%u) in info field.\n"), i, s.sh_info);
      }
      if (s.sh_type >= 0x60000000) return;
      break;
  }
  // Type 0 is left out because the size field of the null section can hold the real section count
  // when that is too large for the file header.
  if (s.sh_type >= 1 && s.sh_type <= 0x5fffffff && s.sh_size > input_size)
    warn(_("Size of section %u is larger than the entire file!\n"), i);
}

// Letters for the default layout.
const char* flag_letters(uint64_t flags) {
  // Each flag bit adds at most one letter, so a 64-bit value fits with room to spare. The buffer
  // is shared by all calls; print the result before asking for the next.
  static char buffer[80];
  char* p = buffer;
  unsigned m = file_header.e_machine;
  bool os = false, proc = false;
  // Takes the set bits from the lowest up: bits & -bits isolates one, and bits & (bits - 1)
  // removes it. Flags 0x6 give 0x2 and then 0x4, hence "AX".
  for (uint64_t bits = flags; bits; bits &= bits - 1) {
    uint64_t bit = bits & -bits;
    char letter = 0;
    switch (bit) {
      case 0x1:
        letter = 'W';
        break;
      case 0x2:
        letter = 'A';
        break;
      case 0x4:
        letter = 'X';
        break;
      case 0x10:
        letter = 'M';
        break;
      case 0x20:
        letter = 'S';
        break;
      case 0x40:
        letter = 'I';
        break;
      case 0x80:
        letter = 'L';
        break;
      case 0x100:
        letter = 'O';
        break;
      case 0x200:
        letter = 'G';
        break;
      case 0x400:
        letter = 'T';
        break;
      case 0x800:
        letter = 'C';
        break;
      case 0x1000000:
        letter = 'D';
        break;
      case SHF_GNU_RETAIN:
        letter = 'R';
        break;
      case 0x80000000:
        letter = 'E';
        break;
      default:
        // The machine's own letters must be tried before the range masks, since 0x10000000 and
        // 0x20000000 also lie within 0xf0000000. On ARM 0x30000000 becomes "py": the lower bit has
        // no ARM letter and falls to the processor range.
        if (bit == 0x10000000 && is_x86_64_family(m))
          letter = 'l';
        else if (bit == 0x20000000 && m == EM_ARM)
          letter = 'y';
        else if (bit & 0x0ff00000) {
          // One "o" stands for all unnamed bits of the system range, and likewise one "p" for the
          // processor range, while "x" is repeated for every unknown bit.
          if (!os) letter = 'o';
          os = true;
        } else if (bit & 0xf0000000) {
          if (!proc) letter = 'p';
          proc = true;
        } else {
          letter = 'x';
        }
    }
    if (letter && p < buffer + sizeof buffer - 1) *p++ = letter;
  }
  *p = 0;
  return buffer;
}
}  // namespace

// What the section-header scan finds per object: the extended section-index
// tables and the dynamic symbols and strings. Freed before each rescan and
// when the object is done.
void release_section_scan_results() {
  // The link is read before its node is freed. The section a node refers to is not freed here, as
  // it is an element of section_headers.
  while (extended_index_sections) {
    extended_index_node* next = extended_index_sections->next;
    free(extended_index_sections);
    extended_index_sections = next;
  }
  // Pointers and counts are cleared together, so no pass sees a length without its data and a
  // second call finds nothing left to free.
  free(dynamic_symbols);
  dynamic_symbols = nullptr;
  num_dynamic_syms = 0;
  free(dynamic_strings);
  dynamic_strings = nullptr;
  dynamic_strings_length = 0;
}

const char* section_flags_text(uint64_t flags) {
  // The text is the raw value, the names of the known bits and then the rest by range. In a 64-bit
  // object 0x100002 reads "[0000000000100002]: ALLOC, OS (0000000000100000)". The static buffer is
  // overwritten by the next call.
  static char buffer[1024];
  int width = object_is_32bit ? 8 : 16;
  unsigned m = file_header.e_machine;
  size_t size = sizeof buffer;
  char* p = buffer;
  int n = snprintf(p, size, "[%*.*lx]: ", width, width, flags);
  p += n;
  size -= n;
  bool first = true;
  // Bits without a name are collected by range and printed after the loop, so each range appears
  // once with all its bits.
  uint64_t os = 0, proc = 0, unknown = 0;
  for (uint64_t bits = flags; bits; bits &= bits - 1) {
    uint64_t bit = bits & -bits;
    const char* word = nullptr;
    switch (bit) {
      case 0x1:
        word = "WRITE";
        break;
      case 0x2:
        word = "ALLOC";
        break;
      case 0x4:
        word = "EXEC";
        break;
      case 0x10:
        word = "MERGE";
        break;
      case 0x20:
        word = "STRINGS";
        break;
      case 0x40:
        word = "INFO LINK";
        break;
      case 0x80:
        word = "LINK ORDER";
        break;
      case 0x100:
        word = "OS NONCONF";
        break;
      case 0x200:
        word = "GROUP";
        break;
      case 0x400:
        word = "TLS";
        break;
      case 0x800:
        word = "COMPRESSED";
        break;
      case 0x1000000:
        word = "GNU_MBIND";
        break;
      case SHF_GNU_RETAIN:
        word = "GNU_RETAIN";
        break;
      case 0x80000000:
        word = "EXCLUDE";
        break;
    }
    if (!word) {
      // These bits mean different things on different machines, so they are looked up by machine,
      // and only after the common names have failed.
      if (bit == 0x40000000 && has_ordered_links(m))
        word = "ORDERED";
      else if (m == EM_ARM && bit == 0x10000000)
        word = "ENTRYSECT";
      else if (m == EM_ARM && bit == 0x20000000)
        word = "ARM_PURECODE";
      else if (m == EM_IA_64 && bit == 0x10000000)
        word = "SHORT";
      else if (m == EM_IA_64 && bit == 0x20000000)
        word = "NORECOV";
      else if (m == EM_IA_64 && file_header.e_ident[EI_OSABI] == ELFOSABI_OPENVMS && bit >= (uint64_t(1) << 32) &&
               bit <= (uint64_t(1) << 37)) {
        static const char* const vms[] = {"VMS_GLOBAL", "VMS_OVERLAID",    "VMS_SHARED",
                                          "VMS_VECTOR", "VMS_ALLOC_64BIT", "VMS_PROTECTED"};
        // Bits 32 to 37 map to entries 0 to 5, and the range test above keeps the index inside the
        // table. Bit 34, for example, gives entry 2, VMS_SHARED.
        word = vms[__builtin_ctzll(bit) - 32];
      }
    }
    if (word) {
      if (size < 12) {
        warn(_("Internal error: not enough buffer room for section flag info"));
        return _("<unknown>");
      }
      n = snprintf(p, size, "%s%s", first ? "" : ", ", word);
      p += n;
      size -= n;
      first = false;
    } else if (bit & 0x0ff00000) {
      os |= bit;
    } else if (bit & 0xf0000000) {
      proc |= bit;
    } else {
      unknown |= bit;
    }
  }
  const struct {
    uint64_t bits;
    const char* label;
  } groups[] = {{os, "OS"}, {proc, "PROC"}, {unknown, "UNKNOWN"}};
  for (const auto& g : groups) {
    if (!g.bits) continue;
    if (size < 3 + 2 + static_cast<size_t>(width) + 12) {
      warn(_("Internal error: not enough buffer room for section flag info"));
      return _("<unknown>");
    }
    n = snprintf(p, size, "%s%s (%*.*lx)", first ? "" : ", ", g.label, width, width, g.bits);
    p += n;
    size -= n;
    first = false;
  }
  return buffer;
}

// Drops the previous object's headers, loads the new ones and collects what later passes use. It
// fails only when headers are announced but absent or cannot be read; a missing name table, a
// wrong entry size or a duplicate table does not make it fail.
bool load_section_headers(FILE* file) {
  free(section_headers);
  section_headers = nullptr;
  const elf_file_header& h = file_header;
  if (h.e_shnum == 0) {
    if (h.e_shoff != 0) {
      warn(_("possibly corrupt ELF file header - it has a non-zero section header offset, but no section headers\n"));
      return false;
    }
    // An object without sections is valid. section_headers stays null then, which the later passes
    // test before they use it.
    if (show.sections) printf(_("\nThere are no sections in this file.\n"));
    return true;
  }
  if (show.sections && !show.header)
    printf(_("There are %d section headers, starting at offset 0x%lx:\n"), static_cast<int>(h.e_shnum), h.e_shoff);
  if (!(object_is_32bit ? read_section_headers_32(file, false) : read_section_headers_64(file, false))) return false;

  free(string_table);
  string_table = nullptr;
  string_table_length = 0;
  // Index 0 means that the file has no name table. If the index is out of range or the read fails,
  // the table stays null with length 0 and the scan still goes on.
  if (h.e_shstrndx != 0 && h.e_shstrndx < h.e_shnum && section_headers[h.e_shstrndx].sh_size != 0) {
    const section_record& s = section_headers[h.e_shstrndx];
    string_table = static_cast<char*>(read_object_bytes(nullptr, file, s.sh_offset, 1, s.sh_size, _("string table")));
    string_table_length = string_table ? s.sh_size : 0;
  }

  // Per-object results of the scan.
  release_section_scan_results();
  // Placed after the name table is loaded, because the choice may depend on a section's name.
  eh_pointer_size = dwarf_address_size();
  // These record that a table was met, not that its read succeeded. After a failed first read, a
  // second table is still reported as a duplicate and is not used in its place.
  bool dynamic_symbols_read = false, dynamic_strings_read = false;

  for (uint32_t i = 0; i < h.e_shnum; ++i) {
    section_record& s = section_headers[i];
    const char* name = section_raw_name(&s);
    switch (s.sh_type) {
      case SHT_SYMTAB:
      case SHT_RELA:
      case SHT_REL:
      case SHT_GROUP:
        correct_entry_size(i, s);
        break;
      case SHT_DYNSYM:
        if (dynamic_symbols_read) {
          error(_("File contains multiple dynamic symbol tables\n"));
          break;
        }
        // The entry size is put right first, so that the symbol reader is handed a header with the
        // expected 16 or 24.
        correct_entry_size(i, s);
        dynamic_symbols_read = true;
        dynamic_symbols = object_is_32bit ? read_symbols_32(file, &s, &num_dynamic_syms)
                                          : read_symbols_64(file, &s, &num_dynamic_syms);
        break;
      case SHT_STRTAB:
        if (strcmp(name, ".dynstr") == 0) {
          if (dynamic_strings_read) {
            error(_("File contains multiple dynamic string tables\n"));
            break;
          }
          dynamic_strings_read = true;
          dynamic_strings =
              static_cast<char*>(read_object_bytes(nullptr, file, s.sh_offset, 1, s.sh_size, _("dynamic strings")));
          dynamic_strings_length = dynamic_strings ? s.sh_size : 0;
          break;
        }
        // String tables other than .dynstr can be debug sections as well, so their names are
        // checked like those of the default case.
        check_debug_request(i, name);
        break;
      case SHT_SYMTAB_SHNDX: {
        auto* node = static_cast<extended_index_node*>(malloc(sizeof(extended_index_node)));
        if (node) {
          // The node points into section_headers and is valid only as long as that array. If the
          // node cannot be allocated, the table is left off the list without a report.
          node->section = &s;
          node->next = extended_index_sections;
          extended_index_sections = node;
        }
        break;
      }
      default:
        check_debug_request(i, name);
        break;
    }
  }

  // The scan above serves other passes and runs for every object with sections; the field checks
  // and the table below are done only when the section table is wanted.
  if (!show.sections) return true;

  printf(h.e_shnum == 1 ? _("\nSection Header:\n") : _("\nSection Headers:\n"));
  bool details = show.section_details;
  // Addresses of a 32-bit object are short enough for one line per section, so the wide option
  // changes the headings and row layout only for 64-bit objects.
  if (object_is_32bit) {
    if (details)
      printf(_("  [Nr] Name\n       Type            Addr     Off    Size   ES   Lk Inf Al\n"));
    else
      printf(_("  [Nr] Name              Type            Addr     Off    Size   ES Flg Lk Inf Al\n"));
  } else if (show.wide) {
    if (details)
      printf(_("  [Nr] Name\n       Type            Address          Off    Size   ES   Lk Inf Al\n"));
    else
      printf(_("  [Nr] Name              Type            Address          Off    Size   ES Flg Lk Inf Al\n"));
  } else if (details) {
    printf(_("  [Nr] Name\n"));
    printf(_("       Type              Address          Offset            Link\n"));
    printf(_("       Size              EntSize          Info              Align\n"));
  } else {
    printf(_("  [Nr] Name              Type             Address           Offset\n"));
    printf(_("       Size              EntSize          Flags  Link  Info  Align\n"));
  }
  if (details) printf(_("       Flags\n"));

  unsigned m = h.e_machine;
  for (uint32_t i = 0; i < h.e_shnum; ++i) {
    const section_record& s = section_headers[i];
    // Called before the row is begun, so that its warnings are not issued in the middle of the
    // line.
    check_section(i, s);
    printf("  [%2u] ", i);
    if (details)
      printf("%s\n      ", section_display_name(&s));
    else
      print_symbol(-17, section_raw_name(&s));
    const char* type = section_type_text(s.sh_type);
    // The wide form prints long type names in full; otherwise they are cut at 15 characters to
    // keep the columns aligned.
    printf(show.wide ? " %-15s " : " %-15.15s ", type);
    if (object_is_32bit) {
      print_address_value(s.sh_addr, LONG_HEX);
      printf(" %6.6lx %6.6lx %2.2lx", s.sh_offset, s.sh_size, s.sh_entsize);
      if (details)
        printf("  ");
      else
        printf(" %3s ", flag_letters(s.sh_flags));
      if (s.sh_link >= h.e_shnum) {
        // On these machines 0xff00 and 0xff01 are ordering marks, not section indexes, so they
        // must not set off the warning below. Only the detailed layout spells them out.
        if (has_ordered_links(m) && (s.sh_link == 0xff00 || s.sh_link == 0xff01)) {
          if (details)
            printf("<%s> ", s.sh_link == 0xff00 ? "BEFORE" : "AFTER");
          else
            printf("%2u ", s.sh_link);
        } else {
          warn(_("section %u: sh_link value of %u is larger than the number of sections\n"), i, s.sh_link);
          printf("%2u ", s.sh_link);
        }
      } else {
        printf("%2u ", s.sh_link);
      }
      printf("%3u %2lu\n", s.sh_info, s.sh_addralign);
    } else if (show.wide) {
      print_address_value(s.sh_addr, LONG_HEX);
      printf(" %6.6lx", s.sh_offset);
      printf(" %6.6lx", s.sh_size);
      printf(" %2.2lx", s.sh_entsize);
      if (details)
        printf("  ");
      else
        printf(" %3s ", flag_letters(s.sh_flags));
      printf("%2u %3u ", s.sh_link, s.sh_info);
      printf("%2lu\n", s.sh_addralign);
    } else if (details) {
      // The type is already on this line; printing it a second time would
      // push every column off its heading, so only pad to the address column.
      printf("  ");
      print_address_value(s.sh_addr, LONG_HEX);
      printf("  %16.16lx", s.sh_offset);
      printf("  %u\n       ", s.sh_link);
      print_address_value(s.sh_size, LONG_HEX);
      printf(" ");
      print_address_value(s.sh_entsize, LONG_HEX);
      printf("  %-16u  %lu\n", s.sh_info, s.sh_addralign);
    } else {
      printf(" ");
      print_address_value(s.sh_addr, LONG_HEX);
      printf("  %8.8lx", s.sh_offset);
      printf("\n       ");
      print_address_value(s.sh_size, LONG_HEX);
      printf("  ");
      print_address_value(s.sh_entsize, LONG_HEX);
      printf(" %3s ", flag_letters(s.sh_flags));
      printf("     %2u   %3u     %lu\n", s.sh_link, s.sh_info, s.sh_addralign);
    }
    if (details) {
      printf("       %s\n", section_flags_text(s.sh_flags));
      // The compression header is the first thing in the section's data, so it is read from
      // sh_offset. If the read fails, the extra line is left out and the listing continues.
      if (s.sh_flags & SHF_COMPRESSED) {
        unsigned char raw[24];
        if (read_object_bytes(raw, file, s.sh_offset, 1, sizeof raw, _("compression header"))) {
          // Elf32_Chdr: type, size, alignment; Elf64_Chdr: type, reserved, size, alignment.
          unsigned type = load_value(raw, 4);
          uint64_t size = object_is_32bit ? load_value(raw + 4, 4) : load_value(raw + 8, 8);
          uint64_t align = object_is_32bit ? load_value(raw + 8, 4) : load_value(raw + 16, 8);
          // 1 is the ELF value for zlib; any other type is shown by number, followed by the same
          // size and alignment fields.
          if (type == 1)
            printf("       ZLIB, ");
          else
            printf(_("       [<unknown>: 0x%x], "), type);
          print_address_value(size, LONG_HEX);
          printf(", %lu\n", align);
        }
      }
    }
  }
  // The detailed layout writes flags out as words, so the key to the letters is needed only for
  // the others.
  if (!details) {
    printf(
        _("Key to Flags:\n"
          "  W (write), A (alloc), X (execute), M (merge), S (strings), I (info),\n"
          "  L (link order), O (extra OS processing required), G (group), T (TLS),\n"
          "  C (compressed), x (unknown), o (OS specific), E (exclude),\n  "));
    // The letters "l" and "y" are given by flag_letters on these machines alone, so the key names
    // them only there.
    if (is_x86_64_family(m))
      printf(_("l (large), "));
    else if (m == EM_ARM)
      printf(_("y (purecode), "));
    printf(_("p (processor specific)\n"));
  }
  return true;
}

}  // namespace hexlens
