// The local symbols of a relocatable object: which of them go to the output
// .symtab under -s, -x, -X and --retain-symbols-file, counted into the
// output string pools. They never enter the global symbol table.
#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/merge.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/input/gc-icf.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"
#include "utility/demangle/demangle.h"

namespace quarry {

// Gives views of the symbol table's local entries and of its string table. False means there is
// nothing to read, and then none of the three outputs has been written, so a caller sets them
// first or leaves at once. An object whose string table is absent or empty still returns true,
// with a size of 0, so st_name has to be checked against the size before the name pointer is used.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::map_local_symbols(const unsigned char** symbols, const char** names,
                                                            uint64_t* names_size) {
  // not_found here is a caller's mistake and stops the link, while 0 is the ordinary state of an
  // object that has no symbol table.
  if (symtab_shndx_ == not_found) internal_unreachable();
  if (symtab_shndx_ == 0 || local_symbol_count_ == 0) return false;
  // In ELF the sh_info of a symbol table is one more than the index of its last local symbol, so
  // it equals the local count with the null symbol included. That is why the loops over the locals
  // start at 1.
  if (section_table_.section_type(symtab_shndx_) != elf::SHT_SYMTAB ||
      section_table_.section_info(symtab_shndx_) != local_symbol_count_)
    internal_unreachable();
  // Only the locals are mapped, not the whole table: 10 locals of 24 bytes each take a view of 240
  // bytes, however many globals follow them.
  auto [offset, bytes] = section_table_.section_contents(symtab_shndx_);
  *symbols = this->view(offset, static_cast<uint64_t>(local_symbol_count_) * sym_size, false, false);
  unsigned int strtab = adjust_section_index(section_table_.section_link(symtab_shndx_));
  *names = nullptr;
  *names_size = 0;
  if (strtab < this->shnum()) {
    auto [names_offset, names_bytes] = section_table_.section_contents(strtab);
    // The size handed back takes in the last NUL. The six bytes NUL, a, b, NUL, c, d give 4:
    // offset 1 reads "ab", and offset 4 is refused.
    if (names_bytes != 0) {
      *names = reinterpret_cast<const char*>(this->view(names_offset, names_bytes, false, true));
      // No name may run past the table's last NUL.
      uint64_t n = names_bytes;
      while (n > 0 && (*names)[n - 1] != '\0') --n;
      *names_size = n;
    }
  }
  return true;
}

// True only when the section has merged data and the merge map knows nothing of the symbol's
// offset; a lookup that succeeds with -1 still counts as inside. It works on the input value, so
// it has to be asked before do_settle_local_values replaces lv.value.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::value_outside_merged_section(const Local_symbol_entry<size>& lv) const {
  if (!lv.is_ordinary) return false;
  const Merged_offset_map* merged = this->merged_offset_map();
  if (merged == nullptr || merged->merged_data_owner_for_section(lv.input_shndx) == nullptr) return false;
  int64_t output_offset;
  return !lookup_merged_offset(this, lv.input_shndx, lv.value, &output_offset);
}

// Maps the table and decides in one call. The three views are initialised here because mapping
// leaves them alone when it returns false.
template <int size, bool big_endian>
std::vector<typename Sized_relobj_file<size, big_endian>::Local_decision>
Sized_relobj_file<size, big_endian>::decide_local_symbols() {
  const unsigned char* symbols = nullptr;
  const char* names = nullptr;
  uint64_t names_size = 0;
  bool mapped = map_local_symbols(&symbols, &names, &names_size);
  return decide_mapped_local_symbols(mapped, symbols, names, names_size);
}

