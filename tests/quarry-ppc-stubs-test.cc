// PowerPC stub groups and long branches: C library programs whose calls
// span more than a branch reaches run under qemu on the three Debian ports,
// with a stub table per group named in .symtab, the same bytes with worker
// threads; the calls whose callers save r2 themselves (R_PPC64_TOCSAVE),
// --plt-localentry and its dynamic tag, --plt-align, the ELFv1 thread-safe
// stubs, and the regrouping of a group whose branches cannot reach their
// table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

using quarry::elf::R_PPC64_RELATIVE;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::program_path;
using test_support::quarry;
using test_support::read_file;
using test_support::run;
using test_support::run_target;
using test_support::Temp_dir;
using test_support::write_file;

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const Elf_symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

// The symbols whose names start with PREFIX.
std::vector<const Elf_symbol*> with_prefix(const std::vector<Elf_symbol>& symbols, const std::string& prefix) {
  std::vector<const Elf_symbol*> found;
  for (const Elf_symbol& s : symbols)
    if (s.name.compare(0, prefix.size(), prefix) == 0) found.push_back(&s);
  return found;
}

struct Port {
  const char* name;
  const char* triple;
  std::vector<std::string> cflags;
};

const Port ports[] = {
    {"ppc64le", "powerpc64le-linux-gnu", {}},
    {"ppc64", "powerpc64-linux-gnu", {}},
    {"ppc32", "powerpc-linux-gnu", {"-msecure-plt"}},
};

// main and far_func lie 34 MiB apart, beyond the 32 MiB a branch reaches;
// both call the C library, and far_func calls back.
const char near_source[] = R"(
#include <stdio.h>
int far_func(int);
static int near_helper(int x) { return x + 1; }
__attribute__((noinline)) int near_func(int x) { return near_helper(x) * 2; }
int main(void) {
  printf("far %d\n", far_func(5));
  return 0;
}
)";
const char far_source[] = R"(
#include <stdio.h>
int near_func(int);
__attribute__((section(".far"), noinline)) int far_func(int x) {
  printf("in far\n");
  return near_func(x) + 100;
}
)";
const char pad_source[] = R"(
  .section .text.pad, "ax", @progbits
  .globl pad_start
pad_start:
  .space 0x2200000
)";

class PpcFarCalls : public testing::TestWithParam<Port> {
 protected:
  const Port& port() const { return GetParam(); }
  Temp_dir dir_;
};

