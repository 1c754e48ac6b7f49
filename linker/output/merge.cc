// Merging of SHF_MERGE input sections (constants and strings) and the
// offset maps through which every reference into a merged section finds
// where its bytes ended up.
#include "linker/output/merge.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/threads.h"
#include "linker/base/worker-team.h"
#include "linker/base/zeroed-array.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"

namespace quarry {

// Merged_range_list.

void Merged_range_list::add_mapping(int64_t input_offset, uint64_t length, int64_t output_offset) {
  if (!starts_.empty()) {
    // A range added to a string section: its strings become ranges first.
    ranges();
    std::vector<Merged_string_start>().swap(starts_);
  }
  if (!ranges_.empty()) {
    const Range& last = ranges_.back();
    if (input_offset < last.input_offset + static_cast<int64_t>(last.length)) {
      // Only a range wholly before the last one may come out of order.
      internal_assert(input_offset < last.input_offset);
      internal_assert(last.input_offset >= input_offset + static_cast<int64_t>(length));
      sorted_.store(false, std::memory_order_release);
      ranges_.push_back({input_offset, length, output_offset});
      return;
    }
  }
  append_range(input_offset, length, output_offset);
}

void Merged_range_list::append_range(int64_t input_offset, uint64_t length, int64_t output_offset) const {
  if (!ranges_.empty()) {
    Range& last = ranges_.back();
    if (input_offset == last.input_offset + static_cast<int64_t>(last.length) &&
        ((output_offset == -1 && last.output_offset == -1) ||
         (last.output_offset != -1 && output_offset == last.output_offset + static_cast<int64_t>(last.length)))) {
      // A run of contiguous output costs one range.
      last.length += length;
      return;
    }
  }
  ranges_.push_back({input_offset, length, output_offset});
}

void Merged_range_list::set_string_starts(std::vector<Merged_string_start> starts) {
  internal_assert(empty() && (starts.empty() || starts.front().input_offset == 0));
  // A section of no strings has no ranges either.
  if (starts.size() < 2) return;
  starts_ = std::move(starts);
}

Lock_wrapper& Merged_range_list::sort_lock() const {
  Lock_wrapper* lock = sort_lock_.load(std::memory_order_acquire);
  if (lock != nullptr) return *lock;
  auto made = std::make_unique<Lock_wrapper>(Lock_kind::mutex);
  // Two lookups may make one at once: the first stored is the one used.
  if (sort_lock_.compare_exchange_strong(lock, made.get(), std::memory_order_acq_rel)) return *made.release();
  return *lock;
}

void Merged_range_list::sort_if_needed() const {
  if (sorted_.load(std::memory_order_acquire)) return;
  Hold_lock hold(sort_lock());
  if (sorted_.load(std::memory_order_relaxed)) return;
  // Ranges never overlap, so their input offsets order them fully.
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.input_offset < b.input_offset; });
  sorted_.store(true, std::memory_order_release);
}

const std::vector<Merged_range_list::Range>& Merged_range_list::ranges() const {
  if (!starts_.empty() && !ranges_made_.load(std::memory_order_acquire)) {
    Hold_lock hold(sort_lock());
    if (!ranges_made_.load(std::memory_order_relaxed)) {
      for (size_t e = 0; e + 1 < starts_.size(); ++e)
        append_range(starts_[e].input_offset, starts_[e + 1].input_offset - starts_[e].input_offset, starts_[e].value);
      ranges_made_.store(true, std::memory_order_release);
    }
  }
  sort_if_needed();
  return ranges_;
}

int64_t Merged_range_list::string_holding(int64_t at) const {
  // The last string starting at or before AT; the closing start ends the
  // last string.
  if (at < 0 || at >= static_cast<int64_t>(starts_.back().input_offset)) return -1;
  auto after = std::upper_bound(
      starts_.begin(), starts_.end() - 1, at,
      [](int64_t value, const Merged_string_start& start) { return value < static_cast<int64_t>(start.input_offset); });
  return static_cast<int64_t>(after - starts_.begin()) - 1;
}

bool Merged_range_list::find_range(int64_t at, size_t hint, Found* found) const {
  if (!starts_.empty()) {
    size_t index = hint;
    if (!(index + 1 < starts_.size() && static_cast<int64_t>(starts_[index].input_offset) <= at &&
          at < static_cast<int64_t>(starts_[index + 1].input_offset))) {
      const int64_t holding = string_holding(at);
      if (holding < 0) return false;
      index = static_cast<size_t>(holding);
    }
    const Merged_string_start& start = starts_[index];
    *found = Found{start.input_offset, starts_[index + 1].input_offset - start.input_offset, start.value, index + 1};
    return true;
  }
  sort_if_needed();
  auto holds = [at](const Range& range) {
    return range.input_offset >= 0 && at >= range.input_offset &&
           static_cast<uint64_t>(at - range.input_offset) < range.length;
  };
  size_t index = hint;
  // The range at HINT holds the byte only if the one after it starts past it.
  if (!(index < ranges_.size() && holds(ranges_[index]) &&
        (index + 1 == ranges_.size() || ranges_[index + 1].input_offset > at))) {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                  [](int64_t value, const Range& range) { return value < range.input_offset; });
    index = static_cast<size_t>(after - ranges_.begin());
    if (index == 0 || !holds(ranges_[index - 1])) return false;
    --index;
  }
  const Range& range = ranges_[index];
  *found = Found{range.input_offset, range.length, range.output_offset, index + 1};
  return true;
}

bool Merged_range_list::get_output_offset(int64_t input_offset, int64_t* output_offset) const {
  if (!starts_.empty()) {
    const int64_t holding = string_holding(input_offset);
    if (holding < 0) return false;
    const Merged_string_start& start = starts_[static_cast<size_t>(holding)];
    *output_offset = static_cast<int64_t>(start.value) + (input_offset - start.input_offset);
    return true;
  }
  sort_if_needed();
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), input_offset,
                                [](int64_t value, const Range& range) { return value < range.input_offset; });
  if (after == ranges_.begin()) return false;
  const Range& range = *(after - 1);
  uint64_t distance = static_cast<uint64_t>(input_offset - range.input_offset);
  if (distance >= range.length) return false;  // a hole between ranges
  *output_offset = range.output_offset == -1 ? -1 : range.output_offset + static_cast<int64_t>(distance);
  return true;
}

// Merged_offset_map.

Merged_range_list* Merged_offset_map::get_or_make_input_merge_map(const Output_section_data* owner,
                                                                  unsigned int shndx) {
  internal_assert(shndx != static_cast<unsigned int>(-1));
  for (auto& entry : sections_) {
    if (entry.first != shndx) continue;
    // One input section belongs to one merge member.
    internal_assert(entry.second->owner() == owner);
    return entry.second.get();
  }
  // An object's merged sections are mostly a few (its unwind frames, its
  // strings and debugging strings): room for them at once.
  if (sections_.empty()) sections_.reserve(4);
  sections_.emplace_back(shndx, std::make_unique<Merged_range_list>(owner));
  return sections_.back().second.get();
}

Merged_range_list* Merged_offset_map::get_input_merge_map(unsigned int shndx) const {
  internal_assert(shndx != static_cast<unsigned int>(-1));
  for (const auto& entry : sections_)
    if (entry.first == shndx) return entry.second.get();
  return nullptr;
}

const Output_section_data* Merged_offset_map::merged_data_owner_for_section(unsigned int shndx) const {
  Merged_range_list* list = get_input_merge_map(shndx);
  return list == nullptr ? nullptr : list->owner();
}

bool Merged_offset_map::get_output_offset(unsigned int shndx, uint64_t input_offset, int64_t* output_offset) const {
  Merged_range_list* list = get_input_merge_map(shndx);
  if (list == nullptr) return false;
  return list->get_output_offset(static_cast<int64_t>(input_offset), output_offset);
}

void Merged_offset_map::initialize_input_to_output_map(unsigned int shndx, uint64_t start,
                                                       std::unordered_map<uint64_t, uint64_t>* map) const {
  Merged_range_list* list = get_input_merge_map(shndx);
  internal_assert(list != nullptr && map->empty());
  const auto& ranges = list->ranges();
  map->reserve(ranges.size());
  for (const Merged_range_list::Range& range : ranges) {
    uint64_t value = range.output_offset == -1 ? 0 : start + static_cast<uint64_t>(range.output_offset);
    map->emplace(static_cast<uint64_t>(range.input_offset), value);
  }
}

// Output_merge_base.

