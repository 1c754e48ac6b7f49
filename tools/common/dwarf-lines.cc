// The line-number program display of .debug_line, .debug_line.dwo and the
// partial ".debug_line.<suffix>" sections: a raw dump of every header field,
// table and opcode, and a decoded dump that runs the line-number state
// machine and prints one row per matrix row. Every read is bounded by the
// end of the program (or of the section): a cut field is formed from the
// bytes left, a missing one reads as 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-switches.h"
#include "utility/dwarf-numbers.h"
#include "utility/xmalloc.h"

namespace {

// These readers take the cursor by address and move it, so a call changes the caller's position.
// Code that must keep its place reads through a copy, as the extended opcodes do with q while p
// waits to jump to the opcode's end.
constexpr auto take = take_field;
constexpr auto uleb = take_uleb;
constexpr auto sleb = take_sleb;

// The length of the text at P, not counting its NUL, never past END.
size_t text_length(const unsigned char* p, const unsigned char* end) {
  // Text with no NUL before END gives the whole distance to END, so a caller that then skips
  // length + 1 bytes lands one past END. The table readers therefore test with >= and not with ==.
  return p < end ? strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)) : 0;
}

const char* u(uint64_t v) { return format_dwarf_value("u", v, 0); }
const char* d(int64_t v) { return format_dwarf_value("d", static_cast<uint64_t>(v), 0); }
const char* x(uint64_t v) { return format_dwarf_value("x", v, 0); }

// The registers of the state machine, plus a counter that the raw dump needs. Rows of the decoded
// dump show the file, line, address and, for VLIW programs, the operation index; column, is_stmt
// and basic_block surface just in the raw dump's opcode lines.
struct line_state_registers {
  uint64_t address;
  // The operation inside the instruction at address. It stays 0 unless max_ops_per_insn is above
  // 1, and advance_address keeps it below that maximum.
  uint8_t op_index;
  uint32_t file, line, column;
  int is_stmt, basic_block, end_sequence;
  // Number of the last file row that the raw dump printed. The header's file table counts it up
  // first, DW_LNE_define_file goes on from there, and reset_state sets it back to 0.
  uint32_t file_entries;
};

// One set of registers serves both dumps. Nothing carries over on purpose between units, so
// reset_state has to run with the unit's header before run_line_program starts.
line_state_registers state;

void reset_state(const line_program_header& h) {
  // Value initialization clears every register, so just those with a nonzero start need a line of
  // their own: file and line begin at 1, and is_stmt begins as the header says.
  state = line_state_registers{};
  state.file = state.line = 1;
  state.is_stmt = h.default_is_stmt;
}

// The header of the last full unit, for the partial sections that follow.
line_program_header last_full_line_header[2];  // raw, decoded

bool is_partial_section(const char* name) {
  // The 12 characters include the second dot, so plain ".debug_line" does not match while
  // ".debug_line.text" does. The .dwo section is left out because its units carry full headers and
  // are read like those of .debug_line.
  return strncmp(name, ".debug_line.", 12) == 0 && strcmp(name, ".debug_line.dwo") != 0;
}

// Moves the address by ADVANCE operations under the header's rules; the
// byte advance, or the operation advance for VLIW programs.
uint64_t advance_address(const line_program_header& h, uint64_t advance, bool use_op_index) {
  // With one operation per instruction, or when the caller asks to leave the index alone, the
  // advance simply counts instructions: advance 3 with min_insn_length 4 moves the address by 12
  // and returns 12.
  if (h.max_ops_per_insn <= 1 || !use_op_index) {
    state.address += advance * h.min_insn_length;
    return advance * h.min_insn_length;
  }
  // The old index joins the advance before the division, so that operations left over from earlier
  // steps count. With max_ops_per_insn 3, min_insn_length 16, index 2 and advance 5, ops is 7: the
  // address grows by 2 * 16 = 32 and the index becomes 1.
  const uint64_t ops = state.op_index + advance;
  state.address += ops / h.max_ops_per_insn * h.min_insn_length;
  state.op_index = static_cast<uint8_t>(ops % h.max_ops_per_insn);
  return advance;
}

// ---- Raw dump of the DWARF 5 tables ---------------------------------------------------

