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

#include "diagnostics/backtrace/stackwalk-internal.h"

namespace {

struct bytes {
  std::vector<unsigned char> b;
  size_t size() const { return b.size(); }
  void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
  void u16(unsigned v) { u8(v & 0xff), u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
  void u64(uint64_t v) { u32(static_cast<uint32_t>(v)), u32(static_cast<uint32_t>(v >> 32)); }
  void uleb(uint64_t v) {
    do {
      unsigned char c = v & 0x7f;
      v >>= 7;
      u8(c | (v ? 0x80 : 0));
    } while (v);
  }
  void sleb(int64_t v) {
    bool more = true;
    while (more) {
      unsigned char c = v & 0x7f;
      v >>= 7;
      more = !((v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40)));
      u8(c | (more ? 0x80 : 0));
    }
  }
  void str(const char* s) { b.insert(b.end(), s, s + strlen(s) + 1); }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
};

enum { info, line, abbrev, ranges, str, section_count };

void build_seed(bytes (&s)[section_count]) {
  bytes& ab = s[abbrev];
  // 1: compile unit; 2: subprogram with children; 3: inlined call;
  // 4: abstract subprogram; 5: subprogram with a range list.
  ab.uleb(1), ab.uleb(0x11), ab.u8(1);
  for (auto [at, form] : {std::pair{0x03, 0x08}, {0x1b, 0x08}, {0x10, 0x17}, {0x11, 0x01}, {0x12, 0x06}})
    ab.uleb(at), ab.uleb(form);
  ab.uleb(0), ab.uleb(0);
  ab.uleb(2), ab.uleb(0x2e), ab.u8(1);
  for (auto [at, form] : {std::pair{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x06}}) ab.uleb(at), ab.uleb(form);
  ab.uleb(0), ab.uleb(0);
  ab.uleb(3), ab.uleb(0x1d), ab.u8(0);
  for (auto [at, form] : {std::pair{0x31, 0x13}, {0x11, 0x01}, {0x12, 0x06}, {0x58, 0x0b}, {0x59, 0x0b}})
    ab.uleb(at), ab.uleb(form);
  ab.uleb(0), ab.uleb(0);
  ab.uleb(4), ab.uleb(0x2e), ab.u8(0);
  for (auto [at, form] : {std::pair{0x03, 0x08}, {0x6e, 0x0e}, {0x20, 0x0b}}) ab.uleb(at), ab.uleb(form);
  ab.uleb(0), ab.uleb(0);
  ab.uleb(5), ab.uleb(0x2e), ab.u8(0);
  for (auto [at, form] : {std::pair{0x03, 0x0e}, {0x55, 0x17}, {0x27, 0x19}}) ab.uleb(at), ab.uleb(form);
  ab.uleb(0), ab.uleb(0);
  ab.uleb(0);

  bytes& st = s[str];
  st.str("ranged");
  size_t linkage = st.size();
  st.str("_Z3inlv");

  bytes& in = s[info];
  in.u32(0), in.u16(4), in.u32(0), in.u8(8);
  in.uleb(1), in.str("a.c"), in.str("/src"), in.u32(0), in.u64(0x1000), in.u32(0x100);
  size_t abstract = in.size();
  in.uleb(4), in.str("inl"), in.u32(static_cast<uint32_t>(linkage)), in.u8(1);
  in.uleb(2), in.str("outer"), in.u64(0x1000), in.u32(0x80);
  in.uleb(3), in.u32(static_cast<uint32_t>(abstract)), in.u64(0x1010), in.u32(0x10), in.u8(2), in.u8(7);
  in.uleb(0);
  in.uleb(5), in.u32(0), in.u32(0);
  in.uleb(0);
  in.patch32(0, static_cast<uint32_t>(in.size() - 4));

  bytes& rg = s[ranges];
  rg.u64(0x80), rg.u64(0xa0);
  rg.u64(~0ull), rg.u64(0x1000);
  rg.u64(0xc0), rg.u64(0xd0);
  rg.u64(0), rg.u64(0);

  bytes& ln = s[line];
  ln.u32(0), ln.u16(4);
  size_t header_length = ln.size();
  ln.u32(0);
  ln.u8(1), ln.u8(1), ln.u8(1), ln.u8(static_cast<unsigned>(-5)), ln.u8(14), ln.u8(13);
  for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) ln.u8(n);
  ln.str("inc"), ln.u8(0);
  ln.str("a.c"), ln.uleb(0), ln.uleb(0), ln.uleb(0);
  ln.str("b.h"), ln.uleb(1), ln.uleb(0), ln.uleb(0);
  ln.u8(0);
  ln.patch32(header_length, static_cast<uint32_t>(ln.size() - header_length - 4));
  ln.u8(0), ln.uleb(9), ln.u8(2), ln.u64(0x1000);  // set_address
  ln.u8(3), ln.sleb(1), ln.u8(1);                  // line 2, copy
  ln.u8(13 + 5 + 14 * 2);                          // special: +2 addresses, line unchanged
  ln.u8(4), ln.uleb(2), ln.u8(2), ln.uleb(0x0e), ln.u8(1);
  ln.u8(4), ln.uleb(1), ln.u8(8), ln.u8(9), ln.u16(0x20), ln.u8(1);
  ln.u8(0), ln.uleb(8), ln.u8(3), ln.str("c.c"), ln.uleb(0), ln.uleb(0), ln.uleb(0);
  ln.u8(5), ln.uleb(3), ln.u8(0), ln.uleb(2), ln.u8(4), ln.uleb(1);
  ln.u8(2), ln.uleb(0x60), ln.u8(1);
  ln.u8(2), ln.uleb(0x20), ln.u8(0), ln.uleb(1), ln.u8(1);  // end_sequence
  ln.patch32(0, static_cast<uint32_t>(ln.size() - 4));
}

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
  if (dwarf_add(&state, 0, p[info], copies[info].size(), p[line], copies[line].size(), p[abbrev],
                copies[abbrev].size(), p[ranges], copies[ranges].size(), p[str], copies[str].size(), 0, ignore_error,
                nullptr, &fileline)) {
    size_t seen = 0;
    for (uintptr_t pc = 0xff0; pc < 0x1120; pc += 4) fileline(&state, pc, count_frame, ignore_error, &seen);
  }
  munmap(arena, arena_size);
  return 0;
}
