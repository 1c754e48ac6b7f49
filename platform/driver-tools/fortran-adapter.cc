// The Fortran driver's compiler proper, fkern1: the command line the
// Fortran specs write, spelled again for flang's compiler proper (-fc1),
// which then replaces this process. flang preprocesses the sources itself
// (-cpp), reads and writes the module files, and writes the assembler
// text that the driver's assembler step reads.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/driver-tools/compiler-help.h"
#include "platform/driver-tools/tool-exec.h"

using namespace driver_tools;

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -f options flang's compiler proper takes as they are, and the prefixes
// of those that carry a value after '='.
const char* const f_passed[] = {
    "-ffixed-form",
    "-ffree-form",
    "-fdefault-real-8",
    "-fdefault-integer-8",
    "-fdefault-double-8",
    "-fimplicit-none",
    "-fbackslash",
    "-fno-automatic",
    "-fxor-operator",
    "-flarge-sizes",
    "-flogical-abbreviations",
    "-falternative-parameter-statement",
    "-ffast-math",
    "-fno-signed-zeros",
    "-freciprocal-math",
    "-fapprox-func",
    "-fsyntax-only",
};
const char* const f_passed_values[] = {"-fconvert=", "-ffp-contract=", "-ffixed-line-length=", "-finput-charset="};

// -f options with no meaning for flang's code here: the driver's own
// (dumps, the debug comparison, diagnostics layout), choices flang makes
// itself (unwind tables, frame pointers, stack protection and stack
// probing, the identification), or file-name maps for the debugging
// information flang does not write (Debian's FFLAGS carry one on every
// build, and flang's compiler proper refuses it), and the linker choice,
// which only the link line acts on; nothing flang writes depends on a
// random seed.
const char* const f_dropped_prefixes[] = {
    "-fdump-",
    "-fcompare-debug",
    "-fdiagnostics-",
    "-fno-diagnostics-",
    "-fworking-directory",
    "-fno-working-directory",
    "-fexceptions",
    "-fno-exceptions",
    "-funwind-tables",
    "-fno-unwind-tables",
    "-fomit-frame-pointer",
    "-fno-omit-frame-pointer",
    "-fno-ident",
    "-fident",
    "-fverbose-asm",
    "-fno-verbose-asm",
    "-fpch-preprocess",
    "-fpreprocessed",
    "-fcommon",
    "-fno-common",
    "-fstack-clash-protection",
    "-fno-stack-clash-protection",
    "-ffile-prefix-map=",
    "-fuse-ld=",
    "-frandom-seed",
};

bool one_of(const std::string& a, const char* const* list, size_t count, bool prefix) {
  for (size_t i = 0; i < count; ++i)
    if (prefix ? starts_with(a, list[i]) : a == list[i]) return true;
  return false;
}

struct fortran_line {
  std::string input;  // empty: standard input
  std::string output;
  bool have_output = false;
  bool preprocess = false;                // -prepx=FILE: flang runs its preprocessor
  int syntax_only_count = 0;              // -fsyntax-only, as often as the specs wrote it
  std::vector<std::string> compile;       // flang -fc1's spelling
  std::vector<std::string> preprocessor;  // -D, -U, -I, -P
  int pic = 0;
  bool pie = false;
  bool unwind_tables = true;  // -f[no-]asynchronous-unwind-tables
  std::string refusal;
};