// Shows one DWARF 5 directory or file table at P; the position after it, or
// null after a report. MAY_END: the table may end at END (the file table).
const unsigned char* display_entry_format_table(const dwarf_display_entry* row, const unsigned char* p,
                                                const unsigned char* end, const line_program_header& h,
                                                const char* table_name, bool may_end) {
  const unsigned char* const section = row->contents;
  struct Format {
    uint64_t type, form;
  };
  std::vector<Format> formats;
  // The number of formats is a single byte, so at most 255 type and form pairs follow; the number
  // of entries after them is a ULEB128 and has no such bound.
  const unsigned count = p < end ? *p++ : 0;
  for (unsigned i = 0; i < count; ++i) {
    Format f;
    f.type = uleb(&p, end);
    f.form = uleb(&p, end);
    if (p >= end) {
      warn(_("Corrupt %s entry format table entry\n"), table_name);
      return nullptr;
    }
    formats.push_back(f);
  }
  const uint64_t entries = uleb(&p, end);
  // A count of 0 may be the last thing before END, since no entry has to follow it. Any other
  // count needs at least one byte more.
  if (p >= end && entries != 0) {
    warn(_("Corrupt %s list\n"), table_name);
    return nullptr;
  }
  if (entries == 0) {
    printf(_("\n The %s Table is empty.\n"), table_name);
    return p;
  }
  printf(_("\n The %s Table (offset 0x%lx):\n"), table_name, static_cast<unsigned long>(p - section));
  printf(_("  Entry"));
  // The name has no fixed width, so it goes last: pass 0 prints the headings of all the other
  // columns and pass 1 that of the path. The entries below use the same two passes, which keeps
  // values under their headings.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Format& f : formats) {
      if ((f.type == DW_LNCT_path) != (pass == 1)) continue;
      switch (f.type) {
        case DW_LNCT_path:
          printf(_("\tName"));
          break;
        case DW_LNCT_directory_index:
          printf(_("\tDir"));
          break;
        case DW_LNCT_timestamp:
          printf(_("\tTime"));
          break;
        case DW_LNCT_size:
          printf(_("\tSize"));
          break;
        case DW_LNCT_MD5:
          printf(_("\tMD5"));
          break;
        default:
          printf(_("\t(Unknown format content type %s)"), u(f.type));
          break;
      }
    }
  }
  printf("\n");
  const unsigned char* after = p;
  for (uint64_t n = 0; n < entries; ++n) {
    printf("  %d", static_cast<int>(n));
    const unsigned char* entry = p;
    for (int pass = 0; pass < 2; ++pass) {
      // Both passes start again at the entry's first byte and walk all its formats, because the
      // place of a value depends on the sizes of those before it. The !shown argument tells the
      // values of the other pass from those to print. Both walks end at the same position, kept in
      // after.
      const unsigned char* q = entry;
      for (const Format& f : formats) {
        const bool shown = (f.type == DW_LNCT_path) == (pass == 1);
        q = display_attribute_value(0, f.form, -1, q, end, 0, eh_pointer_size, h.offset_size, h.version, nullptr,
                                    !shown, row, nullptr, '\t');
      }
      after = q;
    }
    printf("\n");
    // An entry of no bytes (no formats, or forms that take none) would let
    // a huge count run on without end. The file list's last entry may end
    // exactly at the unit's end: a unit that holds only data has no line
    // program after it.
    if (after == p || after > end || (after == end && !(may_end && n + 1 == entries))) {
      warn(_("Corrupt %s entries list\n"), table_name);
      return nullptr;
    }
    p = after;
  }
  return p;
}

// ---- The tables of the decoded dump -------------------------------------------------------

struct File_entry {
  // Not owned. It points into the section, into the line string section or at a fixed message such
  // as "<unknown>", so the section contents must outlive the tables.
  const char* name;
  uint32_t directory, time, length;
};

// Built afresh for each unit. A partial section starts with empty tables, so its rows read
// "<unknown>" until a DW_LNE_define_file adds an entry.
struct Unit_tables {
  std::vector<const char*> directories;
  std::vector<File_entry> files;
  bool v5 = false;
};

// The directory of FILE, with ".", "<corrupt>" or "<unknown>" where there is
// none. Before DWARF 5 index 0 is the compilation directory and directory N
// is entry N - 1; DWARF 5 lists the compilation directory as entry 0.
const char* directory_of(const Unit_tables& t, const File_entry& file) {
  if (!t.v5 && file.directory == 0) return ".";
  if (t.directories.empty()) return _("<unknown>");
  // Directory 0 of the older versions has returned above, so the subtraction cannot wrap. With two
  // directories in a DWARF 4 unit, 2 gives index 1, the last entry, and 3 gives index 2, which is
  // reported.
  const uint64_t index = t.v5 ? file.directory : file.directory - 1;
  if (index >= t.directories.size()) {
    warn(_("directory index %u > number of directories %s\n"), file.directory, u(t.directories.size()));
    return _("<corrupt>");
  }
  return t.directories[index];
}

// The entry that the file register names: DWARF 5 numbers files from 0,
// earlier versions from 1.
const File_entry* file_entry(const Unit_tables& t, uint64_t file, bool* corrupt) {
  *corrupt = false;
  // No table at all is not corruption: corrupt stays false, and print_row then shows "<unknown>"
  // instead of warning on each row.
  if (t.files.empty()) return nullptr;
  // File 0 before DWARF 5 wraps to the largest 64-bit value and so fails the range test below,
  // with no test of its own.
  const uint64_t index = t.v5 ? file : file - 1;
  if (index >= t.files.size()) {
    *corrupt = true;
    return nullptr;
  }
  // The pointer goes into the vector, so it holds only until the next DW_LNE_define_file appends
  // an entry. Callers use it within the opcode at hand and do not keep it.
  return &t.files[index];
}

