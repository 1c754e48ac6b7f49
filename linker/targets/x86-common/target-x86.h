// The target properties both x86 back ends (i386 and x86-64 with x32)
// share: gaps in code filled with no-ops, stacks executable unless a note
// says otherwise, merge sections foldable, and the NaCl flavour's own
// dynamic linker, addresses and pages, its code in a segment of its own.
// TRAITS holds the plain ABI's facts, NACL_TRAITS the NaCl flavour's.
// Also the symbol their TLS descriptors count from.
#ifndef LINKER_TARGETS_X86_COMMON_TARGET_X86_H
#define LINKER_TARGETS_X86_COMMON_TARGET_X86_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "linker/base/target.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry::x86 {

template <class Traits, class Nacl_traits>
constexpr Target_properties target_properties(int32_t size, int32_t machine, bool nacl, uint64_t abi_page_size,
                                              uint64_t common_page_size) {
  return {
      .size = size,
      .big_endian = false,
      .machine = machine,
      .has_code_fill = true,
      .default_stack_executable = true,
      .may_fold_merge_sections = true,
      .dynamic_linker = nacl ? Nacl_traits::dynamic_linker : Traits::dynamic_linker,
      .text_segment_address = nacl ? Nacl_traits::text_segment_address : Traits::text_segment_address,
      .abi_page_size = nacl ? Nacl_traits::page_size : abi_page_size,
      .common_page_size = nacl ? Nacl_traits::page_size : common_page_size,
      .isolate_execinstr = nacl,
      .rosegment_gap = nacl ? Nacl_traits::rosegment_gap : 0,
      .entry_symbol_name = Traits::entry_symbol,
      .hash_entry_size = 32,
  };
}

// _TLS_MODULE_BASE_, once per link (the caller keeps the flag): local-
// dynamic descriptors count from the TLS block's start; an executable's
// thread pointer sits at its end.
inline void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout) {
  Program_segment* tls = layout->tls_segment();
  if (tls == nullptr) return;
  const Reloc_settings& options = reloc_settings();
  const bool executable = !options.shared && !options.relocatable;
  symtab->define_in_output_segment("_TLS_MODULE_BASE_", nullptr, origin_linker_other, tls, 0, 0, elf::STT_TLS,
                                   elf::STB_LOCAL, elf::STV_HIDDEN, 0, executable ? segment_end : segment_start, true);
}

}  // namespace quarry::x86

namespace quarry {

// Code fill for the x86 family: gaps below 16 bytes take NOPS[length], the
// flavour's own no-op of that length; a longer gap is jumped over, as
// decoding one jump costs less than decoding the no-ops it skips.
std::string x86_code_fill(size_t length, const char* const (&nops)[16]);

}  // namespace quarry

#endif
