// Compressed debug sections of quarry's output, read back with hexlens and
// the test ELF reader: the header forms, names and flags of each style in
// every class and byte order, and contents that inflate to what an
// uncompressed link writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::program_path;
using test_support::read_be;
using test_support::read_le;
using test_support::run;
using test_support::section_dump;
using test_support::Temp_dir;

TEST(QuarryDebugCompression, EachStyleInflatesToTheUncompressedSection) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, test_support::exit_with_main_value_c, "start",
                                       {"-O0", "-fno-pic", "-g", "-gdwarf-4"});
  std::string main_object = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, "int main_value(void) { return 3; }",
                                            "main", {"-O0", "-fno-pic", "-g", "-gdwarf-4"});
  auto link = [&](const std::string& name, const std::string& style) {
    std::string exe = dir.file(name);
    Command_result linked =
        run({program_path("quarry"), "-static", "--compress-debug-sections=" + style, "-o", exe, object, main_object});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    return exe;
  };
  std::string plain = link("plain", "none");
  Elf_file uncompressed = Elf_file::load(plain);
  struct Case {
    const char* style;
    bool gabi;
  } cases[] = {{"zlib", true}, {"zlib-gabi", true}, {"zlib-gnu", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    std::string exe = link(c.style, c.style);
    Elf_file out = Elf_file::load(exe);
    for (const char* name : {".debug_info", ".debug_line", ".debug_abbrev"}) {
      SCOPED_TRACE(name);
      const auto* before = uncompressed.section(name);
      ASSERT_NE(before, nullptr);
      std::string new_name = c.gabi ? name : std::string(".z") + (name + 1);
      const auto* after = out.section(new_name);
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(c.gabi ? nullptr : out.section(name), nullptr);
      std::string bytes = out.section_data(*after);
      if (c.gabi) {
        // Elf64_Chdr: type 1, reserved 0, the size, the alignment.
        EXPECT_EQ(after->flags & 0x800, 0x800u);
        EXPECT_EQ(read_le(bytes, 0, 4), 1u);
        EXPECT_EQ(read_le(bytes, 4, 4), 0u);
        EXPECT_EQ(read_le(bytes, 8, 8), before->size);
        EXPECT_EQ(read_le(bytes, 16, 8), before->addralign);
      } else {
        EXPECT_EQ(after->flags, before->flags);
        EXPECT_EQ(bytes.substr(0, 4), "ZLIB");
        EXPECT_EQ(read_be(bytes, 4, 8), before->size);
      }
      EXPECT_EQ(section_dump(exe, new_name, true), section_dump(plain, name, false));
    }
    // Allocated sections are never compressed.
    EXPECT_EQ(out.section_data(*out.section(".text")), uncompressed.section_data(*uncompressed.section(".text")));
  }
}

