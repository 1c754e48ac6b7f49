// dissect, the object dumper: the run's settings, filled by the command line
// (main.cc) and read by the walk over the inputs (dispatch.cc) and the displays of one object: the tables
// (section-tables.cc), the disassembly (disassembly.cc) and the DWARF and
// stabs dumps (debug-dumps.cc).
#ifndef TOOLS_DUMPER_DUMPER_H
#define TOOLS_DUMPER_DUMPER_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object-files/object-files.h"

namespace dumper {

inline constexpr zuk_vma no_address = ~zuk_vma(0);

struct Only_section {
  std::string name;
  bool seen = false;
};

struct Settings {
  // Displays.
  bool archive_headers = false, file_headers = false, private_headers = false, section_headers = false;
  bool disassemble = false, disassemble_all = false, source = false, full_contents = false;
  bool debugging = false, debugging_tags = false, stabs = false, dwarf = false;
  bool symbols = false, dynamic_symbols = false, relocations = false, dynamic_relocations = false;
  bool version = false, info = false;
  const char* private_options = nullptr;

  const char* target = nullptr;
  const char* machine = nullptr;
  std::string disassembler_options;
  int endian = 2;  // 0 big, 1 little, 2 the file's own
  std::vector<std::string> include_dirs;
  std::vector<Only_section> only_sections;  // in the order given

  bool line_numbers = false, file_offsets = false, demangle = false, wide = false, disassemble_zeroes = false;
  zuk_vma start_address = no_address, stop_address = no_address;
  zuk_vma adjust_vma = 0;
  bool prefix_addresses = false, special_syms = false, file_start_context = false, inlines = false;
  int show_raw_insn = 0;  // +1 show, -1 hide, 0 default
  int insn_width = 0;
  const char* prefix = nullptr;
  size_t prefix_length = 0;
  int prefix_strip = 0;
  bool dwarf_start_given = false;
};

extern Settings settings;
extern int exit_status;

// Symbols of the object being dumped (read by dump_one_object).
struct Object_symbols {
  std::vector<Zuk_symbol*> symbols;
  std::vector<Zuk_symbol*> dynamic;
  Zuk_symbol* synthetic = nullptr;  // array of synthetic_count records
  long synthetic_count = 0;
};
extern Object_symbols object_symbols;

// A bound in bytes of an array of pointers that the library derives from
// the file's headers. Every entry behind one takes at least as many bytes of
// the file as its pointer, so a bound beyond the file's size (plus the
// closing null) is a damaged header: -1, with the library's error set to
// truncated, as for any other failure.
long checked_bound(Zuk_file* file, long bound);

// The tables as the library takes them: null when empty, so that it uses
// the file's own and never the storage an earlier object left behind.
inline Zuk_symbol** static_symbol_table() {
  return object_symbols.symbols.empty() ? nullptr : object_symbols.symbols.data();
}
inline Zuk_symbol** dynamic_symbol_table() {
  return object_symbols.dynamic.empty() ? nullptr : object_symbols.dynamic.data();
}

// True when no -j names were given, or SECTION is one of them (marked seen).
bool section_is_selected(const Zuk_section* section);

void adjust_section_address(Zuk_section* section, bool has_relocations);
void print_section_headers(Zuk_file* file);
void print_symbol_table(Zuk_file* file, bool dynamic);
void print_section_relocations(Zuk_file* file, Zuk_section* section);
void print_relocation_set(Zuk_file* file, Zuk_section* section, Zuk_reloc** relocs, long count);
void print_dynamic_relocations(Zuk_file* file);
void print_section_contents(Zuk_file* file, Zuk_section* section);

// Name of SYMBOL with -C demangling and its version; on INFO's stream when
// given (a disassemble_info*), else on standard output.
void print_symbol_with_version(Zuk_file* file, void* info, const Zuk_symbol* symbol);
// The address text with leading zeros optionally dropped.
std::string address_digits(Zuk_file* file, zuk_vma value, bool skip_zeroes);

void disassemble_all_sections(Zuk_file* file);

void show_dwarf_sections(Zuk_file* file);
void print_stabs_pair(Zuk_file* file, const char* stab_name, const char* string_name);

// Dumps the named file (an object or an archive), or an open one at an
// archive nesting DEPTH; failures set exit_status.
void dump_input_file(const char* name, const char* target, bool is_last);
void dump_archive_or_object(Zuk_file* file, int depth);

// Reports the absence of each -j name that no input had; true when any was
// missing.
bool report_unseen_sections();

}  // namespace dumper

#endif
