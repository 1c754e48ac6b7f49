// The bytes of .reginfo, .MIPS.abiflags and the gp of .MIPS.options.
#include "linker/targets/mips/sections-mips.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {

// Produces, at write time, the MIPS section bytes that depend on the final gp or on merged input
// facts. The gp is reached through a pointer to the target's symbol pointer, so a section made
// before `_gp` is defined still reads the final value; a null at either level gives 0. Each
// do_write first insists that offset and size are settled, except that the options section lets
// its base class write before it checks and patches gp.
template <int size>
uint64_t mips_gp_value(Mips_gp_symbol gp) {
  if (gp == nullptr || *gp == nullptr) return 0;
  return static_cast<const Sized_global_symbol<size>*>(*gp)->value();
}

// The 24 bytes are five 4-byte masks at 0 to 19 and a 4-byte gp at 20.
template <int size, bool big_endian>
Mips_output_section_reginfo<size, big_endian>::Mips_output_section_reginfo(Mips_gp_symbol gp, const uint32_t* masks)
    : Output_section_data(24, 4, true), gp_(gp) {
  for (int i = 0; i < 5; ++i) masks_[i] = masks[i];
}

template <int size, bool big_endian>
void Mips_output_section_reginfo<size, big_endian>::do_write(Output_image_file* file) {
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  unsigned char* view = own_view(file);
  for (int i = 0; i < 5; ++i) elf::write_value<big_endian>(view + 4 * i, masks_[i]);
  // An ELF64 record has room for the low half of gp only.
  elf::write_value<big_endian>(view + 20, static_cast<uint32_t>(mips_gp_value<size>(gp_)));
}

template <int size, bool big_endian>
void Mips_output_section_reginfo<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(".reginfo"));
}

template <bool big_endian>
void Mips_output_section_abiflags<big_endian>::do_write(Output_image_file* file) {
  // The record is held by pointer and read only now, so it must live until the output is written.
  if (!offset_is_set() || !size_is_final() || record_ == nullptr) internal_unreachable();
  mips::write_abiflags<big_endian>(*record_, own_view(file));
}

template <bool big_endian>
void Mips_output_section_abiflags<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(".MIPS.abiflags"));
}

// For size 32, a 40-byte view with a 32-byte ODK_REGINFO option gets gp at bytes 28 to 31; the
// walk then moves to 32, takes an 8-byte option and ends at 40. Options ahead of a bad one keep
// the gp already written.
template <int size, bool big_endian>
void rewrite_mips_options_gp(unsigned char* view, uint64_t length, const char* name, uint64_t gp) {
  constexpr uint64_t gp_offset = size == 32 ? 28 : 32;
  constexpr uint64_t reginfo_size = size == 32 ? 32 : 40;
  uint64_t at = 0;
  while (length - at >= 8) {
    unsigned char* option = view + at;
    const unsigned int option_size = option[1];
    // A size of 0 would leave the walk at the same option forever.
    if (option_size <= 7) {
      report_error(_("Warning: bad `%s' option size %u smaller than its header in output section"), name, option_size);
      return;
    }
    // Bounding the size by the bytes left keeps `at` from passing `length`, so the unsigned
    // subtraction cannot wrap. The second test keeps the gp write inside its own option.
    if (option_size > length - at || (option[0] == elf::ODK_REGINFO && option_size < reginfo_size)) {
      report_error(_("truncated `%s' option of size %u in output section"), name, option_size);
      return;
    }
    if (option[0] == elf::ODK_REGINFO) {
      if constexpr (size == 32)
        elf::write_value<big_endian>(option + gp_offset, static_cast<uint32_t>(gp));
      else
        elf::write_value<big_endian>(option + gp_offset, gp);
    }
    at += option_size;
  }
}

template <int size, bool big_endian>
void Mips_output_section_options<size, big_endian>::do_write(Output_image_file* file) {
  // The base class goes first: gp is patched into the option bytes it has put in the view.
  Output_section::do_write(file);
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  if (data_size() == 0) return;
  rewrite_mips_options_gp<size, big_endian>(own_view(file), data_size(), name(), mips_gp_value<size>(gp_));
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)               \
  template class Mips_output_section_reginfo<size, big_endian>; \
  template class Mips_output_section_options<size, big_endian>; \
  template void rewrite_mips_options_gp<size, big_endian>(unsigned char*, uint64_t, const char*, uint64_t);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS
template class Mips_output_section_abiflags<false>;
template class Mips_output_section_abiflags<true>;
template uint64_t mips_gp_value<32>(Mips_gp_symbol);
template uint64_t mips_gp_value<64>(Mips_gp_symbol);

}  // namespace quarry
