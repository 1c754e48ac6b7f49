// The AArch64 back end's one reader of the option table.
#include "linker/targets/aarch64/settings-aarch64.h"

#include "linker/options/options.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

namespace {

Aarch64_settings installed;

void fill(const General_options& options) {
  installed.fix_cortex_a53_843419 = options.fix_cortex_a53_843419();
  installed.fix_cortex_a53_835769 = options.fix_cortex_a53_835769();
  installed.stub_group_size = options.stub_group_size();
}

const Target_settings_registration registration(fill);

}  // namespace

const Aarch64_settings& aarch64_settings() { return installed; }

}  // namespace quarry
