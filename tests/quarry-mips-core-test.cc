// MIPS links that need no relocation: freestanding programs of the three
// Debian ABIs (o32 both ways round, n64 little-endian) run under qemu; the
// selectors' names and the NaCl note; the merge of the objects' flags and
// ABI-flags records with its messages; and the bytes of .reginfo,
// .MIPS.abiflags and .MIPS.options, with the messages of damaged ones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Lang;
using test_support::quarry;
using test_support::run;
using test_support::symbol_value;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";
const char mips64el[] = "mips64el-linux-gnuabi64";

// The MIPS segment and section types the checks look for.
constexpr uint32_t reginfo_segment = 0x70000000, abiflags_segment = 0x70000003;
constexpr uint32_t reginfo_type = 0x70000006, options_type = 0x7000000d, abiflags_type = 0x7000002a;

// Assembles the exit program that the target table holds for the triple. The lookup result is
// dereferenced at once, so the triple has to be one that find_target knows.
std::string exit_fixture(const Temp_dir& dir, const std::string& triple, const std::string& name,
                         const std::vector<std::string>& flags = {}) {
  return compile_fixture(dir, triple, Lang::assembler, test_support::find_target(triple)->exit_fixture, name, flags);
}

bool has_segment(const Elf_file& elf, uint32_t type) {
  for (const auto& segment : elf.segments())
    if (segment.type == type) return true;
  return false;
}

// Takes the first PT_LOAD in program header order, which ELF keeps sorted by address, so this is
// the lowest loaded address. Without a loadable segment it gives 0, which matches none of the base
// addresses the tests expect.
uint64_t first_load_address(const Elf_file& elf) {
  for (const auto& segment : elf.segments())
    if (segment.type == PT_LOAD) return segment.vaddr;
  return 0;
}

// The check is not fatal: on a miss it prints the command and its whole error output, and the test
// goes on.
void expect_message(const Command_result& r, const std::string& message) {
  EXPECT_NE(r.err.find(message), std::string::npos) << r.command << "\n" << r.err;
}

// The search resumes one byte after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The text looked for must not be empty if the count is to mean anything.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A MIPS object with a word of code at __start and the given extra
// sections; E_FLAGS as clang writes for o32 (or n64) MIPS32r2 (MIPS64r2).
std::string mips_object(const Temp_dir& dir, const std::string& name, bool is64, bool big,
                        const std::vector<Elf_builder::Section>& extra, uint16_t type = 1) {
  // 8 is EM_MIPS. The default type 1 is a relocatable object; type 2, an executable, is passed to
  // get an input that the linker must refuse.
  Elf_builder b(is64, big, 8, type);
  b.flags = is64 ? 0x80000006 : 0x70001006;
  // The index is kept because the __start symbol names its section by it, and the symbols are
  // added after the extra sections. Four zero bytes are a MIPS nop in either byte order.
  const uint32_t text = b.add({".text", 1, std::string(4, '\0'), 0x6});
  for (const Elf_builder::Section& s : extra) b.add(s);
  b.add_symbols({{"__start", 0, 0, 2, 1, text}});
  return dir.write(name, b.bytes());
}

// One ABI with what its output must show: the ELF class, the byte order, and whether there is a
// register information segment. The n64 case expects none.
struct Abi_case {
  const char* triple;
  bool is64, big, reginfo;
};

// Names the case by its triple where a test lists its parameters.
void PrintTo(const Abi_case& c, std::ostream* out) { *out << c.triple; }

class QuarryMipsCoreAbi : public testing::TestWithParam<Abi_case> {};

