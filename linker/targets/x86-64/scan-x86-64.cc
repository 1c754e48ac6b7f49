// The x86-64 relocation scan: the target's scan_relocs runs the generic
// loop with the per-relocation steps below, which reserve what each
// relocation needs in the output (GOT entries of each kind, PLT entries,
// dynamic and copy relocations, TLS descriptors) before any address is
// known. Where the application will rewrite a GOT load into a direct form
// (the GOTPCRELX relaxations of the psABI) nothing is reserved; both sides ask the
// same questions of the symbol and of the instruction bytes.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/deferred-section-view.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/scan-rules.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-64/target-x86-64.h"
#include "linker/targets/rela-scan.h"

namespace quarry {

namespace {

using namespace elf;
using x86_64::got_descriptor;
using x86_64::got_module_and_offset;
using x86_64::got_plain;
using x86_64::got_tp_offset;

template <int size>
class Scan_x86_64 {
 public:
  using Object = Sized_relobj_file<size, false>;
  using Rela = elf::Rela<size, false>;
  using Address = typename elf::Elf_types<size>::Addr;
  using Target = Target_x86_64<size>;

  Scan_x86_64(Object* object, unsigned int data_shndx) : view_(object, data_shndx) {}

  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<size, false> lsym) {
    const auto [r_offset, r_addend, options, shared, pic, is_ifunc] = start_local_rela_scan<size, false>(
        x86_64::ifunc_plt_rule, symtab, layout, target, object, reloc, r_type, r_sym, lsym);
    // Index 0 is no symbol: there is nothing for a GOT entry or a dynamic
    // relocation to refer to.
    if (r_sym == 0 && needs_symbol(r_type, pic)) {
      object->error(_("relocation %u that needs a symbol refers to symbol index 0"), r_type);
      return;
    }
    if (scanned_by_type_alone(object, r_type)) return;

    switch (r_type) {
      case R_X86_64_NONE:
      case R_X86_64_PC32:
      case R_X86_64_PLT32:
      case R_X86_64_PC16:
      case R_X86_64_PC8:
      case R_X86_64_PC64:
      case R_X86_64_PC32_BND:
      case R_X86_64_PLT32_BND:
      case R_X86_64_GNU_VTINHERIT:
      case R_X86_64_GNU_VTENTRY:
        break;

      case R_X86_64_64:
        // The place moves with the load address; x32 names the 64-bit
        // relative form.
        if (pic)
          target->rela_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, size == 64 ? R_X86_64_RELATIVE : R_X86_64_RELATIVE64,
              static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend, is_ifunc);
        break;

      case R_X86_64_32:
        if (pic && size == 32) {
          // An x32 pointer is 32 bits: the plain relative form fits it.
          target->rela_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_X86_64_RELATIVE,
                                                                        static_cast<Output_data*>(output_section),
                                                                        data_shndx, r_offset, r_addend, is_ifunc);
          break;
        }
        [[fallthrough]];
      case R_X86_64_32S:
      case R_X86_64_16:
      case R_X86_64_8:
        if (pic) {
          check_non_pic(object, r_type, nullptr);
          if (st_type(lsym.get_st_info()) != STT_SECTION) {
            target->rela_dyn_section(layout)->append_local_reloc(
                object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
            break;
          }
          internal_assert(lsym.get_st_value() == 0);
          unsigned int shndx;
          if (!local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol)) break;
          target->rela_dyn_section(layout)->append_local_section_reloc(
              object, shndx, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, r_addend);
        }
        break;

