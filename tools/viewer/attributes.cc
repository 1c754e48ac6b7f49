// Build-attribute sections (-A): the container walk shared by every machine
// ("A", vendor subsections, file/section/symbol sub-subsections), the generic
// value printers, the tag printers of ARM, ARC, MSP430, TI C6000, PowerPC,
// SPARC, S/390 and MIPS, and the choice of printer by machine.
//
// Every printer is handed the end of its sub-subsection and never reads at or
// past it: the values are ULEB128 numbers or NUL-terminated strings, and a
// string that runs into the end is cut there.
#include <cstring>
#include <iterator>
#include <string>

#include "tools/common/dwarf-display.h"
#include "tools/viewer/arch.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// Takes P by reference and moves it past the bytes decoded, so calls can be chained and a caller
// can return P straight after a printf that had the read among its arguments. For example, the
// bytes 0x81 0x01 give 129 and advance P by two.
uint64_t read_uleb(const unsigned char*& p, const unsigned char* end) {
  unsigned count = 0;
  uint64_t value = decode_leb128(p, end, 0, &count);
  p += count;
  return value;
}

// The string at P (to its NUL or to END) through print_symbol within WIDTH
// columns; the position after the NUL, or END.
const unsigned char* print_bounded_string(const unsigned char* p, const unsigned char* end, int width) {
  // The length search is limited to the bytes left, and the text is copied so that print_symbol
  // gets a terminated string even when the data holds no NUL. With "ab", a NUL and two more bytes,
  // left is 5, length is 2 and the result is P + 3. When length equals left no NUL was found, and
  // the result is END.
  size_t left = static_cast<size_t>(end - p);
  size_t length = strnlen(reinterpret_cast<const char*>(p), left);
  std::string text(reinterpret_cast<const char*>(p), length);
  // An empty string and a width of 0 both skip the print, but the position still moves past the
  // string.
  if (!text.empty() && width != 0) print_symbol(width, text.c_str());
  return length < left ? p + length + 1 : end;
}

// A width of "the bytes left less one", for print_symbol, which takes no 0.
int string_budget(const unsigned char* p, const unsigned char* end) {
  // Callers must have checked that P is before END, since with nothing left the subtraction has no
  // useful answer. One byte left gives 0, which print_bounded_string takes as "print nothing";
  // counts too large for an int are held at 0x7fffffff.
  uint64_t left = static_cast<uint64_t>(end - p);
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left - 1);
}

// "flag = %d, vendor = " and the vendor's name, for the compatibility tags.
const unsigned char* print_compatibility(const unsigned char* p, const unsigned char* end) {
  // P is a by-value parameter that read_uleb advances past the flag, so the check below tests
  // whether a byte remains for the vendor name. The newline is written on both paths, which means
  // callers add none.
  unsigned flag = static_cast<unsigned>(read_uleb(p, end));
  printf(_("flag = %d, vendor = "), static_cast<int>(flag));
  if (p < end)
    p = print_bounded_string(p, end, string_budget(p, end));
  else
    printf(_("<corrupt>"));
  putchar('\n');
  return p;
}

// ---- ARM --------------------------------------------------------------------

enum arm_value_kind { ARM_STRING, ARM_NUMBER, ARM_TABLE, ARM_SPECIAL };

// One row per known tag. The values and value_count fields carry data for ARM_TABLE rows only;
// string and special rows hold nullptr and 0, and display_arm_attribute picks the reader from kind
// before it touches either field.
struct arm_tag {
  unsigned tag;
  const char* name;
  arm_value_kind kind;
  const char* const* values;
  unsigned value_count;
};

// In this and the following text arrays the position is the attribute's value, so entries may be
// appended but not reordered or dropped. Value 10, for instance, prints "v7". This array is also
// indexed by display_arm_special for the architecture nested in tag 65.
const char* const arm_cpu_arch[] = {"Pre-v4", "v4",   "v4T",           "v5T",          "v5TE", "v5TEJ", "v6",
                                    "v6KZ",   "v6T2", "v6K",           "v7",           "v6-M", "v6S-M", "v7E-M",
                                    "v8",     "v8-R", "v8-M.baseline", "v8-M.mainline"};
const char* const arm_yes_no[] = {"No", "Yes"};
const char* const arm_thumb_isa[] = {"No", "Thumb-1", "Thumb-2", "Yes"};
const char* const arm_fp_arch[] = {
    "No", "VFPv1", "VFPv2", "VFPv3", "VFPv3-D16", "VFPv4", "VFPv4-D16", "FP for ARMv8", "FPv5/FP-D16 for ARMv8"};
const char* const arm_wmmx_arch[] = {"No", "WMMXv1", "WMMXv2"};
const char* const arm_simd_arch[] = {"No", "NEONv1", "NEONv1 with Fused-MAC", "NEON for ARMv8", "NEON for ARMv8.1"};
const char* const arm_pcs_config[] = {"None",        "Bare platform",     "Linux application", "Linux DSO",
                                      "PalmOS 2004", "PalmOS (reserved)", "SymbianOS 2004",    "SymbianOS (reserved)"};
const char* const arm_r9_use[] = {"V6", "SB", "TLS", "Unused"};
const char* const arm_rw_data[] = {"Absolute", "PC-relative", "SB-relative", "None"};
const char* const arm_ro_data[] = {"Absolute", "PC-relative", "None"};
const char* const arm_got_use[] = {"None", "direct", "GOT-indirect"};
const char* const arm_wchar[] = {"None", "??? 1", "2", "??? 3", "4"};
// Shared by tags 19, 21 and 22, so a change of wording shows up under all three.
const char* const arm_unused_needed[] = {"Unused", "Needed"};
const char* const arm_denormal[] = {"Unused", "Needed", "Sign only"};
const char* const arm_number_model[] = {"Unused", "Finite", "RTABI", "IEEE 754"};
const char* const arm_enum_size[] = {"Unused", "small", "int", "forced to int"};
const char* const arm_hardfp_use[] = {"As Tag_FP_arch", "SP only", "Reserved", "Deprecated"};
const char* const arm_vfp_args[] = {"AAPCS", "VFP registers", "custom", "compatible"};
const char* const arm_wmmx_args[] = {"AAPCS", "WMMX registers", "custom"};
const char* const arm_optimization_goals[] = {
    "None", "Prefer Speed", "Aggressive Speed", "Prefer Size", "Aggressive Size", "Prefer Debug", "Aggressive Debug"};
