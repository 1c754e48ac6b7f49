// What the ARM back end reads of the options, filled when the option set is
// installed (settings-arm.cc), so that the back end's code reads this struct
// and not the option table.
#ifndef LINKER_TARGETS_ARM_SETTINGS_ARM_H
#define LINKER_TARGETS_ARM_SETTINGS_ARM_H

namespace quarry {

struct Arm_settings {
  bool target1_abs = false;          // --target1-abs
  bool target1_rel = false;          // --target1-rel
  const char* target2 = nullptr;     // --target2 (null when not given)
  bool warn_mismatch = true;         // --warn-mismatch
  bool be8 = false;                  // --be8
  bool fix_arm1176 = true;           // --fix-arm1176
  bool fix_cortex_a8 = false;        // --fix-cortex-a8
  bool fix_cortex_a8_given = false;  // either form of it was given
  int v4bx_fix = 0;                  // 1 --fix-v4bx, 2 --fix-v4bx-interworking
  bool long_plt = false;             // --long-plt
  bool pic_veneer = false;           // --pic-veneer
  bool merge_exidx_entries = true;   // --merge-exidx-entries
  int stub_group_size = 1;           // --stub-group-size
  bool emit_relocs = false;          // --emit-relocs
};

// The settings of the installed option set.
const Arm_settings& arm_settings();

}  // namespace quarry

#endif
