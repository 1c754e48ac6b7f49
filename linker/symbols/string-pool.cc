// The string pool: hashing, storage blocks, the provisional and the final
// offsets, suffix sharing and the written table.
#include "linker/symbols/string-pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "linker/base/changed-bytes.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The lists by range that the map's parallel fills go by: IN_RANGE holds,
// per part of a list of strings and per range of slots, how many of the
// part's strings go to the range; it is turned into where the first of
// them goes in the list ordered by range and then by part, and
// RANGE_START (RANGES + 1 entries) into where each range starts.
void place_parts_by_range(std::vector<uint32_t>& in_range, size_t parts, size_t ranges,
                          std::vector<uint32_t>& range_start) {
  uint32_t at = 0;
  for (size_t r = 0; r < ranges; ++r) {
    range_start[r] = at;
    for (size_t p = 0; p < parts; ++p) {
      const uint32_t n = in_range[p * ranges + r];
      in_range[p * ranges + r] = at;
      at += n;
    }
  }
  range_start[ranges] = at;
}

}  // namespace

template <typename Char>
Strtab_pool<Char>::Strtab_pool(uint64_t alignment) : next_offset_(sizeof(Char)), alignment_(alignment) {
  // Sorting every string by its tail costs a pass over the whole pool, so
  // only -O2 and above pay for the smaller table. A suffix can only be
  // shared when the shorter string would start at an aligned place, which
  // the tail of a longer string guarantees only for character alignment.
  if (link_params->options_valid() && link_params->options().optimize() > 1 && alignment <= sizeof(Char))
    suffix_sharing_ = true;
}

template <typename Char>
Strtab_pool<Char>::~Strtab_pool() {
  clear_pool();
}

template <typename Char>
size_t Strtab_pool<Char>::string_length(const Char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename Char>
uint64_t Strtab_pool<Char>::string_hash(const Char* text, size_t length) {
  return XXH3_64bits(text, length * sizeof(Char));
}

template <typename Char>
void Strtab_pool<Char>::set_no_zero_null() {
  internal_assert(key_count_ == 0 && next_offset_ == static_cast<off_t>(sizeof(Char)));
  zero_null_ = false;
  next_offset_ = 0;
}

template <typename Char>
size_t Strtab_pool<Char>::find_slot(const Char* text, size_t length, uint64_t hash) const {
  // Linear probing over a power-of-two table that is never more than three
  // quarters full, so an empty slot always ends the walk.
  const size_t mask = buckets_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& e = buckets_[i];
    if (e.key == 0) return i;
    if (e.hash == hash && e.length == length && (e.text == text || memcmp(e.text, text, length * sizeof(Char)) == 0))
      return i;
  }
}

template <typename Char>
void Strtab_pool<Char>::grow_map(size_t minimum_entries, bool populate) {
  const size_t capacity = map_capacity_for(minimum_entries);
  if (capacity == buckets_.size()) return;
  Zeroed_array<Entry> old;
  old.swap(buckets_);
  // A large map's pages are made present by helpers, side by side: the
  // adding that outgrew the map waits for them, and on its own thread the
  // kernel's clearing of tens of megabytes held the ordered adding of
  // symbols up for longer than moving the strings over.
  const size_t stripes =
      (capacity * sizeof(Entry) + Zeroed_array<Entry>::populate_stripe - 1) / Zeroed_array<Entry>::populate_stripe;
  Worker_team team(populate ? static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), stripes))
                            : 1);
  const bool spread = populate && Zeroed_array<Entry>::spreads(capacity, &team);
  buckets_.reset(capacity, populate && !spread);
  if (spread) buckets_.populate_side_by_side(&team);
  if (old.empty()) return;
  // The strings moved are distinct, so each needs only the first empty slot
  // from its home, with no comparing. Walking the old table in order from
  // an empty slot (no run of probes crosses it) keeps the writes into the
  // new one in two ascending streams, one per half, rather than scattered.
  const size_t old_mask = old.size() - 1;
  const size_t mask = capacity - 1;
  size_t start = 0;
  while (old[start].key != 0) ++start;  // at most three quarters are full
  for (size_t n = 0, i = start; n < old.size(); ++n, i = (i + 1) & old_mask) {
    const Entry& e = old[i];
    if (e.key == 0) continue;
    size_t slot = e.hash & mask;
    while (buckets_[slot].key != 0) slot = (slot + 1) & mask;
    buckets_[slot] = e;
  }
  // Handing a large map's pages back costs the kernel about as much as
  // making them: a thread of its own does it, while the adding goes on.
  if (Zeroed_array<Entry>::spreads(old.size(), &team)) {
    std::thread unmap;
    if (start_thread(&unmap, [old = std::move(old)]() mutable { old.clear(); })) unmap.detach();
  }
}

