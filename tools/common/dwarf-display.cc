// The table of displayable debug sections and the memory release of the
// DWARF display, register names, the per-unit records, and the formatting
// and allocation helpers that every display uses. Sections the tools have no
// display for keep a row that prints the "not yet supported" line, so a host
// dispatches every kind through the one table.
#include "tools/common/dwarf-display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-lists.h"
#include "tools/common/dwarf-switches.h"
#include "utility/elf-numbers.h"
#include "utility/xmalloc.h"

namespace {
// A short name for the rows that have no display, which also carry a null switch in the table.
constexpr dwarf_display_routine unsupported = display_debug_not_supported;

// One row: the names, the display, the switch, the abbreviation row and
// whether the host relocates the section.
constexpr dwarf_display_entry row(const char* plain, const char* compressed, dwarf_display_routine display, int* enable,
                                  int abbrev, int relocate) {
  // The plain name fills the first and the third field, so a row can be named before a host has
  // loaded anything. The null and zero fields wait for the host to fill in. Rows hold the address
  // of their switch, not its value, so a change to debug_switches after startup is seen through
  // the table.
  return {plain, compressed, plain, nullptr, 0, 0, abbrev, nullptr, 0, nullptr, display, enable, relocate};
}
}  // namespace

// The index of a row is its section kind (dwarf_section_kind).
dwarf_display_entry dwarf_display_table[dwarf_kind_count] = {
    row(".debug_abbrev", ".zdebug_abbrev", display_debug_abbrev, &debug_switches.abbrev, 0, 0),
    row(".debug_aranges", ".zdebug_aranges", display_debug_aranges, &debug_switches.aranges, 0, 1),
    row(".debug_frame", ".zdebug_frame", display_debug_frames, &debug_switches.frames, 0, 1),
    row(".debug_info", ".zdebug_info", display_debug_info, &debug_switches.info, 0, 1),
    row(".debug_line", ".zdebug_line", display_debug_lines, &debug_switches.lines, 0, 1),
    row(".debug_pubnames", ".zdebug_pubnames", display_debug_pubnames, &debug_switches.pubnames, 0, 0),
    row(".debug_gnu_pubnames", ".zdebug_gnu_pubnames", display_debug_kind_pubnames, &debug_switches.pubnames, 0, 0),
    row(".eh_frame", "", display_debug_frames, &debug_switches.frames, 0, 1),
    row(".debug_macinfo", ".zdebug_macinfo", display_debug_macinfo, &debug_switches.macro, 0, 0),
    row(".debug_macro", ".zdebug_macro", display_debug_macro, &debug_switches.macro, 0, 1),
    row(".debug_str", ".zdebug_str", display_debug_str, &debug_switches.str, 0, 0),
    row(".debug_line_str", ".zdebug_line_str", display_debug_str, &debug_switches.str, 0, 0),
    row(".debug_loc", ".zdebug_loc", display_debug_loc, &debug_switches.loc, 0, 1),
    row(".debug_loclists", ".zdebug_loclists", display_debug_loc, &debug_switches.loc, 0, 1),
    row(".debug_pubtypes", ".zdebug_pubtypes", display_debug_pubnames, &debug_switches.pubtypes, 0, 0),
    row(".debug_gnu_pubtypes", ".zdebug_gnu_pubtypes", display_debug_kind_pubnames, &debug_switches.pubtypes, 0, 0),
    row(".debug_ranges", ".zdebug_ranges", display_debug_ranges, &debug_switches.Ranges, 0, 1),
    row(".debug_rnglists", ".zdebug_rnglists", display_debug_ranges, &debug_switches.Ranges, 0, 1),
    row(".debug_static_func", ".zdebug_static_func", unsupported, nullptr, 0, 0),
    row(".debug_static_vars", ".zdebug_static_vars", unsupported, nullptr, 0, 0),
    row(".debug_types", ".zdebug_types", display_debug_types, &debug_switches.info, 0, 1),
    row(".debug_weaknames", ".zdebug_weaknames", unsupported, nullptr, 0, 0),
    row(".gdb_index", "", display_gdb_index, &debug_switches.gdb_index, 0, 0),
    // The string offsets of a relocatable object's name index are zeros
    // until relocated.
    row(".debug_names", "", display_debug_names, &debug_switches.gdb_index, 0, 1),
    row(".trace_info", "", display_debug_info, &debug_switches.trace_info, trace_abbrev_kind, 1),
    row(".trace_abbrev", "", display_debug_abbrev, &debug_switches.trace_abbrev, 0, 0),
    row(".trace_aranges", "", display_debug_aranges, &debug_switches.trace_aranges, 0, 0),
    row(".debug_info.dwo", ".zdebug_info.dwo", display_debug_info, &debug_switches.info, abbrev_dwo_kind, 1),
    row(".debug_abbrev.dwo", ".zdebug_abbrev.dwo", display_debug_abbrev, &debug_switches.abbrev, 0, 0),
    row(".debug_types.dwo", ".zdebug_types.dwo", display_debug_types, &debug_switches.info, abbrev_dwo_kind, 1),
    row(".debug_line.dwo", ".zdebug_line.dwo", display_debug_lines, &debug_switches.lines, 0, 1),
    row(".debug_loc.dwo", ".zdebug_loc.dwo", display_debug_loc, &debug_switches.loc, 0, 1),
    row(".debug_loclists.dwo", ".zdebug_loclists.dwo", display_debug_loc, &debug_switches.loc, 0, 1),
    row(".debug_rnglists.dwo", ".zdebug_rnglists.dwo", display_debug_ranges, &debug_switches.Ranges, 0, 1),
    row(".debug_macro.dwo", ".zdebug_macro.dwo", display_debug_macro, &debug_switches.macro, 0, 1),
    row(".debug_macinfo.dwo", ".zdebug_macinfo.dwo", display_debug_macinfo, &debug_switches.macro, 0, 0),
    row(".debug_str.dwo", ".zdebug_str.dwo", display_debug_str, &debug_switches.str, 0, 1),
    // The string offsets of a relocatable object are relative to its
    // .debug_str only after relocation.
    row(".debug_str_offsets", ".zdebug_str_offsets", display_debug_str_offsets, nullptr, 0, 1),
    row(".debug_str_offsets.dwo", ".zdebug_str_offsets.dwo", display_debug_str_offsets, nullptr, 0, 1),
    row(".debug_addr", ".zdebug_addr", display_debug_addr, &debug_switches.addr, 0, 1),
    row(".debug_cu_index", "", display_cu_index, &debug_switches.cu_index, 0, 0),
    row(".debug_tu_index", "", display_cu_index, &debug_switches.cu_index, 0, 0),
};