// Fills the entry of each local from the input and returns, by symbol index, which of them go to
// .symtab. The entry is filled before the first test, so a dropped symbol still has its section,
// type and value. A symbol that is kept has its output_symtab_index left as it was, 0 or
// must_have.
template <int size, bool big_endian>
std::vector<typename Sized_relobj_file<size, big_endian>::Local_decision>
Sized_relobj_file<size, big_endian>::decide_mapped_local_symbols(bool mapped, const unsigned char* symbols,
                                                                 const char* names, uint64_t names_size) {
  // With LOCAL_DROPPED as the starting state, the null symbol and each early exit from the loop
  // need no store of their own.
  std::vector<Local_decision> decisions(local_symbol_count_, LOCAL_DROPPED);
  if (!mapped) return decisions;
  const General_options& options = link_params->options();
  bool strip_all = options.strip_all();
  int discard = options.local_symbol_discard();
  const String_set& retain = options.retained_symbol_names();
  const Target& target = link_params->target();
  uint32_t shnum = this->shnum();
  for (uint32_t i = 1; i < local_symbol_count_; ++i) {
    Sym sym(symbols + static_cast<size_t>(i) * sym_size);
    Local_symbol_entry<size>& lv = local_values_[i];
    unsigned int shndx = sym.get_st_shndx();
    // SHN_XINDEX is the one reserved value that stands for a real section, whose number is in the
    // extended table. That number may itself be at or above SHN_LORESERVE, so later code has to
    // tell the two kinds apart by is_ordinary and not by the size of input_shndx.
    bool ordinary = shndx < elf::SHN_LORESERVE;
    if (shndx == elf::SHN_XINDEX) {
      shndx = extended_section_index(i);
      ordinary = true;
    }
    lv.input_shndx = shndx;
    lv.is_ordinary = ordinary;
    unsigned int type = sym.get_st_info() & 0xf;
    lv.is_section_symbol = type == elf::STT_SECTION;
    lv.is_tls = type == elf::STT_TLS;
    lv.is_ifunc = type == elf::STT_GNU_IFUNC;
    // This puts the input value back, so a run after do_settle_local_values would undo the settled
    // values.
    lv.value = sym.get_st_value();
    auto drop = [&] { lv.output_symtab_index = Local_symbol_entry<size>::no_index; };
    // A symbol of a dropped section (a discarded group member) has no
    // place to point at.
    if (ordinary &&
        ((shndx < shnum && shndx < this->output_sections_.size() && this->output_sections_[shndx] == nullptr) ||
         this->is_discarded_eh_frame(shndx))) {
      drop();
      continue;
    }
    // An index that names no section has no value to write; finalising
    // reports it against the object.
    if ((ordinary && shndx >= shnum) || (!ordinary && shndx != elf::SHN_ABS && !is_common_section_index(shndx))) {
      drop();
      continue;
    }
    // A section symbol gets no .symtab record from here, but its entry stays in use:
    // do_settle_local_values still gives it a value.
    if (lv.is_section_symbol || !accept_local_symbol(lv)) {
      drop();
      continue;
    }
    uint32_t st_name = sym.get_st_name();
    // The test stands ahead of the strip and discard choices, so a bad name offset is reported
    // whatever those options say. With no usable string table names_size is 0, and even an st_name
    // of 0 is out of range.
    if (st_name >= names_size) {
      this->error(_("local symbol %u section name out of range: %u >= %u"), i, st_name,
                  static_cast<unsigned int>(names_size));
      drop();
      continue;
    }
    const char* name = names + st_name;
    if (strip_all) {
      drop();
      continue;
    }
    // The mark has to be read before a drop can overwrite it. It overrides the discard modes and
    // the list of retained names, but not the tests above, which drop a marked symbol as well.
    bool must_have = lv.output_symtab_index == Local_symbol_entry<size>::must_have;
    if (discard == 3 && !must_have) {
      drop();
      continue;
    }
    bool offset_unknown = ordinary && shndx < shnum && shndx < this->section_offsets_.size() &&
                          this->section_offsets_[shndx] == Base::invalid_address;
    // Under discard 2 local labels go wherever they are; under discard 0 they go only if their
    // section has no single output offset. File symbols, symbols with a place in .dynsym and
    // must_have ones are exempt. The target is asked about the name last, once the cheaper tests
    // have all passed.
    if ((discard == 2 || (discard == 0 && offset_unknown)) && type != elf::STT_FILE &&
        lv.output_dynsym_index == Local_symbol_entry<size>::no_index && !must_have &&
        target.do_local_label_check(name)) {
      drop();
      continue;
    }
    // A symbol that an emitted relocation names stays, as it does under -x.
    if (!retain.empty() && retain.count(name) == 0 && !must_have) {
      drop();
      continue;
    }
    decisions[i] = LOCAL_TO_SYMTAB;
  }
  return decisions;
}

// Takes the views that do_list_local_names works from, so it has to run first. in_order is set
// when a local needs the extended index table and that table is not loaded yet; the search stops
// at the first such symbol.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_map_local_symbols(Local_symbol_names* names) {
  names->mapped = map_local_symbols(&names->symbols, &names->names, &names->names_size);
  // An extended section index is read from the input on first use.
  if (names->mapped && this->xindex() == nullptr)
    for (uint32_t i = 1; i < local_symbol_count_ && !names->in_order; ++i)
      names->in_order = Sym(names->symbols + static_cast<size_t>(i) * sym_size).get_st_shndx() == elf::SHN_XINDEX;
}

