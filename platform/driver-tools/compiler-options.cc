// The compilers' command line read from the drivers' spelling and written
// again as a -cc1 line: the -f, -W, -m and -march translations, the macro
// signature of a line, and the runs of clang's compiler proper that the
// adapters wait for or capture.
#include "platform/driver-tools/compiler-options.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/core/aarch64-cpu.h"
#include "platform/driver-tools/tool-exec.h"

namespace driver_tools {

namespace {

// -f options whose clang -cc1 spelling differs, or that the adapters
// settle themselves (the relocation model, exceptions, unwind tables, the
// sign of char, errno after math functions).
struct f_spelling {
  const char* option;
  const char* cc1;        // null: nothing of its own on the -cc1 line
  const char* cc1_value;  // the value of a separate-argument -cc1 option
};
const f_spelling f_spellings[] = {
    {"-fpic", nullptr, nullptr},
    {"-fPIC", nullptr, nullptr},
    {"-fpie", nullptr, nullptr},
    {"-fPIE", nullptr, nullptr},
    {"-fno-pic", nullptr, nullptr},
    {"-fno-PIC", nullptr, nullptr},
    {"-fno-pie", nullptr, nullptr},
    {"-fno-PIE", nullptr, nullptr},
    {"-fexceptions", nullptr, nullptr},
    {"-fno-exceptions", nullptr, nullptr},
    {"-funwind-tables", nullptr, nullptr},
    {"-fasynchronous-unwind-tables", nullptr, nullptr},
    {"-fno-unwind-tables", nullptr, nullptr},
    {"-fno-asynchronous-unwind-tables", nullptr, nullptr},
    {"-fsigned-char", nullptr, nullptr},
    {"-funsigned-char", nullptr, nullptr},
    {"-fno-signed-char", nullptr, nullptr},
    {"-fno-unsigned-char", nullptr, nullptr},
    {"-fmath-errno", nullptr, nullptr},
    {"-fno-math-errno", nullptr, nullptr},
    {"-fomit-frame-pointer", "-mframe-pointer=none", nullptr},
    {"-fno-omit-frame-pointer", "-mframe-pointer=all", nullptr},
    {"-fstack-protector", "-stack-protector", "1"},
    {"-fstack-protector-strong", "-stack-protector", "2"},
    {"-fstack-protector-all", "-stack-protector", "3"},
    {"-fno-stack-protector", nullptr, nullptr},
    {"-fstack-protector-explicit", nullptr, nullptr},
    {"-fno-common", nullptr, nullptr},
    {"-fcommon", "-fcommon", nullptr},
    {"-fno-strict-aliasing", "-relaxed-aliasing", nullptr},
    {"-fstrict-aliasing", nullptr, nullptr},
    {"-fno-builtin", "-fno-builtin", nullptr},
    {"-fwrapv", "-fwrapv", nullptr},
    {"-fno-wrapv", nullptr, nullptr},
    {"-fno-inline", "-fno-inline", nullptr},
    {"-fverbose-asm", nullptr, nullptr},
    {"-fpreprocessed", nullptr, nullptr},
    {"-fno-ident", nullptr, nullptr},
    {"-fident", nullptr, nullptr},
    {"-fdiagnostics-color", nullptr, nullptr},
    {"-fno-diagnostics-color", nullptr, nullptr},
    {"-fworking-directory", nullptr, nullptr},
    {"-fno-working-directory", nullptr, nullptr},
    {"-fpch-preprocess", nullptr, nullptr},
    {"-fno-directives-only", nullptr, nullptr},
    {"-fshow-column", nullptr, nullptr},
    {"-fno-show-column", "-fno-show-column", nullptr},
    {"-fvisibility-inlines-hidden", "-fvisibility-inlines-hidden", nullptr},
    {"-fno-strict-overflow", "-fwrapv", nullptr},
    {"-fstrict-overflow", nullptr, nullptr},
    {"-fno-fast-math", nullptr, nullptr},
    {"-fno-finite-math-only", nullptr, nullptr},
    {"-fno-trapv", nullptr, nullptr},
    {"-fno-openmp", nullptr, nullptr},
    {"-ffunction-sections", "-ffunction-sections", nullptr},
    {"-fdata-sections", "-fdata-sections", nullptr},
    {"-fno-function-sections", nullptr, nullptr},
    {"-fno-data-sections", nullptr, nullptr},
    {"-fno-stack-clash-protection", nullptr, nullptr},
    // The platform's default: the compiler proper has no switch for it.
    {"-fno-semantic-interposition", nullptr, nullptr},
    // It names the option of every warning anyway.
    {"-fdiagnostics-show-option", nullptr, nullptr},
    {"-fdebug-types-section", "-mllvm", "-generate-type-units"},
    {"-fno-debug-types-section", nullptr, nullptr},
};

// The plain -f options of the drivers' table that clang's compiler proper
// takes as they are (asked of it at configure time).
const char* const cc1_f_options[] = {
#include "platform/driver-tools/cc1-f-options.inc"
    nullptr};

// -f options with a joined value that clang's compiler proper takes the
// same way.
const char* const joined_same[] = {
    "-fmessage-length=", "-ftls-model=", "-ffp-contract=", "-fdebug-prefix-map=", "-fcf-protection="};

bool equal_or_prefixed(const std::string& a, const char* name) {
  return a == name || starts_with(a, (std::string(name) + "=").c_str());
}

// Warnings clang's compiler proper does not give inside macro expansions.
const char* const macro_blind_warnings[] = {"parentheses-equality",
                                            "tautological-compare",
                                            "tautological-pointer-compare",
                                            "pointer-bool-conversion",
                                            "undefined-bool-conversion",
                                            "tautological-constant-out-of-range-compare",
                                            "tautological-unsigned-zero-compare",
                                            "constant-logical-operand",
                                            "self-assign",
                                            "unused-value",
                                            "empty-body",
                                            "extra-semi-stmt",
                                            "null-pointer-arithmetic",
                                            "string-plus-int"};

// The driver writes a warning with levels as "-WNAME=LEVEL" (its -WNAME
// and -Wno-NAME are levels too); clang's compiler proper has an on/off
// switch for these, and a second level only for the format checks.
std::string warning_spelling(const std::string& a) {
  static const char* const levelled[] = {"format", "implicit-fallthrough", "shift-overflow", "unused-const-variable",
                                         "array-bounds"};
  size_t equals = a.find('=');
  if (equals == std::string::npos || equals + 1 >= a.size() || starts_with(a, "-Werror=") ||
      starts_with(a, "-Wno-error="))
    return a;
  std::string name = a.substr(2, equals - 2), level = a.substr(equals + 1);
  if (level.find_first_not_of("0123456789") != std::string::npos) return a;
  for (const char* l : levelled) {
    if (name != l) continue;
    if (atoi(level.c_str()) == 0) return "-Wno-" + name;
    if (name == "format" && atoi(level.c_str()) >= 2) return "-Wformat=2";
    return "-W" + name;
  }
  return a;
}

// -mbranch-protection=VALUE ("none", "standard", or "+"-joined "bti",
// "pac-ret" with its "leaf" and "b-key") as clang's compiler proper's
// return-address signing and branch-target options; "" or the refusal.
std::string branch_protection(const std::string& value, std::vector<std::string>& c) {
  bool bti = false, pac = false, leaf = false, b_key = false;
  if (value == "standard") {
    bti = pac = true;
  } else if (value != "none") {
    size_t start = 0;
    bool after_pac = false;
    for (;;) {
      size_t plus = value.find('+', start);
      std::string item = value.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (item == "bti")
        bti = true, after_pac = false;
      else if (item == "pac-ret")
        pac = after_pac = true;
      else if (after_pac && item == "leaf")
        leaf = true;
      else if (after_pac && item == "b-key")
        b_key = true;
      else
        return "unknown value '" + value + "' for -mbranch-protection";
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  }
  c.push_back(std::string("-msign-return-address=") + (!pac ? "none" : leaf ? "all" : "non-leaf"));
  if (pac) c.push_back(b_key ? "-msign-return-address-key=b_key" : "-msign-return-address-key=a_key");
  if (bti) c.push_back("-mbranch-target-enforce");
  return "";
}

bool known_cpu(const std::string& value) { return driver_core::known_cpu_name(value.c_str()); }

// The CPUs of the drivers' table that clang's compiler proper can tune
// for (a big.LITTLE pair tunes for its big core).
const char* const tunable_cpus[] = {"cortex-a35", "cortex-a53",  "cortex-a57",  "cortex-a72",  "cortex-a73",  "falkor",
                                    "thunderx",   "thunderxt88", "thunderxt81", "thunderxt83", "thunderx2t99"};

// An architecture extension: its -target-feature names when added, and
// when removed, as clang's own driver spells them.
struct extension_features {
  const char* name;
  std::vector<const char*> on, off;
};
const extension_features extension_table[] = {
    {"fp", {"+fp-armv8"}, {"-fp-armv8"}},
    {"simd", {"+neon"}, {"-neon"}},
    {"crypto", {"+crypto", "+sha2", "+aes"}, {"-crypto", "-sha2", "-aes"}},
    {"crc", {"+crc"}, {"-crc"}},
    {"lse", {"+lse"}, {"-lse"}},
    {"fp16", {"+fullfp16"}, {"-fullfp16"}},
    {"rdm", {"+rdm"}, {"-rdm"}},
    {"dotprod", {"+dotprod"}, {"-dotprod"}},
    {"rcpc", {"+rcpc"}, {"-rcpc"}},
    {"aes", {"+aes"}, {"-aes"}},
    {"sha2", {"+sha2"}, {"-sha2"}},
    {"sha3", {"+sha3"}, {"-sha3"}},
    {"sve", {"+sve"}, {"-sve"}},
    {"sve2", {"+sve2"}, {"-sve2"}},
    {"memtag", {"+mte"}, {"-mte"}},
};

// The reading of one line: the options it fills, and what its later
// options or its end settle (the target, the debugging information, the
// exceptions and unwind tables, the refusal of an option clang's compiler
// proper has nothing for).
struct Option_reading {
  Option_reading(compiler_options& options, int count, char** words)
      : o(options), argc(count), argv(words), exceptions(options.cxx) {}
  // The word after the current one, taken as its value ("" past the end).
  std::string next() { return i + 1 < argc ? argv[++i] : std::string(); }

  compiler_options& o;
  std::string word;  // the option being read, as written
  const int argc;
  char** const argv;
  int i = 0;
  // Asynchronous unwind tables are the platform's default (-funwind-tables
  // alone asks for no less): a C frame between a C++ throw and its catch,
  // or under backtrace(), must be unwindable.
  bool exceptions, unwind = true, debug = false, no_deprecated = false, split_dwarf = false;
  std::string auxbase;
  int dwarf = 4;
  const char* debug_kind = "-debug-info-kind=constructor";
  std::string architecture, cpu_architecture, cpu_name;  // -march, and -mcpu's rewriting
  bool from_cpu = false, general_regs_only = false, leaf_frame = false, fix_835769 = false;
  // An option clang's compiler proper has nothing for: refused unless only
  // this project's preprocessor runs (C under -E), which passes over them.
  std::string unsupported;
};

// How an option of the table takes its value: none (the spelling is the
// whole word), joined (the spelling begins the word and the rest is the
// value), or separate (the spelling is the whole word and the next word
// is the value).
enum class Takes { nothing, joined, separate };

// What an option sets, given its value (the word as written is the
// reading's word).
using Option_read = void (*)(Option_reading& r, const std::string& value);

struct Option_row {
  const char* spelling;
  Takes takes;
  Option_read read;
};

void ignore_option(Option_reading&, const std::string&) {}

void refuse_as_unsupported(Option_reading& r, const std::string&) {
  r.o.refusal = "the option '" + r.word + "' is not supported by this compiler";
}

void defer_as_unsupported(Option_reading& r, const std::string&) {
  r.unsupported = "the option '" + r.word + "' is not supported by this compiler";
}

// Their code calls runtimes this toolchain does not have: refused here
// rather than at the link, with a message naming no file.
void defer_runtime_option(Option_reading& r, const std::string&) {
  const std::string& a = r.word;
  r.unsupported = std::string(starts_with(a, "-fsanitize=")         ? "the sanitizers"
                              : a == "-fopenmp" || a == "-fopenacc" ? "OpenMP and OpenACC"
                                                                    : "profiling and coverage instrumentation") +
                  " ('" + a + "') are not supported by this compiler";
}

void refuse_lto(Option_reading& r, const std::string&) {
  r.o.refusal = "link-time optimisation is not supported by this compiler";
}

void refuse_traditional(Option_reading& r, const std::string&) {
  r.o.refusal = "traditional preprocessing ('" + r.word + "') is not supported by this compiler";
}

void refuse_for_target(Option_reading& r, const std::string&) {
  r.o.refusal = "the option '" + r.word + "' is not supported by this compiler (its target is little-endian LP64)";
}

// Dependency output: -M and -MM write the rule as the output, -MD and -MMD
// beside it into the file named.
void read_rule_as_output(Option_reading& r, const std::string&) {
  r.o.deps = r.o.deps_is_output = true;
  r.o.deps_user_only = r.word == "-MM";
  r.o.preprocess_only = true;
}

void read_rule_beside(Option_reading& r, const std::string& file) {
  r.o.deps = true;
  r.o.deps_user_only = r.word == "-MMD";
  r.o.deps_file = file;
}

// The drivers' own dialects ("corvid" and its versions) are the standards
// with extensions: clang's gnu ones.
void read_standard(Option_reading& r, const std::string& value) {
  std::string& standard = r.o.standard;
  standard = value;
  if (standard == "corvid")
    standard = "gnu11";
  else if (starts_with(standard, "corvid"))
    standard = "gnu" + standard.substr(6);
  else if (standard == "iso9899:199x")
    standard = "c99";
  else if (standard == "c18")
    standard = "c17";
  else if (standard == "gnu18")
    standard = "gnu17";
}

void read_optimisation(Option_reading& r, const std::string& level) {
  r.o.optimize = level == "0"                                   ? 0
                 : level == "" || level == "1" || level == "g"  ? 1
                 : level == "2" || level == "s" || level == "z" ? 2
                                                                : 3;
  r.o.optimize_size = level == "s" || level == "z";
  std::vector<std::string>& c = r.o.compile;
  if (level == "fast")
    c.insert(c.end(), {"-O3", "-ffast-math"});
  else if (level == "g")
    c.push_back("-O1");
  else
    c.push_back(level.empty() ? "-O1" : r.word);
}

void read_debug_option(Option_reading& r, const std::string& rest) {
  if (rest == "split-dwarf") r.split_dwarf = true;
  if (rest == "no-split-dwarf") r.split_dwarf = false;
  if (rest == "0")
    r.debug = false;
  else if (starts_with(rest, "dwarf-"))
    r.debug = true, r.dwarf = atoi(rest.c_str() + 6);
  else if (rest == "1")
    r.debug = true, r.debug_kind = "-debug-info-kind=line-tables-only";
  else
    r.debug = true;
}

void read_warning_option(Option_reading& r, const std::string&) {
  const std::string& a = r.word;
  compiler_options& o = r.o;
  if (!starts_with(a, "-Wp,") && !starts_with(a, "-Wa,")) o.compile.push_back(warning_spelling(a));
  if (a == "-Wno-deprecated") r.no_deprecated = true;
  if (a == "-Wdeprecated") r.no_deprecated = false;
  if (a == "-Wdate-time" || a == "-Werror=date-time") o.warn_date_time = true;
  if (a == "-Wno-date-time") o.warn_date_time = false;
  if (a == "-Werror" || a == "-Werror=date-time") o.date_time_error = true;
  if (a == "-Wno-error=date-time") o.date_time_error = false;
  if (a == "-Werror" || a == "-Wno-error") o.warnings_are_errors = a == "-Werror";
  if (a == "-w") o.inhibit_warnings = true;
  if (a == "-pedantic-errors") o.pedantic_errors = true;
}

// What an -f option sets of its own, before its spelling for the compiler
// proper is looked up.
void note_f_option(Option_reading& r, const std::string& a) {
  compiler_options& o = r.o;
  if (a == "-fpic" || a == "-fpie") o.pic = std::max(o.pic, 1);
  if (a == "-fPIC" || a == "-fPIE") o.pic = 2;
  if (a == "-fpie" || a == "-fPIE") o.pie = true;
  if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE") o.pic = 0, o.pie = false;
  if (a == "-fpreprocessed") o.preprocessed = true;
  if (a == "-fexceptions") r.exceptions = true;
  if (a == "-fno-exceptions") r.exceptions = false;
  if (a == "-fasynchronous-unwind-tables") r.unwind = true;
  if (a == "-fno-asynchronous-unwind-tables") r.unwind = false;
  if (a == "-fsigned-char" || a == "-fno-unsigned-char") o.signed_char = true;
  if (a == "-funsigned-char" || a == "-fno-signed-char") o.signed_char = false;
  if (a == "-fmath-errno") o.math_errno = true;
  if (a == "-fno-math-errno" || a == "-ffast-math") o.math_errno = false;
  if (equal_or_prefixed(a, "-fdiagnostics-color") || a == "-fno-diagnostics-color") {
    std::string when = a.size() > 20 ? a.substr(20) : a == "-fdiagnostics-color" ? "always" : "never";
    o.color = when == "always" || (when == "auto" && isatty(2));
  }
}

// An -f option as the compiler proper spells it: from the table of
// differing spellings, the ones it takes as they are, or one of the forms
// with a value; one it has nothing for is unsupported.
void read_f_option(Option_reading& r, const std::string&) {
  const std::string& a = r.word;
  note_f_option(r, a);
  std::vector<std::string>& c = r.o.compile;
  bool known = false;
  for (const f_spelling& s : f_spellings)
    if (a == s.option) {
      known = true;
      if (s.cc1) c.push_back(s.cc1);
      if (s.cc1_value) c.push_back(s.cc1_value);
    }
  for (const char* const* f = cc1_f_options; !known && *f; ++f)
    if (a == *f) known = true, c.push_back(a);
  for (const char* j : joined_same)
    if (!known && starts_with(a, j)) known = true, c.push_back(a);
  if (known) return;
  if (starts_with(a, "-fvisibility=")) {
    c.insert(c.end(), {"-fvisibility", a.substr(13)});
  } else if (starts_with(a, "-ffile-prefix-map=")) {
    r.o.file_prefix_maps.push_back(a.substr(18));
    c.insert(c.end(), {"-fdebug-prefix-map=" + a.substr(18), "-fmacro-prefix-map=" + a.substr(18)});
  } else if (starts_with(a, "-fmax-errors=")) {
    c.insert(c.end(), {"-ferror-limit", a.substr(13)});
  } else if (starts_with(a, "-fdump-") || starts_with(a, "-fcompare-debug") ||
             equal_or_prefixed(a, "-fdiagnostics-color") || starts_with(a, "-fno-diagnostics-show") ||
             starts_with(a, "-fuse-ld=") || starts_with(a, "-frandom-seed")) {
    // What the driver's own compiler writes or shows: clang's has nothing
    // of theirs. The linker choice reaches every command of a build
    // through %{f*}; only the link line acts on it. Nothing clang writes
    // depends on a random seed, so a build's -frandom-seed (and the one
    // -fcompare-debug adds) asks nothing of it.
  } else {
    r.unsupported = "the option '" + a + "' is not supported by this compiler";
  }
}

// The CPU as an architecture with extensions, as the assembler is given
// it.
void read_cpu(Option_reading& r, const std::string& value) {
  if (!known_cpu(value)) {
    r.o.refusal = "unknown value '" + value + "' for -mcpu";
    return;
  }
  r.cpu_architecture = driver_core::rewrite_cpu_name(value.c_str());
  r.cpu_name = value.substr(0, value.find('+'));
  if (r.architecture.empty() || r.from_cpu) r.architecture = r.cpu_architecture, r.from_cpu = true;
}

// The header compile names the precompiled header joined or in the words
// that follow: the -o name, or the input's name and ".gch".
void read_pch_output(Option_reading& r, const std::string& value) {
  if (!value.empty()) {
    r.o.pch_output = value;
    return;
  }
  r.o.pch_output = r.next();
  if (r.i + 1 < r.argc && strcmp(r.argv[r.i + 1], ".gch") == 0) r.o.pch_output += r.argv[++r.i];
}

// The options the drivers' compiler specs write, in the order they are
// tried: the first row that matches a word reads it, so an exact spelling
// comes before a joined one it begins ("-auxbase" before "-auxbase*",
// "-dumpbase" before "-d*", "-flto" before "-f*", "-mabi=lp64" before
// "-m*"). A word no row matches is the input when it is no option; other
// driver-internal options are not passed to clang, which would refuse
// them.
const Option_row option_table[] = {
    {"-quiet", Takes::nothing, ignore_option},
    {"-mlittle-endian", Takes::nothing, ignore_option},
    {"-mabi=lp64", Takes::nothing, ignore_option},
    {"-version", Takes::nothing, ignore_option},
    {"-v", Takes::nothing, [](auto& r, auto&) { r.o.verbose = true; }},
    {"-dumpbase", Takes::separate, [](auto& r, auto& v) { r.o.dumpbase = v; }},
    // The base of the split debugging file's name: the input's base
    // (-auxbase), or the object's name less its suffix (-auxbase-strip).
    {"-auxbase", Takes::separate, [](auto& r, auto& v) { r.auxbase = v; }},
    {"-auxbase-strip", Takes::separate,
     [](auto& r, auto& v) {
       r.auxbase = v;
       size_t dot = r.auxbase.rfind('.');
       if (dot != std::string::npos && r.auxbase.find('/', dot) == std::string::npos) r.auxbase.resize(dot);
     }},
    {"-iprefix", Takes::separate, ignore_option},
    {"-dumpdir", Takes::separate, ignore_option},
    {"-auxbase", Takes::joined, ignore_option},
    {"-flto", Takes::nothing, refuse_lto},
    {"-flto=", Takes::joined, refuse_lto},
    {"-fsanitize=", Takes::joined, defer_runtime_option},
    {"-fopenmp", Takes::nothing, defer_runtime_option},
    {"-fopenacc", Takes::nothing, defer_runtime_option},
    {"-fprofile-arcs", Takes::nothing, defer_runtime_option},
    {"-ftest-coverage", Takes::nothing, defer_runtime_option},
    {"-fprofile-generate", Takes::joined, defer_runtime_option},
    // Tuning values of the driver's own compiler: clang's has none of
    // them, and the value is no input file.
    {"--param", Takes::separate, ignore_option},
    {"--param=", Takes::joined, ignore_option},
    {"-dM", Takes::nothing, [](auto& r, auto&) { r.o.dump_macros = true; }},
    {"-dD", Takes::nothing, [](auto& r, auto&) { r.o.dump_definitions = true; }},
    {"-d", Takes::joined,
     [](auto& r, auto& v) {
       if (!v.empty()) refuse_as_unsupported(r, v);
     }},
    {"-traditional-prepx", Takes::nothing, refuse_traditional},
    {"-traditional", Takes::nothing, refuse_traditional},
    {"-E", Takes::nothing, [](auto& r, auto&) { r.o.preprocess_only = true; }},
    {"-P", Takes::nothing, [](auto& r, auto&) { r.o.no_line_markers = true; }},
    {"-lang-asm", Takes::nothing, [](auto& r, auto&) { r.o.assembler = true; }},
    {"-save-temps", Takes::nothing, [](auto& r, auto&) { r.o.save_temps = true; }},
    {"-save-temps=", Takes::joined, [](auto& r, auto&) { r.o.save_temps = true; }},
    {"-o", Takes::separate, [](auto& r, auto& v) { r.o.output = v; }},
    {"-D", Takes::separate, [](auto& r, auto& v) { r.o.macros.emplace_back(true, v); }},
    {"-U", Takes::separate, [](auto& r, auto& v) { r.o.macros.emplace_back(false, v); }},
    {"-D", Takes::joined, [](auto& r, auto& v) { r.o.macros.emplace_back(true, v); }},
    {"-U", Takes::joined, [](auto& r, auto& v) { r.o.macros.emplace_back(false, v); }},
    {"-include", Takes::separate, [](auto& r, auto& v) { r.o.includes.push_back(v); }},
    {"-imacros", Takes::separate, [](auto& r, auto& v) { r.o.imacros.push_back(v); }},
    {"-C", Takes::nothing, [](auto& r, auto&) { r.o.keep_comments = true; }},
    {"-CC", Takes::nothing, [](auto& r, auto&) { r.o.keep_comments = r.o.keep_comments_in_macros = true; }},
    {"--output-pch=", Takes::joined, read_pch_output},
    {"-I", Takes::separate, [](auto& r, auto& v) { r.o.bracket_dirs.push_back(v); }},
    {"-iquote", Takes::separate, [](auto& r, auto& v) { r.o.quote_dirs.push_back(v); }},
    {"-isystem", Takes::separate, [](auto& r, auto& v) { r.o.system_dirs.push_back(v); }},
    {"-idirafter", Takes::separate, [](auto& r, auto& v) { r.o.after_dirs.push_back(v); }},
    {"-I", Takes::joined, [](auto& r, auto& v) { r.o.bracket_dirs.push_back(v); }},
    {"-M", Takes::nothing, read_rule_as_output},
    {"-MM", Takes::nothing, read_rule_as_output},
    {"-MD", Takes::separate, read_rule_beside},
    {"-MMD", Takes::separate, read_rule_beside},
    {"-MF", Takes::separate, [](auto& r, auto& v) { r.o.deps_file = v; }},
    {"-MT", Takes::separate, [](auto& r, auto& v) { r.o.deps_targets.emplace_back(v, false); }},
    {"-MQ", Takes::separate, [](auto& r, auto& v) { r.o.deps_targets.emplace_back(v, true); }},
    {"-MP", Takes::nothing, [](auto& r, auto&) { r.o.deps_phony = true; }},
    {"-MG", Takes::nothing, [](auto& r, auto&) { r.o.deps_missing = true; }},
    {"-std=", Takes::joined, read_standard},
    {"-ansi", Takes::nothing, [](auto& r, auto&) { r.o.standard = r.o.cxx ? "c++98" : "c89"; }},
    {"-O", Takes::joined, read_optimisation},
    {"-g", Takes::joined, read_debug_option},
    {"-w", Takes::nothing, read_warning_option},
    {"-pedantic", Takes::nothing, read_warning_option},
    {"-pedantic-errors", Takes::nothing, read_warning_option},
    {"-W", Takes::joined, read_warning_option},
    {"-f", Takes::joined, read_f_option},
    {"-march=", Takes::joined,
     [](auto& r, auto& v) {
       r.architecture = v;
       r.from_cpu = false;
     }},
    {"-mcpu=", Takes::joined, read_cpu},
    {"-mtune=", Takes::joined, [](auto& r, auto& v) { r.o.tune_cpu = v; }},
    {"-mgeneral-regs-only", Takes::nothing, [](auto& r, auto&) { r.general_regs_only = true; }},
    {"-mstrict-align", Takes::nothing,
     [](auto& r, auto&) {
       r.o.compile.insert(r.o.compile.end(), {"-target-feature", "+strict-align"});
     }},
    {"-momit-leaf-frame-pointer", Takes::nothing, [](auto& r, auto&) { r.leaf_frame = false; }},
    {"-mno-omit-leaf-frame-pointer", Takes::nothing, [](auto& r, auto&) { r.leaf_frame = true; }},
    {"-mfix-cortex-a53-835769", Takes::nothing, [](auto& r, auto&) { r.fix_835769 = true; }},
    {"-mno-fix-cortex-a53-835769", Takes::nothing, [](auto& r, auto&) { r.fix_835769 = false; }},
    {"-mcmodel=", Takes::joined,
     [](auto& r, auto& model) {
       if (model == "tiny" || model == "small" || model == "large")
         r.o.compile.push_back(r.word);
       else
         r.o.refusal = "unknown value '" + model + "' for -mcmodel";
     }},
    {"-mbranch-protection=", Takes::joined,
     [](auto& r, auto& v) {
       std::string problem = branch_protection(v, r.o.compile);
       if (!problem.empty()) r.o.refusal = problem;
     }},
    {"-mbig-endian", Takes::nothing, refuse_for_target},
    {"-mabi=ilp32", Takes::nothing, refuse_for_target},
    {"-m", Takes::joined, defer_as_unsupported},
    {"-", Takes::nothing, [](auto& r, auto&) { r.o.input.clear(); }},
};

// The word at the reading's place, by the first row that matches it.
void read_word(Option_reading& r) {
  r.word = r.argv[r.i];
  const std::string& a = r.word;
  for (const Option_row& row : option_table) {
    const bool matches = row.takes == Takes::joined ? starts_with(a, row.spelling) : a == row.spelling;
    if (!matches) continue;
    const std::string value = row.takes == Takes::joined     ? a.substr(strlen(row.spelling))
                              : row.takes == Takes::separate ? r.next()
                                                             : std::string();
    row.read(r, value);
    return;
  }
  if (a[0] != '-') r.o.input = a;
}

// What the whole line settles of the target: the refusal of an option the
// compiler proper has nothing for, the -target-feature list and the CPU to
// tune for.
void settle_target(Option_reading& r) {
  compiler_options& o = r.o;
  if (o.output == "-") o.output.clear();
  if (o.refusal.empty() && !r.unsupported.empty() && (o.cxx || !o.preprocess_only)) o.refusal = r.unsupported;
  if (o.refusal.empty()) {
    std::string problem = architecture_features(r.architecture.empty() ? "armv8-a" : r.architecture, o.features);
    if (!problem.empty()) o.refusal = problem;
  }
  if (r.general_regs_only) o.features.insert(o.features.end(), {"-fp-armv8", "-neon", "-crypto"});
  if (r.fix_835769) o.features.push_back("+fix-cortex-a53-835769");
  // -mcpu tunes for the CPU too (a big.LITTLE pair for its big core).
  if (o.tune_cpu.empty()) o.tune_cpu = r.cpu_name;
  if (o.tune_cpu.find('.') != std::string::npos) o.tune_cpu = o.tune_cpu.substr(0, o.tune_cpu.find('.'));
  if (!o.tune_cpu.empty()) {
    bool tunable = false;
    for (const char* t : tunable_cpus) tunable = tunable || o.tune_cpu == t;
    if (!tunable) o.tune_cpu.clear();
  }
}

// The options the compiler proper gets after the line's own: what the
// line's settings add up to.
void finish_compile_line(Option_reading& r) {
  compiler_options& o = r.o;
  std::vector<std::string>& c = o.compile;
  if (r.leaf_frame) c.push_back("-mframe-pointer=all");
  if (o.math_errno) c.push_back("-fmath-errno");
  // C reaches the compiler proper as preprocessed text, where it cannot
  // tell a macro's expansion from what the user wrote: the warnings it
  // leaves out inside expansions are left out (after the line's own -W
  // options, which would otherwise turn them on again).
  if (!o.cxx)
    for (const char* w : macro_blind_warnings) c.push_back(std::string("-Wno-") + w);
  // A warning the compiler proper does not know (the driver's table has
  // some of its own) is dropped, not reported on every file.
  c.push_back("-Wno-unknown-warning-option");
  // C++'s deprecated headers and features are announced by this macro.
  if (o.cxx && !r.no_deprecated) c.push_back("-fdeprecated-macro");
  if (o.color) c.push_back("-fcolor-diagnostics");
  if (r.debug) c.insert(c.end(), {r.debug_kind, "-dwarf-version=" + std::to_string(r.dwarf)});
  // The debugging information apart, in sections the driver's kelvane
  // moves to BASE.dwo after the assembler.
  if (r.debug && r.split_dwarf && !r.auxbase.empty()) c.insert(c.end(), {"-split-dwarf-file", r.auxbase + ".dwo"});
  if (o.pic) {
    c.insert(c.end(), {"-mrelocation-model", "pic", "-pic-level", std::to_string(o.pic)});
    if (o.pie) c.push_back("-pic-is-pie");
  } else {
    c.insert(c.end(), {"-mrelocation-model", "static"});
  }
  if (r.exceptions && o.cxx) c.insert(c.end(), {"-fcxx-exceptions", "-fexceptions"});
  if (r.exceptions || r.unwind) c.push_back("-funwind-tables=2");
  // Code that writes its own CFI directives in inline assembly asks this
  // macro whether the compiler emits them (it does for unwind tables and
  // for debugging information alike).
  if (r.exceptions || r.unwind || r.debug) o.macros.insert(o.macros.begin(), {true, "__GCC_HAVE_DWARF2_CFI_ASM=1"});
}

}  // namespace

compiler_options read_compiler_options(int argc, char** argv, bool cxx) {
  compiler_options o;
  o.cxx = cxx;
  Option_reading r(o, argc, argv);
  for (r.i = 0; r.i < argc; ++r.i) read_word(r);
  settle_target(r);
  finish_compile_line(r);
  return o;
}

std::string architecture_features(const std::string& value, std::vector<std::string>& features) {
  size_t plus = value.find('+');
  std::string arch = value.substr(0, plus);
  std::string level;
  if (arch == "armv8-a") {
    level = "+v8a";
  } else if (arch.size() == 9 && starts_with(arch, "armv8.") && arch[6] >= '1' && arch[6] <= '7' &&
             arch.compare(7, 2, "-a") == 0) {
    level = std::string("+v8.") + arch[6] + "a";
  } else if (arch != "armv9-a" && arch != "armv9.1-a" && arch != "armv9.2-a" && arch != "armv9.3-a") {
    return "unknown value '" + arch + "' for -march";
  }
  std::vector<std::string> list = {"+neon", level};
  if (level.empty()) {
    // Armv9: what it adds over Armv8 (the vector extensions, and from 9.1
    // the matrix multiply and bfloat16 instructions) comes with it.
    // clang names the levels "+v9a", "+v9.1a", "+v9.2a", ...
    level = arch == "armv9-a" ? "+v9a" : std::string("+v9.") + arch[6] + "a";
    list = {"+neon", level};
    if (arch != "armv9.3-a") list.insert(list.end(), {"+sve", "+sve2"});
    if (arch != "armv9-a") list.insert(list.end(), {"+i8mm", "+bf16"});
  }
  while (plus != std::string::npos) {
    size_t next = value.find('+', plus + 1);
    std::string name = value.substr(plus + 1, next == std::string::npos ? std::string::npos : next - plus - 1);
    bool off = name.size() > 2 && name.compare(0, 2, "no") == 0;
    std::string base = off ? name.substr(2) : name;
    const extension_features* found = nullptr;
    for (const extension_features& e : extension_table)
      if (base == e.name) found = &e;
    if (!found) return "unknown architecture extension '" + name + "' in -march=" + value;
    if (off && base == "simd") {
      for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == "+neon") list.erase(list.begin() + long(k--));
    }
    for (const char* f : off ? found->off : found->on) list.push_back(f);
    plus = next;
  }
  features.insert(features.end(), list.begin(), list.end());
  return "";
}

namespace {

// The -cc1 line without its action, output and input.
std::vector<std::string> cc1_options(const compiler_options& o, const char* clang) {
  std::vector<std::string> c = {clang, "-cc1", "-triple", "aarch64-unknown-linux-gnu", "-target-cpu", "generic"};
  for (const std::string& f : o.features) c.insert(c.end(), {"-target-feature", f});
  if (!o.tune_cpu.empty()) c.insert(c.end(), {"-tune-cpu", o.tune_cpu});
  c.insert(c.end(), {"-target-abi", "aapcs", "-fgnuc-version=4.2.1", "-mframe-pointer=non-leaf"});
  if (!o.signed_char) c.push_back("-fno-signed-char");
  c.insert(c.end(), o.compile.begin(), o.compile.end());
  if (!o.standard.empty()) c.push_back("-std=" + o.standard);
  return c;
}

}  // namespace

std::vector<std::string> cc1_command(const compiler_options& o, const char* clang, const std::string& input,
                                     const char* language, const std::vector<std::string>& system_dirs) {
  std::vector<std::string> c = cc1_options(o, clang);
  c.insert(c.begin() + 2, o.preprocess_only ? "-E" : "-S");
  c.insert(c.end(), {"-o", o.output.empty() ? "-" : o.output, "-x", language});
  for (const std::string& d : system_dirs) c.insert(c.end(), {"-internal-isystem", d});
  c.push_back(input.empty() ? "-" : input);
  return c;
}

std::vector<std::string> macro_signature(const compiler_options& o) {
  std::vector<std::string> all = cc1_options(o, ""), signature;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& a = all[i];
    if (a == "-mrelocation-model" || a == "-pic-level" || a == "-ferror-limit") {
      ++i;
      continue;
    }
    if (starts_with(a, "-W") || a == "-w" || starts_with(a, "-pedantic") || starts_with(a, "-O") ||
        starts_with(a, "-std=") || starts_with(a, "-debug-info-kind=") || starts_with(a, "-dwarf-version=") ||
        starts_with(a, "-mframe-pointer=") || a == "-pic-is-pie" || a == "-fcolor-diagnostics" ||
        a == "-funwind-tables=2" || a == "-ffunction-sections" || a == "-fdata-sections" ||
        starts_with(a, "-fdebug-prefix-map=") || starts_with(a, "-fmessage-length="))
      continue;
    signature.push_back(a);
  }
  return signature;
}

