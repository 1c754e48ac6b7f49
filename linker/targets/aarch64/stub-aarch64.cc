// The stubs' instruction templates, the choice of a long-branch stub by
// distance, and the stub table: its two parts (long-branch stubs, then
// erratum stubs), its size across relaxation passes, its writing and the
// patching of the stubs once their destinations are final. Stub words are
// A64 instructions, little-endian in every instance; only the 64-bit
// literals of the long forms follow the output's byte order.
#include "linker/targets/aarch64/stub-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/output-file.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/relobj-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The ADRP and ADD words carry zero immediates here; relocate_reloc_stub fills in the page
// distance and the low 12 bits once the destination is known.
constexpr uint32_t page_branch_insns[] = {
    0x90000010,  // adrp x16, destination
    0x91000210,  // add x16, x16, :lo12:destination
    0xd61f0200,  // br x16
    0x00000000,  // padding, so that every long stub is 16 bytes at least
};
// The load's own offset is fixed in its word: imm19 is 2, so it reads 8 bytes past the stub's
// start. Moving the literal means changing that word and the place + 8 in relocate_reloc_stub
// together.
constexpr uint32_t absolute_branch_insns[] = {
    0x58000050,  // ldr x16, 8f
    0xd61f0200,  // br x16
    0x00000000,  // 8: the destination, 64 bits
    0x00000000,
};
// ADR yields its own run-time address, so adding the stored difference gives the destination
// wherever the output is loaded. The literal sits 16 bytes in (imm19 is 4), and the ADR must stay
// the second word, since the difference is taken from stub + 4.
constexpr uint32_t relative_branch_insns[] = {
    0x58000090,  // ldr x16, 16f
    0x10000011,  // adr x17, . (the stub's start + 4)
    0x8b110210,  // add x16, x16, x17
    0xd61f0200,  // br x16
    0x00000000,  // 16: destination - (stub + 4), 64 bits
    0x00000000,
    0x00000000,  // padding
    0x00000000,
};
constexpr uint32_t erratum_insns[] = {
    0x00000000,  // the moved instruction
    0x14000000,  // b back
};

// Indexed by the numeric value of AArch64_stub_kind, so the entries must keep the enum's order.
// stub_none has no words and thus size 0, and both erratum kinds share one template.
constexpr Stub_template stub_templates[stub_kind_count] = {
    {nullptr, 0},       {page_branch_insns, 4}, {absolute_branch_insns, 4}, {relative_branch_insns, 8},
    {erratum_insns, 2}, {erratum_insns, 2},
};

uint64_t align4(uint64_t x) { return trove::align_to(x, 4); }

}  // namespace

const Stub_template& stub_template(AArch64_stub_kind kind) {
  if (kind >= stub_kind_count) internal_unreachable();
  return stub_templates[kind];
}

// B reaches from -0x8000000 to 0x7fffffc bytes: a distance of 0x7fffffc needs no stub, while
// 0x8000000 gets a page branch. Beyond that the distance is counted in 4096-byte pages against
// ADRP's signed 21 bits, so 0xfffff pages up still takes the page form and 0x100000 takes one of
// the literal forms.
AArch64_stub_kind stub_type_for_reloc(uint32_t code, uint64_t location, uint64_t destination, bool shared_or_pie) {
  if (code != elf::R_AARCH64_JUMP26 && code != elf::R_AARCH64_CALL26) internal_unreachable();
  const int64_t offset = static_cast<int64_t>(destination - location);
  if (offset >= -0x8000000 && offset <= 0x7fffffc) return stub_none;
  const int64_t pages = aarch64::page_delta(destination, location) / 4096;
  if (pages >= -0x100000 && pages <= 0xfffff) return stub_page_branch;
  return shared_or_pie ? stub_relative_branch : stub_absolute_branch;
}

// The word offset goes into the low 26 bits, and the mask also makes backward branches work: from
// 0x2000 to 0x1ffc the difference is -4, the field 0x3ffffff and the word 0x17ffffff. A target out
// of reach is silently cut to 26 bits, so callers must ask branch_in_range as well.
uint32_t branch_insn(uint64_t place, uint64_t target) {
  return 0x14000000u | static_cast<uint32_t>(((target - place) >> 2) & 0x3ffffff);
}

bool branch_in_range(uint64_t place, uint64_t target) {
  const int64_t offset = static_cast<int64_t>(target - place);
  return offset >= -0x8000000 && offset <= 0x7fffffc;
}

// global_index takes the place of a local symbol index. local_stub_key refuses that value, so a
// global's key cannot equal a local one even if the two target pointers had the same value.
Reloc_stub_key global_stub_key(AArch64_stub_kind kind, const Global_symbol* symbol, int64_t addend) {
  return {kind, Reloc_stub_key::global_index, symbol, addend};
}

