// Identical code folding (--icf): code sections whose bytes and relocations
// are the same are folded, the first of each set with the greatest
// alignment staying and every reference to the others resolving to it.
//
// Each candidate gets a key: a fixed part built once (its bytes and the
// relocations whose meaning cannot change) and a variable part rebuilt every
// iteration (for each relocation into another candidate, the number of the
// candidate that one is folded into so far). Keys are compared whole; their
// hashes only pick the bucket. Every field of a key is self-delimiting
// (a tag byte, then a number whose last byte says it is the last, or a
// length and that many bytes), so that two different relocation lists can
// never spell the same key. The keys are binary and built on every worker
// at once, and so are the sets of equal fixed parts: the walk that folds
// compares a candidate's set and its variable part only. The pass leaves
// to one thread only that walk, which must see the candidates in order for
// its folds to be the same every run.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/input/gc-icf.h"
#include "linker/symbols/symtab.h"
#include "utility/demangle/demangle.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quarry {

Identical_section_folder::Identical_section_folder() = default;
Identical_section_folder::~Identical_section_folder() = default;

long Identical_section_folder::find_candidate(const Object* object, unsigned int shndx) const {
  // Every section reference of the link asks this (the layout, symbol
  // values, the keys themselves): two array reads, no hashing.
  const uint32_t index = static_cast<const Relobj*>(object)->registry_index();
  if (size_t{index} + 1 >= object_first_slot_.size()) return -1;
  const size_t slot = object_first_slot_[index] + shndx;
  if (slot >= object_first_slot_[index + 1]) return -1;
  const uint32_t number = section_candidates_[slot];
  return number == no_candidate ? -1 : static_cast<long>(number);
}

bool Identical_section_folder::check_section_folded(Object* object, unsigned int shndx) const {
  if (object->is_dynamic()) return false;
  long n = find_candidate(object, shndx);
  return n >= 0 && kept_[static_cast<size_t>(n)] != static_cast<uint32_t>(n);
}

std::pair<Object*, unsigned int> Identical_section_folder::get_folded_section(Object* object,
                                                                              unsigned int shndx) const {
  long n = object->is_dynamic() ? -1 : find_candidate(object, shndx);
  if (n < 0) internal_unreachable();
  const Section_ref& kept = candidates_[kept_[static_cast<size_t>(n)]];
  return {kept.object, kept.shndx};
}

void Identical_section_folder::release_folded_section(Object* object, unsigned int shndx) {
  long n = object->is_dynamic() ? -1 : find_candidate(object, shndx);
  if (n >= 0) kept_[static_cast<size_t>(n)] = static_cast<uint32_t>(n);
}

void Identical_section_folder::expect_objects(size_t count) {
  if (relocs_.size() < count) relocs_.resize(count);
}

Folding_reloc_list* Identical_section_folder::relocs_for(Relobj* object, unsigned int shndx) {
  const uint32_t index = object->registry_index();
  internal_assert(index != Relobj::no_registry_index);
  if (index >= relocs_.size()) relocs_.resize(index + 1);
  return &relocs_[index][shndx];
}

Folding_reloc_list* Identical_section_folder::find_relocs(const Relobj* object, unsigned int shndx) {
  const uint32_t index = object->registry_index();
  if (index >= relocs_.size()) return nullptr;
  auto found = relocs_[index].find(shndx);
  return found == relocs_[index].end() ? nullptr : &found->second;
}

void Identical_section_folder::mark_function_pointer(Relobj* object, unsigned int shndx) {
  Hold_lock hold(marks_lock_);
  function_pointers_.insert(Section_ref{object, shndx});
}

void Identical_section_folder::mark_never_folded(Relobj* object, unsigned int shndx) {
  Hold_lock hold(marks_lock_);
  never_folded_.insert(Section_ref{object, shndx});
}

Folding_reloc_list* folding_relocs_for(Identical_section_folder* icf, Relobj* object, unsigned int shndx) {
  return icf->relocs_for(object, shndx);
}

void mark_function_pointer_taken(Identical_section_folder* icf, Relobj* object, unsigned int shndx) {
  icf->mark_function_pointer(object, shndx);
}

void mark_section_never_folded(Identical_section_folder* icf, Relobj* object, unsigned int shndx) {
  icf->mark_never_folded(object, shndx);
}

void fold_identical_sections(Identical_section_folder* icf, const Task* task, const Object_registry* registry,
                             Global_symbol_table* symtab) {
  icf->fold(task, registry, symtab);
}

namespace {

uint64_t hash_of(const void* bytes, size_t length, uint64_t seed = 0) {
  return XXH3_64bits_withSeed(bytes, length, seed);
}

// Candidates are spread over 256 runs by their hash's top byte, counted by
// blocks on the workers: COUNTS holds each block's count per run (block B's
// for run R at B * 256 + R). Each becomes the place where that block's
// candidates of that run start, runs in order and within a run the blocks
// in order, so that each run lies in candidate order; RUN_START gets where
// each run starts, and its last entry the total.
void place_runs_by_block(size_t* counts, size_t blocks, size_t* run_start) {
  size_t total = 0;
  for (size_t r = 0; r < 256; ++r) {
    run_start[r] = total;
    for (size_t b = 0; b < blocks; ++b) {
      const size_t n = counts[b * 256 + r];
      counts[b * 256 + r] = total;
      total += n;
    }
  }
  run_start[256] = total;
}

// For each entry at BEGIN to END of ENTRIES (hashes and candidates, a run
// of them), the position of the first entry of that run with its hash,
// into FIRST at the same position. A table per run: a run may hold one
// hash of many thousands of candidates, which a sort would take long over
// on one worker.
void first_of_each_hash(const std::pair<uint64_t, uint32_t>* entries, size_t begin, size_t end, uint32_t* first) {
  constexpr uint32_t empty = UINT32_MAX;
  size_t slots = 16;
  while (slots < 2 * (end - begin)) slots *= 2;
  std::vector<uint32_t> table(slots, empty);
  for (size_t at = begin; at < end; ++at) {
    size_t slot = static_cast<size_t>(entries[at].first) & (slots - 1);
    for (; table[slot] != empty; slot = (slot + 1) & (slots - 1))
      if (entries[table[slot]].first == entries[at].first) break;
    if (table[slot] == empty) table[slot] = static_cast<uint32_t>(at);
    first[at] = table[slot];
  }
}

// The tag, then the number in seven-bit groups, low first, each but the
// last with its top bit set: most numbers of a key (offsets, types, small
// addends) take a byte or two, which keeps the keys of a large link small.
size_t encode_number(char* buffer, char tag, uint64_t value) {
  size_t n = 0;
  buffer[n++] = tag;
  do {
    unsigned char group = value & 0x7f;
    value >>= 7;
    if (value != 0) group |= 0x80;
    buffer[n++] = static_cast<char>(group);
  } while (value != 0);
  return n;
}

void put_number(std::string* text, char tag, uint64_t value) {
  char buffer[11];
  text->append(buffer, encode_number(buffer, tag, value));
}

void put_bytes(std::string* text, char tag, const void* bytes, size_t length) {
  put_number(text, tag, length);
  text->append(static_cast<const char*>(bytes), length);
}

// The value, addend, offset and type of one relocation, in one append:
// the keys hold millions of these.
void put_place(std::string* text, const Folding_reloc_list::Entry& e) {
  char buffer[44];
  size_t n = encode_number(buffer, 'v', static_cast<uint64_t>(e.symbol_value));
  n += encode_number(buffer + n, 'a', static_cast<uint64_t>(e.addend));
  n += encode_number(buffer + n, 'o', e.offset);
  n += encode_number(buffer + n, 't', e.r_type);
  text->append(buffer, n);
}

void put_symbol(std::string* text, const Global_symbol* symbol) {
  put_bytes(text, 'S', symbol->name(), std::strlen(symbol->name()));
  if (symbol->version() != nullptr) put_bytes(text, 'V', symbol->version(), std::strlen(symbol->version()));
}

// A relocation keyed by what it names rather than by a candidate's number:
// a symbol's name where it has one, else its object and section (which can
// only keep sections apart), then its place.
void put_reference(std::string* text, const Folding_reloc_list::Entry& e,
                   const std::unordered_map<const Relobj*, uint32_t>& object_numbers) {
  if (e.object == nullptr) {
    *text += 'N';
    if (e.symbol != nullptr) put_symbol(text, e.symbol);
  } else if (e.symbol != nullptr) {
    *text += 'G';
    put_symbol(text, e.symbol);
  } else {
    *text += 'L';
    put_number(text, 'O', object_numbers.at(e.object));
    put_number(text, 'X', e.shndx);
  }
  put_place(text, e);
}

uint32_t read_word(const unsigned char* p) {
  const bool big = link_params->target().is_big_endian();
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) value = (value << 8) | p[big ? k : 3 - k];
  return value;
}

