// The PLT, IPLT, .glink and plt-call stub words and sections.
#include "linker/targets/powerpc/plt-powerpc.h"

#include <cstdio>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"
#include "utility/align.h"

namespace quarry {

namespace powerpc {

namespace {

// The instruction that takes this half sign-extends it, so values from 0x8000 to 0xffff count as
// negative there.
uint32_t lo(uint64_t x) { return static_cast<uint32_t>(x & 0xffff); }
// Rounds the high half up whenever the low half will be read as negative. For 0x18000, lo is
// 0x8000, read as -0x8000, and ha is 2: 0x20000 - 0x8000 is 0x18000. Because of the mask the
// result is 0 for every offset from -0x8000 to 0x7fff, negative ones included; the stub builders
// test for that to drop the first instruction.
uint32_t ha(uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }

// Stubs jump through the count register, so the link register keeps the caller's return address
// and the callee returns straight to the caller.
constexpr uint32_t mtctr_r12 = 0x7d8903a6, mtctr_r11 = 0x7d6903a6, bctr = 0x4e800420;

}  // namespace

// The offset is split into ha and lo, so it has to fit a signed 32-bit displacement. It must also
// be a multiple of 4: the low two bits of the displacement field of ld belong to the opcode, and
// lo(u) is simply ORed in.
std::vector<uint32_t> elfv2_plt_call_words(int64_t off, bool r2_save) {
  std::vector<uint32_t> words;
  // The store comes first because nothing in the stub runs after bctr, and the caller reloads r2
  // from this slot.
  if (r2_save) words.push_back(0xf8410018);  // std r2,24(r1)
  const uint64_t u = static_cast<uint64_t>(off);
  if (ha(u) == 0) {
    words.push_back(0xe9820000 | lo(u));  // ld r12,lo(r2)
  } else {
    // An offset of 0x18010 takes this form: ha is 2 and lo is 0x8010, so r12 is loaded from r2 +
    // 0x20000 - 0x7ff0.
    words.push_back(0x3d820000 | ha(u));  // addis r12,r2,ha
    words.push_back(0xe98c0000 | lo(u));  // ld r12,lo(r12)
  }
  words.push_back(mtctr_r12);
  words.push_back(bctr);
  return words;
}

// A direct branch holds a signed 26-bit byte displacement. Adding 0x2000000 turns the two-sided
// range test into one unsigned comparison: a delta of 0x1fffffc gives 0x3fffffc and reaches, while
// 0x2000000 gives 0x4000000 and does not. Without thread_safe the answer is false at any distance.
bool elfv1_needs_false_dependency(bool thread_safe, int64_t glink_delta) {
  return thread_safe && static_cast<uint64_t>(glink_delta) + 0x2000000 > 0x3ffffff;
}

// The stub has two shapes. Near the TOC base r2 itself is the base register; farther away r11 is.
// The base register must be the last one loaded, which is why the order of the r2 and r11 loads
// differs between the two branches. The length depends on every argument, so a caller that sizes
// the stub must pass the same values as the one that writes it.
std::vector<uint32_t> elfv1_plt_call_words(int64_t off, bool r2_save, bool static_chain, bool thread_safe,
                                           int64_t glink_delta) {
  std::vector<uint32_t> words;
  const uint64_t u = static_cast<uint64_t>(off);
  // Offset of the last doubleword the stub reads. If its ha differs from that of the first, one
  // high half cannot serve all the loads.
  const uint64_t last = u + 8 + (static_chain ? 8 : 0);
  const bool false_dependency = elfv1_needs_false_dependency(thread_safe, glink_delta);
  if (r2_save) words.push_back(0xf8410028);  // std r2,40(r1)
  uint64_t base = u;
  if (ha(u) == 0) {
    words.push_back(0xe9820000 | lo(u));  // ld r12,lo(r2)
    if (ha(last) != 0) {
      // With u at 0x7ff8, the word at u + 8 is at 0x8000, whose low half would be read as
      // negative. Adding lo(u) to r2 moves the base onto the entry, so the later loads use plain
      // offsets 8 and 16. It follows the load of r12, which still needs the old r2.
      words.push_back(0x38420000 | lo(u));  // addi r2,r2,lo
      base = 0;
    }
    words.push_back(mtctr_r12);
    if (false_dependency) {
      // The xor yields 0 whatever r12 holds, so the add leaves the address as it was. It makes the
      // next loads depend on the value just loaded, which keeps the processor from reading r2's
      // word before the code address.
      words.push_back(0x7d8b6278);  // xor r11,r12,r12
      words.push_back(0x7c425a14);  // add r2,r2,r11
    }
    // r11 is loaded before r2 because r2 is the base of both loads.
    if (static_chain) words.push_back(0xe9620000 | lo(base + 16));  // ld r11,lo+16(r2)
    words.push_back(0xe8420000 | lo(base + 8));                     // ld r2,lo+8(r2)
  } else {
    words.push_back(0x3d620000 | ha(u));  // addis r11,r2,ha
    words.push_back(0xe98b0000 | lo(u));  // ld r12,lo(r11)
    if (ha(last) != ha(u)) {
      // The same adjustment as in the near form, made on r11. The load of r12 has already used the
      // unadjusted base.
      words.push_back(0x396b0000 | lo(u));  // addi r11,r11,lo
      base = 0;
    }
    words.push_back(mtctr_r12);
    if (false_dependency) {
      words.push_back(0x7d826278);  // xor r2,r12,r12
      words.push_back(0x7d6b1214);  // add r11,r11,r2
    }
    // Here r11 is the base, so r2 is loaded first and the static chain overwrites r11 last.
    words.push_back(0xe84b0000 | lo(base + 8));                     // ld r2,lo+8(r11)
    if (static_chain) words.push_back(0xe96b0000 | lo(base + 16));  // ld r11,lo+16(r11)
  }
  // A nonzero r2 means the entry is filled in and the conditional branch goes to the count
  // register. Zero falls through to the entry's .glink slot. The mask keeps the 26-bit
  // displacement and leaves the absolute and link bits clear.
  if (thread_safe && !false_dependency) {
    words.push_back(0x28220000);  // cmpldi r2,0
    words.push_back(0x4ce20420);  // bnectr+
    words.push_back(0x48000000 | (static_cast<uint32_t>(glink_delta) & 0x3fffffc));
  } else {
    words.push_back(bctr);
  }
  return words;
}

// Lengths differ: the form that reaches the entry directly from r30 has three words, the other two
// have four. The subtraction wraps modulo 2^32, so an entry below the GOT pointer works too: an
// offset of 0xffff8000 has ha 0 and is read as -0x8000.
std::vector<uint32_t> ppc32_plt_call_words(bool pic, uint32_t plt_address, uint32_t got_pointer) {
  if (!pic) return {0x3d600000 | ha(plt_address), 0x816b0000 | lo(plt_address), mtctr_r11, bctr};
  const uint32_t off = plt_address - got_pointer;
  if (ha(off) == 0) return {0x817e0000 | lo(off), mtctr_r11, bctr};  // lwz r11,lo(r30)
  return {0x3d7e0000 | ha(off), 0x816b0000 | lo(off), mtctr_r11, bctr};
}

// An ELFv2 function entered at its global entry has its own address in r12, so the distance is
// taken from the stub's start. All four words are emitted even when ha(d) is 0, since the stubs
// are placed 16 bytes apart.
std::vector<uint32_t> global_entry_words(uint64_t stub_address, uint64_t plt_address) {
  const uint64_t d = plt_address - stub_address;
  return {0x3d8c0000 | ha(d), 0xe98c0000 | lo(d), mtctr_r12, bctr};
}

// Must agree with what glink64_words and glink32_words emit. On 32-bit, five entries give 16 + 64
// = 80 bytes: the last entry's slot coincides with the resolver's first word, so it needs no room
// in the table. The 64 bytes on 64-bit are the leading doubleword and 14 resolver words. ELFv1
// slots take 8 bytes, and 12 from index 0x8000 on, so 0x8001 entries end at 0x4004c.
uint32_t glink_branch_table_end(int size, bool elfv2, unsigned int n) {
  if (n == 0) return 0;
  if (size == 32) return static_cast<uint32_t>(trove::align_to(4 * (n - 1), 16)) + 64;
  if (elfv2) return 4 * n + 64;
  return 8 * n + 64 + (n > 0x8000 ? 4 * (n - 0x8000) : 0);
}

std::vector<uint32_t> glink64_words(bool elfv2, uint64_t glink, uint64_t plt, unsigned int n,
                                    uint32_t branch_table_end) {
  std::vector<uint32_t> words;
  // No PLT entries: .glink then has neither resolver nor table, though global entry stubs may
  // still follow.
  if (branch_table_end == 0) return words;
  static const uint32_t v2[] = {0x7c0802a6, 0x429f0005, 0x7d6802a6, 0xf8410018, 0xe84bfff0, 0x7c0803a6, 0x7d8b6050,
                                0x7d625a14, 0x380cffd0, 0xe98b0000, 0x7800f082, 0x7d8903a6, 0xe96b0008, 0x4e800420};
  static const uint32_t v1[] = {0x7d8802a6, 0x429f0005, 0x7d6802a6, 0xe84bfff0, 0x7d8803a6, 0x7d625a14, 0xe98b0000,
                                0xe84b0008, 0x7d8903a6, 0xe96b0010, 0x4e800420, 0x60000000, 0x60000000, 0x60000000};
  // Both resolvers are 14 words long, padded where needed, so the first slot lies at 8 + 56 = 64
  // for either ABI.
  for (uint32_t w : elfv2 ? v2 : v1) words.push_back(w);
  for (unsigned int i = 0; i < n; ++i) {
    // Offsets count from the start of .glink, while the words begin after the 8-byte doubleword.
    uint32_t slot = static_cast<uint32_t>(8 + 4 * words.size());
    if (slot >= branch_table_end) break;
    if (!elfv2) {
      // An ELFv1 slot passes its index to the resolver. A single 16-bit immediate is
      // sign-extended, so from 0x8000 on the index is built from two halves.
      if (i < 0x8000) {
        words.push_back(0x38000000 + i);
      } else {
        words.push_back(0x3c000000 | (i >> 16));
        words.push_back(0x60000000 + (i & 0xffff));
      }
      // The index words have moved the branch, so its own offset is taken again.
      slot = static_cast<uint32_t>(8 + 4 * words.size());
    }
    // The target is offset 8, the resolver's start. From the first ELFv2 slot, at 64, the
    // displacement is -56 and the word is 0x4bffffc8.
    words.push_back(0x48000000 | ((8 - slot) & 0x3fffffc));
  }
  return words;
}

// The 64-byte resolver ends the block and the slots fill the space before it. The last eight words
// ahead of it are no-ops that run into the resolver, and earlier ones branch. With a data_size of
// 112 the resolver is at 48: the words at 0 to 12 branch and those at 16 to 44 fall through.
std::vector<uint32_t> glink32_words(bool pic, uint32_t glink, uint32_t got_pointer, uint32_t data_size) {
  std::vector<uint32_t> words;
  if (data_size < 64) return words;
  const uint32_t resolver = data_size - 64;
  for (uint32_t p = 0; p < resolver; p += 4)
    words.push_back(p + 32 < resolver ? 0x48000000 + (resolver - p) : 0x60000000);
  auto h = [](uint32_t x) { return ((x + 0x8000) >> 16) & 0xffff; };
  auto l = [](uint32_t x) { return x & 0xffff; };
  if (pic) {
    // The address the resolver obtains from bcl is that of its fourth word, 12 bytes in, hence
    // data_size - 64 + 12. The distance t to the GOT pointer is taken from there, so adding or
    // removing a word before that point means changing this constant.
    const uint32_t r = data_size - 52;
    const uint32_t t = got_pointer - (glink + r);
    // The two GOT words are normally reached with one high half. When a 0x8000 boundary falls
    // between them, the first load also updates the base register and the second uses offset 4
    // from it.
    const bool same = h(t + 4) == h(t + 8);
    const uint32_t resolver_words[] = {0x3d6b0000 | h(r),
                                       0x7c0802a6,
                                       0x429f0005,
                                       0x396b0000 + l(r),
                                       0x7d8802a6,
                                       0x7c0803a6,
                                       0x7d6c5850,
                                       0x3d8c0000 + h(t + 4),
                                       same ? 0x800c0000 | l(t + 4) : 0x840c0000 | l(t + 4),
                                       same ? 0x818c0000 + l(t + 8) : 0x818c0004,
                                       0x7c0903a6,
                                       0x7c0b5a14,
                                       0x7d605a14,
                                       0x4e800420,
                                       0x60000000,
                                       0x60000000};
    words.insert(words.end(), std::begin(resolver_words), std::end(resolver_words));
  } else {
    // A fixed-address program uses the GOT address directly. The halves of 0u - glink add minus
    // the section's address, which turns a slot's address into its offset. The no-ops keep this
    // form at 16 words as well, as the size computation expects.
    const uint32_t g = got_pointer;
    const bool same = h(g + 4) == h(g + 8);
    const uint32_t resolver_words[] = {0x3d800000 + h(g + 4),
                                       0x3d6b0000 | h(0u - glink),
                                       same ? 0x800c0000 | l(g + 4) : 0x840c0000 | l(g + 4),
                                       0x396b0000 + l(0u - glink),
                                       0x7c0903a6,
                                       0x7c0b5a14,
                                       same ? 0x818c0000 + l(g + 8) : 0x818c0004,
                                       0x7d605a14,
                                       0x4e800420,
                                       0x60000000,
                                       0x60000000,
                                       0x60000000,
                                       0x60000000,
                                       0x60000000,
                                       0x60000000,
                                       0x60000000};
    words.insert(words.end(), std::begin(resolver_words), std::end(resolver_words));
  }
  return words;
}

}  // namespace powerpc

// ---------------------------------------------------------------------------
// The PLT and the IPLT.

template <int size, bool big_endian>
unsigned int Output_data_plt_powerpc<size, big_endian>::grow() {
  // A new entry after the size is final would not be covered by the layout.
  if (this->size_is_final()) internal_unreachable();
  const bool elfv2 = target_->elfv2();
  uint64_t offset = this->current_data_size();
  // The header is added along with the first entry, so an unused PLT stays empty. The IPLT has
  // none.
  if (!is_iplt_ && offset == 0) offset = powerpc::plt_header_size(size, elfv2);
  this->set_current_data_size(offset + powerpc::plt_entry_size(size, elfv2));
  return static_cast<unsigned int>(offset);
}

// The offset stored on the symbol makes a repeated request return the same entry. Each new entry
// appends one relocation, so the relocations follow the order of the entries.
template <int size, bool big_endian>
unsigned int Output_data_plt_powerpc<size, big_endian>::add_entry(Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return symbol->plt_offset();
  const unsigned int offset = grow();
  using Address = typename Reloc_section::Address;
  if (is_iplt_) {
    relocs_->append_symbolless_global_reloc(
        symbol, size == 64 && !target_->elfv2() ? unsigned{elf::R_PPC64_JMP_IREL} : unsigned{elf::R_PPC_IRELATIVE},
        this, static_cast<Address>(offset), Address{0});
  } else {
    // A jump slot is bound by name at run time, so the symbol must be in the dynamic symbol table.
    // The IPLT relocation above names no symbol and does without.
    symbol->mark_needs_dynsym_entry();
    relocs_->append_global_reloc(symbol, elf::R_PPC_JMP_SLOT, this, static_cast<Address>(offset), Address{0});
  }
  symbol->set_plt_offset(offset);
  return offset;
}

// The offset is kept per object and local symbol index. The relocation is the symbolless IFUNC
// kind in every case, because a local symbol cannot be looked up at run time.
template <int size, bool big_endian>
unsigned int Output_data_plt_powerpc<size, big_endian>::add_local_entry(Relobj* object, unsigned int symndx) {
  auto* sized = static_cast<Sized_relobj_file<size, big_endian>*>(object);
  if (sized->local_has_plt_offset(symndx)) return sized->local_plt_offset(symndx);
  const unsigned int offset = grow();
  using Address = typename Reloc_section::Address;
  relocs_->append_symbolless_local_reloc(
      object, symndx,
      size == 64 && !target_->elfv2() ? unsigned{elf::R_PPC64_JMP_IREL} : unsigned{elf::R_PPC_IRELATIVE}, this,
      static_cast<Address>(offset), Address{0});
  sized->set_local_plt_offset(symndx, offset);
  return offset;
}

template <int size, bool big_endian>
unsigned int Output_data_plt_powerpc<size, big_endian>::entry_count() const {
  const bool elfv2 = target_->elfv2();
  uint64_t bytes = this->current_data_size();
  // The test for zero matters: before the first entry there is no header to take off, and the
  // unsigned subtraction would wrap.
  if (!is_iplt_ && bytes != 0) bytes -= powerpc::plt_header_size(size, elfv2);
  return static_cast<unsigned int>(bytes / powerpc::plt_entry_size(size, elfv2));
}

template <int size, bool big_endian>
void Output_data_plt_powerpc<size, big_endian>::do_write(Output_image_file* file) {
  // Only the 32-bit PLT has contents: each entry starts at its .glink
  // slot, which leads to the lazy resolver.
  if (size != 32 || is_iplt_ || this->data_size() == 0) return;
  const auto* glink = target_->glink_section();
  if (glink == nullptr) internal_unreachable();
  unsigned char* view = this->own_view(file);
  const unsigned int n = entry_count();
  for (unsigned int i = 0; i < n; ++i)
    powerpc::write32<big_endian>(view + 4 * i, static_cast<uint32_t>(glink->address() + 4 * i));
}

template <int size, bool big_endian>
void Output_data_plt_powerpc<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, is_iplt_ ? "** IPLT" : "** PLT");
}