bool Output_merge_base::do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                                            int64_t* output_offset) const {
  const Merged_offset_map* map = object->merged_offset_map();
  if (map == nullptr) return false;
  const Merged_range_list* list = map->get_input_merge_map(shndx);
  if (list == nullptr || list->owner() != this) return false;
  return list->get_output_offset(static_cast<int64_t>(offset), output_offset);
}

void Output_merge_base::record_input_section(Relobj* object, unsigned int shndx) {
  internal_assert(keeps_input_sections_ && object != nullptr);
  if (first_object_ == nullptr) {
    first_object_ = object;
    first_shndx_ = shndx;
  }
  internal_assert(input_sections_.insert({object, shndx}).second);
}

Merged_range_list* Output_merge_base::range_list(Relobj* object, unsigned int shndx) {
  return object->ensure_merged_offset_map()->get_or_make_input_merge_map(this, shndx);
}

namespace {

// The character at index I of BYTES, read unaligned: a section's bytes need
// not sit at a multiple of the character size in the mapped file.
template <typename Char>
Char char_at(const unsigned char* bytes, uint64_t i) {
  Char c;
  memcpy(&c, bytes + i * sizeof(Char), sizeof(Char));
  return c;
}

// How many of COUNT characters end in the last terminator; the rest are an
// unterminated tail.
template <typename Char>
uint64_t terminated_length(const unsigned char* bytes, uint64_t count) {
  uint64_t terminated = count;
  while (terminated > 0 && char_at<Char>(bytes, terminated - 1) != 0) --terminated;
  return terminated;
}

// The contents of an input section, freed on every way out.
class Section_contents {
 public:
  Section_contents(Relobj* object, unsigned int shndx) {
    bytes_ = uncompressed_section_bytes(object, shndx, &length_, &must_free_);
  }
  ~Section_contents() {
    if (must_free_) delete[] bytes_;
  }
  Section_contents(const Section_contents&) = delete;
  Section_contents& operator=(const Section_contents&) = delete;
  const unsigned char* bytes() const { return bytes_; }
  uint64_t length() const { return length_; }
  // The bytes made for this call, handed over; null when they belong to
  // the input.
  std::unique_ptr<unsigned char[]> release() {
    if (!must_free_) return nullptr;
    must_free_ = false;
    return std::unique_ptr<unsigned char[]>(const_cast<unsigned char*>(bytes_));
  }

 private:
  const unsigned char* bytes_;
  uint64_t length_ = 0;
  bool must_free_ = false;
};

}  // namespace

// Output_merge_data.

Output_merge_data::Output_merge_data(uint64_t entsize, uint64_t alignment)
    : Output_merge_base(entsize, alignment), constants_(128, Constant_hash{this}, Constant_equal{this}) {
  constants_.max_load_factor(1.0f);
}

uint64_t Output_merge_data::unit() const {
  uint64_t alignment = do_alignment();
  return alignment > entsize() ? alignment : entsize();
}

const unsigned char* Output_merge_data::constant(uint64_t offset) const {
  internal_assert(offset < length_);
  return buffer_.data() + offset;
}

// FNV-1a over the constant's bytes, read in place in the buffer.
size_t Output_merge_data::Constant_hash::operator()(uint64_t offset) const {
  const unsigned char* p = owner->constant(offset);
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint64_t i = 0; i < owner->entsize(); ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ULL;
  }
  return static_cast<size_t>(hash);
}

bool Output_merge_data::Constant_equal::operator()(uint64_t a, uint64_t b) const {
  return memcmp(owner->constant(a), owner->constant(b), owner->entsize()) == 0;
}

void Output_merge_data::append_constant(const unsigned char* bytes) {
  uint64_t u = unit();
  if (buffer_.size() < length_ + u) {
    uint64_t capacity = buffer_.empty() ? 128 * u : buffer_.size() * 2;
    while (capacity < length_ + u) capacity *= 2;
    try {
      buffer_.resize(capacity);
    } catch (const std::bad_alloc&) {
      report_out_of_memory();
    }
  }
  memcpy(buffer_.data() + length_, bytes, entsize());
  memset(buffer_.data() + length_ + entsize(), 0, u - entsize());
  length_ += u;
}

bool Output_merge_data::do_add_input_section(Relobj* object, uint32_t shndx) {
  Section_contents contents(object, shndx);
  uint64_t entsize = this->entsize();
  if (entsize == 0 || contents.length() % entsize != 0) return false;
  if (contents.length() != 0 && contents.bytes() == nullptr) return false;
  input_count_ += contents.length() / entsize;
  Merged_range_list* list = range_list(object, shndx);
  for (uint64_t i = 0; i < contents.length(); i += entsize) {
    uint64_t k = length_;
    append_constant(contents.bytes() + i);
    auto inserted = constants_.insert(k);
    if (!inserted.second) {
      // Already present: give the unit back and point at the first copy.
      length_ -= unit();
      k = *inserted.first;
    }
    list->add_mapping(static_cast<int64_t>(i), entsize, static_cast<int64_t>(k));
  }
  if (keeps_input_sections()) record_input_section(object, shndx);
  return true;
}

void Output_merge_data::set_final_data_size() {
  buffer_.resize(length_);
  buffer_.shrink_to_fit();
  set_data_size(length_);
}

void Output_merge_data::do_write(Output_image_file* file) {
  if (length_ != 0) memcpy(own_view(file), buffer_.data(), length_);
}

void Output_merge_data::do_write_to_buffer(unsigned char* buffer) {
  if (length_ != 0) memcpy(buffer, buffer_.data(), length_);
}

void Output_merge_data::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** merge constants"));
}

void Output_merge_data::do_print_merge_stats(const char* section_name) {
  fprintf(stderr, _("%s: %s merged constants size: %lu; input: %zu; output: %zu\n"), linker_program_name, section_name,
          static_cast<unsigned long>(entsize()), static_cast<size_t>(input_count_), constants_.size());
}

void Output_merge_data::do_set_keeps_input_sections() {
  internal_assert(input_count_ == 0);
  Output_merge_base::do_set_keeps_input_sections();
}

// Output_merge_string.

template <typename Char>
Output_merge_string<Char>::Output_merge_string(uint64_t alignment)
    : Output_merge_base(sizeof(Char), alignment), pool_(std::make_unique<Strtab_pool<Char>>(alignment)) {
  pool_->set_no_zero_null();
}

template <typename Char>
const char* Output_merge_string<Char>::string_kind_name() {
  if (sizeof(Char) == 1) return "strings";
  if (sizeof(Char) == 2) return "16-bit strings";
  return "32-bit strings";
}

template <typename Char>
bool Output_merge_string<Char>::do_add_input_section(Relobj* object, uint32_t shndx) {
  Section_contents contents(object, shndx);
  uint64_t length = contents.length();
  if (length % sizeof(Char) != 0) {
    report_object_error(object, "%s", _("mergeable string section length not multiple of character size"));
    return false;
  }
  if (length != 0 && contents.bytes() == nullptr) return false;
  // Offsets into a merged section are kept in 32 bits; a larger one (and
  // its closing entry) would not fit, and is kept whole instead.
  if (length > 0xffffffffu - 2 * sizeof(Char)) return false;
  uint64_t count = length / sizeof(Char);
  const unsigned char* bytes = contents.bytes();
  uint64_t terminated = terminated_length<Char>(bytes, count);
  if (count > 0 && char_at<Char>(bytes, count - 1) != 0)
    report_warning(_("%s: last entry in mergeable string section '%s' not null terminated"), object->name().c_str(),
                   object->section_name(shndx).c_str());

  // The strings are counted, split, hashed and pooled when the offsets are
  // settled, for all sections at once.
  bool tail = terminated < count;

  uint64_t alignment = do_alignment();
  bool misaligned = false;
  if (alignment > 1) {
    for (uint64_t i = 0; i < count && !misaligned;) {
      uint64_t end = i;
      while (end < count && char_at<Char>(bytes, end) != 0) ++end;
      if (end != i && (i * sizeof(Char)) % alignment != 0) misaligned = true;
      i = end + 1;
    }
  }

  // Decompressed bytes are kept for the settling, which then neither
  // inflates the section again nor repeats an error about it.
  sections_.push_back({object, shndx, false, {}, {}, contents.release(), length});
  // The tail consumes one character more than remains.
  uint64_t reached = (tail ? count + 1 : count) * sizeof(Char);
  input_bytes_ += reached;
  if (misaligned)
    report_warning(_("%s: section %s contains incorrectly aligned strings; the alignment of "
                     "those strings won't be preserved"),
                   object->name().c_str(), object->section_name(shndx).c_str());
  if (keeps_input_sections()) record_input_section(object, shndx);
  return true;
}

