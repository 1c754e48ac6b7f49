// The MIPS GOT of a static program: one table that gp reaches with signed
// 16-bit offsets (gp = its start + 0x7ff0), every word of which is final
// at link time. After the two reserved words come the page words (a run per
// referenced section of an object, one word per 64 KiB page its addresses
// may round to), the words of local symbols, those of global symbols, and
// the TLS words. The scan records the entries in input order; layout fixes
// their offsets; relocation only reads them, so any number of relocation
// tasks may ask at once.
#ifndef LINKER_TARGETS_MIPS_GOT_MIPS_H
#define LINKER_TARGETS_MIPS_GOT_MIPS_H

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol;
class Relobj;

template <int size, bool big_endian>
class Mips_output_data_got : public Output_section_data_build {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  static constexpr unsigned int entry_size = size / 8;
  static constexpr uint32_t none = 0xffffffffu;
  // GOT entry kinds of global symbols and local keys.
  enum Tls_kind : unsigned int { standard = 0, tls_offset = 1, tls_pair = 2 };

  Mips_output_data_got() : Output_section_data_build(16) {}

  // Recording, during the scan.
  void add_page_range(Relobj* object, unsigned int shndx, uint64_t section_size);
  void add_local(Relobj* object, unsigned int r_sym, int64_t addend, Tls_kind kind);
  void add_global(Global_symbol* symbol, Tls_kind kind);
  void add_global_page(Global_symbol* symbol, int64_t addend);
  void add_tls_ldm();
  // Fixes every offset; the table's size is final from here.
  void lay_out();

  // Offsets in bytes from the table's start, after lay_out; NONE when the
  // scan recorded no such entry.
  uint32_t page_offset(const Relobj* object, unsigned int shndx, Address section_address,
                       Address page) const;
  uint32_t local_offset(const Relobj* object, unsigned int r_sym, int64_t addend,
                        Tls_kind kind) const;
  uint32_t global_offset(const Global_symbol* symbol, Tls_kind kind) const;
  uint32_t global_page_offset(const Global_symbol* symbol, int64_t addend) const;
  uint32_t tls_ldm_offset() const { return ldm_ == none ? none : offset_of(tls_base_, ldm_); }
  uint32_t entry_count() const;

  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  struct Page_range {
    Relobj* object;
    unsigned int shndx;
    uint32_t first;  // index of its first page word
    uint32_t count;
  };
  struct Local {
    Relobj* object;
    unsigned int r_sym;
    int64_t addend;
    Tls_kind kind;
  };
  struct Global {
    Global_symbol* symbol;
    Tls_kind kind;
    int64_t addend;
    bool page;
  };
  uint32_t offset_of(uint32_t base, uint32_t index) const { return (base + index) * entry_size; }
  static uint32_t words_of(Tls_kind kind) { return kind == tls_pair ? 2 : 1; }

  std::vector<Page_range> pages_;
  std::map<std::pair<const Relobj*, unsigned int>, uint32_t> page_index_;
  uint32_t page_words_ = 0;
  std::vector<Local> locals_;
  std::map<std::tuple<const Relobj*, unsigned int, int64_t, unsigned int>, uint32_t> local_index_;
  std::vector<Global> globals_;
  std::map<std::tuple<const Global_symbol*, unsigned int, int64_t, bool>, uint32_t> global_index_;
  // Word positions, and the TLS words of locals and globals after them.
  std::vector<uint32_t> local_word_, global_word_;
  uint32_t ldm_ = none;
  uint32_t local_base_ = 0, global_base_ = 0, tls_base_ = 0, words_ = 2;
};

}  // namespace quarry

#endif