const char* const arm_fp_optimization_goals[] = {"None",
                                                 "Prefer Speed",
                                                 "Aggressive Speed",
                                                 "Prefer Size",
                                                 "Aggressive Size",
                                                 "Prefer Accuracy",
                                                 "Aggressive Accuracy"};
const char* const arm_unaligned_access[] = {"None", "v6"};
// Shared by tags 36, 42, 66 and 70.
const char* const arm_not_allowed_allowed[] = {"Not Allowed", "Allowed"};
const char* const arm_fp_16bit_format[] = {"None", "IEEE 754", "Alternative Format"};
const char* const arm_div_use[] = {"Allowed in Thumb-ISA, v7-R or v7-M", "Not allowed",
                                   "Allowed in v7-A with integer division extension"};
const char* const arm_dsp_extension[] = {"Follow architecture", "Allowed"};
// The index behaves as two flags: 1 is TrustZone, 2 is the virtualization extensions, and 3 is
// both together.
const char* const arm_virtualization_use[] = {"Not Allowed", "TrustZone", "Virtualization Extensions",
                                              "TrustZone and Virtualization Extensions"};

// Takes the count from the array itself, so a table can grow without its row being edited. The
// argument must be a real array, because std::size does not accept a plain pointer.
#define ARM_TABLE_ROW(tag, name, values) \
  { tag, name, ARM_TABLE, values, std::size(values) }
// Searched by tag number, not indexed, so gaps in the numbering are harmless: a tag without a row
// goes to display_tag_value, which chooses string or number by the tag's parity. Tags should stay
// unique, since the search keeps the last match.
const arm_tag arm_tags[] = {
    {4, "CPU_raw_name", ARM_STRING, nullptr, 0},
    {5, "CPU_name", ARM_STRING, nullptr, 0},
    ARM_TABLE_ROW(6, "CPU_arch", arm_cpu_arch),
    {7, "CPU_arch_profile", ARM_SPECIAL, nullptr, 0},
    ARM_TABLE_ROW(8, "ARM_ISA_use", arm_yes_no),
    ARM_TABLE_ROW(9, "THUMB_ISA_use", arm_thumb_isa),
    ARM_TABLE_ROW(10, "FP_arch", arm_fp_arch),
    ARM_TABLE_ROW(11, "WMMX_arch", arm_wmmx_arch),
    ARM_TABLE_ROW(12, "Advanced_SIMD_arch", arm_simd_arch),
    ARM_TABLE_ROW(13, "PCS_config", arm_pcs_config),
    ARM_TABLE_ROW(14, "ABI_PCS_R9_use", arm_r9_use),
    ARM_TABLE_ROW(15, "ABI_PCS_RW_data", arm_rw_data),
    ARM_TABLE_ROW(16, "ABI_PCS_RO_data", arm_ro_data),
    ARM_TABLE_ROW(17, "ABI_PCS_GOT_use", arm_got_use),
    ARM_TABLE_ROW(18, "ABI_PCS_wchar_t", arm_wchar),
    ARM_TABLE_ROW(19, "ABI_FP_rounding", arm_unused_needed),
    ARM_TABLE_ROW(20, "ABI_FP_denormal", arm_denormal),
    ARM_TABLE_ROW(21, "ABI_FP_exceptions", arm_unused_needed),
    ARM_TABLE_ROW(22, "ABI_FP_user_exceptions", arm_unused_needed),
    ARM_TABLE_ROW(23, "ABI_FP_number_model", arm_number_model),
    {24, "ABI_align_needed", ARM_SPECIAL, nullptr, 0},
    {25, "ABI_align_preserved", ARM_SPECIAL, nullptr, 0},
    ARM_TABLE_ROW(26, "ABI_enum_size", arm_enum_size),
    ARM_TABLE_ROW(27, "ABI_HardFP_use", arm_hardfp_use),
    ARM_TABLE_ROW(28, "ABI_VFP_args", arm_vfp_args),
    ARM_TABLE_ROW(29, "ABI_WMMX_args", arm_wmmx_args),
    ARM_TABLE_ROW(30, "ABI_optimization_goals", arm_optimization_goals),
    ARM_TABLE_ROW(31, "ABI_FP_optimization_goals", arm_fp_optimization_goals),
    {32, "compatibility", ARM_SPECIAL, nullptr, 0},
    ARM_TABLE_ROW(34, "CPU_unaligned_access", arm_unaligned_access),
    ARM_TABLE_ROW(36, "FP_HP_extension", arm_not_allowed_allowed),
    ARM_TABLE_ROW(38, "ABI_FP_16bit_format", arm_fp_16bit_format),
    ARM_TABLE_ROW(42, "MPextension_use", arm_not_allowed_allowed),
    ARM_TABLE_ROW(44, "DIV_use", arm_div_use),
    ARM_TABLE_ROW(46, "DSP_extension", arm_dsp_extension),
    {64, "nodefaults", ARM_SPECIAL, nullptr, 0},
    {65, "also_compatible_with", ARM_SPECIAL, nullptr, 0},
    ARM_TABLE_ROW(66, "T2EE_use", arm_not_allowed_allowed),
    {67, "conformance", ARM_STRING, nullptr, 0},
    ARM_TABLE_ROW(68, "Virtualization_use", arm_virtualization_use),
    ARM_TABLE_ROW(70, "MPextension_use_legacy", arm_not_allowed_allowed),
};
#undef ARM_TABLE_ROW

