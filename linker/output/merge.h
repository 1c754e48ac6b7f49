// Mergeable sections: one copy of each distinct constant or string per
// output merge member, and the per-object map that says where every input
// byte of a merged (or unwind-frame) section went.
#ifndef LINKER_OUTPUT_MERGE_H
#define LINKER_OUTPUT_MERGE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/threads.h"
#include "linker/output/output-data.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

class Object_registry;
class Relobj;

// Where one string of a merged string section starts in its input
// section; each string runs to the next start, and a last start closes the
// last string. VALUE is the string's pool key while the strings are
// pooled, then its offset in the merged data.
struct Merged_string_start {
  uint32_t input_offset;
  uint32_t value;
};

// The ranges of one input section with their output offsets, relative to
// the start of the owner's own bytes; -1 marks bytes that were dropped.
// A string section's list is its strings' starts instead, one per string,
// which the pooling made anyway: eight bytes a string and nothing built
// per string, where a link's debugging strings are millions. Every lookup
// answers alike in both forms.
class Merged_range_list {
 public:
  struct Range {
    int64_t input_offset;
    uint64_t length;
    int64_t output_offset;
    bool operator==(const Range&) const = default;
  };

  explicit Merged_range_list(const Output_section_data* owner) : owner_(owner) {}
  ~Merged_range_list() { delete sort_lock_.load(std::memory_order_relaxed); }
  Merged_range_list(const Merged_range_list&) = delete;
  Merged_range_list& operator=(const Merged_range_list&) = delete;
  const Output_section_data* owner() const { return owner_; }
  bool empty() const { return ranges_.empty() && starts_.empty(); }
  void add_mapping(int64_t input_offset, uint64_t length, int64_t output_offset);
  // Makes an empty list the string form over STARTS, whose first string
  // starts at 0 and whose values are output offsets.
  void set_string_starts(std::vector<Merged_string_start> starts);
  bool get_output_offset(int64_t input_offset, int64_t* output_offset) const;
  // The range that holds byte AT, with NEXT the index to try first for a
  // later byte; HINT, the NEXT of an earlier lookup, is tried first, for
  // lookups that mostly come in input order. A string section's range is
  // one string, where the ranges list would join strings whose copies
  // adjoin; the output offsets found are the same.
  struct Found {
    int64_t input_offset;
    uint64_t length;
    int64_t output_offset;
    size_t next;
  };
  bool find_range(int64_t at, size_t hint, Found* found) const;
  // The ranges in input order (sorted first when needed, and for a string
  // section made once from its starts, as adding them one by one would).
  const std::vector<Range>& ranges() const;

 private:
  void sort_if_needed() const;
  // Appends a range past the last one, joining it to the last when the
  // output runs on.
  void append_range(int64_t input_offset, uint64_t length, int64_t output_offset) const;
  // The index of the string that holds byte AT, or -1.
  int64_t string_holding(int64_t at) const;
  Lock_wrapper& sort_lock() const;

  const Output_section_data* owner_;
  mutable std::vector<Range> ranges_;
  std::vector<Merged_string_start> starts_;
  // Lookups come from the relocation tasks, which may run at once for
  // different sections; the first one after an out-of-order range sorts,
  // and the first that wants a string section's ranges makes them.
  mutable std::atomic<bool> sorted_{true};
  mutable std::atomic<bool> ranges_made_{false};
  // Made by the first lookup that needs it: most lists are never sorted
  // nor made ranges, and a large link makes one list for every merged
  // section of every object.
  mutable std::atomic<Lock_wrapper*> sort_lock_{nullptr};
};

class Merged_offset_map {
 public:
  Merged_offset_map() = default;
  Merged_offset_map(const Merged_offset_map&) = delete;
  Merged_offset_map& operator=(const Merged_offset_map&) = delete;