fortran_line read_line(int argc, char** argv) {
  fortran_line l;
  bool input_seen = false;
  auto next = [&](int& i) -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
  auto refuse = [&](const std::string& why) {
    if (l.refusal.empty()) l.refusal = why;
  };
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-quiet" || a == "-mlittle-endian" || a == "-mabi=lp64" || a == "-v" || a == "-version" ||
        a == "-nostdinc" || a == "-undef" || a == "-save-temps" || starts_with(a, "-save-temps=")) {
      continue;
    } else if (a == "-dumpbase" || a == "-auxbase" || a == "-auxbase-strip" || a == "-iprefix" || a == "-dumpdir") {
      next(i);
    } else if (starts_with(a, "-auxbase") || starts_with(a, "-d")) {
      // The driver's dump switches (-dD, -dM and the like) and names.
      continue;
    } else if (starts_with(a, "-prepx=") || a == "-prepx") {
      l.preprocess = true;
    } else if (a == "-o") {
      l.output = next(i);
      l.have_output = true;
    } else if (a == "-D" || a == "-U") {
      l.preprocessor.insert(l.preprocessor.end(), {a, next(i)});
    } else if (starts_with(a, "-D") || starts_with(a, "-U")) {
      l.preprocessor.insert(l.preprocessor.end(), {a.substr(0, 2), a.substr(2)});
    } else if (a == "-I" || a == "-iquote" || a == "-isystem" || a == "-idirafter") {
      // flang has one list of directories, for INCLUDE lines, #include
      // and module files alike.
      l.preprocessor.insert(l.preprocessor.end(), {"-I", next(i)});
    } else if (starts_with(a, "-I")) {
      l.preprocessor.insert(l.preprocessor.end(), {"-I", a.substr(2)});
    } else if (a == "-P") {
      l.preprocessor.push_back(a);
    } else if (a == "-C" || a == "-CC" || a == "-H") {
      continue;
    } else if (a == "-J" || (starts_with(a, "-J") && a.size() > 2)) {
      std::string dir = a == "-J" ? next(i) : a.substr(2);
      l.compile.insert(l.compile.end(), {"-module-dir", dir});
    } else if (a == "-fintrinsic-modules-path") {
      // The driver names its own directory of intrinsic modules when it
      // has one; flang otherwise finds those it was built with.
      std::string dir = next(i);
      if (is_directory(dir)) l.compile.insert(l.compile.end(), {"-fintrinsic-modules-path", dir});
    } else if (a == "-M" || a == "-MM" || a == "-MD" || a == "-MMD" || a == "-MF" || a == "-MG" || a == "-MP" ||
               a == "-MT" || a == "-MQ") {
      refuse("dependency output (" + a + ") is not supported for Fortran");
      if (a == "-MD" || a == "-MMD" || a == "-MF" || a == "-MT" || a == "-MQ") next(i);
    } else if (a == "-include") {
      refuse("-include is not supported for Fortran");
      next(i);
    } else if (a == "-flto" || starts_with(a, "-flto=")) {
      refuse("link-time optimisation is not supported by this compiler");
    } else if (a == "-fopenmp" || a == "-fopenacc") {
      // Their code calls a runtime this toolchain does not have.
      refuse("OpenMP and OpenACC ('" + a + "') are not supported by this compiler");
    } else if (starts_with(a, "-O")) {
      std::string level = a.substr(2);
      if (level == "fast")
        l.compile.insert(l.compile.end(), {"-O3", "-ffast-math"});
      else if (level == "" || level == "g" || level == "1")
        l.compile.push_back("-O1");
      else if (level == "s" || level == "z" || level == "2")
        l.compile.push_back("-O2");
      else if (level == "0")
        l.compile.push_back("-O0");
      else
        l.compile.push_back("-O3");
    } else if (starts_with(a, "-g")) {
      // flang's compiler proper writes no debugging information yet: the
      // code is the same as without -g.
      continue;
    } else if (a == "-Werror") {
      l.compile.push_back(a);
    } else if (a == "-w" || starts_with(a, "-W")) {
      // flang has no warning switches of its own beyond -Werror.
      continue;
    } else if (a == "-pedantic" || a == "-pedantic-errors") {
      l.compile.push_back("-pedantic");
    } else if (starts_with(a, "-std=")) {
      // flang checks against one standard, Fortran 2018; the older ones
      // and the extended dialects are its default.
      if (a == "-std=f2018") l.compile.push_back(a);
    } else if (starts_with(a, "-f")) {
      if (a == "-fpic" || a == "-fpie")
        l.pic = std::max(l.pic, 1);
      else if (a == "-fPIC" || a == "-fPIE")
        l.pic = 2;
      else if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE")
        l.pic = 0, l.pie = false;
      if (a == "-fpie" || a == "-fPIE") l.pie = true;
      if (a == "-fsyntax-only") ++l.syntax_only_count;
      bool relocation = a == "-fpic" || a == "-fPIC" || a == "-fpie" || a == "-fPIE" || a == "-fno-pic" ||
                        a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE";
      if (a == "-fasynchronous-unwind-tables" || a == "-fno-asynchronous-unwind-tables") {
        l.unwind_tables = a[2] != 'n';
      } else if (relocation || a == "-fsyntax-only") {
        // settled below
      } else if (starts_with(a, "-ffixed-line-length-")) {
        l.compile.push_back("-ffixed-line-length=" + a.substr(20));
      } else if (a == "-fdiagnostics-color=always" || a == "-fdiagnostics-color") {
        l.compile.push_back("-fcolor-diagnostics");
      } else if (one_of(a, f_passed, std::size(f_passed), false) ||
                 one_of(a, f_passed_values, std::size(f_passed_values), true)) {
        l.compile.push_back(a);
      } else if (!one_of(a, f_dropped_prefixes, std::size(f_dropped_prefixes), true) &&
                 !starts_with(a, "-fstack-protector") && a != "-fno-stack-protector") {
        refuse("option '" + a + "' is not supported for Fortran");
      }
    } else if (starts_with(a, "-m")) {
      // The target is fixed; the CPU choice is the assembler's features.
      continue;
    } else if (a == "-") {
      if (!input_seen) l.input.clear();
      input_seen = true;
    } else if (!a.empty() && a[0] != '-') {
      // The preprocessing specs name the input a second time.
      if (!input_seen)
        l.input = a;
      else if (a != l.input)
        refuse("more than one input file: " + l.input + " and " + a);
      input_seen = true;
    } else if (!a.empty()) {
      refuse("option '" + a + "' is not supported for Fortran");
    }
  }
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = print_requested_option_help(argc, argv, "fkern1", "Fortran"); status >= 0) return status;
  fortran_line l = read_line(argc - 1, argv + 1);
  if (!l.refusal.empty()) {
    fprintf(stderr, "fkern1: error: %s\n", l.refusal.c_str());
    return 1;
  }
  if (FLANG_PATH[0] == 0) {
    fprintf(stderr,
            "fkern1: error: no Fortran compiler proper (flang-new-16) was found when this toolchain was built\n");
    return 1;
  }
  // Under -E (and -M/-MM, refused above) the preprocessing specs add one
  // -fsyntax-only of their own; a user's -fsyntax-only comes twice, once
  // with the preprocessor's options and once with the compiler's.
  bool preprocess_only = l.preprocess && l.syntax_only_count % 2 == 1;
  bool syntax_only = !preprocess_only && l.syntax_only_count > 0;
  std::vector<std::string> c = {FLANG_PATH, "-fc1", "-triple", "aarch64-unknown-linux-gnu"};
  c.push_back(preprocess_only ? "-E" : syntax_only ? "-fsyntax-only" : "-S");
  if (!preprocess_only && !syntax_only) {
    c.insert(c.end(), {"-target-cpu", "generic", "-target-feature", "+neon"});
    // Unwind tables are the platform's default: flang's compiler proper
    // writes them for every function it does not find to be free of
    // unwinding, and the optimiser's finding so is what is turned off.
    if (l.unwind_tables) c.insert(c.end(), {"-mllvm", "--disable-nounwind-inference"});
    if (l.pic) {
      c.insert(c.end(), {"-mrelocation-model", "pic", "-pic-level", std::to_string(l.pic)});
      if (l.pie) c.push_back("-pic-is-pie");
    } else {
      c.insert(c.end(), {"-mrelocation-model", "static"});
    }
  }
  c.push_back(l.preprocess ? "-cpp" : "-nocpp");
  c.insert(c.end(), l.preprocessor.begin(), l.preprocessor.end());
  c.insert(c.end(), l.compile.begin(), l.compile.end());
  if (!syntax_only) {
    std::string output = l.have_output ? l.output : preprocess_only ? "-" : "";
    if (output.empty()) {
      // The compiler's default, the input's base name with .s.
      std::string base = l.input.empty() ? "-" : l.input.substr(l.input.rfind('/') + 1);
      output = base.substr(0, base.rfind('.')) + ".s";
    }
    c.insert(c.end(), {"-o", output});
  }
  if (l.input.empty()) {
    c.insert(c.end(), {"-x", l.preprocess ? "f95-cpp-input" : "f95", "-"});
  } else {
    c.push_back(l.input);
  }
  return exec_program("fkern1", c);
}
