// Reading the PowerPC facts of a relocatable object after its symbols.
#include "linker/targets/powerpc/relobj-powerpc.h"

#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"

namespace quarry {

// Collects from PowerPC objects what the link needs beyond the generic reading: ABI version, TOC
// section and function descriptors. For a relocatable object, reading symbols finds the special
// sections first, then the local st_other bytes, then the descriptors from the relocations of
// .opd; both earlier steps may settle an ABI version the header left at 0. A shared object's
// descriptors come from the words of .opd instead. Both kinds hand their version to the target
// when symbols are added, just before the generic code adds them. Descriptors sit in a vector
// indexed by .opd offset divided by 16, where section index 0 means unset.
template <int size, bool big_endian>
Powerpc_relobj<size, big_endian>::Powerpc_relobj(const std::string& name, Input_file* input_file, off_t offset,
                                                 const unsigned char* ehdr, Target_powerpc<size, big_endian>* target)
    : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr), target_(target) {
  e_flags_ = elf::Ehdr<size, big_endian>(ehdr).get_e_flags();
}

// The order matters: read_special_sections gives opd_shndx() its value and may set ABI version 1,
// which read_local_st_other then checks against. For 32-bit objects, or without a symbol table,
// the st_other and descriptor vectors stay empty and their getters answer 0 or false.
template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_relobj_file<size, big_endian>::do_read_symbols(data);
  read_special_sections();
  if (size != 64 || this->symtab_shndx() == 0) return;
  uint64_t symbols_size = 0;
  const unsigned char* symbols = this->section_contents(this->symtab_shndx(), &symbols_size, false);
  if (symbols == nullptr) return;
  read_local_st_other(symbols, symbols_size);
  if (opd_shndx() != 0) read_opd_relocs(symbols, symbols_size);
}

template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                                                      Output_layout* layout) {
  target_->note_abi_version(this->name(), abi_bits());
  Sized_relobj_file<size, big_endian>::do_add_symbols(symtab, data, layout);
}

template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::read_special_sections() {
  const unsigned int shnum = this->shnum();
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint32_t type = this->section_type(i);
    // The first .rela.toc with a usable target wins. One whose target index is 0 or out of range
    // leaves toc_shndx_ at 0, so a later one may still supply it.
    if (type == elf::SHT_RELA && size == 64 && toc_shndx_ == 0 && this->section_name(i) == ".rela.toc") {
      // The .toc is the section .rela.toc applies to.
      unsigned int info = this->adjust_section_index(this->section_info(i));
      if (info != 0 && info < shnum) {
        toc_shndx_ = info;
        toc_reloc_shndx_ = i;
      }
      continue;
    }
    if (special_shndx_ != 0) continue;
    std::string name = this->section_name(i);
    if ((size == 64 && name == ".opd") || (size == 32 && name == ".got2")) special_shndx_ = i;
  }
  // A .got2 says nothing about the ABI version, so 32-bit objects keep their header's bits.
  if (size != 64 || special_shndx_ == 0) return;
  // Descriptors belong to ABI version 1.
  if (abi_bits() == 0) {
    e_flags_ |= 1;
  } else if (abi_bits() >= 2) {
    this->error(_(".opd invalid in abiv%d"), static_cast<int>(abi_bits()));
  }
}

template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::read_local_st_other(const unsigned char* symbols, uint64_t symbols_size) {
  using Sym = elf::Sym<size, big_endian>;
  uint64_t locals = this->local_symbol_count();
  // The local count is cut to the whole records that were read, so the loop stays inside the
  // symbol bytes; local_st_other() answers 0 for the rest.
  if (locals > symbols_size / Sym::record_size) locals = symbols_size / Sym::record_size;
  local_st_other_.assign(locals, 0);
  for (uint64_t i = 1; i < locals; ++i) {
    unsigned char other = Sym(symbols + i * Sym::record_size).get_st_other();
    local_st_other_[i] = other;
    // The top three bits hold the local entry field: 0x60 passes this test, while 0x03, which has
    // visibility bits alone, does not.
    if ((other & 0xe0) == 0) continue;
    // A local entry offset exists only in ELFv2 code.
    if (abi_bits() == 0) {
      // This turns version 0 into 2, so later symbols with such bits take neither branch. With an
      // .opd present the version is already nonzero here.
      e_flags_ |= 2;
    } else if (abi_bits() == 1) {
      this->error(_("local symbol %d has invalid st_other for ABI version 1"), static_cast<int>(i));
    }
  }
}

