// The LA25 stubs and their selection.
#include "linker/targets/mips/la25-mips.h"

#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {

using namespace elf;

namespace {

// st_other's mark of a PIC function in an object that is not PIC itself.
constexpr unsigned char sto_mips_pic = 0x20;

}  // namespace

// Only branch and jump types count, since these reach a function without loading $25; an address
// load such as R_MIPS_HI16 falls to the default. R_MIPS16_26 depends on the target: between two
// MIPS16 functions it gives false, towards standard code it gives true.
bool is_la25_branch(unsigned int r_type, bool target_is_mips16) {
  switch (r_type) {
    case R_MIPS_26:
    case R_MIPS_PC16:
    case R_MIPS_PC21_S2:
    case R_MIPS_PC26_S2:
    case R_MICROMIPS_26_S1:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1:
    case R_MICROMIPS_PC23_S2:
      return true;
    case R_MIPS16_26:
      return !target_is_mips16;
    default:
      return false;
  }
}

template <int size, bool big_endian>
void Mips_output_data_la25_stub<size, big_endian>::create_la25_stub(Global_symbol_table* symtab,
                                                                    Mips_global_symbol<size>* symbol) {
  // The offset doubles as the "has a stub" mark, so a second request for the same symbol adds
  // nothing.
  if (symbol->la25_stub_offset != Mips_global_symbol<size>::none) return;
  // Taken before the push, so the offset matches the symbol's place in symbols_: the third stub
  // gets 16 * 2 = 32.
  symbol->la25_stub_offset = static_cast<uint32_t>(stub_size * symbols_.size());
  symbols_.push_back(symbol);
  const std::string name = std::string(".pic.") + symbol->name();
  // Bit 0 marks microMIPS code in a symbol value: a stub at offset 32 gets value 33, while its
  // bytes still begin at 32.
  const uint64_t value = symbol->la25_stub_offset + (symbol->is_micromips() ? 1 : 0);
  Global_symbol* stub = symtab->define_in_output_data(name.c_str(), nullptr, origin_linker_other, this, value,
                                                      stub_size, STT_FUNC, STB_LOCAL, STV_DEFAULT, 0, false, false);
  if (stub != nullptr) symtab->mark_forced_local(stub);
}

template <int size, bool big_endian>
void Mips_output_data_la25_stub<size, big_endian>::set_final_data_size() {
  // One slot per symbol, so no stub may be added once this has run.
  set_data_size(stub_size * symbols_.size());
}

template <int size, bool big_endian>
void Mips_output_data_la25_stub<size, big_endian>::do_write(Output_image_file* file) {
  // The reach check below depends on the final address, so layout must be finished by now.
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  unsigned char* view = own_view(file);
  const uint64_t base = address();
  // addiu sign-extends its low half, so the high half is rounded up to make up for it. For
  // 0x418010, lo is 0x8010 (that is, -0x7ff0) and hi is 0x42: 0x420000 - 0x7ff0 gives 0x418010
  // back.
  auto hi = [](uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); };
  auto lo = [](uint64_t x) { return static_cast<uint32_t>(x & 0xffff); };
  for (const Mips_global_symbol<size>* symbol : symbols_) {
    unsigned char* p = view + symbol->la25_stub_offset;
    const uint64_t t = symbol->value();
    const bool micromips = symbol->is_micromips();
    // The jump keeps the low 28 bits of its target (27 for microMIPS); the
    // rest come from its delay slot's address.
    const uint64_t region = micromips ? ~uint64_t{0x07ffffff} : ~uint64_t{0x0fffffff};
    // In both encodings lui takes bytes 0-3, the jump 4-7 and its delay slot starts at 8.
    const uint64_t slot = base + symbol->la25_stub_offset + 8;
    // A slot at 0x0ffffff8 cannot jump to 0x10000000, however near it is. The loop goes on after
    // the error, so every function out of reach is named.
    if ((slot & region) != (t & region)) {
      report_error(_("LA25 stub cannot reach '%s'"), symbol->name());
      continue;
    }
    if (micromips) {
      // A 32-bit microMIPS instruction is stored as two halfwords, the high one first in either
      // byte order, so a single 32-bit write would swap them on little-endian. $25 receives the
      // address with bit 0 set, while the jump field holds t >> 1: for 0x420100 the halves are
      // 0xd421 and 0x0080.
      const uint16_t halves[6] = {0x41b9,
                                  static_cast<uint16_t>(hi(t | 1)),
                                  static_cast<uint16_t>(0xd400 | ((t >> 17) & 0x3ff)),
                                  static_cast<uint16_t>((t >> 1) & 0xffff),
                                  0x3339,
                                  static_cast<uint16_t>(lo(t | 1))};
      for (int i = 0; i < 6; ++i) write_value<big_endian>(p + 2 * i, halves[i]);
      // The instructions end at byte 12; a zero word, which is a nop, fills the stub to 16.
      write_value<big_endian>(p + 12, uint32_t{0});
    } else {
      write_value<big_endian>(p, 0x3c190000u | hi(t));
      write_value<big_endian>(p + 4, 0x08000000u | static_cast<uint32_t>((t >> 2) & 0x3ffffff));
      // The addiu sits in the jump's delay slot, so $25 is complete before the target's first
      // instruction runs.
      write_value<big_endian>(p + 8, 0x27390000u | lo(t));
      write_value<big_endian>(p + 12, uint32_t{0});
    }
  }
}

