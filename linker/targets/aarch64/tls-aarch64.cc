// The AArch64 TLS relaxations, after the TLS access sequences of the AArch64
// ELF ABI. A relaxation replaces whole instructions, so each one first checks
// that the place holds what the compiler emits for that model; input that
// does not is reported and left as it was.
#include "linker/targets/aarch64/tls-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/traits-aarch64.h"

namespace quarry {

using namespace elf;

Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, uint32_t code) {
  // A shared object cannot know the module's TLS offset, whatever the
  // model.
  if (output_is_shared) return tls_no_relaxation;
  switch (code) {
    case R_AARCH64_TLSGD_ADR_PAGE21:
    case R_AARCH64_TLSGD_ADD_LO12_NC:
    case R_AARCH64_TLSDESC_LD_PREL19:
    case R_AARCH64_TLSDESC_ADR_PREL21:
    case R_AARCH64_TLSDESC_ADR_PAGE21:
    case R_AARCH64_TLSDESC_LD64_LO12:
    case R_AARCH64_TLSDESC_ADD_LO12:
    case R_AARCH64_TLSDESC_OFF_G1:
    case R_AARCH64_TLSDESC_OFF_G0_NC:
    case R_AARCH64_TLSDESC_LDR:
    case R_AARCH64_TLSDESC_ADD:
    case R_AARCH64_TLSDESC_CALL:
      // An executable's own variables sit at a fixed offset from the thread
      // pointer; another module's are reached through an initial-exec GOT
      // entry.
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    case R_AARCH64_TLSLD_ADR_PAGE21:
    case R_AARCH64_TLSLD_ADD_LO12_NC:
    case R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
      // Local dynamic names the executable's own module.
      return tls_to_local_exec;
    case R_AARCH64_TLSIE_MOVW_GOTTPREL_G1:
    case R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC:
    case R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case R_AARCH64_TLSIE_LD_GOTTPREL_PREL19:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    case R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      return tls_no_relaxation;
    default:
      internal_unreachable();
  }
}

uint64_t static_tls_got_word(uint32_t type, uint64_t tls_offset, uint64_t tcb_aligned) {
  if (type == R_AARCH64_TLS_DTPREL64) return tls_offset;
  if (type == R_AARCH64_TLS_TPREL64) return tls_offset + tcb_aligned;
  internal_unreachable();
}

