// Building and writing the x86-64 PLT and .got.plt: entries are handed out
// while relocations are scanned, their .got.plt words grow with them, and
// the instruction bytes (fixed templates with 32-bit displacements patched
// in, each relative to the end of its instruction) and the initial words
// are written once the addresses are final.
#include "linker/targets/x86-64/plt-x86-64.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"

namespace quarry {

namespace {

void put32(unsigned char* p, uint64_t value) { elf::write_value<false>(p, static_cast<uint32_t>(value)); }

void put64(unsigned char* p, uint64_t value) { elf::write_value<false>(p, value); }

// A displacement DISTANCE, with whether it fits a signed 32-bit field.
bool fits32(uint64_t distance) {
  int64_t d = static_cast<int64_t>(distance);
  return d == static_cast<int32_t>(d);
}

template <size_t n>
void put_bytes(unsigned char* view, const unsigned char (&bytes)[n]) {
  std::memcpy(view, bytes, n);
}

// The CIE shared by every form: version 1, "zR", code alignment 1, data
// alignment -8, return address in %rip (16), pc-relative signed 4-byte FDE
// pointers, CFA = %rsp + 8, %rip saved at CFA - 8.
const unsigned char plt_cie[] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x78, 0x10, 0x01,
                                 0x1b, 0x0c, 0x07, 0x08, 0x90, 0x01, 0x00, 0x00};

// After PLT0's push the CFA is 16 from %rsp, after its jump 24; inside an
// entry the push has happened once the instruction pointer is past the
// push (offset 11 of a 16-byte entry), so the CFA expression adds 8 there.
const unsigned char standard_fde[] = {
    0,    0,    0,    0,    0,    0,    0,    0,  // start and length, filled by the layout
    0,                                            // no augmentation data
    0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f, 0x0b, 0x77, 0x08, 0x80, 0x00,
    0x3f, 0x1a, 0x3b, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00};
// The BND entry pushes first: the push is done from offset 5.
const unsigned char bnd_fde[] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0x0e, 0x10,
                                 0x46, 0x0e, 0x18, 0x4a, 0x0f, 0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f,
                                 0x1a, 0x35, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00};
// 64-byte entries whose push ends at offset 37.
const unsigned char nacl_fde[] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0x0e, 0x10,
                                  0x46, 0x0e, 0x18, 0x7a, 0x0f, 0x0d, 0x77, 0x08, 0x80, 0x00, 0x08,
                                  0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x33, 0x24, 0x22, 0x00, 0x00};
static_assert(sizeof standard_fde == 32 && sizeof bnd_fde == 32 && sizeof nacl_fde == 32);

const unsigned char nop15[] = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x2e, 0x0f,
                               0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

// ---------------------------------------------------------------------------
// .got.plt

// ---------------------------------------------------------------------------
// The PLT common to the three forms

template <int size>
Output_data_plt_x86_64<size>::Output_data_plt_x86_64(Output_layout* layout, unsigned int entry_size, Got* got,
                                                     Output_data_got_plt_x86<8>* got_plt,
                                                     Output_data_space* got_irelative)
    : Plt_with_updates_x86_64<size>(entry_size, entry_size, got_plt, got_irelative),
      got_(got),
      got_plt_(got_plt),
      got_irelative_(got_irelative),
      relocs_(layout) {
  this->set_current_data_size(entry_size);
}

template <int size>
uint64_t Output_data_plt_x86_64<size>::plt_size() const {
  if (empty_for_update()) return 0;
  return this->slots_.entries_size() + (has_tlsdesc_entry() ? this->entry_size() : 0);
}

template <int size>
void Output_data_plt_x86_64<size>::set_tlsdesc_got_offset(unsigned int offset) {
  // The descriptor entry would follow the previous output's last entry.
  if (this->is_fixed_for_update()) this->report_out_of_patch_space();
  tlsdesc_got_offset_ = offset;
  this->update_size();
}

template <int size>
void Output_data_plt_x86_64<size>::register_unwind_info(Output_layout* layout, const unsigned char* fde,
                                                        size_t fde_length) {
  layout->register_plt_unwind_info(this, plt_cie, sizeof plt_cie, fde, fde_length);
}

template <int size>
unsigned char* Output_data_plt_x86_64<size>::map_got_plt_views(Output_image_file* output, uint64_t* length) {
  return this->slots_.map_words(output, got_plt_, got_irelative_, length);
}

