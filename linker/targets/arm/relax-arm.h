// Stub groups and the relaxation passes of the ARM back end. The first
// pass cuts every executable output section into groups and puts a stub
// table behind an owner section of each; every pass then scans the branch
// relocations against that pass's addresses and adds the stubs that the
// branches need. Relocation stubs, once made, stay, so the tables only
// grow and the passes end.
#ifndef LINKER_TARGETS_ARM_RELAX_ARM_H
#define LINKER_TARGETS_ARM_RELAX_ARM_H

#include <cstdint>

#include "linker/targets/arm/stub-arm.h"
#include "linker/targets/stub-groups.h"

namespace quarry {

// 4 MiB less 48 KiB: a Thumb-2 branch reaches 16 MiB, and a group this size
// leaves room for its table within reach of its first branch even before
// Thumb-2 (4 MiB).
constexpr int64_t arm_stub_group_size_default = 4145152;
// With the Cortex-A8 fix a group is never smaller than this.
constexpr int64_t arm_cortex_a8_group_size_floor = 1036288;

template <bool big_endian>
class Arm_input_section : public Stub_owner_section<arm::Stub_table<big_endian>> {
 public:
  using Stub_owner_section<arm::Stub_table<big_endian>>::Stub_owner_section;
};

// The group size and side the option --stub-group-size asks for, with
// the Cortex-A8 fix's demands: STUBS_AFTER is set when tables must follow
// their branches.
int64_t arm_stub_group_size(int option_value, bool fix_cortex_a8, bool* stubs_after);

}  // namespace quarry

#endif