  Merged_range_list* get_or_make_input_merge_map(const Output_section_data* owner, unsigned int shndx);
  Merged_range_list* get_input_merge_map(unsigned int shndx) const;
  void record_merge_mapping(const Output_section_data* owner, unsigned int shndx, int64_t input_offset, uint64_t length,
                            int64_t output_offset) {
    get_or_make_input_merge_map(owner, shndx)->add_mapping(input_offset, length, output_offset);
  }
  // Starts loading the list of the object's sections, for a pass over
  // many objects.
  void prefetch_sections() const { __builtin_prefetch(sections_.data()); }
  const Output_section_data* merged_data_owner_for_section(unsigned int shndx) const;
  bool get_output_offset(unsigned int shndx, uint64_t input_offset, int64_t* output_offset) const;
  void initialize_input_to_output_map(unsigned int shndx, uint64_t start,
                                      std::unordered_map<uint64_t, uint64_t>* map) const;

 private:
  std::vector<std::pair<unsigned int, std::unique_ptr<Merged_range_list>>> sections_;
};

// What every merge member shares: the entry size and the input sections it
// remembers when its output section must list them one by one.
class Output_merge_base : public Output_section_data {
 public:
  Output_merge_base(uint64_t entsize, uint64_t alignment) : Output_section_data(alignment), entsize_(entsize) {}
  uint64_t entsize() const { return entsize_; }
  bool keeps_input_sections() const { return keeps_input_sections_; }
  Relobj* first_relobj() const { return first_object_; }
  unsigned int first_shndx() const { return first_shndx_; }

  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override;
  virtual bool do_is_string_merge() const { return false; }
  virtual void do_set_keeps_input_sections() { keeps_input_sections_ = true; }
  // What only string merges do: freeing their pooled strings once written,
  // and pooling them ahead of the sizing (Output_merge_string's).
  virtual void release_strings() {}
  virtual void start_settling(bool) {}

 protected:
  void record_input_section(Relobj* object, unsigned int shndx);
  // The range list of this input section, owned by this member.
  Merged_range_list* range_list(Relobj* object, unsigned int shndx);

 private:
  struct Pair_hash {
    size_t operator()(const std::pair<Relobj*, unsigned int>& p) const {
      return std::hash<const void*>()(p.first) * 31 + p.second;
    }
  };
  uint64_t entsize_;
  bool keeps_input_sections_ = false;
  Relobj* first_object_ = nullptr;
  unsigned int first_shndx_ = static_cast<unsigned int>(-1);
  std::unordered_set<std::pair<Relobj*, unsigned int>, Pair_hash> input_sections_;
};

// Fixed-size constants: the distinct ones in a buffer, in the order first
// seen, each padded to the larger of its size and the alignment.
class Output_merge_data : public Output_merge_base {
 public:
  Output_merge_data(uint64_t entsize, uint64_t alignment);

  bool do_add_input_section(Relobj* object, uint32_t shndx) override;
  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_print_merge_stats(const char* section_name) override;
  void do_set_keeps_input_sections() override;

  // The constants seen and kept; the buffer as it stands.
  uint64_t input_count() const { return input_count_; }
  size_t distinct_count() const { return constants_.size(); }
  const unsigned char* buffer() const { return buffer_.data(); }
  uint64_t length() const { return length_; }

 private:
  struct Constant_hash {
    const Output_merge_data* owner;
    size_t operator()(uint64_t offset) const;
  };
  struct Constant_equal {
    const Output_merge_data* owner;
    bool operator()(uint64_t a, uint64_t b) const;
  };
  const unsigned char* constant(uint64_t offset) const;
  void append_constant(const unsigned char* bytes);
  uint64_t unit() const;

  std::vector<unsigned char> buffer_;
  uint64_t length_ = 0;
  uint64_t input_count_ = 0;
  std::unordered_set<uint64_t, Constant_hash, Constant_equal> constants_;
};

// NUL-terminated strings of 1-, 2- or 4-byte characters, pooled; the pool
// gives each distinct string its place once the strings are all in.
template <typename Char>
class Output_merge_string : public Output_merge_base {
 public:
  explicit Output_merge_string(uint64_t alignment);
  ~Output_merge_string() override {
    if (settling_.joinable()) settling_.join();
  }