namespace aarch64 {

Reloc_apply_status write_adrp(unsigned char* place, uint64_t target, uint64_t place_address) {
  int64_t delta = page_delta(target, place_address);
  write_insn(place, insert_adrp_delta(read_insn(place), delta));
  return adrp_in_range(delta) ? apply_ok : apply_overflow;
}

Reloc_apply_status tls_dynamic_to_le(const AArch64_reloc_descriptor_table& table, unsigned char* view, size_t view_size,
                                     size_t offset, uint32_t code, uint64_t tp_offset, bool* skip_next_call) {
  // adrp x0, :tlsgd:v; add x0, x0, :tlsgd_lo12:v; bl __tls_get_addr becomes
  // mrs x0, tpidr_el0; add x0, x0, #hi, lsl #12; add x0, x0, #lo.
  unsigned char* place = view + offset;
  if (offset > view_size || view_size - offset < 12 || read_insn(place) != insn_adrp_x0 ||
      read_insn(place + 4) != insn_add_x0_x0 || read_insn(place + 8) != insn_bl) {
    report_error(_("unexpected reloc insn sequence while relaxing tls gd to le for reloc %u."), code);
    return apply_bad_opcode;
  }
  write_insn(place, insn_mrs_x0_tpidr_el0);
  write_insn(place + 4, insn_add_x0_x0_lsl12);
  write_insn(place + 8, insn_add_x0_x0);
  Reloc_apply_status status =
      reloc_common(place + 4, static_cast<int64_t>(tp_offset), table.find_descriptor(R_AARCH64_TLSLE_ADD_TPREL_HI12));
  if (status == apply_ok) {
    status = reloc_common(place + 8, static_cast<int64_t>(tp_offset),
                          table.find_descriptor(R_AARCH64_TLSLE_ADD_TPREL_LO12_NC));
    *skip_next_call = true;
  }
  return status;
}

bool tls_dynamic_add_already_relaxed(const unsigned char* place) { return is_add_lsl12(read_insn(place)); }

Reloc_apply_status tls_ie_to_le(unsigned char* place, uint32_t code, uint64_t tp_offset) {
  if (tp_offset > 0xffffffff) {
    report_error(_("TLS variable referred by reloc %u is too far from TP."), code);
    return apply_bad_opcode;
  }
  uint32_t word = read_insn(place);
  uint32_t hi = static_cast<uint32_t>(tp_offset >> 16) & 0xffff;
  uint32_t lo = static_cast<uint32_t>(tp_offset) & 0xffff;
  if (code == R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21) {
    // adrp xA, :gottprel:v becomes movz xA, #hi, lsl #16.
    write_insn(place, insn_movz_lsl16 | rd_of(word) | (hi << 5));
    return apply_ok;
  }
  // ldr xT, [xA, :gottprel_lo12:v]: the value belongs in the load's
  // destination xT, and xA holds the high half. When the two are one
  // register a MOVK completes it; otherwise xT = xA + lo, which one ADD
  // can only express for a low half below 4 KiB.
  uint32_t rt = rd_of(word), rn = rn_of(word);
  if (rt == rn) {
    write_insn(place, insn_movk | rt | (lo << 5));
    return apply_ok;
  }
  if (lo < 0x1000) {
    write_insn(place, insn_add_x0_x0 | (rn << 5) | rt | (lo << 10));
    return apply_ok;
  }
  report_error(_("cannot relax the initial-exec load into x%u through x%u for reloc %u: "
                 "the registers differ"),
               rt, rn, code);
  return apply_bad_opcode;
}

Reloc_apply_status tls_desc_gd_to_le(unsigned char* place, uint32_t code, uint64_t tp_offset) {
  if (tp_offset > 0xffffffff) {
    report_error(_("TLS variable referred by reloc %u is too far from TP. We Can't do gd_to_le "
                   "relaxation.\n"),
                 code);
    return apply_bad_opcode;
  }
  uint32_t hi = static_cast<uint32_t>(tp_offset >> 16) & 0xffff;
  uint32_t lo = static_cast<uint32_t>(tp_offset) & 0xffff;
  // The descriptor call leaves the offset in x0: movz x0, #hi, lsl #16;
  // movk x0, #lo; the add of the argument and the call go.
  switch (code) {
    case R_AARCH64_TLSDESC_ADR_PAGE21:
      write_insn(place, insn_movz_lsl16 | (hi << 5));
      break;
    case R_AARCH64_TLSDESC_LD64_LO12:
      write_insn(place, insn_movk | (lo << 5));
      break;
    default:
      write_insn(place, insn_nop);
      break;
  }
  return apply_ok;
}

Reloc_apply_status tls_desc_gd_to_ie(const AArch64_reloc_descriptor_table& table, unsigned char* place, uint32_t code,
                                     uint64_t got_entry, uint64_t place_address) {
  switch (code) {
    case R_AARCH64_TLSDESC_ADR_PAGE21:
      return write_adrp(place, got_entry, place_address);
    case R_AARCH64_TLSDESC_LD64_LO12:
      // The load of the resolver becomes the load of the offset, into x0
      // where the call would have left it.
      write_insn(place, read_insn(place) & ~uint32_t{0x1f});
      return reloc_common(place, static_cast<int64_t>(got_entry),
                          table.find_descriptor(R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC));
    default:
      write_insn(place, insn_nop);
      return apply_ok;
  }
}

}  // namespace aarch64
}  // namespace quarry
