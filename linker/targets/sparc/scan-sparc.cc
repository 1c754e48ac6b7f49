// The SPARC relocation scan: the target's scan_relocs runs the generic loop
// with the per-relocation steps below, which reserve what each relocation
// needs in the output (GOT entries of each kind, PLT entries, dynamic and
// copy relocations, the module-index pair, IFUNC entries) before any
// address is known. The application asks the same questions again.
#include <cstring>
#include <string>
#include <vector>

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
#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "linker/targets/sparc/reloc-types-sparc.h"
#include "linker/targets/sparc/target-sparc.h"

namespace quarry {

namespace {

using namespace elf;
using sparc::got_standard;
using sparc::got_tls_offset;
using sparc::got_tls_pair;

// One object serves one scan of a relocation section, and the flag non_pic_reported_ is its only
// state. Everything else is recorded in the target, the layout, the input object or the symbol.
// Many relocations can name the same symbol, so a step that makes a GOT entry by hand first looks
// for an existing one.
template <int size>
class Scan_sparc {
 public:
  using Object = Sized_relobj_file<size, true>;
  using Rela = elf::Rela<size, true>;
  using Address = typename elf::Elf_types<size>::Addr;
  using Target = Target_sparc<size>;
  using Reloc_section = typename Target::Reloc_section;
  using Record = typename Reloc_section::Record;
  // The absolute word as wide as an address. A relative relocation can fill only this one, so it
  // gets a case of its own.
  static constexpr unsigned int word_type = size == 64 ? R_SPARC_64 : R_SPARC_32;
  // The absolute word of the other width. It is handled with the narrow fields and keeps its own
  // type in a dynamic relocation; for size 32 that type, R_SPARC_64, is one dynamic_linker_accepts
  // refuses.
  static constexpr unsigned int other_word_type = size == 64 ? R_SPARC_32 : R_SPARC_64;

