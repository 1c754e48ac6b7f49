// The PowerPC relocation application: the target's relocate_section runs
// the generic loop with the step below, which works out each relocation's
// value (the symbol, its GOT entry made relative to the TOC base or the GOT
// header, the code behind an ELFv1 descriptor, an ELFv2 local entry),
// relaxes the TLS sequences that the output allows, adjusts the value and
// writes the field. Calls through the PLT go to their plt-call stubs, and
// branches beyond reach to their long-branch stubs, which the relaxation
// passes made.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/relocatable-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"

namespace quarry {

namespace {

using powerpc::Apply_status;
using powerpc::Field;
using powerpc::Field_rule;
using powerpc::Tls_model;

// The offset of an ELFv2 function's local entry from its global entry, from
// the top three bits of its st_other.
uint64_t local_entry_offset(unsigned char st_other) {
  unsigned int v = (st_other >> 5) & 7;
  return (uint64_t{1} << v) & ~uint64_t{3};
}

template <int size, bool big_endian>
class Relocate_powerpc {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Rela = elf::Rela<size, big_endian>;
  using Info = Relocate_info<size, big_endian>;
  using Target = Target_powerpc<size, big_endian>;
  using Object = Powerpc_relobj<size, big_endian>;

  Relocate_powerpc(unsigned char* view, uint64_t view_size, const unsigned char* prelocs, size_t reloc_count)
      : view_(view), view_size_(view_size), prelocs_(prelocs), reloc_count_(reloc_count) {}

  void relocate(const Info* relinfo, Target* target, Output_section* output_section, size_t reloc_index,
                const unsigned char* reloc, unsigned int r_type, const Sized_global_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* place, Address place_address, uint64_t) {
    Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    auto* object = static_cast<Object*>(relinfo->relocated_object);
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    const Address addend = static_cast<Address>(rela.get_r_addend());
    const uint64_t offset = static_cast<uint64_t>(place - view_);

    // 1. A call to __tls_get_addr belongs to the marker before it.
    const bool tls_call = (r_type == elf::R_PPC_REL24 || r_type == elf::R_PPC_PLTREL24) && gsym != nullptr &&
                          std::strcmp(gsym->name(), "__tls_get_addr") == 0;
    const Tls_call previous = tls_call_;
    tls_call_ = Tls_call::none;
    if (tls_call) {
      if (previous == Tls_call::skip) return;
      if (previous == Tls_call::none)
        report_error_at_location(relinfo, reloc_index, r_offset, _("__tls_get_addr call lacks marker reloc"));
    } else if (previous != Tls_call::none) {
      report_error_at_location(relinfo, marker_index_, marker_offset_, _("missing expected __tls_get_addr call"));
    }

    // The record before this one, for the two halves of a TOC set-up.
    const Record previous_record = previous_;
    previous_ = {true, rela.get_r_offset(), r_type, r_sym, rela.get_r_addend()};

    // 7 (64-bit): the ELFv2 global entry's TOC set-up, absolute in a
    // fixed-address program.
    if (size == 64 && r_type == elf::R_PPC64_ENTRY) {
      if (!rewrite_entry(target, offset, place_address))
        report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
      return;
    }
    if (size == 64 && r_type == elf::R_PPC64_REL16_LO && gsym != nullptr &&
        rewrite_toc_pair(target, gsym, previous_record, rela, r_sym, offset)) {
      if constexpr (size == 64) powerpc::mark_rewritten_toc_pair(relinfo, reloc_index);
      return;
    }
    if (size == 64 && r_type == elf::R_PPC64_TOCSAVE) {
      toc_save(relinfo, target, object, gsym, psymval, addend, place_address - offset);
      return;
    }

    const bool executable =
        (elf::Shdr<size, big_endian>(relinfo->data_header).get_sh_flags() & elf::SHF_EXECINSTR) != 0;
    Field_rule rule = powerpc::field_rule(size, r_type, executable);
    if (rule.field == Field::unexpected) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in object file"), r_type);
      return;
    }
    if (rule.field == Field::unsupported) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
      return;
    }