template <typename Char>
void Strtab_pool<Char>::reserve_capacity(uint32_t n) {
  reserve_offsets(n);
  grow_map(entry_count_ + n);
}

template <typename Char>
void Strtab_pool<Char>::reserve_offsets(uint32_t n) {
  make_offset_chunks(key_count_ + n);
}

template <typename Char>
void Strtab_pool<Char>::make_offset_chunks(size_t wanted) {
  // The chunks' memory is only touched as their slots are written.
  const size_t chunks = wanted / chunk_entries + (wanted % chunk_entries != 0);
  while (offset_chunks_.size() < chunks) {
    int64_t* chunk = new (std::nothrow) int64_t[chunk_entries];
    if (chunk == nullptr) report_out_of_memory();
    offset_chunks_.emplace_back(chunk);
  }
}

template <typename Char>
int64_t& Strtab_pool<Char>::offset_slot(Strtab_key key) {
  return offset_chunks_[(key - 1) >> chunk_bits][(key - 1) & (chunk_entries - 1)];
}

template <typename Char>
off_t Strtab_pool<Char>::next_string_offset(size_t length, off_t* next_offset) const {
  // The leading null of the table is the empty string.
  if (zero_null_ && length == 0) return 0;
  off_t offset = *next_offset;
  offset = static_cast<off_t>(trove::align_to(static_cast<uint64_t>(offset), alignment_));
  *next_offset = offset + static_cast<off_t>((length + 1) * sizeof(Char));
  return offset;
}

template <typename Char>
void Strtab_pool<Char>::append_offset(size_t length) {
  const off_t offset = next_string_offset(length, &next_offset_);
  // Chunks are never reallocated once made, so a key's slot never moves.
  const size_t chunk = key_count_ >> chunk_bits;
  if (chunk >= offset_chunks_.size()) make_offset_chunks(key_count_ + 1);
  if (chunk >= offset_chunks_.size()) internal_unreachable();
  offset_chunks_[chunk][key_count_ & (chunk_entries - 1)] = offset;
  ++key_count_;
}

template <typename Char>
size_t Strtab_pool<Char>::block_for(size_t bytes, bool allocate) {
  auto make_block = [this, allocate](size_t room) {
    unsigned char* memory = nullptr;
    if (allocate) {
      memory = static_cast<unsigned char*>(malloc(room));
      if (memory == nullptr) report_out_of_memory();
      allocations_.push_back(memory);
    }
    blocks_.push_back(Stringdata{memory, 0, room});
    return blocks_.size() - 1;
  };
  if (bytes > block_room) {
    // A long string gets a block of its own and leaves the block being
    // filled as it is, so the next short string still packs into it.
    return make_block(bytes);
  }
  if (filling_ != no_block && blocks_[filling_].available - blocks_[filling_].used >= bytes) return filling_;
  filling_ = make_block(block_room);
  return filling_;
}

template <typename Char>
const Char* Strtab_pool<Char>::add_string(const Char* text, size_t length) {
  if (strtab_size_ != 0) internal_unreachable();
  const size_t bytes = (length + 1) * sizeof(Char);
  Stringdata& block = blocks_[block_for(bytes, true)];
  unsigned char* place = block.bytes + block.used;
  memcpy(place, text, length * sizeof(Char));
  memset(place + length * sizeof(Char), 0, sizeof(Char));
  block.used += bytes;
  return reinterpret_cast<const Char*>(place);
}

