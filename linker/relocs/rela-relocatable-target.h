// The -r and --emit-relocs hooks of a back end whose relocations are all
// RELA and that keeps the generic rules for them: the input relocations are
// classified for the output by the default rules and later written again,
// with new symbol indexes, offsets and section-symbol addends. An object
// that brings a REL section is refused with an error naming it (by the -r
// scan; under --emit-relocs the section's own relocation scan says it), and
// its relocations there reach nothing. Such a back end's target class
// derives from this one instead of Sized_target.
#ifndef LINKER_RELOCS_RELA_RELOCATABLE_TARGET_H
#define LINKER_RELOCS_RELA_RELOCATABLE_TARGET_H

#include <cstddef>
#include <cstdint>

#include "linker/base/target.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {

template <int size, bool big_endian>
class Rela_relocatable_target : public Sized_target<size, big_endian> {
 public:
  using Address = typename Sized_target<size, big_endian>::Address;

  void scan_relocatable_relocs(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) override;
  void emit_relocs_scan(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) override;
  void relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) override;

 protected:
  explicit Rela_relocatable_target(const Target_properties* properties) : Sized_target<size, big_endian>(properties) {}
};

}  // namespace quarry

#endif