    // 2-3. References through a PLT entry go to a stub: a call to its
    // plt-call stub, another reference of an ELFv2 fixed-address program to
    // the function's global entry stub.
    const bool is_ifunc = gsym != nullptr ? gsym->type() == elf::STT_GNU_IFUNC : psymval->is_ifunc_symbol();
    const bool branch = powerpc::reloc_is_branch(r_type);
    const bool pic = reloc_settings().shared || reloc_settings().pie;
    const int flags = powerpc::reloc_reference_flags(r_type, target->uses_descriptors());
    bool through_plt = gsym != nullptr ? gsym->has_plt_offset() && (is_ifunc || gsym->resolves_through_plt(flags))
                                       : is_ifunc && object->local_has_plt_offset(r_sym);
    if (through_plt && is_ifunc) {
      bool unsupported;
      through_plt = powerpc::ifunc_reloc_needs_plt(size, target->elfv2(), pic, r_type, &unsupported);
    }
    bool has_stub_value = false;
    bool local_entry_zero = false;
    Address value = 0;
    if (through_plt) {
      const auto* glink = target->glink_section();
      if (size == 64 && gsym != nullptr && target->elfv2() && !pic && !branch && glink != nullptr &&
          glink->global_entry_stub_offset(gsym) >= 0) {
        value = static_cast<Address>(glink->global_entry_address() +
                                     static_cast<uint64_t>(glink->global_entry_stub_offset(gsym)));
        has_stub_value = true;
      } else {
        const bool canonical = size == 32 && gsym != nullptr && !pic && !branch;
        const auto* table = target->plt_call_table_for(object, relinfo->data_index, !canonical);
        const auto* slot =
            table == nullptr
                ? nullptr
                : table->find_plt_call_stub(Target::Stubs::plt_call_key(gsym, object, r_sym, r_type, addend));
        if (slot != nullptr) {
          value = static_cast<Address>(table->stub_area_address() + slot->offset);
          has_stub_value = true;
          local_entry_zero = slot->local_entry_0;
          // A caller that saved r2 itself enters behind the stub's save.
          if (size == 64 && slot->r2_save && next_is_toc_save(reloc_index, rela.get_r_offset())) value += 4;
        }
      }
      // The scan made a stub for every such reference from loaded code;
      // debug data naming the function reads 0.
      if (!has_stub_value && (elf::Shdr<size, big_endian>(relinfo->data_header).get_sh_flags() & elf::SHF_ALLOC) != 0)
        internal_unreachable();
    } else if (branch && gsym != nullptr && needs_plt_call(gsym)) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("call of `%s' has no PLT entry"), gsym->name());
      return;
    }

    // 4. The value.
    const uint64_t toc_base = target->toc_base();
    switch (r_type) {
      case elf::R_PPC_GOT16:
      case elf::R_PPC_GOT16_LO:
      case elf::R_PPC_GOT16_HI:
      case elf::R_PPC_GOT16_HA:
      case elf::R_PPC64_GOT16_DS:
      case elf::R_PPC64_GOT16_LO_DS:
        if (size == 32 && (r_type == elf::R_PPC64_GOT16_DS || r_type == elf::R_PPC64_GOT16_LO_DS)) break;
        value = got_relative(target, object, gsym, r_sym, got_standard);
        break;
      case elf::R_PPC64_TOC:
        if (size == 64) {
          if (offset > view_size_ || view_size_ - offset < 8) {
            bad_offset(relinfo, reloc_index, r_offset);
            return;
          }
          powerpc::write64<big_endian>(place, toc_base);
          return;
        }
        break;
      default:
        break;
    }
    if (is_tls_type(r_type)) {
      if (!relocate_tls(relinfo, target, reloc_index, r_offset, object, gsym, psymval, r_sym, addend, offset, &r_type,
                        &value))
        return;
      rule = powerpc::field_rule(size, r_type, executable);
    } else if (has_stub_value) {
      // 64-bit calls through a stub come back with the callee's TOC
      // pointer in r2: the caller's own is reloaded from its save slot.
      if (size == 64 && gsym != nullptr && !local_entry_zero &&
          (r_type == elf::R_PPC_REL24 || r_type == elf::R_PPC_PLTREL24) &&
          !restore_toc(relinfo, target, reloc_index, r_offset, object, gsym, offset))
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("call lacks nop, can't restore toc; recompile with -fPIC"));
    } else if (!is_got_type(r_type)) {
      const Address effective_addend = size == 32 && r_type == elf::R_PPC_PLTREL24 ? 0 : addend;
      value = psymval->value(object, effective_addend);
      if (size == 64 && branch) {
        if (target->elfv2()) {
          value += static_cast<Address>(local_entry_offset(st_other(object, gsym, r_sym)));
        } else {
          uint64_t code = value;
          if (target->symval_for_branch(relinfo->symbol_table, gsym, object, &code)) value = static_cast<Address>(code);
        }
      }
      // A branch beyond reach goes to its long-branch stub.
      const uint64_t reach = powerpc::stub_branch_reach(r_type);
      if (branch && !powerpc::within_reach(place_address, value, reach)) {
        const auto& tables = target->stub_tables();
        const auto* table =
            tables.size() == 1 ? tables[0] : target->stub_table_for_section(object, relinfo->data_index);
        const uint32_t at = table != nullptr ? table->find_long_branch_stub(value) : Target::Stubs::no_stub;
        if (at != Target::Stubs::no_stub) {
          value = static_cast<Address>(table->stub_area_address() + table->plt_area_size() + at);
          has_stub_value = true;
        }
      }
    }

    // 5. The adjustment.
    switch (powerpc::value_adjustment(size, r_type)) {
      case powerpc::Adjustment::none:
        break;
      case powerpc::Adjustment::place:
        value -= place_address;
        break;
      case powerpc::Adjustment::section:
        if (output_section != nullptr) value -= static_cast<Address>(output_section->address());
        break;
      case powerpc::Adjustment::toc_base:
        value -= static_cast<Address>(toc_base);
        break;
      case powerpc::Adjustment::tp_offset:
        value -= static_cast<Address>(powerpc::tp_offset);
        break;
      case powerpc::Adjustment::dtp_offset:
        value -= static_cast<Address>(powerpc::dtp_offset);
        break;
    }
    if (size == 64 && r_type == elf::R_PPC64_ADDR64_LOCAL && target->elfv2())
      value += static_cast<Address>(local_entry_offset(st_other(object, gsym, r_sym)));

    // 7. TOC optimisation: an access whose offset from r2 fits 16 bits
    // loses its high part, and the load of an address from a .toc word
    // becomes the computation of that address.
    if (size == 64 && powerpc_settings().toc_optimize && !object->toc_all_kept() &&
        (powerpc::is_toc_high_type(r_type) || powerpc::is_toc_low_type(r_type))) {
      uint64_t at;
      if (!field_insn(relinfo, reloc_index, r_offset, offset, &at)) return;
      uint32_t insn = powerpc::read32<big_endian>(view_ + at);
      Powerpc_relobj<size, big_endian>* ppc = const_cast<Object*>(object);
      const uint64_t got_section = target->toc_base() - powerpc::toc_bias;
      auto fits = [](uint64_t v) { return v + 0x8000 < 0x10000; };
      if (powerpc::is_toc_high_type(r_type)) {
        uint64_t v = value;
        // The scan kept every word of an object whose high part is not
        // addis rt,r2; relocations it did not see (of a section the
        // link does not load) are left as they are.
        if (r_type == elf::R_PPC64_TOC16_HA && (insn & 0xfc1f0000) == 0x3c020000 &&
            ppc->toc_entry_target_offset(got_section, &v))
          value = static_cast<Address>(v);
        if ((insn & 0xfc1f0000) == 0x3c020000 && fits(value)) {
          powerpc::write32<big_endian>(view_ + at, powerpc::insn_nop);
          return;
        }
      } else {
        uint64_t v = value;
        if (r_type == elf::R_PPC64_TOC16_LO_DS && (insn & 0xfc000003) == 0xe8000000 &&
            ppc->toc_entry_target_offset(got_section, &v)) {
          value = static_cast<Address>(v);
          insn ^= 0xd0000000;  // ld -> addi
          if (fits(value)) insn = (insn & 0xffe0ffff) | 0x00020000;
          powerpc::write32<big_endian>(view_ + at, insn);
          r_type = elf::R_PPC64_TOC16_LO;
          rule = powerpc::field_rule(size, r_type, executable);
        } else if (powerpc::lo_toc_insn_acceptable(insn, r_type) && fits(value)) {
          insn = (insn >> 26) == 12 ? (insn & 0x03e0ffff) | 0x38020000  // addic -> addi rt,r2
                                    : (insn & 0xffe0ffff) | 0x00020000;
          powerpc::write32<big_endian>(view_ + at, insn);
        }
      }
    }

    // 6. The branch-prediction bits of the conditional branches.
    if (rule.field == Field::branch14) {
      if (offset > view_size_ || view_size_ - offset < 4) {
        bad_offset(relinfo, reloc_index, r_offset);
        return;
      }
      powerpc::write32<big_endian>(place, powerpc::apply_branch_hint(powerpc::read32<big_endian>(place), r_type));
    }

    // 8-10. The field.
    Apply_status status = powerpc::apply_field<big_endian>(rule, size, view_, view_size_, offset, value);
    if (status == Apply_status::bad_offset) {
      bad_offset(relinfo, reloc_index, r_offset);
      return;
    }
    // A call to an undefined function (a weak one, or one reported already)
    // is left without a message.
    if (status == Apply_status::overflow && !(branch && !has_stub_value && gsym != nullptr && gsym->is_undefined())) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("relocation overflow"));
      // The stub lies out of the field's reach: smaller groups bring
      // their tables nearer.
      if (has_stub_value) report_info("%s", _("try relinking with a smaller --stub-group-size"));
    }
  }

  // Descriptors and TOC words of discarded code (a COMDAT function whose
  // kept copy is another object's) read 0 without a warning; so do the
  // 32-bit .got2 and .fixup words.
  Discarded_reloc_rule discarded_reloc_rule(const std::string& name) const {
    if (size == 64 && (name == ".opd" || name == ".toc" || name == ".toc1")) return Discarded_reloc_rule::zero_silently;
    if (size == 32 && (name == ".fixup" || name == ".got2")) return Discarded_reloc_rule::zero_silently;
    return quarry::discarded_reloc_rule(name);
  }

  // The next record of the section is an R_PPC64_TOCSAVE at the word after
  // the call at R_OFFSET.
  bool next_is_toc_save(size_t reloc_index, uint64_t r_offset) const {
    if (reloc_index + 1 >= reloc_count_) return false;
    Rela next(prelocs_ + (reloc_index + 1) * elf::Elf_sizes<size>::rela_size);
    return reloc_type<size>(next.get_r_info()) == elf::R_PPC64_TOCSAVE && next.get_r_offset() == r_offset + 4;
  }

  // R_PPC64_TOCSAVE names the nop that becomes the caller's own save of r2
  // when the scan let its call enter a stub behind the stub's save.
  void toc_save(const Info* relinfo, const Target* target, const Object* object, const Sized_global_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, Address addend, uint64_t view_address) {
    if (size != 64) return;
    const uint64_t site = (gsym != nullptr ? gsym->value() + addend : psymval->value(object, addend)) - view_address;
    if (!target->is_toc_save_site(object, relinfo->data_index, site)) return;
    if (site > view_size_ || view_size_ - site < 4) return;
    if (powerpc::read32<big_endian>(view_ + site) != powerpc::insn_nop) return;
    powerpc::write32<big_endian>(view_ + site, target->elfv2() ? 0xf8410018u : 0xf8410028u);
  }

  // After the section's last record: a marker still waiting for its call.
  void finish(const Info* relinfo) {
    if (tls_call_ != Tls_call::none)
      report_error_at_location(relinfo, marker_index_, marker_offset_, _("missing expected __tls_get_addr call"));
  }

 private:
  enum class Tls_call { none, expected, skip };

  static bool is_got_type(unsigned int r_type) {
    switch (r_type) {
      case elf::R_PPC_GOT16:
      case elf::R_PPC_GOT16_LO:
      case elf::R_PPC_GOT16_HI:
      case elf::R_PPC_GOT16_HA:
        return true;
      case elf::R_PPC64_GOT16_DS:
      case elf::R_PPC64_GOT16_LO_DS:
        return size == 64;
      default:
        return false;
    }
  }

  static bool is_tls_type(unsigned int r_type) {
    if (r_type >= elf::R_PPC_GOT_TLSGD16 && r_type <= elf::R_PPC_GOT_DTPREL16_HA) return true;
    if (r_type == elf::R_PPC_TLS) return true;
    if (size == 64) return r_type == elf::R_PPC64_TLSGD || r_type == elf::R_PPC64_TLSLD;
    return r_type == elf::R_PPC_TLSGD || r_type == elf::R_PPC_TLSLD;
  }

  // A call that reaches its function only through the PLT: one of a shared
  // object, or one another module may preempt.
  static bool needs_plt_call(const Sized_global_symbol<size>* gsym) {
    if (gsym->is_undefined()) return !gsym->is_weak_undefined() || reloc_settings().shared;
    return gsym->is_from_dynobj() || gsym->is_preemptible();
  }

  struct Record {
    bool valid = false;
    uint64_t r_offset = 0;
    unsigned int r_type = 0;
    unsigned int r_sym = 0;
    int64_t r_addend = 0;
  };

  static bool fits_toc_pair(uint64_t value) { return value + 0x80008000u <= 0xffffffffu; }
  static uint32_t ha(uint64_t value) { return static_cast<uint32_t>(((value + 0x8000) >> 16) & 0xffff); }
  static uint32_t lo(uint64_t value) { return static_cast<uint32_t>(value & 0xffff); }

  // R_PPC64_ENTRY names the ld r2,x(r12); add r2,r2,r12 of a global entry:
  // the TOC base itself in a fixed-address program, else its distance.
  bool rewrite_entry(const Target* target, uint64_t offset, Address place_address) {
    if (offset > view_size_ || view_size_ - offset < 8) return false;
    const uint32_t first = powerpc::read32<big_endian>(view_ + offset);
    const uint32_t second = powerpc::read32<big_endian>(view_ + offset + 4);
    if ((first & 0xffff0003) != 0xe84c0000 || second != 0x7c426214) return false;
    const uint64_t toc = target->toc_base();
    const bool pic = reloc_settings().shared || reloc_settings().pie;
    if (!pic && fits_toc_pair(toc)) {
      powerpc::write32<big_endian>(view_ + offset, 0x3c400000 | ha(toc));  // lis r2
      powerpc::write32<big_endian>(view_ + offset + 4, 0x38420000 | lo(toc));
      return true;
    }
    const uint64_t distance = toc - place_address;
    if (!fits_toc_pair(distance)) return false;
    powerpc::write32<big_endian>(view_ + offset, 0x3c4c0000 | ha(distance));  // addis r2,r12
    powerpc::write32<big_endian>(view_ + offset + 4, 0x38420000 | lo(distance));
    return true;
  }

  // addis r2,r12,(.TOC.-L)@ha; addi r2,r2,(.TOC.-L)@l becomes lis r2 /
  // addi r2,r2 of .TOC. itself in a fixed-address ELFv2 program, so that
  // the code no longer depends on r12 holding its address.
  bool rewrite_toc_pair(const Target* target, const Sized_global_symbol<size>* gsym, const Record& previous,
                        const Rela& rela, unsigned int r_sym, uint64_t offset) {
    if (!previous.valid || !target->elfv2() || reloc_settings().shared || reloc_settings().pie) return false;
    if (std::strcmp(gsym->name(), ".TOC.") != 0) return false;
    const int64_t addend = rela.get_r_addend();
    if (addend != (big_endian ? 6 : 4)) return false;
    if (previous.r_sym != r_sym || previous.r_type != elf::R_PPC64_REL16_HA ||
        previous.r_offset + 4 != rela.get_r_offset() || previous.r_addend + 4 != addend)
      return false;
    uint64_t at;
    if (!powerpc::halfword_insn_offset<big_endian>(view_size_, offset, &at) || at < 4) return false;
    const uint32_t first = powerpc::read32<big_endian>(view_ + at - 4);
    const uint32_t second = powerpc::read32<big_endian>(view_ + at);
    if ((first & 0xffff0000) != 0x3c4c0000 || (second & 0xffff0000) != 0x38420000) return false;
    const uint64_t toc = gsym->value();
    if (!fits_toc_pair(toc)) return false;
    powerpc::write32<big_endian>(view_ + at - 4, 0x3c400000 | ha(toc));
    powerpc::write32<big_endian>(view_ + at, 0x38420000 | lo(toc));
    return true;
  }

  // The call at OFFSET returns with the callee's r2: the nop (or cror
  // form of one) after it becomes the reload of the caller's TOC pointer
  // from its ABI save slot. False when there is no such slot and the call
  // needs one.
  bool restore_toc(const Info* relinfo, Target* target, size_t, off_t, const Object* object,
                   const Sized_global_symbol<size>* gsym, uint64_t offset) {
    if (offset <= view_size_ && view_size_ - offset >= 8) {
      const uint32_t call = powerpc::read32<big_endian>(view_ + offset);
      const uint32_t next = powerpc::read32<big_endian>(view_ + offset + 4);
      if ((call & 1) != 0 && (next == powerpc::insn_nop || next == 0x4def7b82 || next == 0x4ffffb82)) {
        powerpc::write32<big_endian>(view_ + offset + 4, target->elfv2() ? 0xe8410018u : 0xe8410028u);
        return true;
      }
    }
    // It does not return; or it stays in the section, sharing its r2.
    if (std::strcmp(gsym->name(), "__libc_start_main") == 0) return true;
    if (gsym->source() == source_object && gsym->object() == object) {
      bool is_ordinary;
      unsigned int shndx = gsym->shndx(&is_ordinary);
      if (is_ordinary && shndx == relinfo->data_index) return true;
    }
    return false;
  }

  static unsigned char st_other(const Object* object, const Sized_global_symbol<size>* gsym, unsigned int r_sym) {
    return gsym != nullptr ? gsym->st_other() : object->local_st_other(r_sym);
  }

  void bad_offset(const Info* relinfo, size_t reloc_index, off_t r_offset) {
    report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                             static_cast<size_t>(r_offset));
  }

  // The GOT entry of KIND of the relocation's symbol, relative to the TOC
  // base (64-bit) or the GOT header (32-bit).
  static Address got_relative(const Target* target, const Object* object, const Sized_global_symbol<size>* gsym,
                              unsigned int r_sym, unsigned int kind) {
    const auto* got = target->got_table();
    if (got == nullptr) internal_unreachable();
    uint64_t got_offset;
    if (gsym != nullptr) {
      if (!gsym->has_got_offset(kind)) internal_unreachable();
      got_offset = gsym->got_offset(kind);
    } else {
      if (!object->do_local_got_offset_exists(r_sym, kind, 0)) internal_unreachable();
      got_offset = object->local_got_offset(r_sym, kind, 0);
    }
    return offset_from_got_base(target, got_offset);
  }

  static Address offset_from_got_base(const Target* target, uint64_t got_offset) {
    const auto* got = target->got_table();
    if (size == 64) return static_cast<Address>(got->address() + got_offset - target->toc_base());
    return static_cast<Address>(got_offset - got->header_offset());
  }

  // An ELFv1 branch to a function names its descriptor in .opd: the branch
  // goes to the code the descriptor's entry word gives.
  // The word holding the 16-bit field at OFFSET, or false after the
  // message when it is not inside the view.
  bool field_insn(const Info* relinfo, size_t reloc_index, off_t r_offset, uint64_t offset, uint64_t* at) {
    if (powerpc::halfword_insn_offset<big_endian>(view_size_, offset, at)) return true;
    bad_offset(relinfo, reloc_index, r_offset);
    return false;
  }

  bool whole_insn(const Info* relinfo, size_t reloc_index, off_t r_offset, uint64_t offset) {
    if (offset <= view_size_ && view_size_ - offset >= 4) return true;
    bad_offset(relinfo, reloc_index, r_offset);
    return false;
  }

  // The TLS types (within step 4): their value, the rewrites of the
  // relaxed sequences and the call tracking. False when the record is done.
  bool relocate_tls(const Info* relinfo, Target* target, size_t reloc_index, off_t r_offset, const Object* object,
                    const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval, unsigned int r_sym,
                    Address addend, uint64_t offset, unsigned int* r_type, Address* value) {
    const bool shared = reloc_settings().shared;
    const bool final = gsym == nullptr || gsym->value_fixed_at_link_time();
    const uint32_t tp_register = size == 64 ? 13 : 2;
    const uint32_t addis_tp = size == 64 ? powerpc::insn_addis_r13 : powerpc::insn_addis_r2;
    const unsigned int type = *r_type;
    // The scan refused the GOT entry of a local symbol that is not
    // thread-local.
    if (gsym == nullptr && !psymval->is_tls_symbol() && powerpc::local_tls_reloc_needs_got(type, shared)) return false;
    uint64_t at = 0;
    auto tp_relative = [&] { return static_cast<Address>(psymval->value(object, addend) - powerpc::tp_offset); };
    auto write_insn = [&](uint32_t insn) { powerpc::write32<big_endian>(view_ + at, insn); };
    auto read_insn = [&] { return powerpc::read32<big_endian>(view_ + at); };

    if (type >= elf::R_PPC_GOT_TLSGD16 && type <= elf::R_PPC_GOT_TLSGD16_HA) {
      Tls_model model = powerpc::gd_model(shared, final);
      if (model == Tls_model::unchanged) {
        *value = got_relative(target, object, gsym, r_sym, got_tls_pair);
        return true;
      }
      if (!field_insn(relinfo, reloc_index, r_offset, offset, &at)) return false;
      const bool low = type == elf::R_PPC_GOT_TLSGD16 || type == elf::R_PPC_GOT_TLSGD16_LO;
      if (model == Tls_model::to_initial_exec) {
        *value = got_relative(target, object, gsym, r_sym, got_tp_offset);
        *r_type = type + 8;
        if (low) write_insn((read_insn() & 0x03ff0000) | (size == 64 ? powerpc::insn_ld_0 : powerpc::insn_lwz_0));
        return true;
      }
      if (!low) {
        write_insn(powerpc::insn_nop);
        return false;
      }
      write_insn((read_insn() & 0x03e00000) | addis_tp);
      // The record goes on as TPREL16_HA, whose adjustment takes the bias.
      *value = psymval->value(object, addend);
      *r_type = elf::R_PPC_TPREL16_HA;
      return true;
    }
    if (type >= elf::R_PPC_GOT_TLSLD16 && type <= elf::R_PPC_GOT_TLSLD16_HA) {
      if (powerpc::ld_model(shared) == Tls_model::unchanged) {
        if (target->tlsld_got_offset() == 0xffffffffu) internal_unreachable();
        *value = offset_from_got_base(target, target->tlsld_got_offset());
        return true;
      }
      if (!field_insn(relinfo, reloc_index, r_offset, offset, &at)) return false;
      if (type == elf::R_PPC_GOT_TLSLD16 || type == elf::R_PPC_GOT_TLSLD16_LO)
        write_insn((read_insn() & 0x03e00000) | addis_tp);
      else
        write_insn(powerpc::insn_nop);
      return false;
    }
    if (type >= elf::R_PPC_GOT_DTPREL16 && type <= elf::R_PPC_GOT_DTPREL16_HA) {
      *value = got_relative(target, object, gsym, r_sym, got_dtp_offset);
      return true;
    }
    if (type >= elf::R_PPC_GOT_TPREL16 && type <= elf::R_PPC_GOT_TPREL16_HA) {
      if (powerpc::ie_model(shared, final) == Tls_model::unchanged) {
        *value = got_relative(target, object, gsym, r_sym, got_tp_offset);
        return true;
      }
      if (!field_insn(relinfo, reloc_index, r_offset, offset, &at)) return false;
      if (type == elf::R_PPC_GOT_TPREL16 || type == elf::R_PPC_GOT_TPREL16_LO) {
        write_insn((read_insn() & 0x03e00000) | addis_tp);
        *value = psymval->value(object, addend);
        *r_type = elf::R_PPC_TPREL16_HA;
        return true;
      }
      write_insn(powerpc::insn_nop);
      return false;
    }
    const unsigned int gd_type = size == 64 ? unsigned{elf::R_PPC64_TLSGD} : unsigned{elf::R_PPC_TLSGD};
    const unsigned int ld_type = size == 64 ? unsigned{elf::R_PPC64_TLSLD} : unsigned{elf::R_PPC_TLSLD};
    const bool gd_marker = type == gd_type;
    const bool ld_marker = type == ld_type;
    if (gd_marker || ld_marker) {
      marker_index_ = reloc_index;
      marker_offset_ = r_offset;
      tls_call_ = Tls_call::expected;
      if (shared) return false;
      // The marker's place is the call, which the relaxed sequence replaces.
      at = offset & ~uint64_t{3};
      if (!whole_insn(relinfo, reloc_index, r_offset, at)) return false;
      if (ld_marker) {
        write_insn(powerpc::insn_addi_r3_r3 | 0x1000);
      } else if (!final) {
        write_insn(size == 64 ? powerpc::insn_add_r3_r3_r13 : powerpc::insn_add_r3_r3_r2);
      } else {
        write_insn(powerpc::insn_addi_r3_r3 | (tp_relative() & 0xffff));
      }
      tls_call_ = Tls_call::skip;
      return false;
    }
    // R_PPC_TLS / R_PPC64_TLS: the instruction that adds the thread pointer.
    if ((gsym != nullptr && !final) || shared) return false;
    // The marker may name the instruction's word or its second halfword.
    at = offset & ~uint64_t{3};
    if (!whole_insn(relinfo, reloc_index, r_offset, at)) return false;
    const uint32_t insn = read_insn();
    const uint32_t dform = (insn >> 26) == 31 ? powerpc::tls_insn_to_dform(insn, tp_register) : 0;
    if (dform == 0) {
      report_error_at_location(relinfo, reloc_index, r_offset,
                               _("TLS relocation against unsupported instruction %#08x"), insn);
      return false;
    }
    write_insn((dform & 0xffff0000) | (tp_relative() & 0xffff));
    return false;
  }

  unsigned char* view_;
  uint64_t view_size_;
  const unsigned char* prelocs_;
  size_t reloc_count_;
  Tls_call tls_call_ = Tls_call::none;
  Record previous_;
  size_t marker_index_ = 0;
  off_t marker_offset_ = 0;
};

}  // namespace

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::relocate_section(const Relocate_request<size, big_endian>& request) {
  // The scan has reported a REL section; nothing of it is applied.
  if (request.sh_type != elf::SHT_RELA) return;
  // A section that carries a stub table was taken out of its output
  // section's offsets.
  Relocate_request<size, big_endian> own = request;
  if (own.needs_special_offset_handling) {
    if (Stub_owner* owner = replaced_input_section(own.relinfo->relocated_object, own.relinfo->data_index)) {
      narrow_view_to_owner(owner, &own.view, &own.view_address, &own.view_size);
      own.needs_special_offset_handling = false;
    }
  }
  Relocate_powerpc<size, big_endian> relocate(own.view, own.view_size, own.prelocs, own.reloc_count);
  quarry::relocate_section<size, big_endian, elf::SHT_RELA>(own, this, &relocate);
  relocate.finish(own.relinfo);
}

template void Target_powerpc<32, false>::relocate_section(const Relocate_request<32, false>&);
template void Target_powerpc<32, true>::relocate_section(const Relocate_request<32, true>&);
template void Target_powerpc<64, false>::relocate_section(const Relocate_request<64, false>&);
template void Target_powerpc<64, true>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
