// The AArch64 relocatable object: the ELF file types the back end links,
// the mapping symbols of the AArch64 ELF ABI ($x and $d, with optional
// ".suffix") that mark where code and data begin inside a section, the
// erratum stubs of its sections, and what its relocation task does after
// the generic relocation: the erratum fixes and the long-branch stubs of
// the tables its sections own.
#include "linker/targets/aarch64/relobj-aarch64.h"

#include <algorithm>
#include <memory>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/output-file.h"
#include "linker/targets/aarch64/erratum-aarch64.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/relax-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/settings-aarch64.h"
#include "linker/targets/aarch64/stub-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"

namespace quarry::aarch64 {

// The flag matters for ET_EXEC alone: type 2 gives generic_default with it and unsupported without
// it, while types 1 and 3 give the same answer either way.
Input_object_kind input_object_kind(uint16_t e_type, bool just_symbols) {
  switch (e_type) {
    case elf::ET_REL:
      return Input_object_kind::relocatable;
    case elf::ET_DYN:
      return Input_object_kind::shared;
    case elf::ET_EXEC:
      // An executable is only read for its symbols' addresses.
      return just_symbols ? Input_object_kind::generic_default : Input_object_kind::unsupported;
    default:
      return Input_object_kind::unsupported;
  }
}

// Returns 'x' or 'd' for a mapping symbol and 0 for any other name: "$x.foo" gives 'x', "$xy"
// gives 0. The offset is compared with the table size before the subtraction, which therefore
// cannot wrap. In a 3-byte table, offset 1 leaves 2 bytes and gives 0.
char mapping_symbol_kind(const unsigned char* strtab, size_t strtab_size, uint32_t st_name) {
  // Three bytes are read: '$', the kind, and a NUL or '.'.
  if (st_name >= strtab_size || strtab_size - st_name < 3) return 0;
  const unsigned char* name = strtab + st_name;
  if (name[0] != '$' || (name[1] != 'x' && name[1] != 'd')) return 0;
  if (name[2] != '\0' && name[2] != '.') return 0;
  return static_cast<char>(name[1]);
}

}  // namespace quarry::aarch64

// ---------------------------------------------------------------------------
// AArch64_relobj.

namespace quarry {

namespace {

bool erratum_fix_wanted() { return aarch64_settings().erratum_fixes(); }

// Gives nullptr for a file type other than ET_REL. On success the caller owns the object.
template <int size, bool big_endian>
Object* make_sized_aarch64_object(const std::string& name, Input_file* input_file, off_t offset,
                                  const unsigned char* ehdr) {
  elf::Ehdr<size, big_endian> header(ehdr);
  if (header.get_e_type() != elf::ET_REL) return nullptr;
  // Held until set up: a message deferred out of the setup frees it.
  auto object = std::make_unique<AArch64_relobj<size, big_endian>>(name, input_file, offset, ehdr);
  object->complete_setup();
  return object.release();
}

}  // namespace

// Turns the size and byte order known at run time into one of the four template instances; a size
// other than 32 or 64 gives nullptr.
Object* make_aarch64_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                            int size, bool big_endian) {
  if (size == 64)
    return big_endian ? make_sized_aarch64_object<64, true>(name, input_file, offset, ehdr)
                      : make_sized_aarch64_object<64, false>(name, input_file, offset, ehdr);
  if (size == 32)
    return big_endian ? make_sized_aarch64_object<32, true>(name, input_file, offset, ehdr)
                      : make_sized_aarch64_object<32, false>(name, input_file, offset, ehdr);
  return nullptr;
}

template <int size, bool big_endian>
void AArch64_relobj<size, big_endian>::complete_setup() {
  Sized_relobj_file<size, big_endian>::complete_setup();
  // One entry per section index, the unused index 0 included. Null means that the section belongs
  // to no stub group. Until this runs the vector is empty, and stub_table and set_stub_table stop
  // on any index.
  section_stub_tables_.assign(this->shnum(), nullptr);
}

template <int size, bool big_endian>
Stub_table<size, big_endian>* AArch64_relobj<size, big_endian>::stub_table(unsigned int shndx) const {
  if (shndx >= section_stub_tables_.size()) internal_unreachable();
  return section_stub_tables_[shndx];
}