Reloc_stub_key local_stub_key(AArch64_stub_kind kind, const Relobj* object, unsigned int symndx, int64_t addend) {
  if (symndx == Reloc_stub_key::global_index) internal_unreachable();
  return {kind, symndx, object, addend};
}

// Stub_base.

template <int size, bool big_endian>
typename Stub_base<size, big_endian>::Address Stub_base<size, big_endian>::destination_address() const {
  // All ones marks a destination that was not set. The setter refuses that value, so passing this
  // check means a real address was stored.
  if (destination_ == invalid_address) internal_unreachable();
  return destination_;
}

template <int size, bool big_endian>
void Stub_base<size, big_endian>::set_destination_address(Address address) {
  if (address == invalid_address) internal_unreachable();
  destination_ = address;
}

template <int size, bool big_endian>
int64_t Stub_base<size, big_endian>::offset() const {
  // The offset stays -1 until the stub is added to a table, so a stub must be added before its
  // address is asked for.
  if (offset_ < 0) internal_unreachable();
  return offset_;
}

// Copies the template unchanged, with zero immediates and literals. relocate_reloc_stub compares
// the words with the template before patching, so this must run first and write nothing else.
template <int size, bool big_endian>
void Reloc_stub<size, big_endian>::do_write(unsigned char* view, uint64_t) {
  for (uint32_t i = 0; i < this->insn_count(); ++i) aarch64::write_insn(view + 4 * i, this->insns()[i]);
}

// Erratum_stub.

template <int size, bool big_endian>
uint32_t Erratum_stub<size, big_endian>::erratum_insn() const {
  if (erratum_insn_ == no_insn) internal_unreachable();
  return erratum_insn_;
}

template <int size, bool big_endian>
typename Erratum_stub<size, big_endian>::Address Erratum_stub<size, big_endian>::erratum_address() const {
  if (erratum_address_ == Stub_base<size, big_endian>::invalid_address) internal_unreachable();
  return erratum_address_;
}

// Refreshes the saved instruction before it is written into the stub; one must have been saved
// already.
template <int size, bool big_endian>
bool Erratum_stub<size, big_endian>::update_erratum_insn(uint32_t relocated) {
  if (erratum_insn_ == no_insn) internal_unreachable();
  if (this->kind() == stub_erratum_843419) {
    // The relocation filled in the load's offset; its registers stay.
    auto is_ldst_uimm = [](uint32_t w) { return (w & 0x3b000000) == 0x39000000; };
    // Both words must be loads or stores with an unsigned immediate offset, and bits 0 to 9, the
    // base and data registers, must agree. For 0xf9400401 (ldr x1, [x0, #8]) those bits are 0x001.
    // An ADD such as 0x91000400 masks to 0x11000000 and fails, leaving the saved word as it was.
    if (!is_ldst_uimm(relocated) || !is_ldst_uimm(erratum_insn_) || (relocated & 0x3ff) != (erratum_insn_ & 0x3ff))
      return false;
    erratum_insn_ = relocated;
    return true;
  }
  if (this->kind() != stub_erratum_835769) internal_unreachable();
  // A multiply-accumulate has no relocation of its own.
  return relocated == erratum_insn_;
}

// Puts the no_insn mark back, so a later erratum_insn, do_write or second invalidation of this
// stub ends in internal_unreachable.
template <int size, bool big_endian>
void Erratum_stub<size, big_endian>::invalidate_erratum_stub() {
  if (erratum_insn_ == no_insn) internal_unreachable();
  erratum_insn_ = no_insn;
}

template <int size, bool big_endian>
void Erratum_stub<size, big_endian>::do_write(unsigned char* view, uint64_t) {
  aarch64::write_insn(view, erratum_insn());
  // Starts at word 1 because word 0 of the template is just a placeholder for the moved
  // instruction. The branch written here still has offset zero, a jump to itself, until
  // relocate_erratum_stub replaces it.
  for (uint32_t i = 1; i < this->insn_count(); ++i) aarch64::write_insn(view + 4 * i, this->insns()[i]);
}

// Stub_table.

template <int size, bool big_endian>
Stub_table<size, big_endian>::Stub_table(AArch64_input_section<size, big_endian>* owner)
    : Output_data(0), owner_(owner) {
  // The size starts out marked final. set_final_data_size and do_clear_address_and_offset both
  // refuse a final size, so the mark must be lifted before either runs.
  set_size_final();
}

// The two unique_ptr lists delete the stubs; the map and the set merely point at them.
template <int size, bool big_endian>
Stub_table<size, big_endian>::~Stub_table() {}