// Reads one DWARF 5 table (directories or files) into T; false after a report.
bool read_v5_table(const dwarf_display_entry* row, const unsigned char** p, const unsigned char* end,
                   const line_program_header& h, Unit_tables* t, bool files) {
  struct Format {
    uint64_t type, form;
  };
  std::vector<Format> formats;
  // An empty range gives a count of 0 here, and the end test further down then decides whether
  // that is an error.
  const unsigned count = *p < end ? *(*p)++ : 0;
  for (unsigned i = 0; i < count && *p < end; ++i) {
    Format f;
    f.type = uleb(p, end);
    f.form = uleb(p, end);
    formats.push_back(f);
  }
  const uint64_t entries = uleb(p, end);
  const char* corrupt = files ? _("Corrupt file name list\n") : _("Corrupt directories list\n");
  // Only the file list may end at the unit's end (a unit of data alone has
  // no line program), and only after its last value.
  const bool may_end = files;
  if (*p > end || (*p == end && (entries != 0 || !may_end))) {
    warn("%s", corrupt);
    return false;
  }
  for (uint64_t n = 0; n < entries; ++n) {
    File_entry file = {nullptr, 0, 0, 0};
    const char* name = nullptr;
    const unsigned char* const entry = *p;
    for (const Format& f : formats) {
      // The value is read ahead through q, while display_attribute_value moves the real cursor
      // over the same bytes. Forms that are not picked out here are thus still stepped over by
      // their right size, and the entry stays in step.
      const unsigned char* q = *p;
      if (f.type == DW_LNCT_path) {
        if (f.form == DW_FORM_string)
          name = reinterpret_cast<const char*>(q);
        else if (f.form == DW_FORM_line_strp)
          name = debug_line_str_text_at(take(&q, h.offset_size, end));
      } else if (f.type == DW_LNCT_directory_index && files) {
        if (f.form == DW_FORM_data1)
          file.directory = static_cast<uint32_t>(take(&q, 1, end));
        else if (f.form == DW_FORM_data2)
          file.directory = static_cast<uint32_t>(take(&q, 2, end));
        else if (f.form == DW_FORM_udata)
          file.directory = static_cast<uint32_t>(uleb(&q, end));
      }
      *p = display_attribute_value(0, f.form, -1, *p, end, 0, eh_pointer_size, h.offset_size, h.version, nullptr, 1,
                                   row, nullptr, '\t');
      if (*p > end || (*p == end && !(may_end && n + 1 == entries && &f == &formats.back()))) {
        warn("%s", corrupt);
        return false;
      }
    }
    // Each entry takes bytes, or a huge count would run on without end.
    if (*p == entry) {
      warn("%s", corrupt);
      return false;
    }
    // A name in place must end inside the program.
    if (name && name >= reinterpret_cast<const char*>(row->contents) && name < reinterpret_cast<const char*>(end) &&
        !memchr(name, 0, static_cast<size_t>(end - reinterpret_cast<const unsigned char*>(name))))
      name = _("<corrupt>");
    // Reached when the entry has no path, when its form is not one of the two handled above, or
    // when the string lookup gave null. Later code passes names to strlen and printf, so a null
    // must not get into the tables.
    if (!name) name = _("<unknown>");
    if (files) {
      file.name = name;
      t->files.push_back(file);
    } else {
      t->directories.push_back(name);
    }
  }
  return true;
}

// ---- The line program, both dumps ---------------------------------------------------------

