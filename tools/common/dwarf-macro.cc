// The string sections as a hex and character dump, the string-offset
// sections, the address table by unit, and the two macro formats:
// .debug_macinfo (DWARF 2-4) and .debug_macro (DWARF 5 and its version-4
// forerunner).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-lists.h"
#include "tools/common/dwarf-names.h"
#include "tools/common/dwarf-switches.h"
#include "utility/dwarf-numbers.h"

using dwarf_read::left;

// Prints the string, address and macro sections of DWARF debug data as text, one section per call,
// working from the bytes in the section's row. The string dump needs nothing else, while the
// address tables and the newer macro format also load what .debug_info records about the units,
// because the bases of their tables are kept there. Both macro displays move one cursor forward
// through the bytes. A .debug_macro unit carries no length of its own, so its entries must be
// decoded one by one to find the next unit. A return of 0 means the display stopped early or had
// nothing it could print.
int display_debug_str(dwarf_display_entry* row, void*) {
  if (row->size == 0 || !row->contents) {
    printf(_("\nThe %s section is empty.\n"), row->name_in_use);
    return 0;
  }
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  for (uint64_t at = 0; at < row->size; at += 16) {
    // The last row may be short: with 20 bytes in the section, the row at 16 has a run of 4.
    const uint64_t run = std::min<uint64_t>(16, row->size - at);
    printf("  0x%8.8lx ", static_cast<unsigned long>(row->address + at));
    // Runs over all 16 columns even in a short row, printing two blanks for a missing byte, so
    // that the character column stays aligned.
    for (unsigned j = 0; j < 16; ++j) {
      if (j < run)
        printf("%2.2x", row->contents[at + j]);
      else
        printf("  ");
      if ((j & 3) == 3) putchar(' ');
    }
    for (unsigned j = 0; j < run; ++j) {
      // Held as unsigned so that bytes from 0x80 up compare as large values and become dots, as
      // control characters below the space do.
      const unsigned char c = row->contents[at + j];
      putchar(c >= ' ' && c < 0x80 ? c : '.');
    }
    putchar('\n');
  }
  putchar('\n');
  return 1;
}

int display_debug_str_offsets(dwarf_display_entry* row, void*) {
  if (row->size == 0 || !row->contents) {
    printf(_("\nThe %s section is empty.\n"), row->name_in_use);
    return 0;
  }
  return 1;
}

// Prints one table for each unit that has an address base. The section alone does not tell whose
// table is whose or how wide an address is, so both come from the unit records, and without those
// nothing is printed.
int display_debug_addr(dwarf_display_entry* row, void* file) {
  if (row->size == 0 || !row->contents) {
    printf(_("\nThe %s section is empty.\n"), row->name_in_use);
    return 0;
  }
  if (load_unit_debug_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name_in_use);
    return 0;
  }
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  std::vector<const unit_debug_info*> units;
  for (unsigned i = 0; i < num_debug_info_entries; ++i) {
    const unit_debug_info& unit = debug_information[i];
    // This value counts as having no address base, so such a unit is passed over without a
    // warning.
    if (unit.addr_base == 0xffffffff) continue;
    // A base at or beyond the end of the section would make the reads below leave the contents.
    if (unit.addr_base >= row->size) {
      warn(_("Corrupt address base (%lx) found in debug section %u\n"), static_cast<unsigned long>(unit.addr_base), i);
      continue;
    }
    units.push_back(&unit);
  }
  // Sorting by base lets each table be bounded by the start of the next one. The stable sort keeps
  // units with equal bases in the order of .debug_info.
  std::stable_sort(units.begin(), units.end(),
                   [](const unit_debug_info* a, const unit_debug_info* b) { return a->addr_base < b->addr_base; });
  for (size_t i = 0; i < units.size(); ++i) {
    const unit_debug_info& unit = *units[i];
    // The last table has no successor and runs to the end of the section.
    uint64_t limit = i + 1 < units.size() ? units[i + 1]->addr_base : row->size;
    // A DWARF 5 table ends where its header says, before the next table's
    // header.
    if (unit.dwarf_version >= 5 && unit.addr_base >= 8) {
      // The base points just past the 8-byte header, whose first 4 bytes are the length; hence the
      // test for a base of at least 8 before stepping back.
      const uint64_t length = load_value(row->contents + unit.addr_base - 8, 4);
      // The length counts from after its own field, so the table ends at base - 4 + length: base 8
      // and length 20 give 24, room for two 8-byte addresses. A length under 4 would end before
      // the base, and values from 0xfffffff0 up are reserved in DWARF. A length that fails a test
      // leaves the wider limit in place.
      if (length < 0xfffffff0 && length >= 4 && unit.addr_base - 4 + length <= limit)
        limit = unit.addr_base - 4 + length;
    }
    printf(_("  For compilation unit at offset 0x%s:\n"), format_dwarf_value("x", unit.cu_offset, 0));
    printf(_("\tIndex\tAddress\n"));
    const unsigned size = unit.pointer_size;
    // A size of zero would never advance the loop below, and more than 8 bytes do not fit the
    // 64-bit value.
    if (size < 1 || size > 8) continue;
    int index = 0;
    // Testing at < limit first keeps the unsigned subtraction from wrapping; the second test drops
    // a partial address at the end.
    for (uint64_t at = unit.addr_base; at < limit && limit - at >= size; at += size) {
      printf("\t%d:\t", index++);
      print_dwarf_value(load_value(row->contents + at, size), size);
      putchar('\n');
    }
  }
  putchar('\n');
  return 1;
}

