// The TILE-Gx relocation scan: the target's scan_relocs runs the generic
// loop with the per-relocation steps below, which reserve what each
// relocation needs in the output (GOT entries of each kind, PLT entries,
// dynamic and copy relocations, IRELATIVE entries, the static-TLS mark)
// before any address is known. The TLS choice is the one the application
// makes (optimize_tls_reloc): what is reserved here is what it finds.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/scan-rules.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "linker/targets/tilegx/reloc-types-tilegx.h"
#include "linker/targets/tilegx/target-tilegx.h"
#include "linker/targets/rela-scan.h"

namespace quarry {

namespace {

using namespace elf;
using tilegx::got_module_and_offset;
using tilegx::got_plain;
using tilegx::got_tp_offset;

// What a relocation type asks of the scan.
enum class Scan_group {
  ignored,
  absolute,
  dest_imm8,  // absolute, but only against a global symbol
  pcrel,
  call,
  got,
  tls_gd,
  tls_le,
  tls_ie,
  tls_call,
  tls_code,  // the adds and the load: their bundles are only rewritten
  unexpected,
  unsupported,
};

Scan_group scan_group(unsigned int type) {
  using tilegx::Reloc_family;
  switch (tilegx::reloc_family(type)) {
    case Reloc_family::none:
      return Scan_group::ignored;
    case Reloc_family::data_absolute:
    case Reloc_family::imm16_absolute:
      return Scan_group::absolute;
    case Reloc_family::dest_imm8:
      return Scan_group::dest_imm8;
    case Reloc_family::data_pcrel:
    case Reloc_family::branch:
      return Scan_group::pcrel;
    case Reloc_family::jump:
      return Scan_group::call;
    case Reloc_family::imm16_pcrel:
      return (tilegx::reference_flags(type) & tilegx::ref_call) != 0 ? Scan_group::call : Scan_group::pcrel;
    case Reloc_family::imm16_got:
      return Scan_group::got;
    case Reloc_family::dynamic:
      return Scan_group::unexpected;
    case Reloc_family::unsupported:
      return Scan_group::unsupported;
    case Reloc_family::tls:
      break;
  }
  if (type == R_TILEGX_TLS_GD_CALL) return Scan_group::tls_call;
  if (type > R_TILEGX_TLS_GD_CALL) return Scan_group::tls_code;
  if ((type >= R_TILEGX_IMM16_X0_HW0_TLS_LE && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_LE)) return Scan_group::tls_le;
  if (type == R_TILEGX_IMM16_X0_HW0_TLS_GD || type == R_TILEGX_IMM16_X1_HW0_TLS_GD ||
      (type >= R_TILEGX_IMM16_X0_HW0_LAST_TLS_GD && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_GD))
    return Scan_group::tls_gd;
  return Scan_group::tls_ie;
}

template <int size, bool big_endian>
class Scan_tilegx {
 public:
  using Object = Sized_relobj_file<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;
  using Target = Target_tilegx<size, big_endian>;

