// The widths of the fields ARM relocations patch in place, as identical-code
// folding asks for them: per relocation type, with R_ARM_TARGET1 and
// R_ARM_TARGET2 taken as what they stand for, and the message for a type
// the back end does not apply.
#include "linker/targets/arm/target-arm.h"

#include <gtest/gtest.h>

#include <string>

#include "linker/base/elf.h"
#include "linker/base/parameters.h"
#include "linker/options/test-environment.h"
#include "linker/targets/arm/relobj-arm.h"

namespace quarry {
namespace {

// The header of an empty relocatable ARM object, enough to name one.
template <bool big_endian>
std::string arm_header() {
  std::string ehdr(52, '\0');
  auto* p = reinterpret_cast<unsigned char*>(ehdr.data());
  p[0] = 0x7f, p[1] = 'E', p[2] = 'L', p[3] = 'F', p[4] = 1, p[5] = big_endian ? 2 : 1, p[6] = 1;
  elf::write_value<big_endian, uint16_t>(p + 16, elf::ET_REL);
  elf::write_value<big_endian, uint16_t>(p + 18, elf::EM_ARM);
  elf::write_value<big_endian, uint16_t>(p + 40, 52);
  elf::write_value<big_endian, uint16_t>(p + 46, 40);
  return ehdr;
}

template <bool big_endian>
void expect_field_sizes(std::initializer_list<const char*> options) {
  testing::Link_environment env(options);
  Target_arm<big_endian> target;
  link_params->set_target(&target);
  const std::string ehdr = arm_header<big_endian>();
  Arm_relobj<big_endian> object("in.o", nullptr, 0, reinterpret_cast<const unsigned char*>(ehdr.data()));
  struct Case {
    unsigned int type;
    unsigned int size;
  } cases[] = {
      {elf::R_ARM_ABS32, 4},
      {elf::R_ARM_REL32, 4},
      {elf::R_ARM_ABS16, 2},
      {elf::R_ARM_ABS8, 1},
      {elf::R_ARM_PREL31, 4},
      {elf::R_ARM_CALL, 4},
      {elf::R_ARM_JUMP24, 4},
      {elf::R_ARM_MOVW_ABS_NC, 4},
      {elf::R_ARM_THM_CALL, 4},
      {elf::R_ARM_THM_MOVT_ABS, 4},
      {elf::R_ARM_THM_JUMP11, 2},
      {elf::R_ARM_THM_JUMP8, 2},
      {elf::R_ARM_THM_JUMP6, 2},
      {elf::R_ARM_V4BX, 4},
      {elf::R_ARM_TLS_IE32, 4},
      // Their own rows patch nothing: the width is that of the type they
      // stand for.
      {elf::R_ARM_TARGET1, 4},
      {elf::R_ARM_TARGET2, 4},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) EXPECT_EQ(target.reloc_field_size(c.type, &object), c.size) << c.type;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(target.reloc_field_size(elf::R_ARM_COPY, &object), 0u);
  EXPECT_EQ(target.reloc_field_size(200, &object), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: in.o: unexpected dynamic reloc R_ARM_COPY in object file\n"
            "quarry: error: in.o: unexpected invalid reloc 200 in object file\n");
}

TEST(ArmTarget, RelocFieldSizes) {
  expect_field_sizes<false>({});
  expect_field_sizes<true>({});
  expect_field_sizes<false>({"--target1-rel", "--target2=abs"});
}

TEST(ArmTargetDeathTest, RelocFieldSizeNeedsTheLinkTarget) {
  EXPECT_EXIT(
      {
        testing::Link_environment env;
        Target_arm<true> linked;
        link_params->set_target(&linked);
        const std::string ehdr = arm_header<false>();
        Arm_relobj<false> object("in.o", nullptr, 0, reinterpret_cast<const unsigned char*>(ehdr.data()));
        Target_arm<false>().reloc_field_size(elf::R_ARM_ABS32, &object);
      },
      ::testing::ExitedWithCode(1), "internal error");
}

}  // namespace
}  // namespace quarry