// The length of a CIE's or FDE's bytes without the zeros that pad the
// record to its alignment, which depend on where the assembler put it. A
// zero byte is a no-op instruction, and the zeros that an operand at the
// end needs are the same for two records with the same leading bytes, so
// records that differ only in their trailing zeros unwind alike.
uint64_t unpadded_length(const unsigned char* bytes, uint64_t length) {
  while (length > 0 && bytes[length - 1] == 0) --length;
  return length;
}

// Safe folding may fold constructors and destructors even where the target
// cannot tell taken addresses: nobody compares their addresses.
bool is_function_ctor_or_dtor(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* tail = name.c_str() + dot;
  if (std::strncmp(tail, "._ZN", 4) != 0 && std::strncmp(tail, "._ZZ", 4) != 0) return false;
  return mangled_ctor_kind(tail + 1) != 0 || mangled_dtor_kind(tail + 1) != 0;
}

// The addend kept in a section's bytes at OFFSET, WIDTH bytes in the
// target's byte order; false when it does not lie inside them.
bool in_place_addend(const unsigned char* bytes, uint64_t length, uint64_t offset, unsigned int width,
                     uint64_t* addend) {
  if (width != 1 && width != 2 && width != 4 && width != 8) internal_unreachable();
  if (offset > length || width > length - offset) return false;
  uint64_t value = 0;
  const bool big = link_params->target().is_big_endian();
  for (unsigned int k = 0; k < width; ++k) {
    unsigned int at = big ? k : width - 1 - k;
    value = (value << 8) | bytes[offset + at];
  }
  *addend = value;
  return true;
}

// WORK(K) for every K below COUNT on the team, in runs of consecutive
// indexes: each index taken from the team's shared counter costs a
// contended atomic add, which outweighs the work on one small candidate.
template <class Work>
void for_each_in_runs(Worker_team& team, size_t count, const Work& work) {
  team.for_each_block(count, 256, [&](size_t first, size_t end) {
    for (size_t k = first; k < end; ++k) work(k);
  });
}

}  // namespace

// Numbers for texts: equal texts get one number and different texts
// different ones, whichever worker asks first. A key holds the number of
// a text that many keys would otherwise each hold whole.
class Identical_section_folder::Text_numbers {
 public:
  Text_numbers() : shards_(new Shard[shard_count]) {}

  uint64_t number(std::string&& text) {
    const uint64_t hash = hash_of(text.data(), text.size());
    const size_t which = static_cast<size_t>(hash % shard_count);
    Shard& shard = shards_[which];
    Hold_lock hold(shard.lock);
    auto [it, added] = shard.numbers.try_emplace(std::move(text), shard.numbers.size() * shard_count + which);
    return it->second;
  }

 private:
  static constexpr size_t shard_count = 64;
  struct Text_hash {
    size_t operator()(const std::string& text) const { return static_cast<size_t>(hash_of(text.data(), text.size())); }
  };
  struct Shard {
    Lock_wrapper lock{Lock_kind::mutex};
    std::unordered_map<std::string, uint64_t, Text_hash> numbers;
  };
  std::unique_ptr<Shard[]> shards_;
};

// What the pass keeps of each candidate while it runs. Its fixed text and
// its targets lie in the storage of its run of candidates (those that one
// worker built together), so that the pass frees a few large blocks rather
// than two small ones per candidate.
// The array of them is made without a first write, which its workers do,
// so every field is set where a candidate's bytes are read.
struct Identical_section_folder::Candidate {
  const unsigned char* bytes;
  uint64_t length;
  uint64_t alignment;
  uint64_t bytes_hash;
  // Of the bytes and the fixed text: equal fixed keys have equal ones, and
  // the unwind texts, which many candidates share, are left to the
  // comparison.
  uint64_t fixed_hash;
  bool unique;
  // The number of its tracked relocations, and so of its targets: the
  // candidates that those name, in relocation order, whose kept numbers
  // are the variable part of the key.
  uint32_t tracked;
  // The first candidate whose fixed key equals this one's: two candidates
  // can fold only where these are the same.
  uint32_t leader;
  uint32_t run;
  size_t fixed_start;
  size_t fixed_length;
  size_t targets_start;
  // The length of its unwind text, the pieces that first_piece lists.
  size_t unwind_length;
  Folding_reloc_list* relocs;
};

// The pass over one link's candidates, as named steps in the order they
// run (see run). Their state lives here: each buffer is made by the step
// that first needs it, and the later steps share it rather than have it
// passed around or copied.
class Identical_section_folder::Fold_pass {
 public:
  Fold_pass(Identical_section_folder* folder, const Task* task, const Object_registry* registry,
            Global_symbol_table* symtab);
  void run();

 private:
  class Unwind_walk;
  struct Chosen {
    std::vector<unsigned int> candidates;
    std::vector<unsigned int> eh_frames;
  };
  // Each group's variable text lies in one array of the iteration's
  // groups, so that a new group allocates nothing of its own.
  struct Group {
    uint64_t hash;
    uint32_t representative;
    uint32_t next;
    size_t text_start;
    size_t text_length;
  };
  struct Change {
    uint32_t at;
    uint32_t to;
  };
  struct Keyed {
    uint64_t hash;
    uint32_t position;
  };
  // What one call of walk_in_rounds keeps across its rounds.
  struct Rounds {
    size_t block;
    size_t blocks;
    std::vector<size_t> next;
    std::vector<size_t> start;
    std::vector<char> run_changed;
  };
  static constexpr uint32_t none = 0xFFFFFFFFu;