// Three groups: the start-up code with main, the padding, and .far; the
// first and the last carry the stubs their calls need. In a ppc64 PIE the
// far branch loads its destination from .branch_lt, which a RELATIVE
// record fills.
TEST_P(PpcFarCalls, RunThroughLongBranchStubs) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  std::vector<std::string> flags = port().cflags;
  flags.insert(flags.end(), {"-O2", "-fPIE"});
  const std::string near_obj = compile_fixture(dir_, port().triple, Lang::c, near_source, "near", flags);
  const std::string far_obj = compile_fixture(dir_, port().triple, Lang::c, far_source, "far", flags);
  const std::string pad = compile_fixture(dir_, port().triple, Lang::assembler, pad_source, "pad");
  const bool is32 = std::string(port().name) == "ppc32";
  mkdir(dir_.file("threads").c_str(), 0755);
  for (const char* mode : {"-no-pie", "-pie"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> argv = {test_support::require_tool("clang"), std::string("--target=") + port().triple,
                                     "--ld-path=" + program_path("quarry"), "-fintegrated-as"};
    if (is32) {
      const std::string lib = test_support::target_lib_dir(port().triple);
      argv.insert(argv.end(), {"-B" + lib, "-L" + lib});
    }
    argv.insert(argv.end(), {near_obj, pad, far_obj, mode, "-Wl,--emit-stub-syms"});
    const std::string exe = dir_.file(std::string("far") + mode);
    const std::string again = dir_.file(std::string("threads/far") + mode);
    std::vector<std::string> threaded = argv;
    argv.insert(argv.end(), {"-o", exe});
    threaded.insert(threaded.end(), {"-Wl,--threads,--thread-count=8", "-o", again});
    Command_result built = run(argv);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    EXPECT_EQ(built.err, "");
    ASSERT_EQ(run(threaded).status, 0);
    EXPECT_TRUE(read_file(exe) == read_file(again));
    Command_result ran = run_target(port().triple, exe, {}, {});
    EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
    EXPECT_EQ(ran.out, "in far\nfar 112\n");

    Elf_file elf = Elf_file::load(exe);
    const std::vector<Elf_symbol> symbols = elf.symbols();
    const Elf_symbol* far_sym = find_symbol(symbols, "far_func");
    const Elf_symbol* pad_sym = find_symbol(symbols, "pad_start");
    const auto* far_section = elf.section(".far");
    ASSERT_TRUE(far_sym != nullptr && pad_sym != nullptr && far_section != nullptr);
    // main's group reaches far_func through a stub before the padding,
    // far_func's group main's helper through one after .far.
    const auto to_far = with_prefix(symbols, "00000000.long_branch.");
    const auto to_near = with_prefix(symbols, "00000002.long_branch.");
    ASSERT_EQ(to_far.size(), 1u);
    ASSERT_EQ(to_near.size(), 1u);
    EXPECT_LT(to_far[0]->value, pad_sym->value);
    EXPECT_GT(to_near[0]->value, far_section->addr);
    const uint64_t far_destination = std::strtoull(to_far[0]->name.substr(21).c_str(), nullptr, 16);
    // ELFv2 enters behind the global entry's TOC set-up; ELFv1 at the code
    // the descriptor names, the start of .far.
    const std::string name = port().name;
    if (name == "ppc64le") EXPECT_EQ(far_destination, far_sym->value + 8);
    if (name == "ppc64") EXPECT_EQ(far_destination, far_section->addr);
    if (name == "ppc32") EXPECT_EQ(far_destination, far_sym->value);
    EXPECT_TRUE(with_prefix(symbols, "00000001.").empty());
    // Each group calls printf (or puts) through a stub of its own.
    EXPECT_FALSE(with_prefix(symbols, "00000000.plt_call.").empty());
    EXPECT_FALSE(with_prefix(symbols, "00000002.plt_call.").empty());
    if (!is32 && std::string(mode) == "-pie") {
      bool relative = false;
      for (const auto& section : elf.sections())
        if (section.name == ".rela.dyn")
          for (const auto& r : elf.relocs(section))
            relative |= r.type == R_PPC64_RELATIVE && static_cast<uint64_t>(r.addend) == far_destination;
      EXPECT_TRUE(relative);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, PpcFarCalls, testing::ValuesIn(ports),
                         [](const testing::TestParamInfo<Port>& info) { return info.param.name; });

const char ppc64le[] = "powerpc64le-linux-gnu";

// f's local entry is its global entry; g sets up its TOC pointer; h too.
const char library_source[] = R"(
  .abiversion 2
  .text
  .globl f
  .type f, @function
f:
  li 3, 1
  blr
  .globl g
  .type g, @function
g:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  .localentry g, .-g
  li 3, 2
  blr
  .globl h
  .type h, @function
h:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  .localentry h, .-h
  blr
)";
// Every call of g saves r2 at .Lsave; one call of h does, one does not.
// The assembler has no name for R_PPC64_TOCSAVE: the test writes it over
// the R_PPC64_NONE records.
const char caller_source[] = R"(
  .abiversion 2
  .text
  .globl _start
_start:
.Lsave:
  nop
  bl g
  .reloc ., R_PPC64_NONE, .Lsave
  nop
  bl h
  .reloc ., R_PPC64_NONE, .Lsave
  nop
  bl h
  nop
  bl f
  nop
  li 0, 1
  sc
)";

struct Stub_fixture {
  std::string library;
  std::string caller;
};

Stub_fixture stub_fixture(const Temp_dir& dir) {
  Stub_fixture out;
  const std::string lib_obj = compile_fixture(dir, ppc64le, Lang::assembler, library_source, "lib");
  out.library = dir.file("libfgh.so");
  EXPECT_EQ(quarry({"-shared", lib_obj, "-o", out.library}).status, 0);
  out.caller = compile_fixture(dir, ppc64le, Lang::assembler, caller_source, "caller");
  std::string bytes = read_file(out.caller);
  Elf_file elf(bytes);
  int patched = 0;
  for (const auto& section : elf.sections()) {
    if (section.name != ".rela.text") continue;
    for (uint64_t at = section.offset; at + 24 <= section.offset + section.size; at += 24) {
      const uint64_t info = elf.read(at + 8, 8);
      if ((info & 0xffffffff) != 0 || (info >> 32) == 0) continue;
      bytes[at + 8] = 109;  // little-endian r_info: the type's low byte
      ++patched;
    }
  }
  EXPECT_EQ(patched, 2);
  write_file(out.caller, bytes);
  return out;
}

