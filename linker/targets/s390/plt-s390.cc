// Building and writing the s390 PLT and the head of .got: entries are handed
// out while relocations are scanned, their slots grow with them, and the
// instruction bytes are written once the addresses are final. 64-bit
// entries reach the GOT with larl; 31-bit entries load their slot's address
// from a word in the entry (position-dependent code) or through %r12, which
// PIC code keeps at the GOT base. Far 31-bit entries reach the first entry
// through a chain of branches, one per 64 KiB.
#include "linker/targets/s390/plt-s390.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/s390/traits-s390.h"

namespace quarry {

namespace {

void put16(unsigned char* p, uint64_t value) { elf::write_value<true>(p, static_cast<uint16_t>(value)); }
void put32(unsigned char* p, uint64_t value) { elf::write_value<true>(p, static_cast<uint32_t>(value)); }
void put64(unsigned char* p, uint64_t value) { elf::write_value<true>(p, value); }

template <size_t n>
void put_bytes(unsigned char* view, const unsigned char (&bytes)[n]) {
  std::memcpy(view, bytes, n);
}

// A larl or brcl halfword count from the instruction at AT to TARGET.
void put_dbl32(unsigned char* field, uint64_t at, uint64_t target) {
  const int64_t distance = static_cast<int64_t>(target - at);
  if (distance < -(int64_t{1} << 32) || distance > (int64_t{1} << 32) - 1) {
    put32(field, 0);
    return;
  }
  if ((distance & 1) != 0)
    report_warning(_("R_390_PC32DBL target misaligned at %llx"), static_cast<unsigned long long>(at));
  put32(field, static_cast<uint64_t>(distance >> 1));
}

// Version 1, "zR", code alignment 1, data alignment -8 (-4), return
// address in %r14, pc-relative signed 4-byte FDE pointers, CFA = %r15 +
// 160 (96): the register save area the caller provides.
const unsigned char plt_cie_64[] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x78, 0x0e, 0x01, 0x1b, 0x0c, 0x0f, 0xa0};
const unsigned char plt_cie_32[] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x7c, 0x0e, 0x01, 0x1b, 0x0c, 0x0f, 0x60};
// Start and length, which the layout fills, and no instructions: the PLT
// never moves the stack pointer.
const unsigned char plt_fde[12] = {};

}  // namespace

