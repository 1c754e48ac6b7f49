// The MIPS flag merge, one rule a row: the objects' e_flags (and
// floating-point ABIs) in input order, the output's flags, machine and
// record, and the messages; then the machine tables and their hierarchy.
#include "linker/targets/mips/flags-mips.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry::mips {
namespace {

// Feeds made-up object headers through Mips_output_flags and checks the merged flags, machine
// number, ABI record and printed messages. The merge tests go through merge(), which starts from a
// new output each time, so no row depends on an earlier one. The hierarchy test queries the
// machine tables directly. The loader test works on targets from find_target, whose flags it
// changes and must therefore put back.
struct Input {
  uint32_t flags;
  int fp_abi = -1;  // an attributes section with Tag_GNU_MIPS_ABI_FP, or none
  const Mips_abiflags* abiflags = nullptr;
};

struct Merged {
  uint32_t flags, machine;
  Mips_abiflags record;
  std::string messages;
};

// Merges the inputs in order under the names a.o, b.o and c.o, which is how messages identify the
// offending object. The name array has three entries, so a caller may pass at most three inputs.
Merged merge(const std::vector<Input>& inputs) {
  quarry::testing::Bare_link_environment env;
  Mips_output_flags output;
  // Owns the attribute sections while the facts hold raw pointers to them. Holding them through
  // unique_ptr keeps their addresses fixed when the vector grows.
  std::vector<std::unique_ptr<Attributes_section_data>> attributes;
  ::testing::internal::CaptureStderr();
  int n = 0;
  const char* names[] = {"a.o", "b.o", "c.o"};
  for (const Input& in : inputs) {
    Mips_object_facts facts;
    facts.name = names[n++];
    facts.e_flags = in.flags;
    facts.abiflags = in.abiflags;
    // The default of -1 builds no attributes section, while 0 builds one whose tag is explicitly
    // 0.
    if (in.fp_abi >= 0) {
      attributes.push_back(std::make_unique<Attributes_section_data>(nullptr, 0));
      Attribute_value* fp =
          attributes.back()->vendor(Vendor_object_attributes::toolchain).attribute_for_tag(tag_gnu_mips_abi_fp);
      fp->type = Attribute_value::has_integer;
      fp->integer = static_cast<uint32_t>(in.fp_abi);
      facts.attributes = attributes.back().get();
    }
    output.merge_object(facts);
  }
  std::string messages = ::testing::internal::GetCapturedStderr();
  // The record is copied out because output is destroyed on return.
  return {output.flags(), output.machine(), *output.abiflags(), messages};
}

TEST(MipsMerge, FlagRules) {
  // o32 MIPS32r2 PIC: what clang writes by default.
  constexpr uint32_t pic = 0x70001006, cpic = 0x70001004, plain = 0x70001000;
  // The flags column shows how bits combine. CPIC (0x4) is kept if either object has it, PIC (0x2)
  // only if both do: 0x70001006 with 0x70001000 gives 0x70001004. On an architecture, ABI, NaN or
  // FPR conflict the first object's value stays, whereas the two ASE rows report a mismatch and
  // still union the bits, 0x52001000 and 0x54001000 giving 0x56001000.
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    uint32_t flags, machine;
    const char* message;
  } cases[] = {
      {"NOREORDER, XGOT and UCODE", {{pic | 0x18}, {pic | 0x1}}, pic | 0x19, 33, ""},
      {"PIC then CPIC", {{pic}, {cpic}}, cpic, 33, ""},
      {"CPIC then PIC", {{cpic}, {pic}}, cpic, 33, ""},
      {"non-abicalls after abicalls",
       {{pic}, {plain}},
       cpic,
       33,
       "b.o: linking abicalls files with non-abicalls files"},
      {"MIPS32r2 after MIPS32", {{0x50001000}, {0x70001000}}, 0x70001000, 33, ""},
      {"MIPS32 after MIPS32r2", {{0x70001000}, {0x50001000}}, 0x70001000, 33, ""},
      {"Octeon2 after Octeon", {{0x808b0000}, {0x808d0000}}, 0x808d0000, 6502, ""},
      {"Loongson 2E after MIPS32",
       {{0x50001000}, {0x00a01000}},
       0x50001000,
       32,
       "b.o: linking mips:loongson_2e module with previous mips:isa32 modules"},
      {"O32 after EABI32",
       {{0x50003000}, {0x50001000}},
       0x50003000,
       32,
       "b.o: ABI mismatch: linking O32 module with previous EABI32 modules"},
      {"MIPS16 after microMIPS",
       {{0x52001000}, {0x54001000}},
       0x56001000,
       32,
       "b.o: ASE mismatch: linking MIPS16 module with previous microMIPS modules"},
      {"microMIPS after MIPS16",
       {{0x54001000}, {0x52001000}},
       0x56001000,
       32,
       "b.o: ASE mismatch: linking microMIPS module with previous MIPS16 modules"},
      {"NaN encodings",
       {{pic}, {pic | 0x400}},
       pic,
       33,
       "b.o: linking -mnan=2008 module with previous -mnan=legacy modules"},
      {"FPR widths",
       {{pic | 0x200}, {pic}},
       pic | 0x200,
       33,
       "b.o: linking -mfp32 module with previous -mfp64 modules"},
      {"32-bit and 64-bit code", {{plain}, {0x80000000}}, plain, 33, "b.o: linking 32-bit code with 64-bit code"},
      {"n32 after n64",
       {{0x80000006}, {0x80000026}},
       0x80000006,
       65,
       "b.o: uses different e_flags (0x20) fields than previous modules (0x0)"},
      {"unknown architecture", {{0xb0001000}}, 0xb0001000, 3000, "a.o: Unknown architecture mips:3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m = merge(c.inputs);
    EXPECT_EQ(m.flags, c.flags) << std::hex << m.flags;
    EXPECT_EQ(m.machine, c.machine);
    // An empty message demands complete silence. Otherwise a substring match is enough, so further
    // diagnostics do not fail the row.
    if (*c.message == '\0')
      EXPECT_EQ(m.messages, "");
    else
      EXPECT_NE(m.messages.find(c.message), std::string::npos) << m.messages;
  }
  // The ISA the output record takes from a more specific object.
  Merged r2 = merge({{0x50001000}, {0x70001000}});
  EXPECT_EQ(r2.record.isa_level, 32);
  EXPECT_EQ(r2.record.isa_rev, 2);
}

TEST(MipsMerge, FloatingPointAbis) {
  constexpr uint32_t o32 = 0x70001006;
  // Values are those of Tag_GNU_MIPS_ABI_FP. 0 gives way to the other object, 5 gives way to 1 or
  // 6, and 6 with 7 yields 6 in both orders. On a conflict the first value stays, so 1 then 2
  // remains 1, and the message names the second object's ABI first.
  struct Case {
    int first, second;
    unsigned int fp_abi;
    const char* message;
  } cases[] = {
      {5, 6, 6, ""},
      {6, 7, 6, ""},
      {7, 6, 6, ""},
      {0, 3, 3, ""},
      {3, 0, 3, ""},
      {5, 1, 1, ""},
      {1, 5, 1, ""},
      {1, 2, 1, "b.o: FP ABI -msingle-float is incompatible with -mdouble-float"},
      {5, 3, 5, "b.o: FP ABI -msoft-float is incompatible with -mfpxx"},
      {3, 4, 3, "b.o: FP ABI -mips32r2 -mfp64 (12 callee-saved) is incompatible with -msoft-float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    Merged m = merge({{o32, c.first}, {o32, c.second}});
    EXPECT_EQ(m.record.fp_abi, c.fp_abi);
    if (*c.message == '\0')
      EXPECT_EQ(m.messages, "");
    else
      EXPECT_NE(m.messages.find(c.message), std::string::npos) << m.messages;
  }
  // The derived record: register sizes and the odd single registers.
  Merged single = merge({{o32, 2}});
  // No .MIPS.abiflags record is supplied, so these fields are derived from the flags and the FP
  // tag. A size of 1 means 32-bit registers and 2 means 64-bit ones: tag 2 gives 1 with odd single
  // registers, tag 7 gives 2 without them.
  EXPECT_EQ(single.record.gpr_size, 1);
  EXPECT_EQ(single.record.cpr1_size, 1);
  EXPECT_EQ(single.record.flags1, AFL_FLAGS1_ODDSPREG);
  Merged no_odd = merge({{o32, 7}});
  EXPECT_EQ(no_odd.record.cpr1_size, 2);
  EXPECT_EQ(no_odd.record.flags1, 0u);
}

TEST(MipsMerge, ObjectRecordsAgainstTheirFlags) {
  constexpr uint32_t o32r2 = 0x70001006;
  Mips_abiflags r5;
  r5.isa_level = 32;
  r5.isa_rev = 5;
  r5.gpr_size = 1;
  // Revision 5 counts as 2: no ISA message.
  EXPECT_EQ(merge({{o32r2, -1, &r5}}).messages, "");
  Mips_abiflags low;
  low.isa_level = 32;
  low.isa_rev = 1;
  low.fp_abi = 1;
  low.flags2 = 4;
  // The record disagrees with the object on purpose: revision 1 against the 2 in e_flags, FP ABI 1
  // against attribute 5, no MIPS16 ASE set against the 0x04000000 bit, and a nonzero flags2. One
  // merge must report all four.
  Merged m = merge({{o32r2 | 0x04000000, 5, &low}});
  for (const char* message : {"a.o: Inconsistent ISA between e_flags and .MIPS.abiflags",
                              "a.o: Inconsistent FP ABI between .gnu.attributes and .MIPS.abiflags",
                              "a.o: Inconsistent ASEs between e_flags and .MIPS.abiflags",
                              "a.o: Unexpected flag in the flags2 field of .MIPS.abiflags (0x4)"})
    EXPECT_NE(m.messages.find(message), std::string::npos) << message << "\n" << m.messages;
  // The object's own record is the one that counts.
  EXPECT_EQ(m.record.isa_rev, 1);
  EXPECT_EQ(m.record.fp_abi, 1);
}

TEST(MipsMerge, MachineHierarchy) {
  // Every row: the extension extends its base and not the other way.
  for (const Machine_extension& row : machine_extensions) {
    // The base is the first argument and the extension the second. The reversed check would also
    // catch a cycle in the table.
    EXPECT_TRUE(machine_extends(row.base, row.extension)) << row.extension << " " << row.base;
    EXPECT_FALSE(machine_extends(row.extension, row.base)) << row.extension << " " << row.base;
  }
  EXPECT_TRUE(machine_extends(3000, 6503));  // through the whole chain
  EXPECT_TRUE(machine_extends(32, 6501));    // MIPS32 code runs on a MIPS64 Octeon
  EXPECT_TRUE(machine_extends(33, 65));
  // Extension is not a matter of larger numbers: 33 is MIPS32r2, and 64 is MIPS64 without the
  // revision 2 instructions, which 65 has.
  EXPECT_FALSE(machine_extends(33, 64));
  EXPECT_FALSE(machine_extends(4100, 4650));
  EXPECT_TRUE(machine_extends(7, 7));

  // The machine bits 0x00a00000 decide here, although the architecture nibble at the top is zero.
  EXPECT_EQ(machine_from_flags(0x00a01000), 3001u);
  EXPECT_STREQ(architecture_name(0x90000000), "mips:isa32r6");
  // An architecture nibble outside the table falls back to 3000, as in the 0xb0001000 merge row.
  EXPECT_STREQ(architecture_name(0xf0000000), "mips:3000");
  for (uint32_t ext = 1; ext <= 18; ++ext) EXPECT_EQ(isa_ext_of_machine(machine_of_isa_ext(ext)), ext);
  // 19 maps to the 3000 fallback while 6503 maps to 19, so the round trip above stops at 18.
  EXPECT_EQ(machine_of_isa_ext(19), 3000u);
  EXPECT_EQ(isa_ext_of_machine(6503), 19u);
  EXPECT_TRUE(is_32bit_code(0x80000100));   // 32BITMODE
  EXPECT_FALSE(is_32bit_code(0x80000020));  // n32
  EXPECT_STREQ(fp_abi_name(9), "unknown");
}

}  // namespace
}  // namespace quarry::mips

