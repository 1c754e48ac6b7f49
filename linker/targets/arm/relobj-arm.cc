// Arm_relobj and Arm_dynobj: the header flags and attributes an input
// brings, its mapping symbols (the Thumb local symbols, the BE8 byte swap
// of code), the links between .ARM.exidx sections and their code, and the
// step after the generic relocation that patches the stub tables, applies
// the Cortex-A8 fix and swaps BE8 code; and the making of ARM objects.
#include "linker/targets/arm/relobj-arm.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/output-file.h"
#include "linker/targets/arm/cortex-a8-arm.h"
#include "linker/targets/arm/relax-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/stub-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry {

namespace arm {

// Returns 'a', 't' or 'd' when the name at st_name marks ARM code, Thumb code or data, and 0 for
// every other name. "$a" and "$a.7" both give 'a', while "$ab" gives 0 because its third byte is
// neither a NUL nor a dot. The offset is compared with the table size before the subtraction, so
// the unsigned difference cannot wrap.
char mapping_symbol_kind(const unsigned char* strtab, size_t strtab_size, uint32_t st_name) {
  // Three bytes are read: '$', the kind, and a NUL or '.'.
  if (st_name >= strtab_size || strtab_size - st_name < 3) return 0;
  const unsigned char* name = strtab + st_name;
  if (name[0] != '$' || (name[1] != 'a' && name[1] != 't' && name[1] != 'd')) return 0;
  if (name[2] != '\0' && name[2] != '.') return 0;
  return static_cast<char>(name[1]);
}

// Reverses each 4-byte word of an 'a' span and each 2-byte half of a 't' span in place. A 32-bit
// Thumb instruction is stored as two halves, so each half is swapped on its own and their order
// stays. A 'd' span matches neither branch and keeps its bytes.
void swap_span_for_be8(unsigned char* p, uint64_t length, char kind) {
  // A tail shorter than a unit is left as it is.
  if (kind == 'a') {
    // Adding to j rather than subtracting from length keeps short spans right: length - 3 would
    // wrap for a length of 2. With a length of 6, bytes 0 to 3 are reversed and bytes 4 and 5
    // stay.
    for (uint64_t j = 0; j + 3 < length; j += 4) {
      std::swap(p[j], p[j + 3]);
      std::swap(p[j + 1], p[j + 2]);
    }
  } else if (kind == 't') {
    for (uint64_t j = 0; j + 1 < length; j += 2) std::swap(p[j], p[j + 1]);
  }
}

}  // namespace arm

template <bool big_endian>
Arm_relobj<big_endian>::Arm_relobj(const std::string& name, Input_file* input_file, off_t offset,
                                   const unsigned char* ehdr)
    : Sized_relobj_file<32, big_endian>(name, input_file, offset, ehdr),
      elf_header_flags_(elf::Ehdr<32, big_endian>(ehdr).get_e_flags()) {}

// Gives every section index, 0 included, a null table entry, so stub_table and set_stub_table can
// index by shndx directly. The base setup runs first, and shnum() is read after it.
template <bool big_endian>
void Arm_relobj<big_endian>::complete_setup() {
  Sized_relobj_file<32, big_endian>::complete_setup();
  section_stub_tables_.assign(this->shnum(), nullptr);
}

// A null result means that no table has been set for the section. An index past the section count
// is an internal error, not a null.
template <bool big_endian>
typename Arm_relobj<big_endian>::Table* Arm_relobj<big_endian>::stub_table(unsigned int shndx) const {
  if (shndx >= section_stub_tables_.size()) internal_unreachable();
  return section_stub_tables_[shndx];
}

// Stores a plain pointer for later lookups; the object does not take ownership of the table here.
template <bool big_endian>
void Arm_relobj<big_endian>::set_stub_table(unsigned int shndx, Table* table) {
  if (shndx >= section_stub_tables_.size()) internal_unreachable();
  section_stub_tables_[shndx] = table;
}

