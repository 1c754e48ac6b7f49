// The ARM relocation scan: the target's scan_relocs runs the generic loop
// with the steps below, which reserve what each relocation needs in the
// output (GOT entries, PLT entries, dynamic and copy relocations, the TLS
// module pair) before any address is known. R_ARM_TARGET1 and
// R_ARM_TARGET2 are replaced by what they stand for first.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/scan-rules.h"
#include "linker/targets/arm/plt-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry {

namespace {

using namespace elf;
using arm::got_address;
using arm::got_tls_offset;
using arm::got_tls_pair;
using arm::Reloc_class;

// The types a dynamic linker applies; any other one in a position-
// independent output's dynamic relocations will not be.
bool dynamic_linker_supports(unsigned int type) {
  // The answer is used by check_non_pic alone. R_ARM_ABS16, for instance, gives false, so a local
  // use of it in a shared library or PIE leads to the -fPIC error.
  switch (type) {
    case R_ARM_PC24:
    case R_ARM_ABS32:
    case R_ARM_TLS_DTPMOD32:
    case R_ARM_TLS_DTPOFF32:
    case R_ARM_TLS_TPOFF32:
    case R_ARM_COPY:
    case R_ARM_GLOB_DAT:
    case R_ARM_JUMP_SLOT:
    case R_ARM_RELATIVE:
    case R_ARM_ABS32_NOI:
    case R_ARM_IRELATIVE:
      return true;
    default:
      return false;
  }
}

// The set of steps handed to the generic relocation loops: local() for relocations against local
// symbols, global() for those against global ones. What they reserve goes into sections reached
// through the target, so it outlives this object. The object's own state is one flag, and a new
// object is made for each request.
template <bool big_endian>
class Scan_arm {
 public:
  using Object = Sized_relobj_file<32, big_endian>;
  using Rel = elf::Rel<32, big_endian>;
  using Address = uint32_t;
  using Target = Target_arm<big_endian>;

  // Reserves what a relocation against a local symbol needs. Types that need something of their
  // own are handled in the first switch, and the second sorts the rest by class to catch those an
  // object file may not hold. No field is written here.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<32, big_endian> lsym) {
    r_type = target->effective_type(r_type);
    const bool is_ifunc = st_type(lsym.get_st_info()) == STT_GNU_IFUNC;
    // The PLT entry comes in addition to the type's own arm below, not in its place: the same
    // reference may still need a GOT entry or a dynamic relocation.
    if (is_ifunc && ifunc_reloc_needs_plt(arm::ifunc_plt_rule, object, r_type))
      target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
    const Address r_offset = Rel(reloc).get_r_offset();
    const Reloc_settings& options = reloc_settings();
    const bool pic = options.shared || options.pie;
    const bool is_section = st_type(lsym.get_st_info()) == STT_SECTION;

    switch (r_type) {
      // In an output at a fixed address the link writes the final word and nothing is reserved.
      // Otherwise R_ARM_RELATIVE has the load bias added at startup: a word of 0x1000 in an output
      // loaded at 0x40000000 becomes 0x40001000.
      case R_ARM_ABS32:
      case R_ARM_ABS32_NOI:
        // The place moves with the load address.
        if (pic)
          target->rel_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_ARM_RELATIVE,
                                                                       static_cast<Output_data*>(output_section),
                                                                       data_shndx, r_offset, 0, is_ifunc);
        return;