// ---------------------------------------------------------------------------
// .glink.

template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::add_entry_stub(const Global_symbol* symbol) {
  if (entry_stub_offsets_.count(symbol) != 0) return;
  // The offset is the count before the push times 16, so the nth stub lies at 16 * n within the
  // global entry area.
  entry_stub_offsets_.emplace(symbol, static_cast<uint32_t>(16 * entry_stubs_.size()));
  entry_stubs_.push_back(symbol);
}

template <int size, bool big_endian>
int64_t Output_data_glink<size, big_endian>::global_entry_stub_offset(const Global_symbol* symbol) const {
  auto found = entry_stub_offsets_.find(symbol);
  return found == entry_stub_offsets_.end() ? -1 : found->second;
}

template <int size, bool big_endian>
uint64_t Output_data_glink<size, big_endian>::global_entry_address() const {
  // Both the section's address and branch_table_end_ are needed, and the latter is set by
  // set_final_data_size.
  if (!this->size_is_final()) internal_unreachable();
  return this->address() + trove::align_to(branch_table_end_, 16);
}

// Reads the PLT's entry count, so the PLT must have all its entries by now. The stubs start on the
// next 16-byte boundary: three ELFv2 entries end at 76, and two stubs bring the size to 80 + 32 =
// 112.
template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::set_final_data_size() {
  const auto* plt = target_->plt_table();
  const unsigned int n = plt != nullptr ? plt->entry_count() : 0;
  branch_table_end_ = powerpc::glink_branch_table_end(size, target_->elfv2(), n);
  this->set_data_size(trove::align_to(branch_table_end_, 16) + 16 * entry_stubs_.size());
}

