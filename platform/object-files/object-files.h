// The object-file library of dissect and symlist: opens ELF objects (both
// classes, both byte orders, every machine), ELF core files and archives
// (ordinary and thin, nested, with their symbol maps), and hands out
// sections, symbols, relocations, line numbers and target and architecture
// lists. Only the operations the two programs call are here.
//
// Records (files, sections, symbols, relocations) belong to the library and
// live until their file is closed; arrays that a caller passes in to be
// filled are the caller's. Every failure sets the library error, which
// zuk_errmsg turns into text.
#ifndef PLATFORM_OBJECT_FILES_OBJECT_FILES_H
#define PLATFORM_OBJECT_FILES_OBJECT_FILES_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

using zuk_vma = uint64_t;
using zuk_size = uint64_t;

// ---- Errors ----------------------------------------------------------------

enum zuk_error_code {
  zuk_error_none = 0,
  zuk_error_system_call,
  zuk_error_invalid_target,
  zuk_error_wrong_format,
  zuk_error_invalid_operation,
  zuk_error_no_memory,
  zuk_error_no_symbols,
  zuk_error_no_more_archived_files,
  zuk_error_malformed_archive,
  zuk_error_file_not_recognized,
  zuk_error_file_ambiguously_recognized,
  zuk_error_file_truncated,
  zuk_error_bad_value,
  zuk_error_relocations_unsupported,  // the format's relocations are not read
};

zuk_error_code zuk_get_error();
// zuk_error_none clears the error.
void zuk_set_error(zuk_error_code code);
// Text of CODE; a system-call error carries the system's text of errno as it
// was when the error was set.
const char* zuk_errmsg(zuk_error_code code);

// ---- Set-up ----------------------------------------------------------------

void zuk_init();
// Prefix of the messages the library prints itself (a damaged archive table).
void zuk_set_error_program_name(const char* name);
// NAME is a target name or a configuration triple; false when neither names
// a target the library has.
bool zuk_set_default_target(const char* name);
// Plug-ins are not loaded by this library: both calls only record the names.
void zuk_plugin_set_program_name(const char* name);
void zuk_plugin_set_plugin(const char* name);

// ---- Architectures and targets ----------------------------------------------

enum zuk_architecture {
  zuk_arch_unknown = 0,
  zuk_arch_m68k,
  zuk_arch_sparc,
  zuk_arch_mips,
  zuk_arch_i386,
  zuk_arch_iamcu,
  zuk_arch_powerpc,
  zuk_arch_arm,
  zuk_arch_s390,
  zuk_arch_ia64,
  zuk_arch_alpha,
  zuk_arch_tilegx,
  zuk_arch_aarch64,
  zuk_arch_riscv,
  zuk_arch_loongarch,
  zuk_arch_last,
};

// Machine numbers within an architecture (0 is the architecture's default).
enum : unsigned long {
  zuk_mach_i386_i386 = 1,
  zuk_mach_x86_64 = 2,
  zuk_mach_x64_32 = 3,
  zuk_mach_sparc_v9 = 1,
  zuk_mach_ppc64 = 1,
  zuk_mach_mips_isa64 = 1,
  zuk_mach_s390_31 = 1,
  zuk_mach_s390_64 = 2,
  zuk_mach_riscv32 = 1,
  zuk_mach_riscv64 = 2,
  zuk_mach_aarch64_ilp32 = 1,
};

enum zuk_endian { zuk_endian_big = 0, zuk_endian_little = 1, zuk_endian_unknown = 2 };
enum zuk_family { zuk_family_unknown = 0, zuk_family_elf, zuk_family_coff };

struct Zuk_arch_info {
  zuk_architecture arch;
  unsigned long mach;
  const char* arch_name;       // "aarch64"
  const char* printable_name;  // "aarch64", "i386:x86-64"
  unsigned bits_per_address;
  bool is_default;  // the architecture's default machine
};

