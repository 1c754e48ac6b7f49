// The MIPS PLT's entries and its words.
#include "linker/targets/mips/plt-mips.h"

#include <cstring>
#include <initializer_list>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/dynamic-relocs-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

namespace {

// Builds .plt in two phases. While relocations are handled, add_entry reserves a .got.plt word and
// a jump-slot record and notes which kind of jump asked; assign_plt_offsets later turns these
// notes into entry offsets, group sizes and the header size. The section size, the entry addresses
// and do_write all rest on those sums, so they come after it. The contents run header, standard
// entries, compressed entries, and do_write walks symbols_ in the order the offsets were given
// out. The static word functions touch no state and only encode addresses.
constexpr uint32_t standard_entry_size = 16;
constexpr uint32_t standard_header_size = 32;
constexpr uint32_t micromips_header_size = 24;

// The instruction that takes lo() sign-extends it, so hi() adds 0x8000 to make up for a negative
// low half: 0x12348000 gives hi 0x1235 and lo 0x8000, and 0x12350000 - 0x8000 is the address
// again.
uint32_t hi(uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
uint32_t lo(uint64_t x) { return static_cast<uint32_t>(x & 0xffff); }

// ADDIUPC adds a signed 25-bit multiple of 4 to the word-aligned PC.
bool addiupc_reaches(int64_t distance) { return distance >= -0x1000000 && distance <= 0xffffff; }

// A microMIPS sequence at FROM whose ADDIUPC (major opcode and register in
// FIRST) reaches the word-aligned TO, then TAIL; empty when TO is out of
// reach, DISTANCE saying how far it was.
std::vector<uint16_t> addiupc_sequence(uint64_t to, uint64_t from, uint16_t first, std::initializer_list<uint16_t> tail,
                                       int64_t* distance) {
  // The immediate drops the two low bits, so a target that is not a multiple of 4 cannot be
  // encoded.
  if ((to & 3) != 0) internal_unreachable();
  // The difference is cut to 32 bits and sign-extended, so a target below FROM comes out negative:
  // 0x1000 seen from 0x1001000 is -0x1000000. Clearing FROM's low bits mirrors the aligned PC:
  // 0x1002 counts as 0x1000.
  const int64_t d = static_cast<int32_t>(static_cast<uint32_t>(to - (from & ~uint64_t{3})));
  *distance = d;
  // DISTANCE is stored before this return, so the caller can report it.
  if (!addiupc_reaches(d)) return {};
  const auto u = static_cast<uint32_t>(d);
  // Bits 24 to 2 of the distance are the immediate, the upper seven in the first unit and the
  // lower sixteen in the second. For 0xfffffc that is 0x3f and 0xffff.
  std::vector<uint16_t> units = {static_cast<uint16_t>(first | ((u >> 18) & 0x7f)),
                                 static_cast<uint16_t>((u >> 2) & 0xffff)};
  units.insert(units.end(), tail);
  return units;
}

}  // namespace

template <int size, bool big_endian>
void Mips_output_data_plt<size, big_endian>::add_entry(Global_symbol* symbol, unsigned int r_type) {
  // A symbol has one .got.plt word at most, so callers must ask has_plt_offset before they call
  // this.
  if (symbol->has_plt_offset()) internal_unreachable();
  auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
  // The generic offset only says the symbol has an entry; the layout of
  // the entries is known once the flags are merged.
  symbol->set_plt_offset(static_cast<uint32_t>((symbols_.size() + 2) * standard_entry_size));
  // The position in symbols_ fixes the .got.plt word: symbol i owns word 2 + i, which do_write
  // relies on. The list must therefore never be reordered.
  symbols_.push_back(symbol);
  // Other types set neither flag and leave the choice to assign_plt_offsets.
  if (r_type == elf::R_MIPS_26)
    msym->wants_standard_plt = true;
  else if (r_type == elf::R_MIPS16_26 || r_type == elf::R_MICROMIPS_26_S1)
    msym->wants_compressed_plt = true;
  // The size before growing is the new word's offset: with 4-byte words the first entry gets
  // offset 8, after the two reserved words, and the size becomes 12.
  const uint64_t slot = got_plt_->current_data_size();
  got_plt_->set_current_data_size(slot + word_size);
  symbol->mark_needs_dynsym_entry();
  rel_plt_->append_global_reloc(symbol, elf::R_MIPS_JUMP_SLOT, got_plt_,
                                static_cast<typename elf::Elf_types<size>::Addr>(slot));
}

template <int size, bool big_endian>
void Mips_output_data_plt<size, big_endian>::assign_plt_offsets(Output_kind kind) {
  // Kept for do_write, which must encode the same kinds of entry that are sized here.
  kind_ = kind;
  // A microMIPS entry is six 16-bit units; a MIPS16 entry is six units and a 4-byte literal.
  const uint32_t comp_size = kind.micromips ? 12 : 16;
  for (Global_symbol* symbol : symbols_) {
    auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
    // n64 and n32 have no compressed entries; an o32 MIPS16 call stub
    // leaves the function in standard code.
    if (size == 64 || kind.n32 || msym->call_stub != nullptr) {
      // This overrides what add_entry noted: a symbol reached only by compressed jumps still ends
      // up with a standard entry alone.
      msym->wants_standard_plt = true;
      msym->wants_compressed_plt = false;
    } else if (!msym->wants_standard_plt && !msym->wants_compressed_plt) {
      // Reached by no jump: its address is what matters, in the code the
      // output mostly holds.
      if (kind.micromips)
        msym->wants_compressed_plt = true;
      else
        msym->wants_standard_plt = true;
    }
    // The two tests are independent: a symbol with both flags gets an entry in each group, and
    // both load the same .got.plt word.
    if (msym->wants_standard_plt) {
      // Offsets count from the start of the entry's own group, not of .plt. The sums grow from
      // their earlier values, so this method must run only once.
      msym->plt_entry_offset = mips_entries_size_;
      mips_entries_size_ += standard_entry_size;
    }
    if (msym->wants_compressed_plt) {
      msym->comp_plt_entry_offset = comp_entries_size_;
      comp_entries_size_ += comp_size;
    }
  }
  // Without entries the header size stays 0 and the whole section is empty. One standard entry is
  // enough to force the 32-byte standard header.
  if (mips_entries_size_ + comp_entries_size_ != 0)
    header_size_ = size == 32 && !kind.n32 && kind.micromips && mips_entries_size_ == 0 ? micromips_header_size
                                                                                        : standard_header_size;
}

template <int size, bool big_endian>
bool Mips_output_data_plt<size, big_endian>::is_plt_header_compressed() const {
  if (mips_entries_size_ + comp_entries_size_ == 0) internal_unreachable();
  // The ABI needs no test here: for n64 and n32 each symbol was given a standard entry, so the
  // first size is not 0.
  return mips_entries_size_ == 0 && kind_.micromips;
}

template <int size, bool big_endian>
uint64_t Mips_output_data_plt<size, big_endian>::mips_entry_address(const Global_symbol* symbol) const {
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
  if (msym->plt_entry_offset == Mips_global_symbol<size>::none) internal_unreachable();
  // Valid only after the offsets are assigned and .plt has its address. With a 32-byte header, the
  // entry at offset 16 lies at .plt + 48.
  return address() + header_size_ + msym->plt_entry_offset;
}

template <int size, bool big_endian>
uint64_t Mips_output_data_plt<size, big_endian>::comp_entry_address(const Global_symbol* symbol) const {
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
  if (msym->comp_plt_entry_offset == Mips_global_symbol<size>::none) internal_unreachable();
  // The compressed group follows all the standard entries: after a 32-byte header and three of
  // them it starts at .plt + 80. No ISA mode bit is added to the result.
  return address() + header_size_ + mips_entries_size_ + msym->comp_plt_entry_offset;
}

template <int size, bool big_endian>
std::vector<uint32_t> Mips_output_data_plt<size, big_endian>::header_words(uint64_t g, Output_kind kind) {
  // $24 becomes the entry's index in .got.plt past the reserved words,
  // from the address its entry left in $24 (subu, srl, addiu -2).
  if (size == 64)
    return {0x3c0e0000u | hi(g), 0xddd90000u | lo(g), 0x25ce0000u | lo(g), 0x030ec023u,
            0x03e07825u,         0x0018c0c2u,         0x0320f809u,         0x2718fffeu};
  // Here .got.plt words are 4 bytes, so the load is lw and the shift 2, where n64 has ld and 3.
  // For entry i the difference is (2 + i) * 4: 0x18 gives 6, then index 4. The final addiu sits in
  // the delay slot of jalr and so still runs before the resolver does.
  if (kind.n32)
    return {0x3c0e0000u | hi(g), 0x8dd90000u | lo(g), 0x25ce0000u | lo(g), 0x030ec023u,
            0x03e07825u,         0x0018c082u,         0x0320f809u,         0x2718fffeu};
  // The o32 header differs from n32's in the register that holds the .got.plt address, $28 instead
  // of $14.
  return {0x3c1c0000u | hi(g), 0x8f990000u | lo(g), 0x279c0000u | lo(g), 0x031cc023u,
          0x03e07825u,         0x0018c082u,         0x0320f809u,         0x2718fffeu};
}

template <int size, bool big_endian>
std::vector<uint32_t> Mips_output_data_plt<size, big_endian>::entry_words(uint64_t e, Output_kind kind) {
  // Release 6 has no jr: it is jalr $0, $25.
  const uint32_t load = size == 64 ? 0xddf90000u : 0x8df90000u;
  // The last word is in the jump's delay slot and leaves the .got.plt word's address in $24, from
  // which the header computes the index.
  return {0x3c0f0000u | hi(e), load | lo(e), kind.release6 ? 0x03200009u : 0x03200008u, 0x25f80000u | lo(e)};
}

// Two units of ADDIUPC and ten more make the 24 bytes of micromips_header_size. This header
// subtracts from $2, not $24, so it works only with entries that leave their word's address in $2,
// as micromips_entry_units does.
template <int size, bool big_endian>
std::vector<uint16_t> Mips_output_data_plt<size, big_endian>::micromips_header_units(uint64_t got_plt, uint64_t plt,
                                                                                     int64_t* distance) {
  // addiupc $3, then lw $25,0($3), subu $2,$2,$3, srl $2,$2,2,
  // addiu $24,$2,-2, move $15,$31, jalrs $25, move $28,$3, nop.
  return addiupc_sequence(got_plt, plt, 0x7980,
                          {0xff23, 0x0000, 0x0535, 0x2525, 0x3302, 0xfffe, 0x0dff, 0x45f9, 0x0f83, 0x0c00}, distance);
}

template <int size, bool big_endian>
std::vector<uint16_t> Mips_output_data_plt<size, big_endian>::micromips_entry_units(uint64_t word, uint64_t entry,
                                                                                    int64_t* distance) {
  // addiupc $2, then lw $25,0($2), jr $25, move $24,$2.
  return addiupc_sequence(word, entry, 0x7900, {0xff22, 0x0000, 0x4599, 0x0f02}, distance);
}

template <int size, bool big_endian>
void Mips_output_data_plt<size, big_endian>::set_final_data_size() {
  // The sum must equal what do_write emits, which its last check enforces.
  set_data_size(uint64_t{header_size_} + mips_entries_size_ + comp_entries_size_);
}

template <int size, bool big_endian>
void Mips_output_data_plt<size, big_endian>::do_write(Output_image_file* file) {
  // An empty .plt has no header either, and is_plt_header_compressed below must not be asked
  // without entries.
  if (symbols_.empty()) return;
  const uint64_t plt_size = data_size();
  const uint64_t got_plt_size = got_plt_->data_size();
  // Nothing but add_entry may have grown .got.plt past its reserved words, or the slots would no
  // longer match symbols_.
  if (got_plt_size != (2 + symbols_.size()) * word_size) internal_unreachable();
  unsigned char* view = own_view(file);
  unsigned char* got_view = file->get_output_view(got_plt_->offset(), static_cast<int64_t>(got_plt_size));
  std::memset(view, 0, plt_size);
  // The two reserved words keep this zero; the words after them are set below.
  std::memset(got_view, 0, got_plt_size);
  const uint64_t p = address();
  const uint64_t g = got_plt_->address();
  // Both writers return the offset after what they wrote, so the loops can carry a running
  // position.
  auto put_words = [&](uint64_t at, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      elf::write_value<big_endian>(view + at, w);
      at += 4;
    }
    return at;
  };
  auto put_units = [&](uint64_t at, const std::vector<uint16_t>& units) {
    for (uint16_t u : units) {
      elf::write_value<big_endian>(view + at, u);
      at += 2;
    }
    return at;
  };
  auto out_of_reach = [](int64_t distance) {
    report_error(_(".got.plt offset of %ld from .plt beyond the range of ADDIUPC"), static_cast<long>(distance));
  };