// Links one object per ABI and checks the header, segments and ABI flags of the result before
// running it. With a single input there is nothing to merge, so the output's e_flags and
// .MIPS.abiflags must equal the input's exactly.
TEST_P(QuarryMipsCoreAbi, ExitProgramsRunForEveryAbi) {
  const Abi_case& c = GetParam();
  Temp_dir dir;
  const std::string obj = exit_fixture(dir, c.triple, "exit");
  const std::string exe = dir.file("e");
  Command_result linked = quarry({"-o", exe, obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file in = Elf_file::load(obj), elf = Elf_file::load(exe);
  EXPECT_EQ(elf.machine(), EM_MIPS);
  EXPECT_EQ(elf.is64(), c.is64);
  EXPECT_EQ(elf.big_endian(), c.big);
  // The entry is compared with the symbol in the output's own static symbol table, so the check
  // holds wherever the code is laid out.
  EXPECT_EQ(elf.entry(), symbol_value(elf, "__start", SHT_SYMTAB));
  EXPECT_EQ(first_load_address(elf), 0x400000u);
  EXPECT_EQ(elf.flags(), in.flags());
  EXPECT_TRUE(has_segment(elf, abiflags_segment));
  EXPECT_EQ(has_segment(elf, reginfo_segment), c.reginfo);
  // One empty PT_NULL entry among the program headers.
  int null_segments = 0;
  for (const auto& segment : elf.segments())
    if (segment.type == PT_NULL) {
      ++null_segments;
      EXPECT_EQ(segment.flags, 0u);
      // One sum covers four unsigned fields: it is zero when each of them is zero, and a stray
      // value in one of them shows up.
      EXPECT_EQ(segment.filesz + segment.memsz + segment.vaddr + segment.offset, 0u);
    }
  EXPECT_EQ(null_segments, 1);
  ASSERT_NE(elf.section(".MIPS.abiflags"), nullptr);
  EXPECT_EQ(elf.section_data(*elf.section(".MIPS.abiflags")), in.section_data(*in.section(".MIPS.abiflags")));
  // The project's reader says the same.
  Command_result shown = run({test_support::program_path("hexlens"), "-h", "-l", "-A", exe});
  ASSERT_EQ(shown.status, 0) << shown.err;
  for (const char* text :
       {"Machine:                           MIPS", "ABIFLAGS", c.is64 ? "mips64r2" : "mips32r2", "ISA: MIPS"})
    EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;
  // The runner is asked for only here, after the checks that merely read the file, so those are
  // made even where the program cannot be run.
  TOOLCHAIN_REQUIRE_RUNNER(c.triple);
  // 42 is the status the exit program passes to the exit system call, so any other value means
  // that the code did not run as written.
  EXPECT_EQ(test_support::run_target(c.triple, exe).status, 42);
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsCoreAbi,
                         testing::Values(Abi_case{mipsel, false, false, true}, Abi_case{mips, false, true, true},
                                         Abi_case{mips64el, true, false, false}),
                         [](const testing::TestParamInfo<Abi_case>& info) {
                           // gtest accepts only letters, digits and underscores in a parameterized
                           // test's name, and the triples contain dashes, so they are converted
                           // first.
                           return test_support::triple_test_name(info.param.triple);
                         });

// Selects targets by --oformat and by -m, then checks the class or byte order of the file, or the
// printed format name, to see which target was really chosen.
TEST(QuarryMipsCore, NamesChooseTheirTargets) {
  Temp_dir dir;
  const std::string big = exit_fixture(dir, mips, "big");
  const std::string little = exit_fixture(dir, mipsel, "little");
  const std::string n64 = exit_fixture(dir, mips64el, "n64");
  Command_result r = quarry({"--oformat", "elf32-tradbigmips", "-o", dir.file("a"), big});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Elf_file::load(dir.file("a")).big_endian());
  r = quarry({"-m", "elf64ltsmip", "-o", dir.file("b"), n64});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Elf_file::load(dir.file("b")).is64());
  // The n32 emulation names the ELF32 target.
  r = quarry({"-m", "elf32ltsmipn32", "-o", dir.file("c"), little});
  EXPECT_EQ(r.status, 0) << r.err;
  // The NaCl name is listed but chooses nothing.
  r = quarry({"--print-output-format", "--oformat", "elf32-tradbigmips"});
  EXPECT_EQ(r.out, "elf32-tradbigmips\n") << r.err;
  r = quarry({"--print-output-format", "--oformat", "elf32-tradlittlemips-nacl"});
  EXPECT_NE(r.status, 0);
  expect_message(r, "unrecognized output format elf32-tradlittlemips-nacl");
  // A little-endian object in a big-endian link is refused by the input
  // layer, before any MIPS object is made of it.
  r = quarry({"-o", dir.file("e"), big, little});
  EXPECT_EQ(r.status, 1);
  expect_message(r, "little.o: incompatible target");
}