      case R_ARM_ABS16:
      case R_ARM_ABS12:
      case R_ARM_THM_ABS5:
      case R_ARM_ABS8:
      case R_ARM_BASE_ABS:
      case R_ARM_MOVW_ABS_NC:
      case R_ARM_MOVT_ABS:
      case R_ARM_THM_MOVW_ABS_NC:
      case R_ARM_THM_MOVT_ABS: {
        if (!pic) return;
        // These fields are not plain words that R_ARM_RELATIVE could adjust, so the dynamic
        // relocation must keep the original type. The check reports the types a dynamic linker
        // will not apply, yet the scan goes on and reserves the relocation all the same.
        check_non_pic(object, r_type);
        if (!is_section) {
          target->rel_dyn_section(layout)->append_local_reloc(
              object, r_sym, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, 0);
          return;
        }
        // The dynamic relocation will name the section itself, which stands for its start. A
        // section symbol with another value could not be expressed that way.
        if (lsym.get_st_value() != 0) {
          unsupported_local(object, r_type);
          return;
        }
        unsigned int shndx;
        if (!local_symbol_section(object, r_sym, lsym, &shndx, Local_symbol_use::section_symbol)) return;
        target->rel_dyn_section(layout)->append_local_section_reloc(
            object, shndx, r_type, static_cast<Output_data*>(output_section), data_shndx, r_offset, 0);
        return;
      }

      case R_ARM_GOTOFF32:
      case R_ARM_GOTOFF12:
        // The offset is measured from the GOT, so the section must exist, but no entry is needed.
        // The call is made for its effect of creating the section.
        target->got_section(symtab, layout);
        return;

      case R_ARM_GOT_BREL:
      case R_ARM_GOT_PREL: {
        auto* got = target->got_section(symtab, layout);
        // The entry must be added in every kind of output, so that call stands before the test of
        // pic; the other way round, a fixed-address output would get no entry. It returns true
        // only for a new entry, so a second reference to the same symbol shares the slot and adds
        // no second R_ARM_RELATIVE for it.
        if (got->add_local_got_entry(object, r_sym, got_address) && pic)
          target->rel_dyn_section(layout)->append_relative_local_reloc(object, r_sym, R_ARM_RELATIVE,
                                                                       static_cast<Output_data*>(got),
                                                                       object->local_got_offset(r_sym, got_address, 0));
        return;
      }

      case R_ARM_TLS_GD32: {
        auto* got = target->got_section(symtab, layout);
        unsigned int shndx;
        if (!local_symbol_section(object, r_sym, lsym, &shndx)) return;
        // With no dynamic linker to fill the pair in, the link does it alone. A pair at GOT offset
        // 0x10 holds the module number at 0x10 and the symbol's offset at 0x14, which is why the
        // record is made for offset + 4.
        if (link_params->doing_static_link()) {
          // Module 1 is the program; the offset word is written with the
          // GOT, once the TLS segment is placed.
          if (object->do_local_got_offset_exists(r_sym, got_tls_pair, 0)) return;
          const unsigned int offset = got->add_constant_got_pair(1, 0);
          object->do_set_local_got_offset(r_sym, got_tls_pair, offset, 0);
          got->record_static_tls_reloc(offset + 4, R_ARM_TLS_DTPOFF32, object, r_sym);
          return;
        }
        // Only the module word is given a dynamic relocation type. A local symbol's offset in its
        // own module's block is known at link time, whereas the global case below has to pass
        // R_ARM_TLS_DTPOFF32 as well.
        got->add_local_got_pair_with_dynreloc(object, r_sym, shndx, got_tls_pair, target->rel_dyn_section(layout),
                                              R_ARM_TLS_DTPMOD32);
        return;
      }

      case R_ARM_TLS_LE32:
        // A section symbol names no variable the dynamic linker could place.
        if (options.shared && is_section) {
          layout->set_static_tls_used();
          unsupported_local(object, r_type);
          return;
        }
        [[fallthrough]];
      case R_ARM_TLS_LDM32:
      case R_ARM_TLS_IE32:
        // Wrapping the symbol in a Scanned_symbol lets one function serve both scans. An
        // R_ARM_TLS_LE32 gets here when the output is not shared or its symbol is not a section's.
        shared_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type,
                   Scanned_symbol::local(object, r_sym));
        return;

      case R_ARM_BASE_PREL:
        // Its base is the symbol's own segment; against a local symbol no
        // link computes it.
        unsupported_local(object, r_type);
        return;

