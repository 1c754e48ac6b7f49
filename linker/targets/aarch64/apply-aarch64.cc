// The AArch64 relocation application: the target's relocate_section runs
// the generic loop with the step below, which works out S + A, P and the
// GOT and TLS facts of one relocation and hands them to the writers of
// reloc-values-aarch64.cc, then turns their status into the messages of the ABI's
// failures (overflow, unexpected instruction). A64 instruction words are
// little-endian in every instance; data words follow the output's order.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/relax-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/reloc-values-aarch64.h"
#include "linker/targets/aarch64/stub-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

bool is_tls_code(uint32_t code) {
  switch (code) {
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
      return true;
    default:
      return false;
  }
}

bool is_got_code(uint32_t code) {
  return code == elf::R_AARCH64_ADR_GOT_PAGE || code == elf::R_AARCH64_LD64_GOT_LO12_NC ||
         code == elf::R_AARCH64_LD64_GOTPAGE_LO15;
}

// The TLS relaxations that keep a GOT entry (no relaxation, and descriptor
// to initial exec) read it from the GOT, which the scan would have made.
bool tls_reads_got(uint32_t code, Tls_relaxation_kind kind) {
  if (kind == tls_to_local_exec) return false;
  switch (code) {
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
      return true;
    default:
      return false;
  }
}

template <int size, bool big_endian>
class Relocate_aarch64 {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Rela = elf::Rela<size, big_endian>;
  using Info = Relocate_info<size, big_endian>;

