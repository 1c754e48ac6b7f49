// What the relocation code (the generic scan and apply loops of
// linker/relocs/target-reloc.h, and the back ends) reads of the options that
// are not one back end's own, as Base_settings holds what the base reads.
// install_options fills it, so that the relocation code includes this header
// rather than the option table: a change to an option row rebuilds the code
// that reads the table, and a change here the relocation code (and the
// option code that fills it).
#ifndef LINKER_OPTIONS_RELOC_SETTINGS_H
#define LINKER_OPTIONS_RELOC_SETTINGS_H

#include <cstdint>

#include "linker/options/fold-mode.h"

namespace quarry {

struct Reloc_settings {
  bool shared = false;                    // -shared
  bool pie = false;                       // -pie
  bool relocatable = false;               // -r
  bool gc_sections = false;               // --gc-sections
  Fold_mode fold_mode = fold_none;        // --icf
  bool defs = false;                      // -z defs
  bool Bsymbolic = false;                 // -Bsymbolic
  bool now = false;                       // -z now
  bool combreloc = false;                 // -z combreloc
  bool copyreloc = false;                 // -z copyreloc
  bool relax = false;                     // --relax
  bool ld_generated_unwind_info = false;  // --ld-generated-unwind-info
  bool weak_unresolved_symbols = false;   // --weak-unresolved-symbols
  uint32_t split_stack_adjust_size = 0;   // --split-stack-adjust-size
  bool apply_dynamic_relocs = false;      // --apply-dynamic-relocs
};

// The settings of the installed option set.
const Reloc_settings& reloc_settings();

// What one back end alone reads of the options lives in its folder: a
// struct there (settings-<arch>.h) and the function that fills it from the
// option set (settings-<arch>.cc, the folder's one reader of the option
// table), which a static Target_settings_registration in that file hands to
// install_options, as the back end's selectors register themselves. So a
// new back end adds no field here, and a change to its settings rebuilds its
// own code.
class General_options;
using Target_settings_fill = void (*)(const General_options& options);
struct Target_settings_registration {
  explicit Target_settings_registration(Target_settings_fill fill);
};

}  // namespace quarry

#endif