// Builds two things from the local symbols: mapping_symbols_, which swap_code_for_be8 walks, and a
// flag per local symbol telling whether it is a Thumb function.
template <bool big_endian>
void Arm_relobj<big_endian>::do_list_local_names(Local_symbol_names* names) {
  // The base sets the input values afresh, also when it runs again after a
  // deferred message.
  Sized_relobj_file<32, big_endian>::do_list_local_names(names);
  // A second run starts from an empty map, since storing by key below would replace entries that
  // recur but keep stale ones.
  mapping_symbols_.clear();
  const uint32_t local_count = this->local_symbol_count();
  if (local_count == 0) return;
  // The flags get their full size before the check for mapped names, so when the names could not
  // be read every local symbol still has an entry, set to false.
  local_thumb_functions_.assign(local_count, false);
  // The base mapped the local symbols and their names, after a message
  // when it could not.
  if (!names->mapped) return;
  const unsigned char* symbols = names->symbols;
  const unsigned char* strings = reinterpret_cast<const unsigned char*>(names->names);
  const uint64_t names_size = names->names_size;
  constexpr int sym_size = elf::Elf_sizes<32>::sym_size;
  const auto& values = this->local_values();
  // The loop reads both the symbol table and the values, so it stops at the shorter of the two. It
  // starts at 1 because symbol 0 is the reserved null entry.
  const uint64_t count = std::min<uint64_t>(local_count, values.size());
  for (uint64_t i = 1; i < count; ++i) {
    elf::Sym<32, big_endian> sym(symbols + i * sym_size);
    const uint32_t value = static_cast<uint32_t>(values[i].value);
    const char kind = arm::mapping_symbol_kind(strings, names_size, sym.get_st_name());
    if (kind != 0) {
      unsigned int shndx = sym.get_st_shndx();
      // A mapping symbol outside any section marks nothing.
      if (shndx == elf::SHN_XINDEX)
        shndx = this->extended_section_index(static_cast<unsigned int>(i));
      else if (shndx >= elf::SHN_LORESERVE)
        shndx = 0;
      // The key is section, then offset, so a section's marks lie together in ascending order. Bit
      // 0 is cleared to give the true start of the span: a value of 0x101 is stored as 0x100. When
      // two marks share an offset, the later one in the symbol table wins.
      if (shndx != 0 && shndx < this->shnum()) mapping_symbols_[{shndx, value & ~1u}] = kind;
    }
    const unsigned int type = sym.get_st_info() & 0xf;
    // The two types mark Thumb code differently. STT_ARM_TFUNC says it by the type itself, and its
    // value may be even, so 0x8000 is stored back as 0x8001. STT_FUNC says it by bit 0 of the
    // value, so that value needs no change.
    if (type == elf::STT_ARM_TFUNC) {
      local_thumb_functions_[i] = true;
      // Every Thumb function's value carries the Thumb bit.
      if ((value & 1) == 0) this->set_local_input_value(static_cast<unsigned int>(i), value | 1);
    } else if (type == elf::STT_FUNC && (value & 1) != 0) {
      local_thumb_functions_[i] = true;
    }
  }
}

