// The PowerPC stub tables: keys, sizes, the words of every stub form, the
// stub symbols, and .branch_lt with its RELATIVE records.
#include "linker/targets/powerpc/stub-powerpc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/plt-powerpc.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"
#include "utility/align.h"

namespace quarry {

namespace powerpc {

namespace {

// Lays out, names and writes the stubs through which PowerPC branches reach PLT entries and
// distant code, together with the .branch_lt slots that 64-bit long branches load from. Adding a
// stub hands out an offset in one of two areas, PLT calls first and long branches after them, with
// an optional copy of the save/restore routines last. note_size_change compares the areas with the
// sizes noted before, and discard_stubs empties them for another round. Symbols and words are
// worked out from addresses again at the end, so the size functions have to agree with the
// functions that build the words.
uint32_t lo(uint64_t x) { return static_cast<uint32_t>(x & 0xffff); }
// The low half is sign-extended by the instruction that uses it, so the high half is rounded to
// match. For 0x18008 the low half 0x8008 means -0x7ff8 and ha gives 2: 0x20000 - 0x7ff8 = 0x18008.
uint32_t ha(uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
constexpr uint32_t mtctr_r12 = 0x7d8903a6, bctr = 0x4e800420;

bool pic_output() { return reloc_settings().shared || reloc_settings().pie; }

}  // namespace

// The reach is one-sided: a branch covers from -reach up to, but not including, +reach. Zero means
// that the type sets no limit, and branch_reaches accepts it at once.
uint64_t stub_branch_reach(unsigned int r_type) {
  if (is_rel14(r_type)) return 0x8000;
  return branch_reach(r_type);
}

// Saving r2 is not a parameter: the reservation is the same with or without it, so a later caller
// can turn r2_save on without moving the stubs behind this one.
uint32_t plt_call_stub_size64(int64_t off, bool elfv2, bool static_chain, bool thread_safe, unsigned int plt_align) {
  const uint64_t u = static_cast<uint64_t>(off);
  uint32_t bytes = ha(u) == 0 ? 16 : 20;
  if (!elfv2) {
    // ELFv1 also loads r2 from the entry, and r11 for the static chain; the thread-safe tail takes
    // two more words.
    bytes += 4 + (static_chain ? 4 : 0) + (thread_safe ? 8 : 0);
    // The last load is at off + 8, or off + 16 with the static chain. If its high half differs,
    // one base no longer serves all loads and another instruction is needed: 0x7ff8 has ha 0 but
    // 0x8000 has ha 1, so 20 bytes become 24.
    if (ha(u + 8 + (static_chain ? 8 : 0)) != ha(u)) bytes += 4;
  }
  // The option takes an exponent; no stub needs more than a page.
  const uint32_t align = uint32_t{1} << std::min(plt_align, 12u);
  // An exponent of 0 gives an alignment of 1 and leaves the size as it is; 5 rounds 20 up to 32.
  return static_cast<uint32_t>(trove::align_to(bytes, align));
}

// SLOT_OFF is the .branch_lt slot's offset from the TOC base and is read only when the direct
// branch does not reach. It has to be a multiple of 4, as the low two bits of an ld word select
// the instruction.
std::vector<uint32_t> long_branch_words64(uint64_t location, uint64_t destination, int64_t slot_off) {
  const uint64_t delta = destination - location;
  // Adding 0x2000000 turns the signed range into one unsigned comparison: -0x2000000 becomes 0 and
  // passes, while 0x2000000 becomes 0x4000000 and fails.
  if (delta + 0x2000000 <= 0x3ffffff) return {0x48000000 | (static_cast<uint32_t>(delta) & 0x3fffffc)};
  const uint64_t off = static_cast<uint64_t>(slot_off);
  // A slot within 32K of the TOC base needs no addis: for -0x7ff0, ha is 0 and lo is 0x8010.
  if (ha(off) == 0) return {0xe9820000 | lo(off), mtctr_r12, bctr};  // ld r12,lo(r2)
  return {0x3d820000 | ha(off), 0xe98c0000 | lo(off), mtctr_r12, bctr};
}

std::vector<uint32_t> long_branch_words32(uint32_t location, uint32_t destination, bool pic) {
  const uint32_t delta = destination - location;
  // The subtraction is done in 32 bits, so a branch that wraps around the address space counts as
  // near too.
  if (delta + 0x2000000u <= 0x3ffffffu) return {0x48000000 | (delta & 0x3fffffc)};
  if (pic) {
    // bcl finds the stub's own address 8 bytes in; the link register is
    // the caller's again before the branch.
    const uint32_t d = delta - 8;
    // r0 keeps the caller's link register meanwhile. For a stub at 0x10000000 and a destination of
    // 0x14000008, delta is 0x4000008 and d is 0x4000000, so addis adds 0x400 and addi 0.
    return {0x7c0802a6, 0x429f0005, 0x7d8802a6, 0x3d8c0000 | ha(d), 0x398c0000 | lo(d), 0x7c0803a6, mtctr_r12, bctr};
  }
  // For 0x14008000 the low half counts as -0x8000, so the high half loaded is 0x1401.
  return {0x3d800000 | ha(destination), 0x398c0000 | lo(destination), mtctr_r12, bctr};
}

// Makes the same reach test as the two functions above, so the reservation holds whatever they
// return. The 64-bit long form gets 16 bytes even when three words suffice, which keeps the size
// independent of where the slot lies.
uint32_t long_branch_stub_size(int size, bool pic, uint64_t location, uint64_t destination) {
  uint64_t delta = destination - location;
  // 32-bit distances wrap at 4 GiB, so the high bits of the 64-bit difference are dropped.
  if (size == 32) delta &= 0xffffffffu;
  const uint64_t limit = size == 32 ? 0x3ffffffu : 0x3ffffff;
  if (((delta + 0x2000000) & (size == 32 ? 0xffffffffu : ~uint64_t{0})) <= limit) return 4;
  return size == 32 && pic ? 32 : 16;
}

// Without a symbol name the local index stands in its place: table 1, object 3, index 0x2a and
// addend 8 give 00000001.plt_call.3:2a+8. Only the short numeric pieces pass through the fixed
// buffer; the symbol name is appended to the string directly, so its length does not matter.
std::string plt_call_stub_name(uint32_t table_id, const char* symbol_name, bool has_object, unsigned int object_id,
                               unsigned int local_index, uint64_t addend) {
  char head[32];
  snprintf(head, sizeof head, "%08x.plt_call.", table_id);
  std::string name = head;
  if (has_object) {
    snprintf(head, sizeof head, "%x:", object_id);
    name += head;
  }
  if (symbol_name != nullptr) {
    name += symbol_name;
  } else {
    snprintf(head, sizeof head, "%x", local_index);
    name += head;
  }
  if (addend != 0) {
    // A zero addend is left out, and only the low 32 bits of another are printed.
    snprintf(head, sizeof head, "+%x", static_cast<uint32_t>(addend));
    name += head;
  }
  return name;
}

std::string long_branch_stub_name(uint32_t table_id, uint64_t destination) {
  char name[48];
  snprintf(name, sizeof name, "%08x.long_branch.%llx", table_id, static_cast<unsigned long long>(destination));
  return name;
}

}  // namespace powerpc

using powerpc::pic_output;

template <int size, bool big_endian>
Powerpc_stub_table<size, big_endian>::Powerpc_stub_table(Target* target, Powerpc_stub_owner<size, big_endian>* owner,
                                                         uint32_t table_id)
    : Output_data(0), target_(target), owner_(owner), table_id_(table_id) {
  set_size_final();
}

// Stubs are padded to a multiple of the same capped power of two, which aligns their addresses
// only if the table starts on such a boundary. 64-bit tables get at least 32 bytes.
template <int size, bool big_endian>
uint64_t Powerpc_stub_table<size, big_endian>::do_alignment() const {
  if (size == 32) return 16;
  const unsigned int p2 = std::min(powerpc_settings().plt_align, 12u);
  return std::max<uint64_t>(32, uint64_t{1} << p2);
}

template <int size, bool big_endian>
typename Powerpc_stub_table<size, big_endian>::Plt_call_key Powerpc_stub_table<size, big_endian>::plt_call_key(
    const Global_symbol* symbol, const Relobj* object, unsigned int local_index, unsigned int r_type, uint64_t addend) {
  // A global symbol's key leaves the object out, so callers in different objects share the stub; a
  // local one needs both object and index.
  if (size == 64) {
    if (symbol != nullptr) return {symbol, nullptr, addend, 0};
    return {nullptr, object, addend, local_index};
  }
  // 32-bit PIC calls name the GOT pointer r30 holds in their addend: the
  // GOT's own (below 0x8000) or the object's .got2 + addend.
  const bool plt_pic = pic_output() && r_type == elf::R_PPC_PLTREL24;
  if (symbol != nullptr) {
    if (!plt_pic) return {symbol, nullptr, 0, 0};
    // At 0x8000 and above the pointer lies in the calling object's .got2, so each object needs a
    // stub of its own; below that the objects share one.
    return {symbol, addend >= 0x8000 ? object : nullptr, addend, 0};
  }
  return {nullptr, object, plt_pic ? addend : 0, local_index};
}

namespace {

// Whether a branch of R_TYPE at FROM reaches LOCATION.
template <int size>
bool branch_reaches(uint64_t from, uint64_t location, unsigned int r_type) {
  const uint64_t reach = powerpc::stub_branch_reach(r_type);
  // Without a limit the caller's address is not looked at, so it may be unknown.
  if (reach == 0) return true;
  // All ones stands for an unknown caller address, which cannot be checked against a limit.
  if (from == ~uint64_t{0}) internal_unreachable();
  // The bias makes one unsigned comparison do for both directions. With a reach of 0x8000, a stub
  // 0x7ffc ahead gives 0xfffc and passes; one 0x8000 ahead gives 0x10000 and fails.
  uint64_t d = location - from + reach;
  if (size == 32) d &= 0xffffffffu;
  return d < 2 * reach;
}

}  // namespace

template <int size, bool big_endian>
bool Powerpc_stub_table<size, big_endian>::add_plt_call_stub(uint64_t from, const Plt_call_key& key,
                                                             unsigned int r_type, bool toc_saved, bool local_entry_0) {
  const uint32_t offset = static_cast<uint32_t>(plt_area_size_);
  // emplace leaves an existing stub as it is, so offset, creation index and local_entry_0 come
  // from the first caller with this key. The index is the count before insertion.
  auto inserted = plt_call_stubs_.emplace(
      key, Plt_call_slot{offset, static_cast<uint32_t>(plt_call_stubs_.size()), false, size == 64 && local_entry_0});
  Plt_call_slot& slot = inserted.first->second;
  // Only a new key takes up room; further callers of the same entry share its stub.
  if (inserted.second) plt_area_size_ = offset + plt_call_stub_size(key);
  // One caller that did not save r2 itself makes the stub save it for all.
  if (size == 64 && !toc_saved && !slot.local_entry_0) slot.r2_save = true;
  return branch_reaches<size>(from, stub_area_address() + offset, r_type);
}

template <int size, bool big_endian>
bool Powerpc_stub_table<size, big_endian>::add_long_branch_stub(uint64_t from, uint64_t destination,
                                                                unsigned int r_type, bool save_res) {
  const uint32_t offset = static_cast<uint32_t>(branch_area_size_);
  auto inserted = long_branch_stubs_.emplace(Long_branch_key{destination, save_res}, offset);
  if (inserted.second) {
    if (inserted.first->first.save_res) {
      // The save/restore routines get no branch stub. The table carries one copy of the whole
      // section behind both areas, however many of them are called.
      needs_save_res_copy_ = true;
    } else {
      // The PLT area may still grow in this round, so its size from the round before serves as the
      // estimate of where the branch area starts.
      const uint64_t location = stub_area_address() + last_plt_area_size_ + offset;
      const uint32_t bytes = powerpc::long_branch_stub_size(size, pic_output(), location, destination);
      branch_area_size_ = offset + bytes;
      // Only the long 64-bit form loads its destination from .branch_lt; 32-bit stubs build the
      // address in r12, and a direct branch needs no slot.
      if (size == 64 && bytes != 4) target_->add_long_branch_slot(destination);
    }
  }
  return branch_reaches<size>(from, stub_area_address() + offset, r_type);
}

template <int size, bool big_endian>
const typename Powerpc_stub_table<size, big_endian>::Plt_call_slot*
Powerpc_stub_table<size, big_endian>::find_plt_call_stub(const Plt_call_key& key) const {
  auto found = plt_call_stubs_.find(key);
  return found == plt_call_stubs_.end() ? nullptr : &found->second;
}

// The result counts from the start of the long-branch area, not of the table, and is no_stub if
// the destination was not added.
template <int size, bool big_endian>
uint32_t Powerpc_stub_table<size, big_endian>::find_long_branch_stub(uint64_t destination) const {
  auto found = long_branch_stubs_.find(Long_branch_key{destination, false});
  if (found == long_branch_stubs_.end()) return no_stub;
  // The probe is built with false, so the kind is taken from the stored key.
  if (!found->first.save_res) return found->second;
  // The destination's place in the copy of the routines.
  const Output_data* save_res = target_->save_res_section();
  if (save_res == nullptr) internal_unreachable();
  // The copy starts where the branch area ends: with a branch area of 0x40 bytes, a routine 0x18
  // into the section is found at 0x58.
  return static_cast<uint32_t>(branch_area_size_ + (destination - save_res->address()));
}

template <int size, bool big_endian>
uint64_t Powerpc_stub_table<size, big_endian>::plt_entry_address(const Plt_call_key& key) const {
  return key.symbol != nullptr ? target_->plt_entry_address(key.symbol)
                               : target_->local_plt_entry_address(key.object, key.local_index);
}

template <int size, bool big_endian>
uint32_t Powerpc_stub_table<size, big_endian>::plt_call_stub_size(const Plt_call_key& key) const {
  if (size == 32) return 16;
  // The size depends on the entry's distance from the TOC base, so a stub can change size when
  // either of them moves.
  const int64_t off = static_cast<int64_t>(plt_entry_address(key) - target_->toc_base());
  return powerpc::plt_call_stub_size64(off, target_->elfv2(), powerpc_settings().plt_static_chain,
                                       target_->thread_safe_plt(), powerpc_settings().plt_align);
}

template <int size, bool big_endian>
uint64_t Powerpc_stub_table<size, big_endian>::stub_bytes() const {
  uint64_t bytes = plt_area_size_ + branch_area_size_;
  if (needs_save_res_copy_) {
    const Output_data* save_res = target_->save_res_section();
    // The copy is counted at its full length, which has to be settled by now.
    if (save_res == nullptr || !save_res->size_is_final()) internal_unreachable();
    bytes += save_res->data_size();
  }
  return bytes;
}

// Without ALL the last sizes survive: the next round needs them to place the branch area and to
// set the table's size. ALL drops those and the floor too.
template <int size, bool big_endian>
void Powerpc_stub_table<size, big_endian>::discard_stubs(bool all) {
  plt_call_stubs_.clear();
  long_branch_stubs_.clear();
  plt_area_size_ = 0;
  branch_area_size_ = 0;
  needs_save_res_copy_ = false;
  if (all) {
    last_plt_area_size_ = 0;
    last_branch_area_size_ = 0;
    last_size_ = 0;
    size_floor_ = 0;
  }
}

template <int size, bool big_endian>
bool Powerpc_stub_table<size, big_endian>::note_size_change() {
  // The floor keeps the noted size from falling below it even when the stubs need less.
  const uint64_t now = std::max(stub_bytes(), size_floor_);
  // The areas are compared one by one, since an equal total can hide a move: if the PLT area grows
  // by 16 bytes and the branch area shrinks by 16, each long-branch stub still shifts.
  if (plt_area_size_ == last_plt_area_size_ && branch_area_size_ == last_branch_area_size_ && now == last_size_)
    return false;
  last_plt_area_size_ = plt_area_size_;
  last_branch_area_size_ = branch_area_size_;
  last_size_ = now;
  return true;
}

// Nothing is computed here: do_clear_address_and_offset has already set the size from last_size_.
template <int size, bool big_endian>
void Powerpc_stub_table<size, big_endian>::set_final_data_size() {
  if (size_is_final() || size_is_fixed()) internal_unreachable();
  set_size_final();
}

// Takes the size from the last note_size_change, so stubs added since then are not counted until
// it is called again.
template <int size, bool big_endian>
void Powerpc_stub_table<size, big_endian>::do_clear_address_and_offset() {
  if (size_is_final()) internal_unreachable();
  set_current_data_size_for_child(last_size_);
}

template <int size, bool big_endian>
void Powerpc_stub_table<size, big_endian>::define_stub_symbols(Global_symbol_table* symtab) {
  // Counted from the owner, which lies in an output section.
  const uint64_t base = stub_area_address() - owner_->address();
  auto define = [&](const std::string& name, uint64_t value, uint64_t bytes) {
    Global_symbol* symbol =
        symtab->define_in_output_data(name.c_str(), nullptr, origin_linker_other, owner_, base + value, bytes,
                                      elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
    if (symbol != nullptr) symbol->set_dynsym_index(-1U);
  };
  std::vector<std::pair<uint32_t, const Plt_call_key*>> plt_order;
  plt_order.reserve(plt_call_stubs_.size());
  for (const auto& entry : plt_call_stubs_) plt_order.emplace_back(entry.second.creation_index, &entry.first);
  // Creation indexes are unique, so the sort never falls back on comparing the key pointers and
  // the order does not depend on memory addresses.
  std::sort(plt_order.begin(), plt_order.end());
  for (const auto& [index, key] : plt_order) {
    const Plt_call_slot& slot = plt_call_stubs_.at(*key);
    unsigned int object_id = 0;
    if (key->object != nullptr)
      object_id = static_cast<const Powerpc_relobj<size, big_endian>*>(key->object)->object_id();
    define(powerpc::plt_call_stub_name(table_id_, key->symbol != nullptr ? key->symbol->name() : nullptr,
                                       key->object != nullptr, object_id, key->local_index, key->addend),
           slot.offset, plt_call_stub_size(*key));
  }
  // In destination order, so that .symtab is the same run after run.
  std::vector<std::pair<uint64_t, uint32_t>> branches;
  for (const auto& entry : long_branch_stubs_)
    if (!entry.first.save_res) branches.emplace_back(entry.first.destination, entry.second);
  std::sort(branches.begin(), branches.end());
  for (const auto& [destination, offset] : branches) {
    // Now the real PLT area size is used, as in do_write, so the symbol's size follows from the
    // same location as the stub's words.
    const uint64_t location = stub_area_address() + plt_area_size_ + offset;
    define(powerpc::long_branch_stub_name(table_id_, destination), plt_area_size_ + offset,
           powerpc::long_branch_stub_size(size, pic_output(), location, destination));
  }
}

template <int size, bool big_endian>
std::vector<uint32_t> Powerpc_stub_table<size, big_endian>::plt_call_words(const Plt_call_key& key,
                                                                           const Plt_call_slot& slot,
                                                                           uint32_t got_pointer) const {
  const uint64_t entry = plt_entry_address(key);
  if (size == 32) {
    const bool pic = pic_output();
    uint32_t pointer = got_pointer;
    // The same 0x8000 test as in plt_call_key, which kept the object in the key for this lookup.
    if (pic && key.object != nullptr && key.addend >= 0x8000)
      pointer = static_cast<uint32_t>(target_->got2_address(key.object) + key.addend);
    return powerpc::ppc32_plt_call_words(pic, static_cast<uint32_t>(entry), pointer);
  }
  const int64_t off = static_cast<int64_t>(entry - target_->toc_base());
  // The offset has to fit a signed 32-bit value and be a multiple of 8. The words are still built
  // after the report.
  if (off != static_cast<int32_t>(off) || (off & 7) != 0) {
    std::string symbol = "(local)";
    if (key.symbol != nullptr) symbol = key.symbol->name();
    report_error(_("%s: linkage table error against `%s'"),
                 key.object != nullptr                                      ? key.object->name().c_str()
                 : key.symbol != nullptr && key.symbol->object() != nullptr ? key.symbol->object()->name().c_str()
                                                                            : "(local)",
                 symbol.c_str());
  }
  if (target_->elfv2()) return powerpc::elfv2_plt_call_words(off, slot.r2_save);
  const bool static_chain = powerpc_settings().plt_static_chain;
  bool thread_safe = target_->thread_safe_plt();
  int64_t glink_delta = 0;
  const auto* plt = target_->plt_table();
  const auto* glink = target_->glink_section();
  // An IPLT entry is filled before the program runs: it has no lazy slot.
  if (thread_safe && plt != nullptr && glink != nullptr && entry >= plt->address() &&
      entry < plt->address() + plt->data_size()) {
    const uint64_t header = powerpc::plt_header_size(64, false);
    // ELFv1 PLT entries are 24 bytes each and follow the header.
    const uint64_t i = (entry - plt->address() - header) / 24;
    uint64_t slot_address = glink->address() + 64 + 8 * i;
    // Lazy slots take 8 bytes up to index 0x7fff and 12 from 0x8000 on, so the slot at 0x8001
    // starts 4 bytes later than 8 * i alone would say.
    if (i > 0x8000) slot_address += 4 * (i - 0x8000);
    const uint64_t u = static_cast<uint64_t>(off);
    // This is the address of the stub's closing branch: five words come before it, plus one each
    // for saving r2, the addis, the carry and the static chain. With only r2 saved it lies 24
    // bytes in. A word added to the stub has to be counted here too.
    const uint64_t from =
        stub_area_address() + slot.offset + 20 + (slot.r2_save ? 4 : 0) + (powerpc::ha(u) != 0 ? 4 : 0) +
        (powerpc::ha(u + 8 + (static_chain ? 8 : 0)) != powerpc::ha(u) ? 4 : 0) + (static_chain ? 4 : 0);
    glink_delta = static_cast<int64_t>(slot_address - from);
  } else {
    // The tail is dropped although plt_call_stub_size reserved room for it; those bytes stay zero.
    thread_safe = false;
  }
  return powerpc::elfv1_plt_call_words(off, slot.r2_save, static_chain, thread_safe, glink_delta);
}

template <int size, bool big_endian>
void Powerpc_stub_table<size, big_endian>::do_write(Output_image_file* file) {
  if (empty() && !needs_save_res_copy_) return;
  if (!offset_is_set()) internal_unreachable();
  if (!size_is_final()) internal_unreachable();
  const uint64_t view_size = data_size();
  if (view_size == 0) return;
  unsigned char* view = file->get_output_view(offset(), static_cast<int64_t>(view_size));
  // A stub shorter than its slot leaves the rest zero.
  memset(view, 0, view_size);
  uint32_t got_pointer = 0;
  // In 32-bit PIC output this is the GOT pointer for the stubs whose key does not select a .got2
  // one.
  if (size == 32 && pic_output() && target_->got_table() != nullptr)
    got_pointer = static_cast<uint32_t>(target_->got_table()->address() + target_->got_table()->header_offset());
  auto put = [&](uint64_t at, const std::vector<uint32_t>& words) {
    // Dividing the room left, instead of multiplying the word count, keeps the check from
    // overflowing. It guards the end of the view, not the next stub.
    if (at > view_size || (view_size - at) / 4 < words.size()) internal_unreachable();
    for (size_t i = 0; i < words.size(); ++i) powerpc::write32<big_endian>(view + at + 4 * i, words[i]);
  };
  // Each stub carries its own offset, so the order in which the map yields them does not affect
  // the output.
  for (const auto& [key, slot] : plt_call_stubs_) put(slot.offset, plt_call_words(key, slot, got_pointer));
  for (const auto& [key, offset] : long_branch_stubs_) {
    if (key.save_res) continue;
    const uint64_t location = stub_area_address() + plt_area_size_ + offset;
    if (size == 32) {
      put(plt_area_size_ + offset, powerpc::long_branch_words32(static_cast<uint32_t>(location),
                                                                static_cast<uint32_t>(key.destination), pic_output()));
      continue;
    }
    int64_t slot_off = 0;
    // The form is chosen again from the final location. A stub that needs the long form here has
    // to have a slot from add_long_branch_stub, or the link stops below.
    if (powerpc::long_branch_stub_size(size, false, location, key.destination) != 4) {
      const uint32_t slot = target_->find_long_branch_slot(key.destination);
      const Output_data* brlt = target_->branch_lt_section();
      if (slot == no_stub || brlt == nullptr) internal_unreachable();
      // SLOT is an offset within .branch_lt; the stub needs the distance from the TOC base that r2
      // holds.
      slot_off = static_cast<int64_t>(brlt->address() + slot - target_->toc_base());
    }
    put(plt_area_size_ + offset, powerpc::long_branch_words64(location, key.destination, slot_off));
  }
  if (needs_save_res_copy_) {
    const auto* save_res = target_->save_res_section();
    const std::vector<unsigned char>& bytes = save_res->contents();
    // The same place that find_long_branch_stub counts from. The routines' bytes are copied
    // unchanged.
    const uint64_t at = plt_area_size_ + branch_area_size_;
    if (at > view_size || view_size - at < bytes.size()) internal_unreachable();
    if (!bytes.empty()) memcpy(view + at, bytes.data(), bytes.size());
  }
}

// .branch_lt.

template <bool big_endian>
void Output_data_brlt_powerpc<big_endian>::set_entry_count(size_t n) {
  this->clear_address_and_offset();
  // Twice what the slots fill: the table keeps room to grow in place.
  this->set_current_data_size(16 * n);
}

template <bool big_endian>
void Output_data_brlt_powerpc<big_endian>::do_write(Output_image_file* file) {
  // In position-independent output the slot values travel as addends of the RELATIVE records
  // written by Output_data_brlt_relocs, so the words are not stored here.
  if (pic_output() || this->data_size() == 0) return;
  unsigned char* view = this->own_view(file);
  memset(view, 0, this->data_size());
  // Stops at the end of the slots or of the section, whichever comes first. Three slots in a
  // 48-byte table fill 24 bytes and leave the other 24 zero.
  for (size_t i = 0; i < slots_->size() && 8 * i + 8 <= this->data_size(); ++i)
    powerpc::write64<big_endian>(view + 8 * i, (*slots_)[i]);
}

template <bool big_endian>
void Output_data_brlt_powerpc<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** BRLT"));
}

template <bool big_endian>
void Output_data_brlt_relocs<big_endian>::do_write(Output_image_file* file) {
  if (this->data_size() == 0) return;
  unsigned char* view = this->own_view(file);
  memset(view, 0, this->data_size());
  // Record i belongs to slot i. Records without a slot stay zero, which reads as a relocation of
  // type none.
  for (size_t i = 0; i < slots_->size() && 24 * i + 24 <= this->data_size(); ++i) {
    elf::Rela_write<64, big_endian> rela(view + 24 * i);
    rela.put_r_offset(table_->address() + 8 * i);
    rela.put_r_info(elf::R_PPC64_RELATIVE);
    // The addend is the destination as linked; the dynamic loader adds the load base and stores
    // the sum in the slot.
    rela.put_r_addend(static_cast<int64_t>((*slots_)[i]));
  }
}

// Explicit instantiation covers only the members defined above it, so a member function added to
// these classes has to come before these lines.
template class Powerpc_stub_table<32, false>;
template class Powerpc_stub_table<32, true>;
template class Powerpc_stub_table<64, false>;
template class Powerpc_stub_table<64, true>;
template class Output_data_brlt_powerpc<false>;
template class Output_data_brlt_powerpc<true>;
template <bool big_endian>
void Output_data_brlt_relocs<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** dynamic relocs"));
}

// These come after do_print_to_mapfile, the class's last member defined here; placed with the
// others above, they would leave it out.
template class Output_data_brlt_relocs<false>;
template class Output_data_brlt_relocs<true>;

}  // namespace quarry
