// The x86-64 TLS relaxations, after the TLS access sequences of the x86-64
// psABI and the TLS descriptor proposal. A relaxation replaces whole
// instructions around the relocated field, so each checks first that every
// byte it touches lies in the section (and touches none when one does not),
// then that the bytes are what the compiler emits for that model.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-common/view-x86.h"

namespace quarry::x86_64 {

namespace {

using x86::in_view;
using x86::put32;

bool bytes_are(const unsigned char* p, const char* bytes, size_t length) { return std::memcmp(p, bytes, length) == 0; }

// What the relaxations write in place of the code that called
// __tls_get_addr: movq %fs:0,%rax then leaq x@tpoff(%rax),%rax (local
// exec) or addq x@gottpoff(%rip),%rax (initial exec) for general dynamic,
// the field following; movq %fs:0,%rax padded with prefixes for local
// dynamic. x32 loads %eax.
constexpr char gd_to_le[] = "\x64\x48\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80";
constexpr char gd_to_ie[] = "\x64\x48\x8b\x04\x25\x00\x00\x00\x00\x48\x03\x05";
constexpr char gd_to_le_x32[] = "\x64\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80";
constexpr char gd_to_ie_x32[] = "\x64\x8b\x04\x25\x00\x00\x00\x00\x48\x03\x05";
constexpr char ld_to_le[] = "\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00";
constexpr char ld_to_le_indirect[] = "\x66\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00";
constexpr char ld_to_le_x32[] = "\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00";
constexpr char ld_to_le_indirect_x32[] = "\x66\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00";

}  // namespace

Tls_rewrite_result rewrite_gd(unsigned char* view, size_t view_size, size_t offset, bool is_x32, bool to_ie,
                              uint32_t value) {
  // data16 leaq x@tlsgd(%rip),%rdi (x32: without the data16 prefix), then
  // the call: data16 data16 rex.W call __tls_get_addr, or data16 rex.W
  // call *__tls_get_addr@GOTPCREL(%rip). Both forms end 12 bytes past
  // the field.
  Tls_rewrite_result result;
  const size_t start = is_x32 ? 3 : 4;
  if (!in_view(view_size, offset, start, 12)) {
    result.in_range = false;
    return result;
  }
  unsigned char* p = view + offset;
  const bool lea = is_x32 ? bytes_are(p - 3, "\x48\x8d\x3d", 3) : bytes_are(p - 4, "\x66\x48\x8d\x3d", 4);
  const bool call = bytes_are(p + 4, "\x66\x66\x48\xe8", 4) || bytes_are(p + 4, "\x66\x48\xff", 3);
  result.matched = lea && call;
  if (is_x32)
    std::memcpy(p - 3, to_ie ? gd_to_ie_x32 : gd_to_le_x32, 11);
  else
    std::memcpy(p - 4, to_ie ? gd_to_ie : gd_to_le, 12);
  put32(p + 8, value);
  return result;
}

Tls_rewrite_result rewrite_ld_to_le(unsigned char* view, size_t view_size, size_t offset, bool is_x32) {
  // leaq x@tlsld(%rip),%rdi, then call __tls_get_addr (e8, 12 bytes in
  // all) or call *__tls_get_addr@GOTPCREL(%rip) (ff 15, 13 bytes).
  Tls_rewrite_result result;
  if (!in_view(view_size, offset, 3, 5)) {
    result.in_range = false;
    return result;
  }
  unsigned char* p = view + offset;
  const bool indirect = p[4] == 0xff;
  if (indirect && !in_view(view_size, offset, 3, 10)) {
    result.in_range = false;
    return result;
  }
  result.matched = bytes_are(p - 3, "\x48\x8d\x3d", 3) && (p[4] == 0xe8 || indirect);
  // The block's own offset from the thread pointer.
  if (is_x32)
    std::memcpy(p - 3, indirect ? ld_to_le_indirect_x32 : ld_to_le_x32, indirect ? 13 : 12);
  else
    std::memcpy(p - 3, indirect ? ld_to_le_indirect : ld_to_le, indirect ? 13 : 12);
  return result;
}

Tls_rewrite_result rewrite_ie_to_le(unsigned char* view, size_t view_size, size_t offset, bool is_x32, uint32_t value) {
  // movq x@gottpoff(%rip),%reg or addq x@gottpoff(%rip),%reg: REX, opcode
  // and ModRM before the field.
  Tls_rewrite_result result;
  if (!in_view(view_size, offset, 3, 4)) {
    result.in_range = false;
    return result;
  }
  unsigned char* p = view + offset;
  unsigned char& rex = p[-3];
  unsigned char& opcode = p[-2];
  unsigned char& modrm = p[-1];
  const unsigned char reg = (modrm >> 3) & 7;
  bool lea = false;
  if (opcode == 0x8b) {
    // movq $imm,%reg
    opcode = 0xc7;
    modrm = static_cast<unsigned char>(0xc0 | reg);
  } else if (reg == 4) {
    // %rsp and %r12 cannot be a lea base without a SIB byte: addq $imm,%reg.
    opcode = 0x81;
    modrm = static_cast<unsigned char>(0xc0 | reg);
  } else {
    // leaq imm(%reg),%reg
    opcode = 0x8d;
    modrm = static_cast<unsigned char>(0x80 | (reg << 3) | reg);
    lea = true;
  }
  // The register moves from ModRM.reg to ModRM.rm (and, for lea, is in
  // both): REX.R becomes REX.B.
  if (rex == 0x4c)
    rex = lea ? 0x4d : 0x49;
  else if (is_x32 && rex == 0x44)
    rex = lea ? 0x45 : 0x41;
  put32(p, value);
  return result;
}

Tls_rewrite_result rewrite_desc_lea(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value) {
  // leaq x@tlsdesc(%rip),%rax becomes movq $imm,%rax (local exec) or movq
  // x@gottpoff(%rip),%rax (initial exec).
  Tls_rewrite_result result;
  if (!in_view(view_size, offset, 3, 4)) {
    result.in_range = false;
    return result;
  }
  unsigned char* p = view + offset;
  result.matched = bytes_are(p - 3, "\x48\x8d\x05", 3);
  if (to_ie) {
    p[-2] = 0x8b;
  } else {
    p[-2] = 0xc7;
    p[-1] = 0xc0;
  }
  put32(p, value);
  return result;
}

Tls_rewrite_result rewrite_desc_call(unsigned char* view, size_t view_size, size_t offset) {
  // call *(%rax) becomes xchg %ax,%ax: %rax already holds the offset.
  Tls_rewrite_result result;
  if (!in_view(view_size, offset, 0, 2)) {
    result.in_range = false;
    return result;
  }
  unsigned char* p = view + offset;
  result.matched = p[0] == 0xff && p[1] == 0x10;
  p[0] = 0x66;
  p[1] = 0x90;
  return result;
}

bool is_relaxed_tls_call(const unsigned char* view, size_t before, size_t after, bool is_x32) {
  // The call's field lay 8 bytes past the general-dynamic field (both call
  // forms) and 5 or 6 bytes past the local-dynamic one, which began 3
  // bytes into its sequence.
  auto holds = [&](const char* bytes, size_t length, size_t back) {
    return before >= back && after + back >= length && bytes_are(view - back, bytes, length);
  };
  if (is_x32)
    return holds(gd_to_le_x32, 11, 11) || holds(gd_to_ie_x32, 11, 11) || holds(ld_to_le_x32, 12, 8) ||
           holds(ld_to_le_indirect_x32, 13, 9);
  return holds(gd_to_le, 12, 12) || holds(gd_to_ie, 12, 12) || holds(ld_to_le, 12, 8) ||
         holds(ld_to_le_indirect, 13, 9);
}

}  // namespace quarry::x86_64