// Handles the ARM_SPECIAL rows, whose values do not fit a plain text table. The caller has already
// consumed the tag and printed its "Tag_...: " heading, so each case reads only the value and
// returns the position after it. A new ARM_SPECIAL row needs a case here, or its value stays
// unread and is taken for the next tag.
const unsigned char* display_arm_special(unsigned tag, const unsigned char* p, const unsigned char* end) {
  switch (tag) {
    case 7: {
      unsigned value = static_cast<unsigned>(read_uleb(p, end));
      // The profile is stored as a character code, so 'A' arrives as the number 65; 0 means that
      // no profile was given.
      switch (value) {
        case 0:
          printf(_("None\n"));
          break;
        case 'A':
          printf(_("Application\n"));
          break;
        case 'M':
          printf(_("Microcontroller\n"));
          break;
        case 'R':
          printf(_("Realtime\n"));
          break;
        case 'S':
          printf(_("Application or Realtime\n"));
          break;
        default:
          printf("??? (%d)\n", static_cast<int>(value));
          break;
      }
      return p;
    }
    // Both tags share the decoding and differ in wording for values 1 and 2. From 4 to 12 the
    // value is a power of two: 4 prints 16-byte and 12 prints 4096-byte. The upper bound also
    // keeps the shift well inside an int.
    case 24:
    case 25: {
      unsigned value = static_cast<unsigned>(read_uleb(p, end));
      bool needed = tag == 24;
      if (value == 0)
        printf(_("None\n"));
      else if (value == 1)
        printf(needed ? _("8-byte\n") : _("8-byte, except leaf SP\n"));
      else if (value == 2)
        printf(needed ? _("4-byte\n") : _("8-byte\n"));
      else if (value == 3)
        printf("??? 3");
      else if (value <= 12)
        printf(_("8-byte and up to %d-byte extended\n"), 1 << value);
      else
        printf("??? (%d)\n", static_cast<int>(value));
      return p;
    }
    case 32:
      return print_compatibility(p, end);
    case 64:
      // The value is stepped over as a single byte without being decoded, since the text is "True"
      // whatever it holds. The check keeps P from passing END when the tag was the last byte.
      if (p < end) ++p;
      printf(_("True\n"));
      return p;
    // The value is itself a tag and value pair closed by a NUL. Only an inner tag of 6, the
    // architecture, is understood: the bytes 6, 10, 0 print "v7". For other inner tags the
    // contents are skipped unread.
    case 65: {
      uint64_t inner = read_uleb(p, end);
      if (inner == 6) {
        uint64_t arch = read_uleb(p, end);
        if (arch < std::size(arm_cpu_arch))
          printf("%s\n", arm_cpu_arch[arch]);
        else
          printf("??? (%d)\n", static_cast<int>(arch));
      } else {
        printf("???\n");
      }
      // Skip the rest of the value, up to and including its NUL.
      while (p < end && *p != 0) ++p;
      // Steps over the NUL only if one was found; a value cut off by END leaves P at END.
      if (p < end) ++p;
      return p;
    }
  }
  return p;
}

}  // namespace

// ---- The generic printers ----------------------------------------------------

const unsigned char* display_tag_value(int tag, const unsigned char* p, const unsigned char* end) {
  // The sign of TAG controls the heading. A positive tag prints "Tag_unknown_N"; callers that have
  // already printed their own heading pass -1 for a string or 0 for a number, and neither prints
  // one here.
  if (tag > 0) printf("  Tag_unknown_%d: ", tag);
  if (p >= end) {
    warn(_("<corrupt tag>\n"));
    return end;
  }
  // Odd tags carry strings and even tags carry numbers, which lets an unknown tag be stepped over
  // correctly: 5 is read as a string, 4 as a ULEB128. The -1 that callers pass for a string has
  // its low bit set and so lands here too.
  if (tag & 1) {
    if (end - p < 1) {
      printf(_("<corrupt string tag>"));
      return end;
    }
    putchar('"');
    p = print_bounded_string(p, end, string_budget(p, end));
    printf("\"\n");
    return p;
  }
  uint64_t value = read_uleb(p, end);
  printf("%ld (0x%lx)\n", static_cast<long>(value), value);
  return p;
}

// Prints 16 bytes to a row: the offset from START, the hex in groups of four bytes, then the
// printable text. For 20 bytes the second row starts at offset 0x10 and holds four. An empty range
// prints just the closing blank line.
void display_raw_attribute(const unsigned char* start, const unsigned char* end) {
  for (const unsigned char* row = start; row < end; row += 16) {
    uint64_t bytes = static_cast<uint64_t>(end - row) < 16 ? static_cast<uint64_t>(end - row) : 16;
    printf("  0x%8.8lx ", static_cast<unsigned long>(row - start));
    for (unsigned i = 0; i < 16; ++i) {
      // Missing bytes of a short last row are filled with two blanks each, so the text column
      // lines up with the rows above.
      if (i < bytes)
        printf("%2.2x", row[i]);
      else
        printf("  ");
      if ((i & 3) == 3) putchar(' ');
    }
    // Bytes outside the printable ASCII range show as dots, so control characters from the file do
    // not reach the terminal through this column.
    for (unsigned i = 0; i < bytes; ++i) putchar(row[i] >= ' ' && row[i] <= '~' ? row[i] : '.');
    putchar('\n');
  }
  putchar('\n');
}

