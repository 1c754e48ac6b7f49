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

}  // namespace

compiler_options read_compiler_options(int argc, char** argv, bool cxx) {
  compiler_options o;
  o.cxx = cxx;
  int& pic = o.pic;  // 0 none, 1 -fpic, 2 -fPIC
  bool& pie = o.pie;
  // Asynchronous unwind tables are the platform's default (-funwind-tables
  // alone asks for no less): a C frame between a C++ throw and its catch,
  // or under backtrace(), must be unwindable.
  bool exceptions = cxx, unwind = true, debug = false, no_deprecated = false, split_dwarf = false;
  std::string auxbase;
  int dwarf = 4;
  const char* debug_kind = "-debug-info-kind=constructor";
  std::vector<std::string>& c = o.compile;
  auto next = [&](int& i) -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
  std::string architecture, cpu_architecture, cpu_name;  // -march, and -mcpu's rewriting
  bool from_cpu = false, general_regs_only = false, leaf_frame = false, fix_835769 = false;
  // An option clang's compiler proper has nothing for: refused unless only
  // this project's preprocessor runs (C under -E), which passes over them.
  std::string unsupported;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-quiet" || a == "-mlittle-endian" || a == "-mabi=lp64" || a == "-version") continue;
    if (a == "-v") {
      o.verbose = true;
      continue;
    }
    if (a == "-dumpbase") {
      o.dumpbase = next(i);
    } else if (a == "-auxbase" || a == "-auxbase-strip") {
      // The base of the split debugging file's name: the object's name
      // (-auxbase-strip) less its suffix, or the input's base (-auxbase).
      auxbase = next(i);
      if (a == "-auxbase-strip") {
        size_t dot = auxbase.rfind('.');
        if (dot != std::string::npos && auxbase.find('/', dot) == std::string::npos) auxbase.resize(dot);
      }
    } else if (a == "-iprefix" || a == "-dumpdir") {
      next(i);
    } else if (starts_with(a, "-auxbase")) {
      continue;
    } else if (a == "-flto" || starts_with(a, "-flto=")) {
      o.refusal = "link-time optimisation is not supported by this compiler";
    } else if (starts_with(a, "-fsanitize=") || a == "-fopenmp" || a == "-fopenacc" || a == "-fprofile-arcs" ||
               a == "-ftest-coverage" || starts_with(a, "-fprofile-generate")) {
      // Their code calls runtimes this toolchain does not have: refused
      // here rather than at the link, with a message naming no file.
      unsupported = std::string(starts_with(a, "-fsanitize=")         ? "the sanitizers"
                                : a == "-fopenmp" || a == "-fopenacc" ? "OpenMP and OpenACC"
                                                                      : "profiling and coverage instrumentation") +
                    " ('" + a + "') are not supported by this compiler";
    } else if (a == "--param") {
      // Tuning values of the driver's own compiler: clang's has none of
      // them, and the value is no input file.
      next(i);
    } else if (starts_with(a, "--param=")) {
      continue;
    } else if (a == "-dM" || a == "-dD") {
      (a == "-dM" ? o.dump_macros : o.dump_definitions) = true;
    } else if (starts_with(a, "-d") && a.size() > 2 && a != "-dumpbase" && a != "-dumpdir") {
      o.refusal = "the option '" + a + "' is not supported by this compiler";
    } else if (a == "-traditional-prepx" || a == "-traditional") {
      o.refusal = "traditional preprocessing ('" + a + "') is not supported by this compiler";
    } else if (a == "-E") {
      o.preprocess_only = true;
    } else if (a == "-P") {
      o.no_line_markers = true;
    } else if (a == "-lang-asm") {
      o.assembler = true;
    } else if (a == "-save-temps" || starts_with(a, "-save-temps=")) {
      o.save_temps = true;
    } else if (a == "-o") {
      o.output = next(i);
    } else if (a == "-D" || a == "-U") {
      o.macros.emplace_back(a == "-D", next(i));
    } else if (starts_with(a, "-D") || starts_with(a, "-U")) {
      o.macros.emplace_back(a[1] == 'D', a.substr(2));
    } else if (a == "-include") {
      o.includes.push_back(next(i));
    } else if (a == "-imacros") {
      o.imacros.push_back(next(i));
    } else if (a == "-C" || a == "-CC") {
      o.keep_comments = true;
      if (a == "-CC") o.keep_comments_in_macros = true;
    } else if (starts_with(a, "--output-pch=")) {
      // The header compile names the precompiled header joined or in the
      // words that follow: the -o name, or the input's name and ".gch".
      o.pch_output = a.size() > 13 ? a.substr(13) : next(i);
      if (a.size() == 13 && i + 1 < argc && strcmp(argv[i + 1], ".gch") == 0) o.pch_output += argv[++i];
    } else if (a == "-I" || a == "-iquote" || a == "-isystem" || a == "-idirafter") {
      (a == "-I"         ? o.bracket_dirs
       : a == "-iquote"  ? o.quote_dirs
       : a == "-isystem" ? o.system_dirs
                         : o.after_dirs)
          .push_back(next(i));
    } else if (starts_with(a, "-I")) {
      o.bracket_dirs.push_back(a.substr(2));
    } else if (a == "-M" || a == "-MM") {
      o.deps = o.deps_is_output = true;
      o.deps_user_only = a == "-MM";
      o.preprocess_only = true;
    } else if (a == "-MD" || a == "-MMD") {
      o.deps = true;
      o.deps_user_only = a == "-MMD";
      o.deps_file = next(i);
    } else if (a == "-MF") {
      o.deps_file = next(i);
    } else if (a == "-MT" || a == "-MQ") {
      o.deps_targets.emplace_back(next(i), a == "-MQ");
    } else if (a == "-MP") {
      o.deps_phony = true;
    } else if (a == "-MG") {
      o.deps_missing = true;
    } else if (starts_with(a, "-std=")) {
      // The drivers' own dialects ("corvid" and its versions) are the
      // standards with extensions: clang's gnu ones.
      o.standard = a.substr(5);
      if (o.standard == "corvid")
        o.standard = "gnu11";
      else if (starts_with(o.standard, "corvid"))
        o.standard = "gnu" + o.standard.substr(6);
      else if (o.standard == "iso9899:199x")
        o.standard = "c99";
      else if (o.standard == "c18")
        o.standard = "c17";
      else if (o.standard == "gnu18")
        o.standard = "gnu17";
    } else if (a == "-ansi") {
      o.standard = cxx ? "c++98" : "c89";
    } else if (starts_with(a, "-O")) {
      std::string level = a.substr(2);
      o.optimize = level == "0"                                   ? 0
                   : level == "" || level == "1" || level == "g"  ? 1
                   : level == "2" || level == "s" || level == "z" ? 2
                                                                  : 3;
      o.optimize_size = level == "s" || level == "z";
      if (level == "fast")
        c.insert(c.end(), {"-O3", "-ffast-math"});
      else if (level == "g")
        c.push_back("-O1");
      else
        c.push_back(level.empty() ? "-O1" : a);
    } else if (starts_with(a, "-g")) {
      std::string rest = a.substr(2);
      if (rest == "split-dwarf") split_dwarf = true;
      if (rest == "no-split-dwarf") split_dwarf = false;
      if (rest == "0")
        debug = false;
      else if (starts_with(rest, "dwarf-"))
        debug = true, dwarf = atoi(rest.c_str() + 6);
      else if (rest == "1")
        debug = true, debug_kind = "-debug-info-kind=line-tables-only";
      else
        debug = true;
    } else if (a == "-w" || a == "-pedantic" || a == "-pedantic-errors" || starts_with(a, "-W")) {
      if (!starts_with(a, "-Wp,") && !starts_with(a, "-Wa,")) c.push_back(warning_spelling(a));
      if (a == "-Wno-deprecated") no_deprecated = true;
      if (a == "-Wdeprecated") no_deprecated = false;
      if (a == "-Wdate-time" || a == "-Werror=date-time") o.warn_date_time = true;
      if (a == "-Wno-date-time") o.warn_date_time = false;
      if (a == "-Werror" || a == "-Werror=date-time") o.date_time_error = true;
      if (a == "-Wno-error=date-time") o.date_time_error = false;
      if (a == "-Werror" || a == "-Wno-error") o.warnings_are_errors = a == "-Werror";
      if (a == "-w") o.inhibit_warnings = true;
      if (a == "-pedantic-errors") o.pedantic_errors = true;
    } else if (starts_with(a, "-f")) {
      if (a == "-fpic" || a == "-fpie") pic = std::max(pic, 1);
      if (a == "-fPIC" || a == "-fPIE") pic = 2;
      if (a == "-fpie" || a == "-fPIE") pie = true;
      if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE") pic = 0, pie = false;
      if (a == "-fpreprocessed") o.preprocessed = true;
      if (a == "-fexceptions") exceptions = true;
      if (a == "-fno-exceptions") exceptions = false;
      if (a == "-fasynchronous-unwind-tables") unwind = true;
      if (a == "-fno-asynchronous-unwind-tables") unwind = false;
      if (a == "-fsigned-char" || a == "-fno-unsigned-char") o.signed_char = true;
      if (a == "-funsigned-char" || a == "-fno-signed-char") o.signed_char = false;
      if (a == "-fmath-errno") o.math_errno = true;
      if (a == "-fno-math-errno" || a == "-ffast-math") o.math_errno = false;
      if (equal_or_prefixed(a, "-fdiagnostics-color") || a == "-fno-diagnostics-color") {
        std::string when = a.size() > 20 ? a.substr(20) : a == "-fdiagnostics-color" ? "always" : "never";
        o.color = when == "always" || (when == "auto" && isatty(2));
      }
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
      if (known) continue;
      if (starts_with(a, "-fvisibility=")) {
        c.insert(c.end(), {"-fvisibility", a.substr(13)});
      } else if (starts_with(a, "-ffile-prefix-map=")) {
        o.file_prefix_maps.push_back(a.substr(18));
        c.insert(c.end(), {"-fdebug-prefix-map=" + a.substr(18), "-fmacro-prefix-map=" + a.substr(18)});
      } else if (starts_with(a, "-fmax-errors=")) {
        c.insert(c.end(), {"-ferror-limit", a.substr(13)});
      } else if (starts_with(a, "-fdump-") || starts_with(a, "-fcompare-debug") ||
                 equal_or_prefixed(a, "-fdiagnostics-color") || starts_with(a, "-fno-diagnostics-show") ||
                 starts_with(a, "-fuse-ld=") || starts_with(a, "-frandom-seed")) {
        // What the driver's own compiler writes or shows: clang's has
        // nothing of theirs. The linker choice reaches every command of a
        // build through %{f*}; only the link line acts on it. Nothing clang
        // writes depends on a random seed, so a build's -frandom-seed (and
        // the one -fcompare-debug adds) asks nothing of it.
      } else {
        unsupported = "the option '" + a + "' is not supported by this compiler";
      }
    } else if (starts_with(a, "-march=")) {
      architecture = a.substr(7);
      from_cpu = false;
    } else if (starts_with(a, "-mcpu=")) {
      // The CPU as an architecture with extensions, as the assembler is
      // given it.
      std::string value = a.substr(6);
      if (!known_cpu(value)) {
        o.refusal = "unknown value '" + value + "' for -mcpu";
      } else {
        cpu_architecture = driver_core::rewrite_cpu_name(value.c_str());
        cpu_name = value.substr(0, value.find('+'));
        if (architecture.empty() || from_cpu) architecture = cpu_architecture, from_cpu = true;
      }
    } else if (starts_with(a, "-mtune=")) {
      o.tune_cpu = a.substr(7);
    } else if (a == "-mgeneral-regs-only") {
      general_regs_only = true;
    } else if (a == "-mstrict-align") {
      c.insert(c.end(), {"-target-feature", "+strict-align"});
    } else if (a == "-momit-leaf-frame-pointer") {
      leaf_frame = false;
    } else if (a == "-mno-omit-leaf-frame-pointer") {
      leaf_frame = true;
    } else if (a == "-mfix-cortex-a53-835769" || a == "-mno-fix-cortex-a53-835769") {
      fix_835769 = a[2] == 'f';
    } else if (starts_with(a, "-mcmodel=")) {
      std::string model = a.substr(9);
      if (model == "tiny" || model == "small" || model == "large")
        c.push_back(a);
      else
        o.refusal = "unknown value '" + model + "' for -mcmodel";
    } else if (starts_with(a, "-mbranch-protection=")) {
      std::string problem = branch_protection(a.substr(20), c);
      if (!problem.empty()) o.refusal = problem;
    } else if (a == "-mbig-endian" || a == "-mabi=ilp32") {
      o.refusal = "the option '" + a + "' is not supported by this compiler (its target is little-endian LP64)";
    } else if (starts_with(a, "-m")) {
      unsupported = "the option '" + a + "' is not supported by this compiler";
    } else if (a == "-") {
      o.input.clear();
    } else if (a[0] != '-') {
      o.input = a;
    }
    // Other driver-internal options (-dD, -P, -C and the like) are not
    // passed to clang: it would refuse them.
  }
  if (o.output == "-") o.output.clear();
  if (o.refusal.empty() && !unsupported.empty() && (cxx || !o.preprocess_only)) o.refusal = unsupported;
  if (o.refusal.empty()) {
    std::string problem = architecture_features(architecture.empty() ? "armv8-a" : architecture, o.features);
    if (!problem.empty()) o.refusal = problem;
  }
  if (general_regs_only) o.features.insert(o.features.end(), {"-fp-armv8", "-neon", "-crypto"});
  if (fix_835769) o.features.push_back("+fix-cortex-a53-835769");
  // -mcpu tunes for the CPU too (a big.LITTLE pair for its big core).
  if (o.tune_cpu.empty()) o.tune_cpu = cpu_name;
  if (o.tune_cpu.find('.') != std::string::npos) o.tune_cpu = o.tune_cpu.substr(0, o.tune_cpu.find('.'));
  if (!o.tune_cpu.empty()) {
    bool tunable = false;
    for (const char* t : tunable_cpus) tunable = tunable || o.tune_cpu == t;
    if (!tunable) o.tune_cpu.clear();
  }
  if (leaf_frame) c.push_back("-mframe-pointer=all");
  if (o.math_errno) c.push_back("-fmath-errno");
  // C reaches the compiler proper as preprocessed text, where it cannot
  // tell a macro's expansion from what the user wrote: the warnings it
  // leaves out inside expansions are left out (after the line's own -W
  // options, which would otherwise turn them on again).
  if (!cxx)
    for (const char* w : macro_blind_warnings) c.push_back(std::string("-Wno-") + w);
  // A warning the compiler proper does not know (the driver's table has
  // some of its own) is dropped, not reported on every file.
  c.push_back("-Wno-unknown-warning-option");
  // C++'s deprecated headers and features are announced by this macro.
  if (cxx && !no_deprecated) c.push_back("-fdeprecated-macro");
  if (o.color) c.push_back("-fcolor-diagnostics");
  if (debug) c.insert(c.end(), {debug_kind, "-dwarf-version=" + std::to_string(dwarf)});
  // The debugging information apart, in sections the driver's kelvane
  // moves to BASE.dwo after the assembler.
  if (debug && split_dwarf && !auxbase.empty()) c.insert(c.end(), {"-split-dwarf-file", auxbase + ".dwo"});
  if (pic) {
    c.insert(c.end(), {"-mrelocation-model", "pic", "-pic-level", std::to_string(pic)});
    if (pie) c.push_back("-pic-is-pie");
  } else {
    c.insert(c.end(), {"-mrelocation-model", "static"});
  }
  if (exceptions && cxx) c.insert(c.end(), {"-fcxx-exceptions", "-fexceptions"});
  if (exceptions || unwind) c.push_back("-funwind-tables=2");
  // Code that writes its own CFI directives in inline assembly asks this
  // macro whether the compiler emits them (it does for unwind tables and
  // for debugging information alike).
  if (exceptions || unwind || debug) o.macros.insert(o.macros.begin(), {true, "__GCC_HAVE_DWARF2_CFI_ASM=1"});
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
