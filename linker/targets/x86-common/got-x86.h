// The GOT sections both x86 back ends make on the first use of a GOT: .got,
// then .got.plt with the words the dynamic linker owns, the IRELATIVE words
// and the TLS descriptor pairs, and _GLOBAL_OFFSET_TABLE_ at .got.plt's
// start. The two back ends differ only in their word and .got.plt's
// reserved bytes.
#ifndef LINKER_TARGETS_X86_COMMON_GOT_X86_H
#define LINKER_TARGETS_X86_COMMON_GOT_X86_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/got-plt-head.h"

namespace quarry {

// .got.plt, little-endian: WORD is 4 for i386 and 8 for x86-64 and x32.
template <unsigned int word>
using Output_data_got_plt_x86 = Output_data_got_plt_head<word, false>;

template <typename Got>
struct X86_got_sections {
  Got* got = nullptr;
  Output_data_space* irelative = nullptr;
  Got* tlsdesc = nullptr;
  Global_symbol* global_offset_table = nullptr;
};

// GOT_PLT is the back end's .got.plt data, RESERVED_BYTES long so far; WORD
// the size of an IRELATIVE word.
template <typename Got>
X86_got_sections<Got> place_x86_got_sections(Global_symbol_table* symtab, Output_layout* layout,
                                             Output_section_data_build* got_plt, uint64_t reserved_bytes,
                                             uint64_t word) {
  X86_got_sections<Got> made;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // With -z now nothing in .got.plt is written at run time, so all of it
  // can be read-only after relocation; otherwise .got ends the RELRO part
  // and .got.plt starts the writable data, with its reserved words still
  // inside the RELRO range.
  const bool now = reloc_settings().now;
  made.got = new Got();
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, made.got, now ? PLACE_RELRO : PLACE_RELRO_LAST, true);
  const int got_plt_order = now ? PLACE_RELRO : PLACE_DATA_FIRST;
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt, got_plt_order, now);
  got_plt->set_current_data_size(reserved_bytes);
  if (!now) layout->increase_relro(static_cast<uint32_t>(reserved_bytes));

  made.global_offset_table =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_plt, 0, 0,
                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);

  // The IRELATIVE words follow the jump-slot words (the PLT numbers them
  // on), then the TLS descriptor pairs.
  made.irelative = new Output_data_space(word, "** GOT IRELATIVE PLT");
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, made.irelative, got_plt_order, now);
  made.tlsdesc = new Got();
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, made.tlsdesc, got_plt_order, now);
  return made;
}

namespace x86 {
// _GLOBAL_OFFSET_TABLE_ spans .got.plt's reserved and jump-slot words.
template <int size>
void size_global_offset_table(Global_symbol* symbol, const Output_section_data_build* got_plt) {
  if (symbol == nullptr) return;
  static_cast<Sized_global_symbol<size>*>(symbol)->set_symsize(
      static_cast<typename elf::Elf_types<size>::Addr>(got_plt->current_data_size()));
}
}  // namespace x86

}  // namespace quarry

#endif
