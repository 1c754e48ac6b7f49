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
#include "linker/targets/aarch64/stub-aarch64.h"

namespace quarry {

// 128 MiB less 16 KiB less 4: a group this size leaves room for the
// table's stubs within reach of its first branch.
constexpr int64_t stub_group_size_default = 0x7ffbffc;

template <int size, bool big_endian>
class AArch64_input_section : public Output_relaxed_input_section {
 public:
  using Table = Stub_table<size, big_endian>;

  AArch64_input_section(Relobj* object, uint32_t shndx);
  ~AArch64_input_section() override;

  // Copies the section's bytes and takes its place and size from the
  // layout of this pass.
  void init();
  Table* group_stub_table() const { return stub_table_.get(); }
  void set_group_stub_table(Table* table) { stub_table_.reset(table); }
  bool owns_table() const { return stub_table_ != nullptr && stub_table_->owner_section() == this; }
  uint32_t replaced_size() const { return replaced_size_; }

  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override;
  void set_final_data_size() override;
  void do_clear_address_and_offset() override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 protected:
  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override;

 private:
  std::unique_ptr<Table> stub_table_;
  std::unique_ptr<unsigned char[]> replaced_contents_;
  uint32_t replaced_size_ = 0;
  uint32_t replaced_alignment_ = 0;
};

}  // namespace quarry

#endif
