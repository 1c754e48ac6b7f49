// The s390 relocation scan: the target's scan_relocs runs the generic loop
// with the per-relocation steps below, which reserve what each relocation
// needs in the output (GOT entries of each kind, PLT entries, dynamic and
// copy relocations, the module-index pair) before any address is known.
// The application asks the same questions of the symbol and makes the same
// TLS decision, so that it finds what was reserved here.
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
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/s390/target-s390.h"
#include "linker/targets/rela-scan.h"

namespace quarry {

namespace {

using namespace elf;
using s390::got_module_and_offset;
using s390::got_plain;
using s390::got_tp_offset;
using s390::Group;
using s390::group_of;

template <int size>
class Scan_s390 {
 public:
  using Object = Sized_relobj_file<size, true>;
  using Rela = elf::Rela<size, true>;
  using Address = typename elf::Elf_types<size>::Addr;
  using Target = Target_s390<size>;

  static constexpr unsigned int native_word = size == 64 ? R_390_64 : R_390_32;
  static constexpr unsigned int native_ie = size == 64 ? R_390_TLS_IE64 : R_390_TLS_IE32;
  static constexpr unsigned int native_le = size == 64 ? R_390_TLS_LE64 : R_390_TLS_LE32;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<size, true> lsym) {
    const auto [r_offset, r_addend, options, shared, pic, is_ifunc] = start_local_rela_scan<size, true>(
        s390::ifunc_plt_rule, symtab, layout, target, object, reloc, r_type, r_sym, lsym);
    // Index 0 is no symbol: there is nothing for a GOT entry or a dynamic
    // relocation to refer to.
    const Group group = group_of(r_type);
    if (r_sym == 0 && (group == Group::got_entry || group == Group::tls ||
                       (group == Group::absolute && pic && !(size == 32 && r_type == R_390_64)))) {
      object->error(_("relocation %u that needs a symbol refers to symbol index 0"), r_type);
      return;
    }

    switch (group) {
      case Group::absolute:
        if (r_type == native_word) {
          // The place moves with the load address.
          if (pic)
            target->rela_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_390_RELATIVE,
                                                                          static_cast<Output_data*>(output_section),
                                                                          data_shndx, r_offset, r_addend, is_ifunc);
          return;
        }
        // A 31-bit object has no 64-bit addresses to move.
        if (size == 32 && r_type == R_390_64) return;
        if (pic)
          local_absolute(layout, target, object, data_shndx, output_section, r_type, r_sym, lsym, r_offset, r_addend);
        return;

      case Group::got_entry: {
        Got* got = target->got_section(symtab, layout);
        const bool added = is_ifunc ? got->add_local_plt_got_entry(object, r_sym, got_plain)
                                    : got->add_local_got_entry(object, r_sym, got_plain);
        if (added && pic)
          target->rela_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, R_390_RELATIVE, static_cast<Output_data*>(got),
              static_cast<Address>(object->local_got_offset(r_sym, got_plain, 0)), Address{0}, is_ifunc);
        return;
      }

      case Group::got_base:
        target->got_section(symtab, layout);
        return;

      case Group::dynamic_only:
        report_unexpected_reloc(object, r_type);
        return;

      case Group::tls:
        local_tls(symtab, layout, target, object, data_shndx, output_section, r_type, r_sym, lsym, r_offset, r_addend);
        return;

      case Group::pc_relative:
      case Group::plt_call:
      case Group::ignored:
        return;

      case Group::unassigned:
        report_unsupported_local_reloc(object, r_type);
        return;
    }
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    // An IFUNC is called through a PLT entry, even where it is defined.
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    if (is_ifunc && ifunc_reloc_needs_plt(s390::ifunc_plt_rule, object, r_type) && !gsym->has_plt_offset())
      target->make_plt_entry(symtab, layout, gsym);

    const auto [r_offset, r_addend, options, shared, pic] = read_rela_for_scan<size, true>(reloc);

