// The AArch64 relocation scan: the target's scan_relocs runs the generic
// loop with the per-relocation steps below, which ask reloc-values-aarch64.cc what
// each relocation needs reserved and carry the answer out. AArch64
// relocations are always RELA; the ILP32 instances look their P32 numbers
// up in a table of their own and link only what needs no dynamic
// relocation.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/reloc-values-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"

namespace quarry {

namespace {

using aarch64::Output_facts;
using aarch64::Symbol_facts;

template <int size, bool big_endian>
class Scan_aarch64 {
 public:
  using Object = Sized_relobj_file<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target_aarch64<size, big_endian>* target,
             Object* object, unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc,
             unsigned int r_type, unsigned int r_sym, elf::Sym<size, big_endian> lsym) {
    const AArch64_reloc_descriptor* row = row_of(object, r_type);
    if (size == 32 && row == nullptr) return;
    bool is_ifunc = elf::st_type(lsym.get_st_info()) == elf::STT_GNU_IFUNC;
    uint32_t actions = aarch64::scan_local_reloc(row != nullptr ? row->code : r_type, row, is_ifunc, output_);
    if (actions == aarch64::scan_nothing) return;
    if (!ilp32_can_reserve(actions, object, row)) return;
    report_errors(actions, object, r_type, row);
    // Index 0 is no symbol: there is nothing for a GOT entry or a dynamic
    // relocation to refer to.
    if (r_sym == 0) {
      object->error(_("relocation %u that needs a symbol refers to symbol index 0"), r_type);
      return;
    }
    // A local IFUNC is called through an IRELATIVE PLT entry of its own.
    if ((actions & aarch64::scan_plt_entry) && !object->local_has_plt_offset(r_sym)) {
      auto* plt = target->create_plt_section(symtab, layout);
      object->set_local_plt_offset(r_sym, plt->add_local_irelative_entry(symtab, layout, object, r_sym));
    }
    if (actions & (aarch64::scan_got_plain | aarch64::scan_got_relative)) {
      auto* got = target->got_section(symtab, layout);
      bool added = is_ifunc ? got->add_local_plt_got_entry(object, r_sym, got_plain)
                            : got->add_local_got_entry(object, r_sym, got_plain);
      // Position-independent output moves the entry's address with the
      // load base.
      if (added && (actions & aarch64::scan_got_relative))
        target->rela_dyn_section(layout)->append_relative_local_reloc(
            object, r_sym, elf::R_AARCH64_RELATIVE, static_cast<Output_data*>(got),
            static_cast<Address>(object->local_got_offset(r_sym, got_plain, 0)), Address{0}, is_ifunc);
    }
    Rela rela(reloc);
    if (actions & aarch64::scan_dyn_relative)
      target->rela_dyn_section(layout)->append_relative_local_reloc(
          object, r_sym, elf::R_AARCH64_RELATIVE, static_cast<Output_data*>(output_section), data_shndx,
          static_cast<Address>(rela.get_r_offset()), static_cast<Address>(rela.get_r_addend()), is_ifunc);
    if (actions & aarch64::scan_got_tls_pair)
      add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_module_and_offset,
                             &Target_aarch64<size, big_endian>::rela_dyn_section, elf::R_AARCH64_TLS_DTPMOD64);
    if (actions & aarch64::scan_got_module_index) target->got_mod_index_entry(symtab, layout, object);
    if (actions & aarch64::scan_got_tp_offset)
      target->got_section(symtab, layout)
          ->add_local_got_entry_with_dynreloc(object, r_sym, got_tp_offset, target->rela_dyn_section(layout),
                                              elf::R_AARCH64_TLS_TPREL64);
    // A local descriptor names no symbol: its relocation is the target's
    // own record, whose addend becomes the symbol's TLS offset.
    if ((actions & aarch64::scan_tlsdesc_pair) && !object->do_local_got_offset_exists(r_sym, got_descriptor, 0)) {
      target->reserve_tlsdesc_slots(symtab, layout);
      auto* pairs = target->gotplt_tlsdesc_got();
      if (pairs == nullptr) internal_unreachable();
      unsigned int offset = pairs->add_constant_got_pair(0, 0);
      object->do_set_local_got_offset(r_sym, got_descriptor, offset, 0);
      unsigned int index = target->add_deferred_tlsdesc(object, r_sym);
      target->plt_table()->rela_tlsdesc(layout)->append_target_specific_reloc(
          elf::R_AARCH64_TLSDESC, reinterpret_cast<void*>(static_cast<uintptr_t>(index)), pairs,
          static_cast<Address>(offset), 0);
    }
    if (actions & aarch64::scan_got_tp_offset_static) {
      auto* got = target->got_section(symtab, layout);
      if (!object->do_local_got_offset_exists(r_sym, got_tp_offset, 0) && addend_is_zero(object, r_type, reloc)) {
        got->add_local_got_entry(object, r_sym, got_tp_offset);
        got->add_static_local_fixup(object->local_got_offset(r_sym, got_tp_offset, 0), elf::R_AARCH64_TLS_TPREL64,
                                    object, r_sym);
      }
    }
    reserve_the_rest(actions, layout);
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target_aarch64<size, big_endian>* target,
              Object* object, unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc,
              unsigned int r_type, Sized_global_symbol<size>* gsym) {
    const AArch64_reloc_descriptor* row = row_of(object, r_type);
    if (row == nullptr) return;
    Symbol_facts facts = aarch64::global_symbol_facts(gsym, row->reference_kinds);
    uint32_t actions = aarch64::scan_global_reloc(row, facts, output_);
    if (actions == aarch64::scan_nothing) return;
    if (!ilp32_can_reserve(actions, object, row)) return;
    report_errors(actions, object, r_type, row);
    if (actions & aarch64::scan_plt_entry) target->create_plt_entry(symtab, layout, gsym);
    // An IFUNC's entry holds its PLT address; the PLT reservation above
    // comes first.
    // An executable's reference fixes a shared object's function at its
    // PLT entry, and the shared objects must agree on that address.
    if (actions & aarch64::scan_needs_dynsym_value) gsym->set_needs_dynsym_value();
    if (actions & (aarch64::scan_got_plain | aarch64::scan_got_relative)) {
      auto* got = target->got_section(symtab, layout);
      bool added =
          facts.is_ifunc ? got->add_symbol_plt_got_entry(gsym, got_plain) : got->add_symbol_got_entry(gsym, got_plain);
      if (added && (actions & aarch64::scan_got_relative))
        target->rela_dyn_section(layout)->append_relative_global_reloc(
            gsym, elf::R_AARCH64_RELATIVE, static_cast<Output_data*>(got),
            static_cast<Address>(gsym->got_offset(got_plain)), Address{0}, facts.is_ifunc);
    }
    if (actions & aarch64::scan_got_glob_dat)
      target->got_section(symtab, layout)
          ->add_symbol_got_entry_with_dynreloc(gsym, got_plain, target->rela_dyn_section(layout),
                                               elf::R_AARCH64_GLOB_DAT);
    Rela rela(reloc);
    const Address r_offset = static_cast<Address>(rela.get_r_offset());
    const Address r_addend = static_cast<Address>(rela.get_r_addend());
    // A copy of the shared object's variable lets the code address it
    // directly; relocations that no copy serves wait for the end of the
    // scan.
    if (actions & aarch64::scan_copy_reloc)
      target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type, r_offset,
                                             r_addend);
    if (actions & aarch64::scan_dyn_relative)
      target->rela_dyn_section(layout)->append_relative_global_reloc(
          gsym, elf::R_AARCH64_RELATIVE, output_section, object, data_shndx, r_offset, r_addend, facts.is_ifunc);
    if (actions & aarch64::scan_dyn_symbolic)
      target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx, r_offset,
                                                            r_addend);
    if (actions & aarch64::scan_got_tls_pair)
      target->got_section(symtab, layout)
          ->add_symbol_got_pair_with_dynreloc(gsym, got_module_and_offset, target->rela_dyn_section(layout),
                                              elf::R_AARCH64_TLS_DTPMOD64, elf::R_AARCH64_TLS_DTPREL64);
    if (actions & aarch64::scan_got_module_index) target->got_mod_index_entry(symtab, layout, object);
    if (actions & aarch64::scan_got_tp_offset)
      target->got_section(symtab, layout)
          ->add_symbol_got_entry_with_dynreloc(gsym, got_tp_offset, target->rela_dyn_section(layout),
                                               elf::R_AARCH64_TLS_TPREL64);
    if (actions & aarch64::scan_tlsdesc_pair) {
      target->reserve_tlsdesc_slots(symtab, layout);
      auto* pairs = target->gotplt_tlsdesc_got();
      if (pairs == nullptr) internal_unreachable();
      pairs->add_symbol_got_pair_with_dynreloc(gsym, got_descriptor, target->plt_table()->rela_tlsdesc(layout),
                                               elf::R_AARCH64_TLSDESC, 0);
    }
    if (actions & aarch64::scan_got_tp_offset_static) {
      auto* got = target->got_section(symtab, layout);
      if (!gsym->has_got_offset(got_tp_offset) && addend_is_zero(object, r_type, reloc)) {
        got->add_symbol_got_entry(gsym, got_tp_offset);
        got->add_static_global_fixup(gsym->got_offset(got_tp_offset), elf::R_AARCH64_TLS_TPREL64, gsym);
      }
    }
    reserve_the_rest(actions, layout);
  }

  // Safe folding asks these; the answers follow the ABI's address forms.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target_aarch64<size, big_endian>*,
                                           Object*, unsigned int, Output_section*, const unsigned char*,
                                           unsigned int r_type, unsigned int, elf::Sym<size, big_endian> lsym) {
    return aarch64::local_reloc_may_be_function_pointer(computed_as(r_type), elf::st_type(lsym.get_st_info()),
                                                        output_.shared);
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target_aarch64<size, big_endian>*,
                                            Object*, unsigned int, Output_section*, const unsigned char*,
                                            unsigned int r_type, Sized_global_symbol<size>* gsym) {
    bool is_ordinary;
    gsym->shndx(&is_ordinary);
    return aarch64::global_reloc_may_be_function_pointer(computed_as(r_type), gsym->type(), is_ordinary,
                                                         gsym->visibility(), output_.shared);
  }

 private:
  // The row of R_TYPE. ILP32 objects number their relocations apart; a code
  // without a P32 row is reported here, an ELF64 one by the lookup.
  static const AArch64_reloc_descriptor* row_of(Object* object, unsigned int r_type) {
    if (size == 64) return aarch64_reloc_descriptors->find_descriptor(r_type);
    const AArch64_reloc_descriptor* row = find_p32_descriptor(r_type);
    if (row == nullptr) object->error(_("unsupported ILP32 reloc %u"), r_type);
    return row;
  }

  // The ELF64 code whose computation R_TYPE has (itself in ELF64).
  static unsigned int computed_as(unsigned int r_type) {
    if (size == 64) return r_type;
    const AArch64_reloc_descriptor* row = find_p32_descriptor(r_type);
    return row != nullptr ? row->code : r_type;
  }

  // ILP32 output is linked without PLT entries, copies or dynamic
  // relocations, whose P32 forms nothing here writes: a relocation that
  // needs one is refused by name instead of being linked wrong.
  static bool ilp32_can_reserve(uint32_t actions, Object* object, const AArch64_reloc_descriptor* row) {
    if (size == 64) return true;
    constexpr uint32_t linked_alone = aarch64::scan_got_plain | aarch64::scan_static_tls |
                                      aarch64::scan_error_local_unsupported | aarch64::scan_error_pic |
                                      aarch64::scan_error_tlsle_local | aarch64::scan_error_tlsle_global |
                                      aarch64::scan_error_global_unsupported | aarch64::scan_error_tls_ifunc;
    if ((actions & ~linked_alone) == 0) return true;
    object->error(_("%s needs a PLT entry or a dynamic relocation, which ILP32 output does not "
                    "support"),
                  row->name);
    return false;
  }

  void report_errors(uint32_t actions, Object* object, unsigned int r_type, const AArch64_reloc_descriptor* row) {
    if (actions & aarch64::scan_error_local_unsupported)
      object->error(_("unsupported reloc %u against local symbol"), r_type);
    if (actions & aarch64::scan_error_pic) object->error(_("unsupported reloc %u in pos independent link."), r_type);
    if (actions & aarch64::scan_error_tlsle_local)
      object->error(_("unsupported TLSLE reloc %u in shared code."), r_type);
    if (actions & aarch64::scan_error_tlsle_global)
      object->error(_("unsupported TLSLE reloc type %u in shared objects."), r_type);
    // The relocation is named: the object's name already leads the line.
    if (actions & aarch64::scan_error_global_unsupported)
      object->error(_("%s: unsupported reloc type in global scan"),
                    size == 32 ? (std::string(_("reloc ")) + row->name).c_str()
                               : aarch64_reloc_descriptors->reloc_name_in_error_message(r_type).c_str());
    if ((actions & aarch64::scan_error_tls_ifunc) && row != nullptr)
      object->error(_("unsupported TLS reloc %s for IFUNC symbol"), row->name);
    // ABS64 and ABS32 have dynamic forms; anything narrower was not
    // compiled for position-independent output. Said once per section.
    if ((actions & aarch64::scan_check_non_pic) && row != nullptr && row->code != elf::R_AARCH64_ABS64 &&
        row->code != elf::R_AARCH64_ABS32 && !non_pic_reported_) {
      object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
      non_pic_reported_ = true;
    }
  }

  // A static link fills an initial-exec GOT word once per symbol, without
  // the addend a dynamic TPREL64 relocation would carry, so an access with
  // an addend cannot share it.
  static bool addend_is_zero(Object* object, unsigned int r_type, const unsigned char* reloc) {
    int64_t addend = Rela(reloc).get_r_addend();
    if (addend == 0) return true;
    object->error(_("unsupported reloc %u with addend %lld in a static link"), r_type, static_cast<long long>(addend));
    return false;
  }

  void reserve_the_rest(uint32_t actions, Output_layout* layout) {
    if (actions & aarch64::scan_static_tls) layout->set_static_tls_used();
  }

  const Output_facts output_ = aarch64::current_output_facts();
  bool non_pic_reported_ = false;
};

}  // namespace

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::scan_relocs(const Scan_request<size, big_endian>& request) {
  scan_relocs_of_type<size, big_endian, elf::SHT_RELA>(request, this, [] { return Scan_aarch64<size, big_endian>(); });
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::gc_process_relocs(const Scan_request<size, big_endian>& request) {
  gc_process_relocs_of_type<size, big_endian, elf::SHT_RELA>(request, this,
                                                             [] { return Scan_aarch64<size, big_endian>(); });
}

template void Target_aarch64<32, false>::scan_relocs(const Scan_request<32, false>&);
template void Target_aarch64<32, true>::scan_relocs(const Scan_request<32, true>&);
template void Target_aarch64<64, false>::scan_relocs(const Scan_request<64, false>&);
template void Target_aarch64<64, true>::scan_relocs(const Scan_request<64, true>&);
template void Target_aarch64<32, false>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_aarch64<32, true>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_aarch64<64, false>::gc_process_relocs(const Scan_request<64, false>&);
template void Target_aarch64<64, true>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
