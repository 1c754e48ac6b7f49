// The i386 relocation scan: the target's scan_relocs runs the generic loop
// with the per-relocation steps below, which reserve what each relocation
// needs in the output (GOT entries of each kind, PLT entries, dynamic and
// copy relocations, TLS descriptors, the module-index pair) before any
// address is known. Where the application will turn a GOT load into an
// address computation nothing is reserved; both sides ask the same
// questions of the symbol and of the instruction bytes.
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
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/targets/i386/target-i386.h"

namespace quarry {

namespace {

using namespace elf;
using ia32::got_address;
using ia32::got_descriptor;
using ia32::got_module_pair;
using ia32::got_tp_offset;
using ia32::got_tp_offset_neg;

// Scan state for one input section's relocations. local and global serve the two kinds of symbol
// in the same order: a PLT entry for an IFUNC where the rule asks for one, then type_arm to sort
// the type, then either the TLS scan or the switch on the type. Addresses are not known yet, so
// each step may ask only about symbol properties, options and instruction bytes.
class Scan_i386 {
 public:
  using Object = Sized_relobj_file<32, false>;
  using Rel = elf::Rel<32, false>;
  using Address = uint32_t;
  using Target = Target_i386;
  using Reloc_section = Target_i386::Reloc_section;

  // The view is bound to the section the relocations apply to, since the GOT arms look at the
  // opcode in front of the relocated field.
  Scan_i386(Object* object, unsigned int data_shndx) : view_(object, data_shndx) {}

  // Handles a relocation against a local symbol. Nothing outside the output can rebind such a
  // symbol, so the questions left are whether the output may load at another address (pic) and
  // whether the symbol is an IFUNC.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<32, false> lsym) {
    const bool is_ifunc = st_type(lsym.get_st_info()) == STT_GNU_IFUNC;
    // This comes before the sort by type, because the rule also weighs TLS references, which leave
    // the function early in the tls arm.
    if (is_ifunc && ifunc_reloc_needs_plt(ia32::ifunc_plt_rule, object, r_type))
      target->reserve_local_ifunc_plt_entry(symtab, layout, object, r_sym);

    const Address r_offset = Rel(reloc).get_r_offset();
    const Reloc_settings& options = reloc_settings();
    // A PIE counts with shared objects here: in both, an absolute address written at link time is
    // off by the load address until a dynamic relocation corrects it.
    const bool pic = options.shared || options.pie;
    switch (type_arm(r_type)) {
      case Type_arm::dynamic_only:
        report_unexpected_reloc(object, r_type);
        return;
      case Type_arm::tls:
        local_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type, r_sym, lsym);
        return;
      case Type_arm::own:
        break;
    }

    switch (r_type) {
      case R_386_NONE:
      // PC-relative fields need nothing: the place and a local symbol of this output move by the
      // same amount at load time, so their distance stays as linked.
      case R_386_PC32:
      case R_386_PLT32:
      case R_386_PC16:
      case R_386_PC8:
      case R_386_GNU_VTINHERIT:
      case R_386_GNU_VTENTRY:
        break;

      case R_386_32:
        // The place moves with the load address.
        if (pic)
          target->rel_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_386_RELATIVE,
                                                                       static_cast<Output_data*>(output_section),
                                                                       data_shndx, r_offset, 0, is_ifunc);
        break;

      // R_386_RELATIVE adjusts a 32-bit word and would overrun a field of one or two bytes, so the
      // original type is handed to the dynamic linker, with a symbol or section to compute the
      // value from.
      case R_386_16:
      case R_386_8: {
        if (!pic) break;
        if (st_type(lsym.get_st_info()) != STT_SECTION) {
          target->rel_dyn_section(layout)->append_local_reloc(
              object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, 0);
          break;
        }
        // The section stands in for its symbol in the relocation below, which gives the same
        // address only if the symbol's own value is zero.
        internal_assert(lsym.get_st_value() == 0);
        unsigned int shndx;
        // When no section is found for the symbol the arm ends here and reserves nothing.
        if (!local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol)) break;
        target->rel_dyn_section(layout)->append_local_section_reloc(
            object, shndx, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, 0);
        break;
      }

