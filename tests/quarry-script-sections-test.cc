// Links laid out by a script's SECTIONS, MEMORY and PHDRS: freestanding
// AArch64 programs placed by address, into memory regions (with .data
// copied from its load address by the program's own start-up code) and into
// the segments a PHDRS clause names, run under qemu-aarch64; input section
// patterns and sorting read back from symbol addresses; fills and data
// statements read back as bytes in both byte orders; the messages of bad
// scripts; a C library program whose script lists the sections of a
// dynamic PIE; outputs that do not depend on the thread count; and a
// script's data statements and gaps written once, by their section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_segment;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::program_path;
using test_support::quarry;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     const std::string& target = triple) {
  return compile_fixture(dir, target, Lang::c, source, name, {"-O1", "-fno-pic"});
}

// start.o: _start exits with main_value(); counter, zeros and text are
// data, bss and read-only data for the scripts to place.
std::string start_object(const Temp_dir& dir) {
  return c_object(dir,
                  std::string(test_support::exit_with_main_value_c) +
                      "int counter = 5;\nint zeros[100];\nconst char text[] = \"hello\";\n"
                      "int main_value(void) { return counter + zeros[3] + text[1] - 'e' + 37; "
                      "}\n",
                  "start");
}

std::map<std::string, Elf_symbol> symbols_of_type(const Elf_file& elf, uint32_t type) {
  std::map<std::string, Elf_symbol> out;
  for (const Elf_symbol& symbol : elf.symbols(type)) out[symbol.name] = symbol;
  return out;
}

std::map<std::string, Elf_symbol> symbols_of(const Elf_file& elf) { return symbols_of_type(elf, SHT_SYMTAB); }

std::vector<Elf_segment> loads_of(const Elf_file& elf) {
  std::vector<Elf_segment> out;
  for (const Elf_segment& segment : elf.segments())
    if (segment.type == PT_LOAD) out.push_back(segment);
  return out;
}

// Links with a -T script written into DIR; the result of the link.
Command_result link_with(const Temp_dir& dir, const std::string& out, const std::string& script,
                         std::vector<std::string> args) {
  args.insert(args.begin(), {"-o", out, "-T", dir.write("script.ld", script)});
  return quarry(args);
}

// .text a little above 0x10000 and .data/.bss on a page of their own:
// one read-only executable load that starts with the headers, one
// writable load.
TEST(ScriptSections, TextDataBssByAddress) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe,
                                    "SECTIONS {\n"
                                    "  . = 0x10000 + SIZEOF_HEADERS;\n"
                                    "  .text : { *(.text*) }\n"
                                    "  .rodata : { *(.rodata*) }\n"
                                    "  . = ALIGN(0x10000);\n"
                                    "  .data : { *(.data*) }\n"
                                    "  .bss : { *(.bss*) *(COMMON) }\n"
                                    "}\n",
                                    {"-static", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  std::vector<Elf_segment> loads = loads_of(elf);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].offset, 0u) << "the first load holds the headers";
  EXPECT_EQ(loads[0].vaddr, 0x10000u);
  EXPECT_EQ(loads[0].flags, PF_R | PF_X);
  EXPECT_EQ(loads[1].flags, PF_R | PF_W);
  EXPECT_EQ(elf.section(".data")->addr, 0x20000u);
  // .bss follows .data directly: the comment and the linker's note, not
  // loaded, are put among the commands without moving it.
  EXPECT_EQ(elf.section(".bss")->addr, 0x20004u);
  EXPECT_EQ(elf.section(".text")->addr, elf.section(".text")->offset + 0x10000);
}

// With .text exactly on a page the headers cannot share its segment: a
// read-only load of their own goes just below it.
TEST(ScriptSections, HeadersGetTheirOwnLoadBelowAPageAlignedText) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe,
                                    "SECTIONS { .text 0x10000 : { *(.text*) } . = ALIGN(0x1000);\n"
                                    "  .data : { *(.data*) } }\n",
                                    {"-static", "-z", "max-page-size=0x1000", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  std::vector<Elf_segment> loads = loads_of(elf);
  ASSERT_GE(loads.size(), 2u);
  EXPECT_EQ(loads[0].vaddr, 0xf000u);
  EXPECT_EQ(loads[0].offset, 0u);
  EXPECT_EQ(loads[0].flags, PF_R);
  EXPECT_EQ(loads[1].vaddr, 0x10000u);
  EXPECT_EQ(elf.section(".text")->addr, 0x10000u);
  // The orphans go where their kind goes: .rodata after .text, .bss after
  // the last loaded description.
  EXPECT_GT(elf.section(".rodata")->addr, elf.section(".text")->addr);
  EXPECT_LT(elf.section(".rodata")->addr, elf.section(".data")->addr);
  EXPECT_GT(elf.section(".bss")->addr, elf.section(".data")->addr);
}

// MEMORY rom and ram: .data lives in ram and is loaded into rom right after
// the code; the start-up code clears ram and copies .data from its load
// address, so the program sees its initial values only when the load
// address and the bytes there are right. (qemu maps segments by virtual
// address: the code is padded so that .data's file bytes directly follow
// the rom segment's, which makes them readable at the load address.) A
// NOLOAD description in ram after .bss is allocated there, with addresses
// and no bytes in the file, though its input holds some; the ram segment
// maps it as it maps .bss.
TEST(ScriptSections, MemoryRegionsWithDataCopiedFromRom) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string object = c_object(dir, R"(
extern char __data_start[], __data_end[], __data_load[];
int initialised = 0x1234567;
char message[] = "copied";
int counter;
__attribute__((section(".noinit"))) char kept_over_reset[8192] = {9};
static void exit_with(long code) {
  register long x0 __asm__("x0") = code;
  register long x8 __asm__("x8") = 93;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8));
  for (;;) {}
}
__attribute__((noinline)) static void copy(volatile char* to, const volatile char* from, long n) {
  for (long i = 0; i < n; ++i) to[i] = from[i];
}
void _start(void) {
  volatile char* p = __data_start;
  for (long i = 0; i < __data_end - __data_start; ++i) p[i] = 0;
  copy(__data_start, __data_load, __data_end - __data_start);
  exit_with(initialised == 0x1234567 && message[0] == 'c' && counter == 0 ? 42 : 1);
}
)",
                                "rom");
  std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe,
                                    "MEMORY {\n"
                                    "  rom (rx) : ORIGIN = 0x100000, LENGTH = 64K\n"
                                    "  ram (rwx) : ORIGIN = 0x200800, LENGTH = 64K\n"
                                    "}\n"
                                    "SECTIONS {\n"
                                    "  .text : { *(.text*) *(.rodata*) . = 0x800; } > rom\n"
                                    "  .data : { __data_start = .; *(.data*) __data_end = .; } > ram AT > rom\n"
                                    "  __data_load = LOADADDR(.data);\n"
                                    "  .bss : { *(.bss*) } > ram\n"
                                    "  .noinit (NOLOAD) : { *(.noinit*) } > ram\n"
                                    "  /DISCARD/ : { *(.eh_frame) }\n"
                                    "}\n",
                                    {"-static", object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, program_path("quarry") +
                            ": warning: creating a segment to contain the file and program "
                            "headers outside of any MEMORY region\n");
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  auto symbols = symbols_of(elf);
  EXPECT_EQ(symbols["__data_start"].value, 0x200800u);
  EXPECT_EQ(symbols["__data_load"].value, 0x100800u);
  EXPECT_EQ(elf.section(".bss")->addr, trove::align_to(symbols["__data_end"].value, 4));
  EXPECT_EQ(elf.section(".eh_frame"), nullptr);
  bool found = false;
  for (const Elf_segment& load : loads_of(elf))
    if (load.vaddr == 0x200800) {
      found = true;
      EXPECT_EQ(load.paddr, 0x100800u);
    }
  EXPECT_TRUE(found);
  const Elf_section* noinit = elf.section(".noinit");
  ASSERT_NE(noinit, nullptr);
  EXPECT_EQ(noinit->type, 8u) << "SHT_NOBITS";
  EXPECT_EQ(noinit->flags, 3u) << "its input's SHF_WRITE | SHF_ALLOC";
  EXPECT_EQ(noinit->addr, symbols["kept_over_reset"].value);
  EXPECT_GE(noinit->addr, elf.section(".bss")->addr + elf.section(".bss")->size);
  EXPECT_EQ(noinit->size, 8192u);
  bool mapped = false;
  for (const Elf_segment& load : loads_of(elf)) {
    if (load.vaddr < noinit->addr + noinit->size && noinit->addr < load.vaddr + load.memsz) {
      // Mapped as .bss is, by the ram segment, without bytes of the file.
      mapped = true;
      EXPECT_EQ(load.flags & PF_W, PF_W);
      EXPECT_LE(load.vaddr + load.filesz, noinit->addr);
      EXPECT_GE(load.vaddr + load.memsz, noinit->addr + noinit->size);
    }
  }
  EXPECT_TRUE(mapped);
  EXPECT_EQ(test_support::read_file(exe).find(std::string(1, '\x09') + std::string(8191, '\0')), std::string::npos)
      << "the NOLOAD input's bytes are in the file";
}

