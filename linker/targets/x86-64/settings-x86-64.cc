// The x86-64 back end's one reader of the option table.
#include "linker/targets/x86-64/settings-x86-64.h"

#include "linker/options/options.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

namespace {

X86_64_settings installed;

void fill(const General_options& options) { installed.bndplt = options.bndplt(); }

const Target_settings_registration registration(fill);

}  // namespace

const X86_64_settings& x86_64_settings() { return installed; }

}  // namespace quarry