// Runs the program from P to END under H. RAW prints every opcode; otherwise
// the rows of the decoded dump. LENGTHS is the standard-opcode length table
// (null for a partial section).
void run_line_program(const unsigned char* const section, const unsigned char* p, const unsigned char* end,
                      line_program_header h, const unsigned char* lengths, bool raw, Unit_tables* t) {
  char name_buffer[64];
  // Prints one row from the current registers without changing them. A row made by DW_LNS_copy is
  // followed by a blank line; one made by a special opcode is not.
  auto print_row = [&](bool after_copy) {
    const char* name = _("<unknown>");
    bool corrupt = false;
    if (const File_entry* f = file_entry(*t, state.file, &corrupt)) {
      name = f->name;
    } else if (corrupt) {
      warn(_("corrupt file index %u encountered\n"), state.file);
      name = _("<corrupt>");
    }
    const size_t length = strlen(name);
    // Names of up to 35 characters fit the column. A longer one keeps its last 35, where the base
    // name is: 40 characters print from the sixth on. Wide output keeps the whole name and drops
    // the padding instead.
    const bool long_name = length >= 36;
    if (long_name && !dwarf_wide_output) {
      snprintf(name_buffer, sizeof name_buffer, "%s", name + length - 35);
      name = name_buffer;
    }
    const bool plain = long_name && dwarf_wide_output;
    if (h.max_ops_per_insn <= 1)
      printf(plain ? "%s  %11d  %#18lx\n" : "%-35s  %11d  %#18lx\n", name, static_cast<int>(state.line),
             static_cast<unsigned long>(state.address));
    else
      printf(plain ? "%s  %11d  %#18lx[%d]\n" : "%-35s  %11d  %#18lx[%d]\n", name, static_cast<int>(state.line),
             static_cast<unsigned long>(state.address), state.op_index);
    if (after_copy) printf("\n");
  };

  while (p < end) {
    // Taken before the opcode byte is consumed, so that the bracketed offset names the opcode
    // itself and not its operands.
    const unsigned long offset = static_cast<unsigned long>(p - section);
    const unsigned op = *p++;
    if (raw) {
      fputs_unlocked("  [0x", stdout);
      print_hex_digits(offset, 8);
      putchar_unlocked(']');
    }

    // This test comes before the standard opcodes because the header sets the border. With
    // opcode_base 10, bytes 10 to 12 are special opcodes, although the switch below has names for
    // them. Byte 0 never gets in here, as an opcode_base of 0 is refused by the callers.
    if (op >= h.opcode_base) {
      // One byte carries both an address and a line step. With opcode_base 13, line_base -5 and
      // line_range 14, opcode 75 is adjusted to 62: 62 / 14 gives 4 operations and 62 % 14 = 6
      // gives a line step of 1. The callers have already replaced a line_range of 0, so the
      // division is defined.
      const unsigned adjusted = (op - h.opcode_base) % 256;
      const uint64_t operations = adjusted / h.line_range;
      const int line_advance = h.line_base + static_cast<int>(adjusted % h.line_range);
      const uint64_t shown = advance_address(h, operations, true);
      state.line += line_advance;
      if (raw) {
        if (h.max_ops_per_insn <= 1)
          printf(_("  Special opcode %d: advance Address by %s to 0x%s"), adjusted, u(shown), x(state.address));
        else
          printf(_("  Special opcode %d: advance Address by %s to 0x%s[%d]"), adjusted, u(shown), x(state.address),
                 state.op_index);
        printf(_(" and Line by %s to %d\n"), d(line_advance), static_cast<int>(state.line));
      } else {
        print_row(false);
      }
      continue;
    }

    if (op == 0) {
      const uint64_t n = uleb(&p, end);
      // The length must cover at least the sub-opcode byte and must not reach past the program. On
      // failure just the length has been consumed, and decoding goes on with the byte after it.
      if (n == 0 || p >= end || n > static_cast<uint64_t>(end - p)) {
        warn(_("Badly formed extended line op encountered!\n"));
        continue;
      }
      // Fixed before any operand is read. After the switch p is set to this position whatever the
      // case consumed, so unknown or oddly sized extended opcodes are passed over whole.
      const unsigned char* const next = p + n;
      const unsigned sub = *p++;
      if (raw) printf(_("  Extended opcode %d: "), sub);
      switch (sub) {
        case DW_LNE_end_sequence:
          if (raw) printf(_("End of Sequence\n\n"));
          // The next sequence starts from the initial registers, not from where this one stopped;
          // without this its line and address steps would build on the old values.
          reset_state(h);
          break;
        case DW_LNE_set_address: {
          // The length n counts the sub-opcode byte too, so an n of 9 leaves an address of 8
          // bytes.
          uint64_t size = n - 1;
          uint64_t value = 0;
          if (size > 8) {
            if (raw) {
              warn(_("Length (%d) of DW_LNE_set_address op is too long\n"), static_cast<int>(size));
            } else {
              error(_("internal error: attempt to read %d bytes of data in to %d sized variable\n"),
                    static_cast<int>(size), 8);
              const unsigned char* q = p;
              value = take(&q, 8, next);
            }
          } else {
            const unsigned char* q = p;
            value = take(&q, static_cast<unsigned>(size), next);
          }
          if (raw) printf(_("set Address to 0x%s\n"), x(value));
          state.address = value;
          // A new address names the start of an instruction, so an index left from the previous
          // one must not carry over.
          state.op_index = 0;
          break;
        }
        case DW_LNE_define_file: {
          const unsigned char* q = p;
          const size_t length = text_length(q, next);
          const char* name = reinterpret_cast<const char*>(q);
          // The NUL is stepped over only if it lies inside the opcode; otherwise q stays at next
          // and the three numbers after it read as 0.
          q += length + (q + length < next ? 1 : 0);
          const uint64_t directory = uleb(&q, next);
          const uint64_t time = uleb(&q, next);
          const uint64_t size = uleb(&q, next);
          if (raw) {
            printf(_("define new File Table entry\n"));
            printf(_("  Entry\tDir\tTime\tSize\tName\n"));
            printf("   %d\t", static_cast<int>(++state.file_entries));
            printf("%s\t", u(directory));
            printf("%s\t", u(time));
            printf("%s\t", u(size));
            printf("%.*s\n\n", static_cast<int>(length), name);
            if (q != next || q >= end) warn(_("DW_LNE_define_file: Bad opcode length\n"));
          } else if (q <= next && length < static_cast<size_t>(next - p)) {
            // The name is used in place, so it must end inside the opcode.
            t->files.push_back(
                {name, static_cast<uint32_t>(directory), static_cast<uint32_t>(time), static_cast<uint32_t>(size)});
          }
          break;
        }
        case DW_LNE_set_discriminator:
          if (raw) {
            // A copy is enough here, since p jumps to next after the switch.
            const unsigned char* q = p;
            printf(_("set Discriminator to %s\n"), u(uleb(&q, next)));
          }
          break;
        default: {
          static const struct {
            unsigned code;
            const char* name;
          } hp_opcodes[] = {
              {0x11, "DW_LNE_HP_negate_is_UV_update"},
              {0x12, "DW_LNE_HP_push_context"},
              {0x13, "DW_LNE_HP_pop_context"},
              {0x14, "DW_LNE_HP_set_file_line_column"},
              {0x15, "DW_LNE_HP_set_routine_name"},
              {0x16, "DW_LNE_HP_set_sequence"},
              {0x17, "DW_LNE_HP_negate_post_semantics"},
              {0x18, "DW_LNE_HP_negate_function_exit"},
              {0x19, "DW_LNE_HP_negate_front_end_logical"},
              {0x20, "DW_LNE_HP_define_proc"},
          };
          if (!raw) {
            // The length shown here is n with the sub-opcode byte counted, while the raw dump
            // prints n - 1 for the operands alone. Sub-opcode 0x16 is passed over without a word.
            if (sub != 0x16) printf(_("UNKNOWN (%u): length %d\n"), sub, static_cast<int>(n));
            break;
          }
          const char* hp = nullptr;
          for (const auto& o : hp_opcodes)
            if (o.code == sub) hp = o.name;
          if (hp) {
            printf("%s\n", hp);
          } else if (sub == DW_LNE_HP_source_file_correlation) {
            printf("DW_LNE_HP_source_file_correlation\n");
            const unsigned char* q = p;
            while (q < next) {
              const uint64_t code = uleb(&q, next);
              if (code == 1) {
                printf("    DW_LNE_HP_SFC_formfeed\n");
              } else if (code == 2) {
                printf("    DW_LNE_HP_SFC_set_listing_line (%s)\n", u(uleb(&q, next)));
              } else if (code == 3) {
                printf("    DW_LNE_HP_SFC_associate ");
                // The three operands are printed by separate calls because C++ leaves the order in
                // which the arguments of one call are evaluated open, and each uleb moves q.
                printf("(%s", u(uleb(&q, next)));
                printf(",%s", u(uleb(&q, next)));
                printf(",%s)\n", u(uleb(&q, next)));
              } else {
                printf("    UNKNOWN DW_LNE_HP_SFC opcode (%u)\n", static_cast<unsigned>(code));
                // The operands of an unknown code have an unknown size, so the loop stops instead
                // of reading them as further codes.
                break;
              }
            }
          } else {
            printf(sub >= 0x80 ? _("user defined: ") : _("UNKNOWN: "));
            printf(_("length %d ["), static_cast<int>(n - 1));
            for (const unsigned char* q = p; q < next; ++q) printf(" %02x", *q);
            printf("]\n");
          }
          break;
        }
      }
      p = next;
      continue;
    }

    switch (op) {
      case DW_LNS_copy:
        if (raw)
          printf(_("  Copy\n"));
        else
          print_row(true);
        break;
      case DW_LNS_advance_pc: {
        const uint64_t advance = uleb(&p, end);
        // The operand counts operations, not bytes; advance_address scales it by min_insn_length.
        const uint64_t shown = advance_address(h, advance, true);
        if (!raw) break;
        if (h.max_ops_per_insn <= 1)
          printf(_("  Advance PC by %s to 0x%s\n"), u(shown), x(state.address));
        else
          printf(_("  Advance PC by %s to 0x%s[%d]\n"), u(shown), x(state.address), state.op_index);
        break;
      }
      case DW_LNS_advance_line: {
        const int64_t advance = sleb(&p, end);
        state.line += static_cast<uint32_t>(advance);
        if (raw) printf(_("  Advance Line by %s to %d\n"), d(advance), static_cast<int>(state.line));
        break;
      }
      case DW_LNS_set_file: {
        const uint64_t file = uleb(&p, end);
        state.file = static_cast<uint32_t>(file);
        if (raw) {
          printf(_("  Set File Name to entry %s in the File Name Table\n"), d(static_cast<int64_t>(file)));
          break;
        }
        if (t->files.empty()) {
          // Shows the position in the table, so before DWARF 5 the number is one less than the
          // operand.
          printf(_("\n [Use file table entry %d]\n"), static_cast<int>(t->v5 ? file : file - 1));
          break;
        }
        bool corrupt = false;
        // The table is not empty at this point, so a null result means that the index is out of
        // range. The outcome is a heading line for the rows that follow, and no row is made here.
        const File_entry* f = file_entry(*t, file, &corrupt);
        if (!f) {
          warn(_("file index %u > number of files %u\n"), static_cast<unsigned>(file),
               static_cast<unsigned>(t->files.size()));
          printf(_("\n <over large file table index %u>"), static_cast<unsigned>(file));
        } else if (!t->v5 && f->directory == 0) {
          printf("\n./%s:[++]\n", f->name);
        } else if (t->directories.empty()) {
          printf(_("\n [Use file %s in directory table entry %d]\n"), f->name, static_cast<int>(f->directory));
        } else if ((t->v5 ? f->directory : f->directory - 1) >= t->directories.size()) {
          warn(_("directory index %u > number of directories %s\n"), f->directory, u(t->directories.size()));
          printf(_("\n <over large directory table entry %u>\n"), f->directory);
        } else {
          // The tests above leave just indexes that lie inside directories, with the same shift by
          // one before DWARF 5 as in directory_of.
          printf("\n%s/%s:\n", t->directories[t->v5 ? f->directory : f->directory - 1], f->name);
        }
        break;
      }
      case DW_LNS_set_column: {
        state.column = static_cast<uint32_t>(uleb(&p, end));
        if (raw) printf(_("  Set column to %s\n"), u(state.column));
        break;
      }
      case DW_LNS_negate_stmt:
        state.is_stmt = !state.is_stmt;
        if (raw) printf(_("  Set is_stmt to %s\n"), d(state.is_stmt));
        break;
      case DW_LNS_set_basic_block:
        state.basic_block = 1;
        if (raw) printf(_("  Set basic block\n"));
        break;
      case DW_LNS_const_add_pc: {
        // The raw dump adds the whole advance; the rows carry the op index.
        const uint64_t operations = (255 - h.opcode_base) / h.line_range;
        const uint64_t shown = advance_address(h, operations, !raw);
        if (raw) printf(_("  Advance PC by constant %s to 0x%s\n"), u(shown), x(state.address));
        break;
      }
      case DW_LNS_fixed_advance_pc: {
        // This operand is a plain two-byte number of bytes: unlike the other advances it is
        // neither a ULEB128 nor scaled by min_insn_length.
        const uint64_t advance = take(&p, 2, end);
        state.address += advance;
        state.op_index = 0;
        if (raw) printf(_("  Advance PC by fixed size amount %s to 0x%s\n"), u(advance), x(state.address));
        break;
      }
      case DW_LNS_set_prologue_end:
        if (raw) printf(_("  Set prologue_end to true\n"));
        break;
      case DW_LNS_set_epilogue_begin:
        if (raw) printf(_("  Set epilogue_begin to true\n"));
        break;
      case DW_LNS_set_isa: {
        // The operand has to be read in both dumps, even though no register keeps it, or its bytes
        // would be taken for opcodes.
        const uint64_t isa = uleb(&p, end);
        if (raw)
          printf(_("  Set ISA to %s\n"), u(isa));
        else
          printf(_("  Set ISA to %lu\n"), static_cast<unsigned long>(isa));
        break;
      }
      default: {
        printf(_("  Unknown opcode %d with operands: "), static_cast<int>(op));
        // The header's table tells how many ULEB128 operands to step over, which keeps opcodes
        // unknown to this switch from upsetting the rest. Here op lies between 1 and opcode_base -
        // 1, so op - 1 is inside the table. A partial section has no table, and no operands are
        // read.
        if (lengths) {
          const unsigned count = lengths[op - 1];
          for (unsigned i = 0; i < count; ++i) printf("0x%s%s", x(uleb(&p, end)), i + 1 < count ? ", " : "");
        }
        printf("\n");
        break;
      }
    }
  }
}

