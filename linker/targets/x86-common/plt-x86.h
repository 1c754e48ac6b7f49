// The entry numbering both x86 PLTs keep. After PLT0 come the ordinary
// entries, each jumping through its .got.plt word after the three reserved
// ones, then the IRELATIVE entries, each jumping through its word of the
// IRELATIVE area, which follows .got.plt: the words of all entries are one
// run. An IRELATIVE entry's recorded PLT offset counts from the end of the
// ordinary entries, because ordinary entries are still being added while
// IFUNC symbols get theirs. WORD is 4 for i386 and 8 for x86-64 and x32.
#ifndef LINKER_TARGETS_X86_COMMON_PLT_X86_H
#define LINKER_TARGETS_X86_COMMON_PLT_X86_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/output/output-data.h"

namespace quarry {

template <unsigned int word>
class X86_plt_slots {
 public:
  static constexpr unsigned int reserved_words = 3;

  explicit X86_plt_slots(unsigned int entry_size) : entry_size_(entry_size) {}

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
  // PLT0 and every entry.
  uint64_t entries_size() const { return uint64_t{count_ + irelative_count_ + 1} * entry_size_; }
  // Whether the .got.plt and IRELATIVE sizes are the entries' words.
  bool words_match(uint64_t got_plt_size, uint64_t irelative_size) const {
    return got_plt_size == uint64_t{count_ + reserved_words} * word &&
           irelative_size == uint64_t{irelative_count_} * word;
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

#endif
