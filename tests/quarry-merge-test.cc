// Merged string literals as whole links see them: the strings of several
// objects share one copy in the output, and every reference still reaches
// its own text when the merged strings do not start their output section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

// Each object puts a plain constant into .rodata before its literals, so the
// merged strings sit after other data in the output section.
const char writer_c[] = R"(
const int table_%s[5] = {1, 2, 3, 4, 5};
static unsigned long length(const char *s) { unsigned long n = 0; while (s[n]) ++n; return n; }
void say_%s(void) {
  const char *lines[] = {"shared line\n", "%s line\n", "line\n"};
  for (int i = 0; i < 3; ++i) syscall3(64, 1, (long)lines[i], (long)length(lines[i]));
}
)";

// The entry point: both objects' writers, then exit(0).
const char start_c[] = R"(
void say_first(void), say_second(void);
void _start(void) {
  say_first();
  say_second();
  register long x0 __asm__("x0") = 0;
  register long x8 __asm__("x8") = 93;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8));
  for (;;) {}
}
)";

std::string writer(const char* name) {
  char buffer[2048];
  snprintf(buffer, sizeof buffer, writer_c, name, name, name);
  return std::string(test_support::syscall3_c) + buffer;
}

TEST(QuarryMerge, StringsOfSeveralObjectsShareOneCopy) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::vector<std::string> flags{"-O1", "-fno-pic"};
  std::string a = compile_fixture(dir, triple, Lang::c, writer("first"), "first", flags);
  std::string b = compile_fixture(dir, triple, Lang::c, writer("second"), "second", flags);
  std::string start = compile_fixture(dir, triple, Lang::c, start_c, "start", flags);
  std::string exe = dir.file("prog");
  Command_result linked = run({program_path("quarry"), "-static", "-o", exe, start, a, b});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "shared line\nfirst line\nline\nshared line\nsecond line\nline\n");
  EXPECT_EQ(ran.status, 0);
  // --stats reports the link's figures, the merged strings among them.
  Command_result stats = run({program_path("quarry"), "-static", "--stats", "-o", exe, start, a, b});
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.err.find("total run time"), std::string::npos) << stats.err;
  EXPECT_NE(stats.err.find("merged strings input strings"), std::string::npos) << stats.err;
  // "shared line\n" is stored once, and "line\n" is the tail of it.
  std::string image = test_support::read_file(exe);
  size_t first = image.find("shared line\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(image.find("shared line\n", first + 1), std::string::npos);
}

// Strings of 16- and 32-bit units are read where they lie in the input, and
// inside an archive an object lies at any even offset, so the merger must
// not count on their alignment. A filler member of 2, 4 or 6 bytes puts the
// object's data at each even offset modulo 8.
TEST(QuarryMerge, WideStringsFromArchiveMembersAtAnyOffset) {
  TOOLCHAIN_REQUIRE_QEMU();
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::vector<std::string> flags{"-O1", "-fno-pic"};
  const std::string wide_c = std::string(test_support::syscall3_c) + R"(
void say_%s(void) {
  const unsigned short *lines[] = {u"shared wide\n", u"%s wide\n"};
  const unsigned int *longer[] = {U"shared long\n", U"%s long\n"};
  for (int i = 0; i < 2; ++i) {
    char out[32];
    int n = 0;
    while (longer[i][n] != 0 && n < 32) { out[n] = (char)longer[i][n]; ++n; }
    syscall3(64, 1, (long)out, n);
  }
  for (int i = 0; i < 2; ++i) {
    char out[32];
    int n = 0;
    while (lines[i][n] != 0 && n < 32) { out[n] = (char)lines[i][n]; ++n; }
    syscall3(64, 1, (long)out, n);
  }
}
)";
  auto wide = [&](const char* name) {
    char buffer[2048];
    snprintf(buffer, sizeof buffer, wide_c.c_str(), name, name, name);
    return compile_fixture(dir, triple, Lang::c, buffer, name, flags);
  };
  std::string a = wide("first");
  std::string b = wide("second");
  std::string start = compile_fixture(dir, triple, Lang::c, start_c, "start", flags);
  for (int filler : {2, 4, 6}) {
    SCOPED_TRACE(filler);
    std::string pad = dir.file("pad" + std::to_string(filler));
    test_support::write_file(pad, std::string(filler, 'x'));
    std::string lib = dir.file("libwide" + std::to_string(filler) + ".a");
    ASSERT_EQ(run({"llvm-ar", "rcs", lib, pad, a, b}).status, 0);
    std::string exe = dir.file("prog" + std::to_string(filler));
    Command_result linked = run({program_path("quarry"), "-static", "-o", exe, start, lib});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out,
              "shared long\nfirst long\nshared wide\nfirst wide\n"
              "shared long\nsecond long\nshared wide\nsecond wide\n");
    EXPECT_EQ(ran.status, 0);
  }
}