  std::vector<File_read*> lock_input_files();
  std::vector<Chosen> choose_candidates();
  void number_candidates(std::vector<Chosen>* chosen);
  void read_candidates();
  template <class Hash>
  void spread_by_hash(const Hash& hash);
  void mark_unique();
  void describe_candidates_unwinding();
  void build_fixed(uint32_t i, std::string* text, std::vector<uint32_t>* targets);
  bool put_merged_data(const Candidate& c, const Folding_reloc_list::Entry& e, std::string* f);
  void build_fixed_texts();
  std::string_view fixed_text(const Candidate& c) const {
    return std::string_view(run_texts_[c.run]).substr(c.fixed_start, c.fixed_length);
  }
  bool same_unwinding(uint32_t a, uint32_t b) const;
  bool same_fixed(uint32_t a, uint32_t b) const;
  void group_fixed_keys();
  void choose_leaders_of_run(size_t r, const std::vector<uint32_t>& first_same, const std::vector<char>& same_as_first,
                             std::vector<uint32_t>* members);
  void free_unwind_texts();
  void prepare_iterations();
  void iterate();
  void keep_staying_candidates();
  bool walk_in_rounds();
  void prepare_rounds();
  void key_round(Rounds* rounds, const Change* seen, Change* found);
  void place_round(Rounds* rounds);
  bool walk_round_run(const Rounds& rounds, size_t r, const Change* seen, Change* found);
  void walk_in_order();
  void build_variable(uint32_t i, std::vector<uint32_t>* v);
  bool same_key(uint32_t i, const std::vector<uint32_t>& v, uint32_t k, const uint32_t* gv, size_t length) const {
    return work_[i].leader == work_[k].leader && v.size() == length && std::equal(v.begin(), v.end(), gv);
  }
  void flatten_kept();
  void report_and_release();

  Identical_section_folder& folder_;
  const Task* task_;
  const Object_registry* registry_;
  Global_symbol_table* symtab_;
  const General_options& options_;
  const Target& target_;
  const bool safe_;
  Section_reachability* gc_;
  // In this order: the files are locked before the team starts.
  std::unordered_map<const Relobj*, uint32_t> object_numbers_;
  std::vector<File_read*> files_;
  Worker_team team_;
  const size_t number_of_objects_;

  std::vector<Section_ref> eh_frames_;
  size_t count_ = 0;
  std::unique_ptr<Candidate[]> work_;

  // The candidates not left out, with their hashes, in runs by the hash's
  // top byte (spread_by_hash).
  std::vector<std::pair<uint64_t, uint32_t>> by_hash_;
  std::vector<size_t> run_start_;
  size_t spread_block_ = 0;
  size_t spread_blocks_ = 0;
  std::vector<size_t> spread_next_;

  std::vector<char> wanted_;
  std::vector<std::vector<std::pair<uint32_t, std::string>>> pieces_;
  std::vector<uint32_t> first_piece_;
  std::vector<const std::string*> piece_texts_;

  std::vector<std::string> run_texts_;
  std::vector<std::vector<uint32_t>> run_targets_;

  unsigned int limit_ = 0;
  unsigned int iteration_ = 0;
  bool folded_ = false;
  std::vector<uint32_t> key_v_;
  // The candidates that an iteration walks, in candidate order.
  std::vector<uint32_t> walked_;
  // The groups of an iteration by hash: a chain of group numbers per
  // bucket, each group naming its representative.
  size_t buckets_ = 1;
  std::vector<uint32_t> bucket_head_;
  std::vector<Group> groups_;
  std::vector<uint32_t> group_texts_;
  std::vector<uint32_t> staying_;

  // The storage of the rounds: made once for the pass, and filled on the
  // workers, so that its first touches are not all on this thread.
  std::unique_ptr<Change[]> changes_[2];
  std::unique_ptr<size_t[]> text_at_;
  std::unique_ptr<uint32_t[]> texts_;
  std::unique_ptr<uint64_t[]> hashes_;
  std::unique_ptr<Keyed[]> placed_;
  size_t walked_capacity_ = 0;
  size_t texts_capacity_ = 0;
};

// Code folds only where its unwinding folds too: functions with equal bytes
// but different catch clauses differ only in their exception tables, and a
// throw through the kept copy would be matched against the wrong one. Each
// FDE of the .eh_frame section EH_FRAME that covers a candidate adds to that
// candidate's unwind text its bytes past the CIE pointer, its CIE's bytes,
// the whole exception-table section it points at, and the relocations of
// all three keyed as the folding key keys them, with places counted from
// the record (or section) start. References back into the candidate itself
// are keyed as its own place, so two copies can still match. A record the
// walk cannot read leaves every candidate that it or a later record refers
// to unable to fold. Only the candidates marked in WANTED get pieces: the
// others cannot fold whatever their unwinding says. An exception table's
// text enters the piece as its number in NUMBERS: many FDEs point at one
// table. One walk per section, on one worker.
class Identical_section_folder::Fold_pass::Unwind_walk {
 public:
  Unwind_walk(Identical_section_folder& folder, Section_ref eh_frame,
              std::vector<std::pair<uint32_t, std::string>>* pieces,
              const std::unordered_map<const Relobj*, uint32_t>& object_numbers, const std::vector<char>& wanted,
              Text_numbers* numbers)
      : folder_(folder),
        eh_frame_(eh_frame),
        pieces_(pieces),
        object_numbers_(object_numbers),
        wanted_(wanted),
        numbers_(numbers) {}
  void walk(const Folding_reloc_list& list);

 private:
  using Reloc_iterator = std::vector<const Folding_reloc_list::Entry*>::iterator;
  Reloc_iterator first_at(uint64_t offset) {
    return std::lower_bound(relocs_.begin(), relocs_.end(), offset,
                            [](const Folding_reloc_list::Entry* e, uint64_t at) { return e->offset < at; });
  }
  long candidate_of(const Folding_reloc_list::Entry& e) const {
    return e.object == nullptr ? -1L : folder_.find_candidate(e.object, e.shndx);
  }
  void describe_fde(const unsigned char* bytes, uint64_t p, uint64_t end, uint64_t cie_start, uint64_t cie_end);
  void put_exception_table(std::string* text, const Folding_reloc_list::Entry& e, long self);
  void leave_unfoldable(uint64_t p);

  Identical_section_folder& folder_;
  const Section_ref eh_frame_;
  std::vector<std::pair<uint32_t, std::string>>* const pieces_;
  const std::unordered_map<const Relobj*, uint32_t>& object_numbers_;
  const std::vector<char>& wanted_;
  Text_numbers* const numbers_;
  // The section's relocations by offset.
  std::vector<const Folding_reloc_list::Entry*> relocs_;
  // The number of a table none of whose relocations names a candidate is
  // the same for every FDE that points at it.
  std::unordered_map<const Relobj*, std::unordered_map<unsigned int, uint64_t>> same_for_all_;
};

// The records in order: a CIE is remembered, an FDE described, and the
// first record that cannot be read ends the walk.
void Identical_section_folder::Fold_pass::Unwind_walk::walk(const Folding_reloc_list& list) {
  relocs_.reserve(list.entries().size());
  for (const Folding_reloc_list::Entry& e : list.entries()) relocs_.push_back(&e);
  std::stable_sort(
      relocs_.begin(), relocs_.end(),
      [](const Folding_reloc_list::Entry* a, const Folding_reloc_list::Entry* b) { return a->offset < b->offset; });
  Relobj* object = eh_frame_.object;
  uint64_t length = 0;
  const unsigned char* bytes = object->section_contents(eh_frame_.shndx, &length, true);
  bool readable = bytes != nullptr;
  if (bytes == nullptr) length = 0;
  // Section offset of a CIE -> the end of its record.
  std::unordered_map<uint64_t, uint64_t> cies;
  uint64_t p = 0;
  while (p < length) {
    if (length - p < 4) {
      readable = false;
      break;
    }
    const uint32_t record_length = read_word(bytes + p);
    // The terminator ends the table; records after it are not read by
    // the unwinder.
    if (record_length == 0) {
      readable = p + 4 == length;
      break;
    }
    if (record_length == 0xffffffffu || record_length < 4 || record_length > length - p - 4) {
      readable = false;
      break;
    }
    const uint64_t end = p + 4 + record_length;
    const uint32_t id = read_word(bytes + p + 4);
    if (id == 0) {
      cies.emplace(p, end);
      p = end;
      continue;
    }
    auto cie = id > p + 4 ? cies.end() : cies.find(p + 4 - id);
    if (cie == cies.end()) {
      readable = false;
      break;
    }
    describe_fde(bytes, p, end, cie->first, cie->second);
    p = end;
  }
  if (!readable) leave_unfoldable(p);
}