template <typename Char>
void Strtab_pool<Char>::add_new_strings(New_string* strings, size_t count, Worker_team* team) {
  if (count == 0) return;
  if (strtab_size_ != 0 || lookup_released_) internal_unreachable();
  const Strtab_key first_key = key_count_ + 1;
  if (count >= entry_limit - key_count_) internal_unreachable();
  grow_map(entry_count_ + count, false);
  make_offset_chunks(key_count_ + count);
  const size_t capacity = buckets_.size(), mask = capacity - 1;
  // The copies are made in parts at once for a few thousand strings
  // already: each copy reads its string where it was found, in an input
  // far from the others' and seldom still in the cache. Only a large map is
  // filled in parts too.
  const bool copy_together = count >= 4096 && team->size() > 1 && count < 0xffffffffu;
  const bool together = copy_together && capacity >= (size_t{1} << 16);

  // The map is filled in ranges of slots at once: a string goes into the
  // range of its home slot when there is an empty slot after it there;
  // the rest are placed afterwards, as adding would, probing from home
  // across the ranges. Every slot between a string's home and its own is
  // then full, which is all a lookup needs.
  constexpr unsigned range_bits = 6;
  constexpr size_t ranges = size_t{1} << range_bits;
  const unsigned shift = together ? static_cast<unsigned>(__builtin_ctzll(capacity)) - range_bits : 0;
  auto range_of = [&](uint64_t hash) { return (hash & mask) >> shift; };

  // One pass makes the blocks that copying one by one would have filled,
  // with their final use, and notes where each part of the list starts:
  // the next block to make, the block being filled and its use, and the
  // next offset. Each part then replays the same choices for its own
  // strings on its own thread, placing their copies and offsets. The new
  // blocks get their room in one allocation once its size is known, so
  // that only the copying touches it.
  const size_t parts = copy_together ? 64 : 1;
  struct Part_start {
    size_t new_block;
    size_t filling;
    size_t filling_used;
    off_t next_offset;
  };
  std::vector<Part_start> starts(parts);
  // Per part and range: how many of the part's strings go to the range,
  // then where in the list by range the first of them goes.
  std::vector<uint32_t> in_range(together ? parts * ranges : 0, 0);
  for (size_t p = 0; p < parts; ++p) {
    starts[p] = Part_start{blocks_.size(), filling_, filling_ == no_block ? 0 : blocks_[filling_].used, next_offset_};
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      if (strings[i].length >= entry_limit) internal_unreachable();
      const size_t bytes = (strings[i].length + 1) * sizeof(Char);
      blocks_[block_for(bytes, false)].used += bytes;
      next_string_offset(strings[i].length, &next_offset_);
      if (together) ++in_range[p * ranges + range_of(strings[i].hash)];
    }
  }
  key_count_ += count;
  // A new block other than the one being filled takes no more strings:
  // its room is what it holds. Each part's new blocks get theirs in one
  // allocation, made on the thread that then copies into them (where
  // memory that thread has handed back may be reused); every room is a
  // whole number of characters, so each block stays aligned for Char.
  const size_t first_allocation = allocations_.size();
  allocations_.resize(first_allocation + parts, nullptr);
  auto make_room = [&](size_t p) {
    const size_t first = starts[p].new_block;
    const size_t last = p + 1 < parts ? starts[p + 1].new_block : blocks_.size();
    size_t room = 0;
    for (size_t b = first; b < last; ++b) room += b == filling_ ? blocks_[b].available : blocks_[b].used;
    if (room == 0) return;
    unsigned char* memory = static_cast<unsigned char*>(malloc(room));
    if (memory == nullptr) report_out_of_memory();
    allocations_[first_allocation + p] = memory;
    for (size_t b = first; b < last; ++b) {
      blocks_[b].bytes = memory;
      memory += b == filling_ ? blocks_[b].available : blocks_[b].used;
    }
  };
  std::vector<uint32_t> range_start(together ? ranges + 1 : 0, 0);
  if (together) place_parts_by_range(in_range, parts, ranges, range_start);
  // The strings listed by range, in their order within each.
  std::unique_ptr<uint32_t[]> by_range(together ? new uint32_t[count] : nullptr);

  auto copy_part = [&](size_t p) {
    size_t next_block = starts[p].new_block, filling = starts[p].filling;
    size_t used = starts[p].filling_used;
    off_t next_offset = starts[p].next_offset;
    uint32_t* at = together ? &in_range[p * ranges] : nullptr;
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      const size_t length = strings[i].length, bytes = (length + 1) * sizeof(Char);
      unsigned char* place;
      if (bytes > block_room) {
        place = blocks_[next_block++].bytes;
      } else if (filling != no_block && blocks_[filling].available - used >= bytes) {
        place = blocks_[filling].bytes + used;
        used += bytes;
      } else {
        filling = next_block++;
        place = blocks_[filling].bytes;
        used = bytes;
      }
      memcpy(place, strings[i].bytes, length * sizeof(Char));
      memset(place + length * sizeof(Char), 0, sizeof(Char));
      strings[i].bytes = place;
      offset_slot(first_key + i) = next_string_offset(length, &next_offset);
      if (together) by_range[at[range_of(strings[i].hash)]++] = static_cast<uint32_t>(i);
    }
  };
  auto entry = [&](size_t i) {
    return Entry{static_cast<const Char*>(strings[i].bytes), strings[i].hash, static_cast<uint32_t>(strings[i].length),
                 static_cast<uint32_t>(first_key + i)};
  };
  auto place_in_map = [&](const Entry& e) {
    size_t slot = e.hash & mask;
    while (buckets_[slot].key != 0) slot = (slot + 1) & mask;
    buckets_[slot] = e;
  };
  auto place_all = [&] {
    for (size_t i = 0; i < count; ++i) {
      if (i + 8 < count) prefetch_slot(strings[i + 8].hash);
      place_in_map(entry(i));
    }
    entry_count_ += count;
  };
  if (!copy_together) {
    // A map that reserve_map left unpopulated is filled on this thread.
    if (entry_count_ == 0) buckets_.populate();
    make_room(0);
    copy_part(0);
    place_all();
    return;
  }
  // A part may go on filling the last block of the part before it, so
  // all rooms are made before any copying; a map filled on this thread
  // is populated meanwhile, as one more part.
  team->for_each_index(parts + 1, [&](size_t p) {
    if (p < parts)
      make_room(p);
    else if (!together && entry_count_ == 0)
      buckets_.populate();
  });
  team->for_each_index(parts, copy_part);
  if (!together) {
    place_all();
    return;
  }
  std::vector<std::vector<Entry>> left(ranges);
  Entry* const map = buckets_.begin();
  const size_t page_entries = std::max<size_t>(4096 / sizeof(Entry), 1);
  const bool was_empty = entry_count_ == 0;
  team->for_each_index(ranges, [&](size_t r) {
    const size_t end = (r + 1) << shift;
    // A fresh page of the map that is read before it is written is first
    // the shared zero page, and the write then costs a copy and a flush of
    // every thread's view of it: in a map that was empty, each page of the
    // range is written first.
    if (was_empty)
      for (size_t slot = r << shift; slot < end; slot += page_entries)
        *static_cast<volatile uint32_t*>(&map[slot].key) = 0;
    for (uint32_t j = range_start[r]; j < range_start[r + 1]; ++j) {
      const uint32_t i = by_range[j];
      size_t slot = strings[i].hash & mask;
      while (slot < end && map[slot].key != 0) ++slot;
      if (slot == end)
        left[r].push_back(entry(i));
      else
        map[slot] = entry(i);
    }
  });
  for (const std::vector<Entry>& rest : left)
    for (const Entry& e : rest) place_in_map(e);
  entry_count_ += count;
}

