// The built-in compiler rows and the search over them.
#include "driver/core/compiler-table.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/core/switches.h"
#include "utility/xmalloc.h"

namespace driver_core {

namespace {

// The C compiler reads its preprocessed text itself unless a separate
// preprocessing run was asked for (or the .i is to be kept).
#define C_LIKE_PREPROCESS(out) \
  "%(trad_capable_prepx) %(prepx_options) -o %{save-temps*:%b." out "} %{!save-temps*:%g." out "} \n"

// C++ likewise, with the C++ front end preprocessing for itself.
#define CXX_COMPILE                                                                                                \
  "%{E|M|MM:ckern1plus -E %(prepx_options) %2 %(prepx_debug_options)}"                                             \
  "%{!E:%{!M:%{!MM:%{save-temps*|no-integrated-prepx:ckern1plus -E %(prepx_options) %2 -o %{save-temps*:%b.ii} "   \
  "%{!save-temps*:%g.ii} \n}    ckern1plus %{save-temps*|no-integrated-prepx:-fpreprocessed %{save-temps*:%b.ii} " \
  "%{!save-temps*:%g.ii}} %{!save-temps*:%{!no-integrated-prepx:%(prepx_unique_options)}} %(ckern1_options) %2"

// Order matters, because both lookups below walk the table from the back and take the first hit.
// The early "#C++" and "#Fortran" rows therefore lose to later rows with the same suffix: "x.cc"
// reaches the ".cc" row that says "@c++", while "x.m" has just its "#Objective-C" row to find. A
// suffix starting with "@" names a language, and file names are not matched against it. A spec
// starting with "@" sends the lookup on to that language's row, one starting with "#" holds a
// language name instead of commands, and anything else is the spec itself.
const compiler_entry builtin_rows[] = {
    // Languages these drivers have no compiler for.
    {".m", "#Objective-C", nullptr, 0, 0},
    {".mi", "#Objective-C", nullptr, 0, 0},
    {".mm", "#Objective-C++", nullptr, 0, 0},
    {".M", "#Objective-C++", nullptr, 0, 0},
    {".mii", "#Objective-C++", nullptr, 0, 0},
    {".cc", "#C++", nullptr, 0, 0},
    {".cxx", "#C++", nullptr, 0, 0},
    {".cpp", "#C++", nullptr, 0, 0},
    {".cp", "#C++", nullptr, 0, 0},
    {".c++", "#C++", nullptr, 0, 0},
    {".C", "#C++", nullptr, 0, 0},
    {".CPP", "#C++", nullptr, 0, 0},
    {".ii", "#C++", nullptr, 0, 0},
    {".ads", "#Ada", nullptr, 0, 0},
    {".adb", "#Ada", nullptr, 0, 0},
    {".f", "#Fortran", nullptr, 0, 0},
    {".F", "#Fortran", nullptr, 0, 0},
    {".for", "#Fortran", nullptr, 0, 0},
    {".FOR", "#Fortran", nullptr, 0, 0},
    {".ftn", "#Fortran", nullptr, 0, 0},
    {".FTN", "#Fortran", nullptr, 0, 0},
    {".fpp", "#Fortran", nullptr, 0, 0},
    {".FPP", "#Fortran", nullptr, 0, 0},
    {".f90", "#Fortran", nullptr, 0, 0},
    {".F90", "#Fortran", nullptr, 0, 0},
    {".f95", "#Fortran", nullptr, 0, 0},
    {".F95", "#Fortran", nullptr, 0, 0},
    {".f03", "#Fortran", nullptr, 0, 0},
    {".F03", "#Fortran", nullptr, 0, 0},
    {".f08", "#Fortran", nullptr, 0, 0},
    {".F08", "#Fortran", nullptr, 0, 0},
    {".r", "#Ratfor", nullptr, 0, 0},
    {".p", "#Pascal", nullptr, 0, 0},
    {".pas", "#Pascal", nullptr, 0, 0},
    {".java", "#Java", nullptr, 0, 0},
    {".class", "#Java", nullptr, 0, 0},
    {".zip", "#Java", nullptr, 0, 0},
    {".jar", "#Java", nullptr, 0, 0},
    {".go", "#Go", nullptr, 1, 0},
    // C.
    {".c", "@c", nullptr, 0, 1},
    {"@c",
     "%{E|M|MM:%(trad_capable_prepx) %(prepx_options) %(prepx_debug_options)}"
     "%{!E:%{!M:%{!MM:%{traditional:%eCorvid C no longer supports -traditional without -E}"
     " %{save-temps*|traditional-prepx|no-integrated-prepx:" C_LIKE_PREPROCESS(
         "i") "    ckern1 -fpreprocessed %{save-temps*:%b.i} %{!save-temps*:%g.i} %(ckern1_options)}"
              " %{!save-temps*:%{!traditional-prepx:%{!no-integrated-prepx:ckern1 %(prepx_unique_options) "
              "%(ckern1_options)}}}"
              " %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 1},
    {"-",
     "%{!E:%e-E or -x required when input is from standard input}    %(trad_capable_prepx) %(prepx_options) "
     "%(prepx_debug_options)",
     nullptr, 0, 0},
    {".h", "@c-header", nullptr, 0, 0},
    {"@c-header",
     "%{E|M|MM:%(trad_capable_prepx) %(prepx_options) %(prepx_debug_options)}"
     "%{!E:%{!M:%{!MM:%{save-temps*|traditional-prepx|no-integrated-prepx:" C_LIKE_PREPROCESS(
         "i") "    ckern1 -fpreprocessed %{save-temps*:%b.i} %{!save-temps*:%g.i} %(ckern1_options)}"
              " %{!save-temps*:%{!traditional-prepx:%{!no-integrated-prepx:ckern1 %(prepx_unique_options) "
              "%(ckern1_options)}}}"
              " %{!fsyntax-only:%{!S:-o %g.s} %{!o*:--output-pch=%i.gch}%W{o*:--output-pch=%*}%V}}}}",
     nullptr, 0, 0},
    {".i", "@prepx-output", nullptr, 0, 0},
    {"@prepx-output", "%{!M:%{!MM:%{!E:ckern1 -fpreprocessed %i %I %(ckern1_options) %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".s", "@assembler", nullptr, 0, 0},
    {"@assembler", "%{!M:%{!MM:%{!E:%{!S:as %(asm_debug) %(asm_options) %i %A }}}}", nullptr, 0, 0},
    {".sx", "@assembler-with-prepx", nullptr, 0, 0},
    {".S", "@assembler-with-prepx", nullptr, 0, 0},
    {"@assembler-with-prepx",
     "%(trad_capable_prepx) -lang-asm %(prepx_options) -fno-directives-only      %{E|M|MM:%(prepx_debug_options)}     "
     " %{!M:%{!MM:%{!E:%{!S:-o %|.s |\n       as %(asm_debug) %(asm_options) %m.s %A }}}}",
     nullptr, 0, 0},
    // C++.
    {".cc", "@c++", nullptr, 0, 0},
    {".cp", "@c++", nullptr, 0, 0},
    {".cxx", "@c++", nullptr, 0, 0},
    {".cpp", "@c++", nullptr, 0, 0},
    {".c++", "@c++", nullptr, 0, 0},
    {".C", "@c++", nullptr, 0, 0},
    {".CPP", "@c++", nullptr, 0, 0},
    {".H", "@c++-header", nullptr, 0, 0},
    {".hpp", "@c++-header", nullptr, 0, 0},
    {".hp", "@c++-header", nullptr, 0, 0},
    {".hxx", "@c++-header", nullptr, 0, 0},
    {".h++", "@c++-header", nullptr, 0, 0},
    {".HPP", "@c++-header", nullptr, 0, 0},
    {".tcc", "@c++-header", nullptr, 0, 0},
    {".hh", "@c++-header", nullptr, 0, 0},
    {"@c++-header", CXX_COMPILE " %{!fsyntax-only:%{!S:-o %g.s} %{!o*:--output-pch=%i.gch}%W{o*:--output-pch=%*}%V}}}}",
     "-D_GNU_SOURCE %(prepx)", 0, 0},
    {"@c++", CXX_COMPILE " %{!fsyntax-only:%(invoke_as)}}}}", "-D_GNU_SOURCE %(prepx)", 0, 0},
    {".ii", "@c++-prepx-output", nullptr, 0, 0},
    {"@c++-prepx-output",
     "%{!M:%{!MM:%{!E:    ckern1plus -fpreprocessed %i %I %(ckern1_options) %2    %{!fsyntax-only:%(invoke_as)}}}}",
     nullptr, 0, 0},
    // Fortran.
    {".F", "@f77-prepx-input", nullptr, 0, 0},
    {".FOR", "@f77-prepx-input", nullptr, 0, 0},
    {".FTN", "@f77-prepx-input", nullptr, 0, 0},
    {".fpp", "@f77-prepx-input", nullptr, 0, 0},
    {".FPP", "@f77-prepx-input", nullptr, 0, 0},
    {"@f77-prepx-input",
     "fkern1 %i %{!ffree-form:-ffixed-form} %{!noprepx:-prepx=%g.f90 %{E|M|MM:%(prepx_debug_options)} "
     "%(prepx_options) %{E|M|MM:-fsyntax-only}} %{noprepx:%{E|M|MM:-fsyntax-only} %{I*}} %(ckern1_options) %{J*} "
     "%{!nostdinc:-fintrinsic-modules-path finclude%s} %{!fsyntax-only:%{!E:%{!M:%{!MM:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".f", "@f77", nullptr, 0, 0},
    {".for", "@f77", nullptr, 0, 0},
    {".ftn", "@f77", nullptr, 0, 0},
    {"@f77",
     "%{!prepx:%{E:%eorxfortran does not support -E without -prepx}} "
     "%{M|MM|MD|MMD:%edependency output (-M, -MM, -MD, -MMD) is not supported for Fortran} fkern1 %i "
     "%{!ffree-form:-ffixed-form} "
     "%{prepx:-prepx=%g.f90 %{E|M|MM:%(prepx_debug_options)} %(prepx_options) %{E|M|MM:-fsyntax-only};:%{I*}} "
     "%(ckern1_options) %{J*} "
     "%{!nostdinc:-fintrinsic-modules-path finclude%s} %{!fsyntax-only:%{!E:%{!M:%{!MM:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".F90", "@f95-prepx-input", nullptr, 0, 0},
    {".F95", "@f95-prepx-input", nullptr, 0, 0},
    {".F03", "@f95-prepx-input", nullptr, 0, 0},
    {".F08", "@f95-prepx-input", nullptr, 0, 0},
    {"@f95-prepx-input",
     "fkern1 %i %{!noprepx:-prepx=%g.f90 %{E|M|MM:%(prepx_debug_options)} %(prepx_options) "
     "%{E|M|MM:-fsyntax-only}} %{noprepx:%{E|M|MM:-fsyntax-only} %{I*}} %(ckern1_options) %{J*} "
     "%{!nostdinc:-fintrinsic-modules-path finclude%s} %{!fsyntax-only:%{!E:%{!M:%{!MM:%(invoke_as)}}}}",
     nullptr, 0, 0},
    {".f90", "@f95", nullptr, 0, 0},
    {".f95", "@f95", nullptr, 0, 0},
    {".f03", "@f95", nullptr, 0, 0},
    {".f08", "@f95", nullptr, 0, 0},
    {"@f95",
     "%{!prepx:%{E:%eorxfortran does not support -E without -prepx}} "
     "%{M|MM|MD|MMD:%edependency output (-M, -MM, -MD, -MMD) is not supported for Fortran} fkern1 %i "
     "%{prepx:-prepx=%g.f90 %{E|M|MM:%(prepx_debug_options)} %(prepx_options) %{E|M|MM:-fsyntax-only};:%{I*}} "
     "%(ckern1_options) %{J*} "
     "%{!nostdinc:-fintrinsic-modules-path finclude%s} %{!fsyntax-only:%{!E:%{!M:%{!MM:%(invoke_as)}}}}",
     nullptr, 0, 0},
    // Link-time optimisation.
    {"@lto", "ltokern1 %(ckern1_options) %i %{!fsyntax-only:%(invoke_as)}", nullptr, 1, 0},
};

#undef C_LIKE_PREPROCESS
#undef CXX_COMPILE

// The language is passed without its "@", so "c++" matches the row "@c++" but "c" does not, as the
// whole remainder has to be equal. Testing the first character keeps plain suffix rows out of the
// comparison.
bool is_language_row(const compiler_entry& row, const char* language) {
  return row.suffix[0] == '@' && strcmp(row.suffix + 1, language) == 0;
}

// Finds the last row for a language, or null if there is none. The name serves just the header
// check and may be null, which skips that check; the suffix search passes null. It does not fill
// the table, so callers must have done that first.
compiler_entry* find_language_row(const char* name, const char* language) {
  // Testing before the decrement lets an unsigned index run from size - 1 down to 0 and stop
  // there; with an empty table the body is not entered. Going backwards lets an appended row
  // override a built-in one for the same language.
  for (size_t i = compiler_table.size(); i-- > 0;) {
    compiler_entry& row = compiler_table[i];
    if (!is_language_row(row, language)) continue;
    // A precompiled header is named after its source; standard input has
    // no name to give it.
    if (name && strcmp(name, "-") == 0 && !driver.preprocess_only &&
        (strcmp(language, "c-header") == 0 || strcmp(language, "c++-header") == 0))
      fatal_error(0, "cannot use %<-%> as input filename for a precompiled header");
    // The row is returned whatever its spec holds: an "@" at the start of a language row's spec is
    // not followed any further.
    return &row;
  }
  return nullptr;
}

}  // namespace

// Built-in rows come first and appended ones after them, a layout that reset_compiler_table relies
// on. Lookups hand out pointers into this container; push_back on a deque leaves references to
// existing elements valid, so such pointers survive an append, but not a clear or a fresh assign.
std::deque<compiler_entry> compiler_table;
// Also the index of the first appended row, and so the border between strings that are literals
// and strings that came from xstrdup.
const size_t builtin_compiler_count = sizeof builtin_rows / sizeof builtin_rows[0];
// Adding or removing a built-in row stops the build until the number here is changed with it.
static_assert(sizeof builtin_rows / sizeof builtin_rows[0] == 91, "the built-in compiler table has 91 rows");

// Assigning replaces the whole content and frees no strings, so the callers here do it only while
// the table is empty.
void init_compiler_table() { compiler_table.assign(std::begin(builtin_rows), std::end(builtin_rows)); }

// Adds a row that takes precedence over the earlier ones with the same suffix. Both strings are
// copied, so the caller keeps its own, and the copies belong to the table until
// reset_compiler_table.
void append_compiler_row(const char* suffix, const char* spec) {
  // The built-in rows have to go in first. Otherwise the new row would sit at index 0, the table
  // would no longer look empty to later lookups, and the built-in rows would never be loaded.
  if (compiler_table.empty()) init_compiler_table();
  compiler_table.push_back(compiler_entry{xstrdup(suffix), xstrdup(spec), nullptr, 0, 0});
}

// Leaves the table empty, and the next lookup or append fills it again. Every row pointer handed
// out before becomes invalid, as does any text taken from an appended row.
void reset_compiler_table() {
  // Starting past the built-in rows matters because their strings are literals and must not reach
  // free. On an empty table the loop does nothing, so a second reset is harmless.
  for (size_t i = builtin_compiler_count; i < compiler_table.size(); ++i) {
    free(const_cast<char*>(compiler_table[i].suffix));
    free(const_cast<char*>(compiler_table[i].spec));
  }
  compiler_table.clear();
}

// An explicit language decides alone and the suffix is then ignored; with a null language the end
// of the name decides. The result points into the table, or is null. The name needs its
// terminating null as well as a correct length, since the language path compares it as a string.
compiler_entry* find_compiler_for_file(const char* name, size_t length, const char* language) {
  if (compiler_table.empty()) init_compiler_table();
  // A language starting with "*" gives null without an error, unlike an unknown language, which is
  // reported below.
  if (language && language[0] == '*') return nullptr;
  if (language) {
    compiler_entry* row = find_language_row(name, language);
    if (!row) diag_error("language %s not recognized", language);
    return row;
  }
  const bool standard_input = length == 1 && name[0] == '-';
  // Backwards again, so the last matching suffix row wins, be it appended or built in.
  for (size_t i = compiler_table.size(); i-- > 0;) {
    compiler_entry& row = compiler_table[i];
    size_t suffix_length = strlen(row.suffix);
    // Standard input matches just the "-" row, and that row is kept away from ordinary files, or a
    // name such as "x-" would match it. The suffix must be shorter than the name: for "a.c" the
    // length is 3 and the last 2 bytes equal ".c", but a file called just ".c" has no match. The
    // comparison is case-sensitive, which keeps ".c" and ".C" apart.
    bool match = standard_input ? strcmp(row.suffix, "-") == 0
                                : row.suffix[0] != '@' && strcmp(row.suffix, "-") != 0 && suffix_length < length &&
                                      memcmp(name + length - suffix_length, row.suffix, suffix_length) == 0;
    if (!match) continue;
    // This also returns "#" rows, so a non-null result does not mean that there are commands to
    // run; the caller has to look at the spec.
    if (row.spec[0] != '@') return &row;
    // One hop from suffix to language: "a.h" finds ".h", whose spec "@c-header" leads to the row
    // of that name. The caller gets the language row, so the other fields of the suffix row play
    // no part.
    compiler_entry* target = find_language_row(nullptr, row.spec + 1);
    if (!target) diag_error("language %s not recognized", row.spec + 1);
    return target;
  }
  // An unknown suffix gives null with no diagnostic, which leaves the caller to decide what such a
  // file is.
  return nullptr;
}

// Never returns null: no row, the "-" row and a suffix row with a direct spec all give an empty
// string. The row "@c++" gives "c++" and a "#Go" spec gives "Go". The text lies inside the row's
// own strings, so it must not be freed.
const char* compiler_language(const compiler_entry* row) {
  if (!row) return "";
  if (row->suffix[0] == '@') return row->suffix + 1;
  if (row->spec[0] == '#') return row->spec + 1;
  return "";
}

}  // namespace driver_core
