// hexlens -A and -u: build attributes of clang objects (ARM, MSP430,
// PowerPC) and of attribute sections assembled byte by byte for the
// machines whose compilers write none, the ARM unwind tables of clang's C++
// objects and of lld's links, the MIPS displays of clang objects and lld
// links, and small ELF files built here for what no compiler on this machine
// makes: C6000, IA-64 and PA-RISC unwind tables and the MIPS records of the
// dynamic section. Damaged copies of each give messages and a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/object-writer.h"
#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"
#include "utility/elf-numbers.h"

namespace {

using viewer_test::contains;
using viewer_test::hexlens;
using viewer_test::put;

using test_support::Command_result;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Lang;
using test_support::Temp_dir;
using Section = Elf_builder::Section;

// ---- Build attributes -------------------------------------------------------------

TEST(Attributes, ArmObjectsOfClang) {
  Temp_dir dir;
  struct Case {
    const char* triple;
    std::vector<std::string> flags;
    // Each entry has to match a full line of the output, so leading spaces count and a longer
    // value on the same line does not match.
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"armv7a-linux-gnueabihf",
       {},
       {"Attribute Section: aeabi", "File Attributes", "  Tag_CPU_arch: v7", "  Tag_CPU_arch_profile: Application",
        "  Tag_ARM_ISA_use: Yes", "  Tag_THUMB_ISA_use: Thumb-2", "  Tag_FP_arch: VFPv3-D16",
        "  Tag_ABI_PCS_wchar_t: 4", "  Tag_ABI_align_needed: 8-byte",
        "  Tag_ABI_align_preserved: 8-byte, except leaf SP", "  Tag_ABI_enum_size: int",
        "  Tag_ABI_VFP_args: VFP registers", "  Tag_ABI_FP_number_model: IEEE 754"}},
      {"thumbv7em-none-eabi",
       {"-mcpu=cortex-m4", "-mfloat-abi=soft"},
       {"  Tag_CPU_name: \"cortex-m4\"", "  Tag_CPU_arch: v7E-M", "  Tag_CPU_arch_profile: Microcontroller",
        "  Tag_ARM_ISA_use: No"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    std::string obj =
        test_support::compile_fixture(dir, c.triple, Lang::c, "int f(int x) { return x + 1; }\n", "attr", c.flags);
    // A clean object must give status 0 and an empty error stream; r.err is also streamed into the
    // status check so a failure shows the message behind it.
    Command_result r = hexlens({"-A", obj});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The newlines added on both sides turn a substring search into a whole-line search. Without
    // them "Tag_CPU_arch: v7" would also be found inside "Tag_CPU_arch: v7E-M", and the first and
    // last output lines could not match.
    for (const char* line : c.lines)
      EXPECT_TRUE(contains("\n" + r.out + "\n", "\n" + std::string(line) + "\n")) << line << "\n" << r.out;
  }
}

// Assembles an object holding one attributes section of TYPE made of BYTES.
std::string attribute_object(const Temp_dir& dir, const std::string& triple, const char* name, const char* type,
                             const std::vector<int>& bytes, const std::string& file) {
  // The section type is pasted in as written, prefix included, so the caller must choose the
  // prefix its target's assembler accepts. The flags stay empty.
  std::string source = std::string(".section ") + name + ",\"\"," + type + "\n.byte ";
  // The bytes are written as decimal numbers, so a character such as 'A' becomes 65 and needs no
  // quoting. BYTES must not be empty, or .byte would be left without an operand.
  for (size_t i = 0; i < bytes.size(); ++i) source += (i ? ", " : "") + std::to_string(bytes[i]);
  source += "\n";
  return test_support::compile_fixture(dir, triple, Lang::assembler, source, file);
}

// A container: "A", one vendor subsection named VENDOR holding one file
// sub-subsection of ATTRIBUTES; lengths in big-endian order when BIG.
std::vector<int> container(const std::string& vendor, const std::vector<int>& attributes, bool big) {
  // Splits a 32-bit length into four bytes in the target's order: 29 gives 0, 0, 0, 29 when BIG
  // and 29, 0, 0, 0 otherwise. It works by shifts, so the host's own byte order plays no part.
  auto word = [big](uint32_t v) {
    std::vector<int> w;
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<int>((v >> (8 * (big ? 3 - i : i))) & 0xff));
    return w;
  };
  std::vector<int> out{'A'};
  // Both lengths count their own fields. The sub-subsection is one tag byte, four length bytes and
  // the attributes, hence 5; fourteen attribute bytes give 19.
  uint32_t sub = 5 + static_cast<uint32_t>(attributes.size());
  // Four bytes for this length itself, the vendor name, its terminating zero and the
  // sub-subsection. For "aeabi" with a sub-subsection of 19 that is 4 + 5 + 1 + 19 = 29. The
  // leading 'A' lies outside the count.
  uint32_t length = 4 + static_cast<uint32_t>(vendor.size()) + 1 + sub;
  for (int b : word(length)) out.push_back(b);
  for (char ch : vendor) out.push_back(ch);
  out.push_back(0);
  // Tag 1 marks a sub-subsection that applies to the whole file, which is what prints as "File
  // Attributes".
  out.push_back(1);
  for (int b : word(sub)) out.push_back(b);
  out.insert(out.end(), attributes.begin(), attributes.end());
  return out;
}

TEST(Attributes, MachinePrinters) {
  Temp_dir dir;
  struct Case {
    const char* triple;
    bool big;
    const char* vendor;
    std::vector<int> attributes;
    const char* expected;  // the lines after "File Attributes"
  };
  // The bytes are tag and value pairs. Unknown tags here follow parity: even ones (12, 100) take a
  // number, odd ones (13, 101) a zero-terminated string. Numbers are ULEB128, seven bits per byte
  // with the lowest first: 0x84 0x80 0x04 is 4 + (4 << 14) = 0x10004, two bits and therefore the
  // two names adp and fjaes, while 0x80 0x01 is 128.
  const Case cases[] = {
      {"armv7a-linux-gnueabihf",
       false,
       "aeabi",
       {6, 30, 100, 5, 24, 5, 7, 'R', 64, 0, 65, 6, 10, 0},
       "  Tag_CPU_arch: ??? (30)\n  Tag_unknown_100: 5 (0x5)\n  Tag_ABI_align_needed: 8-byte and up to 32-byte "
       "extended\n"
       "  Tag_CPU_arch_profile: Realtime\n  Tag_nodefaults: True\n  Tag_also_compatible_with: v7\n"},
      {"armv7a-linux-gnueabihf",
       false,
       "aeabi",
       {32, 1, 'x', 'y', 0, 25, 3, 18, 9, 101, 'h', 'i', 0},
       "  Tag_compatibility: flag = 1, vendor = xy\n  Tag_ABI_align_preserved: ??? 3  Tag_ABI_PCS_wchar_t: ??? (9)\n"
       "  Tag_unknown_101: \"hi\"\n"},
      {"sparcv9-linux-gnu",
       true,
       "gnu",
       {4, 0x11, 4, 0, 8, 0x84, 0x80, 0x04, 12, 7, 13, 'h', 'i', 0},
       "  Tag_GNU_Sparc_HWCAPS: mul32|popc\n  Tag_GNU_Sparc_HWCAPS: 0\n  Tag_GNU_Sparc_HWCAPS2: adp|fjaes\n"
       "  Tag_unknown_12: 7 (0x7)\n  Tag_unknown_13: \"hi\"\n"},
      {"s390x-linux-gnu",
       true,
       "gnu",
       {8, 2, 8, 3, 32, 0, 'v', 0},
       "  Tag_GNU_S390_ABI_Vector: hardware\n  Tag_GNU_S390_ABI_Vector: ??? (3)\nflag = 0, vendor = v\n"},
      {"mips-linux-gnu",
       true,
       "gnu",
       {4, 1, 4, 9, 8, 1, 8, 2, 12, 0x80, 0x01, 13, 's', 0},
       "  Tag_GNU_MIPS_ABI_FP: Hard float (double precision)\n  Tag_GNU_MIPS_ABI_FP: ??? (9)\n"
       "  Tag_GNU_MIPS_ABI_MSA: 128-bit MSA\n  Tag_GNU_MIPS_ABI_MSA: ??? (2)\n  Tag_unknown_12: 128 (0x80)\n"
       "  Tag_unknown_13: \"s\"\n"},
      {"powerpc-linux-gnu",
       true,
       "gnu",
       {4, 5, 4, 0x11, 8, 2, 8, 9, 12, 1, 12, 2},
       "  Tag_GNU_Power_ABI_FP: hard float, 128-bit IBM long double\n"
       "  Tag_GNU_Power_ABI_FP: (0x11), hard float, unspecified long double\n"
       "  Tag_GNU_Power_ABI_Vector: AltiVec  Tag_GNU_Power_ABI_Vector: (0x9), generic\n"
       "  Tag_GNU_Power_ABI_Struct_Return: r3/r4  Tag_GNU_Power_ABI_Struct_Return: memory\n"},
      // The public vendor of the other machines is "gnu" itself, shown by
      // its own printer: the rest of the sub-subsection as text and bytes.
      {"x86_64-linux-gnu",
       false,
       "gnu",
       {'x', 'y', 0, 1, 2},
       "  Unknown Corvid attribute: xy\n  0x00000000 0102                                ..\n\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    // A prefix test: rfind with position 0 can match at the start alone. ARM needs its own
    // spelling because '@' begins a comment in ARM assembler source, so the section type is
    // written with '%'. Its section also has a name no toolchain uses, so the dump cannot depend
    // on that name.
    bool arm = std::string(c.triple).rfind("arm", 0) == 0;
    // The counter keeps the file names apart; two of the cases share the ARM triple, so the triple
    // could not serve as a name.
    std::string obj =
        attribute_object(dir, c.triple, arm ? ".attr.test" : ".gnu.attributes", arm ? "%0x70000003" : "@0x6ffffff5",
                         container(c.vendor, c.attributes, c.big), "printer" + std::to_string(n++));
    Command_result r = hexlens({"-A", obj});
    // Heading and attributes are joined into one string, so the match also fixes the order of the
    // lines and rules out extra lines between them.
    std::string expected = std::string("Attribute Section: ") + c.vendor + "\nFile Attributes\n" + c.expected;
    EXPECT_TRUE(contains(r.out, expected)) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // PowerPC objects carry the section when the source asks for it.
  std::string ppc = test_support::compile_fixture(dir, "powerpc-linux-gnu", Lang::assembler,
                                                  ".gnu_attribute 4, 1\n.gnu_attribute 12, 1\n", "ppc");
  // Here the assembler builds the container from directives, which checks the reader against bytes
  // that container() did not produce.
  Command_result r = hexlens({"-A", ppc});
  EXPECT_TRUE(contains(r.out,
                       "Attribute Section: gnu\nFile Attributes\n"
                       "  Tag_GNU_Power_ABI_FP: hard float, unspecified long double\n"
                       "  Tag_GNU_Power_ABI_Struct_Return: r3/r4"))
      << r.out;

  // MSP430 objects carry their own vendor's section.
  std::string msp = test_support::compile_fixture(dir, "msp430", Lang::c, "int f(void) { return 1; }\n", "msp");
  r = hexlens({"-A", msp});
  EXPECT_TRUE(contains(r.out,
                       "Attribute Section: mspabi\nFile Attributes\n  Tag_ISA: MSP430\n"
                       "  Tag_Code_Model: Small\n  Tag_Data_Model: Small\n"))
      << r.out;
}

// Feeds broken containers one at a time. A length that is too large is reported and cut to the
// bytes present, so the attributes behind it are still printed; a length too small to hold its own
// fields stops the decoding. Both make the object fail.
TEST(Attributes, MalformedContainers) {
  Temp_dir dir;
  struct Case {
    const char* what;
    std::vector<int> bytes;
    const char* out;    // expected part of the output
    const char* err;    // expected part of the messages, or "" for none
    // With a message expected, the status must agree with this in both directions. The "value
    // missing" case alone sets it to false, because its message is a warning that leaves the
    // status at 0.
    bool fails = true;  // with messages: whether the object fails
  };
  // Lengths add up from the inside. In the 99-byte case the sub-subsection really has 1 + 4 + 2 =
  // 7 bytes, and its vendor has 4 + 6 + 7 = 17, hence "99 > 7". The least length accepted is 6,
  // the tag, the length and one byte, which the "value missing" case uses. In the list case 27 is
  // 4 + 6 + 8 + 9, with a zero ending each list of numbers.
  const Case cases[] = {
      {"only the version", {'A'}, "", ""},
      {"other version", {'B', 1, 2}, "Unknown attributes version 'B'(66) - expecting 'A'\n", ""},
      {"four bytes after the version", {'A', 1, 2, 3, 4}, "", "Error: Tag section ends prematurely\n"},
      {"vendor longer than the section",
       {'A', 40, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 8, 0, 0, 0, 6, 10},
       "Attribute Section: aeabi\nFile Attributes\n  Tag_CPU_arch: v7\n",
       "Error: Bad attribute length (40 > 17)\n"},
      {"vendor too short", {'A', 3, 0, 0, 0, 'x', 0}, "", "Error: Attribute length of 3 is too small\n"},
      {"unterminated vendor name",
       {'A', 8, 0, 0, 0, 'a', 'e', 'a', 'b'},
       "",
       "Error: Corrupt attribute section name\n"},
      {"sub-subsection longer than its vendor",
       {'A', 17, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 99, 0, 0, 0, 6, 10},
       "  Tag_CPU_arch: v7\n",
       "Error: Bad subsection length (99 > 7)\n"},
      {"sub-subsection too short",
       {'A', 17, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0, 6, 10},
       "",
       "Error: Bad subsection length (5 < 6)\n"},
      {"too few bytes for a sub-subsection",
       {'A', 14, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 1, 1},
       "",
       "Error: Unused bytes at end of section\n"},
      {"trailing bytes after a vendor",
       {'A', 17, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 7, 0, 0, 0, 6, 10, 9, 9},
       "  Tag_CPU_arch: v7\n",
       "Error: Tag section ends prematurely\n"},
      // Another tag, and another vendor: the bytes are dumped.
      {"unknown sub-subsection tag",
       {'A', 18, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 4, 8, 0, 0, 0, 'h', 'i', 0},
       "Unknown tag: 4\n  Unknown attribute:\n  0x00000000 686900                              hi.\n\n",
       ""},
      {"other vendor",
       {'A', 15, 0, 0, 0, 'z', 0, 1, 9, 0, 0, 0, 0, 0x41, 0x7e, 0x7f},
       "Attribute Section: z\nFile Attributes\n  Unknown attribute:\n  0x00000000 00417e7f                            "
       ".A~.\n",
       ""},
      // Values that run into the end of their sub-subsection stop there.
      {"string without its end",
       {'A', 17, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 7, 0, 0, 0, 5, 'c'},
       "  Tag_CPU_name: \"\"\n",
       ""},
      {"number without its end",
       {'A', 17, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 7, 0, 0, 0, 6, 0x80},
       "  Tag_CPU_arch: Pre-v4\n",
       ""},
      {"value missing",
       {'A', 16, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 6, 0, 0, 0, 5},
       "  Tag_CPU_name: ",
       "Warning: <corrupt tag>\n",
       false},
      {"section and symbol lists",
       {'A', 27, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 2, 8, 0, 0, 0, 1, 2, 0, 3, 9, 0, 0, 0, 4, 0, 6, 10},
       "Section Attributes: 1 2\nSymbol Attributes: 4\n  Tag_CPU_arch: v7\n",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string obj = attribute_object(dir, "armv7a-linux-gnueabihf", ".attr.test", "%0x70000003", c.bytes,
                                       "bad" + std::to_string(n++));
    Command_result r = hexlens({"-A", obj});
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
    // An empty err asks for a silent run with status 0, not just for any message at all;
    // contains() with an empty string could not express that.
    if (*c.err) {
      EXPECT_TRUE(contains(r.err, c.err)) << r.err;
      EXPECT_EQ(r.status != 0, c.fails);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

// ---- ARM unwind tables -------------------------------------------------------------

const char arm_cxx_source[] = R"(
struct E { virtual ~E(); };
int g(int);
int f(int x) { try { return g(x); } catch (const E&) { return -1; } }
extern "C" int leaf(int x) { return x * 2; }
int big(int a, int b, int c, int d, int e) {
  int v[40];
  for (int i = 0; i < 40; ++i) v[i] = g(i + a);
  return v[b] + c + d + e + g(v[3]);
}
)";

// Covers three kinds of index entry from one source: f has a catch clause and so gets a table
// entry with a personality routine, leaf cannot throw and is marked cantunwind, and big fits a
// compact entry inside the index itself. The object is read first with relocations pending, then
// again after linking.
TEST(ArmUnwind, ClangObjectAndLink) {
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, "armv7a-linux-gnueabihf", Lang::cxx, arm_cxx_source, "eh", {"-O1"});
  Command_result r = hexlens({"-u", obj});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The relocations of the index and of the table entry are applied: the
  // personality routine is named by its undefined symbol, the functions by
  // theirs (a function at offset 0 has no name: only non-zero values count).
  EXPECT_TRUE(contains(r.out, "\nUnwind table index '.ARM.exidx' at offset 0x")) << r.out;
  // The opcode pair 0x84 0x80 carries a twelve-bit mask, 0x480, whose bit 0 stands for r4. Bits 7
  // and 10 are set, which gives r11 and r14.
  EXPECT_TRUE(contains(r.out,
                       " contains 3 entries:\n\n0x0: @0x0\n  Personality routine: 0x0 <__gxx_personality_v0>\n"
                       "  0x84 0x80 pop {r11, r14}\n  0xb0      finish\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\n0x1c <leaf>: 0x1 [cantunwind]\n")) << r.out;
  // The index word holds everything: 0x80 selects compact model 0, and 27 ae b0 are the opcodes.
  // 0x27 adds (0x27 << 2) + 4 = 160 bytes, the size of the forty-int array v. 0xae pops r4 up to
  // r[4 + 6], plus r14.
  EXPECT_TRUE(contains(r.out,
                       "\n0x24 <_Z3bigiiiii>: 0x8027aeb0\n  Compact model index: 0\n"
                       "  0x27      vsp = vsp + 160\n"
                       "  0xae      pop {r4, r5, r6, r7, r8, r9, r10, r14}\n  0xb0      finish\n\n"))
      << r.out;

  // Linked, the words are final and the table is found by address.
  std::string so = dir.file("eh.so");
  Command_result link = test_support::run({test_support::require_tool("clang++"), "--target=armv7a-linux-gnueabihf",
                                           "-fuse-ld=lld", "-fintegrated-as", "-shared", "-nostdlib", obj, "-o", so});
  // An assertion rather than an expectation, since the checks below have no file to read when the
  // link fails.
  ASSERT_EQ(link.status, 0) << link.err;
  r = hexlens({"-u", so});
  EXPECT_EQ(r.status, 0) << r.err;
  // The linker chooses the addresses, so only the text around them is matched. Unlike in the
  // object, f no longer sits at address 0 and is therefore shown by name.
  EXPECT_TRUE(contains(r.out, " <_Z1fi>: @0x")) << r.out;
  EXPECT_TRUE(contains(r.out, " <leaf>: 0x1 [cantunwind]\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Personality routine: 0x")) << r.out;
}

// Puts one opcode sequence into each generated function and looks for its decoded line. Spare,
// reserved and unsupported opcodes are ordinary output; a number without an end is an error.
TEST(ArmUnwind, ByteCodes) {
  Temp_dir dir;
  // Each function's opcodes are given raw; the assembler packs them into a
  // compact entry or a table entry of its own.
  struct Case {
    // Operands for .unwind_raw, pasted into the assembler source as they stand, so they need the
    // commas.
    const char* raw;
    const char* lines;
  };
  // The operands decode as follows. 0xb2 adds 0x204 plus four times a ULEB128 number: 0x81 0x01 is
  // 129, so 516 + 516 = 1032. 0x45 subtracts (5 << 2) + 4 = 24. 0xb3 0x12 starts at D1 and pops 2
  // + 1 registers; 0xc8 0x01 does the same from D16. 0xb1 0x05 has mask bits 0 and 2, hence r0 and
  // r2.
  const Case cases[] = {
      {"0xa3", "  0xa3      pop {r4, r5, r6, r7}\n"},
      {"0xab", "  0xab      pop {r4, r5, r6, r7, r14}\n"},
      {"0xb2, 0x81, 0x01", "  0xb2 0x81 0x01 vsp = vsp + 1032\n"},
      {"0x80, 0x00", "  0x80 0x00 Refuse to unwind\n"},
      {"0xb1, 0x05", "  0xb1 0x05 pop {r0, r2}\n"},
      {"0xb1, 0x00", "  0xb1 0x00 [Spare]\n"},
      {"0x9d", "  0x9d      [Reserved]\n"},
      {"0x97", "  0x97      vsp = r7\n"},
      {"0x45", "  0x45      vsp = vsp - 24\n"},
      {"0xb3, 0x12", "  0xb3 0x12 pop {D1-D3}\n"},
      {"0xc8, 0x01", "  0xc8 0x01 pop {D16-D17}\n"},
      {"0xba", "  0xba pop {D8-D10}\n"},
      {"0xc2", "  0xc2      pop {wR10-wR12}\n"},
      {"0xc6, 0x23", "  0xc6 0x23 pop {wR2-wR5}\n"},
      {"0xc7, 0x09", "  0xc7 0x09 pop {wCGR0, wCGR3}\n"},
      {"0xe0", "  0xe0      [unsupported opcode]\n"},
  };
  std::string source = ".syntax unified\n.text\n";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Each case becomes a global function, fn0, fn1 and so on, in a single object. The 0 before
    // the opcodes is the stack offset operand of .unwind_raw, not an opcode.
    source += ".globl fn" + std::to_string(i) + "\n.type fn" + std::to_string(i) + ",%function\nfn" +
              std::to_string(i) + ":\n.fnstart\n.unwind_raw 0, " + cases[i].raw + "\nbx lr\n.fnend\n";
  }
  std::string obj = test_support::compile_fixture(dir, "armv7a-linux-gnueabihf", Lang::assembler, source, "raw");
  Command_result r = hexlens({"-u", obj});
  EXPECT_EQ(r.err, "");
  // The expected lines name no function, but they begin with the opcode bytes, and these differ
  // from case to case, so a match still belongs to its own case.
  for (const Case& c : cases) EXPECT_TRUE(contains(r.out, c.lines)) << c.raw << "\n" << r.out;
  // A stack adjustment whose number does not end within nine bytes.
  std::string endless = test_support::compile_fixture(
      dir, "armv7a-linux-gnueabihf", Lang::assembler,
      ".text\n.globl e\n.type e,%function\ne:\n.fnstart\n"
      ".unwind_raw 0, 0xb2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80\nbx lr\n.fnend\n",
      "endless");
  r = hexlens({"-u", endless});
  // All nine bytes after 0xb2 have the continuation bit set. They are shown as read, the line ends
  // without a result, and the complaint goes to the error stream.
  EXPECT_TRUE(contains(r.out, "  0xb2 0x80 0x80 0x80 0x80 0x80 0x80 0x80 0x80 0x80 \n")) << r.out;
  EXPECT_TRUE(contains(r.err, "Error: corrupt change to vsp\n")) << r.err;
  // A personality routine of its own: only its name is shown.
  std::string own = test_support::compile_fixture(
      dir, "armv7a-linux-gnueabihf", Lang::assembler,
      ".text\n.globl h\n.type h,%function\nh:\n.fnstart\n.personality my_personality\n.handlerdata\n.word 7\n"
      ".text\nbx lr\n.fnend\n",
      "own");
  r = hexlens({"-u", own});
  // The word 7 in .handlerdata belongs to the routine and must not be decoded as opcodes; the
  // blank line straight after the name proves that. The address is 0x0 because the symbol is
  // undefined in the object.
  EXPECT_TRUE(contains(r.out, "  Personality routine: 0x0 <my_personality>\n\n")) << r.out;
}

// The object of ClangObjectAndLink with bytes changed.
struct Arm_copy {
  // The members initialise in declaration order and each needs the one before it: path is compiled
  // into dir, bytes is read from path, and elf is parsed from bytes. Reordering them would read a
  // member before it exists.
  Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "armv7a-linux-gnueabihf", Lang::cxx, arm_cxx_source, "eh", {"-O1"});
  // The test edits this copy in memory. The compiled file stays as it was, since run() writes to a
  // different name.
  std::string bytes = test_support::read_file(path);
  // Parsed once, before any edit, so the section offsets are those of the undamaged object.
  Elf_file elf{bytes};
  // The lookup result is dereferenced unchecked, so NAME must be a section the compiled object
  // has.
  const test_support::Elf_section& section(const std::string& name) const { return *elf.section(name); }
  // Writes the bytes as they are at the moment of the call, so edits have to come before run().
  Command_result run() { return hexlens({"-u", dir.write("changed.o", bytes)}); }
};

// Each block damages a fresh Arm_copy, so no damage carries over to the next. The offsets rest on
// the little-endian 32-bit layouts: index entries are two words of 4 bytes, and relocation entries
// are 8 bytes with the addend kept in the relocated word.
TEST(ArmUnwind, DamagedTables) {
  {
    // The first entry's function word with bit 31 set.
    Arm_copy c;
    // Byte 3 is the top byte of a little-endian word, so 0x80 there gives 0x80000000. A function
    // word must have bit 31 clear, because it holds a 31-bit place-relative offset.
    put(c.bytes, c.section(".ARM.exidx").offset + 3, 0x80, 1, false);
    Command_result r = c.run();
    EXPECT_TRUE(contains(r.err, "Warning: corrupt index table entry: 80000000\n")) << r.err;
    EXPECT_NE(r.status, 0);
  }
  {
    // The relocation of the first entry's table word aimed past the end of
    // .ARM.extab, through its addend in the word.
    Arm_copy c;
    // Offset 4 is the second word of the first entry, which refers to .ARM.extab. The relocation
    // takes its addend from this word, so 0x1000 becomes the offset into that section.
    put(c.bytes, c.section(".ARM.exidx").offset + 4, 0x1000, 4, false);
    Command_result r = c.run();
    EXPECT_TRUE(contains(r.err, "Warning: Unwind entry contains corrupt offset (0x1000) into section .ARM.extab\n"))
        << r.err;
    EXPECT_NE(r.status, 0);
  }
  {
    // Relocations against a symbol beyond the symbol table are refused;
    // the words are then used as they stand.
    Arm_copy c;
    const auto& rel = c.section(".rel.ARM.exidx");
    // A relocation entry is a 4-byte offset followed by an info word, whose lowest byte is the
    // type and whose upper three bytes are the symbol index. Writing 3 bytes at offset 5 changes
    // the index and leaves the type alone, so the refusal is due to the symbol.
    for (uint64_t at = rel.offset; at < rel.offset + rel.size; at += 8) put(c.bytes, at + 5, 0xfff0, 3, false);
    Command_result r = c.run();
    EXPECT_TRUE(contains(r.err, "Error: Bad symbol index in unwind relocation (")) << r.err;
  }
  {
    // Relocations of other types and at odd offsets are passed over.
    Arm_copy c;
    const auto& rel = c.section(".rel.ARM.exidx");
    // Offset 4 is the type byte of the first relocation entry.
    put(c.bytes, rel.offset + 4, 2, 1, false);  // R_ARM_ABS32
    // Offset 8 is the low byte of the second entry's own offset field. The value 2 is not a
    // multiple of 4, so it points into the middle of an index word.
    put(c.bytes, rel.offset + 8, 2, 1, false);
    Command_result r = c.run();
    EXPECT_TRUE(contains(r.err, "Warning: Skipping unexpected ARM relocation type R_ARM_ABS32\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Warning: Skipping unexpected relocation at offset 0x2\n")) << r.err;
  }
  {
    // The table entry's opcode words announced but cut off by the section's
    // end: the entry reads nothing beyond it.
    Arm_copy c;
    const auto& extab = c.section(".ARM.extab");
    // The second word of the table entry begins, at its top byte, with the count of opcode words
    // that follow. Byte 7 of the section is that top byte, so the entry now claims 255 more words.
    put(c.bytes, extab.offset + 7, 0xff, 1, false);  // more words than there are
    Command_result r = c.run();
    EXPECT_NE(r.status, 0);
    // By shell convention a status of 128 or more stands for death by a signal, so the failure has
    // to be an ordinary exit.
    EXPECT_EQ(r.status < 128, true) << r.err;
  }
  {
    // A section count of index entries that runs past the file.
    Arm_copy c;
    Elf_file elf(c.bytes);
    // In a 32-bit ELF header the four bytes at 0x20 are the file offset of the section header
    // table.
    uint64_t shoff = elf.read(0x20, 4);
    // Section headers are 40 bytes each with the size field at byte 20. The new size is a multiple
    // of 8, so it is a whole number of index entries and fails for its length, not for its shape.
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == ".ARM.exidx") put(c.bytes, shoff + 40 * i + 20, 0x7ffffff8, 4, false);
    Command_result r = c.run();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "unwind data")) << r.err;
  }
}