// Called by create_stub_group for each input section of a group. The sections of a group, which
// may come from several objects, share one table, so the pointer kept here does not own it.
template <int size, bool big_endian>
void AArch64_relobj<size, big_endian>::set_stub_table(unsigned int shndx, Table* table) {
  if (shndx >= section_stub_tables_.size()) internal_unreachable();
  section_stub_tables_[shndx] = table;
}

// Fills the map from (section, offset) to kind that the erratum scan walks. The map's order
// matters: the scan starts at the first mark of a section and takes each mark to run up to the
// next one, or to the section's end.
template <int size, bool big_endian>
void AArch64_relobj<size, big_endian>::read_mapping_symbols() {
  if (mapping_symbols_read_) return;
  // Set before the work, so that a second call neither repeats an error nor tries a bad symbol
  // table again.
  mapping_symbols_read_ = true;
  const uint32_t local_count = this->local_symbol_count();
  const unsigned int symtab = this->symtab_shndx();
  if (!erratum_fix_wanted() || local_count == 0 || symtab >= this->shnum()) return;
  auto& table = this->section_table();
  // In ELF the sh_info of a symbol table is the index of its first global symbol, which equals the
  // number of locals, counting the null symbol.
  if (table.section_type(symtab) != elf::SHT_SYMTAB || table.section_info(symtab) != local_count)
    internal_unreachable();
  const unsigned int strtab = this->adjust_section_index(table.section_link(symtab));
  if (strtab >= this->shnum()) {
    this->error(_("invalid symbol table name index: %u"), strtab);
    return;
  }
  if (table.section_type(strtab) != elf::SHT_STRTAB) {
    this->error(_("symbol table name section has wrong type: %u"), table.section_type(strtab));
    return;
  }
  uint64_t symbols_size = 0, names_size = 0;
  const unsigned char* symbols = this->section_contents(symtab, &symbols_size, false);
  const unsigned char* names = this->section_contents(strtab, &names_size, false);
  constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  if (symbols == nullptr || names == nullptr) return;
  // Only entries whose bytes are present are read: with 24-byte symbols, 10 locals in 120 bytes of
  // contents give a count of 5. The loop then skips entry 0, the null symbol.
  const uint64_t count = std::min<uint64_t>(local_count, symbols_size / sym_size);
  for (uint64_t i = 1; i < count; ++i) {
    elf::Sym<size, big_endian> sym(symbols + i * sym_size);
    const char kind = aarch64::mapping_symbol_kind(names, names_size, sym.get_st_name());
    if (kind == 0) continue;
    // SHN_XINDEX lies within the reserved range itself, so it has to be tested first; otherwise
    // marks in sections numbered too high for the 16-bit field would be dropped.
    unsigned int shndx = sym.get_st_shndx();
    // A mapping symbol outside any section marks nothing.
    if (shndx == elf::SHN_XINDEX)
      shndx = this->extended_section_index(static_cast<unsigned int>(i));
    else if (shndx >= elf::SHN_LORESERVE)
      continue;
    if (shndx == 0 || shndx >= this->shnum()) continue;
    // When two marks share a section and offset, the later one in the symbol table wins.
    mapping_symbols_[{shndx, static_cast<Address>(sym.get_st_value())}] = kind;
  }
}

