// The MIPS back end's one reader of the option table.
#include "linker/targets/mips/settings-mips.h"

#include "linker/options/options.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

namespace {

Mips_settings installed;

void fill(const General_options& options) {
  installed.init = options.init();
  installed.fini = options.fini();
  installed.hash_style = options.hash_style();
}

const Target_settings_registration registration(fill);

}  // namespace

const Mips_settings& mips_settings() { return installed; }

}  // namespace quarry