  // Reserves what a relocation against a local symbol needs. The work depends mostly on whether
  // the output is position-independent: if it is not, absolute values are final at link time and
  // only GOT and TLS accesses, and IFUNC symbols, need anything.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc,
             unsigned int info_type, unsigned int r_sym, elf::Sym<size, true> lsym) {
    // INFO_TYPE may still carry the offset of R_SPARC_OLO10 above the low byte. Decisions use the
    // bare type, while the dynamic record below receives INFO_TYPE whole, so that the offset is
    // not lost.
    const unsigned int r_type = sparc::reloc_type(info_type);
    const Rela rela(reloc);
    const Address r_offset = rela.get_r_offset();
    const Address addend = static_cast<Address>(rela.get_r_addend());
    const Reloc_settings& options = reloc_settings();
    const bool pic = options.shared || options.pie;
    const bool is_ifunc = st_type(lsym.get_st_info()) == STT_GNU_IFUNC;
    // This comes before the switch because the switch returns at once for PC-relative types. A
    // call to a local IFUNC would otherwise get no entry to branch to.
    if (is_ifunc && ifunc_reloc_needs_plt(sparc::ifunc_plt_rule, object, r_type))
      target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
    if (sparc::is_dynamic_only(r_type)) {
      report_unexpected_reloc(object, r_type);
      return;
    }
    // Index 0 is no symbol: there is nothing for a GOT entry or a dynamic
    // relocation to refer to.
    auto no_symbol = [&]() {
      // Returns true after reporting, so that callers can stop. Where it follows a test of pic,
      // index 0 is accepted in position-dependent output, which makes no dynamic relocation there.
      if (r_sym != 0) return false;
      object->error(_("relocation %u that needs a symbol refers to symbol index 0"), r_type);
      return true;
    };

    switch (r_type) {
      // A PC-relative reference to a local symbol spans a distance inside the output, which the
      // load address does not change. The GOT-data forms also need no GOT entry here, and the
      // remaining types have no place that wants an address.
      case R_SPARC_NONE:
      case R_SPARC_DISP8:
      case R_SPARC_DISP16:
      case R_SPARC_DISP32:
      case R_SPARC_WDISP30:
      case R_SPARC_WDISP22:
      case R_SPARC_PC10:
      case R_SPARC_PC22:
      case R_SPARC_WPLT30:
      case R_SPARC_WDISP16:
      case R_SPARC_WDISP19:
      case R_SPARC_DISP64:
      case R_SPARC_REGISTER:
      case R_SPARC_GOTDATA_OP_HIX22:
      case R_SPARC_GOTDATA_OP_LOX10:
      case R_SPARC_GOTDATA_OP:
      case R_SPARC_WDISP10:
      case R_SPARC_GNU_VTINHERIT:
      case R_SPARC_GNU_VTENTRY:
        return;

      case R_SPARC_8:
      case R_SPARC_16:
      case R_SPARC_HI22:
      case R_SPARC_LO10:
      case R_SPARC_UA32:
      case R_SPARC_10:
      case R_SPARC_11:
      case R_SPARC_OLO10:
      case R_SPARC_HH22:
      case R_SPARC_HM10:
      case R_SPARC_LM22:
      case R_SPARC_7:
      case R_SPARC_5:
      case R_SPARC_6:
      case R_SPARC_HIX22:
      case R_SPARC_LOX10:
      case R_SPARC_H44:
      case R_SPARC_M44:
      case R_SPARC_L44:
      case R_SPARC_UA64:
      case R_SPARC_UA16:
      case R_SPARC_H34:
      case other_word_type:
        if (pic && !no_symbol())
          local_dynamic(layout, target, object, data_shndx, output_section, info_type, r_sym, lsym, r_offset, addend);
        return;

      case word_type:
        // The place moves with the load address.
        if (pic && !no_symbol())
          target->rela_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_SPARC_RELATIVE,
                                                                        static_cast<Output_data*>(output_section),
                                                                        data_shndx, r_offset, addend, is_ifunc);
        return;

      // Position-dependent output can store the symbol's value in the GOT entry at link time.
      // Otherwise the entry is made empty and a relative relocation supplies the address at load
      // time.
      case R_SPARC_GOT10:
      case R_SPARC_GOT13:
      case R_SPARC_GOT22: {
        if (no_symbol()) return;
        Got* got = target->got_section(symtab, layout);
        if (!pic) {
          got->add_local_got_entry(object, r_sym, got_standard);
          return;
        }
        // Later references to the same symbol stop here. Without this test each of them would add
        // another entry and another relocation.
        if (object->do_local_got_offset_exists(r_sym, got_standard, 0)) return;
        const unsigned int offset = got->add_got_entry(typename Got::Entry());
        object->do_set_local_got_offset(r_sym, got_standard, offset, 0);
        target->rela_dyn_section(layout)->append_relative_local_reloc(
            object, r_sym, R_SPARC_RELATIVE, static_cast<Output_data*>(got), static_cast<Address>(offset), 0, is_ifunc);
        return;
      }

      case R_SPARC_TLS_DTPOFF32:
      case R_SPARC_TLS_DTPOFF64:
        // Offsets in the module's block, as debugging data holds them:
        // nothing to reserve.
        return;

      default:
        // The types in this range are the instruction forms of the four TLS models.
        if (r_type >= R_SPARC_TLS_GD_HI22 && r_type <= R_SPARC_TLS_LE_LOX10) {
          if (no_symbol()) return;
          local_tls(symtab, layout, target, object, data_shndx, output_section, r_type, r_sym, lsym, r_offset);
          return;
        }
        report_unsupported_local_reloc(object, r_type);
        return;
    }
  }