// The words of .text at ADDRESS.
uint32_t text_word(const Elf_file& elf, uint64_t address) {
  const auto* text = elf.section(".text");
  return elf.word(elf.section_data(*text), address - text->addr);
}

uint64_t branch_target(const Elf_file& elf, uint64_t at) {
  const uint32_t w = text_word(elf, at);
  const int32_t displacement = static_cast<int32_t>((w & 0x03fffffc) << 6) >> 6;
  return at + static_cast<uint64_t>(static_cast<int64_t>(displacement));
}

constexpr uint32_t std_r2 = 0xf8410018, ld_r2 = 0xe8410018, nop = 0x60000000;

TEST(PpcStubs, TocSaveCallersEnterBehindTheSave) {
  Temp_dir dir;
  const Stub_fixture fixture = stub_fixture(dir);
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({fixture.caller, fixture.library, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const auto symbols = elf.symbols();
  const Elf_symbol* start = find_symbol(symbols, "_start");
  const Elf_symbol* stub_g = find_symbol(symbols, "00000000.plt_call.g");
  const Elf_symbol* stub_h = find_symbol(symbols, "00000000.plt_call.h");
  const Elf_symbol* stub_f = find_symbol(symbols, "00000000.plt_call.f");
  ASSERT_TRUE(start && stub_g && stub_h && stub_f);
  const uint64_t s = start->value;
  // The nop the TOC saves name stores r2.
  EXPECT_EQ(text_word(elf, s), std_r2);
  // g's only caller saved r2: its stub does not.
  EXPECT_NE(text_word(elf, stub_g->value), std_r2);
  EXPECT_EQ(branch_target(elf, s + 4), stub_g->value);
  // One caller of h did not: the stub saves r2, and the caller that did
  // enters behind that.
  EXPECT_EQ(text_word(elf, stub_h->value), std_r2);
  EXPECT_EQ(branch_target(elf, s + 12), stub_h->value + 4);
  EXPECT_EQ(branch_target(elf, s + 20), stub_h->value);
  for (uint64_t after : {8, 16, 24, 32}) EXPECT_EQ(text_word(elf, s + after), ld_r2) << after;
  EXPECT_EQ(stub_f->size, 16u);

  // --plt-align rounds every stub to its power of two.
  const std::string aligned = dir.file("aligned");
  ASSERT_EQ(quarry({fixture.caller, fixture.library, "--plt-align=6", "-o", aligned}).status, 0);
  const std::vector<Elf_symbol> aligned_symbols = Elf_file::load(aligned).symbols();
  for (const Elf_symbol* stub : with_prefix(aligned_symbols, "00000000.plt_call.")) {
    EXPECT_EQ(stub->size, 64u) << stub->name;
    EXPECT_EQ(stub->value % 64, 0u) << stub->name;
  }
}

// --plt-localentry: a call of f, whose local entry is its global entry,
// keeps r2 as it is: the stub saves nothing, the nop after the call stays,
// and DT_PPC64_OPT tells the dynamic linker. Without a C library that
// checks such calls (GLIBC_2.26), the option is warned about.
TEST(PpcStubs, PltLocalentry) {
  Temp_dir dir;
  const Stub_fixture fixture = stub_fixture(dir);
  auto opt_tag = [](const Elf_file& elf) -> int64_t {
    const auto* dynamic = elf.section(".dynamic");
    if (dynamic == nullptr) return -2;
    for (uint64_t at = dynamic->offset; at + 16 <= dynamic->offset + dynamic->size; at += 16)
      if (elf.read(at, 8) == 0x70000003) return static_cast<int64_t>(elf.read(at + 8, 8));
    return -1;
  };
  const std::string plain = dir.file("plain");
  ASSERT_EQ(quarry({fixture.caller, fixture.library, "-o", plain}).status, 0);
  EXPECT_EQ(opt_tag(Elf_file::load(plain)), -1);

  const std::string exe = dir.file("exe");
  Command_result linked = quarry({fixture.caller, fixture.library, "--plt-localentry", "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("warning: --plt-localentry is especially dangerous without ld.so "
                            "support to detect ABI violations"),
            std::string::npos)
      << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const auto symbols = elf.symbols();
  const Elf_symbol* start = find_symbol(symbols, "_start");
  const Elf_symbol* stub_f = find_symbol(symbols, "00000000.plt_call.f");
  ASSERT_TRUE(start && stub_f);
  EXPECT_NE(text_word(elf, stub_f->value), std_r2);
  EXPECT_EQ(branch_target(elf, start->value + 28), stub_f->value);
  EXPECT_EQ(text_word(elf, start->value + 32), nop);
  // g sets up a TOC pointer of its own: its caller still restores r2.
  EXPECT_EQ(text_word(elf, start->value + 8), ld_r2);
  EXPECT_EQ(opt_tag(elf), 4);
}

// A call 33 MiB before the end of its own section cannot reach the table
// behind it at any group size: two regroupings at 3/4 the size, each said,
// then the branch is reported.
TEST(PpcStubs, UnreachableTableRegroupsTwiceThenFails) {
  Temp_dir dir;
  const Stub_fixture fixture = stub_fixture(dir);
  const std::string big = compile_fixture(dir, ppc64le, Lang::assembler,
                                          "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                          "  bl f\n  nop\n  .space 0x2100000\n  blr\n",
                                          "big");
  Command_result linked = quarry({big, fixture.library, "-o", dir.file("exe")});
  EXPECT_NE(linked.status, 0);
  EXPECT_NE(linked.err.find("stub group size is too large; retrying with 0x1500000"), std::string::npos) << linked.err;
  EXPECT_NE(linked.err.find("stub group size is too large; retrying with 0xfc0000"), std::string::npos);
  EXPECT_EQ(linked.err.find("retrying with 0xbd0000"), std::string::npos);
  // The call's value is its stub's: smaller groups might bring it nearer.
  EXPECT_NE(linked.err.find("relocation overflow\n"
                            "try relinking with a smaller --stub-group-size\n"),
            std::string::npos)
      << linked.err;
}

// A conditional branch reaches 32 KiB: its section's group shrinks to
// 1/1024 of the size, and its table, within reach, leads on to a
// destination 64 KiB away.
TEST(PpcStubs, ConditionalBranchesReachTheirTable) {
  const char program[] = R"(
  .abiversion 2
  .text
  .globl _start
_start:
  li 3, 0
  cmpdi 3, 0
  beq 0, target
  li 3, 1
  li 0, 1
  sc
  .section .text.gap, "ax", @progbits
  .space 0x10000
  .section .text.target, "ax", @progbits
  .globl target
target:
  li 3, 42
  li 0, 1
  sc
)";
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc64le, Lang::assembler, program, "b14");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const auto symbols = elf.symbols();
  const Elf_symbol* start = find_symbol(symbols, "_start");
  const Elf_symbol* target = find_symbol(symbols, "target");
  ASSERT_TRUE(start && target);
  const auto stubs = with_prefix(symbols, "00000000.long_branch.");
  ASSERT_EQ(stubs.size(), 1u);
  EXPECT_LT(stubs[0]->value - start->value, 0x8000u);
  TOOLCHAIN_REQUIRE_RUNNER(ppc64le);
  Command_result ran = run_target(ppc64le, exe, {}, {});
  EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
}