// The piece of the FDE from P to END, whose CIE lies from CIE_START to
// CIE_END, when it covers a wanted candidate.
void Identical_section_folder::Fold_pass::Unwind_walk::describe_fde(const unsigned char* bytes, uint64_t p,
                                                                    uint64_t end, uint64_t cie_start,
                                                                    uint64_t cie_end) {
  // The start address is the record's first relocation, right after the
  // CIE pointer.
  auto start = first_at(p + 8);
  long n = start != relocs_.end() && (*start)->offset == p + 8 ? candidate_of(**start) : -1;
  if (n < 0 || !wanted_[static_cast<size_t>(n)]) return;
  pieces_->emplace_back(static_cast<uint32_t>(n), std::string());
  std::string& text = pieces_->back().second;
  text += 'F';
  put_bytes(&text, 'c', bytes + cie_start + 8, unpadded_length(bytes + cie_start + 8, cie_end - cie_start - 8));
  for (auto it = first_at(cie_start); it != relocs_.end() && (*it)->offset < cie_end; ++it) {
    Folding_reloc_list::Entry e = **it;
    e.offset -= cie_start;
    put_reference(&text, e, object_numbers_);
  }
  put_bytes(&text, 'f', bytes + p + 8, unpadded_length(bytes + p + 8, end - p - 8));
  for (auto it = start; it != relocs_.end() && (*it)->offset < end; ++it) {
    Folding_reloc_list::Entry e = **it;
    e.offset -= p;
    if (candidate_of(e) == n) {
      text += 'R';
      put_place(&text, e);
    } else if (e.object != nullptr && e.shndx < e.object->shnum() && candidate_of(e) < 0 &&
               e.object->section_name(e.shndx).starts_with(".gcc_except_table")) {
      // The table enters by its contents, not by where it lies.
      text += 'E';
      put_place(&text, e);
      put_exception_table(&text, e, n);
    } else {
      put_reference(&text, e, object_numbers_);
    }
  }
}

// The exception table's section whole: an FDE names only where the table
// starts, and the tables of inline and section-per-function code have a
// section each.
void Identical_section_folder::Fold_pass::Unwind_walk::put_exception_table(std::string* text,
                                                                           const Folding_reloc_list::Entry& e,
                                                                           long self) {
  auto known = same_for_all_.find(e.object);
  if (known != same_for_all_.end()) {
    auto table = known->second.find(e.shndx);
    if (table != known->second.end()) {
      put_number(text, 'x', table->second);
      return;
    }
  }
  bool names_candidates = false;
  uint64_t length = 0;
  const unsigned char* table_bytes = e.object->section_contents(e.shndx, &length, true);
  std::string described;
  put_bytes(&described, 'x', table_bytes, table_bytes == nullptr ? 0 : length);
  if (const Folding_reloc_list* table = folder_.find_relocs(e.object, e.shndx)) {
    for (const Folding_reloc_list::Entry& r : table->entries()) {
      const long named = candidate_of(r);
      if (named >= 0) names_candidates = true;
      if (named == self) {
        described += 'R';
        put_place(&described, r);
      } else {
        put_reference(&described, r, object_numbers_);
      }
    }
  }
  const uint64_t number = numbers_->number(std::move(described));
  if (!names_candidates) same_for_all_[e.object][e.shndx] = number;
  put_number(text, 'x', number);
}

// Past a record the walk cannot read, every wanted candidate that a
// relocation from P on names gets a piece of its own number, which no
// other candidate's unwind text can equal.
void Identical_section_folder::Fold_pass::Unwind_walk::leave_unfoldable(uint64_t p) {
  for (auto it = first_at(p); it != relocs_.end(); ++it) {
    long n = candidate_of(**it);
    if (n < 0 || !wanted_[static_cast<size_t>(n)]) continue;
    pieces_->emplace_back(static_cast<uint32_t>(n), std::string());
    put_number(&pieces_->back().second, 'U', static_cast<uint64_t>(n));
  }
}

Identical_section_folder::Fold_pass::Fold_pass(Identical_section_folder* folder, const Task* task,
                                               const Object_registry* registry, Global_symbol_table* symtab)
    : folder_(*folder),
      task_(task),
      registry_(registry),
      symtab_(symtab),
      options_(link_params->options()),
      target_(link_params->target()),
      safe_(options_.fold_mode() == fold_safe),
      gc_(options_.gc_sections() ? symtab->gc() : nullptr),
      files_(lock_input_files()),
      team_(helper_threads(Helper_stage::middle)),
      number_of_objects_(registry->number_of_relobjs()) {}

void Identical_section_folder::fold(const Task* task, const Object_registry* registry, Global_symbol_table* symtab) {
  Fold_pass(this, task, registry, symtab).run();
  ready_ = true;
}

void Identical_section_folder::Fold_pass::run() {
  std::vector<Chosen> chosen = choose_candidates();
  number_candidates(&chosen);
  read_candidates();
  mark_unique();
  describe_candidates_unwinding();
  build_fixed_texts();
  group_fixed_keys();
  free_unwind_texts();
  prepare_iterations();
  iterate();
  report_and_release();
}