// Fills opd_entries_ from the first RELA section that applies to .opd and checks the layout on the
// way. An irregular layout leads to a warning, but the descriptors that could be read are kept.
template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::read_opd_relocs(const unsigned char* symbols, uint64_t symbols_size) {
  using Sym = elf::Sym<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;
  constexpr uint64_t rela_size = elf::Elf_sizes<size>::rela_size;
  const unsigned int opd = opd_shndx();
  const unsigned int shnum = this->shnum();
  for (unsigned int i = 1; i < shnum; ++i) {
    if (this->section_type(i) != elf::SHT_RELA || this->section_info(i) != opd) continue;
    // The descriptors are counted from the bytes of .opd, which must lie
    // in the file (a size past it is the reader's fatal error).
    uint64_t opd_size = 0;
    this->section_contents(opd, &opd_size, false);
    if (opd_size == 0) return;
    // One slot per 16 bytes serves both descriptor sizes: 24-byte descriptors at 0, 24, 48 and 72
    // land in slots 0, 1, 3 and 4. Starts at least 16 bytes apart never share a slot.
    opd_entries_.assign(opd_size / 16, Opd_entry{});
    uint64_t length = 0;
    const unsigned char* relocs = this->section_contents(i, &length, false);
    if (relocs == nullptr) return;
    // The usual layout: the code address (ADDR64) at the start of each
    // descriptor and the TOC pointer (TOC) 8 bytes on; the third record
    // starts the second descriptor and so gives the descriptor size.
    uint64_t expected = 0, entry_size = 0;
    bool regular = true;
    uint64_t count = 0;
    for (uint64_t at = 0; at + rela_size <= length; at += rela_size, ++count) {
      Rela rela(relocs + at);
      const uint64_t info = rela.get_r_info();
      const unsigned int type = reloc_type<size>(info);
      const uint64_t r_offset = rela.get_r_offset();
      if (type == elf::R_PPC64_TOC) {
        // By now expected has moved on to the next descriptor, so entry_size is taken off again.
        // With 24-byte descriptors, the code address at 24 leaves expected at 48, and the TOC
        // record must be at 48 - 24 + 8 = 32. For the first descriptor both are 0, which gives 8.
        if (expected - entry_size + 8 != r_offset) regular = false;
        continue;
      }
      if (type != elf::R_PPC64_ADDR64) {
        report_warning(_("%s: unexpected reloc type %u in .opd section"), this->name().c_str(), type);
        regular = false;
        continue;
      }
      // Records count from 0 and skipped ones count too, so this is the third record, whose offset
      // becomes the stride.
      if (count == 2) {
        expected = r_offset;
        entry_size = r_offset & 0xffffffffu;
      } else if (r_offset != expected) {
        regular = false;
      }
      expected += entry_size;
      // A record past the section names no descriptor.
      if ((r_offset >> 4) >= opd_entries_.size()) {
        regular = false;
        continue;
      }
      const uint64_t r_sym = reloc_sym<size>(info);
      // Without a usable symbol the slot keeps section index 0, which get_opd_ent reports as no
      // descriptor.
      if (r_sym == 0 || r_sym >= symbols_size / Sym::record_size) continue;
      Sym sym(symbols + r_sym * Sym::record_size);
      unsigned int shndx = sym.get_st_shndx();
      // Other reserved values (SHN_ABS code, say) are kept as they are:
      // the users of an entry take only an ordinary index as a section.
      if (shndx == elf::SHN_XINDEX) shndx = this->extended_section_index(static_cast<unsigned int>(r_sym));
      if (shndx == elf::SHN_UNDEF || (shndx < elf::SHN_LORESERVE && shndx >= shnum)) continue;
      Opd_entry& entry = opd_entries_[r_offset >> 4];
      entry.shndx = shndx;
      // In a relocatable object st_value is relative to its section, so a section symbol of value
      // 0 with addend 0x40 gives code offset 0x40.
      entry.offset = sym.get_st_value() + static_cast<uint64_t>(rela.get_r_addend());
    }
    // Two records or fewer never reach a second descriptor, so the whole section must be the size
    // of one.
    if (count <= 2) entry_size = opd_size;
    if ((entry_size != 16 && entry_size != 24) || !regular)
      report_warning(_("%s: .opd is not a regular array of opd entries"), this->name().c_str());
    return;
  }
}

template <int size, bool big_endian>
unsigned int Powerpc_relobj<size, big_endian>::first_relocation_section() const {
  return size == 64 && !reloc_settings().relocatable ? toc_reloc_shndx_ : 0;
}