  // This also picks the value of the unbound .got.plt words: .plt + 1 enters the header in
  // microMIPS mode, .plt itself in standard mode.
  const bool compressed_header = is_plt_header_compressed();
  if (compressed_header) {
    int64_t distance;
    const std::vector<uint16_t> units = micromips_header_units(g, p, &distance);
    if (units.empty()) return out_of_reach(distance);
    put_units(0, units);
  } else {
    // The loader's lui/addiu pair of the header reaches 32 address bits.
    if (size == 64 && static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(g))) != g) internal_unreachable();
    put_words(0, header_words(g, kind_));
  }

  // Until the loader binds an entry, its word sends it to the header.
  for (size_t i = 0; i < symbols_.size(); ++i)
    elf::write_value<big_endian>(got_view + (2 + i) * word_size,
                                 static_cast<typename elf::Elf_types<size>::Addr>(p + (compressed_header ? 1 : 0)));

  // Starting from the group bases and visiting symbols in the same order as assign_plt_offsets
  // makes these positions agree with the stored offsets without reading them.
  uint64_t standard_at = header_size_;
  uint64_t compressed_at = uint64_t{header_size_} + mips_entries_size_;
  for (size_t i = 0; i < symbols_.size(); ++i) {
    const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbols_[i]);
    const uint64_t e = g + (2 + i) * word_size;
    if (msym->plt_entry_offset != Mips_global_symbol<size>::none)
      standard_at = put_words(standard_at, entry_words(e, kind_));
    if (msym->comp_plt_entry_offset == Mips_global_symbol<size>::none) continue;
    if (kind_.micromips) {
      int64_t distance;
      const std::vector<uint16_t> units = micromips_entry_units(e, p + compressed_at, &distance);
      // Reach is tested for each entry, since the word moves on by 4 bytes per symbol while a
      // microMIPS entry takes 12.
      if (units.empty()) return out_of_reach(distance);
      compressed_at = put_units(compressed_at, units);
    } else {
      // MIPS16 loads the word's address from the literal after the code.
      compressed_at = put_units(compressed_at, {0xb303, 0x651b, 0x9b60, 0xeb00, 0x653b, 0x6500});
      // The literal lies 12 bytes into the entry. Four bytes are enough, as only o32 symbols have
      // compressed entries.
      elf::write_value<big_endian>(view + compressed_at, static_cast<uint32_t>(e));
      compressed_at += 4;
    }
  }
  if (standard_at != uint64_t{header_size_} + mips_entries_size_ || compressed_at != plt_size) internal_unreachable();
}

template <int size, bool big_endian>
void Mips_output_data_plt<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(".plt"));
}

// The members are defined in this file, so each size and byte order used elsewhere must be
// instantiated here.
template class Mips_output_data_plt<32, false>;
template class Mips_output_data_plt<32, true>;
template class Mips_output_data_plt<64, false>;
template class Mips_output_data_plt<64, true>;

}  // namespace quarry
