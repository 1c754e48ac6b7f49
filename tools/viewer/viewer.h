// State and routines of hexlens shared by all its display passes: the
// display switches and dump requests of the command line, the decoded file
// header and tables of the one object being shown, the bounded file reader,
// the name tables and the printing helpers. Only one object is open at a
// time; process_object sets this state up and tears it down for each.
#ifndef TOOLS_VIEWER_VIEWER_H
#define TOOLS_VIEWER_VIEWER_H

#include <cstdint>
#include <cstdio>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "utility/elf-numbers.h"

namespace hexlens {

// ---- Command line ---------------------------------------------------------

struct display_switches {
  int header, segments, sections, section_details, section_groups, syms, dyn_syms, relocs, unwind, dynamic, version,
      arch, notes, histogram, archive_index, using_dynamic, wide, decompress, dump, debugging;
};
// Switches of the run. process_object may turn some off for the object it is
// showing; they are restored for the next object.
extern display_switches show;

enum : unsigned char { DUMP_HEX = 1, DUMP_DEBUG = 4, DUMP_STRINGS = 8, DUMP_RELOCATED = 16 };

// Per-section dump kinds of the current object, and the command line's own
// requests by number that every object starts from.
extern unsigned char* dump_sects;
extern uint32_t num_dump_sects;
extern unsigned char* cmdline_dump_sects;
extern uint32_t num_cmdline_dump_sects;

struct dump_request_by_name {
  char* name;
  unsigned char kinds;
  dump_request_by_name* next;  // newest first
};
extern dump_request_by_name* dump_requests_by_name;

void request_dump_by_number(uint32_t index, unsigned char kinds);
void request_dump_by_name(const char* name, unsigned char kinds);

// Introduce each object with "\nFile: %s\n".
extern int announce_each_file;

// ---- Decoded records, the same for every class and byte order -------------

struct elf_file_header {
  unsigned char e_ident[16];
  uint32_t e_type, e_machine, e_version;
  uint64_t e_entry, e_phoff, e_shoff;
  uint32_t e_flags, e_ehsize;
  // 32 bits so that the extended counts of section 0 fit.
  uint32_t e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};

struct section_record {
  uint32_t sh_name, sh_type;
  uint64_t sh_flags, sh_addr, sh_offset, sh_size;
  uint32_t sh_link, sh_info;
  uint64_t sh_addralign, sh_entsize;
};

struct segment_record {
  uint64_t p_type, p_flags, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
};

// Reserved 16-bit section indices 0xff00-0xffff are held widened to
// 0xffffff00-0xffffffff.
inline constexpr uint32_t widened_section_index(uint32_t index) { return index | 0xffff0000u; }

struct symbol_record {
  uint64_t st_value, st_size, st_name;
  unsigned char st_info, st_other;
  uint32_t st_shndx;
};

struct relocation_record {
  uint64_t r_offset, r_info;
  int64_t r_addend;
};

struct dynamic_entry {
  uint64_t d_tag, d_value;
};

struct syminfo_entry {
  uint16_t bound_to, flags;
};

struct extended_index_node {
  section_record* section;
  extended_index_node* next;
};

struct section_group_member {
  uint32_t section_index;
  section_group_member* next;
};

struct section_group {
  uint32_t group_index;
  section_group_member* root;  // members in reverse of the group's order
};

// ---- Per-object state -----------------------------------------------------

extern elf_file_header file_header;
extern bool object_is_32bit;
// Size of the file being read and where the current object starts in it;
// every offset given to read_object_bytes is relative to member_data_offset.
extern uint64_t input_size, member_data_offset, member_data_size;

extern section_record* section_headers;
extern char* string_table;  // section names
extern uint64_t string_table_length;
extern segment_record* program_headers;
extern extended_index_node* extended_index_sections;

// Found by the segment pass: file offset and size of the dynamic section.
extern uint64_t dynamic_addr, dynamic_size;
extern char program_interpreter[4096];

// Loaded by the dynamic pass; freed by process_object.
extern dynamic_entry* dynamic_section;
extern uint64_t dynamic_nent;
extern uint64_t dynamic_info[30];  // value of the last entry of each tag 0-23 and 29
extern uint64_t dynamic_info_DT_GNU_HASH;
extern uint64_t version_info[16];  // tag t in 0x6ffffff0..0x6fffffff at slot 0x6fffffff - t
extern symbol_record* dynamic_symbols;
extern uint64_t num_dynamic_syms;
extern char* dynamic_strings;
extern uint64_t dynamic_strings_length;
extern syminfo_entry* dynamic_syminfo;
extern uint64_t dynamic_syminfo_offset;
extern uint32_t dynamic_syminfo_nent;

extern section_group* section_groups;
extern uint64_t group_count;
extern section_group** section_to_group;  // e_shnum entries

// ---- File reading ---------------------------------------------------------

// SIZE x COUNT bytes at member_data_offset + OFFSET into BUFFER, or into a
// new block with a zero byte after the data when BUFFER is null (the caller
// frees it). Null after a report naming REASON (silent when REASON is null).
void* read_object_bytes(void* buffer, FILE* file, uint64_t offset, uint64_t size, uint64_t count, const char* reason);
// The file header's fields after the identification bytes, in the layout of
// the object's class.
void decode_file_header_fields(const unsigned char* raw, elf_file_header* header);
bool read_section_headers_32(FILE* file, bool probe);
bool read_section_headers_64(FILE* file, bool probe);
bool load_program_headers(FILE* file);
uint64_t file_offset_of_address(FILE* file, uint64_t address, uint64_t size);
symbol_record* read_symbols_32(FILE* file, const section_record* section, uint64_t* count);
symbol_record* read_symbols_64(FILE* file, const section_record* section, uint64_t* count);
bool read_rel_relocs(FILE* file, uint64_t offset, uint64_t size, relocation_record** records, uint64_t* count);
bool read_rela_relocs(FILE* file, uint64_t offset, uint64_t size, relocation_record** records, uint64_t* count);
uint64_t* read_hash_words(FILE* file, uint64_t count, unsigned entry_size);
const char* section_display_name(const section_record* section);
const char* section_name_by_index(uint64_t index);
// The name as stored, or "<none>", "<no-name>", "<corrupt>".
const char* section_raw_name(const section_record* section);
section_record* find_section_by_name(const char* name);
section_record* find_section_in_index_list(const char* name, const uint32_t* set);
uint64_t reloc_type_of_info(uint64_t info);
void free_buffer_and_relocs(void* buffer, relocation_record** records);
// Index of a section record within section_headers.
inline uint32_t section_index_of(const section_record* s) { return static_cast<uint32_t>(s - section_headers); }

// ---- Name tables ----------------------------------------------------------

const char* osabi_display_name(unsigned osabi);
const char* get_file_type_name(unsigned e_type);
const char* machine_display_name(unsigned e_machine);
const char* get_dynamic_type_name(uint64_t tag);
const char* get_note_type_name(unsigned type);
const char* section_type_text(uint32_t type);
const char* get_symbol_type_name(unsigned type);
const char* get_symbol_binding_name(unsigned binding);
const char* get_symbol_visibility_name(unsigned visibility);
const char* get_solaris_symbol_visibility_name(unsigned other);
const char* version_flags_text(unsigned flags);
const char* get_ia64_reloc_type_name(uint64_t type);
const char* get_ia64_dynamic_type_name(uint64_t tag);
const char* get_parisc_segment_type_name(uint64_t type);
const char* get_solaris_dynamic_type_name(uint64_t tag);
const char* ia64_section_type_text(uint32_t type);
void print_x86_isa_names(unsigned mask);
void mips_fp_abi_text(unsigned value);
bool reloc_is_pcrel32(unsigned type);
bool reloc_is_pcrel64(unsigned type);

// ---- Printing helpers -----------------------------------------------------

enum print_mode { HEX, DEC, DEC_5, UNSIGNED, PREFIX_HEX, FULL_HEX, LONG_HEX };
int print_address_value(uint64_t value, print_mode mode);
// Negative WIDTH pads on the right to -WIDTH columns.
int print_symbol(int width, const char* name);
void print_openvms_time(uint64_t value);
void print_tic6x_unwind_registers(unsigned mask);
int compare_symbols_by_value(const void* a, const void* b);
void nearest_symbol_at_or_below(const symbol_record* symbols, uint64_t count, const char* strings,
                                uint64_t strings_size, uint32_t section, uint64_t address, const char** name,
                                uint64_t* offset);
bool print_build_attribute_symbol(FILE* file, uint64_t address, bool file_scope);
// Forgets the symbols print_build_attribute_symbol loaded for the object.
void release_build_attribute_symbols();
uint64_t print_mips_got_row(const unsigned char* data, uint64_t got_base, uint64_t address,
                            const unsigned char* data_end);
uint64_t print_mips_pltgot_row(const unsigned char* data, uint64_t pltgot_base, uint64_t address);
bool display_vms_image_relocs(FILE* file);

// ---- Display passes -------------------------------------------------------

void display_file_header();
const char* describe_machine_flags(uint32_t flags, unsigned machine);
bool load_section_headers(FILE* file);
void release_section_scan_results();
const char* section_flags_text(uint64_t flags);
bool load_section_groups(FILE* file);
bool display_segments(FILE* file);
const char* segment_type_name(uint64_t type);

// ---- Section contents, debug sections and notes --------------------------

// The package unit's sections while one debug section is shown, else null.
extern const uint32_t* section_subset;
// SECTION's bytes (with a zero byte after them), or null after saying that it
// has none or after a read error.
unsigned char* read_section_contents(FILE* file, const section_record* section);
// Applies the relocations of a relocatable object that are aimed at TARGET to
// its SIZE loaded BYTES. With LIST and COUNT the caller receives the
// relocations (and frees them). False when a relocation could not be applied;
// with KEEP_UNAPPLIABLE a relocation the display has no rule for (a type
// outside its tables, or one against a thread-local symbol) is warned about
// and leaves its field as stored without making the result false.
bool apply_debug_relocations(FILE* file, const section_record* target, unsigned char* bytes, uint64_t size,
                             relocation_record** list, uint64_t* count, bool keep_unappliable = false);
// -x, -R, -p and the debug displays of the requested sections.
bool process_section_contents(FILE* file);
// Frees the debug sections and relocation lists loaded for the object.
void release_viewer_debug_sections();
// -n.
bool process_notes(FILE* file);

// ---- Objects and archives -------------------------------------------------

bool process_object(const char* name, FILE* file);
bool walk_archive(const char* name, FILE* file, bool is_thin);
// One named input: stat, open, magic, then an archive walk or one object.
bool process_file(const char* path);
// The same for an open stream of SIZE bytes positioned at its start.
bool process_stream(const char* path, FILE* file, uint64_t size);

}  // namespace hexlens

#endif
