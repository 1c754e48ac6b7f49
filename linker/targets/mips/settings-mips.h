// What the MIPS back end reads of the options, filled when the option set is
// installed (settings-mips.cc), so that the back end's code reads this struct
// and not the option table.
#ifndef LINKER_TARGETS_MIPS_SETTINGS_MIPS_H
#define LINKER_TARGETS_MIPS_SETTINGS_MIPS_H

namespace quarry {

// The strings belong to the installed option set and live as long as it.
struct Mips_settings {
  const char* init = nullptr;       // -init
  const char* fini = nullptr;       // -fini
  const char* hash_style = "sysv";  // --hash-style
};

// The settings of the installed option set.
const Mips_settings& mips_settings();

}  // namespace quarry

#endif
