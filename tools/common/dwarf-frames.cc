// The call-frame display of .debug_frame and .eh_frame: every CIE and FDE
// with its header and its instructions, one a line, or (interpreted) the
// table of unwind rules they build, one row per code location. Also the
// reader of DW_EH_PE encoded pointers. Every read is bounded by the entry's
// end or the section's.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-names.h"
#include "tools/common/dwarf-switches.h"
#include "utility/dwarf-numbers.h"

// ENCODING splits into a size (low three bits), a sign flag (8) and a base (0x70). With 0x1b, a
// signed 4-byte pc-relative value, -0x10 stored at offset 0x20 of a section at address 0x1000
// gives 0x1000 + 0x20 - 0x10 = 0x1010. A value that cannot be read gives 0.
uint64_t read_encoded_pointer(const unsigned char** p, unsigned encoding, const dwarf_display_entry* row,
                              const unsigned char* end) {
  unsigned size;
  switch (encoding & 7) {
    case 2:
      size = 2;
      break;
    case 3:
      size = 4;
      break;
    case 4:
      size = 8;
      break;
    default:
      // The size then depends on the entry being shown: display_debug_frames sets eh_pointer_size
      // from the entry's CIE before it reads any address.
      size = eh_pointer_size;
      break;
  }
  // A value that ends exactly at the end still fits.
  if (*p > end || size > static_cast<uint64_t>(end - *p)) {
    // Moving *p to END leaves the caller nothing more to read, so an instruction loop stops after
    // the report instead of decoding the rest of a cut value.
    warn(_("Encoded value extends past end of section\n"));
    *p = end;
    return 0;
  }
  // The sizes 2, 4 and 8 pass this test and the next; only a pointer size taken from
  // eh_pointer_size can fail them.
  if (size > 8) {
    warn(_("Encoded size of %d is too large to read\n"), static_cast<int>(size));
    *p = end;
    return 0;
  }
  if (size == 0) {
    warn(_("Encoded size of 0 is too small to read\n"));
    *p = end;
    return 0;
  }
  uint64_t value = (encoding & 8) ? static_cast<uint64_t>(load_signed_value(*p, size)) : load_value(*p, size);
  // The base is the address of the value itself, so it has to be added before *p moves on.
  // Encodings with another base keep the stored value as it is.
  if ((encoding & 0x70) == 0x10) value += row->address + static_cast<uint64_t>(*p - row->contents);
  *p += size;
  return value;
}

namespace {

// Column type of a register that no rule has named yet. It is not an opcode, so it cannot be
// mistaken for a rule, and print_frame_row leaves such columns out.
constexpr int unreferenced = -1;

// A CIE or FDE while it is shown: the values of its header and the current row of its unwind
// table. The instructions change the row in place, so after a CIE has run its chunk holds the
// rules that its FDEs copy.
struct frame_chunk {
  // Identifies a CIE: FDEs find theirs by comparing this position with the one their id points to.
  const unsigned char* chunk_start = nullptr;
  // Indexed by register number. An element is a DW_CFA_* opcode that stands for the kind of rule,
  // or unreferenced; opcodes such as DW_CFA_offset (0x80) need more than a signed byte. It must
  // stay as long as col_offset, since ncols() measures this one alone.
  std::vector<int16_t> col_type;
  // The operand of the rule in col_type: an offset from the CFA, or the number of the other
  // register for DW_CFA_register.
  std::vector<int32_t> col_offset;
  // Once read from a CIE this points into the section's contents and does not own the text.
  const char* augmentation = "";
  uint32_t code_factor = 1;
  int32_t data_factor = 1;
  // pc_begin is the running location: the advance instructions move it on from the FDE's start.
  // pc_range is used for the heading line only.
  uint64_t pc_begin = 0, pc_range = 0;
  uint32_t cfa_reg = 0;
  int64_t cfa_offset = 0;
  // Nonzero when an expression gives the CFA; cfa_reg and cfa_offset are then not shown.
  int cfa_exp = 0;
  uint32_t ra = 0;
  // The DW_EH_PE encoding of the FDE's addresses, from the letter R of the CIE's augmentation. The
  // default 0 means plain values of pointer size.
  unsigned char fde_encoding = 0;
  unsigned ptr_size = 8, segment_size = 0;
  // Where the instructions begin, and a CIE's augmentation data.
  const unsigned char* instructions = nullptr;
  const unsigned char* augmentation_data = nullptr;
  uint64_t augmentation_length = 0;