      default:
        break;
    }
    // Types the first switch did not return for are judged by class. The default arm covers those
    // that need nothing reserved, such as a branch to a local symbol, whose distance is fixed
    // within the output.
    switch (arm::reloc_class(r_type)) {
      case Reloc_class::dynamic_only:
        report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), r_type);
        return;
      case Reloc_class::unsupported:
        unsupported_local(object, r_type);
        return;
      default:
        return;
    }
  }

  // Reserves what a relocation against a global symbol needs. The decisions go by class rather
  // than by type, and turn on whether the symbol's value is settled by this link or may come from
  // another module at run time.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<32>* gsym) {
    // The table's own symbol needs a GOT to point at, whatever the relocation type. Testing
    // has_got first spares the string comparison once the section exists.
    if (!target->has_got() && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      target->got_section(symtab, layout);
    // The type as written in the object is kept for copy(), which passes it on with the
    // relocation; all other decisions use the effective type.
    const unsigned int original_type = r_type;
    const bool is_ifunc = gsym->type() == STT_GNU_IFUNC;
    if (is_ifunc && ifunc_reloc_needs_plt(arm::ifunc_plt_rule, object, target->effective_type(r_type)) &&
        !gsym->has_plt_offset())
      target->make_plt_entry(symtab, layout, gsym);
    r_type = target->effective_type(r_type);

    const Address r_offset = Rel(reloc).get_r_offset();
    const Reloc_settings& options = reloc_settings();
    const bool shared = options.shared;
    const bool pic = shared || options.pie;
    const int kinds = arm::reference_kinds(r_type);

    switch (arm::reloc_class(r_type)) {
      case Reloc_class::none:
        return;

      case Reloc_class::absolute: {
        const bool function = gsym->type() == STT_FUNC || gsym->type() == STT_ARM_TFUNC;
        // A PLT entry can stand in for the function's address when the function may live in
        // another module. An undefined symbol in an output that is not shared gets none from this
        // test. An ifunc needs one even in a static link, because its address is not known until
        // its resolver has run.
        if (!(gsym->is_undefined() && !shared) &&
            (is_ifunc || (!link_params->doing_static_link() && function &&
                          (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible())))) {
          target->make_plt_entry(symtab, layout, gsym);
          // The executable uses its PLT entry as the function's address, so the dynamic symbol
          // must carry that value. Without it a shared library would see another address, and
          // comparing pointers to the same function would fail.
          if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
        }
        if (!gsym->requires_dynamic_relocation(kinds)) return;
        // Only variables are copied, since a function is reached through its PLT entry.
        // Position-independent outputs skip this and let a dynamic relocation fill the place.
        if (!pic && options.copyreloc && gsym->is_from_dynobj() && gsym->type() != STT_FUNC && !is_ifunc) {
          copy(symtab, layout, target, object, data_shndx, output_section, original_type, r_offset, gsym);
          return;
        }
        // A full word whose target is bound here needs no symbol lookup at startup. R_ARM_RELATIVE
        // adds the load bias, while R_ARM_IRELATIVE calls the ifunc's resolver and stores the
        // address it returns. Narrower fields cannot use these and go on to the relocation by
        // symbol below.
        if ((r_type == R_ARM_ABS32 || r_type == R_ARM_ABS32_NOI) && binds_locally(gsym)) {
          if (is_ifunc)
            target->rel_irelative_section(layout)->append_symbolless_global_reloc(gsym, R_ARM_IRELATIVE, output_section,
                                                                                  object, data_shndx, r_offset);
          else
            target->rel_dyn_section(layout)->append_relative_global_reloc(gsym, R_ARM_RELATIVE, output_section, object,
                                                                          data_shndx, r_offset);
          return;
        }
        check_non_pic(object, r_type);
        target->rel_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                             r_offset);
        return;
      }

      case Reloc_class::got_base:
        target->got_section(symtab, layout);
        return;

      case Reloc_class::relative:
        if (!gsym->requires_dynamic_relocation(kinds)) return;
        // The test is for shared and not for pic as in the absolute case, so a PIE may copy
        // variables here too. Its code refers to them relative to the place, which works once the
        // variable has a copy inside the output.
        if (!shared && !options.relocatable && options.copyreloc && gsym->type() != STT_ARM_TFUNC &&
            gsym->is_from_dynobj() && gsym->type() != STT_FUNC) {
          copy(symtab, layout, target, object, data_shndx, output_section, original_type, r_offset, gsym);
          return;
        }
        check_non_pic(object, r_type);
        target->rel_dyn_section(layout)->append_global_reloc(gsym, r_type, output_section, object, data_shndx,
                                                             r_offset);
        return;

      case Reloc_class::branch:
        // A direct branch will do when the target cannot move to another module: its value is
        // fixed, or it is defined here and cannot be preempted. Otherwise the branch goes through
        // a PLT entry. An ifunc that needs an entry has been given one before this switch.
        if (gsym->value_fixed_at_link_time() ||
            (!gsym->is_undefined() && !gsym->is_from_dynobj() && !gsym->is_preemptible()))
          return;
        target->make_plt_entry(symtab, layout, gsym);
        return;

      case Reloc_class::got: {
        auto* got = target->got_section(symtab, layout);
        // The link can write the slot itself, so no dynamic relocation is added. For an ifunc the
        // slot holds the address of its PLT entry, which is known now, and not that of the
        // function the resolver will choose.
        if (gsym->value_fixed_at_link_time()) {
          if (is_ifunc)
            got->add_symbol_plt_got_entry(gsym, got_address);
          else
            got->add_symbol_got_entry(gsym, got_address);
          return;
        }
        auto* rel_dyn = target->rel_dyn_section(layout);
        // The slot is left to the dynamic linker, which looks the symbol up and stores its
        // address. This covers symbols that may come from another module, but also protected ones
        // in a shared library and each ifunc in position-independent output.
        if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible() ||
            (gsym->visibility() == STV_PROTECTED && shared) || (is_ifunc && pic)) {
          got->add_symbol_got_entry_with_dynreloc(gsym, got_address, rel_dyn, R_ARM_GLOB_DAT);
          return;
        }
        const bool added =
            is_ifunc ? got->add_symbol_plt_got_entry(gsym, got_address) : got->add_symbol_got_entry(gsym, got_address);
        // R_ARM_RELATIVE is added only along with a new slot. Doing so for each reference would
        // have the load bias added to the same word several times.
        if (added)
          rel_dyn->append_relative_global_reloc(gsym, R_ARM_RELATIVE, static_cast<Output_data*>(got),
                                                gsym->got_offset(got_address), 0, is_ifunc);
        return;
      }

      case Reloc_class::tls:
        global_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type, gsym);
        return;

      case Reloc_class::dynamic_only:
        report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), r_type);
        return;

      case Reloc_class::unsupported:
        report_error(_("%s: unsupported reloc %u against global symbol %s"), object->name().c_str(), r_type,
                     name_for_messages(gsym).c_str());
        return;
    }
  }

  // Safe identical-code folding asks these: whether a relocation may take
  // a function's address, which must then stay its own.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int r_type, unsigned int,
                                           elf::Sym<32, big_endian>) {
    return takes_address(r_type);
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int r_type,
                                            Sized_global_symbol<32>*) {
    return takes_address(r_type);
  }

 private:
  // A branch merely calls the function and does not count as taking its address. R_ARM_PREL31 is
  // left out because unwind tables use it to name the code they describe; counting it would keep
  // functions with unwind entries from being folded.
  static bool takes_address(unsigned int r_type) {
    const Reloc_class c = arm::reloc_class(r_type);
    return c == Reloc_class::absolute || c == Reloc_class::got ||
           (c == Reloc_class::relative && r_type != R_ARM_PREL31);
  }

  // Defined in this output and bound here.
  static bool binds_locally(const Global_symbol* symbol) {
    return !symbol->is_undefined() && !symbol->is_from_dynobj() && !symbol->is_preemptible();
  }

  // Reserves what thread-local access to a global symbol needs. The type must already be the
  // effective one and belong to the tls class; any type not listed is an internal error.
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, Address r_offset, unsigned int r_type,
                  Sized_global_symbol<32>* gsym) {
    const bool is_static = link_params->doing_static_link();
    switch (r_type) {
      case R_ARM_TLS_GD32: {
        auto* got = target->got_section(symtab, layout);
        if (is_static) {
          // One pair serves all references to the symbol, so later ones find its offset set and
          // stop here. Otherwise each would add a pair and a record of its own.
          if (!gsym->has_got_offset(got_tls_pair)) {
            // Module 1 is the program; the offset word is the symbol's
            // offset in the block, written with the GOT.
            const unsigned int offset = got->add_constant_got_pair(1, 0);
            gsym->set_got_offset(got_tls_pair, offset);
            got->record_static_tls_reloc(offset + 4, R_ARM_TLS_DTPOFF32, gsym);
          }
          return;
        }
        // The variable may be defined in another module, so neither its module number nor its
        // offset there need be known now. Each word of the pair thus has its own dynamic
        // relocation type.
        got->add_symbol_got_pair_with_dynreloc(gsym, got_tls_pair, target->rel_dyn_section(layout), R_ARM_TLS_DTPMOD32,
                                               R_ARM_TLS_DTPOFF32);
        return;
      }
      // This offset counts from the start of the module's own block and is settled at link time,
      // so it needs no GOT entry or dynamic relocation. The block's address comes from the
      // R_ARM_TLS_LDM32 that goes with it.
      case R_ARM_TLS_LDO32:
        return;
      case R_ARM_TLS_LDM32:
      case R_ARM_TLS_IE32:
      case R_ARM_TLS_LE32:
        shared_tls(symtab, layout, target, object, data_shndx, output_section, r_offset, r_type,
                   Scanned_symbol::global(object, gsym));
        return;
      default:
        internal_unreachable();
    }
  }

  // The TLS arms the local and the global scan share, for SYMBOL.
  void shared_tls(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                  unsigned int data_shndx, Output_section* output_section, Address r_offset, unsigned int r_type,
                  const Scanned_symbol& symbol) {
    switch (r_type) {
      case R_ARM_TLS_LDM32:
        // The entry identifies the module and not a variable, which is why the symbol is not
        // passed on.
        target->got_mod_index_entry(symtab, layout, object);
        return;
      case R_ARM_TLS_IE32: {
        // An offset from the thread pointer holds only if the module's block lies in the static
        // TLS area, so the layout is told before anything else. That happens on each such
        // reference, even when the GOT entry already exists.
        layout->set_static_tls_used();
        auto* got = target->got_section(symtab, layout);
        if (!link_params->doing_static_link()) {
          symbol.add_got_entry_with_dynreloc(got, got_tls_offset, target->rel_dyn_section(layout), R_ARM_TLS_TPOFF32);
          return;
        }
        // No dynamic linker comes: the link writes the offset with the GOT.
        if (!symbol.add_got_entry(got, got_tls_offset)) return;
        const unsigned int offset = symbol.got_offset(got_tls_offset);
        if (Global_symbol* gsym = symbol.global_symbol())
          got->record_static_tls_reloc(offset, R_ARM_TLS_TPOFF32, gsym);
        else
          got->record_static_tls_reloc(offset, R_ARM_TLS_TPOFF32, object, symbol.local_index());
        return;
      }
      case R_ARM_TLS_LE32:
        layout->set_static_tls_used();
        // The field itself holds the offset from the thread pointer. An executable's block has a
        // known place, so the link computes it. A shared library's block is placed at load time,
        // so the dynamic linker must patch the field.
        if (reloc_settings().shared)
          symbol.append_reloc(target->rel_dyn_section(layout), R_ARM_TLS_TPOFF32, output_section, data_shndx, r_offset);
        return;
      default:
        internal_unreachable();
    }
  }

  void copy(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object, unsigned int data_shndx,
            Output_section* output_section, unsigned int r_type, Address r_offset, Sized_global_symbol<32>* gsym) {
    // A copy of the shared object's variable lets the code address it
    // directly; relocations no copy serves wait for the end of the scan.
    target->dynamic_relocs().copy_or_defer(symtab, layout, gsym, object, data_shndx, output_section, r_type, r_offset,
                                           0);
  }

  void unsupported_local(Object* object, unsigned int r_type) {
    report_error(_("%s: unsupported reloc %u against local symbol"), object->name().c_str(), r_type);
  }

  // Once per scanned section: the output still gets its relocation, which
  // the dynamic linker will refuse.
  void check_non_pic(Object* object, unsigned int r_type) {
    // A supported type returns without touching the flag. A section with three R_ARM_ABS16
    // relocations that need this check gives one error, at the first of them.
    if (dynamic_linker_supports(r_type) || non_pic_error_reported_) return;
    object->error(_("requires unsupported dynamic reloc %s; recompile with -fPIC"), arm::reloc_name(r_type).c_str());
    non_pic_error_reported_ = true;
  }

  // The flag lasts as long as this object, which scan_relocs makes anew for each request. Kept any
  // longer, it would silence the error for later sections.
  bool non_pic_error_reported_ = false;
};

}  // namespace