// Marks the .toc word holding OFFSET as one that must stay in use; 0x18 and 0x1c both mark word 3.
// The vector is made on the first call. After forbid_all_toc_optimisation it is no longer empty,
// so it is not rebuilt here and its keep-everything meaning survives.
template <int size, bool big_endian>
void Powerpc_relobj<size, big_endian>::forbid_toc_optimisation(uint64_t offset) {
  if (toc_shndx_ == 0) return;
  if (toc_words_kept_.empty()) {
    // One mark per word of the section's bytes, which must lie in the file.
    // A .toc without bytes in the file keeps all its words.
    uint64_t toc_size = 0;
    this->section_contents(toc_shndx_, &toc_size, false);
    if (toc_size == 0) {
      toc_words_kept_.assign(1, true);
      return;
    }
    toc_words_kept_.assign(toc_size / 8, false);
  }
  if ((offset >> 3) < toc_words_kept_.size()) toc_words_kept_[offset >> 3] = true;
}

// Follows a .toc word to the address it holds and rewrites VALUE to reach that address directly.
// It needs the output view with the word already relocated. On a false return VALUE is unchanged.
template <int size, bool big_endian>
bool Powerpc_relobj<size, big_endian>::toc_entry_target_offset(uint64_t got_section_address, uint64_t* value) {
  if (size != 64 || toc_shndx_ == 0) return false;
  const uint64_t section_offset = this->do_output_section_offset(toc_shndx_);
  if (section_offset == ~uint64_t{0}) return false;
  // The TOC base lies 0x8000 past the GOT section's start. A VALUE of -0x7ef0 is thus 0x110 from
  // that start, and with this .toc placed at 0x100 the word is at 0x10. A VALUE that points before
  // this .toc wraps to a huge number and fails the size test below.
  const uint64_t at = *value + 0x8000 - section_offset;
  const uint64_t toc_size = this->section_size(toc_shndx_);
  if (at >= toc_size || toc_size - at < 8) return false;
  // Past the end of a non-empty mark vector every word counts as marked.
  if (!toc_words_kept_.empty() && ((at >> 3) >= toc_words_kept_.size() || toc_words_kept_[at >> 3])) return false;
  size_t length = 0;
  const unsigned char* view = this->do_get_output_view(toc_shndx_, &length);
  if (view == nullptr || at > length || length - at < 8) return false;
  const uint64_t word = powerpc::read64<big_endian>(view + at);
  const int64_t from_got = static_cast<int64_t>(word - got_section_address);
  // The distance must fit in 32 signed bits. With the GOT at 0x10020000 and a word of 0x10030000
  // it is 0x10000, and VALUE becomes 0x8000.
  if (from_got != static_cast<int32_t>(from_got)) return false;
  *value = word - got_section_address - 0x8000;
  return true;
}

// Any offset within a 16-byte slot finds its entry. The discard mark is not consulted, as
// get_opd_discard answers that separately. On false the outputs are untouched.
template <int size, bool big_endian>
bool Powerpc_relobj<size, big_endian>::get_opd_ent(uint64_t offset, unsigned int* shndx, uint64_t* code_offset) const {
  if ((offset >> 4) >= opd_entries_.size()) return false;
  const Opd_entry& entry = opd_entries_[offset >> 4];
  if (entry.shndx == 0) return false;
  *shndx = entry.shndx;
  *code_offset = entry.offset;
  return true;
}

template <int size, bool big_endian>
Powerpc_dynobj<size, big_endian>::Powerpc_dynobj(const std::string& name, Input_file* input_file, off_t offset,
                                                 const unsigned char* ehdr, Target_powerpc<size, big_endian>* target)
    : Sized_dynobj<size, big_endian>(name, input_file, offset, ehdr), target_(target) {
  e_flags_ = elf::Ehdr<size, big_endian>(ehdr).get_e_flags();
}

template <int size, bool big_endian>
void Powerpc_dynobj<size, big_endian>::do_read_symbols(Symbol_read_data* data) {
  Sized_dynobj<size, big_endian>::do_read_symbols(data);
  if (size == 64) read_opd();
}

