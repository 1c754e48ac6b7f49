// Whole links of the faults that reading the linker against its own rules,
// fuzzing and real links found: archive members that an expression needs,
// section groups of -r output, the map file's names, and damaged objects
// (absurd alignments, bad section indexes under --gdb-index, broken unwind
// frames) that must end in a message that names the input and leave no
// output behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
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
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     std::vector<std::string> flags = {}) {
  return test_support::freestanding_c_object(dir, source, name, std::move(flags));
}

std::string asm_object(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

// Little-endian ELF64 fields of an object, for damaging it.
struct Object_bytes {
  std::string bytes;
  uint64_t get(uint64_t at, int width) const { return test_support::read_le(bytes, at, width); }
  void put(uint64_t at, int width, uint64_t v) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(v >> (8 * i));
  }
  uint64_t header(const std::string& name) const {
    Elf_file elf(bytes);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name) return get(0x28, 8) + 64 * i;
    throw std::runtime_error("no section " + name);
  }
  uint64_t index(const std::string& name) const { return (header(name) - get(0x28, 8)) / 64; }
  // The symbol entry named NAME, or with an empty name the section symbol
  // of SECTION.
  uint64_t symbol(const std::string& name, const std::string& section = "") const {
    uint64_t h = header(".symtab");
    uint64_t names = get(get(0x28, 8) + 64 * get(h + 40, 4) + 24, 8);
    for (uint64_t at = get(h + 24, 8); at < get(h + 24, 8) + get(h + 32, 8); at += 24) {
      std::string n = bytes.c_str() + names + get(at, 4);
      if (name.empty() ? (get(at + 4, 1) & 0xf) == 3 && get(at + 6, 2) == index(section) : n == name) return at;
    }
    throw std::runtime_error("no symbol " + name + section);
  }
  uint64_t symbol_number(const std::string& name, const std::string& section = "") const {
    return (symbol(name, section) - get(header(".symtab") + 24, 8)) / 24;
  }
};

Object_bytes load(const std::string& path) { return Object_bytes{read_file(path)}; }

void expect_clean_failure(const Command_result& r, const std::string& message, const std::string& output) {
  EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.command << "\n" << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.command << "\n" << r.err;
  EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind by " << r.command;
}

TEST(QuarryAudit, DefsymExpressionPullsTheArchiveMemberThatDefinesItsSymbol) {
  Temp_dir dir;
  std::string main_o = c_object(dir, R"(
extern char x[];
void _start(void) { ((void (*)(void))x)(); for (;;) {} }
)",
                                "m");
  std::string foo_o = c_object(dir, "void foo(void) {}\n", "foo");
  std::string archive = dir.file("libfoo.a");
  Command_result ar = test_support::run({"llvm-ar", "rc", archive, foo_o});
  ASSERT_EQ(ar.status, 0) << ar.err;
  std::string out = dir.file("a.out");
  std::string map = dir.file("a.map");
  Command_result r = quarry({main_o, "--defsym", "x=foo", archive, "-o", out, "-Map=" + map});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  EXPECT_NE(read_file(map).find("libfoo.a(foo.o)"), std::string::npos);
  EXPECT_NE(read_file(map).find("script or expression reference to foo"), std::string::npos);
  uint64_t x = 0, foo = 0;
  for (const auto& s : Elf_file::load(out).symbols()) {
    if (s.name == "x") x = s.value;
    if (s.name == "foo") foo = s.value;
  }
  EXPECT_NE(foo, 0u);
  EXPECT_EQ(x, foo);
}

TEST(QuarryAudit, RelocatableGroupWhoseMemberIsDiscardedIsAnError) {
  Temp_dir dir;
  // --strip-debug drops the group's debug member while its code stays.
  std::string object = asm_object(dir, R"(
	.section .text.keep,"axG",@progbits,sig,comdat
	.globl sig
sig:	ret
	.section .debug_types,"G",@progbits,sig,comdat
	.word 1
)",
                                  "g");
  std::string out = dir.file("r.o");
  expect_clean_failure(quarry({"-r", "--strip-debug", object, "-o", out}),
                       "g.o: section group retained but group element discarded", out);
  // Kept whole, the group names both members.
  ASSERT_EQ(quarry({"-r", object, "-o", out}).status, 0);
}