  // Reserves what a relocation against a global symbol needs. The recurring question is whether
  // the symbol's address is final, moves with the output, or must be looked up by the dynamic
  // linker; these lead to nothing, a relative relocation and a relocation naming the symbol,
  // respectively.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc,
              unsigned int info_type, Sized_global_symbol<size>* gsym) {
    const unsigned int r_type = sparc::reloc_type(info_type);
    const Rela rela(reloc);
    const Address r_offset = rela.get_r_offset();
    const Address addend = static_cast<Address>(rela.get_r_addend());
    const Reloc_settings& options = reloc_settings();
    const bool shared = options.shared;
    const bool pic = shared || options.pie;
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    const int kinds = sparc::reference_kinds(r_type);

    // Code can refer to the GOT by this name without using any GOT relocation, so the name alone
    // must bring the section into being. The comparison is skipped once the GOT exists.
    if (!target->has_got() && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      target->got_section(symtab, layout);
    // As in the local case, this must precede the switch, some of whose arms return without
    // looking at the PLT. The last test matters because an entry may be handed out only once for a
    // symbol.
    if (is_ifunc && ifunc_reloc_needs_plt(sparc::ifunc_plt_rule, object, r_type) && !gsym->has_plt_offset())
      target->make_plt_entry(symtab, layout, gsym);
    if (sparc::is_dynamic_only(r_type)) {
      report_unexpected_reloc(object, r_type);
      return;
    }

    switch (r_type) {
      case R_SPARC_NONE:
      case R_SPARC_REGISTER:
      case R_SPARC_GNU_VTINHERIT:
      case R_SPARC_GNU_VTENTRY:
      case R_SPARC_TLS_DTPOFF32:
      case R_SPARC_TLS_DTPOFF64:
        return;

      case R_SPARC_8:
      case R_SPARC_16:
      case R_SPARC_32:
      case R_SPARC_HI22:
      case R_SPARC_LO10:
      case R_SPARC_UA32:
      case R_SPARC_10:
      case R_SPARC_11:
      case R_SPARC_64:
      case R_SPARC_OLO10:
      case R_SPARC_HH22:
      case R_SPARC_HM10:
      case R_SPARC_LM22:
      case R_SPARC_7:
      case R_SPARC_5:
      case R_SPARC_6:
      case R_SPARC_HIX22:
      case R_SPARC_LOX10:
      case R_SPARC_H44:
      case R_SPARC_M44:
      case R_SPARC_L44:
      case R_SPARC_UA64:
      case R_SPARC_UA16:
      case R_SPARC_H34: {
        if (needs_plt(gsym)) {
          target->make_plt_entry(symtab, layout, gsym);
          // The executable uses the PLT entry as the function's address. Giving the dynamic symbol
          // that value makes other modules take the same address, so that function pointers
          // compare equal.
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        if (!gsym->requires_dynamic_relocation(kinds)) return;
        // The type is settled before the word_type test below, so a UA form at an aligned place
        // can still become a relative relocation. A word form at an unaligned place turns into its
        // UA form and keeps a typed relocation.
        const unsigned int type = aligned_type(info_type, r_offset);
        // Data of a shared library can be copied into a position-dependent executable, after which
        // its address is fixed there. Functions are left out because they are reached through a
        // PLT entry, and IFUNC symbols because their address comes from a resolver.
        if (!pic && options.copyreloc && gsym->is_from_dynobj() && gsym->type() != STT_FUNC && !is_ifunc) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, type,
                                                 r_offset, addend);
          return;
        }
        if (type == word_type) {
          // The address of an IFUNC is what its resolver returns, so a relative relocation would
          // store the wrong one. R_SPARC_IRELATIVE has the resolver called at load time.
          if (is_ifunc && sparc_ifunc_binds_locally(gsym)) {
            target->rela_ifunc_section(layout)->append_symbolless_global_reloc(gsym, R_SPARC_IRELATIVE, output_section,
                                                                               object, data_shndx, r_offset, addend);
            return;
          }
          // The symbol cannot bind elsewhere, so only the load address is unknown and no symbol
          // lookup is needed.
          if (defined_here(gsym) && !gsym->is_preemptible()) {
            target->rela_dyn_section(layout)->append_relative_global_reloc(gsym, R_SPARC_RELATIVE, output_section,
                                                                           object, data_shndx, r_offset, addend);
            return;
          }
        }
        Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        // What arrives here needs a typed dynamic relocation, which the dynamic linker may not
        // support. The check reports an error but does not stop the scan; the record is still
        // added.
        check_non_pic(object, type);
        if (defined_here(gsym) && !gsym->is_preemptible())
          rela_dyn->append_symbolless_global_reloc(gsym, type, output_section, object, data_shndx, r_offset, addend);
        else
          rela_dyn->append_global_reloc(gsym, type, output_section, object, data_shndx, r_offset, addend);
        return;
      }

      // The distance is fixed only when the symbol ends up in this output. A function can be given
      // a PLT entry here and a data symbol a copy; what remains needs a dynamic relocation on the
      // instruction or datum itself.
      case R_SPARC_DISP8:
      case R_SPARC_DISP16:
      case R_SPARC_DISP32:
      case R_SPARC_WDISP30:
      case R_SPARC_WDISP22:
      case R_SPARC_PC10:
      case R_SPARC_PC22:
      case R_SPARC_PC_HH22:
      case R_SPARC_PC_HM10:
      case R_SPARC_PC_LM22:
      case R_SPARC_WDISP16:
      case R_SPARC_WDISP19:
      case R_SPARC_DISP64:
      case R_SPARC_WDISP10:
        if (needs_plt(gsym)) target->make_plt_entry(symtab, layout, gsym);
        if (!gsym->requires_dynamic_relocation(kinds)) return;
        // Unlike the absolute case above, this one also allows a copy in a position-independent
        // executable. A copy lies in the output, so its distance from the code is known at link
        // time, whereas an absolute word there would still have to be relocated.
        if (!shared && !options.relocatable && options.copyreloc && gsym->is_from_dynobj() &&
            gsym->type() != STT_FUNC && !is_ifunc) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, info_type,
                                                 r_offset, addend);
          return;
        }
        // Of the types in this group only the plain displacements and R_SPARC_WDISP30 are ones the
        // dynamic linker applies; the split and short branch forms are reported.
        check_non_pic(object, r_type);
        target->rela_dyn_section(layout)->append_global_reloc(gsym, info_type, output_section, object, data_shndx,
                                                              r_offset, addend);
        return;

      // An entry is made only when the callee may lie outside the output or be replaced at run
      // time. An IFUNC that binds here has already received its entry before the switch.
      case R_SPARC_WPLT30:
      case R_SPARC_PLT32:
      case R_SPARC_HIPLT22:
      case R_SPARC_LOPLT10:
      case R_SPARC_PCPLT32:
      case R_SPARC_PCPLT22:
      case R_SPARC_PCPLT10:
      case R_SPARC_PLT64:
        // A call that reaches its definition directly needs no entry.
        if (gsym->value_fixed_at_link_time()) return;
        if (defined_here(gsym) && !gsym->is_preemptible()) return;
        target->make_plt_entry(symtab, layout, gsym);
        return;

      case R_SPARC_GOTDATA_OP_HIX22:
      case R_SPARC_GOTDATA_OP_LOX10:
      case R_SPARC_GOTDATA_OP:
        // The access becomes address arithmetic where the symbol binds
        // here.
        if (defined_here(gsym) && !gsym->is_preemptible() && !is_ifunc) return;
        // Here the load stays a load, so the symbol needs the same GOT entry as the plain GOT
        // forms. An IFUNC arrives here even if it binds inside the output, since address
        // arithmetic would yield its resolver and not the chosen function.
        [[fallthrough]];
      case R_SPARC_GOT10:
      case R_SPARC_GOT13:
      case R_SPARC_GOT22:
        got(symtab, layout, target, gsym);
        return;

      default:
        if (r_type >= R_SPARC_TLS_GD_HI22 && r_type <= R_SPARC_TLS_LE_LOX10) {
          global_tls(symtab, layout, target, object, data_shndx, output_section, r_type, gsym, r_offset);
          return;
        }
        report_unsupported_global_reloc(object, r_type, gsym);
        return;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int, unsigned int,
                                           elf::Sym<size, true>) {
    return false;
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int,
                                            Sized_global_symbol<size>*) {
    return false;
  }

 private:
  using Got = typename Target::Got;

  // A common symbol does not count as defined. Where this is combined with a test for preemption,
  // such a symbol is therefore treated like one that may bind elsewhere.
  static bool defined_here(const Global_symbol* symbol) {
    return !symbol->is_undefined() && !symbol->is_common() && !symbol->is_from_dynobj();
  }

  // An absolute or PC-relative reference that needs a PLT entry: an IFUNC,
  // or a function of a dynamic link that may bind elsewhere.
  static bool needs_plt(const Sized_global_symbol<size>* gsym) {
    const Reloc_settings& options = reloc_settings();
    // In an executable an undefined symbol gets no entry, whatever its type. The is_undefined test
    // in the last condition thus matters only for shared output.
    if (gsym->is_undefined() && !options.shared) return false;
    if (gsym->type() == STT_GNU_IFUNC) return true;
    // In a position-independent executable a function reference does not ask for an entry here; if
    // its address is not known, the caller goes on to a dynamic relocation.
    return gsym->type() == STT_FUNC && !link_params->doing_static_link() && !options.pie &&
           (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible());
  }

  // R_SPARC_16, _32 and _64 name aligned words, their UA forms unaligned
  // ones: the dynamic relocation says which the place is.
  static unsigned int aligned_type(unsigned int type, Address r_offset) {
    // R_SPARC_32 at offset 6 becomes R_SPARC_UA32, and R_SPARC_UA32 at offset 8 becomes
    // R_SPARC_32. A type that still carries R_SPARC_OLO10's data in its upper bits matches no case
    // and comes back whole.
    switch (type) {
      case R_SPARC_16:
        return (r_offset & 1) != 0 ? R_SPARC_UA16 : type;
      case R_SPARC_UA16:
        return (r_offset & 1) == 0 ? R_SPARC_16 : type;
      case R_SPARC_32:
        return (r_offset & 3) != 0 ? R_SPARC_UA32 : type;
      case R_SPARC_UA32:
        return (r_offset & 3) == 0 ? R_SPARC_32 : type;
      case R_SPARC_64:
        return (r_offset & 7) != 0 ? R_SPARC_UA64 : type;
      case R_SPARC_UA64:
        return (r_offset & 7) == 0 ? R_SPARC_64 : type;
      default:
        return type;
    }
  }

  // A dynamic relocation of a type the dynamic linker does not apply:
  // once per section.
  void check_non_pic(Object* object, unsigned int type) {
    if (sparc::dynamic_linker_accepts(size, sparc::reloc_type(type))) return;
    if (non_pic_reported_) return;
    non_pic_reported_ = true;
    object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  }

  // Adds the dynamic relocation of an absolute field against a local symbol in
  // position-independent output. INFO_TYPE goes into the record unreduced, with any type data it
  // has.
  void local_dynamic(Output_layout* layout, Target* target, Object* object, unsigned int data_shndx,
                     Output_section* output_section, unsigned int info_type, unsigned int r_sym,
                     elf::Sym<size, true> lsym, Address r_offset, Address addend) {
    Reloc_section* rela_dyn = target->rela_dyn_section(layout);
    check_non_pic(object, info_type);
    // A section symbol's value is its section's address: the relocation
    // carries it in the addend and names no symbol.
    const bool symbolless = st_type(lsym.get_st_info()) == STT_SECTION;
    rela_dyn->append_reloc(output_section, Record(object, r_sym, info_type, data_shndx, r_offset, addend, false,
                                                  symbolless, false, false));
  }

  // Gives the symbol its standard GOT entry in one of three ways: filled at link time when the
  // value is fixed, through R_SPARC_GLOB_DAT when the dynamic linker has to look the symbol up,
  // and through a relative relocation when only the load address is missing.
  void got(Global_symbol_table* symtab, Output_layout* layout, Target* target, Sized_global_symbol<size>* gsym) {
    Got* got = target->got_section(symtab, layout);
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    const Reloc_settings& options = reloc_settings();
    // An IFUNC takes a different call because its own value is the resolver's address; the entry
    // must lead to its PLT entry.
    if (gsym->value_fixed_at_link_time()) {
      if (is_ifunc)
        got->add_symbol_plt_got_entry(gsym, got_standard);
      else
        got->add_symbol_got_entry(gsym, got_standard);
      return;
    }
    Reloc_section* rela_dyn = target->rela_dyn_section(layout);
    const bool pic = options.shared || options.pie;
    const bool protected_ifunc = gsym->visibility() == STV_PROTECTED;
    // The last two conditions work together. A protected symbol in a shared object is caught by
    // the first of them, so the IFUNC condition has to cover it only for a position-independent
    // executable. In effect any IFUNC not forced local goes through R_SPARC_GLOB_DAT in
    // position-independent output.
    if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible() ||
        (gsym->visibility() == STV_PROTECTED && options.shared) ||
        (is_ifunc && !gsym->is_forced_local() && (protected_ifunc ? options.pie : pic))) {
      got->add_symbol_got_entry_with_dynreloc(gsym, got_standard, rela_dyn, R_SPARC_GLOB_DAT);
      return;
    }
    // The offset is recorded on the symbol right after the entry is made, so a second GOT
    // reference ends here and adds neither an entry nor a relocation.
    if (gsym->has_got_offset(got_standard)) return;
    const unsigned int offset = got->add_got_entry(typename Got::Entry());
    gsym->set_got_offset(got_standard, offset);
    rela_dyn->append_relative_global_reloc(gsym, R_SPARC_RELATIVE, static_cast<Output_data*>(got),
                                           static_cast<Address>(offset), 0, is_ifunc);
  }

  // The arm the local and the global TLS scan share: every local-dynamic
  // access of the output takes the one module-index pair. (The others part
  // ways: a local symbol's initial-exec entry and local-exec offset name no
  // dynamic symbol.)
  void local_dynamic(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                     unsigned int r_type, Tls_relaxation_kind kind) {
    // A relaxed access computes its address from the thread pointer, so it needs neither the pair
    // nor the resolver function. Of the unrelaxed forms, only the call refers to that function.
    if (kind != tls_no_relaxation) return;
    target->got_mod_index_entry(symtab, layout, object);
    if (r_type == R_SPARC_TLS_LDM_CALL) target->tls_get_addr_sym(symtab, layout);
  }

  // A local symbol's place in the output's TLS block is known at link time. What may be unknown is
  // the module's index or where its block lies relative to the thread pointer, and both are open
  // only in a shared object.
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                 unsigned int data_shndx, Output_section* output_section, unsigned int r_type, unsigned int r_sym,
                 elf::Sym<size, true> lsym, Address r_offset) {
    const bool shared = reloc_settings().shared;
    // An executable counts every local symbol as final, so its general-dynamic and initial-exec
    // accesses both become local exec and the arms below leave early.
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(!shared, r_type);
    switch (r_type) {
      case R_SPARC_TLS_GD_HI22:
      case R_SPARC_TLS_GD_LO10:
      case R_SPARC_TLS_GD_ADD:
      case R_SPARC_TLS_GD_CALL: {
        // Only a module-index relocation type is passed for the pair, because the symbol's offset
        // in the block needs no lookup. The global version passes a type for each half.
        if (kind != tls_no_relaxation) return;
        // (The scan never passes a symbol of a section past the table.)
        if (!add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_tls_pair,
                                    &Target::rela_dyn_section,
                                    size == 64 ? R_SPARC_TLS_DTPMOD64 : R_SPARC_TLS_DTPMOD32))
          return;
        if (r_type == R_SPARC_TLS_GD_CALL) target->tls_get_addr_sym(symtab, layout);
        return;
      }
      case R_SPARC_TLS_LDM_HI22:
      case R_SPARC_TLS_LDM_LO10:
      case R_SPARC_TLS_LDM_ADD:
      case R_SPARC_TLS_LDM_CALL:
        local_dynamic(symtab, layout, target, object, r_type, kind);
        return;
      case R_SPARC_TLS_IE_HI22:
      case R_SPARC_TLS_IE_LO10:
      case R_SPARC_TLS_IE_LD:
      case R_SPARC_TLS_IE_LDX:
      case R_SPARC_TLS_IE_ADD: {
        // The flag is set before the relaxation test because the access relies on the static TLS
        // block whether it stays initial exec or becomes local exec.
        layout->set_static_tls_used();
        if (kind != tls_no_relaxation) return;
        Got* got = target->got_section(symtab, layout);
        // The high-part, low-part and load relocations of one access each come through here; the
        // first makes the entry and the others find it.
        if (object->do_local_got_offset_exists(r_sym, got_tls_offset, 0)) return;
        const unsigned int offset = got->add_got_entry(typename Got::Entry());
        object->do_set_local_got_offset(r_sym, got_tls_offset, offset, 0);
        target->rela_dyn_section(layout)->append_symbolless_local_reloc(
            object, r_sym, size == 64 ? R_SPARC_TLS_TPOFF64 : R_SPARC_TLS_TPOFF32, static_cast<Output_data*>(got),
            static_cast<Address>(offset), 0);
        return;
      }
      case R_SPARC_TLS_LE_HIX22:
      case R_SPARC_TLS_LE_LOX10:
        // In an executable the offset from the thread pointer is a link-time constant and nothing
        // is reserved. A shared object's block gets its place at load time, so the instruction's
        // field itself needs a dynamic relocation; dynamic_linker_accepts lists both types for
        // either size.
        layout->set_static_tls_used();
        if (shared && st_type(lsym.get_st_info()) != STT_SECTION)
          target->rela_dyn_section(layout)->append_reloc(
              output_section, Record(object, r_sym, r_type, data_shndx, r_offset, 0, false, true, false, false));
        return;
      default:
        return;
    }
  }

  // The global counterpart of local_tls. The symbol may belong to another module, so GOT entries
  // here carry relocations that name it, and general-dynamic code has a third outcome between
  // staying as it is and becoming local exec.
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, unsigned int r_type,
                  Sized_global_symbol<size>* gsym, Address r_offset) {
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(gsym->value_fixed_at_link_time(), r_type);
    const unsigned int tpoff = size == 64 ? R_SPARC_TLS_TPOFF64 : R_SPARC_TLS_TPOFF32;
    switch (r_type) {
      case R_SPARC_TLS_GD_HI22:
      case R_SPARC_TLS_GD_LO10:
      case R_SPARC_TLS_GD_ADD:
      case R_SPARC_TLS_GD_CALL:
        // Unrelaxed code passes a module and offset pair to the resolver function. Code relaxed to
        // initial exec loads one thread-pointer offset and makes no call, so it takes a single
        // entry under got_tls_offset, the same kind as true initial-exec accesses. Code relaxed to
        // local exec takes nothing.
        if (kind == tls_no_relaxation) {
          target->got_section(symtab, layout)
              ->add_symbol_got_pair_with_dynreloc(gsym, got_tls_pair, target->rela_dyn_section(layout),
                                                  size == 64 ? R_SPARC_TLS_DTPMOD64 : R_SPARC_TLS_DTPMOD32,
                                                  size == 64 ? R_SPARC_TLS_DTPOFF64 : R_SPARC_TLS_DTPOFF32);
          if (r_type == R_SPARC_TLS_GD_CALL) target->tls_get_addr_sym(symtab, layout);
        } else if (kind == tls_to_initial_exec) {
          target->got_section(symtab, layout)
              ->add_symbol_got_entry_with_dynreloc(gsym, got_tls_offset, target->rela_dyn_section(layout), tpoff);
        }
        return;
      case R_SPARC_TLS_LDM_HI22:
      case R_SPARC_TLS_LDM_LO10:
      case R_SPARC_TLS_LDM_ADD:
      case R_SPARC_TLS_LDM_CALL:
        local_dynamic(symtab, layout, target, object, r_type, kind);
        return;
      case R_SPARC_TLS_IE_HI22:
      case R_SPARC_TLS_IE_LO10:
      case R_SPARC_TLS_IE_LD:
      case R_SPARC_TLS_IE_LDX:
      case R_SPARC_TLS_IE_ADD:
        layout->set_static_tls_used();
        // An entry is still needed in a shared object, and in an executable whose symbol is not
        // fixed at link time, such as a variable of a shared library.
        if (kind != tls_no_relaxation) return;
        target->got_section(symtab, layout)
            ->add_symbol_got_entry_with_dynreloc(gsym, got_tls_offset, target->rela_dyn_section(layout), tpoff);
        return;
      case R_SPARC_TLS_LE_HIX22:
      case R_SPARC_TLS_LE_LOX10:
        layout->set_static_tls_used();
        if (reloc_settings().shared)
          target->rela_dyn_section(layout)->append_symbolless_global_reloc(gsym, r_type, output_section, object,
                                                                           data_shndx, r_offset, 0);
        return;
      default:
        return;
    }
  }

  // Set at the first unsupported type and never cleared. Each scan starts with a fresh object,
  // which is what limits the message to one per section.
  bool non_pic_reported_ = false;
};