// Each descriptor starts with its entry address, followed by the TOC
// pointer and, in 24-byte descriptors, an environment word that names no
// code: a word that lies in an executable section starts a descriptor.
template <int size, bool big_endian>
void Powerpc_dynobj<size, big_endian>::read_opd() {
  const unsigned int shnum = this->shnum();
  for (unsigned int i = 1; i < shnum; ++i) {
    if (this->section_type(i) == elf::SHT_PROGBITS && (this->section_flags(i) & elf::SHF_ALLOC) != 0 &&
        this->section_name(i) == ".opd") {
      opd_shndx_ = i;
      break;
    }
  }
  if (opd_shndx_ == 0) return;
  opd_address_ = this->section_address(opd_shndx_);
  uint64_t length = 0;
  const unsigned char* opd = this->section_contents(opd_shndx_, &length, false);
  struct Code {
    uint64_t start, length;
    unsigned int shndx;
  };
  std::vector<Code> code;
  for (unsigned int i = 1; i < shnum; ++i) {
    const uint64_t flags = this->section_flags(i);
    if (this->section_type(i) != elf::SHT_PROGBITS || (flags & elf::SHF_ALLOC) == 0 ||
        (flags & elf::SHF_EXECINSTR) == 0)
      continue;
    // Empty sections hold no code and could hide a real section that starts at the same address.
    const uint64_t bytes = this->section_size(i);
    if (bytes != 0) code.push_back({this->section_address(i), bytes, i});
  }
  // With no code sections no slots are made, so get_opd_ent finds nothing.
  if (code.empty()) return;
  // By start address; of two that start together the first is taken.
  std::stable_sort(code.begin(), code.end(), [](const Code& a, const Code& b) { return a.start < b.start; });
  opd_entries_.assign(length / 16, Opd_entry{});
  // Stepping by 8 handles both descriptor sizes without knowing which is used. After a hit at 0
  // the TOC pointer is skipped and 16 is tried: in 16-byte descriptors it is the next entry
  // address, in 24-byte ones the environment word, after which 24 is tried.
  for (uint64_t at = 0; at + 8 <= length; at += 8) {
    const uint64_t word = powerpc::read64<big_endian>(opd + at);
    if (word == 0) continue;
    // Finds the first section starting above the word; the one before it is the sole candidate.
    // With code at 0x1000 of length 0x200 and more at 0x2000, 0x1100 belongs to the first, while
    // 0x1300 falls in the gap and is rejected.
    auto after =
        std::upper_bound(code.begin(), code.end(), word, [](uint64_t v, const Code& c) { return v < c.start; });
    if (after == code.begin()) continue;
    const Code& holder = *(after - 1);
    if (word - holder.start >= holder.length) continue;
    // The stored offset is the full entry address, unlike the section-relative offset that
    // Powerpc_relobj keeps.
    set_opd_ent(at, holder.shndx, word);
    at += 8;  // the TOC pointer
  }
}

template <int size, bool big_endian>
bool Powerpc_dynobj<size, big_endian>::get_opd_ent(uint64_t address, unsigned int* shndx,
                                                   uint64_t* entry_address) const {
  // Addresses below .opd must be refused first, since the unsigned subtraction would wrap.
  if (opd_shndx_ == 0 || address < opd_address_) return false;
  const uint64_t index = (address - opd_address_) >> 4;
  if (index >= opd_entries_.size() || opd_entries_[index].shndx == 0) return false;
  *shndx = opd_entries_[index].shndx;
  *entry_address = opd_entries_[index].offset;
  return true;
}

template <int size, bool big_endian>
void Powerpc_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                                                      Output_layout* layout) {
  if (size == 64) {
    const unsigned int shnum = this->shnum();
    for (unsigned int i = 1; i < shnum; ++i) {
      if (this->section_type(i) != elf::SHT_PROGBITS || (this->section_flags(i) & elf::SHF_ALLOC) == 0 ||
          this->section_name(i) != ".opd")
        continue;
      // An .opd settles an undeclared version as 1. This must happen before note_abi_version, or
      // the target would be told 0.
      if ((e_flags_ & 3) == 0)
        e_flags_ |= 1;
      else if ((e_flags_ & 3) >= 2)
        this->error(_(".opd invalid in abiv%d"), static_cast<int>(e_flags_ & 3));
      break;
    }
  }
  target_->note_abi_version(this->name(), e_flags_ & 3);
  Sized_dynobj<size, big_endian>::do_add_symbols(symtab, data, layout);
}

// The member bodies are in this source file, so other sources can link only against the
// combinations instantiated here.
template class Powerpc_dynobj<32, false>;
template class Powerpc_dynobj<32, true>;
template class Powerpc_dynobj<64, false>;
template class Powerpc_dynobj<64, true>;
template class Powerpc_relobj<32, false>;
template class Powerpc_relobj<32, true>;
template class Powerpc_relobj<64, false>;
template class Powerpc_relobj<64, true>;

}  // namespace quarry
