// The cut of PowerPC executable output sections into stub groups. Pieces
// come in address order: input sections, or a whole .init or .fini output
// section, whose pieces run into each other. A group spans at most the
// group size up to its owner, behind which its stubs go; unless stubs must
// always follow their group, pieces after the owner join while they lie
// within the size behind it. A piece with 14-bit conditional branches
// limits its group to 1/1024 of the size, what those reach.
#ifndef LINKER_TARGETS_POWERPC_RELAX_POWERPC_H
#define LINKER_TARGETS_POWERPC_RELAX_POWERPC_H

#include <cstdint>

namespace quarry {

class Output_section;

namespace powerpc {

// One grouping. can_add says whether the piece at [START, START + SIZE)
// of OS still belongs to the current group (false: it starts the next);
// owner_moved, whether that piece became the group's owner.
class Stub_grouper {
 public:
  enum class State { no_group, before_stubs, after_stubs };

  Stub_grouper(uint32_t full_group_size, bool stubs_always_after, bool suppress_size_warning, bool multi_section)
      : full_group_size_(full_group_size),
        stubs_always_after_(stubs_always_after),
        suppress_size_warning_(suppress_size_warning),
        multi_section_(multi_section) {}

  bool can_add(const Output_section* os, uint64_t start, uint64_t size, bool whole, bool has14, const char* object_name,
               const char* section_name);
  // Whether the last piece accepted became the owner.
  bool owner_moved() const { return owner_moved_; }

 private:
  uint32_t full_group_size_;
  bool stubs_always_after_;
  bool suppress_size_warning_;
  bool multi_section_;
  State state_ = State::no_group;
  uint32_t group_size_ = 0;
  uint64_t group_start_ = 0;
  const Output_section* owner_section_ = nullptr;
  bool owner_moved_ = false;
};

}  // namespace powerpc

}  // namespace quarry

#endif