// References through the section symbol with addends: to string starts, to
// bytes inside strings and to terminators, out of input order, in strings
// kept, in strings whose copy is another object's, and in runs of strings
// that stay together in the output.
TEST(QuarryMerge, SectionSymbolAddendsReachTheirBytes) {
  Temp_dir dir;
  std::string a = compile_fixture(dir, triple, Lang::assembler, R"(
.globl _start
.text
_start:
  ret
.section .rodata.str1.1,"aMS",%progbits,1
.asciz "alpha"
.asciz "beta"
.asciz "gamma"
)",
                                  "a");
  // zeta at 0, beta at 5, gamma at 10, omega at 16.
  const std::vector<std::pair<int, std::string>> refs = {
      {17, "mega"}, {0, "zeta"}, {7, "ta"},   {2, "ta"},     {16, "omega"}, {12, "mma"}, {9, ""},
      {3, "a"},     {19, "ga"},  {5, "beta"}, {10, "gamma"}, {1, "eta"},    {21, ""},    {15, ""}};
  std::string source =
      ".section .rodata.str1.1,\"aMS\",%progbits,1\n"
      ".asciz \"zeta\"\n.asciz \"beta\"\n.asciz \"gamma\"\n.asciz \"omega\"\n.data\n";
  for (const auto& ref : refs) source += ".quad .rodata.str1.1+" + std::to_string(ref.first) + "\n";
  std::string b = compile_fixture(dir, triple, Lang::assembler, source, "b");
  for (const char* threads : {"--no-threads", "--threads"}) {
    std::string exe = dir.file("prog");
    Command_result linked = run({program_path("quarry"), "-static", threads, "-o", exe, a, b});
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::string image = test_support::read_file(exe);
    test_support::Elf_file elf(image);
    const test_support::Elf_section* data = elf.section(".data");
    const test_support::Elf_section* strings = elf.section(".rodata");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(data->size, 8 * refs.size());
    std::string bytes = elf.section_data(*data);
    std::string text = elf.section_data(*strings);
    // alpha, beta and gamma once each, then zeta and omega.
    EXPECT_EQ(text.size(), 28u);
    for (size_t i = 0; i < refs.size(); ++i) {
      uint64_t address = test_support::read_le(bytes, 8 * i, 8);
      ASSERT_GE(address, strings->addr) << i;
      ASSERT_LT(address, strings->addr + text.size()) << i;
      EXPECT_EQ(std::string(text.c_str() + (address - strings->addr)), refs[i].second)
          << threads << " reference " << i << " at +" << refs[i].first;
    }
  }
}