  unsigned ncols() const { return static_cast<unsigned>(col_type.size()); }
};

// What DW_CFA_remember_state puts aside. The location is not part of it, so going back to a saved
// state changes the rules but never moves pc_begin.
struct saved_frame_state {
  std::vector<int16_t> col_type;
  std::vector<int32_t> col_offset;
  int64_t cfa_offset;
  uint32_t cfa_reg;
  int cfa_exp;
  uint32_t ra;
};

constexpr auto take = take_field;
constexpr auto uleb = take_uleb;
constexpr auto sleb = take_sleb;

// A LEB128 value kept in a 32-bit field. One that does not fit is damage
// in the section: reported with where it lies, and cut to the field.
void report_oversized_leb(const dwarf_display_entry* row, const unsigned char* at, uint64_t value) {
  error(_("LEB value (%#lx) at offset %#lx in section %s is too large for its field\n"),
        static_cast<unsigned long>(value), static_cast<unsigned long>(at - row->contents), row->name_in_use);
}

uint32_t uleb_field(const unsigned char** p, const unsigned char* end, const dwarf_display_entry* row) {
  // Taken before uleb moves *p, so that a report names the first byte of the number.
  const unsigned char* const at = *p;
  const uint64_t value = uleb(p, end);
  if (value > UINT32_MAX) report_oversized_leb(row, at, value);
  // After the report the low 32 bits are used: 0x100000005 becomes 5.
  return static_cast<uint32_t>(value);
}

int32_t sleb_field(const unsigned char** p, const unsigned char* end, const dwarf_display_entry* row) {
  const unsigned char* const at = *p;
  const int64_t value = sleb(p, end);
  // Both ends of the range are tested. A negative value is reported as its 64-bit pattern, so
  // -2147483649 shows as 0xffffffff7fffffff.
  if (value > INT32_MAX || value < INT32_MIN) report_oversized_leb(row, at, static_cast<uint64_t>(value));
  return static_cast<int32_t>(value);
}

// Makes columns up to REG: 0 when it is there already, 1 after growing, -1
// when the register cannot have a column.
int grow_frame_columns(frame_chunk* fc, uint64_t reg) {
  if (reg < fc->ncols()) return 0;
  const unsigned names = register_name_count();
  // Once a register table is chosen, its size is the limit and a register beyond it is refused
  // without a message. With 17 names, register 16 gets a column and 17 does not.
  if (names != 0 && reg >= names) return -1;
  // Keeps a damaged register number from asking for a huge table: 1023 still gets a column, 1024
  // is reported and refused.
  if (reg + 1 > 1024) {
    error(_("Unfeasibly large register number: %u\n"), static_cast<unsigned>(reg));
    // With the columns gone ncols() is 0, so set_rule drops rules and bad() marks registers until
    // a column is grown again.
    fc->col_type.clear();
    fc->col_offset.clear();
    return -1;
  }
  // The columns that are filled in below REG start unreferenced as well, so growing to a high
  // register does not add empty columns to the printed table.
  fc->col_type.resize(reg + 1, unreferenced);
  fc->col_offset.resize(reg + 1, 0);
  return 1;
}

void print_augmentation_bytes(const unsigned char* data, uint64_t length) {
  static const char heading[] = "  Augmentation data:    ";
  printf("%s", _(heading));
  // The heading takes 24 columns and each byte 3, so (80 - 24) / 3 = 18 bytes or more no longer
  // fit beside it. They then start on a line of their own, 26 to a line (78 columns), as i = 0
  // already prints a line break.
  const bool wrap = !dwarf_wide_output && length >= (80 - (sizeof heading - 1)) / 3;
  for (uint64_t i = 0; i < length; ++i) {
    if (wrap && i % 26 == 0) printf("\n");
    printf(" %02x", data[i]);
  }
  printf("\n");
}

// The encoded size of ENCODING: the low three bits name 2, 4 or 8 bytes,
// anything else the pointer size.
unsigned encoded_size(unsigned encoding, unsigned pointer_size) {
  // read_encoded_pointer makes the same choice: 0x1b gives 4 and 0x00 the pointer size. The two
  // must agree, or size_columns would step over a DW_CFA_set_loc operand by another length than
  // run_frame_instructions reads.
  switch (encoding & 7) {
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
  }
  return pointer_size;
}

// Reads a CIE body from P (just after the id) to END; null after a report.
std::unique_ptr<frame_chunk> read_cie_body(const unsigned char* p, const unsigned char* end,
                                           const unsigned char* chunk_start, const dwarf_display_entry* row) {
  auto fc = std::make_unique<frame_chunk>();
  fc->chunk_start = chunk_start;
  // Column 0 is there from the start; the caller adds the others once the return address register
  // is known.
  fc->col_type.assign(1, unreferenced);
  fc->col_offset.assign(1, 0);
  const unsigned version = static_cast<unsigned>(take(&p, 1, end));
  // The name has to end inside the entry, since strcmp and the printing of it rely on the zero
  // byte.
  const void* nul = p < end ? memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
  if (!nul) {
    warn(_("No terminator for augmentation name\n"));
    return nullptr;
  }
  fc->augmentation = reinterpret_cast<const char*>(p);
  p = static_cast<const unsigned char*>(nul) + 1;
  // The augmentation "eh" puts one pointer-sized field before the alignment factors. It is skipped
  // without being used.
  if (strcmp(fc->augmentation, "eh") == 0)
    p = static_cast<uint64_t>(end - p) > eh_pointer_size ? p + eh_pointer_size : end;
  // From version 4 on a CIE states its own address and segment sizes; an older one takes the
  // pointer size in force.
  if (version >= 4) {
    const unsigned address_size = static_cast<unsigned>(take(&p, 1, end));
    const unsigned segment_size = static_cast<unsigned>(take(&p, 1, end));
    if (address_size == 0 || address_size > 8) {
      warn(_("Invalid pointer size (%d) in CIE data\n"), static_cast<int>(address_size));
      return nullptr;
    }
    // Address and segment together may take 8 bytes: 4 + 4 passes, while an 8-byte address leaves
    // room only for a segment size of 0.
    if (segment_size > 8 || address_size + segment_size > 8) {
      warn(_("Invalid segment size (%d) in CIE data\n"), static_cast<int>(segment_size));
      return nullptr;
    }
    fc->ptr_size = address_size;
    fc->segment_size = segment_size;
    // Changed for this entry only: display_debug_frames puts the old size back before each entry,
    // and an FDE takes the size again from its CIE.
    eh_pointer_size = address_size;
  } else {
    fc->ptr_size = eh_pointer_size;
    fc->segment_size = 0;
  }
  fc->code_factor = uleb_field(&p, end, row);
  fc->data_factor = sleb_field(&p, end, row);
  // Version 1 stores the return address register in one byte, later versions as a LEB128 number.
  // Reading the wrong form could shift everything after it.
  fc->ra = version == 1 ? static_cast<uint32_t>(take(&p, 1, end)) : uleb_field(&p, end, row);
  if (fc->augmentation[0] == 'z') {
    const uint64_t length = uleb(&p, end);
    if (p > end || length > static_cast<uint64_t>(end - p)) {
      warn(_("Augmentation data too long: 0x%s, expected at most %#lx\n"), format_dwarf_value("x", length, 0),
           static_cast<unsigned long>(p < end ? end - p : 0));
      return nullptr;
    }
    const unsigned char* data = p;
    const unsigned char* const data_end = p + length;
    fc->augmentation_data = data;
    fc->augmentation_length = length;
    // The letters and the data are walked in step, each letter taking its own share. For "zPLR"
    // with the data 9b, four bytes, 1b, 1b: P takes 9b and the 4 bytes that it calls for, L takes
    // one byte, and R stores 0x1b.
    for (const char* letter = fc->augmentation + 1; *letter && data < data_end; ++letter) {
      if (*letter == 'L') {
        ++data;
      } else if (*letter == 'P') {
        const unsigned encoding = *data++;
        const unsigned size = encoded_size(encoding, eh_pointer_size);
        // A personality pointer that is larger than the data left ends the walk at data_end rather
        // than beyond it.
        data = static_cast<uint64_t>(data_end - data) > size ? data + size : data_end;
      } else if (*letter == 'R') {
        fc->fde_encoding = *data++;
      } else if (*letter != 'S') {
        // The size of an unknown letter's data is unknown, so the letters after it cannot be
        // matched to their bytes.
        break;
      }
    }
    // The stated length decides where the instructions start, however many letters were
    // understood.
    p = data_end;
  }
  fc->instructions = p;
  return fc;
}

const char* location_text(uint64_t location, unsigned pointer_size) {
  return format_dwarf_value("x", location, pointer_size);
}

// Prints the rules in force from pc_begin on. The column heading comes before the first row of an
// entry, so an entry without rows gets no heading.
void print_frame_row(frame_chunk* fc, bool* need_header, unsigned* max_regs) {
  // Passes the column count on to the entries that follow; display_debug_frames grows their tables
  // to at least this size.
  if (fc->ncols() != *max_regs) *max_regs = fc->ncols();
  if (*need_header) {
    *need_header = false;
    // Two digits per address byte, the width that print_dwarf_value gives the location below it:
    // 16 places for 8-byte pointers.
    printf("%-*s CFA      ", 2 * static_cast<int>(eh_pointer_size), "   LOC");
    for (unsigned r = 0; r < fc->ncols(); ++r) {
      if (fc->col_type[r] == unreferenced) continue;
      if (r == fc->ra)
        printf("ra    ");
      else
        printf("%-5s ", register_name(r, 1));
    }
    printf("\n");
  }
  print_dwarf_value(fc->pc_begin, eh_pointer_size);
  char text[64];
  if (fc->cfa_exp)
    snprintf(text, sizeof text, "exp");
  else
    snprintf(text, sizeof text, "%s%+d", register_name(fc->cfa_reg, 1), static_cast<int>(fc->cfa_offset));
  printf("%-8s ", text);
  for (unsigned r = 0; r < fc->ncols(); ++r) {
    if (fc->col_type[r] == unreferenced) continue;
    // The short forms of the rules: "u" undefined, "s" unchanged, "c-16" saved in memory at
    // CFA-16, "v-16" the value CFA-16 itself, "exp" saved where an expression says, "vexp" the
    // value of an expression.
    switch (fc->col_type[r]) {
      case DW_CFA_undefined:
        snprintf(text, sizeof text, "u");
        break;
      case DW_CFA_same_value:
        snprintf(text, sizeof text, "s");
        break;
      case DW_CFA_register:
        snprintf(text, sizeof text, "%s", register_name(static_cast<unsigned>(fc->col_offset[r]), 0));
        break;
      case DW_CFA_expression:
        snprintf(text, sizeof text, "exp");
        break;
      case DW_CFA_val_offset:
        snprintf(text, sizeof text, "v%+d", fc->col_offset[r]);
        break;
      case DW_CFA_val_expression:
        snprintf(text, sizeof text, "vexp");
        break;
      case DW_CFA_offset:
        snprintf(text, sizeof text, "c%+d", fc->col_offset[r]);
        break;
      default:
        snprintf(text, sizeof text, "n/a");
        break;
    }
    printf("%-5s ", text);
  }
  printf("\n");
}

// The registers whose rules the instructions set get columns before the
// display runs, each starting undefined.
void size_columns(frame_chunk* fc, const unsigned char* p, const unsigned char* end) {
  auto column = [fc](uint64_t reg) {
    // A column copied from the CIE is set to undefined too. The CIE's own chunk is left alone, so
    // DW_CFA_restore can still find the initial rule there. Registers that are refused a column
    // are passed over.
    if (grow_frame_columns(fc, reg) >= 0) fc->col_type[reg] = DW_CFA_undefined;
  };
  while (p < end) {
    const unsigned op = *p++;
    const unsigned low = op & 0x3f;
    // Three opcodes sit in the top two bits and keep an operand in the low six: 0x86 is
    // DW_CFA_offset (0x80) for register 6.
    switch (op & 0xc0) {
      case DW_CFA_advance_loc:
        continue;
      case DW_CFA_offset:
        uleb(&p, end);
        column(low);
        continue;
      case DW_CFA_restore:
        column(low);
        continue;
    }
    switch (op) {
      case DW_CFA_set_loc: {
        const unsigned size = encoded_size(fc->fde_encoding, fc->ptr_size);
        // Stepped over and not decoded, so that a cut address is reported once, by the run that
        // follows.
        p = static_cast<uint64_t>(end - p) > size ? p + size : end;
        break;
      }
      case DW_CFA_advance_loc1:
        take(&p, 1, end);
        break;
      case DW_CFA_advance_loc2:
        take(&p, 2, end);
        break;
      case DW_CFA_advance_loc4:
        take(&p, 4, end);
        break;
      case DW_CFA_MIPS_advance_loc8:
        take(&p, 8, end);
        break;
      case DW_CFA_offset_extended:
      case DW_CFA_val_offset:
      case DW_CFA_offset_extended_sf:
      case DW_CFA_val_offset_sf:
      case DW_CFA_GNU_negative_offset_extended: {
        const uint64_t reg = uleb(&p, end);
        uleb(&p, end);
        column(reg);
        break;
      }
      case DW_CFA_restore_extended:
      case DW_CFA_undefined:
      case DW_CFA_same_value:
        // DW_CFA_restore_extended counts as well: the register needs a column to receive the CIE's
        // rule.
        column(uleb(&p, end));
        break;
      case DW_CFA_register: {
        const uint64_t reg = uleb(&p, end);
        uleb(&p, end);
        column(reg);
        break;
      }
      case DW_CFA_def_cfa:
      // uleb also steps over the signed operands: both LEB128 forms end at the first byte without
      // the high bit, and the value is not used here. The CFA's register gets no column, as it is
      // shown in the CFA column.
      case DW_CFA_def_cfa_sf:
        uleb(&p, end);
        uleb(&p, end);
        break;
      case DW_CFA_def_cfa_register:
      case DW_CFA_def_cfa_offset:
      case DW_CFA_def_cfa_offset_sf:
      case DW_CFA_GNU_args_size:
        uleb(&p, end);
        break;
      case DW_CFA_def_cfa_expression: {
        const uint64_t length = uleb(&p, end);
        if (length > static_cast<uint64_t>(end - p)) {
          // A length beyond the entry normally just ends the scan. Only one so large that the
          // address would wrap around is reported here; the run prints its own note on the corrupt
          // length.
          if (reinterpret_cast<uintptr_t>(p) + length < reinterpret_cast<uintptr_t>(p)) {
            warn(_("Corrupt CFA_def expression value: %lu\n"), static_cast<unsigned long>(length));
            return;
          }
          p = end;
        } else {
          p += length;
        }
        break;
      }
      case DW_CFA_expression:
      case DW_CFA_val_expression: {
        const uint64_t reg = uleb(&p, end);
        const uint64_t length = uleb(&p, end);
        if (length > static_cast<uint64_t>(end - p)) {
          if (reinterpret_cast<uintptr_t>(p) + length < reinterpret_cast<uintptr_t>(p)) {
            warn(_("Corrupt CFA expression value: %lu\n"), static_cast<unsigned long>(length));
            return;
          }
          p = end;
        } else {
          p += length;
        }
        column(reg);
        break;
      }
      // The opcodes that arrive here are stepped over as having no operands. That holds for
      // DW_CFA_nop, DW_CFA_remember_state, DW_CFA_restore_state and DW_CFA_GNU_window_save.
      default:
        break;
    }
  }
}

// Runs the instructions of FC from P to END (CIE the rules that
// DW_CFA_restore goes back to). Returns whether anything but DW_CFA_nop was
// seen.
// QUIET runs them without printing anything (a CIE read ahead of its place
// gets its initial rules so).
bool run_frame_instructions(frame_chunk* fc, const frame_chunk* cie, const unsigned char* p, const unsigned char* end,
                            const dwarf_display_entry* row, unsigned offset_size, bool* need_header, unsigned* max_regs,
                            bool quiet = false) {
  // Quiet runs follow the interpreted form, which prints no instruction.
  const bool interp = debug_switches.frames_interp != 0 || quiet;
  // Lives for one run only, so a state remembered in a CIE cannot be restored by an FDE.
  std::vector<saved_frame_state> stack;
  bool seen = false;
  // Prints in the instruction form only. Its arguments are evaluated in both forms, which matters
  // for those that move P.
  auto line = [interp](const char* format, auto... args) {
    if (interp) return;
    if constexpr (sizeof...(args) == 0)
      fputs(format, stdout);
    else
      printf(format, args...);
  };
  // Marks a register that size_columns could not give a column; set_rule ignores the rule for it.
  auto bad = [fc](uint64_t reg) { return reg >= fc->ncols() ? _("bad register: ") : ""; };
  // The rules gathered so far hold up to the next location, so their row has to be printed before
  // pc_begin changes. The row after the last change is left to display_debug_frames.
  auto row_before_change = [&]() {
    if (interp && !quiet) print_frame_row(fc, need_header, max_regs);
  };
  auto advance = [&](const char* name, uint64_t delta) {
    row_before_change();
    // The stored delta counts units of the code alignment factor: 4 with a factor of 4 moves
    // 0x1000 to 0x1010.
    const uint64_t change = delta * fc->code_factor;
    fc->pc_begin += change;
    line("  %s: %ld to %s\n", name, static_cast<long>(change), location_text(fc->pc_begin, fc->ptr_size));
  };
  // A rule for REG, unless it has no column.
  auto set_rule = [fc](uint64_t reg, int type, int64_t offset) {
    if (reg >= fc->ncols()) return;
    fc->col_type[reg] = static_cast<int16_t>(type);
    fc->col_offset[reg] = static_cast<int32_t>(offset);
  };
  auto restore_rule = [&](uint64_t reg) {
    if (reg >= fc->ncols()) return;
    // In the interpreted form a register without a rule in the CIE becomes undefined rather than
    // unreferenced. print_frame_row would otherwise leave out its cell and the rest of the row
    // would slip out from under the heading.
    if (reg < cie->ncols() && !(interp && cie->col_type[reg] == unreferenced)) {
      fc->col_type[reg] = cie->col_type[reg];
      fc->col_offset[reg] = cie->col_offset[reg];
    } else {
      fc->col_type[reg] = DW_CFA_undefined;
      fc->col_offset[reg] = 0;
    }
  };
  // Works on the main loop's P: it reads the operands there and steps over the expression at the
  // end. Without a register the expression defines the CFA itself.
  auto expression = [&](const char* name, bool with_register) {
    const uint64_t reg = with_register ? uleb(&p, end) : 0;
    const uint64_t length = uleb(&p, end);
    // Shown in both forms.
    if (length > static_cast<uint64_t>(end - p)) {
      if (!quiet) printf("  %s: <corrupt len %lu>\n", name, static_cast<unsigned long>(length));
      return;
    }
    if (!interp) {
      if (with_register)
        printf("  %s: %s%s (", name, bad(reg), register_name(static_cast<unsigned>(reg), 0));
      else
        printf("  %s (", name);
      print_location_expression(p, fc->ptr_size, offset_size, -1, length, 0, row);
      printf(")\n");
    }
    if (with_register)
      set_rule(reg, strcmp(name, "DW_CFA_expression") == 0 ? DW_CFA_expression : DW_CFA_val_expression, 0);
    else
      fc->cfa_exp = 1;
    // Only now, since the printing above reads the expression at P.
    p += length;
  };

  while (p < end) {
    const unsigned op = *p++;
    // Entries are padded with DW_CFA_nop. One that holds nothing else returns false and gets no
    // closing row in the table.
    if (op != DW_CFA_nop) seen = true;
    const unsigned low = op & 0x3f;
    switch (op & 0xc0) {
      case DW_CFA_advance_loc:
        advance("DW_CFA_advance_loc", low);
        continue;
      case DW_CFA_offset: {
        // Widened to signed 64 bits before the product, as an unsigned 32-bit operand would turn a
        // negative factor into a large positive one. The bytes 86 02 with a data factor of -8 save
        // register 6 at CFA-16.
        const int64_t offset = static_cast<int64_t>(uleb_field(&p, end, row)) * fc->data_factor;
        line("  DW_CFA_offset: %s%s at cfa%+ld\n", bad(low), register_name(low, 0), static_cast<long>(offset));
        set_rule(low, DW_CFA_offset, offset);
        continue;
      }
      case DW_CFA_restore:
        line("  DW_CFA_restore: %s%s\n", bad(low), register_name(low, 0));
        restore_rule(low);
        continue;
    }
    switch (op) {
      case DW_CFA_nop:
        line("  DW_CFA_nop\n");
        break;
      case DW_CFA_set_loc: {
        // Uses the same encoding as the FDE's start address. pc_begin keeps the old location until
        // the row for it is printed.
        const uint64_t location = read_encoded_pointer(&p, fc->fde_encoding, row, end);
        row_before_change();
        fc->pc_begin = location;
        line("  DW_CFA_set_loc: %s\n", location_text(location, fc->ptr_size));
        break;
      }
      case DW_CFA_advance_loc1:
        advance("DW_CFA_advance_loc1", take(&p, 1, end));
        break;
      case DW_CFA_advance_loc2:
        advance("DW_CFA_advance_loc2", take(&p, 2, end));
        break;
      case DW_CFA_advance_loc4:
        advance("DW_CFA_advance_loc4", take(&p, 4, end));
        break;
      case DW_CFA_MIPS_advance_loc8:
        advance("DW_CFA_MIPS_advance_loc8", take(&p, 8, end));
        break;
      case DW_CFA_offset_extended:
      case DW_CFA_offset_extended_sf:
      case DW_CFA_GNU_negative_offset_extended:
      case DW_CFA_val_offset:
      case DW_CFA_val_offset_sf: {
        const uint64_t reg = uleb(&p, end);
        int64_t offset;
        if (op == DW_CFA_offset_extended || op == DW_CFA_val_offset)
          offset = static_cast<int64_t>(uleb_field(&p, end, row)) * fc->data_factor;
        else
          offset = static_cast<int64_t>(sleb_field(&p, end, row)) * fc->data_factor;
        if (op == DW_CFA_GNU_negative_offset_extended) offset = -offset;
        // The val forms say that the register's value is CFA plus offset; the others say that it
        // is stored in memory at that address.
        const bool val = op == DW_CFA_val_offset || op == DW_CFA_val_offset_sf;
        line(val ? "  %s: %s%s is cfa%+ld\n" : "  %s: %s%s at cfa%+ld\n", dwarf_cfa_name(op), bad(reg),
             register_name(static_cast<unsigned>(reg), 0), static_cast<long>(offset));
        set_rule(reg, val ? DW_CFA_val_offset : DW_CFA_offset, offset);
        break;
      }
      case DW_CFA_restore_extended: {
        const uint64_t reg = uleb(&p, end);
        line("  DW_CFA_restore_extended: %s%s\n", bad(reg), register_name(static_cast<unsigned>(reg), 0));
        if (reg < fc->ncols()) {
          if (reg < cie->ncols()) {
            fc->col_type[reg] = cie->col_type[reg];
            fc->col_offset[reg] = cie->col_offset[reg];
          } else {
            fc->col_type[reg] = DW_CFA_undefined;
            fc->col_offset[reg] = 0;
          }
        }
        break;
      }
      case DW_CFA_undefined:
      case DW_CFA_same_value: {
        const uint64_t reg = uleb(&p, end);
        line("  %s: %s%s\n", dwarf_cfa_name(op), bad(reg), register_name(static_cast<unsigned>(reg), 0));
        // The opcode itself is the rule type that print_frame_row looks for.
        set_rule(reg, static_cast<int>(op), 0);
        break;
      }
      case DW_CFA_register: {
        const uint64_t reg = uleb(&p, end);
        const uint32_t other = uleb_field(&p, end, row);
        if (!interp) {
          printf("  DW_CFA_register: %s%s in ", bad(reg), register_name(static_cast<unsigned>(reg), 0));
          printf("%s\n", register_name(other, 0));
        }
        // Here the offset slot carries a register number, which print_frame_row turns back into a
        // name.
        set_rule(reg, DW_CFA_register, other);
        break;
      }
      case DW_CFA_remember_state:
        line("  DW_CFA_remember_state\n");
        // Copies the columns, since the instructions that follow go on changing the ones in FC.
        stack.push_back({fc->col_type, fc->col_offset, fc->cfa_offset, fc->cfa_reg, fc->cfa_exp, fc->ra});
        break;
      case DW_CFA_restore_state:
        line("  DW_CFA_restore_state\n");
        // Without a saved state the rules stay as they are and the run goes on.
        if (stack.empty()) {
          if (interp && !quiet) printf(_("Mismatched DW_CFA_restore_state\n"));
          break;
        }
        {
          saved_frame_state& s = stack.back();
          fc->cfa_offset = s.cfa_offset;
          fc->cfa_reg = s.cfa_reg;
          fc->cfa_exp = s.cfa_exp;
          fc->ra = s.ra;
          // The vectors can be moved out because the saved state is dropped right after.
          fc->col_type = std::move(s.col_type);
          fc->col_offset = std::move(s.col_offset);
          stack.pop_back();
        }
        break;
      case DW_CFA_def_cfa:
      case DW_CFA_def_cfa_sf: {
        fc->cfa_reg = uleb_field(&p, end, row);
        if (op == DW_CFA_def_cfa)
          fc->cfa_offset = uleb_field(&p, end, row);
        else
          fc->cfa_offset = static_cast<int64_t>(sleb_field(&p, end, row)) * fc->data_factor;
        fc->cfa_exp = 0;
        line("  %s: %s ofs %d\n", dwarf_cfa_name(op), register_name(fc->cfa_reg, 0), static_cast<int>(fc->cfa_offset));
        break;
      }
      case DW_CFA_def_cfa_register:
        fc->cfa_reg = uleb_field(&p, end, row);
        // Naming a register ends a CFA given by an expression; cfa_offset keeps its earlier value.
        fc->cfa_exp = 0;
        line("  DW_CFA_def_cfa_register: %s\n", register_name(fc->cfa_reg, 0));
        break;
      case DW_CFA_def_cfa_offset:
        fc->cfa_offset = uleb_field(&p, end, row);
        line("  DW_CFA_def_cfa_offset: %d\n", static_cast<int>(fc->cfa_offset));
        break;
      case DW_CFA_def_cfa_offset_sf:
        fc->cfa_offset = static_cast<int64_t>(sleb_field(&p, end, row)) * fc->data_factor;
        line("  DW_CFA_def_cfa_offset_sf: %d\n", static_cast<int>(fc->cfa_offset));
        break;
      case DW_CFA_def_cfa_expression:
        expression("DW_CFA_def_cfa_expression", false);
        break;
      case DW_CFA_expression:
        expression("DW_CFA_expression", true);
        break;
      case DW_CFA_val_expression:
        expression("DW_CFA_val_expression", true);
        break;
      case DW_CFA_GNU_window_save:
        line("  DW_CFA_GNU_window_save\n");
        break;
      case DW_CFA_GNU_args_size:
        // The argument is what moves P past the operand, so this call is needed in the interpreted
        // form too, although it prints nothing there.
        line("  DW_CFA_GNU_args_size: %ld\n", static_cast<long>(uleb(&p, end)));
        break;
      default:
        if (op >= 0x1c && op <= 0x3f)
          line(_("  DW_CFA_??? (User defined call frame op: %#x)\n"), op);
        else if (!quiet)
          warn(_("Unsupported or unknown Dwarf Call Frame Instruction number: %#x\n"), op);
        // The operands of an unknown opcode have no known length, so nothing after it can be
        // decoded. The rest of the entry is given up and the caller goes on with the next one.
        return seen;
    }
  }
  return seen;
}

}  // namespace