template <bool big_endian>
void Target_arm<big_endian>::scan_relocs(const Scan_request<32, big_endian>& request) {
  if (!scan_takes_reloc_section<elf::SHT_REL>(request.sh_type, request.object)) return;
  Scan_arm<big_endian> scan;
  // The call is qualified because the plain name would find this member function and not the
  // generic template of the same name. The scanner is passed by pointer, so its flag holds for the
  // whole section.
  quarry::scan_relocs<32, big_endian, elf::SHT_REL>(request, this, &scan);
}

template <bool big_endian>
void Target_arm<big_endian>::gc_process_relocs(const Scan_request<32, big_endian>& request) {
  if (!gc_takes_reloc_section<elf::SHT_REL>(request.sh_type)) return;
  Scan_arm<big_endian> scan;
  quarry::gc_process_relocs<32, big_endian, elf::SHT_REL>(request, this, &scan);
  // Kept code keeps its unwind entries: nothing else refers to them. The
  // reference is noted from the entries' own relocations too, since code
  // without relocations of its own (a leaf function) passes no section
  // here.
  Global_symbol_table* const symtab = request.symtab;
  Sized_relobj_file<32, big_endian>* const object = request.object;
  const unsigned int data_shndx = request.data_shndx;
  if (reloc_settings().gc_sections)
    if (auto* arm_object = dynamic_cast<Arm_relobj<big_endian>*>(object)) {
      // This is the edge seen from the code's side. A result of 0 means that the section has no
      // unwind entries, as index 0 is never a real section.
      if (const unsigned int exidx = arm_object->exidx_for_text_section(data_shndx))
        gc_note_reference(symtab, object, data_shndx, object, exidx);
      // Here the section being processed is itself the unwind table, but the edge still runs from
      // the code to its entries. With code in section 5 and its table in 6, both calls note 5 to
      // 6. Noting 6 to 5 would let a kept table hold on to dead code.
      if (const unsigned int text = arm_object->exidx_text_section(data_shndx))
        gc_note_reference(symtab, object, text, object, data_shndx);
    }
}

// Both byte orders are instantiated here because the template bodies are visible in this source
// file only.
template void Target_arm<false>::scan_relocs(const Scan_request<32, false>&);
template void Target_arm<true>::scan_relocs(const Scan_request<32, true>&);
template void Target_arm<false>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_arm<true>::gc_process_relocs(const Scan_request<32, true>&);

}  // namespace quarry
