// The i386 relocation types as data: each type's name, the kinds of
// reference it makes (which decide with the symbol whether it needs a PLT
// entry, a dynamic relocation or a copy) and the bytes of the section its
// addend lies in; the TLS relaxation choice; and the rewrites of the TLS
// access sequences of the i386 ELF ABI and its TLS descriptor extension.
#include "linker/targets/i386/reloc-types-i386.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/x86-common/view-x86.h"

namespace quarry::ia32 {

using namespace elf;

namespace {

// How a type counts for relocatable output: its addend's bytes, or a type
// that only a dynamic linker applies, or no type of this ABI.
enum Field : uint8_t { f0 = 0, f1 = 1, f2 = 2, f4 = 4, f_dynamic = 0x40, f_unknown = 0x80 };

struct Reloc_row {
  const char* name;
  uint8_t kinds;
  uint8_t field;
};

// Indexed by type, 0 to 43. Unnamed rows are numbers the ABI leaves unused
// (or used once by other tools) and this back end refuses.
constexpr Reloc_row reloc_rows[] = {
    {"R_386_NONE", 0, f0},
    {"R_386_32", ref_absolute, f4},
    {"R_386_PC32", ref_relative, f4},
    {"R_386_GOT32", ref_absolute, f4},
    {"R_386_PLT32", ref_relative | ref_call, f4},
    {"R_386_COPY", 0, f_dynamic},
    {"R_386_GLOB_DAT", 0, f_dynamic},
    {"R_386_JUMP_SLOT", 0, f_dynamic},
    {"R_386_RELATIVE", 0, f_dynamic},
    {"R_386_GOTOFF", ref_relative, f4},
    {"R_386_GOTPC", 0, f4},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {"R_386_TLS_TPOFF", 0, f_dynamic},
    {"R_386_TLS_IE", ref_tls, f0},
    {"R_386_TLS_GOTIE", ref_tls, f0},
    {"R_386_TLS_LE", ref_tls, f0},
    {"R_386_TLS_GD", ref_tls, f0},
    {"R_386_TLS_LDM", ref_tls, f0},
    {"R_386_16", ref_absolute, f2},
    {"R_386_PC16", ref_relative, f2},
    {"R_386_8", ref_absolute, f1},
    {"R_386_PC8", ref_relative, f1},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {nullptr, 0, f_unknown},
    {"R_386_TLS_LDO_32", ref_tls, f0},
    {"R_386_TLS_IE_32", ref_tls, f0},
    {"R_386_TLS_LE_32", ref_tls, f0},
    {"R_386_TLS_DTPMOD32", 0, f_dynamic},
    {"R_386_TLS_DTPOFF32", 0, f_dynamic},
    {"R_386_TLS_TPOFF32", 0, f_dynamic},
    {nullptr, 0, f_unknown},
    {"R_386_TLS_GOTDESC", ref_tls, f0},
    {"R_386_TLS_DESC_CALL", ref_tls, f0},
    {"R_386_TLS_DESC", 0, f_dynamic},
    {"R_386_IRELATIVE", 0, f_dynamic},
    {"R_386_GOT32X", ref_absolute, f4},
};
static_assert(sizeof reloc_rows / sizeof reloc_rows[0] == R_386_GOT32X + 1);
constexpr size_t row_count = sizeof reloc_rows / sizeof reloc_rows[0];

using x86::in_view;
using x86::put32;

Tls_rewrite_result out_of_range() {
  Tls_rewrite_result result;
  result.in_range = false;
  return result;
}

Tls_rewrite_result invalid() {
  Tls_rewrite_result result;
  result.matched = false;
  return result;
}

// movl %gs:0,%eax, the start of every rewritten sequence: %gs:0 holds the
// thread pointer itself.
const unsigned char load_tp[] = {0x65, 0xa1, 0x00, 0x00, 0x00, 0x00};

// The ModRM byte of leal x@tlsgd(%reg),%eax and leal x@tlsldm(%reg),%eax:
// mod 10 (disp32), destination %eax, a base other than %eax and %esp
// (which would need a SIB byte).
bool is_dynamic_lea_modrm(unsigned char modrm) {
  const unsigned char base = modrm & 7;
  return (modrm & 0xf8) == 0x80 && base != 0 && base != 4;
}

}  // namespace

uint8_t reference_kinds(unsigned int type) { return type < row_count ? reloc_rows[type].kinds : 0; }

const char* reloc_name(unsigned int type) {
  if (type < row_count) return reloc_rows[type].name;
  if (type == R_386_GNU_VTINHERIT) return "R_386_GNU_VTINHERIT";
  if (type == R_386_GNU_VTENTRY) return "R_386_GNU_VTENTRY";
  return nullptr;
}

bool is_dynamic_only(unsigned int type) { return type < row_count && reloc_rows[type].field == f_dynamic; }

unsigned int field_size(unsigned int type, bool* unexpected, bool* unknown) {
  *unexpected = false;
  *unknown = false;
  if (type == R_386_GNU_VTINHERIT || type == R_386_GNU_VTENTRY) return 0;
  if (type >= row_count || reloc_rows[type].field == f_unknown) {
    *unknown = true;
    return 0;
  }
  if (is_dynamic_only(type)) {
    *unexpected = true;
    return 0;
  }
  return reloc_rows[type].field;
}

Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type) {
  // A shared object cannot know any module's TLS offset.
  if (output_is_shared) return tls_no_relaxation;
  switch (type) {
    case R_386_TLS_GD:
    case R_386_TLS_GOTDESC:
    case R_386_TLS_DESC_CALL:
      // An executable's own variables sit at a fixed offset from the thread
      // pointer; another module's are reached through an initial-exec GOT
      // entry.
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    case R_386_TLS_LDM:
    case R_386_TLS_LDO_32:
      // Local dynamic names the executable's own block.
      return tls_to_local_exec;
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
    case R_386_TLS_IE_32:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    case R_386_TLS_LE:
    case R_386_TLS_LE_32:
      return tls_no_relaxation;
    default:
      internal_unreachable();
  }
}