TEST(QuarryAudit, MapFileNamesTheNoteHeaders) {
  Temp_dir dir;
  std::string object = c_object(dir, "void _start(void) { for (;;) {} }\n", "s");
  std::string map = dir.file("s.map");
  Command_result r = quarry({"--build-id", object, "-o", dir.file("s"), "-Map=" + map});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = read_file(map);
  for (const char* note : {".note.gnu.build-id\n", ".note.gnu.quarry-version\n"}) {
    size_t at = text.find(note);
    ASSERT_NE(at, std::string::npos) << note << text;
    size_t next = text.find(" ** ", at);
    ASSERT_NE(next, std::string::npos) << text;
    EXPECT_EQ(text.compare(next, 16, " ** note header\n"), 0) << text.substr(at, 200);
  }
}

// One field of a clean object set to an impossible value: the link reports
// it against the object, writes nothing and raises no internal error.
TEST(QuarryAudit, DamagedObjectsFailWithAMessage) {
  Temp_dir dir;
  const char source[] = R"(
int shared_area;
static int hidden(int x) { return x * 3; }
int counter = 3;
int entry(int x) { return hidden(x) + counter + shared_area; }
void _start(void) { entry(1); for (;;) {} }
)";
  Object_bytes clean = load(c_object(dir, source, "clean", {"-fcommon", "-g"}));
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::function<void(Object_bytes&)> damage;
    std::string message;
  };
  std::vector<Case> cases = {
      {"data aligned to 2 GiB",
       {},
       [](Object_bytes& o) { o.put(o.header(".data") + 48, 8, uint64_t{1} << 31); },
       "invalid alignment 2147483648 for section \".data\""},
      {"data aligned to 3",
       {},
       [](Object_bytes& o) { o.put(o.header(".data") + 48, 8, 3); },
       "invalid alignment 3 for section \".data\""},
      {"common aligned to 3",
       {},
       [](Object_bytes& o) { o.put(o.symbol("shared_area") + 8, 8, 3); },
       "common symbol shared_area has invalid alignment 0x3"},
      {"common aligned to 2^62",
       {},
       [](Object_bytes& o) { o.put(o.symbol("shared_area") + 8, 8, uint64_t{1} << 62); },
       "common symbol shared_area has invalid alignment 0x4000000000000000"},
      {"common aligned to 2 GiB",
       {},
       [](Object_bytes& o) { o.put(o.symbol("shared_area") + 8, 8, uint64_t{1} << 31); },
       "common symbol shared_area has invalid alignment 0x80000000"},
  };
  // Found by the link fuzzer: a section without bytes to check in the file
  // (a string table that is not loaded) claiming more than any address
  // space holds was refused, but its bytes were still written later.
  cases.push_back({"unloaded string table of 2^63 bytes",
                   {},
                   [](Object_bytes& o) {
                     uint64_t h = o.header(".comment");
                     o.put(h + 4, 4, 3);
                     o.put(h + 8, 8, 0);
                     o.put(h + 32, 8, 0xdfdfdfdfdfdfdf72);
                   },
                   "section .comment of size 0xdfdfdfdfdfdfdf72 does not fit in the address space"});
  // The section symbol of .text, which the debug information's relocations
  // name, pointing past the sections: the debugger index passes it by and
  // the symbol's own check reports it.
  uint64_t text_symbol = clean.symbol_number("", ".text");
  cases.push_back({"debug relocation's section symbol out of range",
                   {"--gdb-index"},
                   [](Object_bytes& o) { o.put(o.symbol("", ".text") + 6, 2, 255); },
                   "local symbol " + std::to_string(text_symbol) + " section index 255 out of range"});
  // The second record of .eh_frame (the first FDE) pointing one byte past
  // its CIE.
  uint64_t eh = clean.get(clean.header(".eh_frame") + 24, 8);
  uint64_t fde = 4 + clean.get(eh, 4);
  cases.push_back({"FDE with a bad CIE pointer",
                   {"--eh-frame-hdr"},
                   [eh, fde](Object_bytes& o) { o.put(eh + fde + 4, 4, o.get(eh + fde + 4, 4) + 1); },
                   "bad CIE pointer in FDE at offset 0x" +
                       [](uint64_t v) {
                         char text[32];
                         snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
                         return std::string(text);
                       }(fde) +
                       " of section .eh_frame"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object_bytes damaged = clean;
    c.damage(damaged);
    std::string input = dir.write("damaged.o", damaged.bytes);
    std::string out = dir.file("damaged");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {input, "-o", out});
    for (const char* threads : {"--no-threads", "--threads"}) {
      std::vector<std::string> with_threads = args;
      with_threads.insert(with_threads.begin(), threads);
      expect_clean_failure(quarry(with_threads), "damaged.o: " + c.message, out);
    }
  }
}