// Merged strings are pooled on threads of their own while the relocations
// are read and scanned: large and small merges, loaded and debugging ones,
// strings that other objects repeat, and references into them come out the
// same on any thread count and however the inputs are mapped; a link that
// fails meanwhile ends cleanly.
TEST(QuarryMerge, StringsPooledAheadAreTheSameOnAnyThreads) {
  Temp_dir dir;
  // Over a megabyte of strings in all, so that the pooling is spread too.
  constexpr int strings = 12000, objects = 3;
  auto text_of = [](int object, int i) {
    // Every third string is shared by all objects.
    return (i % 3 == 0 ? std::string("shared_debugging_name_")
                       : "object" + std::to_string(object) + "_debugging_name_") +
           std::to_string(i) + std::string(i % 17, 'x');
  };
  std::vector<std::string> inputs;
  for (int object = 0; object < objects; ++object) {
    std::string source =
        ".text\n.globl entry" + std::to_string(object) + "\nentry" + std::to_string(object) + ":\n  ret\n";
    source += ".section .debug_str,\"MS\",%progbits,1\n";
    for (int i = 0; i < strings; ++i) source += ".Ls" + std::to_string(i) + ": .asciz \"" + text_of(object, i) + "\"\n";
    source += ".section .debug_line_str,\"MS\",%progbits,1\n.Lline: .asciz \"small\"\n";
    source += ".section .debug_info,\"\",%progbits\n.word .Lline\n";
    for (int i = 0; i < strings; i += 97) source += ".word .Ls" + std::to_string(i) + "\n";
    // Loaded strings too, which are laid out before the debugging ones.
    source += ".section .rodata.str1.1,\"aMS\",%progbits,1\n";
    for (int i = 0; i < strings; i += 97)
      source += ".Lr" + std::to_string(i) + ": .asciz \"" + text_of(object, i) + "\"\n";
    source += ".data\n";
    for (int i = 0; i < strings; i += 97) source += ".xword .Lr" + std::to_string(i) + "\n";
    inputs.push_back(compile_fixture(dir, triple, Lang::assembler, source, "debug" + std::to_string(object)));
  }
  std::string first;
  const std::vector<std::vector<std::string>> variants = {{"--threads"},
                                                          {"--no-threads"},
                                                          {"--thread-count=3"},
                                                          {"--threads", "--no-map-whole-files"},
                                                          {"--threads", "--no-keep-files-mapped"}};
  for (const std::vector<std::string>& variant : variants) {
    SCOPED_TRACE(variant.back());
    std::string out = dir.file("debug-out");
    std::vector<std::string> args = {program_path("quarry"), "-static", "-e", "entry0", "-o", out};
    args.insert(args.end(), variant.begin(), variant.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    Command_result linked = run(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    std::string image = test_support::read_file(out);
    if (first.empty()) {
      first = image;
      test_support::Elf_file elf(image);
      const test_support::Elf_section* info = elf.section(".debug_info");
      const test_support::Elf_section* pool = elf.section(".debug_str");
      const test_support::Elf_section* small = elf.section(".debug_line_str");
      const test_support::Elf_section* data = elf.section(".data");
      const test_support::Elf_section* loaded = elf.section(".rodata");
      ASSERT_TRUE(info != nullptr && pool != nullptr && small != nullptr && data != nullptr && loaded != nullptr);
      std::string addresses = elf.section_data(*data);
      std::string loaded_text = elf.section_data(*loaded);
      std::string words = elf.section_data(*info);
      std::string text = elf.section_data(*pool);
      std::string small_text = elf.section_data(*small);
      // Each object's words: its small string, then every 97th string.
      const size_t per_object = 1 + (strings + 96) / 97;
      ASSERT_EQ(words.size(), 4 * per_object * objects);
      for (int object = 0; object < objects; ++object) {
        size_t at = 4 * per_object * object;
        uint64_t line = test_support::read_le(words, at, 4);
        ASSERT_LT(line, small_text.size());
        EXPECT_EQ(std::string(small_text.c_str() + line), "small");
        for (int i = 0, k = 1; i < strings; i += 97, ++k) {
          uint64_t offset = test_support::read_le(words, at + 4 * k, 4);
          ASSERT_LT(offset, text.size()) << object << " " << i;
          EXPECT_EQ(std::string(text.c_str() + offset), text_of(object, i)) << object << " " << i;
          const size_t slot = (per_object - 1) * object + k - 1;
          uint64_t address = test_support::read_le(addresses, 8 * slot, 8);
          ASSERT_GE(address, loaded->addr) << object << " " << i;
          ASSERT_LT(address, loaded->addr + loaded_text.size()) << object << " " << i;
          EXPECT_EQ(std::string(loaded_text.c_str() + (address - loaded->addr)), text_of(object, i))
              << object << " " << i;
        }
      }
    } else {
      EXPECT_TRUE(image == first) << "output differs";
    }
  }
  // A damaged object whose message comes while the strings are pooled.
  std::string damaged = test_support::read_file(inputs[1]);
  test_support::Elf_file elf(damaged);
  const test_support::Elf_section* rela = elf.section(".rela.debug_info");
  ASSERT_NE(rela, nullptr);
  // The first relocation's symbol: an index past the symbol table.
  for (int i = 0; i < 4; ++i) damaged.at(rela->offset + 12 + i) = static_cast<char>(0x7f);
  std::string bad = dir.write("damaged.o", damaged);
  std::string out = dir.file("damaged-out");
  Command_result linked =
      run({program_path("quarry"), "--threads", "-static", "-e", "entry0", "-o", out, inputs[0], bad, inputs[2]});
  EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  EXPECT_NE(linked.err.find("damaged.o"), std::string::npos) << linked.err;
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind";
}

}  // namespace