namespace {

// The strings of a section of COUNT characters: one per terminator, and
// one more for an unterminated tail; NONEMPTY leaves out the empty ones (a
// terminator right after a terminator, or at the start). Branch-free sums.
template <typename Char>
uint64_t count_strings(const unsigned char* bytes, uint64_t count, uint64_t* nonempty) {
  const uint64_t terminated = terminated_length<Char>(bytes, count);
  uint64_t terminators = 0, empty = 0;
  if (terminated > 0) {
    empty = char_at<Char>(bytes, 0) == 0;
    terminators = empty;
    if constexpr (sizeof(Char) == 1) {
      // Eight bytes a step: the top bit of a byte of Z marks a NUL (exactly,
      // as no carry crosses a byte), and Z moved on by one byte marks the
      // bytes that follow a NUL. The first byte is counted above.
      constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
      uint64_t zeros = 0, pairs = 0;
      bool before = empty != 0;
      uint64_t i = 1;
      for (; i < terminated && i % 8 != 0; ++i) {
        bool zero = bytes[i] == 0;
        zeros += zero;
        pairs += zero && before;
        before = zero;
      }
      for (; i + 8 <= terminated; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, sizeof word);
        const uint64_t z = ~(((word & low7) + low7) | word | low7);
        uint64_t after;
        if constexpr (std::endian::native == std::endian::little) {
          after = (z << 8) | (before ? 0x80u : 0u);
          before = (z >> 63) != 0;
        } else {
          after = (z >> 8) | (before ? uint64_t{0x80} << 56 : 0u);
          before = (z & 0x80) != 0;
        }
        zeros += static_cast<uint64_t>(std::popcount(z));
        pairs += static_cast<uint64_t>(std::popcount(z & after));
      }
      for (; i < terminated; ++i) {
        bool zero = bytes[i] == 0;
        zeros += zero;
        pairs += zero && before;
        before = zero;
      }
      terminators += zeros;
      empty += pairs;
    } else {
      for (uint64_t i = 1; i < terminated; ++i) {
        unsigned zero = char_at<Char>(bytes, i) == 0;
        terminators += zero;
        empty += zero & (char_at<Char>(bytes, i - 1) == 0);
      }
    }
  }
  bool tail = terminated < count;
  *nonempty = terminators - empty + (tail ? 1 : 0);
  return terminators + (tail ? 1 : 0);
}

}  // namespace

template <typename Char>
void Output_merge_string<Char>::count_added_strings() {
  for (Section& section : sections_) {
    if (section.counted) continue;
    uint64_t nonempty = 0;
    if (section.decompressed != nullptr) {
      count_strings<Char>(section.decompressed.get(), section.length / sizeof(Char), &nonempty);
    } else {
      Section_contents contents(section.object, section.shndx);
      count_strings<Char>(contents.bytes(), contents.length() / sizeof(Char), &nonempty);
    }
    input_strings_ += nonempty;
    section.counted = true;
  }
}

template <typename Char>
uint64_t Output_merge_string<Char>::input_string_count() {
  count_added_strings();
  return input_strings_;
}

namespace {

// Below this many bytes of strings a second thread costs more than it saves.
constexpr uint64_t bytes_per_splitting_thread = 1 << 20;
// Copying out runs while nearly every other thread waits for the section
// writes: half a megabyte each is still worth a thread.
constexpr uint64_t bytes_per_writing_thread = 512 << 10;
// Mapping a string is a lookup of its offset, a few nanoseconds; waking a
// thread can take milliseconds on a busy machine.
constexpr uint64_t entries_per_mapping_thread = 1 << 17;

// A close estimate of how many distinct strings the sections hold, made
// from their hashes while they are split, so that the pool's map can be
// sized once and never rehashed while the strings are pooled. A sketch
// holds, per bucket of hashes, the longest run of leading zero bits seen;
// sketches merge by taking the maximum, in any order, and the harmonic
// mean of the runs gives the count.
constexpr unsigned sketch_bits = 10;
constexpr size_t sketch_buckets = size_t{1} << sketch_bits;

// The top half of the string hash, which is what the strings keep of it:
// every bit of the hash is well mixed, so its top bits choose table slots
// and sketch buckets as well as any.
inline uint32_t mixed_top(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

inline void sketch_add(unsigned char* sketch, uint32_t top) {
  size_t bucket = top >> (32 - sketch_bits);
  uint32_t rest = (top << sketch_bits) | (uint32_t{1} << (sketch_bits - 1));
  unsigned char run = static_cast<unsigned char>(__builtin_clz(rest) + 1);
  if (run > sketch[bucket]) sketch[bucket] = run;
}

uint64_t sketch_estimate(const unsigned char* sketch) {
  const double m = static_cast<double>(sketch_buckets);
  double sum = 0;
  size_t zeros = 0;
  for (size_t j = 0; j < sketch_buckets; ++j) {
    sum += std::ldexp(1.0, -static_cast<int>(sketch[j]));
    if (sketch[j] == 0) ++zeros;
  }
  double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (estimate <= 2.5 * m && zeros != 0) estimate = m * std::log(m / static_cast<double>(zeros));
  return static_cast<uint64_t>(estimate);
}

}  // namespace

// The strings pooled one by one in input order, each entry's hash becoming
// its string's key; then the sections' bytes are mapped.
template <typename Char>
void Output_merge_string<Char>::pool_one_by_one(const std::vector<const unsigned char*>& contents,
                                                const std::vector<char>& owned, bool map_now) {
  std::vector<Char> text;
  for (size_t k = 0; k < sections_.size(); ++k) {
    std::vector<Entry>& entries = sections_[k].entries;
    const std::vector<uint64_t>& hashes = sections_[k].hashes;
    // Room is made section by section: most strings of a large link are
    // repeats, so their total would oversize the table many times.
    pool_->reserve_capacity(static_cast<uint32_t>(std::min<uint64_t>(entries.size() - 1, 0xffffffffu)));
    const unsigned char* bytes = contents[k];
    // The map stays as it is for the whole section: its slots can be
    // loaded a few strings ahead.
    constexpr size_t ahead = 8;
    for (size_t e = 0; e + 1 < entries.size() && e < ahead; ++e) pool_->prefetch_slot(hashes[e]);
    for (size_t e = 0; e + 1 < entries.size(); ++e) {
      if (e + ahead + 1 < entries.size()) pool_->prefetch_slot(hashes[e + ahead]);
      uint64_t offset = entries[e].input_offset;
      uint64_t chars = (entries[e + 1].input_offset - offset) / sizeof(Char) - 1;
      const Char* start;
      // An empty string still needs a real pointer: the pool copies from it.
      static const Char empty[1] = {0};
      if (chars == 0) {
        start = empty;
      } else if constexpr (sizeof(Char) == 1) {
        start = reinterpret_cast<const Char*>(bytes + offset);
      } else {
        text.resize(chars);
        memcpy(text.data(), bytes + offset, chars * sizeof(Char));
        start = text.data();
      }
      Strtab_key key = 0;
      pool_->add_with_hash(start, chars, hashes[e], true, &key);
      internal_assert(key < position_limit);
      entries[e].value = static_cast<uint32_t>(key);
    }
    std::vector<uint64_t>().swap(sections_[k].hashes);
    if (owned[k]) delete[] contents[k];
    sections_[k].decompressed.reset();
  }
  pool_->assign_string_offsets();
  if (map_now) map_section_bytes(nullptr);
}

namespace {

// A section's string starts made runs: each start's value becomes
// VALUE_OF (e), its string's offset in the merged data, and a string whose
// copy follows the one before it joins that one's run, as its range would
// join that one's; fewer starts to search, and a relocation's lookup of the
// next string is then often still in the run it found last. The closing
// start stays last.
template <typename Value_of>
void join_runs(std::vector<Merged_string_start>* starts, Value_of value_of) {
  std::vector<Merged_string_start>& list = *starts;
  if (list.empty()) return;
  size_t kept = 0;
  for (size_t e = 0; e + 1 < list.size(); ++e) {
    const Merged_string_start start{list[e].input_offset, value_of(e)};
    if (kept != 0) {
      const Merged_string_start& last = list[kept - 1];
      if (start.value > last.value && start.value - last.value == start.input_offset - last.input_offset) continue;
    }
    list[kept++] = start;
  }
  list[kept++] = list.back();
  list.resize(kept);
}

}  // namespace

// Every section's bytes mapped to the offsets of their strings' keys; the
// entries are freed as the lists grow. An object keeps the range lists of
// all its sections, so each object's sections are mapped on one thread, in
// their order; objects are spread over TEAM when there is one.
template <typename Char>
void Output_merge_string<Char>::map_section_bytes(Worker_team* team) {
  // Offsets in the merged data fit the strings' starts below 4 GiB.
  const bool as_starts = static_cast<uint64_t>(pool_->get_strtab_size()) <= 0xffffffffu;
  auto map_section = [this, as_starts](Section& section) {
    Merged_range_list* list = range_list(section.object, section.shndx);
    std::vector<Entry>& entries = section.entries;
    if (as_starts && !values_are_offsets_)
      join_runs(&entries,
                [&](size_t e) { return static_cast<uint32_t>(pool_->get_offset_from_key(entries[e].value)); });
    if (as_starts && list->empty()) {
      // The room reserved for the splitting is handed back where it was
      // mostly unused, since the list keeps it for the whole link.
      if (entries.size() < entries.capacity() / 2) entries.shrink_to_fit();
      list->set_string_starts(std::move(entries));
      std::vector<Entry>().swap(entries);
      return;
    }
    if (as_starts) {
      for (size_t e = 0; e + 1 < entries.size(); ++e)
        list->add_mapping(entries[e].input_offset, entries[e + 1].input_offset - entries[e].input_offset,
                          entries[e].value);
      std::vector<Entry>().swap(entries);
      return;
    }
    uint64_t a = 0;
    int64_t b = 0;
    for (const Entry& entry : section.entries) {
      if (entry.input_offset != a) list->add_mapping(static_cast<int64_t>(a), entry.input_offset - a, b);
      if (entry.value != 0) b = static_cast<int64_t>(pool_->get_offset_from_key(entry.value));
      a = entry.input_offset;
    }
    std::vector<Entry>().swap(section.entries);
  };
  const size_t n = sections_.size();
  if (team == nullptr || team->size() == 1 || n < 2) {
    // Each section's object, its map and the map's list of sections are
    // each a cache miss in a large link, where the object was last touched
    // long before: they are loaded in stages a few sections ahead.
    constexpr size_t ahead = 4;
    for (size_t k = 0; k < n; ++k) {
      if (k + 3 * ahead < n) sections_[k + 3 * ahead].object->prefetch_merged_offset_map();
      if (k + 2 * ahead < n)
        if (const Merged_offset_map* map = sections_[k + 2 * ahead].object->merged_offset_map())
          __builtin_prefetch(map);
      if (k + ahead < n)
        if (const Merged_offset_map* map = sections_[k + ahead].object->merged_offset_map()) map->prefetch_sections();
      map_section(sections_[k]);
    }
  } else {
    // The sections by object, each object's in input order.
    std::vector<uint32_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(k);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t x, uint32_t y) {
      return std::less<const Relobj*>()(sections_[x].object, sections_[y].object);
    });
    std::vector<uint32_t> runs;  // where each object's sections start in ORDER
    for (size_t j = 0; j < n; ++j)
      if (j == 0 || sections_[order[j]].object != sections_[order[j - 1]].object)
        runs.push_back(static_cast<uint32_t>(j));
    runs.push_back(static_cast<uint32_t>(n));
    // The objects with the most strings first, as a thread takes the next
    // as it finishes one.
    std::vector<uint64_t> weight(runs.size() - 1, 0);
    for (size_t r = 0; r + 1 < runs.size(); ++r)
      for (uint32_t j = runs[r]; j < runs[r + 1]; ++j) weight[r] += sections_[order[j]].entries.size();
    std::vector<uint32_t> by_weight(weight.size());
    for (size_t r = 0; r < weight.size(); ++r) by_weight[r] = static_cast<uint32_t>(r);
    std::stable_sort(by_weight.begin(), by_weight.end(), [&](uint32_t x, uint32_t y) { return weight[x] > weight[y]; });
    team->for_each_index(by_weight.size(), [&](size_t i) {
      const size_t r = by_weight[i];
      for (uint32_t j = runs[r]; j < runs[r + 1]; ++j) map_section(sections_[order[j]]);
    });
  }
  std::vector<Section>().swap(sections_);
}