// The name of symbol R_SYM in OBJECT's own symbol table, read back for a
// message: the symbol table holds no entry for it.
template <int size>
std::string input_symbol_name(Sized_relobj_file<size, true>* object, unsigned int r_sym) {
  using Sym = elf::Sym<size, true>;
  // The result only serves a message, so any index, offset or section that does not hold up yields
  // "?" and no second error.
  const unsigned int symtab = object->symtab_shndx();
  if (symtab >= object->shnum()) return "?";
  uint64_t symbols_size;
  const unsigned char* symbols = object->do_section_contents(symtab, &symbols_size, false);
  // The product is formed in 64 bits so that a large symbol index cannot wrap.
  const uint64_t at = uint64_t{r_sym} * Sym::record_size;
  // The offset is compared with the size before the subtraction; in the other order, an offset
  // past the end would wrap to a huge remainder and pass.
  if (symbols == nullptr || at > symbols_size || symbols_size - at < Sym::record_size) return "?";
  const uint32_t name = Sym(symbols + at).get_st_name();
  const unsigned int strtab = object->section_link(symtab);
  if (strtab >= object->shnum()) return "?";
  uint64_t names_size;
  const unsigned char* names = object->do_section_contents(strtab, &names_size, false);
  if (names == nullptr || name >= names_size) return "?";
  const char* start = reinterpret_cast<const char*>(names) + name;
  // The search stops at the end of the string table, so a name without a terminator is not read
  // past it.
  const void* end = std::memchr(start, 0, names_size - name);
  if (end == nullptr) return "?";
  return std::string(start, static_cast<const char*>(end));
}

}  // namespace