// A far branch from data belongs to no stub group: it is said, and the
// relocation reports it.
TEST(PpcStubs, FarBranchFromDataGetsNoStub) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc64le, Lang::assembler,
                                          "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                          "  blr\n  .data\n  .reloc ., R_PPC64_REL24, _start\n"
                                          "  .long 0x48000000\n",
                                          "data");
  const std::string pad = compile_fixture(dir, ppc64le, Lang::assembler, pad_source, "pad");
  Command_result linked = quarry({obj, pad, "-o", dir.file("exe")});
  EXPECT_NE(linked.status, 0);
  EXPECT_NE(linked.err.find(":.data: branch in non-executable section, no long branch stub for "
                            "you"),
            std::string::npos)
      << linked.err;
  EXPECT_NE(linked.err.find("relocation overflow"), std::string::npos);
  // No stub gave the value.
  EXPECT_EQ(linked.err.find("--stub-group-size"), std::string::npos) << linked.err;
}

// An input section larger than a group size the command line gave forms a
// group of its own, and that is said once for the section.
TEST(PpcStubs, SectionLargerThanTheGroupIsSaid) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc64le, Lang::assembler,
                                          "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                          "  bl far\n  nop\n  .space 0x9000\n  .section .text.b,\"ax\"\n"
                                          "  .globl far\nfar:\n  blr\n",
                                          "wide");
  for (const char* size : {"--stub-group-size=0x8000", "--stub-group-size=0x10000"}) {
    SCOPED_TRACE(size);
    Command_result linked = quarry({size, obj, "-o", dir.file("exe")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    const bool said = std::string(size).find("0x8000") != std::string::npos;
    const std::string message = "wide.o:.text exceeds group size\n";
    EXPECT_EQ(linked.err.find(message) != std::string::npos, said) << linked.err;
    EXPECT_EQ(linked.err.find(message), linked.err.rfind(message));
    EXPECT_EQ(linked.err.find(".text.b exceeds"), std::string::npos) << linked.err;
  }
}

// A shared library, or a program that starts threads, binds ELFv1 calls
// lazily in a way that another thread may see half done: the stubs test
// the TOC word and go to the lazy slot until it is set.
TEST(PpcStubs, Elfv1ThreadSafeStubs) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, "powerpc64-linux-gnu", Lang::c,
                                          "int e(void);\nint f(void) { return e() + 1; }\n", "f", {"-O2", "-fPIC"});
  auto last_word = [&](const std::vector<std::string>& extra) {
    const std::string lib = dir.file("lib.so");
    std::vector<std::string> argv = {"-shared", obj, "-o", lib};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Command_result linked = quarry(argv);
    EXPECT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(lib);
    const std::vector<Elf_symbol> symbols = elf.symbols();
    const Elf_symbol* stub = find_symbol(symbols, "00000000.plt_call.e");
    EXPECT_NE(stub, nullptr);
    if (stub == nullptr) return std::vector<uint32_t>{};
    std::vector<uint32_t> words;
    for (uint64_t at = 0; at < stub->size; at += 4) words.push_back(text_word(elf, stub->value + at));
    return words;
  };
  const std::vector<uint32_t> safe = last_word({});
  ASSERT_EQ(safe.size(), 7u);
  EXPECT_EQ(safe[4], 0x28220000u);  // cmpldi r2,0
  EXPECT_EQ(safe[5], 0x4ce20420u);  // bnectr+
  EXPECT_EQ(safe[6] >> 26, 18u);    // b <lazy slot>
  const std::vector<uint32_t> plain = last_word({"--no-plt-thread-safe"});
  ASSERT_EQ(plain.size(), 5u);
  EXPECT_EQ(plain[4], 0x4e800420u);  // bctr
}