// Decodes a flat run of entries, each a type byte followed by operands that depend on the type.
// The operands have to be consumed even where they are of no interest, because the next type byte
// starts right after them.
int display_debug_macinfo(dwarf_display_entry* row, void*) {
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  const unsigned char* p = row->contents;
  const unsigned char* const end = row->contents + row->size;
  // The null test covers a section without contents, which then prints just its heading.
  while (p && p < end) {
    const unsigned kind = *p++;
    int length;
    switch (kind) {
      case 1:
      case 2: {
        const uint64_t line = dwarf_read::uleb(&p, end);
        const char* text = dwarf_read::text(&p, end, &length);
        // The text comes with its length, and the precision in the format limits the print to that
        // many characters.
        printf(kind == 1 ? _(" DW_MACINFO_define - lineno : %d macro : %.*s\n")
                         : _(" DW_MACINFO_undef - lineno : %d macro : %.*s\n"),
               static_cast<int>(line), length, text);
        break;
      }
      case 3: {
        const uint64_t line = dwarf_read::uleb(&p, end);
        const uint64_t file = dwarf_read::uleb(&p, end);
        printf(_(" DW_MACINFO_start_file - lineno: %d filenum: %d\n"), static_cast<int>(line), static_cast<int>(file));
        break;
      }
      case 4:
        printf(_(" DW_MACINFO_end_file\n"));
        break;
      case 255: {
        const uint64_t constant = dwarf_read::uleb(&p, end);
        const char* text = dwarf_read::text(&p, end, &length);
        printf(_(" DW_MACINFO_vendor_ext - constant : %d string : %.*s\n"), static_cast<int>(constant), length, text);
        break;
      }
      // Type 0 ends one unit's list in this format. Skipping only that byte carries the walk on
      // into the list of the next unit.
      default:
        break;
    }
  }
  return 1;
}

// ---- .debug_macro ------------------------------------------------------------------

