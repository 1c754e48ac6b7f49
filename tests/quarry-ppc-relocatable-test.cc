// PowerPC relocatable and --emit-relocs links, garbage collection and safe
// folding through function descriptors, and split-stack callers of code
// without split stacks: -r outputs of the three Debian ports linked again
// and run under qemu, the emitted records of rewritten code read back with
// the test reader, ELFv1 descriptors deciding what --gc-sections keeps, and
// the prologue words and messages of split-stack links.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "tests/quarry-ppc-start.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_PPC64_NONE;
using quarry::elf::R_PPC64_TPREL16_HA;
using quarry::elf::R_PPC64_TPREL16_LO;
using quarry::elf::R_PPC_NONE;
using quarry::elf::R_PPC_PLTREL24;
using quarry::elf::R_PPC_REL16_HA;

namespace {

using ppc_start::start_elfv1;
using ppc_start::start_elfv2;
using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_reloc;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::quarry;
using test_support::Temp_dir;

const char ppc64le[] = "powerpc64le-linux-gnu";
const char ppc64[] = "powerpc64-linux-gnu";
const char ppc32[] = "powerpc-linux-gnu";

std::vector<std::string> port_flags(const std::string& triple) {
  if (triple == ppc32) return {"-O2", "-fPIC", "-msecure-plt"};
  return {"-O2", "-fPIC"};
}

// The 32-bit driver would take a host's lib32 start files first.
std::vector<std::string> link_flags(const std::string& triple) {
  if (triple != ppc32) return {};
  const std::string lib = test_support::target_lib_dir(triple);
  return {"-B" + lib, "-L" + lib};
}

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const Elf_symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

// The link of ARGS with worker threads writes the bytes of OUTPUT.
void expect_same_with_threads(std::vector<std::string> args, const std::string& output, const Temp_dir& dir) {
  const std::string again = dir.file("threaded");
  args.insert(args.end(), {"--threads", "--thread-count=8", "-o", again});
  Command_result r = quarry(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test_support::read_file(again) == test_support::read_file(output)) << output;
}

std::vector<Elf_reloc> relocs_of(const Elf_file& elf, const std::string& name) {
  const auto* section = elf.section(name);
  return section == nullptr ? std::vector<Elf_reloc>{} : elf.relocs(*section);
}

// Calls across the two objects (through the PLT on 32-bit PIC code, with
// .got2 addends of 0x8000), data words against section symbols, a local
// function's address.
const char caller_source[] = R"(
#include <stdio.h>
extern int helper(int);
static int local_twice(int x) { return 2 * x; }
int (*fp)(int) = local_twice;
int main(void) { printf("sum %d\n", helper(20) + fp(1)); return 0; }
)";
const char helper_source[] = R"(
#include <stdio.h>
const char *names[] = {"x", "y"};
int helper(int x) { puts(names[1]); return x + 20; }
)";

class PpcRelocatable : public testing::TestWithParam<const char*> {};