template <typename Char>
typename Output_merge_string<Char>::Fetched Output_merge_string<Char>::fetch_contents() {
  // The contents, fetched one section at a time: the input files' views are
  // not shared between threads.
  size_t n = sections_.size();
  // Strings are named by section and entry in 32 bits each, and the keys
  // count from 1 in a pool that starts empty; a second layout pass comes
  // back with no sections and the strings already pooled.
  internal_assert(n < 0xffffffffu && (n == 0 || pool_->string_count() == 0));
  Fetched fetched;
  fetched.contents.assign(n, nullptr);
  fetched.lengths.assign(n, 0);
  fetched.owned.assign(n, 0);
  std::vector<const unsigned char*>& contents = fetched.contents;
  std::vector<uint64_t>& lengths = fetched.lengths;
  std::vector<char>& owned = fetched.owned;
  uint64_t& total_bytes = fetched.total_bytes;
  for (size_t k = 0; k < n; ++k) {
    bool must_free = false;
    if (sections_[k].decompressed != nullptr) {
      contents[k] = sections_[k].decompressed.get();
      lengths[k] = sections_[k].length;
    } else {
      contents[k] = uncompressed_section_bytes(sections_[k].object, sections_[k].shndx, &lengths[k], &must_free);
    }
    owned[k] = must_free;
    // The section was accepted with a length of whole characters.
    internal_assert(lengths[k] % sizeof(Char) == 0 && (lengths[k] == 0 || contents[k] != nullptr));
    total_bytes += lengths[k];
  }
  return fetched;
}

namespace {

// The kinds of string met while the sections are split, shared by the
// threads that split them: one slot per kind, holding the least position
// (in characters over all sections, in input order) of a string of that
// kind, which is the first one in input order whatever the threads'
// timing. It starts small and grows between passes, never while strings
// are looked up: a thread that finds it past its limit stops at the string
// it is on, and the pass is taken up again once the table is remade.
class Repeat_table {
 public:
  struct Slot {
    // slot_empty, slot_filling or slot_filled; once the kinds are all
    // found, the section of the kind's first string.
    uint32_t state;
    uint32_t bytes;
    uint32_t where;  // the least position of its kind
    uint32_t key;    // then the number of its first string in that section
    const unsigned char* text;
    uint64_t hash;
  };
  static constexpr uint32_t no_slot = 0xffffffffu;
  // Set in a slot named by find_or_insert when that call gave the slot
  // the least position it then had: the first string of each kind in
  // input order is among the strings named so, whatever the timing, since
  // nothing can be below its position.
  static constexpr uint32_t gave_least = uint32_t{1} << 31;
  static constexpr uint32_t slot_bits = gave_least - 1;

  explicit Repeat_table(uint64_t room) { make(room); }

  bool outgrown() const { return outgrown_.load(std::memory_order_relaxed); }
  Slot& operator[](uint32_t s) { return slots_[s]; }
  size_t size() const { return slots_.size(); }
  // Starts loading the slot a lookup of HASH looks at first.
  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  void prefetch_slot(uint32_t s) const { __builtin_prefetch(&slots_[s]); }

  // The new kinds one thread may still make before it counts more on the
  // shared count: a count taken kind by kind moves that count's line
  // between the threads for every new kind, which made most of the
  // splitting's time in a large link. A thread hands back what it did not
  // use (give_back) before the table may grow, so that the count is then
  // exact; meanwhile it may run ahead of the kinds made, which at worst
  // grows the table a pass early.
  struct Credit {
    uint64_t left = 0;
  };
  static constexpr uint64_t credit_batch = 64;
  void give_back(Credit* credit) {
    if (credit->left != 0) used_.fetch_sub(credit->left, std::memory_order_relaxed);
    credit->left = 0;
  }