      case R_386_GOT32:
      case R_386_GOT32X: {
        // The GOT is made even when the load turns into a leal, because x@GOTOFF is measured from
        // it. The opcode lies two bytes before the field: with r_offset 6 the test reads byte 4
        // (8b), byte 5 is the ModRM and bytes 6 to 9 the displacement. The test r_offset >= 2
        // keeps the unsigned subtraction from wrapping, as 1 - 2 would give 0xffffffff.
        auto* got = target->got_section(symtab, layout);
        // movl x@GOT(%reg),%r becomes leal x@GOTOFF(%reg),%r: a local
        // symbol's address is this output's.
        if (!is_ifunc && r_offset >= 2 && view_.byte_at(r_offset - 2) == 0x8b) break;
        // The entry of an IFUNC holds its PLT address instead of the symbol's own, which is the
        // resolver's.
        const bool added = is_ifunc ? got->add_local_plt_got_entry(object, r_sym, got_address)
                                    : got->add_local_got_entry(object, r_sym, got_address);
        // added is true only for the reference that creates the entry. Later references to the
        // same symbol share it, and a second R_386_RELATIVE on the word would add the load address
        // twice.
        if (added && pic)
          target->rel_dyn_section(layout)->append_relative_local_reloc(
              object, r_sym, R_386_RELATIVE, static_cast<Output_data*>(got),
              static_cast<Address>(object->local_got_offset(r_sym, got_address, 0)), 0, is_ifunc);
        break;
      }

      case R_386_GOTOFF:
      case R_386_GOTPC:
        // _GLOBAL_OFFSET_TABLE_ must exist.
        target->got_section(symtab, layout);
        break;

