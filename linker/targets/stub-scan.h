// What the stub scans of the back ends share: where a branch leads in a
// relaxation pass, before the symbols' values are final. A local symbol of
// a discarded section leads where the relocation step will send it (the
// kept copy, or 0); one of a folded section to the same bytes of the copy
// that stays; one of merged data, like a global one of merged data that is
// not loaded, nowhere a branch can name, which is an error. Every pass's
// scan meets such a branch again: only the first reports it.
#ifndef LINKER_TARGETS_STUB_SCAN_H
#define LINKER_TARGETS_STUB_SCAN_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// The value of global GSYM, a branch's destination in OBJECT, in this
// pass; false when the branch is passed over. REPORT: the first pass,
// which alone reports a destination in merged data that is not loaded.
template <int size>
bool global_branch_value(const Global_symbol_table* symtab, const Relobj* object, const Sized_global_symbol<size>* gsym,
                         bool report, uint64_t* value) {
  Global_symbol_table::Final_value_status status;
  *value = symtab->compute_final_value<size>(gsym, &status);
  if (status == Global_symbol_table::compute_final_value_unloaded_merge && report)
    object->error(_("branch to %s, which is defined in a section that is not loaded"), gsym->name());
  return status == Global_symbol_table::compute_final_value_ok;
}

// The address of section SHNDX of OBJECT in this pass, also where TARGET
// replaced it by a section that carries a stub table; false for a section
// with no single place (merged data) or none at all.
template <class Target>
bool stub_pass_section_address(const Target* target, const Relobj* object, unsigned int shndx, uint64_t* address) {
  Output_section* os = object->do_output_section(shndx);
  if (os == nullptr) return false;
  const uint64_t offset = object->do_output_section_offset(shndx);
  if (offset != ~uint64_t{0}) {
    *address = os->address() + offset;
    return true;
  }
  const auto* relaxed = target->replaced_input_section(object, shndx);
  if (relaxed == nullptr) return false;
  *address = relaxed->address();
  return true;
}

// SECTION_ADDRESS (object, section index, address out) answers the address
// of a section in this pass, false for a section with no single place.
// One per relocation section: the rule for discarded symbols is chosen by
// the name of the section the relocations apply to, at the first need.
// REPORT: the first pass, which alone reports a branch into merged data.
template <int size, bool big_endian, class Section_address>
class Local_branch_destination {
 public:
  Local_branch_destination(Sized_relobj_file<size, big_endian>* object, Global_symbol_table* symtab,
                           unsigned int data_shndx, bool report, Section_address section_address)
      : object_(object), symtab_(symtab), data_shndx_(data_shndx), report_(report), section_address_(section_address) {}

  // The address of local symbol R_SYM (ENTRY); false when the relocation
  // is to be passed over.
  bool value(const Local_symbol_entry<size>& entry, uint32_t r_sym, uint64_t* value) {
    unsigned int shndx = entry.input_shndx;
    if (!entry.is_ordinary) {
      *value = entry.value;
      return true;
    }
    if (shndx == 0 || shndx >= object_->shnum()) return false;
    const Relobj* holder = object_;
    if (object_->do_output_section(shndx) == nullptr) {
      if (!section_was_folded(symtab_, object_, shndx)) {
        if (!rule_known_) {
          rule_ = discarded_reloc_rule(object_->section_name(data_shndx_));
          rule_known_ = true;
        }
        *value = 0;
        if (rule_ == Discarded_reloc_rule::use_kept_copy) {
          bool found;
          const uint64_t kept = kept_section_address(object_, shndx, &found);
          if (found) *value = kept + entry.value;
        }
        // The relocation step warns about the other names, at the
        // relocation's place.
        return true;
      }
      // Folded into another copy: the same bytes there.
      auto kept = symtab_->icf()->get_folded_section(object_, shndx);
      if (kept.first == nullptr) return false;
      holder = static_cast<const Relobj*>(kept.first);
      shndx = kept.second;
    }
    if (holder->do_output_section(shndx) == nullptr) return false;
    uint64_t address;
    if (section_address_(holder, shndx, &address)) {
      *value = address + entry.value;
      return true;
    }
    if (report_)
      object_->error(_("cannot handle branch to local %u in a merged section %s"), r_sym,
                     object_->section_name(shndx).c_str());
    *value = 0;
    return true;
  }

 private:
  Sized_relobj_file<size, big_endian>* object_;
  Global_symbol_table* symtab_;
  unsigned int data_shndx_;
  bool report_;
  Section_address section_address_;
  bool rule_known_ = false;
  Discarded_reloc_rule rule_ = Discarded_reloc_rule::zero_with_warning;
};

}  // namespace quarry

#endif