template <typename Char>
size_t Strtab_pool<Char>::map_capacity_for(size_t entries) const {
  size_t capacity = buckets_.empty() ? 16 : buckets_.size();
  while (capacity / 4 * 3 < entries) capacity *= 2;
  return capacity;
}

template <typename Char>
bool Strtab_pool<Char>::adds_in_place_together(size_t count, unsigned threads) const {
  const size_t capacity = map_capacity_for(entry_count_ + count);
  return threads > 1 && count >= 4096 && capacity >= (size_t{1} << 16) && capacity <= (size_t{1} << 31);
}

template <typename Char>
void Strtab_pool<Char>::add_strings_in_place(const New_string* strings, size_t count, Worker_team* team,
                                             uint32_t* keys) {
  internal_check_function();
  if (count == 0) return;
  if (lookup_released_ || count >= entry_limit) internal_unreachable();
  make_offset_chunks(key_count_ + count);
  const size_t capacity = map_capacity_for(entry_count_ + count);
  auto text_of = [strings](size_t i) { return static_cast<const Char*>(strings[i].bytes); };
  if (!adds_in_place_together(count, team != nullptr ? team->size() : 1)) {
    grow_map(entry_count_ + count);
    for (size_t i = 0; i < count; ++i) {
      if (i + 8 < count) prefetch_slot(strings[i + 8].hash);
      Strtab_key key = 0;
      add_with_hash(text_of(i), strings[i].length, strings[i].hash, false, &key);
      if (keys != nullptr) keys[i] = static_cast<uint32_t>(key);
    }
    return;
  }

  // The map is filled in ranges of slots at once, as add_new_strings
  // fills it, each string looked up in its range as it goes in: a string
  // equal to one already pooled or to an earlier one in the list has the
  // same home, so it meets that string on its walk from there, or finds
  // its range full up to the end as the other did and is left, with it,
  // to the walk across the ranges that follows in the order of the list.
  constexpr unsigned range_bits = 6;
  constexpr size_t ranges = size_t{1} << range_bits;
  const size_t mask = capacity - 1;
  const unsigned shift = static_cast<unsigned>(__builtin_ctzll(capacity)) - range_bits;
  auto range_of = [&](uint64_t hash) { return (hash & mask) >> shift; };
  if (capacity != buckets_.size()) {
    // A new map's pages are first touched on the team, each range's by
    // one thread; the strings pooled so far move in before any is looked
    // up, each to the first empty slot from its home.
    Zeroed_array<Entry> old;
    old.swap(buckets_);
    buckets_.reset(capacity, false);
    Entry* const fresh = buckets_.begin();
    const size_t page_entries = std::max<size_t>(4096 / sizeof(Entry), 1);
    team->for_each_index(ranges, [&](size_t r) {
      for (size_t slot = r << shift, end = (r + 1) << shift; slot < end; slot += page_entries)
        *static_cast<volatile uint32_t*>(&fresh[slot].key) = 0;
    });
    for (const Entry& e : old) {
      if (e.key == 0) continue;
      size_t slot = e.hash & mask;
      while (fresh[slot].key != 0) slot = (slot + 1) & mask;
      fresh[slot] = e;
    }
  }
  Entry* const map = buckets_.begin();

  // The list by range, in its order within each: per part of the list and
  // range, how many of the part's strings go there, then where the first
  // of them goes.
  constexpr size_t parts = 64;
  std::vector<uint32_t> in_range(parts * ranges, 0);
  team->for_each_index(parts, [&](size_t p) {
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      if (strings[i].length >= entry_limit) internal_unreachable_in();
      ++in_range[p * ranges + range_of(strings[i].hash)];
    }
  });
  std::vector<uint32_t> range_start(ranges + 1, 0);
  place_parts_by_range(in_range, parts, ranges, range_start);
  // Each string's place in that list too, kept in the list's order.
  // These lists, like the one of slots below, are mappings of their own,
  // handed back whole when the adding is done rather than left in the
  // allocator.
  Zeroed_array<uint32_t> by_range, place_in_range;
  by_range.reset(count, false);
  place_in_range.reset(count, false);
  team->for_each_index(parts, [&](size_t p) {
    uint32_t* next = &in_range[p * ranges];
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      const uint32_t j = next[range_of(strings[i].hash)]++;
      by_range[j] = static_cast<uint32_t>(i);
      place_in_range[i] = j;
    }
  });

  // The slot of each string placed, in the list by range (so that each
  // range's thread writes a run of its own); a string found is not placed,
  // and its slot is that of the string found, marked. The keys come once
  // every string is placed or found, in the list's order.
  constexpr uint32_t found = 0x80000000u;
  Zeroed_array<uint32_t> slot_at;
  slot_at.reset(count, false);
  auto place = [&](uint32_t j, size_t slot) {
    const uint32_t i = by_range[j];
    map[slot] = Entry{text_of(i), strings[i].hash, static_cast<uint32_t>(strings[i].length), 1};
    slot_at[j] = static_cast<uint32_t>(slot);
  };
  std::vector<std::vector<uint32_t>> left(ranges);
  constexpr uint32_t ahead = 8;
  team->for_each_index(ranges, [&](size_t r) {
    const size_t end = (r + 1) << shift;
    const uint32_t last = range_start[r + 1];
    for (uint32_t j = range_start[r]; j < last; ++j) {
      // The strings of a range lie far apart in the list and their homes
      // far apart in the map: the string some steps on is fetched, and its
      // home when it is half as far.
      if (j + 2 * ahead < last) __builtin_prefetch(&strings[by_range[j + 2 * ahead]]);
      if (j + ahead < last) __builtin_prefetch(&map[strings[by_range[j + ahead]].hash & mask]);
      const uint32_t i = by_range[j];
      const Char* text = text_of(i);
      const uint64_t hash = strings[i].hash;
      const size_t length = strings[i].length;
      size_t slot = hash & mask;
      for (; slot < end; ++slot) {
        const Entry& e = map[slot];
        if (e.key == 0) break;
        if (e.hash == hash && e.length == length &&
            (e.text == text || memcmp(e.text, text, length * sizeof(Char)) == 0))
          break;
      }
      if (slot == end)
        left[r].push_back(j);
      else if (map[slot].key != 0)
        slot_at[j] = found | static_cast<uint32_t>(slot);
      else
        place(j, slot);
    }
  });
  for (const std::vector<uint32_t>& rest : left)
    for (const uint32_t j : rest) {
      const uint32_t i = by_range[j];
      const size_t slot = find_slot(text_of(i), strings[i].length, strings[i].hash);
      if (map[slot].key != 0)
        slot_at[j] = found | static_cast<uint32_t>(slot);
      else
        place(j, slot);
    }
  auto slot_of = [&](size_t i) { return slot_at[place_in_range[i]]; };

  // Keys and offsets as one by one: each part of the list starts from the
  // count and the bytes of the new strings before it. Aligned starts
  // depend on every offset before them, so those offsets are set after,
  // in order.
  const bool aligned = alignment_ > 1;
  std::vector<size_t> part_new(parts + 1, 0);
  std::vector<off_t> part_bytes(parts + 1, 0);
  team->for_each_index(parts, [&](size_t p) {
    size_t n = 0;
    off_t bytes = 0;
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      if ((slot_of(i) & found) != 0) continue;
      ++n;
      if (!(zero_null_ && strings[i].length == 0)) bytes += static_cast<off_t>((strings[i].length + 1) * sizeof(Char));
    }
    part_new[p + 1] = n;
    part_bytes[p + 1] = bytes;
  });
  part_bytes[0] = next_offset_;
  for (size_t p = 0; p < parts; ++p) {
    part_new[p + 1] += part_new[p];
    part_bytes[p + 1] += part_bytes[p];
  }
  const size_t added = part_new[parts];
  if (added >= entry_limit - key_count_) internal_unreachable();
  const Strtab_key first_key = key_count_ + 1;
  team->for_each_index(parts, [&](size_t p) {
    Strtab_key key = first_key + part_new[p];
    off_t next_offset = part_bytes[p];
    for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      if ((slot & found) != 0) continue;
      map[slot].key = static_cast<uint32_t>(key);
      if (keys != nullptr) keys[i] = static_cast<uint32_t>(key);
      if (!aligned) offset_slot(key) = next_string_offset(strings[i].length, &next_offset);
      ++key;
    }
  });
  if (aligned) {
    Strtab_key key = first_key;
    for (size_t i = 0; i < count; ++i)
      if ((slot_of(i) & found) == 0) offset_slot(key++) = next_string_offset(strings[i].length, &next_offset_);
  } else {
    next_offset_ = part_bytes[parts];
  }
  key_count_ += added;
  entry_count_ += added;
  // A string found has the key of the one it was found at, which has its
  // key by now.
  if (keys != nullptr)
    team->for_each_index(parts, [&](size_t p) {
      for (size_t i = p * count / parts, end = (p + 1) * count / parts; i < end; ++i) {
        const uint32_t slot = slot_of(i);
        if ((slot & found) != 0) keys[i] = map[slot & ~found].key;
      }
    });
}