// Returns true only when a new stub was made, which do_relax uses to report a fix once. The ADRP
// offset is used for erratum 843419 alone.
template <int size, bool big_endian>
bool AArch64_relobj<size, big_endian>::create_erratum_stub(unsigned int shndx, uint32_t insn_offset, Address address,
                                                           uint32_t insn, uint32_t kind, uint32_t adrp_insn_offset) {
  Table* table = stub_table(shndx);
  // Code in an output section that was not grouped has nowhere to put a
  // stub; such sections are loaded data marked executable by hand.
  if (table == nullptr) return false;
  // A stub is identified by object, section and instruction offset. One found here needs no new
  // address, because scan_errata has already moved the section's stubs to this pass's addresses.
  if (Erratum_stub<size, big_endian>* found = table->find_erratum_stub(this, shndx, insn_offset)) {
    (void)found->erratum_insn();
    return false;
  }
  Erratum_stub<size, big_endian>* stub;
  if (kind == stub_erratum_843419)
    stub = new E843419_stub<size, big_endian>(this, shndx, insn_offset, adrp_insn_offset);
  else if (kind == stub_erratum_835769)
    stub = new Erratum_stub<size, big_endian>(this, stub_erratum_835769, shndx, insn_offset);
  else
    internal_unreachable();
  stub->set_erratum_insn(insn);
  stub->set_erratum_address(address);
  // Execution resumes at the instruction after the site: a site at 0x1000 gets the destination
  // 0x1004.
  stub->set_destination_address(static_cast<Address>(address + 4));
  table->add_erratum_stub(stub);
  // The fix writes into the table, which its owner writes with the output
  // sections.
  this->set_relocs_must_follow_section_writes();
  return true;
}

// The two kinds of stub are shared out differently. Erratum stubs are written by the object that
// holds the faulty site, even into a table that follows another object's section. Long-branch
// stubs are written by the object whose section owns the table, so each table is handled once.
template <int size, bool big_endian>
void AArch64_relobj<size, big_endian>::do_relocate_sections(Global_symbol_table*, Output_layout*,
                                                            Output_image_file* output,
                                                            std::vector<Section_output_view>* views) {
  if (reloc_settings().relocatable) return;
  if (erratum_fix_wanted() && this->shnum() > 1) fix_errata_and_relocate_erratum_stubs(output, views);
  const Target& current = link_params->target();
  // The downcast below is unchecked, so machine, size and byte order must match this instance
  // first.
  if (current.machine_code() != elf::EM_AARCH64 || current.get_size() != size || current.is_big_endian() != big_endian)
    internal_unreachable();
  const auto& target = static_cast<const Target_aarch64<size, big_endian>&>(current);
  for (unsigned int i = 1; i < this->shnum(); ++i) {
    AArch64_input_section<size, big_endian>* owner = target.replaced_input_section(this, i);
    if (owner == nullptr || !owner->owns_table() || owner->group_stub_table()->empty()) continue;
    Table* table = owner->group_stub_table();
    if (this->do_output_section(i) == nullptr || (*views)[i].view_bytes == nullptr) internal_unreachable();
    // A table can hold erratum stubs alone; those are written by the objects whose sites they fix.
    if (table->reloc_stub_count() == 0) continue;
    unsigned char* bytes = output->get_output_view(table->offset(), static_cast<int64_t>(table->data_size()));
    table->relocate_reloc_stubs(bytes, static_cast<Address>(table->address()), table->data_size());
  }
}