// Runs over this object's sections, and for each one patches the stub table it owns, then rewrites
// its Cortex-A8 branches, then swaps its code for BE8. A relocatable link leaves at once.
template <bool big_endian>
void Arm_relobj<big_endian>::do_relocate_sections(Global_symbol_table*, Output_layout*, Output_image_file* output,
                                                  std::vector<Section_output_view>* views) {
  if (reloc_settings().relocatable) return;
  const Target& current = link_params->target();
  // This check is what makes the static_cast below valid: the target must be ARM and of the same
  // byte order as this instantiation.
  if (current.machine_code() != elf::EM_ARM || current.is_big_endian() != big_endian) internal_unreachable();
  const auto& target = static_cast<const Target_arm<big_endian>&>(current);
  // Instructions of a BE8 image are little-endian; only big-endian
  // targets take the option.
  const bool be8 = big_endian && arm_settings().be8;
  if (!target.has_stub_owners() && !be8) return;
  for (unsigned int i = 1; i < this->shnum(); ++i) {
    Arm_input_section<big_endian>* owner = target.replaced_input_section(this, i);
    // Several sections can share a group's table, so it is patched when the loop reaches the
    // section that owns it and not at the others.
    if (owner != nullptr && owner->owns_table()) {
      Table* table = owner->group_stub_table();
      if (this->do_output_section(i) == nullptr || (*views)[i].view_bytes == nullptr) internal_unreachable();
      // A table that received no stubs has no bytes in the output, so no view is asked for.
      if (table->data_size() != 0) {
        unsigned char* bytes = output->get_output_view(table->offset(), static_cast<int64_t>(table->data_size()));
        // The address is narrowed to 32 bits in the next call, so a larger one must stop here
        // instead of being cut short.
        if (table->address() > 0xffffffffu) internal_unreachable();
        table->relocate_stubs(bytes, static_cast<uint32_t>(table->address()), table->data_size());
        if (be8) table->swap_code_for_be8(bytes, table->data_size());
      }
    }
    // The rewrite reads the relocated branch, and the swap the final one.
    if (i < cortex_a8_fix_sections_.size() && cortex_a8_fix_sections_[i])
      apply_cortex_a8_workaround_to_section(target, i, views);
    if (be8) swap_code_for_be8(target, i, views);
  }
}

// Finds where a section's own bytes start inside its view and stores their output address.
// Normally the view starts at the section and delta is 0. When the section has no plain output
// offset, the address comes from the relaxed section that replaced it: a view at 0x8000 and a
// relaxed address of 0x8120 give view_bytes + 0x120. Without such a replacement the result is
// null, and callers must test for it.
template <bool big_endian>
unsigned char* Arm_relobj<big_endian>::section_bytes(const Target_arm<big_endian>& target, unsigned int shndx,
                                                     const std::vector<Section_output_view>& views, uint64_t* address) {
  const Section_output_view& view = views[shndx];
  *address = view.output_address;
  if (this->do_output_offset_is_invalid(shndx)) {
    const Arm_input_section<big_endian>* relaxed = target.replaced_input_section(this, shndx);
    if (relaxed == nullptr) return nullptr;
    *address = relaxed->address();
  }
  const uint64_t delta = *address - view.output_address;
  const uint64_t size = this->section_size(shndx);
  // An address below the view would make delta wrap, so that is tested first. The size is compared
  // with what remains after delta, as delta + size could overflow.
  if (*address < view.output_address || delta > view.view_length || size > view.view_length - delta)
    internal_unreachable();
  return view.view_bytes + delta;
}

// Each mapping symbol rules the bytes up to the next one in the same section, or up to the
// section's end. In a section of 0x40 bytes with $a at 0 and $d at 0x30, bytes 0 to 0x2f are
// swapped as words and the rest is left. Bytes ahead of the first symbol are not touched.
template <bool big_endian>
void Arm_relobj<big_endian>::swap_code_for_be8(const Target_arm<big_endian>& target, unsigned int shndx,
                                               std::vector<Section_output_view>* views) {
  // Offset 0 is the lowest key a section can have, so this lands on its first mapping symbol. If
  // it has none, the iterator is at the end or in a later section, and there is nothing to swap.
  auto it = mapping_symbols_.lower_bound({shndx, 0});
  if (it == mapping_symbols_.end() || it->first.first != shndx) return;
  if (this->do_output_section(shndx) == nullptr || (*views)[shndx].view_bytes == nullptr) return;
  uint64_t address;
  unsigned char* bytes = section_bytes(target, shndx, *views, &address);
  // Bytes merged away have no single place to swap.
  if (bytes == nullptr) return;
  const uint64_t size = this->section_size(shndx);
  for (; it != mapping_symbols_.end() && it->first.first == shndx; ++it) {
    auto next = std::next(it);
    const uint64_t start = it->first.second;
    // The end is capped at the section size, so a symbol value past the end cannot carry the swap
    // beyond the section. A symbol at or past the end gives an empty span, which is skipped.
    const uint64_t end = std::min<uint64_t>(
        next != mapping_symbols_.end() && next->first.first == shndx ? next->first.second : size, size);
    if (start >= end) continue;
    arm::swap_span_for_be8(bytes + start, end - start, it->second);
  }
}