// Turns the decisions into two lists of names with their lengths and hashes, and adds nothing to a
// pool itself. One symbol may be in both lists. It also sets the two counts that
// write_local_symbols has to reach exactly.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_list_local_names(Local_symbol_names* names) {
  const unsigned char* symbols = names->symbols;
  const char* strings = names->names;
  const uint64_t names_size = names->names_size;
  const bool mapped = names->mapped;
  // A listing given up for a message (see Output_layout::add_local_symbol_names)
  // starts again from the top: the decisions come out the same.
  names->symtab.clear();
  names->dynsym.clear();
  std::vector<Local_decision> decisions = decide_mapped_local_symbols(mapped, symbols, strings, names_size);
  // Each drop inside the decision has already stored no_index, so this loop matters when nothing
  // was mapped: the decisions are then all LOCAL_DROPPED and the entries have not been touched.
  for (uint32_t i = 1; i < local_symbol_count_ && i < local_values_.size(); ++i)
    if (decisions[i] == LOCAL_DROPPED) local_values_[i].output_symtab_index = Local_symbol_entry<size>::no_index;
  if (mapped) {
    for (uint32_t i = 1; i < local_symbol_count_; ++i) {
      Sym sym(symbols + static_cast<size_t>(i) * sym_size);
      // No message is needed here: a symbol that got as far as the name test was reported there,
      // and one dropped earlier, such as a section symbol, has no use for its name.
      if (sym.get_st_name() >= names_size) continue;
      // Section symbols are kept out of .dynsym in the same way here, in
      // do_set_local_dynsym_indexes and in write_local_symbols. The three tests have to agree, or
      // the count, the numbers and the records would differ.
      const bool to_dynsym = local_values_[i].output_dynsym_index != Local_symbol_entry<size>::no_index &&
                             !local_values_[i].is_section_symbol;
      const bool to_symtab = decisions[i] == LOCAL_TO_SYMTAB;
      if (!to_dynsym && !to_symtab) continue;
      // The names end before the table's last NUL.
      const char* text = strings + sym.get_st_name();
      const size_t length = strlen(text);
      const Local_symbol_names::Name name{text, length, Strtab_pool<char>::string_hash(text, length)};
      if (to_dynsym) names->dynsym.push_back(name);
      if (to_symtab) names->symtab.push_back(name);
    }
  }
  output_local_symbol_count_ = static_cast<uint32_t>(names->symtab.size());
  output_local_dynsym_count_ = static_cast<uint32_t>(names->dynsym.size());
}

// Does the mapping and the listing in one go and then fills the pools itself, the dynamic names
// first, each list in symbol order.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>* dynpool) {
  Local_symbol_names names;
  do_map_local_symbols(&names);
  do_list_local_names(&names);
  for (const Local_symbol_names::Name& name : names.dynsym)
    dynpool->add_with_hash(name.text, name.length, name.hash, true, nullptr);
  for (const Local_symbol_names::Name& name : names.symtab)
    pool->add_with_hash(name.text, name.length, name.hash, true, nullptr);
}

// Takes symbols back out of .symtab when their section lost its output after they were counted. It
// has to run after the counting and before do_number_local_symbols, since a number taken back
// later would leave a gap. Names that are already in the string pool are not touched.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::drop_locals_of_dropped_sections() {
  using Lv = Local_symbol_entry<size>;
  for (uint32_t i = 1; i < local_symbol_count_ && i < local_values_.size(); ++i) {
    Lv& lv = local_values_[i];
    // A counted symbol goes in two cases: its section has no output section, or the section stayed
    // but local_in_removed_bytes holds for the symbol.
    if (lv.output_symtab_index == Lv::no_index || !lv.is_ordinary || lv.input_shndx >= this->output_sections_.size() ||
        (this->output_sections_[lv.input_shndx] != nullptr && !local_in_removed_bytes(lv)))
      continue;
    lv.output_symtab_index = Lv::no_index;
    // A counted symbol met while the count is 0 means that entries and count disagree, so the link
    // stops before the count runs below zero.
    if (output_local_symbol_count_ == 0) internal_unreachable();
    --output_local_symbol_count_;
  }
}