struct Zuk_target {
  const char* name;  // "elf64-littleaarch64"
  zuk_family family;
  zuk_endian data_byte_order;    // data
  zuk_endian header_byte_order;  // file headers
  unsigned elf_class;            // 32, 64, or 0 for the "plugin" pseudo-target
  unsigned elf_machine;          // 0: any machine (the generic targets)
  zuk_architecture arch;
  char leading_char;
};

// New null-terminated arrays (the caller frees the array, not the names).
const char** zuk_target_list();
const char** zuk_arch_list();
// Calls FN for each target in table order until it returns non-zero; the
// target it stopped at, or null.
const Zuk_target* zuk_iterate_over_targets(int (*fn)(const Zuk_target*, void*), void* data);
const Zuk_target* zuk_find_target(const char* name);
const char* zuk_printable_arch_mach(zuk_architecture arch, unsigned long mach);
// The architecture record for a -m text (printable name or architecture name,
// letter case ignored), or null when unknown.
const Zuk_arch_info* zuk_scan_arch(const char* text);
const Zuk_arch_info* zuk_lookup_arch(zuk_architecture arch, unsigned long mach);
// strtoull-style: BASE 0 takes the base from a 0x or 0 prefix.
zuk_vma zuk_scan_vma(const char* text, const char** end, int base);

// ---- Files -----------------------------------------------------------------

enum zuk_format { zuk_unknown = 0, zuk_object, zuk_archive, zuk_core };

// File flags. The low ten bits are the file's header flags in the order the
// dumper's -f names them; the library's own requests lie above them.
enum : unsigned {
  ZUK_FILE_RELOCATABLE = 1u << 0,  // HAS_RELOC
  ZUK_FILE_EXECUTABLE = 1u << 1,   // EXEC_P
  ZUK_FILE_LINES = 1u << 2,        // HAS_LINENO
  ZUK_FILE_DEBUG = 1u << 3,        // HAS_DEBUG: debugging sections
  ZUK_FILE_SYMBOLS = 1u << 4,      // HAS_SYMS: a symbol table with entries
  ZUK_FILE_LOCALS = 1u << 5,       // HAS_LOCALS
  ZUK_FILE_DYNAMIC = 1u << 6,      // DYNAMIC
  ZUK_FILE_WP_TEXT = 1u << 7,      // WP_TEXT
  ZUK_FILE_PAGED = 1u << 8,        // D_PAGED: has program headers
  ZUK_FILE_RELAXABLE = 1u << 9,    // IS_RELAXABLE
  ZUK_FILE_HEADER_FLAGS = (1u << 10) - 1,
  ZUK_FILE_DECOMPRESS = 1u << 16,  // hand out compressed sections decompressed
};

struct Zuk_file_impl;
struct Zuk_section;

struct Zuk_file {
  const char* filename;
  const Zuk_target* target;
  zuk_format format;
  unsigned flags;
  zuk_vma start_address;
  Zuk_file* parent_archive;  // the archive this member came from, or null
  Zuk_section* sections;     // file order
  unsigned section_count;
  Zuk_file_impl* impl;
};

// Null on failure. TARGET null or "plugin" (or "default") recognises the
// format from the file; a named target must match it.
Zuk_file* zuk_openr(const char* name, const char* target);
// Creates (truncates) NAME for a target-table probe; nothing is written.
Zuk_file* zuk_openw(const char* name, const char* target);
bool zuk_close(Zuk_file* file);
// The same; no further file will be opened.
bool zuk_close_all_done(Zuk_file* file);
bool zuk_check_format(Zuk_file* file, zuk_format format);
// On an ambiguous match *MATCHING receives a new null-terminated list of the
// candidate target names (the caller frees the array).
bool zuk_check_format_matches(Zuk_file* file, zuk_format format, char*** matching);
bool zuk_set_format(Zuk_file* file, zuk_format format);
// Compressed sections are handed out decompressed from now on, with their
// uncompressed sizes.
void zuk_request_decompression(Zuk_file* file);
// Next member after PREVIOUS (null: the first). Null at the end with
// zuk_error_no_more_archived_files, or on a damaged archive.
Zuk_file* zuk_openr_next_archived_file(Zuk_file* archive, Zuk_file* previous);