  // The slot of the kind of the BYTES at TEXT, made for it when new, with
  // gave_least when this call made or lowered its least position; a
  // slot keeps the least WHERE it is given. no_slot when the table has no
  // room left for it.
  uint32_t find_or_insert(uint64_t hash, const unsigned char* text, uint32_t bytes, uint32_t where, Credit* credit) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    for (size_t steps = 0; steps < slots_.size(); ++steps, s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      std::atomic_ref<uint32_t> state(slot.state);
      uint32_t seen = state.load(std::memory_order_acquire);
      if (seen == slot_empty && state.compare_exchange_strong(seen, slot_filling, std::memory_order_acquire)) {
        slot.bytes = bytes;
        slot.text = text;
        slot.hash = hash;
        std::atomic_ref<uint32_t>(slot.where).store(where, std::memory_order_relaxed);
        state.store(slot_filled, std::memory_order_release);
        if (credit->left == 0) {
          credit->left = credit_batch;
          if (used_.fetch_add(credit_batch, std::memory_order_relaxed) + credit_batch > limit_)
            outgrown_.store(true, std::memory_order_relaxed);
        }
        --credit->left;
        return static_cast<uint32_t>(s) | gave_least;
      }
      // Filled by another thread a few stores ago.
      for (unsigned spins = 0; seen == slot_filling; ++spins) {
        if (spins >= 64) std::this_thread::yield();
        seen = state.load(std::memory_order_acquire);
      }
      // The whole hash is compared first: it tells nearly every other kind
      // apart without reading its bytes.
      if (slot.hash == hash && slot.bytes == bytes && memcmp(slot.text, text, bytes) == 0) {
        std::atomic_ref<uint32_t> least(slot.where);
        uint32_t now = least.load(std::memory_order_relaxed);
        while (where < now)
          if (least.compare_exchange_weak(now, where, std::memory_order_relaxed))
            return static_cast<uint32_t>(s) | gave_least;
        return static_cast<uint32_t>(s);
      }
    }
    outgrown_.store(true, std::memory_order_relaxed);
    return no_slot;
  }

  // Merges the sketch of the kinds' hashes into SKETCH.
  void sketch(Worker_team* team, unsigned char* sketch) {
    constexpr size_t parts = 64;
    Lock_wrapper lock(Lock_kind::mutex);
    team->for_each_index(parts, [&](size_t p) {
      unsigned char own[sketch_buckets] = {};
      for (size_t i = p * slots_.size() / parts, end = (p + 1) * slots_.size() / parts; i < end; ++i)
        if (slots_[i].state == slot_filled) sketch_add(own, mixed_top(slots_[i].hash));
      Hold_lock hold(lock);
      for (size_t j = 0; j < sketch_buckets; ++j) sketch[j] = std::max(sketch[j], own[j]);
    });
  }

  // The kinds found, while no string is looked up.
  uint64_t kinds() const { return used_.load(std::memory_order_relaxed); }

  // Remakes the table larger while no string is looked up, with room for
  // at least FORESEEN kinds; REMAP[s] then names the new slot of every old
  // filled slot s.
  void grow(Worker_team* team, std::unique_ptr<uint32_t[]>* remap, uint64_t foreseen) {
    Zeroed_array<Slot> old;
    old.swap(slots_);
    const uint64_t used = used_.load(std::memory_order_relaxed);
    make(std::min(std::max<uint64_t>(
                      {old.size() < (size_t{1} << 20) ? old.size() * 3 : old.size() * 3 / 2, used * 2, foreseen}),
                  most_slots / 4 * 3),
         team);
    remap->reset(new uint32_t[old.size()]);
    uint32_t* to = remap->get();
    const size_t mask = slots_.size() - 1;
    // The kinds are distinct: each takes the first free slot from its home.
    constexpr size_t parts = 64;
    team->for_each_index(parts, [&](size_t p) {
      for (size_t i = p * old.size() / parts, end = (p + 1) * old.size() / parts; i < end; ++i) {
        const Slot& from = old[i];
        if (from.state != slot_filled) continue;
        size_t s = from.hash & mask;
        for (;; s = (s + 1) & mask) {
          uint32_t seen = slot_empty;
          if (std::atomic_ref<uint32_t>(slots_[s].state)
                  .compare_exchange_strong(seen, slot_filled, std::memory_order_relaxed))
            break;
        }
        Slot& slot = slots_[s];
        slot.bytes = from.bytes;
        slot.where = from.where;
        slot.text = from.text;
        slot.hash = from.hash;
        to[i] = static_cast<uint32_t>(s);
      }
    });
    outgrown_.store(false, std::memory_order_relaxed);
  }

 private:
  static constexpr uint32_t slot_empty = 0, slot_filling = 1, slot_filled = 2;

  // Never more than three quarters full. Slots are named in 31 bits, so
  // that no_slot names none: the strings are fewer than position_limit,
  // and all but one kind (the empty string) take two characters or more,
  // so room for them all fits.
  static constexpr uint64_t most_slots = uint64_t{1} << 31;
  void make(uint64_t room, Worker_team* team = nullptr) {
    uint64_t capacity = 16;
    while (capacity / 4 * 3 < room) capacity *= 2;
    internal_assert(capacity <= most_slots);
    // Present from the start: every thread reads a slot before it fills
    // it, and a page first read is the shared zero page, whose copy on the
    // first write then stops every thread for a flush of its view. A large
    // table's pages are made present by the team, side by side: on one
    // thread, the kernel's clearing of tens of megabytes held every other
    // thread up for longer than the pass that outgrew the table.
    const bool spread = Zeroed_array<Slot>::spreads(capacity, team);
    slots_.reset(capacity, !spread);
    if (spread) slots_.populate_side_by_side(team);
    limit_ = capacity / 4 * 3;
  }

  Zeroed_array<Slot> slots_;
  uint64_t limit_ = 0;
  std::atomic<bool> outgrown_{false};
  // Counted in credits as kinds are found, on a line of its own (the
  // alignment pads the table's end too): on the line that every lookup
  // reads, each count would take it from every thread.
  alignas(64) std::atomic<uint64_t> used_{0};
};

// The sketch of one section's strings, kept apart from the shared one only
// for a section of many strings, for which merging costs less than adding
// each string's hash to the shared sketch under its lock.
class Section_sketch {
 public:
  void add(uint32_t top) {
    if (own_) {
      sketch_add(sketch_, top);
      return;
    }
    pending_[count_++] = top;
    if (count_ < pending_limit) return;
    memset(sketch_, 0, sizeof sketch_);
    for (size_t i = 0; i < count_; ++i) sketch_add(sketch_, pending_[i]);
    own_ = true;
  }
  void merge_into(unsigned char* shared) const {
    if (own_) {
      for (size_t j = 0; j < sketch_buckets; ++j) shared[j] = std::max(shared[j], sketch_[j]);
    } else {
      for (size_t i = 0; i < count_; ++i) sketch_add(shared, pending_[i]);
    }
  }

 private:
  static constexpr size_t pending_limit = 512;
  bool own_ = false;
  size_t count_ = 0;
  uint32_t pending_[pending_limit];
  unsigned char sketch_[sketch_buckets];
};

}  // namespace

// The pooling of the sections whose contents are in FETCHED, as named
// steps in the order they run (see run). The keys, offsets and table are
// those of pooling the strings one by one in input order: a string's key is
// the ordinal, among the first strings of each kind, of the first one of
// its kind. On several threads: (1) every section is split and hashed, and
// each string finds the slot of its kind in a table that keeps where the
// first of the kind is; (2) the first ones are numbered in input order, and
// every string takes the number of its kind's first one as its key; (3) the
// first ones are pooled together, and every string's bytes are mapped to
// its key's offset. The buffers live here: each is made by the step that
// first needs it, and the later steps share it.
template <typename Char>
class Output_merge_string<Char>::Pooling {
 public:
  Pooling(Output_merge_string* merge, Fetched fetched, bool map_now);
  uint64_t run();

 private:
  // The passes over the entries load their slots a few strings ahead.
  static constexpr size_t ahead = 8;
  static constexpr uint32_t slot_bits = Repeat_table::slot_bits;
  using New_string = typename Strtab_pool<Char>::New_string;

  std::vector<uint32_t> sections_by_size() const;
  std::vector<uint32_t> first_characters() const;
  uint32_t position(size_t k, const Entry& entry) const {
    return first_char_[k] + entry.input_offset / static_cast<uint32_t>(sizeof(Char));
  }
  void split_sections();
  void split(size_t k, Repeat_table* table);
  void grow_table();
  void reserve_for_estimate();
  void mark_first_strings();
  void number_kinds();
  template <typename Work>
  void for_each_kind(Work&& work);
  void pool_kinds();
  void release_fetched();