// ---- C6000, IA-64 and PA-RISC tables made here --------------------------------------

uint32_t c6000_prel31(uint64_t target, uint64_t where) {
  // C6000 offsets count halfwords, so the distance is halved and cut to 31 bits; bit 31 stays
  // clear to tell a reference from an inline entry. A target of 0x1000 seen from 0x2000 is
  // -0x1000, halved to -0x800 and stored as 0x7ffff800. The unsigned subtraction may wrap, since
  // the mask drops the upper bits.
  return static_cast<uint32_t>(((target - where) >> 1) & 0x7fffffff);
}

// Builds an index with seven entries and a table with two, then compares the whole output. The
// entries cover inline and table forms, models 0, 1, 3 and 4, a cantunwind mark, a reference
// outside all sections and an opcode cut short.
TEST(C6000Unwind, CompactAndTableEntries) {
  Elf_builder b(false, false, 140, 2);
  Section text{".text", 1, std::string(0x100, '\0'), 6, 0x1000};
  uint32_t text_index = b.add(text);
  std::string index;
  auto entry = [&](uint64_t fn, uint32_t second) {
    // The address of the new entry, taken before it is appended, because its first word is
    // relative to its own place.
    uint64_t at = 0x2000 + index.size();
    index += b.w32(c6000_prel31(fn, at)) + b.w32(second);
  };
  // Top byte 0x80 means model 0 held inline, and 03 e7 d1 are its opcodes. 0x03 adds (3 << 3) + 8
  // = 32 to sp.
  entry(0x1000, 0x8003e7d1);
  // The second word of an entry lies 4 bytes after the first. This is the entry at index offset 8,
  // so its reference is taken from 0x2000 + 12; the two below use 16 + 4 = 20 and 32 + 4 = 36.
  // Inserting an entry shifts all of these.
  entry(0x1040, c6000_prel31(0x3000, 0x2000 + 12));
  entry(0x1080, c6000_prel31(0x3004, 0x2000 + 20));
  entry(0x10c0, 1);
  // No section contains 0x5000, so the entry prints its heading without any decoding, and this one
  // alone brings the warning and the failing status.
  entry(0x10c4, c6000_prel31(0x5000, 0x2000 + 36));
  entry(0x10c8, 0x84ff0001);
  // 0xd2 wants a ULEB128 number, but both bytes after it have the continuation bit set, so the
  // word ends before the number does.
  entry(0x10cc, 0x80d28181);
  b.add({".c6xabi.exidx", 0x70000001, index, 2, 0x2000});
  // In 0x83040217 the seven bits below the model byte are 2, and 2 * 8 gives the stack increment
  // of 16. In 0x8101c27f the 01 announces one further word, so the opcodes run on through c2 7f 8f
  // d0 e7 00. That second entry starts at 0x3004.
  b.add({".c6xabi.extab", 1, b.w32(0x83040217) + b.w32(0x8101c27f) + b.w32(0x8fd0e700), 2, 0x3000});
  // The explicit length keeps the embedded zeros, which a plain C string would stop at. The names
  // start at offsets 1, 4 and 7, the first argument of each symbol below.
  std::string strings = std::string("\0f1\0f2\0f3\0", 10);
  std::string symbols = b.sym(0, 0, 0, 0, 0) + b.sym(1, 0x1000, 0x40, 0x12, 1) + b.sym(4, 0x1040, 0x40, 0x12, 1) +
                        b.sym(7, 0x1080, 0x40, 0x12, 1);
  // .symtab has to name its string table before that table is added. Section 0 is the reserved
  // one, so .symtab takes index size() + 1 and .strtab size() + 2; nothing may be added between
  // the two.
  uint32_t strtab = static_cast<uint32_t>(b.sections.size()) + 2;
  b.add({".symtab", 2, symbols, 0, 0, strtab, 1, 16});
  b.add({".strtab", 3, strings});
  (void)text_index;
  Temp_dir dir;
  Command_result r = hexlens({"-u", dir.write("c6x", b.bytes())});
  // The offset 0x138 is the 52-byte ELF header rounded up to 0x38, plus the 0x100 bytes of .text.
  // Addresses past the end of f3 are still given relative to it: 0x10c0 is 0x40 beyond 0x1080.
  EXPECT_EQ(r.out,
            "\nUnwind table index '.c6xabi.exidx' at offset 0x138 contains 7 entries:\n"
            "\n0x1000 <f1>: 0x8003e7d1\n  Compact model index: 0\n  0x03      sp = sp + 32\n  0xe7      RETURN\n"
            "  0xd1      __c6xabi_pop_rts\n"
            "\n0x1040 <f2>: @0x3000\n  Compact model index: 3\n  Stack increment 16\n  Registers restored: A10, B3\n"
            "  Return register: B3\n"
            "\n0x1080 <f3>: @0x3004\n  Compact model index: 1\n  0xc2 0x7f 0x8f pop frame {[pad], A14, [pad], B3}\n"
            "  0xd0      MOV FP, SP\n  0xe7      RETURN\n  0x00      sp = sp + 8\n"
            "\n0x10c0 <f3+0x40>: 0x1 [cantunwind]\n"
            "\n0x10c4 <f3+0x44>: @0x5000\n"
            "\n0x10c8 <f3+0x48>: 0x84ff0001\n  Compact model index: 4\n  Restore stack from frame pointer\n"
            "  Registers restored:  (compact) A15\n  Return register: B15\n"
            "\n0x10cc <f3+0x4c>: 0x80d28181\n  Compact model index: 0\n  0xd2 0x81 0x81 [Truncated opcode]\n\n");
  EXPECT_EQ(r.err, "hexlens: Warning: Could not locate .ARM.extab section containing 0x5000.\n");
  EXPECT_NE(r.status, 0);
}

