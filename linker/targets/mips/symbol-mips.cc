// The MIPS symbols' storage and the question every GOT and relocation step
// asks of a symbol: does a reference to it bind inside this output?
#include "linker/targets/mips/symbol-mips.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>

#include "linker/base/errors.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

template <int size>
Mips_symbol_storage<size>::~Mips_symbol_storage() {
  for (unsigned char* slab : slabs_) munmap(slab, slab_bytes);
}

template <int size>
Mips_global_symbol<size>* Mips_symbol_storage<size>::make() {
  using Symbol = Mips_global_symbol<size>;
  constexpr size_t stride = (sizeof(Symbol) + alignof(Symbol) - 1) / alignof(Symbol) * alignof(Symbol);
  static_assert(alignof(Symbol) <= alignof(std::max_align_t) && stride <= slab_bytes);
  if (room_ < stride) {
    void* slab = mmap(nullptr, slab_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (slab == MAP_FAILED) report_out_of_memory();
    slabs_.push_back(static_cast<unsigned char*>(slab));
    next_ = static_cast<unsigned char*>(slab);
    room_ = slab_bytes;
  }
  void* place = next_;
  next_ += stride;
  room_ -= stride;
  Symbol* symbol = new (place) Symbol();
  symbol->set_in_target_storage();
  return symbol;
}

bool mips_resolves_locally(const Global_symbol* symbol, bool has_dynsym_index, bool protected_function) {
  if (symbol == nullptr) return true;
  const unsigned int visibility = symbol->visibility();
  if (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL) return true;
  if (symbol->is_undefined() || symbol->is_from_dynobj()) return false;
  if (symbol->is_forced_local() || !has_dynsym_index) return true;
  const Reloc_settings& options = reloc_settings();
  if ((!options.shared && !options.relocatable) || options.Bsymbolic) return true;
  if (visibility == elf::STV_DEFAULT) return false;
  return symbol->type() == elf::STT_FUNC ? protected_function : true;
}

template class Mips_symbol_storage<32>;
template class Mips_symbol_storage<64>;

}  // namespace quarry