      // Reached by numbers the type table leaves unnamed: type 12, for instance, is neither
      // dynamic-only nor TLS, so type_arm answers own and no case above takes it.
      default:
        report_unsupported_local_reloc(object, r_type);
        break;
    }
  }

  // Handles a relocation against a global symbol. Unlike a local one it may be undefined, come
  // from a shared object or be preempted at run time, so most arms first ask whether its value can
  // be settled in this output and fall back to a dynamic relocation that names it.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<32>* gsym) {
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    // An IFUNC is called through a PLT entry, even where it is defined.
    if (is_ifunc && ifunc_reloc_needs_plt(ia32::ifunc_plt_rule, object, r_type) && !gsym->has_plt_offset())
      target->reserve_plt_entry(symtab, layout, gsym);

    const Address r_offset = Rel(reloc).get_r_offset();
    const Reloc_settings& options = reloc_settings();
    const bool shared = options.shared;
    const bool pic = shared || options.pie;
    // The kinds tell the symbol how it is referred to: R_386_32 gives ref_absolute (1) and
    // R_386_PC32 gives ref_relative (2). The two can differ in need, as a load at another address
    // changes an absolute word but not a distance within the output.
    const int kinds = ia32::reference_kinds(r_type);
    switch (type_arm(r_type)) {
      case Type_arm::dynamic_only:
        report_unexpected_reloc(object, r_type);
        return;
      case Type_arm::tls:
        global_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type, gsym);
        return;
      case Type_arm::own:
        break;
    }

    switch (r_type) {
      case R_386_NONE:
      case R_386_GNU_VTINHERIT:
      case R_386_GNU_VTENTRY:
        break;

      case R_386_32:
      case R_386_16:
      case R_386_8: {
        // A function that the output only has a PLT entry for: its address
        // is the entry's, and in an executable the shared objects must
        // agree on it (its .dynsym value).
        if (gsym->requires_plt_entry()) {
          target->reserve_plt_entry(symtab, layout, gsym);
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        // From here on a dynamic relocation is certain. The tests below run from the most specific
        // form to the general one, and the first that fits ends the arm.
        if (!gsym->requires_dynamic_relocation(kinds)) break;
        // Data of a shared object, referred to from an executable at a fixed address, can be
        // copied into the executable, which makes its address a link-time constant. Functions are
        // left out: copying code would not serve, and their address is that of a PLT entry.
        if (!pic && options.copyreloc && gsym->is_from_dynobj() && gsym->type() != STT_FUNC &&
            gsym->type() != STT_GNU_IFUNC) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, 0);
          break;
        }
        // This must stand before the R_386_RELATIVE test, which a locally defined IFUNC would pass
        // as well. R_386_RELATIVE would leave the resolver's address in the word, while
        // R_386_IRELATIVE calls the resolver and stores its result.
        if (r_type == R_386_32 && is_ifunc && ia32::is_ifunc_binding_locally(gsym)) {
          target->rel_irelative_section(layout)->append_symbolless_global_reloc(gsym, R_386_IRELATIVE, output_section,
                                                                                object, data_shndx, r_offset);
          break;
        }
        // The symbol's place in the output is settled, so only the load address is missing and no
        // symbol lookup is needed. R_386_16 and R_386_8 go on to the relocation below, since the
        // relative form writes four bytes.
        if (r_type == R_386_32 && defined_here(gsym) && !gsym->is_preemptible()) {
          target->rel_dyn_section(layout)->append_relative_global_reloc(gsym, R_386_RELATIVE, output_section, object,
                                                                        data_shndx, r_offset);
          break;
        }
        // The general case: the dynamic linker looks the symbol up by name and applies the input's
        // own relocation type.
        target->rel_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                             r_offset);
        break;
      }

      case R_386_PC32:
      case R_386_PC16:
      case R_386_PC8: {
        // A shared object's PC32 call to an undefined function is left to
        // the dynamic linker.
        if (gsym->requires_plt_entry() && (!shared || r_type != R_386_PC32))
          target->reserve_plt_entry(symtab, layout, gsym);
        // A distance to a symbol that ends up in this output needs no run-time work, so such
        // references normally stop here.
        if (!gsym->requires_dynamic_relocation(kinds)) break;
        // The test is for shared and not for pic, so a PIE may also copy here: once the variable
        // lives in the executable, the distance to it is fixed wherever the PIE is loaded.
        if (!shared && !options.relocatable && options.copyreloc && gsym->is_from_dynobj() &&
            gsym->type() != STT_FUNC) {
          target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                                 r_offset, 0);
          break;
        }
        target->rel_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                             r_offset);
        break;
      }

      case R_386_GOT32:
      case R_386_GOT32X: {
        auto* got = target->got_section(symtab, layout);
        // The symbol tests come first, so the section's bytes are read only for a symbol that
        // qualifies. As in the local scan, r_offset >= 2 guards the subtraction in the last test.
        if (!is_ifunc && r_offset >= 2 && defined_here(gsym) &&
            ia32::global_may_load_as_lea(gsym, shared, options.Bsymbolic) && view_.byte_at(r_offset - 2) == 0x8b)
          break;
        // The word can be written in full at link time, so the entry gets no dynamic relocation.
        if (gsym->value_fixed_at_link_time()) {
          if (is_ifunc)
            got->add_symbol_plt_got_entry(gsym, got_address);
          else
            got->add_symbol_got_entry(gsym, got_address);
          break;
        }
        Reloc_section* rel_dyn = target->rel_dyn_section(layout);
        // Two ways to fill the entry remain. A symbol defined here that cannot be preempted can
        // usually do with R_386_RELATIVE, which costs no lookup; the rest take R_386_GLOB_DAT,
        // where the dynamic linker stores the looked-up address.
        if (defined_here(gsym) && !gsym->is_preemptible()) {
          // These two keep the lookup although the definition is in this output: a protected
          // symbol and an IFUNC, both in a shared object. A hidden data symbol in the same shared
          // object goes to the R_386_RELATIVE branch instead.
          if ((gsym->visibility() == STV_PROTECTED && shared) || (is_ifunc && shared)) {
            got->add_symbol_got_entry_with_dynreloc(gsym, got_address, rel_dyn, R_386_GLOB_DAT);
          } else if (!is_ifunc) {
            // As for local symbols, only the reference that creates the entry adds its relocation.
            if (got->add_symbol_got_entry(gsym, got_address))
              rel_dyn->append_relative_global_reloc(gsym, R_386_RELATIVE, static_cast<Output_data*>(got),
                                                    static_cast<Address>(gsym->got_offset(got_address)));
          } else if (!options.pie) {
            if (got->add_symbol_plt_got_entry(gsym, got_address))
              rel_dyn->append_relative_global_reloc(gsym, R_386_RELATIVE, static_cast<Output_data*>(got),
                                                    static_cast<Address>(gsym->got_offset(got_address)), 0, true);
          } else {
            // An IFUNC in a PIE: the lookup yields the address for the word, in place of a
            // relocated PLT address.
            got->add_symbol_got_entry_with_dynreloc(gsym, got_address, rel_dyn, R_386_GLOB_DAT);
          }
          break;
        }
        // Undefined, common, shared-object and preemptible symbols: which definition wins is known
        // only at run time.
        got->add_symbol_got_entry_with_dynreloc(gsym, got_address, rel_dyn, R_386_GLOB_DAT);
        break;
      }

      case R_386_PLT32:
        // A call that reaches its definition directly needs no entry.
        if (gsym->value_fixed_at_link_time() || (defined_here(gsym) && !gsym->is_preemptible())) break;
        // What is left is a symbol that is undefined, common, from a shared object or preemptible,
        // so the call goes through an entry that can be bound at run time.
        target->reserve_plt_entry(symtab, layout, gsym);
        break;

      case R_386_GOTOFF: {
        // The distance from the GOT is fixed only for this output's own
        // symbols; a relocation cannot carry it to run time.
        const char* kind = nullptr;
        // The first match names the symbol in the message, so an undefined symbol that is also
        // preemptible is reported as undefined. Common symbols are reported under the same word.
        if (gsym->is_undefined() || gsym->is_common())
          kind = "undefined";
        else if (gsym->is_from_dynobj())
          kind = "external";
        else if (gsym->is_preemptible())
          kind = "preemptible";
        if (kind != nullptr)
          report_error(_("%s: relocation R_386_GOTOFF against %s symbol %s cannot be used when "
                         "making a shared object"),
                       object->name().c_str(), kind, name_for_messages(gsym).c_str());
        // The scan carries on after the error, so that further errors of the same input are found
        // in one run.
        target->got_section(symtab, layout);
        break;
      }

      case R_386_GOTPC:
        target->got_section(symtab, layout);
        break;

      default:
        report_unsupported_global_reloc(object, r_type, gsym);
        break;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int r_type, unsigned int,
                                           elf::Sym<32, false> lsym) {
    // A symbol of unknown nature counts as a possible function: a section symbol under R_386_32
    // gives true, since the section may hold code, while under R_386_PC32 it gives false. A wrong
    // true only loses a fold; a wrong false could give two functions one address.
    return st_type(lsym.get_st_info()) != STT_OBJECT && type_takes_address(r_type);
  }

  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int r_type,
                                            Sized_global_symbol<32>* gsym) {
    // A global symbol carries its own type, so anything but a plain function can be ruled out at
    // once.
    if (gsym->type() != STT_FUNC) return false;
    bool is_ordinary;
    // Only the flag is wanted. A function whose section index is a special one lies in no section
    // that can be examined, so the answer is true whatever the relocation type.
    gsym->shndx(&is_ordinary);
    return type_takes_address(r_type) || !is_ordinary;
  }

 private:
  // The relocation types that take an address rather than reach it.
  static bool type_takes_address(unsigned int r_type) {
    // The GOT types belong here because the loaded word is the function's address. R_386_PC32 and
    // R_386_PLT32 are taken as calls or jumps, which do not compare addresses.
    switch (r_type) {
      case R_386_32:
      case R_386_16:
      case R_386_8:
      case R_386_GOTOFF:
      case R_386_GOT32:
      case R_386_GOT32X:
        return true;
      default:
        return false;
    }
  }

  // Neither undefined, nor common, nor from a shared object.
  static bool defined_here(const Global_symbol* symbol) {
    // A symbol that passes may still be preempted at run time, so callers that need a settled
    // address also test is_preemptible.
    return !symbol->is_undefined() && !symbol->is_common() && !symbol->is_from_dynobj();
  }

  // The TLS arms the local and the global scan share, for SYMBOL accessed
  // with relaxation KIND; false for the types each scan serves itself.
  bool shared_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, Address r_offset, unsigned int r_type,
                  Tls_relaxation_kind kind, const Scanned_symbol& symbol) {
    // Only shared objects matter to these arms: the TLS offsets of an executable's own block are
    // constants even in a PIE.
    const bool shared = reloc_settings().shared;
    switch (r_type) {
      case R_386_TLS_IE:
      case R_386_TLS_GOTIE:
      case R_386_TLS_IE_32: {
        // The mark is set before the relaxation test, so it is made even when the access is then
        // rewritten to local exec.
        layout->set_static_tls_used();
        // Relaxed to local exec, the instruction holds the offset itself and needs no GOT entry.
        if (kind != tls_no_relaxation) return true;
        Reloc_section* rel_dyn = target->rel_dyn_section(layout);
        // The instruction holds the GOT entry's absolute address.
        if (r_type == R_386_TLS_IE && shared)
          rel_dyn->append_relative_reloc(R_386_RELATIVE, output_section, object, data_shndx, r_offset);
        // The two forms use opposite signs. For a variable 8 bytes below the thread pointer,
        // R_386_TLS_TPOFF stores -8 for code that adds it and R_386_TLS_TPOFF32 stores 8 for code
        // that subtracts it. They are separate entry kinds, so a symbol accessed both ways gets an
        // entry for each.
        const bool negated = r_type == R_386_TLS_IE_32;
        symbol.add_got_entry_with_dynreloc(target->got_section(symtab, layout),
                                           negated ? got_tp_offset_neg : got_tp_offset, rel_dyn,
                                           negated ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF);
        return true;
      }

      case R_386_TLS_LE:
      case R_386_TLS_LE_32:
        layout->set_static_tls_used();
        // In an executable the offset from the thread pointer is a link-time constant. A shared
        // object learns where its block lies only at load time, so the instruction's field itself
        // gets a dynamic relocation.
        if (shared)
          symbol.append_reloc(target->rel_dyn_section(layout),
                              r_type == R_386_TLS_LE ? R_386_TLS_TPOFF : R_386_TLS_TPOFF32, output_section, data_shndx,
                              r_offset);
        return true;

      // Local dynamic asks for the module's block and not for a variable, so the entry is
      // requested for the module and the symbol plays no part in it.
      case R_386_TLS_LDM:
        if (kind == tls_no_relaxation)
          target->got_mod_index_entry(symtab, layout, object);
        else if (kind != tls_to_local_exec)
          symbol.report_unsupported(r_type);
        return true;

      // Neither needs space in the output: R_386_TLS_LDO_32 is an offset within the module's own
      // block, and R_386_TLS_DESC_CALL only marks the call instruction, its descriptor being
      // reserved for the R_386_TLS_GOTDESC that goes with it.
      case R_386_TLS_LDO_32:
      case R_386_TLS_DESC_CALL:
        return true;

      // Leaves R_386_TLS_GD and R_386_TLS_GOTDESC, whose GOT pairs are built differently for local
      // and global symbols.
      default:
        return false;
    }
  }

  // TLS scan of a local symbol. With a final value, ia32::optimize_tls_reloc picks local exec for
  // general dynamic in an executable and no relaxation in a shared object, so the two arms below
  // expect just those two kinds and report another one.
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                 unsigned int data_shndx, Output_section* output_section, Address r_offset, unsigned int r_type,
                 unsigned int r_sym, elf::Sym<32, false> lsym) {
    // A local symbol's value is always known at link time.
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(true, r_type);
    // A section symbol has no dynamic symbol for a relocation to name.
    if ((r_type == R_386_TLS_LE || r_type == R_386_TLS_LE_32) && reloc_settings().shared)
      internal_assert(st_type(lsym.get_st_info()) != STT_SECTION);
    if (shared_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type, kind,
                   Scanned_symbol::local(object, r_sym)))
      return;
    switch (r_type) {
      case R_386_TLS_GD: {
        if (kind == tls_to_local_exec) break;
        if (kind != tls_no_relaxation) {
          report_unsupported_local_reloc(object, r_type);
          break;
        }
        // Only the module index needs a run-time relocation. The second word, the variable's
        // offset in the block, is known now for a local symbol, whereas global_tls has to pass
        // R_386_TLS_DTPOFF32 as well.
        add_local_tls_got_pair(target, symtab, layout, object, r_sym, lsym, got_module_pair, &Target::rel_dyn_section,
                               R_386_TLS_DTPMOD32);
        break;
      }

      case R_386_TLS_GOTDESC: {
        // Done before the relaxation test, so the module base symbol is defined for relaxed
        // descriptors too.
        target->define_tls_module_base(symtab, layout);
        if (kind == tls_to_local_exec) break;
        if (kind != tls_no_relaxation) {
          report_unsupported_local_reloc(object, r_type);
          break;
        }
        target->got_section(symtab, layout);
        target->make_plt_section(symtab, layout);
        // A later access to the same symbol reuses its descriptor; without this test each one
        // would add another pair and another R_386_TLS_DESC.
        if (object->do_local_got_offset_exists(r_sym, got_descriptor, 0)) break;
        // The descriptor's first word gets the resolver; the second holds
        // the symbol's offset in the block, which a REL relocation takes
        // as its addend.
        auto* pairs = target->got_tlsdesc_section();
        // The two additions must follow each other directly, as a descriptor is two adjacent
        // words. If this returns 16, the symbol's word lands at 20.
        const unsigned int offset = pairs->add_constant_got_entry(0);
        pairs->add_local_got_entry(object, r_sym, got_descriptor);
        // The offset kept for the symbol must be that of the descriptor's first word (16 in that
        // example, not 20), since the code passes the descriptor's address and the test above
        // looks for the same record.
        object->do_set_local_got_offset(r_sym, got_descriptor, offset, 0);
        target->rel_tls_desc_section(layout)->append_absolute_reloc(R_386_TLS_DESC, static_cast<Output_data*>(pairs),
                                                                    offset);
        break;
      }

      // Not reached by the types type_arm sorts as TLS: shared_tls takes eight of the ten and the
      // cases above take the other two.
      default:
        internal_unreachable();
    }
  }

  // TLS scan of a global symbol. Besides the two outcomes of a local one there is initial exec: in
  // an executable, a variable whose value is not fixed at link time is reached through a GOT word
  // holding its offset from the thread pointer.
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, Address r_offset, unsigned int r_type,
                  Sized_global_symbol<32>* gsym) {
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(gsym->value_fixed_at_link_time(), r_type);
    if (shared_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type, kind,
                   Scanned_symbol::global(object, gsym)))
      return;
    switch (r_type) {
      // The GOT need shrinks with the relaxation: a pair with two dynamic relocations when
      // unrelaxed, one word with one relocation for initial exec, nothing for local exec.
      case R_386_TLS_GD:
        if (kind == tls_no_relaxation)
          target->got_section(symtab, layout)
              ->add_symbol_got_pair_with_dynreloc(gsym, got_module_pair, target->rel_dyn_section(layout),
                                                  R_386_TLS_DTPMOD32, R_386_TLS_DTPOFF32);
        else if (kind == tls_to_initial_exec)
          add_tp_offset_entry(symtab, layout, target, &Target::rel_dyn_section, got_tp_offset, R_386_TLS_TPOFF,
                              Scanned_symbol::global(object, gsym));
        else if (kind != tls_to_local_exec)
          report_unsupported_global_reloc(object, r_type, gsym);
        break;

      case R_386_TLS_GOTDESC:
        target->define_tls_module_base(symtab, layout);
        if (kind == tls_no_relaxation) {
          target->got_section(symtab, layout);
          // The descriptor relocations live in .rel.plt, which comes with
          // the PLT.
          target->make_plt_section(symtab, layout);
          // One R_386_TLS_DESC fills both words of the descriptor, hence 0 as the relocation type
          // for the second.
          target->got_tlsdesc_section()->add_symbol_got_pair_with_dynreloc(
              gsym, got_descriptor, target->rel_tls_desc_section(layout), R_386_TLS_DESC, 0);
        } else if (kind == tls_to_initial_exec) {
          // The entry is of the same kind as the one for R_386_TLS_IE and R_386_TLS_GOTIE, with
          // the sign that the rewritten code expects to add or load.
          add_tp_offset_entry(symtab, layout, target, &Target::rel_dyn_section, got_tp_offset, R_386_TLS_TPOFF,
                              Scanned_symbol::global(object, gsym));
        } else if (kind != tls_to_local_exec) {
          report_unsupported_global_reloc(object, r_type, gsym);
        }
        break;

      default:
        internal_unreachable();
    }
  }

  // How the local and the global scan both sort a type before their own
  // arms: one only the dynamic linker meets (an input holding one is
  // damaged), a TLS type (each side has its TLS scan), or neither.
  enum class Type_arm { dynamic_only, tls, own };
  static Type_arm type_arm(unsigned int r_type) {
    // Tested first, so that the TLS types meant for the dynamic linker, such as R_386_TLS_TPOFF
    // and R_386_TLS_DTPMOD32, are reported and never reach the TLS scans.
    if (ia32::is_dynamic_only(r_type)) return Type_arm::dynamic_only;
    switch (r_type) {
      case R_386_TLS_IE:
      case R_386_TLS_GOTIE:
      case R_386_TLS_IE_32:
      case R_386_TLS_LE:
      case R_386_TLS_LE_32:
      case R_386_TLS_GD:
      case R_386_TLS_LDM:
      case R_386_TLS_LDO_32:
      case R_386_TLS_GOTDESC:
      case R_386_TLS_DESC_CALL:
        return Type_arm::tls;
      // Unknown numbers land here too; the default arm of each scan's switch then reports them.
      default:
        return Type_arm::own;
    }
  }

  // Read only by the R_386_GOT32 and R_386_GOT32X arms, to recognise the 8b opcode of a movl load.
  Deferred_section_view<32, false> view_;
};

}  // namespace

void Target_i386::scan_relocs(const Scan_request<32, false>& request) {
  // The generic loop walks the relocations and gets its scanner from the lambda, which ties it to
  // the section of this request. Only the REL format is named, matching the Rel reads in local and
  // global.
  scan_relocs_of_type<32, false, elf::SHT_REL>(request, this,
                                               [&] { return Scan_i386(request.object, request.data_shndx); });
}

void Target_i386::gc_process_relocs(const Scan_request<32, false>& request) {
  // Garbage collection is given the same scanner class, so both passes judge relocation types by
  // the same rules.
  gc_process_relocs_of_type<32, false, elf::SHT_REL>(request, this,
                                                     [&] { return Scan_i386(request.object, request.data_shndx); });
}

}  // namespace quarry