// For each site, tries to remove the erratum in place and otherwise overwrites the instruction
// with a branch to its stub. It must follow the generic relocation of the section, since it reads
// and patches the relocated instructions in the output view.
template <int size, bool big_endian>
void AArch64_relobj<size, big_endian>::fix_errata_and_relocate_erratum_stubs(Output_image_file* output,
                                                                             std::vector<Section_output_view>* views) {
  const auto& target = static_cast<const Target_aarch64<size, big_endian>&>(link_params->target());
  for (unsigned int i = 1; i < this->shnum(); ++i) {
    Table* table = stub_table(i);
    if (table == nullptr) continue;
    auto range = table->erratum_stubs_of_section(this, i);
    if (range.first == range.second) continue;
    const Section_output_view& view = (*views)[i];
    if (view.view_bytes == nullptr) internal_unreachable();
    // A view may cover the whole output section instead of this input section. With the view at
    // 0x10000 and the section at 0x10400, delta is 0x400, and both the byte pointer and the
    // address move by it.
    uint64_t delta = 0;
    if (view.whole_output_section) {
      Output_section* os = this->do_output_section(i);
      Output_relaxed_input_section* relaxed = os != nullptr ? os->find_relaxed_input_section(this, i) : nullptr;
      if (relaxed == nullptr) internal_unreachable();
      delta = relaxed->address() - view.output_address;
    }
    unsigned char* bytes = view.view_bytes + delta;
    const uint64_t section_address = view.output_address + delta;
    const uint64_t section_size = this->section_size(i);
    // Delta is checked first so that the subtraction cannot wrap. A view of 0x100 bytes with delta
    // 0x80 has room for a section of at most 0x80 bytes.
    if (delta > view.view_length || section_size > view.view_length - delta) internal_unreachable();
    unsigned char* table_bytes = output->get_output_view(table->offset(), static_cast<int64_t>(table->data_size()));
    for (auto it = range.first; it != range.second; ++it) {
      Erratum_stub<size, big_endian>* stub = *it;
      // The stub's address comes from the last relaxation pass and must agree with the final
      // layout, or the branches would be computed for the wrong place. The sum is made in 64 bits
      // so that a large offset cannot wrap past the size check.
      if (stub->erratum_address() != section_address + stub->insn_offset() ||
          uint64_t{stub->insn_offset()} + 4 > section_size)
        internal_unreachable();
      unsigned char* site = bytes + stub->insn_offset();
      bool fixed;
      if (!stub->update_erratum_insn(aarch64::read_insn(site))) {
        fixed = true;  // a TLS relaxation took the sequence apart
      } else if (stub->kind() == stub_erratum_843419) {
        fixed = try_fix_erratum_843419_optimized(stub, section_address, bytes, section_size);
      } else {
        fixed = false;
      }
      const uint64_t stub_address = table->erratum_stub_address(stub);
      bool reaches = true;
      if (!fixed) {
        const uint64_t place = section_address + stub->insn_offset();
        aarch64::write_insn(site, branch_insn(place, stub_address));
        reaches = branch_in_range(place, stub_address);
      }
      // The stub is written even when the site was fixed in place, since its room in the table is
      // already laid out. A failure here leads to the same error as a site that cannot reach its
      // stub.
      if (!table->relocate_erratum_stub(stub, table_bytes)) reaches = false;
      // A group larger than a branch reaches leaves its table out of reach
      // of the sites at its start.
      if (!reaches)
        report_error(_("Stub is too far away, try a smaller value for '--stub-group-size'. The "
                       "current value is 0x%lx."),
                     static_cast<unsigned long>(target.stub_group_limit()));
      stub->invalidate_erratum_stub();
    }
  }
}

// Returns true when the site needs no branch to its stub. An ADR reaches about 1 MiB either way:
// an ADRP at 0x10ff8 for page 0x12000 needs a displacement of 0x1008 and can become an ADR, while
// one for page 0x400000 is too far, so false sends the caller to the stub. The caller must pass an
// 843419 stub, as the cast is unchecked.
template <int size, bool big_endian>
bool AArch64_relobj<size, big_endian>::try_fix_erratum_843419_optimized(const Erratum_stub<size, big_endian>* stub,
                                                                        Address section_address,
                                                                        unsigned char* section_view, uint64_t) {
  const uint32_t adrp_offset = static_cast<const E843419_stub<size, big_endian>*>(stub)->adrp_insn_offset();
  unsigned char* place = section_view + adrp_offset;
  const uint32_t word = aarch64::read_insn(place);
  // General- and local-dynamic TLS relaxed to local exec leave MRS in the
  // ADRP's place: there is no ADRP left.
  if (aarch64::is_mrs_tpidr_el0(word)) return true;
  if (aarch64::is_adrp(word)) {
    uint32_t adr;
    // ADR counts from the instruction itself and ADRP from its page, so the exact address of the
    // ADRP is needed.
    if (!aarch64::adrp_to_adr(word, section_address + adrp_offset, &adr)) return false;
    aarch64::write_insn(place, adr);
    return true;
  }
  // Another relaxation rewrote the ADRP (with or without an MRS before
  // it): the sequence is gone.
  return true;
}

// The member templates are defined in this source file, so other sources can link only to the
// instances named here; they match the four that make_aarch64_object can choose.
template class AArch64_relobj<32, false>;
template class AArch64_relobj<32, true>;
template class AArch64_relobj<64, false>;
template class AArch64_relobj<64, true>;

}  // namespace quarry