// Redirects the branches in one section that have a Cortex-A8 stub. It needs final addresses for
// both the section and the table, since the rewrite is given the branch's address and its stub's
// address.
template <bool big_endian>
void Arm_relobj<big_endian>::apply_cortex_a8_workaround_to_section(const Target_arm<big_endian>& target,
                                                                   unsigned int shndx,
                                                                   std::vector<Section_output_view>* views) {
  // A section flagged for the fix must have a table, an output section and a view; a gap in any of
  // these is an internal error, not a reason to skip.
  Table* table = stub_table(shndx);
  if (table == nullptr || this->do_output_section(shndx) == nullptr || (*views)[shndx].view_bytes == nullptr)
    internal_unreachable();
  uint64_t address;
  unsigned char* bytes = section_bytes(target, shndx, *views, &address);
  if (bytes == nullptr) internal_unreachable();
  const uint64_t size = this->section_size(shndx);
  const auto& stubs = table->cortex_a8_stubs();
  // The stubs are sorted by the address of their branch, and the table may also hold those of
  // other sections in the group. The walk therefore starts at this section's first address and
  // stops at its end. The end is computed in 64 bits, so a section that reaches the top of the
  // 32-bit address space does not wrap.
  for (auto it = stubs.lower_bound(static_cast<uint32_t>(address)); it != stubs.end() && it->first < address + size;
       ++it) {
    if (it->second->left_unfixed()) continue;
    const uint64_t at = it->first - address;
    // The branch takes 4 bytes, and all of them must lie in the section. For a section at 0x10000
    // and a branch at 0x10ffe, at is 0xffe, so the size must be at least 0x1002.
    if (at + 4 > size) internal_unreachable();
    arm::apply_cortex_a8_workaround<big_endian>(it->second->kind(), table->stub_address(it->second.get()), bytes + at,
                                                it->first);
  }
}

// After the base has read the symbols, one pass over the section headers records the unwind index
// tables, keeps the attributes and decides whether this object takes part in merging them.
template <bool big_endian>
void Arm_relobj<big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_relobj_file<32, big_endian>::do_read_symbols(data);
  const unsigned int shnum = this->shnum();
  if (shnum < 2) {
    contributes_attributes_ = false;
    return;
  }
  // An object of nothing but string tables and an empty symbol table (as
  // some tools make for their own bookkeeping) says nothing of the
  // architecture its code wants.
  bool must_merge = false;
  std::vector<unsigned int> deferred_exidx;
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint32_t type = this->section_type(i);
    if (type == elf::SHT_STRTAB) continue;
    if (type == elf::SHT_SYMTAB) {
      // A symbol table with just the null entry counts as empty, so it takes more than one entry's
      // size to make the object contribute.
      if (this->section_size(i) > elf::Elf_sizes<32>::sym_size) must_merge = true;
      continue;
    }
    must_merge = true;
    if (type == elf::SHT_ARM_EXIDX) {
      const unsigned int link = this->adjust_section_index(this->section_link(i));
      // A table without a link names its code through its relocations.
      if (link == 0)
        deferred_exidx.push_back(i);
      else
        make_exidx_input_section(i, link);
      // The missing flag draws a warning and nothing more: the table has already been recorded or
      // deferred above.
      if ((this->section_flags(i) & elf::SHF_LINK_ORDER) == 0)
        report_warning(_("SHF_LINK_ORDER not set in EXIDX section %s of %s"), this->section_name(i).c_str(),
                       this->name().c_str());
      continue;
    }
    if (type != elf::SHT_ARM_ATTRIBUTES) continue;
    if (input_attributes_ != nullptr) {
      // The object has room for one set: the first one speaks for it.
      report_warning(_("%s: more than one attributes section; the first one is used"), this->name().c_str());
      continue;
    }
    uint64_t length = 0;
    const unsigned char* contents = this->section_contents(i, &length, false);
    input_attributes_ = std::make_unique<Attributes_section_data>(contents, length, this->name().c_str());
  }
  contributes_attributes_ = must_merge;
  // Deferred tables are resolved after all those with a link. If both kinds claim the same code,
  // the linked table, when free of errors, keeps it and the deferred one gets the error.
  if (!deferred_exidx.empty()) find_linked_text_sections(deferred_exidx);
}

