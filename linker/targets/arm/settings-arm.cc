// The ARM back end's one reader of the option table.
#include "linker/targets/arm/settings-arm.h"

#include "linker/options/options.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

namespace {

// Copies the ARM options out of the option table into one static struct: registration hands over
// fill, fill overwrites every field of installed, and arm_settings() lends the struct out; until
// fill runs, a reader sees the defaults of Arm_settings.
Arm_settings installed;

void fill(const General_options& options) {
  Arm_settings& s = installed;
  s.target1_abs = options.target1_abs();
  s.target1_rel = options.target1_rel();
  s.target2 = options.target2_given() ? options.target2() : nullptr;
  s.warn_mismatch = options.warn_mismatch();
  s.be8 = options.be8();
  s.fix_arm1176 = options.fix_arm1176();
  s.fix_cortex_a8 = options.fix_cortex_a8();
  s.fix_cortex_a8_given = options.fix_cortex_a8_given();
  s.v4bx_fix = options.v4bx_fix();
  s.long_plt = options.long_plt();
  s.pic_veneer = options.pic_veneer();
  s.merge_exidx_entries = options.merge_exidx_entries();
  s.stub_group_size = options.stub_group_size();
  s.emit_relocs = options.emit_relocs();
}

const Target_settings_registration registration(fill);

}  // namespace

// Returns the static struct itself, so a reference kept by a caller shows the values of a later
// fill.
const Arm_settings& arm_settings() { return installed; }

}  // namespace quarry