// A static C library program whose .bss is NOLOAD: the section keeps its
// inputs' flags and is mapped, without file bytes, by the writable load it
// falls in, so the program's stores into its global array land in memory.
TEST(ScriptSections, NoloadBssOfAStaticProgramIsWritableAndMapped) {
  TOOLCHAIN_REQUIRE_QEMU();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  std::string source = dir.write("store.c", R"(
#include <stdio.h>
int table[4096];
int main(int argc, char** argv) {
  (void)argv;
  for (int i = 0; i < 4096; ++i) table[i] = i * argc;
  long sum = 0;
  for (int i = 0; i < 4096; ++i) sum += table[i];
  printf("sum %ld\n", sum);
  return 0;
}
)");
  std::string script = dir.write("noload.ld",
                                 "SECTIONS { . = 0x400000; .text : { *(.text*) }\n"
                                 "  . = ALIGN(0x10000); .data : { *(.data*) }\n"
                                 "  .bss (NOLOAD) : { *(.bss*) *(COMMON) } }\n");
  std::string exe = dir.file("store");
  Command_result built = test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu",
                                            "-fuse-ld=lld", "--ld-path=" + program_path("quarry"), "-fintegrated-as",
                                            "-O1", "-static", source, "-o", exe, "-Wl,-T," + script});
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  EXPECT_EQ(built.err, "");
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "sum 8386560\n");
  Elf_file elf = Elf_file::load(exe);
  const Elf_section* bss = elf.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->type, 8u) << "SHT_NOBITS";
  EXPECT_EQ(bss->flags, 3u) << "SHF_WRITE | SHF_ALLOC";
  EXPECT_GE(bss->size, 4096u * 4);
  bool mapped = false;
  for (const Elf_segment& load : loads_of(elf)) {
    if (bss->addr < load.vaddr || bss->addr + bss->size > load.vaddr + load.memsz) continue;
    mapped = true;
    EXPECT_EQ(load.flags & PF_W, PF_W);
    EXPECT_LE(load.vaddr + load.filesz, bss->addr) << "no file bytes for .bss";
  }
  EXPECT_TRUE(mapped) << "no load segment maps .bss";
}

// PHDRS with two loads: nothing else is made, the headers are in the first.
TEST(ScriptSections, PhdrsMakeExactlyTheSegmentsNamed) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe,
                                    "PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }\n"
                                    "SECTIONS {\n"
                                    "  . = 0x400000 + SIZEOF_HEADERS;\n"
                                    "  .text : { *(.text*) } :text\n"
                                    "  .rodata : { *(.rodata*) }\n"
                                    "  . = ALIGN(0x10000) + (. & 0xffff);\n"
                                    "  .data : { *(.data*) } :data\n"
                                    "  .bss : { *(.bss*) }\n"
                                    "}\n",
                                    {"-static", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  ASSERT_EQ(elf.segments().size(), 2u);
  EXPECT_EQ(elf.segments()[0].type, PT_LOAD);
  EXPECT_EQ(elf.segments()[0].offset, 0u);
  EXPECT_EQ(elf.segments()[0].vaddr, 0x400000u);
  EXPECT_EQ(elf.segments()[1].type, PT_LOAD);
  EXPECT_EQ(elf.segments()[1].flags, PF_R | PF_W);
}

