// The compilers' command line, as the drivers' compiler specs write it,
// read once and spelled again for clang's compiler proper (-cc1). Both
// compiler adapters use it: the C one after running this project's
// preprocessor, the C++ one directly.
#ifndef PLATFORM_DRIVER_TOOLS_COMPILER_OPTIONS_H
#define PLATFORM_DRIVER_TOOLS_COMPILER_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

namespace driver_tools {

struct compiler_options {
  bool preprocess_only = false;  // -E
  bool no_line_markers = false;  // -P
  bool assembler = false;        // -lang-asm: assembler source to preprocess
  bool save_temps = false;
  bool cxx = false;
  bool preprocessed = false;  // -fpreprocessed: the input is already text
  std::string input;          // empty: standard input
  std::string output;         // empty: standard output (also "-")
  std::string dumpbase;
  std::string standard;  // -std= (-ansi reads as the language's first)
  // -D/-U in their order (true for a definition) and the -include files.
  std::vector<std::pair<bool, std::string>> macros;
  std::vector<std::string> includes;
  // -imacros files: read for their macros, their output discarded.
  std::vector<std::string> imacros;
  // -C keeps comments, -CC those in macro definitions too.
  bool keep_comments = false, keep_comments_in_macros = false;
  // -v: the search list on standard error.
  bool verbose = false;
  // --output-pch=: the header is compiled to this precompiled header.
  std::string pch_output;
  // -ffile-prefix-map= values (OLD=NEW), for __FILE__ and __BASE_FILE__.
  std::vector<std::string> file_prefix_maps;
  // -Wdate-time, and whether its warning is an error (-Werror,
  // -Werror=date-time, less -Wno-error=date-time).
  bool warn_date_time = false, date_time_error = false;
  bool warnings_are_errors = false;  // -Werror, for the preprocessor's warnings
  bool inhibit_warnings = false;     // -w
  bool pedantic_errors = false;      // -pedantic-errors
  // Directories: -iquote, -I (-I- is not supported), -isystem, -idirafter.
  std::vector<std::string> quote_dirs, bracket_dirs, system_dirs, after_dirs;
  // Dependency output: -M/-MM (rule is the output), -MD/-MMD (FILE beside),
  // -MF, -MT/-MQ targets, -MP.
  // -MG: a missing header is a dependency.
  bool deps = false, deps_user_only = false, deps_is_output = false, deps_phony = false, deps_missing = false;
  std::string deps_file;
  std::vector<std::pair<std::string, bool>> deps_targets;  // (target, quoted)
  // Everything for the compiler proper in clang -cc1's spelling.
  std::vector<std::string> compile;
  // What the predefined macros depend on: the optimisation level (-Os and
  // -Oz also set optimize_size) and the -fpic/-fpie level.
  int optimize = 0;
  bool optimize_size = false;
  int pic = 0;
  bool pie = false;
  // The target as the compiler proper and the assembler take it: the CPU
  // it tunes for and the -target-feature list (from -march, and -mcpu
  // through its rewriting to an architecture with extensions).
  std::string tune_cpu;
  std::vector<std::string> features;
  bool signed_char = false;
  bool math_errno = true;
  // -dM (only the macro list, -E) and -dD (the definitions kept in the text).
  bool dump_macros = false, dump_definitions = false;
  bool color = false;  // -fdiagnostics-color in force
  // "" when the line is usable, else the adapter's refusal.
  std::string refusal;
};

// The -target-feature values for an -march value (ARCH with "+EXT" and
// "+noEXT" items) appended to FEATURES; "" or the refusal.
std::string architecture_features(const std::string& value, std::vector<std::string>& features);

// Reads ARGV (without the program name) as the drivers write it.
compiler_options read_compiler_options(int argc, char** argv, bool cxx);

// The -cc1 line that compiles INPUT (with LANGUAGE as its -x) to assembler
// in O's output, for the triple the drivers target; SYSTEM_DIRS are
// searched as clang's internal system directories.
std::vector<std::string> cc1_command(const compiler_options& o, const char* clang, const std::string& input,
                                     const char* language, const std::vector<std::string>& system_dirs);

// Splits a ':'-joined list, dropping empty entries.
std::vector<std::string> split_path_list(const char* list);

// Runs ARGV (ARGV[0] a full path) and waits: its exit status, or the
// negated number of the signal that ended it.
// INPUT, when given, is its standard input.
int run_and_wait(const std::vector<std::string>& argv, const std::string& input = "");

// Runs ARGV with no input and its standard output into OUT; the exit
// status as run_and_wait gives it.
int run_and_capture(const std::vector<std::string>& argv, std::string& out);

// The macros clang's compiler proper predefines for O's target, CPU,
// features, dialect and options ("#define NAME VALUE" lines), for
// LANGUAGE ("c" or "c++"); false (its messages printed) when it fails.
bool predefined_macros(const compiler_options& o, const char* clang, const char* language, std::string& out);

// What of O's -cc1 line can change a predefined macro, less the dialect,
// the optimisation level and the relocation model (which the C compiler's
// preprocessing sets itself): two lines with the same signature have the
// same macros in the same dialect at the same level and model.
std::vector<std::string> macro_signature(const compiler_options& o);

}  // namespace driver_tools

#endif