TEST_P(PpcRelocatable, RelocatableOutputLinksAgainAndRuns) {
  const std::string triple = GetParam();
  Temp_dir dir;
  const std::string a = compile_fixture(dir, triple, Lang::c, caller_source, "a", port_flags(triple));
  const std::string b = compile_fixture(dir, triple, Lang::c, helper_source, "b", port_flags(triple));
  const std::string combined = dir.file("combined.o");
  Command_result r = quarry({"-r", a, b, "-o", combined});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_with_threads({"-r", a, b}, combined, dir);

  if (triple == ppc32) {
    // b's .got2 follows a's in the output's: its call through the PLT
    // counts r30 from there, and its records against .got2 move with it.
    const Elf_file in_a = Elf_file::load(a), in_b = Elf_file::load(b), out = Elf_file::load(combined);
    const uint64_t shift = in_a.section(".got2")->size;
    ASSERT_GT(shift, 0u);
    const std::vector<Elf_symbol> symbols = out.symbols();
    bool saw_call = false;
    for (const Elf_reloc& rel : relocs_of(out, ".rela.text")) {
      if (rel.type != R_PPC_PLTREL24 || rel.sym >= symbols.size()) continue;
      if (symbols[rel.sym].name == "puts") {
        EXPECT_EQ(rel.addend, int64_t{0x8000} + static_cast<int64_t>(shift));
        saw_call = true;
      } else {
        EXPECT_EQ(rel.addend, 0x8000) << symbols[rel.sym].name;  // a's calls
      }
    }
    EXPECT_TRUE(saw_call);
    const std::vector<Elf_reloc> in = relocs_of(in_b, ".rela.text");
    const std::vector<Elf_reloc> outs = relocs_of(out, ".rela.text");
    ASSERT_FALSE(in.empty());
    ASSERT_GE(outs.size(), in.size());
    // b's first record (the REL16_HA of its GOT pointer) is against .got2.
    const Elf_reloc& last_b_first = outs[outs.size() - in.size()];
    EXPECT_EQ(in[0].type, R_PPC_REL16_HA);
    EXPECT_EQ(last_b_first.type, R_PPC_REL16_HA);
    EXPECT_EQ(symbols.at(last_b_first.sym).type(), STT_SECTION);
    EXPECT_EQ(last_b_first.addend, in[0].addend + static_cast<int64_t>(shift));
  }

  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  const std::string exe = dir.file("program");
  Command_result linked = test_support::link_with_clang(triple, {combined}, exe, link_flags(triple));
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "y\nsum 42\n");
}

INSTANTIATE_TEST_SUITE_P(Ports, PpcRelocatable, testing::Values(ppc64le, ppc64, ppc32),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('-'));
                         });

// A record of type NONE without a symbol says nothing to a later link, and
// -r drops it; --emit-relocs describes the input as it was, and keeps it.
TEST(PpcRelocatable, EmptyRecordDroppedOnlyByRelocatable) {
  Temp_dir dir;
  const std::string obj =
      compile_fixture(dir, ppc32, Lang::assembler, "  .text\n  .globl f\nf:\n  .reloc ., R_PPC_NONE\n  blr\n", "none");
  ASSERT_EQ(relocs_of(Elf_file::load(obj), ".rela.text").size(), 1u);
  const std::string rel = dir.file("r.o"), exe = dir.file("exe");
  ASSERT_EQ(quarry({"-r", obj, "-o", rel}).status, 0);
  EXPECT_TRUE(relocs_of(Elf_file::load(rel), ".rela.text").empty());
  ASSERT_EQ(quarry({"--emit-relocs", "-e", "f", obj, "-o", exe}).status, 0);
  const std::vector<Elf_reloc> kept = relocs_of(Elf_file::load(exe), ".rela.text");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].type, R_PPC_NONE);
  EXPECT_EQ(kept[0].sym, 0u);
}

// A general-dynamic access to a local TLS variable, in asm so that the
// compiler does not pick local-dynamic for it; the C side reads a static
// variable local-dynamically.
const char tls_data[] = R"(
  .section .tdata, "awT", @progbits
  .p2align 2
tv:
  .long 30
)";
const char tls_gd_body[] = R"(
  mflr 0
  std 0, 16(1)
  stdu 1, -112(1)
  addis 3, 2, tv@got@tlsgd@ha
  addi 3, 3, tv@got@tlsgd@l
  bl __tls_get_addr(tv@tlsgd)
  nop
  addi 1, 1, 112
  ld 0, 16(1)
  mtlr 0
  blr
)";
const std::string tls_gd_elfv1 = std::string(tls_data) + R"(
  .section .opd, "aw"
  .p2align 3
  .globl get_tv
  .type get_tv, @function
get_tv:
  .quad .Lget_tv, .TOC.@tocbase, 0
  .text
.Lget_tv:
)" + tls_gd_body;
const std::string tls_gd_elfv2 = "  .abiversion 2\n" + std::string(tls_data) + R"(
  .text
  .globl get_tv
  .type get_tv, @function
get_tv:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  .localentry get_tv, .-get_tv
)" + tls_gd_body;
const char tls_main[] = R"(
#include <stdio.h>
extern int *get_tv(void);
static __thread int lv = 12;
__attribute__((noinline)) int *get_lv(void) { return &lv; }
int main(void) { printf("tls %d\n", *get_tv() + *get_lv()); return 0; }
)";

