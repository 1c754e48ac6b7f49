// The shared scan rules of scan-rules.h.
#include "linker/targets/scan-rules.h"

#include "linker/base/errors.h"
#include "linker/input/object.h"

namespace quarry {

bool ifunc_reloc_needs_plt(const Ifunc_plt_rule& rule, const Object* object, unsigned int r_type) {
  const uint8_t kinds = rule.reference_kinds(r_type);
  if ((kinds & rule.tls_kind) != 0) {
    report_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object->name().c_str(), r_type);
    if (rule.tls == Ifunc_tls_reference::not_through_plt) return false;
  }
  // Any nonzero kind gives true, so a TLS type under through_plt, reported above, still gets true
  // from its own TLS bit; only a type of kind 0 gives false here.
  return kinds != 0;
}

}  // namespace quarry
