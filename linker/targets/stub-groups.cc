// The stub groups of an executable output section: the plan that cuts its
// input sections into groups and picks each group's owner, the owners
// installed in place of their input sections, and an owner's new size
// after a relaxation pass.
#include "linker/targets/stub-groups.h"

namespace quarry {

std::vector<Stub_group_span> plan_stub_groups(const Output_section* os, uint64_t group_size, bool stubs_after) {
  enum class State { outside_group, seeking_owner, past_owner };
  std::vector<Stub_group_span> groups;
  const std::vector<Input_section>& members = os->input_sections();
  State state = State::outside_group;
  size_t first = 0, last = 0, owner = 0;
  uint64_t group_start = 0, owner_end = 0, last_end = 0, off = 0;
  for (size_t k = 0; k < members.size(); ++k) {
    const Input_section& member = members[k];
    const uint64_t begin = trove::align_to(off, member.entry_alignment());
    const uint64_t end = begin + member.entry_final_size();
    off = end;
    if (state == State::seeking_owner && end - group_start >= group_size) {
      if (stubs_after) {
        groups.push_back({first, last, last});
        state = State::outside_group;
      } else {
        owner = last;
        owner_end = last_end;
        state = State::past_owner;
      }
    } else if (state == State::past_owner && end - owner_end >= group_size) {
      groups.push_back({first, last, owner});
      state = State::outside_group;
    }
    if (!(member.is_input_section() || member.is_relaxed()) || member.entry_final_size() == 0) continue;
    if (state == State::outside_group) {
      state = State::seeking_owner;
      first = k;
      group_start = begin;
    }
    last = k;
    last_end = end;
  }
  if (state == State::seeking_owner) groups.push_back({first, last, last});
  if (state == State::past_owner) groups.push_back({first, last, owner});
  return groups;
}

void install_stub_owners(Output_section* os, const std::vector<Output_relaxed_input_section*>& owners) {
  if (owners.empty()) return;
  os->convert_input_sections_to_relaxed_sections(owners);
  for (Output_relaxed_input_section* section : owners) {
    section->relobj()->do_set_section_offset(section->shndx(), ~uint64_t{0});
    // The table is written with the output sections; the object's
    // relocation patches it afterwards.
    section->relobj()->set_relocs_must_follow_section_writes();
  }
}

void regrow_stub_owner(Output_section_data* owner) {
  const uint64_t address = owner->address();
  const int64_t offset = owner->offset();
  owner->clear_address_and_offset();
  owner->set_address(address);
  owner->set_file_offset(offset);
  if (!owner->size_is_final()) owner->set_final_data_size();
}

}  // namespace quarry
