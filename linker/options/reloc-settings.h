// What the relocation code (the generic scan and apply loops of
// linker/relocs/target-reloc.h, and the back ends) reads of the options, as
// Base_settings holds what the base reads. install_options fills it, so that
// the relocation code includes this header rather than the option table: a
// change to an option row rebuilds the code that reads the table, and a
// change here the relocation code (and the option code that fills it).
#ifndef LINKER_OPTIONS_RELOC_SETTINGS_H
#define LINKER_OPTIONS_RELOC_SETTINGS_H

#include <cstdint>

#include "linker/options/fold-mode.h"

namespace quarry {

struct Reloc_settings {
  bool shared = false;                     // -shared
  bool pie = false;                        // -pie
  bool relocatable = false;                // -r
  bool gc_sections = false;                // --gc-sections
  Fold_mode fold_mode = fold_none;         // --icf
  bool defs = false;                       // -z defs
  bool Bsymbolic = false;                  // -Bsymbolic
  bool now = false;                        // -z now
  bool combreloc = false;                  // -z combreloc
  bool copyreloc = false;                  // -z copyreloc
  bool relax = false;                      // --relax
  bool ld_generated_unwind_info = false;   // --ld-generated-unwind-info
  bool weak_unresolved_symbols = false;    // --weak-unresolved-symbols
  uint32_t split_stack_adjust_size = 0;    // --split-stack-adjust-size
  bool apply_dynamic_relocs = false;       // --apply-dynamic-relocs
  // The back ends' own.
  bool fix_cortex_a53_843419 = false;      // --fix-cortex-a53-843419 (AArch64)
  bool fix_cortex_a53_835769 = false;      // --fix-cortex-a53-835769 (AArch64)
  int stub_group_size = 0;                 // --stub-group-size (AArch64, ARM)
  bool bndplt = false;                     // -z bndplt (x86-64)
  // ARM.
  bool target1_abs = false;                // --target1-abs
  bool target1_rel = false;                // --target1-rel
  const char* target2 = nullptr;           // --target2 (null when not given)
  bool warn_mismatch = true;               // --warn-mismatch
  bool be8 = false;                        // --be8
  bool fix_arm1176 = true;                 // --fix-arm1176
  bool fix_cortex_a8 = false;              // --fix-cortex-a8
  bool fix_cortex_a8_given = false;        // either form of it was given
  int v4bx_fix = 0;                        // 1 --fix-v4bx, 2 --fix-v4bx-interworking
  bool long_plt = false;                   // --long-plt
  bool pic_veneer = false;                 // --pic-veneer
  bool merge_exidx_entries = true;         // --merge-exidx-entries
  // PowerPC.
  bool toc_sort = true;                    // --toc-sort
  bool toc_optimize = true;                // --toc-optimize
  bool plt_static_chain = false;           // --plt-static-chain
  unsigned int plt_align = 0;              // --plt-align (a power-of-two exponent)
  bool plt_thread_safe = false;            // --plt-thread-safe
  bool plt_thread_safe_given = false;      // either form of it was given
  bool plt_localentry = false;             // --plt-localentry
  bool plt_localentry_given = false;       // either form of it was given
  bool stub_group_multi = true;            // --stub-group-multi
  bool emit_stub_syms = true;              // --emit-stub-syms
  bool emit_stub_syms_given = false;       // either form of it was given
  bool emit_relocs = false;                // --emit-relocs
};

// The settings of the installed option set.
const Reloc_settings& reloc_settings();

}  // namespace quarry

#endif
