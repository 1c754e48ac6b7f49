// The table that holds the DWARF display and its hosts together. Each row is
// one kind of debug section: its names, the contents the host loaded for it,
// the routine that shows it and the switch that selects it. The display calls
// back into its host (hexlens or dissect) through three routines to load a
// section, free it, and ask whether a relocation was applied at an offset;
// each host supplies its own.
#ifndef TOOLS_COMMON_DWARF_DISPLAY_H
#define TOOLS_COMMON_DWARF_DISPLAY_H

#include <cstdint>

struct dwarf_display_entry;

// Shows the row's loaded contents; nonzero on success. FILE is the host's
// own handle of the object (a stdio stream for hexlens).
using dwarf_display_routine = int (*)(dwarf_display_entry* row, void* file);

struct dwarf_display_entry {
  const char* plain_name;       // ".debug_info"
  const char* compressed_name;  // ".zdebug_info", or "" for kinds without one
  const char* name_in_use;      // whichever of the two the host found
  unsigned char* contents;      // owned by the host's loader; null when not loaded
  uint64_t address;
  uint64_t size;
  int abbrev_kind;    // row of the abbreviations that units of this row use
  void* relocations;  // the host's own records, for relocation_applies_at
  uint64_t relocation_count;
  void* host_data;
  dwarf_display_routine display;
  int* enable;   // the display switch that selects this row, or null
  int relocate;  // apply a relocatable file's relocations when loading
};

// Row indices; other modules name kinds by these.
enum dwarf_section_kind {
  abbrev_kind,
  aranges_kind,
  frame_kind,
  info_kind,
  line_kind,
  pubnames_kind,
  gnu_pubnames_kind,
  eh_frame_kind,
  macinfo_kind,
  macro_kind,
  str_kind,
  line_str_kind,
  loc_kind,
  loclists_kind,
  pubtypes_kind,
  gnu_pubtypes_kind,
  ranges_kind,
  rnglists_kind,
  static_func_kind,
  static_vars_kind,
  types_kind,
  weaknames_kind,
  gdb_index_kind,
  debug_names_kind,
  trace_info_kind,
  trace_abbrev_kind,
  trace_aranges_kind,
  info_dwo_kind,
  abbrev_dwo_kind,
  types_dwo_kind,
  line_dwo_kind,
  loc_dwo_kind,
  loclists_dwo_kind,
  rnglists_dwo_kind,
  macro_dwo_kind,
  macinfo_dwo_kind,
  str_dwo_kind,
  str_index_kind,
  str_index_dwo_kind,
  debug_addr_kind,
  dwp_cu_index_kind,
  dwp_tu_index_kind,
  dwarf_kind_count
};

extern dwarf_display_entry dwarf_display_table[dwarf_kind_count];

// ---- Supplied by the host --------------------------------------------------

// Loads row KIND from the host's current object (decompressed, and relocated
// when the row asks for it and the object is relocatable). Nonzero when the
// row holds the section afterwards; zero for an absent or unreadable one.
int fetch_debug_section(int kind, void* file);
// Frees row KIND's contents and clears contents, address and size.
void release_debug_section(int kind);
// Nonzero when a relocation kept for ROW's section applies at OFFSET.
int relocation_applies_at(const dwarf_display_entry* row, uint64_t offset);

// ---- Offered to the hosts --------------------------------------------------

// The display of the rows that have no display of their own.
int display_debug_not_supported(dwarf_display_entry* row, void* file);

// The zero-terminated list of section indices that belong to the same DWARF
// package unit as section INDEX, or null when the section is in no package.
const uint32_t* find_package_section_set(void* file, uint32_t index);

// Frees everything the display holds for the current object; called by the
// host after each object.
void release_dwarf_display_memory();

// ---- Register names ----------------------------------------------------------

// Chooses the register table by ELF machine number; other machines keep the
// table in force. Before any choice every register prints as "r%d".
void select_register_names_for_machine(unsigned machine);
void use_i386_register_names();
void use_iamcu_register_names();
void use_x86_64_register_names();
void use_aarch64_register_names();
void use_s390_register_names();
// The name of register NUMBER (NAME_ONLY) or "r%d (%s)"; "r%d" without one.
const char* register_name(unsigned number, int name_only);
// The number of slots of the selected table; 0 before any choice.
unsigned register_name_count();

// ---- Per-unit records ------------------------------------------------------------

// What the unit walk records of each unit of .debug_info for the displays
// that need the unit's context.
struct unit_debug_info {
  unsigned pointer_size;
  unsigned offset_size;
  int dwarf_version;
  uint64_t cu_offset;
  uint64_t base_address;
  uint64_t addr_base;    // 0xffffffff until seen
  uint64_t ranges_base;  // 0xffffffff until seen
  uint64_t* loc_offsets;
  int* have_frame_base;
  unsigned num_loc_offsets, max_loc_offsets;
  uint64_t* range_lists;
  unsigned num_range_lists, max_range_lists;
  // DWARF 5: the bases of the unit's list, string-offset tables (all ones
  // until seen) and the offset of its macro unit (all ones without one).
  uint64_t loclists_base, rnglists_base, str_offsets_base, macro_offset;
};

// A failed walk leaves this count, so that it is not repeated for the file.
inline constexpr unsigned debug_info_unavailable = 0xffffffff;
extern unit_debug_info* debug_information;
extern unsigned num_debug_info_entries, alloc_num_debug_info_entries;

