// A small, valid set of DWARF 4 debug sections for the tests and the fuzz
// target of the DWARF reader: one unit "a.c" in "/src" covering
// [0x1000, 0x1100), a function "outer" [0x1000, 0x1080) with a call of
// "inl" (linkage name "_Z3inlv", from "inc/b.h" line 7) inlined at
// [0x1010, 0x1020), a function "ranged" given by a range list with a base
// change, and a line program that uses most opcodes.
#ifndef DIAGNOSTICS_BACKTRACE_DWARF_TEST_SECTIONS_H
#define DIAGNOSTICS_BACKTRACE_DWARF_TEST_SECTIONS_H

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace dwarf_test {

struct bytes {
  bool wide = false;  // 8-byte offsets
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
  void off(uint64_t v) { wide ? u64(v) : u32(static_cast<uint32_t>(v)); }
  void str(const char* s) { b.insert(b.end(), s, s + strlen(s) + 1); }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
};

enum { info, line, abbrev, ranges, str, section_count };

struct seed_options {
  bool dwarf64 = false;              // the unit in the 64-bit format
  bool version5_unit_first = false;  // a unit of version 5 before it
  int line_version = 4;
};

inline void build_seed(bytes (&s)[section_count], const seed_options& o = {}) {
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
  if (o.version5_unit_first) {
    // A DWARF 5 unit header (unit type, address size, abbreviation offset)
    // and a body the reader must never look at.
    in.u32(10), in.u16(5), in.u8(1), in.u8(8), in.u32(0), in.u8(0xee), in.u8(0xee);
  }
  size_t unit_start = in.size();
  in.wide = o.dwarf64;
  if (o.dwarf64)
    in.u32(0xffffffff), in.u64(0);
  else
    in.u32(0);
  size_t header = in.size();
  in.u16(4), in.off(0), in.u8(8);
  in.uleb(1), in.str("a.c"), in.str("/src"), in.off(0), in.u64(0x1000), in.u32(0x100);
  size_t abstract = in.size() - unit_start;
  in.uleb(4), in.str("inl"), in.off(linkage), in.u8(1);
  in.uleb(2), in.str("outer"), in.u64(0x1000), in.u32(0x80);
  in.uleb(3), in.u32(static_cast<uint32_t>(abstract)), in.u64(0x1010), in.u32(0x10), in.u8(2), in.u8(7);
  in.uleb(0);
  in.uleb(5), in.off(0), in.off(0);
  in.uleb(0);
  uint64_t length = in.size() - header;
  if (o.dwarf64)
    in.patch32(header - 8, static_cast<uint32_t>(length)), in.patch32(header - 4, static_cast<uint32_t>(length >> 32));
  else
    in.patch32(unit_start, static_cast<uint32_t>(length));

  bytes& rg = s[ranges];
  rg.u64(0x80), rg.u64(0xa0);
  rg.u64(~0ull), rg.u64(0x1000);
  rg.u64(0xc0), rg.u64(0xd0);
  rg.u64(0), rg.u64(0);

  bytes& ln = s[line];
  ln.u32(0), ln.u16(static_cast<unsigned>(o.line_version));
  size_t header_length = ln.size();
  ln.u32(0);
  ln.u8(1), ln.u8(1), ln.u8(1), ln.u8(static_cast<unsigned>(-5)), ln.u8(14), ln.u8(13);
  for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) ln.u8(n);
  ln.str("inc"), ln.u8(0);
  ln.str("a.c"), ln.uleb(0), ln.uleb(0), ln.uleb(0);
  ln.str("b.h"), ln.uleb(1), ln.uleb(0), ln.uleb(0);
  ln.u8(0);
  ln.patch32(header_length, static_cast<uint32_t>(ln.size() - header_length - 4));
  ln.u8(0), ln.uleb(9), ln.u8(2), ln.u64(0x1004);  // set_address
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

}  // namespace dwarf_test

#endif
