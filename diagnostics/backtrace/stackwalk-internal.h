// What the pieces of libstackwalk share: the state record, the mmap-backed
// allocator, growable vectors, file views, the allocation-free sort and the
// entry of the DWARF reader. Nothing here may reach the heap allocator.
#ifndef DIAGNOSTICS_BACKTRACE_STACKWALK_INTERNAL_H
#define DIAGNOSTICS_BACKTRACE_STACKWALK_INTERNAL_H

#include "diagnostics/backtrace/stackwalk.h"

using stackwalk_fileline_fn = int (*)(stackwalk_state* state, uintptr_t pc, stackwalk_full_callback callback,
                                      stackwalk_error_callback error_callback, void* data);
using stackwalk_syminfo_fn = void (*)(stackwalk_state* state, uintptr_t pc, stackwalk_syminfo_callback callback,
                                      stackwalk_error_callback error_callback, void* data);

struct stackwalk_free_block {
  stackwalk_free_block* next;
  size_t size;
};

struct elf_symbol_table;

struct stackwalk_state {
  const char* executable;
  int threaded;
  stackwalk_fileline_fn fileline_fn;
  void* fileline_data;  // first dwarf_data
  stackwalk_syminfo_fn syminfo_fn;
  elf_symbol_table* syminfo_data;
  int fileline_initialization_failed;
  int lock_alloc;
  stackwalk_free_block* freelist;
};

// Loads and stores of the fields that threaded states share.
template <typename T>
inline T stackwalk_load(const stackwalk_state* state, T* where) {
  return state->threaded ? __atomic_load_n(where, __ATOMIC_SEQ_CST) : *where;
}
template <typename T>
inline void stackwalk_store(const stackwalk_state* state, T* where, T value) {
  if (state->threaded)
    __atomic_store_n(where, value, __ATOMIC_SEQ_CST);
  else
    *where = value;
}

// ---------------------------------------------------------------------------
// Memory.

void* stackwalk_alloc(stackwalk_state* state, size_t size, stackwalk_error_callback error_callback, void* data);
void stackwalk_free(stackwalk_state* state, void* mem, size_t size, stackwalk_error_callback error_callback,
                    void* data);

struct stackwalk_vector {
  void* base;
  size_t size;  // bytes in use
  size_t alc;   // spare bytes after the used part
};

void* stackwalk_vector_grow(stackwalk_state* state, size_t n, stackwalk_error_callback error_callback, void* data,
                            stackwalk_vector* vec);
void* stackwalk_vector_finish(stackwalk_state* state, stackwalk_vector* vec, stackwalk_error_callback error_callback,
                              void* data);
int stackwalk_vector_release(stackwalk_state* state, stackwalk_vector* vec, stackwalk_error_callback error_callback,
                             void* data);

// The reader's own names beside the ones its design gives.
namespace diagnostics_backtrace {

// A read-only private mapping of a file range, rounded out to whole pages.
struct stackwalk_view {
  const void* data;
  void* base;
  size_t len;
};

int stackwalk_get_view(stackwalk_state* state, int descriptor, uint64_t offset, uint64_t size,
                       stackwalk_error_callback error_callback, void* data, stackwalk_view* view);
void stackwalk_release_view(stackwalk_state* state, stackwalk_view* view, stackwalk_error_callback error_callback,
                            void* data);
int stackwalk_close(int descriptor, stackwalk_error_callback error_callback, void* data);

}  // namespace diagnostics_backtrace

void stackwalk_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

// ---------------------------------------------------------------------------
// Files.

// A descriptor of NAME, or -1. A missing file sets *DOES_NOT_EXIST (when
// given) and is not reported; other failures are.
int stackwalk_open(const char* name, stackwalk_error_callback error_callback, void* data, int* does_not_exist);

// Reads the executable and every loaded shared object; 1 on success.
int stackwalk_initialize(stackwalk_state* state, const char* filename, int descriptor,
                         stackwalk_error_callback error_callback, void* data, stackwalk_fileline_fn* fileline_fn);

// Reads one object's compilation units; 1 after installing its data on the
// state and setting *FILELINE_FN to the DWARF lookup.
int dwarf_add(stackwalk_state* state, uintptr_t base_address, const unsigned char* dwarf_info, size_t dwarf_info_size,
              const unsigned char* dwarf_line, size_t dwarf_line_size, const unsigned char* dwarf_abbrev,
              size_t dwarf_abbrev_size, const unsigned char* dwarf_ranges, size_t dwarf_ranges_size,
              const unsigned char* dwarf_str, size_t dwarf_str_size, int is_bigendian,
              stackwalk_error_callback error_callback, void* data, stackwalk_fileline_fn* fileline_fn);

#endif
