// The pool of unique strings behind every string table the linker writes:
// one canonical copy per distinct string, a small integer key for each, and,
// once the table is closed, its offset in the finished ELF string table.
#ifndef LINKER_SYMBOLS_STRING_POOL_H
#define LINKER_SYMBOLS_STRING_POOL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/worker-team.h"
#include "linker/base/zeroed-array.h"
#include "utility/check.h"

namespace quarry {

class Output_image_file;

// The 1-based ordinal of a distinct string in the order of first addition;
// 0 is never a key, so a zeroed field means "no string".
using Strtab_key = size_t;

// Char is char, uint16_t or uint32_t. Lengths are in characters; sizes and
// offsets in the finished table are in bytes.
template <typename Char>
class Strtab_pool {
 public:
  using String = std::basic_string<Char>;

  // ALIGNMENT applies to every string start in the finished table; 0 and 1
  // mean none.
  explicit Strtab_pool(uint64_t alignment = 1);
  ~Strtab_pool();
  Strtab_pool(const Strtab_pool&) = delete;
  Strtab_pool& operator=(const Strtab_pool&) = delete;

  void set_no_zero_null();
  void set_suffix_sharing() { suffix_sharing_ = true; }
  bool suffix_sharing() const { return suffix_sharing_; }

  // Makes room for N further strings so that adding them neither rehashes
  // nor grows the offset table.
  void reserve_capacity(uint32_t n);
  // Only the offset table's room: for a count that is a guess, whose
  // unused part then costs address space alone. The map grows as strings
  // come, since its slots are spread over all of it by the hash.
  void reserve_offsets(uint32_t n);

  // Returns the pool's canonical pointer. Without COPY the caller's text is
  // kept and must outlive the pool (names that point into mapped inputs).
  const Char* add_with_length(const Char* text, size_t length, bool copy, Strtab_key* key);
  // The same with HASH already computed by string_hash over the text.
  const Char* add_with_hash(const Char* text, size_t length, uint64_t hash, bool copy, Strtab_key* key);
  // Starts loading the slot where a string of HASH would go, ahead of an
  // add of it; the map must not grow in between.
  void prefetch_slot(uint64_t hash) const {
    if (!buckets_.empty()) __builtin_prefetch(&buckets_[hash & (buckets_.size() - 1)]);
  }
  // Once that slot is loaded (a prefetch_slot some adds before), starts
  // loading the text of the string found there, which the add of an equal
  // string compares with its own: pooled texts lie in other inputs' names.
  void prefetch_text(uint64_t hash) const {
    if (buckets_.empty()) return;
    const Entry& e = buckets_[hash & (buckets_.size() - 1)];
    if (e.key != 0 && e.hash == hash) __builtin_prefetch(e.text);
  }
  // For a caller that has found the distinct strings itself: the map is
  // made big enough for MINIMUM_ENTRIES in all, as a run of
  // reserve_capacity calls would have made it.
  // A map made here from nothing is not populated up front: the pages of
  // its slots are first touched by add_new_strings, on all of its threads.
  void reserve_map(size_t minimum_entries) { grow_map(minimum_entries, false); }
  // A string for add_new_strings: LENGTH characters at BYTES, which need
  // not be aligned for Char.
  struct New_string {
    const void* bytes;
    size_t length;
    uint64_t hash;  // by string_hash
  };
  // Adds COUNT strings that are distinct and not yet in the pool, always
  // copied, without looking for them. Their keys, offsets and storage
  // blocks are those of adding them one by one in this order; the copying
  // and the filling of the map are spread over TEAM. Each string's BYTES
  // then points at its copy in the pool.
  void add_new_strings(New_string* strings, size_t count, Worker_team* team);
  // Adds COUNT strings as add_with_hash without COPY would one by one in
  // this order (the texts, aligned for Char, must outlive the pool): those
  // already pooled or met earlier in the list are found, the others get
  // the keys and offsets of that order. The map is made big enough for
  // all of them first, as reserve_capacity would; the looking up and the
  // filling of the map are spread over TEAM. With KEYS, each string's key
  // (which fits in 32 bits) goes to its slot there.
  void add_strings_in_place(const New_string* strings, size_t count, Worker_team* team, uint32_t* keys = nullptr);
  // Whether add_strings_in_place would fill the map on a team of THREADS
  // for COUNT more strings; otherwise it adds them one by one.
  bool adds_in_place_together(size_t count, unsigned threads) const;
  const Char* add_c_string(const Char* text, bool copy, Strtab_key* key) {
    return add_with_length(text, string_length(text), copy, key);
  }
  const Char* add(const String& text, bool copy, Strtab_key* key) {
    return add_with_length(text.data(), text.size(), copy, key);
  }

