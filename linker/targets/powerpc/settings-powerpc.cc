// The PowerPC back end's one reader of the option table.
#include "linker/targets/powerpc/settings-powerpc.h"

#include "linker/options/options.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

namespace {

// Copies the options that concern PowerPC out of the general option table into one file-local
// struct, which the back end then reads through powerpc_settings(). Until fill runs, readers see
// the defaults given in the struct.
Powerpc_settings installed;

void fill(const General_options& options) {
  Powerpc_settings& s = installed;
  s.toc_sort = options.toc_sort();
  s.toc_optimize = options.toc_optimize();
  s.plt_static_chain = options.plt_static_chain();
  s.plt_align = options.plt_align();
  s.plt_thread_safe = options.plt_thread_safe();
  s.plt_thread_safe_given = options.plt_thread_safe_given();
  s.plt_localentry = options.plt_localentry();
  s.plt_localentry_given = options.plt_localentry_given();
  s.stub_group_size = options.stub_group_size();
  s.stub_group_multi = options.stub_group_multi();
  s.emit_stub_syms = options.emit_stub_syms();
  s.emit_stub_syms_given = options.emit_stub_syms_given();
  s.emit_relocs = options.emit_relocs();
}

// Constructing this object during static initialization hands fill over as a callback, so no other
// code here has to call it.
const Target_settings_registration registration(fill);

}  // namespace

const Powerpc_settings& powerpc_settings() { return installed; }

}  // namespace quarry
