// The word rewrites of reloc-values-sparc.h.
#include "linker/targets/sparc/reloc-values-sparc.h"

namespace quarry::sparc {

bool relax_call(unsigned char* view, size_t view_size, size_t offset, bool allow_bpcc) {
  if (offset > view_size || view_size - offset < 8) return false;
  unsigned char* p = view + offset;
  const uint32_t call = read_word(p);
  const uint32_t slot = read_word(p + 4);
  if ((call >> 30) != 1 || (slot >> 30) != 2) return false;
  const uint32_t op3 = (slot >> 19) & 0x3f;
  const uint32_t rd = (slot >> 25) & 0x1f;
  const bool immediate = (slot & 0x2000) != 0;
  const uint32_t rs2 = slot & 0x1f;
  // The callee must return straight to our caller: the slot restores the
  // caller's window, or puts the caller's return address back in %o7 (an
  // arithmetic op whose second operand is not %o7 itself).
  const bool restores = op3 == 0x3d;
  const bool sets_o7 = (op3 & 0x28) == 0 && rd == 15 && (immediate || rs2 != 15);
  if (!restores && !sets_o7) return false;
  // The 30-bit displacement must fit a 22-bit branch.
  const uint32_t high = (call >> 21) & 0x1ff;
  if (high != 0 && high != 0x1ff) return false;
  const uint32_t disp = call & 0x3fffffff;
  const uint32_t high19 = (call >> 18) & 0xf;
  if (allow_bpcc && (high19 == 0 || high19 == 0xf))
    write_word(p, 0x10680000 | (disp & 0x7ffff));  // ba,pt %xcc
  else
    write_word(p, 0x10800000 | (disp & 0x3fffff));  // ba
  // mov %o7, %rd; call f; mov %rd, %o7: the restore of %o7 is not needed
  // once nothing writes it.
  if (offset >= 4 && (slot & 0xfff83fff) == 0x9e100000) {
    const uint32_t before = read_word(p - 4);
    const uint32_t saved = (before >> 25) & 0x1f;
    if ((before & 0xc1ffffff) == 0x8013c000 && saved != 0 && saved != 15 && saved == ((slot >> 14) & 0x1f))
      write_word(p + 4, nop_word);
  }
  return true;
}

bool rewrite_gd_call_to_ie(unsigned char* p, bool is_64) {
  const uint32_t slot = read_word(p + 4);
  const uint32_t load = is_64 ? 0xc0580000 : 0xc0000000;
  const bool is_add = (slot >> 31) != 0 && ((slot >> 19) & 0x3f) == 0 && ((slot >> 25) & 0x1f) == 8;
  // add %l7, %o0, %o0 becomes ld[x] [%l7 + %o0], %o0.
  write_word(p, is_add ? slot | load : slot);
  write_word(p + 4, add_g7_o0_word);
  return is_add;
}

uint32_t ie_load_to_le(uint32_t word) {
  const uint32_t rs2 = word & 0x1f;
  const uint32_t rd = (word >> 25) & 0x1f;
  if (rs2 == rd) return nop_word;
  return (word & 0x3e00001f) | 0x80100000;  // or %g0, rs2, rd
}

}  // namespace quarry::sparc