template <typename Char>
const Char* Strtab_pool<Char>::add_with_length(const Char* text, size_t length, bool copy, Strtab_key* key) {
  return add_with_hash(text, length, string_hash(text, length), copy, key);
}

template <typename Char>
const Char* Strtab_pool<Char>::add_with_hash(const Char* text, size_t length, uint64_t hash, bool copy,
                                             Strtab_key* key) {
  if (lookup_released_) internal_unreachable();
  size_t slot = 0;
  if (!buckets_.empty()) {
    slot = find_slot(text, length, hash);
    const Entry& found = buckets_[slot];
    if (found.key != 0) {
      if (key != nullptr) *key = found.key;
      return found.text;
    }
  }
  const Strtab_key new_key = key_count_ + 1;
  if (new_key >= entry_limit || length >= entry_limit) internal_unreachable();
  const Char* stored = copy ? add_string(text, length) : text;
  append_offset(length);
  const size_t before = buckets_.size();
  grow_map(entry_count_ + 1);
  // The empty slot the lookup ended on is the one to fill, unless the map
  // has just been remade.
  if (buckets_.size() != before) slot = find_slot(stored, length, hash);
  buckets_[slot] = Entry{stored, hash, static_cast<uint32_t>(length), static_cast<uint32_t>(new_key)};
  ++entry_count_;
  if (key != nullptr) *key = new_key;
  return stored;
}