// Turns each input value into its output value and marks the symbols that stay with to_number. The
// position is kept in PROGRESS, so a run cut short by a deferred message goes on at the same
// symbol. No symbol may be settled twice, because its offset and base would be added a second
// time.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_settle_local_values(Local_settling* progress,
                                                                 Global_symbol_table* symtab) {
  using Lv = Local_symbol_entry<size>;
  const bool relocatable = link_params->options().relocatable();
  uint32_t shnum = this->shnum();
  // Each symbol's state changes only once its messages are out, and NEXT
  // moves past it only then.
  for (uint32_t& i = progress->next; i < local_symbol_count_ && i < local_values_.size(); ++i) {
    Lv& lv = local_values_[i];
    // A symbol gets its .symtab number only once it has a value; one whose
    // section is gone or whose index names nothing stays out.
    auto numbered = [&] {
      // A symbol that is already out of .symtab still receives its output value, but takes no
      // number and is not counted.
      if (lv.output_symtab_index == Lv::no_index) return;
      lv.output_symtab_index = Lv::to_number;
      ++progress->numbered;
    };
    // Zeroing the value keeps an input value that was never placed from passing for an output
    // address.
    auto no_value = [&] {
      lv.value = 0;
      lv.output_symtab_index = Lv::no_index;
    };
    unsigned int shndx = lv.input_shndx;
    if (!lv.is_ordinary) {
      if (shndx != elf::SHN_ABS && !is_common_section_index(shndx)) {
        this->error(_("unknown section index %u for local symbol %u"), shndx, i);
        no_value();
        continue;
      }
      // An absolute or common symbol keeps its input value: no offset or base is added.
      numbered();
      continue;
    }
    if (shndx >= shnum) {
      this->error(_("local symbol %u section index %u out of range"), i, shndx);
      no_value();
      continue;
    }
    // The two missing states differ. A null section means the symbol has no output of its own,
    // while invalid_address means the section is there but has no single offset, so each value has
    // to be looked up piece by piece.
    Output_section* os = shndx < this->output_sections_.size() ? this->output_sections_[shndx] : nullptr;
    Address offset = shndx < this->section_offsets_.size() ? this->section_offsets_[shndx] : Base::invalid_address;
    // A symbol of a folded section names the same bytes of the section
    // that stays in its place.
    const Relobj* holder = this;
    unsigned int holder_shndx = shndx;
    // Section and offset both have to come from the kept copy. The holder pair is remembered as
    // well, because find_output_address looks pieces up by object and section, and the kept object
    // may not be this one.
    if (os == nullptr && symtab != nullptr && section_was_folded(symtab, this, shndx)) {
      auto kept = symtab->icf()->get_folded_section(this, shndx);
      Relobj* kept_object = static_cast<Relobj*>(kept.first);
      os = kept_object->do_output_section(kept.second);
      offset = static_cast<Address>(kept_object->do_output_section_offset(kept.second));
      holder = kept_object;
      holder_shndx = kept.second;
    }
    if (os == nullptr || this->is_discarded_eh_frame(shndx)) {
      lv.value = 0;
      continue;
    }
    // Without a single offset there are three outcomes: a section symbol is left unresolved for
    // do_local_symbol_value, a value past the merged data is reported, and any other value is
    // looked up by its piece.
    if (offset == Base::invalid_address) {
      if (lv.is_section_symbol) {
        // A section symbol of a merged section stands for the whole
        // section: each addend is mapped on its own when it is asked for.
        lv.has_output_value = 0;
      } else if (value_outside_merged_section(lv)) {
        // A value from the input past what the merged data holds of the
        // section (the merge is done by now): named, and written as 0.
        this->error(_("local symbol %u value %#llx lies outside its merged section %u"), i,
                    static_cast<unsigned long long>(lv.value), shndx);
        lv.value = 0;
      } else {
        uint64_t address;
        // A folded symbol's bytes are those of the copy that stayed.
        if (os->find_output_address(holder, holder_shndx, lv.value, &address)) {
          lv.value = static_cast<Address>(address);
        } else {
          // Past the data of a section placed piece by piece (.eh_frame).
          this->error(_("local symbol %u value %#llx lies outside its section %u"), i,
                      static_cast<unsigned long long>(lv.value), shndx);
          lv.value = 0;
        }
      }
      numbered();
      continue;
    }
    // TLS symbols are offsets into the TLS block, under -r too; other
    // values are absolute, or section-relative under -r.
    Address base = 0;
    if (lv.is_tls || (lv.is_section_symbol && (os->flags() & elf::SHF_TLS) != 0))
      base = static_cast<Address>(os->do_tls_offset());
    else if (!relocatable)
      base = static_cast<Address>(os->address());
    // With an input value of 0x10, a section offset of 0x200 and an output section at 0x401000 the
    // symbol ends at 0x401210, and under -r at 0x210. The cast cuts the sum to the target's
    // address width.
    lv.value = static_cast<Address>(lv.value + offset + base);
    numbered();
  }
}

// Hands out consecutive numbers to the entries marked to_number and returns the next free one: a
// first index of 5 and three marked symbols give 5, 6 and 7 and return 8. It has to follow
// do_settle_local_values, which sets the marks. write_local_symbols lays the records out in this
// same order without looking at the numbers.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::do_number_local_symbols(unsigned int first_index, off_t off) {
  using Lv = Local_symbol_entry<size>;
  // The offset has to suit the class, a multiple of 4 for 32 bits and of 8 for 64. It counts from
  // the start of .symtab, whose own file offset write_local_symbols adds.
  if (off % (size / 8) != 0) internal_unreachable();
  local_symbol_offset_ = off;
  unsigned int index = first_index;
  for (uint32_t i = 1; i < local_symbol_count_ && i < local_values_.size(); ++i)
    if (local_values_[i].output_symtab_index == Lv::to_number) local_values_[i].output_symtab_index = index++;
  return index;
}

// The answer is a real index only once do_number_local_symbols has run. Before that it may be 0,
// must_have or to_number, and no_index means that the symbol is not in .symtab.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::symtab_index(unsigned int symndx) const {
  if (symndx >= local_values_.size()) internal_unreachable();
  return local_values_[symndx].output_symtab_index;
}

// 0 means that a place was asked for but not numbered yet, and no_index that the symbol has none.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::dynsym_index(unsigned int symndx) const {
  if (symndx >= local_values_.size()) internal_unreachable();
  return local_values_[symndx].output_dynsym_index;
}