// Has the fallback printer's parameter order, with the position first, whereas display_tag_value
// takes the tag first. A tag of 0 gives up the rest of the sub-subsection by returning END, which
// ends the caller's loop.
const unsigned char* display_generic_tag(const unsigned char* p, int tag, const unsigned char* end) {
  if (tag == 0) return end;
  return display_tag_value(tag, p, end);
}

// Decodes no tag: the bytes at P are shown as a string up to the first NUL, and what follows is
// dumped in hex. Returning END means the walk calls it once for a sub-subsection, not once for
// each attribute.
const unsigned char* display_fallback_attribute(const unsigned char* p, const unsigned char* end) {
  size_t length = strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  std::string text(reinterpret_cast<const char*>(p), length);
  printf(_("  Unknown Corvid attribute: %s\n"), text.c_str());
  const unsigned char* rest = length < static_cast<size_t>(end - p) ? p + length + 1 : end;
  if (rest < end) display_raw_attribute(rest, end);
  return end;
}

// ---- Machine printers ----------------------------------------------------------

const unsigned char* display_arm_attribute(const unsigned char* p, const unsigned char* end) {
  uint64_t tag = read_uleb(p, end);
  const arm_tag* row = nullptr;
  for (const arm_tag& t : arm_tags)
    if (t.tag == tag) row = &t;
  // With no row found, the tag number goes along so that display_tag_value prints the unknown
  // heading and picks the value type by parity.
  if (!row) return display_tag_value(static_cast<int>(tag), p, end);
  printf("  Tag_%s: ", row->name);
  switch (row->kind) {
    case ARM_STRING:
      return display_tag_value(-1, p, end);
    case ARM_NUMBER:
      return display_tag_value(0, p, end);
    case ARM_TABLE: {
      uint64_t value = read_uleb(p, end);
      // The comparison uses the full 64-bit value before any narrowing, so a huge number cannot
      // wrap round to a valid index.
      if (value < row->value_count)
        printf("%s\n", _(row->values[value]));
      else
        printf("??? (%d)\n", static_cast<int>(value));
      return p;
    }
    case ARM_SPECIAL:
      return display_arm_special(row->tag, p, end);
  }
  return p;
}

// Reads the tag and then the value in the form that tag calls for. The short cases call read_uleb
// inside the printf arguments; P is already advanced when the following return hands it back. Tags
// without a case go to display_tag_value.
const unsigned char* display_arc_attribute(const unsigned char* p, const unsigned char* end) {
  uint64_t tag = read_uleb(p, end);
  switch (tag) {
    case 4: {
      printf("  Tag_ARC_PCS_config: ");
      static const char* const texts[] = {"Absent/Non standard\n", "Bare metal/mwdt\n", "Bare metal/newlib\n",
                                          "Linux/uclibc\n", "Linux/glibc\n"};
      uint64_t value = read_uleb(p, end);
      printf("%s", value < std::size(texts) ? _(texts[value]) : _("Unknown\n"));
      return p;
    }
    case 5: {
      printf("  Tag_ARC_CPU_base: ");
      static const char* const texts[] = {nullptr, "ARC6xx", "ARC7xx", "ARCEM", "ARCHS"};
      uint64_t value = read_uleb(p, end);
      // Index 0 holds a null pointer as a filler, so the lower bound of 1 matters as much as the
      // upper one: it keeps null from reaching "%s". Both 0 and values past the table print
      // "Absent".
      printf("%s", value >= 1 && value < std::size(texts) ? texts[value] : _("Absent\n"));
      return p;
    }
    case 6: {
      printf("  Tag_ARC_CPU_variation: ");
      uint64_t value = read_uleb(p, end);
      if (value == 0)
        printf(_("Absent\n"));
      else if (value <= 15)
        printf("Core%d\n", static_cast<int>(value));
      else
        printf(_("Unknown"));
      return p;
    }
    case 7:
      printf("  Tag_ARC_CPU_name: ");
      return display_tag_value(-1, p, end);
    case 8:
      printf("  Tag_ARC_ABI_rf16: %s\n", read_uleb(p, end) ? _("yes") : _("no"));
      return p;
    case 9:
      printf("  Tag_ARC_ABI_osver: v%d\n", static_cast<int>(read_uleb(p, end)));
      return p;
    case 10:
    // Two tags with the same value coding share the body; only the heading depends on the tag.
    case 11: {
      printf(tag == 10 ? "  Tag_ARC_ABI_sda: " : "  Tag_ARC_ABI_pic: ");
      uint64_t value = read_uleb(p, end);
      if (value == 0)
        printf(_("Absent\n"));
      else if (value == 1)
        printf("MWDT");
      else if (value == 2)
        printf("Corvid");
      else
        printf(_("Unknown\n"));
      return p;
    }
    case 12:
      printf("  Tag_ARC_ABI_tls: %s\n", read_uleb(p, end) ? "r25" : _("none"));
      return p;
    case 13:
      printf("  Tag_ARC_ABI_enumsize: %s\n", read_uleb(p, end) ? _("default") : _("smallest"));
      return p;
    case 14:
      printf("  Tag_ARC_ABI_exceptions: %s\n", read_uleb(p, end) ? "OPTFP" : _("default"));
      return p;
    case 15:
      printf("  Tag_ARC_ABI_double_size: %d\n", static_cast<int>(read_uleb(p, end)));
      return p;
    case 16:
      printf("  Tag_ARC_ISA_config: ");
      return display_tag_value(-1, p, end);
    case 17:
      printf("  Tag_ARC_ISA_apex: ");
      return display_tag_value(-1, p, end);
    case 18:
      printf("  Tag_ARC_ISA_mpy_option: %d\n", static_cast<int>(read_uleb(p, end)));
      return p;
  }
  return display_tag_value(static_cast<int>(tag), p, end);
}