template <typename Char>
const Char* Strtab_pool<Char>::find_pooled_string(const Char* text, size_t length, Strtab_key* key) const {
  return find_with_hash(text, length, string_hash(text, length), key);
}

template <typename Char>
const Char* Strtab_pool<Char>::find_with_hash(const Char* text, size_t length, uint64_t hash, Strtab_key* key) const {
  if (lookup_released_) internal_unreachable();
  if (buckets_.empty()) return nullptr;
  const Entry& found = buckets_[find_slot(text, length, hash)];
  if (found.key == 0) return nullptr;
  if (key != nullptr) *key = found.key;
  return found.text;
}

template <typename Char>
off_t Strtab_pool<Char>::get_offset_with_length(const Char* text, size_t length) const {
  if (strtab_size_ == 0) internal_unreachable();
  Strtab_key key = 0;
  if (find_pooled_string(text, length, &key) == nullptr) internal_unreachable();
  return offset_slot(key);
}

template <typename Char>
off_t Strtab_pool<Char>::get_strtab_size() const {
  if (strtab_size_ == 0) internal_unreachable();
  return strtab_size_;
}

template <typename Char>
void Strtab_pool<Char>::assign_string_offsets() {
  if (strtab_size_ != 0) return;
  if (!suffix_sharing_) {
    strtab_size_ = next_offset_;
    return;
  }
  std::vector<const Entry*> sorted;
  sorted.reserve(entry_count_);
  for (const Entry& e : buckets_)
    if (e.key != 0) sorted.push_back(&e);
  // Descending by reversed string, a longer string before its own suffix:
  // every string then lands right after the longest string that ends with
  // it. Two distinct strings never compare equal, so the order is total and
  // the table does not depend on the map's layout.
  using Unsigned = std::make_unsigned_t<Char>;
  std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    size_t i = a->length, j = b->length;
    while (i > 0 && j > 0) {
      const Unsigned ca = static_cast<Unsigned>(a->text[--i]);
      const Unsigned cb = static_cast<Unsigned>(b->text[--j]);
      if (ca != cb) return ca > cb;
    }
    return a->length > b->length;
  });
  const uint64_t alignment = alignment_ > 1 ? alignment_ : 1;
  const Entry* last = nullptr;
  off_t last_offset = -1;
  off_t running = zero_null_ ? static_cast<off_t>(sizeof(Char)) : 0;
  for (const Entry* e : sorted) {
    off_t offset;
    if (zero_null_ && e->length == 0) {
      offset = 0;
    } else if (last != nullptr && e->length <= last->length && (last->length - e->length) % alignment == 0 &&
               memcmp(last->text + (last->length - e->length), e->text, e->length * sizeof(Char)) == 0) {
      offset = last_offset + static_cast<off_t>((last->length - e->length) * sizeof(Char));
    } else {
      offset = static_cast<off_t>(trove::align_to(static_cast<uint64_t>(running), alignment));
      running = offset + static_cast<off_t>((e->length + 1) * sizeof(Char));
    }
    offset_slot(e->key) = offset;
    last = e;
    last_offset = offset;
  }
  strtab_size_ = running;
}