// A second request finds 0 or a number and changes nothing. Requests have to come before
// do_list_local_names, which counts by this mark. The flag matters too: without it
// do_set_local_dynsym_indexes returns at once and the entry would stay 0.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::set_needs_output_dynsym_entry(unsigned int symndx) {
  if (symndx >= local_values_.size()) internal_unreachable();
  // 0: needs an entry, numbered with the other dynamic locals.
  if (local_values_[symndx].output_dynsym_index == Local_symbol_entry<size>::no_index) {
    local_values_[symndx].output_dynsym_index = 0;
    has_dynamic_locals_ = true;
  }
}

// Accepted only while the entry is untouched or already marked. Once the symbol has been dropped
// or given its to_number mark the request comes too late, and the link stops.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::set_must_have_output_symtab_entry(unsigned int symndx) {
  using Lv = Local_symbol_entry<size>;
  if (symndx >= local_values_.size() ||
      (local_values_[symndx].output_symtab_index != 0 && local_values_[symndx].output_symtab_index != Lv::must_have))
    internal_unreachable();
  local_values_[symndx].output_symtab_index = Lv::must_have;
}

// A settled value needs only a sum, cut to the address width. The longer path serves a section
// symbol whose section has no single offset: there the addend decides which piece is meant, so two
// addends to one symbol may land in places unrelated to each other.
template <int size, bool big_endian>
uint64_t Sized_relobj_file<size, big_endian>::do_local_symbol_value(unsigned int symndx, uint64_t addend) const {
  if (symndx >= local_values_.size()) internal_unreachable();
  const Local_symbol_entry<size>& lv = local_values_[symndx];
  if (lv.has_output_value || !lv.is_ordinary) return static_cast<Address>(lv.value + addend);
  unsigned int shndx = lv.input_shndx;
  Output_section* os = shndx < this->output_sections_.size() ? this->output_sections_[shndx] : nullptr;
  if (os == nullptr) return 0;
  // A small addend picks the piece of the merged section it points into; a
  // negative one (a PC-relative bias) applies after the piece is placed, so
  // that it never asks for an offset before the section's start.
  Address v = lv.value;
  // In 32 bits an addend of -4 is 0xfffffffc, at or above the bound: the piece is found at v
  // alone, and 4 is taken off the address afterwards. An addend of 0x20 is below the bound, so
  // offset v + 0x20 is looked up and nothing is left to add.
  Address rest = static_cast<Address>(addend);
  if (rest < static_cast<Address>(0xffffff00u)) {
    v = static_cast<Address>(v + rest);
    rest = 0;
  }
  uint64_t address;
  if (!os->find_output_address(this, shndx, v, &address)) {
    // Damaged input: a value or addend past what the section's data holds.
    const Merged_offset_map* merged = this->merged_offset_map();
    if (merged != nullptr && merged->merged_data_owner_for_section(shndx) != nullptr)
      this->error(_("relocation refers to offset 0x%llx outside merged section %u"), static_cast<unsigned long long>(v),
                  shndx);
    else
      this->error(_("relocation refers to offset 0x%llx outside section %u"), static_cast<unsigned long long>(v),
                  shndx);
    return 0;
  }
  return static_cast<Address>(address + rest);
}

// Tells of the symbol's own type only. A section symbol of a TLS section answers false here,
// though do_settle_local_values gives it an offset into the TLS block.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::do_local_is_tls(unsigned int symndx) const {
  if (symndx >= local_values_.size()) internal_unreachable();
  return local_values_[symndx].is_tls;
}

// Replaces the requests made through set_needs_output_dynsym_entry with running numbers and
// returns the next free one. Numbers from an earlier run are overwritten, so a repeated call
// renumbers from the index it is given.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::do_set_local_dynsym_indexes(unsigned int index) {
  // Most objects have none: their locals are not walked.
  if (!has_dynamic_locals_) return index;
  for (uint32_t i = 1; i < local_symbol_count_ && i < local_values_.size(); ++i) {
    Local_symbol_entry<size>& lv = local_values_[i];
    if (lv.output_dynsym_index != Local_symbol_entry<size>::no_index && !lv.is_section_symbol)
      lv.output_dynsym_index = index++;
  }
  return index;
}

// Unlike the .symtab offset, this one is used by write_local_symbols as it stands, with no table
// start added. The count returned is the one do_list_local_names set.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::do_set_local_dynsym_offset(off_t offset) {
  local_dynsym_offset_ = offset;
  return output_local_dynsym_count_;
}

namespace {
// Extended-index pairs come from every object's relocation task at once.
Lock_wrapper xindex_entries_lock{Lock_kind::mutex};
}  // namespace

// Takes the same lock as write_local_symbols, because two tasks growing one list at once would
// damage it. Pairs are stored in the order the tasks arrive, not by symbol index.
void add_extended_index_entry(Output_symtab_xindex* xindex, unsigned int symbol_index, unsigned int shndx) {
  Hold_lock hold(xindex_entries_lock);
  xindex->entries()->emplace_back(symbol_index, shndx);
}