// The offset of P in ROW's section, for the table headings.
unsigned long offset_in(const dwarf_display_entry* row, const unsigned char* p) {
  return static_cast<unsigned long>(p - row->contents);
}

// Returns 0 when a unit header cannot be read or a partial section has no header to borrow. Damage
// in the opcode or name tables ends the dump early but still returns 1.
int display_raw_lines(dwarf_display_entry* row, void* file) {
  const unsigned char* const start = row->contents;
  const unsigned char* const end = start + row->size;
  const bool partial = is_partial_section(row->name_in_use);
  printf(_("Raw dump of debug contents of section %s:\n\n"), row->name_in_use);
  for (const unsigned char* p = start; p < end;) {
    line_program_header h;
    const unsigned char* unit_end = end;
    const unsigned char* data;
    const unsigned char* lengths = nullptr;
    if (!partial) {
      // On success data stands at the standard opcode lengths, just behind the fixed header
      // fields, and unit_end is narrowed from the section's end to that of this unit.
      data = read_line_program_header(row, p, end, &h, &unit_end);
      if (!data) return 0;
      printf(_("  Offset:                      0x%lx\n"), offset_in(row, p));
      printf(_("  Length:                      %ld\n"), static_cast<long>(h.unit_length));
      printf(_("  DWARF Version:               %d\n"), h.version);
      printf(_("  Prologue Length:             %d\n"), static_cast<int>(h.header_length));
      printf(_("  Minimum Instruction Length:  %d\n"), h.min_insn_length);
      if (h.version >= 4) printf(_("  Maximum Ops per Instruction: %d\n"), h.max_ops_per_insn);
      printf(_("  Initial value of 'is_stmt':  %d\n"), h.default_is_stmt);
      printf(_("  Line Base:                   %d\n"), h.line_base);
      printf(_("  Line Range:                  %d\n"), h.line_range);
      printf(_("  Opcode Base:                 %d\n"), h.opcode_base);
      // The value is replaced before anything divides by it. It also keeps 0 free as the mark of
      // an empty last_full_line_header entry, which the partial sections test.
      if (h.line_range == 0) {
        warn(_("Line range of 0 is invalid, using 1 instead\n"));
        h.line_range = 1;
      }
      reset_state(h);
      // There are opcode_base - 1 lengths, 12 for a base of 13. The test asks for more bytes than
      // that, so the first byte of the directory table, read below with no check of its own, still
      // lies in the section.
      if (h.opcode_base == 0 || data + h.opcode_base >= end) {
        warn(_("Line Base extends beyond end of section\n"));
        return 1;
      }
      lengths = data;
      printf(_("\n Opcodes:\n"));
      for (unsigned i = 1; i < h.opcode_base; ++i) printf(_("  Opcode %d has %d args\n"), i, lengths[i - 1]);
      data += h.opcode_base - 1;

      if (h.version >= 5) {
        // The tables may refer to names by offset into the line string section, so it is fetched
        // before they are shown.
        fetch_debug_section(line_str_kind, file);
        data = display_entry_format_table(row, data, unit_end, h, _("Directory"), false);
        if (!data) return 1;
        data = display_entry_format_table(row, data, unit_end, h, _("File name"), true);
        if (!data) return 1;
      } else {
        if (*data == 0) {
          printf(_("\n The Directory Table is empty.\n"));
        } else {
          printf(_("\n The Directory Table (offset 0x%lx):\n"), offset_in(row, data));
          for (int n = 1; data < unit_end && *data; ++n) {
            const size_t length = text_length(data, unit_end);
            // The precision bounds the print, as a name cut off by the unit's end has no NUL.
            printf("  %d\t%.*s\n", n, static_cast<int>(length), data);
            data += length + 1;
            // Goes on only while two bytes are left: the empty name that ends the directories and
            // at least one byte of the file table.
            if (data >= unit_end - 1) return 1;
          }
        }
        ++data;  // the empty name that ends the directories
        if (data < unit_end && *data == 0) {
          printf(_("\n The File Name Table is empty.\n"));
        } else if (data < unit_end) {
          printf(_("\n The File Name Table (offset 0x%lx):\n"), offset_in(row, data));
          printf(_("  Entry\tDir\tTime\tSize\tName\n"));
          while (data < unit_end && *data) {
            const unsigned char* name = data;
            const size_t length = text_length(data, unit_end);
            data += length + 1;
            const uint64_t directory = uleb(&data, unit_end);
            const uint64_t time = uleb(&data, unit_end);
            const uint64_t size = uleb(&data, unit_end);
            printf("  %d\t", static_cast<int>(++state.file_entries));
            printf("%s\t", u(directory));
            printf("%s\t", u(time));
            printf("%s\t", u(size));
            printf("%.*s\n", static_cast<int>(length), name);
            // Even the last entry must be followed by the zero byte that ends the table, so
            // reaching the unit's end here means that something was cut.
            if (data >= unit_end) {
              warn(_("Corrupt file name table entry\n"));
              break;
            }
          }
        }
        if (data < unit_end) ++data;  // the end of the file table
      }
      printf("\n");
      // Saved only after the tables have been read through and line_range has been corrected. A
      // unit that returned early leaves the earlier header in place.
      last_full_line_header[0] = h;
    } else {
      if (last_full_line_header[0].line_range == 0) {
        warn(_("Partial .debug_line. section encountered without a prior full .debug_line section\n"));
        return 0;
      }
      h = last_full_line_header[0];
      reset_state(h);
      // A partial section is opcodes from its first byte to its last, so the whole of it runs as
      // one program under the borrowed header.
      data = p;
    }

    if (data >= unit_end) {
      printf(_(" No Line Number Statements.\n"));
    } else {
      printf(_(" Line Number Statements:\n"));
      run_line_program(start, data, unit_end, h, lengths, true, nullptr);
    }
    printf("\n");
    // The next unit is found from the length field and not from where the opcodes stopped. The end
    // lies past at least the length field itself, so the loop always moves on.
    p = unit_end;
  }
  return 1;
}