bool predefined_macros(const compiler_options& o, const char* clang, const char* language, std::string& out) {
  std::vector<std::string> c = cc1_options(o, clang);
  c.insert(c.end(), {"-E", "-dM", "-o", "-", "-x", language, "/dev/null"});
  return run_and_capture(c, out) == 0;
}

int run_and_capture(const std::vector<std::string>& argv, std::string& out) {
  std::vector<char*> vector;
  for (const std::string& a : argv) vector.push_back(const_cast<char*>(a.c_str()));
  vector.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) {
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return 1;
  }
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(fds[1], 1);
    execv(vector[0], vector.data());
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::vector<std::string> split_path_list(const char* list) {
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = list;; ++p) {
    if (*p == ':' || *p == 0) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
      if (*p == 0) break;
    } else {
      current += *p;
    }
  }
  return parts;
}

int run_and_wait(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<char*> vector;
  for (const std::string& a : argv) vector.push_back(const_cast<char*>(a.c_str()));
  vector.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    return 1;
  }
  if (pid == 0) {
    if (!input.empty()) {
      int fd = open(input.c_str(), O_RDONLY);
      if (fd < 0) {
        fprintf(stderr, "cannot read %s: %s\n", input.c_str(), strerror(errno));
        _exit(1);
      }
      dup2(fd, 0);
      close(fd);
    }
    execv(vector[0], vector.data());
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace driver_tools
