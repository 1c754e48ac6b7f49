// The target table and the runners and link recipes built on it.
#include "tests/support/targets.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>

namespace test_support {

namespace {

#if defined(__x86_64__)
constexpr bool host_x86_64 = true;
#else
constexpr bool host_x86_64 = false;
#endif
#if defined(__x86_64__) || defined(__i386__)
constexpr bool host_x86 = true;
#else
constexpr bool host_x86 = false;
#endif

// The exit call is the kernel's own number for each ABI: o32 counts from
// 4000 and n64 from 5000; SPARC traps through 0x10 (32-bit) or 0x6d
// (64-bit) with the number in %g1. MIPS programs start at __start, the
// entry a MIPS link takes by default.
constexpr char o32_exit[] = "  .text\n  .globl __start\n__start:\n  li $a0, 42\n  li $v0, 4001\n  syscall\n";

constexpr char arm_exit[] = "  .text\n  .globl _start\n_start:\n  mov r0, #42\n  mov r7, #1\n  svc #0\n";

// A constant table: tests read it from their own static initialisers.
constexpr Target_env table[] = {
    {"aarch64-linux-gnu", "qemu-aarch64", false, "/usr/aarch64-linux-gnu", "AARCH64_SYSROOT", "lib",
     "qemu-aarch64 is missing", "  .text\n  .globl _start\n_start:\n  mov x0, #42\n  mov x8, #93\n  svc #0\n"},
    {"x86_64-linux-gnu", nullptr, host_x86_64, nullptr, nullptr, nullptr, "the programs run natively on x86-64 only",
     "  .text\n  .globl _start\n_start:\n  movl $42, %edi\n  movl $60, %eax\n  syscall\n"},
    {"i386-linux-gnu", nullptr, host_x86, nullptr, nullptr, nullptr, "the programs run natively on x86 only",
     "  .text\n  .globl _start\n_start:\n  movl $42, %ebx\n  movl $1, %eax\n  int $0x80\n"},
    {"mips-linux-gnu", "qemu-mips", false, "/usr/mips-linux-gnu", "MIPS_SYSROOT", "lib", "qemu-mips is missing",
     o32_exit},
    {"mipsel-linux-gnu", "qemu-mipsel", false, "/usr/mipsel-linux-gnu", "MIPSEL_SYSROOT", "lib",
     "qemu-mipsel is missing", o32_exit},
    {"mips64el-linux-gnuabi64", "qemu-mips64el", false, "/usr/mips64el-linux-gnuabi64", "MIPS64EL_SYSROOT", "lib",
     "qemu-mips64el is missing", "  .text\n  .globl __start\n__start:\n  li $a0, 42\n  li $v0, 5058\n  syscall\n"},
    {"sparc64-linux-gnu", "qemu-sparc64", false, "/usr/sparc64-linux-gnu", "SPARC64_SYSROOT", "lib",
     "qemu-sparc64 is missing", "  .text\n  .globl _start\n_start:\n  mov 42, %o0\n  mov 1, %g1\n  ta 0x6d\n"},
    {"sparc-linux-gnu", "qemu-sparc32plus", false, "/usr/sparc64-linux-gnu", "SPARC_SYSROOT", "lib32",
     "qemu-sparc32plus is missing", "  .text\n  .globl _start\n_start:\n  mov 42, %o0\n  mov 1, %g1\n  ta 0x10\n"},
    // armhf is ARMv7 with VFP arguments; armel Debian's ARMv5TE (its tests
    // pass -march=armv5te); Debian has no big-endian ARM C library, so the
    // armeb row runs freestanding programs only.
    {"arm-linux-gnueabihf", "qemu-arm", false, "/usr/arm-linux-gnueabihf", "ARMHF_SYSROOT", "lib",
     "qemu-arm is missing", arm_exit},
    {"arm-linux-gnueabi", "qemu-arm", false, "/usr/arm-linux-gnueabi", "ARMEL_SYSROOT", "lib", "qemu-arm is missing",
     arm_exit},
    {"armeb-linux-gnueabi", "qemu-armeb", false, "/usr/armeb-linux-gnueabi", "ARMEB_SYSROOT", "lib",
     "qemu-armeb is missing", arm_exit},
    // PowerPC: ELFv2 little-endian, ELFv1 big-endian (Debian's ppc64, whose
    // entry is a descriptor in .opd, which qemu follows), and 32-bit.
    {"powerpc64le-linux-gnu", "qemu-ppc64le", false, "/usr/powerpc64le-linux-gnu", "PPC64LE_SYSROOT", "lib",
     "qemu-ppc64le is missing", "  .abiversion 2\n  .text\n  .globl _start\n_start:\n  li 3, 42\n  li 0, 1\n  sc\n"},
    {"powerpc64-linux-gnu", "qemu-ppc64", false, "/usr/powerpc64-linux-gnu", "PPC64_SYSROOT", "lib",
     "qemu-ppc64 is missing",
     "  .section .opd, \"aw\"\n  .p2align 3\n  .globl _start\n_start:\n  .quad .Lcode, .TOC.@tocbase, 0\n"
     "  .text\n.Lcode:\n  li 3, 42\n  li 0, 1\n  sc\n"},
    {"powerpc-linux-gnu", "qemu-ppc", false, "/usr/powerpc-linux-gnu", "PPC_SYSROOT", "lib", "qemu-ppc is missing",
     "  .text\n  .globl _start\n_start:\n  li 3, 42\n  li 0, 1\n  sc\n"},
    {"s390x-linux-gnu", "qemu-s390x", false, "/usr/s390x-linux-gnu", "S390X_SYSROOT", "lib", "qemu-s390x is missing",
     "  .text\n  .globl _start\n_start:\n  lghi %r2, 42\n  svc 1\n"},
};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Whether ROW's programs run on the host itself: a row without an emulator
// as the table says, and AArch64 where the suite is built for it and runs
// without one (on its own platform, not under qemu on another).
bool runs_on_host(const Target_env& row) {
  if (!row.emulator) return row.host_runs;
  return std::string(row.triple) == "aarch64-linux-gnu" && host_runs_aarch64();
}

// The sysroot flag of a link for TRIPLE. The Debian trees need none (the
// driver finds them beside its cross runtime) and must get none: their
// libc.so scripts name the libraries by absolute paths that already lie
// inside the tree, which a linker with a sysroot would look for below it a
// second time. A tree the environment names instead is passed on.
std::vector<std::string> link_sysroot_flag(const std::string& triple) {
  const Target_env* row = find_target(triple);
  if (!row || !row->sysroot_variable) return {};
  const char* v = getenv(row->sysroot_variable);
  if (!v || !*v || !exists(v)) return {};
  return {std::string("--sysroot=") + v};
}

// Whether clang finds FILE for TRIPLE where a link would look for it.
bool clang_finds(const std::string& triple, const std::string& file) {
  static std::map<std::string, bool> found;
  std::string key = triple + "\n" + target_sysroot(triple) + "\n" + file;
  auto it = found.find(key);
  if (it != found.end()) return it->second;
  std::vector<std::string> argv = {require_tool("clang"), "--target=" + triple};
  for (const std::string& f : link_sysroot_flag(triple)) argv.push_back(f);
  argv.push_back("-print-file-name=" + file);
  Command_result r = run(argv);
  std::string path = r.out.substr(0, r.out.find('\n'));
  bool ok = r.status == 0 && !path.empty() && path[0] == '/' && exists(path);
  found.emplace(key, ok);
  return ok;
}

const char install_hint[] = " (scripts/install-deps.sh installs it)";

// The root qemu gets for ROW's programs: the sysroot itself, or for a C
// library outside the sysroot's lib/ a scratch tree (one per process) whose
// lib/ is that directory, since the programs ask for /lib/<loader>.
std::string qemu_root(const Target_env& row) {
  std::string root = target_sysroot(row.triple);
  if (std::string(row.lib_dir) == "lib") return root;
  static std::map<std::string, std::unique_ptr<Temp_dir>> trees;
  std::unique_ptr<Temp_dir>& tree = trees[root + "/" + row.lib_dir];
  if (!tree) {
    tree = std::make_unique<Temp_dir>();
    if (symlink(target_lib_dir(row.triple).c_str(), tree->file("lib").c_str()) != 0)
      throw std::runtime_error("cannot make the library tree in " + tree->path());
  }
  return tree->path();
}

}  // namespace

const std::vector<Target_env>& target_table() {
  static const std::vector<Target_env> rows(std::begin(table), std::end(table));
  return rows;
}

const Target_env* find_target(const std::string& triple) {
  for (const Target_env& row : table)
    if (triple == row.triple) return &row;
  return nullptr;
}

std::string triple_test_name(const std::string& triple) {
  std::string name = triple;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string target_sysroot(const std::string& triple) {
  const Target_env* row = find_target(triple);
  if (!row || !row->sysroot) return "";
  const char* v = getenv(row->sysroot_variable);
  return v && *v ? v : row->sysroot;
}

std::string target_lib_dir(const std::string& triple) {
  const Target_env* row = find_target(triple);
  if (!row || !row->sysroot) return "";
  return target_sysroot(triple) + "/" + row->lib_dir;
}

std::string target_missing(const std::string& triple, Need need) {
  const Target_env* row = find_target(triple);
  if (!row) return "no test environment for " + triple;
  if (need == Need::runner) {
    bool runs = runs_on_host(*row) || (row->emulator && have_tool(row->emulator));
    return runs ? "" : row->skip;
  }
  std::string root = target_sysroot(triple);
  if (row->sysroot && !exists(root)) {
    const char* v = getenv(row->sysroot_variable);
    if (v && *v) return root + " is missing (named by " + row->sysroot_variable + ")";
    return root + " is missing" + install_hint;
  }
  std::vector<const char*> linked, loaded;
  switch (need) {
    case Need::static_libc:
      linked = {"crt1.o", "libc.a", "crtbeginT.o", "libgcc.a"};
      break;
    case Need::dynamic_libc:
      linked = {"crt1.o", "libc.so", "crtbegin.o"};
      loaded = {"libc.so.6"};
      break;
    case Need::cxx_library:
      linked = {"libstdc++.so", "crtbegin.o"};
      loaded = {"libstdc++.so.6"};
      break;
    case Need::runner:
      break;
  }
  for (const char* file : linked)
    if (!clang_finds(triple, file)) return std::string("clang finds no ") + file + " for " + triple + install_hint;
  if (row->sysroot)
    for (const char* file : loaded)
      if (!exists(target_lib_dir(triple) + "/" + file))
        return std::string("no ") + file + " in " + target_lib_dir(triple) + install_hint;
  return "";
}

Command_result run_target(const std::string& triple, const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cpu) {
  const Target_env* row = find_target(triple);
  if (!row) throw std::runtime_error("no test environment for " + triple);
  std::vector<std::string> argv;
  std::vector<std::string> host_env;
  if (row->emulator && !runs_on_host(*row)) {
    argv = {require_tool(row->emulator), "-L", qemu_root(*row)};
    if (!cpu.empty()) argv.insert(argv.end(), {"-cpu", cpu});
    for (const std::string& e : pin_library_dir(target_lib_dir(triple), env))
      argv.insert(argv.end(), {e.find('=') == std::string::npos ? "-U" : "-E", e});
  } else {
    host_env = env;
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  Command_result r = run(argv, "", host_env);
  keep_command(program, r);
  return r;
}

Command_result link_with_clang(const std::string& triple, const std::vector<std::string>& objects,
                               const std::string& output, const std::vector<std::string>& flags, Lang driver) {
  std::vector<std::string> argv = {require_tool(driver == Lang::cxx ? "clang++" : "clang"), "--target=" + triple,
                                   "--ld-path=" + program_path("quarry"), "-fintegrated-as"};
  for (const std::string& f : link_sysroot_flag(triple)) argv.push_back(f);
  argv.insert(argv.end(), objects.begin(), objects.end());
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {"-o", output});
  Command_result r = run(argv);
  keep_command(output, r);
  return r;
}

}  // namespace test_support
