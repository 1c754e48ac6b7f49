// Implementation of the shared test helpers.
#include "tests/support/test-support.h"

#include "tests/support/targets.h"
#include "utility/checksum.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// Starts the programs the tests need and reads back what they produce. Commands end up in
// run_impl, which asks as_host_starts to route programs of the suite's own machine through an
// emulator when one is configured, then takes the exit status and both output streams from
// temporary files. The compile, link and directory helpers build argument lists on top of that,
// and Elf_file parses whole object files held in memory, checking the bounds of the numeric fields
// it reads. Directory settings are looked up in the environment at each call, while the emulator's
// words and the launcher scripts are made once per process and kept in function statics.
extern char** environ;

namespace test_support {

namespace {

// A variable set to the empty string counts as unset: TMPDIR= gives the fallback /tmp, not a path
// that starts at the root.
std::string env_or(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

bool executable(const std::string& p) { return access(p.c_str(), X_OK) == 0; }

// The result is for messages and the commands.txt log; run_impl executes the argument vector, not
// this text. An empty argument prints as '' so that it stays visible, and a quote closes the
// string, is escaped and reopens it: it's becomes 'it'\''s'.
std::string quote_command(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) {
    if (!s.empty()) s += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\n'\"\\$") == std::string::npos;
    if (plain) {
      s += a;
    } else {
      s += '\'';
      for (char c : a) {
        if (c == '\'')
          s += "'\\''";
        else
          s += c;
      }
      s += '\'';
    }
  }
  return s;
}

// Declared early because as_host_starts needs it; the definition stands in the later unnamed
// namespace, which is the same one within this source file.
std::string find_tool(const std::string& name);

// The ELF machine of the code this suite is built as: programs of the same
// build are those the emulator must start where the host is another.
#if defined(__aarch64__)
constexpr unsigned own_machine = 183;
#elif defined(__x86_64__)
constexpr unsigned own_machine = 62;
#elif defined(__i386__)
constexpr unsigned own_machine = 3;
#else
constexpr unsigned own_machine = 0;
#endif

// The ELF machine of the program at PATH, or 0 when it is not an ELF file.
unsigned elf_machine(const std::string& path) {
  // Twenty bytes reach just past e_machine at offsets 18 and 19, a place that is the same for
  // 32-bit and 64-bit files.
  unsigned char header[20];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, header, sizeof header);
  close(fd);
  // A file shorter than the header, such as a tiny script, counts as not ELF. The magic is split
  // into two literals because the E would otherwise be read as another hex digit of \x7f.
  if (n != static_cast<ssize_t>(sizeof header) || memcmp(header,
                                                         "\x7f"
                                                         "ELF",
                                                         4) != 0)
    return 0;
  // Byte 5 gives the byte order, 2 meaning big-endian. The bytes 00 16 of a big-endian s390x file
  // make 22, and b7 00 of a little-endian AArch64 file make 183.
  return header[5] == 2 ? unsigned(header[18]) << 8 | header[19] : unsigned(header[19]) << 8 | header[18];
}

// Writes at PATH a script that starts PROGRAM through the emulator. A
// program a shell finds on PATH sees its bare name as argv[0], as it would
// without the emulator (BY_NAME).
void write_launcher(const std::string& program, const std::string& path, bool by_name = false) {
  // With exec the shell is replaced, so the exit status or signal the caller sees is that of the
  // emulated program, and "$@" hands over the arguments without splitting them again.
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : emulator_command()) script += " '" + word + "'";
  if (by_name) script += " -0 '" + program.substr(program.rfind('/') + 1) + "'";
  script += " '" + program + "' \"$@\"\n";
  write_file(path, script);
  // write_file creates an ordinary file without execute permission, so the mode is set afterwards.
  if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path + " executable");
}

// The launchers live in one scratch directory per process, removed at exit.
const Temp_dir& launchers_root() {
  // Built on the first call and destroyed at normal process exit, so launcher paths handed out
  // earlier stay usable for the whole run.
  static Temp_dir dir;
  return dir;
}