// Works out the code section of each index table that has no link, from the relocations applied to
// the table. When nothing suitable is found, text stays 0 and make_exidx_input_section reports it
// as an invalid link.
template <bool big_endian>
void Arm_relobj<big_endian>::find_linked_text_sections(const std::vector<unsigned int>& exidx) {
  const unsigned int shnum = this->shnum();
  // Maps a section to the relocation section that applies to it. emplace keeps the first one
  // found, so after a duplicate is reported the lookup below still uses the earlier section.
  std::map<unsigned int, unsigned int> reloc_sections;
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint32_t type = this->section_type(i);
    if (type != elf::SHT_REL && type != elf::SHT_RELA) continue;
    const unsigned int info = this->adjust_section_index(this->section_info(i));
    if (info >= shnum) report_error(_("relocation section %u has invalid info %u"), i, info);
    auto [at, added] = reloc_sections.emplace(info, i);
    if (!added) report_error(_("section %u has multiple relocation sections %u and %u"), info, i, at->second);
  }
  const unsigned int symtab = this->symtab_shndx();
  const uint32_t local_count = this->local_symbol_count();
  uint64_t symbols_size = 0;
  const unsigned char* symbols = symtab < shnum && this->section_type(symtab) == elf::SHT_SYMTAB
                                     ? this->section_contents(symtab, &symbols_size, false)
                                     : nullptr;
  constexpr int sym_size = elf::Elf_sizes<32>::sym_size;
  for (unsigned int shndx : exidx) {
    unsigned int text = 0;
    auto found = reloc_sections.find(shndx);
    if (found != reloc_sections.end() && symbols != nullptr) {
      // The first entry's PREL31 against a section symbol names the code.
      const unsigned int rel = found->second;
      // A REL entry is two words, and a RELA entry adds a third for the addend. The two words read
      // below sit at the same place in both.
      const uint64_t entry = this->section_type(rel) == elf::SHT_REL ? 8 : 12;
      uint64_t length = 0;
      const unsigned char* relocs = this->section_contents(rel, &length, false);
      for (uint64_t k = 0; relocs != nullptr && k + entry <= length; k += entry) {
        const uint32_t r_offset = elf::read_value<big_endian, uint32_t>(relocs + k);
        const uint32_t info = elf::read_value<big_endian, uint32_t>(relocs + k + 4);
        // The low 8 bits are the type and the upper 24 the symbol index: an info word of 0x52a
        // gives type 0x2a and symbol 5.
        const unsigned int type = info & 0xff, sym = info >> 8;
        // The word at offset 0 holds the address of the first function covered, so relocations
        // elsewhere are passed over. Others at offset 0 with a different type are passed over too,
        // as are those against symbol 0 or a global symbol, and the search goes on.
        if (r_offset != 0 || (type != elf::R_ARM_PREL31 && type != elf::R_ARM_SBREL31) || sym == 0 ||
            sym >= local_count)
          continue;
        // The symbol must lie wholly inside the bytes read. If it does not, the search ends with
        // text still 0.
        if (uint64_t{sym + 1} * sym_size > symbols_size) break;
        elf::Sym<32, big_endian> symbol(symbols + uint64_t{sym} * sym_size);
        if ((symbol.get_st_info() & 0xf) == elf::STT_SECTION) {
          // The section index of a section symbol is the code section itself. An index too large
          // for the field is fetched from the extended table, and other reserved values name no
          // section and become 0.
          text = symbol.get_st_shndx();
          if (text == elf::SHN_XINDEX)
            text = this->extended_section_index(sym);
          else if (text >= elf::SHN_LORESERVE)
            text = 0;
        }
        break;
      }
    }
    make_exidx_input_section(shndx, text);
  }
}