// Every input file stays locked for the pass, so that the section bytes
// read once stay where they are; an archive's members share one file.
std::vector<File_read*> Identical_section_folder::Fold_pass::lock_input_files() {
  std::vector<File_read*> files;
  for (size_t i = 0; i < registry_->number_of_relobjs(); ++i) {
    Relobj* object = registry_->relobj(i);
    object_numbers_.emplace(object, static_cast<uint32_t>(i));
    if (!object->has_input_file()) continue;
    File_read* file = &object->input_file()->file();
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  for (File_read* file : files) file->lock(task_);
  return files;
}

// Candidate selection, each object's sections on one worker.
std::vector<Identical_section_folder::Fold_pass::Chosen> Identical_section_folder::Fold_pass::choose_candidates() {
  std::vector<Chosen> chosen(number_of_objects_);
  team_.for_each_index(number_of_objects_, [&](size_t i) {
    Relobj* object = registry_->relobj(i);
    if (!object->has_input_file()) return;
    const unsigned int shnum = object->shnum();
    for (unsigned int shndx = 0; shndx < shnum; ++shndx) {
      if (!object->is_section_included(shndx)) continue;
      const std::string name = object->section_name(shndx);
      if (name == ".eh_frame") chosen[i].eh_frames.push_back(shndx);
      if (!name.starts_with(".text") && !name.starts_with(".gnu.linkonce.t")) continue;
      if (gc_ != nullptr && !gc_->is_section_live(object, shndx)) continue;
      if (safe_ && !is_function_ctor_or_dtor(name) &&
          (!target_.do_supports_safe_folding_checks() ||
           folder_.function_pointers_.count(Section_ref{object, shndx}) != 0))
        continue;
      if (folder_.never_folded_.count(Section_ref{object, shndx}) != 0) continue;
      chosen[i].candidates.push_back(shndx);
    }
  });
  return chosen;
}

// The candidates are numbered in object and section order, each object's
// on one worker from where the objects before it end.
void Identical_section_folder::Fold_pass::number_candidates(std::vector<Chosen>* chosen_by_object) {
  std::vector<Chosen>& chosen = *chosen_by_object;
  // Each object's slots run up to its last candidate's index only.
  std::vector<size_t>& object_first_slot = folder_.object_first_slot_;
  object_first_slot.assign(number_of_objects_ + 1, 0);
  for (size_t i = 0; i < number_of_objects_; ++i) {
    internal_assert(registry_->relobj(i)->registry_index() == i);
    const size_t slots = chosen[i].candidates.empty() ? 0 : chosen[i].candidates.back() + 1;
    object_first_slot[i + 1] = object_first_slot[i] + slots;
  }
  folder_.section_candidates_.assign(object_first_slot[number_of_objects_], no_candidate);
  std::vector<size_t> first_number(number_of_objects_ + 1, 0);
  for (size_t i = 0; i < number_of_objects_; ++i) {
    Relobj* object = registry_->relobj(i);
    for (unsigned int shndx : chosen[i].eh_frames) eh_frames_.push_back(Section_ref{object, shndx});
    first_number[i + 1] = first_number[i] + chosen[i].candidates.size();
  }
  internal_assert(first_number[number_of_objects_] < no_candidate);
  folder_.candidates_.resize(first_number[number_of_objects_]);
  folder_.kept_.resize(first_number[number_of_objects_]);
  team_.for_each_index(number_of_objects_, [&](size_t i) {
    Relobj* object = registry_->relobj(i);
    uint32_t number = static_cast<uint32_t>(first_number[i]);
    for (unsigned int shndx : chosen[i].candidates) {
      folder_.candidates_[number] = Section_ref{object, shndx};
      folder_.section_candidates_[object_first_slot[i] + shndx] = number;
      folder_.kept_[number] = number;
      ++number;
    }
  });
  chosen.clear();
  chosen.shrink_to_fit();
  count_ = folder_.candidates_.size();
}

// The bytes and their hashes are the pass's one long walk over memory;
// each goes into its own slot, so the thread count changes nothing.
void Identical_section_folder::Fold_pass::read_candidates() {
  work_.reset(new Candidate[count_]);
  for_each_in_runs(team_, count_, [&](size_t k) {
    Candidate& c = work_[k];
    const Section_ref& ref = folder_.candidates_[k];
    c = Candidate{};
    c.alignment = ref.object->section_addralign(ref.shndx);
    c.bytes = ref.object->section_contents(ref.shndx, &c.length, true);
    c.relocs = folder_.find_relocs(ref.object, ref.shndx);
    c.bytes_hash = hash_of(c.bytes, c.length);
  });
}

// The candidates not left out, with their hashes, into runs by the hash's
// top byte; counted and placed by blocks of candidates on every worker,
// each block's after the blocks before it, so that each run lies in
// candidate order.
template <class Hash>
void Identical_section_folder::Fold_pass::spread_by_hash(const Hash& hash) {
  std::fill(spread_next_.begin(), spread_next_.end(), 0);
  team_.for_each_block(count_, spread_block_, [&](size_t first, size_t end) {
    size_t* counts = spread_next_.data() + first / spread_block_ * 256;
    for (size_t i = first; i < end; ++i)
      if (!work_[i].unique) ++counts[hash(static_cast<uint32_t>(i)) >> 56];
  });
  place_runs_by_block(spread_next_.data(), spread_blocks_, run_start_.data());
  by_hash_.resize(run_start_[256]);
  team_.for_each_block(count_, spread_block_, [&](size_t first, size_t end) {
    size_t* next = spread_next_.data() + first / spread_block_ * 256;
    for (size_t i = first; i < end; ++i) {
      if (work_[i].unique) continue;
      const uint64_t h = hash(static_cast<uint32_t>(i));
      by_hash_[next[h >> 56]++] = {h, static_cast<uint32_t>(i)};
    }
  });
}

// Unique marking: a candidate whose hash no other shares cannot fold, and
// is left out from here on. This goes by the bytes alone, so the
// candidates it leaves out need no unwind text or fixed text either. The
// hashes are spread over runs by their top byte, which puts equal hashes
// in one run, and each run is gone through on its own worker.
void Identical_section_folder::Fold_pass::mark_unique() {
  run_start_.resize(257);
  spread_block_ = std::max<size_t>(4096, (count_ + 63) / 64);
  spread_blocks_ = (count_ + spread_block_ - 1) / spread_block_;
  spread_next_.resize(spread_blocks_ * 256);
  spread_by_hash([&](uint32_t i) { return work_[i].bytes_hash; });
  // A candidate shares its hash where it is not the first of it, or
  // another names it as the first.
  std::vector<uint32_t> first_same(run_start_[256]);
  team_.for_each_index(256, [&](size_t r) {
    const size_t base = run_start_[r];
    const size_t end = run_start_[r + 1];
    first_of_each_hash(by_hash_.data(), base, end, first_same.data());
    std::vector<char> shared(end - base);
    for (size_t at = base; at < end; ++at)
      if (first_same[at] != at) shared[at - base] = shared[first_same[at] - base] = 1;
    for (size_t at = base; at < end; ++at) work_[by_hash_[at].second].unique = !shared[at - base];
  });
}

// Each .eh_frame section is read on one worker. A candidate's unwind text
// is its pieces in section and record order, as one walk over the tables
// in order would have written them: each candidate's pieces are listed
// here and joined into its key by the worker that builds it.
void Identical_section_folder::Fold_pass::describe_candidates_unwinding() {
  wanted_.resize(count_);
  for (size_t k = 0; k < count_; ++k) wanted_[k] = !work_[k].unique;
  pieces_.resize(eh_frames_.size());
  {
    Text_numbers table_numbers;
    // Each list is made on its worker's own and moved into place, so that
    // the workers do not grow neighbouring lists in place.
    team_.for_each_index(eh_frames_.size(), [&](size_t k) {
      std::vector<std::pair<uint32_t, std::string>> list;
      if (const Folding_reloc_list* relocs = folder_.find_relocs(eh_frames_[k].object, eh_frames_[k].shndx))
        Unwind_walk(folder_, eh_frames_[k], &list, object_numbers_, wanted_, &table_numbers).walk(*relocs);
      pieces_[k] = std::move(list);
    });
  }
  first_piece_.assign(count_ + 1, 0);
  for (const auto& list : pieces_)
    for (const auto& piece : list) ++first_piece_[piece.first + 1];
  for (size_t k = 0; k < count_; ++k) first_piece_[k + 1] += first_piece_[k];
  piece_texts_.resize(first_piece_[count_]);
  {
    std::vector<uint32_t> next(first_piece_.begin(), first_piece_.end() - 1);
    for (const auto& list : pieces_)
      for (const auto& piece : list) piece_texts_[next[piece.first]++] = &piece.second;
  }
}

// The fixed text of a candidate, built once; the tracked relocations'
// numbers go to the variable text each iteration. The unwind text is not
// copied into it: the pieces stay where they are until the fixed keys have
// been compared.
void Identical_section_folder::Fold_pass::build_fixed(uint32_t i, std::string* text, std::vector<uint32_t>* targets) {
  Candidate& c = work_[i];
  const Section_ref self = folder_.candidates_[i];
  std::string& f = *text;
  c.tracked = 0;
  c.unwind_length = 0;
  for (uint32_t p = first_piece_[i]; p < first_piece_[i + 1]; ++p) c.unwind_length += piece_texts_[p]->size();
  if (c.relocs == nullptr) return;
  // A reference to a function descriptor stands for the code it names, in
  // this key and in the kept numbers of every iteration.
  for (Folding_reloc_list::Entry& e : c.relocs->entries()) {
    if (e.object != nullptr) {
      unsigned int shndx = e.shndx;
      uint64_t offset = static_cast<uint64_t>(e.symbol_value + e.addend);
      target_.do_function_descriptor_location(e.object, &shndx, &offset);
      if (shndx != e.shndx) {
        e.shndx = shndx;
        e.symbol_value = static_cast<int64_t>(offset);
        e.addend = 0;
      }
    }
    if (e.object == nullptr) {
      put_reference(&f, e, object_numbers_);
      continue;
    }
    if (e.object == self.object && e.shndx == self.shndx) {
      f += 'R';
      put_place(&f, e);
      continue;
    }
    const Global_symbol* s = e.symbol;
    long target_number = folder_.find_candidate(e.object, e.shndx);
    if (target_number >= 0 && (s == nullptr || s->is_from_dynobj() || s->is_undefined() || !s->is_preemptible())) {
      ++c.tracked;
      targets->push_back(static_cast<uint32_t>(target_number));
      f += 'T';
      put_place(&f, e);
      continue;
    }
    if (target_.may_fold_merge_sections() && (e.object->section_flags(e.shndx) & elf::SHF_MERGE) != 0 &&
        put_merged_data(c, e, &f))
      continue;
    put_reference(&f, e, object_numbers_);
  }
}

// A mergeable constant or string enters the key by its bytes, not by its
// place: merging may put equal data of different sections at one address.
// The offset and type of the relocation stay in the key, and so does an
// addend that was not added to the start. False where the data cannot be
// read, and the reference is keyed by its place.
bool Identical_section_folder::Fold_pass::put_merged_data(const Candidate& c, const Folding_reloc_list::Entry& e,
                                                          std::string* text) {
  std::string& f = *text;
  const uint64_t flags = e.object->section_flags(e.shndx);
  const uint64_t entsize = e.object->section_entsize(e.shndx);
  uint64_t start = static_cast<uint64_t>(e.symbol_value);
  uint64_t addend = static_cast<uint64_t>(e.addend);
  bool usable = true;
  if (e.addend_size != 0) usable = in_place_addend(c.bytes, c.length, e.offset, e.addend_size, &addend);
  bool added = addend <= 0xFFFFFEFFu;
  if (added) start += addend;
  uint64_t length = 0;
  const unsigned char* data = usable ? e.object->section_contents(e.shndx, &length, true) : nullptr;
  // A start past the section's end or an entry size the format does not
  // allow says nothing about the bytes: the place stands in for them,
  // which can only keep sections apart.
  if (data == nullptr || start >= length || entsize == 0 ||
      ((flags & elf::SHF_STRINGS) != 0 && entsize != 1 && entsize != 2 && entsize != 4))
    return false;
  size_t piece;
  if (flags & elf::SHF_STRINGS) {
    piece = 0;
    while (start + piece + entsize <= length) {
      bool zero = true;
      for (uint64_t b = 0; b < entsize; ++b)
        if (data[start + piece + b] != 0) zero = false;
      if (zero) break;
      piece += entsize;
    }
    // An unterminated tail is taken whole.
    if (start + piece + entsize > length) piece = length - start;
  } else {
    piece = static_cast<size_t>(std::min<uint64_t>(entsize, length - start));
  }
  f += 'M';
  put_bytes(&f, 'm', data + start, piece);
  put_number(&f, 'o', e.offset);
  put_number(&f, 't', e.r_type);
  if (!added) put_number(&f, 'a', addend);
  return true;
}

// The fixed texts of the candidates left, each run of them on one worker,
// into the run's own storage.
void Identical_section_folder::Fold_pass::build_fixed_texts() {
  constexpr size_t run_length = 256;
  const size_t runs = (count_ + run_length - 1) / run_length;
  run_texts_.resize(runs);
  run_targets_.resize(runs);
  team_.for_each_block(count_, run_length, [&](size_t first, size_t end) {
    const size_t r = first / run_length;
    // Built here and moved into place once: the runs' storage lies side by
    // side, and a worker growing it in place would share its cache lines
    // with the workers on the runs beside.
    std::string text;
    std::vector<uint32_t> targets;
    for (size_t k = first; k < end; ++k) {
      Candidate& c = work_[k];
      if (c.unique) continue;
      c.run = static_cast<uint32_t>(r);
      c.fixed_start = text.size();
      c.targets_start = targets.size();
      build_fixed(static_cast<uint32_t>(k), &text, &targets);
      c.fixed_length = text.size() - c.fixed_start;
      c.fixed_hash = hash_of(text.data() + c.fixed_start, c.fixed_length, c.bytes_hash);
    }
    run_texts_[r] = std::move(text);
    run_targets_[r] = std::move(targets);
  });
}

// Whether the unwind texts of candidates A and B, of equal lengths, are
// the same: the pieces of either may split the text anywhere.
bool Identical_section_folder::Fold_pass::same_unwinding(uint32_t a, uint32_t b) const {
  uint32_t pa = first_piece_[a], pb = first_piece_[b];
  const uint32_t end_a = first_piece_[a + 1], end_b = first_piece_[b + 1];
  size_t at_a = 0, at_b = 0;
  for (;;) {
    while (pa < end_a && at_a == piece_texts_[pa]->size()) ++pa, at_a = 0;
    while (pb < end_b && at_b == piece_texts_[pb]->size()) ++pb, at_b = 0;
    if (pa == end_a || pb == end_b) return pa == end_a && pb == end_b;
    const std::string& x = *piece_texts_[pa];
    const std::string& y = *piece_texts_[pb];
    const size_t n = std::min(x.size() - at_a, y.size() - at_b);
    if (std::memcmp(x.data() + at_a, y.data() + at_b, n) != 0) return false;
    at_a += n;
    at_b += n;
  }
}

// Whether candidates A and B have the same fixed key: bytes, unwind text
// and fixed text.
inline bool Identical_section_folder::Fold_pass::same_fixed(uint32_t a, uint32_t b) const {
  const Candidate& x = work_[a];
  const Candidate& y = work_[b];
  return x.length == y.length && x.unwind_length == y.unwind_length && fixed_text(x) == fixed_text(y) &&
         (x.length == 0 || std::memcmp(x.bytes, y.bytes, x.length) == 0) && same_unwinding(a, b);
}

// The candidates of equal fixed keys, found on every worker at once: equal
// keys have equal hashes, so the candidates of one hash (in candidate
// order) are split into their keys, and each candidate names the first of
// its key as its leader. A candidate alone with its fixed key cannot fold,
// whatever its targets become: it is left out from here on, as the
// candidates unique by their bytes are.
void Identical_section_folder::Fold_pass::group_fixed_keys() {
  spread_by_hash([&](uint32_t i) { return work_[i].fixed_hash; });
  // Each candidate is first compared with the first of its hash, by blocks
  // on every worker, as one key may have many thousands of them; one that
  // differs is then compared with the other keys of its hash.
  const size_t spread = run_start_[256];
  std::vector<uint32_t> first_same(spread);
  team_.for_each_index(
      256, [&](size_t r) { first_of_each_hash(by_hash_.data(), run_start_[r], run_start_[r + 1], first_same.data()); });
  std::vector<char> same_as_first(spread);
  team_.for_each_block(spread, 1024, [&](size_t first, size_t end) {
    for (size_t at = first; at < end; ++at) {
      const uint32_t f = first_same[at];
      same_as_first[at] = f == at || same_fixed(by_hash_[f].second, by_hash_[at].second);
    }
  });
  std::vector<uint32_t> members(count_);
  team_.for_each_index(256, [&](size_t r) { choose_leaders_of_run(r, first_same, same_as_first, &members); });
}

// The leaders of the candidates of run R, and whether each is alone with
// its fixed key. MEMBERS counts the candidates of each leader.
void Identical_section_folder::Fold_pass::choose_leaders_of_run(size_t r, const std::vector<uint32_t>& first_same,
                                                                const std::vector<char>& same_as_first,
                                                                std::vector<uint32_t>* member_counts) {
  std::vector<uint32_t>& members = *member_counts;
  const size_t base = run_start_[r];
  const size_t end = run_start_[r + 1];
  std::vector<size_t> others;
  for (size_t at = base; at < end; ++at) {
    const uint32_t i = by_hash_[at].second;
    uint32_t leader = by_hash_[first_same[at]].second;
    if (!same_as_first[at]) {
      leader = i;
      for (size_t other : others) {
        const uint32_t k = by_hash_[other].second;
        if (by_hash_[other].first == by_hash_[at].first && same_fixed(k, i)) {
          leader = k;
          break;
        }
      }
      if (leader == i) others.push_back(at);
    }
    work_[i].leader = leader;
    members[i] = 0;
    ++members[leader];
  }
  for (size_t at = base; at < end; ++at) {
    Candidate& c = work_[by_hash_[at].second];
    c.unique = members[c.leader] < 2;
  }
}

// The keys no longer read the unwind texts; freed on the workers, as they
// were made.
void Identical_section_folder::Fold_pass::free_unwind_texts() {
  team_.for_each_index(pieces_.size(),
                       [&](size_t k) { std::vector<std::pair<uint32_t, std::string>>().swap(pieces_[k]); });
  std::vector<const std::string*>().swap(piece_texts_);
}

// The walked candidates, the buckets of the walk in order and what it
// keeps across iterations.
void Identical_section_folder::Fold_pass::prepare_iterations() {
  limit_ = options_.icf_iterations() > 0 ? options_.icf_iterations() : 2;
  for (uint32_t i = 0; i < count_; ++i)
    if (!work_[i].unique) walked_.push_back(i);
  while (buckets_ < 2 * walked_.size()) buckets_ *= 2;
  staying_.resize(count_);
}

// The iterations: each walks the candidates that may still fold, in
// rounds on every worker where it can, else in order, until one folds
// nothing or the limit is reached.
void Identical_section_folder::Fold_pass::iterate() {
  do {
    ++iteration_;
    folded_ = false;
    if (iteration_ > 1) keep_staying_candidates();
    if (!walk_in_rounds()) walk_in_order();
    // Without tracked relocations the key cannot change again.
    if (iteration_ == 1)
      for (uint32_t i : walked_)
        if (work_[i].tracked == 0) work_[i].unique = true;
    flatten_kept();
  } while (folded_ && iteration_ < limit_);
}

// Only the candidates that stay can fold, found by blocks on every worker
// and joined in order; the walk in order also leaves out those that stay
// alone with their fixed key.
void Identical_section_folder::Fold_pass::keep_staying_candidates() {
  constexpr size_t filter_block = 16384;
  std::vector<std::vector<uint32_t>> parts((walked_.size() + filter_block - 1) / filter_block);
  const std::vector<uint32_t>& kept = folder_.kept_;
  team_.for_each_block(walked_.size(), filter_block, [&](size_t first, size_t end) {
    std::vector<uint32_t>& part = parts[first / filter_block];
    for (size_t k = first; k < end; ++k)
      if (!work_[walked_[k]].unique && kept[walked_[k]] == walked_[k]) part.push_back(walked_[k]);
  });
  walked_.clear();
  for (const std::vector<uint32_t>& part : parts) walked_.insert(walked_.end(), part.begin(), part.end());
  if (team_.size() < 2) {
    for (uint32_t i : walked_) staying_[work_[i].leader] = 0;
    for (uint32_t i : walked_) ++staying_[work_[i].leader];
    // remove_if, not std::erase_if, whose reference_wrapper of the lambda
    // names its source path in the debug info whatever the prefix map.
    walked_.erase(
        std::remove_if(walked_.begin(), walked_.end(), [&](uint32_t i) { return staying_[work_[i].leader] < 2; }),
        walked_.end());
  }
}

// The walk of an iteration on every worker at once, with the same folds as
// the walk in candidate order. That walk changes the kept number of a
// candidate at most once: when it joins a group (to the group's
// representative) or, as a representative, when a candidate of greater
// alignment joins its group (to that one). So what it reads as the kept
// number of T when it reaches candidate I is T's new number if T's change
// came before I, else the number before the iteration; and given when and
// to what every candidate's number changes, each group of equal whole keys
// can be walked by itself. The rounds start from no changes; each builds
// every key from the changes of the round before, walks every group, and
// the last finds the changes it was given. What a candidate does depends
// only on changes at candidates before it, so the changes of the first N
// candidates are right after N rounds at most, and changes that a round
// finds again are those of the walk in order. Past a few rounds (chains of
// folds that each need the one before, in candidate order) the walk in
// order is cheaper, and a team of one walks in order anyway.
bool Identical_section_folder::Fold_pass::walk_in_rounds() {
  constexpr unsigned int most_rounds = 12;
  if (team_.size() < 2 || walked_.empty()) return false;
  prepare_rounds();
  const size_t n = walked_.size();
  // The walked candidates by the hash of their whole key, in runs by its
  // top byte as above; each run of equal hashes holds whole groups.
  Rounds rounds;
  rounds.block = std::max<size_t>(1024, (n + 63) / 64);
  rounds.blocks = (n + rounds.block - 1) / rounds.block;
  rounds.next.resize(rounds.blocks * 256);
  rounds.start.resize(257);
  rounds.run_changed.resize(256);
  for (unsigned int round = 0; round < most_rounds; ++round) {
    const Change* seen = changes_[round % 2].get();
    Change* found = changes_[(round + 1) % 2].get();
    key_round(&rounds, seen, found);
    place_runs_by_block(rounds.next.data(), rounds.blocks, rounds.start.data());
    place_round(&rounds);
    team_.for_each_index(256, [&](size_t r) { rounds.run_changed[r] = walk_round_run(rounds, r, seen, found); });
    if (std::find(rounds.run_changed.begin(), rounds.run_changed.end(), 1) != rounds.run_changed.end()) continue;
    // The round found what it was given: the changes of the ordered walk.
    for (uint32_t i : walked_) {
      if (found[i].at == none) continue;
      folder_.kept_[i] = found[i].to;
      folded_ = true;
    }
    return true;
  }
  return false;
}

// Where each walked candidate's variable text lies; the first iteration
// walks the most candidates, so its storage does for all. The changes
// start empty.
void Identical_section_folder::Fold_pass::prepare_rounds() {
  const size_t n = walked_.size();
  if (n > walked_capacity_) {
    walked_capacity_ = n;
    text_at_.reset(new size_t[n + 1]);
    hashes_.reset(new uint64_t[n]);
    placed_.reset(new Keyed[n]);
  }
  if (!changes_[0]) {
    changes_[0].reset(new Change[count_]);
    changes_[1].reset(new Change[count_]);
  }
  text_at_[0] = 0;
  for (size_t k = 0; k < n; ++k) text_at_[k + 1] = text_at_[k] + work_[walked_[k]].tracked;
  if (text_at_[n] > texts_capacity_ || !texts_) {
    texts_capacity_ = text_at_[n];
    texts_.reset(new uint32_t[texts_capacity_]);
  }
  team_.for_each_block(count_, 4096, [&](size_t first, size_t end) {
    std::fill(changes_[0].get() + first, changes_[0].get() + end, Change{none, none});
    std::fill(changes_[1].get() + first, changes_[1].get() + end, Change{none, none});
  });
}

// Every walked candidate's variable text and whole-key hash from the
// changes SEEN, counted by blocks into the runs of the hash's top byte;
// FOUND starts empty.
void Identical_section_folder::Fold_pass::key_round(Rounds* rounds, const Change* seen, Change* found) {
  const std::vector<uint32_t>& kept = folder_.kept_;
  team_.for_each_block(walked_.size(), rounds->block, [&](size_t first, size_t end) {
    size_t* counts = rounds->next.data() + first / rounds->block * 256;
    std::fill(counts, counts + 256, 0);
    for (size_t k = first; k < end; ++k) {
      const uint32_t i = walked_[k];
      const Candidate& c = work_[i];
      const uint32_t* targets = run_targets_[c.run].data() + c.targets_start;
      uint32_t* text = texts_.get() + text_at_[k];
      for (uint32_t t = 0; t < c.tracked; ++t) {
        const uint32_t target_number = targets[t];
        text[t] = seen[target_number].at < i ? seen[target_number].to : kept[target_number];
      }
      hashes_[k] = hash_of(text, c.tracked * sizeof(uint32_t), c.fixed_hash);
      ++counts[hashes_[k] >> 56];
      found[i] = Change{none, none};
    }
  });
}

// The walked candidates into their runs, each block's after the blocks
// before it.
void Identical_section_folder::Fold_pass::place_round(Rounds* rounds) {
  team_.for_each_block(walked_.size(), rounds->block, [&](size_t first, size_t end) {
    size_t* at = rounds->next.data() + first / rounds->block * 256;
    for (size_t k = first; k < end; ++k) placed_[at[hashes_[k] >> 56]++] = Keyed{hashes_[k], static_cast<uint32_t>(k)};
  });
}

// The run's candidates lie in walk order, as the blocks placed them: each
// is looked up among the groups of the run so far by its hash, and joins
// the first with its key as the ordered walk would. True where the run
// found other changes than it was given.
bool Identical_section_folder::Fold_pass::walk_round_run(const Rounds& rounds, size_t r, const Change* seen,
                                                         Change* found) {
  const Keyed* const first = placed_.get() + rounds.start[r];
  const size_t length = rounds.start[r + 1] - rounds.start[r];
  size_t slots = 16;
  while (slots < 2 * length) slots *= 2;
  // By slot: the group's first walked candidate, and its representative
  // so far.
  std::vector<uint32_t> table(slots, none);
  std::vector<uint32_t> representative(slots);
  bool changed = false;
  for (size_t e = 0; e < length; ++e) {
    const uint64_t hash = first[e].hash;
    const uint32_t j = first[e].position;
    const uint32_t i = walked_[j];
    size_t slot = static_cast<size_t>(hash) & (slots - 1);
    for (; table[slot] != none; slot = (slot + 1) & (slots - 1)) {
      const uint32_t h = table[slot];
      if (hashes_[h] == hash && work_[walked_[h]].leader == work_[i].leader &&
          std::equal(texts_.get() + text_at_[j], texts_.get() + text_at_[j + 1], texts_.get() + text_at_[h]))
        break;
    }
    if (table[slot] == none) {
      table[slot] = j;
      representative[slot] = i;
    } else {
      const uint32_t k = representative[slot];
      if (work_[i].alignment > work_[k].alignment) {
        found[k] = Change{i, i};
        representative[slot] = i;
      } else {
        found[i] = Change{i, k};
      }
    }
  }
  for (size_t e = 0; e < length; ++e) {
    const uint32_t i = walked_[first[e].position];
    if (found[i].at != seen[i].at || found[i].to != seen[i].to) changed = true;
  }
  return changed;
}

// Candidate I's variable text: the kept numbers of its targets.
inline void Identical_section_folder::Fold_pass::build_variable(uint32_t i, std::vector<uint32_t>* v) {
  v->clear();
  const Candidate& c = work_[i];
  const uint32_t* targets = run_targets_[c.run].data() + c.targets_start;
  for (uint32_t t = 0; t < c.tracked; ++t) v->push_back(folder_.kept_[targets[t]]);
}

// The walk of an iteration in candidate order on this thread: each
// candidate joins the first group with its whole key, or starts one.
void Identical_section_folder::Fold_pass::walk_in_order() {
  std::vector<uint32_t>& kept = folder_.kept_;
  bucket_head_.assign(buckets_, none);
  groups_.clear();
  group_texts_.clear();
  for (uint32_t i : walked_) {
    Candidate& c = work_[i];
    build_variable(i, &key_v_);
    const uint64_t hash = hash_of(key_v_.data(), key_v_.size() * sizeof(uint32_t), c.fixed_hash);
    uint32_t& head = bucket_head_[hash & (buckets_ - 1)];
    bool matched = false;
    for (uint32_t g = head; g != none; g = groups_[g].next) {
      if (groups_[g].hash != hash) continue;
      const uint32_t k = groups_[g].representative;
      if (!same_key(i, key_v_, k, group_texts_.data() + groups_[g].text_start, groups_[g].text_length)) continue;
      if (c.alignment > work_[k].alignment) {
        kept[k] = i;
        groups_[g].representative = i;
      } else {
        kept[i] = k;
      }
      folded_ = true;
      matched = true;
      break;
    }
    if (!matched) {
      groups_.push_back(Group{hash, i, head, group_texts_.size(), key_v_.size()});
      head = static_cast<uint32_t>(groups_.size() - 1);
      group_texts_.insert(group_texts_.end(), key_v_.begin(), key_v_.end());
    }
  }
}

// Every entry names a staying candidate directly.
void Identical_section_folder::Fold_pass::flatten_kept() {
  std::vector<uint32_t>& kept = folder_.kept_;
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t root = i;
    while (kept[root] != root) root = kept[root];
    for (uint32_t j = i; kept[j] != root;) {
      uint32_t next = kept[j];
      kept[j] = root;
      j = next;
    }
  }
}