// Checks relocated index words, and that relocations of a wrong or unknown type are skipped with a
// warning while the status stays 0.
TEST(C6000Unwind, RelocatableIndex) {
  // The index words of a relocatable object are place-relative relocations
  // with addends, in units of two bytes.
  Elf_builder b(false, false, 140);
  b.add({".text", 1, std::string(0x40, '\0'), 6});
  uint32_t index =
      b.add({".c6xabi.exidx", 0x70000001, b.w32(0) + b.w32(0x8003e7d1) + b.w32(0) + b.w32(1) + b.w32(0) + b.w32(1), 2});
  std::string strings = std::string("\0g1\0g2\0", 7);
  // Index 1 is the section symbol of .text, the one the relocations use. The two locals come
  // first, matching the 2 given to .symtab as the index of its first global symbol.
  std::string symbols =
      b.sym(0, 0, 0, 0, 0) + b.sym(0, 0, 0, 3, 1) + b.sym(1, 0x8, 8, 0x12, 1) + b.sym(4, 0x20, 8, 0x12, 1);
  uint32_t symtab = b.add({".symtab", 2, symbols, 0, 0, 0, 2, 16});
  // The string table's index is known once it has been added, so the link is filled in afterwards.
  b.at(symtab).link = b.add({".strtab", 3, strings});
  // The entry at 8 puts g2 at .text + 0x20. The entry at 12 has a type not used for these words
  // and the one at 16 an unknown type, so both words stay as they are. The third function word is
  // then 0, relative to its own place at 0x10, which is why it appears as g1+0x8.
  std::string relocs = b.rela(0, 25, 1, 0x8) + b.rela(8, 25, 1, 0x20) + b.rela(12, 1, 1, 0) + b.rela(16, 200, 1, 0);
  b.add({".rela.c6xabi.exidx", 4, relocs, 0, 0, symtab, index, 12});
  Temp_dir dir;
  Command_result r = hexlens({"-u", dir.write("c6x.o", b.bytes())});
  EXPECT_EQ(r.out,
            "\nUnwind table index '.c6xabi.exidx' at offset 0x78 contains 3 entries:\n"
            "\n0x8 <g1>: 0x8003e7d1\n  Compact model index: 0\n  0x03      sp = sp + 32\n  0xe7      RETURN\n"
            "  0xd1      __c6xabi_pop_rts\n"
            "\n0x20 <g2>: 0x1 [cantunwind]\n"
            "\n0x10 <g1+0x8>: 0x1 [cantunwind]\n\n");
  EXPECT_EQ(r.err,
            "hexlens: Warning: Skipping unexpected C6000 relocation type R_C6000_ABS32\n"
            "hexlens: Warning: Skipping unknown C6000 relocation type: 200\n");
  EXPECT_EQ(r.status, 0);
}