bool is_ifunc_binding_locally(const Global_symbol* symbol) {
  return symbol->type() == STT_GNU_IFUNC && !symbol->is_from_dynobj() && !symbol->is_undefined() &&
         !symbol->is_preemptible();
}

bool global_may_load_as_lea(const Global_symbol* symbol, bool output_is_shared, bool bsymbolic) {
  // The load's value is the symbol's address, which leal gives directly
  // when the address is this output's and cannot be bound elsewhere.
  // _DYNAMIC is left alone: code reads its GOT word as the link-time
  // address of .dynamic.
  if (symbol->type() == STT_GNU_IFUNC || !symbol->is_defined() || symbol->is_from_dynobj() || symbol->is_preemptible())
    return false;
  const unsigned int visibility = symbol->visibility();
  if (output_is_shared && visibility != STV_INTERNAL && visibility != STV_HIDDEN && !bsymbolic) return false;
  return std::strcmp(symbol->name(), "_DYNAMIC") != 0;
}

Tls_rewrite_result rewrite_gd(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value) {
  // leal x@tlsgd(%reg),%eax (8d, ModRM) or leal x@tlsgd(,%ebx,1),%eax
  // (8d 04, SIB), then call ___tls_get_addr@PLT (e8 rel32) or call
  // *___tls_get_addr@GOT(%reg) (ff, ModRM, disp32).
  if (!in_view(view_size, offset, 2, 9)) return out_of_range();
  unsigned char* p = view + offset;
  const unsigned char op = p[-2];
  const unsigned char call = p[4];
  if ((op != 0x8d && op != 0x04) || (call != 0xe8 && call != 0xff)) return invalid();
  // The indirect call is a byte longer than the direct one.
  const size_t after = call == 0xff ? 10 : 9;
  unsigned char tail[6];
  if (op == 0x04) {
    // The SIB form: 8d 04 sib disp32, seven bytes before the call.
    if (!in_view(view_size, offset, 3, after)) return out_of_range();
    if (p[-3] != 0x8d || (p[-1] & 0xc7) != 0x05) return invalid();
    unsigned char* start = p - 3;
    std::memcpy(start, load_tp, sizeof load_tp);
    // subl $imm,%eax, or addl x@gotntpoff(%ebx),%eax.
    tail[0] = to_ie ? 0x03 : 0x81;
    tail[1] = to_ie ? 0x83 : 0xe8;
    std::memcpy(start + 6, tail, 2);
    put32(start + 8, value);
    // The indirect call left one byte more: a nop.
    if (call == 0xff) start[12] = 0x90;
    return Tls_rewrite_result();
  }
  const unsigned char modrm = p[-1];
  if (!is_dynamic_lea_modrm(modrm)) return invalid();
  const unsigned char base = modrm & 7;
  if (call == 0xff) {
    if (!in_view(view_size, offset, 2, 10)) return out_of_range();
    if ((p[5] & 7) != base) return invalid();
  }
  // After a direct call a nop may follow, which a sequence of twelve bytes
  // takes over.
  const bool long_form = call == 0xff || (in_view(view_size, offset, 2, 10) && p[9] == 0x90);
  if (to_ie && !long_form) {
    // Initial exec needs twelve bytes: the compiler's sequence has a nop
    // after the direct call.
    if (!in_view(view_size, offset, 2, 10)) return out_of_range();
    return invalid();
  }
  unsigned char* start = p - 2;
  std::memcpy(start, load_tp, sizeof load_tp);
  if (to_ie) {
    // addl x@gotntpoff(%base),%eax: the GOT base the lea used.
    start[6] = 0x03;
    start[7] = static_cast<unsigned char>(0x80 | base);
    put32(start + 8, value);
  } else if (long_form) {
    start[6] = 0x81;  // subl $imm32,%eax
    start[7] = 0xe8;
    put32(start + 8, value);
  } else {
    start[6] = 0x2d;  // subl $imm32,%eax, short form
    put32(start + 7, value);
  }
  return Tls_rewrite_result();
}