template <int size>
void Output_data_plt_x86_64<size>::do_write(Output_image_file* output) {
  const uint64_t length = this->data_size();
  internal_assert(length == plt_size());
  if (length == 0) return;
  unsigned char* view = output->get_output_view(this->offset(), static_cast<int64_t>(length));
  uint64_t got_length;
  unsigned char* got_view = map_got_plt_views(output, &got_length);
  const uint64_t plt_address = this->address();
  const uint64_t got_plt_address = got_plt_->address();

  fill_first_plt_entry(view, got_plt_address, plt_address);
  const unsigned int total = this->slots_.total();
  const unsigned int entry_size = this->entry_size();
  for (unsigned int n = 0; n < total; ++n) {
    const unsigned int plt_offset = (n + 1) * entry_size;
    const unsigned int got_offset = (n + 3) * 8;
    // IRELATIVE entries come in the same sequence: their words fall in the
    // IRELATIVE area and their pushed index continues the count.
    if (!fill_plt_entry(view + plt_offset, got_plt_address, plt_address, got_offset, plt_offset,
                        this->relocation_index(n)))
      report_error(_("PC-relative offset overflow in PLT entry %d"), static_cast<int>(n + 1));
    put64(got_view + got_offset, plt_address + plt_offset + lazy_offset());
  }
  if (has_tlsdesc_entry()) {
    const unsigned int plt_offset = (total + 1) * entry_size;
    fill_tlsdesc_entry(view + plt_offset, got_plt_address, plt_address, got_->address() + tlsdesc_got_offset_,
                       plt_offset);
  }
}

// ---------------------------------------------------------------------------
// The standard form

template <int size>
void Output_data_plt_x86_64_standard<size>::fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address,
                                                                 uint64_t plt_address) {
  // pushq G+8(%rip); jmpq *G+16(%rip); four nops.
  static const unsigned char first[] = {0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90};
  put_bytes(view, first);
  put32(view + 2, got_plt_address + 8 - (plt_address + 6));
  put32(view + 8, got_plt_address + 16 - (plt_address + 12));
}

template <int size>
bool Output_data_plt_x86_64_standard<size>::fill_plt_entry(unsigned char* view, uint64_t got_plt_address,
                                                           uint64_t plt_address, unsigned int got_offset,
                                                           unsigned int plt_offset, unsigned int index) {
  // jmpq *(G+g)(%rip); pushq $index; jmpq PLT0.
  static const unsigned char entry[] = {0xff, 0x25, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
  put_bytes(view, entry);
  const uint64_t distance = got_plt_address + got_offset - (plt_address + plt_offset) - 6;
  put32(view + 2, distance);
  put32(view + 7, index);
  put32(view + 12, -static_cast<uint64_t>(plt_offset + 16));
  return fits32(distance);
}

template <int size>
void Output_data_plt_x86_64_standard<size>::fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address,
                                                               uint64_t plt_address, uint64_t got_word_address,
                                                               unsigned int plt_offset) {
  // pushq G+8(%rip); jmpq *T(%rip); nopl 0(%rax).
  static const unsigned char entry[] = {0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25, 0, 0, 0, 0, 0x0f, 0x1f, 0x40, 0x00};
  put_bytes(view, entry);
  put32(view + 2, got_plt_address + 8 - (plt_address + plt_offset + 6));
  put32(view + 8, got_word_address - (plt_address + plt_offset + 12));
}

template <int size>
void Output_data_plt_x86_64_standard<size>::add_eh_frame_for_plt(Output_layout* layout) {
  this->register_unwind_info(layout, standard_fde, sizeof standard_fde);
}

// ---------------------------------------------------------------------------
// The BND form

uint64_t Output_data_plt_x86_64_bnd::aplt_offset() const {
  return uint64_t{count() + irelative_count() + 1 + (has_tlsdesc_entry() ? 1 : 0)} * 16;
}

uint64_t Output_data_plt_x86_64_bnd::plt_size() const {
  if (empty_for_update()) return 0;
  return aplt_offset() + uint64_t{count() + irelative_count()} * 8;
}