// Hides relocations against global symbols that have no entry in the symbol table, so that the
// loops over the records never meet a null symbol. The input is returned untouched if there are
// none. Otherwise the result points into STORAGE, which must be empty on entry and must outlive
// every use of the result.
template <int size>
const unsigned char* Target_sparc<size>::without_register_relocs(Sized_relobj_file<size, true>* object,
                                                                 const unsigned char* prelocs, size_t reloc_count,
                                                                 bool report, std::vector<unsigned char>* storage) {
  using Rela = elf::Rela<size, true>;
  constexpr size_t record = elf::Elf_sizes<size>::rela_size;
  const auto& globals = object->global_symbols();
  const size_t local_count = object->local_symbol_count();
  for (size_t i = 0; i < reloc_count; ++i) {
    const unsigned char* p = prelocs + i * record;
    const uint64_t info = Rela(p).get_r_info();
    const unsigned int r_sym = reloc_sym<size>(info);
    // Globals are numbered after the locals: with 10 local symbols, index 12 is globals[2]. Local
    // symbols and indexes beyond the table are left as they are, and only a null entry goes on.
    if (r_sym < local_count || r_sym - local_count >= globals.size() || globals[r_sym - local_count] != nullptr)
      continue;
    // The copy is made at the first hit and covers the whole section, so record positions stay the
    // same. Later hits change that same copy, while the loop keeps reading from the input.
    if (storage->empty()) storage->assign(prelocs, prelocs + reloc_count * record);
    if (report)
      report_error(_("%s: unsupported reloc %u against global symbol %s"), object->name().c_str(),
                   sparc::reloc_type(info), input_symbol_name(object, r_sym).c_str());
    // Only r_info is replaced. With symbol 0 and R_SPARC_NONE the record reserves nothing when it
    // is scanned, and its offset and addend stay in place.
    elf::Rela_write<size, true>(storage->data() + i * record)
        .put_r_info(elf::Reloc_info<size>::make(0, elf::R_SPARC_NONE));
  }
  return storage->empty() ? prelocs : storage->data();
}