template <typename Char>
void Strtab_pool<Char>::write_to_buffer(unsigned char* buffer, size_t buffer_size, Worker_team* team,
                                        bool only_changes) const {
  internal_check_function();
  if (strtab_size_ == 0 || buffer_size < static_cast<size_t>(strtab_size_)) internal_unreachable();
  if (zero_null_) {
    if (only_changes)
      store_zeros_changed(buffer, sizeof(Char));
    else
      memset(buffer, 0, sizeof(Char));
  }
  // In key order: the offsets then mostly ascend and the copies were stored
  // in that order too, so both sides are read and written front to back.
  // Each part of the map and of the keys is its own job; not when suffixes
  // are shared, since a shared suffix is written again by its own string,
  // which may be in another part.
  constexpr size_t parts = 64;
  const bool together = team != nullptr && team->size() > 1 && key_count_ >= 4096 && !suffix_sharing_;
  std::vector<const Entry*> by_key(key_count_, nullptr);
  auto sort_part = [&](size_t part) {
    for (size_t i = part * buckets_.size() / parts, end = (part + 1) * buckets_.size() / parts; i < end; ++i) {
      const Entry& e = buckets_[i];
      if (e.key != 0 && e.key <= key_count_) by_key[e.key - 1] = &e;
    }
  };
  auto write_part = [&](size_t part) {
    for (size_t i = part * key_count_ / parts, end = (part + 1) * key_count_ / parts; i < end; ++i) {
      const Entry* entry = by_key[i];
      if (entry == nullptr) continue;
      const Entry& e = *entry;
      const off_t offset = offset_slot(e.key);
      const size_t bytes = (e.length + 1) * sizeof(Char);
      if (offset + static_cast<off_t>(bytes) > strtab_size_) internal_unreachable_in();
      unsigned char* to = buffer + offset;
      const size_t text_bytes = e.length * sizeof(Char);
      if (only_changes) {
        static const Char nul = 0;
        if (memcmp(to, e.text, text_bytes) == 0 && memcmp(to + text_bytes, &nul, sizeof(Char)) == 0) continue;
      }
      memcpy(to, e.text, text_bytes);
      memset(to + text_bytes, 0, sizeof(Char));
    }
  };
  if (together) {
    team->for_each_index(parts, sort_part);
    team->for_each_index(parts, write_part);
  } else {
    for (size_t part = 0; part < parts; ++part) sort_part(part);
    for (size_t part = 0; part < parts; ++part) write_part(part);
  }
}

