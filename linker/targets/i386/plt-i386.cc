// Building and writing the i386 PLT and .got.plt: entries are handed out
// while relocations are scanned, their .got.plt words grow with them, and
// the instruction bytes (fixed templates with 32-bit fields patched in) and
// the initial words are written once the addresses are final.
#include "linker/targets/i386/plt-i386.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/relocs/dynamic-relocs.h"

namespace quarry {

namespace {

void put32(unsigned char* p, uint64_t value) { elf::write_value<false>(p, static_cast<uint32_t>(value)); }

// The CIE shared by both forms: version 1, "zR", code alignment 1, data
// alignment -4, return address in %eip (8), pc-relative signed 4-byte FDE
// pointers, CFA = %esp + 4, %eip saved at CFA - 4.
const unsigned char plt_cie[] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x7c, 0x08, 0x01,
                                 0x1b, 0x0c, 0x04, 0x04, 0x88, 0x01, 0x00, 0x00};

// After PLT0's push the CFA is 8 from %esp, after its jump 12; inside an
// entry the push has happened once the instruction pointer is past it
// (offset 11 of a 16-byte entry), so the CFA expression adds 4 there.
const unsigned char standard_fde[] = {
    0,    0,    0,    0,    0,    0,    0,    0,  // start and length, filled by the layout
    0,                                            // no augmentation data
    0x0e, 0x08, 0x46, 0x0e, 0x0c, 0x4a, 0x0f, 0x0b, 0x74, 0x04, 0x78, 0x00,
    0x3f, 0x1a, 0x3b, 0x2a, 0x32, 0x24, 0x22, 0x00, 0x00, 0x00, 0x00};
// 64-byte entries whose push ends at offset 37.
const unsigned char nacl_fde[] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0x0e, 0x08,
                                  0x46, 0x0e, 0x0c, 0x7a, 0x0f, 0x0d, 0x74, 0x04, 0x78, 0x00, 0x08,
                                  0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x32, 0x24, 0x22, 0x00, 0x00};
static_assert(sizeof plt_cie == 16 && sizeof standard_fde == 32 && sizeof nacl_fde == 32);

}  // namespace

// ---------------------------------------------------------------------------
// .got.plt

// ---------------------------------------------------------------------------
// The PLT common to both forms

Output_data_plt_i386::Output_data_plt_i386(Output_layout* layout, unsigned int entry_size,
                                           Output_data_got_plt_x86<4>* got_plt, Output_data_space* got_irelative)
    : Output_section_data_build(entry_size),
      got_plt_(got_plt),
      got_irelative_(got_irelative),
      relocs_(layout),
      slots_(entry_size) {
  update_size();
}

void Output_data_plt_i386::add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  internal_assert(!symbol->has_plt_offset());
  if (ia32::is_ifunc_binding_locally(symbol)) {
    // Resolved inside the output: the word behind the entry gets the
    // resolver's answer from an IRELATIVE relocation, which reads the
    // resolver's address from the word itself.
    const auto [plt_offset, got_offset] = slots_.add_irelative(got_irelative_);
    symbol->set_plt_offset(plt_offset);
    rel_irelative(symtab, layout)
        ->append_symbolless_global_reloc(symbol, elf::R_386_IRELATIVE, got_irelative_,
                                         static_cast<Reloc_section::Address>(got_offset));
    global_ifuncs_.push_back({symbol, static_cast<uint32_t>(got_offset)});
  } else {
    const auto [plt_offset, got_offset] = slots_.add_jump_slot(got_plt_);
    symbol->set_plt_offset(plt_offset);
    symbol->mark_needs_dynsym_entry();
    relocs_.jump_slots()->append_global_reloc(symbol, elf::R_386_JUMP_SLOT, got_plt_,
                                              static_cast<Reloc_section::Address>(got_offset));
  }
  update_size();
}

unsigned int Output_data_plt_i386::add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                         Relobj* object, unsigned int local_index) {
  const auto [plt_offset, got_offset] = slots_.add_irelative(got_irelative_);
  rel_irelative(symtab, layout)
      ->append_symbolless_local_reloc(object, local_index, elf::R_386_IRELATIVE, got_irelative_,
                                      static_cast<Reloc_section::Address>(got_offset));
  local_ifuncs_.push_back({object, local_index, static_cast<uint32_t>(got_offset)});
  update_size();
  return plt_offset;
}

