// Sections that an incremental update keeps where the previous output had
// them: the section is remade with its old address, file offset, size and
// alignment, its own free space covers its whole size, and its bytes leave
// the free space of the output file.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/incremental/incremental.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

template <int size, bool big_endian>
Output_section* Output_layout::make_fixed_output_section(const char* name, const unsigned char* base_header) {
  elf::Shdr<size, big_endian> shdr(base_header);
  const uint32_t sh_type = shdr.get_sh_type();
  if (!allows_incremental_update(sh_type)) return nullptr;
  // The debugger index is rebuilt from all inputs, never patched.
  if (sh_type == elf::SHT_PROGBITS && link_params->options().gdb_index() && strcmp(name, ".gdb_index") == 0)
    return nullptr;

  Strtab_key key = 0;
  const char* pooled = namepool_->add_c_string(name, true, &key);
  // Inputs find their output section by the flags that choose_output_section
  // keeps (no merge, string, link or group bits); the remade section must be
  // found by those, and keeps the flags the previous output gave it.
  const uint64_t old_flags = shdr.get_sh_flags();
  Output_section* os = find_or_make_output_section(pooled, static_cast<uint32_t>(key), sh_type,
                                                   old_flags & ~input_only_section_flags, PLACE_UNSET, false);
  os->set_flags(old_flags);
  const uint64_t offset = shdr.get_sh_offset();
  const uint64_t bytes = shdr.get_sh_size();
  os->set_fixed_layout(shdr.get_sh_addr(), static_cast<int64_t>(offset), bytes, shdr.get_sh_addralign());
  // The entry size came from inputs that an update may not read again.
  if (shdr.get_sh_entsize() != 0) os->set_entsize(shdr.get_sh_entsize());
  if (sh_type != elf::SHT_NOBITS && bytes != 0)
    free_list_->remove(static_cast<int64_t>(offset), static_cast<int64_t>(offset + bytes));
  return os;
}

void Output_layout::attach_incremental_base(Incremental_binary* base, int64_t image_size) {
  incremental_base_ = base;
  free_list_->init(image_size, true);
}

int64_t Output_layout::allocate_file_space(const char* name, uint64_t length, uint64_t alignment, int64_t minimum) {
  const int64_t at = free_list_->allocate(static_cast<int64_t>(length), alignment == 0 ? 1 : alignment, minimum);
  if (at == -1) report_fatal_fallback(_("out of patch space for section %s; relink with --incremental-full"), name);
  return at;
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                       \
  template Output_section* Output_layout::make_fixed_output_section<size, big_endian>(const char*, \
                                                                                      const unsigned char*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