// An IA-64 relocatable object: .text with two functions, unwind tables
// paired with their information sections by name, and SEGREL relocations
// giving the table's words.
struct Ia64_object {
  Elf_builder b{true, false, 50};
  std::string info;

  static std::string header(unsigned version, unsigned flags, uint32_t words) {
    // Version in the top 16 bits, flags in the next 16, and the length of the record area in
    // 8-byte words in the low half: header(1, 3, 2) is 0x0001000300000002, with 2 words or 16
    // bytes of records to follow.
    uint64_t v = (uint64_t(version) << 48) | (uint64_t(flags) << 32) | words;
    std::string out(8, '\0');
    // Stores the word with its lowest byte first, whatever the host's order.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
  }

  // Call this once per object, as it adds its sections to b. The order of the add calls fixes the
  // indexes that the symbols use: .text is 1, the foo table 2 and its information section 3.
  std::string build(const std::string& info_bytes, std::vector<std::string> extra_relocs = {}) {
    b.add({".text", 1, std::string(0x40, '\0'), 6});
    // Four entries of three 8-byte words: start, end and information offset. They stay zero here
    // and receive their values from the relocations.
    uint32_t unwind = b.add({".IA_64.unwind.text.foo", 0x70000001, std::string(4 * 24, '\0'), 2});
    b.add({".IA_64.unwind_info.text.foo", 1, info_bytes, 2});
    // This table has no information section of a matching name, which leads to the "Could not
    // find" line. The linkonce pair below does match but is empty, so it reports 0 entries.
    b.add({".IA_64.unwind.text.bar", 0x70000001, std::string(24, '\0'), 2});
    b.add({".gnu.linkonce.ia64unw.f", 0x70000001, "", 2});
    b.add({".gnu.linkonce.ia64unwi.f", 1, "", 2});
    std::string strings = std::string("\0foo\0bar\0", 9);
    std::string symbols = b.sym(0, 0, 0, 0, 0) + b.sym(0, 0, 0, 3, 1) + b.sym(0, 0, 0, 3, 3) +
                          b.sym(1, 0x10, 0x10, 0x12, 1) + b.sym(5, 0x20, 0x10, 0x12, 1);
    uint32_t symtab = b.add({".symtab", 2, symbols, 0, 0, 0, 3, 24});
    b.at(symtab).link = b.add({".strtab", 3, strings});
    const uint32_t segrel = 0x5f;
    // Three relocations per 24-byte entry. Start and end go against symbol 1, the .text section,
    // and the information offset against symbol 2, the information section. Offsets 0, 0x18 and
    // 0x20 are descriptor starts; 0x400 lies far beyond the data and makes entry 2 invalid.
    std::string relocs = b.rela(0, segrel, 1, 0x10) + b.rela(8, segrel, 1, 0x20) + b.rela(16, segrel, 2, 0) +
                         b.rela(24, segrel, 1, 0x20) + b.rela(32, segrel, 1, 0x30) + b.rela(40, segrel, 2, 0x18) +
                         b.rela(48, segrel, 1, 0x30) + b.rela(56, segrel, 1, 0x38) + b.rela(64, segrel, 2, 0x400) +
                         b.rela(72, segrel, 1, 0x38) + b.rela(80, segrel, 1, 0x40) + b.rela(88, segrel, 2, 0x20);
    // The extra entries come last, after the table has its values. Those that are skipped leave
    // the first words untouched, although several aim at offset 0.
    for (const std::string& r : extra_relocs) relocs += r;
    b.add({".rela.IA_64.unwind.text.foo", 4, relocs, 0, 0, symtab, unwind, 24});
    return b.bytes();
  }
};