  void relocate(const Info* relinfo, Target_aarch64<size, big_endian>* target, Output_section*, size_t reloc_index,
                const unsigned char* reloc, unsigned int r_type, const Sized_global_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* place, Address place_address,
                uint64_t bytes_to_view_end) {
    Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    // ILP32 objects number their relocations apart (the P32 forms); their
    // rows carry the ELF64 code they compute like.
    const AArch64_reloc_descriptor* row =
        size == 32 ? find_p32_descriptor(r_type) : aarch64_reloc_descriptors->find_descriptor(r_type);
    if (row == nullptr) {
      char p32_name[48];
      if (size == 32) snprintf(p32_name, sizeof p32_name, _("ILP32 reloc %u"), r_type);
      report_error_at_location(
          relinfo, reloc_index, r_offset, _("cannot relocate %s in object file"),
          size == 32 ? p32_name : aarch64_reloc_descriptors->reloc_name_in_error_message(r_type).c_str());
      return;
    }
    const uint32_t code = row->code;
    if (code == elf::R_AARCH64_NONE) return;
    // A64 words and the widest data word are at most 8 bytes; a place
    // closer than that to the view's end would be written past it.
    if (bytes_to_view_end < place_size(code)) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(rela.get_r_offset()));
      return;
    }
    auto* object = relinfo->relocated_object;
    const int64_t addend = rela.get_r_addend();

    // 1. A symbol reached through a PLT entry takes the entry's address:
    // an IFUNC's own address is its resolver, which only the IRELATIVE
    // slot behind the entry turns into the function.
    uint64_t s_plus_a;
    unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    if (gsym != nullptr && gsym->has_plt_offset() &&
        (gsym->type() == elf::STT_GNU_IFUNC || gsym->resolves_through_plt(static_cast<int>(row->reference_kinds)))) {
      s_plus_a = static_cast<Address>(target->do_plt_address_for_global(gsym) + addend);
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      s_plus_a = static_cast<Address>(target->do_plt_address_for_local(object, r_sym) + addend);
    } else if ((code == elf::R_AARCH64_JUMP26 || code == elf::R_AARCH64_CALL26) && gsym != nullptr &&
               gsym->is_weak_undefined()) {
      // A B or BL to an undefined weak symbol with no PLT entry goes on to
      // the next instruction, as the AArch64 ELF ABI gives it: address 0
      // may lie out of the branch's reach, and no stub is made for it.
      s_plus_a = static_cast<Address>(place_address + 4);
    } else {
      s_plus_a = psymval->value(object, static_cast<Address>(addend));
    }

    // The scan, which makes GOT entries, passes over sections that are not
    // loaded: code relocations there come only from damaged input.
    if (is_tls_code(code) || is_got_code(code)) {
      if ((elf::Shdr<size, big_endian>(relinfo->data_header).get_sh_flags() & elf::SHF_ALLOC) == 0) {
        report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %s in non-allocated section"),
                                 row->name);
        return;
      }
      // Symbol index 0 has no entry: the scan has named the relocation.
      if (gsym == nullptr && r_sym == 0) return;
    }
    if (is_tls_code(code)) {
      relocate_tls(relinfo, target, reloc_index, reloc, r_offset, row, gsym, s_plus_a, addend, place, place_address,
                   bytes_to_view_end);
      return;
    }
    // 539, 540 and 543 have rows but no support.
    if (code == elf::R_AARCH64_TLSIE_MOVW_GOTTPREL_G1 || code == elf::R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC ||
        code == elf::R_AARCH64_TLSIE_LD_GOTTPREL_PREL19) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %s"), row->name);
      return;
    }

    aarch64::Reloc_values values;
    // 2. The GOT forms read the entry the scan made.
    if (is_got_code(code)) {
      const auto* got = target->got_table();
      if (got == nullptr) internal_unreachable();
      uint64_t offset;
      if (!got_offset(object, rela, gsym, got_plain, &offset)) internal_unreachable();
      values.got_entry = got->address() + offset;
      values.got_address = got->address();
      values.got_size = got->current_data_size();
    }

    // 4. The relaxed general- and local-dynamic sequences have lost their
    // BL; its CALL26 has nothing left to patch.
    if (skip_next_call_ && code == elf::R_AARCH64_CALL26) {
      if (!aarch64::is_add_immediate(aarch64::read_insn(place))) internal_unreachable();
      skip_next_call_ = false;
      return;
    }

    values.s_plus_a = s_plus_a;
    values.place = place_address;
    values.addend = addend;
    values.leave_data_place = leaves_data_place(code, gsym, row);
    if ((code == elf::R_AARCH64_JUMP26 || code == elf::R_AARCH64_CALL26) &&
        !aarch64::branch_reaches(place_address, s_plus_a) && !reloc_settings().relocatable) {
      if (gsym == nullptr || !gsym->is_undefined() ||
          (gsym->has_plt_offset() && gsym->resolves_through_plt(static_cast<int>(row->reference_kinds)))) {
        if (branch_to_stub(relinfo, target, row, gsym, r_sym, addend, s_plus_a, place, place_address)) return;
      } else if (link_params->is_debugging(DEBUG_TARGET)) {
        link_params->errors()->emit_debug("stub: looking for a stub for undefined symbol %s in file %s", gsym->name(),
                                          object->name().c_str());
      }
    }
    Reloc_apply_status status = aarch64::apply_static_relocation<big_endian>(row, place, values);
    report_status(relinfo, reloc_index, r_offset, row, status);
  }

 private:
  // The offset in .got of the symbol's entry of KIND into *OFFSET. False
  // when the scan made no such entry, which the caller reports as its own
  // internal error: the scan and the relocation disagree.
  static bool got_offset(Sized_relobj_file<size, big_endian>* object, const Rela& rela,
                         const Sized_global_symbol<size>* gsym, unsigned int kind, uint64_t* offset) {
    if (gsym != nullptr) {
      if (!gsym->has_got_offset(kind)) return false;
      *offset = gsym->got_offset(kind);
      return true;
    }
    unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    if (!object->do_local_got_offset_exists(r_sym, kind, 0)) {
      // The scan makes no entry for a symbol of a discarded section.
      unsigned int dropped;
      if (object->local_in_discarded_section(r_sym, &dropped)) {
        object->error(_("GOT relocation against local symbol %u of discarded section %u"), r_sym, dropped);
        *offset = 0;
        return true;
      }
      return false;
    }
    *offset = object->local_got_offset(r_sym, kind, 0);
    return true;
  }

  // Sends a branch that does not reach to the long-branch stub that the
  // relaxation made for it, with the kind and key the scan used. False
  // when there is none (a destination that only became known after the
  // layout): the plain write then reports the overflow.
  static bool branch_to_stub(const Info* relinfo, Target_aarch64<size, big_endian>* target,
                             const AArch64_reloc_descriptor* row, const Sized_global_symbol<size>* gsym,
                             unsigned int r_sym, int64_t addend, uint64_t destination, unsigned char* place,
                             Address place_address) {
    auto* object = relinfo->relocated_object;
    Stub_table<size, big_endian>* table = target->stub_table_for(object, relinfo->data_index);
    if (table == nullptr || !table->address_is_set()) return false;
    Reloc_stub_key key =
        gsym != nullptr ? global_stub_key(stub_none, gsym, addend) : local_stub_key(stub_none, object, r_sym, addend);
    if (target->branch_stub_kind(table, row->code, place_address, destination, &key) == stub_none) return false;
    const Reloc_stub<size, big_endian>* stub = table->lookup_reloc_stub(key);
    if (stub == nullptr) return false;
    const int64_t x = static_cast<int64_t>(table->stub_address(stub) - place_address);
    // A group wider than a branch reaches leaves its table too far from
    // the branches at its start.
    if (reloc_common(place, x, row) != apply_ok) {
      report_error(_("Stub is too far away, try a smaller value for '--stub-group-size'. The "
                     "current value is 0x%lx."),
                   static_cast<unsigned long>(target->stub_group_limit()));
    }
    return true;
  }

  static uint64_t place_size(uint32_t code) {
    switch (code) {
      case elf::R_AARCH64_ABS64:
      case elf::R_AARCH64_PREL64:
        return 8;
      case elf::R_AARCH64_ABS16:
      case elf::R_AARCH64_PREL16:
        return 2;
      default:
        // An instruction word; the general- and local-dynamic relaxations
        // check the two words after it themselves.
        return 4;
    }
  }

  // --no-apply-dynamic-relocs: the dynamic relocation writes a data place
  // of position-independent output at load time, so the link leaves it.
  static bool leaves_data_place(uint32_t code, const Sized_global_symbol<size>* gsym,
                                const AArch64_reloc_descriptor* row) {
    if (code != elf::R_AARCH64_ABS64 && code != elf::R_AARCH64_ABS32 && code != elf::R_AARCH64_ABS16) return false;
    const Reloc_settings& options = reloc_settings();
    if (gsym == nullptr || options.apply_dynamic_relocs || !(options.shared || options.pie)) return false;
    if (!gsym->requires_dynamic_relocation(static_cast<int>(row->reference_kinds))) return false;
    if (code != elf::R_AARCH64_ABS64) return true;
    aarch64::Symbol_facts facts = aarch64::global_symbol_facts(gsym, row->reference_kinds);
    return !facts.resolves_locally;
  }

  void relocate_tls(const Info* relinfo, Target_aarch64<size, big_endian>* target, size_t reloc_index,
                    const unsigned char* reloc, off_t r_offset, const AArch64_reloc_descriptor* row,
                    const Sized_global_symbol<size>* gsym, uint64_t s_plus_a, int64_t addend, unsigned char* place,
                    Address place_address, uint64_t bytes_to_view_end) {
    const Reloc_settings& options = reloc_settings();
    const uint32_t code = row->code;
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : !options.shared;
    aarch64::Tls_values values;
    values.kind = target->optimize_tls_reloc(is_final, code);
    values.s_plus_a = s_plus_a;
    values.place = place_address;
    values.addend = addend;
    Program_segment* tls = relinfo->output_layout->tls_segment();
    values.has_tls_segment = tls != nullptr;
    if (tls != nullptr)
      values.tcb_bias = tcb_aligned_size(aarch64::Aarch64_traits<size>::tcb_size, tls->maximum_alignment());
    values.output_is_shared = options.shared;
    values.object_name = relinfo->relocated_object->name().c_str();
    // Code that reaches the TLS block from the thread pointer needs the TLS
    // segment. Without one the symbol is an undefined one, which the
    // relocation check reports (or was told to let pass): nothing is
    // written, as for any unresolved reference.
    if (tls == nullptr && gsym != nullptr && gsym->is_undefined() &&
        (values.kind == tls_to_local_exec || is_local_exec_code(code)))
      return;
    if ((code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSGD_ADD_LO12_NC) &&
        values.kind == tls_to_initial_exec) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported gd_to_ie relaxation on %u"), code);
      return;
    }
    if (tls_reads_got(code, values.kind)) {
      const auto* got = target->got_table();
      if (got == nullptr) internal_unreachable();
      uint64_t offset;
      switch (code) {
        case elf::R_AARCH64_TLSGD_ADR_PAGE21:
        case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
          if (!got_offset(relinfo->relocated_object, Rela(reloc), gsym, got_module_and_offset, &offset)) {
            // Nor a pair for a local of no section, which the scan reported.
            const auto& locals = relinfo->relocated_object->local_values();
            unsigned int r_sym = reloc_sym<size>(Rela(reloc).get_r_info());
            if (gsym == nullptr && r_sym < locals.size() && !locals[r_sym].is_ordinary) return;
            internal_unreachable();
          }
          break;
        case elf::R_AARCH64_TLSLD_ADR_PAGE21:
        case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
          offset = target->got_mod_index_entry(nullptr, nullptr, nullptr);
          break;
        case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
        case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
          if (!got_offset(relinfo->relocated_object, Rela(reloc), gsym, got_tp_offset, &offset)) internal_unreachable();
          break;
        default:
          // A descriptor relaxed to initial exec reads the thread-pointer
          // offset from .got; an unrelaxed one reaches its pair in the
          // descriptor part of .got.plt.
          if (values.kind == tls_to_initial_exec) {
            if (!got_offset(relinfo->relocated_object, Rela(reloc), gsym, got_tp_offset, &offset))
              internal_unreachable();
            break;
          }
          if (target->gotplt_tlsdesc_got() == nullptr) internal_unreachable();
          if (!got_offset(relinfo->relocated_object, Rela(reloc), gsym, got_descriptor, &offset))
            internal_unreachable();
          values.got_entry = target->gotplt_tlsdesc_got()->address() + offset;
          offset = ~uint64_t{0};
          break;
      }
      if (offset != ~uint64_t{0}) values.got_entry = got->address() + offset;
    }
    // The relaxation of a general- or local-dynamic ADRP rewrites the two
    // words after it as well; the writer checks they lie in the view.
    Reloc_apply_status status = aarch64::apply_tls_relocation(*aarch64_reloc_descriptors, row, place, bytes_to_view_end,
                                                              0, values, &skip_next_call_);
    report_status(relinfo, reloc_index, r_offset, row, status);
  }

  static bool is_local_exec_code(uint32_t code) {
    switch (code) {
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2:
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
      case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
      case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
      case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
        return true;
      default:
        return false;
    }
  }

  static void report_status(const Info* relinfo, size_t reloc_index, off_t r_offset,
                            const AArch64_reloc_descriptor* row, Reloc_apply_status status) {
    switch (status) {
      case apply_ok:
        return;
      case apply_overflow:
        report_error_at_location(relinfo, reloc_index, r_offset, _("relocation overflow in %s"), row->name);
        return;
      case apply_bad_opcode:
        report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected opcode while processing relocation %s"),
                                 row->name);
        return;
      default:
        internal_unreachable();
    }
  }

  bool skip_next_call_ = false;
};

}  // namespace

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::relocate_section(const Relocate_request<size, big_endian>& request) {
  if (!apply_takes_reloc_section<size, big_endian, elf::SHT_RELA>(request.sh_type, request.relinfo)) return;
  // One step object per section: the relaxed TLS sequences carry the
  // skipped call from one relocation to the next.
  // A section that carries a stub table was taken out of its output
  // section's offsets: its relocations apply to its own bytes, found by
  // its address. The table after them is patched by the object.
  Relocate_request<size, big_endian> own = request;
  if (own.needs_special_offset_handling) {
    if (AArch64_input_section<size, big_endian>* relaxed =
            replaced_input_section(own.relinfo->relocated_object, own.relinfo->data_index)) {
      narrow_view_to_owner(relaxed, &own.view, &own.view_address, &own.view_size);
      own.needs_special_offset_handling = false;
    }
  }
  Relocate_aarch64<size, big_endian> relocate;
  quarry::relocate_section<size, big_endian, elf::SHT_RELA>(own, this, &relocate);
}

template void Target_aarch64<32, false>::relocate_section(const Relocate_request<32, false>&);
template void Target_aarch64<32, true>::relocate_section(const Relocate_request<32, true>&);
template void Target_aarch64<64, false>::relocate_section(const Relocate_request<64, false>&);
template void Target_aarch64<64, true>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
