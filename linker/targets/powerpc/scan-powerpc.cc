// The PowerPC relocation scan: the target's scan_relocs runs the generic
// loop with the per-relocation steps below, which reserve what the output
// needs for each relocation: GOT entries of each kind (their header first
// where it is due), dynamic and copy relocations, the local-dynamic module
// pair. Both classes and byte orders run the same steps, keyed by number.
// Which TLS model a sequence takes is not recorded: the relocation works it
// out again from the same tests.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/gc-powerpc.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"

namespace quarry {

namespace powerpc {

// What a relocation type asks of the scan.
enum class Scan_group {
  nothing,
  address,
  call,
  short_branch,
  pc_relative_data,
  got,
  toc_relative,
  toc_pointer,
  got_general_dynamic,
  got_local_dynamic,
  got_tp_relative,
  got_dtp_relative,
  toc_save,
  unsupported,
};

Scan_group scan_group(int size, unsigned int r_type, bool global) {
  switch (r_type) {
    case elf::R_PPC_NONE:
    case elf::R_PPC_SECTOFF:
    case elf::R_PPC_SECTOFF_LO:
    case elf::R_PPC_SECTOFF_HI:
    case elf::R_PPC_SECTOFF_HA:
    case elf::R_PPC64_SECTOFF_DS:
    case elf::R_PPC64_SECTOFF_LO_DS:
    case elf::R_PPC_TLS:
    case elf::R_PPC_TPREL16:
    case elf::R_PPC_TPREL16_LO:
    case elf::R_PPC_TPREL16_HI:
    case elf::R_PPC_TPREL16_HA:
    case elf::R_PPC_DTPREL16:
    case elf::R_PPC_DTPREL16_LO:
    case elf::R_PPC_DTPREL16_HI:
    case elf::R_PPC_DTPREL16_HA:
    case elf::R_PPC64_TPREL16_HIGH:
    case elf::R_PPC64_TPREL16_HIGHA:
    case elf::R_PPC64_DTPREL16_HIGH:
    case elf::R_PPC64_DTPREL16_HIGHA:
    case elf::R_PPC64_ADDR64_LOCAL:
    case elf::R_PPC64_ENTRY:
    case elf::R_PPC64_REL16DX_HA:
    case elf::R_PPC_REL16:
    case elf::R_PPC_REL16_LO:
    case elf::R_PPC_REL16_HI:
    case elf::R_PPC_REL16_HA:
    case elf::R_PPC_GNU_VTINHERIT:
    case elf::R_PPC_GNU_VTENTRY:
      return Scan_group::nothing;
    case elf::R_PPC_LOCAL24PC:
      return global ? Scan_group::nothing : Scan_group::call;
    case elf::R_PPC_REL32:
    case elf::R_PPC64_REL64:
      return global ? Scan_group::pc_relative_data : Scan_group::nothing;
    case elf::R_PPC_ADDR32:
    case elf::R_PPC_ADDR24:
    case elf::R_PPC_ADDR16:
    case elf::R_PPC_ADDR16_LO:
    case elf::R_PPC_ADDR16_HI:
    case elf::R_PPC_ADDR16_HA:
    case elf::R_PPC_ADDR14:
    case elf::R_PPC_ADDR14_BRTAKEN:
    case elf::R_PPC_ADDR14_BRNTAKEN:
    case elf::R_PPC_UADDR32:
    case elf::R_PPC_UADDR16:
    case elf::R_PPC64_ADDR64:
    case elf::R_PPC64_ADDR16_HIGHER:
    case elf::R_PPC64_ADDR16_HIGHERA:
    case elf::R_PPC64_ADDR16_HIGHEST:
    case elf::R_PPC64_ADDR16_HIGHESTA:
    case elf::R_PPC64_UADDR64:
    case elf::R_PPC64_ADDR16_DS:
    case elf::R_PPC64_ADDR16_LO_DS:
    case elf::R_PPC64_ADDR16_HIGH:
    case elf::R_PPC64_ADDR16_HIGHA:
      return Scan_group::address;
    case elf::R_PPC_REL24:
    case elf::R_PPC_PLTREL24:
      return Scan_group::call;
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
      return global ? Scan_group::short_branch : Scan_group::call;
    case elf::R_PPC_GOT16:
    case elf::R_PPC_GOT16_LO:
    case elf::R_PPC_GOT16_HI:
    case elf::R_PPC_GOT16_HA:
    case elf::R_PPC64_GOT16_DS:
    case elf::R_PPC64_GOT16_LO_DS:
      return Scan_group::got;
    case elf::R_PPC64_TOC16:
    case elf::R_PPC64_TOC16_LO:
    case elf::R_PPC64_TOC16_HI:
    case elf::R_PPC64_TOC16_HA:
    case elf::R_PPC64_TOC16_DS:
    case elf::R_PPC64_TOC16_LO_DS:
      return Scan_group::toc_relative;
    case elf::R_PPC64_TOC:
      return Scan_group::toc_pointer;
    case elf::R_PPC_GOT_TLSGD16:
    case elf::R_PPC_GOT_TLSGD16_LO:
    case elf::R_PPC_GOT_TLSGD16_HI:
    case elf::R_PPC_GOT_TLSGD16_HA:
      return Scan_group::got_general_dynamic;
    case elf::R_PPC_GOT_TLSLD16:
    case elf::R_PPC_GOT_TLSLD16_LO:
    case elf::R_PPC_GOT_TLSLD16_HI:
    case elf::R_PPC_GOT_TLSLD16_HA:
      return Scan_group::got_local_dynamic;
    case elf::R_PPC_GOT_TPREL16:
    case elf::R_PPC_GOT_TPREL16_LO:
    case elf::R_PPC_GOT_TPREL16_HI:
    case elf::R_PPC_GOT_TPREL16_HA:
      return Scan_group::got_tp_relative;
    case elf::R_PPC_GOT_DTPREL16:
    case elf::R_PPC_GOT_DTPREL16_LO:
    case elf::R_PPC_GOT_DTPREL16_HI:
    case elf::R_PPC_GOT_DTPREL16_HA:
      return Scan_group::got_dtp_relative;
    case elf::R_PPC64_TOCSAVE:  // R_PPC_EMB_SDA21
      return size == 64 ? Scan_group::toc_save : Scan_group::nothing;
    default:
      break;
  }
  // 95-108: the 64-bit DS and HIGHER TLS forms and the markers; the 32-bit
  // markers and embedded types.
  if (r_type >= 95 && r_type <= 108) return Scan_group::nothing;
  if (size == 32 && r_type >= 110 && r_type <= 115) return Scan_group::nothing;
  return Scan_group::unsupported;
}

}  // namespace powerpc

namespace {

using powerpc::Scan_group;

template <int size, bool big_endian>
class Scan_powerpc {
 public:
  using Object = Sized_relobj_file<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;
  using Target = Target_powerpc<size, big_endian>;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<size, big_endian> lsym) {
    Rela rela(reloc);
    const Address r_offset = static_cast<Address>(rela.get_r_offset());
    const Address r_addend = static_cast<Address>(rela.get_r_addend());
    const bool is_ifunc = elf::st_type(lsym.get_st_info()) == elf::STT_GNU_IFUNC;
    const Scan_group group = powerpc::scan_group(size, r_type, false);
    target_uses_descriptors_ = target->uses_descriptors();
    target->number_object(powerpc_object(object));
    track_tls_marker(r_type);
    note_small_toc(object, r_type);
    // A local IFUNC is called through an IPLT entry of its own.
    if (is_ifunc && ifunc_needs_plt(target, object, r_type)) {
      target->add_local_iplt_entry(symtab, layout, object, r_sym);
      target->add_branch_record(powerpc_object(object), data_shndx, r_offset, r_type, r_sym, r_addend);
    }
    // The old PIC model computes .got2's address from a word in the code.
    if (size == 32 && r_type == elf::R_PPC_REL32 && pic_ && powerpc_object(object)->special_section_index() != 0 &&
        (object->section_flags(data_shndx) & elf::SHF_EXECINSTR) != 0) {
      bool is_ordinary;
      unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
      if (is_ordinary && shndx == powerpc_object(object)->special_section_index()) report_bss_plt(object);
    }
    // Index 0 is no symbol: there is nothing for a GOT entry or a dynamic
    // relocation to refer to.
    if (r_sym == 0 && ((group == Scan_group::address && pic_) || group == Scan_group::got ||
                       group == Scan_group::got_general_dynamic || group == Scan_group::got_local_dynamic ||
                       group == Scan_group::got_tp_relative || group == Scan_group::got_dtp_relative)) {
      object->error(_("relocation %u that needs a symbol refers to symbol index 0"), r_type);
      return;
    }
    switch (group) {
      case Scan_group::call:
        if (!is_ifunc) target->add_branch_record(powerpc_object(object), data_shndx, r_offset, r_type, r_sym, r_addend);
        break;
      case Scan_group::toc_save: {
        if (!target->mark_toc_saved_call(symtab, powerpc_object(object), data_shndx, r_offset - 4)) break;
        if (unsigned int shndx; local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::tocsave_symbol))
          target->add_toc_save_site(object, shndx, lsym.get_st_value() + r_addend);
        break;
      }
      case Scan_group::nothing:
      case Scan_group::short_branch:
      case Scan_group::pc_relative_data:
        break;
      case Scan_group::address: {
        if (!pic_) break;
        auto* rela_dyn = target->rela_dyn_section(layout);
        if (r_type == word_type) {
          rela_dyn->append_relative_local_reloc(object, r_sym, elf::R_PPC_RELATIVE, output_section, data_shndx,
                                                r_offset, r_addend, is_ifunc);
        } else if (elf::st_type(lsym.get_st_info()) == elf::STT_SECTION) {
          unsigned int shndx;
          if (!local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol)) break;
          check_non_pic(object, r_type);
          rela_dyn->append_local_section_reloc(object, shndx, r_type, output_section, data_shndx, r_offset, r_addend);
        } else {
          check_non_pic(object, r_type);
          rela_dyn->append_local_reloc(object, r_sym, r_type, output_section, data_shndx, r_offset, r_addend);
        }
        break;
      }
      case Scan_group::got: {
        auto* got = target->got_section(symtab, layout);
        if (!pic_) {
          got->place_header_if_due(1);
          got->add_local_got_entry(object, r_sym, got_standard);
        } else if (!object->do_local_got_offset_exists(r_sym, got_standard, 0)) {
          unsigned int offset = got->add_constant_entry(0);
          object->do_set_local_got_offset(r_sym, got_standard, offset, 0);
          target->rela_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, elf::R_PPC_RELATIVE, static_cast<Output_data*>(got), static_cast<Address>(offset),
              Address{0}, is_ifunc);
        }
        break;
      }
      case Scan_group::toc_relative:
        target->got_section(symtab, layout);
        break;
      case Scan_group::toc_pointer:
        toc_pointer(symtab, layout, target, object, data_shndx, output_section, r_offset);
        break;
      case Scan_group::got_general_dynamic:
      case Scan_group::got_local_dynamic:
      case Scan_group::got_tp_relative:
      case Scan_group::got_dtp_relative:
        // A GOT entry of TLS offsets needs a thread-local symbol.
        if (elf::st_type(lsym.get_st_info()) != elf::STT_TLS && powerpc::local_tls_reloc_needs_got(r_type, shared_)) {
          object->error(_("TLS relocation %u against local symbol %u, which is not thread-local"), r_type, r_sym);
          break;
        }
        // A local symbol's offset in its block is the link's.
        tls(symtab, layout, target, object, group, Scanned_symbol::local(object, r_sym), true, false, false);
        break;
      case Scan_group::unsupported:
        report_error(_("%s: unsupported reloc %u against local symbol"), object->name().c_str(), r_type);
        break;
    }
    if (size == 64 && toc_optimize_) {
      bool is_ordinary;
      const unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
      const unsigned int st_shndx = lsym.get_st_shndx();
      const bool absolute = st_shndx >= elf::SHN_LORESERVE && st_shndx != elf::SHN_XINDEX;
      toc_marks(object, data_shndx, reloc, r_type, is_ifunc, absolute, is_ordinary ? powerpc_object(object) : nullptr,
                shndx, static_cast<uint64_t>(lsym.get_st_value()));
    }
  }

  // A reference to a dropped section: an .opd descriptor of its code is
  // dropped with it.
  void discarded_local(Object* object, unsigned int data_shndx, unsigned int r_type, uint64_t r_offset) {
    if (size == 64 && r_type == elf::R_PPC64_ADDR64 && data_shndx != 0 &&
        data_shndx == powerpc_object(object)->opd_shndx())
      powerpc_object(object)->set_opd_discard(r_offset);
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    Rela rela(reloc);
    const Address r_offset = static_cast<Address>(rela.get_r_offset());
    const Address r_addend = static_cast<Address>(rela.get_r_addend());
    const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
    const int flags = powerpc::reloc_reference_flags(r_type, target->uses_descriptors());
    const bool fixed = gsym->value_fixed_at_link_time();
    const bool from_dynobj = gsym->is_from_dynobj();
    const bool undefined = gsym->is_undefined();
    const bool locally_resolved = !undefined && !from_dynobj && !gsym->is_preemptible();
    target_uses_descriptors_ = target->uses_descriptors();
    target->number_object(powerpc_object(object));
    // An optimised TLS sequence has lost its call of __tls_get_addr.
    const Tls_call previous = tls_call_;
    track_tls_marker(r_type);
    if ((r_type == elf::R_PPC_REL24 || r_type == elf::R_PPC_PLTREL24) &&
        std::strcmp(gsym->name(), "__tls_get_addr") == 0 && previous == Tls_call::skip)
      return;
    note_small_toc(object, r_type);
    if (size == 32 && r_type == elf::R_PPC_LOCAL24PC && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      report_bss_plt(object);
    const bool branch = powerpc::reloc_is_branch(r_type);
    bool ifunc_plt = false;
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    if (is_ifunc && ifunc_needs_plt(target, object, r_type)) {
      target->add_branch_record(powerpc_object(object), data_shndx, r_offset, r_type, r_sym, r_addend);
      target->add_plt_entry(symtab, layout, gsym);
      if (!branch) plt_reference(symtab, layout, target, object, data_shndx, r_offset, r_sym, gsym, r_type, r_addend);
      ifunc_plt = true;
    }
    const Scan_group group = powerpc::scan_group(size, r_type, true);
    switch (group) {
      case Scan_group::nothing:
        break;
      case Scan_group::toc_save: {
        if (!target->mark_toc_saved_call(symtab, powerpc_object(object), data_shndx, r_offset - 4)) break;
        bool is_ordinary = false;
        const unsigned int shndx = gsym->shndx(&is_ordinary);
        // A save in another object's code is not this call's.
        if (gsym->source() != source_object || gsym->object() != object) break;
        if (!is_ordinary)
          object->error(_("tocsave symbol %u has bad shndx %u"), r_sym, shndx);
        else
          target->add_toc_save_site(object, shndx, gsym->value() + r_addend);
        break;
      }
      case Scan_group::call:
      case Scan_group::short_branch:
        if (is_ifunc) break;
        target->add_branch_record(powerpc_object(object), data_shndx, r_offset, r_type, r_sym, r_addend);
        if (gsym->requires_plt_entry() || (!fixed && (undefined || from_dynobj || gsym->is_preemptible()))) {
          // A weak undefined call of a static program reaches nothing.
          if (undefined && gsym->is_weak_undefined() && !pic_ && !gsym->requires_plt_entry()) break;
          target->add_plt_entry(symtab, layout, gsym);
        }
        break;
      case Scan_group::pc_relative_data:
        if (gsym->requires_dynamic_relocation(flags)) {
          if (!pic_ && gsym->copy_reloc_possible()) {
            target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                   r_offset, r_addend);
          } else {
            check_non_pic(object, r_type);
            target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                                  r_offset, r_addend);
          }
        }
        break;
      case Scan_group::address:
        // A fixed-address program that names a function reached through
        // the PLT takes a stub's address as the function's, and so must
        // every module: the dynamic symbol carries it.
        if (gsym->requires_plt_entry() && !is_ifunc && !pic_ && from_dynobj && (size == 32 || target->elfv2())) {
          gsym->set_needs_dynsym_value();
          target->add_plt_entry(symtab, layout, gsym);
          plt_reference(symtab, layout, target, object, data_shndx, r_offset, r_sym, gsym, r_type, r_addend);
        }
        (void)ifunc_plt;
        // An .opd descriptor of code whose kept copy is another object's
        // (or was dropped) goes with that code. The symbol table flags a
        // symbol once any of its copies was dropped, the kept one included:
        // only an undefined one has no copy left. A symbol no object defines
        // (a script's or --defsym's) has no code to go with.
        if (size == 64 && r_type == elf::R_PPC64_ADDR64 && !target->elfv2() && data_shndx != 0 &&
            data_shndx == powerpc_object(object)->opd_shndx() &&
            ((gsym->is_undefined() && gsym->is_defined_in_discarded_section()) ||
             (gsym->source() == source_object && gsym->object() != object))) {
          powerpc_object(object)->set_opd_discard(r_offset);
          break;
        }
        if (gsym->requires_dynamic_relocation(flags) || (is_ifunc && target->uses_descriptors())) {
          const bool opd = size == 64 && data_shndx != 0 && data_shndx == powerpc_object(object)->opd_shndx();
          if (!pic_ && gsym->copy_reloc_possible()) {
            target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                   r_offset, r_addend);
            // A relocation no copy serves stays dynamic: the word is kept.
            if (size == 64 && data_shndx == powerpc_object(object)->toc_shndx())
              powerpc_object(object)->forbid_toc_optimisation(r_offset);
          } else if (r_type == word_type && ((target->uses_descriptors() && (locally_resolved || opd)) ||
                                             (!target->uses_descriptors() && locally_resolved &&
                                              !(size == 64 && gsym->visibility() == elf::STV_PROTECTED && shared_)))) {
            // An IFUNC's address is its resolver's answer, which the
            // IRELATIVE relocations beside the IPLT's give.
            auto* relocs = is_ifunc ? target->iplt_section(symtab, layout)->relocs() : target->rela_dyn_section(layout);
            relocs->append_symbolless_global_reloc(gsym, is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE,
                                                   output_section, object, data_shndx, r_offset, r_addend);
          } else {
            check_non_pic(object, r_type);
            target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                                  r_offset, r_addend);
            // The word's value is the dynamic linker's to give.
            if (size == 64 && data_shndx == powerpc_object(object)->toc_shndx())
              powerpc_object(object)->forbid_toc_optimisation(r_offset);
          }
        }
        break;
      case Scan_group::got: {
        auto* got = target->got_section(symtab, layout);
        if (fixed) {
          got->place_header_if_due(1);
          if (is_ifunc && (size == 32 || target->elfv2())) {
            // The entry holds the canonical address, the IFUNC's stub.
            plt_reference(symtab, layout, target, object, data_shndx, r_offset, r_sym, gsym, r_type, r_addend);
            got->add_symbol_plt_got_entry(gsym, got_standard);
          } else {
            got->add_symbol_got_entry(gsym, got_standard);
          }
        } else if (!gsym->has_got_offset(got_standard)) {
          unsigned int offset = got->add_constant_entry(0);
          gsym->set_got_offset(got_standard, offset);
          auto* rela_dyn = target->rela_dyn_section(layout);
          if (locally_resolved && !(target->elfv2() && gsym->visibility() == elf::STV_PROTECTED && shared_))
            rela_dyn->append_symbolless_global_reloc(gsym, is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE,
                                                     static_cast<Output_data*>(got), static_cast<Address>(offset),
                                                     Address{0});
          else
            rela_dyn->append_global_reloc(gsym, elf::R_PPC_GLOB_DAT, static_cast<Output_data*>(got),
                                          static_cast<Address>(offset), Address{0});
        }
        break;
      }
      case Scan_group::toc_relative:
        target->got_section(symtab, layout);
        break;
      case Scan_group::toc_pointer:
        toc_pointer(symtab, layout, target, object, data_shndx, output_section, r_offset);
        break;
      case Scan_group::got_general_dynamic:
      case Scan_group::got_local_dynamic:
      case Scan_group::got_tp_relative:
      case Scan_group::got_dtp_relative:
        // Asked only of a symbol whose value the link does not fix: the
        // symbol table answers it after resolution.
        tls(symtab, layout, target, object, group, Scanned_symbol::global(object, gsym), fixed,
            from_dynobj || undefined, !fixed && (from_dynobj || undefined || gsym->is_preemptible()));
        break;
      case Scan_group::unsupported:
        report_error(_("%s: unsupported reloc %u against global symbol %s"), object->name().c_str(), r_type,
                     gsym->name());
        break;
    }
    if (size == 64 && toc_optimize_) {
      bool is_ordinary = false;
      unsigned int shndx = 0;
      Powerpc_relobj<size, big_endian>* owner = nullptr;
      if (gsym->source() == source_object && gsym->object() != nullptr && !gsym->object()->is_dynamic()) {
        shndx = gsym->shndx(&is_ordinary);
        if (is_ordinary) owner = static_cast<Powerpc_relobj<size, big_endian>*>(gsym->object());
      }
      toc_marks(object, data_shndx, reloc, r_type, is_ifunc, gsym->is_absolute() || gsym->is_undefined(), owner, shndx,
                static_cast<uint64_t>(gsym->value()));
    }
  }

  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object* object, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int r_type, unsigned int,
                                           elf::Sym<size, big_endian>) {
    return may_take_function_address(object, r_type);
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object* object, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int r_type,
                                            Sized_global_symbol<size>*) {
    return may_take_function_address(object, r_type);
  }
  // An ELFv1 function's address is its descriptor's: code that takes it
  // refers to .opd, never to the code section that folding would merge.
  static bool may_take_function_address(Object* object, unsigned int r_type) {
    if (size == 64 && powerpc_object(object)->abi_bits() == 1) return false;
    return !powerpc::reloc_is_branch(r_type);
  }

 private:
  // The dynamic relocation numbers are the same in both classes: 22
  // RELATIVE, 20 GLOB_DAT, 68 DTPMOD, 73 TPREL, 78 DTPREL, 248 IRELATIVE.
  static constexpr unsigned int word_type = size == 64 ? unsigned{elf::R_PPC64_ADDR64} : unsigned{elf::R_PPC_ADDR32};

  enum class Tls_call { none, expected, skip };

  // What TOC optimisation may not touch (64-bit): .toc words whose value
  // is not final, every word of an object whose TOC access instructions it
  // cannot edit, and words that code reads other than by ld. OWNER and
  // SHNDX name the symbol's object and section when it lies in one, VALUE
  // its value there.
  void toc_marks(Object* object, unsigned int data_shndx, const unsigned char* reloc, unsigned int r_type,
                 bool is_ifunc, bool absolute_or_undefined, Powerpc_relobj<size, big_endian>* owner, unsigned int shndx,
                 uint64_t value) {
    Rela rela(reloc);
    const uint64_t r_offset = rela.get_r_offset();
    auto* ppc = powerpc_object(object);
    if (data_shndx == ppc->toc_shndx() && data_shndx != 0) {
      const bool kept = r_type != elf::R_PPC64_ADDR64 || (is_ifunc && (target_uses_descriptors_ || pic_)) ||
                        (pic_ && absolute_or_undefined);
      if (kept) ppc->forbid_toc_optimisation(r_offset);
    }
    const bool low = powerpc::is_toc_low_type(r_type);
    const bool high = powerpc::is_toc_high_type(r_type);
    uint32_t insn = 0;
    bool have_insn = false;
    if (low || high || r_type == elf::R_PPC64_TOC16_LO_DS) {
      uint64_t length = 0;
      const unsigned char* bytes = data_contents(object, data_shndx, &length);
      const uint64_t at = r_offset & ~uint64_t{3};
      if (bytes != nullptr && at < length && length - at >= 4) {
        insn = powerpc::read32<big_endian>(bytes + at);
        have_insn = true;
      }
    }
    if (have_insn &&
        ((low && !powerpc::lo_toc_insn_acceptable(insn, r_type)) || (high && (insn & 0xfc1f0000) != 0x3c020000))) {
      ppc->forbid_all_toc_optimisation();
      report_warning(_("%s: toc optimization is not supported for %#08x instruction"), object->name().c_str(), insn);
    }
    if (owner != nullptr && shndx != 0 && shndx == owner->toc_shndx() && is_toc_relative(r_type) &&
        r_type != elf::R_PPC64_TOC16_HA) {
      const uint64_t target_offset = value + static_cast<uint64_t>(rela.get_r_addend());
      if (target_offset < owner->section_size(shndx)) {
        // Only an ld of the word becomes the address computation: an lwa
        // (opcode 58 too) would then load from it no longer.
        const bool ld = r_type == elf::R_PPC64_TOC16_LO_DS && have_insn && (insn >> 26) == 58 && (insn & 3) == 0;
        if (!ld) owner->forbid_toc_optimisation(target_offset);
      }
    }
  }

  static bool is_toc_relative(unsigned int r_type) {
    return powerpc::scan_group(size, r_type, false) == Scan_group::toc_relative;
  }

  // The data section's bytes, read once per relocation section.
  const unsigned char* data_contents(Object* object, unsigned int data_shndx, uint64_t* length) {
    if (contents_shndx_ != data_shndx) {
      contents_ = object->section_contents(data_shndx, &contents_length_, true);
      contents_shndx_ = data_shndx;
    }
    *length = contents_length_;
    return contents_;
  }

  // The markers of the general- and local-dynamic calls: in an executable
  // the sequence is optimised and its call of __tls_get_addr reserves
  // nothing.
  void track_tls_marker(unsigned int r_type) {
    tls_call_ = Tls_call::none;
    const bool marker = size == 64 ? r_type == elf::R_PPC64_TLSGD || r_type == elf::R_PPC64_TLSLD
                                   : r_type == elf::R_PPC_TLSGD || r_type == elf::R_PPC_TLSLD;
    if (marker) tls_call_ = shared_ ? Tls_call::expected : Tls_call::skip;
  }

  bool ifunc_needs_plt(Target* target, Object* object, unsigned int r_type) {
    bool unsupported;
    bool needed = powerpc::ifunc_reloc_needs_plt(size, target->elfv2(), pic_, r_type, &unsupported);
    if (unsupported) report_error(_("%s: unsupported reloc %u for IFUNC symbol"), object->name().c_str(), r_type);
    return needed;
  }

  // What a reference other than a call through SYMBOL's PLT entry is
  // given: the canonical address, an ELFv2 global entry stub or on 32-bit
  // the plt-call stub that the relaxation passes make from the record.
  void plt_reference(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                     unsigned int data_shndx, Address r_offset, unsigned int r_sym, Global_symbol* gsym,
                     unsigned int r_type, Address addend) {
    if (size == 32)
      target->add_branch_record(powerpc_object(object), data_shndx, r_offset, r_type, r_sym, addend);
    else if (target->elfv2())
      target->add_global_entry_stub(symtab, layout, gsym);
  }

  // Code of the old PLT model is refused once per object, however many
  // of its relocations show it.
  static void report_bss_plt(Object* object) {
    if (powerpc_object(object)->note_bss_plt_code())
      report_error(_("%s: unsupported -mbss-plt code"), object->name().c_str());
  }

  static Powerpc_relobj<size, big_endian>* powerpc_object(Object* object) {
    return static_cast<Powerpc_relobj<size, big_endian>*>(object);
  }

  // The 16-bit TOC offsets of an object decide where its .toc goes in the
  // TOC sort.
  static void note_small_toc(Object* object, unsigned int r_type) {
    switch (r_type) {
      case elf::R_PPC_GOT16:
      case elf::R_PPC64_TOC16:
      case elf::R_PPC64_GOT16_DS:
      case elf::R_PPC64_TOC16_DS:
      case elf::R_PPC_GOT_TLSGD16:
      case elf::R_PPC_GOT_TLSLD16:
      case elf::R_PPC_GOT_TPREL16:
      case elf::R_PPC_GOT_DTPREL16:
        powerpc_object(object)->set_uses_small_toc_relocs();
        break;
      default:
        break;
    }
  }

  // A TOC pointer word (a descriptor's second word): in position-independent
  // output it moves with the load address, relative to the GOT's output
  // section. A discarded descriptor's word needs nothing.
  void toc_pointer(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                   unsigned int data_shndx, Output_section* output_section, Address r_offset) {
    auto* got = target->got_section(symtab, layout);
    if (!pic_ || got->output_section() == nullptr) return;
    if (size == 64 && data_shndx != 0 && data_shndx == powerpc_object(object)->opd_shndx() && r_offset >= 8 &&
        powerpc_object(object)->get_opd_discard(r_offset - 8))
      return;
    using Record = typename Target::Reloc_section::Record;
    target->rela_dyn_section(layout)->append_reloc(
        output_section, Record(got->output_section(), elf::R_PPC64_RELATIVE, object, data_shndx, r_offset,
                               static_cast<Address>(powerpc::toc_bias), true));
  }

  // The TLS arms of the local and the global scan, for SYMBOL. FIXED: its
  // offset in its block is the link's; EXTERNAL: another module defines it,
  // or none does yet; DYNAMIC_OFFSET: its offset is the dynamic linker's to
  // give, as another module's definition may take it.
  // A shared object keeps the general- and local-dynamic sequences; an
  // executable's sequences of a symbol it does not define become
  // initial-exec ones.
  void tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object, Scan_group group,
           const Scanned_symbol& symbol, bool fixed, bool external, bool dynamic_offset) {
    switch (group) {
      case Scan_group::got_general_dynamic:
        if (shared_) {
          auto* got = target->got_section(symtab, layout);
          got->place_header_if_due(2);
          symbol.add_tls_got_pair_with_dynreloc(got, got_tls_pair, target->rela_dyn_section(layout),
                                                elf::R_PPC_DTPMOD32, elf::R_PPC_DTPREL32);
        } else if (!fixed) {
          initial_exec(symtab, layout, target, symbol, external);
        }
        return;
      case Scan_group::got_local_dynamic:
        if (shared_) target->tlsld_got_offset(symtab, layout, object);
        return;
      case Scan_group::got_tp_relative:
        if (!fixed || shared_) initial_exec(symtab, layout, target, symbol, external);
        return;
      case Scan_group::got_dtp_relative: {
        auto* got = target->got_section(symtab, layout);
        got->place_header_if_due(1);
        if (dynamic_offset)
          symbol.add_got_entry_with_dynreloc(got, got_dtp_offset, target->rela_dyn_section(layout),
                                             elf::R_PPC_DTPREL32);
        else
          symbol.add_tls_got_entry(got, got_dtp_offset);
        return;
      }
      default:
        internal_unreachable();
    }
  }

  // SYMBOL's thread-pointer offset in a GOT word: the dynamic linker's
  // to fill with the symbol (EXTERNAL) or without it.
  void initial_exec(Global_symbol_table* symtab, Output_layout* layout, Target* target, const Scanned_symbol& symbol,
                    bool external) {
    if (symbol.has_got_offset(got_tp_offset)) return;
    auto* got = target->got_section(symtab, layout);
    auto* rela_dyn = target->rela_dyn_section(layout);
    if (external) {
      got->place_header_if_due(1);
      symbol.add_got_entry_with_dynreloc(got, got_tp_offset, rela_dyn, elf::R_PPC_TPREL32);
      return;
    }
    unsigned int offset = got->add_constant_entry(0);
    symbol.set_got_offset(got_tp_offset, offset);
    symbol.append_symbolless_reloc(rela_dyn, elf::R_PPC_TPREL32, static_cast<Output_data*>(got),
                                   static_cast<Address>(offset));
  }

  // Position-independent output may carry only the dynamic relocations the
  // dynamic loader applies; said once per relocation section.
  void check_non_pic(Object* object, unsigned int r_type) {
    if (r_type == 0) internal_unreachable();
    if (powerpc::dynamic_reloc_accepted(size, r_type) || non_pic_reported_) return;
    if (!pic_) internal_unreachable();
    object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
    non_pic_reported_ = true;
  }

  const bool shared_ = reloc_settings().shared;
  const bool pic_ = reloc_settings().shared || reloc_settings().pie;
  bool non_pic_reported_ = false;
  Tls_call tls_call_ = Tls_call::none;
  const bool toc_optimize_ = powerpc_settings().toc_optimize;
  bool target_uses_descriptors_ = false;
  unsigned int contents_shndx_ = 0;
  const unsigned char* contents_ = nullptr;
  uint64_t contents_length_ = 0;
};

}  // namespace

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::scan_relocs(const Scan_request<size, big_endian>& request) {
  if (request.sh_type == elf::SHT_REL) {
    report_error(_("%s: unsupported REL reloc section"), request.object->name().c_str());
    return;
  }
  settle_localentry0_calls(request.symtab);
  Scan_powerpc<size, big_endian> scan;
  quarry::scan_relocs<size, big_endian, elf::SHT_RELA>(request, this, &scan);
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::gc_process_relocs(const Scan_request<size, big_endian>& request) {
  if (request.sh_type == elf::SHT_REL) {
    report_error(_("%s: unsupported REL reloc section"), request.object->name().c_str());
    return;
  }
  if (powerpc::gc_take_descriptor_section(
          request.symtab, static_cast<Powerpc_relobj<size, big_endian>*>(request.object), request.data_shndx))
    return;
  Scan_powerpc<size, big_endian> scan;
  quarry::gc_process_relocs<size, big_endian, elf::SHT_RELA>(request, this, &scan);
}

template void Target_powerpc<32, false>::scan_relocs(const Scan_request<32, false>&);
template void Target_powerpc<32, true>::scan_relocs(const Scan_request<32, true>&);
template void Target_powerpc<64, false>::scan_relocs(const Scan_request<64, false>&);
template void Target_powerpc<64, true>::scan_relocs(const Scan_request<64, true>&);
template void Target_powerpc<32, false>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_powerpc<32, true>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_powerpc<64, false>::gc_process_relocs(const Scan_request<64, false>&);
template void Target_powerpc<64, true>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