TEST(Ia64Unwind, DescriptorRecords) {
  Ia64_object o;
  // These sixteen bytes fill the two words announced by the first header. A region header sets the
  // length that later records depend on: with rlen 6 the spill mask needs 6 * 2 = 12 bits, so two
  // bytes, and e4 40 read in pairs is 3 2 1 0 1 0, shown as brf,-f-.
  const std::string records = std::string(
      "\x03\x80\xe6\x04"  // R1 prologue, P1, P7 pfs_when
      "\x06\xb8\xe4\x40"  // R1 prologue rlen 6, P4 spill mask of six
      "\x21\xc2\x05"      // R1 body, B2
      "\xf9\x83\x02\x03"  // X1 spill_sprel
      "\x81",             // B1
      16);
  // The descriptors follow one another: the first takes 8 + 16 bytes, so the second starts at 0x18
  // and the third at 0x20. The third claims 4 words but has one byte, and 0xe0 needs operands,
  // hence the truncated record.
  std::string info = Ia64_object::header(1, 3, 2) + records + Ia64_object::header(2, 0, 0) +
                     Ia64_object::header(1, 0, 4) + std::string("\xe0", 1);
  Temp_dir dir;
  Elf_builder& b = o.b;
  // One entry for each reason to skip: a wrong type, an offset past the table, a symbol index that
  // does not exist and an unknown type. The overlarge offset is reported as an entry number in
  // hex: 0x400 / 24 is 42, or 2a.
  std::string bytes =
      o.build(info, {b.rela(0, 0x27, 1, 0), b.rela(0x400, 0x5f, 1, 0), b.rela(0, 0x5f, 99, 0), b.rela(0, 0xee, 1, 0)});
  Command_result r = hexlens({"-u", dir.write("ia64", bytes)});
  EXPECT_EQ(r.out,
            "\nUnwind section '.IA_64.unwind.text.foo' at offset 0x80 contains 4 entries:\n"
            "\n<foo>: [0x10-0x20], info at +0x0\n"
            "  v1, flags=0x3 ( ehandler uhandler), len=16 bytes\n"
            "    R1:prologue(rlen=3)\n\tP1:br_mem(brmask=[])\n\tP7:pfs_when(t=4)\n"
            "    R1:prologue(rlen=6)\n\tP4:spill_mask(imask=[brf,-f-])\n"
            "    R1:body(rlen=1)\n\tB2:epilogue(t=5,ecount=2)\n\tX1:spill_sprel(reg=r3,t=2,spoff=0xc)\n"
            "\tB1:label_state(label=1)\n"
            "\n<bar>: [0x20-0x30], info at +0x18\n  v2, flags=0x0 (), len=0 bytes\n\tUnknown version.\n"
            "\n<bar+10>: [0x30-0x38], info at +0x400\n"
            "\n<bar+18>: [0x38-0x40], info at +0x20\n  v1, flags=0x0 (), len=32 bytes\n"
            "\t<truncated record 0xe0>\n"
            "\nCould not find unwind info section for '.IA_64.unwind.text.bar'"
            "\nUnwind section '.gnu.linkonce.ia64unw.f' at offset 0x128 contains 0 entries:\n");
  EXPECT_EQ(r.err,
            "hexlens: Warning: Skipping unexpected relocation type: R_IA64_DIR64LSB\n"
            "hexlens: Warning: Skipping reloc with overlarge offset: 2a\n"
            "hexlens: Warning: Skipping reloc with invalid symbol index: 99\n"
            "hexlens: Warning: Skipping unknown relocation type: 238\n"
            "hexlens: Warning: Invalid offset 400 in table entry 2\n");
}