Tls_rewrite_result rewrite_ld_to_le(unsigned char* view, size_t view_size, size_t offset) {
  // leal x@tlsldm(%reg),%eax, then the direct (e8) or indirect (ff) call.
  if (!in_view(view_size, offset, 2, 5)) return out_of_range();
  unsigned char* p = view + offset;
  const unsigned char call = p[4];
  if (call != 0xe8 && call != 0xff) return invalid();
  const size_t after = call == 0xff ? 10 : 9;
  if (!in_view(view_size, offset, 2, after)) return out_of_range();
  const unsigned char modrm = p[-1];
  if (p[-2] != 0x8d || !is_dynamic_lea_modrm(modrm)) return invalid();
  if (call == 0xff && (p[5] & 7) != (modrm & 7)) return invalid();
  // The block's start is the thread pointer minus its size, which the
  // local-exec offsets of R_386_TLS_LDO_32 already count in: %eax gets the
  // thread pointer, then nops fill the rest.
  static const unsigned char ld11[] = {0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0x00};
  static const unsigned char ld12[] = {0x65, 0xa1, 0, 0, 0, 0, 0x8d, 0xb6, 0, 0, 0, 0};
  if (call == 0xff)
    std::memcpy(p - 2, ld12, sizeof ld12);
  else
    std::memcpy(p - 2, ld11, sizeof ld11);
  return Tls_rewrite_result();
}

Tls_rewrite_result rewrite_ie_to_le(unsigned char* view, size_t view_size, size_t offset, uint32_t value) {
  // movl x@indntpoff,%eax (a1), movl x@indntpoff,%reg or addl
  // x@indntpoff,%reg (8b or 03, ModRM mod 00 r/m 101).
  if (!in_view(view_size, offset, 1, 4)) return out_of_range();
  unsigned char* p = view + offset;
  if (p[-1] == 0xa1) {
    p[-1] = 0xb8;  // movl $imm,%eax
    put32(p, value);
    return Tls_rewrite_result();
  }
  if (!in_view(view_size, offset, 2, 4)) return out_of_range();
  const unsigned char modrm = p[-1];
  const unsigned char op = p[-2];
  if ((modrm & 0xc7) != 0x05 || (op != 0x8b && op != 0x03)) return invalid();
  const unsigned char reg = (modrm >> 3) & 7;
  p[-2] = op == 0x8b ? 0xc7 : 0x81;  // movl $imm,%reg or addl $imm,%reg
  p[-1] = static_cast<unsigned char>(0xc0 | reg);
  put32(p, value);
  return Tls_rewrite_result();
}

Tls_rewrite_result rewrite_gotie_to_le(unsigned char* view, size_t view_size, size_t offset, uint32_t value) {
  // movl, subl or addl x@gotntpoff(%base),%reg (ModRM mod 10, no SIB).
  if (!in_view(view_size, offset, 2, 4)) return out_of_range();
  unsigned char* p = view + offset;
  const unsigned char modrm = p[-1];
  const unsigned char op = p[-2];
  if ((modrm & 0xc0) != 0x80 || (modrm & 7) == 4) return invalid();
  const unsigned char reg = (modrm >> 3) & 7;
  switch (op) {
    case 0x8b:  // movl $imm,%reg
      p[-2] = 0xc7;
      p[-1] = static_cast<unsigned char>(0xc0 | reg);
      break;
    case 0x2b:  // subl $imm,%reg
      p[-2] = 0x81;
      p[-1] = static_cast<unsigned char>(0xe8 | reg);
      break;
    case 0x03:  // addl $imm,%reg
      p[-2] = 0x81;
      p[-1] = static_cast<unsigned char>(0xc0 | reg);
      break;
    default:
      return invalid();
  }
  put32(p, value);
  return Tls_rewrite_result();
}

Tls_rewrite_result rewrite_desc_lea(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value) {
  if (!in_view(view_size, offset, 2, 4)) return out_of_range();
  unsigned char* p = view + offset;
  if (p[-2] != 0x8d || p[-1] != 0x83) return invalid();
  if (to_ie)
    p[-2] = 0x8b;  // movl x@gotntpoff(%ebx),%eax
  else
    p[-1] = 0x05;  // leal x,%eax
  put32(p, value);
  return Tls_rewrite_result();
}

Tls_rewrite_result rewrite_desc_call(unsigned char* view, size_t view_size, size_t offset) {
  // call *(%eax) becomes xchg %ax,%ax: %eax already holds the offset.
  if (!in_view(view_size, offset, 0, 2)) return out_of_range();
  unsigned char* p = view + offset;
  if (p[0] != 0xff || p[1] != 0x10) return invalid();
  p[0] = 0x66;
  p[1] = 0x90;
  return Tls_rewrite_result();
}

}  // namespace quarry::ia32