  // The dynamic TLS types of the instance's word.
  static constexpr unsigned int dtpmod = size == 64 ? R_TILEGX_TLS_DTPMOD64 : R_TILEGX_TLS_DTPMOD32;
  static constexpr unsigned int dtpoff = size == 64 ? R_TILEGX_TLS_DTPOFF64 : R_TILEGX_TLS_DTPOFF32;
  static constexpr unsigned int tpoff = size == 64 ? R_TILEGX_TLS_TPOFF64 : R_TILEGX_TLS_TPOFF32;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<size, big_endian> lsym) {
    const auto [r_offset, r_addend, options, shared, pic, is_ifunc] = start_local_rela_scan<size, big_endian>(
        tilegx::ifunc_plt_rule, symtab, layout, target, object, reloc, r_type, r_sym, lsym);
    const bool section_symbol = st_type(lsym.get_st_info()) == STT_SECTION;

    switch (scan_group(r_type)) {
      case Scan_group::ignored:
      case Scan_group::pcrel:
      case Scan_group::call:
      case Scan_group::tls_code:
        break;

      case Scan_group::absolute:
        if (!pic) break;
        if (r_type == R_TILEGX_64 || r_type == R_TILEGX_32) {
          // The place moves with the load address.
          target->rela_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_TILEGX_RELATIVE,
                                                                        static_cast<Output_data*>(output_section),
                                                                        data_shndx, r_offset, r_addend, is_ifunc);
          break;
        }
        check_non_pic(object, r_type);
        if (!section_symbol) {
          target->rela_dyn_section(layout)->append_local_reloc(
              object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
          break;
        }
        // A section symbol stands for its section's start: the relocation
        // names the output section.
        if (lsym.get_st_value() != 0) {
          object->error(_("section symbol %u has nonzero value"), r_sym);
          break;
        }
        if (unsigned int shndx; local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol))
          target->rela_dyn_section(layout)->append_local_section_reloc(
              object, shndx, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
        break;

      case Scan_group::got: {
        auto* got = target->got_section(symtab, layout);
        const bool added = is_ifunc ? got->add_local_plt_got_entry(object, r_sym, got_plain)
                                    : got->add_local_got_entry(object, r_sym, got_plain);
        if (added && pic)
          target->rela_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, R_TILEGX_RELATIVE, static_cast<Output_data*>(got),
              static_cast<Address>(object->local_got_offset(r_sym, got_plain, 0)), Address{0}, is_ifunc);
        break;
      }

      case Scan_group::tls_gd: {
        const Tls_relaxation_kind kind = target->optimize_tls_reloc(!options.shared, r_type);
        if (kind == tls_no_relaxation) {
          // The module word is the dynamic linker's; the offset word is the
          // symbol's place in the block, known now.
          add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_module_and_offset,
                                 &Target::rela_dyn_section, dtpmod);
        } else if (kind == tls_to_initial_exec) {
          add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, tpoff,
                              Scanned_symbol::local(object, r_sym));
        }
        break;
      }

      case Scan_group::tls_le:
        layout->set_static_tls_used();
        if (!options.shared) break;
        // A section symbol names no offset of its own in the block.
        if (section_symbol) {
          report_unsupported_local_reloc(object, r_type);
          break;
        }
        target->rela_dyn_section(layout)->append_symbolless_local_reloc_in(
            object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset);
        break;

      case Scan_group::tls_ie:
      case Scan_group::tls_call:
        shared_tls(scan_group(r_type), symtab, layout, target, target->optimize_tls_reloc(!options.shared, r_type),
                   Scanned_symbol::local(object, r_sym));
        break;

      case Scan_group::unexpected:
        report_unexpected_reloc(object, r_type);
        break;