// Packs all the cases into one information section and gives each its own table entry, so a single
// run decodes the lot.
TEST(Ia64Unwind, RecordTable) {
  // One record after a prologue header (or a body header) each; the text of
  // every line is fixed by the record's bits.
  struct Case {
    bool body;
    std::string bytes;
    const char* line;
  };
  // Lengths are given explicitly because several records contain zero bytes. Stack offsets are
  // scaled by 4, so 0x05 prints as 0x14, and frame sizes by 16, so 3 prints as 48. In the
  // largest-length case the number is 2^64 - 1; at four slots to a byte the mask would need 2^62
  // bytes, far more than the 3 left after the record's first byte.
  const Case cases[] = {
      {false, std::string("\x47\x85\x09", 3), "    R2:prologue_gr(mask=[rp,ar.pfs,psp,pr],grsave=r5,rlen=9)\n"},
      {false, std::string("\x61\x07", 2), "    R3:body(rlen=7)\n"},
      {false, std::string("\xa5\x83", 2), "\tP2:br_gr(brmask=[b1,b2,b4],gr=r3)\n"},
      {false, std::string("\xb0\x85", 2), "\tP3:rp_gr(reg=r5)\n"},
      {false, std::string("\xb3\x02", 2), "\tP3:rp_br(reg=b2)\n"},
      {false, std::string("\xb5\x81", 2), "\tP3:priunat_gr(reg=r1)\n"},
      {false, std::string("\xb6\x01", 2), "Unknown code 0x0c\n"},
      {false, std::string("\xb9\x51\x00\x11", 4), "\tP5:frgr_mem(grmask=[r4,r6],frmask=[f2,f16,f28])\n"},
      {false, std::string("\xbb", 1), "Unknown code 0xbb\n"},
      {false, std::string("\xd3", 1), "\tP6:gr_mem(grmask=[r4,r5])\n"},
      {false, std::string("\xc9", 1), "\tP6:fr_mem(frmask=[f2,f5])\n"},
      {false, std::string("\xe0\x02\x03", 3), "\tP7:mem_stack_f(t=2,size=48)\n"},
      {false, std::string("\xe2\x05", 2), "\tP7:spill_base(pspoff=0x10-0x14)\n"},
      {false, std::string("\xef\x05", 2), "\tP7:fpsr_psprel(pspoff=0x10-0x14)\n"},
      {false, std::string("\xf0\x02\x03", 3), "\tP8:pfs_sprel(spoff=0xc)\n"},
      {false, std::string("\xf0\x0b\x03", 3), "\tP8:bspstore_psprel(pspoff=0x10-0xc)\n"},
      {false, std::string("\xf0\x13\x03", 3), "\tP8:priunat_when_mem(t=3)\n"},
      {false, std::string("\xf0\x20\x03", 3), "Unknown code 0x20\n"},
      {false, std::string("\xf1\x03\x22", 3), "\tP9:gr_gr(grmask=[r4,r5],r34)\n"},
      {false, std::string("\xff\x01\x07", 3), "\tP10:unwabi(abi=@hpux,context=0x07)\n"},
      {false, std::string("\xff\x09\x07", 3), "\tP10:unwabi(abi=0x9,context=0x07)\n"},
      {false, std::string("\xfa\x21\x00\x04", 4), "\tX2:restore(t=4,reg=f1)\n"},
      {false, std::string("\xfa\x41\x85\x04", 4), "\tX2:spill_reg(t=4,reg=b1,treg=f5)\n"},
      {false, std::string("\xfa\xe9\x85\x04", 4), "\tX2:spill_reg(t=4,reg=ar.pfs,treg=)\n"},
      {false, std::string("\xfb\x05\x66\x01\x02", 5), "\tX3:spill_psprel_p(qp=p5,t=1,reg=ar.rnat,pspoff=0x10-0x8)\n"},
      {true, std::string("\xfc\x05\x63\x00\x09", 5), "\tX4:restore_p(qp=p5,t=9,reg=rp)\n"},
      {true, std::string("\xa3", 1), "\tB1:copy_state(label=3)\n"},
      {true, std::string("\xe0\x04\x02", 3), "\tB3:epilogue(t=4,ecount=2)\n"},
      {true, std::string("\xf8\x06", 2), "\tB4:copy_state(label=6)\n"},
      {true, std::string("\xf5", 1), "Unknown code 0xf5\n"},
      // A spill mask after a region of the largest length.
      {false, std::string("\x60\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\xb8", 12),
       "    R3:prologue(rlen=18446744073709551615)\n\nERROR: unwind length too long (0x4000000000000000 > 0x3)\n"},
      // The last record runs into the end of the section.
      {false, std::string("\xb8\x00", 2), "\nERROR: unwind length too long (0x2 > 0x1)\n\n"},
  };
  std::string info;
  std::vector<size_t> starts;
  for (const Case& c : cases) {
    // The size before appending is the offset of this descriptor; it goes into the table below.
    starts.push_back(info.size());
    // A region header first: R1 prologue with rlen 7, or R1 body.
    std::string records = std::string(1, c.body ? '\x21' : '\x07') + c.bytes;
    // Rounds up to whole 8-byte words, as the descriptor header counts them: a header byte and a
    // three-byte record make 4 bytes, so 1 word.
    uint32_t words = static_cast<uint32_t>((records.size() + 7) / 8);
    // The last case stays unpadded, so that the section ends with its bytes; it is recognised by
    // its address. Its prologue of 7 slots needs a 2-byte mask and 1 byte is left, hence "0x2 >
    // 0x1". That case must therefore stay last in the table.
    if (&c != &cases[sizeof cases / sizeof cases[0] - 1]) records.resize(words * 8, '\0');
    // The descriptor area ends with the record; the zero padding is a
    // further R1 line, which the check leaves out.
    info += Ia64_object::header(1, 0, words) + records;
  }
  Elf_builder b(true, false, 50);
  b.add({".text", 1, std::string(0x40, '\0'), 6});
  std::string table;
  // Start and end are zero for each entry, as the addresses play no part here; the third word
  // leads to the descriptor.
  for (size_t start : starts) table += b.w64(0) + b.w64(0) + b.w64(start);
  b.add({".IA_64.unwind", 0x70000001, table, 2});
  b.add({".IA_64.unwind_info", 1, info, 2});
  Temp_dir dir;
  Command_result r = hexlens({"-u", dir.write("records", b.bytes())});
  EXPECT_EQ(r.err, "");
  for (const Case& c : cases) {
    std::string header = c.body ? "    R1:body(rlen=1)\n" : "    R1:prologue(rlen=7)\n";
    // The region header is matched together with the record line, so the line must come directly
    // after it. This also tells prologue records from body records that share a code.
    EXPECT_TRUE(contains(r.out, header + c.line)) << c.line << "\n" << r.out;
  }
}

// A PA-RISC relocatable object with three descriptors in a table of type
// UNWIND_TYPE.
std::string hppa_unwind_object(uint32_t unwind_type) {
  Elf_builder b(false, true, 15);
  b.add({".text", 1, std::string(0x40, '\0'), 6});
  // A row is four big-endian words: start, end and two words of descriptor bits. The first row has
  // no bits set, so it prints a heading and an empty line of fields.
  std::string table = b.w32(0) + b.w32(0) + b.w32(0) + b.w32(0);
  // The counts sit inside the first word: 3 << 21 prints as Entry_FR=3 and 5 << 16 as Entry_GR=5.
  // In the second word 0x20000000 is Large_frame and the low part, 0x40, is the frame size of 64.
  table += b.w32(0) + b.w32(0) + b.w32(0x80000000u | (3u << 21) | (5u << 16) | 0x8 | 0x1) + b.w32(0x20000000u | 0x40);
  // The addresses of the third row are written directly, since no relocation supplies them.
  table += b.w32(0x30) + b.w32(0x3c) + b.w32(0xffff) + b.w32(0xf0000000u);
  uint32_t unwind = b.add({".PARISC.unwind", unwind_type, table, 2});
  std::string strings = std::string("\0foo\0bar\0", 9);
  std::string symbols =
      b.sym(0, 0, 0, 0, 0) + b.sym(0, 0, 0, 3, 1) + b.sym(1, 0x10, 0x10, 0x12, 1) + b.sym(5, 0x20, 0x10, 0x12, 1);
  uint32_t symtab = b.add({".symtab", 2, symbols, 0, 0, 0, 2, 16});
  b.at(symtab).link = b.add({".strtab", 3, strings});
  const uint32_t segrel32 = 49;
  // Four relocations fill the start and end words of the first two rows. The one at 32 aims at the
  // third row's start but has the wrong type, so 0x30 survives. 0x100 is row 16, reported as 10 in
  // hex, and symbol 40 does not exist.
  std::string relocs = b.rela(0, segrel32, 1, 0x10) + b.rela(4, segrel32, 1, 0x1f) + b.rela(16, segrel32, 1, 0x24) +
                       b.rela(20, segrel32, 1, 0x2f) + b.rela(32, 1, 1, 0) + b.rela(0x100, segrel32, 1, 0) +
                       b.rela(8, segrel32, 40, 0);
  b.add({".rela.PARISC.unwind", 4, relocs, 0, 0, symtab, unwind, 12});
  return b.bytes();
}

// Shared by both PA-RISC tests, without the section line because the name in it differs. Offsets
// after a symbol are in hex: 0x30 lies 0x10 past bar at 0x20, so it reads bar+10.
const char hppa_descriptors[] =
    "\n<foo>: [0x10-0x1f]\n\t"
    "\n<bar+4>: [0x24-0x2f]\n\tCannot_unwind Entry_FR=3 Entry_GR=5 Save_RP Cleanup_defined Large_frame "
    "Total_frame_size=64 "
    "\n<bar+10>: [0x30-0x3c]\n\tArgs_stored Variable_Frame Separate_Package_Body Frame_Extension_Millicode "
    "Stack_Overflow_Check Two_Instruction_SP_Increment Ada_Region cxx_info cxx_try_catch sched_entry_seq "
    "Save_SP Save_RP Save_MRP_in_frame extn_ptr_defined Cleanup_defined MPE_XL_interrupt_marker "
    "HP_UX_interrupt_marker Large_frame Pseudo_SP_Set \n";