      case R_X86_64_GOT32:
      case R_X86_64_GOTPCREL:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPCREL64:
      case R_X86_64_GOTPLT64:
      case R_X86_64_GOTPCRELX:
      case R_X86_64_REX_GOTPCRELX: {
        auto* got = target->got_section(symtab, layout);
        // movq foo@GOTPCREL(%rip),%reg becomes leaq foo(%rip),%reg: a local
        // symbol's address is this output's.
        if ((r_type == R_X86_64_GOTPCREL || r_type == R_X86_64_GOTPCRELX || r_type == R_X86_64_REX_GOTPCRELX) &&
            r_offset >= 2 && !is_ifunc && view_.byte_at(r_offset - 2) == 0x8b)
          break;
        bool added = is_ifunc ? got->add_local_plt_got_entry(object, r_sym, got_plain)
                              : got->add_local_got_entry(object, r_sym, got_plain);
        if (!added || !pic) break;
        const Address got_offset = static_cast<Address>(object->local_got_offset(r_sym, got_plain, 0));
        if (r_type == R_X86_64_GOT32) {
          check_non_pic(object, r_type, nullptr);
          // A section symbol has no entry of its own among the dynamic
          // symbols; the message above already fails the link.
          if (st_type(lsym.get_st_info()) == STT_SECTION) break;
          target->rela_dyn_section(layout)->append_local_reloc(object, r_sym, r_type, static_cast<Output_data*>(got),
                                                               got_offset);
        } else {
          target->rela_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, R_X86_64_RELATIVE, static_cast<Output_data*>(got), got_offset, Address{0}, is_ifunc);
        }
        break;
      }