    switch (group_of(r_type)) {
      case Group::absolute:
      case Group::pc_relative: {
        const bool absolute = group_of(r_type) == Group::absolute;
        // A function that the output only has a PLT entry for: its address
        // is the entry's, and in an executable the shared objects must
        // agree on it (its .dynsym value).
        if (gsym->requires_plt_entry()) {
          target->make_plt_entry(symtab, layout, gsym);
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        if (!gsym->requires_dynamic_relocation(s390::reference_kinds(r_type))) return;
        // A position-independent executable copies for a PC-relative
        // reference only: the copy lies at a fixed distance from the code,
        // an absolute word moves with the load address anyway.
        const bool may_copy = absolute ? !options.pie : !options.relocatable;
        if (!shared && options.copyreloc && gsym->is_from_dynobj() && gsym->type() != STT_FUNC &&
            gsym->type() != STT_GNU_IFUNC && may_copy) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, r_addend);
          return;
        }
        if (absolute && r_type == native_word) {
          if (is_ifunc && s390::uses_irelative_entry(gsym)) {
            target->rela_irelative_section(layout)->append_symbolless_global_reloc(
                gsym, R_390_IRELATIVE, output_section, object, data_shndx, r_offset, r_addend);
            return;
          }
          if (binds_locally(gsym)) {
            target->rela_dyn_section(layout)->append_relative_global_reloc(gsym, R_390_RELATIVE, output_section, object,
                                                                           data_shndx, r_offset, r_addend);
            return;
          }
        }
        check_non_pic(object, r_type);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                              r_offset, r_addend);
        return;
      }

      case Group::plt_call:
        // A call that reaches its definition directly needs no entry.
        if (gsym->value_fixed_at_link_time()) return;
        if (gsym->is_undefined() || gsym->is_common() || gsym->is_from_dynobj() || gsym->is_preemptible())
          target->make_plt_entry(symtab, layout, gsym);
        return;

      case Group::got_entry:
        global_got(symtab, layout, target, gsym);
        return;

      case Group::got_base:
        target->got_section(symtab, layout);
        if ((r_type == R_390_PLTOFF16 || r_type == R_390_PLTOFF32 || r_type == R_390_PLTOFF64) &&
            !gsym->value_fixed_at_link_time() && !gsym->has_plt_offset())
          target->make_plt_entry(symtab, layout, gsym);
        return;

      case Group::dynamic_only:
        report_unexpected_reloc(object, r_type);
        return;

      case Group::tls:
        global_tls(symtab, layout, target, object, data_shndx, output_section, r_type, gsym, r_offset, r_addend);
        return;

      case Group::ignored:
        return;

      case Group::unassigned:
        report_unsupported_global_reloc(object, r_type, gsym);
        return;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int r_type, unsigned int,
                                           elf::Sym<size, true> lsym) {
    if (st_type(lsym.get_st_info()) == STT_OBJECT) return false;
    // A shared object's users may compare its functions' addresses.
    if (reloc_settings().shared) return true;
    return type_may_take_address(r_type);
  }

  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int r_type,
                                            Sized_global_symbol<size>* gsym) {
    bool is_ordinary;
    gsym->shndx(&is_ordinary);
    if (gsym->type() != STT_FUNC || !is_ordinary) return false;
    if (reloc_settings().shared && gsym->visibility() != STV_DEFAULT) return true;
    return type_may_take_address(r_type);
  }

 private:
  using Got = typename Target::Got;

  static bool binds_locally(const Global_symbol* symbol) {
    return !symbol->is_from_dynobj() && !symbol->is_undefined() && !symbol->is_preemptible();
  }

  // An absolute field other than the address word, in PIC output: only the
  // dynamic linker can fill it, with a relocation of its own type.
  void local_absolute(Output_layout* layout, Target* target, Object* object, unsigned int data_shndx,
                      Output_section* output_section, unsigned int r_type, unsigned int r_sym,
                      elf::Sym<size, true> lsym, Address r_offset, Address r_addend) {
    check_non_pic(object, r_type);
    if (st_type(lsym.get_st_info()) != STT_SECTION) {
      target->rela_dyn_section(layout)->append_local_reloc(
          object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
      return;
    }
    // A section symbol stands for its section, which the relocation then
    // names instead; its value is its section's start.
    if (lsym.get_st_value() != 0) {
      object->error(_("section symbol %u has value %#llx, not 0"), r_sym,
                    static_cast<unsigned long long>(lsym.get_st_value()));
      return;
    }
    unsigned int shndx;
    if (!local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol)) return;
    target->rela_dyn_section(layout)->append_local_section_reloc(
        object, shndx, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
  }

  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                 unsigned int data_shndx, Output_section* output_section, unsigned int r_type, unsigned int r_sym,
                 elf::Sym<size, true> lsym, Address r_offset, Address r_addend) {
    const bool shared = reloc_settings().shared;
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(!shared, r_type);
    switch (r_type) {
      case R_390_TLS_GDCALL:
      case R_390_TLS_GD32:
      case R_390_TLS_GD64: {
        if (kind == tls_to_local_exec) return;
        if (kind != tls_no_relaxation) {
          report_unsupported_local_reloc(object, r_type);
          return;
        }
        add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_module_and_offset,
                               &Target::rela_dyn_section, R_390_TLS_DTPMOD);
        return;
      }
      default:
        // A section symbol has no dynamic symbol for the offset to name.
        if ((r_type == R_390_TLS_LE32 || r_type == R_390_TLS_LE64) && shared && r_type == native_le &&
            st_type(lsym.get_st_info()) == STT_SECTION) {
          layout->set_static_tls_used();
          object->error(_("local-exec relocation %u against section symbol %u in a shared "
                          "object"),
                        r_type, r_sym);
          return;
        }
        shared_tls(symtab, layout, target, object, data_shndx, output_section, r_type, r_offset, r_addend, kind, true,
                   Scanned_symbol::local(object, r_sym));
        return;
    }
  }

  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target* target, Sized_global_symbol<size>* gsym) {
    Got* got = target->got_section(symtab, layout);
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    const Reloc_settings& options = reloc_settings();
    const bool pic = options.shared || options.pie;
    if (gsym->value_fixed_at_link_time()) {
      if (is_ifunc)
        got->add_symbol_plt_got_entry(gsym, got_plain);
      else
        got->add_symbol_got_entry(gsym, got_plain);
      return;
    }
    // A protected symbol of a shared object, or an IFUNC of PIC output,
    // is the dynamic linker's to resolve.
    if (!binds_locally(gsym) || (gsym->visibility() == STV_PROTECTED && options.shared) || (is_ifunc && pic)) {
      got->add_symbol_got_entry_with_dynreloc(gsym, got_plain, target->rela_dyn_section(layout), R_390_GLOB_DAT);
      return;
    }
    if (got->add_symbol_got_entry(gsym, got_plain))
      target->rela_dyn_section(layout)->append_relative_global_reloc(
          gsym, R_390_RELATIVE, static_cast<Output_data*>(got), static_cast<Address>(gsym->got_offset(got_plain)),
          Address{0});
  }

  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, unsigned int r_type,
                  Sized_global_symbol<size>* gsym, Address r_offset, Address r_addend) {
    const bool is_final = tls_is_final(gsym, r_type);
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    switch (r_type) {
      case R_390_TLS_GDCALL:
      case R_390_TLS_GD32:
      case R_390_TLS_GD64:
        if (kind == tls_no_relaxation)
          target->got_section(symtab, layout)
              ->add_symbol_got_pair_with_dynreloc(gsym, got_module_and_offset, target->rela_dyn_section(layout),
                                                  R_390_TLS_DTPMOD, R_390_TLS_DTPOFF);
        else if (kind == tls_to_initial_exec)
          add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, R_390_TLS_TPOFF,
                              Scanned_symbol::global(object, gsym));
        return;
      default:
        shared_tls(symtab, layout, target, object, data_shndx, output_section, r_type, r_offset, r_addend, kind,
                   is_final, Scanned_symbol::global(object, gsym));
        return;
    }
  }

  // The TLS arms the local and the global scan share, for SYMBOL accessed
  // with relaxation KIND; IS_FINAL says the link knows its offset.
  void shared_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, unsigned int r_type, Address r_offset,
                  Address r_addend, Tls_relaxation_kind kind, bool is_final, const Scanned_symbol& symbol) {
    const bool shared = reloc_settings().shared;
    switch (r_type) {
      case R_390_TLS_LDCALL:
      case R_390_TLS_LDM32:
      case R_390_TLS_LDM64:
        if (kind == tls_no_relaxation)
          target->got_mod_index_entry(symtab, layout, object);
        else if (kind != tls_to_local_exec)
          symbol.report_unsupported(r_type);
        return;
      case R_390_TLS_IE32:
      case R_390_TLS_IE64:
        if (shared) {
          // The place holds the absolute address of the GOT entry.
          if (r_type == native_ie)
            symbol.append_relative_reloc(target->rela_dyn_section(layout), R_390_RELATIVE, output_section, data_shndx,
                                         r_offset, r_addend);
          else
            symbol.report_unsupported(r_type);
        }
        [[fallthrough]];
      case R_390_TLS_LOAD:
      case R_390_TLS_GOTIE12:
      case R_390_TLS_GOTIE32:
      case R_390_TLS_GOTIE64:
      case R_390_TLS_IEENT:
      case R_390_TLS_GOTIE20: {
        layout->set_static_tls_used();
        if (kind == tls_to_local_exec) return;
        if (kind != tls_no_relaxation) {
          symbol.report_unsupported(r_type);
          return;
        }
        Got* got = target->got_section(symtab, layout);
        if (is_final && !shared)
          symbol.add_tls_got_entry(got, got_tp_offset);
        else
          symbol.add_got_entry_with_dynreloc(got, got_tp_offset, target->rela_dyn_section(layout), R_390_TLS_TPOFF);
        return;
      }
      case R_390_TLS_LE32:
      case R_390_TLS_LE64:
        layout->set_static_tls_used();
        if (!shared) return;
        if (r_type != native_le) {
          symbol.report_unsupported(r_type);
          return;
        }
        symbol.append_reloc(target->rela_dyn_section(layout), R_390_TLS_TPOFF, output_section, data_shndx, r_offset,
                            r_addend);
        return;
      default:
        // TLS_LDO32 and TLS_LDO64 are offsets in the block the link knows.
        return;
    }
  }

  // Whether a TLS reference resolves at link time. An undefined symbol in
  // an executable has no block of its own to name but 0 from the thread
  // pointer: initial exec becomes local exec for it too.
  static bool tls_is_final(const Sized_global_symbol<size>* gsym, unsigned int r_type) {
    if (gsym->value_fixed_at_link_time()) return true;
    const Reloc_settings& options = reloc_settings();
    return (r_type == R_390_TLS_GOTIE32 || r_type == R_390_TLS_GOTIE64 || r_type == R_390_TLS_IE32 ||
            r_type == R_390_TLS_IE64) &&
           gsym->is_undefined() && !options.shared && !options.relocatable;
  }

  // Only some relocation types can be left to the dynamic linker: the
  // others were compiled for a fixed address. Said once per section,
  // however many relocations; position-dependent output fails the same
  // way, as the dynamic linker would refuse the relocation there too.
  void check_non_pic(Object* object, unsigned int r_type) {
    switch (r_type) {
      case R_390_8:
      case R_390_16:
      case R_390_32:
      case R_390_PC32:
      case R_390_COPY:
      case R_390_GLOB_DAT:
      case R_390_JMP_SLOT:
      case R_390_RELATIVE:
      case R_390_PC16:
      case R_390_PC16DBL:
      case R_390_PC32DBL:
      case R_390_TLS_DTPMOD:
      case R_390_TLS_DTPOFF:
      case R_390_TLS_TPOFF:
      case R_390_IRELATIVE:
        return;
      case R_390_64:
      case R_390_PC64:
        if (size == 64) return;
        break;
      default:
        break;
    }
    if (non_pic_reported_) return;
    non_pic_reported_ = true;
    object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  }

  static bool type_may_take_address(unsigned int r_type) {
    switch (r_type) {
      case R_390_32:
      case R_390_GOT12:
      case R_390_GOT32:
      case R_390_GOTOFF32:
      case R_390_GOT16:
      case R_390_PC32DBL:
      case R_390_64:
      case R_390_GOT64:
      case R_390_GOTENT:
      case R_390_GOTOFF16:
      case R_390_GOTOFF64:
      case R_390_GOT20:
        return true;
      default:
        return false;
    }
  }

  bool non_pic_reported_ = false;
};

}  // namespace

template <int size>
void Target_s390<size>::scan_relocs(const Scan_request<size, true>& request) {
  scan_relocs_of_type<size, true, elf::SHT_RELA>(request, this, [] { return Scan_s390<size>(); });
}

template <int size>
void Target_s390<size>::gc_process_relocs(const Scan_request<size, true>& request) {
  // The reference walk passes over REL sections; the relocation scan
  // reports them.
  gc_process_relocs_of_type<size, true, elf::SHT_RELA>(request, this, [] { return Scan_s390<size>(); });
}

template void Target_s390<32>::scan_relocs(const Scan_request<32, true>&);
template void Target_s390<64>::scan_relocs(const Scan_request<64, true>&);
template void Target_s390<32>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_s390<64>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