// Input section patterns and sorting, read back from where each symbol
// lands.
TEST(ScriptSections, PatternsAndSortingPlaceSectionsInOrder) {
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string a = c_object(dir, R"(
__attribute__((section(".text.c"))) int fc(void) { return 3; }
__attribute__((section(".text.a"))) int fa(void) { return 1; }
__attribute__((section(".text.b"))) int fb(void) { return 2; }
__attribute__((section(".al.x"), aligned(16))) int al16 = 1;
__attribute__((section(".al.y"), aligned(4))) int al4 = 2;
__attribute__((section(".al.z"), aligned(8))) int al8 = 3;
static void f(void) {}
__attribute__((section(".init_array.65535"), used)) static void (*i65535)(void) = f;
__attribute__((section(".init_array.00100"), used)) static void (*i00100)(void) = f;
__attribute__((section(".init_array"), used)) static void (*iplain)(void) = f;
__attribute__((section(".ctors.00001"), used)) static void (*c00001)(void) = f;
__attribute__((section(".ctors.00100"), used)) static void (*c00100)(void) = f;
__attribute__((section(".exsec"))) int ex_a = 1;
)",
                           "a");
  std::string b = c_object(dir, "__attribute__((section(\".exsec\"))) int ex_b = 2;\n", "b");
  std::string m1 = c_object(dir, "__attribute__((section(\".arsec\"))) int ar1 = 1;\n", "m1");
  std::string m2 = c_object(dir, "__attribute__((section(\".arsec\"))) int ar2 = 2;\n", "m2");
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  std::string lib = dir.file("liby.a");
  Command_result ar = test_support::run({"llvm-ar", "rcs", lib, m1, m2});
  ASSERT_EQ(ar.status, 0) << ar.err;
  std::string exe = dir.file("prog");
  Command_result linked =
      link_with(dir, exe,
                "SECTIONS {\n"
                "  . = 0x400000;\n"
                "  .text : { *(.text SORT(.text.*)) }\n"
                "  .al : { *(SORT_BY_ALIGNMENT(.al.*)) }\n"
                "  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array)) }\n"
                "  .ctors : { KEEP(*(SORT_BY_INIT_PRIORITY(.ctors.*))) }\n"
                "  .ex1 : { *(EXCLUDE_FILE(*b.o) .exsec) }\n"
                "  .ex2 : { *(.exsec) }\n"
                "  .ar1 : { *liby.a:m2.o(.arsec) }\n"
                "  .ar2 : { *(.arsec) }\n"
                "}\n",
                {"-static", start, a, b, "--whole-archive", lib, "--no-whole-archive"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  auto symbols = symbols_of(elf);
  // Plain .text first, then .text.* by name.
  EXPECT_LT(symbols["_start"].value, symbols["fa"].value);
  EXPECT_LT(symbols["fa"].value, symbols["fb"].value);
  EXPECT_LT(symbols["fb"].value, symbols["fc"].value);
  EXPECT_LT(symbols["al4"].value, symbols["al8"].value);
  EXPECT_LT(symbols["al8"].value, symbols["al16"].value);
  EXPECT_LT(symbols["i00100"].value, symbols["i65535"].value);
  EXPECT_LT(symbols["i65535"].value, symbols["iplain"].value);
  // .ctors numbers count down: 100 runs after 1, so it is placed first.
  EXPECT_LT(symbols["c00100"].value, symbols["c00001"].value);
  auto in = [&](const std::string& symbol, const std::string& section) {
    const Elf_section* s = elf.section(section);
    ASSERT_NE(s, nullptr) << section;
    uint64_t value = symbols[symbol].value;
    EXPECT_TRUE(value >= s->addr && value < s->addr + s->size) << symbol << " in " << section;
  };
  in("ex_a", ".ex1");
  in("ex_b", ".ex2");
  in("ar2", ".ar1");
  in("ar1", ".ar2");
}

// Fills of gaps and data statements, in both byte orders; /DISCARD/ drops
// what it matches first, KEEP keeps. A data statement that names a symbol
// is worked out as the output is written, after the layout.
TEST(ScriptSections, FillsAndDataStatementsInBothByteOrders) {
  const char source[] = R"(
__attribute__((section(".gapdata"), aligned(16))) const char gap[4] = {9, 9, 9, 9};
__attribute__((section(".dropme"))) const char dropped[4] = {7, 7, 7, 7};
__attribute__((section(".keepme"))) const char kept[4] = {5, 5, 5, 5};
void _start(void) { for (;;) {} }
)";
  const char script[] =
      "SECTIONS {\n"
      "  . = 0x400000;\n"
      "  .text : { *(.text*) }\n"
      "  /DISCARD/ : { *(.dropme) }\n"
      "  .bytes : {\n"
      "    BYTE(0x11)\n"
      "    . = ALIGN(4);\n"
      "    LONG(0x01020304)\n"
      "    SHORT(0x0a0b)\n"
      "    QUAD(0x1122334455667788)\n"
      "    SQUAD(-2)\n"
      "    FILL(0x01020304)\n"
      "    . += 6;\n"
      "    BYTE(0x22)\n"
      "    *(.gapdata)\n"
      "    *(.dropme)\n"
      "  } = 0xaabbccdd\n"
      "  .keep : { KEEP(*(.keepme)) }\n"
      "  .addrs : { QUAD(kept) QUAD(kept + 2) }\n"
      "}\n";
  struct Case {
    const char* triple;
    bool big;
  } cases[] = {{"aarch64-linux-gnu", false}, {"aarch64_be-linux-gnu", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    Temp_dir dir;
    std::string object = c_object(dir, source, "bytes", c.triple);
    std::string exe = dir.file("image");
    Command_result linked = link_with(dir, exe, script, {"-static", object});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    ASSERT_EQ(elf.big_endian(), c.big);
    const Elf_section* bytes = elf.section(".bytes");
    ASSERT_NE(bytes, nullptr);
    std::string data = elf.section_data(*bytes);
    std::string want;
    want += "\x11\xaa\xbb\xcc";
    want += c.big ? std::string("\x01\x02\x03\x04", 4) : std::string("\x04\x03\x02\x01", 4);
    want += c.big ? "\x0a\x0b" : "\x0b\x0a";
    want += c.big ? "\x11\x22\x33\x44\x55\x66\x77\x88" : "\x88\x77\x66\x55\x44\x33\x22\x11";
    want += c.big ? "\xff\xff\xff\xff\xff\xff\xff\xfe" : "\xfe\xff\xff\xff\xff\xff\xff\xff";
    want += std::string("\x01\x02\x03\x04\x01\x02", 6);
    want += "\x22";
    // 33 bytes so far: the 16-aligned input section leaves a gap of 15,
    // filled with the FILL pattern from its start.
    want += std::string("\x01\x02\x03\x04\x01\x02\x03\x04\x01\x02\x03\x04\x01\x02\x03", 15);
    want += std::string("\x09\x09\x09\x09", 4);
    EXPECT_EQ(data, want);
    EXPECT_EQ(elf.section(".dropme"), nullptr);
    EXPECT_EQ(data.find(std::string("\x07\x07\x07\x07", 4)), std::string::npos);
    ASSERT_NE(elf.section(".keep"), nullptr);
    EXPECT_EQ(elf.section_data(*elf.section(".keep")), std::string("\x05\x05\x05\x05", 4));
    uint64_t kept = 0;
    for (const Elf_symbol& symbol : elf.symbols())
      if (symbol.name == "kept") kept = symbol.value;
    ASSERT_NE(kept, 0u);
    const Elf_section* addrs = elf.section(".addrs");
    ASSERT_NE(addrs, nullptr);
    std::string words;
    for (uint64_t value : {kept, kept + 2})
      for (int i = 0; i < 8; ++i) words += static_cast<char>(value >> (8 * (c.big ? 7 - i : i)));
    EXPECT_EQ(elf.section_data(*addrs), words);
  }
}

// ALIGN and SUBALIGN of a description, a NOLOAD description (an address,
// no room taken from what follows, so not loaded where a section follows)
// and a pair of ONLY_IF_RO
// and ONLY_IF_RW descriptions of one name.
TEST(ScriptSections, DescriptionAttributes) {
  Temp_dir dir;
  std::string object = c_object(dir, R"(
__attribute__((section(".sa1"), aligned(1))) const char sa1 = 1;
__attribute__((section(".sa2"), aligned(64))) const char sa2 = 2;
__attribute__((section(".nl"))) const char nl[16] = {3};
__attribute__((section(".sb"))) const char sb = 4;
__attribute__((section(".wd"))) char wd = 5;
void _start(void) { for (;;) {} }
)",
                                "attributes");
  std::string exe = dir.file("image");
  Command_result linked = link_with(dir, exe,
                                    "SECTIONS {\n"
                                    "  . = 0x401010;\n"
                                    "  .text : { *(.text*) }\n"
                                    "  . = 0x401010;\n"
                                    "  .a ALIGN(0x100) : SUBALIGN(0x20) { *(.sa*) }\n"
                                    "  .n (NOLOAD) : { *(.nl) }\n"
                                    "  .b : { *(.sb) }\n"
                                    "  .d : ONLY_IF_RO { *(.wd) }\n"
                                    "  .d : ONLY_IF_RW { *(.wd) d_rw = .; }\n"
                                    "}\n",
                                    {"-static", object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  auto symbols = symbols_of(elf);
  EXPECT_EQ(symbols["sa1"].value, 0x401100u);
  // SUBALIGN(0x20) wins over the section's own 64.
  EXPECT_EQ(symbols["sa2"].value, 0x401120u);
  const Elf_section* noload = elf.section(".n");
  ASSERT_NE(noload, nullptr);
  EXPECT_EQ(noload->addr, 0x401121u);
  EXPECT_EQ(noload->flags, 2u) << "NOLOAD keeps its input's flags";
  EXPECT_EQ(noload->type, 8u) << "NOLOAD has no bytes in the file";
  EXPECT_EQ(elf.section(".b")->addr, 0x401121u);
  // .b starts where .n starts: no segment may map .n.
  EXPECT_EQ(linked.err, program_path("quarry") +
                            ": warning: NOLOAD section .n overlaps section .b; no segment maps "
                            "it\n");
  // The writable .d fails ONLY_IF_RO; the ONLY_IF_RW description takes it.
  EXPECT_EQ(symbols["d_rw"].value, symbols["wd"].value + 1);
}

// -Ttext and --section-start apply under a script, and KEEP keeps what
// --gc-sections would drop.
TEST(ScriptSections, CommandLineAddressesAndKeepUnderGc) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string extra = c_object(dir,
                               "__attribute__((section(\".keepme\"), used)) const char kept[4] = "
                               "{5, 5, 5, 5};\n"
                               "__attribute__((section(\".nokeep\"), used)) const char gone[4] = "
                               "{6, 6, 6, 6};\n",
                               "extra");
  std::string exe = dir.file("prog");
  Command_result linked =
      link_with(dir, exe,
                "SECTIONS {\n"
                "  .text : { *(.text*) }\n"
                "  .keep : { KEEP(*(.keepme)) }\n"
                "  .nokeep : { *(.nokeep) }\n"
                "  .data : { *(.data*) }\n"
                "  .bss : { *(.bss*) }\n"
                "}\n",
                {"-static", "-Ttext=0x500000", "--section-start=.data=0x600000", "--gc-sections", start, extra});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  EXPECT_EQ(elf.section(".text")->addr, 0x500000u);
  EXPECT_EQ(elf.section(".data")->addr, 0x600000u);
  ASSERT_NE(elf.section(".keep"), nullptr);
  EXPECT_EQ(elf.section_data(*elf.section(".keep")), std::string("\x05\x05\x05\x05", 4));
  const Elf_section* nokeep = elf.section(".nokeep");
  EXPECT_TRUE(nokeep == nullptr || nokeep->size == 0) << "unreferenced and not kept";
}

// The messages of scripts that cannot be laid out as written: each is an
// error with status 1 and no output, or a warning of a link that
// succeeds.
TEST(ScriptSections, MessagesOfBadScripts) {
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string orphan = c_object(dir, "__attribute__((section(\".orph\"))) int orphaned = 1;\n", "orphan");
  const std::string quarry_name = program_path("quarry");
  const char* const placed =
      "SECTIONS { . = 0x400000; .text : { *(.text*) } .rodata : { *(.rodata*) } "
      ".data : { *(.data*) } .bss : { *(.bss*) } .comment : { *(.comment) } }\n";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> options;
    int status;
    std::string err;
  } cases[] = {
      {"dot backward",
       "SECTIONS { . = 0x400000; .text : { *(.text*) . = 0; } }\n",
       {},
       1,
       quarry_name + ": error: dot may not move backward\n"},
      {"region overflow",
       "MEMORY { tiny (rwx) : ORIGIN = 0x400000, LENGTH = 0x10 }\n"
       "SECTIONS { .text : { *(.text*) } > tiny }\n",
       {},
       1,
       quarry_name + ": error: section .text overflows end of region tiny\n"},
      {"load address of a note",
       "PHDRS { text PT_LOAD FILEHDR PHDRS; note PT_NOTE AT(0x1000); }\n"
       "SECTIONS { . = 0x400000 + SIZEOF_HEADERS; .text : { *(.text*) } :text }\n",
       {},
       1,
       quarry_name + ": error: may only specify load address for PT_LOAD segment\n"},
      {"relro end alone",
       "SECTIONS { . = 0x400000; .text : { *(.text*) } . = DATA_SEGMENT_RELRO_END(0, .); }\n",
       {},
       1,
       quarry_name + ": error: DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN\n"},
      {"assert in a section",
       "SECTIONS { . = 0x400000; .text : { *(.text*) ASSERT(. < 0x400004, \"text too big\"); } "
       "}\n",
       {},
       1,
       quarry_name + ": error: text too big\n"},
      {"alignment not a power of two",
       "SECTIONS { . = 0x400000; .text : ALIGN(3) { *(.text*) } }\n",
       {},
       1,
       quarry_name + ": error: alignment of section .text is not a power of two\n"},
      {"subalign not a power of two",
       "SECTIONS { . = 0x400000; .text : SUBALIGN(12) { *(.text*) } }\n",
       {},
       1,
       quarry_name + ": error: subalign of section .text is not a power of two\n"},
      {"past the top of the address space",
       "SECTIONS { .text 0xfffffffffffffff0 : { *(.text*) } }\n",
       {},
       1,
       quarry_name + ": error: section .text of size 0x44 does not fit in the address space\n"},
      // The linker's own tables stay; the data the code refers to goes.
      {"everything else discarded",
       "SECTIONS { . = 0x400000; .text : { *(.text*) } /DISCARD/ : { *(*) } }\n",
       {},
       1,
       start + ":start.c:function _start: error: undefined reference to 'counter'\n"},
      {"division by zero with everything else discarded",
       "SECTIONS { .text : SUBALIGN(1/0) { *(.text*) } /DISCARD/ : { *(*) } }\n",
       {},
       1,
       quarry_name + ": error: div by zero\n"},
      {"dot assigned in /DISCARD/",
       "SECTIONS { . = 0x400000; .text : { *(.text*) } /DISCARD/ : { . = ALIGN(0); } }\n",
       {},
       1,
       quarry_name + ": error: /DISCARD/ may not hold data statements or assignments to dot\n"},
      {"data in /DISCARD/",
       "SECTIONS { . = 0x400000; .text : { *(.text*) } /DISCARD/ : { BYTE(1) } }\n",
       {},
       1,
       quarry_name + ": error: /DISCARD/ may not hold data statements or assignments to dot\n"},
      {"a filled gap larger than any disk",
       "SECTIONS { . = 0x400000; .text : { *(.text*) } .data : { *(.data*) FILL(0x90) "
       ". += 1<<50; } }\n",
       {},
       1,
       quarry_name + ": fatal error: " + dir.file("out") + ": No space left on device\n"},
      {"orphan warn",
       placed,
       {"--orphan-handling=warn"},
       0,
       quarry_name + ": warning: orphan section '.orph' from '" + orphan + "' is being placed in section '.orph'\n"},
      // The linker's own sections (.symtab, .strtab, .shstrtab, its note)
      // are never orphans that the option reports or drops.
      {"orphan error with every input placed",
       std::string(placed).replace(std::string(placed).find(" .comment"), 0, " .orph : { *(.orph) }"),
       {"--orphan-handling=error"},
       0,
       ""},
      {"orphan error",
       placed,
       {"--orphan-handling=error"},
       1,
       quarry_name + ": error: unplaced orphan section '.orph' from '" + orphan + "'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string exe = dir.file("out");
    unlink(exe.c_str());
    std::vector<std::string> args{"-static", start, orphan};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Command_result linked = link_with(dir, exe, c.script, args);
    EXPECT_EQ(linked.status, c.status) << linked.command;
    // The first message is the one the script's fault calls for; a dot
    // left where the script put it may bring more.
    EXPECT_EQ(linked.err.substr(0, linked.err.find('\n') + 1), c.err) << linked.command;
    if (c.status != 0) EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
  }
}

// A script's error ends the link at the end of the stage that found it: a
// parse error once the script is read, a failed address once the script's
// addresses are set. Nothing the faulty script would have led to follows.
TEST(ScriptSections, ScriptErrorsEndTheLinkAtTheirStage) {
  Temp_dir dir;
  std::string start = start_object(dir);
  const std::string quarry_name = program_path("quarry");
  const std::string script = dir.file("script.ld");
  struct Case {
    const char* name;
    std::string script;
    std::string err;
  } cases[] = {
      {"PHDRS syntax error", "PHDRS { text PT_LOAD FOO; } SECTIONS { .text : { *(.text*) } }\n",
       quarry_name + ": error: " + script + ":1:25: PHDRS syntax error\n" + quarry_name +
           ": fatal error: unable to parse script file " + script + "\n"},
      {"regions overflowed",
       "MEMORY { a : ORIGIN = 0x400000, LENGTH = 0x10 }\n"
       "SECTIONS { .text : { *(.text*) . += 0x100; } > a .data : { *(.data*) } > a }\n",
       quarry_name + ": error: section .text overflows end of region a\n" + quarry_name +
           ": error: section .data overflows end of region a\n" + quarry_name +
           ": warning: creating a segment to contain the file and program headers outside of "
           "any MEMORY region\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command_result linked = link_with(dir, dir.file("out"), c.script, {"-static", start});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err, c.err) << linked.command;
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0) << "output left behind";
  }
}

// A dot move that grows a section of a relocatable ELF32 output past 4 GiB
// is refused by name: its size and offset would not fit the section header.
TEST(ScriptSections, RelocatableElf32SectionPastFourGibIsRefused) {
  Temp_dir dir;
  std::string object = c_object(dir, "int value = 1;\n", "value", "i386-linux-gnu");
  Command_result linked =
      link_with(dir, dir.file("out.o"), "SECTIONS { .data : { *(.data) . += 0x100000000; } }\n", {"-r", object});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_EQ(linked.err, program_path("quarry") +
                            ": fatal error: section .data of size 0x100000004 does not fit in the address space\n")
      << linked.command;
  EXPECT_NE(access(dir.file("out.o").c_str(), F_OK), 0) << "output left behind";
}

// --gc-sections and --icf lay input sections out after the symbols are
// read: a /DISCARD/ then takes sections whose symbols a shared library
// exports. Those are written undefined, as without either option.
TEST(ScriptSections, DiscardedExportsUnderGcAndFolding) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, triple, Lang::c, "int shown = 3;\nint f(void) { return shown; }\n", "lib",
                                       {"-O1", "-fPIC", "-ffunction-sections"});
  for (const char* option : {"--gc-sections", "--icf=all", "--icf=safe"}) {
    SCOPED_TRACE(option);
    std::string out = dir.file("lib.so");
    Command_result linked =
        link_with(dir, out, "SECTIONS { /DISCARD/ : { *(.text*) } }\n", {"-shared", option, object});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    std::map<std::string, Elf_symbol> dynamic = symbols_of_type(Elf_file::load(out), SHT_DYNSYM);
    ASSERT_EQ(dynamic.count("f"), 1u);
    EXPECT_EQ(dynamic["f"].shndx, SHN_UNDEF);
    ASSERT_EQ(dynamic.count("shown"), 1u);
    EXPECT_NE(dynamic["shown"].shndx, SHN_UNDEF);
  }
}

