// What the PowerPC back end reads of the options, filled when the option set
// is installed (settings-powerpc.cc), so that the back end's code reads this
// struct and not the option table.
#ifndef LINKER_TARGETS_POWERPC_SETTINGS_POWERPC_H
#define LINKER_TARGETS_POWERPC_SETTINGS_POWERPC_H

namespace quarry {

struct Powerpc_settings {
  bool toc_sort = true;                // --toc-sort
  bool toc_optimize = true;            // --toc-optimize
  bool plt_static_chain = false;       // --plt-static-chain
  unsigned int plt_align = 0;          // --plt-align (a power-of-two exponent)
  bool plt_thread_safe = false;        // --plt-thread-safe
  bool plt_thread_safe_given = false;  // either form of it was given
  bool plt_localentry = false;         // --plt-localentry
  bool plt_localentry_given = false;   // either form of it was given
  int stub_group_size = 1;             // --stub-group-size
  bool stub_group_multi = true;        // --stub-group-multi
  bool emit_stub_syms = true;          // --emit-stub-syms
  bool emit_stub_syms_given = false;   // either form of it was given
  bool emit_relocs = false;            // --emit-relocs
};

// The settings of the installed option set.
const Powerpc_settings& powerpc_settings();

}  // namespace quarry

#endif