      case R_X86_64_TLSGD: {
        Tls_relaxation_kind kind = target->optimize_tls_reloc(!options.shared, r_type);
        if (kind == tls_to_local_exec) break;
        if (kind != tls_no_relaxation) {
          report_unsupported_local_reloc(object, r_type);
          break;
        }
        add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_module_and_offset,
                               &Target::rela_dyn_section, R_X86_64_DTPMOD64);
        break;
      }

      case R_X86_64_TLSLD:
      case R_X86_64_GOTTPOFF:
      case R_X86_64_TPOFF32:
        shared_tls(symtab, layout, target, object, r_type, target->optimize_tls_reloc(!options.shared, r_type),
                   Scanned_symbol::local(object, r_sym));
        break;

      case R_X86_64_GOTPC32_TLSDESC: {
        target->define_tls_module_base(symtab, layout);
        Tls_relaxation_kind kind = target->optimize_tls_reloc(!options.shared, r_type);
        if (kind == tls_to_local_exec) break;
        if (kind != tls_no_relaxation) {
          report_unsupported_local_reloc(object, r_type);
          break;
        }
        // The entry is still made, for the application to find; the link
        // fails by the message.
        if (st_type(lsym.get_st_info()) != STT_TLS)
          object->error(_("TLS descriptor relocation against local symbol %u that is not "
                          "thread-local"),
                        r_sym);
        target->reserve_tlsdesc_plt_slot(symtab, layout);
        target->got_section(symtab, layout);
        if (object->do_local_got_offset_exists(r_sym, got_descriptor, 0)) break;
        // A local descriptor names no symbol: its relocation is the
        // target's own record, whose addend becomes the symbol's offset.
        auto* pairs = target->got_tlsdesc_section();
        unsigned int offset = pairs->add_constant_got_pair(0, 0);
        object->do_set_local_got_offset(r_sym, got_descriptor, offset, 0);
        unsigned int index = target->add_deferred_tlsdesc(object, r_sym);
        target->plt_section()->rela_tlsdesc(layout)->append_target_specific_reloc(
            R_X86_64_TLSDESC, reinterpret_cast<void*>(static_cast<uintptr_t>(index)), pairs,
            static_cast<Address>(offset), 0);
        break;
      }

      case R_X86_64_GOTOFF64:
      case R_X86_64_GOTPC32:
      case R_X86_64_GOTPC64:
      case R_X86_64_PLTOFF64:
        target->got_section(symtab, layout);
        break;

      default:
        report_unsupported_local_reloc(object, r_type);
        break;
    }
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    // An IFUNC is called through a PLT entry, even where it is defined; a
    // symbol that nothing defines is treated by its binding alone, whatever
    // type its reference claims.
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC && !gsym->is_undefined();
    if (is_ifunc && ifunc_reloc_needs_plt(x86_64::ifunc_plt_rule, object, r_type) && !gsym->has_plt_offset())
      target->make_plt_entry(symtab, layout, gsym);

    const auto [r_offset, r_addend, options, shared, pic] = read_rela_for_scan<size, false>(reloc);
    const int kinds = x86_64::reference_kinds(r_type);
    if (scanned_by_type_alone(object, r_type)) return;

    switch (r_type) {
      case R_X86_64_NONE:
      case R_X86_64_GNU_VTINHERIT:
      case R_X86_64_GNU_VTENTRY:
        break;

      case R_X86_64_64:
      case R_X86_64_32:
      case R_X86_64_32S:
      case R_X86_64_16:
      case R_X86_64_8: {
        // A function that the output only has a PLT entry for: its address
        // is the entry's, and in an executable the shared objects must
        // agree on it (its .dynsym value).
        if (gsym->requires_plt_entry()) {
          target->make_plt_entry(symtab, layout, gsym);
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        if (!gsym->requires_dynamic_relocation(kinds)) break;
        if (!shared && !options.pie && options.copyreloc && gsym->is_from_dynobj() && gsym->type() != STT_FUNC) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, r_addend);
          break;
        }
        const unsigned int pointer_type = size == 64 ? R_X86_64_64 : R_X86_64_32;
        if (r_type == pointer_type && is_ifunc && x86_64::is_ifunc_binding_locally(gsym)) {
          target->rela_irelative_section(layout)->append_symbolless_global_reloc(
              gsym, R_X86_64_IRELATIVE, output_section, object, data_shndx, r_offset, r_addend);
          break;
        }
        if (r_type == pointer_type && binds_locally(gsym)) {
          target->rela_dyn_section(layout)->append_relative_global_reloc(gsym, R_X86_64_RELATIVE, output_section,
                                                                         object, data_shndx, r_offset, r_addend);
          break;
        }
        check_non_pic(object, r_type, gsym);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                              r_offset, r_addend);
        break;
      }

      case R_X86_64_PC32:
      case R_X86_64_PC16:
      case R_X86_64_PC8:
      case R_X86_64_PC64:
      case R_X86_64_PC32_BND: {
        if (gsym->requires_plt_entry()) target->make_plt_entry(symtab, layout, gsym);
        if (!gsym->requires_dynamic_relocation(kinds)) break;
        // A position-independent executable may copy: the copy's address
        // is its own, at a fixed distance from the code.
        if (!shared && !options.relocatable && options.copyreloc && gsym->is_from_dynobj() &&
            gsym->type() != STT_FUNC) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, r_addend);
          break;
        }
        check_non_pic(object, r_type, gsym);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                              r_offset, r_addend);
        break;
      }

      case R_X86_64_PLT32:
      case R_X86_64_PLT32_BND:
        // A call that reaches its definition directly needs no entry.
        if (gsym->value_fixed_at_link_time() || binds_locally(gsym)) break;
        target->make_plt_entry(symtab, layout, gsym);
        break;

      case R_X86_64_GOT32:
      case R_X86_64_GOTPCREL:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPCREL64:
      case R_X86_64_GOTPLT64:
      case R_X86_64_GOTPCRELX:
      case R_X86_64_REX_GOTPCRELX: {
        auto* got = target->got_section(symtab, layout);
        if (r_offset >= 2 && !is_ifunc && got_load_is_rewritten(r_type, r_offset, gsym, shared)) break;
        if (gsym->value_fixed_at_link_time()) {
          if (is_ifunc)
            got->add_symbol_plt_got_entry(gsym, got_plain);
          else
            got->add_symbol_got_entry(gsym, got_plain);
          break;
        }
        if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible() ||
            (shared && gsym->visibility() == STV_PROTECTED) || (is_ifunc && pic)) {
          got->add_symbol_got_entry_with_dynreloc(gsym, got_plain, target->rela_dyn_section(layout), R_X86_64_GLOB_DAT);
          break;
        }
        bool added =
            is_ifunc ? got->add_symbol_plt_got_entry(gsym, got_plain) : got->add_symbol_got_entry(gsym, got_plain);
        if (added)
          target->rela_dyn_section(layout)->append_relative_global_reloc(
              gsym, R_X86_64_RELATIVE, static_cast<Output_data*>(got),
              static_cast<Address>(gsym->got_offset(got_plain)), Address{0}, is_ifunc);
        break;
      }

      case R_X86_64_TLSGD: {
        Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final(gsym, r_type), r_type);
        if (kind == tls_no_relaxation)
          target->got_section(symtab, layout)
              ->add_symbol_got_pair_with_dynreloc(gsym, got_module_and_offset, target->rela_dyn_section(layout),
                                                  R_X86_64_DTPMOD64, R_X86_64_DTPOFF64);
        else if (kind == tls_to_initial_exec)
          add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, R_X86_64_TPOFF64,
                              Scanned_symbol::global(object, gsym));
        break;
      }

      case R_X86_64_TLSLD:
      case R_X86_64_GOTTPOFF:
      case R_X86_64_TPOFF32:
        shared_tls(symtab, layout, target, object, r_type, target->optimize_tls_reloc(is_final(gsym, r_type), r_type),
                   Scanned_symbol::global(object, gsym));
        break;

      case R_X86_64_GOTPC32_TLSDESC: {
        target->define_tls_module_base(symtab, layout);
        Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final(gsym, r_type), r_type);
        if (kind == tls_no_relaxation) {
          target->reserve_tlsdesc_plt_slot(symtab, layout);
          target->got_section(symtab, layout);
          target->got_tlsdesc_section()->add_symbol_got_pair_with_dynreloc(
              gsym, got_descriptor, target->plt_section()->rela_tlsdesc(layout), R_X86_64_TLSDESC, 0);
        } else if (kind == tls_to_initial_exec) {
          add_tp_offset_entry(symtab, layout, target, &Target::rela_dyn_section, got_tp_offset, R_X86_64_TPOFF64,
                              Scanned_symbol::global(object, gsym));
        }
        break;
      }

      case R_X86_64_GOTOFF64:
      case R_X86_64_GOTPC32:
      case R_X86_64_GOTPC64:
        target->got_section(symtab, layout);
        break;

      case R_X86_64_PLTOFF64:
        target->got_section(symtab, layout);
        if (!gsym->value_fixed_at_link_time()) target->make_plt_entry(symtab, layout, gsym);
        break;

      default:
        report_unsupported_global_reloc(object, r_type, gsym);
        break;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*,
                                           unsigned int data_shndx, Output_section*, const unsigned char* reloc,
                                           unsigned int r_type, unsigned int, elf::Sym<size, false> lsym) {
    if (st_type(lsym.get_st_info()) == STT_OBJECT) return false;
    // A shared object's users may compare its functions' addresses.
    if (reloc_settings().shared) return true;
    return type_may_take_address(data_shndx, reloc, r_type);
  }

  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*,
                                            unsigned int data_shndx, Output_section*, const unsigned char* reloc,
                                            unsigned int r_type, Sized_global_symbol<size>* gsym) {
    bool is_ordinary;
    gsym->shndx(&is_ordinary);
    if (gsym->type() != STT_FUNC || !is_ordinary) return false;
    if (reloc_settings().shared && gsym->visibility() != STV_DEFAULT) return true;
    return type_may_take_address(data_shndx, reloc, r_type);
  }

  void set_section(Object* object, unsigned int data_shndx) { section_flags_ = object->section_flags(data_shndx); }

 private:
  // Whether a relocation against a local makes a GOT entry or a dynamic
  // relocation that names its symbol.
  static bool needs_symbol(unsigned int r_type, bool pic) {
    switch (r_type) {
      case R_X86_64_GOT32:
      case R_X86_64_GOTPCREL:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPCREL64:
      case R_X86_64_GOTPLT64:
      case R_X86_64_GOTPCRELX:
      case R_X86_64_REX_GOTPCRELX:
      case R_X86_64_TLSGD:
      case R_X86_64_GOTTPOFF:
      case R_X86_64_GOTPC32_TLSDESC:
        return true;
      case R_X86_64_64:
      case R_X86_64_32:
      case R_X86_64_32S:
      case R_X86_64_16:
      case R_X86_64_8:
        return pic;
      default:
        return false;
    }
  }

  static bool binds_locally(const Global_symbol* symbol) {
    return !symbol->is_from_dynobj() && !symbol->is_undefined() && !symbol->is_preemptible();
  }

  // Whether the application will turn this GOT load into a direct form:
  // movq to leaq, or an indirect call or jump to a direct one.
  bool got_load_is_rewritten(unsigned int r_type, uint64_t r_offset, const Sized_global_symbol<size>* gsym,
                             bool shared) {
    if ((r_type == R_X86_64_GOTPCREL || r_type == R_X86_64_GOTPCRELX || r_type == R_X86_64_REX_GOTPCRELX) &&
        x86_64::global_may_load_as_lea(gsym, shared) && view_.byte_at(r_offset - 2) == 0x8b)
      return true;
    if (r_type == R_X86_64_GOTPCRELX && x86_64::global_may_call_direct(gsym) && view_.byte_at(r_offset - 2) == 0xff) {
      int modrm = view_.byte_at(r_offset - 1);
      return modrm == 0x15 || modrm == 0x25;
    }
    return false;
  }

  // Whether a TLS reference resolves at link time. An undefined symbol in
  // an executable has none of its own to name but 0 from the thread
  // pointer: initial exec becomes local exec for it too.
  static bool is_final(const Sized_global_symbol<size>* gsym, unsigned int r_type) {
    if (gsym->value_fixed_at_link_time()) return true;
    const Reloc_settings& options = reloc_settings();
    return r_type == R_X86_64_GOTTPOFF && gsym->is_undefined() && !options.shared && !options.relocatable;
  }

  // The TLS arms the local and the global scan share, for SYMBOL accessed
  // with relaxation KIND: the module-index pair, the initial-exec GOT entry
  // and the local-exec offset, which only an executable can take.
  void shared_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int r_type, Tls_relaxation_kind kind, const Scanned_symbol& symbol) {
    switch (r_type) {
      case R_X86_64_TLSLD:
        if (kind == tls_no_relaxation)
          target->got_mod_index_entry(symtab, layout, object);
        else if (kind != tls_to_local_exec)
          symbol.report_unsupported(r_type);
        break;
      case R_X86_64_GOTTPOFF:
        layout->set_static_tls_used();
        if (kind == tls_no_relaxation)
          symbol.add_got_entry_with_dynreloc(target->got_section(symtab, layout), got_tp_offset,
                                             target->rela_dyn_section(layout), R_X86_64_TPOFF64);
        else if (kind != tls_to_local_exec)
          symbol.report_unsupported(r_type);
        break;
      case R_X86_64_TPOFF32:
        layout->set_static_tls_used();
        if (reloc_settings().shared) symbol.report_unsupported(r_type);
        break;
      default:
        internal_unreachable();
    }
  }

  // Position-independent output can carry only some absolute relocations
  // to run time: the others were not compiled for it. Said once per
  // section, however many relocations.
  void check_non_pic(Object* object, unsigned int r_type, const Sized_global_symbol<size>* gsym) {
    const Reloc_settings& options = reloc_settings();
    if (!options.shared && !options.pie) return;
    switch (r_type) {
      case R_X86_64_64:
      case R_X86_64_COPY:
      case R_X86_64_GLOB_DAT:
      case R_X86_64_JUMP_SLOT:
      case R_X86_64_RELATIVE:
      case R_X86_64_DTPMOD64:
      case R_X86_64_DTPOFF64:
      case R_X86_64_TPOFF64:
      case R_X86_64_IRELATIVE:
        return;
      default:
        break;
    }
    if (size == 32 && r_type == R_X86_64_32) return;
    if ((r_type == R_X86_64_PC32 || r_type == R_X86_64_PC32_BND) && (gsym == nullptr || binds_locally(gsym))) return;
    if (non_pic_reported_) return;
    non_pic_reported_ = true;
    if (r_type == R_X86_64_PC32 || r_type == R_X86_64_PC32_BND)
      object->error(_("requires dynamic %s reloc against '%s' which may overflow at runtime; "
                      "recompile with -fPIC"),
                    r_type == R_X86_64_PC32 ? "R_X86_64_PC32" : "R_X86_64_PC32_BND", name_for_messages(gsym).c_str());
    else if (r_type == R_X86_64_32 && gsym != nullptr)
      object->error(_("requires dynamic R_X86_64_32 reloc against '%s' which may overflow at "
                      "runtime; recompile with -fPIC"),
                    name_for_messages(gsym).c_str());
    else if (r_type == R_X86_64_32)
      object->error(
          _("requires dynamic R_X86_64_32 reloc which may overflow at runtime; "
            "recompile with -fPIC"));
    else
      object->error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"), r_type);
  }

  bool type_may_take_address(unsigned int, const unsigned char* reloc, unsigned int r_type) {
    switch (r_type) {
      case R_X86_64_64:
      case R_X86_64_GOT32:
      case R_X86_64_GOTPCREL:
      case R_X86_64_32:
      case R_X86_64_32S:
      case R_X86_64_16:
      case R_X86_64_8:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPCREL64:
      case R_X86_64_GOTPLT64:
      case R_X86_64_GOTPCRELX:
      case R_X86_64_REX_GOTPCRELX:
        return true;
      case R_X86_64_PC32: {
        // A call, a jump or a conditional jump only reaches the function;
        // any other PC-relative use (leaq foo(%rip)) takes its address.
        if ((section_flags_ & SHF_EXECINSTR) == 0) return true;
        const uint64_t r_offset = Rela(reloc).get_r_offset();
        if (r_offset >= 1) {
          int before = view_.byte_at(r_offset - 1);
          if (before == 0xe8 || before == 0xe9) return false;
        }
        if (r_offset >= 2) {
          int first = view_.byte_at(r_offset - 2);
          int second = view_.byte_at(r_offset - 1);
          if (first == 0x0f && second >= 0x80 && second <= 0x8f) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // The arms the local and the global scan share, whatever the symbol:
  // types only the dynamic linker meets (an input holding one is damaged)
  // and TLS types that reserve nothing. True when R_TYPE is one of them.
  bool scanned_by_type_alone(Object* object, unsigned int r_type) {
    if (x86_64::is_dynamic_only(r_type)) {
      report_unexpected_reloc(object, r_type);
      return true;
    }
    switch (r_type) {
      case R_X86_64_DTPOFF64:
      case R_X86_64_DTPOFF32:
      case R_X86_64_TLSDESC_CALL:
        return true;
      default:
        return false;
    }
  }

  Deferred_section_view<size, false> view_;
  uint64_t section_flags_ = 0;
  bool non_pic_reported_ = false;
};

}  // namespace

template <int size>
void Target_x86_64<size>::scan_relocs(const Scan_request<size, false>& request) {
  scan_relocs_of_type<size, false, elf::SHT_RELA>(
      request, this, [&] { return Scan_x86_64<size>(request.object, request.data_shndx); });
}

template <int size>
void Target_x86_64<size>::gc_process_relocs(const Scan_request<size, false>& request) {
  // The reference scan ignores REL sections; the relocation scan reports
  // them.
  gc_process_relocs_of_type<size, false, elf::SHT_RELA>(request, this, [&] {
    Scan_x86_64<size> scan(request.object, request.data_shndx);
    scan.set_section(request.object, request.data_shndx);
    return scan;
  });
}

template void Target_x86_64<32>::scan_relocs(const Scan_request<32, false>&);
template void Target_x86_64<64>::scan_relocs(const Scan_request<64, false>&);
template void Target_x86_64<32>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_x86_64<64>::gc_process_relocs(const Scan_request<64, false>&);

}  // namespace quarry