      case Scan_group::dest_imm8:
      case Scan_group::unsupported:
        report_unsupported_local_reloc(object, r_type);
        break;
    }
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    if (!target->has_got() && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      target->got_section(symtab, layout);
    // An IFUNC is reached through a PLT entry, even where it is defined.
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    if (is_ifunc && ifunc_reloc_needs_plt(tilegx::ifunc_plt_rule, object, r_type) && !gsym->has_plt_offset())
      target->make_plt_entry(symtab, layout, gsym);

    const auto [r_offset, r_addend, options, shared, pic] = read_rela_for_scan<size, big_endian>(reloc);
    const int flags = tilegx::reference_flags(r_type);

    switch (scan_group(r_type)) {
      case Scan_group::ignored:
      case Scan_group::tls_code:
        break;

      case Scan_group::absolute:
      case Scan_group::dest_imm8: {
        // A function the output only has a PLT entry for: its address is
        // the entry's, and in an executable the shared objects must agree
        // on it (its .dynsym value).
        if (gsym->requires_plt_entry()) {
          target->make_plt_entry(symtab, layout, gsym);
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        if (!gsym->requires_dynamic_relocation(flags)) break;
        if (!shared && !options.pie && may_copy(gsym)) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, r_addend);
          break;
        }
        const unsigned int pointer_type = size == 64 ? R_TILEGX_64 : R_TILEGX_32;
        if (r_type == pointer_type && tilegx::is_local_ifunc(gsym)) {
          target->rela_irelative_section(layout)->append_symbolless_global_reloc(
              gsym, R_TILEGX_IRELATIVE, output_section, object, data_shndx, r_offset, r_addend);
          break;
        }
        if ((r_type == R_TILEGX_64 || r_type == R_TILEGX_32) && tilegx::resolves_locally(gsym)) {
          target->rela_dyn_section(layout)->append_relative_global_reloc(gsym, R_TILEGX_RELATIVE, output_section,
                                                                         object, data_shndx, r_offset, r_addend);
          break;
        }
        check_non_pic(object, r_type);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                              r_offset, r_addend);
        break;
      }

      case Scan_group::pcrel:
        if (gsym->requires_plt_entry()) target->make_plt_entry(symtab, layout, gsym);
        if (!gsym->requires_dynamic_relocation(flags)) break;
        // A position-independent executable may copy: the copy's address is
        // its own, at a fixed distance from the code.
        if (!shared && !options.relocatable && may_copy(gsym)) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, r_addend);
          break;
        }
        check_non_pic(object, r_type);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                              r_offset, r_addend);
        break;

      case Scan_group::call:
        // A call that reaches its definition directly needs no entry.
        if (gsym->value_fixed_at_link_time() || (defined_here(gsym) && !gsym->is_preemptible())) break;
        target->make_plt_entry(symtab, layout, gsym);
        break;

      case Scan_group::got: {
        auto* got = target->got_section(symtab, layout);
        if (gsym->value_fixed_at_link_time()) {
          if (is_ifunc)
            got->add_symbol_plt_got_entry(gsym, got_plain);
          else
            got->add_symbol_got_entry(gsym, got_plain);
          break;
        }
        if (!defined_here(gsym) || gsym->is_preemptible() || (shared && gsym->visibility() == STV_PROTECTED) ||
            (is_ifunc && pic)) {
          got->add_symbol_got_entry_with_dynreloc(gsym, got_plain, target->rela_dyn_section(layout), R_TILEGX_GLOB_DAT);
          break;
        }
        if (is_ifunc && gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        const bool added =
            is_ifunc ? got->add_symbol_plt_got_entry(gsym, got_plain) : got->add_symbol_got_entry(gsym, got_plain);
        if (added)
          target->rela_dyn_section(layout)->append_relative_global_reloc(
              gsym, R_TILEGX_RELATIVE, static_cast<Output_data*>(got),
              static_cast<Address>(gsym->got_offset(got_plain)), Address{0}, is_ifunc);
        break;
      }

      case Scan_group::tls_gd: {
        const Tls_relaxation_kind kind = target->optimize_tls_reloc(gsym->value_fixed_at_link_time(), r_type);
        if (kind == tls_no_relaxation)
          target->got_section(symtab, layout)
              ->add_symbol_got_pair_with_dynreloc(gsym, got_module_and_offset, target->rela_dyn_section(layout), dtpmod,
                                                  dtpoff);
        else if (kind == tls_to_initial_exec)
          add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, tpoff,
                              Scanned_symbol::global(object, gsym));
        break;
      }

      case Scan_group::tls_le:
        layout->set_static_tls_used();
        if (shared)
          target->rela_dyn_section(layout)->append_symbolless_global_reloc(gsym, r_type, output_section, object,
                                                                           data_shndx, r_offset, 0);
        break;

      case Scan_group::tls_ie:
      case Scan_group::tls_call:
        shared_tls(scan_group(r_type), symtab, layout, target,
                   target->optimize_tls_reloc(gsym->value_fixed_at_link_time(), r_type),
                   Scanned_symbol::global(object, gsym));
        break;

      case Scan_group::unexpected:
        report_unexpected_reloc(object, r_type);
        break;

      case Scan_group::unsupported:
        report_error(_("%s: unsupported reloc %u against global symbol %s"), object->name().c_str(), r_type,
                     name_for_messages(gsym).c_str());
        break;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int r_type, unsigned int,
                                           elf::Sym<size, big_endian> lsym) {
    if (st_type(lsym.get_st_info()) == STT_OBJECT) return false;
    return tilegx::type_may_take_address(r_type);
  }

  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int r_type,
                                            Sized_global_symbol<size>* gsym) {
    bool is_ordinary;
    gsym->shndx(&is_ordinary);
    if (gsym->type() != STT_FUNC || !is_ordinary) return false;
    if (std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) return false;
    // A shared object's users may compare the addresses of its functions
    // that no other object can preempt.
    if (reloc_settings().shared && gsym->visibility() != STV_DEFAULT) return true;
    return tilegx::type_may_take_address(r_type);
  }

 private:
  // Defined in this link: by an ordinary object (a common symbol is not
  // placed yet) or by the linker.
  static bool defined_here(const Sized_global_symbol<size>* gsym) {
    return gsym->is_defined() && !gsym->is_from_dynobj();
  }

  // A shared object's variable that the executable may copy.
  static bool may_copy(const Sized_global_symbol<size>* gsym) {
    return reloc_settings().copyreloc && gsym->is_from_dynobj() && gsym->is_defined() && gsym->type() != STT_FUNC &&
           gsym->type() != STT_GNU_IFUNC;
  }

  // The TLS arms the local and the global scan share, for SYMBOL accessed
  // with relaxation KIND: the initial-exec entry and the call's PLT entry.
  void shared_tls(Scan_group group, Global_symbol_table* symtab, Output_layout* layout, Target* target,
                  Tls_relaxation_kind kind, const Scanned_symbol& symbol) {
    if (group == Scan_group::tls_ie) {
      layout->set_static_tls_used();
      if (kind == tls_no_relaxation)
        add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, tpoff, symbol);
    } else if (kind == tls_no_relaxation) {
      target->make_tls_get_addr_plt_entry(symtab, layout);
    }
  }

  // Only some relocations of code can be carried to run time: the others
  // were not compiled for an output that moves. Said once per section,
  // however many relocations.
  void check_non_pic(Object* object, unsigned int r_type) {
    internal_assert(r_type != R_TILEGX_NONE);
    if ((r_type >= R_TILEGX_64 && r_type <= R_TILEGX_8) || (r_type >= R_TILEGX_COPY && r_type <= R_TILEGX_JUMPOFF_X1) ||
        (r_type >= R_TILEGX_IMM16_X0_HW0 && r_type <= R_TILEGX_IMM16_X1_HW2_LAST_PCREL) ||
        (r_type >= R_TILEGX_TLS_DTPMOD64 && r_type <= R_TILEGX_TLS_TPOFF64))
      return;
    if (non_pic_reported_) return;
    non_pic_reported_ = true;
    object->error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"), r_type);
  }

  bool non_pic_reported_ = false;
};

}  // namespace

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::scan_relocs(const Scan_request<size, big_endian>& request) {
  scan_relocs_of_type<size, big_endian, elf::SHT_RELA>(request, this, [] { return Scan_tilegx<size, big_endian>(); });
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::gc_process_relocs(const Scan_request<size, big_endian>& request) {
  // The reference scan passes over REL sections; the relocation scan
  // reports them.
  gc_process_relocs_of_type<size, big_endian, elf::SHT_RELA>(request, this,
                                                             [] { return Scan_tilegx<size, big_endian>(); });
}

template void Target_tilegx<32, false>::scan_relocs(const Scan_request<32, false>&);
template void Target_tilegx<32, true>::scan_relocs(const Scan_request<32, true>&);
template void Target_tilegx<64, false>::scan_relocs(const Scan_request<64, false>&);
template void Target_tilegx<64, true>::scan_relocs(const Scan_request<64, true>&);
template void Target_tilegx<32, false>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_tilegx<32, true>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_tilegx<64, false>::gc_process_relocs(const Scan_request<64, false>&);
template void Target_tilegx<64, true>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