// With script debugging, each section a SECTIONS clause discards is named
// on a debug line.
TEST(ScriptSections, DiscardedSectionsAreNamedWhenDebugging) {
  Temp_dir dir;
  std::string start = start_object(dir);
  Command_result linked =
      link_with(dir, dir.file("out"), "SECTIONS { . = 0x400000; .text : { *(.text*) } /DISCARD/ : { *(.comment) } }\n",
                {"-static", "--debug=script", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_NE(linked.err.find(program_path("quarry") + ": Unable to create output section '.comment' because it is not "
                                                     "allowed by the SECTIONS clause of the linker script\n"),
            std::string::npos)
      << linked.err;
}

// A data statement in a section of zeros gives it bytes of its own in the
// file: they are not written over the section that follows it there.
TEST(ScriptSections, DataStatementsInZerosGetBytesOfTheirOwn) {
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string exe = dir.file("out");
  Command_result linked = link_with(dir, exe,
                                    "SECTIONS { . = 0x400000; .text : { *(.text*) } "
                                    ".rodata : { *(.rodata*) } .bss : { *(.bss*) SHORT(-1) } "
                                    ".data : { *(.data*) } }\n",
                                    {"-static", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const Elf_section* bss = elf.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->type, 1u) << "SHT_PROGBITS";
  std::string bytes = elf.section_data(*bss);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\xff'));
  EXPECT_EQ(bytes.find_first_not_of('\0'), bytes.size() - 2);
  auto symbols = symbols_of(elf);
  const Elf_section* data = elf.section(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(test_support::read_le(elf.section_data(*data), symbols["counter"].value - data->addr, 4), 5u);
}

// Space reserved with ". +=" in zeros (before or after the inputs, in
// .bss or in a NOLOAD section) and data in a NOLOAD section take no file
// bytes and write none: the program runs, writing at both ends of its
// reservation, and the NOLOAD LONG is nowhere in the file.
TEST(ScriptSections, ReservationsAndDataInSpaceWithoutFileBytes) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir,
                               std::string(test_support::exit_with_main_value_c) +
                                   "int counter;\nint seed = 5;\n"
                                   "__attribute__((section(\".noinit\"))) int kept[4];\n"
                                   "extern char reserve_end[];\n"
                                   "int main_value(void) {\n"
                                   "  volatile char* top = reserve_end;\n"
                                   "  top[-1] = 7; top[-0x10000] = 2; counter += seed; kept[1] = 3;\n"
                                   "  return counter + top[-1] + top[-0x10000] + kept[1] + 10;\n"
                                   "}\n",
                               "start");
  const std::string head = "SECTIONS { . = 0x400000; .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } ";
  const char* const tails[] = {
      ".bss : { *(.bss*) . += 0x10000; reserve_end = .; } .noinit : { *(.noinit) } }",
      ".bss : { . += 0x10000; reserve_end = .; *(.bss*) } .noinit : { *(.noinit) } }",
      ".bss : { *(.bss*) } .noinit (NOLOAD) : { *(.noinit) . += 0x10000; reserve_end = .; } }",
      (".bss : { *(.bss*) } .noinit (NOLOAD) : { *(.noinit) LONG(0x12345678) . += 0x10000; "
       "reserve_end = .; } }"),
  };
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    std::string exe = dir.file("out");
    Command_result linked = link_with(dir, exe, head + tail + "\n", {"-static", start});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(test_support::read_file(exe).find("\x78\x56\x34\x12"), std::string::npos);
    Elf_file elf = Elf_file::load(exe);
    std::vector<std::string> names;
    for (const Elf_section& section : elf.sections()) names.push_back(section.name);
    EXPECT_NE(std::find(names.begin(), names.end(), ".symtab"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), ".shstrtab"), names.end());
    EXPECT_EQ(test_support::run_aarch64(exe).status, 27);
  }
}

