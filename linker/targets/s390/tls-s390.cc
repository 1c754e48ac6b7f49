// The s390 TLS rewrites. The compiler marks the instructions it wants
// rewritten: TLS_LOAD the load of the offset, TLS_GDCALL and TLS_LDCALL the
// call; register numbers are the 4-bit fields of the RX and RXY formats.
#include "linker/targets/s390/tls-s390.h"

#include <cstring>

namespace quarry::s390 {

namespace {

template <size_t n>
void put(unsigned char* place, const unsigned char (&bytes)[n]) {
  std::memcpy(place, bytes, n);
}

// The call forms of a TLS_GDCALL or TLS_LDCALL: basr, bas and brasl %r14.
// FIRST_TEST is the length the first range test needs.
Tls_rewrite call_to_nop(unsigned char* place, uint64_t room, uint64_t first_test) {
  if (room < first_test) return Tls_rewrite::out_of_range;
  if (place[0] == 0x0d) {
    static const unsigned char nopr[] = {0x07, 0x07};
    put(place, nopr);
    return Tls_rewrite::done;
  }
  if (place[0] == 0x4d) {
    if (room < 4) return Tls_rewrite::out_of_range;
    static const unsigned char nop[] = {0x47, 0x00, 0x00, 0x00};
    put(place, nop);
    return Tls_rewrite::done;
  }
  if (place[0] == 0xc0 && place[1] == 0xe5) {
    if (room < 6) return Tls_rewrite::out_of_range;
    // brcl 0,0: a branch never taken.
    static const unsigned char jgnop[] = {0xc0, 0x04, 0x00, 0x00, 0x00, 0x00};
    put(place, jgnop);
    return Tls_rewrite::done;
  }
  return Tls_rewrite::unsupported;
}

}  // namespace

Tls_rewrite tls_ie_to_le(unsigned char* place, uint64_t room) {
  if (room < 4) return Tls_rewrite::out_of_range;
  const bool is_l = place[0] == 0x58;
  if (!is_l) {
    if (place[0] != 0xe3) return Tls_rewrite::unsupported;
    if (room < 6) return Tls_rewrite::out_of_range;
    if (place[5] != 0x04) return Tls_rewrite::unsupported;
  }
  // The offset is added to the thread pointer by the next instruction; the
  // load's displacement must be 0 for the register to hold it alone.
  if ((place[2] & 0x0f) != 0 || place[3] != 0 || (!is_l && place[4] != 0)) return Tls_rewrite::unsupported;
  const unsigned int r1 = place[1] >> 4;
  const unsigned int x2 = place[1] & 0x0f;
  const unsigned int b2 = place[2] >> 4;
  // The register that is not the GOT pointer holds the GOT offset, which
  // becomes the thread-pointer offset itself.
  unsigned int source;
  if (b2 == 0)
    source = x2;
  else if (x2 == 0)
    source = b2;
  else if (b2 == 12)
    source = x2;
  else if (x2 == 12)
    source = b2;
  else
    return Tls_rewrite::unsupported;
  const auto reg = static_cast<unsigned char>((r1 << 4) | source);
  if (is_l) {
    // lr r1,source; nopr.
    const unsigned char lr[] = {0x18, reg, 0x07, 0x00};
    put(place, lr);
  } else {
    // sllg r1,source,0: a 64-bit move of the same length.
    const unsigned char sllg[] = {0xeb, reg, 0x00, 0x00, 0x00, 0x0d};
    put(place, sllg);
  }
  return Tls_rewrite::done;
}

Tls_rewrite tls_gd_to_le(unsigned char* place, uint64_t room) { return call_to_nop(place, room, 2); }

Tls_rewrite tls_ld_to_le(unsigned char* place, uint64_t room) { return call_to_nop(place, room, 4); }

Tls_rewrite tls_gd_to_ie(unsigned char* place, uint64_t room, bool is64) {
  if (room < 4) return Tls_rewrite::out_of_range;
  if (place[0] == 0x4d) {
    // l %r2,0(%r2,%r12)
    static const unsigned char l[] = {0x58, 0x22, 0xc0, 0x00};
    put(place, l);
    return Tls_rewrite::done;
  }
  if (place[0] == 0xc0 && place[1] == 0xe5) {
    if (room < 6) return Tls_rewrite::out_of_range;
    // lg %r2,0(%r2,%r12), or l and nopr.
    static const unsigned char lg[] = {0xe3, 0x22, 0xc0, 0x00, 0x00, 0x04};
    static const unsigned char l_nopr[] = {0x58, 0x22, 0xc0, 0x00, 0x07, 0x07};
    if (is64)
      put(place, lg);
    else
      put(place, l_nopr);
    return Tls_rewrite::done;
  }
  // basr leaves no room for the load.
  return Tls_rewrite::unsupported;
}

}  // namespace quarry::s390