// Makes sure the per-unit records exist; their count, 0 when they cannot be had.
unsigned load_unit_debug_info(void* file);

// ---- Helpers shared by the displays --------------------------------------------

// VALUE in hexadecimal as its last 2 x BYTES digits (BYTES 1-8), or with
// BYTES 0 through "%l" and LETTERS; one of 16 rotating buffers.
const char* format_dwarf_value(const char* letters, uint64_t value, unsigned bytes);
void print_dwarf_value(uint64_t value, unsigned bytes);
// VALUE in lower-case hexadecimal, at least DIGITS digits (1 to 16) with
// leading zeros, as printf's "%0*lx" prints it, on standard output. The
// list and line displays print millions of these; a format parse each
// time costs them more than the rest of their work.
void print_hex_digits(uint64_t value, unsigned digits);
// "%lx" of HIGH and "%08lx" of LOW, or "%lx" of LOW alone; BUFFER holds 40.
char* format_signature_value(uint64_t high, uint64_t low, char* buffer);
void print_entry_number(int number);

// qsort comparators: unsigned 64-bit values; indices by the values they
// select in sort_offset_list; unit records by their address bases.
extern const uint64_t* sort_offset_list;
int compare_dwarf_offsets(const void* a, const void* b);
int compare_offset_indices(const void* a, const void* b);
int compare_units_by_addr_base(const void* a, const void* b);

// Allocations of COUNT x SIZE that refuse a product that would overflow; the
// _or_exit forms end the program with status 1 instead of returning null.
void* checked_array_alloc(uint64_t count, uint64_t size);
void* checked_array_alloc_or_exit(uint64_t count, uint64_t size);
void* checked_array_realloc_or_exit(void* old, uint64_t count, uint64_t size);
void* checked_zeroed_array_alloc_or_exit(uint64_t count, uint64_t size);

// An unsigned (or, with SIGNED_VALUE, sign-extended) LEB128 number at P,
// never read at or past END; *COUNT receives the bytes taken.
uint64_t decode_leb128(const unsigned char* p, const unsigned char* end, int signed_value, unsigned* count);

// Cursor readers over [*P, END) that advance *P: a field of SIZE (at most 8)
// bytes in the file's byte order, formed from the bytes left before END,
// and the two LEB128 forms.
uint64_t take_field(const unsigned char** p, unsigned size, const unsigned char* end);
uint64_t take_uleb(const unsigned char** p, const unsigned char* end);
int64_t take_sleb(const unsigned char** p, const unsigned char* end);

// ---- Debug information ---------------------------------------------------------

int display_debug_abbrev(dwarf_display_entry* row, void* file);
int display_debug_info(dwarf_display_entry* row, void* file);
int display_debug_types(dwarf_display_entry* row, void* file);

// Reads, prints (unless GATHER_ONLY) and records one attribute value at DATA;
// returns the position after it, never beyond END.
const unsigned char* display_attribute_value(uint64_t attribute, uint64_t form, int64_t implicit_const,
                                             const unsigned char* data, const unsigned char* end, uint64_t cu_offset,
                                             unsigned pointer_size, unsigned offset_size, int dwarf_version,
                                             unit_debug_info* unit, int gather_only, const dwarf_display_entry* section,
                                             const void* package_set, char delimiter);
// The text at OFFSET of .debug_str, .debug_str.dwo or .debug_line_str, or
// the text that says why there is none.
const char* debug_str_text_at(uint64_t offset);
const char* debug_str_dwo_text_at(uint64_t offset);
const char* debug_line_str_text_at(uint64_t offset);
// "%c%s byte block: " and the bytes; the position after the block.
const unsigned char* print_block_bytes(const unsigned char* data, uint64_t length, const unsigned char* end,
                                       char delimiter);
// Prints LENGTH bytes of location expression at DATA; 1 when it uses the
// frame base. A DWARF_VERSION of -1 marks call-frame information.
int print_location_expression(const unsigned char* data, unsigned pointer_size, unsigned offset_size, int dwarf_version,
                              uint64_t length, uint64_t cu_offset, const dwarf_display_entry* section);

// ---- Line programs ---------------------------------------------------------------

struct line_program_header {
  uint64_t unit_length;
  uint16_t version;
  uint64_t header_length;
  uint8_t min_insn_length, max_ops_per_insn, default_is_stmt;
  int line_base;
  uint8_t line_range, opcode_base;
  unsigned offset_size;
};

// Reads the fixed fields of the line program at P (before END); the
// position after the opcode base, or null when the program cannot be shown
// (after a report). *PROGRAM_END receives the end of this program.
const unsigned char* read_line_program_header(const dwarf_display_entry* row, const unsigned char* p,
                                              const unsigned char* end, line_program_header* header,
                                              const unsigned char** program_end);
int display_debug_lines(dwarf_display_entry* row, void* file);

// ---- Call frames -----------------------------------------------------------------

// One value in the DW_EH_PE encoding ENCODING at *P (never read at or past
// END); *P advances by its size. Pc-relative values get their own place
// within ROW's section added.
uint64_t read_encoded_pointer(const unsigned char** p, unsigned encoding, const dwarf_display_entry* row,
                              const unsigned char* end);
int display_debug_frames(dwarf_display_entry* row, void* file);

#endif