// A script of the same name as PROGRAM that starts it through the emulator,
// for programs that another program starts (clang runs the linker that
// --ld-path names).
std::string emulated_launcher(const std::string& program) {
  static std::map<std::string, std::string> launchers;
  // The lookup inserts an empty entry before size() is read below, so the first program gets
  // subdirectory 1, the second 2. A directory of its own lets each launcher keep its program's
  // file name even when two programs share one, and the numbers cannot clash with launcher_dir's
  // "bin".
  std::string& launcher = launchers[program];
  if (launcher.empty()) {
    std::string subdir = launchers_root().file(std::to_string(launchers.size()));
    if (mkdir(subdir.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + subdir);
    launcher = subdir + "/" + program.substr(program.rfind('/') + 1);
    write_launcher(program, launcher);
  }
  return launcher;
}

// A directory of launchers, one for each program of the build's bin
// directory, for shell commands that name the programs by path or find them
// on PATH.
std::string launcher_dir() {
  static const std::string dir = [] {
    std::string bin = env_or("TOOLCHAIN_BIN_DIR", TOOLCHAIN_BIN_DIR_DEFAULT);
    std::string all = launchers_root().file("bin");
    if (mkdir(all.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + all);
    std::error_code ec;
    // With the error code a directory that cannot be opened gives an empty loop instead of an
    // exception, and so an empty launcher directory.
    for (const auto& entry : std::filesystem::directory_iterator(bin, ec)) {
      std::string path = entry.path().string();
      if (elf_machine(path) == own_machine) write_launcher(path, all + "/" + entry.path().filename().string(), true);
    }
    return all;
  }();
  return dir;
}

// TEXT with every path of a program in the build's bin directory turned
// into its launcher, and the directory itself (on PATH) into the launchers'.
std::string with_launchers(std::string text) {
  std::string bin = env_or("TOOLCHAIN_BIN_DIR", TOOLCHAIN_BIN_DIR_DEFAULT);
  // Text that does not mention the directory returns here, before any launcher is made.
  if (text.find(bin) == std::string::npos) return text;
  std::string out;
  // AT is the end of what has been handled; each pass copies the text before the next hit and then
  // its replacement. With /b/bin as the directory, "PATH=/b/bin:$PATH /b/bin/quarry" has two hits:
  // the first is followed by a colon and becomes launcher_dir(), the second carries a program name
  // and becomes that program's own launcher.
  for (size_t at = 0;;) {
    size_t hit = text.find(bin, at);
    if (hit == std::string::npos) return out + text.substr(at);
    out += text.substr(at, hit - at);
    at = hit + bin.size();
    size_t name_end = at;
    if (name_end < text.size() && text[name_end] == '/') {
      ++name_end;
      while (name_end < text.size() &&
             (isalnum(static_cast<unsigned char>(text[name_end])) || strchr("-_.+", text[name_end])))
        ++name_end;
    }
    std::string program = text.substr(hit, name_end - hit);
    // The name needs at least one character after the slash; a bare "/b/bin/" is handled as the
    // directory.
    if (name_end > at + 1 && elf_machine(program) == own_machine) {
      out += emulated_launcher(program);
      at = name_end;
    } else {
      // AT stays just behind the directory here, so a slash and whatever follows it are copied by
      // the next pass.
      out += launcher_dir();
    }
  }
}

// ARGV as the host starts it: a program built for this suite's own machine
// goes through the emulator when the suite itself runs under one, and so
// does one that a host program is to start: the linker that clang's
// --ld-path names, the command of timeout, env or script, and a shell
// command's programs.
std::vector<std::string> as_host_starts(const std::vector<std::string>& argv) {
  const std::vector<std::string>& emulator = emulator_command();
  // Without an emulator the command is started exactly as given and no launcher is written.
  if (emulator.empty() || argv.empty()) return argv;
  std::vector<std::string> started = argv;
  // A driver asked for -### prints the link line and runs nothing: the
  // line names the linker itself.
  const std::string ld_path = "--ld-path=";
  const bool prints_only = std::find(started.begin(), started.end(), "-###") != started.end();
  for (std::string& arg : started)
    if (!prints_only && arg.compare(0, ld_path.size(), ld_path) == 0 &&
        elf_machine(arg.substr(ld_path.size())) == own_machine)
      arg = ld_path + emulated_launcher(arg.substr(ld_path.size()));
  // The PATH lookup serves only to inspect the file; STARTED keeps the word as given. A name that
  // is not found leaves PROGRAM empty, and the check near the end then returns without the
  // emulator, so that execvp reports the failure.
  std::string program = argv[0].find('/') == std::string::npos ? find_tool(argv[0]) : argv[0];
  const std::string starter = program.substr(program.rfind('/') + 1);
  if (starter == "sh" || starter == "bash" || starter == "script") {
    // sh -c 'exec "$0" ...' PROGRAM, sh -c 'cd "$0" && exec "$@"' DIR
    // PROGRAM ..., and paths or PATH in the command. Of the positional
    // arguments after the first, only the build's own programs are started
    // through launchers: the rest may be objects of the same machine.
    const std::string bin = env_or("TOOLCHAIN_BIN_DIR", TOOLCHAIN_BIN_DIR_DEFAULT) + "/";
    // The bound leaves room for the command word after the option. Any option word ending in c
    // counts, so -ec works like -c. For sh -c 'exec "$0"' PROGRAM the option is at 1, the command
    // at 2 is rewritten and PROGRAM at 3, the shell's $0, gets its launcher.
    for (size_t i = 1; i + 1 < started.size(); ++i)
      if (started[i].size() > 1 && started[i][0] == '-' && started[i].back() == 'c') {
        started[i + 1] = with_launchers(started[i + 1]);
        for (size_t j = i + 2; j < started.size(); ++j)
          if ((j == i + 2 || started[j].compare(0, bin.size(), bin) == 0) && elf_machine(started[j]) == own_machine)
            started[j] = emulated_launcher(started[j]);
        // Only the first such option introduces the command; a later -c belongs to the arguments
        // of the program being run.
        break;
      }
  } else if (starter == "timeout" || starter == "env") {
    // The command follows the options and timeout's duration or env's
    // assignments; only it is started, the rest are its arguments.
    size_t i = 1;
    while (i < started.size() && started[i].size() > 1 && started[i][0] == '-') ++i;
    // Steps over the duration: in timeout 10 PROGRAM the index goes from 1 to 2, which is the
    // program.
    if (starter == "timeout") ++i;
    while (starter == "env" && i < started.size() && started[i].find('=') != std::string::npos) ++i;
    if (i < started.size() && elf_machine(started[i]) == own_machine) started[i] = emulated_launcher(started[i]);
  }
  // Host programs, scripts and unresolved names leave here with at most their arguments rewritten;
  // only a program of the suite's own machine gets the emulator in front of it.
  if (program.empty() || elf_machine(program) != own_machine) return started;
  started.insert(started.begin(), emulator.begin(), emulator.end());
  return started;
}

Command_result run_impl(const std::vector<std::string>& given_argv, const std::string& stdin_text,
                        const std::vector<std::string>& extra_env, uint64_t as_limit) {
  Command_result r;
  // Recorded before as_host_starts changes anything, so messages and logs show the command the
  // test asked for, without emulator words or launcher paths.
  r.command = quote_command(given_argv);
  const std::vector<std::string> argv = as_host_starts(given_argv);
  char out_tmpl[] = "/tmp/tsout.XXXXXX";
  char err_tmpl[] = "/tmp/tserr.XXXXXX";
  char in_tmpl[] = "/tmp/tsin.XXXXXX";
  // Regular files instead of pipes let the child write any amount of output without blocking while
  // the parent simply waits for it.
  int out_fd = mkstemp(out_tmpl);
  int err_fd = mkstemp(err_tmpl);
  int in_fd = mkstemp(in_tmpl);
  if (out_fd < 0 || err_fd < 0 || in_fd < 0) throw std::runtime_error("mkstemp failed");
  // The names go at once while the open descriptors keep the data, so no file is left behind even
  // if the test process dies midway.
  unlink(out_tmpl);
  unlink(err_tmpl);
  unlink(in_tmpl);
  // With no input text the file stays empty, and the child reads end of file at once instead of
  // the test runner's own standard input.
  if (!stdin_text.empty() &&
      write(in_fd, stdin_text.data(), stdin_text.size()) != static_cast<ssize_t>(stdin_text.size()))
    throw std::runtime_error("cannot write stdin file");
  // The write left the offset at the end, and the child shares that offset through the inherited
  // descriptor; without the rewind it would read nothing.
  lseek(in_fd, 0, SEEK_SET);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Each entry first drops the inherited variable and is then added back if it has a value, so a
  // later entry for the same name wins and a bare NAME only removes. Comparing up to and including
  // the "=" keeps TMPDIR from also matching TMPDIR2=x.
  for (const auto& x : extra_env) {
    auto eq = x.find('=');
    std::string key = x.substr(0, eq == std::string::npos ? x.size() : eq);
    for (auto it = env.begin(); it != env.end();) {
      if (it->compare(0, key.size() + 1, key + "=") == 0)
        it = env.erase(it);
      else
        ++it;
    }
    if (eq != std::string::npos) env.push_back(x);
  }
  // These arrays point into the strings of ARGV and ENV, which must not change until the exec.
  // They are built before the fork so that the child has nothing to allocate.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Set in the child only, so the test process keeps its own limit; the limit survives the exec.
    // Zero means none is set.
    if (as_limit) {
      struct rlimit rl = {as_limit, as_limit};
      setrlimit(RLIMIT_AS, &rl);
    }
    // Replaced before execvp, so a PATH given in the extra environment also decides where the
    // program is searched for.
    environ = cenv.data();
    execvp(cargv[0], cargv.data());
    // Reached only when the exec failed. Descriptor 2 is already the capture file, so the message
    // arrives in the result's err, with status 127 as a shell would give.
    dprintf(2, "cannot run %s: %s\n", cargv[0], strerror(errno));
    // Unlike exit, this runs no static destructors; otherwise the child would delete the launcher
    // directory that the parent still uses.
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported the way a shell does it: signal 11 gives 139.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  auto slurp = [](int fd) {
    std::string s;
    // The child's output moved the shared offset to the end, so reading has to start over from the
    // beginning.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    close(fd);
    return s;
  };
  r.out = slurp(out_fd);
  r.err = slurp(err_fd);
  close(in_fd);
  return r;
}

}  // namespace

const std::vector<std::string>& emulator_command() {
  // Read once, so later changes of the variable have no effect in this process. The value is split
  // at white space with no quoting: "qemu-aarch64 -L /x" makes three words. An empty list means
  // that programs are started directly.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::istringstream in(env_or("TOOLCHAIN_EMULATOR", TOOLCHAIN_EMULATOR_DEFAULT));
    for (std::string word; in >> word;) w.push_back(word);
    return w;
  }();
  return words;
}