  Output_merge_string& merge_;
  std::vector<Section>& sections_;
  Fetched fetched_;
  std::vector<const unsigned char*>& contents_;
  std::vector<uint64_t>& lengths_;
  const uint64_t total_bytes_;
  const bool map_now_;
  const size_t n_;
  Worker_team team_;
  std::vector<uint64_t> nonempty_;
  // One sketch for all strings: on one thread each section's is merged
  // into it when the section is split, under a lock; on several, it is
  // made from the kinds.
  std::vector<unsigned char> merged_;
  Lock_wrapper merged_lock_;
  // On one thread the strings are simply pooled one by one, which costs
  // less than finding the repeats first.
  const bool one_thread_;
  // The sections, largest first, for the passes over them: a thread takes
  // the next as it finishes one, so a large one left for last would keep
  // the others waiting.
  const std::vector<uint32_t> by_size_;
  // The position of each section's first character.
  const std::vector<uint32_t> first_char_;
  // Where each section's split goes on after a stop, and whether it is
  // done.
  std::vector<uint64_t> next_;
  std::vector<char> done_;
  std::unique_ptr<Repeat_table> table_;
  uint64_t estimate_ = 0;
  // Each section's number of first strings, and the keys before its own.
  std::vector<uint64_t> firsts_;
  std::vector<uint64_t> key_base_;
  std::unique_ptr<New_string[]> distinct_;
};

template <typename Char>
Output_merge_string<Char>::Pooling::Pooling(Output_merge_string* merge, Fetched fetched, bool map_now)
    : merge_(*merge),
      sections_(merge->sections_),
      fetched_(std::move(fetched)),
      contents_(fetched_.contents),
      lengths_(fetched_.lengths),
      total_bytes_(fetched_.total_bytes),
      map_now_(map_now),
      n_(sections_.size()),
      team_(static_cast<unsigned>(
          std::min<uint64_t>(helper_threads(Helper_stage::middle), total_bytes_ / bytes_per_splitting_thread + 1))),
      nonempty_(n_, 0),
      merged_(sketch_buckets, 0),
      merged_lock_(Lock_kind::mutex),
      // Strings are also named by their position among all characters, in
      // 31 bits.
      one_thread_(team_.size() == 1 || total_bytes_ / sizeof(Char) >= position_limit - 1),
      by_size_(sections_by_size()),
      first_char_(first_characters()),
      next_(n_, 0),
      done_(n_, 0),
      firsts_(n_, 0),
      key_base_(n_ + 1, 0) {}

// The strings of sections whose contents are in FETCHED pooled; with
// MAP_NOW their bytes are mapped too, else that is left to the caller,
// since the objects' range lists are not to be touched from another thread.
template <typename Char>
uint64_t Output_merge_string<Char>::pool_fetched_strings(Fetched fetched, bool map_now) {
  return Pooling(this, std::move(fetched), map_now).run();
}

template <typename Char>
uint64_t Output_merge_string<Char>::Pooling::run() {
  split_sections();
  for (size_t k = 0; k < n_; ++k)
    if (!sections_[k].counted) merge_.input_strings_ += nonempty_[k];
  reserve_for_estimate();
  if (one_thread_) {
    merge_.pool_one_by_one(contents_, fetched_.owned, map_now_);
    return static_cast<uint64_t>(merge_.pool_->get_strtab_size());
  }
  mark_first_strings();
  number_kinds();
  pool_kinds();
  release_fetched();
  if (map_now_) merge_.map_section_bytes(&team_);
  return static_cast<uint64_t>(merge_.pool_->get_strtab_size());
}

template <typename Char>
std::vector<uint32_t> Output_merge_string<Char>::Pooling::sections_by_size() const {
  std::vector<uint32_t> by_size(n_);
  for (size_t k = 0; k < n_; ++k) by_size[k] = static_cast<uint32_t>(k);
  std::stable_sort(by_size.begin(), by_size.end(), [&](uint32_t x, uint32_t y) { return lengths_[x] > lengths_[y]; });
  return by_size;
}

template <typename Char>
std::vector<uint32_t> Output_merge_string<Char>::Pooling::first_characters() const {
  std::vector<uint32_t> first_char(n_, 0);
  if (!one_thread_)
    for (size_t k = 1; k < n_; ++k)
      first_char[k] = first_char[k - 1] + static_cast<uint32_t>(lengths_[k - 1] / sizeof(Char));
  return first_char;
}

// (1) Every section split, on one thread into the sketch alone; on several
// into the table of kinds, grown and the split taken up again until every
// section is through.
template <typename Char>
void Output_merge_string<Char>::Pooling::split_sections() {
  if (one_thread_) {
    team_.for_each_index(n_, [&](size_t j) { split(by_size_[j], nullptr); });
    return;
  }
  // Room for the kinds of most links' strings, in a table that stays in a
  // processor's own cache; larger links grow it a few times.
  table_ = std::make_unique<Repeat_table>(std::clamp<uint64_t>(total_bytes_ >> 13, 3072, 12288));
  for (;;) {
    team_.for_each_index(n_, [&](size_t j) {
      if (!done_[by_size_[j]]) split(by_size_[j], table_.get());
    });
    if (std::find(done_.begin(), done_.end(), 0) == done_.end()) break;
    grow_table();
  }
  // A sketch does not change for a repeat of a hash it has seen: the
  // kinds' hashes give the sketch that all strings' would, for a pass over
  // the kinds instead of the strings.
  table_->sketch(&team_, merged_.data());
}

// A section's strings are split, hashed and looked up in one pass, while
// its bytes are at hand; a pass stopped for the table to grow goes on from
// NEXT. An entry's key is its kind's slot, marked when the string gave it
// its least position then, or on one thread the top of its hash.
template <typename Char>
void Output_merge_string<Char>::Pooling::split(size_t k, Repeat_table* table) {
  Section& section = sections_[k];
  const unsigned char* bytes = contents_[k];
  const uint64_t count = lengths_[k] / sizeof(Char);
  uint64_t i = next_[k];
  // Most strings are longer than this, so the list seldom grows.
  if (i == 0) section.entries.reserve(count / 32 + 2);
  Section_sketch sketch;
  uint64_t filled = 0;
  // A few strings are split and hashed before they are looked up, so that
  // their slots are on their way meanwhile.
  constexpr size_t batch = 16;
  struct Split_string {
    uint64_t start, end, hash;
  };
  Split_string found[batch];
  Repeat_table::Credit credit;
  bool stopped = false;
  while (i < count && !stopped) {
    size_t m = 0;
    uint64_t at = i;
    for (; m < batch && at < count; ++m) {
      uint64_t end = at;
      if constexpr (sizeof(Char) == 1) {
        const void* nul = memchr(bytes + at, 0, count - at);
        end = nul == nullptr ? count : static_cast<uint64_t>(static_cast<const unsigned char*>(nul) - bytes);
      } else {
        while (end < count && char_at<Char>(bytes, end) != 0) ++end;
      }
      const uint64_t hash =
          Strtab_pool<Char>::string_hash(reinterpret_cast<const Char*>(bytes + at * sizeof(Char)), end - at);
      if (table != nullptr) table->prefetch(hash);
      found[m] = {at, end, hash};
      at = end + 1;
    }
    for (size_t j = 0; j < m; ++j) {
      const uint64_t start = found[j].start, end = found[j].end, hash = found[j].hash;
      const uint32_t top = mixed_top(hash);
      uint32_t key = top;
      if (table != nullptr) {
        key = table->outgrown() ? Repeat_table::no_slot
                                : table->find_or_insert(hash, bytes + start * sizeof(Char),
                                                        static_cast<uint32_t>((end - start) * sizeof(Char)),
                                                        first_char_[k] + static_cast<uint32_t>(start), &credit);
        if (key == Repeat_table::no_slot) {
          // Taken up again from this string.
          at = start;
          stopped = true;
          break;
        }
      } else {
        section.hashes.push_back(hash);
      }
      section.entries.push_back({static_cast<uint32_t>(start * sizeof(Char)), key});
      if (table == nullptr) sketch.add(top);
      filled += end != start;
    }
    i = at;
  }
  if (table == nullptr) {
    Hold_lock hold(merged_lock_);
    sketch.merge_into(merged_.data());
  } else {
    table->give_back(&credit);
  }
  nonempty_[k] += filled;
  next_[k] = i;
  if (stopped) return;
  internal_assert(section.entries.size() < 0xffffffffu);
  section.entries.push_back({static_cast<uint32_t>(i * sizeof(Char)), 0});
  done_[k] = 1;
}