const char hppa_warnings[] =
    "hexlens: Warning: Skipping unexpected relocation type R_PARISC_DIR32\n"
    "hexlens: Warning: Skipping reloc with overlarge offset: 10\n"
    "hexlens: Warning: Skipping reloc with invalid symbol index: 40\n";

TEST(HppaUnwind, Descriptors) {
  Temp_dir dir;
  // Type 1 is plain program data, so in this run the table is recognised by its name.
  Command_result r = hexlens({"-u", dir.write("hppa", hppa_unwind_object(1))});
  // The offset 0x78 is the 32-bit header rounded up to 0x38, plus the 0x40 bytes of .text.
  EXPECT_EQ(r.out,
            std::string("\nUnwind section '.PARISC.unwind' at offset 0x78 contains 3 entries:\n") + hppa_descriptors);
  EXPECT_EQ(r.err, hppa_warnings);
  EXPECT_EQ(r.status, 0);

  // Without the section there is only the remark.
  Elf_builder none(false, true, 15);
  none.add({".text", 1, "abcd", 6});
  r = hexlens({"-u", dir.write("none", none.bytes())});
  EXPECT_EQ(r.out, "\nThere are no unwind sections in this file.\n");
}

// Without a section-name table (e_shstrndx 0) the table is found by its
// type and shown unnamed; a section of another type is no unwind table.
TEST(HppaUnwind, WithoutSectionNames) {
  Temp_dir dir;
  const struct {
    uint32_t type;
    std::string out;
  } cases[] = {
      {SHT_PARISC_UNWIND,
       std::string("\nUnwind section '<no-name>' at offset 0x78 contains 3 entries:\n") + hppa_descriptors},
      {1, "\nThere are no unwind sections in this file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::string bytes = hppa_unwind_object(c.type);
    // Bytes 50 and 51 of a 32-bit ELF header hold e_shstrndx; the object is big-endian, hence the
    // last argument.
    put(bytes, 50, 0, 2, true);
    Command_result r = hexlens({"-u", dir.write("no-names", bytes)});
    EXPECT_EQ(r.out, c.out);
    // When the table is not recognised, its relocations are not looked at either, so no warnings
    // are expected.
    EXPECT_EQ(r.err, c.type == SHT_PARISC_UNWIND ? hppa_warnings : "");
    EXPECT_EQ(r.status, 0);
  }
}

// ---- MIPS ---------------------------------------------------------------------------

TEST(Mips, AbiFlagsOfClangObjects) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "mips-linux-gnu", Lang::c, "int f(int x) { return x; }\n", "m");
  Command_result r = hexlens({"-A", obj});
  EXPECT_EQ(r.out,
            "\nMIPS ABI Flags Version: 0\n\nISA: MIPS32r2\nGPR size: 32\nCPR1 size: 32\nCPR2 size: 0\n"
            "FP ABI: Hard float (32-bit CPU, Any FPU)\nISA Extension: None\nASEs:\n\tNone\n"
            "FLAGS 1: 00000000\nFLAGS 2: 00000000\n");
  EXPECT_EQ(r.status, 0);

  std::string bytes = test_support::read_file(obj);
  Elf_file elf(bytes);
  const auto& flags = *elf.section(".MIPS.abiflags");
  {
    // Level 32 with revision 1 has no suffix; extensions and ASEs by name.
    std::string b = bytes;
    // Byte 3 of the flags record is the ISA revision. The 4-byte fields at 8 and 12 are the ISA
    // extension and the ASE mask.
    put(b, flags.offset + 3, 1, 1, true);
    put(b, flags.offset + 8, 5, 4, true);
    // 0x10203 is 1 + 2 + 0x200 + 0x10000: three known ASEs and one bit without a name, which is
    // printed in hex.
    put(b, flags.offset + 12, 0x10203, 4, true);
    r = hexlens({"-A", dir.write("rev1.o", b)});
    // The match runs on into the next line, so a suffix such as r1 after MIPS32 would make it
    // fail.
    EXPECT_TRUE(contains(r.out, "\nISA: MIPS32\nGPR size")) << r.out;
    EXPECT_TRUE(contains(r.out,
                         "ISA Extension: Cavium Networks Octeon\nASEs:\n\tDSP ASE\n\tDSP R2 ASE\n"
                         "\tMSA ASE\n\tUnknown (10000)\nFLAGS 1"))
        << r.out;
  }
  {
    // A section of 16 bytes.
    std::string b = bytes;
    // As in the ARM damage test, this rewrites the size field at byte 20 of a 40-byte section
    // header. A full flags record takes 24 bytes, so 16 cut it short.
    uint64_t shoff = elf.read(0x20, 4);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == ".MIPS.abiflags") put(b, shoff + 40 * i + 20, 16, 4, true);
    r = hexlens({"-A", dir.write("short.o", b)});
    EXPECT_EQ(r.err, "hexlens: Error: Corrupt MIPS ABI Flags section.\n");
    EXPECT_NE(r.status, 0);
  }
}