uint64_t Output_data_plt_i386::address_for_global(const Global_symbol* symbol) const {
  internal_assert(symbol->has_plt_offset());
  uint64_t address = this->address() + symbol->plt_offset();
  // IRELATIVE offsets count from the end of the ordinary entries.
  if (ia32::is_ifunc_binding_locally(symbol)) address += slots_.irelative_start();
  return address;
}

uint64_t Output_data_plt_i386::address_for_local(const Relobj* object, unsigned int local_index) const {
  return slots_.local_address<32>(address(), object, local_index);
}

void Output_data_plt_i386::do_adjust_output_section(Output_section* section) { section->note_entry_size(4); }

void Output_data_plt_i386::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** PLT"));
}

void Output_data_plt_i386::register_unwind(Output_layout* layout, const unsigned char* fde, size_t fde_length) {
  layout->register_plt_unwind_info(this, plt_cie, sizeof plt_cie, fde, fde_length);
}

void Output_data_plt_i386::do_write(Output_image_file* output) {
  const uint64_t length = data_size();
  const unsigned int total = slots_.total();
  const unsigned int entry_size = slots_.entry_size();
  internal_assert(length == slots_.entries_size());
  unsigned char* view = output->get_output_view(offset(), static_cast<int64_t>(length));

  // One view covers the jump-slot words and the IRELATIVE words: the
  // entries number their words on across both.
  uint64_t got_length;
  unsigned char* got_view = slots_.map_words(output, got_plt_, got_irelative_, &got_length);
  const uint64_t got_plt_size = got_plt_->data_size();

  const uint64_t plt_address = address();
  const uint32_t got_plt_address = static_cast<uint32_t>(got_plt_->address());
  write_first_entry(view, got_plt_address);
  for (unsigned int i = 0; i < total; ++i) {
    const unsigned int plt_offset = (i + 1) * entry_size;
    const unsigned int got_offset = 12 + 4 * i;
    const unsigned int push = write_entry(view + plt_offset, got_plt_address, got_offset, plt_offset, 8 * i);
    put32(got_view + got_offset, plt_address + plt_offset + push);
  }
  // An IRELATIVE word holds the resolver: the relocation's addend.
  for (const Global_ifunc& ifunc : global_ifuncs_)
    put32(got_view + got_plt_size + ifunc.got_offset,
          static_cast<const Sized_global_symbol<32>*>(ifunc.symbol)->value());
  for (const Local_ifunc& ifunc : local_ifuncs_)
    put32(got_view + got_plt_size + ifunc.got_offset, ifunc.object->do_local_symbol_value(ifunc.local_index, 0));
}

// ---------------------------------------------------------------------------
// The standard form

void Output_data_plt_i386_standard::register_unwind_info(Output_layout* layout) {
  register_unwind(layout, standard_fde, sizeof standard_fde);
}