namespace s390 {

void write_first_plt_entry_64(unsigned char* view, uint64_t p, uint64_t g) {
  // stg %r1,56(%r15); larl %r1,G; mvc 48(8,%r15),8(%r1); lg %r1,16(%r1);
  // br %r1; three nopr.
  static const unsigned char first[] = {0xe3, 0x10, 0xf0, 0x38, 0x00, 0x24, 0xc0, 0x10, 0,    0,    0,
                                        0,    0xd2, 0x07, 0xf0, 0x30, 0x10, 0x08, 0xe3, 0x10, 0x10, 0x10,
                                        0x00, 0x04, 0x07, 0xf1, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00};
  static_assert(sizeof first == 32);
  put_bytes(view, first);
  put_dbl32(view + 8, p + 6, g);
}

void write_plt_entry_64(unsigned char* view, uint64_t p, uint64_t g, unsigned int n) {
  // larl %r1,slot; lg %r1,0(%r1); br %r1; then the lazy half: basr
  // %r1,%r0; lgf %r1,12(%r1) (the word at 28); jg first entry; the word.
  static const unsigned char entry[] = {0xc0, 0x10, 0,    0,    0,    0,    0xe3, 0x10, 0x10, 0x00, 0x00,
                                        0x04, 0x07, 0xf1, 0x0d, 0x10, 0xe3, 0x10, 0x10, 0x0c, 0x00, 0x14,
                                        0xc0, 0xf4, 0,    0,    0,    0,    0,    0,    0,    0};
  static_assert(sizeof entry == 32);
  const uint64_t e = p + 32 * (uint64_t{n} + 1);
  put_bytes(view, entry);
  put_dbl32(view + 2, e, g + 24 + 8 * uint64_t{n});
  put_dbl32(view + 24, e + 22, p);
  put32(view + 28, 24 * uint64_t{n});
}

void write_first_plt_entry_32(unsigned char* view, uint32_t g, bool pic) {
  if (pic) {
    // st %r1,28(%r15); l %r1,4(%r12); st %r1,24(%r15); l %r1,8(%r12);
    // br %r1.
    static const unsigned char first[] = {0x50, 0x10, 0xf0, 0x1c, 0x58, 0x10, 0xc0, 0x04, 0x50, 0x10, 0xf0,
                                          0x18, 0x58, 0x10, 0xc0, 0x08, 0x07, 0xf1, 0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    static_assert(sizeof first == 32);
    put_bytes(view, first);
    return;
  }
  // st %r1,28(%r15); basr %r1,%r0; l %r1,18(%r1) (the word at 24);
  // mvc 24(4,%r15),4(%r1); l %r1,8(%r1); br %r1; the GOT base.
  static const unsigned char first[] = {0x50, 0x10, 0xf0, 0x1c, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x12, 0xd2,
                                        0x03, 0xf0, 0x18, 0x10, 0x04, 0x58, 0x10, 0x10, 0x08, 0x07, 0xf1,
                                        0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
  static_assert(sizeof first == 32);
  put_bytes(view, first);
  put32(view + 24, g);
}

void write_plt_entry_32(unsigned char* view, uint32_t g, unsigned int n, bool pic) {
  std::memset(view, 0, 32);
  const uint32_t o = 12 + 4 * n;  // the slot's offset from the GOT base
  if (!pic || o > 0x7fff) {
    // basr %r1,%r0; l %r1,22(%r1) (the word at 24); then the slot's
    // address, or with PIC its offset added to %r12.
    static const unsigned char load[] = {0x0d, 0x10, 0x58, 0x10, 0x10, 0x16};
    put_bytes(view, load);
    static const unsigned char absolute[] = {0x58, 0x10, 0x10, 0x00, 0x07, 0xf1};
    static const unsigned char indexed[] = {0x58, 0x11, 0xc0, 0x00, 0x07, 0xf1};
    if (pic)
      put_bytes(view + 6, indexed);
    else
      put_bytes(view + 6, absolute);
    put32(view + 24, pic ? o : g + o);
  } else if (o <= 0xfff) {
    // l %r1,O(%r12); br %r1.
    static const unsigned char load[] = {0x58, 0x10, 0, 0, 0x07, 0xf1};
    put_bytes(view, load);
    put16(view + 2, 0xc000 + o);
  } else {
    // lhi %r1,O; l %r1,0(%r1,%r12); br %r1.
    static const unsigned char load[] = {0xa7, 0x18, 0, 0, 0x58, 0x11, 0xc0, 0x00, 0x07, 0xf1};
    put_bytes(view, load);
    put16(view + 2, o);
  }
  // The lazy half: basr %r1,%r0; l %r1,14(%r1) (the word at 28); j.
  static const unsigned char lazy[] = {0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e, 0xa7, 0xf4};
  put_bytes(view + 12, lazy);
  // A j reaches 64 KiB back: farther entries branch to the j of the entry
  // 64 KiB before, and so on to one that reaches the first entry.
  const uint32_t d = 32 * (n + 1);
  int64_t target;
  if (d <= 0xffff)
    target = 0;
  else if (d == 0x10000)
    target = 32 + 18;
  else
    target = int64_t{d} - 0x10000 + 18;
  const int64_t distance = target - (int64_t{d} + 18);
  if ((distance & 1) == 0 && distance >= -0x10000 && distance <= 0xffff)
    put16(view + 20, static_cast<uint64_t>(distance >> 1));
  put32(view + 28, 12 * uint64_t{n});
}

}  // namespace s390

// ---------------------------------------------------------------------------
// The PLT

template <int size>
Output_data_plt_s390<size>::Output_data_plt_s390(Output_layout* layout, Got* got,
                                                 Output_data_got_plt_s390<size>* got_plt,
                                                 Output_data_space* got_irelative)
    : Plt_with_updates_s390<size>(4, 32, got_plt, got_irelative),
      got_(got),
      got_plt_(got_plt),
      got_irelative_(got_irelative) {
  rel_ = new Reloc_section(false);
  layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rel_, PLACE_PLTRELOC, false);
  this->update_size();
}

template <int size>
typename Output_data_plt_s390<size>::Reloc_section* Output_data_plt_s390<size>::rela_irelative(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (rela_irelative_ != nullptr) return rela_irelative_;
  // After the JMP_SLOT relocations: a static program's start-up code reads
  // the IRELATIVE ones as one range.
  rela_irelative_ = add_plt_irelative_part<elf::SHT_RELA, size, true>(symtab, layout, rel_);
  return rela_irelative_;
}

template <int size>
void Output_data_plt_s390<size>::add_eh_frame_for_plt(Output_layout* layout) {
  if constexpr (size == 64)
    layout->register_plt_unwind_info(this, plt_cie_64, sizeof plt_cie_64, plt_fde, sizeof plt_fde);
  else
    layout->register_plt_unwind_info(this, plt_cie_32, sizeof plt_cie_32, plt_fde, sizeof plt_fde);
}

template <int size>
void Output_data_plt_s390<size>::do_write(Output_image_file* output) {
  constexpr unsigned int word = size / 8;
  const uint64_t length = this->data_size();
  internal_assert(length == this->plt_size());
  unsigned char* view = output->get_output_view(this->offset(), static_cast<int64_t>(length));

  // One view covers the head and the IRELATIVE slots: entry n's slot is
  // word 3 + n of it, whichever kind the entry is.
  uint64_t words;
  unsigned char* got_view = this->slots_.map_words(output, got_plt_, got_irelative_, &words);

  const uint64_t p = this->address();
  const uint64_t g = got_plt_->address();
  const Reloc_settings& options = reloc_settings();
  const bool pic = options.shared || options.pie;
  if constexpr (size == 64)
    s390::write_first_plt_entry_64(view, p, g);
  else
    s390::write_first_plt_entry_32(view, static_cast<uint32_t>(g), pic);
  const unsigned int total = this->count() + this->irelative_count();
  for (unsigned int n = 0; n < total; ++n) {
    unsigned char* entry = view + 32 * (uint64_t{n} + 1);
    const uint64_t lazy = p + 32 * (uint64_t{n} + 1) + s390::S390_traits<size>::lazy_offset;
    unsigned char* slot = got_view + uint64_t{n + 3} * word;
    if constexpr (size == 64) {
      s390::write_plt_entry_64(entry, p, g, n);
      put64(slot, lazy);
    } else {
      s390::write_plt_entry_32(entry, static_cast<uint32_t>(g), n, pic);
      put32(slot, lazy);
    }
    // The word at 28 is the offset of the entry's relocation in .rela.plt.
    put32(entry + 28, uint64_t{this->relocation_index(n)} * (size == 64 ? 24 : 12));
  }
}

template class Output_data_plt_s390<32>;
template class Output_data_plt_s390<64>;

}  // namespace quarry