// Checks the pairing of an index table with its code and records it. A record is added even when
// the checks fail, marked has_errors, so the table can still be found by its own index, but it
// never becomes the record for the code section.
template <bool big_endian>
void Arm_relobj<big_endian>::make_exidx_input_section(unsigned int shndx, unsigned int text) {
  const unsigned int shnum = this->shnum();
  // An alignment the layout refused (and reported) is placed as 1.
  uint64_t alignment = this->section_addralign(shndx);
  if (!is_valid_input_alignment(alignment) || alignment > 0xffffffffu) alignment = 1;
  Exidx_input_record record{
      shndx, text, static_cast<uint32_t>(this->section_size(shndx)), static_cast<uint32_t>(alignment), 0, false};
  const char* name = this->name().c_str();
  const std::string exidx_name = this->section_name(shndx);
  if (text == 0 || text >= shnum) {
    report_error(_("EXIDX section %s(%u) links to invalid section %u in %s"), exidx_name.c_str(), shndx, text, name);
    record.has_errors = true;
  } else if (const Exidx_input_record* other = exidx_record_for_text(text)) {
    // The missing blank is the message's own.
    report_error(_("EXIDX sections %s(%u) and %s(%u) both link to text section%s(%u) in %s"), exidx_name.c_str(), shndx,
                 this->section_name(other->exidx_shndx).c_str(), other->exidx_shndx, this->section_name(text).c_str(),
                 text, name);
    record.has_errors = true;
  }
  if (text < shnum) {
    record.text_size = static_cast<uint32_t>(this->section_size(text));
    const uint64_t flags = this->section_flags(text);
    if ((flags & elf::SHF_ALLOC) == 0) {
      report_error(_("EXIDX section %s(%u) links to non-allocated section %s(%u)  in %s"), exidx_name.c_str(), shndx,
                   this->section_name(text).c_str(), text, name);
      record.has_errors = true;
    } else if ((flags & elf::SHF_EXECINSTR) == 0) {
      report_warning(_("EXIDX section %s(%u) links to non-executable section %s(%u) in %s"), exidx_name.c_str(), shndx,
                     this->section_name(text).c_str(), text, name);
    }
  }
  // Positions are stored instead of pointers, because adding to exidx_records_ can move the
  // records. A negative position means an unset slot.
  const auto position = static_cast<int32_t>(exidx_records_.size());
  exidx_records_.push_back(record);
  // One index entry serves both lookups: own is set under the table's section and text under the
  // code section. In both, the first record stays and later ones do not replace it.
  Exidx_slots& own = exidx_index_[shndx];
  if (own.own < 0) own.own = position;
  if (!record.has_errors) {
    Exidx_slots& covered = exidx_index_[text];
    if (covered.text < 0) covered.text = position;
  }
}

// Finds the table that covers a code section, or null. The pointer leads into exidx_records_, so
// it must not be kept across a call that adds a record.
template <bool big_endian>
const Exidx_input_record* Arm_relobj<big_endian>::exidx_record_for_text(unsigned int text) const {
  auto found = exidx_index_.find(text);
  if (found == exidx_index_.end() || found->second.text < 0) return nullptr;
  return &exidx_records_[static_cast<size_t>(found->second.text)];
}

// Finds the record of an index table by its own section, or null. Records with errors are returned
// as well, so a caller that needs a valid link must test has_errors.
template <bool big_endian>
const Exidx_input_record* Arm_relobj<big_endian>::exidx_record_for_section(unsigned int shndx) const {
  auto found = exidx_index_.find(shndx);
  if (found == exidx_index_.end() || found->second.own < 0) return nullptr;
  return &exidx_records_[static_cast<size_t>(found->second.own)];
}