// Code in a NOLOAD section has no bytes to patch and no file place for
// stubs: the targets that group code for stubs link it as x86-64 does.
TEST(ScriptSections, NoloadCodeLinksOnTargetsWithStubGroups) {
  Temp_dir dir;
  for (const char* target : {"aarch64-linux-gnu", "armv7a-linux-gnueabihf", "powerpc64le-linux-gnu"}) {
    SCOPED_TRACE(target);
    std::string obj = c_object(dir, "int f(void) { return 3; }\n", "code", target);
    Command_result linked = link_with(
        dir, dir.file("out"), "SECTIONS { .text (NOLOAD) : { *(.text) } /DISCARD/ : { *(.comment) } }\n", {obj});
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  }
}

// Sections loaded at other addresses than they run at (here an LMA left in
// the first region) may leave the headers no page-aligned place: they are
// then in no segment, and the link goes on or stops with a message.
TEST(ScriptSections, HeadersWithoutAPageAlignedPlaceAreLeftUnloaded) {
  Temp_dir dir;
  const std::string script =
      "MEMORY { R0 (!x) : ORIGIN = 0x10000, LENGTH = 0x100  "
      "R1 (rx) : ORIGIN = 0x11100, LENGTH = 0x10000 }\n"
      "SECTIONS { .mydata : { *(.mydata) } >R1  _end_sym = .; }\n";
  const char source[] =
      "int v __attribute__((section(\".mydata\"))) = 3;\n"
      "int f(void) { return v; }\n";
  for (const char* target : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    SCOPED_TRACE(target);
    std::string obj = c_object(dir, source, "mydata", target);
    Command_result linked = link_with(dir, dir.file("out"), script, {obj});
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
    if (std::string(target) == "aarch64-linux-gnu") {
      EXPECT_EQ(linked.status, 0) << linked.err;
    } else if (linked.status != 0) {
      EXPECT_NE(linked.err.find("error: "), std::string::npos) << linked.err;
    }
  }
}