template <typename Char>
void Strtab_pool<Char>::write(Output_image_file* output, off_t offset, Worker_team* team) const {
  if (strtab_size_ == 0) internal_unreachable();
  unsigned char* view = output->get_output_view(offset, strtab_size_);
  write_to_buffer(view, static_cast<size_t>(strtab_size_), team, image_holds_previous_output());
}

template <typename Char>
void Strtab_pool<Char>::release_lookup() {
  lookup_released_ = true;
  buckets_.clear();
  offset_chunks_.clear();
  offset_chunks_.shrink_to_fit();
}

template <typename Char>
void Strtab_pool<Char>::clear_pool() {
  for (void* memory : allocations_) free(memory);
  allocations_.clear();
  blocks_.clear();
  filling_ = no_block;
  offset_chunks_.clear();
  key_count_ = 0;
  buckets_.clear();
  entry_count_ = 0;
}

template <typename Char>
void Strtab_pool<Char>::print_pool_statistics(const char* pool_name) const {
  fprintf(stderr, _("%s: %s entries: %zu; buckets: %zu\n"), linker_program_name, pool_name, entry_count_,
          buckets_.size());
  fprintf(stderr, _("%s: %s Stringdata structures: %zu\n"), linker_program_name, pool_name, blocks_.size());
}

template class Strtab_pool<char>;
template class Strtab_pool<uint16_t>;
template class Strtab_pool<uint32_t>;

}  // namespace quarry