// Works like the raw dump but prints nothing of the header and keeps the names for the rows. Here
// damaged tables return 0, since rows without sound tables would carry wrong names.
int display_decoded_lines(dwarf_display_entry* row, void* file) {
  const unsigned char* const start = row->contents;
  const unsigned char* const end = start + row->size;
  const bool partial = is_partial_section(row->name_in_use);
  printf(_("Decoded dump of debug contents of section %s:\n\n"), row->name_in_use);
  for (const unsigned char* p = start; p < end;) {
    line_program_header h;
    const unsigned char* unit_end = end;
    const unsigned char* data;
    const unsigned char* lengths = nullptr;
    Unit_tables t;
    if (!partial) {
      data = read_line_program_header(row, p, end, &h, &unit_end);
      if (!data) return 0;
      if (h.line_range == 0) {
        warn(_("Line range of 0 is invalid, using 1 instead\n"));
        h.line_range = 1;
      }
      reset_state(h);
      if (h.opcode_base == 0 || data + h.opcode_base - 1 >= end) {
        warn(_("opcode base of %d extends beyond end of section\n"), h.opcode_base);
        return 0;
      }
      lengths = data;
      data += h.opcode_base - 1;
      if (h.version >= 5) {
        t.v5 = true;
        fetch_debug_section(line_str_kind, file);
        // The directories come first in the unit and the files start where they end, so the order
        // of the two calls matters; the second is not made if the first has reported.
        if (!read_v5_table(row, &data, unit_end, h, &t, false) || !read_v5_table(row, &data, unit_end, h, &t, true))
          return 0;
      } else {
        while (data < unit_end && *data) {
          // The text is used where it lies, without a copy. If its NUL is missing, data ends up
          // past unit_end and the test after the loop leaves the function before the name is
          // printed.
          t.directories.push_back(reinterpret_cast<const char*>(data));
          data += text_length(data, unit_end) + 1;
        }
        if (data >= unit_end) {
          warn(_("directory table ends unexpectedly\n"));
          return 0;
        }
        ++data;
        while (data < unit_end && *data) {
          File_entry f;
          f.name = reinterpret_cast<const char*>(data);
          data += text_length(data, unit_end) + 1;
          f.directory = static_cast<uint32_t>(uleb(&data, unit_end));
          f.time = static_cast<uint32_t>(uleb(&data, unit_end));
          f.length = static_cast<uint32_t>(uleb(&data, unit_end));
          if (data >= unit_end) {
            warn(_("file table ends unexpectedly\n"));
            return 0;
          }
          t.files.push_back(f);
        }
        if (data >= unit_end) {
          warn(_("file table ends unexpectedly\n"));
          return 0;
        }
        ++data;
      }
      // The names in place all end inside the unit: the readers stopped at
      // their NULs, or reported.
      if (!t.files.empty()) {
        // The first file stands for the whole unit in the heading, whichever files the rows name
        // later.
        const File_entry& first = t.files[0];
        // An absolute name (clang's DWARF 5 file 0 when the source was named
        // so) is whole already: its directory is not put in front.
        if ((!t.v5 && t.directories.empty()) || first.name[0] == '/') {
          printf(_("CU: %s:\n"), first.name);
        } else {
          const char* directory = directory_of(t, first);
          // A directory of more than 75 characters is left out of the heading unless wide output
          // was asked for; the file name is printed in either case.
          if (strlen(directory) > 75 && !dwarf_wide_output)
            printf("%s:\n", first.name);
          else
            printf(_("CU: %s/%s:\n"), directory, first.name);
        }
      }
      last_full_line_header[1] = h;
    } else {
      if (last_full_line_header[1].line_range == 0) {
        warn(_("Partial .debug_line. section encountered without a prior full .debug_line section\n"));
        return 0;
      }
      h = last_full_line_header[1];
      reset_state(h);
      data = p;
    }
    printf(_("File name                            Line number    Starting address\n"));
    run_line_program(start, data, unit_end, h, lengths, false, &t);
    printf("\n");
    p = unit_end;
  }
  return 1;
}
}  // namespace