// Walks the input locals again and writes their records, keeping size, info and other from the
// input while name offset, value and section index are new. Nothing is decided here: the entries
// have to be settled and numbered and the names findable in the pools, and a disagreement stops
// the link.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::write_local_symbols(Output_image_file* of, const Strtab_pool<char>* sympool,
                                                              const Strtab_pool<char>* dynpool,
                                                              Output_symtab_xindex* symtab_xindex,
                                                              Output_symtab_xindex* dynsym_xindex,
                                                              off_t symtab_offset) {
  using Lv = Local_symbol_entry<size>;
  const General_options& options = link_params->options();
  uint32_t symtab_count = output_local_symbol_count_;
  // Stripping takes away .symtab but not .dynsym, so an object with dynamic locals still goes
  // through the loop, with a .symtab count of 0 that turns in_symtab off for each symbol.
  if (options.strip_all()) {
    if (output_local_dynsym_count_ == 0) return;
    symtab_count = 0;
  }
  if (symtab_shndx_ == not_found) internal_unreachable();
  if (symtab_shndx_ == 0) return;
  const unsigned char* symbols;
  const char* names;
  uint64_t names_size;
  if (!map_local_symbols(&symbols, &names, &names_size)) return;
  if (local_values_.size() != local_symbol_count_) internal_unreachable();
  unsigned char* symtab_view = nullptr;
  unsigned char* dynsym_view = nullptr;
  const int64_t symtab_bytes = static_cast<int64_t>(symtab_count) * sym_size;
  const int64_t dynsym_bytes = static_cast<int64_t>(output_local_dynsym_count_) * sym_size;
  // A table with no bytes to write keeps a null view. It is never written through, since the count
  // checks in the loop stop the link first.
  if (symtab_bytes != 0) symtab_view = of->get_output_view(symtab_offset + local_symbol_offset_, symtab_bytes);
  if (dynsym_bytes != 0) dynsym_view = of->get_output_view(local_dynsym_offset_, dynsym_bytes);
  const bool relocatable = options.relocatable();
  uint32_t written = 0, dyn_written = 0;
  unsigned char* op = symtab_view;
  unsigned char* dp = dynsym_view;
  for (uint32_t i = 1; i < local_symbol_count_; ++i) {
    Sym isym(symbols + static_cast<size_t>(i) * sym_size);
    const Lv& lv = local_values_[i];
    // Counting gave every symbol its fate; one that goes nowhere (its
    // section dropped, its index naming nothing) is not looked at again.
    if (lv.output_symtab_index == Lv::no_index && (lv.output_dynsym_index == Lv::no_index || lv.is_section_symbol))
      continue;
    Address value = static_cast<Address>(do_local_symbol_value(i, 0));
    unsigned int st_shndx = isym.get_st_shndx();
    unsigned int out_shndx = st_shndx;
    bool use_xindex = false;
    // lv.input_shndx has the extended index already resolved, so it serves both forms of st_shndx.
    // Reserved values such as SHN_ABS skip this block and are written as they were read.
    if (st_shndx < elf::SHN_LORESERVE || st_shndx == elf::SHN_XINDEX) {
      unsigned int shndx = lv.input_shndx;
      if (shndx >= this->output_sections_.size()) internal_unreachable();
      Output_section* os = this->output_sections_[shndx];
      if (os == nullptr) continue;
      if (relocatable) value = static_cast<Address>(value - os->address());
      out_shndx = os->do_out_shndx();
      // Only the output number decides this. A symbol that needed the extended table in the input
      // may do without it here, and the other way round.
      if (out_shndx >= elf::SHN_LORESERVE) use_xindex = true;
    }
    bool in_symtab = lv.output_symtab_index != Lv::no_index && symtab_count != 0;
    // By now an entry has to hold a real number or no_index. A 0 or must_have left here means that
    // settling or numbering passed the symbol by.
    if (lv.output_symtab_index == 0 || lv.output_symtab_index == Lv::must_have) internal_unreachable();
    if (lv.output_dynsym_index == 0 && !lv.is_section_symbol) internal_unreachable();
    bool in_dynsym = lv.output_dynsym_index != Lv::no_index && !lv.is_section_symbol;
    if (use_xindex) {
      Hold_lock hold(xindex_entries_lock);
      if (in_symtab && symtab_xindex != nullptr)
        symtab_xindex->entries()->emplace_back(lv.output_symtab_index, out_shndx);
      if (in_dynsym && dynsym_xindex != nullptr)
        dynsym_xindex->entries()->emplace_back(lv.output_dynsym_index, out_shndx);
    }
    uint16_t written_shndx = static_cast<uint16_t>(use_xindex ? elf::SHN_XINDEX : out_shndx);
    auto put = [&](unsigned char* at, off_t name_offset) {
      elf::Sym_write<size, big_endian> w(at);
      w.put_st_name(static_cast<uint32_t>(name_offset));
      w.put_st_value(value);
      w.put_st_size(isym.get_st_size());
      w.put_st_info(isym.get_st_info());
      w.put_st_other(isym.get_st_other());
      w.put_st_shndx(written_shndx);
    };
    const char* name = isym.get_st_name() < names_size ? names + isym.get_st_name() : "";
    if (in_symtab) {
      if (written >= symtab_count) internal_unreachable();
      // The pool is asked for the same text that do_list_local_names listed for this symbol.
      put(op, sympool->get_string_offset(name));
      op += sym_size;
      ++written;
    }
    if (in_dynsym) {
      if (dyn_written >= output_local_dynsym_count_) internal_unreachable();
      put(dp, dynpool->get_string_offset(name));
      dp += sym_size;
      ++dyn_written;
    }
  }
  // Both tables have to come out exactly full. Fewer records than counted would leave reserved
  // space unwritten, and the numbers already handed out would point at the wrong symbols.
  if (written != symtab_count || dyn_written != output_local_dynsym_count_) internal_unreachable();
}