template <int size, bool big_endian>
void Mips_output_data_la25_stub<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(".LA25.stubs"));
}

template <int size, bool big_endian>
void select_la25_stub(Global_symbol_table* symtab, Output_layout* layout, Mips_global_symbol<size>* symbol,
                      Mips_output_data_la25_stub<size, big_endian>** stubs) {
  const Reloc_settings& options = reloc_settings();
  // Outside -r only a function that code which is not PIC branches to
  // may need a stub: every other symbol of the table leaves here, before
  // its object is asked what it is.
  if (!options.relocatable && !symbol->branched_from_nonpic) return;
  // A stub stands in for code that this link itself places, which also rules out undefined and
  // common symbols below.
  if (symbol->source() != source_object || symbol->is_from_dynobj()) return;
  bool is_ordinary;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  if (is_ordinary ? shndx == SHN_UNDEF : is_common_section_index(shndx)) return;
  const auto* object = dynamic_cast<const Mips_relobj<size, big_endian>*>(symbol->object());
  const unsigned char other = symbol->st_other();
  // Either the whole object is PIC or the function carries the mark. The mask takes in
  // neighbouring bits, so 0xa0 matches (0x20) but 0xf0 does not (0x30).
  if (!((object != nullptr && object->is_pic()) || (other & 0x3c) == sto_mips_pic)) return;
  // Standard code enters a MIPS16 function through its fn stub. discard_mips16_stub_sections sets
  // fn_stub, so in a final link it must run first.
  if (symbol->is_mips16() && (symbol->fn_stub == nullptr || !symbol->referenced_outside_mips16)) return;
  if (options.relocatable) {
    if (options.shared || options.pie) return;
    // The nonvis bits are st_other above the visibility.
    const unsigned int marked = symbol->is_mips16() ? sto_mips_pic : (other & 0xc0) | sto_mips_pic;
    // For st_other 0x82, marked is 0xa0 and 0x28 is passed on: the top two bits survive and the
    // visibility is left out.
    symbol->set_nonvis(marked >> 2);
    return;
  }
  // The section is created with the first stub, so a link that needs none gets none; the caller
  // must pass the same pointer for every symbol.
  if (*stubs == nullptr) {
    *stubs = new Mips_output_data_la25_stub<size, big_endian>;
    layout->place_section_data(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, *stubs, PLACE_TEXT, false);
  }
  (*stubs)->create_la25_stub(symtab, symbol);
}

// The member and function templates are defined here rather than in the header, so each size and
// byte order in use needs its instantiation below.
#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                                   \
  template class Mips_output_data_la25_stub<size, big_endian>;                                                      \
  template void select_la25_stub<size, big_endian>(Global_symbol_table*, Output_layout*, Mips_global_symbol<size>*, \
                                                   Mips_output_data_la25_stub<size, big_endian>**);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