// Reads the fixed fields at P into H and returns the position of the standard opcode lengths, or
// null after a warning. PROGRAM_END is the unit's end on success; until then it holds END.
const unsigned char* read_line_program_header(const dwarf_display_entry* row, const unsigned char* p,
                                              const unsigned char* end, line_program_header* h,
                                              const unsigned char** program_end) {
  const unsigned char* const start = p;
  *h = line_program_header{};
  *program_end = end;
  h->unit_length = take(&p, 4, end);
  unsigned initial_length_size = 4;
  h->offset_size = 4;
  // This value is an escape that marks 64-bit DWARF: the true length follows in 8 bytes, the
  // length field takes 12 bytes in all, and header_length below is 8 bytes wide instead of 4.
  if (h->unit_length == 0xffffffff) {
    h->unit_length = take(&p, 8, end);
    h->offset_size = 8;
    initial_length_size = 12;
  }
  const uint64_t left = static_cast<uint64_t>(end - start);
  // The length does not count its own field, so with 100 bytes left a length of 97 is too much: 97
  // + 4 = 101. The first comparison keeps a huge 64-bit length from wrapping the sum and passing
  // the second.
  if (h->unit_length > left || h->unit_length + initial_length_size > left) {
    // A length that is still subject to a relocation need not hold its final value, so the unit is
    // taken to fill the rest of the section.
    if (relocation_applies_at(row, static_cast<uint64_t>(start - row->contents)) && left >= initial_length_size) {
      h->unit_length = left - initial_length_size;
    } else {
      warn(_("The length field (0x%lx) in the debug_line header is wrong - the section is too small\n"),
           static_cast<unsigned long>(h->unit_length));
      return nullptr;
    }
  }
  h->version = static_cast<uint16_t>(take(&p, 2, end));
  // Checked before anything else is read, as the layout of the fields that follow depends on the
  // version.
  if (h->version < 2 || h->version > 5) {
    warn(_("Only DWARF version 2, 3, 4 and 5 line info is currently supported.\n"));
    return nullptr;
  }
  if (h->version >= 5) {
    take(&p, 1, end);  // the address size
    const unsigned segment_selector_size = static_cast<unsigned>(take(&p, 1, end));
    if (segment_selector_size != 0) {
      warn(_("The %s section contains unsupported segment selector size: %d.\n"), row->name_in_use,
           static_cast<int>(segment_selector_size));
      return nullptr;
    }
  }
  // Kept for the raw dump to print. Both dumps find the first opcode by reading through the
  // tables, not by adding this length.
  h->header_length = take(&p, h->offset_size, end);
  h->min_insn_length = static_cast<uint8_t>(take(&p, 1, end));
  if (h->version >= 4) {
    h->max_ops_per_insn = static_cast<uint8_t>(take(&p, 1, end));
    if (h->max_ops_per_insn == 0) {
      warn(_("Invalid maximum operations per insn.\n"));
      return nullptr;
    }
  } else {
    // Versions 2 and 3 have no such field; 1 makes advance_address count whole instructions and
    // leave the operation index at 0.
    h->max_ops_per_insn = 1;
  }
  h->default_is_stmt = static_cast<uint8_t>(take(&p, 1, end));
  // The cast brings back the sign, as line steps may go backwards: a byte of 0xfb means -5.
  h->line_base = static_cast<signed char>(take(&p, 1, end));
  h->line_range = static_cast<uint8_t>(take(&p, 1, end));
  h->opcode_base = static_cast<uint8_t>(take(&p, 1, end));
  // The length was checked against what is left above.
  *program_end = start + initial_length_size + h->unit_length;
  return p;
}

// Clearing line_range is what counts: a partial section is then refused until a full unit has been
// read again. The raw and decoded dumps each keep their own header, so both are cleared.
void forget_line_headers() { last_full_line_header[0] = last_full_line_header[1] = line_program_header{}; }

int display_debug_lines(dwarf_display_entry* row, void* file) {
  // With no dump chosen the raw one is the default, and the choice is stored, so it also holds for
  // later sections.
  if (debug_switches.lines == 0) debug_switches.lines = 1;
  int ok = 1;
  // Bit 1 asks for the raw dump and bit 2 for the decoded one; 3 gives both, raw first. A failure
  // of the first does not keep the second from running, but the result is 1 only if each dump that
  // ran returned 1.
  if (debug_switches.lines & 1) ok &= display_raw_lines(row, file);
  if (debug_switches.lines & 2) ok &= display_decoded_lines(row, file);
  return ok;
}