// Searches the whole table, globals included, for the first symbol whose bytes cover OFFSET in
// section SHNDX. The source file is the last STT_FILE symbol passed on the way, so it may be
// filled in even when the answer is false. The entries of local_values_ are not used, so no
// earlier step of this file is needed.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::symbol_location_info(unsigned int shndx, uint64_t offset,
                                                               Symbol_location_info* info) {
  if (symtab_shndx_ == 0 || symtab_shndx_ == not_found) return false;
  uint64_t length = 0;
  const unsigned char* symbols = this->do_section_contents(symtab_shndx_, &length, false);
  unsigned int strtab = adjust_section_index(section_table_.section_link(symtab_shndx_));
  const char* names = nullptr;
  uint64_t names_size = 0;
  if (strtab < this->shnum()) {
    names = reinterpret_cast<const char*>(this->do_section_contents(strtab, &names_size, false));
    // No name may run past the table's last NUL.
    while (names_size > 0 && names[names_size - 1] != '\0') --names_size;
  }
  auto name_of = [&](uint32_t st_name) -> std::string {
    if (names == nullptr || st_name >= names_size) return "(invalid)";
    return names + st_name;
  };
  size_t count = length / sym_size;
  for (size_t i = 0; i < count; ++i) {
    Sym sym(symbols + i * sym_size);
    unsigned int type = sym.get_st_info() & 0xf;
    if (type == elf::STT_FILE) {
      info->source_file = name_of(sym.get_st_name());
      continue;
    }
    unsigned int st_shndx = sym.get_st_shndx();
    // Absolute, common and other reserved indexes name no section and cannot enclose an offset.
    if (st_shndx >= elf::SHN_LORESERVE && st_shndx != elf::SHN_XINDEX) continue;
    if (st_shndx == elf::SHN_XINDEX) st_shndx = extended_section_index(static_cast<unsigned>(i));
    uint64_t value = sym.get_st_value();
    // The range is half open: value 0x40 and size 0x10 cover 0x40 to 0x4f, and a size of 0 covers
    // nothing. Testing offset < value first keeps the unsigned subtraction from wrapping.
    if (st_shndx != shndx || offset < value || offset - value >= sym.get_st_size()) continue;
    info->enclosing_symbol_type = type;
    info->enclosing_symbol_name = name_of(sym.get_st_name());
    // Without options the name stays as the table has it. cplus_demangle gives null for a name it
    // cannot demangle; otherwise the text is the caller's to free once it has been copied.
    if (link_params->options_valid() && link_params->options().demangling_on()) {
      if (char* demangled = cplus_demangle(info->enclosing_symbol_name.c_str(), 3)) {
        info->enclosing_symbol_name = demangled;
        std::free(demangled);
      }
    }
    return true;
  }
  return false;
}

// A symbol gets one PLT offset. A second call for it stops the link, even with the same offset.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::set_local_plt_offset(unsigned int symndx, unsigned int plt_offset) {
  if (!local_plt_offsets_.emplace(symndx, plt_offset).second) internal_unreachable();
}

// Asking for a symbol that was given no offset is a caller's mistake, not a way to find out
// whether it has one.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::local_plt_offset(unsigned int symndx) const {
  auto found = local_plt_offsets_.find(symndx);
  if (found == local_plt_offsets_.end()) internal_unreachable();
  return found->second;
}

// Symbol, GOT type and addend form the key together, so the same symbol with another addend is
// another entry. The entry has to exist already.
unsigned int Relobj::local_got_offset(unsigned int symndx, unsigned int got_type, uint64_t addend) const {
  auto found = local_got_offsets_.find(Local_got_key{symndx, got_type, addend});
  if (found == local_got_offsets_.end()) internal_unreachable();
  return found->second;
}

