// Building and writing the SPARC PLT: entries are handed out while
// relocations are scanned, the IFUNC relocations are placed once the
// ordinary entries are counted, and the instruction words are written once
// the table is laid out. Every word is big-endian.
#include "linker/targets/sparc/plt-sparc.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "linker/targets/sparc/traits-sparc.h"

namespace quarry {

namespace {

using Geometry = sparc::Sparc64_plt_geometry;

void put32(unsigned char* p, uint32_t value) { elf::write_value<true>(p, value); }

constexpr uint32_t nop = 0x01000000;

}  // namespace

// This answer picks the numbering a symbol's stored PLT offset uses. add_entry asks it when the
// offset is set and address_for_global asks it again when the offset is read, so it must not
// change in between. Otherwise an offset relative to the IFUNC area would be read as one from the
// table's start, or the reverse.
bool sparc_ifunc_binds_locally(const Global_symbol* symbol) {
  return symbol->type() == elf::STT_GNU_IFUNC && !symbol->is_undefined() && !symbol->is_from_dynobj() &&
         !symbol->is_preemptible();
}

// The ordinary relocation section is placed here, before any IFUNC one can exist, which puts it
// first in .rela.plt. The size is set even with no entries, since the reserved part is always
// written: 52 bytes for size 32 and 128 for size 64.
template <int size>
Output_data_plt_sparc<size>::Output_data_plt_sparc(Output_layout* layout)
    : Output_section_data_build(size == 64 ? 8 : 4) {
  rela_plt_ = new Reloc_section(false);
  layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_plt_, PLACE_PLTRELOC, false);
  update_size();
}

template <int size>
uint64_t Output_data_plt_sparc<size>::entry_offset(uint64_t i) {
  if constexpr (size == 32)
    return 48 + 12 * i;
  else
    return Geometry::entry_offset(i);
}

template <int size>
uint64_t Output_data_plt_sparc<size>::table_size(uint64_t count) {
  // The 32-bit table ends with one more nop, the delay slot of the last
  // entry's annulled branch.
  if constexpr (size == 32)
    return (count + 4) * 12 + 4;
  else
    return Geometry::table_size(count);
}

template <int size>
unsigned int Output_data_plt_sparc<size>::ifunc_offset(unsigned int k) {
  // The result is a code for K and not a distance in the table. The address queries divide by the
  // same entry size to get K back and then ask entry_offset for entry count_ + K, because 64-bit
  // far entries are not evenly spaced.
  return k * sparc::Sparc_traits<size>::plt_entry_size;
}

// Created on the first IFUNC entry and reused after that, so the bounding symbols of a static link
// are defined once. The assertion holds both relocation sections to the same output section.
template <int size>
typename Output_data_plt_sparc<size>::Reloc_section* Output_data_plt_sparc<size>::rela_ifunc(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (rela_ifunc_ != nullptr) return rela_ifunc_;
  rela_ifunc_ = new Reloc_section(false);
  Output_section* os =
      layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_ifunc_, PLACE_PLTRELOC, false);
  internal_assert(os == rela_plt_->do_owning_section());
  // A static program's start-up code applies these relocations itself.
  if (link_params->doing_static_link())
    define_static_irelative_bounds(symtab, rela_ifunc_, "__rela_iplt_start", "__rela_iplt_end");
  return rela_ifunc_;
}

// Ordinary entries get their final offset at once, since later entries of either kind follow them.
// Each new ordinary entry moves the whole IFUNC area, though, so an IFUNC symbol stores only its
// index within that area, and its relocation waits for emit_ifunc_relocs.
template <int size>
void Output_data_plt_sparc<size>::add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  internal_assert(!symbol->has_plt_offset());
  // Entries are handed out only while relocations are scanned; the IFUNC
  // relocations name entries counted from the final ordinary count.
  internal_assert(!ifunc_relocs_emitted_);
  if (sparc_ifunc_binds_locally(symbol)) {
    const unsigned int k = ifunc_count_++;
    symbol->set_plt_offset(ifunc_offset(k));
    global_ifuncs_.push_back({symbol, k});
    // The section is created now although its records come later, so that it exists while the
    // output is laid out.
    rela_ifunc(symtab, layout);
  } else {
    const unsigned int i = count_++;
    symbol->set_plt_offset(static_cast<uint32_t>(entry_offset(i)));
    symbol->mark_needs_dynsym_entry();
    rela_plt_->append_global_reloc(symbol, elf::R_SPARC_JMP_SLOT, this,
                                   static_cast<typename Reloc_section::Address>(entry_offset(i)));
  }
  update_size();
}

// Local and global IFUNC entries share one index sequence. The offset is returned and not stored
// here; address_for_local reads it back from the object, so the caller must record it there. Each
// call makes a new entry.
template <int size>
unsigned int Output_data_plt_sparc<size>::add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                                Relobj* object, unsigned int local_index) {
  internal_assert(!ifunc_relocs_emitted_);
  const unsigned int k = ifunc_count_++;
  rela_ifunc(symtab, layout);
  local_ifuncs_.push_back({object, local_index, k});
  update_size();
  return ifunc_offset(k);
}

