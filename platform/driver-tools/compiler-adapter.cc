// The drivers' compilers proper, ckern1 (C) and ckern1plus (C++). The C
// compiler preprocesses with this project's preprocessor and hands the
// text, with its line markers and the pragmas it leaves alone, to clang's
// compiler proper as preprocessed input; the C++ compiler hands the source
// to clang's compiler proper directly, since the C++ front end answers its
// own feature queries (__has_include of its library, __cpp_* macros). A
// precompiled header is that front end's own form: a C header compiled to
// one, and a C source that includes one, go to it directly too.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/driver-tools/c-preprocess.h"
#include "platform/driver-tools/compiler-help.h"
#include "platform/driver-tools/compiler-options.h"
#include "platform/driver-tools/tool-exec.h"
#include "utility/temp-files.h"
#include "utility/checksum.h"

using namespace driver_tools;

namespace {

// The dependency options in clang -cc1's spelling.
void add_dependency_options(const compiler_options& o, std::vector<std::string>& command) {
  if (!o.deps) return;
  std::string file = o.deps_file.empty() ? (o.deps_is_output ? (o.output.empty() ? "-" : o.output) : "") : o.deps_file;
  if (file.empty()) return;
  command.insert(command.end(), {"-dependency-file", file});
  if (!o.deps_user_only) command.push_back("-sys-header-deps");
  if (o.deps_phony) command.push_back("-MP");
  for (const auto& [target, quoted] : o.deps_targets) command.insert(command.end(), {"-MT", target});
  if (o.deps_targets.empty()) {
    std::string base = o.input.empty() ? "-" : o.input.substr(o.input.rfind('/') + 1);
    command.insert(command.end(), {"-MT", base.substr(0, base.rfind('.')) + ".o"});
  }
}

// The file the preprocessed text is kept in under -save-temps: the base
// name the driver gave, with .i.
std::string kept_name(const compiler_options& o) {
  std::string base = o.dumpbase.empty() ? o.input : o.dumpbase;
  base = base.substr(base.rfind('/') + 1);
  size_t dot = base.rfind('.');
  return (dot == std::string::npos ? base : base.substr(0, dot)) + ".i";
}

// The temporary preprocessed file, removed when a signal ends the run
// (an interrupt reaches the compiler and this process alike).
char temporary_text[4096];

void remove_temporary(int signal_number) {
  if (temporary_text[0]) unlink(temporary_text);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The same when a fatal error ends the preprocessing.
void remove_temporary_at_exit() {
  if (temporary_text[0]) unlink(temporary_text);
}

// Whether O asks for DWARF 5, whose line table names its files with MD5
// checksums.
bool dwarf5(const compiler_options& o) {
  for (const std::string& a : o.compile)
    if (a == "-dwarf-version=5") return true;
  return false;
}

// The assembler text TEXT with each file of the line table checksummed
// as its file on disk. Compiled from preprocessed text, the line table has
// a checksum for its root only (the files known from line markers have
// none); the assembler reports the mix on every compile. TEXT as it is when a file cannot be
// read or a name is not plain.
std::string with_checksums(const std::string& text) {
  std::string out, root;
  out.reserve(text.size() + 512);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    if (line.compare(0, 7, "\t.file\t") != 0 || line.size() < 8 || !isdigit(static_cast<unsigned char>(line[7]))) {
      out += line;
      continue;
    }
    // \t.file\tN "DIR" "NAME" [md5 0xHEX], or N "NAME" in the root's
    // directory.
    std::vector<std::string> names;
    size_t at = line.find('"');
    size_t kept_end = std::string::npos;
    while (at != std::string::npos && at < line.size() && line[at] == '"') {
      size_t close = line.find('"', at + 1);
      if (close == std::string::npos) return text;
      std::string name = line.substr(at + 1, close - at - 1);
      if (name.find('\\') != std::string::npos) return text;
      names.push_back(name);
      kept_end = close + 1;
      at = close + 1 < line.size() && line[close + 1] == ' ' ? close + 2 : std::string::npos;
    }
    std::string rest = kept_end == std::string::npos ? "" : line.substr(kept_end);
    if (names.empty() || names.size() > 2 || (rest != "\n" && rest.compare(0, 7, " md5 0x") != 0)) return text;
    // The root (the compile unit's own entry) keeps the checksum the
    // compiler gave, that of the text it read: were it the source's, the
    // source's own entry, which the code's locations name, would be taken
    // for the root and left without a number.
    if (line.compare(7, 2, "0 ") == 0) {
      if (names.size() == 2) root = names[0];
      out += line;
      continue;
    }
    std::string dir = names.size() == 2 ? names[0] : root, name = names.back();
    std::string path = !name.empty() && name[0] == '/' ? name : dir + "/" + name;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    unsigned char digest[16];
    int failed = md5_of_stream(f, digest);
    fclose(f);
    if (failed) return text;
    char hex[40];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    out += line.substr(0, kept_end) + " md5 0x" + hex + "\n";
  }
  return out;
}

// Rewrites the assembler text at PATH with checksums into DESTINATION,
// standard output when that is empty; false, after NAME's message naming
// the file that failed (PATH may be a temporary: DESTINATION is then the
// one the user named), when it cannot be read or written.
bool add_checksums(const std::string& path, const std::string& destination, const char* name) {
  std::string text;
  FILE* in = fopen(path.c_str(), "rb");
  bool ok = in != nullptr;
  char buffer[65536];
  size_t n;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  if (in) ok = !ferror(in) && fclose(in) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "%s: cannot read %s: %s\n", name, path.c_str(), strerror(errno));
    return false;
  }
  text = with_checksums(text);
  FILE* out = destination.empty() ? stdout : fopen(destination.c_str(), "wb");
  ok = out && fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out) ok = (destination.empty() ? fflush(out) : fclose(out)) == 0 && ok;
  if (!ok)
    fprintf(stderr, "%s: cannot write %s: %s\n", name, destination.empty() ? "standard output" : destination.c_str(),
            strerror(errno));
  return ok;
}