uint64_t Output_data_plt_x86_64_bnd::address_for_global(const Global_symbol* symbol) const {
  internal_assert(symbol->has_plt_offset());
  // Calls reach the second table, whose entries jump through the words
  // the lazy halves set up.
  const uint64_t base = address() + aplt_offset();
  if (x86_64::is_ifunc_binding_locally(symbol)) return base + uint64_t{count()} * 8 + symbol->plt_offset() / 2;
  return base + (symbol->plt_offset() - 16) / 2;
}

uint64_t Output_data_plt_x86_64_bnd::address_for_local(const Relobj* object, unsigned int local_index) const {
  auto* sized = dynamic_cast<const Sized_relobj_file<64, false>*>(object);
  internal_assert(sized != nullptr);
  return address() + aplt_offset() + uint64_t{count()} * 8 + sized->local_plt_offset(local_index) / 2;
}

void Output_data_plt_x86_64_bnd::fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address,
                                                      uint64_t plt_address) {
  // pushq G+8(%rip); bnd jmpq *G+16(%rip); nopl (%rax).
  static const unsigned char first[] = {0xff, 0x35, 0, 0, 0, 0, 0xf2, 0xff, 0x25, 0, 0, 0, 0, 0x0f, 0x1f, 0x00};
  put_bytes(view, first);
  put32(view + 2, got_plt_address + 8 - (plt_address + 6));
  put32(view + 9, got_plt_address + 16 - (plt_address + 13));
}

bool Output_data_plt_x86_64_bnd::fill_plt_entry(unsigned char* view, uint64_t, uint64_t, unsigned int,
                                                unsigned int plt_offset, unsigned int index) {
  // pushq $index; bnd jmpq PLT0; nopl 0(%rax,%rax,1).
  static const unsigned char entry[] = {0x68, 0,    0,    0,    0,       // pushq $index
                                        0xf2, 0xe9, 0,    0,    0,   0,  // bnd jmpq PLT0
                                        0x0f, 0x1f, 0x44, 0x00, 0x00};   // nopl
  static_assert(sizeof entry == 16);
  put_bytes(view, entry);
  put32(view + 1, index);
  put32(view + 7, -static_cast<uint64_t>(plt_offset + 11));
  return true;
}

void Output_data_plt_x86_64_bnd::fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                                                    uint64_t got_word_address, unsigned int plt_offset) {
  static const unsigned char entry[] = {0xff, 0x35, 0, 0, 0, 0, 0xf2, 0xff, 0x25, 0, 0, 0, 0, 0x0f, 0x1f, 0x00};
  put_bytes(view, entry);
  put32(view + 2, got_plt_address + 8 - (plt_address + plt_offset + 6));
  put32(view + 9, got_word_address - (plt_address + plt_offset + 13));
}

void Output_data_plt_x86_64_bnd::do_write(Output_image_file* output) {
  const uint64_t length = data_size();
  internal_assert(length == plt_size());
  if (length == 0) return;
  unsigned char* view = output->get_output_view(offset(), static_cast<int64_t>(length));
  uint64_t got_length;
  unsigned char* got_view = map_got_plt_views(output, &got_length);
  const uint64_t plt_address = address();
  const uint64_t got_plt_address = got_plt_->address();

  fill_first_plt_entry(view, got_plt_address, plt_address);
  const unsigned int total = count() + irelative_count();
  for (unsigned int n = 0; n < total; ++n) {
    const unsigned int plt_offset = (n + 1) * 16;
    fill_plt_entry(view + plt_offset, got_plt_address, plt_address, (n + 3) * 8, plt_offset, n);
    // The lazy word points at the lazy half's push.
    put64(got_view + (n + 3) * 8, plt_address + plt_offset);
  }
  if (has_tlsdesc_entry()) {
    const unsigned int plt_offset = (total + 1) * 16;
    fill_tlsdesc_entry(view + plt_offset, got_plt_address, plt_address, got_->address() + tlsdesc_got_offset(),
                       plt_offset);
  }
  const uint64_t aplt = aplt_offset();
  for (unsigned int n = 0; n < total; ++n) {
    // bnd jmpq *(G+g)(%rip); nop.
    static const unsigned char entry[] = {0xf2, 0xff, 0x25, 0, 0, 0, 0, 0x90};
    unsigned char* p = view + aplt + uint64_t{n} * 8;
    put_bytes(p, entry);
    const uint64_t distance = got_plt_address + uint64_t{n + 3} * 8 - (plt_address + aplt + uint64_t{n} * 8 + 7);
    put32(p + 3, distance);
    if (!fits32(distance)) report_error(_("PC-relative offset overflow in APLT entry %d"), static_cast<int>(n + 1));
  }
}