template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::do_write(Output_image_file* file) {
  if (this->data_size() == 0) return;
  unsigned char* view = this->own_view(file);
  // Clears the gap between the end of the branch table and the aligned stubs, which no word below
  // covers.
  memset(view, 0, this->data_size());
  const auto* plt = target_->plt_table();
  const unsigned int n = plt != nullptr ? plt->entry_count() : 0;
  std::vector<uint32_t> words;
  uint64_t words_at = 0;
  if (size == 64) {
    // A nonzero table end was computed from PLT entries, so the PLT must exist.
    if (branch_table_end_ != 0 && plt == nullptr) internal_unreachable();
    if (branch_table_end_ != 0) {
      // The resolver finds the PLT from this doubleword.
      powerpc::write64<big_endian>(view, plt->address() - this->address() - 16);
      words_at = 8;
    }
    words = powerpc::glink64_words(target_->elfv2(), this->address(), plt != nullptr ? plt->address() : 0, n,
                                   branch_table_end_);
  } else if (branch_table_end_ != 0) {
    const auto* got = target_->got_table();
    if (got == nullptr) internal_unreachable();
    words =
        powerpc::glink32_words(reloc_settings().shared || reloc_settings().pie, static_cast<uint32_t>(this->address()),
                               static_cast<uint32_t>(got->address() + got->header_offset()), branch_table_end_);
  }
  for (size_t i = 0; i < words.size() && words_at + 4 * i + 4 <= this->data_size(); ++i)
    powerpc::write32<big_endian>(view + words_at + 4 * i, words[i]);
  const uint64_t area = global_entry_address();
  for (const Global_symbol* symbol : entry_stubs_) {
    const uint32_t offset = entry_stub_offsets_.at(symbol);
    const uint64_t stub = area + offset;
    const uint64_t entry = target_->plt_entry_address(symbol);
    const int64_t d = static_cast<int64_t>(entry - stub);
    // The stub's addis and ld pair spans a signed 32-bit distance, and ld needs a multiple of 4.
    // The error does not stop the loop, so every symbol out of reach is reported.
    if (d != static_cast<int32_t>(d) || (d & 3) != 0)
      report_error(_("%s: linkage table error against `%s'"),
                   symbol->object() != nullptr ? symbol->object()->name().c_str() : "(local)", symbol->name());
    std::vector<uint32_t> stub_words = powerpc::global_entry_words(stub, entry);
    unsigned char* p = view + (area - this->address()) + offset;
    for (size_t i = 0; i < stub_words.size(); ++i) powerpc::write32<big_endian>(p + 4 * i, stub_words[i]);
  }
}