// Archive symbol map.
using zuk_map_index = uint64_t;
inline constexpr zuk_map_index zuk_no_more_symbols = ~zuk_map_index(0);
struct Zuk_map_entry {
  const char* name;
  uint64_t file_offset;  // of the member's header
};
// Index of the entry after PREVIOUS (zuk_no_more_symbols: the first), or
// zuk_no_more_symbols at the end.
zuk_map_index zuk_get_next_mapent(Zuk_file* archive, zuk_map_index previous, Zuk_map_entry** entry);
// The member that map entry INDEX names, or null.
Zuk_file* zuk_get_elt_at_index(Zuk_file* archive, zuk_map_index index);

// Size of the file (of the member, for archive members); -1 on error.
int64_t zuk_get_file_size(Zuk_file* file);
time_t zuk_get_mtime(Zuk_file* file);

zuk_architecture zuk_get_arch(const Zuk_file* file);
unsigned long zuk_get_mach(const Zuk_file* file);
// 32 or 64; -1 when the file has no class.
int zuk_get_arch_size(const Zuk_file* file);
unsigned zuk_arch_bits_per_address(const Zuk_file* file);
unsigned zuk_octets_per_byte(const Zuk_file* file);
bool zuk_big_endian(const Zuk_file* file);
bool zuk_little_endian(const Zuk_file* file);
// Lower-case hexadecimal, 8 digits for 32-bit files and 16 otherwise.
void zuk_sprintf_vma(const Zuk_file* file, char* buffer, zuk_vma value);
void zuk_fprintf_vma(const Zuk_file* file, FILE* stream, zuk_vma value);
// The file's own name: a member's name in its archive, or its path for a
// member of a thin archive.
const char* zuk_get_filename(const Zuk_file* file);
// True for a thin archive, whose members are files of their own.
bool zuk_archive_is_thin(const Zuk_file* file);

// ---- Sections ---------------------------------------------------------------

// Section flags.
enum : uint64_t {
  ZUK_SEC_ALLOC = 1u << 0,
  ZUK_SEC_LOAD = 1u << 1,
  ZUK_SEC_RELOC = 1u << 2,
  ZUK_SEC_READONLY = 1u << 3,
  ZUK_SEC_CODE = 1u << 4,
  ZUK_SEC_DATA = 1u << 5,
  ZUK_SEC_HAS_CONTENTS = 1u << 6,
  ZUK_SEC_THREAD_LOCAL = 1u << 7,
  ZUK_SEC_DEBUGGING = 1u << 8,
  ZUK_SEC_IN_MEMORY = 1u << 9,  // contents cached in the record
  ZUK_SEC_EXCLUDE = 1u << 10,
  ZUK_SEC_LINK_ONCE = 1u << 11,  // a COMDAT group member
  ZUK_SEC_GROUP = 1u << 12,
  ZUK_SEC_SMALL_DATA = 1u << 13,
  ZUK_SEC_MERGE = 1u << 14,
  ZUK_SEC_STRINGS = 1u << 15,
  ZUK_SEC_PURECODE = 1u << 16,    // execute-only code
  ZUK_SEC_COMPRESSED = 1u << 17,  // ELF compression header
};

struct Zuk_section {
  const char* name;
  unsigned index;  // position in the file's section list
  uint64_t flags;
  zuk_vma vma;    // the address the section runs at
  zuk_size size;  // as handed out: the decompressed size when decompressing
  uint64_t file_offset;
  unsigned align_power;
  unsigned reloc_count;
  Zuk_file* owner;
  unsigned char* contents;  // cached by zuk_cache_section_contents
  // ELF: the section header's index, type, flags, link and info.
  unsigned elf_index;
  uint32_t elf_type;
  uint64_t elf_flags;
  uint32_t elf_link, elf_info;
  uint64_t elf_entsize;
};

