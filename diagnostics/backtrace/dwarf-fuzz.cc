// Fuzz target over the DWARF reader of libstackwalk. The target builds one
// small, valid set of DWARF 4 debug sections (a unit with a line program, a
// function with an inlined call, a function with a range list) and the input
// mutates them: each 4-byte record XORs one byte of one section or cuts a
// section short. The object is then added and every pc around it looked up;
// the reader must report, never crash, hang or read out of bounds.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "diagnostics/backtrace/dwarf-test-sections.h"
#include "diagnostics/backtrace/stackwalk-internal.h"

using namespace dwarf_test;

namespace {

void ignore_error(void*, const char*, int) {}
int count_frame(void* data, uintptr_t, const char* file, int, const char* function) {
  // Touch the strings: they must lie inside the sections.
  size_t n = (file ? strlen(file) : 0) + (function ? strlen(function) : 0);
  *static_cast<size_t*>(data) += n + 1;
  return 0;
}

constexpr size_t arena_size = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bytes s[section_count];
  build_seed(s);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    unsigned which = data[i] % (2 * section_count);
    bytes& sec = s[which % section_count];
    if (sec.size() == 0) continue;
    size_t at = (data[i + 1] | (data[i + 2] << 8)) % sec.size();
    if (which < section_count)
      sec.b[at] ^= data[i + 3] != 0 ? data[i + 3] : 0xff;
    else
      sec.b.resize(at);
  }

  // The state draws from an arena that is dropped after the input, since a
  // state never gives its memory back.
  void* arena = mmap(nullptr, arena_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (arena == MAP_FAILED) return 0;
  stackwalk_state state{};
  state.threaded = size > 0 && (data[0] & 0x80) != 0;
  state.freelist = static_cast<stackwalk_free_block*>(arena);
  state.freelist->next = nullptr;
  state.freelist->size = arena_size;

  // Each section in a block of its own, so that reads past its end are seen
  // by the address sanitizer.
  std::vector<unsigned char> copies[section_count];
  const unsigned char* p[section_count];
  for (int i = 0; i < section_count; ++i) {
    copies[i] = s[i].b;
    p[i] = copies[i].empty() ? nullptr : copies[i].data();
  }
  stackwalk_fileline_fn fileline = nullptr;
  if (dwarf_add(&state, 0, p[info], copies[info].size(), p[line], copies[line].size(), p[abbrev], copies[abbrev].size(),
                p[ranges], copies[ranges].size(), p[str], copies[str].size(), 0, ignore_error, nullptr, &fileline)) {
    size_t seen = 0;
    for (uintptr_t pc = 0xff0; pc < 0x1120; pc += 4) fileline(&state, pc, count_frame, ignore_error, &seen);
  }
  munmap(arena, arena_size);
  return 0;
}