// --emit-relocs of a program whose TLS sequences the link made local-exec:
// the records describe the new code. Big-endian places move to the
// immediate that now carries them (or to the word made a nop); the call is
// gone; the local-dynamic ones name the first TLS section.
struct Tls_case {
  const char* triple;
  std::string access;
};

// Names the case by its triple where a test lists its parameters.
void PrintTo(const Tls_case& c, std::ostream* out) { *out << c.triple; }

class PpcEmittedTls : public testing::TestWithParam<Tls_case> {};

TEST_P(PpcEmittedTls, EmittedTlsRecordsFollowTheRewrite) {
  const Tls_case& c = GetParam();
  Temp_dir dir;
  const std::string access = compile_fixture(dir, c.triple, Lang::assembler, c.access, "access");
  const std::string main_obj = compile_fixture(dir, c.triple, Lang::c, tls_main, "main", {"-O2", "-fPIC"});
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(c.triple);
  const std::string exe = dir.file("program");
  Command_result linked = test_support::link_with_clang(c.triple, {access, main_obj}, exe, {"-Wl,--emit-relocs"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const std::vector<Elf_reloc> rels = relocs_of(elf, ".rela.text");
  const int64_t d = std::string(c.triple) == ppc64 ? 2 : 0;
  bool gd = false, ld = false;
  for (size_t i = 0; i + 3 < rels.size(); ++i) {
    const Elf_reloc &ha = rels[i], &lo = rels[i + 1], &marker = rels[i + 2], &call = rels[i + 3];
    if (ha.type != R_PPC64_NONE || lo.type != R_PPC64_TPREL16_HA || marker.type != R_PPC64_TPREL16_LO ||
        call.type != R_PPC64_NONE)
      continue;
    // The nop'd addis names its word; the addis of the thread pointer
    // (once the addi) and the addi (once the call, whose record stays at
    // its word) name their immediates.
    EXPECT_EQ(ha.offset % 4, 0u);
    EXPECT_EQ(static_cast<int64_t>(lo.offset % 4), d);
    EXPECT_EQ(static_cast<int64_t>(marker.offset % 4), d);
    EXPECT_EQ(static_cast<int64_t>(call.offset - marker.offset), -d);
    EXPECT_LT(ha.offset, lo.offset);
    EXPECT_EQ(symbols.at(call.sym).name, "__tls_get_addr");
    const Elf_symbol& target = symbols.at(marker.sym);
    EXPECT_EQ(lo.sym, marker.sym);
    if (target.name == "tv") {
      gd = true;
      EXPECT_EQ(marker.addend, 0);
    } else {
      ld = true;
      EXPECT_EQ(target.type(), STT_SECTION);
      EXPECT_EQ(target.section, elf.section(".tdata") - elf.sections().data());
      EXPECT_EQ(marker.addend, 0x8000);
      EXPECT_EQ(lo.addend, 0x8000);
    }
  }
  EXPECT_TRUE(gd);
  EXPECT_TRUE(ld);
  TOOLCHAIN_REQUIRE_RUNNER(c.triple);
  Command_result ran = test_support::run_target(c.triple, exe);
  EXPECT_EQ(ran.out, "tls 42\n") << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Ports, PpcEmittedTls,
                         testing::Values(Tls_case{ppc64, tls_gd_elfv1}, Tls_case{ppc64le, tls_gd_elfv2}),
                         [](const testing::TestParamInfo<Tls_case>& info) {
                           std::string name = info.param.triple;
                           return name.substr(0, name.find('-'));
                         });

// --gc-sections on ELFv1: a function reached only through its descriptor
// (a function pointer) stays, an unreferenced one goes, whichever object
// comes first; one that a shared library refers to stays too (it is marked
// live before its object's descriptors are scanned).
TEST(PpcRelocatable, GcFollowsDescriptors) {
  Temp_dir dir;
  const std::vector<std::string> flags = {"-O2", "-ffreestanding", "-ffunction-sections"};
  const std::string start = compile_fixture(dir, ppc64, Lang::assembler, start_elfv1, "start");
  const std::string caller = compile_fixture(
      dir, ppc64, Lang::c, "extern int (*pick(void))(int);\nint main(void) { return pick()(40); }\n", "caller", flags);
  const std::string callee = compile_fixture(dir, ppc64, Lang::c, R"(
int by_pointer(int x) { return x + 2; }
int unused_fn(int x) { return x * 3; }
int (*pick(void))(int) { return by_pointer; }
)",
                                             "callee", flags);
  const std::string user =
      compile_fixture(dir, ppc64, Lang::c, "extern int unused_fn(int);\nint use(int x) { return unused_fn(x); }\n",
                      "user", {"-O2", "-fPIC"});
  const std::string lib = dir.file("libuser.so");
  ASSERT_EQ(quarry({"-shared", user, "-o", lib}).status, 0);
  struct Case {
    std::vector<std::string> inputs;
    bool keeps_unused;
  };
  const Case cases[] = {
      {{start, caller, callee}, false}, {{start, callee, caller}, false}, {{start, caller, callee, lib}, true}};
  // Every case is linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing(ppc64, test_support::Need::runner);
  for (const Case& c : cases) {
    const std::string exe = dir.file("program");
    std::vector<std::string> args = {"--gc-sections", "--print-gc-sections", "-o", exe};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::vector<std::string> plain = {"--gc-sections"};
    plain.insert(plain.end(), c.inputs.begin(), c.inputs.end());
    expect_same_with_threads(plain, exe, dir);
    EXPECT_EQ(linked.err.find(".text.by_pointer"), std::string::npos) << linked.err;
    EXPECT_EQ(linked.err.find(".text.pick"), std::string::npos) << linked.err;
    EXPECT_EQ(linked.err.find(".text.unused_fn") == std::string::npos, c.keeps_unused) << linked.err;
    const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
    EXPECT_NE(find_symbol(symbols, "by_pointer"), nullptr);
    EXPECT_EQ(find_symbol(symbols, "unused_fn") != nullptr, c.keeps_unused);
    if (c.keeps_unused) continue;  // the freestanding program has no loader
    if (no_runner.empty()) EXPECT_EQ(test_support::run_target(ppc64, exe).status, 42);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// --icf=safe on ELFv2: two equal functions whose addresses are taken stay
// apart, two equal functions only called fold.
TEST(PpcRelocatable, SafeFoldingKeepsAddressTakenFunctionsApart) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string obj = compile_fixture(dir, ppc64le, Lang::c, R"(
__attribute__((noinline)) int taken_a(int x) { return x * 7 + 1; }
__attribute__((noinline)) int taken_b(int x) { return x * 7 + 1; }
__attribute__((noinline)) int called_a(int x) { return x * 5 - 3; }
__attribute__((noinline)) int called_b(int x) { return x * 5 - 3; }
int (*table[2])(int) = {taken_a, taken_b};
int main(void) { return (table[0] != table[1]) + table[0](1) + table[1](1) + called_a(5) + called_b(5) - 2; }
)",
                                          "fold", {"-O2", "-ffreestanding", "-ffunction-sections"});
  const std::string exe = dir.file("program");
  Command_result linked = quarry({"--icf=safe", start, obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
  const Elf_symbol *ta = find_symbol(symbols, "taken_a"), *tb = find_symbol(symbols, "taken_b");
  const Elf_symbol *ca = find_symbol(symbols, "called_a"), *cb = find_symbol(symbols, "called_b");
  ASSERT_TRUE(ta && tb && ca && cb);
  EXPECT_NE(ta->value, tb->value);
  EXPECT_EQ(ca->value, cb->value);
  TOOLCHAIN_REQUIRE_RUNNER(ppc64le);
  EXPECT_EQ(test_support::run_target(ppc64le, exe).status, 1 + 8 + 8 + 22 + 22 - 2);
}

// Folding weighs what code does with a function's address: in an ELFv1
// (ABI version 1) object a function's address is its descriptor's, and a
// word naming the code takes no address; in ELFv2 it does.
TEST(PpcRelocatable, SafeFoldingOfCodeWordsFollowsTheAbi) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    Temp_dir dir;
    std::string source = "  .abiversion " + std::to_string(version) + "\n";
    for (const char* name : {"fa", "fb"})
      source += std::string("  .section .text.") + name + ", \"ax\", @progbits\n" + name + ":\n  li 3, 1\n  blr\n";
    source += "  .text\n  .globl _start\n_start:\n  li 0, 1\n  sc\n  .data\n  .quad fa\n  .quad fb\n";
    const std::string obj = compile_fixture(dir, ppc64, Lang::assembler, source, "words");
    const std::string exe = dir.file("exe");
    Command_result linked = quarry({"--icf=safe", "-e", "_start", obj, "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.err;
    const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
    const Elf_symbol *fa = find_symbol(symbols, "fa"), *fb = find_symbol(symbols, "fb");
    ASSERT_NE(fa, nullptr);
    const bool folded = fb == nullptr || fb->value == fa->value;
    EXPECT_EQ(folded, version == 1);
  }
}

// Inputs the PowerPC -r and --emit-relocs records refuse or warn about: a
// REL section (PowerPC relocations carry addends), a local-dynamic access
// in a program without TLS data, and a reference to an .opd place that no
// descriptor starts.
TEST(PpcRelocatable, RefusedInputs) {
  Temp_dir dir;
  // b's .rela.text made a REL section of whole 8-byte records.
  const std::string rela = compile_fixture(dir, ppc32, Lang::c, helper_source, "b", port_flags(ppc32));
  std::string bytes = test_support::read_file(rela);
  const Elf_file parsed = Elf_file::load(rela);
  const auto& sections = parsed.sections();
  const size_t index = parsed.section(".rela.text") - sections.data();
  const uint64_t header = parsed.read(0x20, 4) + index * 40;
  auto put32 = [&](uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put32(header + 4, 9);                                                      // sh_type SHT_REL
  put32(header + 20, static_cast<uint32_t>(sections[index].size / 12 * 8));  // sh_size
  put32(header + 36, 8);                                                     // sh_entsize
  const std::string rel = dir.file("rel.o");
  test_support::write_file(rel, bytes);

  const std::string ld = compile_fixture(dir, ppc64le, Lang::assembler, R"(
  .abiversion 2
  .data
x:
  .long 1
  .text
  .globl _start
_start:
  addis 3, 2, x@got@tlsld@ha
  addi 3, 3, x@got@tlsld@l
  bl __tls_get_addr(x@tlsld)
  nop
  blr
)",
                                         "ld");
  const std::string opd = compile_fixture(dir, ppc64, Lang::assembler, R"(
  .section .opd, "aw"
  .p2align 3
  .globl _start
_start:
  .quad .Lstart, .TOC.@tocbase, 0
  .globl nothing
nothing:
  .quad 0, 0, 0
  .text
.Lstart:
  li 0, 1
  sc
  .data
  .quad nothing
)",
                                          "opd");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string out = dir.file("out");
  const Case cases[] = {
      {{"-r", rel}, 1, "rel.o: unsupported REL reloc section"},
      {{"--emit-relocs", "-e", "helper", rel}, 1, "rel.o: unsupported REL reloc section"},
      {{"--emit-relocs", "--defsym=__tls_get_addr=0", ld},
       1,
       "ld.o: local-dynamic TLS relocation without a TLS segment"},
      {{"--gc-sections", opd}, 0, "opd.o: reference to .opd offset 0x18 that starts no descriptor"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    Command_result r = quarry(args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A split-stack function's check: the limit load, two words computing r1
// less the frame into r12, the compare; BODY replaces the two words.
std::string split_function(const std::string& name, const std::string& body, bool global_entry = false) {
  std::string text = "  .globl " + name + "\n  .type " + name + ", @function\n" + name + ":\n";
  if (global_entry) text += "0:addis 2, 12, .TOC.-0b@ha\n  addi 2, 2, .TOC.-0b@l\n";
  text += "  ld 0, -0x7040(13)\n" + body + "  cmpld 7, 12, 0\n  bl callee\n  nop\n  blr\n";
  return text + "  .size " + name + ", .-" + name + "\n";
}

const char callee_source[] = R"(
  .abiversion 2
  .text
  .globl callee
  .type callee, @function
callee:
  li 3, 42
  blr
  .size callee, .-callee
)";

// Split-stack code calling code built without split stacks asks for
// --split-stack-adjust-size more bytes: the words of each form, the
// sequences it cannot match, the frames that would no longer be negative,
// and the 32-bit report of the missing support.
TEST(PpcRelocatable, SplitStackCallersAskForMoreStack) {
  Temp_dir dir;
  const std::string note = "  .section .note.GNU-split-stack, \"\", @progbits\n  .text\n";
  const std::string callee = compile_fixture(dir, ppc64le, Lang::assembler, callee_source, "callee");
  const std::string good = compile_fixture(
      dir, ppc64le, Lang::assembler,
      "  .abiversion 2\n" + note + split_function("pair", "  addis 12, 1, -1\n  addi 12, 12, -0x100\n") +
          split_function("nopped", "  nop\n  addi 12, 1, -0x200\n") +
          split_function("entry", "  addis 12, 1, -1\n  addi 12, 12, -0x100\n", true),
      "good");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({"--split-stack-adjust-size=0x4000", "-e", "pair", good, callee, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const Elf_file elf = Elf_file::load(exe);
  const auto* text = elf.section(".text");
  const std::string code = elf.section_data(*text);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  struct Expect {
    const char* name;
    uint64_t skip;
    uint32_t first, second;
  };
  for (const Expect& e : {Expect{"pair", 0, 0x3d81ffff, 0x398cbf00}, Expect{"nopped", 0, 0x3981be00, 0x60000000},
                          Expect{"entry", 8, 0x3d81ffff, 0x398cbf00}}) {
    SCOPED_TRACE(e.name);
    const Elf_symbol* f = find_symbol(symbols, e.name);
    ASSERT_NE(f, nullptr);
    const uint64_t at = f->value - text->addr + e.skip;
    EXPECT_EQ(elf.word(code, at), 0xe80d8fc0u);
    EXPECT_EQ(elf.word(code, at + 4), e.first);
    EXPECT_EQ(elf.word(code, at + 8), e.second);
    EXPECT_EQ(elf.word(code, at + 12), 0x7fac0040u);
  }

  // A third word before the compare, alone and beside the note that the
  // object's code does not split stacks; a frame the adjustment would
  // make positive.
  const std::string late = split_function("late", "  nop\n  addi 12, 1, -0x200\n  nop\n");
  struct Bad {
    std::string source;
    std::string message;
  };
  const Bad bads[] = {
      {note + late, "failed to match split-stack sequence at section 2 offset 0"},
      {note + "  .section .note.GNU-no-split-stack, \"\", @progbits\n  .text\n" + late, ""},
      {note + split_function("small", "  nop\n  addi 12, 1, 0x7000\n"),
       "split-stack stack size overflow at section 2 offset 0"},
  };
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.source);
    const std::string obj = compile_fixture(dir, ppc64le, Lang::assembler, "  .abiversion 2\n" + bad.source, "bad");
    const std::string before = Elf_file::load(obj).section_data(*Elf_file::load(obj).section(".text"));
    Command_result r = quarry({"--split-stack-adjust-size=0x4000", "-e", "0", obj, callee, "-o", exe});
    if (bad.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // The code stays as compiled.
      const Elf_file out = Elf_file::load(exe);
      EXPECT_EQ(out.section_data(*out.section(".text")).substr(0, 16), before.substr(0, 16));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
    }
  }

  // 32-bit PowerPC has no split-stack prologue to adjust: one report per
  // link, however many callers.
  const std::string callee32 = compile_fixture(
      dir, ppc32, Lang::assembler,
      "  .text\n  .globl callee\n  .type callee, @function\ncallee:\n  blr\n  .size callee, .-callee\n", "callee32");
  std::string callers32 = note;
  for (const char* name : {"one", "two"})
    callers32 += std::string("  .globl ") + name + "\n  .type " + name + ", @function\n" + name +
                 ":\n  bl callee\n  blr\n  .size " + name + ", .-" + name + "\n";
  const std::string obj32 = compile_fixture(dir, ppc32, Lang::assembler, callers32, "callers32");
  Command_result r = quarry({"-e", "one", obj32, callee32, "-o", exe});
  EXPECT_EQ(r.status, 1);
  const std::string message = "linker does not include stack split support required by";
  const size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
}

}  // namespace