extern Zuk_section zuk_abs_section;
extern Zuk_section zuk_und_section;
extern Zuk_section zuk_com_section;
extern Zuk_section zuk_ind_section;
bool zuk_is_abs_section(const Zuk_section* section);
bool zuk_is_und_section(const Zuk_section* section);
bool zuk_is_com_section(const Zuk_section* section);
bool zuk_is_ind_section(const Zuk_section* section);

void zuk_map_over_sections(Zuk_file* file, void (*fn)(Zuk_file*, Zuk_section*, void*), void* data);
Zuk_section* zuk_get_section_by_name(Zuk_file* file, const char* name);
// COUNT bytes from OFFSET of the section's contents (decompressed when the
// file asks for that) into BUFFER.
bool zuk_get_section_contents(Zuk_file* file, Zuk_section* section, void* buffer, uint64_t offset, uint64_t count);
// *BUFFER null: a new block (malloc) of the whole contents; else into it.
bool zuk_get_full_section_contents(Zuk_file* file, Zuk_section* section, unsigned char** buffer);
bool zuk_malloc_and_get_section(Zuk_file* file, Zuk_section* section, unsigned char** buffer);
// Reads the contents into the section (ZUK_SEC_IN_MEMORY) and keeps them there.
bool zuk_cache_section_contents(Zuk_file* file, Zuk_section* section);
struct Zuk_symbol;
// The contents with the section's relocations applied against SYMBOLS (the
// file's own table when null), into DATA (null: a new block) and returned;
// null on failure. Only data relocations (absolute and pc-relative words)
// are applied: those are what debugging sections of relocatable objects use.
unsigned char* zuk_simple_get_relocated_section_contents(Zuk_file* file, Zuk_section* section, unsigned char* data,
                                                         Zuk_symbol** symbols);
// Writable files only: new sections exist in memory.
Zuk_section* zuk_make_section_with_flags(Zuk_file* file, const char* name, uint64_t flags);
bool zuk_set_section_size(Zuk_file* file, Zuk_section* section, zuk_size size);
bool zuk_set_section_contents(Zuk_file* file, Zuk_section* section, const void* data, uint64_t offset, uint64_t count);

// ---- Symbols ----------------------------------------------------------------

// Symbol flags.
enum : unsigned {
  ZUK_SYM_LOCAL = 1u << 0,
  ZUK_SYM_GLOBAL = 1u << 1,
  ZUK_SYM_WEAK = 1u << 2,
  ZUK_SYM_UNIQUE = 1u << 3,
  ZUK_SYM_DEBUGGING = 1u << 4,
  ZUK_SYM_FUNCTION = 1u << 5,
  ZUK_SYM_OBJECT = 1u << 6,
  ZUK_SYM_SECTION = 1u << 7,
  ZUK_SYM_FILE = 1u << 8,
  ZUK_SYM_DYNAMIC = 1u << 9,
  ZUK_SYM_THREAD_LOCAL = 1u << 10,
  ZUK_SYM_SYNTHETIC = 1u << 11,
  ZUK_SYM_IFUNC = 1u << 12,
};

// The native COFF view of a symbol; an ELF file's symbols have none.
struct Zuk_coff_auxent {
  long tag_index, size, line, end_index;
  unsigned short dimensions[4];
  long function_size;
};
// One entry of a function's line-number list: the first entry's line is 0
// and its offset names the function; the list ends at the next line 0.
struct Zuk_lineno {
  unsigned line;
  zuk_vma offset;
};
struct Zuk_coff_native {
  int storage_class;
  unsigned type;
  uint64_t value;
  int aux_count;
  Zuk_coff_auxent* aux;     // aux_count entries
  const Zuk_lineno* lines;  // the function's line-number list, or null
};

struct Zuk_symbol {
  Zuk_file* file;
  const char* name;
  zuk_vma value;  // relative to the section's address; the size for commons
  unsigned flags;
  Zuk_section* section;
  // ELF view: the symbol's own record.
  unsigned char elf_info, elf_other;
  uint32_t elf_shndx;  // reserved indices 0xff00-0xffff widened
  uint64_t elf_size;
  uint16_t elf_version;  // .gnu.version entry of a dynamic symbol
  bool has_version;
  Zuk_coff_native* coff;
};

