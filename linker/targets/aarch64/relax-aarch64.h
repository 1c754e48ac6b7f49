// Stub groups and the relaxation passes of the AArch64 back end. Every
// executable output section is cut into groups of input sections that span
// less than the group size; the last section of each group is replaced by
// an AArch64_input_section that carries the group's stub table right after
// its own bytes, so that every branch of the group reaches the table. Each
// pass scans the B/BL relocations (and the erratum sites) against the
// addresses of that pass; tables only grow, so the passes end.
#ifndef LINKER_TARGETS_AARCH64_RELAX_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELAX_AARCH64_H

#include <cstdint>
#include <memory>
#include <vector>

#include "linker/output/output-data.h"
#include "linker/targets/stub-groups.h"
#include "linker/targets/aarch64/stub-aarch64.h"

namespace quarry {

// 128 MiB less 16 KiB less 4: a group this size leaves room for the
// table's stubs within reach of its first branch.
constexpr int64_t stub_group_size_default = 0x7ffbffc;

template <int size, bool big_endian>
class AArch64_input_section : public Stub_owner_section<Stub_table<size, big_endian>> {
 public:
  using Table = Stub_table<size, big_endian>;
  using Stub_owner_section<Table>::Stub_owner_section;
};

}  // namespace quarry

#endif
