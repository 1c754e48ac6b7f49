// The linker-script subsystem as the rest of the link sees it: the script
// state that -T, --version-script, --defsym and --dynamic-list fill, the
// parsed version script, the loaders the option handlers call, and the
// operations of the middle stage. Their bodies live with that subsystem.
#ifndef LINKER_SCRIPT_SCRIPT_H
#define LINKER_SCRIPT_SCRIPT_H

#include <cstdio>
#include <string>
#include <vector>

namespace quarry {

class Global_symbol_table;
class Output_layout;
class Parsed_command_line;

// The parsed version script of a link (or of a dynamic list).
class Version_script_data {
 public:
  // Builds the match tables; a second call does nothing.
  void finalize() { finalized_ = true; }
  bool is_finalized() const { return finalized_; }
  // No version node, tagged or anonymous.
  bool empty() const;
  // Finds NAME among the exact names, then the patterns, then the
  // demangled forms; IS_GLOBAL false means a local part names it.
  bool get_symbol_version(const char* name, std::string* version, bool* is_global) const;

 private:
  bool finalized_ = false;
};

// The linker-script state of one command line, or of the dynamic list.
class Script_state {
 public:
  Script_state();
  ~Script_state();
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;

  Version_script_data* version_script_info() { return &version_script_info_; }
  // SYMBOL=EXPRESSION texts of --defsym, in command-line order, until the
  // script subsystem parses them into assignments.
  const std::vector<std::string>& symbol_definitions() const { return symbol_definitions_; }
  void add_symbol_definition(const char* text) { symbol_definitions_.emplace_back(text); }
  // A SECTIONS clause was seen.
  bool saw_sections_clause() const;
  // The names the script requires to exist as symbols.
  const std::vector<std::string>& referenced_symbols() const;

 private:
  Version_script_data version_script_info_;
  std::vector<std::string> symbol_definitions_;
};

// --defsym: records the assignment on the command line's script state.
bool define_symbol(Script_state* script_state, const char* definition);
// -T, --version-script and --dynamic-list; false when the file could not be
// read or parsed.
bool load_linker_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_version_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_dynamic_list_file(const char* file_name, Parsed_command_line* command_line,
                            Script_state* dynamic_list);
void finalize_version_script(Version_script_data* data);

// Drops all version trees, dependency lists and expression lists: version
// scripts have no effect on relocatable output.
void clear_version_script(Version_script_data* data);
void check_version_symbols_defined(const Version_script_data* data,
                                   const Global_symbol_table* symtab);
void dump_linker_script(const Script_state* state, FILE* stream);
void create_script_sections(Script_state* state, Output_layout* layout);
void add_script_symbols_to_table(Script_state* state, Global_symbol_table* symtab);

}  // namespace quarry

#endif