// Objects of two targets read in parallel: the first ELF input on the command
// line selects the target however the reading tasks race, so the message
// always names the later file, and never ends in an internal error.
TEST(QuarryAudit, InputsOfTwoTargetsReadInParallelMeetOneSelection) {
  Temp_dir dir;
  std::vector<std::string> objects;
  for (int i = 0; i < 4; ++i)
    objects.push_back(c_object(dir, "int f" + std::to_string(i) + "(void) { return 1; }\n", "a" + std::to_string(i)));
  std::string big =
      compile_fixture(dir, "aarch64_be-linux-gnu", Lang::c, "int g(void) { return 2; }\n", "big", {"-O1"});
  std::string x86 = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, "int h(void) { return 3; }\n", "x86", {"-O1"});
  struct Case {
    std::vector<std::string> inputs;
    std::string later;
  };
  const Case cases[] = {
      {{objects[0], big, objects[1], objects[2], objects[3]}, "big.o"},
      {{x86, objects[0]}, "a0.o"},
      {{objects[0], x86}, "x86.o"},
  };
  for (const Case& c : cases)
    for (const char* threads : {"--threads", "--no-threads"}) {
      std::vector<std::string> args{threads, "-o", dir.file("out")};
      if (std::string(threads) == "--threads") args.push_back("--thread-count=4");
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      for (int run = 0; run < 30; ++run) {
        Command_result r = quarry(args);
        ASSERT_EQ(r.status, 1) << r.command << "\n" << r.err;
        ASSERT_NE(r.err.find(c.later + ": incompatible target"), std::string::npos) << r.command << "\n" << r.err;
        ASSERT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      }
    }
}