namespace {

// The name of file FILE_NUMBER of the line program at OFFSET of .debug_line
// (versions 2-4), as directory, separator and name; false when there is none.
bool line_file_name_for_macro(uint64_t offset, uint64_t file_number, const char** directory, int* directory_length,
                              const char** name, int* name_length) {
  const dwarf_display_entry& line = dwarf_display_table[line_kind];
  // File numbers start at 1 in these versions, so 0 names no file.
  if (!line.contents || offset >= line.size || file_number == 0) return false;
  const unsigned char* p = line.contents + offset;
  const unsigned char* end = line.contents + line.size;
  uint64_t length = dwarf_read::field(&p, 4, end);
  unsigned offset_size = 4;
  // An initial length of all ones announces 64-bit DWARF: the real length follows in 8 bytes, and
  // the header length read below is 8 bytes wide too.
  if (length == 0xffffffff) {
    length = dwarf_read::field(&p, 8, end);
    offset_size = 8;
  }
  if (length > left(p, end)) return false;
  // From here the end is that of this line program, so a damaged table cannot run on into the next
  // program.
  end = p + length;
  const unsigned version = static_cast<unsigned>(dwarf_read::field(&p, 2, end));
  if (version < 2 || version > 4) return false;
  dwarf_read::field(&p, offset_size, end);  // header length
  // Skips the single-byte fields ahead of the opcode base. Version 4 has one more of them, the
  // maximum operations per instruction.
  p += std::min<uint64_t>(left(p, end), version >= 4 ? 5 : 4);
  if (p >= end) return false;
  const unsigned opcode_base = *p++;
  // The opcode length table has one byte per standard opcode, one fewer than the opcode base: a
  // base of 13 skips 12 bytes. A base of 0 is handled apart so that the subtraction cannot wrap.
  p += std::min<uint64_t>(left(p, end), opcode_base ? opcode_base - 1 : 0);
  // Remembered because the directory index is known only after the file entry has been found,
  // which lies behind this table.
  const unsigned char* const directories = p;
  int length_read;
  while (p < end && *p) dwarf_read::text(&p, end, &length_read);
  if (p >= end) return false;
  // Steps over the empty string that ends the directory table.
  ++p;
  uint64_t directory_index = 0;
  // Entries have variable length, so the wanted one is reached by reading all those before it.
  // Each is a name followed by directory index, modification time and file length.
  for (uint64_t n = 1;; ++n) {
    // An empty name ends the table, which means the requested number is too high.
    if (p >= end || *p == 0) return false;
    *name = dwarf_read::text(&p, end, name_length);
    directory_index = dwarf_read::uleb(&p, end);
    dwarf_read::uleb(&p, end);
    dwarf_read::uleb(&p, end);
    if (n == file_number) break;
  }
  *directory = "";
  *directory_length = 0;
  // Index 0 stands for the compilation directory, which this table does not list. The directory
  // stays empty and the caller then prints no slash.
  if (directory_index == 0) return true;
  p = directories;
  for (uint64_t n = 1;; ++n) {
    if (p >= end || *p == 0) return false;
    *directory = dwarf_read::text(&p, end, directory_length);
    if (n == directory_index) return true;
  }
}

// Accepts the block, data, string, flag and constant forms from block2 to udata, and section
// offsets. Addresses and references to other entries are refused, which makes the caller give up
// on the section while still reading the operand table.
bool valid_operand_form(uint64_t form) {
  return (form >= DW_FORM_block2 && form <= DW_FORM_udata && form != 0x10) || form == DW_FORM_sec_offset;
}

// The string at INDEX of the string-offset table that holds the macro
// unit's strings: that of the unit whose DW_AT_macros names MACRO_OFFSET,
// else the first table. A split unit's macros (DWO) index the split
// object's own tables, which start with the one table of its one unit.
const char* indexed_macro_string(uint64_t macro_offset, uint64_t index, unsigned offset_size, bool dwo) {
  const dwarf_display_entry& table = dwarf_display_table[dwo ? str_index_dwo_kind : str_index_kind];
  if (!table.contents) return dwo ? _("<no .debug_str_offsets.dwo section>") : _("<no .debug_str_offsets section>");
  // Default base: the table header takes 8 bytes in 32-bit DWARF and 16 in 64-bit DWARF, and the
  // first entry follows it.
  uint64_t base = offset_size == 8 ? 16 : 8;
  // The entry count can hold a marker for unavailable unit data instead of a real count, and the
  // last test keeps the loop from indexing with it.
  for (unsigned i = 0; !dwo && i < num_debug_info_entries && num_debug_info_entries != debug_info_unavailable; ++i)
    if (debug_information[i].macro_offset == macro_offset && debug_information[i].str_offsets_base != ~uint64_t(0))
      base = debug_information[i].str_offsets_base;
  // The division comes before any multiplication, so a huge index is refused before it can
  // overflow. The last test catches an index exactly at the end: with size 24, base 8 and 4-byte
  // offsets, index 3 is the last valid one, and index 4 passes the division but leaves 0 bytes.
  if (base > table.size || index > (table.size - base) / offset_size ||
      table.size - base - index * offset_size < offset_size) {
    warn(_("DW_FORM_GNU_str_index offset too big: %s\n"),
         format_dwarf_value("x", base + index * static_cast<uint64_t>(offset_size), 0));
    return _("<index offset is too big>");
  }
  const uint64_t offset = load_value(table.contents + base + index * offset_size, offset_size);
  return dwo ? debug_str_dwo_text_at(offset) : debug_str_text_at(offset);
}

}  // namespace