bool host_runs_aarch64() {
#if defined(__aarch64__)
  // Being built for AArch64 is not enough: with an emulator configured, the machine underneath is
  // another one.
  return emulator_command().empty();
#else
  return false;
#endif
}

bool have_charset(const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  // iconv_open reports an unknown conversion with the value -1, not with a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

const char* suite_triple() {
#if defined(__aarch64__)
  return "aarch64-linux-gnu";
#elif defined(__x86_64__)
  return "x86_64-linux-gnu";
#elif defined(__i386__)
  return "i386-linux-gnu";
#else
  return "";
#endif
}

bool runs_aarch64() { return host_runs_aarch64() || have_tool("qemu-aarch64"); }

std::vector<std::string> aarch64_launcher(const std::string& root, const std::vector<std::string>& env) {
  std::vector<std::string> words;
  if (host_runs_aarch64()) {
    // env takes NAME=VALUE words followed by a program, so the caller appends the program and its
    // arguments just as it does to the qemu form below.
    words = {"env"};
    words.insert(words.end(), env.begin(), env.end());
    return words;
  }
  words = {require_tool("qemu-aarch64"), "-L", root};
  // A root of "/" is the host's own multiarch loader and C library, a pair.
  std::vector<std::string> pinned = root == "/" ? env : pin_library_dir(root + "/lib", env);
  for (const std::string& e : pinned) words.insert(words.end(), {"-E", e});
  return words;
}

// The directory goes behind the test's own entries, which are therefore searched first:
// "LD_LIBRARY_PATH=." with /s/lib becomes "LD_LIBRARY_PATH=.:/s/lib". Without an entry one is
// added, so a value inherited from the host does not reach the program. An empty LIB_DIR, as for a
// host row, leaves ENV unchanged.
std::vector<std::string> pin_library_dir(const std::string& lib_dir, std::vector<std::string> env) {
  if (lib_dir.empty()) return env;
  const std::string name = "LD_LIBRARY_PATH";
  for (std::string& e : env) {
    if (e == name) {
      // A bare name asks for the variable's removal; naming only the library directory drops the
      // host's value just as well and still pins the loader.
      e = name + "=" + lib_dir;
      return env;
    }
    if (e.compare(0, name.size() + 1, name + "=") == 0) {
      // The colon is added only after a non-empty value, since the loader takes an empty element
      // as the current directory.
      e += (e.size() > name.size() + 1 ? ":" : "") + lib_dir;
      return env;
    }
  }
  env.push_back(name + "=" + lib_dir);
  return env;
}

std::string source_dir() { return env_or("TOOLCHAIN_SOURCE_DIR", TOOLCHAIN_SOURCE_DIR_DEFAULT); }

// Throws instead of returning a path that cannot be started; callers may catch that to learn that
// a program is not part of this build, as the launcher test does for quarry.
std::string program_path(const std::string& name) {
  std::string p = env_or("TOOLCHAIN_BIN_DIR", TOOLCHAIN_BIN_DIR_DEFAULT) + "/" + name;
  if (!executable(p)) throw std::runtime_error("program not built: " + p);
  return p;
}

namespace {

// The path of NAME on PATH, or empty.
std::string find_tool(const std::string& name) {
  std::string path = env_or("PATH", "/usr/bin:/bin");
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty element of PATH means the current directory.
    std::string p = (dir.empty() ? "." : dir) + "/" + name;
    if (executable(p)) return p;
  }
  return "";
}

}  // namespace

