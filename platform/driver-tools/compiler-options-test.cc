// The compilers' command line as the adapters read it, where the reading
// can go wrong without a whole compile showing it: which row of the option
// table reads a word when one spelling begins another, and which words an
// option takes as its value.
#include "platform/driver-tools/compiler-options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using driver_tools::compiler_options;

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// The value the -cc1 line gives OPTION (the word after it, or the rest of
// a word it begins when it ends in '='); "" when it has none.
std::string compile_value(const compiler_options& o, const std::string& option) {
  for (size_t i = 0; i < o.compile.size(); ++i) {
    if (option.back() == '=' && o.compile[i].compare(0, option.size(), option) == 0)
      return o.compile[i].substr(option.size());
    if (o.compile[i] == option && i + 1 < o.compile.size()) return o.compile[i + 1];
  }
  return "";
}

// What a case checks: one field of the reading, as text.
struct Field {
  const char* name;
  std::string (*text)(const compiler_options&);
};

const Field refusal{"refusal", [](const compiler_options& o) { return o.refusal; }};
const Field input{"input", [](const compiler_options& o) { return o.input; }};
const Field output{"output", [](const compiler_options& o) { return o.output; }};
const Field dumpbase{"dumpbase", [](const compiler_options& o) { return o.dumpbase; }};
const Field pch_output{"pch_output", [](const compiler_options& o) { return o.pch_output; }};
const Field standard{"standard", [](const compiler_options& o) { return o.standard; }};
const Field bracket_dirs{"bracket_dirs", [](const compiler_options& o) { return joined(o.bracket_dirs); }};
const Field split_dwarf_file{"split_dwarf_file",
                             [](const compiler_options& o) { return compile_value(o, "-split-dwarf-file"); }};
const Field debug_info{"debug_info", [](const compiler_options& o) {
                         return compile_value(o, "-debug-info-kind=") + " " + compile_value(o, "-dwarf-version=");
                       }};
// The line's own macros, less the one the unwind tables add.
const Field macros{"macros", [](const compiler_options& o) {
                     std::vector<std::string> items;
                     for (const auto& [define, text] : o.macros)
                       if (text != "__GCC_HAVE_DWARF2_CFI_ASM=1") items.push_back((define ? "+" : "-") + text);
                     return joined(items);
                   }};
const Field dependencies{"dependencies", [](const compiler_options& o) {
                           std::string text = std::string(o.deps ? "deps" : "none") +
                                              (o.deps_user_only ? " user" : "") +
                                              (o.deps_is_output ? " as-output" : "") + " file=" + o.deps_file;
                           for (const auto& [target, quoted] : o.deps_targets)
                             text += " " + target + (quoted ? "(quoted)" : "");
                           return text;
                         }};

struct Reading_case {
  std::vector<std::string> words;
  bool cxx;
  const Field& field;
  std::string expected;
};