// The three known tags differ only in their text table, so the switch just selects a heading, a
// table and its size, and one shared step reads and prints the value. A texts pointer that is
// still null after the switch marks an unknown tag.
const unsigned char* display_msp430x_attribute(const unsigned char* p, const unsigned char* end) {
  uint64_t tag = read_uleb(p, end);
  static const char* const isa[] = {"None\n", "MSP430\n", "MSP430X\n"};
  static const char* const code_model[] = {"None\n", "Small\n", "Large\n"};
  static const char* const data_model[] = {"None\n", "Small\n", "Large\n", "Restricted Large\n"};
  const char* const* texts = nullptr;
  size_t count = 0;
  switch (tag) {
    case 4:
      printf("  Tag_ISA: ");
      texts = isa;
      count = std::size(isa);
      break;
    case 6:
      printf("  Tag_Code_Model: ");
      texts = code_model;
      count = std::size(code_model);
      break;
    case 8:
      printf("  Tag_Data_Model: ");
      texts = data_model;
      count = std::size(data_model);
      break;
  }
  if (texts) {
    uint64_t value = read_uleb(p, end);
    if (value < count)
      printf("%s", _(texts[value]));
    else
      printf("??? (%d)\n", static_cast<int>(value));
    return p;
  }
  printf(_("  <unknown tag %d>: "), static_cast<int>(tag));
  // The same parity rule as display_tag_value, under this machine's own "unknown tag" heading.
  // Here P may already be at END, so the string branch checks before calling string_budget.
  if (tag & 1) {
    putchar('"');
    if (p < end)
      p = print_bounded_string(p, end, string_budget(p, end));
    else
      printf(_("<corrupt>"));
    printf("\"\n");
  } else {
    uint64_t value = read_uleb(p, end);
    printf("%d (0x%x)\n", static_cast<int>(value), static_cast<unsigned>(value));
  }
  return p;
}

// Like the MSP430 printer, the switch selects a heading and table for the tags with listed values,
// and the shared code at the bottom reads them. The two tags with other value forms print and
// return from inside the switch.
const unsigned char* display_tic6x_attribute(const unsigned char* p, const unsigned char* end) {
  uint64_t tag = read_uleb(p, end);
  static const char* const isa[] = {"None\n", "C62x", nullptr, "C67x", "C67x+", nullptr, "C64x", "C64x+", "C674x"};
  static const char* const wchar[] = {"Not used\n", "2 bytes\n", "4 bytes\n"};
  static const char* const stack_align[] = {"8-byte\n", "16-byte\n"};
  static const char* const dsbt[] = {"DSBT addressing not used\n", "DSBT addressing used\n"};
  static const char* const pid[] = {"Data addressing position-dependent\n",
                                    "Data addressing position-independent, GOT near DP\n",
                                    "Data addressing position-independent, GOT far from DP\n"};
  static const char* const pic[] = {"Code addressing position-dependent\n", "Code addressing position-independent\n"};
  static const char* const array_align[] = {"8-byte\n", "4-byte\n", "16-byte\n"};
  const char* const* texts = nullptr;
  size_t count = 0;
  switch (tag) {
    case 4:
      printf("  Tag_ISA: ");
      texts = isa;
      count = std::size(isa);
      break;
    case 6:
      printf("  Tag_ABI_wchar_t: ");
      texts = wchar;
      count = std::size(wchar);
      break;
    // The needed and preserved tags share one table, as the two array alignment tags below do. The
    // counts are written out as 2 and 3, so adding an entry to stack_align or array_align means
    // changing both of its cases.
    case 8:
      printf("  Tag_ABI_stack_align_needed: ");
      texts = stack_align;
      count = 2;
      break;
    case 10:
      printf("  Tag_ABI_stack_align_preserved: ");
      texts = stack_align;
      count = 2;
      break;
    case 12:
      printf("  Tag_ABI_DSBT: ");
      texts = dsbt;
      count = std::size(dsbt);
      break;
    case 14:
      printf("  Tag_ABI_PID: ");
      texts = pid;
      count = std::size(pid);
      break;
    case 16:
      printf("  Tag_ABI_PIC: ");
      texts = pic;
      count = std::size(pic);
      break;
    case 18:
      printf("  Tag_ABI_array_object_alignment: ");
      texts = array_align;
      count = 3;
      break;
    case 20:
      printf("  Tag_ABI_array_object_align_expected: ");
      texts = array_align;
      count = 3;
      break;
    case 32:
      printf("  Tag_ABI_compatibility: ");
      print_compatibility(p, end);
      // Returns END and not the position print_compatibility reached, so attributes after this one
      // in the sub-subsection are not shown. The conformance tag does the same.
      return end;
    case 67:
      printf("  Tag_ABI_conformance: ");
      putchar('"');
      if (p < end)
        print_bounded_string(p, end, string_budget(p, end));
      else
        printf(_("<corrupt>"));
      printf("\"\n");
      return end;
  }
  if (!texts) return display_tag_value(static_cast<int>(tag), p, end);
  uint64_t value = read_uleb(p, end);
  if (value < count && texts[value])
    printf("%s", _(texts[value]));
  else
    printf("??? (%d)\n", static_cast<int>(value));
  return p;
}

