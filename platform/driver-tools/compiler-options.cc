#include "platform/driver-tools/compiler-options.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/driver-tools/tool-exec.h"

namespace driver_tools {

namespace {

// -f options whose clang -cc1 spelling differs, or that the adapters
// settle themselves (the relocation model, exceptions, unwind tables).
struct f_spelling {
  const char* option;
  const char* cc1;  // null: dropped
};
const f_spelling f_spellings[] = {
    {"-fpic", nullptr}, {"-fPIC", nullptr}, {"-fpie", nullptr}, {"-fPIE", nullptr}, {"-fno-pic", nullptr},
    {"-fno-PIC", nullptr}, {"-fno-pie", nullptr}, {"-fno-PIE", nullptr},
    {"-fexceptions", nullptr}, {"-fno-exceptions", nullptr},
    {"-funwind-tables", nullptr}, {"-fasynchronous-unwind-tables", nullptr},
    {"-fno-unwind-tables", nullptr}, {"-fno-asynchronous-unwind-tables", nullptr},
    {"-fomit-frame-pointer", "-mframe-pointer=none"}, {"-fno-omit-frame-pointer", "-mframe-pointer=all"},
    {"-fstack-protector", "-stack-protector=1"}, {"-fstack-protector-strong", "-stack-protector=2"},
    {"-fstack-protector-all", "-stack-protector=3"}, {"-fno-stack-protector", nullptr},
    {"-fno-common", nullptr}, {"-fcommon", "-fcommon"}, {"-fno-strict-aliasing", "-relaxed-aliasing"},
    {"-fstrict-aliasing", nullptr}, {"-fno-builtin", "-fno-builtin"}, {"-fwrapv", "-fwrapv"},
    {"-fno-inline", "-fno-inline"}, {"-fverbose-asm", nullptr}, {"-fpreprocessed", nullptr},
    {"-fno-ident", nullptr}, {"-fdiagnostics-color", nullptr}, {"-fno-diagnostics-color", nullptr},
};

bool equal_or_prefixed(const std::string& a, const char* name) {
  return a == name || starts_with(a, (std::string(name) + "=").c_str());
}

}  // namespace

compiler_options read_compiler_options(int argc, char** argv, bool cxx) {
  compiler_options o;
  o.cxx = cxx;
  int& pic = o.pic;  // 0 none, 1 -fpic, 2 -fPIC
  bool& pie = o.pie;
  bool exceptions = cxx, unwind = false, debug = false;
  int dwarf = 4;
  const char* debug_kind = "-debug-info-kind=constructor";
  std::vector<std::string>& c = o.compile;
  auto next = [&](int& i) -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-quiet" || a == "-mlittle-endian" || a == "-mabi=lp64" || a == "-v" || a == "-version") continue;
    if (a == "-dumpbase") {
      o.dumpbase = next(i);
    } else if (a == "-auxbase" || a == "-auxbase-strip" || a == "-iprefix" || a == "-dumpdir") {
      next(i);
    } else if (starts_with(a, "-auxbase")) {
      continue;
    } else if (a == "-flto" || starts_with(a, "-flto=")) {
      o.refusal = "link-time optimisation is not supported by this compiler";
    } else if (a == "-E") {
      o.preprocess_only = true;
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
    } else if (a == "-I" || a == "-iquote" || a == "-isystem" || a == "-idirafter") {
      (a == "-I" ? o.bracket_dirs : a == "-iquote" ? o.quote_dirs : a == "-isystem" ? o.system_dirs : o.after_dirs)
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
    } else if (starts_with(a, "-std=")) {
      // The drivers' own dialects ("corvid" and its versions) are the
      // standards with extensions: clang's gnu ones.
      o.standard = a.substr(5);
      if (o.standard == "corvid") o.standard = "gnu11";
      else if (starts_with(o.standard, "corvid")) o.standard = "gnu" + o.standard.substr(6);
      else if (o.standard == "iso9899:199x") o.standard = "c99";
    } else if (a == "-ansi") {
      o.standard = cxx ? "c++98" : "c89";
    } else if (starts_with(a, "-O")) {
      std::string level = a.substr(2);
      o.optimize = level == "0" ? 0 : level == "" || level == "1" || level == "g" ? 1 : level == "2" || level == "s" || level == "z" ? 2 : 3;
      o.optimize_size = level == "s" || level == "z";
      if (level == "fast") c.insert(c.end(), {"-O3", "-ffast-math"});
      else if (level == "g") c.push_back("-O1");
      else c.push_back(level.empty() ? "-O1" : a);
    } else if (starts_with(a, "-g")) {
      std::string rest = a.substr(2);
      if (rest == "0") debug = false;
      else if (starts_with(rest, "dwarf-")) debug = true, dwarf = atoi(rest.c_str() + 6);
      else if (rest == "1") debug = true, debug_kind = "-debug-info-kind=line-tables-only";
      else debug = true;
    } else if (a == "-w" || a == "-pedantic" || a == "-pedantic-errors" || starts_with(a, "-W")) {
      if (!starts_with(a, "-Wp,") && !starts_with(a, "-Wa,")) c.push_back(a == "-pedantic" ? "-pedantic" : a);
    } else if (starts_with(a, "-f")) {
      if (a == "-fpic" || a == "-fpie") pic = std::max(pic, 1);
      if (a == "-fPIC" || a == "-fPIE") pic = 2;
      if (a == "-fpie" || a == "-fPIE") pie = true;
      if (a == "-fno-pic" || a == "-fno-PIC" || a == "-fno-pie" || a == "-fno-PIE") pic = 0, pie = false;
      if (a == "-fpreprocessed") o.preprocessed = true;
      if (a == "-fexceptions") exceptions = true;
      if (a == "-fno-exceptions") exceptions = false;
      if (a == "-funwind-tables" || a == "-fasynchronous-unwind-tables") unwind = true;
      if (a == "-fno-unwind-tables" || a == "-fno-asynchronous-unwind-tables") unwind = false;
      bool known = false;
      for (const f_spelling& s : f_spellings)
        if (a == s.option) {
          known = true;
          if (s.cc1) c.push_back(s.cc1);
        }
      // -fdump-, -fcompare-debug and the like tell the driver's own
      // compiler what to write; clang's has nothing of theirs.
      if (!known && !starts_with(a, "-fdump-") && !starts_with(a, "-fcompare-debug") &&
          !equal_or_prefixed(a, "-fdiagnostics-color") && !starts_with(a, "-fno-diagnostics-show"))
        c.push_back(a);
    } else if (starts_with(a, "-mcpu=") || starts_with(a, "-march=") || starts_with(a, "-mtune=") ||
               starts_with(a, "-m")) {
      // The target is fixed; the CPU choice is the assembler's features.
      continue;
    } else if (a == "-") {
      o.input.clear();
    } else if (a[0] != '-') {
      o.input = a;
    }
    // Other driver-internal options (-dD, -P, -C and the like) are not
    // passed to clang: it would refuse them.
  }
  if (o.output == "-") o.output.clear();
  if (debug) c.insert(c.end(), {debug_kind, "-dwarf-version=" + std::to_string(dwarf)});
  if (pic) {
    c.insert(c.end(), {"-mrelocation-model", "pic", "-pic-level", std::to_string(pic)});
    if (pie) c.push_back("-pic-is-pie");
  } else {
    c.insert(c.end(), {"-mrelocation-model", "static"});
  }
  if (exceptions && cxx) c.insert(c.end(), {"-fcxx-exceptions", "-fexceptions"});
  if (exceptions || unwind) c.push_back("-funwind-tables=2");
  return o;
}

std::vector<std::string> cc1_command(const compiler_options& o, const char* clang, const std::string& input,
                                     const char* language, const std::vector<std::string>& system_dirs) {
  std::vector<std::string> c = {clang, "-cc1", "-triple", "aarch64-unknown-linux-gnu",
                                o.preprocess_only ? "-E" : "-S", "-target-cpu", "generic", "-target-feature",
                                "+neon", "-target-abi", "aapcs", "-fgnuc-version=4.2.1", "-mframe-pointer=non-leaf",
                                "-fno-signed-char"};
  c.insert(c.end(), o.compile.begin(), o.compile.end());
  if (!o.standard.empty()) c.push_back("-std=" + o.standard);
  c.insert(c.end(), {"-o", o.output.empty() ? "-" : o.output, "-x", language});
  for (const std::string& d : system_dirs) c.insert(c.end(), {"-internal-isystem", d});
  c.push_back(input.empty() ? "-" : input);
  return c;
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

int run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  for (const std::string& a : argv) vector.push_back(const_cast<char*>(a.c_str()));
  vector.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "cannot run %s: %s\n", vector[0], strerror(errno));
    return 1;
  }
  if (pid == 0) {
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