// The table grown for the kinds still to come, and the strings split so
// far, which name the slots of the old table, renamed.
template <typename Char>
void Output_merge_string<Char>::Pooling::grow_table() {
  std::unique_ptr<uint32_t[]> remap;
  // The kinds found so far, in the share of the characters split so far,
  // foretell the whole's: the table grows at once to half that, where
  // growing it threefold a time took the team through several more stops,
  // each remaking the table and renaming the slots.
  uint64_t split_chars = 0;
  for (size_t k = 0; k < n_; ++k) split_chars += done_[k] ? lengths_[k] / sizeof(Char) : next_[k];
  table_->grow(&team_, &remap,
               split_chars == 0 ? 0 : table_->kinds() / 2 * (total_bytes_ / sizeof(Char)) / split_chars);
  team_.for_each_index(n_, [&](size_t k) {
    std::vector<Entry>& entries = sections_[k].entries;
    const size_t strings = done_[k] ? entries.size() - 1 : entries.size();
    for (size_t e = 0; e < strings; ++e) {
      const uint32_t value = entries[e].value;
      entries[e].value = remap[value & Repeat_table::slot_bits] | (value & Repeat_table::gave_least);
    }
  });
}

// The map is first made for the estimated count, with a margin for the
// estimate's error, then for what adding section by section reserves (most
// strings of a large link are repeats, so their total would oversize the
// table many times).
template <typename Char>
void Output_merge_string<Char>::Pooling::reserve_for_estimate() {
  estimate_ = sketch_estimate(merged_.data());
  estimate_ += estimate_ / 8 + 16;
  estimate_ = std::min<uint64_t>(estimate_, 0xffffffffu);
  // On several threads the map is made once the strings are known, for the
  // larger of the two counts, which gives it the size that the two reserves
  // in turn would.
  if (one_thread_)
    merge_.pool_->reserve_capacity(static_cast<uint32_t>(estimate_));
  else
    merge_.pool_->reserve_offsets(static_cast<uint32_t>(estimate_));
}

// Each section's first strings, those at their kind's least position,
// numbered from 1 in the section; their slots note the section. Only the
// marked strings can be first: most repeats are never looked at.
template <typename Char>
void Output_merge_string<Char>::Pooling::mark_first_strings() {
  Repeat_table& table = *table_;
  team_.for_each_index(n_, [&](size_t j) {
    const size_t k = by_size_[j];
    const std::vector<Entry>& entries = sections_[k].entries;
    uint32_t found = 0;
    for (size_t e = 0; e + 1 < entries.size(); ++e) {
      if (e + ahead + 1 < entries.size() && entries[e + ahead].value > slot_bits)
        table.prefetch_slot(entries[e + ahead].value & slot_bits);
      if (entries[e].value <= slot_bits) continue;
      Repeat_table::Slot& slot = table[entries[e].value & slot_bits];
      if (slot.where != position(k, entries[e])) continue;
      slot.key = ++found;
      slot.state = static_cast<uint32_t>(k);
    }
    firsts_[k] = found;
  });
}

// (2) The first strings in input order are the distinct strings in key
// order; the map is reserved as adding section by section would have. Each
// kind's key is the number of its first string after those of the sections
// before: the kinds, not the strings, list the distinct strings (a kind's
// bytes are its first string's).
template <typename Char>
void Output_merge_string<Char>::Pooling::number_kinds() {
  uint64_t needed = estimate_;
  for (size_t k = 0; k < n_; ++k) {
    needed =
        std::max<uint64_t>(needed, key_base_[k] + std::min<uint64_t>(sections_[k].entries.size() - 1, 0xffffffffu));
    key_base_[k + 1] = key_base_[k] + firsts_[k];
  }
  merge_.pool_->reserve_map(needed);
  internal_assert(key_base_[n_] < 0xffffffffu);
  // Left unset here, so that its pages are first touched by the threads
  // that fill it, at once, rather than cleared on this one.
  distinct_.reset(new New_string[key_base_[n_]]);
  for_each_kind([&](Repeat_table::Slot& slot) {
    const uint64_t key = key_base_[slot.state] + slot.key;
    distinct_[key - 1] = New_string{slot.text, slot.bytes / sizeof(Char), slot.hash};
    slot.key = static_cast<uint32_t>(key);
  });
}

template <typename Char>
template <typename Work>
void Output_merge_string<Char>::Pooling::for_each_kind(Work&& work) {
  constexpr size_t slot_parts = 64;
  const size_t slot_count = table_->size();
  team_.for_each_index(slot_parts, [&](size_t p) {
    for (size_t s = p * slot_count / slot_parts, end = (p + 1) * slot_count / slot_parts; s < end; ++s) {
      Repeat_table::Slot& slot = (*table_)[static_cast<uint32_t>(s)];
      // Every kind has its first string, numbered from 1.
      if (slot.key != 0) work(slot);
    }
  });
}

// (3) The distinct strings pooled, then each kind's offset, which every
// string takes in one pass over them, joining those whose copies adjoin; a
// table past 4 GiB keeps the keys for its ranges.
template <typename Char>
void Output_merge_string<Char>::Pooling::pool_kinds() {
  Strtab_pool<Char>& pool = *merge_.pool_;
  pool.add_new_strings(distinct_.get(), key_base_[n_], &team_);
  pool.assign_string_offsets();
  const bool as_starts = static_cast<uint64_t>(pool.get_strtab_size()) <= 0xffffffffu;
  if (as_starts)
    for_each_kind(
        [&](Repeat_table::Slot& slot) { slot.key = static_cast<uint32_t>(pool.get_offset_from_key(slot.key)); });
  Repeat_table& table = *table_;
  team_.for_each_index(n_, [&](size_t j) {
    std::vector<Entry>& entries = sections_[by_size_[j]].entries;
    for (size_t e = 0; e + ahead + 1 < entries.size() && e < ahead; ++e)
      table.prefetch_slot(entries[e].value & slot_bits);
    auto value_of = [&](size_t e) {
      if (e + ahead + 1 < entries.size()) table.prefetch_slot(entries[e + ahead].value & slot_bits);
      return table[entries[e].value & slot_bits].key;
    };
    if (as_starts) {
      join_runs(&entries, value_of);
    } else {
      for (size_t e = 0; e + 1 < entries.size(); ++e) entries[e].value = value_of(e);
    }
  });
  merge_.values_are_offsets_ = as_starts;
  table_.reset();
}

// What the pool has copied is freed on the helpers too, so that handing
// back the memory does not hold this thread up alone: the list of distinct
// strings as the first part, taken while the helpers wake, and each
// section's contents with the section.
template <typename Char>
void Output_merge_string<Char>::Pooling::release_fetched() {
  team_.for_each_index(n_ + 1, [&](size_t j) {
    if (j == 0) {
      distinct_.reset();
      return;
    }
    const size_t k = by_size_[j - 1];
    if (fetched_.owned[k]) delete[] contents_[k];
    sections_[k].decompressed.reset();
  });
}

template <typename Char>
void Output_merge_string<Char>::start_settling(bool ahead) {
  // A member whose sections were forecast waits for that pooling instead.
  take_forecast();
  if (forecast_ != nullptr || settling_.joinable() || settled_ || sections_.empty() ||
      helper_threads(Helper_stage::middle) <= 1)
    return;
  // Only with the inputs mapped whole and kept so do the bytes found ahead
  // stay where they are while the other tasks read and release the inputs;
  // a merge not started ahead is left to the layout.
  const General_options& options = link_params->options();
  if (ahead && (!options.map_whole_files() || !options.keep_files_mapped())) return;
  auto fetched = std::make_shared<Fetched>(fetch_contents());
  // A merge whose thread cannot be started is pooled here and now, and so
  // is one too small to spread over threads unless it is pooled ahead.
  if ((ahead || fetched->total_bytes >= bytes_per_splitting_thread) &&
      start_thread(&settling_, [this, fetched] { settled_size_ = pool_fetched_strings(std::move(*fetched), false); }))
    return;
  settled_size_ = pool_fetched_strings(std::move(*fetched), false);
  settled_ = true;
}