// Used as a fallback printer: walk_subsections has already read TAG, and P stands at the value.
// Each known tag sets a heading and the largest value it defines; other tags go to
// display_tag_value.
const unsigned char* display_power_attribute(const unsigned char* p, int tag, const unsigned char* end) {
  const char* heading = nullptr;
  uint64_t limit = 0;
  switch (tag) {
    case 4:
      heading = "  Tag_GNU_Power_ABI_FP: ";
      limit = 15;
      break;
    case 8:
      heading = "  Tag_GNU_Power_ABI_Vector: ";
      limit = 3;
      break;
    case 12:
      heading = "  Tag_GNU_Power_ABI_Struct_Return: ";
      limit = 2;
      break;
    default:
      return display_tag_value(tag, p, end);
  }
  printf("%s", heading);
  unsigned count = 0;
  uint64_t value = decode_leb128(p, end, 0, &count);
  p += count;
  // A count of 0 means no byte could be read for the value, which is reported in place of decoding
  // a value of 0 that was never in the data.
  if (count == 0) {
    printf(_("<corrupt>\n"));
    return p;
  }
  // A value with undefined bits or codes is first shown whole in hex, and its low bits are then
  // decoded as usual. The masks below keep the table indexes between 0 and 3 whatever the value
  // is.
  if (value > limit) printf("(%#lx), ", value);
  // The floating-point tag packs two 2-bit fields: bits 0 and 1 give the float kind, bits 2 and 3
  // the long double format. A value of 5 prints "hard float, 128-bit IBM long double". A value of
  // 17 is over the limit, so "(0x11), " comes first, then "hard float, unspecified long double".
  if (tag == 4) {
    static const char* const fp[] = {"unspecified hard/soft float, ", "hard float, ", "soft float, ",
                                     "single-precision hard float, "};
    static const char* const long_double[] = {"unspecified long double\n", "128-bit IBM long double\n",
                                              "64-bit long double\n", "128-bit IEEE long double\n"};
    printf("%s%s", _(fp[value & 3]), _(long_double[(value >> 2) & 3]));
  } else if (tag == 8) {
    static const char* const vector[] = {"unspecified\n", "generic\n", "AltiVec", "SPE"};
    printf("%s", _(vector[value & 3]));
  } else {
    static const char* const struct_return[] = {"unspecified\n", "r3/r4", "memory\n", "???"};
    printf("%s", _(struct_return[value & 3]));
  }
  return p;
}

namespace {
// One flag bit and the printf format for its name. The format is passed to printf with one string
// argument, so it must hold exactly one "%s" and no other conversion. The MIPS exception mask uses
// the same type.
struct capability {
  unsigned bit;
  const char* format;
};
// Each name is printed through a format that takes the separator, so the
// first name goes without one.
const capability sparc_hwcaps[] = {
    {0x1, "%smul32"},    {0x2, "%sdiv32"},     {0x4, "%sfsmuld"}, {0x8, "%sv8plus"},
    {0x10, "%spopc"},    {0x20, "%svis"},      {0x40, "%svis2"},  {0x80, "%sASIBlkInit"},
    {0x100, "%sfmaf"},   {0x400, "%svis3"},    {0x800, "%shpc"},  {0x1000, "%srandom"},
    {0x2000, "%strans"}, {0x4000, "%sfjfmau"}, {0x8000, "%sima"}, {0x10000, "%scspare"},
};
const capability sparc_hwcaps2[] = {
    {0x1, "%sfjathplus"},   {0x2, "%svis3b"},    {0x4, "%sadp"},       {0x8, "%ssparc5"},
    {0x10, "%smwait"},      {0x20, "%sxmpmul"},  {0x40, "%sxmont2"},   {0x80, "%snsec"},
    {0x1000, "%sfjathhpc"}, {0x2000, "%sfjdes"}, {0x10000, "%sfjaes"},
};

// Prints the names of the set bits in table order, joined by "|": with sparc_hwcaps a mask of 0x21
// gives "mul32|vis". Bits without a table entry, such as 0x200 there, are passed over silently.
// The table is taken by reference to an array, so its length is deduced and need not be passed.
template <size_t N>
void print_capabilities(const capability (&table)[N], uint64_t mask) {
  if (mask == 0) {
    printf("0");
    return;
  }
  bool first = true;
  for (const capability& c : table) {
    if (!(mask & c.bit)) continue;
    printf(c.format, first ? "" : "|");
    first = false;
  }
}
}  // namespace

// A fallback printer, called with the tag already consumed. Tags 4 and 8 are capability masks with
// separate tables, since the same bit names a different feature in each; the newline is added here
// because print_capabilities writes none.
const unsigned char* sparc_attribute_printer(const unsigned char* p, int tag, const unsigned char* end) {
  if (tag != 4 && tag != 8) return display_tag_value(tag, p, end);
  uint64_t mask = read_uleb(p, end);
  if (tag == 4) {
    printf("  Tag_GNU_Sparc_HWCAPS: ");
    print_capabilities(sparc_hwcaps, mask);
  } else {
    printf("  Tag_GNU_Sparc_HWCAPS2: ");
    print_capabilities(sparc_hwcaps2, mask);
  }
  putchar('\n');
  return p;
}

// A fallback printer that knows one tag, 8. The texts carry their own newlines, so the format for
// a known value has none.
const unsigned char* s390_attribute_printer(const unsigned char* p, int tag, const unsigned char* end) {
  if (tag != 8) return display_tag_value(tag, p, end);
  printf("  Tag_GNU_S390_ABI_Vector: ");
  uint64_t value = read_uleb(p, end);
  static const char* const texts[] = {"any\n", "software\n", "hardware\n"};
  if (value < std::size(texts))
    printf("%s", _(texts[value]));
  else
    printf("??? (%d)\n", static_cast<int>(value));
  return p;
}

// Has the fallback printer's signature and expects TAG to be consumed already. For tag 4 the
// wording is left to mips_fp_abi_text, and this function only reads the number and moves P on.
const unsigned char* mips_attribute_printer(const unsigned char* p, int tag, const unsigned char* end) {
  if (tag == 4) {
    printf("  Tag_GNU_MIPS_ABI_FP: ");
    mips_fp_abi_text(static_cast<unsigned>(read_uleb(p, end)));
    return p;
  }
  if (tag == 8) {
    printf("  Tag_GNU_MIPS_ABI_MSA: ");
    uint64_t value = read_uleb(p, end);
    if (value == 0)
      printf(_("Any MSA or not\n"));
    else if (value == 1)
      printf(_("128-bit MSA\n"));
    else
      printf("??? (%d)\n", static_cast<int>(value));
    return p;
  }
  return display_tag_value(tag, p, end);
}

