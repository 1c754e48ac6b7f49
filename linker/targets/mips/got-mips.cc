// The words of the static MIPS GOT and the offsets the relocations ask.
#include "linker/targets/mips/got-mips.h"

#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/dynamic-relocs-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-values-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

template <int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Needs& Mips_output_data_got<size, big_endian>::find_or_add_needs(
    Relobj* object) {
  auto [at, fresh] = needs_index_.try_emplace(object, static_cast<uint32_t>(needs_.size()));
  if (fresh) needs_.push_back(Needs{object, {}, {}, {}});
  last_needs_object_ = object;
  last_needs_ = at->second;
  return needs_[at->second];
}

template <int size, bool big_endian>
const typename Mips_output_data_got<size, big_endian>::Needs* Mips_output_data_got<size, big_endian>::find_needs(
    const Relobj* object) const {
  auto at = needs_index_.find(object);
  return at == needs_index_.end() ? nullptr : &needs_[at->second];
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_page_range(Relobj* object, unsigned int shndx, uint64_t section_size) {
  auto [at, fresh] = page_index_.try_emplace(std::make_pair(object, shndx), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(pages_.size());
  // The pages that S + A + 0x8000 may round to for an address inside the
  // section (its end included).
  Page_range range;
  range.object = object;
  range.shndx = shndx;
  range.count = static_cast<uint32_t>((section_size + 0x1ffff) >> 16);
  pages_.push_back(std::move(range));
  needs_of(object).pages.push_back(at->second);
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_page_value(Relobj* object, unsigned int shndx, uint64_t section_size,
                                                            unsigned int r_sym, int64_t addend) {
  add_page_range(object, shndx, section_size);
  Page_range& range = pages_[page_index_.find(std::make_pair(object, shndx))->second];
  range.by_value = true;
  range.values.insert({r_sym, addend});
}

template <int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Address Mips_output_data_got<size, big_endian>::first_page_of(
    const Page_range& range) {
  Output_section* os = range.object->do_output_section(range.shndx);
  const uint64_t base = os != nullptr ? os->address() + range.object->do_output_section_offset(range.shndx) : 0;
  return static_cast<Address>((base + 0x8000) & ~uint64_t{0xffff});
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::settle_value_pages() const {
  std::call_once(value_pages_settled_, [this] {
    for (Page_range& range : pages_) {
      if (!range.by_value) continue;
      auto* object = static_cast<Sized_relobj_file<size, big_endian>*>(range.object);
      const auto* mips_object = static_cast<const Mips_relobj<size, big_endian>*>(range.object);
      // The address each reference names, as relocation works it out:
      // compressed code with its ISA bit.
      for (const auto& [r_sym, addend] : range.values) {
        Local_symbol_value<size> record;
        local_symbol_record(object, r_sym, addend, &record);
        Address value = record.value(object, static_cast<Address>(addend));
        if (mips_object->local_symbol_is_mips16(r_sym) || mips_object->local_symbol_is_micromips(r_sym))
          value = static_cast<Address>(value + 1);
        range.pages.push_back(static_cast<Address>((value + 0x8000) & ~Address{0xffff}));
      }
      std::sort(range.pages.begin(), range.pages.end());
      range.pages.erase(std::unique(range.pages.begin(), range.pages.end()), range.pages.end());
      // Pieces that stayed inside the section's own run keep its words.
      const Address first = first_page_of(range);
      const uint64_t run = range.count;
      range.section_run_serves = range.object->do_output_section(range.shndx) != nullptr &&
                                 std::all_of(range.pages.begin(), range.pages.end(), [&](Address page) {
                                   return page >= first && ((page - first) >> 16) < run;
                                 });
    }
  });
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_local(Relobj* object, unsigned int r_sym, int64_t addend,
                                                       Tls_kind kind) {
  auto [at, fresh] = local_index_.try_emplace(std::make_tuple(object, r_sym, addend, kind), 0);
  if (!fresh) return;
  at->second = static_cast<uint32_t>(locals_.size());
  locals_.push_back({object, r_sym, addend, kind});
  needs_of(object).locals.push_back(at->second);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_key(Global_symbol* symbol, Tls_kind kind, int64_t addend,
                                                            bool page) {
  // The common key lives with its symbol.
  if (kind == standard && addend == 0 && !page) {
    auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
    if (msym->got_key == none) {
      msym->got_key = static_cast<uint32_t>(globals_.size());
      globals_.push_back({.symbol = symbol, .addend = addend, .kind = kind, .page = page});
    }
    return msym->got_key;
  }
  auto [at, fresh] =
      global_index_.try_emplace(std::make_tuple(symbol, kind, addend, page), static_cast<uint32_t>(globals_.size()));
  if (fresh) globals_.push_back({.symbol = symbol, .addend = addend, .kind = kind, .page = page});
  return at->second;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::find_global(const Global_symbol* symbol, unsigned int kind,
                                                             int64_t addend, bool page) const {
  if (kind == standard && addend == 0 && !page) return static_cast<const Mips_global_symbol<size>*>(symbol)->got_key;
  auto at = global_index_.find(std::make_tuple(symbol, kind, addend, page));
  return at == global_index_.end() ? none : at->second;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_global(Relobj* object, Global_symbol* symbol, Tls_kind kind) {
  const uint32_t key = global_key(symbol, kind, 0, false);
  std::vector<uint32_t>& uses = needs_of(object).globals;
  if (uses.empty() || uses.back() != key) uses.push_back(key);
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_global_page(Relobj* object, Global_symbol* symbol, int64_t addend) {
  const uint32_t key = global_key(symbol, standard, addend, true);
  std::vector<uint32_t>& uses = needs_of(object).globals;
  if (uses.empty() || uses.back() != key) uses.push_back(key);
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_tls_ldm(Relobj* object) {
  needs_of(object).ldm = true;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_reloc_only(Global_symbol* symbol) {
  auto [at, fresh] = reloc_only_index_.try_emplace(symbol, static_cast<uint32_t>(reloc_only_.size()));
  if (fresh) reloc_only_.push_back(symbol);
}

// The layout of the GOTs, as named steps in the order they run (see run):
// the words the loader binds, each object's uses once, the objects shared
// out among GOTs, each GOT's keys, and the words of each GOT. What the
// sharing out counts lives here, for the steps after it to read.
template <int size, bool big_endian>
class Mips_output_data_got<size, big_endian>::Layout_pass {
 public:
  Layout_pass(Mips_output_data_got* got, const Dynamic_link* dynamic)
      : got_(*got), dynamic_link_(dynamic), global_count_(static_cast<uint32_t>(got->globals_.size())) {}
  Layout_result run();

 private:
  void choose_global_area();
  void list_uses_once();
  uint32_t own_words(const Needs& needs) const;
  bool fits_in_one() const;
  bool share_out_objects(bool first_holds_all);
  void start_partition();
  void place_object(uint32_t n, bool first_holds_all);
  uint32_t need(const Needs& needs, size_t p) const;
  std::tuple<uint32_t, uint32_t, bool> first_with(const Needs& needs, bool local_tls) const;
  bool fits(const Needs& needs, bool local_tls, size_t p, bool first_holds_all) const;
  uint32_t first_used() const { return first_other_ + (first_tls_ ? global_area_words_ : first_bound_); }
  void gather_keys();
  uint32_t assign_words();
  void assign_global_area_words(uint32_t* word);

  Mips_output_data_got& got_;
  const Dynamic_link* const dynamic_link_;
  const uint32_t global_count_;
  // By global key: a standard word the loader binds.
  std::vector<bool> in_global_area_;
  // The symbols only dynamic relocations name that get a global word.
  std::vector<Global_symbol*> reloc_only_;
  bool one_ = false;
  uint32_t global_area_words_ = 0;
  // By GOT: which global keys have a word there, the words counted so far,
  // whether it has the module pair, and its objects.
  std::vector<std::vector<bool>> present_;
  std::vector<uint32_t> used_;
  std::vector<bool> has_ldm_;
  std::vector<std::vector<uint32_t>> members_;
  // The first GOT's words other than its global area, those of the global
  // area that its objects use, and whether it has TLS words.
  uint32_t first_other_ = 0, first_bound_ = 0;
  bool first_tls_ = false;
  // The object and its own words when one alone is beyond a GOT's reach.
  const Needs* too_big_ = nullptr;
  uint32_t too_big_words_ = 0;
};

template <int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Layout_result Mips_output_data_got<size, big_endian>::lay_out(
    const Dynamic_link* dynamic) {
  dynamic_ = dynamic != nullptr;
  for (Page_range& range : pages_)
    if (range.by_value) range.count = std::max(range.count, static_cast<uint32_t>(range.values.size()));
  return Layout_pass(this, dynamic).run();
}

template <int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Layout_result
Mips_output_data_got<size, big_endian>::Layout_pass::run() {
  in_global_area_.assign(global_count_, false);
  if (dynamic_link_ != nullptr) choose_global_area();
  list_uses_once();
  one_ = fits_in_one();
  global_area_words_ = static_cast<uint32_t>(reloc_only_.size());
  for (uint32_t key = 0; key < global_count_; ++key)
    if (in_global_area_[key]) ++global_area_words_;
  if (!share_out_objects(true)) share_out_objects(false);
  gather_keys();
  got_.words_ = assign_words();
  got_.set_current_data_size(uint64_t{got_.words_} * entry_size);
  got_.in_global_area_ = std::move(in_global_area_);
  if (dynamic_link_ != nullptr) {
    got_.add_tls_relocs(*dynamic_link_);
    got_.add_secondary_relocs(*dynamic_link_, members_);
  }
  if (too_big_ != nullptr) {
    got_.too_big_object_ = too_big_->object;
    got_.too_big_words_ = too_big_words_;
    return Layout_result::too_big;
  }
  return Layout_result::ok;
}

// Which standard words the loader binds: those of symbols with a dynamic
// entry that may bind outside the output. The others are the link's own
// values, which the loader only moves with the load address.
template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::choose_global_area() {
  const Dynamic_link* dynamic = dynamic_link_;
  std::vector<Global>& globals = got_.globals_;
  auto loader_binds = [&](Global_symbol* symbol) {
    auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
    return dynamic->symtab->wants_dynsym_entry(symbol) &&
           !mips_resolves_locally(symbol, true, msym->got_only_for_calls);
  };
  // Each key's answer is its own: on a debug build's hundreds of thousands
  // of keys the walk is spread over the link's helpers, where the question
  // only reads the symbols.
  auto decide = [&](size_t first, size_t end) {
    for (size_t key = first; key < end; ++key) {
      Global& global = globals[key];
      global.global_area = !global.page && global.kind == standard && loader_binds(global.symbol);
    }
  };
  if (!dynamic->symtab->wants_dynsym_entry_only_reads()) {
    decide(0, global_count_);
  } else {
    constexpr size_t keys_per_block = 4096;
    const size_t blocks = (size_t{global_count_} + keys_per_block - 1) / keys_per_block;
    Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
    team.for_each_block(global_count_, keys_per_block, decide);
  }
  for (uint32_t key = 0; key < global_count_; ++key) in_global_area_[key] = globals[key].global_area;
  for (Global_symbol* symbol : got_.reloc_only_) {
    if (got_.find_global(symbol, standard, 0, false) != none &&
        globals[got_.find_global(symbol, standard, 0, false)].global_area)
      continue;
    if (!dynamic->symtab->wants_dynsym_entry(symbol)) continue;
    reloc_only_.push_back(symbol);
  }
}

// Each object's uses once, in first-use order. One set of marks serves
// every object: each clears its own behind it.
template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::list_uses_once() {
  std::vector<bool> seen(global_count_, false);
  for (Needs& needs : got_.needs_) {
    std::vector<uint32_t> unique;
    for (uint32_t key : needs.globals)
      if (!seen[key]) {
        seen[key] = true;
        unique.push_back(key);
      }
    for (uint32_t key : unique) seen[key] = false;
    needs.globals.swap(unique);
  }
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::Layout_pass::own_words(const Needs& needs) const {
  uint32_t words = 0;
  for (uint32_t page : needs.pages) words += got_.pages_[page].count;
  for (uint32_t local : needs.locals) words += words_of(got_.locals_[local].kind);
  return words;
}

// One GOT when everything fits into one.
template <int size, bool big_endian>
bool Mips_output_data_got<size, big_endian>::Layout_pass::fits_in_one() const {
  uint32_t total = 2;
  bool any_ldm = false;
  for (const Needs& needs : got_.needs_) {
    total += own_words(needs);
    any_ldm |= needs.ldm;
  }
  for (const Global& global : got_.globals_) total += words_of(global.kind);
  if (any_ldm) total += 2;
  total += static_cast<uint32_t>(reloc_only_.size());
  return total <= words_per_got;
}

// The first GOT, the one the loader knows, takes the objects while they
// fit; an object that does not joins the newest other GOT or starts one.
// Each GOT's words are counted with what its objects add of globals and the
// module pair. The first GOT holds the word of every symbol the loader
// binds, whichever objects use it: at first all within its reach
// (FIRST_HOLDS_ALL); when that leaves no room, only those its own objects
// use need be, the others follow them (and the first GOT's TLS words follow
// all). False when a GOT is still beyond reach.
template <int size, bool big_endian>
bool Mips_output_data_got<size, big_endian>::Layout_pass::share_out_objects(bool first_holds_all) {
  got_.partitions_.clear();
  present_.clear();
  used_.clear();
  has_ldm_.clear();
  members_.clear();
  start_partition();
  first_other_ = 2;
  first_bound_ = 0;
  first_tls_ = false;
  if (first_holds_all) {
    for (uint32_t key = 0; key < global_count_; ++key)
      if (in_global_area_[key]) {
        present_[0][key] = true;
        used_[0] += 1;
      }
    used_[0] += static_cast<uint32_t>(reloc_only_.size());
  }
  too_big_ = nullptr;
  for (uint32_t n = 0; n < got_.needs_.size(); ++n) place_object(n, first_holds_all);
  for (uint32_t words : used_)
    if (words > words_per_got) return false;
  return true;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::start_partition() {
  got_.partitions_.push_back(Partition{});
  present_.emplace_back(global_count_, false);
  used_.push_back(got_.partitions_.size() == 1 ? 2 : 0);
  has_ldm_.push_back(false);
  members_.emplace_back();
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::place_object(uint32_t n, bool first_holds_all) {
  Needs& needs = got_.needs_[n];
  bool local_tls = false;
  for (uint32_t local : needs.locals) local_tls |= got_.locals_[local].kind != standard;
  size_t p = 0;
  if (!one_ && !fits(needs, local_tls, 0, first_holds_all)) {
    p = got_.partitions_.size() - 1;
    if (p == 0 || !fits(needs, local_tls, p, first_holds_all)) {
      start_partition();
      ++p;
      if (too_big_ == nullptr && need(needs, p) > words_per_got) {
        too_big_ = &needs;
        too_big_words_ = need(needs, p);
      }
    }
  }
  if (p == 0 && !first_holds_all) {
    std::tie(first_other_, first_bound_, first_tls_) = first_with(needs, local_tls);
    used_[0] = first_used();
  } else {
    used_[p] += need(needs, p);
  }
  for (uint32_t key : needs.globals) present_[p][key] = true;
  has_ldm_[p] = has_ldm_[p] || needs.ldm;
  needs.partition = static_cast<uint32_t>(p);
  members_[p].push_back(n);
}

// The words NEEDS adds to GOT P.
template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::Layout_pass::need(const Needs& needs, size_t p) const {
  uint32_t words = own_words(needs);
  for (uint32_t key : needs.globals)
    if (!present_[p][key]) words += words_of(got_.globals_[key].kind);
  if (needs.ldm && !has_ldm_[p]) words += 2;
  return words;
}

// What the first GOT would count with the object of NEEDS in it.
template <int size, bool big_endian>
std::tuple<uint32_t, uint32_t, bool> Mips_output_data_got<size, big_endian>::Layout_pass::first_with(
    const Needs& needs, bool local_tls) const {
  uint32_t other = first_other_ + own_words(needs), bound = first_bound_;
  bool tls = first_tls_ || local_tls || (needs.ldm && !has_ldm_[0]);
  if (needs.ldm && !has_ldm_[0]) other += 2;
  for (uint32_t key : needs.globals) {
    if (present_[0][key]) continue;
    if (in_global_area_[key]) {
      ++bound;
    } else {
      other += words_of(got_.globals_[key].kind);
      tls |= got_.globals_[key].kind != standard;
    }
  }
  return std::make_tuple(other, bound, tls);
}

template <int size, bool big_endian>
bool Mips_output_data_got<size, big_endian>::Layout_pass::fits(const Needs& needs, bool local_tls, size_t p,
                                                               bool first_holds_all) const {
  if (p == 0 && !first_holds_all) {
    auto [other, bound, tls] = first_with(needs, local_tls);
    return other + (tls ? global_area_words_ : bound) <= words_per_got;
  }
  return used_[p] + need(needs, p) <= words_per_got;
}

// The keys with a word in each GOT: those its objects use, and in the first
// every word of the global area, used there or not. Each GOT's keys are its
// own: a debug build's many GOTs gather and sort theirs side by side on the
// link's helpers.
template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::gather_keys() {
  std::vector<uint32_t> area_keys;
  for (uint32_t key = 0; key < global_count_; ++key)
    if (in_global_area_[key]) area_keys.push_back(key);
  std::vector<Partition>& partitions = got_.partitions_;
  Worker_team key_team(
      static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), partitions.size())));
  key_team.for_each_index(partitions.size(), [&](size_t p) {
    std::vector<uint32_t>& keys = partitions[p].keys;
    keys.clear();
    if (p == 0) keys = area_keys;
    for (uint32_t n : members_[p])
      keys.insert(keys.end(), got_.needs_[n].globals.begin(), got_.needs_[n].globals.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    partitions[p].words.assign(keys.size(), none);
  });
}

// The words of each GOT: pages, the standard words of locals and globals
// (in the first, the global area after them), then the TLS words. Returns
// the table's word count.
template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::Layout_pass::assign_words() {
  uint32_t word = 0;
  for (size_t p = 0; p < got_.partitions_.size(); ++p) {
    Partition& partition = got_.partitions_[p];
    partition.first_word = word;
    const std::vector<uint32_t>& keys = partition.keys;
    if (p == 0) word += 2;
    for (uint32_t n : members_[p])
      for (uint32_t page : got_.needs_[n].pages) {
        got_.pages_[page].word = word;
        word += got_.pages_[page].count;
      }
    for (uint32_t n : members_[p])
      for (uint32_t local : got_.needs_[n].locals)
        if (got_.locals_[local].kind == standard) got_.locals_[local].word = word++;
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t key = keys[i];
      if (present_[p][key] && got_.globals_[key].kind == standard && (!in_global_area_[key] || p != 0))
        partition.words[i] = word++;
    }
    if (p == 0) assign_global_area_words(&word);
    for (uint32_t n : members_[p])
      for (uint32_t local : got_.needs_[n].locals)
        if (got_.locals_[local].kind != standard) {
          got_.locals_[local].word = word;
          word += words_of(got_.locals_[local].kind);
        }
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t key = keys[i];
      if (present_[p][key] && got_.globals_[key].kind != standard) {
        partition.words[i] = word;
        word += words_of(got_.globals_[key].kind);
      }
    }
    if (has_ldm_[p]) {
      partition.ldm_word = word;
      word += 2;
    }
  }
  return word;
}

// The first GOT's global area from *WORD on: the symbols its own objects
// use, then the other bound ones, then those only dynamic relocations name.
template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::Layout_pass::assign_global_area_words(uint32_t* word) {
  Partition& partition = got_.partitions_[0];
  const std::vector<uint32_t>& keys = partition.keys;
  got_.global_area_word_ = *word;
  got_.global_area_.clear();
  auto enter = [&](Global_symbol* symbol, uint32_t area) {
    auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
    msym->global_got_area = area;
    msym->min_got_offset = *word * entry_size;
    got_.global_area_.push_back(symbol);
    ++*word;
  };
  for (bool own : {true, false})
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t key = keys[i];
      if (present_[0][key] == own && in_global_area_[key]) {
        partition.words[i] = *word;
        enter(got_.globals_[key].symbol, Mips_global_symbol<size>::got_area_normal);
      }
    }
  for (Global_symbol* symbol : reloc_only_) enter(symbol, Mips_global_symbol<size>::got_area_reloc_only);
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_tls_relocs(const Dynamic_link& dynamic) {
  using namespace elf;
  const unsigned int dtpmod = size == 64 ? R_MIPS_TLS_DTPMOD64 : R_MIPS_TLS_DTPMOD32;
  const unsigned int dtprel = size == 64 ? R_MIPS_TLS_DTPREL64 : R_MIPS_TLS_DTPREL32;
  const unsigned int tprel = size == 64 ? R_MIPS_TLS_TPREL64 : R_MIPS_TLS_TPREL32;
  auto* rel = dynamic.rel_dyn;
  auto at = [](uint32_t word) { return static_cast<Address>(uint64_t{word} * entry_size); };
  // A local's module is the output's own (local symbol 0); its offset in
  // the block is the link's.
  for (const Local& local : locals_) {
    if (local.kind == tls_pair)
      rel->append_local_reloc(local.object, 0, dtpmod, this, at(local.word));
    else if (local.kind == tls_offset)
      rel->append_local_reloc(local.object, 0, tprel, this, at(local.word));
  }
  symbolless_tls_.assign(globals_.size(), false);
  for (const Partition& partition : partitions_) {
    for (size_t i = 0; i < partition.keys.size(); ++i) {
      const uint32_t key = partition.keys[i];
      const uint32_t word = partition.words[i];
      const Global& global = globals_[key];
      if (word == none || global.kind == standard) continue;
      // A symbol that binds here is its own module's: only the module
      // needs the loader.
      const bool symbolless =
          !dynamic.symtab->wants_dynsym_entry(global.symbol) || mips_resolves_locally(global.symbol, true, false);
      symbolless_tls_[key] = symbolless;
      if (global.kind == tls_pair) {
        if (symbolless) {
          rel->append_symbolless_global_reloc(global.symbol, dtpmod, this, at(word), 0);
        } else {
          rel->append_global_reloc(global.symbol, dtpmod, this, at(word), 0);
          rel->append_global_reloc(global.symbol, dtprel, this, at(word + 1), 0);
        }
      } else if (symbolless) {
        rel->append_symbolless_global_reloc(global.symbol, tprel, this, at(word), 0);
      } else {
        rel->append_global_reloc(global.symbol, tprel, this, at(word), 0);
      }
    }
    if (partition.ldm_word != none && !needs_.empty())
      rel->append_local_reloc(needs_.front().object, 0, dtpmod, this, at(partition.ldm_word));
  }
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::add_secondary_relocs(const Dynamic_link& dynamic,
                                                                  const std::vector<std::vector<uint32_t>>& members) {
  // The loader moves and binds only the first GOT. A position-independent
  // output has each word of the others moved by the load address or bound
  // to its symbol; an executable at its link address only needs the words
  // of symbols other modules define.
  const bool pic = dynamic.position_independent;
  auto* rel = dynamic.rel_dyn;
  auto at = [](uint32_t word) { return static_cast<Address>(uint64_t{word} * entry_size); };
  for (size_t p = 1; p < partitions_.size(); ++p) {
    if (pic) {
      for (uint32_t n : members[p]) {
        const Needs& needs = needs_[n];
        for (uint32_t page : needs.pages)
          for (uint32_t k = 0; k < pages_[page].count; ++k)
            rel->append_local_reloc(needs.object, 0, elf::R_MIPS_REL32, this, at(pages_[page].word + k));
        for (uint32_t local : needs.locals)
          if (locals_[local].kind == standard)
            rel->append_local_reloc(needs.object, 0, elf::R_MIPS_REL32, this, at(locals_[local].word));
      }
    }
    for (size_t i = 0; i < partitions_[p].keys.size(); ++i) {
      const uint32_t key = partitions_[p].keys[i];
      const uint32_t word = partitions_[p].words[i];
      const Global& global = globals_[key];
      if (word == none || global.kind != standard) continue;
      if (in_global_area_[key]) {
        if (pic || (global.symbol->is_from_dynobj() && !global.symbol->is_undefined()))
          rel->append_global_reloc(global.symbol, elf::R_MIPS_REL32, this, at(word));
      } else if (pic) {
        rel->append_symbolless_global_reloc(global.symbol, elf::R_MIPS_REL32, this, at(word));
      }
    }
  }
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::for_each_secondary_global(
    const std::function<void(Global_symbol*)>& visit) const {
  for (size_t p = 1; p < partitions_.size(); ++p)
    for (size_t i = 0; i < partitions_[p].keys.size(); ++i)
      if (partitions_[p].words[i] != none) visit(globals_[partitions_[p].keys[i]].symbol);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::partition_offset(const Relobj* object) const {
  return partition_offset_in(partition_of(object));
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::partition_of(const Relobj* object) const {
  const Needs* needs = find_needs(object);
  return needs == nullptr ? none : needs->partition;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::page_offset(const Relobj* object, unsigned int shndx,
                                                             Address section_address, Address page) const {
  auto at = page_index_.find(std::make_pair(object, shndx));
  if (at == page_index_.end()) return none;
  const Page_range& range = pages_[at->second];
  if (range.word == none) return none;
  if (range.by_value) {
    settle_value_pages();
    if (!range.section_run_serves) {
      auto found = std::lower_bound(range.pages.begin(), range.pages.end(), page);
      if (found == range.pages.end() || *found != page) return none;
      return (range.word + static_cast<uint32_t>(found - range.pages.begin())) * entry_size;
    }
  }
  const Address first = static_cast<Address>((section_address + 0x8000) & ~Address{0xffff});
  if (page < first) return none;
  const Address k = (page - first) >> 16;
  if (k >= range.count) return none;
  return (range.word + static_cast<uint32_t>(k)) * entry_size;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::local_offset(const Relobj* object, unsigned int r_sym, int64_t addend,
                                                              Tls_kind kind) const {
  auto at = local_index_.find(std::make_tuple(object, r_sym, addend, kind));
  if (at == local_index_.end() || locals_[at->second].word == none) return none;
  return locals_[at->second].word * entry_size;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_offset(const Relobj* object, const Global_symbol* symbol,
                                                               Tls_kind kind) const {
  return global_offset_in(partition_of(object), symbol, kind);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_offset_in(uint32_t partition, const Global_symbol* symbol,
                                                                  Tls_kind kind) const {
  const uint32_t key = find_global(symbol, kind, 0, false);
  if (partition == none || key == none) return none;
  const uint32_t word = partitions_[partition].word_of(key);
  return word == none ? none : word * entry_size;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_page_offset(const Relobj* object, const Global_symbol* symbol,
                                                                    int64_t addend) const {
  return global_page_offset_in(partition_of(object), symbol, addend);
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::global_page_offset_in(uint32_t partition, const Global_symbol* symbol,
                                                                       int64_t addend) const {
  const uint32_t key = find_global(symbol, standard, addend, true);
  if (partition == none || key == none) return none;
  const uint32_t word = partitions_[partition].word_of(key);
  return word == none ? none : word * entry_size;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::tls_ldm_offset(const Relobj* object) const {
  return tls_ldm_offset_in(partition_of(object));
}

template <int size, bool big_endian>
uint32_t Mips_output_data_got<size, big_endian>::tls_ldm_offset_in(uint32_t partition) const {
  if (partition == none) return none;
  const uint32_t word = partitions_[partition].ldm_word;
  return word == none ? none : word * entry_size;
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::do_write(Output_image_file* file) {
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  unsigned char* view = own_view(file);
  auto put = [&](uint32_t word, uint64_t value) {
    elf::write_value<big_endian>(view + uint64_t{word} * entry_size, static_cast<Address>(value));
  };
  std::memset(view, 0, data_size());
  // The module pointer word: its top bit tells the loader it is no GNU
  // lazy-resolution word.
  put(1, uint64_t{0x80000000} << (size - 32));
  settle_value_pages();
  for (const Page_range& range : pages_) {
    if (range.by_value && !range.section_run_serves) {
      for (size_t k = 0; k < range.pages.size(); ++k) put(range.word + static_cast<uint32_t>(k), range.pages[k]);
      continue;
    }
    const uint64_t first = first_page_of(range);
    for (uint32_t k = 0; k < range.count; ++k) put(range.word + k, first + (uint64_t{k} << 16));
  }
  // A static program's TLS words: its module is 1, the offsets count from
  // the thread pointer (TP) or the block's DTP base.
  // In a dynamic link the loader sets the module and, for a symbol it
  // binds, the offsets; a local's offset in its block is the link's.
  auto tls_words = [&](uint32_t word, Tls_kind kind, uint64_t offset) {
    if (dynamic_) {
      if (kind == tls_offset) {
        put(word, offset);
      } else {
        put(word, 0);
        put(word + 1, offset - mips::dtp_offset);
      }
    } else if (kind == tls_offset) {
      put(word, offset - mips::tp_offset);
    } else {
      put(word, 1);
      put(word + 1, offset - mips::dtp_offset);
    }
  };
  for (const Local& local : locals_) {
    uint64_t value = local.object->do_local_symbol_value(local.r_sym, static_cast<uint64_t>(local.addend));
    // Compressed code is entered with the ISA bit set, through a word of
    // any GOT: a jump through one of another GOT left even would run the
    // code in the wrong mode.
    const auto* mips_object = static_cast<const Mips_relobj<size, big_endian>*>(local.object);
    if (local.kind == standard &&
        (mips_object->local_symbol_is_mips16(local.r_sym) || mips_object->local_symbol_is_micromips(local.r_sym)))
      value |= 1;
    if (local.kind == standard)
      put(local.word, value);
    else
      tls_words(local.word, local.kind, value);
  }
  // A static program has no loader to find the block of a symbol nothing
  // defines: only a weak reference may stand, as offset 0.
  auto static_tls_known = [](const Global_symbol* symbol, uint64_t* value) {
    bool zero = false;
    if (!got_word_has_symbol_value(symbol, &zero)) return false;
    if (zero) *value = 0;
    return true;
  };
  for (size_t p = 0; p < partitions_.size(); ++p) {
    const Partition& partition = partitions_[p];
    for (size_t i = 0; i < partition.keys.size(); ++i) {
      const uint32_t key = partition.keys[i];
      const uint32_t word = partition.words[i];
      if (word == none) continue;
      const Global& global = globals_[key];
      // Another GOT's copy of a word the loader binds: its relocation
      // adds the bound value to the 0 here.
      if (p != 0 && dynamic_ && in_global_area_[key]) continue;
      uint64_t value = static_cast<const Sized_global_symbol<size>*>(global.symbol)->value();
      const unsigned char other = global.symbol->st_other();
      if (!global.page && global.kind == standard && value != 0 &&
          (is_mips16_other(other) || is_micromips_other(other)))
        value |= 1;
      if (global.page)
        put(word, (value + static_cast<uint64_t>(global.addend) + 0x8000) & ~uint64_t{0xffff});
      else if (global.kind == standard)
        put(word, value);
      else if (dynamic_ ? symbolless_tls_[key] : static_tls_known(global.symbol, &value))
        tls_words(word, global.kind, value);
      else if (global.kind == tls_pair)
        put(word, 1);
    }
    if (partition.ldm_word != none) put(partition.ldm_word, dynamic_ ? 0 : 1);
  }
  // The words the loader binds start as the symbols' own values (0 for
  // those it must find elsewhere), or their lazy-binding stubs.
  for (size_t i = 0; i < global_area_.size(); ++i) {
    const auto* symbol = static_cast<const Sized_global_symbol<size>*>(global_area_[i]);
    uint64_t value = 0;
    if (!symbol->is_undefined() && !symbol->is_from_dynobj()) value = symbol->value();
    const auto* msym = static_cast<const Mips_global_symbol<size>*>(global_area_[i]);
    if (msym->in_lazy_stubs && lazy_stubs_ != nullptr) value = lazy_stubs_->address() + msym->lazy_stub_offset;
    put(global_area_word_ + static_cast<uint32_t>(i), value);
  }
}

template <int size, bool big_endian>
void Mips_output_data_got<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** GOT"));
}

template class Mips_output_data_got<32, false>;
template class Mips_output_data_got<32, true>;
template class Mips_output_data_got<64, false>;
template class Mips_output_data_got<64, true>;

}  // namespace quarry
