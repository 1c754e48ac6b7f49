// What the AArch64 back end reads of the options, filled when the option
// set is installed (settings-aarch64.cc), so that the back end's code reads
// this struct and not the option table.
#ifndef LINKER_TARGETS_AARCH64_SETTINGS_AARCH64_H
#define LINKER_TARGETS_AARCH64_SETTINGS_AARCH64_H

namespace quarry {

struct Aarch64_settings {
  bool fix_cortex_a53_843419 = false;  // --fix-cortex-a53-843419
  bool fix_cortex_a53_835769 = false;  // --fix-cortex-a53-835769
  int stub_group_size = 1;             // --stub-group-size

  // Either erratum fix asks for the code to be scanned.
  bool erratum_fixes() const { return fix_cortex_a53_843419 || fix_cortex_a53_835769; }
};

// The settings of the installed option set.
const Aarch64_settings& aarch64_settings();

}  // namespace quarry

#endif