// Whether the assembler text can be written to OUTPUT and read back from
// it: a FIFO or a device gives nothing back (a FIFO would block the read),
// so such an output, like standard output, gets the text through a
// temporary file and is written once, in place.
bool reads_back(const std::string& output) {
  struct stat st;
  return !output.empty() && (stat(output.c_str(), &st) != 0 || S_ISREG(st.st_mode));
}

// A new empty file with SUFFIX in the drivers' temporary directory (the
// first usable of TMPDIR, TMP, TEMP and the fixed ones); "" after saying
// why none could be made.
std::string temporary_file(const char* suffix, const char* name) {
  std::string pattern = std::string(choose_temp_dir()) + "ckern1XXXXXX" + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  int fd = mkstemps(buffer.data(), int(strlen(suffix)));
  if (fd < 0) {
    fprintf(stderr, "%s: cannot create a temporary file: %s\n", name, strerror(errno));
    return "";
  }
  close(fd);
  return buffer.data();
}

// Runs COMMAND, which compiles to assembler text in O's output, and
// waits; under DWARF 5 the text's line table then gets a checksum for
// every file (the compiler proper leaves some out, and the assembler
// warns of the mix on every such compile). Standard output gets the text
// through a temporary file.
int compile_to_assembler(const compiler_options& o, std::vector<std::string> command, const char* name) {
  if (!dwarf5(o) || o.preprocess_only || !o.pch_output.empty()) return exec_program(name, command);
  std::string assembler = o.output;
  bool in_place = reads_back(o.output);
  if (!in_place) {
    assembler = temporary_file(".s", name);
    if (assembler.empty()) return 1;
    for (size_t i = 0; i + 1 < command.size(); ++i)
      if (command[i] == "-o") command[i + 1] = assembler;
  }
  int status = run_and_wait(command);
  if (status == 0 && !add_checksums(assembler, o.output, name)) status = 1;
  if (!in_place) unlink(assembler.c_str());
  if (status < 0) {
    signal(-status, SIG_DFL);
    raise(-status);
    return 1;
  }
  return status;
}