// Walks the entries in order. Each gets its heading, then size_columns makes its columns and
// run_frame_instructions shows or interprets its instructions; an FDE starts from a copy of its
// CIE's rules. A CIE that cannot be used ends the walk, and the result is still 1.
int display_debug_frames(dwarf_display_entry* row, void* file) {
  (void)file;
  const unsigned char* const start = row->contents;
  const unsigned char* const end = start + row->size;
  const bool is_eh = strcmp(row->name_in_use, ".eh_frame") == 0;
  const bool interp = debug_switches.frames_interp != 0;
  // Entries change eh_pointer_size while they are shown. This copy restores it before each entry
  // and at the end.
  const unsigned saved_pointer_size = eh_pointer_size;
  // CIEs already passed, and CIEs read ahead because an FDE came before them. The lists are
  // separate since a CIE read ahead is read again and printed when the walk reaches it. Pointers
  // to the chunks stay valid while the lists grow, because the chunks are allocated one by one.
  std::vector<std::unique_ptr<frame_chunk>> cie_list, forward_cie_list;
  // The column count of the last printed row. Only print_frame_row changes it, so it stays 0 when
  // instructions are listed.
  unsigned max_regs = 0;

  printf(_("Contents of the %s section:\n"), row->name_in_use);

  auto find_cie = [](const std::vector<std::unique_ptr<frame_chunk>>& list, const unsigned char* at) -> frame_chunk* {
    for (const auto& c : list)
      if (c->chunk_start == at) return c.get();
    return nullptr;
  };

  // Reads the header of the entry at P: its length and id, and where it ends.
  struct Entry {
    uint64_t length, id;
    unsigned offset_size;
    const unsigned char* id_field;
    const unsigned char* body;
    const unsigned char* end;
  };
  // REPORT is off when a CIE is read ahead, so that a bad length is reported only when the walk
  // comes to that entry.
  auto read_entry = [&](const unsigned char* p, bool report) {
    Entry e;
    const unsigned char* at = p;
    e.length = take(&at, 4, end);
    e.offset_size = 4;
    // The length 0xffffffff announces the 64-bit format: the real length follows in 8 bytes, and
    // the id takes 8 bytes as well.
    if (e.length == 0xffffffff) {
      e.length = take(&at, 8, end);
      e.offset_size = 8;
    }
    if (e.length > static_cast<uint64_t>(end - at)) {
      if (report)
        warn(_("Invalid length 0x%s in FDE at %#08lx\n"), format_dwarf_value("x", e.length, 0),
             static_cast<unsigned long>(p - start));
      // Cut to the section, so the entry is shown as far as it goes and the walk then ends.
      e.end = end;
    } else {
      e.end = at + e.length;
    }
    e.id_field = at;
    e.id = take(&at, e.offset_size, e.end);
    e.body = at;
    return e;
  };
  auto is_cie_id = [is_eh](const Entry& e) {
    // .eh_frame marks a CIE with the id 0, .debug_frame with all ones in the width of the format.
    // In .debug_frame an id of 0 is a valid offset, that of a CIE at the start of the section.
    if (is_eh) return e.id == 0;
    return e.offset_size == 4 ? e.id == 0xffffffff : e.id == ~uint64_t(0);
  };

  const unsigned char* p = start;
  while (p < end) {
    eh_pointer_size = saved_pointer_size;
    const unsigned char* const entry_start = p;
    const unsigned long entry_offset = static_cast<unsigned long>(p - start);
    const unsigned char* at = p;
    const uint64_t first = take(&at, 4, end);
    // A zero length closes a run of entries but not the walk: the zero bytes after it are skipped
    // and whatever follows is shown.
    if (first == 0) {
      printf("\n%08lx ZERO terminator\n\n", entry_offset);
      p = at;
      while (p < end && *p == 0) ++p;
      continue;
    }
    const Entry e = read_entry(p, true);
    bool need_header = true;
    frame_chunk* fc;
    const frame_chunk* cie;
    // Reused for each FDE, so it is set back to a fresh chunk before the CIE's values go in;
    // otherwise the last FDE's state would show through.
    static frame_chunk fde_chunk;
    const unsigned char* instructions;

    if (is_cie_id(e)) {
      std::unique_ptr<frame_chunk> chunk = read_cie_body(e.body, e.end, entry_start, row);
      if (!chunk) break;
      // Makes room for the return address register and for the columns of the last table. The test
      // for 0 matters because max_regs is unsigned and 0 - 1 would ask for an enormous register.
      if (grow_frame_columns(chunk.get(), chunk->ra) < 0 ||
          (max_regs > 0 && grow_frame_columns(chunk.get(), max_regs - 1) < 0))
        break;
      printf("\n%08lx %s %s ", entry_offset, format_dwarf_value("x", e.length, eh_pointer_size),
             format_dwarf_value("x", e.id, e.offset_size));
      if (interp) {
        printf("CIE \"%s\" cf=%d df=%d ra=%d\n", chunk->augmentation, static_cast<int>(chunk->code_factor),
               chunk->data_factor, static_cast<int>(chunk->ra));
      } else {
        printf("CIE\n");
        // The chunk does not keep the version, so it is read once more from the first byte of the
        // body.
        const unsigned char* v = e.body;
        printf(_("  Version:               %d\n"), static_cast<int>(take(&v, 1, e.end)));
        printf(_("  Augmentation:          \"%s\"\n"), chunk->augmentation);
        if (e.body < e.end && *e.body >= 4) {
          printf(_("  Pointer Size:          %u\n"), chunk->ptr_size);
          printf(_("  Segment Size:          %u\n"), chunk->segment_size);
        }
        printf(_("  Code alignment factor: %u\n"), chunk->code_factor);
        printf(_("  Data alignment factor: %d\n"), chunk->data_factor);
        printf(_("  Return address column: %d\n"), static_cast<int>(chunk->ra));
        if (chunk->augmentation_length) print_augmentation_bytes(chunk->augmentation_data, chunk->augmentation_length);
        printf("\n");
      }
      fc = chunk.get();
      // A CIE is its own reference, so DW_CFA_restore inside it finds the rules as they stand at
      // that moment.
      cie = fc;
      instructions = chunk->instructions;
      // Only the ownership moves; fc and cie still point to the same chunk.
      cie_list.push_back(std::move(chunk));
    } else {
      // The CIE's offset in the section: .eh_frame counts back from the id
      // field, .debug_frame from the section start.
      uint64_t cie_offset = e.id;
      if (is_eh) {
        // A 4-byte id is sign-extended, so it can point forward. With the id field at 0x24, an id
        // of 0x24 leads to offset 0, and 0xfffffff0 (-16) to 0x34.
        const int64_t delta = e.offset_size == 4 ? static_cast<int32_t>(e.id) : static_cast<int64_t>(e.id);
        cie_offset = static_cast<uint64_t>(e.id_field - start) - static_cast<uint64_t>(delta);
      }
      // Also catches a subtraction that wrapped below zero, as the result is then far larger than
      // the section.
      const bool in_section = cie_offset < row->size;
      const unsigned char* const cie_at = in_section ? start + cie_offset : nullptr;
      frame_chunk* found = nullptr;
      // The walk has not reached this CIE yet, so it is not in cie_list and has to be read from
      // its place now.
      if (in_section && cie_at > entry_start) {
        found = find_cie(forward_cie_list, cie_at);
        if (!found) {
          const Entry ce = read_entry(cie_at, false);
          // When the target is no CIE, found stays null and the substitute below is used.
          if (is_cie_id(ce)) {
            std::unique_ptr<frame_chunk> chunk = read_cie_body(ce.body, ce.end, cie_at, row);
            if (!chunk) {
              warn(_("Failed to read CIE information\n"));
              printf("\n");
              break;
            }
            if (grow_frame_columns(chunk.get(), chunk->ra) < 0 ||
                (max_regs > 0 && grow_frame_columns(chunk.get(), max_regs - 1) < 0)) {
              warn(_("Invalid max register\n"));
              printf("\n");
              break;
            }
            // Its initial instructions give the rules its FDEs start from.
            size_columns(chunk.get(), chunk->instructions, ce.end);
            bool no_header = false;
            unsigned no_max = chunk->ncols();
            run_frame_instructions(chunk.get(), chunk.get(), chunk->instructions, ce.end, row, ce.offset_size,
                                   &no_header, &no_max, true);
            found = chunk.get();
            forward_cie_list.push_back(std::move(chunk));
          }
        }
      } else if (in_section) {
        found = find_cie(cie_list, cie_at);
      }
      static frame_chunk substitute;
      if (!found) {
        warn(_("Invalid CIE pointer 0x%s in FDE at %#08lx\n"), format_dwarf_value("x", e.id, 0), entry_offset);
        substitute = frame_chunk{};
        substitute.col_type.clear();
        substitute.col_offset.clear();
        substitute.ptr_size = eh_pointer_size;
        // An FDE without a usable CIE is still shown, with default factors and no columns to start
        // from. Its heading gives the CIE as 0.
        found = &substitute;
      }
      cie = found;
      fde_chunk = frame_chunk{};
      fde_chunk.chunk_start = entry_start;
      // These are the rules left after the CIE's instructions ran, which is why a CIE is run
      // before its FDEs even when instructions are only listed.
      fde_chunk.col_type = found->col_type;
      fde_chunk.col_offset = found->col_offset;
      fde_chunk.augmentation = found->augmentation;
      fde_chunk.ptr_size = found->ptr_size;
      fde_chunk.segment_size = found->segment_size;
      fde_chunk.code_factor = found->code_factor;
      fde_chunk.data_factor = found->data_factor;
      fde_chunk.cfa_reg = found->cfa_reg;
      fde_chunk.cfa_offset = found->cfa_offset;
      fde_chunk.cfa_exp = found->cfa_exp;
      fde_chunk.ra = found->ra;
      fde_chunk.fde_encoding = found->fde_encoding;
      fc = &fde_chunk;
      if (max_regs > 0 && grow_frame_columns(fc, max_regs - 1) < 0) {
        warn(_("Invalid max register\n"));
        break;
      }
      // Has to come before the start address is read, since read_encoded_pointer takes its default
      // size from eh_pointer_size.
      if (fc->ptr_size >= 1 && fc->ptr_size <= 8) eh_pointer_size = fc->ptr_size;

      const unsigned char* q = e.body;
      uint64_t selector = 0;
      if (fc->segment_size > 0) {
        unsigned size = fc->segment_size;
        if (size > 8) {
          warn(_("Probably corrupt segment size: %d - using 4 instead\n"), static_cast<int>(size));
          size = 4;
        }
        // The segment selector, when there is one, stands before the start address.
        selector = take(&q, size, e.end);
      }
      fc->pc_begin = read_encoded_pointer(&q, fc->fde_encoding, row, e.end);
      unsigned range_size = encoded_size(fc->fde_encoding, fc->ptr_size);
      if (range_size > 8) {
        error(_("internal error: attempt to read %d bytes of data in to %d sized variable\n"),
              static_cast<int>(range_size), 8);
        range_size = 8;
      }
      // The range has the size of the start address but is a plain length, so it is read without
      // the encoding's base: a pc-relative one would have its own address added.
      fc->pc_range = take(&q, range_size, e.end);
      const unsigned char* augmentation_data = nullptr;
      uint64_t augmentation_length = 0;
      // The z in the CIE's augmentation means that its FDEs carry a length and data of their own
      // before the instructions.
      if (fc->augmentation[0] == 'z') {
        augmentation_length = uleb(&q, e.end);
        // Data that end exactly at the entry's end leave no instructions,
        // which is no fault.
        if (q > e.end || augmentation_length > static_cast<uint64_t>(e.end - q)) {
          warn(_("Corrupt augmentation data length: 0x%s\n"), format_dwarf_value("x", augmentation_length, 0));
          augmentation_length = 0;
        } else {
          augmentation_data = q;
          q += augmentation_length;
        }
      }
      printf("\n%08lx %s %s FDE cie=%08lx pc=", entry_offset, format_dwarf_value("x", e.length, eh_pointer_size),
             format_dwarf_value("x", e.id, e.offset_size),
             static_cast<unsigned long>(found == &substitute ? 0 : found->chunk_start - start));
      if (fc->segment_size > 0) printf("%04lx:", static_cast<unsigned long>(selector));
      // The second address is the first one past the range: 0x1000 with a range of 0x40 ends at
      // 0x1040.
      printf("%s..%s\n", format_dwarf_value("x", fc->pc_begin, fc->ptr_size),
             format_dwarf_value("x", fc->pc_begin + fc->pc_range, fc->ptr_size));
      if (!interp && augmentation_length) {
        print_augmentation_bytes(augmentation_data, augmentation_length);
        printf("\n");
      }
      instructions = q;
    }

    // Must come before the run, which drops rules for registers without a column. It also settles
    // the columns before the heading is printed.
    size_columns(fc, instructions, e.end);
    // Rows are printed only when the location is about to change, so the last set of rules, which
    // holds to the end of the range, is printed here. The run stands first in the condition
    // because it is needed in both forms.
    if (run_frame_instructions(fc, cie, instructions, e.end, row, e.offset_size, &need_header, &max_regs) && interp)
      print_frame_row(fc, &need_header, &max_regs);
    // The next entry starts at the stated end, even when an unknown opcode stopped the run early.
    p = e.end;
  }
  printf("\n");
  eh_pointer_size = saved_pointer_size;
  return 1;
}