template <int size, bool big_endian>
typename Stub_table<size, big_endian>::Reloc_stub_type* Stub_table<size, big_endian>::lookup_reloc_stub(
    const Reloc_stub_key& key) const {
  auto found = reloc_stubs_.find(key);
  return found == reloc_stubs_.end() ? nullptr : found->second;
}

// The new stub goes at the current end of the long-branch part: a 16-byte page stub gets offset 0,
// a 32-byte relative stub after it offset 16, and the part then ends at 48. Growing this part also
// moves the start of the erratum part, so erratum addresses hold only once no more long-branch
// stubs are added.
template <int size, bool big_endian>
void Stub_table<size, big_endian>::add_reloc_stub(Reloc_stub_type* stub, const Reloc_stub_key& key) {
  if (stub->kind() != key.kind) internal_unreachable();
  reloc_stub_list_.emplace_back(stub);
  if (!reloc_stubs_.emplace(key, stub).second) internal_unreachable();
  reloc_part_size_ = align4(reloc_part_size_);
  stub->set_offset(static_cast<int64_t>(reloc_part_size_));
  reloc_part_size_ += stub->stub_bytes();
}

template <int size, bool big_endian>
typename Stub_table<size, big_endian>::Erratum_stub_type* Stub_table<size, big_endian>::find_erratum_stub(
    const AArch64_relobj<size, big_endian>* object, unsigned int shndx, uint32_t insn_offset) const {
  // The probe exists to be compared. The order looks at object, section and offset, not at the
  // kind, so a stub of either erratum is found; the const_cast serves the constructor and the
  // object is not modified.
  Erratum_stub_type probe(const_cast<AArch64_relobj<size, big_endian>*>(object), stub_erratum_835769, shndx,
                          insn_offset);
  auto found = erratum_stubs_.lower_bound(&probe);
  if (found == erratum_stubs_.end() || Erratum_order::key(*found) != Erratum_order::key(&probe)) return nullptr;
  return *found;
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::add_erratum_stub(Erratum_stub_type* stub) {
  erratum_stub_list_.emplace_back(stub);
  // A site can have one stub, whichever erratum it is for, so callers look it up first. Offsets
  // count from the start of the erratum part and follow insertion: a site at 0x40 added before one
  // at 0x10 gets offset 0, the other 8, although the set lists 0x10 first.
  if (!erratum_stubs_.insert(stub).second) internal_unreachable();
  erratum_part_size_ = align4(erratum_part_size_);
  stub->set_offset(static_cast<int64_t>(erratum_part_size_));
  erratum_part_size_ += stub->stub_bytes();
}

template <int size, bool big_endian>
std::pair<typename Stub_table<size, big_endian>::Erratum_set::const_iterator,
          typename Stub_table<size, big_endian>::Erratum_set::const_iterator>
Stub_table<size, big_endian>::erratum_stubs_of_section(const AArch64_relobj<size, big_endian>* object,
                                                       unsigned int shndx) const {
  // Offset 0 is the lowest key a section can have, so lower_bound lands on its first stub, and the
  // rest follow side by side. With no stubs in the section both iterators are equal.
  Erratum_stub_type probe(const_cast<AArch64_relobj<size, big_endian>*>(object), stub_erratum_835769, shndx, 0);
  auto first = erratum_stubs_.lower_bound(&probe);
  auto last = first;
  while (last != erratum_stubs_.end() && (*last)->object() == object && (*last)->shndx() == shndx) ++last;
  return {first, last};
}

// Tells the relaxation whether addresses may have moved. With 48 bytes of long-branch stubs and
// three erratum stubs of 8 the size is 72: the first call returns true, the next false if nothing
// was added. A table that stays empty returns false from the start.
template <int size, bool big_endian>
bool Stub_table<size, big_endian>::recompute_size() {
  const uint64_t size_now = align4(reloc_part_size_) + erratum_part_size_;
  const bool changed = size_now != last_size_;
  last_size_ = size_now;
  return changed;
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::set_final_data_size() {
  if (size_is_final() || size_is_fixed()) internal_unreachable();
  set_size_final();
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::do_clear_address_and_offset() {
  if (size_is_final()) internal_unreachable();
  // Uses the size stored by recompute_size, not the current part sizes, so recompute_size has to
  // run after the last stub is added.
  set_current_data_size_for_child(last_size_);
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::do_write(Output_image_file* file) {
  if (!offset_is_set()) internal_unreachable();
  if (!size_is_final()) internal_unreachable();
  if (data_size() == 0) return;
  unsigned char* view = file->get_output_view(offset(), static_cast<int64_t>(data_size()));
  const uint64_t view_size = data_size();
  for (const auto& stub : reloc_stub_list_) {
    const uint64_t at = static_cast<uint64_t>(stub->offset());
    if (((address() + at) & 3) != 0) internal_unreachable();
    if (at + stub->stub_bytes() > view_size) internal_unreachable();
    stub->do_write(view + at, stub->stub_bytes());
  }
  const uint64_t base = erratum_part_start();
  // Walks the set rather than insertion order, which does not matter to the output because each
  // stub is written at its own offset. Each one must have its instruction saved by now.
  for (Erratum_stub_type* stub : erratum_stubs_) {
    const uint64_t at = base + static_cast<uint64_t>(stub->offset());
    if (at + stub->stub_bytes() > view_size) internal_unreachable();
    stub->do_write(view + at, stub->stub_bytes());
  }
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::relocate_reloc_stubs(unsigned char* view, Address view_address, uint64_t view_size) {
  for (const auto& stub : reloc_stub_list_) relocate_reloc_stub(stub.get(), view, view_address, view_size);
}

template <int size, bool big_endian>
void Stub_table<size, big_endian>::relocate_reloc_stub(Reloc_stub_type* stub, unsigned char* view, Address view_address,
                                                       uint64_t view_size) {
  const uint64_t at = static_cast<uint64_t>(stub->offset());
  if (at + stub->stub_bytes() > view_size) internal_unreachable();
  unsigned char* place = view + at;
  // The table was written and nothing has patched this stub yet.
  for (uint32_t i = 0; i < stub->insn_count(); ++i)
    if (aarch64::read_insn(place + 4 * i) != stub->insns()[i]) internal_unreachable();
  const uint64_t p = static_cast<uint64_t>(view_address) + at;
  const uint64_t d = stub->destination_address();
  switch (stub->kind()) {
    case stub_page_branch: {
      const int64_t delta = aarch64::page_delta(d, p);
      // The scan chose the long forms for destinations beyond ADRP's reach
      // from the stub itself.
      if (!aarch64::adrp_in_range(delta)) internal_unreachable();
      // With the stub at 0x10000ff0 and the destination at 0x20003124, ADRP gets the page distance
      // 0x10003000 and the ADD below the remaining 0x124.
      aarch64::write_insn(place, aarch64::insert_adrp_delta(aarch64::read_insn(place), delta));
      const AArch64_reloc_descriptor* add = aarch64_reloc_descriptors->find_descriptor(elf::R_AARCH64_ADD_ABS_LO12_NC);
      if (add == nullptr || reloc_common(place + 4, static_cast<int64_t>(d), add) != apply_ok) internal_unreachable();
      return;
    }
    case stub_absolute_branch:
      // The literal is 64 bits wide in the 32-bit instances too, because the LDR fills the whole
      // of x16.
      elf::write_value<big_endian, uint64_t>(place + 8, d);
      return;
    case stub_relative_branch:
      // For a stub at 0x1000 and a destination of 0x9000 this stores 0x7ffc; at run time ADR gives
      // 0x1004 and the sum is 0x9000.
      elf::write_value<big_endian, uint64_t>(place + 16, d - (p + 4));
      return;
    default:
      internal_unreachable();
  }
}

// Needs the table's final address, the saved instruction and the return address set as the stub's
// destination.
template <int size, bool big_endian>
bool Stub_table<size, big_endian>::relocate_erratum_stub(Erratum_stub_type* stub, unsigned char* table_view) {
  if (stub->kind() != stub_erratum_843419 && stub->kind() != stub_erratum_835769) internal_unreachable();
  const uint64_t at = erratum_part_start() + static_cast<uint64_t>(stub->offset());
  if (at + stub->stub_bytes() > data_size()) internal_unreachable();
  const uint64_t s = static_cast<uint64_t>(address()) + at;
  aarch64::write_insn(table_view + at, stub->erratum_insn());
  const uint64_t back = stub->destination_address();
  // The branch is the stub's second word, so its distance counts from s + 4. It is written before
  // the range is known; on false its offset has been cut to 26 bits and the caller must not send
  // the site to this stub.
  aarch64::write_insn(table_view + at + 4, branch_insn(s + 4, back));
  return branch_in_range(s + 4, back);
}

// The member templates are defined in this source file, so each size and byte order used elsewhere
// has to be instantiated here to link.
template class Stub_base<32, false>;
template class Stub_base<32, true>;
template class Stub_base<64, false>;
template class Stub_base<64, true>;
template class Reloc_stub<32, false>;
template class Reloc_stub<32, true>;
template class Reloc_stub<64, false>;
template class Reloc_stub<64, true>;
template class Erratum_stub<32, false>;
template class Erratum_stub<32, true>;
template class Erratum_stub<64, false>;
template class Erratum_stub<64, true>;
template class Stub_table<32, false>;
template class Stub_table<32, true>;
template class Stub_table<64, false>;
template class Stub_table<64, true>;

}  // namespace quarry