void Output_data_plt_i386_exec::write_first_entry(unsigned char* view, uint32_t got_plt_address) {
  // pushl G+4; jmp *G+8; four zero bytes.
  static const unsigned char first[] = {0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(view, first, sizeof first);
  put32(view + 2, got_plt_address + 4);
  put32(view + 8, got_plt_address + 8);
}

unsigned int Output_data_plt_i386_exec::write_entry(unsigned char* view, uint32_t got_plt_address,
                                                    unsigned int got_offset, unsigned int plt_offset,
                                                    unsigned int rel_offset) {
  // jmp *G+g; pushl $r; jmp PLT0.
  static const unsigned char entry[] = {0xff, 0x25, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
  std::memcpy(view, entry, sizeof entry);
  put32(view + 2, uint64_t{got_plt_address} + got_offset);
  put32(view + 7, rel_offset);
  put32(view + 12, -static_cast<uint64_t>(plt_offset + 16));
  return 6;
}

void Output_data_plt_i386_dyn::write_first_entry(unsigned char* view, uint32_t) {
  // pushl 4(%ebx); jmp *8(%ebx); four zero bytes.
  static const unsigned char first[] = {0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(view, first, sizeof first);
}

unsigned int Output_data_plt_i386_dyn::write_entry(unsigned char* view, uint32_t, unsigned int got_offset,
                                                   unsigned int plt_offset, unsigned int rel_offset) {
  // jmp *g(%ebx); pushl $r; jmp PLT0.
  static const unsigned char entry[] = {0xff, 0xa3, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
  std::memcpy(view, entry, sizeof entry);
  put32(view + 2, got_offset);
  put32(view + 7, rel_offset);
  put32(view + 12, -static_cast<uint64_t>(plt_offset + 16));
  return 6;
}

// ---------------------------------------------------------------------------
// The NaCl form: every indirect jump goes through %ecx, masked to a 32-byte
// bundle.

void Output_data_plt_i386_nacl::register_unwind_info(Output_layout* layout) {
  register_unwind(layout, nacl_fde, sizeof nacl_fde);
}

namespace {

// The lazy half of a NaCl entry, from byte 11 on: nops to the second
// bundle, pushl $r; jmp PLT0; nops to the end.
void write_nacl_entry_tail(unsigned char* view, unsigned int plt_offset, unsigned int rel_offset) {
  std::memset(view + 11, 0x90, 21);
  view[32] = 0x68;
  put32(view + 33, rel_offset);
  view[37] = 0xe9;
  put32(view + 38, -static_cast<uint64_t>(plt_offset + 42));
  std::memset(view + 42, 0x90, 22);
}

// andl $-32,%ecx; jmp *%ecx.
const unsigned char nacl_masked_jump[] = {0x83, 0xe1, 0xe0, 0xff, 0xe1};

}  // namespace

void Output_data_plt_i386_nacl_exec::write_first_entry(unsigned char* view, uint32_t got_plt_address) {
  // pushl G+4; movl G+8,%ecx; andl $-32,%ecx; jmp *%ecx; nops.
  view[0] = 0xff;
  view[1] = 0x35;
  put32(view + 2, uint64_t{got_plt_address} + 4);
  view[6] = 0x8b;
  view[7] = 0x0d;
  put32(view + 8, uint64_t{got_plt_address} + 8);
  std::memcpy(view + 12, nacl_masked_jump, sizeof nacl_masked_jump);
  std::memset(view + 17, 0x90, 47);
}

unsigned int Output_data_plt_i386_nacl_exec::write_entry(unsigned char* view, uint32_t got_plt_address,
                                                         unsigned int got_offset, unsigned int plt_offset,
                                                         unsigned int rel_offset) {
  // movl G+g,%ecx; andl $-32,%ecx; jmp *%ecx.
  view[0] = 0x8b;
  view[1] = 0x0d;
  put32(view + 2, uint64_t{got_plt_address} + got_offset);
  std::memcpy(view + 6, nacl_masked_jump, sizeof nacl_masked_jump);
  write_nacl_entry_tail(view, plt_offset, rel_offset);
  return 32;
}

void Output_data_plt_i386_nacl_dyn::write_first_entry(unsigned char* view, uint32_t) {
  // pushl 4(%ebx); movl 8(%ebx),%ecx; andl $-32,%ecx; jmp *%ecx; nops.
  static const unsigned char first[] = {0xff, 0xb3, 4, 0, 0, 0, 0x8b, 0x4b, 0x08};
  std::memcpy(view, first, sizeof first);
  std::memcpy(view + 9, nacl_masked_jump, sizeof nacl_masked_jump);
  std::memset(view + 14, 0x90, 50);
}

unsigned int Output_data_plt_i386_nacl_dyn::write_entry(unsigned char* view, uint32_t, unsigned int got_offset,
                                                        unsigned int plt_offset, unsigned int rel_offset) {
  // movl g(%ebx),%ecx; andl $-32,%ecx; jmp *%ecx.
  view[0] = 0x8b;
  view[1] = 0x8b;
  put32(view + 2, got_offset);
  std::memcpy(view + 6, nacl_masked_jump, sizeof nacl_masked_jump);
  write_nacl_entry_tail(view, plt_offset, rel_offset);
  return 32;
}

}  // namespace quarry
