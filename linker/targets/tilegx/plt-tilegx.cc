// Building and writing the TILE-Gx PLT and .got.plt: entries are handed out
// while relocations are scanned, their .got.plt words grow with them, and
// the bundles (fixed templates with the 16-bit immediates patched in) and
// the initial words are written once the addresses are final. Every
// .got.plt slot first holds the PLT's own address, so the first call of an
// entry goes through the header to the dynamic linker.
#include "linker/targets/tilegx/plt-tilegx.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "linker/targets/tilegx/reloc-types-tilegx.h"
#include "linker/targets/tilegx/traits-tilegx.h"

namespace quarry {

namespace tilegx {

bool resolves_locally(const Global_symbol* symbol) {
  return !symbol->is_from_dynobj() && !symbol->is_undefined() && !symbol->is_preemptible();
}

bool is_local_ifunc(const Global_symbol* symbol) {
  return symbol->type() == elf::STT_GNU_IFUNC && resolves_locally(symbol);
}

}  // namespace tilegx

namespace {

// The X0 and X1 16-bit immediates of a bundle.
uint64_t with_x0_imm16(uint64_t bundle, uint64_t value) {
  return (bundle & ~(uint64_t{0xffff} << 12)) | ((value & 0xffff) << 12);
}
uint64_t with_x1_imm16(uint64_t bundle, uint64_t value) {
  return (bundle & ~(uint64_t{0xffff} << 43)) | ((value & 0xffff) << 43);
}

// The header loads .got.plt words 0 and 1 (r27 holds .got.plt's address,
// set by the entry) and jumps to word 1, the dynamic linker's resolver.
// The 32-bit form loads 4-byte words.
constexpr uint64_t header64[5] = {0x18a0436e51483000ull, 0x9ede400035bc3000ull, 0x286a73604030afffull, 0, 0};
constexpr uint64_t header32[5] = {0x1858236e51483000ull, 0x9cde400035bc3000ull, 0x286a73604030afffull, 0, 0};
// { moveli r28, hi(A) ; lnk r26 }, { moveli r27, hi(B) ; shl16insli r28,
// r28, lo(A) }, { add r28, r26, r28 ; shl16insli r27, r27, lo(B) }, { add
// r27, r26, r27 ; ld r28, r28 }, { shl16insli r29, zero, n ; jr r28 }.
constexpr uint64_t entry64[5] = {0x286af00d10000fdcull, 0x3800038e10000fdbull, 0x3800036dd00dc69cull,
                                 0x8ee057ffadc5b69bull, 0x286a738070000fddull};
constexpr uint64_t entry32_load = 0x8ce057ffadc5b69bull;

}  // namespace

template <int size, bool big_endian>
Output_data_plt_tilegx<size, big_endian>::Output_data_plt_tilegx(Output_layout* layout, Output_data_space* got_plt,
                                                                 Output_data_space* got_irelative)
    : Plt_with_updates_tilegx<size, big_endian>(tilegx::plt_alignment, tilegx::plt_entry_size, got_plt, got_irelative),
      got_plt_(got_plt),
      got_irelative_(got_irelative) {
  rel_ = new Reloc_section(false);
  layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rel_, PLACE_PLTRELOC, false);
  this->update_size();
}

template <int size, bool big_endian>
uint64_t Output_data_plt_tilegx<size, big_endian>::plt_size() const {
  // A previous output without PLT entries had no PLT at all, not even the
  // header: its update keeps it so, and a new call falls back.
  if (this->is_fixed_for_update() && this->count() == 0) return 0;
  return uint64_t{this->count() + this->irelative_count() + 1} * tilegx::plt_entry_size;
}

template <int size, bool big_endian>
typename Output_data_plt_tilegx<size, big_endian>::Reloc_section*
Output_data_plt_tilegx<size, big_endian>::rela_irelative(Global_symbol_table* symtab, Output_layout* layout) {
  if (rela_irelative_ != nullptr) return rela_irelative_;
  // After the JMP_SLOT part: a static program's start-up code reads the
  // IRELATIVE relocations as one range.
  rela_irelative_ = add_plt_irelative_part<elf::SHT_RELA, size, big_endian>(symtab, layout, rel_);
  return rela_irelative_;
}

template <int size, bool big_endian>
void Output_data_plt_tilegx<size, big_endian>::write_header(unsigned char* view) {
  const uint64_t* header = size == 64 ? header64 : header32;
  for (unsigned int i = 0; i < 5; ++i) tilegx::write_bundle(view + 8 * i, header[i], big_endian);
}

template <int size, bool big_endian>
void Output_data_plt_tilegx<size, big_endian>::write_entry(unsigned char* view, uint64_t entry_address,
                                                           uint64_t word_address, uint64_t got_plt, unsigned int n) {
  // lnk puts the address of the next bundle in r26; the offsets are taken
  // as 32-bit values, two moveli/shl16insli halves each.
  const uint32_t a = static_cast<uint32_t>(word_address - (entry_address + 8));
  const uint32_t b = static_cast<uint32_t>(got_plt - (entry_address + 8));
  uint64_t bundles[5];
  for (unsigned int i = 0; i < 5; ++i) bundles[i] = entry64[i];
  if constexpr (size == 32) bundles[3] = entry32_load;
  bundles[0] = with_x0_imm16(bundles[0], a >> 16);
  bundles[1] = with_x1_imm16(with_x0_imm16(bundles[1], b >> 16), a);
  bundles[2] = with_x1_imm16(bundles[2], b);
  bundles[4] = with_x0_imm16(bundles[4], n);
  for (unsigned int i = 0; i < 5; ++i) tilegx::write_bundle(view + 8 * i, bundles[i], big_endian);
}

template <int size, bool big_endian>
void Output_data_plt_tilegx<size, big_endian>::do_write(Output_image_file* output) {
  constexpr unsigned int word = tilegx::Tilegx_traits<size>::word;
  const uint64_t length = this->data_size();
  const unsigned int total = this->count() + this->irelative_count();
  if (length == 0 && this->is_fixed_for_update() && total == 0) return;
  internal_assert(length == uint64_t{total + 1} * tilegx::plt_entry_size);
  unsigned char* view = output->get_output_view(this->offset(), static_cast<int64_t>(length));
  uint64_t words;
  unsigned char* got_view = this->slots_.map_words(output, got_plt_, got_irelative_, &words);
  const uint64_t plt_address = this->address();
  const uint64_t got_plt_address = got_plt_->address();

  write_header(view);
  tilegx::write_data_word(got_view, -1, word, big_endian);
  tilegx::write_data_word(got_view + word, 0, word, big_endian);
  for (unsigned int n = 0; n < total; ++n) {
    const uint64_t entry_offset = uint64_t{n + 1} * tilegx::plt_entry_size;
    const uint64_t word_offset = uint64_t{n + tilegx::gotplt_reserved_words} * word;
    // Lazy binding finds the entry's relocation by the index the entry
    // passes, which after an update is not the entry's own.
    write_entry(view + entry_offset, plt_address + entry_offset, got_plt_address + word_offset, got_plt_address,
                this->relocation_index(n));
    tilegx::write_data_word(got_view + word_offset, static_cast<int64_t>(plt_address), word, big_endian);
  }
}

template class Output_data_plt_tilegx<32, false>;
template class Output_data_plt_tilegx<32, true>;
template class Output_data_plt_tilegx<64, false>;
template class Output_data_plt_tilegx<64, true>;

}  // namespace quarry
