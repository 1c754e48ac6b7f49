// What the back ends that build branch stubs share: the cut of an
// executable output section into stub groups, the section that replaces
// a group's owner and carries the group's stub table right after its own
// bytes, and the steps the relaxation passes take on those owners. A back
// end brings its own table and its own scan; the tables need only be
// Output_data that knows its owner and its measured size.
#ifndef LINKER_TARGETS_STUB_GROUPS_H
#define LINKER_TARGETS_STUB_GROUPS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "utility/align.h"

namespace quarry {

// A run [first, last] of an output section's members, and the member
// behind which the group's table goes.
struct Stub_group_span {
  size_t first;
  size_t last;
  size_t owner;
};

// Cuts OS's members into groups that span less than GROUP_SIZE. With
// STUBS_AFTER the owner is a group's last member, so every branch lies
// before its table; otherwise the owner is the last member that keeps the
// group within the size, and members after it join while they lie within
// the size behind it. Data the linker made and merged data count in the
// distances but are never members.
std::vector<Stub_group_span> plan_stub_groups(const Output_section* os, uint64_t group_size, bool stubs_after);

// Puts the new owners in place of the input sections they replace; their
// objects then patch the tables after the output sections are written.
void install_stub_owners(Output_section* os, const std::vector<Output_relaxed_input_section*>& owners);

// An owner whose table changed size takes the new size where it stands;
// the layout moves what follows in the next pass.
void regrow_stub_owner(Output_section_data* owner);

// The relocations of a section that OWNER replaced apply to the owner's
// own bytes, which its address finds in the output section's view: VIEW,
// VIEW_ADDRESS and VIEW_SIZE are narrowed to them. The table after them
// writes itself.
template <class Owner, class Address>
void narrow_view_to_owner(const Owner* owner, unsigned char** view, Address* view_address, uint64_t* view_size) {
  const uint64_t start = owner->address();
  if (start < *view_address || owner->replaced_size() > *view_size ||
      start - *view_address > *view_size - owner->replaced_size())
    internal_unreachable();
  *view += start - *view_address;
  *view_address = static_cast<Address>(start);
  *view_size = owner->replaced_size();
}

template <class Table>
class Stub_owner_section : public Output_relaxed_input_section {
 public:
  Stub_owner_section(Relobj* object, uint32_t shndx) : Output_relaxed_input_section(object, shndx, 0) {}

  // Copies the section's bytes and takes its place and size from the
  // layout of this pass.
  void init() {
    Relobj* object = relobj();
    const uint32_t shndx = this->shndx();
    // An alignment the layout refused (and reported) was placed as 1.
    uint64_t alignment = object->section_addralign(shndx);
    if (!is_valid_input_alignment(alignment)) alignment = 1;
    uint64_t length = 0;
    const unsigned char* contents = object->section_contents(shndx, &length, false);
    if (alignment > 0xffffffffu || length > 0xffffffffu) internal_unreachable();
    if (replaced_contents_ != nullptr) internal_unreachable();
    replaced_alignment_ = static_cast<uint32_t>(alignment);
    replaced_size_ = static_cast<uint32_t>(length);
    replaced_contents_.reset(new unsigned char[length == 0 ? 1 : length]);
    if (length != 0) memcpy(replaced_contents_.get(), contents, length);
    Output_section* os = object->do_output_section(shndx);
    if (os == nullptr || object->do_output_offset_is_invalid(shndx)) internal_unreachable();
    const uint64_t offset = object->do_output_section_offset(shndx);
    set_address(os->address() + offset);
    set_file_offset(os->offset() + static_cast<int64_t>(offset));
    set_current_data_size(replaced_size_);
    set_final_data_size();
  }

  Table* group_stub_table() const { return stub_table_.get(); }
  void set_group_stub_table(Table* table) { stub_table_.reset(table); }
  bool owns_table() const { return stub_table_ != nullptr && stub_table_->owner_section() == this; }
  uint32_t replaced_size() const { return replaced_size_; }
  uint32_t replaced_alignment() const { return replaced_alignment_; }
  // Where the table starts inside this section.
  uint64_t table_offset() const { return trove::align_to(replaced_size_, stub_table_->do_alignment()); }
  // Puts the table behind the section's bytes as this pass placed them.
  void place_table() {
    if (!owns_table()) return;
    const uint64_t off = table_offset();
    stub_table_->set_address(address() + off);
    stub_table_->set_file_offset(offset() + static_cast<int64_t>(off));
    if (!stub_table_->size_is_final()) stub_table_->set_final_data_size();
  }

  void do_write(Output_image_file* file) override {
    if (replaced_contents_ == nullptr) internal_unreachable();
    if (!offset_is_set()) internal_unreachable();
    if (replaced_size_ != 0)
      memcpy(file->get_output_view(offset(), replaced_size_), replaced_contents_.get(), replaced_size_);
    if (owns_table() && !stub_table_->empty()) stub_table_->do_write(file);
  }
  uint64_t do_alignment() const override {
    if (owns_table()) return std::max<uint64_t>(replaced_alignment_, stub_table_->do_alignment());
    return replaced_alignment_;
  }
  void set_final_data_size() override {
    if (size_is_final() || size_is_fixed()) internal_unreachable();
    uint64_t total = replaced_size_;
    if (owns_table()) {
      if (!stub_table_->size_is_final()) stub_table_->set_final_data_size();
      total = table_offset() + stub_table_->data_size();
    }
    set_data_size(total);
  }
  void do_clear_address_and_offset() override {
    uint64_t total = replaced_size_;
    if (owns_table()) {
      stub_table_->clear_address_and_offset();
      total = table_offset() + stub_table_->current_data_size();
    }
    if (size_is_final()) internal_unreachable();
    set_current_data_size(total);
  }
  void do_print_to_mapfile(Map_file_writer*) const override {}

 protected:
  // The offset one past the section's bytes maps too.
  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override {
    if (object != relobj() || shndx != this->shndx() || offset > replaced_size_) return false;
    *output_offset = static_cast<int64_t>(offset);
    return true;
  }

 private:
  std::unique_ptr<Table> stub_table_;
  std::unique_ptr<unsigned char[]> replaced_contents_;
  uint32_t replaced_size_ = 0;
  uint32_t replaced_alignment_ = 0;
};

}  // namespace quarry

#endif