// Scripts that place only part of the input, that begin with
// DATA_SEGMENT_ALIGN, or whose SECTIONS is empty still link; the first two
// run, their orphans placed by kind.
TEST(ScriptSections, PartialScriptsLink) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string extra = c_object(dir,
                               "__attribute__((section(\".mydata\"))) int mine = 1;\n"
                               "__attribute__((section(\".rodata2\"))) const int ro2 = 2;\n",
                               "extra");
  struct Case {
    const char* name;
    const char* script;
    bool runs;
  } cases[] = {
      {"data segment align first",
       "SECTIONS {\n"
       "  . = DATA_SEGMENT_ALIGN(0x10000, 0x1000) + 0x400000 + SIZEOF_HEADERS;\n"
       "  .text : { *(.text*) }\n"
       "  . = ALIGN(0x10000);\n"
       "  .data : { *(.data) }\n"
       "  . = DATA_SEGMENT_RELRO_END(0, .);\n"
       "  .bss : { *(.bss) }\n"
       "  . = DATA_SEGMENT_END(.);\n"
       "}\n",
       true},
      // The writable orphans share the last page of the code: the image
      // is as asked but cannot run.
      {"only text", "SECTIONS { . = 0x400000 + SIZEOF_HEADERS; .text : { *(.text*) } }\n", false},
      {"empty", "SECTIONS { }\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string exe = dir.file("prog");
    unlink(exe.c_str());
    Command_result linked = link_with(dir, exe, c.script, {"-static", start, extra});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err, "");
    if (std::string(c.name) == "empty") continue;
    if (c.runs) EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
    Elf_file elf = Elf_file::load(exe);
    // Read-only orphans follow .text, writable ones the data.
    EXPECT_GT(elf.section(".rodata2")->addr, elf.section(".text")->addr);
    EXPECT_GT(elf.section(".mydata")->addr, elf.section(".rodata2")->addr);
  }
}

// Orphans go after the description of their kind: read-only data and
// notes after .text, writable data after .data, zeros after .bss, and a
// debugging section, not loaded, without moving anything.
TEST(ScriptSections, OrphansFollowTheirKind) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = start_object(dir);
  std::string extra = compile_fixture(dir, triple, Lang::c,
                                      "__attribute__((section(\".rodata2\"))) const int ro2 = 2;\n"
                                      "__attribute__((section(\".mydata\"))) int mine = 1;\n"
                                      "__asm__(\".section .mybss,\\\"aw\\\",@nobits\\n.zero 8\\n"
                                      ".section .note.foo,\\\"a\\\",@note\\n.long 0, 0, 0\\n\");\n"
                                      "int used(void) { return ro2 + mine; }\n",
                                      "extra", {"-O1", "-fno-pic", "-g"});
  std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe,
                                    "SECTIONS {\n"
                                    "  . = 0x400000 + SIZEOF_HEADERS;\n"
                                    "  .text : { *(.text*) }\n"
                                    "  . = ALIGN(0x10000);\n"
                                    "  .data : { *(.data*) }\n"
                                    "  .bss : { *(.bss*) }\n"
                                    "  end_of_bss = .;\n"
                                    "}\n",
                                    {"-static", start, extra});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  Elf_file elf = Elf_file::load(exe);
  auto at = [&](const char* name) {
    const Elf_section* s = elf.section(name);
    EXPECT_NE(s, nullptr) << name;
    return s != nullptr ? s->addr : 0;
  };
  EXPECT_LT(at(".text"), at(".rodata2"));
  EXPECT_LT(at(".text"), at(".note.foo"));
  EXPECT_LT(at(".rodata2"), at(".data"));
  EXPECT_LT(at(".data"), at(".mydata"));
  EXPECT_LT(at(".mydata"), at(".bss"));
  EXPECT_LT(at(".bss"), at(".mybss"));
  ASSERT_NE(elf.section(".debug_info"), nullptr);
  EXPECT_EQ(elf.section(".debug_info")->addr, 0u);
  // The orphan zeros go after .bss, before the assignment that ends the
  // list; the debugging sections before it do not move it.
  EXPECT_EQ(symbols_of(elf)["end_of_bss"].value, at(".mybss") + 8);
}

// Orphans placed after a description in a memory region take their room
// from that region (and their load addresses from its load region): the
// next description of the region starts past them, and no two loaded
// sections or load segments share an address. An orphan the region cannot
// hold is the region's overflow.
TEST(ScriptSections, OrphansTakeTheirRoomFromTheRegion) {
  Temp_dir dir;
  const std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c,
                                             "__thread int tv = 5;\nlong d1 = 3;\nint zeros[100];\n"
                                             "int f(void) { return tv + d1 + zeros[3]; }\n"
                                             "void _start(void) { f(); }\n",
                                             "tls", {"-O1", "-fPIC", "-ffunction-sections", "-fdata-sections"});
  auto script = [](const char* ram_length) {
    return std::string(
               "MEMORY { ROM : ORIGIN = 0x400000, LENGTH = 0x1000\n"
               "         RAM : ORIGIN = 0x401000, LENGTH = ") +
           ram_length +
           "\n"
           "         EXT : ORIGIN = 0x2401000, LENGTH = 0x100000 }\n"
           "SECTIONS { .text : { *(.text .text.*) } > ROM\n"
           "           .data : { *(.data .data.*) } > RAM AT> EXT\n"
           "           .bss : { . = ALIGN(32); *(.bss .bss.*) } > RAM AT> RAM }\n";
  };
  const std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe, script("0x1000000"), {"-static", object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  ASSERT_NE(elf.section(".got.plt"), nullptr);
  ASSERT_NE(elf.section(".tdata.tv"), nullptr);
  // The TLS zeros take no address of their own.
  std::vector<const Elf_section*> loaded;
  for (const Elf_section& s : elf.sections())
    if ((s.flags & SHF_ALLOC) != 0 && s.size != 0 && !((s.flags & SHF_TLS) != 0 && s.type == SHT_NOBITS))
      loaded.push_back(&s);
  for (const Elf_section* a : loaded)
    for (const Elf_section* b : loaded)
      if (a != b) EXPECT_FALSE(a->addr < b->addr + b->size && b->addr < a->addr + a->size) << a->name << " " << b->name;
  const std::vector<Elf_segment> loads = loads_of(elf);
  for (size_t i = 0; i < loads.size(); ++i)
    for (size_t j = i + 1; j < loads.size(); ++j) {
      const Elf_segment &a = loads[i], &b = loads[j];
      EXPECT_FALSE(a.vaddr < b.vaddr + b.memsz && b.vaddr < a.vaddr + a.memsz) << i << " " << j;
      EXPECT_FALSE(a.filesz != 0 && b.filesz != 0 && a.paddr < b.paddr + b.filesz && b.paddr < a.paddr + a.filesz)
          << i << " " << j;
    }

  Command_result full = link_with(dir, dir.file("full"), script("0x10"), {"-static", object});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find(program_path("quarry") + ": error: section .got.plt overflows end of region RAM\n"),
            std::string::npos)
      << full.err;
  EXPECT_NE(access(dir.file("full").c_str(), F_OK), 0) << "output left behind";
}

