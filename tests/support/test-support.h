// Helpers shared by the test suites: finding the built programs, scratch
// directories, running commands, compiling fixtures with clang for any
// target, and a small ELF reader that tests use to check the bytes that the
// programs write. The targets' sysroots and runners are in targets.h, the
// ELF writer for hand-made objects in object-writer.h.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H
#define TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Absolute path of a program of this project in the build's bin directory.
// Throws (so the test fails loudly) when it is missing.
std::string program_path(const std::string& name);

// Source directory of the project.
std::string source_dir();

// Looks a host tool up on PATH; throws when it is missing so that a test
// whose tool is absent fails instead of passing silently.
std::string require_tool(const std::string& name);
// Whether a host tool is on PATH, for tests that skip without it.
bool have_tool(const std::string& name);

// A fresh directory under $TMPDIR, removed with its contents on destruction
// unless TOOLCHAIN_KEEP_TMP is set: then it stays with the fixtures, the
// programs and (see keep_command) the command lines of the test.
class Temp_dir {
 public:
  Temp_dir();
  ~Temp_dir();
  Temp_dir(const Temp_dir&) = delete;
  Temp_dir& operator=(const Temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes CONTENTS to NAME inside the directory and returns its path.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

struct Command_result {
  int status = -1;      // exit status, or 128 + signal number
  std::string out;      // standard output
  std::string err;      // standard error
  std::string command;  // the command line, for failure messages
};

// TEXT as one word of a shell command line, whatever it holds (a path with
// a space among them): in single quotes, each quote in it as '\''.
std::string shell_quote(const std::string& text);

// Runs ARGV (argv[0] looked up on PATH when it holds no '/'), feeding
// STDIN_TEXT, and collects status and both output streams. EXTRA_ENV entries
// of the form NAME=VALUE are added to the environment; a bare NAME removes it.
Command_result run(const std::vector<std::string>& argv, const std::string& stdin_text = "",
                   const std::vector<std::string>& extra_env = {});

// Runs the built PROGRAM with ARGS in DIR, its working directory, feeding
// INPUT: with LC_ALL=C, TMPDIR=DIR, none of the variables that change where
// a compiler driver looks (COMPILER_PATH, LIBRARY_PATH, ORX_EXEC_PREFIX),
// and EXTRA_ENV as run takes it.
Command_result run_in(const Temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", const std::vector<std::string>& extra_env = {});

// What link_twice asks of the first link's standard error, beside success.
enum class Link_messages { any, none, no_warning };

// Runs ARGV, a compiler-driver line without its output, with -o OUT, then
// again with worker threads into a file of the same name in the threads/
// directory beside OUT: both links must succeed and write the same bytes.
// MESSAGES is what the first link may print.
void link_twice(std::vector<std::string> argv, const std::string& out, Link_messages messages = Link_messages::any);

// With TOOLCHAIN_KEEP_TMP set, appends R's command line and exit status to
// commands.txt of the scratch directory that holds PATH, so that a failed
// run can be repeated by hand; nothing for a path outside the scratch
// directories. compile_fixture, run_target and link_with_clang call it.
void keep_command(const std::string& path, const Command_result& r);

// Runs the built quarry with ARGS.
Command_result quarry(const std::vector<std::string>& args);

// Runs a command with resource limits applied in the child (address-space
// limit in bytes, 0 for none).
Command_result run_limited(const std::vector<std::string>& argv, uint64_t address_space_limit);

enum class Lang { c, cxx, assembler };

// The compiler writes a source directory that shares its leading directory
// with the compiler's working directory relative to that one (a build tree
// under /tmp makes the fixtures' /tmp directories short names). Fixtures
// whose tests read line tables back pass this, so that the tables are the
// same wherever the build tree lies.
inline constexpr const char* fixed_compilation_dir = "-fdebug-compilation-dir=/fixture-build";

// Compiles SOURCE for TRIPLE into an object file NAME inside DIR with clang
// and the integrated assembler, with the sysroot of TRIPLE's row in the
// target table when it is present; throws with clang's messages on failure.
std::string compile_fixture(const Temp_dir& dir, const std::string& triple, Lang lang, const std::string& source,
                            const std::string& name, const std::vector<std::string>& extra_flags = {});

// The command that starts this suite's own programs where the host cannot
// (a cross build's emulator, qemu-aarch64 -L <sysroot>, or the
// TOOLCHAIN_EMULATOR variable when set), or empty. The runners put it in front of any program built
// for the suite's own machine, so the built tools and probes run as they
// would on their platform.
const std::vector<std::string>& emulator_command();
// The triple of the machine the suite is built for: plug-ins and other
// code that the built programs load are compiled for it.
const char* suite_triple();

// Whether the C library converts between CHARSET and UTF-8: the cross C
// library that qemu runs the AArch64 build with has no converter modules.
bool have_charset(const char* charset);
#define TOOLCHAIN_REQUIRE_CHARSET(charset)                                     \
  do {                                                                         \
    if (!::test_support::have_charset(charset))                                \
      GTEST_SKIP() << "the C library here has no " << charset << " converter"; \
  } while (0)

// Skips the running test where the suite runs under an emulator and the
// test has a host program (a shell, a terminal) start a program of this
// build: nothing puts the emulator in front of it there.
#define TOOLCHAIN_SKIP_UNDER_EMULATOR(starter)                                            \
  do {                                                                                    \
    if (!::test_support::emulator_command().empty())                                      \
      GTEST_SKIP() << starter << " starts the built program, which runs here only under " \
                   << ::test_support::emulator_command()[0];                              \
  } while (0)

// Skips the running test without what AArch64 programs are built from
// and run with: the cross C library, its runtime and a way to run them.
#define TOOLCHAIN_REQUIRE_AARCH64_RUNTIME()                                               \
  do {                                                                                    \
    if (::test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty())                \
      GTEST_SKIP() << "no aarch64-linux-gnu cross C library (crt1.o)";                    \
    if (::test_support::clang_file("aarch64-linux-gnu", "crtbegin.o").empty())            \
      GTEST_SKIP() << "no aarch64-linux-gnu cross runtime (crtbegin.o)";                  \
    if (!::test_support::runs_aarch64()) GTEST_SKIP() << "qemu-aarch64 is not installed"; \
  } while (0)

// Whether AArch64 programs run on this host without qemu: the suite is
// built for AArch64 and runs without an emulator.
bool host_runs_aarch64();
// Whether this host runs AArch64 programs at all: itself, or with
// qemu-aarch64.
bool runs_aarch64();
// The words that start an AArch64 program with ENV (NAME=VALUE) in its
// environment: `env ENV...` where the host runs them itself, else
// qemu-aarch64 -L ROOT -E ENV...
std::vector<std::string> aarch64_launcher(const std::string& root, const std::vector<std::string>& env = {});

// A C program that starts one thread, which prints "thread 7".
inline constexpr const char* threaded_program =
    "#include <pthread.h>\n#include <stdio.h>\n"
    "static void* run(void* p) { printf(\"thread %d\\n\", *(int*)p); return p; }\n"
    "int main(void) {\n  pthread_t t;\n  int n = 7;\n"
    "  if (pthread_create(&t, 0, run, &n) != 0) return 1;\n"
    "  return pthread_join(t, 0);\n}\n";

// ENV with LIB_DIR, a cross sysroot's library directory, last on the
// program's LD_LIBRARY_PATH (after any directories ENV itself names there).
// A cross tree's loader searches the multiarch directories (/lib/<triple>)
// before /lib, and under qemu -L a path the root lacks falls back to the
// host's: on a host that also has the target's multiarch C library
// installed, the sysroot's loader would otherwise load that library, of
// another build than itself, and the first thread a program starts hangs.
std::vector<std::string> pin_library_dir(const std::string& lib_dir, std::vector<std::string> env);

// The path of FILE where clang finds it for TRIPLE (-print-file-name), or
// empty when clang finds none: tests that read the system's own libraries
// name none of their directories.
std::string clang_file(const std::string& triple, const std::string& file);

// target_sysroot and run_target (targets.h) for AArch64.
std::string aarch64_sysroot();
Command_result run_aarch64(const std::string& program, const std::vector<std::string>& args = {});

std::string read_file(const std::string& path);
// Whether A and B name one file (the same device and inode), whatever
// symbolic links lie between them.
bool same_file(const std::string& a, const std::string& b);
// The names a directory holds but "." and "..", sorted; none when it cannot
// be read.
std::vector<std::string> directory_entries(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// The WIDTH-byte unsigned integer at AT of BYTES, least significant byte
// first (read_le) or most significant first (read_be); std::out_of_range
// when it does not lie inside BYTES.
uint64_t read_le(const std::string& bytes, size_t at, int width);
uint64_t read_be(const std::string& bytes, size_t at, int width);
// BYTES as two lowercase hex digits a byte, for comparing machine code.
std::string hex(const std::string& bytes);
std::string hex(const std::vector<unsigned char>& bytes);
// The low 32 bits of VALUE as four bytes, least significant first.
std::string le32(uint64_t value);

// A small, strict ELF reader for tests only: ELF32 and ELF64, both byte orders.
struct Elf_section {
  std::string name;
  uint32_t type = 0;
  uint64_t flags = 0, addr = 0, offset = 0, size = 0;
  uint32_t link = 0, info = 0;
  uint64_t addralign = 0, entsize = 0;
};

struct Elf_symbol {
  std::string name;
  uint64_t value = 0, size = 0;
  unsigned char info = 0, other = 0;
  uint16_t shndx = 0;    // st_shndx as written
  uint32_t section = 0;  // st_shndx, or for SHN_XINDEX the index in SHT_SYMTAB_SHNDX
  unsigned bind() const { return info >> 4; }
  unsigned type() const { return info & 0xf; }
};

struct Elf_reloc {
  uint64_t offset = 0;
  uint32_t type = 0;
  uint32_t sym = 0;
  int64_t addend = 0;
  // Of the MIPS64 form only: the special symbol and the second and third
  // types.
  unsigned ssym = 0, type2 = 0, type3 = 0;
};

struct Elf_segment {
  uint32_t type = 0, flags = 0;
  uint64_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, align = 0;
};

class Elf_file {
 public:
  // Throws std::runtime_error on anything malformed.
  explicit Elf_file(std::string bytes);
  static Elf_file load(const std::string& path) { return Elf_file(read_file(path)); }

  bool is64() const { return is64_; }
  bool big_endian() const { return big_; }
  uint16_t type() const { return type_; }
  uint16_t machine() const { return machine_; }
  uint64_t entry() const { return entry_; }
  uint32_t flags() const { return flags_; }
  const std::vector<Elf_section>& sections() const { return sections_; }
  const std::vector<Elf_segment>& segments() const { return segments_; }
  const Elf_section* section(const std::string& name) const;
  std::string section_data(const Elf_section& s) const;
  // Symbols of the first section of TYPE (SHT_SYMTAB 2, SHT_DYNSYM 11).
  std::vector<Elf_symbol> symbols(uint32_t type = 2) const;
  // Relocations of one SHT_REL or SHT_RELA section; of an ELF64 EM_MIPS
  // file in the MIPS64 form.
  std::vector<Elf_reloc> relocs(const Elf_section& s) const;

  // WIDTH bytes at OFF of the file, in its byte order.
  uint64_t read(uint64_t off, unsigned width) const;
  // A halfword or word at AT of DATA (a section's contents), in the file's
  // byte order; std::out_of_range when it does not lie inside DATA.
  uint16_t half(const std::string& data, size_t at) const;
  uint32_t word(const std::string& data, size_t at) const;

 private:
  std::string bytes_;
  bool is64_ = false, big_ = false;
  uint16_t type_ = 0, machine_ = 0;
  uint64_t entry_ = 0;
  uint32_t flags_ = 0;
  std::vector<Elf_section> sections_;
  std::vector<Elf_segment> segments_;
};

// The value of the first symbol called NAME in the symbols of the first
// section of TYPE, SHT_SYMTAB or SHT_DYNSYM (as Elf_file::symbols); a test
// failure and 0 when there is none. No default: a test names the table it
// reads.
uint64_t symbol_value(const Elf_file& elf, const std::string& name, uint32_t type);

// hexlens's hex dump of SECTION of FILE without its heading, decompressed
// first when DECOMPRESS is set; a test failure when hexlens fails.
std::string section_dump(const std::string& file, const std::string& section, bool decompress);

// The description of the build-ID note of the ELF file BYTES (.note.gnu.build-id
// with one note); empty, and a test failure, when there is none.
std::string build_id_of(const std::string& bytes);
// What the description of that note must be: the SHA-1 (or MD5) of the
// whole file, or the SHA-1 of the MD5s of its CHUNK-byte chunks, taken with
// the description's bytes zero.
std::string whole_file_build_id(const std::string& bytes, bool sha1);
std::string tree_build_id(const std::string& bytes, size_t chunk);

}  // namespace test_support

#endif
