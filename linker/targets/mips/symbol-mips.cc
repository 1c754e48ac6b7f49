// The MIPS symbols' storage and the question every GOT and relocation step
// asks of a symbol: does a reference to it bind inside this output?
#include "linker/targets/mips/symbol-mips.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>

#include "linker/base/errors.h"
#include "linker/base/worker-team.h"
#include "linker/options/reloc-settings.h"

namespace quarry {

// Hands out symbols from 2 MiB mapped slabs and decides whether a reference binds inside the
// output. make() cuts symbols from the current slab and calls take_slab() when too little room is
// left; that takes the slab mapped ahead, if there is one, and may start a helper on the next. The
// destructor waits for a pending slab and unmaps it with the others, running no symbol
// destructors.
template <int size>
Mips_symbol_storage<size>::~Mips_symbol_storage() {
  if (ahead_.valid())
    if (unsigned char* slab = ahead_.get()) munmap(slab, slab_bytes);
  for (unsigned char* slab : slabs_) munmap(slab, slab_bytes);
}

template <int size>
unsigned char* Mips_symbol_storage<size>::map_slab() {
  void* slab = mmap(nullptr, slab_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return slab == MAP_FAILED ? nullptr : static_cast<unsigned char*>(slab);
}

template <int size>
void Mips_symbol_storage<size>::take_slab() {
  // get() waits for an unfinished helper and leaves the future invalid; a null result gets a
  // second try here.
  unsigned char* slab = ahead_.valid() ? ahead_.get() : nullptr;
  if (slab == nullptr) slab = map_slab();
  if (slab == nullptr) report_out_of_memory();
  slabs_.push_back(slab);
  next_ = slab;
  room_ = slab_bytes;
  if (helper_threads(Helper_stage::middle) <= 1) return;
  std::promise<unsigned char*> mapped;
  ahead_ = mapped.get_future();
  try {
    // The lambda captures only the promise, so the detached thread never touches the storage
    // object.
    std::thread([mapped = std::move(mapped)]() mutable { mapped.set_value(map_slab()); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the next slab is mapped when it is needed.
    ahead_ = std::future<unsigned char*>();
  }
}

template <int size>
Mips_global_symbol<size>* Mips_symbol_storage<size>::make() {
  using Symbol = Mips_global_symbol<size>;
  constexpr size_t stride = (sizeof(Symbol) + alignof(Symbol) - 1) / alignof(Symbol) * alignof(Symbol);
  static_assert(alignof(Symbol) <= alignof(std::max_align_t) && stride <= slab_bytes);
  // `room_` starts at 0, so the first call maps the first slab.
  if (room_ < stride) take_slab();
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
  // Tested before definedness: a hidden symbol answers true even while undefined.
  if (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL) return true;
  if (symbol->is_undefined() || symbol->is_from_dynobj()) return false;
  if (symbol->is_forced_local() || !has_dynsym_index) return true;
  const Reloc_settings& options = reloc_settings();
  if ((!options.shared && !options.relocatable) || options.Bsymbolic) return true;
  // In a shared output without -Bsymbolic, default visibility answers false and protected data
  // true.
  if (visibility == elf::STV_DEFAULT) return false;
  return symbol->type() == elf::STT_FUNC ? protected_function : true;
}

template class Mips_symbol_storage<32>;
template class Mips_symbol_storage<64>;

}  // namespace quarry