// Tells whether a local symbol points at entries that were dropped from an index table. The output
// section answers -1 for such an offset; a section with no output section gives false.
template <bool big_endian>
bool Arm_relobj<big_endian>::local_in_removed_bytes(const Local_symbol_entry<32>& local) const {
  // Only an index table that lost entries has its place given by a
  // section of its own rather than an offset.
  const unsigned int shndx = local.input_shndx;
  if (shndx >= this->shnum() || !this->do_output_offset_is_invalid(shndx) || exidx_record_for_section(shndx) == nullptr)
    return false;
  const Output_section* os = this->do_output_section(shndx);
  return os != nullptr && static_cast<int64_t>(os->output_offset(this, shndx, local.value)) == -1;
}

// Returns 0 both for a section that is not an index table and for a table whose link was faulty.
// Section 0 is never real, so it can stand for none.
template <bool big_endian>
unsigned int Arm_relobj<big_endian>::exidx_text_section(unsigned int shndx) const {
  const Exidx_input_record* record = exidx_record_for_section(shndx);
  return record != nullptr && !record->has_errors ? record->text_shndx : 0;
}

// Needs no test of has_errors, because records with errors are never entered under their code
// section.
template <bool big_endian>
unsigned int Arm_relobj<big_endian>::exidx_for_text_section(unsigned int shndx) const {
  const Exidx_input_record* record = exidx_record_for_text(shndx);
  return record != nullptr ? record->exidx_shndx : 0;
}

template <bool big_endian>
Arm_dynobj<big_endian>::Arm_dynobj(const std::string& name, Input_file* input_file, off_t offset,
                                   const unsigned char* ehdr)
    : Sized_dynobj<32, big_endian>(name, input_file, offset, ehdr),
      elf_header_flags_(elf::Ehdr<32, big_endian>(ehdr).get_e_flags()) {}

template <bool big_endian>
void Arm_dynobj<big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_dynobj<32, big_endian>::do_read_symbols(data);
  // Visits the sections from the last down to 1: with a count of 5, i takes the values 4, 3, 2 and
  // 1. The first attributes section met ends the search, so the last one in the file is used,
  // whereas Arm_relobj keeps the first.
  for (unsigned int i = this->shnum(); i-- > 1;) {
    if (this->section_type(i) != elf::SHT_ARM_ATTRIBUTES) continue;
    uint64_t length = 0;
    const unsigned char* contents = this->section_contents(i, &length, false);
    input_attributes_ = std::make_unique<Attributes_section_data>(contents, length, this->name().c_str());
    return;
  }
}

namespace {

// Makes a shared object for ET_DYN and a relocatable one for ET_REL, and returns null for other
// file types. On success the caller receives ownership through the raw pointer.
template <bool big_endian>
Object* make_sized_arm_object(const std::string& name, Input_file* input_file, off_t offset,
                              const unsigned char* ehdr) {
  elf::Ehdr<32, big_endian> header(ehdr);
  // Held until set up: a message deferred out of the setup frees it.
  if (header.get_e_type() == elf::ET_DYN) {
    auto object = std::make_unique<Arm_dynobj<big_endian>>(name, input_file, offset, ehdr);
    object->complete_setup();
    return object.release();
  }
  if (header.get_e_type() != elf::ET_REL) return nullptr;
  auto object = std::make_unique<Arm_relobj<big_endian>>(name, input_file, offset, ehdr);
  object->complete_setup();
  return object.release();
}

}  // namespace

// Turns the byte order known at run time into the template argument, since the header cannot be
// decoded before that choice is made.
Object* make_arm_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                        bool big_endian) {
  return big_endian ? make_sized_arm_object<true>(name, input_file, offset, ehdr)
                    : make_sized_arm_object<false>(name, input_file, offset, ehdr);
}

// The member templates are defined in this source file, so both byte orders are instantiated here
// for other translation units to link against.
template class Arm_relobj<false>;
template class Arm_relobj<true>;
template class Arm_dynobj<false>;
template class Arm_dynobj<true>;

}  // namespace quarry
