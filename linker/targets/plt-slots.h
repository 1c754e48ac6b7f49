// The entry numbering of the System V PLTs whose entries each jump through
// a word of their own: after the first entry come the ordinary entries, each
// with its .got.plt word after the RESERVED_WORDS the dynamic linker owns,
// then the IRELATIVE entries, each with its word of the IRELATIVE area,
// which follows .got.plt: the words of all entries are one run. An IRELATIVE
// entry's recorded PLT offset counts from the end of the ordinary entries,
// because ordinary entries are still being added while IFUNC symbols get
// theirs. WORD is the bytes of a .got.plt word.
#ifndef LINKER_TARGETS_PLT_SLOTS_H
#define LINKER_TARGETS_PLT_SLOTS_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"

namespace quarry {

template <unsigned int word, unsigned int reserved_words>
class Plt_slots {
 public:
  explicit Plt_slots(unsigned int entry_size) : entry_size_(entry_size) {}

  struct Slot {
    unsigned int plt_offset;
    uint64_t got_offset;
  };

  // An ordinary entry; GOT_PLT (.got.plt) grows by its word.
  Slot add_jump_slot(Output_section_data_build* got_plt) {
    const Slot slot{(count_ + 1) * entry_size_, uint64_t{count_ + reserved_words} * word};
    internal_assert(slot.got_offset == got_plt->current_data_size());
    ++count_;
    got_plt->set_current_data_size(slot.got_offset + word);
    return slot;
  }
  // An IRELATIVE entry; GOT_IRELATIVE grows by its word.
  Slot add_irelative(Output_section_data_build* got_irelative) {
    const Slot slot{irelative_count_ * entry_size_, uint64_t{irelative_count_} * word};
    internal_assert(slot.got_offset == got_irelative->current_data_size());
    ++irelative_count_;
    got_irelative->set_current_data_size(slot.got_offset + word);
    return slot;
  }
  // An incremental update takes over COUNT ordinary entries at once.
  void set_count_for_update(unsigned int count) {
    internal_assert(count_ == 0 && irelative_count_ == 0);
    count_ = count;
  }

  // Where the IRELATIVE entries start, from the PLT's start.
  uint64_t irelative_start() const { return uint64_t{count_ + 1} * entry_size_; }
  // The address of the IRELATIVE entry of OBJECT's local IFUNC symbol
  // LOCAL_INDEX, in a PLT at PLT_ADDRESS.
  template <int size, bool big_endian = false>
  uint64_t local_address(uint64_t plt_address, const Relobj* object, unsigned int local_index) const {
    auto* sized = dynamic_cast<const Sized_relobj_file<size, big_endian>*>(object);
    internal_assert(sized != nullptr);
    return plt_address + irelative_start() + sized->local_plt_offset(local_index);
  }
  // PLT0 and every entry.
  uint64_t entries_size() const { return uint64_t{count_ + irelative_count_ + 1} * entry_size_; }
  // Whether the .got.plt and IRELATIVE sizes are the entries' words.
  bool words_match(uint64_t got_plt_size, uint64_t irelative_size) const {
    return got_plt_size == uint64_t{count_ + reserved_words} * word &&
           irelative_size == uint64_t{irelative_count_} * word;
  }
  // One view over GOT_PLT (.got.plt) and GOT_IRELATIVE, the IRELATIVE
  // words right behind it, as the entries' word numbering assumes; LENGTH
  // gets its size.
  unsigned char* map_words(Output_image_file* output, const Output_data* got_plt, const Output_data* got_irelative,
                           uint64_t* length) const {
    const uint64_t got_plt_size = got_plt->data_size();
    const uint64_t irelative_size = got_irelative->data_size();
    // One view covers both: IRELATIVE entry words follow the jump-slot
    // words, as the entries' word numbering assumes. An empty area has no
    // words to follow (an update places it anywhere in its kept section).
    if ((irelative_size != 0 && got_irelative->offset() != got_plt->offset() + static_cast<int64_t>(got_plt_size)) ||
        !words_match(got_plt_size, irelative_size))
      internal_unreachable();
    *length = got_plt_size + irelative_size;
    return output->get_output_view(got_plt->offset(), static_cast<int64_t>(*length));
  }

  unsigned int count() const { return count_; }
  unsigned int irelative_count() const { return irelative_count_; }
  unsigned int total() const { return count_ + irelative_count_; }
  unsigned int entry_size() const { return entry_size_; }

 private:
  unsigned int entry_size_;
  unsigned int count_ = 0;
  unsigned int irelative_count_ = 0;
};

}  // namespace quarry

#endif  // LINKER_TARGETS_PLT_SLOTS_H