void Output_data_plt_x86_64_bnd::add_eh_frame_for_plt(Output_layout* layout) {
  register_unwind_info(layout, bnd_fde, sizeof bnd_fde);
}

// ---------------------------------------------------------------------------
// The NaCl form: every indirect jump goes through %r11, masked to a 32-byte
// bundle and based at the sandbox (%r15).

template <int size>
void Output_data_plt_x86_64_nacl<size>::fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address,
                                                             uint64_t plt_address) {
  static const unsigned char first[] = {
      0xff, 0x35, 0,    0,    0, 0,           // pushq G+8(%rip)
      0x4c, 0x8b, 0x1d, 0,    0, 0, 0,        // movq G+16(%rip),%r11
      0x41, 0x83, 0xe3, 0xe0,                 // andl $-32,%r11d
      0x4d, 0x01, 0xfb,                       // addq %r15,%r11
      0x41, 0xff, 0xe3,                       // jmpq *%r11
      0x66, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0,  // nopw 0L(%rax,%rax,1)
  };
  static_assert(sizeof first == 32);
  put_bytes(view, first);
  std::memcpy(view + 32, nop15, 15);
  std::memcpy(view + 47, nop15, 15);
  view[62] = 0x66;
  view[63] = 0x90;
  put32(view + 2, got_plt_address + 8 - (plt_address + 6));
  put32(view + 9, got_plt_address + 16 - (plt_address + 13));
}

template <int size>
bool Output_data_plt_x86_64_nacl<size>::fill_plt_entry(unsigned char* view, uint64_t got_plt_address,
                                                       uint64_t plt_address, unsigned int got_offset,
                                                       unsigned int plt_offset, unsigned int index) {
  static const unsigned char jump[] = {
      0x4c, 0x8b, 0x1d, 0,    0, 0, 0,  // movq (G+g)(%rip),%r11
      0x41, 0x83, 0xe3, 0xe0,           // andl $-32,%r11d
      0x4d, 0x01, 0xfb,                 // addq %r15,%r11
      0x41, 0xff, 0xe3,                 // jmpq *%r11
  };
  static const unsigned char lazy[] = {
      0x68, 0, 0, 0, 0,  // pushq $index
      0xe9, 0, 0, 0, 0,  // jmpq PLT0
  };
  static const unsigned char nop7[] = {0x0f, 0x1f, 0x80, 0, 0, 0, 0};
  put_bytes(view, jump);
  std::memcpy(view + 17, nop15, 15);
  std::memcpy(view + 32, lazy, sizeof lazy);
  std::memcpy(view + 42, nop15, 15);
  std::memcpy(view + 57, nop7, sizeof nop7);
  put32(view + 3, got_plt_address + got_offset - (plt_address + plt_offset + 7));
  put32(view + 33, index);
  put32(view + 38, -static_cast<uint64_t>(plt_offset + 42));
  return true;
}

template <int size>
void Output_data_plt_x86_64_nacl<size>::fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address,
                                                           uint64_t plt_address, uint64_t got_word_address,
                                                           unsigned int plt_offset) {
  static const unsigned char nop11[] = {0x66, 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00};
  fill_first_plt_entry(view, got_plt_address, plt_address);
  std::memcpy(view + 23, nop15, 15);
  std::memcpy(view + 38, nop15, 15);
  std::memcpy(view + 53, nop11, sizeof nop11);
  put32(view + 2, got_plt_address + 8 - (plt_address + plt_offset + 6));
  put32(view + 9, got_word_address - (plt_address + plt_offset + 13));
}

template <int size>
void Output_data_plt_x86_64_nacl<size>::add_eh_frame_for_plt(Output_layout* layout) {
  this->register_unwind_info(layout, nacl_fde, sizeof nacl_fde);
}

template class Output_data_plt_x86_64<32>;
template class Output_data_plt_x86_64<64>;
template class Output_data_plt_x86_64_standard<32>;
template class Output_data_plt_x86_64_standard<64>;
template class Output_data_plt_x86_64_nacl<32>;
template class Output_data_plt_x86_64_nacl<64>;

}  // namespace quarry