  bool do_add_input_section(Relobj* object, uint32_t shndx) override;
  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_print_merge_stats(const char* section_name) override;
  bool do_is_string_merge() const override { return true; }
  void do_set_keeps_input_sections() override;
  // Frees the pooled strings once the section is written and nothing asks
  // for them again (statistics do).
  void release_strings() override { pool_->clear_pool(); }
  // Starts pooling the strings on a thread of their own, the contents being
  // fetched on this one, so that the link can go on meanwhile; sizing the
  // section then waits for it. Only for a section that gets no further
  // input and whose size nothing needs before then. Without AHEAD a merge
  // too small for a thread of its own is pooled at once. AHEAD is for a
  // start while other tasks are about to read and release the inputs: any
  // merge is started, but only when the inputs stay mapped whole, so that
  // the bytes found stay where they are.
  void start_settling(bool ahead) override;
  static const char* string_kind_name();

  // Counts the strings of sections added since the last call first.
  uint64_t input_string_count();

  // Starts pooling, before any output section takes them, the debugging
  // strings of the objects, each section that the first of two layout
  // passes kept (which the second places, whatever is collected or folded)
  // in registry order. A merge member whose sections prove to be those of
  // a forecast, in its order, takes its pool instead of pooling again; one
  // that differs pools as ever, and the forecast is dropped.
  static void forecast(const Object_registry* registry);
  // Drops the forecasts no member took, once it has stopped.
  static void drop_forecasts();
  uint64_t input_byte_count() const { return input_bytes_; }

 private:
  // The narrow strings' forecasts are made and taken by every kind's
  // statics.
  template <typename>
  friend class Output_merge_string;

  // Eight bytes a string, since a large link has millions: the sections
  // are shorter than 4 GiB. VALUE is, from the splitting, the slot of the
  // string's kind in the table of kinds, with a mark in the top bit (on
  // one thread, the top half of its mixed hash), then its key, then its
  // offset; 0 in the closing entry.
  using Entry = Merged_string_start;
  // Strings are named by their position among all characters below this.
  static constexpr uint32_t position_limit = uint32_t{1} << 31;
  struct Section {
    Relobj* object;
    unsigned int shndx;
    bool counted;  // its strings are in the input string count
    std::vector<Entry> entries;
    // The strings' hashes, kept only when they are pooled one by one.
    std::vector<uint64_t> hashes;
    std::unique_ptr<unsigned char[]> decompressed;  // null unless inflated for this merge
    uint64_t length;
  };
  // The sections' contents, fetched for pooling.
  struct Fetched {
    std::vector<const unsigned char*> contents;
    std::vector<uint64_t> lengths;
    std::vector<char> owned;
    uint64_t total_bytes = 0;
  };
  uint64_t settle_string_offsets();
  Fetched fetch_contents();
  // The steps of pool_fetched_strings, in merge.cc.
  class Pooling;
  uint64_t pool_fetched_strings(Fetched fetched, bool map_now);
  void pool_one_by_one(const std::vector<const unsigned char*>& contents, const std::vector<char>& owned, bool map_now);
  void map_section_bytes(Worker_team* team);
  void count_added_strings();

  // The merge of the sections forecast to be this one's, while its pooling
  // may still run; its pool and entries become this one's once it is done.
  void take_forecast();
  void adopt_forecast();

  // Held by pointer, so that a forecast's pool can be handed over.
  std::unique_ptr<Strtab_pool<Char>> pool_;
  std::unique_ptr<Output_merge_string> forecast_;
  // Whether this is a forecast's own merge, which takes none.
  bool forecasting_ = false;
  // The pooling started ahead, and its result.
  std::thread settling_;
  bool settled_ = false;
  uint64_t settled_size_ = 0;
  std::vector<Section> sections_;
  // Whether the pooling left the entries' values as the offsets of their
  // strings, joined into runs, rather than keys.
  bool values_are_offsets_ = false;
  uint64_t input_strings_ = 0;
  uint64_t input_bytes_ = 0;
};

extern template class Output_merge_string<char>;
extern template class Output_merge_string<uint16_t>;
extern template class Output_merge_string<uint32_t>;

}  // namespace quarry

#endif