// The register save and restore routines lie at the end of .text, 34 MiB
// past a caller: its group's table carries a copy of them, which the
// calls reach directly, and no long-branch stub of their own.
TEST(PpcStubs, FarSaveRestoreCallsUseTheTablesCopy) {
  const char program[] = R"(
  .abiversion 2
  .text
  .globl _start
_start:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  li 14, 7
  bl saver
  cmpdi 14, 7
  beq 1f
  li 3, 1
1:li 0, 1
  sc
  .type saver, @function
saver:
  mflr 0
  bl _savegpr0_14
  li 14, 99
  li 3, 42
  b _restgpr0_14
)";
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc64le, Lang::assembler, program, "saver");
  const std::string pad = compile_fixture(dir, ppc64le, Lang::assembler, pad_source, "pad");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({obj, pad, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const auto symbols = elf.symbols();
  const Elf_symbol* saver = find_symbol(symbols, "saver");
  const Elf_symbol* pad_start = find_symbol(symbols, "pad_start");
  const Elf_symbol* routine = find_symbol(symbols, "_savegpr0_14");
  ASSERT_TRUE(saver && pad_start && routine);
  EXPECT_GT(routine->value, pad_start->value);
  EXPECT_TRUE(with_prefix(symbols, "00000000.long_branch.").empty());
  const uint64_t copy = branch_target(elf, saver->value + 4);
  EXPECT_GT(copy, saver->value);
  EXPECT_LT(copy, pad_start->value);
  EXPECT_EQ(text_word(elf, copy), text_word(elf, routine->value));
  TOOLCHAIN_REQUIRE_RUNNER(ppc64le);
  Command_result ran = run_target(ppc64le, exe, {}, {});
  EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
}

}  // namespace
