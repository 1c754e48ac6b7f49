// The target properties both x86 back ends (i386 and x86-64 with x32)
// share: gaps in code filled with no-ops, stacks executable unless a note
// says otherwise, merge sections foldable, and the NaCl flavour's own
// dynamic linker, addresses and pages, its code in a segment of its own.
// TRAITS holds the plain ABI's facts, NACL_TRAITS the NaCl flavour's.
#ifndef LINKER_TARGETS_X86_COMMON_TARGET_X86_H
#define LINKER_TARGETS_X86_COMMON_TARGET_X86_H

#include <cstdint>

#include "linker/base/target.h"

namespace quarry::x86 {

template <class Traits, class Nacl_traits>
constexpr Target_properties target_properties(int32_t size, int32_t machine, bool nacl,
                                              uint64_t abi_page_size,
                                              uint64_t common_page_size) {
  return {
      .size = size,
      .big_endian = false,
      .machine = machine,
      .has_code_fill = true,
      .default_stack_executable = true,
      .may_fold_merge_sections = true,
      .dynamic_linker = nacl ? Nacl_traits::dynamic_linker : Traits::dynamic_linker,
      .text_segment_address =
          nacl ? Nacl_traits::text_segment_address : Traits::text_segment_address,
      .abi_page_size = nacl ? Nacl_traits::page_size : abi_page_size,
      .common_page_size = nacl ? Nacl_traits::page_size : common_page_size,
      .isolate_execinstr = nacl,
      .rosegment_gap = nacl ? Nacl_traits::rosegment_gap : 0,
      .entry_symbol_name = Traits::entry_symbol,
      .hash_entry_size = 32,
  };
}

}  // namespace quarry::x86

#endif