// Prints name_in_use, the name the section was found under, which may be the compressed spelling;
// the second argument is not needed.
int display_debug_not_supported(dwarf_display_entry* row, void*) {
  printf(_("Displaying the debug contents of section %s is not yet supported.\n"), row->name_in_use);
  return 1;
}

// ---- Register names ----------------------------------------------------------

namespace {
// A register table: the names by DWARF register number, empty where a
// number has no name.
struct Register_table {
  const char* names[128];
  // One more than the highest number the table covers, not the number of names in it: the i386
  // table has a count of 101, yet 50 to 92 are empty.
  unsigned count;
};

// Null until a machine is selected. register_name then uses the plain "r" form and
// register_name_count gives 0.
const Register_table* register_names;

// Names for consecutive register numbers, the first of them belonging to the number in first.
struct Run {
  unsigned first;
  std::initializer_list<const char*> names;
};

// Spreads the runs over a table indexed by register number: {33, {"elr"}} fills slot 33 and leaves
// 32 without a name. Runs are not checked against the array, so each must end below both count and
// 128. The name pointers are copied, so the tables do not depend on the temporary lists.
Register_table make_table(unsigned count, std::initializer_list<Run> runs) {
  // Sets each slot to null, which is how register_name recognises the holes between runs.
  Register_table t{};
  t.count = count;
  for (const Run& run : runs) {
    unsigned n = run.first;
    for (const char* name : run.names) t.names[n++] = name;
  }
  return t;
}

// A name's position in its run is its DWARF number, so the order must not be tidied: ecx is 1 and
// edx is 2 here, while in the x86-64 table rdx is 1 and rcx is 2.
const Register_table i386_registers =
    make_table(101, {{0, {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags"}},
                     {11, {"st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7"}},
                     {21, {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"}},
                     {29, {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"}},
                     {37, {"fcw", "fsw", "mxcsr", "es", "cs", "ss", "ds", "fs", "gs"}},
                     {48, {"tr", "ldtr"}},
                     {93, {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"}}});

// Uses the same numbers as i386 for the registers it names, with es at 40 in both. The count stays
// 101 although the last name is at 49; the numbers above it print in the plain form.
const Register_table iamcu_registers =
    make_table(101, {{0, {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "eip", "eflags"}},
                     {40, {"es", "cs", "ss", "ds", "fs", "gs"}},
                     {48, {"tr", "ldtr"}}});

// The vector registers are in two runs, xmm0 to xmm15 from 17 and xmm16 to xmm31 from 67. The last
// name, k7, is at 118 + 7 = 125, which gives the count of 126.
const Register_table x86_64_registers = make_table(
    126, {{0,
           {"rax", "rdx", "rcx", "rbx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
            "r15", "rip"}},
          {17,
           {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
            "xmm13", "xmm14", "xmm15"}},
          {33, {"st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7"}},
          {41, {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "rflags", "es", "cs", "ss", "ds", "fs", "gs"}},
          {58, {"fs.base", "gs.base"}},
          {62, {"tr", "ldtr", "mxcsr", "fcw", "fsw"}},
          {67,
           {"xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
            "xmm28", "xmm29", "xmm30", "xmm31"}},
          {118, {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"}}});

// sp takes 31, right after x30, and 32 has no name. The vector registers end at 64 + 31 = 95.
const Register_table aarch64_registers =
    make_table(96, {{0, {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                         "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                         "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30", "sp"}},
                    {33, {"elr"}},
                    {64, {"v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",  "v8",  "v9",  "v10",
                          "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21",
                          "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"}}});

// The general registers have no names of their own here, so they print in
// the plain "r%d" form.
const Register_table s390_registers = make_table(
    84, {{16, {"f0", "f2", "f4", "f6", "f1", "f3", "f5", "f7", "f8", "f10", "f12", "f14", "f9", "f11", "f13", "f15"}},
         {32,
          {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "cr8", "cr9", "cr10", "cr11", "cr12", "cr13", "cr14",
           "cr15"}},
         {48,
          {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15", "pswm",
           "pswa"}},
         {68,
          {"v16", "v18", "v20", "v22", "v17", "v19", "v21", "v23", "v24", "v26", "v28", "v30", "v25", "v27", "v29",
           "v31"}}});
}  // namespace

// These setters swap one shared pointer, so a selection holds for all later lookups until the next
// one. The tables last as long as the program, and nothing has to be released.
void use_i386_register_names() { register_names = &i386_registers; }
void use_iamcu_register_names() { register_names = &iamcu_registers; }
void use_x86_64_register_names() { register_names = &x86_64_registers; }
void use_aarch64_register_names() { register_names = &aarch64_registers; }
void use_s390_register_names() { register_names = &s390_registers; }

// There is no default case: a machine not listed leaves the previous selection in force, or none
// if nothing was selected before.
void select_register_names_for_machine(unsigned machine) {
  switch (machine) {
    case EM_386:
      use_i386_register_names();
      break;
    case EM_IAMCU:
      use_iamcu_register_names();
      break;
    case EM_S390:
      use_s390_register_names();
      break;
    case EM_X86_64:
    // These two machines share the x86-64 table.
    case EM_L1OM:
    case EM_K1OM:
      use_x86_64_register_names();
      break;
    case EM_AARCH64:
      use_aarch64_register_names();
      break;
  }
}

unsigned register_name_count() { return register_names ? register_names->count : 0; }

// The result is either a constant name or the static buffer. The buffer is overwritten by the next
// call that needs it, so a caller must print or copy the text before asking for another register.
const char* register_name(unsigned number, int name_only) {
  static char buffer[64];
  // The range test comes before the index is used, so a number read from damaged data gives the
  // plain form instead of reading past the table.
  const char* name = register_names && number < register_names->count ? register_names->names[number] : nullptr;
  if (name && *name) {
    if (name_only) return name;
    snprintf(buffer, sizeof buffer, "r%u (%s)", number, name);
  } else {
    snprintf(buffer, sizeof buffer, "r%u", number);
  }
  return buffer;
}

// ---- Per-unit records and memory ------------------------------------------------

unit_debug_info* debug_information;
// The first counts the records a walk has filled, the second the records the array has room for;
// release_dwarf_display_memory goes by the second.
unsigned num_debug_info_entries, alloc_num_debug_info_entries;

void release_abbreviations();
void forget_line_headers();

// Puts the display back to its state before the first file. Pointers handed out from the sections
// or the unit records are invalid afterwards. A second call finds debug_information null and skips
// the records.
void release_dwarf_display_memory() {
  release_abbreviations();
  release_package_indexes();
  // A partial line section of the next file must not use this file's header.
  forget_line_headers();
  for (int kind = 0; kind < dwarf_kind_count; ++kind) release_debug_section(kind);
  if (debug_information) {
    // Every allocated record: a walk that stopped early leaves lists in
    // records past the count it reached. Unused records are zero-filled.
    for (unsigned i = 0; i < alloc_num_debug_info_entries; ++i) {
      // A record owns these three arrays. In an unused record they are null, which free accepts.
      free(debug_information[i].loc_offsets);
      free(debug_information[i].have_frame_base);
      free(debug_information[i].range_lists);
    }
    free(debug_information);
    // Cleared together with both counts below, so the next file starts with a new array instead of
    // trusting a size that belonged to the freed one.
    debug_information = nullptr;
  }
  num_debug_info_entries = alloc_num_debug_info_entries = 0;
}

// ---- Formatting and allocation ---------------------------------------------------

const char* format_dwarf_value(const char* letters, uint64_t value, unsigned bytes) {
  // Sixteen buffers are used in turn, so one printf may take several results at once. The
  // seventeenth call overwrites the first result, so text that must live longer has to be copied.
  static char buffers[16][64];
  static unsigned next;
  char* buffer = buffers[next++ % 16];
  // The three conversions the displays use by the million, without a
  // format parse: "%lx", "%lu" and "%ld".
  if (bytes == 0 && letters[0] && !letters[1] && (letters[0] == 'x' || letters[0] == 'u' || letters[0] == 'd')) {
    // Digits come out lowest first, so they are written backwards from the last byte. The returned
    // pointer is therefore usually inside the buffer, not at its start. The longest text, a sign
    // and 19 digits or 20 digits without one, fits easily.
    char* end = buffer + 63;
    *end = 0;
    char* at = end;
    const bool negative = letters[0] == 'd' && static_cast<int64_t>(value) < 0;
    // Negates in unsigned arithmetic, where the most negative number is no special case:
    // 0x8000000000000000 stays as it is and prints as 9223372036854775808 behind the minus sign.
    // Signed negation would overflow there.
    uint64_t magnitude = negative ? uint64_t(0) - value : value;
    const unsigned base = letters[0] == 'x' ? 16 : 10;
    // Tests at the bottom so that zero still produces one digit.
    do {
      *--at = "0123456789abcdef"[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
    if (negative) *--at = '-';
    return at;
  }
  if (bytes == 0) {
    char format[16];
    // Puts the letters behind "%l", so "o" becomes "%lo". The letters must form an integer
    // conversion, since the value is passed as one 64-bit argument.
    snprintf(format, sizeof format, "%%l%s", letters);
    snprintf(buffer, 64, format, value);
    return buffer;
  }
  if (bytes > 8) bytes = 8;
  static const char digits[] = "0123456789abcdef";
  // Writes all sixteen digits, then the return below skips the leading ones: for two bytes it
  // starts at 16 - 4 = 12, so 0x1234 gives "1234". Higher bytes of a larger value are dropped that
  // way.
  for (int i = 15; i >= 0; --i, value >>= 4) buffer[i] = digits[value & 15];
  buffer[16] = 0;
  return buffer + 16 - 2 * bytes;
}

// The width is a minimum: a longer value is printed in full, and a width above 16 gives 16 digits.
// For 0x1a and a width of 4, the digits a, 1, 0, 0 are stored from the right and print as 001a.
void print_hex_digits(uint64_t value, unsigned digits) {
  static const char hex[] = "0123456789abcdef";
  char text[16];
  unsigned n = 0;
  do {
    text[15 - n++] = hex[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n < digits && n < 16) text[15 - n++] = '0';
  // The text has no terminating zero, so its length is passed. The unlocked call skips the stream
  // lock, which relies on no other thread writing to stdout at the same time.
  fwrite_unlocked(text + 16 - n, 1, n, stdout);
}

// A byte count of 0 has no field width to keep, so the value is shown in
// plain hexadecimal.
void print_dwarf_value(uint64_t value, unsigned bytes) {
  // This case must leave before the mask below, where a width of 0 would shift by 64, which is
  // undefined.
  if (bytes == 0) {
    printf("%s ", format_dwarf_value("x", value, bytes));
    return;
  }
  // Keeps the low bytes: a width of 2 shifts the all-ones value right by 48, leaving 0xffff.
  // Widths above 8 bypass the mask, as 64 - 8 * bytes would go below zero and wrap.
  print_hex_digits(bytes > 8 ? value : value & (~uint64_t(0) >> (64 - 8 * bytes)), 2 * (bytes > 8 ? 8 : bytes));
  putchar_unlocked(' ');
}

// Joins two 32-bit halves into one number. The buffer must have room for 40 bytes, and it is
// returned so that the call can stand directly among printf's arguments.
char* format_signature_value(uint64_t high, uint64_t low, char* buffer) {
  if (high)
    snprintf(buffer, 40, "%lx%08lx", static_cast<unsigned long>(high), static_cast<unsigned long>(low));
  else
    snprintf(buffer, 40, "%lx", static_cast<unsigned long>(low));
  return buffer;
}

// The brackets are added before the padding, so the whole "[5]" is aligned to the right in eight
// columns rather than the number inside it.
void print_entry_number(int number) { printf("%8s ", (std::string("[") + std::to_string(number) + "]").c_str()); }

namespace {
// Compares instead of subtracting, because a 64-bit difference cut down to int can lose its sign
// or become 0: values 2^32 apart would look equal.
int compare_values(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
}  // namespace

// qsort gives its comparison function no extra argument, so the list that compare_offset_indices
// looks into must be set here before the sort starts.
const uint64_t* sort_offset_list;

int compare_dwarf_offsets(const void* a, const void* b) {
  return compare_values(*static_cast<const uint64_t*>(a), *static_cast<const uint64_t*>(b));
}

// Sorts an array of unsigned indices and leaves the offsets where they are: for offsets 30, 10, 20
// the indices end up as 1, 2, 0. Each index must lie within sort_offset_list.
int compare_offset_indices(const void* a, const void* b) {
  return compare_values(sort_offset_list[*static_cast<const unsigned*>(a)],
                        sort_offset_list[*static_cast<const unsigned*>(b)]);
}

// Expects an array of whole unit records, which the sort moves. Units with the same addr_base
// compare equal, and qsort promises no order among those.
int compare_units_by_addr_base(const void* a, const void* b) {
  return compare_values(static_cast<const unit_debug_info*>(a)->addr_base,
                        static_cast<const unit_debug_info*>(b)->addr_base);
}

namespace {
// Guards the multiplication count * size against wrapping to a small number, which would give a
// block far shorter than the caller believes. The size is tested first because it is the divisor.
// For a size of 8, counts from 0x1fffffffffffffff up are refused; a count of 0 passes.
bool excessive(uint64_t count, uint64_t size) { return size == 0 || count >= UINT64_MAX / size; }
}  // namespace

// Returns null for a refused count, so the caller can report a corrupt section and go on. The
// variants below end the program instead.
void* checked_array_alloc(uint64_t count, uint64_t size) {
  if (excessive(count, size)) return nullptr;
  return xmalloc(count * size);
}

void* checked_array_alloc_or_exit(uint64_t count, uint64_t size) {
  if (excessive(count, size)) {
    fprintf(stderr, _("Attempt to allocate an array with an excessive number of elements: 0x%lx\n"),
            static_cast<unsigned long>(count));
    xexit(1);
  }
  return xmalloc(count * size);
}

// On success the old pointer must be replaced by the result, since the block may have moved.
// Elements added by growing are not cleared; a caller that relies on zeros has to clear them
// itself.
void* checked_array_realloc_or_exit(void* old, uint64_t count, uint64_t size) {
  if (excessive(count, size)) {
    fprintf(stderr, _("Attempt to re-allocate an array with an excessive number of elements: 0x%lx\n"),
            static_cast<unsigned long>(count));
    xexit(1);
  }
  return xrealloc(old, count * size);
}

// For arrays whose unused elements must read as zero or null, as with records whose pointers are
// later passed to free whether or not they were filled.
void* checked_zeroed_array_alloc_or_exit(uint64_t count, uint64_t size) {
  if (excessive(count, size)) {
    fprintf(stderr, _("Attempt to allocate a zero'ed array with an excessive number of elements: 0x%lx\n"),
            static_cast<unsigned long>(count));
    xexit(1);
  }
  return xcalloc(count, size);
}