// Call this when count_ is final. With two ordinary entries in the 32-bit table, IFUNC index 0
// becomes entry 2 at offset 48 + 24 = 72. A second call does nothing, and any later attempt to add
// an entry fails its assertion.
template <int size>
void Output_data_plt_sparc<size>::emit_ifunc_relocs() {
  if (ifunc_relocs_emitted_) return;
  ifunc_relocs_emitted_ = true;
  using A = typename Reloc_section::Address;
  for (const Global_ifunc& entry : global_ifuncs_)
    rela_ifunc_->append_symbolless_global_reloc(entry.symbol, elf::R_SPARC_JMP_IREL, this,
                                                static_cast<A>(entry_offset(count_ + entry.index)));
  for (const Local_ifunc& entry : local_ifuncs_)
    rela_ifunc_->append_symbolless_local_reloc(entry.object, entry.local_index, elf::R_SPARC_JMP_IREL, this,
                                               static_cast<A>(entry_offset(count_ + entry.index)));
}

// Usable for IFUNC symbols only once count_ is final. With five ordinary entries, IFUNC index 1 is
// entry 6, at offset 120 of the 32-bit table.
template <int size>
uint64_t Output_data_plt_sparc<size>::address_for_global(const Global_symbol* symbol) const {
  internal_assert(symbol->has_plt_offset());
  if (sparc_ifunc_binds_locally(symbol)) {
    const unsigned int k = symbol->plt_offset() / sparc::Sparc_traits<size>::plt_entry_size;
    return address() + entry_offset(uint64_t{count_} + k);
  }
  return address() + symbol->plt_offset();
}

template <int size>
uint64_t Output_data_plt_sparc<size>::address_for_local(const Relobj* object, unsigned int local_index) const {
  auto* sized = dynamic_cast<const Sized_relobj_file<size, true>*>(object);
  internal_assert(sized != nullptr);
  const unsigned int k = sized->local_plt_offset(local_index) / sparc::Sparc_traits<size>::plt_entry_size;
  return address() + entry_offset(uint64_t{count_} + k);
}

template <int size>
void Output_data_plt_sparc<size>::do_adjust_output_section(Output_section* section) {
  section->note_entry_size(0);
}

template <int size>
void Output_data_plt_sparc<size>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** PLT"));
}

// Fills every byte of the table, so VIEW may hold anything beforehand.
template <int size>
void Output_data_plt_sparc<size>::write_table(unsigned char* view, uint64_t count) {
  const uint64_t length = table_size(count);
  const unsigned int reserved = sparc::Sparc_traits<size>::plt_reserved;
  for (unsigned int i = 0; i < reserved; ++i) view[i] = 0;
  if constexpr (size == 32) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t e = static_cast<uint32_t>(entry_offset(i));
      unsigned char* p = view + e;
      // sethi %hi(E), %g1 hands the resolver the entry's offset; ba,a
      // goes back to the first reserved entry.
      put32(p, 0x03000000 + e);
      // The displacement counts words from the branch at E + 4 back to offset 0. The first entry
      // has E = 48, so it is -52 / 4 = -13, and the word becomes 0x30bffff3.
      put32(p + 4, 0x30800000 | ((-(static_cast<int32_t>(e) + 4) / 4) & 0x3fffff));
      put32(p + 8, nop);
    }
    put32(view + length - 4, nop);
  } else {
    const uint64_t near = count < Geometry::near_entries ? count : Geometry::near_entries;
    for (uint64_t i = 0; i < near; ++i) {
      const uint32_t e = static_cast<uint32_t>(entry_offset(i));
      unsigned char* p = view + e;
      // sethi %hi(E), %g1; ba,a,pt %xcc to the second reserved entry.
      put32(p, 0x03000000 + e);
      // The target is offset 32. For E = 128 the displacement is (32 - 132) / 4 = -25, giving
      // 0x306fffe7. Nineteen bits of words reach back 0x100000 bytes, which is why the near part
      // ends there.
      put32(p + 4, 0x30680000 | ((static_cast<int32_t>(32 - (e + 4)) / 4) & 0x7ffff));
      for (int w = 2; w < 8; ++w) put32(p + 4 * w, nop);
    }
    for (uint64_t i = near; i < count; ++i) {
      const uint64_t e = entry_offset(i);
      // The slot depends on COUNT as well as on the entry, because a partial last block has less
      // code in front of its slots.
      const uint64_t slot = Geometry::slot_offset(i, count);
      unsigned char* p = view + e;
      // mov %o7, %g5; call .+8 (sets %o7 to this call); nop;
      // ldx [%o7 + D], %g1; jmpl %o7 + %g1, %g1; mov %g5, %o7.
      put32(p, 0x8a10000f);
      put32(p + 4, 0x40000002);
      put32(p + 8, nop);
      // The load is relative to the call at E + 4, whose address %o7 holds. The first entry of a
      // full block has the longest reach, 0xefc, which stays within a signed 13-bit immediate.
      put32(p + 12, 0xc25be000 | static_cast<uint32_t>((slot - (e + 4)) & 0x1fff));
      // %o7 is the table's start plus E + 4 and the slot holds -(E + 4), so the sum is the table's
      // start. The jump leaves its own address in %g1, which tells the reserved code which entry
      // was used.
      put32(p + 16, 0x83c3c001);
      // This runs in the jump's delay slot and gives %o7 back the caller's return address, which
      // the call above overwrote.
      put32(p + 20, 0x9e100005);
      // The slot: the table's start relative to the call.
      elf::write_value<true>(view + slot, static_cast<uint64_t>(0) - (e + 4));
    }
  }
}

template <int size>
void Output_data_plt_sparc<size>::do_write(Output_image_file* output) {
  const uint64_t count = uint64_t{count_} + ifunc_count_;
  const uint64_t length = data_size();
  internal_assert(length == table_size(count));
  unsigned char* view = output->get_output_view(offset(), static_cast<int64_t>(length));
  write_table(view, count);
}

template class Output_data_plt_sparc<32>;
template class Output_data_plt_sparc<64>;

}  // namespace quarry