// An emulation given with -m decides the target: an input of another
// machine, class or byte order is the one named, even when it comes first.
// An emulation that agrees with the inputs links them.
TEST(QuarryAudit, EmulationOnTheCommandLineDecidesTheTarget) {
  Temp_dir dir;
  std::string i386 =
      compile_fixture(dir, "i386-linux-gnu", Lang::assembler, "  .text\n  .globl _start\n_start:\n  ret\n", "start32");
  std::string ppc =
      compile_fixture(dir, "powerpc-linux-gnu", Lang::assembler, "  .text\n  .globl f\nf:\n  blr\n", "ppc32");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string named;  // the input named incompatible, if any
  };
  const Case cases[] = {
      {{"-m", "elf32ppc", i386, ppc}, 1, "start32.o"},
      {{"-m", "elf32ppc", ppc, i386}, 1, "start32.o"},
      {{i386, ppc}, 1, "ppc32.o"},
      {{"-m", "elf_i386", i386}, 0, ""},
      {{"-m", "elf32ppc", "-e", "f", ppc}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-o", dir.file("out")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
    if (!c.named.empty())
      EXPECT_NE(r.err.find(c.named + ": incompatible target"), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

// A position-independent executable says so in DT_FLAGS_1; a shared
// object does not.
TEST(QuarryAudit, PieOutputsCarryTheirFlag) {
  Temp_dir dir;
  std::string object = compile_fixture(
      dir, triple, Lang::c, "int counter = 1;\nvoid _start(void) { counter++; for (;;) {} }\n", "p", {"-O1", "-fPIC"});
  for (bool pie : {true, false}) {
    std::string out = dir.file(pie ? "p" : "p.so");
    Command_result r = quarry({pie ? "-pie" : "-shared", "-z", "now", object, "-o", out});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    const test_support::Elf_section* dynamic = elf.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    std::string bytes = elf.section_data(*dynamic);
    uint64_t flags_1 = 0;
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
      if (test_support::read_le(bytes, at, 8) == 0x6ffffffb) flags_1 = test_support::read_le(bytes, at + 8, 8);
    const uint64_t df_1_pie = 0x08000000, df_1_now = 1;
    EXPECT_EQ(flags_1, pie ? df_1_pie | df_1_now : df_1_now) << out;
  }
}

// The AArch64 feature property note of the output keeps the features that
// every input claims: BTI and PAC only when each object has them, no note
// when one object (say a C library start file) has none. A program's note
// has a PT_GNU_PROPERTY header of its own, through which the loader finds it.
TEST(QuarryAudit, FeaturePropertyNotesAreCombined) {
  Temp_dir dir;
  std::vector<std::string> marked = {"-mbranch-protection=standard"};
  std::string start = c_object(dir, "int value(void);\nvoid _start(void) { value(); for (;;) {} }\n", "start", marked);
  std::string both = c_object(dir, "int value(void) { return 3; }\n", "both", marked);
  std::string bti = c_object(dir, "int value(void) { return 3; }\n", "bti", {"-mbranch-protection=bti"});
  std::string plain = c_object(dir, "int value(void) { return 3; }\n", "plain");
  struct Case {
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    uint32_t features;  // 0: no note
  } cases[] = {
      {{start, both}, {}, 3},  {{start, bti}, {}, 1},      {{start, plain}, {}, 0},
      {{plain, start}, {}, 0}, {{start, both}, {"-r"}, 3}, {{start, plain}, {"-r"}, 0},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("out");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"-o", out});
    Command_result r = quarry(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    int notes = 0;
    for (const auto& section : elf.sections()) notes += section.name == ".note.gnu.property";
    const test_support::Elf_section* note = elf.section(".note.gnu.property");
    std::vector<test_support::Elf_segment> property_headers;
    for (const auto& segment : elf.segments())
      if (segment.type == PT_GNU_PROPERTY) property_headers.push_back(segment);
    if (c.features == 0) {
      EXPECT_EQ(notes, 0) << r.command;
      EXPECT_TRUE(property_headers.empty()) << r.command;
      continue;
    }
    ASSERT_EQ(notes, 1) << r.command;
    if (c.options.empty()) {
      ASSERT_EQ(property_headers.size(), 1u) << r.command;
      EXPECT_EQ(property_headers[0].vaddr, note->addr);
      EXPECT_EQ(property_headers[0].offset, note->offset);
      EXPECT_EQ(property_headers[0].filesz, note->size);
      EXPECT_EQ(property_headers[0].align, 8u);
    }
    EXPECT_EQ(note->addralign, 8u);
    std::string bytes = elf.section_data(*note);
    // namesz 4, descsz 16, NT_GNU_PROPERTY_TYPE_0, "GNU", then one
    // GNU_PROPERTY_AARCH64_FEATURE_1_AND of 4 bytes padded to 8.
    ASSERT_EQ(bytes.size(), 32u) << r.command;
    EXPECT_EQ(test_support::read_le(bytes, 0, 4), 4u);
    EXPECT_EQ(test_support::read_le(bytes, 4, 4), 16u);
    EXPECT_EQ(test_support::read_le(bytes, 8, 4), 5u);
    EXPECT_EQ(bytes.substr(12, 4), std::string("GNU\0", 4));
    EXPECT_EQ(test_support::read_le(bytes, 16, 4), 0xc0000000u);
    EXPECT_EQ(test_support::read_le(bytes, 20, 4), 4u);
    EXPECT_EQ(test_support::read_le(bytes, 24, 4), c.features) << r.command;
  }
}

}  // namespace
