// Named specs and the spec language. Every command the driver runs is the
// expansion of a spec string: ordinary characters build arguments, blanks
// separate them, a newline ends a command, and %-directives substitute file
// names, switches, other specs and the results of spec functions.
#ifndef DRIVER_CORE_SPECS_H
#define DRIVER_CORE_SPECS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace driver_core {

struct spec_entry {
  const char* name;
  size_t name_length;
  // The driver's own variable for a built-in spec, so that a redefinition
  // is seen by the directives that read the variable directly.
  const char** text;
  spec_entry* next;
  bool user;       // defined by a user specs file
  bool allocated;  // *text came from a definition and may be freed
  const char* default_text;
};

// The spec list (null until the built-in specs or a specs file set it up)
// and the link command, held apart from it.
extern spec_entry* spec_list;
extern const char* link_command;

void init_builtin_specs();
void define_spec(const char* name, const char* text, bool user);
// The text of the named spec, or null.
const char* spec_text(const char* name);
void read_specs_file(const char* path, bool main_file, bool user);
// -dumpspecs.
void print_specs(FILE* stream);
void reset_specs();

// The interpreter. Each returns 0, or a negative value on failure.
int expand_spec(const char* text);
int run_spec(const char* text);
int execute_pending_command();
// The arguments of the command being built.
const std::vector<std::string>& spec_arguments();
// The arguments TEXT expands to, leaving the command being built alone.
std::vector<std::string> expand_spec_apart(const char* text, int* status);

// The input the interpreter substitutes for %i, %b, %B and the suffix and
// language tests (the per-input compilation selects it).
void select_spec_input(const char* name, const char* language, size_t index);
// One output name per input and the extra outputs of the language hook.
extern std::vector<std::string> output_names;

// What a finished command is handed to: execute, unless a test records
// the commands instead.
using command_executor = int (*)(const std::vector<std::string>& argv);
extern command_executor execute_command;

// The selected input's name, or null before the first.
const char* current_spec_input_name();
// True while a spec function's arguments are being expanded.
bool spec_function_running();
// Whether %i gives every input of the current compiler (input combining)
// and which compiler that is.
void set_input_combining(bool combining, const struct compiler_entry* current);

void apply_self_spec(const char* spec);
// The target's self spec: little-endian LP64 unless told otherwise, and the
// native CPU forms replaced by what the host reports.
extern const char* const target_self_spec;
void reset_spec_interpreter();

}  // namespace driver_core

#endif