template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** glink"));
}

namespace {

// zR, code alignment 4, data alignment -4 (32-bit) or -8, return address in
// register 65 (the link register), pc-relative signed 4-byte addresses,
// the CFA r1 + 0.
const unsigned char glink_cie_32[] = {1, 'z', 'R', 0, 4, 0x7c, 65, 1, 0x1b, 0x0c, 1, 0};
const unsigned char glink_cie_64[] = {1, 'z', 'R', 0, 4, 0x78, 65, 1, 0x1b, 0x0c, 1, 0};
// The branch table: the link register is never touched.
const unsigned char glink_fde_plain[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The resolvers move the link register to a scratch register while bcl
// finds their own address: r0 for 32-bit PIC and ELFv2, r12 for ELFv1.
const unsigned char glink_fde_32_pic[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x09, 65, 0, 0x44, 0x06, 65};
const unsigned char glink_fde_elfv1[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x09, 65, 12, 0x45, 0x06, 65};
const unsigned char glink_fde_elfv2[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x09, 65, 0, 0x47, 0x06, 65};

}  // namespace

// On 64-bit one record covers everything after the doubleword. On 32-bit the plain record is
// enough for a fixed-address program. Position-independent output adds a second one for the
// resolver, and fde_location splits the section between the two.
template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::add_eh_frame_for_glink(Output_layout* layout) {
  if (size == 64) {
    if (target_->elfv2())
      layout->register_plt_unwind_info(this, glink_cie_64, sizeof glink_cie_64, glink_fde_elfv2,
                                       sizeof glink_fde_elfv2);
    else
      layout->register_plt_unwind_info(this, glink_cie_64, sizeof glink_cie_64, glink_fde_elfv1,
                                       sizeof glink_fde_elfv1);
    return;
  }
  layout->register_plt_unwind_info(this, glink_cie_32, sizeof glink_cie_32, glink_fde_plain, sizeof glink_fde_plain);
  if (reloc_settings().shared || reloc_settings().pie)
    layout->register_plt_unwind_info(this, glink_cie_32, sizeof glink_cie_32, glink_fde_32_pic,
                                     sizeof glink_fde_32_pic);
}

template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::add_eh_frame_for_stubs(Output_layout* layout,
                                                                 const Output_data* stubs) const {
  if (size == 64)
    layout->register_plt_unwind_info(stubs, glink_cie_64, sizeof glink_cie_64, glink_fde_plain, sizeof glink_fde_plain);
  else
    layout->register_plt_unwind_info(stubs, glink_cie_32, sizeof glink_cie_32, glink_fde_plain, sizeof glink_fde_plain);
}

// Called with either record of this section. An empty section returns before the subtractions,
// which would wrap. Byte 9 tells the 32-bit records apart: it is 0 in the plain one and nonzero in
// the resolver's, so changing those arrays affects this test.
template <int size, bool big_endian>
void Output_data_glink<size, big_endian>::fde_location(const unsigned char* fde, uint64_t* address,
                                                       uint64_t* length) const {
  *address = this->address();
  *length = this->data_size();
  if (*length == 0) return;
  if (size == 64) {
    // The first doubleword locates the PLT: data, not code.
    *address += 8;
    *length -= 8;
  } else if ((reloc_settings().shared || reloc_settings().pie) && *length >= 64) {
    // The branch table, then the 64-byte resolver at the end.
    if (fde[9] == 0) {
      *length -= 64;
    } else {
      *address += *length - 64;
      *length = 64;
    }
  }
}

// The member functions are defined in this source file, so each combination of size and byte order
// has to be instantiated here.
template class Output_data_plt_powerpc<32, false>;
template class Output_data_plt_powerpc<32, true>;
template class Output_data_plt_powerpc<64, false>;
template class Output_data_plt_powerpc<64, true>;
template class Output_data_glink<32, false>;
template class Output_data_glink<32, true>;
template class Output_data_glink<64, false>;
template class Output_data_glink<64, true>;

}  // namespace quarry
