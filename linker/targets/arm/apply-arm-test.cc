// The application's operations against the property table: every type the
// table calls an implemented static relocation reaches an operation of the
// applier, under each choice of what R_ARM_TARGET1 and R_ARM_TARGET2 stand
// for, so none is passed by and left as the assembler wrote it.
#include "linker/targets/arm/apply-arm.h"

#include <gtest/gtest.h>

#include "linker/base/parameters.h"
#include "linker/options/test-environment.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry {
namespace {

void expect_every_implemented_row_applied(std::initializer_list<const char*> options) {
  testing::Link_environment env(options);
  Target_arm<false> target;
  link_params->set_target(&target);
  const arm::Arm_reloc_property_index& table = arm::arm_reloc_property_index();
  int implemented = 0;
  for (unsigned int code = 0; code <= 255; ++code) {
    const arm::Arm_reloc_property* row = table.get_implemented_static_reloc_property(code);
    if (row == nullptr) continue;
    ++implemented;
    const unsigned int type = target.effective_type(code);
    EXPECT_NE(arm::apply_operation(type), arm::Apply_operation::none)
        << row->reloc_name << " (as " << table.get_reloc_property(type)->reloc_name << ")";
  }
  EXPECT_GT(implemented, 0);
}

TEST(ArmApply, EveryImplementedRowHasAnOperation) {
  expect_every_implemented_row_applied({});
  expect_every_implemented_row_applied({"--target1-rel", "--target2=abs"});
  expect_every_implemented_row_applied({"--target1-abs", "--target2=rel"});
}

}  // namespace
}  // namespace quarry