// The files are given back, the iterations reported, and the sections of
// --keep-unique stay on their own. The names in a fixed order, so that
// the warnings come out the same every run.
void Identical_section_folder::Fold_pass::report_and_release() {
  for (File_read* file : files_) file->unlock_file(task_);

  if (options_.print_icf_sections()) {
    if (!folded_)
      report_info(_("%s: ICF Converged after %u iteration(s)"), linker_program_name, iteration_);
    else
      report_info(_("%s: ICF stopped after %u iteration(s)"), linker_program_name, iteration_);
  }

  std::vector<std::string> unique_names(options_.keep_unique().begin(), options_.keep_unique().end());
  std::sort(unique_names.begin(), unique_names.end());
  for (const std::string& name : unique_names) {
    Global_symbol* symbol = find_symbol_by_name(symtab_, name.c_str(), nullptr);
    if (symbol == nullptr) {
      report_warning(_("Could not find symbol %s to unfold\n"), name.c_str());
      continue;
    }
    if (symbol->source() != source_object || symbol->is_from_dynobj() || symbol->object()->as_pluginobj() != nullptr)
      continue;
    bool is_ordinary;
    unsigned int shndx = symbol->shndx(&is_ordinary);
    if (is_ordinary) folder_.release_folded_section(symbol->object(), shndx);
  }
}

}  // namespace quarry