// An ASSERT between descriptions sees dot where it stands: the check that
// the image fits fails with its message when it does not, and the program
// that fits runs.
TEST(ScriptSections, AssertBetweenDescriptionsSeesDot) {
  Temp_dir dir;
  std::string start = start_object(dir);
  auto script = [](const char* limit) {
    return std::string(
               "SECTIONS {\n"
               "  . = 0x400000 + SIZEOF_HEADERS;\n"
               "  .text : { *(.text*) }\n"
               "  ASSERT(. > 0x400000, \"text is empty\")\n"
               "  .rodata : { *(.rodata*) }\n"
               "  . = ALIGN(0x10000);\n"
               "  .data : { *(.data*) }\n"
               "  .bss : { *(.bss*) }\n"
               "  ASSERT(. < ") +
           limit + ", \"image too big\")\n}\n";
  };
  Command_result big = link_with(dir, dir.file("big"), script("0x410010"), {"-static", start});
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.err, program_path("quarry") + ": error: image too big\n");
  EXPECT_NE(access(dir.file("big").c_str(), F_OK), 0) << "output left behind";

  const std::string exe = dir.file("prog");
  Command_result linked = link_with(dir, exe, script("0x420000"), {"-static", start});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  TOOLCHAIN_REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
}

// Load segments that overlap are a failed layout: the link stops with that
// error alone, before the headers are written or any relocation is applied
// to addresses it never settled.
TEST(ScriptSections, OverlappingSegmentsStopTheLinkBeforeRelocation) {
  Temp_dir dir;
  const char tls_source[] =
      "__thread int tv = 5;\nlong d1 = 3;\nint zeros[100];\n"
      "int f(void) { return tv + d1 + zeros[3]; }\nvoid _start(void) { f(); }\n";
  const char cst8_source[] = "double k(double x) { return x * 1.2345; }\nint d = 4;\n";
  // .data is placed over .text, and no PT_TLS is named for the TLS data.
  const char* const data_over_text =
      "PHDRS { text PT_LOAD; data PT_LOAD; }\n"
      "SECTIONS { . = 0x400000; .text : { *(.text*) } :text\n"
      "  .data 0x400010 : { *(.data*) *(.tdata*) *(.got*) } :data }\n";
  // The headers' segment is the one .eh_frame is in, laid over .rodata's.
  const char* const headers_over_rodata =
      "MEMORY { ROM : ORIGIN = 0x8000000, LENGTH = 0x100000 }\n"
      "PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }\n"
      "SECTIONS { .rodata : { *(.rodata .rodata.*) . += 0x1; } > ROM AT> ROM :data\n"
      "  .eh_frame : { } > ROM AT> ROM :text }\n";
  struct Case {
    const char* what;
    const char* triple;
    const char* source;
    const char* script;
  } cases[] = {
      {"x86-64 TLS data over text", "x86_64-linux-gnu", tls_source, data_over_text},
      {"AArch64 TLS data over text", "aarch64-linux-gnu", tls_source, data_over_text},
      {"x86-64 headers over rodata", "x86_64-linux-gnu", cst8_source, headers_over_rodata},
      {"AArch64 headers over rodata", "aarch64-linux-gnu", cst8_source, headers_over_rodata},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "overlap-" + std::to_string(n++);
    const std::string object = compile_fixture(dir, c.triple, Lang::c, c.source, name,
                                               {"-O1", "-fPIC", "-ffunction-sections", "-fdata-sections"});
    const std::string out = dir.file(name + ".out");
    Command_result linked = link_with(dir, out, c.script, {"-static", object});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err.rfind(program_path("quarry") + ": error: load segment overlap [", 0), 0u) << linked.err;
    EXPECT_EQ(linked.err.find('\n'), linked.err.size() - 1) << "errors after the overlap:\n" << linked.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind";
  }
}

// A C library program whose script lists the usual sections of a dynamic
// PIE prints what it prints without the script, and the output does not
// depend on the thread count.
TEST(ScriptSections, LibcPieWithScriptRunsAndIsThreadIndependent) {
  TOOLCHAIN_REQUIRE_QEMU();
  if (access((test_support::aarch64_sysroot() + "/lib/libc.so.6").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no AArch64 C library";
  Temp_dir dir;
  std::string source = dir.write("hello.c", R"(
#include <stdio.h>
#include <stdlib.h>
static int counter;
__attribute__((constructor)) static void init(void) { counter = 41; }
__thread int tls_value = 7;
__thread int tls_zero;
int main(void) {
  char* p = malloc(16);
  snprintf(p, 16, "%d", counter + 1);
  printf("hello %s %d %d\n", p, tls_value, tls_zero);
  free(p);
  return 0;
}
)");
  std::string script = dir.write("pie.ld",
                                 "SECTIONS {\n"
                                 "  . = SIZEOF_HEADERS;\n"
                                 "  .interp : { *(.interp) }\n"
                                 "  .note.gnu.build-id : { *(.note.gnu.build-id) }\n"
                                 "  .hash : { *(.hash) }\n"
                                 "  .gnu.hash : { *(.gnu.hash) }\n"
                                 "  .dynsym : { *(.dynsym) }\n"
                                 "  .dynstr : { *(.dynstr) }\n"
                                 "  .gnu.version : { *(.gnu.version) }\n"
                                 "  .gnu.version_r : { *(.gnu.version_r) }\n"
                                 "  .rela.dyn : { *(.rela.dyn) }\n"
                                 "  .rela.plt : { *(.rela.plt) }\n"
                                 "  .init : { KEEP(*(.init)) }\n"
                                 "  .plt : { *(.plt) }\n"
                                 "  .text : { *(.text .text.*) }\n"
                                 "  .fini : { KEEP(*(.fini)) }\n"
                                 "  .rodata : { *(.rodata .rodata.*) }\n"
                                 "  .eh_frame_hdr : { *(.eh_frame_hdr) }\n"
                                 "  .eh_frame : { KEEP(*(.eh_frame)) }\n"
                                 "  . = ALIGN(0x10000) + (. & (0x10000 - 1));\n"
                                 "  .tdata : { *(.tdata .tdata.*) }\n"
                                 "  .tbss : { *(.tbss .tbss.*) }\n"
                                 "  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))"
                                 " KEEP(*(.init_array)) }\n"
                                 "  .fini_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))"
                                 " KEEP(*(.fini_array)) }\n"
                                 "  .dynamic : { *(.dynamic) }\n"
                                 "  .got : { *(.got) }\n"
                                 "  .got.plt : { *(.got.plt) }\n"
                                 "  .data : { *(.data .data.*) }\n"
                                 "  .bss : { *(.bss .bss.*) *(COMMON) }\n"
                                 "}\n");
  auto build = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> argv{test_support::require_tool("clang"),
                                  "--target=aarch64-linux-gnu",
                                  "-fuse-ld=lld",
                                  "--ld-path=" + program_path("quarry"),
                                  "-fintegrated-as",
                                  "-O1",
                                  "-fpie",
                                  "-pie",
                                  source,
                                  "-o",
                                  out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Command_result built = test_support::run(argv);
    EXPECT_EQ(built.status, 0) << built.command << "\n" << built.err;
    return built.status == 0;
  };
  std::string plain = dir.file("plain"), scripted = dir.file("scripted");
  std::string threaded = dir.file("threaded"), relaxed = dir.file("relaxed");
  ASSERT_TRUE(build(plain, {}));
  ASSERT_TRUE(build(scripted, {"-Wl,-T," + script}));
  ASSERT_TRUE(build(threaded, {"-Wl,-T," + script, "-Wl,--threads", "-Wl,--thread-count=4"}));
  // A second layout pass (as relaxing targets run) assigns the same
  // addresses again.
  ASSERT_TRUE(build(relaxed, {"-Wl,-T," + script, "-Wl,--debug=relaxation"}));
  // An empty SECTIONS clause makes every section an orphan, placed in the
  // order made, with two runs of notes among them: a program without
  // thread-local data (whose two kinds would not be adjacent) links.
  {
    std::string small = dir.write("small.c", "int main(void) { return 0; }\n");
    Command_result built =
        test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu", "-fuse-ld=lld",
                           "--ld-path=" + program_path("quarry"), "-fintegrated-as", small, "-o", dir.file("empty"),
                           "-Wl,-T," + dir.write("empty.ld", "SECTIONS { }\n")});
    EXPECT_EQ(built.status, 0) << built.command << "\n" << built.err;
  }
  Command_result expected = test_support::run_aarch64(plain);
  ASSERT_EQ(expected.status, 0);
  EXPECT_EQ(expected.out, "hello 42 7 0\n");
  Command_result got = test_support::run_aarch64(scripted);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(test_support::read_file(scripted), test_support::read_file(threaded));
  EXPECT_EQ(test_support::read_file(scripted), test_support::read_file(relaxed));
  Elf_file elf = Elf_file::load(scripted);
  bool phdr = false;
  for (const Elf_segment& segment : elf.segments()) phdr |= segment.type == PT_PHDR;
  EXPECT_TRUE(phdr);
  // The listed order holds.
  EXPECT_LT(elf.section(".dynsym")->addr, elf.section(".text")->addr);
  EXPECT_LT(elf.section(".init_array")->addr, elf.section(".got")->addr);
  EXPECT_LT(elf.section(".got")->addr, elf.section(".bss")->addr);
}