namespace {

// The merge member's own place inside the output section: the maps count
// from the member's first byte, their readers from the section's.
int64_t merge_member_place(const Merged_range_list* list) {
  const Output_section_data* owner = list->owner();
  const Output_section* os = owner != nullptr ? owner->output_section() : nullptr;
  // Until both addresses are set the place counts as 0, and offsets then stay relative to the
  // member. Later a member at 0x5040 in a section at 0x5000 adds 0x40.
  if (os == nullptr || !owner->address_is_set() || !os->address_is_set()) return 0;
  return static_cast<int64_t>(owner->address() - os->address());
}

// Null covers both an object without any merge map and a section the map holds no list for.
const Merged_range_list* merge_list_of(const Relobj* object, unsigned int shndx) {
  const Merged_offset_map* map = object->merged_offset_map();
  return map != nullptr ? map->get_input_merge_map(shndx) : nullptr;
}

}  // namespace

bool lookup_merged_offset(const Relobj* object, unsigned int shndx, uint64_t input_offset, int64_t* output_offset) {
  const Merged_range_list* list = merge_list_of(object, shndx);
  if (list == nullptr || !list->get_output_offset(static_cast<int64_t>(input_offset), output_offset)) return false;
  // -1 is a marker and not an offset, so it has to pass through unmoved: with a member place of
  // 0x40 added it would read as the ordinary offset 0x3f.
  if (*output_offset != -1) *output_offset += merge_member_place(list);
  return true;
}

// Unlike lookup_merged_offset, this needs the section to have a merge list and stops the link
// without one. The member's place goes into the start address, so the two give matching results.
void fill_input_to_output_map(const Relobj* object, unsigned int shndx, uint64_t output_start,
                              std::unordered_map<uint64_t, uint64_t>* map) {
  const Merged_offset_map* merged = object->merged_offset_map();
  const Merged_range_list* list = merge_list_of(object, shndx);
  if (merged == nullptr || list == nullptr) internal_unreachable();
  merged->initialize_input_to_output_map(shndx, output_start + static_cast<uint64_t>(merge_member_place(list)), map);
}

// The template bodies are in this file alone, so a member used from elsewhere has to be named here
// to exist for the four class and byte order pairs. A changed signature has to be changed here as
// well.
#define QUARRY_INSTANTIATE(size, big_endian)                                                                           \
  template bool Sized_relobj_file<size, big_endian>::map_local_symbols(const unsigned char**, const char**,            \
                                                                       uint64_t*);                                     \
  template std::vector<Sized_relobj_file<size, big_endian>::Local_decision>                                            \
  Sized_relobj_file<size, big_endian>::decide_local_symbols();                                                         \
  template std::vector<Sized_relobj_file<size, big_endian>::Local_decision>                                            \
  Sized_relobj_file<size, big_endian>::decide_mapped_local_symbols(bool, const unsigned char*, const char*, uint64_t); \
  template void Sized_relobj_file<size, big_endian>::do_map_local_symbols(Local_symbol_names*);                        \
  template void Sized_relobj_file<size, big_endian>::do_list_local_names(Local_symbol_names*);                         \
  template void Sized_relobj_file<size, big_endian>::drop_locals_of_dropped_sections();                                \
  template void Sized_relobj_file<size, big_endian>::do_count_local_symbols(Strtab_pool<char>*, Strtab_pool<char>*);   \
  template void Sized_relobj_file<size, big_endian>::do_settle_local_values(Local_settling*, Global_symbol_table*);    \
  template unsigned int Sized_relobj_file<size, big_endian>::do_number_local_symbols(unsigned int, off_t);             \
  template unsigned int Sized_relobj_file<size, big_endian>::symtab_index(unsigned int) const;                         \
  template unsigned int Sized_relobj_file<size, big_endian>::dynsym_index(unsigned int) const;                         \
  template void Sized_relobj_file<size, big_endian>::set_needs_output_dynsym_entry(unsigned int);                      \
  template void Sized_relobj_file<size, big_endian>::set_must_have_output_symtab_entry(unsigned int);                  \
  template uint64_t Sized_relobj_file<size, big_endian>::do_local_symbol_value(unsigned int, uint64_t) const;          \
  template bool Sized_relobj_file<size, big_endian>::do_local_is_tls(unsigned int) const;                              \
  template unsigned int Sized_relobj_file<size, big_endian>::do_set_local_dynsym_indexes(unsigned int);                \
  template unsigned int Sized_relobj_file<size, big_endian>::do_set_local_dynsym_offset(off_t);                        \
  template void Sized_relobj_file<size, big_endian>::write_local_symbols(                                              \
      Output_image_file*, const Strtab_pool<char>*, const Strtab_pool<char>*, Output_symtab_xindex*,                   \
      Output_symtab_xindex*, off_t);                                                                                   \
  template bool Sized_relobj_file<size, big_endian>::symbol_location_info(unsigned int, uint64_t,                      \
                                                                          Symbol_location_info*);                      \
  template void Sized_relobj_file<size, big_endian>::set_local_plt_offset(unsigned int, unsigned int);                 \
  template unsigned int Sized_relobj_file<size, big_endian>::local_plt_offset(unsigned int) const;                     \
  template bool Sized_relobj_file<size, big_endian>::value_outside_merged_section(const Local_symbol_entry<size>&)     \
      const;
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