template <int size>
void Target_sparc<size>::scan_relocs(const Scan_request<size, true>& request) {
  if (!scan_takes_reloc_section<elf::SHT_RELA>(request.sh_type, request.object)) return;
  // Declared outside the call that fills it because own.prelocs may point into it until the
  // generic loop has finished.
  std::vector<unsigned char> storage;
  Scan_request<size, true> own = request;
  // This caller asks for the errors and gc_process_relocs does not, so a section that goes through
  // both is reported once.
  own.prelocs = without_register_relocs(own.object, own.prelocs, own.reloc_count, true, &storage);
  Scan_sparc<size> scan;
  quarry::scan_relocs<size, true, elf::SHT_RELA>(own, this, &scan);
}

// Applies the same filter as scan_relocs before walking the references, since the walk would meet
// the same null symbols.
template <int size>
void Target_sparc<size>::gc_process_relocs(const Scan_request<size, true>& request) {
  // The reference walk reads RELA records; the scan reports a REL section.
  if (!gc_takes_reloc_section<elf::SHT_RELA>(request.sh_type)) return;
  std::vector<unsigned char> storage;
  Scan_request<size, true> own = request;
  own.prelocs = without_register_relocs(own.object, own.prelocs, own.reloc_count, false, &storage);
  Scan_sparc<size> scan;
  quarry::gc_process_relocs<size, true, elf::SHT_RELA>(own, this, &scan);
}

#define QUARRY_INSTANTIATE_REGISTER_FILTER(size)                             \
  template const unsigned char* Target_sparc<size>::without_register_relocs( \
      Sized_relobj_file<size, true>*, const unsigned char*, size_t, bool, std::vector<unsigned char>*);

QUARRY_INSTANTIATE_REGISTER_FILTER(32)
QUARRY_INSTANTIATE_REGISTER_FILTER(64)
template void Target_sparc<32>::scan_relocs(const Scan_request<32, true>&);
template void Target_sparc<64>::scan_relocs(const Scan_request<64, true>&);
template void Target_sparc<32>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_sparc<64>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