std::string require_tool(const std::string& name) {
  std::string p = find_tool(name);
  if (p.empty()) throw std::runtime_error("required tool missing: " + name);
  return p;
}

bool have_tool(const std::string& name) { return !find_tool(name).empty(); }

Temp_dir::Temp_dir() {
  // keep_command recognises scratch directories by this same prefix, so the two must change
  // together.
  std::string base = env_or("TMPDIR", "/tmp") + "/toolchain-test.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a null
  // byte.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

Temp_dir::~Temp_dir() {
  if (getenv("TOOLCHAIN_KEEP_TMP")) return;
  // A failed removal is reported in EC and ignored, since throwing from a destructor would end the
  // process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string Temp_dir::write(const std::string& name, const std::string& contents) const {
  std::string p = file(name);
  write_file(p, contents);
  return p;
}

// For text that is spliced into a shell command. It quotes unconditionally, so an empty string
// becomes '' and spaces, dollars and backslashes lose their meaning.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Command_result run(const std::vector<std::string>& argv, const std::string& stdin_text,
                   const std::vector<std::string>& extra_env) {
  return run_impl(argv, stdin_text, extra_env, 0);
}

Command_result quarry(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("quarry")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// LIMIT is in bytes of address space; 0 would run the program without a limit, as run does.
Command_result run_limited(const std::vector<std::string>& argv, uint64_t limit) {
  return run_impl(argv, "", {}, limit);
}

std::string compile_fixture(const Temp_dir& dir, const std::string& triple, Lang lang, const std::string& source,
                            const std::string& name, const std::vector<std::string>& extra_flags) {
  // The driver picks the language by suffix; any value other than C or C++ is treated as assembly,
  // which a lower-case .s passes on without preprocessing.
  const char* suffix = lang == Lang::c ? ".c" : lang == Lang::cxx ? ".cc" : ".s";
  std::string src = dir.write(name + suffix, source);
  std::string obj = dir.file(name + ".o");
  std::vector<std::string> argv = {require_tool(lang == Lang::cxx ? "clang++" : "clang"),
                                   "--target=" + triple,
                                   "-fintegrated-as",
                                   "-c",
                                   src,
                                   "-o",
                                   obj};
  std::string sysroot = target_sysroot(triple);
  // A sysroot that is not installed is left out, so a fixture that needs no target headers still
  // compiles.
  if (!sysroot.empty() && access(sysroot.c_str(), F_OK) == 0) argv.push_back("--sysroot=" + sysroot);
  argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
  Command_result r = run(argv);
  // Logged before the status is checked, so the command of a failed compilation is kept too.
  keep_command(obj, r);
  if (r.status != 0) throw std::runtime_error("fixture did not compile: " + r.command + "\n" + r.err);
  return obj;
}

std::string clang_file(const std::string& triple, const std::string& file) {
  Command_result r = run({require_tool("clang"), "--target=" + triple, "-print-file-name=" + file});
  std::string path = r.out.substr(0, r.out.find('\n'));
  // clang echoes the bare name when it finds no such file, so only an absolute path counts as
  // found.
  if (r.status != 0 || path.empty() || path[0] != '/' || access(path.c_str(), R_OK) != 0) return "";
  return path;
}

std::string aarch64_sysroot() { return target_sysroot("aarch64-linux-gnu"); }

Command_result run_aarch64(const std::string& program, const std::vector<std::string>& args) {
  return run_target("aarch64-linux-gnu", program, args);
}

void keep_command(const std::string& path, const Command_result& r) {
  if (!getenv("TOOLCHAIN_KEEP_TMP")) return;
  std::string scratch = env_or("TMPDIR", "/tmp") + "/toolchain-test.";
  if (path.compare(0, scratch.size(), scratch) != 0) return;
  // Cuts PATH down to the scratch directory itself: /tmp/toolchain-test.Ab12Cd/sub/x.o gives
  // /tmp/toolchain-test.Ab12Cd. Files in its subdirectories thus share one log, and paths outside
  // such directories were turned away above.
  std::string dir = path.substr(0, path.find('/', scratch.size()));
  std::ofstream log(dir + "/commands.txt", std::ios::app);
  log << "# exit status " << r.status << "\n" << r.command << "\n";
}

std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir gives no particular order; sorting makes the result repeatable. A directory that
  // cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

Command_result run_in(const Temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const std::vector<std::string>& extra_env) {
  // The shell receives the directory as $0 and the program with its arguments as "$@", so none of
  // them needs quoting. The program's path has to be absolute, because the shell changes directory
  // before starting it.
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  // The bare names remove variables of the caller that could redirect the program's searches.
  // EXTRA_ENV is appended later and so overrides these settings.
  std::vector<std::string> env = {"LC_ALL=C", "TMPDIR=" + dir.path(), "COMPILER_PATH", "LIBRARY_PATH",
                                  "ORX_EXEC_PREFIX"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return run(argv, input, env);
}

// Links the same command once as given and once with eight threads, and requires identical bytes.
// ARGV must not contain -o, and OUT must contain a slash, since its last component names the
// second output too.
void link_twice(std::vector<std::string> argv, const std::string& out, Link_messages messages) {
  std::vector<std::string> threaded = argv;
  const std::string dir = out.substr(0, out.rfind('/'));
  const std::string again = dir + "/threads" + out.substr(out.rfind('/'));
  // The result is ignored because an earlier call for the same directory may have made it; any
  // other failure shows up when the second link cannot write its output.
  mkdir((dir + "/threads").c_str(), 0755);
  argv.insert(argv.end(), {"-o", out});
  threaded.insert(threaded.end(), {"-Wl,--threads,--thread-count=8", "-o", again});
  Command_result built = run(argv);
  // A fatal assertion leaves only this function, so a caller that depends on the output has to
  // check for failure itself.
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  if (messages == Link_messages::none) EXPECT_EQ(built.err, "") << built.command;
  if (messages == Link_messages::no_warning) EXPECT_EQ(built.err.find("warning"), std::string::npos) << built.err;
  Command_result rebuilt = run(threaded);
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.command << "\n" << rebuilt.err;
  // Compared as a plain condition so that a mismatch does not print two whole binaries.
  EXPECT_TRUE(read_file(out) == read_file(again)) << rebuilt.command;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares device and inode after following symbolic links, so two hard links or a link and its
// target are the same file. A path that cannot be examined gives false.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
  if (!out) throw std::runtime_error("write failed: " + path);
}

uint64_t read_le(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  // Goes from the highest byte down: 2a 01 with width 2 gives 0x01, then 0x012a. The checked at()
  // throws std::out_of_range when the field runs past the end.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

uint64_t read_be(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from turning into negative table indices: 0xb7
  // gives the digits b and 7.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string hex(const std::vector<unsigned char>& bytes) { return hex(std::string(bytes.begin(), bytes.end())); }

std::string le32(uint64_t value) {
  std::string out;
  // Only the low 32 bits are kept: 0x10000002a gives the bytes 2a 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// ---- the test ELF reader ----

uint64_t Elf_file::read(uint64_t off, unsigned width) const {
  // Subtracting instead of adding keeps a huge offset from wrapping round. In a file of 100 bytes,
  // offset 98 with width 4 fails because only 2 bytes remain.
  if (off > bytes_.size() || width > bytes_.size() - off) throw std::runtime_error("ELF read out of bounds");
  uint64_t v = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + off;
  for (unsigned i = 0; i < width; ++i) {
    // For a width of 4 the shifts run 24, 16, 8, 0 in a big-endian file and 0, 8, 16, 24 in a
    // little-endian one.
    unsigned shift = big_ ? 8 * (width - 1 - i) : 8 * i;
    v |= static_cast<uint64_t>(p[i]) << shift;
  }
  return v;
}

// Decodes from DATA, for instance the contents of a section, with the file's byte order; AT counts
// from the start of DATA, not of the file.
uint16_t Elf_file::half(const std::string& data, size_t at) const {
  return static_cast<uint16_t>(big_ ? read_be(data, at, 2) : read_le(data, at, 2));
}

uint32_t Elf_file::word(const std::string& data, size_t at) const {
  return static_cast<uint32_t>(big_ ? read_be(data, at, 4) : read_le(data, at, 4));
}

Elf_file::Elf_file(std::string bytes) : bytes_(std::move(bytes)) {
  if (bytes_.size() < 16 || bytes_.compare(0, 4,
                                           "\x7f"
                                           "ELF") != 0)
    throw std::runtime_error("not an ELF file");
  // Class and byte order are single bytes and are taken directly; both must be known before the
  // first read, which depends on the byte order. A file cut off after these 16 bytes fails in that
  // read.
  is64_ = bytes_[4] == 2;
  big_ = bytes_[5] == 2;
  type_ = read(16, 2);
  machine_ = read(18, 2);
  uint64_t phoff, shoff;
  unsigned phentsize, phnum, shentsize, shnum, shstrndx;
  if (is64_) {
    entry_ = read(24, 8);
    phoff = read(32, 8);
    shoff = read(40, 8);
    flags_ = read(48, 4);
    phentsize = read(54, 2);
    phnum = read(56, 2);
    shentsize = read(58, 2);
    shnum = read(60, 2);
    shstrndx = read(62, 2);
  } else {
    entry_ = read(24, 4);
    phoff = read(28, 4);
    shoff = read(32, 4);
    flags_ = read(36, 4);
    phentsize = read(42, 2);
    phnum = read(44, 2);
    shentsize = read(46, 2);
    shnum = read(48, 2);
    shstrndx = read(50, 2);
  }
  // A count too large for the 16-bit header field is stored as 0 there, with the real number in
  // the size field of section 0.
  if (shoff && shnum == 0) shnum = is64_ ? read(shoff + 32, 8) : read(shoff + 20, 4);
  std::vector<uint32_t> names;
  for (unsigned i = 0; shoff && i < shnum; ++i) {
    uint64_t o = shoff + uint64_t(i) * shentsize;
    Elf_section s;
    // Only offsets can be kept at this point, since the section that holds the names may come
    // later in the table.
    names.push_back(read(o, 4));
    s.type = read(o + 4, 4);
    if (is64_) {
      s.flags = read(o + 8, 8);
      s.addr = read(o + 16, 8);
      s.offset = read(o + 24, 8);
      s.size = read(o + 32, 8);
      s.link = read(o + 40, 4);
      s.info = read(o + 44, 4);
      s.addralign = read(o + 48, 8);
      s.entsize = read(o + 56, 8);
    } else {
      s.flags = read(o + 8, 4);
      s.addr = read(o + 12, 4);
      s.offset = read(o + 16, 4);
      s.size = read(o + 20, 4);
      s.link = read(o + 24, 4);
      s.info = read(o + 28, 4);
      s.addralign = read(o + 32, 4);
      s.entsize = read(o + 36, 4);
    }
    sections_.push_back(s);
  }
  // 0xffff says that the index of the name table did not fit in the header; section 0 then holds
  // it in its link field.
  if (shstrndx == 0xffff && !sections_.empty()) shstrndx = sections_[0].link;
  if (shstrndx < sections_.size()) {
    const Elf_section& strs = sections_[shstrndx];
    for (size_t i = 0; i < sections_.size(); ++i) {
      uint64_t o = strs.offset + names[i];
      // Checking the start is enough: c_str() ends in a null byte, so an unterminated name stops
      // at the end of the file.
      if (o >= bytes_.size()) throw std::runtime_error("bad section name offset");
      sections_[i].name = std::string(bytes_.c_str() + o);
    }
  }
  for (unsigned i = 0; phoff && i < phnum; ++i) {
    uint64_t o = phoff + uint64_t(i) * phentsize;
    Elf_segment p;
    p.type = read(o, 4);
    if (is64_) {
      // The flags come second in a 64-bit program header but next to last in a 32-bit one.
      p.flags = read(o + 4, 4);
      p.offset = read(o + 8, 8);
      p.vaddr = read(o + 16, 8);
      p.paddr = read(o + 24, 8);
      p.filesz = read(o + 32, 8);
      p.memsz = read(o + 40, 8);
      p.align = read(o + 48, 8);
    } else {
      p.offset = read(o + 4, 4);
      p.vaddr = read(o + 8, 4);
      p.paddr = read(o + 12, 4);
      p.filesz = read(o + 16, 4);
      p.memsz = read(o + 20, 4);
      p.flags = read(o + 24, 4);
      p.align = read(o + 28, 4);
    }
    segments_.push_back(p);
  }
}

// Gives the first match, as an object file may hold several sections of one name. The pointer
// refers into this Elf_file and must not outlive it.
const Elf_section* Elf_file::section(const std::string& name) const {
  for (const auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

std::string Elf_file::section_data(const Elf_section& s) const {
  // Type 8 is SHT_NOBITS, such as .bss: it takes no room in the file, so its contents are made up
  // as zeros without looking at the offset.
  if (s.type == 8) return std::string(s.size, '\0');
  if (s.offset > bytes_.size() || s.size > bytes_.size() - s.offset)
    throw std::runtime_error("section data out of bounds");
  return bytes_.substr(s.offset, s.size);
}

std::vector<Elf_symbol> Elf_file::symbols(uint32_t type) const {
  std::vector<Elf_symbol> out;
  for (size_t index = 0; index < sections_.size(); ++index) {
    const Elf_section& s = sections_[index];
    if (s.type != type) continue;
    if (s.link >= sections_.size()) throw std::runtime_error("bad symtab link");
    const Elf_section& strs = sections_[s.link];
    // The section indices that do not fit in st_shndx.
    const Elf_section* extended = nullptr;
    // Looks for the SHT_SYMTAB_SHNDX section, type 18, whose link field names this very symbol
    // table.
    for (const auto& x : sections_)
      if (x.type == 18 && x.link == index) extended = &x;
    unsigned esz = is64_ ? 24 : 16;
    // A trailing piece smaller than one entry is ignored.
    for (uint64_t o = s.offset; o + esz <= s.offset + s.size; o += esz) {
      Elf_symbol y;
      uint32_t name = read(o, 4);
      if (is64_) {
        y.info = read(o + 4, 1);
        y.other = read(o + 5, 1);
        y.shndx = read(o + 6, 2);
        y.value = read(o + 8, 8);
        y.size = read(o + 16, 8);
      } else {
        y.value = read(o + 4, 4);
        y.size = read(o + 8, 4);
        y.info = read(o + 12, 1);
        y.other = read(o + 13, 1);
        y.shndx = read(o + 14, 2);
      }
      y.section = y.shndx;
      // The extended table has one 4-byte word per symbol. The third 64-bit symbol starts 48 bytes
      // in, so its word is at 48 / 24 * 4 = 8.
      uint64_t at = (o - s.offset) / esz * 4;
      if (y.shndx == 0xffff && extended && at + 4 <= extended->size) y.section = read(extended->offset + at, 4);
      if (strs.offset + name >= bytes_.size()) throw std::runtime_error("bad symbol name");
      y.name = std::string(bytes_.c_str() + strs.offset + name);
      // The null symbol at index 0 is kept, so the position in the result is the index that a
      // relocation's sym refers to.
      out.push_back(y);
    }
    // Only the first table of the requested type is read.
    break;
  }
  return out;
}

std::vector<Elf_reloc> Elf_file::relocs(const Elf_section& s) const {
  std::vector<Elf_reloc> out;
  // Type 4 is SHT_RELA, with 24-byte or 12-byte records. Any other section is read as REL records
  // of 16 or 8 bytes, so the caller has to pass a relocation section.
  bool rela = s.type == 4;
  unsigned w = is64_ ? 8 : 4;
  unsigned esz = rela ? 3 * w : 2 * w;
  for (uint64_t o = s.offset; o + esz <= s.offset + s.size; o += esz) {
    Elf_reloc r;
    r.offset = read(o, w);
    uint64_t info = read(o + w, w);
    if (is64_ && machine_ == 8) {
      // MIPS64: a 32-bit symbol index in the file's byte order, then one
      // byte each for the special symbol and the third, second and first
      // types, whatever the byte order.
      r.sym = read(o + w, 4);
      r.ssym = read(o + w + 4, 1);
      r.type3 = read(o + w + 5, 1);
      r.type2 = read(o + w + 6, 1);
      r.type = read(o + w + 7, 1);
    } else if (is64_) {
      // The upper half is the symbol and the lower half the type: 0x500000004 is symbol 5, type 4.
      // The 32-bit form below leaves only 8 bits for the type, so 0x302 is symbol 3, type 2.
      r.sym = info >> 32;
      r.type = info & 0xffffffff;
    } else {
      r.sym = info >> 8;
      r.type = info & 0xff;
    }
    if (rela) {
      uint64_t a = read(o + 2 * w, w);
      // A 32-bit addend needs its sign extended: 0xfffffffc has to become -4, not 4294967292.
      r.addend = is64_ ? static_cast<int64_t>(a) : static_cast<int32_t>(a);
    }
    out.push_back(r);
  }
  return out;
}

// A missing symbol fails the test but does not stop it; the caller goes on with 0.
uint64_t symbol_value(const Elf_file& elf, const std::string& name, uint32_t type) {
  for (const Elf_symbol& symbol : elf.symbols(type))
    if (symbol.name == name) return symbol.value;
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

std::string section_dump(const std::string& file, const std::string& section, bool decompress) {
  std::vector<std::string> argv{program_path("hexlens")};
  if (decompress) argv.push_back("-z");
  argv.insert(argv.end(), {"-x", section, file});
  Command_result shown = run(argv);
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Drops whatever precedes the first indented address, so the result starts with the dumped
  // bytes' first line. Without such a line the whole output is returned, which keeps a message of
  // the tool visible.
  size_t body = shown.out.find("  0x");
  return body == std::string::npos ? shown.out : shown.out.substr(body);
}

namespace {

// BYTES with the build-ID description zero, and where that lies.
std::string without_build_id(const std::string& bytes, size_t* at, size_t* length) {
  Elf_file elf(bytes);
  const Elf_section* note = elf.section(".note.gnu.build-id");
  *at = *length = 0;
  // The description follows 16 bytes: a 12-byte note header and the 4-byte name "GNU". A section
  // of 36 bytes therefore holds a 20-byte ID.
  if (note == nullptr || note->size < 16 || note->offset + note->size > bytes.size()) {
    ADD_FAILURE() << "no build-ID note";
    return bytes;
  }
  *at = note->offset + 16;
  *length = note->size - 16;
  std::string unhashed = bytes;
  // Zeros replace the ID at the same length, so all other bytes keep their place and the hash can
  // be computed over the file as if the ID were still blank.
  unhashed.replace(*at, *length, *length, '\0');
  return unhashed;
}

}  // namespace

std::string build_id_of(const std::string& bytes) {
  size_t at = 0, length = 0;
  without_build_id(bytes, &at, &length);
  // Without a note both values are 0 and the result is empty, with the failure already recorded.
  return bytes.substr(at, length);
}

std::string whole_file_build_id(const std::string& bytes, bool sha1) {
  size_t at = 0, length = 0;
  const std::string unhashed = without_build_id(bytes, &at, &length);
  // Sized for SHA-1; MD5 fills only the first 16 bytes, and the return takes just those.
  unsigned char digest[20];
  if (sha1)
    sha1_of_buffer(unhashed.data(), unhashed.size(), digest);
  else
    md5_of_buffer(unhashed.data(), unhashed.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sha1 ? 20 : 16);
}

std::string tree_build_id(const std::string& bytes, size_t chunk) {
  size_t at = 0, length = 0;
  const std::string unhashed = without_build_id(bytes, &at, &length);
  std::string digests;
  // CHUNK must be greater than 0, or the loop would not advance. With 2500 bytes and a chunk of
  // 1000, pieces of 1000, 1000 and 500 bytes give three MD5 digests, and SHA-1 is taken over those
  // 48 bytes.
  for (size_t from = 0; from < unhashed.size(); from += chunk) {
    unsigned char digest[16];
    md5_of_buffer(unhashed.data() + from, std::min(chunk, unhashed.size() - from), digest);
    digests.append(reinterpret_cast<const char*>(digest), 16);
  }
  unsigned char id[20];
  sha1_of_buffer(digests.data(), digests.size(), id);
  return std::string(reinterpret_cast<const char*>(id), 20);
}

}  // namespace test_support
