// What the x86-64 back end reads of the options, filled when the option set
// is installed (settings-x86-64.cc), so that the back end's code reads this
// struct and not the option table.
#ifndef LINKER_TARGETS_X86_64_SETTINGS_X86_64_H
#define LINKER_TARGETS_X86_64_SETTINGS_X86_64_H

namespace quarry {

struct X86_64_settings {
  bool bndplt = false;  // -z bndplt
};

// The settings of the installed option set.
const X86_64_settings& x86_64_settings();

}  // namespace quarry

#endif