// The precompiled header beside an -include file, as the header compile
// names it; "" when there is none.
std::string precompiled_header(const std::string& include) {
  std::string pch = include + ".gch";
  struct stat st;
  return stat(pch.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? pch : "";
}

// The preprocessing options of O in clang -cc1's spelling: the macros, the
// directories, the files read first (an -include file with a precompiled
// header beside it as that header) and the comment, missing-header and
// verbose switches.
void add_preprocessor_options(const compiler_options& o, std::vector<std::string>& command) {
  for (const auto& [define, text] : o.macros) command.push_back((define ? "-D" : "-U") + text);
  for (const std::string& d : o.quote_dirs) command.insert(command.end(), {"-iquote", d});
  for (const std::string& d : o.bracket_dirs) command.insert(command.end(), {"-I", d});
  for (const std::string& d : o.system_dirs) command.insert(command.end(), {"-isystem", d});
  for (const std::string& d : o.after_dirs) command.insert(command.end(), {"-idirafter", d});
  for (const std::string& f : o.imacros) command.insert(command.end(), {"-imacros", f});
  for (const std::string& f : o.includes) {
    std::string pch = precompiled_header(f);
    if (pch.empty())
      command.insert(command.end(), {"-include", f});
    else
      command.insert(command.end(), {"-include-pch", pch});
  }
  if (o.keep_comments) command.push_back(o.keep_comments_in_macros ? "-CC" : "-C");
  // clang's compiler proper takes -MG as the whole answer even where the
  // compile goes on (-MD) and compiles the source without the header.
  if (o.deps_missing && o.deps_is_output) command.push_back("-MG");
  if (o.verbose) command.push_back("-v");
}

// Whether a C compile is one for clang's front end itself: a header
// compiled to a precompiled header, or a source that includes one, since
// only the front end reads and writes its precompiled form.
bool needs_front_end(const compiler_options& o) {
  if (!o.pch_output.empty()) return true;
  for (const std::string& f : o.includes)
    if (!precompiled_header(f).empty()) return true;
  return false;
}

// Hands the source to clang's compiler proper, which preprocesses it
// itself: always for C++ (LANGUAGE "c++"), and for C where a precompiled
// header is written or read.
int compile_with_front_end(compiler_options& o, const char* language, const char* header_language,
                           const std::vector<std::string>& dirs, const char* name) {
  bool preprocessed = o.preprocessed || (o.input.size() > 3 && o.input.compare(o.input.size() - 3, 3, ".ii") == 0);
  if (o.deps_is_output) {
    o.preprocess_only = true;
    std::vector<std::string> command = cc1_command(o, CLANG_PATH, o.input, language, dirs);
    // Only the rule is wanted: -Eonly runs the preprocessor and prints nothing.
    for (std::string& a : command)
      if (a == "-E") a = "-Eonly";
    add_preprocessor_options(o, command);
    add_dependency_options(o, command);
    return exec_program(name, command);
  }
  compiler_options line = o;
  if (!o.pch_output.empty()) line.output = o.pch_output;
  const char* as = !o.pch_output.empty() ? header_language
                   : preprocessed        ? (o.cxx ? "c++-cpp-output" : "cpp-output")
                                         : language;
  std::vector<std::string> command = cc1_command(line, CLANG_PATH, o.input, as, dirs);
  if (!o.pch_output.empty())
    for (std::string& a : command)
      if (a == "-S") a = "-emit-pch";
  add_preprocessor_options(o, command);
  if (o.preprocess_only && o.dump_macros) command.push_back("-dM");
  if (o.preprocess_only && o.dump_definitions) command.push_back("-dD");
  if (o.preprocess_only && o.no_line_markers) command.push_back("-P");
  add_dependency_options(o, command);
  return compile_to_assembler(o, command, name);
}

int compile_c(compiler_options& o) {
  const std::vector<std::string> dirs = split_path_list(C_SYSTEM_DIRS);
  if (needs_front_end(o)) return compile_with_front_end(o, "c", "c-header", dirs, "ckern1");
  if (o.preprocess_only) return preprocess_c(o, dirs, o.output);
  // Text already preprocessed (the second step of -save-temps) goes to
  // the compiler as it is.
  if (o.preprocessed) {
    std::vector<std::string> command = cc1_command(o, CLANG_PATH, o.input, "cpp-output", {});
    // The compile unit is the source's, which the driver gives as the
    // base name.
    if (!o.dumpbase.empty()) command.insert(command.end() - 1, {"-main-file-name", o.dumpbase});
    return compile_to_assembler(o, command, "ckern1");
  }
  std::string text;
  bool temporary = !o.save_temps;
  if (temporary) {
    text = temporary_file(".i", "ckern1");
    if (text.empty()) return 1;
    if (text.size() < sizeof temporary_text) {
      memcpy(temporary_text, text.c_str(), text.size() + 1);
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (signal(s, remove_temporary) == SIG_IGN) signal(s, SIG_IGN);
      atexit(remove_temporary_at_exit);
    }
  } else {
    text = kept_name(o);
  }
  int status = preprocess_c(o, dirs, text);
  if (status == 0) {
    // The text comes in on standard input, so that the compile unit is
    // named after the source file (as given) rather than the text's file.
    // Under DWARF 5 the text is written to a file first, whatever the
    // output, to checksum its files.
    bool checksums = dwarf5(o);
    std::string assembler = o.output;
    bool in_place = reads_back(o.output);
    if (checksums && !in_place) assembler = text + ".s";
    compiler_options line = o;
    line.output = assembler;
    std::vector<std::string> command = cc1_command(line, CLANG_PATH, "", "cpp-output", {});
    command.insert(command.end() - 1, {"-main-file-name", o.input.empty() ? "-" : o.input});
    status = run_and_wait(command, text);
    if (status == 0 && checksums && !add_checksums(assembler, o.output, "ckern1")) status = 1;
    if (checksums && !in_place) unlink(assembler.c_str());
  }
  if (temporary) unlink(text.c_str());
  temporary_text[0] = 0;
  // The compiler's death is this process's, so that the driver names it.
  if (status < 0) {
    signal(-status, SIG_DFL);
    raise(-status);
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef COMPILE_CXX
  const bool cxx = true;
  const char* name = "ckern1plus";
#else
  const bool cxx = false;
  const char* name = "ckern1";
#endif
  if (int status = print_requested_option_help(argc, argv, name, cxx ? "C++" : "C"); status >= 0) return status;
  compiler_options o = read_compiler_options(argc - 1, argv + 1, cxx);
  if (!o.refusal.empty()) {
    fprintf(stderr, "%s: error: %s\n", name, o.refusal.c_str());
    return 1;
  }
  // A header compile's output is its precompiled header: -o names only
  // the driver's temporary for the assembler text it never writes.
  std::string& named = o.pch_output.empty() ? o.output : o.pch_output;
  return driver_tools::run_with_output(named, [&](const std::string& output) {
    named = output;
    return cxx ? compile_with_front_end(o, "c++", "c++-header", split_path_list(CXX_SYSTEM_DIRS), name) : compile_c(o);
  });
}