// Links three files, each of which shows one kind of table: a shared library the primary GOT, a
// program calling into it the PLT GOT, and a static program a GOT found without dynamic records.
TEST(Mips, GotsOfLinkedFiles) {
  Temp_dir dir;
  std::string lib =
      test_support::compile_fixture(dir, "mips-linux-gnu", Lang::c,
                                    "int ext(int x) { return x; }\nint f(int x) { return x + 1; }\n", "lib", {"-fPIC"});
  std::string so = dir.file("lib.so");
  Command_result link = test_support::run({test_support::require_tool("ld.lld"), "-shared", lib, "-o", so});
  ASSERT_EQ(link.status, 0) << link.err;
  std::string main = test_support::compile_fixture(dir, "mips-linux-gnu", Lang::c,
                                                   "int ext(int);\nint f(int);\nvoid __start(void) { f(ext(1)); }\n",
                                                   "main", {"-fno-pic", "-mno-abicalls"});
  std::string exe = dir.file("main");
  link = test_support::run({test_support::require_tool("ld.lld"), main, so, "-o", exe});
  ASSERT_EQ(link.status, 0) << link.err;

  Command_result r = hexlens({"-A", so});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nPrimary GOT:\n Canonical gp value: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n Reserved entries:\n   Address     Access  Initial Purpose\n")) << r.out;
  // gp points 0x7ff0 = 32752 bytes past the start of the GOT, so the first 4-byte entry is at
  // -32752(gp) and the second at -32748(gp).
  EXPECT_TRUE(contains(r.out, " -32752(gp) 00000000 Lazy resolver\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " -32748(gp) 80000000 Module pointer (Corvid extension)\n\n")) << r.out;

  r = hexlens({"-A", exe});
  EXPECT_EQ(r.status, 0) << r.err;
  // The program is compiled without PIC and abicalls, so its calls to ext and f go through the PLT
  // and fill this table.
  EXPECT_TRUE(contains(r.out, "\nPLT GOT:\n\n Reserved entries:\n   Address  Initial Purpose\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " PLT lazy resolver\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " Entries:\n   Address  Initial Sym.Val. Type    Ndx Name\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " 00000000 FUNC    UND ext\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " 00000000 FUNC    UND f\n")) << r.out;

  // A static link keeps its GOT without a dynamic section.
  std::string pic = test_support::compile_fixture(
      dir, "mips-linux-gnu", Lang::c, "int counter;\nint __start(void) { return counter; }\n", "static", {"-fPIC"});
  std::string static_exe = dir.file("static");
  link = test_support::run({test_support::require_tool("ld.lld"), "-static", pic, "-o", static_exe});
  ASSERT_EQ(link.status, 0) << link.err;
  r = hexlens({"-A", static_exe});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nStatic GOT:\n Canonical gp value: ")) << r.out;
  EXPECT_TRUE(contains(r.out, " Local entries:\n   Address     Access    Value\n")) << r.out;
}

// A MIPS shared object made here with the dynamic records no linker on this
// machine writes: options, a library list, a conflict list, and a GOT.
struct Mips_image {
  // IS64 switches the width of addresses, symbols and dynamic entries; both forms are big-endian.
  explicit Mips_image(bool is64 = false) : b(is64, true, 8, 3) {}
  Elf_builder b;
  uint32_t dynamic_index = 0;

  // Call once per image, as it adds sections to b. The defaults agree with the data: 3 local
  // entries plus symtabno - gotsym = 1 global one make the 4 entries of .got. The fault cases
  // break that agreement.
  std::string build(const std::string& options, uint64_t local_gotno = 3, uint64_t gotsym = 1, uint64_t symtabno = 2) {
    // The dynamic tags below use file offsets as addresses, so the image has to be loadable at
    // those same offsets.
    b.loadable = true;
    std::string dynstr = std::string("\0libfoo.so\0sym\0", 15);
    uint32_t dynstr_index = b.add({".dynstr", 3, dynstr, 2});
    uint32_t options_index = b.add({".MIPS.options", 0x7000000d, options, 2});
    // Each library record is five words: name offset, time stamp, checksum, version and flags.
    // Flags 0x41 are one named bit plus 0x40 left over. Name 999 lies outside the 15 bytes of
    // .dynstr, and 86400 + 3661 seconds is one day, one hour, one minute and one second.
    std::string liblist = b.w32(1) + b.w32(0) + b.w32(0x1234) + b.w32(2) + b.w32(0x41) + b.w32(999) +
                          b.w32(86400 + 3661) + b.w32(0) + b.w32(0) + b.w32(0);
    uint32_t liblist_index = b.add({".liblist", 1, liblist, 2});
    // One valid symbol index and one far beyond the two symbols there are.
    uint32_t conflict_index = b.add({".conflict", 1, b.addr(1) + b.addr(0x7fffff), 2});
    // The highest bit of an address-sized word, set in the second GOT entry to mark it as the
    // module pointer; the entry then counts as reserved rather than local.
    uint64_t top = b.is64() ? uint64_t(1) << 63 : uint64_t(1) << 31;
    uint32_t got_index = b.add({".got", 1, b.addr(0) + b.addr(top) + b.addr(0x1234) + b.addr(0x5678), 3});
    const uint64_t tags = 15, entry = b.is64() ? 16 : 8, symbol_size = b.is64() ? 24 : 16;
    // Added at its full size with zeros, because its contents need the offset of .dynsym, which
    // comes later. The real contents replace it at the same size, so the offsets already taken
    // remain right.
    dynamic_index = b.add({".dynamic", 6, std::string(tags * entry, '\0'), 3, 0, dynstr_index, 0, entry});
    uint32_t dynsym_index = b.add(
        {".dynsym", 11, b.sym(0, 0, 0, 0, 0) + b.sym(11, 0x5678, 4, 0x11, 5), 2, 0, dynstr_index, 1, symbol_size});
    auto tag = [this](uint64_t t, uint64_t v) { return b.addr(t) + b.addr(v); };
    std::string dynamic = tag(5, b.offset_of(dynstr_index)) + tag(10, dynstr.size()) +
                          tag(6, b.offset_of(dynsym_index)) + tag(11, symbol_size) + tag(0x70000010, 2) +
                          tag(0x70000009, b.offset_of(liblist_index)) + tag(0x70000029, b.offset_of(options_index)) +
                          tag(0x7000000b, 2) + tag(0x70000008, b.offset_of(conflict_index)) +
                          tag(3, b.offset_of(got_index)) + tag(0x7000000a, local_gotno) + tag(0x70000013, gotsym) +
                          tag(0x70000011, symtabno) + tag(0, 0);
    // Pads with null entries up to the reserved room. More than 15 tags would be cut off here, so
    // raise the count in step.
    dynamic.resize(tags * entry, '\0');
    b.at(dynamic_index).data = dynamic;
    return b.bytes();
  }
};

std::string mips_options(const Elf_builder& b) {
  // A record starts with a kind byte, a size byte that covers the 8-byte header too, a section
  // number and an info word. Here 0x20 is 8 + 6 * 4: the register mask, four coprocessor masks and
  // gp.
  std::string reginfo = std::string(1, '\1') + std::string(1, '\x20') + b.w16(0) + b.w32(0) + b.w32(0x12345678) +
                        b.w32(1) + b.w32(2) + b.w32(3) + b.w32(4) + b.w32(0x7ff0);
  // The low five bits are the least set of exceptions, the next five from bit 8 the largest. 0x1a
  // has three bits set and 0x1f all five, matching the names printed; 0x90000 gives PAGE0 and
  // DISMISS.
  std::string exceptions = std::string(1, '\2') + std::string(1, '\x08') + b.w16(0) + b.w32(0x1a | 0x1f00 | 0x90000);
  // Size 10 is the header plus two bytes of text, so the next record starts right there without
  // alignment. The byte 1 is not printable and shows as \001.
  std::string pad = std::string(1, '\3') + std::string(1, '\x0a') + b.w16(0) + b.w32(3) + std::string("A\001", 2);
  std::string other = std::string(1, '\x2a') + std::string(1, '\x08') + b.w16(7) + b.w32(0xab);
  std::string ident = std::string(1, '\x0a') + std::string(1, '\x08') + b.w16(0) + b.w32(0x10002);
  return reginfo + exceptions + pad + other + ident;
}

TEST(Mips, DynamicRecords) {
  Temp_dir dir;
  Mips_image image;
  std::string bytes = image.build(mips_options(image.b));
  Command_result r = hexlens({"-A", "-d", dir.write("image", bytes)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "\nSection '.liblist' contains 2 entries:\n"
                       "     Library              Time Stamp          Checksum   Version Flags\n"
                       "  0: libfoo.so 1970-01-01T00:00:00     0x1234 2       EXACT_MATCH 0x40\n"
                       "  1: <corrupt:       999> 1970-01-02T01:01:01          0 0       NONE\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\nSection '.MIPS.options' contains 5 entries:\n"
                       " REGINFO    GPR 12345678  GP 0x7ff0\n"
                       "            CPR0 00000001  CPR1 00000002  CPR2 00000003  CPR3 00000004\n"
                       " EXCEPTIONS fpe_min(UFLO|DIV0|INVAL) fpe_max(INEX|UFLO|OFLO|DIV0|INVAL) PAGE0 DISMISS\n"
                       " PAD        PREFIX POSTFIXA\\001\n"
                       "  42 ???     7 ab\n"
                       " IDENT     0x0002  self-contained 0x0001\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\nSection '.conflict' contains 2 entries:\n  Num:    Index       Value  Name\n"
                       "    0:        1  0x00005678 sym\n    1:  8388607  <corrupt symbol index>\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, " Reserved entries:\n   Address     Access  Initial Purpose\n")) << r.out;
  // The third of the 4-byte entries, two past -32752. It is the single local entry, since the
  // first two are reserved.
  EXPECT_TRUE(contains(r.out, " -32744(gp) 00001234\n\n Global entries:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " -32740(gp) 00005678 00005678 OBJECT    5 sym\n\n")) << r.out;

  // The 64-bit register information pads the mask and widens gp.
  {
    Mips_image wide(true);
    const Elf_builder& w = wide.b;
    // The size 0x28 is 8 + 32: the mask, a padding word, four coprocessor masks and an 8-byte gp.
    std::string reginfo = std::string(1, '\1') + std::string(1, '\x28') + w.w16(0) + w.w32(0) + w.w32(0xabcdef01) +
                          w.w32(0) + w.w32(5) + w.w32(6) + w.w32(7) + w.w32(8) + w.w64(0x12347ff0);
    std::string short_reginfo = std::string(1, '\1') + std::string(1, '\x10') + w.w16(0) + w.w32(0) + w.w64(0);
    Command_result r64 = hexlens({"-A", dir.write("image64", wide.build(reginfo + short_reginfo))});
    EXPECT_EQ(r64.status, 0) << r64.err;
    EXPECT_TRUE(contains(r64.out,
                         "\nSection '.MIPS.options' contains 2 entries:\n"
                         " REGINFO    GPR abcdef01  GP 0x0000000012347ff0\n"
                         "            CPR0 00000005  CPR1 00000006  CPR2 00000007  CPR3 00000008\n"
                         " REGINFO    <corrupt: 16 bytes>\n"))
        << r64.out;
    // Entries are 8 bytes wide here, so the third one is at -32752 + 16 = -32736.
    EXPECT_TRUE(contains(r64.out, " -32736(gp) 0000000000001234\n\n Global entries:\n")) << r64.out;
  }

  // Without -d the library list stays out.
  r = hexlens({"-A", dir.write("image", bytes)});
  EXPECT_FALSE(contains(r.out, ".liblist")) << r.out;

  struct Fault {
    const char* what;
    std::string options;
    // Passed on to build() in this order as its GOT and symbol counts.
    uint64_t local, gotsym, symtabno;
    const char* message;
  };
  // A size of 4 is less than the record's own 8-byte header, so stepping on by it would land
  // inside the same record.
  std::string short_record = std::string(1, '\2') + std::string(1, '\4') + std::string(6, '\0');
  // The record claims 0x40 = 64 bytes while the section holds 8.
  std::string long_record = std::string(1, '\2') + std::string(1, '\x40') + std::string(6, '\0');
  // The last message is the sum of both kinds of entry: 0x40000000 local ones plus 2 - 1 global
  // one make 1073741825.
  const Fault faults[] = {
      {"option record of 4 bytes", short_record, 3, 1, 2, "Error: Invalid size (4) for MIPS option\n"},
      {"option record past its section", long_record, 3, 1, 2, "Error: Invalid size (64) for MIPS option\n"},
      {"GOT symbol past the symbols", mips_options(image.b), 3, 5, 2,
       "Error: The GOT symbol offset (5) is greater than the symbol table size (2)\n"},
      {"GOT larger than the file", mips_options(image.b), 0x40000000, 1, 2,
       "Error: Too many GOT symbols: 1073741825\n"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // A fresh image for each fault, because build() would add its sections to the old ones a
    // second time.
    Mips_image m;
    r = hexlens({"-A", dir.write("fault", m.build(f.options, f.local, f.gotsym, f.symtabno))});
    EXPECT_TRUE(contains(r.err, f.message)) << r.err;
    EXPECT_NE(r.status, 0);
  }
}

}  // namespace