const Reading_case reading_cases[] = {
    // The base of the split file: -auxbase takes it as it is, -auxbase-strip
    // less a suffix in the last component only; a joined -auxbase... reads
    // nothing, so the word after it is the input.
    {{"-auxbase", "a.c", "-g", "-gsplit-dwarf"}, false, split_dwarf_file, "a.c.dwo"},
    {{"-auxbase-strip", "dir/out.o", "-g", "-gsplit-dwarf"}, false, split_dwarf_file, "dir/out.dwo"},
    {{"-auxbase-strip", "dir.x/out", "-g", "-gsplit-dwarf"}, false, split_dwarf_file, "dir.x/out.dwo"},
    {{"-auxbase-strip", "out.o", "-gsplit-dwarf", "-gno-split-dwarf"}, false, split_dwarf_file, ""},
    {{"-auxbasefoo", "a.c"}, false, input, "a.c"},
    // Values that are no input file.
    {{"-iprefix", "p", "-dumpdir", "d/", "--param", "x=1", "a.c"}, false, input, "a.c"},
    {{"-dumpbase", "b.c", "a.c"}, false, dumpbase, "b.c"},
    {{"a.c", "-"}, false, input, ""},
    {{"-o", "-"}, false, output, ""},
    {{"-o", "x.s"}, false, output, "x.s"},
    // -d: -dM and -dD are read, -d alone passed over, any other refused;
    // -dumpbase is no -d option.
    {{"-dX"}, false, refusal, "the option '-dX' is not supported by this compiler"},
    {{"-d", "a.c"}, false, refusal, ""},
    {{"-dumpbase", "a.c"}, false, refusal, ""},
    // -flto and the runtimes are read before the other -f options.
    {{"-flto=auto"}, false, refusal, "link-time optimisation is not supported by this compiler"},
    {{"-fopenmp"}, true, refusal, "OpenMP and OpenACC ('-fopenmp') are not supported by this compiler"},
    {{"-fsanitize=address"},
     false,
     refusal,
     "the sanitizers ('-fsanitize=address') are not supported by this compiler"},
    {{"-fprofile-generate=dir"},
     false,
     refusal,
     "profiling and coverage instrumentation ('-fprofile-generate=dir') are not supported by this compiler"},
    // Only C's preprocessing passes over what the compiler proper lacks.
    {{"-E", "-fopenmp"}, false, refusal, ""},
    {{"-E", "-fbogus"}, true, refusal, "the option '-fbogus' is not supported by this compiler"},
    {{"-traditional"}, false, refusal, "traditional preprocessing ('-traditional') is not supported by this compiler"},
    // The precompiled header: joined, or the next word, or the next word
    // and ".gch".
    {{"--output-pch=x.gch", "a.h"}, false, pch_output, "x.gch"},
    {{"--output-pch=", "out.pch", "a.h"}, false, pch_output, "out.pch"},
    {{"--output-pch=", "out.pch", "a.h"}, false, input, "a.h"},
    {{"--output-pch=", "a.h", ".gch"}, false, pch_output, "a.h.gch"},
    // -I and -D, -U separate or joined, in their order.
    {{"-I", "inc", "-Idir", "-iquote", "q", "-I-x"}, false, bracket_dirs, "inc dir -x"},
    {{"-D", "A=1", "-UB", "-DC", "-U", "D"}, false, macros, "+A=1 -B +C -D"},
    // Dependency output.
    {{"-MD", "a.d", "-MT", "t", "-MQ", "q$"}, false, dependencies, "deps file=a.d t q$(quoted)"},
    {{"-MMD", "a.d"}, false, dependencies, "deps user file=a.d"},
    {{"-MM", "-MF", "b.d"}, false, dependencies, "deps user as-output file=b.d"},
    // Dialects.
    {{"-ansi"}, true, standard, "c++98"},
    {{"-ansi"}, false, standard, "c89"},
    {{"-std=corvid99"}, false, standard, "gnu99"},
    {{"-std=corvid"}, false, standard, "gnu11"},
    {{"-std=c18"}, false, standard, "c17"},
    // Debugging information.
    {{"-g"}, false, debug_info, "constructor 4"},
    {{"-g1"}, false, debug_info, "line-tables-only 4"},
    {{"-gdwarf-5"}, false, debug_info, "constructor 5"},
    {{"-g", "-g0"}, false, debug_info, " "},
    // -m: the target's own spellings are passed over, its other ABI and
    // byte order refused, the rest unsupported.
    {{"-mabi=lp64", "-mlittle-endian"}, true, refusal, ""},
    {{"-mabi=ilp32"},
     false,
     refusal,
     "the option '-mabi=ilp32' is not supported by this compiler (its target is little-endian LP64)"},
    {{"-mbig-endian"},
     false,
     refusal,
     "the option '-mbig-endian' is not supported by this compiler (its target is little-endian LP64)"},
    {{"-mbogus"}, true, refusal, "the option '-mbogus' is not supported by this compiler"},
    {{"-mcmodel=huge"}, false, refusal, "unknown value 'huge' for -mcmodel"},
    {{"-mcpu=bogus"}, false, refusal, "unknown value 'bogus' for -mcpu"},
};

TEST(CompilerOptions, EachWordIsReadByTheRowThatOwnsIt) {
  for (const Reading_case& c : reading_cases) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const compiler_options o =
        driver_tools::read_compiler_options(static_cast<int>(c.words.size()), argv.data(), c.cxx);
    EXPECT_EQ(c.field.text(o), c.expected)
        << c.field.name << " of '" << joined(c.words) << "'" << (c.cxx ? " (C++)" : " (C)");
  }
}

}  // namespace
