// Values of local symbols in merged sections: the lookup of an input offset's
// output address, with the cursor over the section's merged ranges that one
// object's relocation pass sets up and releases around itself.
#include "linker/relocs/symbol-value.h"

#include <algorithm>

#include "linker/input/object.h"
#include "linker/output/merge.h"
#include "linker/output/output-data.h"

namespace quarry {

template <int size>
void Merged_local_value<size>::initialize_input_to_output_map(const Relobj* object, unsigned int input_shndx) {
  const Merged_offset_map* merged = object->merged_offset_map();
  const Merged_range_list* list = merged != nullptr ? merged->get_input_merge_map(input_shndx) : nullptr;
  if (list == nullptr) internal_unreachable();
  last_range_start_ = last_range_end_ = 0;
  next_range_ = 0;
  // The data's place in its output section, which the object's own lookup
  // adds to the ranges' offsets.
  const Output_section_data* owner = list->owner();
  const Output_section* os = owner != nullptr ? owner->output_section() : nullptr;
  uint64_t place = 0;
  if (os != nullptr && owner->address_is_set() && os->address_is_set()) place = owner->address() - os->address();
  data_start_ = static_cast<Address>(output_start_ + place);
  ranges_ = list;
}

template <int size>
void Merged_local_value<size>::free_input_to_output_map() {
  ranges_ = nullptr;
  last_range_start_ = last_range_end_ = 0;
  next_range_ = 0;
}

template <int size>
typename Merged_local_value<size>::Address Merged_local_value<size>::merged_value(const Relobj* object,
                                                                                  unsigned int input_shndx,
                                                                                  Address addend) const {
  // An addend that points into the merged data picks the output place of the
  // byte it names. One of the top 256 values of a 32-bit address, or any
  // larger 64-bit value (every negative 64-bit addend), is an offset from the
  // symbol's own place instead, applied after that place is found.
  Address input_offset = symbol_input_value_;
  Address rest = addend;
  if (addend <= 0xfffffeffU) {
    input_offset = static_cast<Address>(input_offset + addend);
    rest = 0;
  }
  if (ranges_ == nullptr)
    return static_cast<Address>(value_from_output_section(object, input_shndx, input_offset) + rest);
  if (input_offset >= last_range_start_ && input_offset < last_range_end_) {
    Address value =
        last_range_discarded_ ? 0 : static_cast<Address>(last_range_value_ + (input_offset - last_range_start_));
    return static_cast<Address>(value + rest);
  }
  // The range after the last one, else the one a search finds, as the
  // object's own lookup finds it: the last range starting at or before the
  // byte, if the byte lies inside it.
  Merged_range_list::Found range;
  if (!ranges_->find_range(static_cast<int64_t>(input_offset), next_range_, &range))
    // Outside every range: the object's lookup reports it.
    return static_cast<Address>(value_from_output_section(object, input_shndx, input_offset) + rest);
  next_range_ = range.next;
  last_range_start_ = static_cast<uint64_t>(range.input_offset);
  last_range_end_ = last_range_start_ + range.length;
  last_range_discarded_ = range.output_offset == -1;
  last_range_value_ = static_cast<Address>(data_start_ + static_cast<uint64_t>(range.output_offset));
  Address value =
      last_range_discarded_ ? 0 : static_cast<Address>(last_range_value_ + (input_offset - last_range_start_));
  return static_cast<Address>(value + rest);
}

template <int size>
typename Merged_local_value<size>::Address Merged_local_value<size>::value_from_output_section(
    const Relobj* object, unsigned int input_shndx, Address input_offset) const {
  int64_t output_offset;
  // Every byte of a merged input section is mapped, so a miss is an addend
  // that points outside the section: damaged input, reported against the
  // object (the link fails; the value is not used).
  if (!lookup_merged_offset(object, input_shndx, input_offset, &output_offset)) {
    object->error(_("relocation refers to offset 0x%llx outside merged section %u"),
                  static_cast<unsigned long long>(input_offset), input_shndx);
    return 0;
  }
  if (output_offset == -1) return 0;
  return static_cast<Address>(output_start_ + output_offset);
}

template <int size>
void Local_merge_maps<size>::add(unsigned int symndx, Merged_local_value<size>* value, const Relobj* object,
                                 unsigned int shndx) {
  std::unique_ptr<Merged_local_value<size>> owned(value);
  if (symndx >= values_.size()) values_.resize(symndx + 1);
  owned->initialize_input_to_output_map(object, shndx);
  values_[symndx] = std::move(owned);
}

template <int size>
void Local_merge_maps<size>::release() {
  for (auto& value : values_)
    if (value != nullptr) value->free_input_to_output_map();
}

template class Merged_local_value<32>;
template class Merged_local_value<64>;
template class Local_merge_maps<32>;
template class Local_merge_maps<64>;

}  // namespace quarry