// The flavour shows in two places, the load address and the symbol used as entry. Besides the
// plain note, the cases try one that follows another note and one that lacks its final padding;
// both must link as ordinary programs.
TEST(QuarryMipsCore, NaclNoteChoosesTheNaclFlavour) {
  // The three words are the name size, the descriptor size and the type. They take 12 bytes and
  // "NaCl" with its terminator 5 more, padded from 17 to 20. The descriptor "mipsel" with its
  // terminator adds 7, giving 27, and the last alignment in the full note makes it 28.
  const std::string head = ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n";
  const std::string note = head + ".asciz \"mipsel\"\n.p2align 2\n";
  struct Case {
    const char* name;
    std::string notes;
    bool nacl;
  } cases[] = {
      {"the note", note, true},
      {"a second note", ".long 4, 4, 1\n.asciz \"GNU\"\n.long 0\n" + note, false},
      {"27 bytes", head + ".asciz \"mipsel\"\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    // The object defines both entry names, with a nop between them, so __start and _start have
    // different addresses and the entry check below can tell which one was picked.
    const std::string obj =
        compile_fixture(dir, mipsel, Lang::assembler,
                        "  .text\n  .globl __start, _start\n__start:\n  nop\n_start:\n  li $a0, 42\n"
                        "  li $v0, 4001\n  syscall\n  .section .note.nacl,\"a\",@note\n" +
                            c.notes,
                        "n" + std::to_string(n++));
    Command_result r = quarry({"-o", dir.file("e"), obj});
    ASSERT_EQ(r.status, 0) << r.err;
    Elf_file elf = Elf_file::load(dir.file("e"));
    EXPECT_EQ(first_load_address(elf), c.nacl ? 0x20000u : 0x400000u);
    EXPECT_EQ(elf.entry(), symbol_value(elf, c.nacl ? "_start" : "__start", SHT_SYMTAB));
  }
}

TEST(QuarryMipsCore, UnusableInputsAreReported) {
  Temp_dir dir;
  {
    // A 64-bit object whose header claims 52 bytes, the size of an ELF32 header, where ELF64 has
    // 64. Both numbers must appear in the message.
    Elf_builder b(true, false, 8);
    b.ehsize = 52;
    b.add_symbols({});
    Command_result r = quarry({"-o", dir.file("e"), dir.write("ehsize.o", b.bytes())});
    EXPECT_EQ(r.status, 1);
    expect_message(r, "bad e_ehsize (52 != 64)");
  }
  Command_result r = quarry({"-o", dir.file("e"), mips_object(dir, "exec.o", false, false, {}, 2)});
  EXPECT_EQ(r.status, 1);
  expect_message(r, "exec.o: unsupported ELF file type 2");
}

// The object flags clang writes for assembly with each option, merged
// after a default o32 object.
TEST(QuarryMipsCore, MergeOfCompilerObjects) {
  // The second object has just a function that nobody calls, so the outcome of each link depends
  // on the flags of the objects and not on symbols or relocations between them.
  const char code[] = "  .text\n  .globl f\nf:\n  jr $ra\n  nop\n";
  struct Case {
    const char* name;
    std::vector<std::string> flags, link_flags;
    int status;
    const char* message;
    // The expected ABI version byte of the output, or -1 where it is not checked, as in the case
    // whose link fails.
    int abi_version;
  } cases[] = {
      {"nan2008", {"-mnan=2008"}, {}, 1, "b.o: linking -mnan=2008 module with previous -mnan=legacy modules", -1},
      {"soft float", {"-msoft-float"}, {}, 0, "b.o: FP ABI -msoft-float is incompatible with -mfpxx", 0},
      {"fp64", {"-mfp64"}, {}, 0, "", 3},
      {"non-PIC", {"-fno-pic"}, {}, 0, "", 1},
      {"non-PIC without copy relocations", {"-fno-pic"}, {"-z", "nocopyreloc"}, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    std::vector<std::string> first_flags;
    // The non-PIC cases build both objects that way. In the other cases the first object keeps the
    // default options, so that the second one's option meets a differing module.
    if (c.flags[0] == "-fno-pic") first_flags = c.flags;
    const std::string a = exit_fixture(dir, mipsel, "a", first_flags);
    const std::string b = compile_fixture(dir, mipsel, Lang::assembler, code, "b", c.flags);
    std::vector<std::string> args = {"-o", dir.file("e"), a, b};
    args.insert(args.end(), c.link_flags.begin(), c.link_flags.end());
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty message means that the error output is not examined, not that it must be empty. The
    // soft-float case has a message and status 0: the mismatch is reported but the link succeeds.
    if (*c.message != '\0') expect_message(r, c.message);
    // Byte 8 of the file is e_ident[EI_ABIVERSION]. It is read from the raw bytes, and only when
    // the link succeeded.
    if (c.abi_version >= 0 && r.status == 0)
      EXPECT_EQ(static_cast<unsigned char>(test_support::read_file(dir.file("e"))[8]), c.abi_version);
  }
}

// Two records with different register masks go through a plain link, one with --gc-sections and
// one with -r, since the fate of .reginfo differs among them.
TEST(QuarryMipsCore, RegisterInformationOfTheOutput) {
  Temp_dir dir;
  // Builds a 24-byte record: the general register mask, 16 bytes for the four coprocessor masks,
  // and a gp value. The nonzero gp of 0x7ff0 makes it visible if an input's value is copied to the
  // output.
  auto reginfo = [](const Elf_builder& b, uint32_t gprmask) {
    return Elf_builder::Section{".reginfo", reginfo_type, b.w32(gprmask) + std::string(16, '\0') + b.w32(0x7ff0), 0x2};
  };
  Elf_builder le(false, false, 8);
  const std::string a = mips_object(dir, "a.o", false, false, {reginfo(le, 0x1)});
  // Assembled by hand rather than with mips_object, which would define __start a second time and
  // clash with the first object.
  Elf_builder b_le(false, false, 8);
  b_le.add({".text", 1, std::string(4, '\0'), 0x6});
  b_le.add(reginfo(le, 0x4));
  b_le.add_symbols({});
  const std::string b = dir.write("b.o", b_le.bytes());

  Command_result r = quarry({"-o", dir.file("e"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("e"));
  ASSERT_NE(elf.section(".reginfo"), nullptr);
  const std::string words = elf.section_data(*elf.section(".reginfo"));
  ASSERT_EQ(words.size(), 24u);
  // The masks are joined by OR: 0x1 from the first object and 0x4 from the second make 0x5.
  EXPECT_EQ(elf.word(words, 0), 0x5u);
  // The last word is the output's gp: none without a GOT.
  EXPECT_EQ(elf.word(words, 20), 0u);
  EXPECT_TRUE(has_segment(elf, reginfo_segment));

  r = quarry({"--gc-sections", "-o", dir.file("gc"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Elf_file::load(dir.file("gc")).section(".reginfo"), nullptr);

  // -r keeps the merged sections; a relocatable output has no segments.
  const std::string exit_obj = exit_fixture(dir, mipsel, "exit");
  // The second object has no ABI flags, so the .MIPS.abiflags checked below comes from the exit
  // program.
  r = quarry({"-r", "-o", dir.file("r.o"), exit_obj, b});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file rel = Elf_file::load(dir.file("r.o"));
  ASSERT_NE(rel.section(".reginfo"), nullptr);
  EXPECT_EQ(rel.section(".reginfo")->type, reginfo_type);
  ASSERT_NE(rel.section(".MIPS.abiflags"), nullptr);
  EXPECT_EQ(rel.section(".MIPS.abiflags")->type, abiflags_type);
  EXPECT_TRUE(rel.segments().empty());
}

// Only the gp field of the register option may change in the output; every other byte must come
// through as it was, in both byte orders.
TEST(QuarryMipsCore, OptionsCarryTheOutputGp) {
  Temp_dir dir;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Elf_builder b(true, big, 8);
    // ODK_REGINFO of ELF64: 40 bytes, gp at byte 32; then a kind-2 option
    // whose bytes must stay.
    const std::string first = std::string("\x01\x28\0\0", 4) + b.w32(0) + std::string(24, '\x11') + b.w64(0x1234);
    // Size 0x10 is 16: the 8-byte header and 8 bytes of content. Together the two options make the
    // 56 bytes expected below.
    const std::string second = std::string("\x02\x10\0\0", 4) + b.w32(0) + b.w64(0x5678);
    const std::string obj = mips_object(dir, big ? "be.o" : "le.o", true, big,
                                        {{".MIPS.options", options_type, first + second, 0x8000002, 0, 0, 0, 1, 8}});
    const std::string exe = dir.file(big ? "be" : "le");
    Command_result r = quarry({"-o", exe, obj});
    ASSERT_EQ(r.status, 0) << r.err;
    Elf_file elf = Elf_file::load(exe);
    const test_support::Elf_section* options = elf.section(".MIPS.options");
    ASSERT_NE(options, nullptr);
    const std::string bytes = elf.section_data(*options);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes.substr(0, 32), first.substr(0, 32));
    // The input's gp of 0x1234 is replaced by zero, as this link has no GOT to give it a value.
    EXPECT_EQ(bytes.substr(32, 8), std::string(8, '\0'));
    EXPECT_EQ(bytes.substr(40), second);
  }
}

// Damaged special sections: each gives its message once and nothing is
// read past its section.
TEST(QuarryMipsCore, DamagedSpecialSections) {
  // This builder serves just to write little-endian words, matching the objects made from the
  // cases below.
  Elf_builder w(false, false, 8);
  // A well-formed record of 24 bytes: a 2-byte version, six single-byte fields and four words. The
  // cases repeat it whole or replace its version.
  const std::string abiflags =
      w.w16(0) + std::string("\x21\x02\x01\x01\x00\x05", 6) + w.w32(0) + w.w32(0) + w.w32(0) + w.w32(0);
  // A valid 32-byte register option (0x20): 8 header bytes, 20 of masks and a 4-byte gp. In the
  // size-0 case it comes first, so the reader has to step over it to reach the bad header.
  const std::string reginfo_option = std::string("\x01\x20\0\0", 4) + w.w32(0) + std::string(20, '\0') + w.w32(0x7ff0);
  // The last two option cases differ in which limit they break. Size 0x18 is 24 and fits its
  // 24-byte section but is less than the 32 a register option needs; size 0x40 is 64 in a section
  // of 32 bytes.
  struct Case {
    const char* name;
    std::vector<Elf_builder::Section> sections;
    const char* message;
  } cases[] = {
      {"short .reginfo", {{".reginfo", reginfo_type, std::string(20, '\0'), 0x2}}, "truncated .reginfo section"},
      {"short .MIPS.abiflags",
       {{".MIPS.abiflags", abiflags_type, std::string(16, '\0'), 0x2}},
       "truncated .MIPS.abiflags section"},
      {"abiflags version 1",
       {{".MIPS.abiflags", abiflags_type, w.w16(1) + abiflags.substr(2), 0x2}},
       ".MIPS.abiflags section has unsupported version 1"},
      {"two abiflags",
       {{".MIPS.abiflags", abiflags_type, abiflags, 0x2}, {".MIPS.abiflags", abiflags_type, abiflags, 0x2}},
       "more than one .MIPS.abiflags section"},
      {"two .pdr",
       {{".pdr", 1, std::string(4, '\0')}, {".pdr", 1, std::string(4, '\0')}},
       "more than one .pdr section"},
      {"option of size 0",
       {{".MIPS.options", options_type, reginfo_option + std::string(8, '\0'), 0x8000002}},
       "Warning: bad `.options' option size 0 smaller than its header"},
      {"short register option",
       {{".MIPS.options", options_type, std::string("\x01\x18\0\0", 4) + std::string(20, '\0'), 0x8000002}},
       "truncated .options section"},
      {"option past its section",
       {{".MIPS.options", options_type, std::string("\x01\x40\0\0", 4) + std::string(28, '\0'), 0x8000002}},
       "truncated .options section"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    const std::string obj = mips_object(dir, "d" + std::to_string(n++) + ".o", false, false, c.sections);
    Command_result r = quarry({"-o", dir.file("e"), obj});
    // Each case must fail the link, even the one whose message begins with "Warning".
    EXPECT_EQ(r.status, 1) << r.err;
    // An exact count is asked for, so a message that is missing and one that is repeated both
    // fail.
    EXPECT_EQ(count_of(r.err, c.message), 1u) << r.err;
  }
}

}  // namespace