inline zuk_vma zuk_symbol_address(const Zuk_symbol* symbol) {
  return symbol->value + (symbol->section ? symbol->section->vma : 0);
}

// Size in bytes of an array big enough for the symbol pointers and the null
// after them; negative on error.
long zuk_get_symtab_upper_bound(Zuk_file* file);
long zuk_canonicalize_symtab(Zuk_file* file, Zuk_symbol** table);
long zuk_get_dynamic_symtab_upper_bound(Zuk_file* file);
long zuk_canonicalize_dynamic_symtab(Zuk_file* file, Zuk_symbol** table);
// Synthetic symbols ("name@plt") made from the PLT relocations; *RESULT is a
// new array (caller frees) of records owned by the file. -1 on error.
long zuk_get_synthetic_symtab(Zuk_file* file, long count, Zuk_symbol** symbols, long dynamic_count,
                              Zuk_symbol** dynamic_symbols, Zuk_symbol** result);

// Minisymbols: here always full symbol pointers (*SIZE is sizeof(Zuk_symbol*)).
long zuk_read_minisymbols(Zuk_file* file, bool dynamic, void** minisyms, unsigned* size);
Zuk_symbol* zuk_minisymbol_to_symbol(Zuk_file* file, bool dynamic, const void* minisym, Zuk_symbol* scratch);
Zuk_symbol* zuk_make_empty_symbol(Zuk_file* file);

struct Zuk_symbol_info {
  zuk_vma value;
  char class_letter;  // the one-letter class
  const char* name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char* stab_name;
};
// The one-letter class that symlist prints: upper case for global symbols.
char zuk_symbol_class(const Zuk_symbol* symbol);
void zuk_get_symbol_info(Zuk_file* file, const Zuk_symbol* symbol, Zuk_symbol_info* info);
bool zuk_is_undefined_symclass(int symclass);
// Target-special symbols (ARM and AArch64 mapping symbols "$x", "$d" ...).
bool zuk_is_target_special_symbol(Zuk_file* file, const Zuk_symbol* symbol);
// The version name of a dynamic symbol ("" when it has none); *HIDDEN is set
// for a non-default version or a reference.
const char* zuk_get_symbol_version_string(Zuk_file* file, const Zuk_symbol* symbol, bool base_too, bool* hidden);

// ---- Relocations --------------------------------------------------------------

struct Zuk_reloc_type {
  unsigned type;
  const char* name;  // null when the type has no name
  unsigned size;     // bytes of the field that data relocation rules write, 0 if none
  bool pc_relative;
};

struct Zuk_reloc {
  Zuk_symbol** symbol;  // null when the relocation names no symbol
  zuk_vma address;      // section offset; absolute for dynamic relocations
  int64_t addend;       // explicit (RELA); 0 for REL
  const Zuk_reloc_type* type;
  bool implicit_addend;  // REL: the addend is the field's stored value
};

// SYMBOLS is the caller's canonical table (or null); the records' symbol
// slots point into the file's own table of the same symbols, so they stay
// valid after the caller's array is freed.
long zuk_get_reloc_upper_bound(Zuk_file* file, Zuk_section* section);
long zuk_canonicalize_reloc(Zuk_file* file, Zuk_section* section, Zuk_reloc** relocs, Zuk_symbol** symbols);
long zuk_get_dynamic_reloc_upper_bound(Zuk_file* file);
long zuk_canonicalize_dynamic_reloc(Zuk_file* file, Zuk_reloc** relocs, Zuk_symbol** dynamic_symbols);

// ---- Line numbers -------------------------------------------------------------

// The source position of OFFSET in SECTION from .debug_line, with the name of
// the function symbol that covers it. Texts stay valid until the file closes.
bool zuk_find_nearest_line_discriminator(Zuk_file* file, Zuk_symbol** symbols, Zuk_section* section, zuk_vma offset,
                                         const char** file_name, const char** function, unsigned* line,
                                         unsigned* discriminator);
