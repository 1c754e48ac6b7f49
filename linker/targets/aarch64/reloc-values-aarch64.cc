// The values of the AArch64 static and TLS relocations, after the
// relocation operations of the AArch64 ELF ABI: S is the symbol's value, A
// the addend, P the place, G the address of the symbol's GOT entry and
// Page(x) the address with its low 12 bits cleared.
#include "linker/targets/aarch64/reloc-values-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/reloc-settings.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"

namespace quarry::aarch64 {

using namespace elf;

namespace {

template <bool big_endian, typename T>
Reloc_apply_status write_data(unsigned char* place, uint64_t x, const AArch64_reloc_descriptor* row) {
  write_value<big_endian, T>(place, static_cast<T>(x));
  return row->range_check(static_cast<int64_t>(x)) ? apply_ok : apply_overflow;
}

// ADR takes the byte distance itself.
Reloc_apply_status write_adr(unsigned char* place, int64_t x, const AArch64_reloc_descriptor* row) {
  write_insn(place, insert_adr_immediate(read_insn(place), static_cast<uint64_t>(x)));
  return row->range_check(x) ? apply_ok : apply_overflow;
}

// ADRP takes the page distance in pages; the row checks the byte distance.
Reloc_apply_status write_adrp_delta(unsigned char* place, int64_t delta, const AArch64_reloc_descriptor* row) {
  write_insn(place, insert_adrp_delta(read_insn(place), delta));
  return row->range_check(delta) ? apply_ok : apply_overflow;
}

}  // namespace

bool branch_reaches(uint64_t place, uint64_t destination) {
  int64_t distance = static_cast<int64_t>(destination - place);
  return distance >= -(int64_t{1} << 27) && distance <= (int64_t{1} << 27) - 4;
}

template <bool big_endian>
Reloc_apply_status apply_static_relocation(const AArch64_reloc_descriptor* row, unsigned char* place,
                                           const Reloc_values& v) {
  const uint64_t sa = v.s_plus_a;
  const uint64_t p = v.place;
  switch (row->code) {
    case R_AARCH64_NONE:
      return apply_ok;

    // Absolute data words. A dynamic relocation against a preemptible
    // symbol writes the place at run time; by default the link-time value
    // is still stored, so that tools reading the file see it.
    case R_AARCH64_ABS64:
      if (v.leave_data_place) return apply_ok;
      return write_data<big_endian, uint64_t>(place, sa, row);
    case R_AARCH64_ABS32:
      if (v.leave_data_place) return apply_ok;
      return write_data<big_endian, uint32_t>(place, sa, row);
    case R_AARCH64_ABS16:
      if (v.leave_data_place) return apply_ok;
      return write_data<big_endian, uint16_t>(place, sa, row);
    case R_AARCH64_PREL64:
      return write_data<big_endian, uint64_t>(place, sa - p, row);
    case R_AARCH64_PREL32:
      return write_data<big_endian, uint32_t>(place, sa - p, row);
    case R_AARCH64_PREL16:
      return write_data<big_endian, uint16_t>(place, sa - p, row);

    // Absolute immediates: MOVZ/MOVK groups and the low 12 bits of an
    // address for ADD and the scaled loads and stores.
    case R_AARCH64_MOVW_UABS_G0:
    case R_AARCH64_MOVW_UABS_G0_NC:
    case R_AARCH64_MOVW_UABS_G1:
    case R_AARCH64_MOVW_UABS_G1_NC:
    case R_AARCH64_MOVW_UABS_G2:
    case R_AARCH64_MOVW_UABS_G2_NC:
    case R_AARCH64_MOVW_UABS_G3:
    case R_AARCH64_ADD_ABS_LO12_NC:
    case R_AARCH64_LDST8_ABS_LO12_NC:
    case R_AARCH64_LDST16_ABS_LO12_NC:
    case R_AARCH64_LDST32_ABS_LO12_NC:
    case R_AARCH64_LDST64_ABS_LO12_NC:
    case R_AARCH64_LDST128_ABS_LO12_NC:
      return reloc_common(place, static_cast<int64_t>(sa), row);

    // The signed groups choose MOVN for a negative value.
    case R_AARCH64_MOVW_SABS_G0:
    case R_AARCH64_MOVW_SABS_G1:
    case R_AARCH64_MOVW_SABS_G2:
      return insert_movw_signed(place, static_cast<int64_t>(sa), row);

    case R_AARCH64_LD_PREL_LO19:
      return reloc_common(place, static_cast<int64_t>(sa - p), row);
    case R_AARCH64_ADR_PREL_LO21:
      return write_adr(place, static_cast<int64_t>(sa - p), row);
    case R_AARCH64_ADR_PREL_PG_HI21:
    case R_AARCH64_ADR_PREL_PG_HI21_NC:
      return write_adrp_delta(place, page_delta(sa, p), row);

    // Branches. Without long-branch stubs a destination out of reach is
    // an overflow of the field.
    case R_AARCH64_TSTBR14:
    case R_AARCH64_CONDBR19:
    case R_AARCH64_JUMP26:
    case R_AARCH64_CALL26:
      return reloc_common(place, static_cast<int64_t>(sa - p), row);

    // GOT entries: the scan made the symbol's plain entry.
    case R_AARCH64_ADR_GOT_PAGE:
      return write_adrp_delta(place, page_delta(v.got_entry + v.addend, p), row);
    case R_AARCH64_LD64_GOT_LO12_NC:
      return reloc_common(place, static_cast<int64_t>(v.got_entry + v.addend), row);
    case R_AARCH64_LD64_GOTPAGE_LO15: {
      // Measured from the page of the GOT, moved by 0x8000 once the GOT
      // is that large so that the signed reach covers more of it.
      uint64_t bias = v.got_size >= 0x8000 ? 0x8000 : 0;
      int64_t x = static_cast<int64_t>(v.got_entry + v.addend - page_of(v.got_address + bias));
      if ((x & 7) != 0) return apply_overflow;
      return reloc_common(place, x, row);
    }

    default:
      internal_unreachable();
  }
}

template Reloc_apply_status apply_static_relocation<false>(const AArch64_reloc_descriptor*, unsigned char*,
                                                           const Reloc_values&);
template Reloc_apply_status apply_static_relocation<true>(const AArch64_reloc_descriptor*, unsigned char*,
                                                          const Reloc_values&);

Reloc_apply_status apply_tls_relocation(const AArch64_reloc_descriptor_table& table,
                                        const AArch64_reloc_descriptor* row, unsigned char* view, size_t view_size,
                                        size_t offset, const Tls_values& v, bool* skip_next_call) {
  unsigned char* place = view + offset;
  const uint32_t code = row->code;
  const int64_t y = static_cast<int64_t>(v.got_entry + v.addend);
  // Every thread-pointer offset counts from the thread pointer, past the
  // control block, not from the TLS block.
  const uint64_t tp_offset = v.s_plus_a + v.tcb_bias;
  // A relaxation to local exec needs the TLS segment; without one only
  // earlier errors (an undefined TLS symbol) can have led here.
  if (v.kind == tls_to_local_exec && !v.has_tls_segment) return apply_bad_opcode;

  switch (code) {
    case R_AARCH64_TLSGD_ADR_PAGE21:
    case R_AARCH64_TLSGD_ADD_LO12_NC:
    case R_AARCH64_TLSLD_ADR_PAGE21:
    case R_AARCH64_TLSLD_ADD_LO12_NC: {
      const bool page = code == R_AARCH64_TLSGD_ADR_PAGE21 || code == R_AARCH64_TLSLD_ADR_PAGE21;
      if (v.kind == tls_no_relaxation)
        return page ? write_adrp(place, static_cast<uint64_t>(y), v.place) : reloc_common(place, y, row);
      // General dynamic to initial exec is not supported; the caller has
      // reported it at the relocation's place.
      if (v.kind != tls_to_local_exec) return apply_bad_opcode;
      if (!page) {
        // The ADRP's relaxation rewrote this ADD already. Input whose ADD
        // relocation comes first, or stands alone, is reported like any
        // other unexpected sequence rather than trusted.
        if (!tls_dynamic_add_already_relaxed(place)) {
          report_error(_("unexpected reloc insn sequence while relaxing tls gd to le for reloc %u."), code);
          return apply_bad_opcode;
        }
        return apply_ok;
      }
      return tls_dynamic_to_le(table, view, view_size, offset, code, tp_offset, skip_next_call);
    }

    // Offsets inside the module's TLS block: the same whether the module's
    // base came from the GOT pair or from the relaxed thread pointer.
    case R_AARCH64_TLSLD_MOVW_DTPREL_G1:
      return insert_movw_signed(place, static_cast<int64_t>(v.s_plus_a), row);
    case R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
      return reloc_common(place, static_cast<int64_t>(v.s_plus_a), row);

    case R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      if (v.kind == tls_to_local_exec) return tls_ie_to_le(place, code, tp_offset);
      return code == R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ? write_adrp(place, static_cast<uint64_t>(y), v.place)
                                                         : reloc_common(place, y, row);

    case R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      if (!v.has_tls_segment) return apply_bad_opcode;
      if (v.output_is_shared) {
        report_error(_("%s: unsupported reloc %u in non-static TLSLE mode."), v.object_name, code);
        return apply_bad_opcode;
      }
      if (code == R_AARCH64_TLSLE_MOVW_TPREL_G2 || code == R_AARCH64_TLSLE_MOVW_TPREL_G1 ||
          code == R_AARCH64_TLSLE_MOVW_TPREL_G0)
        return insert_movw_signed(place, static_cast<int64_t>(tp_offset), row);
      return reloc_common(place, static_cast<int64_t>(tp_offset), row);

    case R_AARCH64_TLSDESC_ADR_PAGE21:
    case R_AARCH64_TLSDESC_LD64_LO12:
    case R_AARCH64_TLSDESC_ADD_LO12:
    case R_AARCH64_TLSDESC_CALL:
      if (v.kind == tls_to_local_exec) return tls_desc_gd_to_le(place, code, tp_offset);
      if (v.kind == tls_to_initial_exec)
        return tls_desc_gd_to_ie(table, place, code, static_cast<uint64_t>(y), v.place);
      // The call goes through the descriptor as the compiler wrote it.
      if (code == R_AARCH64_TLSDESC_CALL) return apply_ok;
      if (code == R_AARCH64_TLSDESC_ADR_PAGE21) return write_adrp(place, static_cast<uint64_t>(y), v.place);
      return reloc_common(place, y, row);

    default:
      internal_unreachable();
  }
}

// ---------------------------------------------------------------------------
// Scanning.

namespace {

// An IFUNC symbol is called through a PLT entry whose .got.plt slot the
// IRELATIVE relocation fills with the resolver's answer; a TLS reference
// to one makes no sense.
uint32_t ifunc_actions(const AArch64_reloc_descriptor* row, bool is_ifunc) {
  if (!is_ifunc || row == nullptr) return scan_nothing;
  if (row->reference_kinds & ref_tls) return scan_error_tls_ifunc;
  return row->reference_kinds != 0 ? scan_plt_entry : scan_nothing;
}

}  // namespace

Output_facts current_output_facts() {
  const Reloc_settings& options = reloc_settings();
  Output_facts output;
  output.shared = options.shared;
  output.pie = options.pie;
  output.relocatable = options.relocatable;
  output.static_link = link_params->doing_static_link();
  return output;
}

Symbol_facts global_symbol_facts(const Global_symbol* symbol, uint32_t reference_kinds) {
  Symbol_facts facts;
  // An IFUNC is called through a PLT entry of its own only where it is
  // defined; a symbol that nothing defines is treated by its binding
  // alone, whatever type its reference claims.
  facts.is_ifunc = symbol->type() == STT_GNU_IFUNC && !symbol->is_undefined();
  facts.is_protected = symbol->visibility() == STV_PROTECTED;
  facts.is_from_dynobj = symbol->is_from_dynobj();
  facts.is_undefined_or_common = symbol->is_undefined() || symbol->is_common();
  // Only a definition of this link can be preempted or resolve here.
  const bool defined_here = !facts.is_from_dynobj && !symbol->is_undefined();
  facts.is_preemptible = defined_here && symbol->is_preemptible();
  facts.resolves_locally = defined_here && !facts.is_preemptible;
  facts.is_final = symbol->value_fixed_at_link_time();
  facts.requires_plt_entry = symbol->requires_plt_entry();
  facts.requires_dynamic_relocation = symbol->requires_dynamic_relocation(static_cast<int>(reference_kinds));
  facts.copy_reloc_possible = symbol->copy_reloc_possible();
  facts.is_absolute = defined_here && symbol->is_absolute();
  return facts;
}

namespace {

// The initial- and local-exec arms, which the local and the global scan
// share: IS_FINAL says whether the symbol's offset from the thread pointer
// is fixed at link time, TLSLE_ERROR which message a shared object's
// local-exec access gets. False, leaving ACTIONS alone, for any other code.
bool scan_exec_tls_reloc(uint32_t code, const Output_facts& output, bool is_final, uint32_t tlsle_error,
                         uint32_t* actions) {
  switch (code) {
    case R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      if (optimize_tls_reloc(output.shared, is_final, code) == tls_to_local_exec) return true;
      *actions |= scan_static_tls | (output.static_link ? scan_got_tp_offset_static : scan_got_tp_offset);
      return true;

    case R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      // A shared object cannot know where its block lies from the thread
      // pointer.
      *actions |= scan_static_tls | (output.shared ? tlsle_error : 0);
      return true;

    default:
      return false;
  }
}

}  // namespace

uint32_t scan_local_reloc(uint32_t code, const AArch64_reloc_descriptor* row, bool is_ifunc,
                          const Output_facts& output) {
  uint32_t actions = ifunc_actions(row, is_ifunc);
  // A local symbol's value is fixed whenever the output is not shared.
  const bool is_final = !output.shared;
  if (scan_exec_tls_reloc(code, output, is_final, scan_error_tlsle_local, &actions)) return actions;
  switch (code) {
    case R_AARCH64_NONE:
    case R_AARCH64_PREL64:
    case R_AARCH64_PREL32:
    case R_AARCH64_PREL16:
    case R_AARCH64_LD_PREL_LO19:
    case R_AARCH64_ADR_PREL_LO21:
    case R_AARCH64_ADR_PREL_PG_HI21:
    case R_AARCH64_ADR_PREL_PG_HI21_NC:
    case R_AARCH64_ADD_ABS_LO12_NC:
    case R_AARCH64_LDST8_ABS_LO12_NC:
    case R_AARCH64_TSTBR14:
    case R_AARCH64_CONDBR19:
    case R_AARCH64_JUMP26:
    case R_AARCH64_CALL26:
    case R_AARCH64_LDST16_ABS_LO12_NC:
    case R_AARCH64_LDST32_ABS_LO12_NC:
    case R_AARCH64_LDST64_ABS_LO12_NC:
    case R_AARCH64_LDST128_ABS_LO12_NC:
    // Offsets inside the module's own TLS block are known at link time.
    case R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case R_AARCH64_TLSDESC_CALL:
      return actions;

    case R_AARCH64_ABS64:
      // A position-independent output is moved as a whole at load time.
      return output.pic() ? actions | scan_dyn_relative : actions;

    case R_AARCH64_ABS32:
    case R_AARCH64_ABS16:
    case R_AARCH64_MOVW_UABS_G0:
    case R_AARCH64_MOVW_UABS_G0_NC:
    case R_AARCH64_MOVW_UABS_G1:
    case R_AARCH64_MOVW_UABS_G1_NC:
    case R_AARCH64_MOVW_UABS_G2:
    case R_AARCH64_MOVW_UABS_G2_NC:
    case R_AARCH64_MOVW_UABS_G3:
    case R_AARCH64_MOVW_SABS_G0:
    case R_AARCH64_MOVW_SABS_G1:
    case R_AARCH64_MOVW_SABS_G2:
      // No dynamic relocation can move a narrower absolute field.
      return output.pic() ? actions | scan_error_pic : actions;

    case R_AARCH64_ADR_GOT_PAGE:
    case R_AARCH64_LD64_GOT_LO12_NC:
    case R_AARCH64_LD64_GOTPAGE_LO15:
      return actions | (output.pic() ? scan_got_relative : scan_got_plain);

    case R_AARCH64_TLSGD_ADR_PAGE21:
    case R_AARCH64_TLSGD_ADD_LO12_NC:
      if (optimize_tls_reloc(output.shared, is_final, code) == tls_to_local_exec) return actions | scan_static_tls;
      return actions | scan_got_tls_pair;

    case R_AARCH64_TLSLD_ADR_PAGE21:
    case R_AARCH64_TLSLD_ADD_LO12_NC:
      if (optimize_tls_reloc(output.shared, is_final, code) == tls_to_local_exec) return actions;
      return actions | scan_got_module_index;

    case R_AARCH64_TLSDESC_ADR_PAGE21:
    case R_AARCH64_TLSDESC_LD64_LO12:
    case R_AARCH64_TLSDESC_ADD_LO12:
      actions |= scan_tls_module_base;
      if (optimize_tls_reloc(output.shared, is_final, code) == tls_to_local_exec) return actions;
      return actions | scan_tlsdesc_pair;

    default:
      return actions | scan_error_local_unsupported;
  }
}

uint32_t scan_global_reloc(const AArch64_reloc_descriptor* row, const Symbol_facts& sym, const Output_facts& output) {
  if (row == nullptr) return scan_nothing;
  uint32_t actions = ifunc_actions(row, sym.is_ifunc);
  const uint32_t code = row->code;
  if (scan_exec_tls_reloc(code, output, sym.is_final, scan_error_tlsle_global, &actions)) return actions;
  switch (code) {
    case R_AARCH64_NONE:
      return actions;

    case R_AARCH64_ABS64:
    case R_AARCH64_ABS32:
    case R_AARCH64_ABS16:
      if (sym.requires_plt_entry) {
        actions |= scan_plt_entry;
        // An executable's reference fixes the function's address at its PLT
        // entry, and the shared objects must agree on it.
        if (sym.is_from_dynobj && !output.shared) actions |= scan_needs_dynsym_value;
      }
      if (!sym.requires_dynamic_relocation) return actions;
      if (!output.shared && !output.pie && sym.copy_reloc_possible) return actions | scan_copy_reloc;
      if (code == R_AARCH64_ABS64) {
        // An IFUNC of this output too: its code addresses the IFUNC at the
        // PLT entry, PC-relative, so a data word holds that same address
        // (moved with the load address) rather than the implementation an
        // IRELATIVE relocation would give, or the two would compare unequal.
        if (sym.resolves_locally) return actions | scan_dyn_relative;
        return actions | scan_dyn_symbolic;
      }
      return actions | scan_check_non_pic | scan_dyn_symbolic;

    case R_AARCH64_PREL64:
    case R_AARCH64_PREL32:
    case R_AARCH64_PREL16:
      return sym.requires_plt_entry ? actions | scan_plt_entry : actions;

    case R_AARCH64_MOVW_UABS_G0:
    case R_AARCH64_MOVW_UABS_G0_NC:
    case R_AARCH64_MOVW_UABS_G1:
    case R_AARCH64_MOVW_UABS_G1_NC:
    case R_AARCH64_MOVW_UABS_G2:
    case R_AARCH64_MOVW_UABS_G2_NC:
    case R_AARCH64_MOVW_UABS_G3:
    case R_AARCH64_MOVW_SABS_G0:
    case R_AARCH64_MOVW_SABS_G1:
    case R_AARCH64_MOVW_SABS_G2:
      return output.pic() ? actions | scan_error_pic : actions;

    case R_AARCH64_LD_PREL_LO19:
    case R_AARCH64_ADR_PREL_LO21:
    case R_AARCH64_ADR_PREL_PG_HI21:
    case R_AARCH64_ADR_PREL_PG_HI21_NC:
    case R_AARCH64_ADD_ABS_LO12_NC:
    case R_AARCH64_LDST8_ABS_LO12_NC:
    case R_AARCH64_LDST16_ABS_LO12_NC:
    case R_AARCH64_LDST32_ABS_LO12_NC:
    case R_AARCH64_LDST64_ABS_LO12_NC:
    case R_AARCH64_LDST128_ABS_LO12_NC:
      if (sym.requires_plt_entry) {
        actions |= scan_plt_entry;
        // The code takes the PLT entry's address as the function's, so the
        // shared objects must be told that address through .dynsym, or a
        // pointer made there would differ from one made here.
        if (sym.is_from_dynobj && !output.shared) actions |= scan_needs_dynsym_value;
      }
      if (!sym.requires_dynamic_relocation) return actions;
      // An executable copies the shared object's variable into itself, so
      // the code's direct addressing reaches it.
      if (!output.shared && !output.relocatable && sym.copy_reloc_possible) return actions | scan_copy_reloc;
      // A shared object cannot address a preemptible symbol directly: no
      // dynamic relocation patches an ADRP or a low-12-bit field, so such
      // code was not compiled for a shared object.
      if (output.shared && !sym.resolves_locally) return actions | scan_check_non_pic;
      return actions;

    case R_AARCH64_TSTBR14:
    case R_AARCH64_CONDBR19:
    case R_AARCH64_JUMP26:
    case R_AARCH64_CALL26:
      if (sym.is_final) return actions;
      if (sym.is_undefined_or_common || sym.is_from_dynobj || sym.is_preemptible) actions |= scan_plt_entry;
      return actions;

    case R_AARCH64_ADR_GOT_PAGE:
    case R_AARCH64_LD64_GOT_LO12_NC:
    case R_AARCH64_LD64_GOTPAGE_LO15:
      if (sym.is_final) return actions | scan_got_plain;
      if (!sym.resolves_locally || (sym.is_protected && output.shared)) return actions | scan_got_glob_dat;
      // An IFUNC of this output is reached at its PLT entry, by the GOT
      // word as by direct references and data words, so that every
      // address of it compares equal; the word moves with the load address.
      if (sym.is_ifunc && sym.is_from_dynobj && !output.shared) actions |= scan_needs_dynsym_value;
      // A RELATIVE relocation would add the load address to a value that
      // does not move with it: the GOT word holds the value as it is.
      if (sym.is_absolute) return actions | scan_got_plain;
      return actions | scan_got_relative;

    case R_AARCH64_TLSGD_ADR_PAGE21:
    case R_AARCH64_TLSGD_ADD_LO12_NC:
      switch (optimize_tls_reloc(output.shared, sym.is_final, code)) {
        case tls_to_local_exec:
          return actions | scan_static_tls;
        case tls_no_relaxation:
          return actions | scan_got_tls_pair;
        default:
          // General dynamic to initial exec is reported when applied.
          return actions;
      }

    case R_AARCH64_TLSLD_ADR_PAGE21:
    case R_AARCH64_TLSLD_ADD_LO12_NC:
      if (optimize_tls_reloc(output.shared, !output.shared, code) == tls_to_local_exec) return actions;
      return actions | scan_got_module_index;

    case R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case R_AARCH64_TLSDESC_CALL:
      return actions;

    case R_AARCH64_TLSDESC_ADR_PAGE21:
    case R_AARCH64_TLSDESC_LD64_LO12:
    case R_AARCH64_TLSDESC_ADD_LO12:
      actions |= scan_tls_module_base;
      switch (optimize_tls_reloc(output.shared, sym.is_final, code)) {
        case tls_no_relaxation:
          return actions | scan_tlsdesc_pair;
        case tls_to_initial_exec:
          return actions | scan_got_tp_offset;
        default:
          return actions;
      }

    default:
      // 539, 540 and 543 have rows but no support.
      return actions | scan_error_global_unsupported;
  }
}

namespace {

bool takes_address(uint32_t code) {
  switch (code) {
    case R_AARCH64_ADR_PREL_PG_HI21:
    case R_AARCH64_ADR_PREL_PG_HI21_NC:
    case R_AARCH64_ADD_ABS_LO12_NC:
    case R_AARCH64_ADR_GOT_PAGE:
    case R_AARCH64_LD64_GOT_LO12_NC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool local_reloc_may_be_function_pointer(uint32_t code, unsigned int st_type, bool output_shared) {
  if (st_type == STT_OBJECT) return false;
  return output_shared || takes_address(code);
}

bool global_reloc_may_be_function_pointer(uint32_t code, unsigned int st_type, bool shndx_is_ordinary,
                                          unsigned int visibility, bool output_shared) {
  if (st_type != STT_FUNC) return false;
  if (!shndx_is_ordinary) return true;
  if (output_shared && visibility != STV_DEFAULT) return true;
  return takes_address(code);
}

}  // namespace quarry::aarch64