namespace quarry {
namespace {

// The loader an output names follows its merged flags: n32 output
// (EF_MIPS_ABI2) is started by the n32 loader, other ELF32 output by o32's.
TEST(MipsMerge, N32OutputNamesTheN32Loader) {
  quarry::testing::Bare_link_environment env;
  for (bool big_endian : {false, true}) {
    Target* target = find_target(nullptr, 0, elf::EM_MIPS, 32, big_endian, 0, 0);
    ASSERT_NE(target, nullptr);
    // Saved before the setters below overwrite them, since the target is not created by this test.
    const bool was_set = target->are_processor_specific_flags_set();
    const uint32_t was = target->processor_specific_flags();
    EXPECT_STREQ(target->dynamic_linker(), "/lib/ld.so.1");
    // Setting and then clearing the bit on one target shows that the loader path is worked out
    // from the current flags at each call, not remembered from the first.
    target->set_processor_specific_flags(elf::EF_MIPS_ABI2);
    EXPECT_STREQ(target->dynamic_linker(), "/lib32/ld.so.1");
    target->set_processor_specific_flags(0);
    EXPECT_STREQ(target->dynamic_linker(), "/lib/ld.so.1");
    if (was_set) target->set_processor_specific_flags(was);
  }
  // No flags are set for this target: the ELF64 size is enough to select the lib64 path.
  Target* n64 = find_target(nullptr, 0, elf::EM_MIPS, 64, false, 0, 0);
  ASSERT_NE(n64, nullptr);
  EXPECT_STREQ(n64->dynamic_linker(), "/lib64/ld.so.1");
}

}  // namespace
}  // namespace quarry