// Writes the set exception names joined by "|", so 0x5 gives "INEX|OFLO", and "0" for an empty
// mask. No newline is written; ending the line is left to the caller.
void print_mips_fpe_exception_mask(unsigned mask) {
  if (mask == 0) {
    putchar('0');
    return;
  }
  bool first = true;
  static const capability names[] = {
      {0x1, "%sINEX"}, {0x2, "%sUFLO"}, {0x4, "%sOFLO"}, {0x8, "%sDIV0"}, {0x10, "%sINVAL"}};
  for (const capability& c : names) {
    if (!(mask & c.bit)) continue;
    printf(c.format, first ? "" : "|");
    first = false;
  }
}

// ---- The container walk ----------------------------------------------------------

namespace {

// The sub-subsections of one vendor subsection, from P to END. False after a
// fault that stops the whole section.
bool walk_subsections(const unsigned char* p, const unsigned char* end, bool is_public, bool is_gnu,
                      public_attribute_printer public_printer, fallback_attribute_printer fallback, bool* ok) {
  // Each sub-subsection starts with a tag byte and a 4-byte size that counts from the tag byte
  // itself, so a size of 10 leaves 5 bytes of contents. Fewer than 6 bytes cannot hold that header
  // and any contents.
  while (p < end) {
    uint64_t left = static_cast<uint64_t>(end - p);
    if (left < 6) {
      error(_("Unused bytes at end of section\n"));
      *ok = false;
      return false;
    }
    unsigned tag = *p;
    uint64_t size = load_value(p + 1, 4);
    // A size that is too large is cut to what is left and the walk goes on, with the fault
    // recorded in *ok. A size that is too small ends the walk, because it gives no believable
    // start for the next sub-subsection.
    if (size > left) {
      error(_("Bad subsection length (%u > %u)\n"), static_cast<unsigned>(size), static_cast<unsigned>(left));
      *ok = false;
      size = left;
    } else if (size < 6) {
      error(_("Bad subsection length (%u < 6)\n"), static_cast<unsigned>(size));
      *ok = false;
      return false;
    }
    const unsigned char* sub_end = p + size;
    p += 5;
    switch (tag) {
      case 1:
        printf(_("File Attributes\n"));
        break;
      case 2:
      case 3:
        printf(tag == 2 ? _("Section Attributes:") : _("Symbol Attributes:"));
        // Section and symbol sub-subsections begin with a list of ULEB128 numbers ended by a 0. A
        // count of 0 also stops the loop, so a list that lacks its terminator ends at sub_end.
        for (;;) {
          unsigned count = 0;
          uint64_t number = decode_leb128(p, sub_end, 0, &count);
          p += count;
          if (count == 0 || number == 0) break;
          printf(" %d", static_cast<int>(number));
        }
        putchar('\n');
        break;
      default:
        printf(_("Unknown tag: %d\n"), static_cast<int>(tag));
        // Contents under an unknown tag are not given to the public printer. The flag is a
        // parameter declared outside the loop, so it stays cleared for the rest of this vendor
        // subsection; the next one starts with a fresh value.
        is_public = false;
        break;
    }
    // The public printer is tested before the "gnu" branch. When the machine's public vendor name
    // is itself "gnu", as in the default case of display_arch_specific, that printer therefore
    // takes precedence.
    if (is_public && public_printer) {
      while (p < sub_end) {
        const unsigned char* next = public_printer(p, sub_end);
        // Every printer consumes its tag; one that did not, or that went
        // past the end, leaves the rest of the sub-subsection unread.
        if (next <= p || next > sub_end) break;
        p = next;
      }
    } else if (is_gnu) {
      // Here the walk reads the tag itself and hands the printer the position of the value,
      // whereas a public printer reads its own tag.
      while (p < sub_end) {
        int attribute = static_cast<int>(read_uleb(p, sub_end));
        // Tag 32 holds a number and a string, which parity alone would not tell. It has to be
        // caught before the fallback, since its bit 2 is clear and it would otherwise go there.
        if (attribute == 32) {
          unsigned count = 0;
          uint64_t flag = decode_leb128(p, sub_end, 0, &count);
          p += count;
          printf(_("flag = %d, vendor = "), static_cast<int>(flag));
          if (p >= sub_end) {
            printf(_("<corrupt>\n"));
            warn(_("corrupt vendor attribute\n"));
            p = sub_end;
          } else {
            p = print_bounded_string(p, sub_end, string_budget(p, sub_end));
            putchar('\n');
          }
        } else if (attribute & 2) {
          p = display_tag_value(attribute, p, sub_end);
        } else {
          p = fallback(p, attribute, sub_end);
        }
      }
    } else if (p < sub_end) {
      printf(_("  Unknown attribute:\n"));
      display_raw_attribute(p, sub_end);
      p = sub_end;
    }
    // The printers are bounded by SUB_END; the next sub-subsection starts
    // there whatever they consumed.
    p = sub_end;
  }
  return true;
}

}  // namespace

