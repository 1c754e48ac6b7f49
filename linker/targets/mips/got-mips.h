// The MIPS GOT. In a static program every word is final at link time; in
// a dynamic one the loader moves the local words by the load address and
// binds the global ones. gp reaches a GOT with signed 16-bit offsets (gp = its start +
// 0x7ff0), so a table too big for that is split into several GOTs, each
// object using one. A GOT holds, after the two reserved words of the first:
// the page words of its objects (a run per referenced section, one word per
// 64 KiB page its addresses may round to; for merged or folded data, whose
// bytes leave their input order, one per distinct address referenced,
// settled once addresses are known), the words of their local
// symbols, those of the global symbols they use, and the TLS words. The
// scan records the entries in input order; layout fixes their offsets;
// relocation only reads them, so any number of relocation tasks may ask at
// once. Page words handed out as relocation first asks for them would
// follow the order the tasks happen to run in, or need the relocation of
// all objects of a GOT serialised: fixed at layout, the table is the same
// bytes at every thread count.
#ifndef LINKER_TARGETS_MIPS_GOT_MIPS_H
#define LINKER_TARGETS_MIPS_GOT_MIPS_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Relobj;
template <int size, bool big_endian>
class Mips_output_data_reloc;

template <int size, bool big_endian>
class Mips_output_data_got : public Output_section_data_build {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  static constexpr unsigned int entry_size = size / 8;
  static constexpr uint32_t none = 0xffffffffu;
  // The words one GOT may hold: gp, 0x7ff0 past its start, reaches 0x8000
  // bytes above itself.
  static constexpr uint32_t words_per_got = 0xfff0 / entry_size;
  // GOT entry kinds of global symbols and local keys.
  enum Tls_kind : unsigned int { standard = 0, tls_offset = 1, tls_pair = 2 };

  Mips_output_data_got() : Output_section_data_build(16) {}

  // Room for COUNT global keys up front: most are a symbol's standard
  // word, at most one per symbol, and a debug build has hundreds of
  // thousands, which growing one by one would copy again and again. Pages
  // of the room that no key takes are never touched.
  void reserve_global_keys(size_t count) { globals_.reserve(count); }

  // Recording, during the scan, for the object whose relocation needs it.
  void add_page_range(Relobj* object, unsigned int shndx, uint64_t section_size);
  // A page reference into a section whose bytes do not keep their input
  // order in the output (merged pieces, or a copy folded into another):
  // its page words are those of the addresses its references name, which
  // are known only once addresses are. One word per distinct reference
  // (R_SYM, ADDEND) bounds them; never fewer than a run of the section's
  // size would take.
  void add_page_value(Relobj* object, unsigned int shndx, uint64_t section_size, unsigned int r_sym, int64_t addend);
  void add_local(Relobj* object, unsigned int r_sym, int64_t addend, Tls_kind kind);
  void add_global(Relobj* object, Global_symbol* symbol, Tls_kind kind);
  void add_global_page(Relobj* object, Global_symbol* symbol, int64_t addend);
  void add_tls_ldm(Relobj* object);
  // A symbol that dynamic relocations name: the loader finds it through
  // its global GOT word, so it gets one even without a GOT reference.
  void add_reloc_only(Global_symbol* symbol);

  // What the GOT of a dynamic link needs besides its records: which
  // symbols get dynamic entries, and where its TLS words' relocations go.
  struct Dynamic_link {
    Global_symbol_table* symtab;
    Mips_output_data_reloc<size, big_endian>* rel_dyn;
    // A shared object or PIE: every word of a GOT but the first one needs
    // a relocation.
    bool position_independent;
  };
  enum class Layout_result { ok, too_big };
  // Fixes every offset: one GOT when all fits in one, else GOTs of whole
  // objects, each with its own copy of the global and module words its
  // objects use; the first is the loader's, the others are moved and
  // bound through R_MIPS_REL32 words. The table's size is final from
  // here.
  // DYNAMIC is null in a static link. In a dynamic one the words of the
  // symbols the loader binds (the global area) follow every word whose
  // value the link fixes (the local area), normal-area symbols first.
  Layout_result lay_out(const Dynamic_link* dynamic);
  // The words before the global area, reserved ones included: what
  // DT_MIPS_LOCAL_GOTNO says.
  uint32_t local_word_count() const { return global_area_word_; }
  // After a too_big layout: the object whose own words alone are beyond
  // one GOT's reach, and their number.
  const Relobj* too_big_object() const { return too_big_object_; }
  uint32_t too_big_words() const { return too_big_words_; }
  // The symbols of the global area in word order: the dynamic symbols
  // from the first GOT one on must follow this order.
  const std::vector<Global_symbol*>& global_area() const { return global_area_; }
  // The dynamic index of the first global-area symbol, none without one.
  uint32_t first_global_dynsym() const { return first_global_dynsym_; }
  void set_first_global_dynsym(uint32_t index) { first_global_dynsym_ = index; }
  // The lazy-binding stubs: a global word of a symbol with a stub holds
  // the stub's address until the loader binds the symbol.
  void set_lazy_stubs(const Output_data* stubs) { lazy_stubs_ = stubs; }