namespace {

// One merge of debugging strings started ahead: the sections it pools, in
// their order, and the merge that pools them.
struct Merged_string_forecast {
  std::string name;
  uint64_t alignment;
  std::vector<std::pair<Relobj*, unsigned int>> inputs;
  std::unique_ptr<Output_merge_string<char>> merge;
};

// The forecasts of the link under way. The gc stage makes them and the
// layout takes them, which the queue orders; the lock keeps the links of
// one process (the tests') apart all the same. Never destroyed: a
// forecast's thread may still run when the process ends.
struct Merged_string_forecasts {
  Lock_wrapper lock{Lock_kind::mutex};
  std::vector<Merged_string_forecast> list;
};

Merged_string_forecasts& merged_string_forecasts() {
  static Merged_string_forecasts* forecasts = new Merged_string_forecasts;
  return *forecasts;
}

}  // namespace

template <typename Char>
void Output_merge_string<Char>::forecast(const Object_registry* registry) {
  drop_forecasts();
  const General_options& options = link_params->options();
  // Only with two layout passes, whose first keeps what the second
  // places; and only with the inputs mapped whole and kept so, as for any
  // pooling ahead (start_settling).
  if constexpr (sizeof(Char) != 1) return;
  if (!options.gc_or_fold() || options.relocatable() || link_params->is_incremental() ||
      options.plugin_set() != nullptr || !options.map_whole_files() || !options.keep_files_mapped() ||
      helper_threads(Helper_stage::middle) <= 1)
    return;
  // Each object's sections are found on a helper of its own, through the
  // object's lasting mapping (a million section headers in a large link);
  // the forecasts are then made from them in registry order.
  struct Found {
    unsigned int shndx;
    bool line_strings;
    uint64_t alignment;
  };
  const size_t relobjs = registry->number_of_relobjs();
  std::vector<std::vector<Found>> found(relobjs);
  Worker_team team(helper_threads(Helper_stage::middle));
  team.for_each_index(relobjs, [&](size_t i) {
    constexpr uint64_t merged_strings = elf::SHF_MERGE | elf::SHF_STRINGS;
    Relobj* object = registry->relobj(i);
    const Compressed_section_table* compressed = object->compressed_sections();
    for (unsigned int shndx = 1; shndx < object->shnum(); ++shndx) {
      if (!object->is_placement_pending(shndx)) continue;
      // Unloaded strings, kept whatever is collected or folded; the header
      // is checked before the name, which costs a copy.
      if ((object->section_flags(shndx) & (elf::SHF_ALLOC | elf::SHF_COMPRESSED | merged_strings)) != merged_strings ||
          object->section_entsize(shndx) != 1 || object->section_type(shndx) != elf::SHT_PROGBITS)
        continue;
      // Inflated sections are left to their member, which keeps the bytes
      // it inflates.
      if (compressed != nullptr && compressed->find(shndx) != compressed->end()) continue;
      const std::string name = object->section_name(shndx);
      if (name != ".debug_str" && name != ".debug_line_str") continue;
      found[i].push_back({shndx, name == ".debug_line_str", object->section_addralign(shndx)});
    }
  });
  std::vector<Merged_string_forecast> made;
  for (size_t i = 0; i < relobjs; ++i) {
    Relobj* object = registry->relobj(i);
    for (const Found& section : found[i]) {
      const char* name = section.line_strings ? ".debug_line_str" : ".debug_str";
      auto forecast = std::find_if(made.begin(), made.end(), [&](const Merged_string_forecast& f) {
        return f.name == name && f.alignment == section.alignment;
      });
      if (forecast == made.end()) {
        made.push_back({name, section.alignment, {}, std::make_unique<Output_merge_string<char>>(section.alignment)});
        made.back().merge->forecasting_ = true;
        forecast = made.end() - 1;
      }
      forecast->inputs.emplace_back(object, section.shndx);
      forecast->merge->sections_.push_back({object, section.shndx, false, {}, {}, nullptr, 0});
    }
  }
  for (Merged_string_forecast& forecast : made) forecast.merge->start_settling(true);
  Merged_string_forecasts& forecasts = merged_string_forecasts();
  Hold_lock hold(forecasts.lock);
  forecasts.list.swap(made);
}

template <typename Char>
void Output_merge_string<Char>::drop_forecasts() {
  Merged_string_forecasts& forecasts = merged_string_forecasts();
  std::vector<Merged_string_forecast> dropped;
  {
    Hold_lock hold(forecasts.lock);
    dropped.swap(forecasts.list);
  }
  // Each merge's destructor waits for its pooling.
}

template <typename Char>
void Output_merge_string<Char>::take_forecast() {
  if constexpr (sizeof(Char) == 1) {
    if (forecasting_ || sections_.empty() || forecast_ != nullptr || settling_.joinable() || settled_) return;
    Merged_string_forecasts& forecasts = merged_string_forecasts();
    Hold_lock hold(forecasts.lock);
    for (Merged_string_forecast& forecast : forecasts.list) {
      if (forecast.merge == nullptr || forecast.alignment != do_alignment() ||
          forecast.inputs.size() != sections_.size())
        continue;
      bool same = true;
      for (size_t k = 0; k < sections_.size() && same; ++k) {
        const Section& section = sections_[k];
        same = section.object == forecast.inputs[k].first && section.shndx == forecast.inputs[k].second &&
               !section.counted && section.decompressed == nullptr;
      }
      if (!same) continue;
      forecast_ = std::move(forecast.merge);
      return;
    }
  }
}

template <typename Char>
void Output_merge_string<Char>::adopt_forecast() {
  Output_merge_string& forecast = *forecast_;
  if (forecast.settling_.joinable()) forecast.settling_.join();
  // The forecast pooled the very sections this member has, in its order:
  // its pool, entries and counts are what pooling them here would make.
  pool_.swap(forecast.pool_);
  sections_.swap(forecast.sections_);
  settled_size_ = forecast.settled_size_;
  values_are_offsets_ = forecast.values_are_offsets_;
  input_strings_ += forecast.input_strings_;
  settled_ = true;
  forecast_.reset();
}

template <typename Char>
uint64_t Output_merge_string<Char>::settle_string_offsets() {
  take_forecast();
  if (forecast_ != nullptr) adopt_forecast();
  if (!settling_.joinable() && !settled_) return pool_fetched_strings(fetch_contents(), true);
  if (settling_.joinable()) settling_.join();
  settled_ = false;
  // Threads only for a merge of many strings: waking them costs more than
  // mapping a few.
  uint64_t entries = 0;
  // Entries made runs already are only handed over.
  if (!values_are_offsets_)
    for (const Section& section : sections_) entries += section.entries.size();
  Worker_team team(static_cast<unsigned>(
      std::min<uint64_t>(helper_threads(Helper_stage::middle), entries / entries_per_mapping_thread + 1)));
  map_section_bytes(&team);
  return settled_size_;
}

template <typename Char>
void Output_merge_string<Char>::set_final_data_size() {
  set_data_size(settle_string_offsets());
}

namespace {

// How many threads may copy a merged table of SIZE bytes out: the final
// stage's count, or one without --threads or for a small table.
unsigned writing_threads(uint64_t size) {
  return static_cast<unsigned>(
      std::min<uint64_t>(helper_threads(Helper_stage::final), size / bytes_per_writing_thread + 1));
}

}  // namespace

template <typename Char>
void Output_merge_string<Char>::do_write(Output_image_file* file) {
  Worker_team team(writing_threads(data_size()));
  pool_->write(file, static_cast<off_t>(offset()), &team);
}

template <typename Char>
void Output_merge_string<Char>::do_write_to_buffer(unsigned char* buffer) {
  Worker_team team(writing_threads(data_size()));
  pool_->write_to_buffer(buffer, static_cast<size_t>(data_size()), &team);
}

template <typename Char>
void Output_merge_string<Char>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** merge strings"));
}

template <typename Char>
void Output_merge_string<Char>::do_print_merge_stats(const char* section_name) {
  // Section names come from the inputs: the label is as long as it needs.
  count_added_strings();
  std::string label = std::string(section_name) + " merged " + string_kind_name();
  const char* program = linker_program_name;
  fprintf(stderr, _("%s: %s input bytes: %zu\n"), program, label.c_str(), static_cast<size_t>(input_bytes_));
  fprintf(stderr, _("%s: %s input strings: %zu\n"), program, label.c_str(), static_cast<size_t>(input_strings_));
  pool_->print_pool_statistics(label.c_str());
}

template <typename Char>
void Output_merge_string<Char>::do_set_keeps_input_sections() {
  count_added_strings();
  internal_assert(input_strings_ == 0);
  Output_merge_base::do_set_keeps_input_sections();
}

template class Output_merge_string<char>;
template class Output_merge_string<uint16_t>;
template class Output_merge_string<uint32_t>;

}  // namespace quarry