// Each pass of the outer loop reads one macro unit: a header, an optional table describing extra
// opcodes, then entries up to a zero opcode. The sections that entries refer to are fetched first,
// so the lookups made on the way find them.
int display_debug_macro(dwarf_display_entry* row, void* file) {
  fetch_debug_section(str_kind, file);
  fetch_debug_section(line_kind, file);
  fetch_debug_section(str_index_kind, file);
  const size_t name_length = strlen(row->name_in_use);
  const bool dwo = name_length > 4 && strcmp(row->name_in_use + name_length - 4, ".dwo") == 0;
  if (dwo) {
    fetch_debug_section(str_dwo_kind, file);
    fetch_debug_section(str_index_dwo_kind, file);
  }
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  if (row->size == 0 || !row->contents) return 1;
  // Which unit's strings a DW_MACRO_define_strx names.
  load_unit_debug_info(file);
  const unsigned char* p = row->contents;
  const unsigned char* const end = row->contents + row->size;
  while (p < end) {
    const uint64_t unit_offset = static_cast<uint64_t>(p - row->contents);
    const unsigned version = static_cast<unsigned>(dwarf_read::field(&p, 2, end));
    // Without a unit length there is no way to step over a unit of another version, so the whole
    // display ends here.
    if (version != 4 && version != 5) {
      error(_("Only Corvid extension to DWARF 4 or 5 of %s is currently supported.\n"), row->name_in_use);
      return 0;
    }
    const unsigned flags = static_cast<unsigned>(dwarf_read::field(&p, 1, end));
    // Flag bit 0 selects 8-byte offsets, bit 1 says a line table offset follows, and bit 2 says an
    // operand table follows. The two optional parts must be read in this order.
    const unsigned offset_size = flags & 1 ? 8 : 4;
    printf(_("  Offset:                      0x%lx\n"), static_cast<unsigned long>(unit_offset));
    printf(_("  Version:                     %d\n"), static_cast<int>(version));
    printf(_("  Offset size:                 %d\n"), static_cast<int>(offset_size));
    bool have_line = false;
    uint64_t line_offset = 0;
    if (flags & 2) {
      line_offset = dwarf_read::field(&p, offset_size, end);
      have_line = true;
      printf(_("  Offset into .debug_line:     0x%lx\n"), static_cast<unsigned long>(line_offset));
    }
    // Indexed by the opcode byte, so 256 slots cover every value. It is cleared for each unit,
    // because an operand description holds only for the unit that gives it.
    const unsigned char* operands[256] = {};
    if (flags & 4) {
      const unsigned count = static_cast<unsigned>(dwarf_read::field(&p, 1, end));
      if (count) printf(_("  Extension opcode arguments:\n"));
      for (unsigned i = 0; i < count && p < end; ++i) {
        const unsigned opcode = *p++;
        // Points at the form count rather than at the forms; the decoder of unknown opcodes below
        // reads the count again from here.
        operands[opcode] = p;
        const uint64_t forms = dwarf_read::uleb(&p, end);
        if (forms == 0) {
          printf(_("    DW_MACRO_%02x has no arguments\n"), opcode);
          continue;
        }
        printf(_("    DW_MACRO_%02x arguments: "), opcode);
        for (uint64_t j = 0; j < forms; ++j) {
          if (p >= end) {
            putchar('\n');
            error(_(".debug_macro section not zero terminated\n"));
            return 0;
          }
          const unsigned form = *p++;
          if (!valid_operand_form(form)) {
            putchar('\n');
            error(_("Invalid extension opcode form %s\n"), form_display_name(form));
            return 0;
          }
          printf("%s%s", form_display_name(form), j + 1 < forms ? ", " : "\n");
        }
      }
    }
    putchar('\n');
    for (;;) {
      // Only a zero opcode ends a unit properly, so running out of bytes here is an error.
      if (p >= end) {
        error(_(".debug_macro section not zero terminated\n"));
        return 0;
      }
      const unsigned opcode = *p++;
      if (opcode == 0) {
        putchar('\n');
        break;
      }
      int length;
      switch (opcode) {
        case DW_MACRO_define:
        case DW_MACRO_undef: {
          const uint64_t line = dwarf_read::uleb(&p, end);
          const char* text = dwarf_read::text(&p, end, &length);
          printf(opcode == DW_MACRO_define ? _(" DW_MACRO_define - lineno : %d macro : %.*s\n")
                                           : _(" DW_MACRO_undef - lineno : %d macro : %.*s\n"),
                 static_cast<int>(line), length, text);
          break;
        }
        case DW_MACRO_start_file: {
          const uint64_t line = dwarf_read::uleb(&p, end);
          const uint64_t file_number = dwarf_read::uleb(&p, end);
          // The error does not end the walk: the operands are already consumed, and the entry is
          // still printed with its numbers alone.
          if (!have_line) error(_("DW_MACRO_start_file used, but no .debug_line offset provided.\n"));
          const char *directory, *name;
          int directory_length, name_length;
          if (have_line &&
              line_file_name_for_macro(line_offset, file_number, &directory, &directory_length, &name, &name_length))
            printf(_(" DW_MACRO_start_file - lineno: %d filenum: %d filename: %.*s%s%.*s\n"), static_cast<int>(line),
                   static_cast<int>(file_number), directory_length, directory, directory_length ? "/" : "", name_length,
                   name);
          else
            printf(_(" DW_MACRO_start_file - lineno: %d filenum: %d\n"), static_cast<int>(line),
                   static_cast<int>(file_number));
          break;
        }
        case DW_MACRO_end_file:
          printf(_(" DW_MACRO_end_file\n"));
          break;
        case DW_MACRO_define_strp:
        case DW_MACRO_undef_strp: {
          const uint64_t line = dwarf_read::uleb(&p, end);
          // The width follows the flag in the unit header; a wrong width would put every later
          // entry out of step.
          const uint64_t offset = dwarf_read::field(&p, offset_size, end);
          printf(opcode == DW_MACRO_define_strp ? _(" DW_MACRO_define_strp - lineno : %d macro : %s\n")
                                                : _(" DW_MACRO_undef_strp - lineno : %d macro : %s\n"),
                 static_cast<int>(line), debug_str_text_at(offset));
          break;
        }
        // DWARF 5 names the text through the unit's string-offset table.
        case DW_MACRO_define_strx:
        case DW_MACRO_undef_strx: {
          const uint64_t line = dwarf_read::uleb(&p, end);
          const uint64_t index = dwarf_read::uleb(&p, end);
          printf(opcode == DW_MACRO_define_strx ? _(" DW_MACRO_define_strx - lineno : %d macro : %s\n")
                                                : _(" DW_MACRO_undef_strx - lineno : %d macro : %s\n"),
                 static_cast<int>(line), indexed_macro_string(unit_offset, index, offset_size, dwo));
          break;
        }
        case DW_MACRO_import:
        case DW_MACRO_import_sup: {
          // Only the offset is shown. The imported unit is not followed here.
          const uint64_t offset = dwarf_read::field(&p, offset_size, end);
          printf(opcode == DW_MACRO_import ? _(" DW_MACRO_import - offset : 0x%lx\n")
                                           : _(" DW_MACRO_import_sup - offset : 0x%lx\n"),
                 static_cast<unsigned long>(offset));
          break;
        }
        case DW_MACRO_define_sup:
        case DW_MACRO_undef_sup: {
          const uint64_t line = dwarf_read::uleb(&p, end);
          // The offset refers to the string section of a separate supplementary file, so it is
          // printed as a number and not looked up.
          const uint64_t offset = dwarf_read::field(&p, offset_size, end);
          printf(opcode == DW_MACRO_define_sup ? _(" DW_MACRO_define_sup - lineno : %d macro offset : 0x%lx\n")
                                               : _(" DW_MACRO_undef_sup - lineno : %d macro offset : 0x%lx\n"),
                 static_cast<int>(line), static_cast<unsigned long>(offset));
          break;
        }
        default: {
          // The length of an undescribed opcode's operands is unknown, so the next entry cannot be
          // found.
          if (!operands[opcode]) {
            error(_(" Unknown macro opcode %02x seen\n"), opcode);
            return 0;
          }
          const unsigned char* forms_at = operands[opcode];
          const uint64_t forms = dwarf_read::uleb(&forms_at, end);
          if (forms == 0) {
            printf(" DW_MACRO_%02x\n", opcode);
            break;
          }
          printf(" DW_MACRO_%02x -", opcode);
          for (uint64_t j = 0; j < forms && forms_at < end; ++j) {
            const unsigned form = *forms_at++;
            // The call prints the operand and returns the position after it, which is what moves
            // the cursor to the next operand or entry.
            p = display_attribute_value(0, form, 0, p, end, 0, eh_pointer_size, offset_size, static_cast<int>(version),
                                        nullptr, 0, row, nullptr, ' ');
            if (j + 1 < forms) putchar(',');
          }
          putchar('\n');
          break;
        }
      }
    }
  }
  return 1;
}