bool zuk_find_nearest_line(Zuk_file* file, Zuk_symbol** symbols, Zuk_section* section, zuk_vma offset,
                           const char** file_name, const char** function, unsigned* line);
bool zuk_find_line(Zuk_file* file, Zuk_symbol** symbols, const Zuk_symbol* symbol, const char** file_name,
                   unsigned* line);
// The next level of the inlined-by chain after a nearest-line lookup.
bool zuk_find_inliner_info(Zuk_file* file, const char** file_name, const char** function, unsigned* line);
// The line-number caches of every open file are dropped.
void zuk_forget_line_caches(Zuk_file* file);

// ---- Per-format printers and the rest -------------------------------------------

bool zuk_print_private_header(Zuk_file* file, FILE* stream);
void zuk_print_symbol(Zuk_file* file, FILE* stream, const Zuk_symbol* symbol);
// The archive member's header fields.
bool zuk_stat_arch_elt(Zuk_file* file, struct stat* result);
// Architecture change for a target-table probe: true when the file's target
// serves ARCH.
bool zuk_set_arch_mach(Zuk_file* file, zuk_architecture arch, unsigned long mach);
uint64_t zuk_get_16(const Zuk_file* file, const void* bytes);
uint64_t zuk_get_32(const Zuk_file* file, const void* bytes);

enum : int { ZUK_DEMANGLE_NONE = 0, ZUK_DEMANGLE_PARAMS = 1, ZUK_DEMANGLE_QUALIFIERS = 2 };
// New demangled text (caller frees), or null when NAME is not mangled.
char* zuk_demangle(Zuk_file* file, const char* name, int options);
// The stab type's name ("FUN", "SLINE"), or null when it has none.
const char* zuk_get_stab_name(int type);

// ---- COFF entries (no ELF file reaches them: they read the native view) --------

struct Zuk_coff_type_layout {
  unsigned base_mask, derived_mask, derived_shift, type_shift;
};
bool zuk_coff_get_syment(Zuk_file* file, const Zuk_symbol* symbol, Zuk_coff_native* result);
bool zuk_coff_get_auxent(Zuk_file* file, const Zuk_symbol* symbol, int index, Zuk_coff_auxent* result);
Zuk_coff_type_layout zuk_coff_type_layout(const Zuk_file* file);
// The line-number list of a function symbol, or null when it has none (as
// every ELF symbol: ELF keeps its lines in .debug_line).
const Zuk_lineno* zuk_get_lineno(Zuk_file* file, const Zuk_symbol* symbol);

// ---- Hash tables ---------------------------------------------------------------

struct zuk_hash_entry {
  zuk_hash_entry* next;
  const char* string;
  unsigned long hash;
};
struct zuk_hash_table;
// Allocates (when ENTRY is null) and initialises an entry of the table's
// entry size.
using zuk_hash_newfunc_type = zuk_hash_entry* (*)(zuk_hash_entry* entry, zuk_hash_table* table, const char* string);
struct zuk_hash_table {
  zuk_hash_entry** table;
  unsigned size, count;
  unsigned entsize;
  zuk_hash_newfunc_type newfunc;
  void* memory;  // blocks handed out by zuk_hash_allocate
};
bool zuk_hash_table_init(zuk_hash_table* table, zuk_hash_newfunc_type newfunc, unsigned entsize);
zuk_hash_entry* zuk_hash_newfunc(zuk_hash_entry* entry, zuk_hash_table* table, const char* string);
// CREATE makes a missing entry; COPY stores a copy of STRING.
zuk_hash_entry* zuk_hash_lookup(zuk_hash_table* table, const char* string, bool create, bool copy);
void* zuk_hash_allocate(zuk_hash_table* table, size_t size);
void zuk_hash_traverse(zuk_hash_table* table, bool (*fn)(zuk_hash_entry*, void*), void* data);
void zuk_hash_table_free(zuk_hash_table* table);

#endif