  // Offsets in bytes from the table's start, after lay_out; NONE when the
  // scan recorded no such entry for OBJECT's GOT.
  // SECTION_ADDRESS is the output address of the section's start; a
  // section whose pages go by value does not need it.
  uint32_t page_offset(const Relobj* object, unsigned int shndx, Address section_address, Address page) const;
  uint32_t local_offset(const Relobj* object, unsigned int r_sym, int64_t addend, Tls_kind kind) const;
  uint32_t global_offset(const Relobj* object, const Global_symbol* symbol, Tls_kind kind) const;
  uint32_t global_page_offset(const Relobj* object, const Global_symbol* symbol, int64_t addend) const;
  uint32_t tls_ldm_offset(const Relobj* object) const;
  // Where OBJECT's GOT starts, in bytes from the first: its gp is the
  // output gp plus this.
  uint32_t partition_offset(const Relobj* object) const;
  // The same by the number of OBJECT's GOT (NONE when the scan recorded
  // nothing for it), which a section's relocation finds once for all its
  // references.
  uint32_t partition_of(const Relobj* object) const;
  uint32_t partition_offset_in(uint32_t partition) const {
    return partition == none || partitions_.empty() ? 0 : partitions_[partition].first_word * entry_size;
  }
  uint32_t global_offset_in(uint32_t partition, const Global_symbol* symbol, Tls_kind kind) const;
  uint32_t global_page_offset_in(uint32_t partition, const Global_symbol* symbol, int64_t addend) const;
  uint32_t tls_ldm_offset_in(uint32_t partition) const;
  uint32_t partition_count() const { return static_cast<uint32_t>(partitions_.size()); }
  // The symbols with a word in a GOT other than the first: no lazy stub
  // serves them, as a stub reaches the resolver through the first GOT.
  void for_each_secondary_global(const std::function<void(Global_symbol*)>& visit) const;
  uint32_t entry_count() const { return words_; }

  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  struct Page_range {
    Relobj* object = nullptr;
    unsigned int shndx = 0;
    uint32_t count = 0;
    uint32_t word = none;
    // A run of the references' own pages (add_page_value): the references,
    // and, once addresses are known, the distinct pages they need in
    // ascending order, or nothing when the section's own run serves them.
    bool by_value = false;
    bool section_run_serves = false;
    std::set<std::pair<unsigned int, int64_t>> values;
    std::vector<Address> pages;
  };
  // The first page of a section's own run.
  static Address first_page_of(const Page_range& range);
  // Works out the pages of the runs by value, once, on first need.
  void settle_value_pages() const;
  struct Local {
    Relobj* object;
    unsigned int r_sym;
    int64_t addend;
    Tls_kind kind;
    uint32_t word = none;
  };
  // One per global key (465,383 in a large debug build): the members in
  // an order without padding.
  struct Global {
    Global_symbol* symbol;
    int64_t addend;
    Tls_kind kind;
    bool page;
    // A standard word the loader binds (dynamic links only).
    bool global_area = false;
  };
  // What one object asks of its GOT, in first-use order.
  struct Needs {
    Relobj* object;
    std::vector<uint32_t> pages, locals, globals;
    bool ldm = false;
    uint32_t partition = 0;
  };
  // A GOT holds words of only a few of the link's globals: its keys in
  // ascending order with their words beside them, not a word slot for
  // every global key in every GOT.
  struct Partition {
    uint32_t first_word = 0;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> words;  // by position in KEYS, NONE when absent
    uint32_t ldm_word = none;
    uint32_t word_of(uint32_t key) const {
      auto at = std::lower_bound(keys.begin(), keys.end(), key);
      return at == keys.end() || *at != key ? none : words[static_cast<size_t>(at - keys.begin())];
    }
  };
  static uint32_t words_of(Tls_kind kind) { return kind == tls_pair ? 2 : 1; }
  // The steps of lay_out, in got-mips.cc.
  class Layout_pass;
  void add_tls_relocs(const Dynamic_link& dynamic);
  void add_secondary_relocs(const Dynamic_link& dynamic, const std::vector<std::vector<uint32_t>>& members);
  // The scan records one object's entries after another: the last one's
  // needs are found without the search of a new one's.
  Needs& needs_of(Relobj* object) {
    if (object == last_needs_object_ && !needs_.empty()) return needs_[last_needs_];
    return find_or_add_needs(object);
  }
  Needs& find_or_add_needs(Relobj* object);
  const Needs* find_needs(const Relobj* object) const;
  uint32_t global_key(Global_symbol* symbol, Tls_kind kind, int64_t addend, bool page);
  uint32_t find_global(const Global_symbol* symbol, unsigned int kind, int64_t addend, bool page) const;

  mutable std::vector<Page_range> pages_;
  mutable std::once_flag value_pages_settled_;
  std::map<std::pair<const Relobj*, unsigned int>, uint32_t> page_index_;
  std::vector<Local> locals_;
  std::map<std::tuple<const Relobj*, unsigned int, int64_t, unsigned int>, uint32_t> local_index_;
  std::vector<Global> globals_;
  std::map<std::tuple<const Global_symbol*, unsigned int, int64_t, bool>, uint32_t> global_index_;
  std::vector<Needs> needs_;
  // Asked by every GOT relocation of every object: hashed, not ordered.
  std::unordered_map<const Relobj*, uint32_t> needs_index_;
  Relobj* last_needs_object_ = nullptr;
  uint32_t last_needs_ = 0;
  std::vector<Partition> partitions_;
  uint32_t words_ = 2;
  const Relobj* too_big_object_ = nullptr;
  uint32_t too_big_words_ = 0;
  // Dynamic links.
  bool dynamic_ = false;
  std::vector<Global_symbol*> reloc_only_;
  std::map<const Global_symbol*, uint32_t> reloc_only_index_;
  std::vector<Global_symbol*> global_area_;
  // By global key: a standard word the loader binds.
  std::vector<bool> in_global_area_;
  const Output_data* lazy_stubs_ = nullptr;
  uint32_t global_area_word_ = 2;
  uint32_t first_global_dynsym_ = none;
  // Global TLS words the loader fills: bound by symbol, or (locally
  // resolved) with the link-time offset in the word.
  std::vector<bool> symbolless_tls_;
};

}  // namespace quarry

#endif