// Goes through the section headers and shows each section of type SHT_GNU_ATTRIBUTES or
// SECTION_TYPE. A fault found in one section makes the result false but does not stop the later
// sections from being shown. Without section headers nothing is printed and the result is true.
bool process_attributes(FILE* file, const char* public_name, uint32_t section_type,
                        public_attribute_printer public_printer, fallback_attribute_printer fallback) {
  bool ok = true;
  for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
    const section_record& section = section_headers[i];
    if (section.sh_type != SHT_GNU_ATTRIBUTES && section.sh_type != section_type) continue;
    // An empty section holds not even the version byte: nothing to show.
    if (section.sh_size == 0) continue;
    // The buffer belongs to this function: each path from here on must free it before moving to
    // the next section. The vendor name and the positions passed to the printers point into it.
    unsigned char* contents = static_cast<unsigned char*>(
        read_object_bytes(nullptr, file, section.sh_offset, 1, section.sh_size, _("attributes")));
    if (!contents) {
      ok = false;
      continue;
    }
    const unsigned char* p = contents;
    const unsigned char* section_end = contents + section.sh_size;
    // An unknown version byte is reported and the section skipped, but the result is left
    // unchanged.
    if (*p != 'A') {
      printf(_("Unknown attributes version '%c'(%d) - expecting 'A'\n"), *p, *p);
      free(contents);
      continue;
    }
    ++p;
    // Counts the bytes after the version byte that no vendor subsection has claimed yet. The loop
    // relies on more than 4 being left whenever it runs, so that the length field can be read;
    // this check and the one at the bottom of the loop keep that true.
    uint64_t remaining = section.sh_size - 1;
    if (remaining > 0 && remaining <= 4) {
      error(_("Tag section ends prematurely\n"));
      ok = false;
      remaining = 0;
    }
    while (remaining > 0) {
      uint64_t length = load_value(p, 4);
      uint64_t content_length;
      // The length counts its own 4 bytes. A 21-byte section leaves 20 after the version byte; a
      // length of 20 then leaves 16 bytes of contents and none remaining. A length beyond the data
      // is cut to what is there, and setting remaining to 0 makes this the last subsection.
      if (length > remaining) {
        error(_("Bad attribute length (%u > %u)\n"), static_cast<unsigned>(length), static_cast<unsigned>(remaining));
        ok = false;
        content_length = remaining - 4;
        remaining = 0;
      } else if (length < 5) {
        error(_("Attribute length of %u is too small\n"), static_cast<unsigned>(length));
        ok = false;
        break;
      } else {
        remaining -= length;
        content_length = length - 4;
      }
      p += 4;
      const unsigned char* content_end = p + content_length;
      size_t name_length = strnlen(reinterpret_cast<const char*>(p), content_length);
      // No NUL within the contents means the name is not a complete string. Passing this check is
      // what allows vendor to be used as a C string by print_symbol and strcmp below.
      if (name_length >= content_length) {
        error(_("Corrupt attribute section name\n"));
        ok = false;
        break;
      }
      const char* vendor = reinterpret_cast<const char*>(p);
      printf(_("Attribute Section: "));
      print_symbol(0x7fffffff, vendor);
      putchar('\n');
      // The null test must come first: machines without a public vendor pass nullptr, which strcmp
      // cannot take.
      bool is_public = public_name && strcmp(vendor, public_name) == 0;
      bool is_gnu = strcmp(vendor, "gnu") == 0;
      p += name_length + 1;
      // A subsection with nothing after its name is not walked. When the walk returns false the
      // break leaves only this section's loop, and the buffer is still freed below.
      if (p < content_end && content_end <= section_end &&
          !walk_subsections(p, content_end, is_public, is_gnu, public_printer, fallback, &ok))
        break;
      // The next subsection starts where the length field says, however far the walk got.
      p = content_end;
      if (remaining > 0 && remaining <= 4) {
        error(_("Tag section ends prematurely\n"));
        ok = false;
        break;
      }
    }
    free(contents);
  }
  return ok;
}

// ---- The choice by machine ------------------------------------------------------------

bool display_arch_specific(FILE* file) {
  // Supplies the vendor name whose contents the machine's own printer understands, the extra
  // section type, and the two printers. Machines that pass nullptr for the name and public printer
  // have their decoding under the "gnu" vendor, through the fallback.
  switch (file_header.e_machine) {
    case EM_ARM:
      return process_attributes(file, "aeabi", SHT_ARM_ATTRIBUTES, display_arm_attribute, display_generic_tag);
    case EM_MIPS:
    case EM_MIPS_RS3_LE:
      return display_mips_specific(file);
    case EM_MSP430:
      return process_attributes(file, "mspabi", SHT_ARM_ATTRIBUTES, display_msp430x_attribute, display_generic_tag);
    // Succeeds without printing anything for this machine.
    case EM_NDS32:
      return true;
    case EM_PPC:
    case EM_PPC64:
      return process_attributes(file, nullptr, SHT_GNU_ATTRIBUTES, nullptr, display_power_attribute);
    case EM_S390:
    case EM_S390_OLD:
      return process_attributes(file, nullptr, SHT_GNU_ATTRIBUTES, nullptr, s390_attribute_printer);
    case EM_SPARC:
    case EM_SPARC32PLUS:
    case EM_SPARCV9:
      return process_attributes(file, nullptr, SHT_GNU_ATTRIBUTES, nullptr, sparc_attribute_printer);
    case EM_TI_C6000:
      return process_attributes(file, "c6xabi", SHT_ARM_ATTRIBUTES, display_tic6x_attribute, display_generic_tag);
    case EM_ARC:
    case EM_ARC_COMPACT:
    case EM_ARC_COMPACT2:
      // Processor-specific section types are numbered separately for each machine, so the ARM
      // constant serves here only for its numeric value. The MSP430 and C6000 cases borrow
      // SHT_ARM_ATTRIBUTES in the same way.
      return process_attributes(file, "ARC", SHT_ARM_EXIDX, display_arc_attribute, display_generic_tag);
  }
  // For machines without a case, "gnu" is passed as the public name, so that vendor's contents go
  // to display_fallback_attribute as text and hex and are not decoded tag by tag.
  return process_attributes(file, "gnu", SHT_GNU_ATTRIBUTES, display_fallback_attribute, display_generic_tag);
}

}  // namespace hexlens