// Bytes a script puts among a section's inputs (LONG, BYTE, a gap of
// zeros, a gap of a FILL pattern) are the section's own: its writer puts
// them into the file, on one thread, and with --threads nothing else
// writes them again. The program reads them back at the symbols set
// beside them and leaves with 42 when every byte is in place. A section
// compressed after the inputs are written carries its script byte only
// inside the compressed stream: nothing writes it raw at a place the
// section does not have yet.
class ScriptDataWrittenOnce : public ::testing::TestWithParam<std::string> {};

// The entry of a freestanding program that leaves with main_value().
std::string exit_with_main_value(const std::string& target) {
  if (target == "x86_64-linux-gnu")
    return "int main_value(void);\n"
           "void _start(void) {\n"
           "  __asm__ volatile(\"syscall\" : : \"a\"(60L), \"D\"((long)main_value()) : \"rcx\", \"r11\", \"memory\");\n"
           "  for (;;) {}\n"
           "}\n";
  return test_support::exit_with_main_value_c;
}

TEST_P(ScriptDataWrittenOnce, AtItsPlaceWithAndWithoutThreads) {
  const std::string target = GetParam();
  Temp_dir dir;
  std::string object =
      compile_fixture(dir, target, Lang::c,
                      exit_with_main_value(target) +
                          "int counter = 5;\n"
                          "extern const volatile unsigned char script_long[], script_byte[], script_zeros[],\n"
                          "    script_pattern[], script_tail[];\n"
                          "int main_value(void) {\n"
                          "  unsigned word = script_long[0] | script_long[1] << 8 | script_long[2] << 16 |\n"
                          "                  (unsigned)script_long[3] << 24;\n"
                          "  int bad = (word != 0x11223344) + (script_byte[0] != 0x55) + (script_tail[0] != 0x66);\n"
                          "  for (int i = 0; i < 8; ++i) bad += script_zeros[i] != 0;\n"
                          "  for (int i = 0; i < 6; ++i) bad += script_pattern[i] != 0x5a;\n"
                          "  return bad != 0 ? 100 + bad : counter + 37;\n"
                          "}\n",
                      "start", {"-O1", "-fno-pic", "-g"});
  const std::string script =
      "SECTIONS {\n"
      "  . = 0x400000;\n"
      "  .text : { *(.text*) }\n"
      "  . = ALIGN(0x10000);\n"
      "  .data : {\n"
      "    *(.data*)\n"
      "    script_long = .; LONG(0x11223344)\n"
      "    script_byte = .; BYTE(0x55)\n"
      "    script_zeros = .; . += 8;\n"
      "    FILL(0x5a5a5a5a)\n"
      "    script_pattern = .; . += 6;\n"
      "    script_tail = .; BYTE(0x66)\n"
      "  }\n"
      "  .bss : { *(.bss*) }\n"
      "  .debug_str 0 : { *(.debug_str) BYTE(0) }\n"
      "}\n";
  struct Mode {
    const char* name;
    std::vector<std::string> flags;
  } modes[] = {{"one-thread", {"--no-threads"}}, {"threads", {"--threads", "--thread-count=4"}}};
  std::vector<std::string> images;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    std::string exe = dir.file(mode.name);
    std::vector<std::string> args = mode.flags;
    args.insert(args.end(), {"-static", object});
    Command_result linked = link_with(dir, exe, script, args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const Elf_section* data = elf.section(".data");
    ASSERT_NE(data, nullptr);
    std::string bytes = elf.section_data(*data);
    auto symbols = symbols_of(elf);
    ASSERT_EQ(symbols["script_long"].value, data->addr + 4);
    std::string want = std::string("\x05\0\0\0", 4) + std::string("\x44\x33\x22\x11\x55", 5) + std::string(8, '\0') +
                       std::string(6, '\x5a') + "\x66";
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(symbols["script_tail"].value, data->addr + want.size() - 1);
    images.push_back(exe);

    std::string compressed = exe + "-zlib";
    args.insert(args.begin(), "--compress-debug-sections=zlib");
    linked = link_with(dir, compressed, script, args);
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    if (linked.status == 0)
      EXPECT_EQ(test_support::section_dump(compressed, ".debug_str", true),
                test_support::section_dump(exe, ".debug_str", false));
  }
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(test_support::read_file(images[0]), test_support::read_file(images[1]));
  const std::string missing = test_support::target_missing(target, test_support::Need::runner);
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (const std::string& image : images) EXPECT_EQ(test_support::run_target(target, image).status, 42) << image;
}

INSTANTIATE_TEST_SUITE_P(Targets, ScriptDataWrittenOnce, ::testing::Values("aarch64-linux-gnu", "x86_64-linux-gnu"),
                         test_support::Triple_case_name());

}  // namespace