  // Null when the string was never added; never adds.
  const Char* find_pooled_string(const Char* text, size_t length, Strtab_key* key) const;
  // The same with HASH already computed by string_hash over the text.
  const Char* find_with_hash(const Char* text, size_t length, uint64_t hash, Strtab_key* key) const;
  const Char* find_pooled_string(const Char* text, Strtab_key* key) const {
    return find_pooled_string(text, string_length(text), key);
  }
  const Char* find_pooled_string(const String& text, Strtab_key* key) const {
    return find_pooled_string(text.data(), text.size(), key);
  }

  off_t get_offset_with_length(const Char* text, size_t length) const;
  off_t get_string_offset(const Char* text) const { return get_offset_with_length(text, string_length(text)); }
  off_t get_offset(const String& text) const { return get_offset_with_length(text.data(), text.size()); }
  // Inline: the merged sections ask it once for every input string.
  off_t get_offset_from_key(Strtab_key key) const {
    if (key == 0 || key > key_count_) internal_unreachable();
    return offset_slot(key);
  }
  off_t get_strtab_size() const;

  // Closes the table; later calls do nothing.
  void assign_string_offsets();
  // With a TEAM, the strings are copied in parts at once. With
  // ONLY_CHANGES a string is stored only where the buffer holds other bytes.
  void write_to_buffer(unsigned char* buffer, size_t buffer_size, Worker_team* team = nullptr,
                       bool only_changes = false) const;
  // Into an update's image, only what differs from the previous output.
  void write(Output_image_file* output, off_t offset, Worker_team* team = nullptr) const;

  void clear_pool();
  // For a pool that is never written as a table, once nothing looks a
  // string up or adds one: its map and offsets go, its strings stay where
  // they are. A later find or add is an internal error.
  void release_lookup();
  void print_pool_statistics(const char* pool_name) const;

  size_t string_count() const { return key_count_; }
  size_t bucket_count() const { return buckets_.size(); }
  size_t block_count() const { return blocks_.size(); }

  // The hash kept with every string: XXH3 (64 bits) over the string's
  // bytes in memory order. Every bit of it is well mixed, and it takes
  // many bytes a step; nothing written depends on its value.
  static uint64_t string_hash(const Char* text, size_t length);
  static size_t string_length(const Char* text);

 private:
  // One slot of the open-addressing map. A string is hashed once, when it
  // is added; lookups compare the stored hash before any byte.
  // 24 bytes: lengths and keys are kept in 32 bits, which every string
  // added is checked to fit.
  struct Entry {
    const Char* text;
    uint64_t hash;
    uint32_t length;
    uint32_t key;  // 0 for an empty slot
  };
  static constexpr size_t entry_limit = 0xffffffffu;

  // One storage block: its room and how much of it is used. The room is
  // an allocation of its own, or a part of one shared by the blocks that
  // add_new_strings made together.
  struct Stringdata {
    unsigned char* bytes;
    size_t used;
    size_t available;
  };
  static constexpr size_t no_block = static_cast<size_t>(-1);

  static constexpr size_t block_room = 1000;
  static constexpr size_t chunk_bits = 13;
  static constexpr size_t chunk_entries = size_t{1} << chunk_bits;

  size_t find_slot(const Char* text, size_t length, uint64_t hash) const;
  // The size the map grows to for ENTRIES in all.
  size_t map_capacity_for(size_t entries) const;
  // A map made from nothing is populated up front unless POPULATE is false.
  void grow_map(size_t minimum_entries, bool populate = true);
  // Makes the offset chunks for keys up to WANTED.
  void make_offset_chunks(size_t wanted);
  // The offset that a new string of LENGTH characters gets, advancing
  // NEXT_OFFSET as appending it would.
  off_t next_string_offset(size_t length, off_t* next_offset) const;
  void append_offset(size_t length);
  // The copy of a new string in the pool's storage; a closed pool takes no
  // more strings.
  const Char* add_string(const Char* text, size_t length);
  // The block a copy of BYTES would go to, made if needed with no room yet
  // when ALLOCATE is false.
  size_t block_for(size_t bytes, bool allocate);
  int64_t& offset_slot(Strtab_key key);
  int64_t offset_slot(Strtab_key key) const {
    return offset_chunks_[(key - 1) >> chunk_bits][(key - 1) & (chunk_entries - 1)];
  }

  Zeroed_array<Entry> buckets_;
  size_t entry_count_ = 0;
  // Each chunk holds chunk_entries offsets; its slots are written as keys
  // are handed out, and a chunk never moves once made.
  std::vector<std::unique_ptr<int64_t[]>> offset_chunks_;
  size_t key_count_ = 0;
  std::vector<Stringdata> blocks_;
  std::vector<void*> allocations_;  // behind the blocks' rooms
  size_t filling_ = no_block;       // the index of the block short strings go to
  off_t strtab_size_ = 0;
  bool zero_null_ = true;
  bool suffix_sharing_ = false;
  bool lookup_released_ = false;
  off_t next_offset_;
  uint64_t alignment_;
};

extern template class Strtab_pool<char>;
extern template class Strtab_pool<uint16_t>;
extern template class Strtab_pool<uint32_t>;

}  // namespace quarry

#endif