// The ELF compression header in the other classes and byte orders, here of
// relocatable output: 12 bytes for 32-bit targets and 24 for 64-bit ones,
// each field in the target's byte order, and the contents (with the
// addends a REL target keeps in them) inflate to the uncompressed link's.
TEST(QuarryDebugCompression, HeaderFollowsTheTargetsClassAndByteOrder) {
  Temp_dir dir;
  struct Case {
    const char* triple;
    bool is64, big_endian;
  } cases[] = {
      {"i386-linux-gnu", false, false},
      {"powerpc-linux-gnu", false, true},
      {"mips-linux-gnu", false, true},
      {"s390x-linux-gnu", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    std::string object =
        compile_fixture(dir, c.triple, Lang::c, "int counter;\nint bump(int by) { return counter += by; }\n",
                        std::string("input-") + c.triple, {"-O1", "-g", "-gdwarf-4"});
    std::string plain = dir.file(std::string("plain-") + c.triple + ".o");
    std::string packed = dir.file(std::string("packed-") + c.triple + ".o");
    Command_result linked = run({program_path("quarry"), "-r", "-o", plain, object});
    ASSERT_EQ(linked.status, 0) << linked.err;
    linked = run({program_path("quarry"), "-r", "--compress-debug-sections=zlib", "-o", packed, object});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    Elf_file before_file = Elf_file::load(plain);
    Elf_file after_file = Elf_file::load(packed);
    EXPECT_EQ(after_file.is64(), c.is64);
    EXPECT_EQ(after_file.big_endian(), c.big_endian);
    for (const char* name : {".debug_info", ".debug_line"}) {
      SCOPED_TRACE(name);
      const auto* before = before_file.section(name);
      const auto* after = after_file.section(name);
      ASSERT_NE(before, nullptr);
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(after->flags & 0x800, 0x800u);
      std::string bytes = after_file.section_data(*after);
      auto field = [&](size_t at, int width) {
        return c.big_endian ? read_be(bytes, at, width) : read_le(bytes, at, width);
      };
      EXPECT_EQ(field(0, 4), 1u);  // ELFCOMPRESS_ZLIB
      if (c.is64) {
        EXPECT_EQ(field(4, 4), 0u);
        EXPECT_EQ(field(8, 8), before->size);
        EXPECT_EQ(field(16, 8), before->addralign);
      } else {
        EXPECT_EQ(field(4, 4), before->size);
        EXPECT_EQ(field(8, 4), before->addralign);
      }
      EXPECT_EQ(section_dump(packed, name, true), section_dump(plain, name, false));
    }
  }
}

// A global symbol defined in merged debug strings: the compressed section's
// members are placed before its size is known, so the symbol gets the value
// it has in an uncompressed link, in every style and in -r output.
TEST(QuarryDebugCompression, SymbolsInCompressedMergedStringsKeepTheirValues) {
  Temp_dir dir;
  std::string first =
      compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler,
                      "\t.section .debug_str,\"MS\",@progbits,1\n\t.asciz \"other\"\n\t.asciz \"hello\"\n", "other");
  std::string second = compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler,
                                       "\t.text\n\t.globl _start\n_start:\n\tret\n"
                                       "\t.section .debug_str,\"MS\",@progbits,1\n\t.asciz \"first\"\n"
                                       "\t.globl in_strings\nin_strings:\n\t.asciz \"hello\"\n"
                                       "\t.section .debug_info,\"\",@progbits\n\t.long in_strings\n",
                                       "defines");
  for (const char* mode : {"", "-r"}) {
    SCOPED_TRACE(mode);
    std::string plain = dir.file(std::string("plain") + mode);
    std::vector<std::string> args{program_path("quarry"), "-o", plain, first, second};
    if (*mode != '\0') args.push_back(mode);
    Command_result linked = run(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    const uint64_t expected = test_support::symbol_value(Elf_file::load(plain), "in_strings", SHT_SYMTAB);
    // "hello" is merged with the first object's copy.
    EXPECT_EQ(expected, 6u);
    for (const char* style : {"zlib", "zlib-gnu"}) {
      SCOPED_TRACE(style);
      std::string packed = dir.file(std::string(style) + mode);
      std::vector<std::string> packed_args = args;
      packed_args[2] = packed;
      packed_args.push_back(std::string("--compress-debug-sections=") + style);
      Command_result compressed = run(packed_args);
      ASSERT_EQ(compressed.status, 0) << compressed.err;
      EXPECT_EQ(compressed.err, "");
      EXPECT_EQ(test_support::symbol_value(Elf_file::load(packed), "in_strings", SHT_SYMTAB), expected);
      std::string info = std::string(style) == "zlib" ? ".debug_info" : ".zdebug_info";
      EXPECT_EQ(section_dump(packed, info, true), section_dump(plain, ".debug_info", false));
    }
  }
}

// MIPS debug sections have a section type of their own: compressed inputs
// of that type are inflated too, so a link of -gz objects writes what the
// link of plain ones does (their relocations would otherwise meet the
// compressed bytes).
TEST(QuarryDebugCompression, CompressedMipsDebugSectionsAreInflated) {
  Temp_dir dir;
  const char source[] = "int counter;\nint bump(int by) { return counter += by; }\n";
  for (const char* triple : {"mips-linux-gnu", "mips64el-linux-gnuabi64"}) {
    for (const char* mode : {"", "-r"}) {
      SCOPED_TRACE(std::string(triple) + " " + mode);
      // Names of one length keep the string offsets of both objects alike.
      std::string name = std::string(triple) + mode;
      std::string packed_input = compile_fixture(dir, triple, Lang::c, source, "zz-" + name, {"-O1", "-g", "-gz=zlib"});
      std::string plain_input = compile_fixture(dir, triple, Lang::c, source, "pl-" + name, {"-O1", "-g"});
      std::vector<std::string> outputs;
      for (const std::string& input : {packed_input, plain_input}) {
        std::string out = input + ".out";
        std::vector<std::string> args{program_path("quarry"), "-o", out, input};
        if (*mode != '\0') args.push_back(mode);
        Command_result linked = run(args);
        EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
        EXPECT_EQ(linked.err, "") << linked.command;
        outputs.push_back(out);
      }
      for (const char* section : {".debug_info", ".debug_line", ".debug_str_offsets"})
        EXPECT_EQ(section_dump(outputs[0], section, false), section_dump(outputs[1], section, false)) << section;
    }
  }
}

}  // namespace
