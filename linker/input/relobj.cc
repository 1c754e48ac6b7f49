// Reading a relocatable object: its ELF header, section headers and names,
// symbol table (with extended section indexes), the hand-over of its global
// symbols to the symbol table and the archive member test. Every offset,
// size, count and index comes from the file and is checked before use.
#include "linker/input/relobj.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/section-names.h"
#include "linker/base/target.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/options/options.h"
#include "linker/output/eh-frame.h"
#include "linker/output/layout.h"
#include "linker/input/gc-icf.h"
#include "linker/input/sized-relobj.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// A string table whose last byte is not NUL ends, for every reader, at its
// last NUL: no name may run past the table.
uint64_t terminated_size(const char* names, uint64_t size) {
  while (size > 0 && names[size - 1] != '\0') --size;
  // For the five bytes "ab", NUL, "cd" the result is 3. A table without any NUL gives 0, so every
  // later check of a name offset against the size refuses it.
  return size;
}

}  // namespace

// Offsets are stored in the target's address width, with invalid_address as the mark for no fixed
// offset. Callers always see that mark as the 64-bit all-ones value, also for 32-bit targets.
template <int size, bool big_endian>
uint64_t Sized_relobj<size, big_endian>::do_output_section_offset(unsigned int shndx) const {
  if (shndx >= section_offsets_.size()) internal_unreachable();
  Address offset = section_offsets_[shndx];
  return offset == invalid_address ? ~uint64_t{0} : offset;
}

template <int size, bool big_endian>
bool Sized_relobj<size, big_endian>::do_output_offset_is_invalid(unsigned int shndx) const {
  if (shndx >= section_offsets_.size()) internal_unreachable();
  return section_offsets_[shndx] == invalid_address;
}

template <int size, bool big_endian>
void Sized_relobj<size, big_endian>::do_set_section_offset(unsigned int shndx, uint64_t offset) {
  if (shndx >= section_offsets_.size()) internal_unreachable();
  // A 32-bit target can hold only offsets below 2^32. The all-ones mark is let through, since the
  // next line turns it into invalid_address and does not truncate it.
  if (size == 32 && offset != ~uint64_t{0} && offset >= (uint64_t{1} << 32)) internal_unreachable();
  section_offsets_[shndx] = offset == ~uint64_t{0} ? invalid_address : static_cast<Address>(offset);
}

// The constructor keeps the file type and reports header sizes that differ from the class's own;
// reading then goes on with the compile-time sizes and never with those from the file. The section
// count is not set until complete_setup runs.
template <int size, bool big_endian>
Sized_relobj_file<size, big_endian>::Sized_relobj_file(const std::string& name, Input_file* input_file, off_t offset,
                                                       const unsigned char* ehdr)
    : Base(name, input_file, offset), section_table_(this, ehdr) {
  elf::Ehdr<size, big_endian> header(ehdr);
  e_type_ = header.get_e_type();
  constexpr int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  if (header.get_e_ehsize() != ehdr_size) this->error(_("bad e_ehsize (%d != %d)"), header.get_e_ehsize(), ehdr_size);
  if (header.get_e_shentsize() != shdr_size)
    this->error(_("bad e_shentsize (%d != %d)"), header.get_e_shentsize(), shdr_size);
}

template <int size, bool big_endian>
Sized_relobj_file<size, big_endian>::~Sized_relobj_file() {}

// Must run once after construction and before anything that asks for shnum(), because the count is
// published only at its end, after it has been compared with the file.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::complete_setup() {
  uint32_t shnum = section_table_.shnum();
  // A section-name index the count does not cover would send every name
  // lookup past the header table.
  uint32_t shstrndx = section_table_.shstrndx();
  if (shnum != 0 && shstrndx >= shnum && shstrndx != elf::SHN_XINDEX)
    this->error(_("bad shstrndx: %u >= %u"), shstrndx, shnum);
  // Back ends size per-section tables by the count before the headers are
  // read, and header 0 can claim four billion sections: a table the file
  // cannot hold ends the link here, as mapping it later would.
  uint64_t file_size = static_cast<uint64_t>(this->input_file()->file().filesize());
  // Section offsets count from the start of the object, which inside an archive is not the start
  // of the file, so the space available is what remains after that start.
  uint64_t base = static_cast<uint64_t>(this->offset());
  uint64_t available = file_size > base ? file_size - base : 0;
  uint64_t shoff = section_table_.shoff();
  // The count is widened before the multiplication: 0xffffffff headers of 64 bytes would not fit
  // in 32 bits and could wrap to a small size.
  uint64_t table_bytes = static_cast<uint64_t>(shnum) * shdr_size;
  // The subtraction is done only once shoff is known not to exceed available, so it cannot wrap.
  // With 1000 bytes available and the table at 900, two 64-byte headers need 128 bytes where 100
  // are left, and the view is asked for the impossible range on purpose.
  if (shnum != 0 && (shoff > available || table_bytes > available - shoff))
    this->view(static_cast<off_t>(shoff), static_cast<off_t>(table_bytes), true, true);
  this->set_shnum(shnum);
}

// Fills the headers and the section names of data. The headers stay null for an object without
// sections, and the names stay null if their index is out of range or their table is empty, so
// callers test the two separately.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::read_section_headers_and_names(Symbol_read_data* data) {
  uint32_t shnum = this->shnum();
  if (shnum == 0) return;
  data->section_headers =
      this->lasting_view(section_table_.shoff(), static_cast<off_t>(shnum) * shdr_size, false, true);
  uint32_t shstrndx = section_table_.shstrndx();
  // complete_setup deals with a bad index; here it only must not be used to pick a header outside
  // the table.
  if (shstrndx >= shnum) return;
  Shdr names(header_bytes(data->section_headers->data(), shstrndx));
  if (names.get_sh_type() != elf::SHT_STRTAB)
    this->error(_("section name section has wrong type: %u"), names.get_sh_type());
  uint64_t names_size = names.get_sh_size();
  if (names_size == 0) return;
  data->section_names = this->lasting_view(names.get_sh_offset(), names_size, false, false);
  // The trimmed size is what later name checks compare against, so any offset below it reaches a
  // NUL inside the table.
  data->section_names_size = terminated_size(reinterpret_cast<const char*>(data->section_names->data()), names_size);
}

// Walks the headers from the last to the first, leaving out header 0. An extended index section
// that follows its symbol table is thus met first and can be loaded as soon as the symbol table
// turns up; one that lies before it is left to do_initialize_xindex.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::locate_symbol_table(const unsigned char* section_headers) {
  symtab_shndx_ = 0;
  uint32_t shnum = this->shnum();
  unsigned int xindex_shndx = 0;
  unsigned int xindex_link = 0;
  for (uint32_t i = shnum; i-- > 1;) {
    Shdr shdr(header_bytes(section_headers, i));
    if (shdr.get_sh_type() == elf::SHT_SYMTAB_SHNDX) {
      xindex_shndx = i;
      xindex_link = adjust_section_index(shdr.get_sh_link());
    }
    if (shdr.get_sh_type() == elf::SHT_SYMTAB) {
      symtab_shndx_ = i;
      // An index section counts only if its link names this very symbol table; one that belongs to
      // another table is ignored.
      if (xindex_shndx > 0 && xindex_link == i) {
        // The empty table has to be attached first, because read_symtab_xindex fetches it through
        // xindex() and fills it there.
        this->set_xindex(new Xindex_table(section_table_.large_index_offset()));
        read_symtab_xindex(xindex_shndx, section_headers);
      }
      break;
    }
  }
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::read_symtab_xindex(unsigned int xindex_shndx,
                                                             const unsigned char* section_headers) {
  Xindex_table* table = this->xindex();
  // Entries are appended, so a second load would shift every index; the table must exist and be
  // empty.
  if (table == nullptr || !table->empty()) internal_unreachable();
  const unsigned char* contents;
  uint64_t length;
  // With the headers at hand the section is found through them. The lazy path passes null and goes
  // through do_section_contents instead.
  if (section_headers != nullptr) {
    Shdr shdr(header_bytes(section_headers, xindex_shndx));
    length = shdr.get_sh_size();
    contents = length == 0 ? nullptr : this->view(shdr.get_sh_offset(), length, false, false);
  } else {
    contents = this->do_section_contents(xindex_shndx, &length, false);
  }
  // A length that is not a multiple of four loses its tail: 10 bytes give two entries.
  size_t count = length / 4;
  table->reserve(count);
  // Entry i belongs to symbol i, so the order in which they are pushed is what makes later lookups
  // right.
  for (size_t i = 0; i < count; ++i) table->push(elf::read_value<big_endian, uint32_t>(contents + 4 * i));
}

// Fills the extended index table on demand by looking for the index section linked to the given
// symbol table. If none is found, the error is reported and the table stays empty.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::initialize_symtab_xindex(unsigned int symtab_shndx) {
  Xindex_table* table = this->xindex();
  if (!table->empty()) return;
  if (symtab_shndx == 0) internal_unreachable();
  for (uint32_t i = this->shnum(); i-- > 1;) {
    if (section_table_.section_type(i) == elf::SHT_SYMTAB_SHNDX &&
        adjust_section_index(section_table_.section_link(i)) == symtab_shndx) {
      read_symtab_xindex(i, nullptr);
      return;
    }
  }
  this->error(_("missing SHT_SYMTAB_SHNDX section"));
}

// Makes the table when it is first needed, for an object whose index section was not loaded along
// with the headers. The symbol table must have been looked for already, and index 0, meaning there
// is none, is refused further down.
template <int size, bool big_endian>
Xindex_table* Sized_relobj_file<size, big_endian>::do_initialize_xindex() {
  if (symtab_shndx_ == not_found) internal_unreachable();
  Xindex_table* table = new Xindex_table(section_table_.large_index_offset());
  this->set_xindex(table);
  initialize_symtab_xindex(symtab_shndx_);
  return table;
}

template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::extended_section_index(unsigned int symndx) {
  return this->checked_extended_index(symndx);
}

// Notes the exception frame and compressed sections on the object. The result says whether the
// local symbols must be read as well as the global ones, which do_read_symbols uses to choose its
// range.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::scan_special_sections(Symbol_read_data* data) {
  const unsigned char* headers = data->section_headers ? data->section_headers->data() : nullptr;
  const char* names = data->section_names ? reinterpret_cast<const char*>(data->section_names->data()) : nullptr;
  uint64_t names_size = data->section_names_size;
  uint32_t shnum = this->shnum();
  if (headers == nullptr) return false;
  has_eh_frame_ = has_usable_eh_frame<size, big_endian>(headers, shnum, names, names_size);
  this->set_compressed_sections(
      build_compressed_section_table<size, big_endian>(headers, shnum, names, names_size, this, true));
  // Exception frame data can refer to local symbols through its relocations, so the whole symbol
  // table is wanted.
  if (has_eh_frame_) return true;
  const General_options& options = link_params->options();
  if (options.relocatable() || !options.gdb_index() || names == nullptr) return false;
  // The search takes in the word's closing NUL, so it matches only at the end of a name:
  // "debug_info" is found in ".debug_info" and ".zdebug_info" but not in ".debug_info.dwo".
  auto contains = [&](const char* word) { return memmem(names, names_size, word, strlen(word) + 1) != nullptr; };
  return contains("debug_info") || contains("debug_types");
}

// Reads what later steps need, in a fixed order: headers and names, the place of the symbol table,
// the special sections, then the symbols and the answers worked out from them. On bad input it
// reports and returns early, leaving data->symbols null, which the later steps take as no symbols.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_read_symbols(Symbol_read_data* data) {
  read_section_headers_and_names(data);
  if (data->section_headers == nullptr) {
    symtab_shndx_ = 0;
    data->clear_symbols();
    return;
  }
  const unsigned char* headers = data->section_headers->data();
  locate_symbol_table(headers);
  bool need_locals = scan_special_sections(data);
  // Cleared before the first return that follows, so an object without a usable symbol table hands
  // on no symbols.
  data->clear_symbols();
  shape_output_names(data);
  // What the layout makes first for every section; the object keeps them
  // for the rest of the link, so nothing more is held.
  data->output_sections.assign(this->shnum(), nullptr);
  if constexpr (size == 32)
    data->section_offsets_32.assign(this->shnum(), 0);
  else
    data->section_offsets_64.assign(this->shnum(), 0);
  if (symtab_shndx_ == 0) return;

  Shdr symtab(header_bytes(headers, symtab_shndx_));
  if (symtab.get_sh_type() != elf::SHT_SYMTAB) internal_unreachable();
  uint64_t symtab_size = symtab.get_sh_size();
  uint64_t symbol_count = symtab_size / sym_size;
  // The info field is one more than the index of the last local symbol, so it equals the number of
  // locals, the null symbol included, and the globals start at that index.
  uint32_t locals = symtab.get_sh_info();
  // sh_info is untrusted: a local count beyond the table would make the
  // global part start outside it.
  if (locals > symbol_count) {
    this->error(_("symbol table has %u local symbols but only %llu symbols"), locals,
                static_cast<unsigned long long>(symbol_count));
    // Index 0 means no symbol table, so whoever asks later does not go back to the rejected one.
    symtab_shndx_ = 0;
    return;
  }
  // The table sizes the local entries made below: it must lie in the file.
  if (this->has_input_file()) {
    int64_t file_size = this->input_file()->file().filesize();
    int64_t start = this->offset();
    // Room is counted from the object's start to the end of the file; for an archive member this
    // is the end of the archive, not of the member.
    uint64_t room = start < 0 || start > file_size ? 0 : static_cast<uint64_t>(file_size - start);
    // The offset is compared first, so that room minus the offset cannot wrap, and no sum is
    // formed that could overflow.
    if (symtab.get_sh_offset() > room || symtab_size > room - symtab.get_sh_offset()) {
      this->error(_("symbol table lies outside the file"));
      symtab_shndx_ = 0;
      return;
    }
  }
  local_symbol_count_ = locals;
  local_values_.resize(locals);

  uint64_t local_bytes = static_cast<uint64_t>(locals) * sym_size;
  // With 10 symbols of 24 bytes, 4 of them local, the table has 240 bytes. If the locals are not
  // needed, only the last 144 are read.
  uint64_t read_size = need_locals ? symtab_size : symtab_size - local_bytes;
  // Nothing but locals, and nobody needs them: the counts are kept and symbols stays null.
  if (read_size == 0) return;

  unsigned int strtab_shndx = adjust_section_index(symtab.get_sh_link());
  if (strtab_shndx >= this->shnum()) {
    this->error(_("invalid symbol table name index: %u"), strtab_shndx);
    return;
  }
  Shdr strtab(header_bytes(headers, strtab_shndx));
  if (strtab.get_sh_type() != elf::SHT_STRTAB) {
    this->error(_("symbol table name section has wrong type: %u"), strtab.get_sh_type());
    return;
  }
  // In the same example the read starts 96 bytes into the table when the locals are left out, and
  // at its beginning when they are wanted.
  off_t start = symtab.get_sh_offset() + (need_locals ? 0 : local_bytes);
  data->symbols = this->lasting_view(start, read_size, false, false);
  data->symbols_size = read_size;
  // Marks where the globals begin inside the bytes just read, 96 or 0 in the example, so that
  // later code can find them without knowing which range was chosen.
  data->external_symbols_offset = need_locals ? local_bytes : 0;
  uint64_t names_size = strtab.get_sh_size();
  if (names_size != 0) {
    data->symbol_names = this->lasting_view(strtab.get_sh_offset(), names_size, false, true);
    // The symbol table keeps the names where they lie.
    data->symbol_names->pin();
    data->symbol_names_size = terminated_size(reinterpret_cast<const char*>(data->symbol_names->data()), names_size);
  }
  // From here on the symbols, the names and their trimmed size are all in place, which these
  // helpers need.
  shape_symbol_names(data, sym_size, big_endian, true);
  shape_group_signatures(data);
  if (has_eh_frame_) read_eh_frames_ahead(data);
}

// Parses the exception frame sections now and stores the results on the object for the layout. It
// first gathers the candidates, then pairs them with their relocation sections, then reads them; a
// section that does not qualify is passed over without a message.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::read_eh_frames_ahead(Symbol_read_data* data) {
  const General_options& options = link_params->options();
  if (options.relocatable() || link_params->is_incremental() || data->symbols == nullptr ||
      data->section_names == nullptr)
    return;
  const unsigned char* headers = data->section_headers->data();
  const char* names = reinterpret_cast<const char*>(data->section_names->data());
  const uint32_t shnum = this->shnum();
  struct Candidate {
    uint32_t shndx;
    uint32_t reloc_shndx;
    uint32_t reloc_type;
  };
  std::vector<Candidate> candidates;
  // The name offset is tested before the name is compared, and the section's bytes must lie in the
  // file.
  for (uint32_t i = 1; i < shnum; ++i) {
    Shdr shdr(header_bytes(headers, i));
    const uint32_t type = shdr.get_sh_type();
    if ((type != elf::SHT_PROGBITS && type != 0x70000001u) || (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0 ||
        shdr.get_sh_name() >= data->section_names_size || !same_section_name(names + shdr.get_sh_name(), ".eh_frame") ||
        !section_in_file(this, shdr.get_sh_offset(), shdr.get_sh_size()))
      continue;
    // A relocation index of 0 means none has been found yet; header 0 can never be a relocation
    // section, so the value is free for this.
    candidates.push_back({i, 0, 0});
  }
  if (candidates.empty()) return;
  // Each one's relocation section as the layout finds it, in one pass over
  // the headers (the candidates are in index order): a second one makes the
  // pair unreadable.
  for (uint32_t r = 1; r < shnum; ++r) {
    Shdr rel(header_bytes(headers, r));
    const uint32_t rel_type = rel.get_sh_type();
    if (rel_type != elf::SHT_REL && rel_type != elf::SHT_RELA) continue;
    // The info field of a relocation section names the section that its entries apply to.
    const unsigned int target = adjust_section_index(rel.get_sh_info());
    // The binary search needs the candidates in rising order of index, which the loop above
    // ensures by going through the headers forwards.
    auto it = std::lower_bound(candidates.begin(), candidates.end(), target,
                               [](const Candidate& c, unsigned int t) { return c.shndx < t; });
    if (it == candidates.end() || it->shndx != target) continue;
    if (it->reloc_shndx != 0) {
      // All ones marks a section with more than one relocation section. A third one finds a
      // nonzero value and leaves the mark in place.
      it->reloc_shndx = ~0u;
    } else {
      it->reloc_shndx = r;
      it->reloc_type = rel_type;
    }
  }
  std::unique_ptr<Eh_input_reads> reads;
  for (const Candidate& candidate : candidates) {
    const uint32_t i = candidate.shndx;
    const unsigned int reloc_shndx = candidate.reloc_shndx;
    const unsigned int reloc_type = candidate.reloc_type;
    // Neither 0 nor the all-ones mark is the index of a header to look up, so only a real index is
    // checked against the file; the mark itself is passed on to the reader.
    if (reloc_shndx != 0 && reloc_shndx != ~0u) {
      Shdr rel(header_bytes(headers, reloc_shndx));
      if (!section_in_file(this, rel.get_sh_offset(), rel.get_sh_size())) continue;
    }
    if (reads == nullptr) reads = std::make_unique<Eh_input_reads>();
    reads->add(
        i, read_eh_frame_ahead<size, big_endian>({this, data->symbols->data(), data->symbols_size,
                                                  data->symbol_names != nullptr ? data->symbol_names->data() : nullptr,
                                                  data->symbol_names_size, i, reloc_shndx, reloc_type}));
  }
  // The object takes over ownership. If every candidate was passed over, nothing was allocated and
  // nothing is set.
  if (reads != nullptr) this->set_eh_frame_reads(reads.release());
}

// Works out, for each input section, the output section name it maps to, with its length, hash and
// placement answers. This depends on the target and the options, so it is left undone while no
// target is set and for relocatable output.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::shape_output_names(Symbol_read_data* data) {
  if (data->section_headers == nullptr || data->section_names == nullptr) return;
  if (!link_params->target_valid() || link_params->options().relocatable()) return;
  const unsigned char* headers = data->section_headers->data();
  const char* names = reinterpret_cast<const char*>(data->section_names->data());
  const uint32_t shnum = this->shnum();
  const char* attributes = link_params->target().attributes_section();
  // Every entry starts with a null name, and the sections skipped below keep it, so a null name
  // means that no mapping was worked out for that index.
  data->output_names.assign(shnum, Section_output_name{nullptr, 0, false, false, false, 0});
  for (uint32_t i = 1; i < shnum; ++i) {
    // A name offset past the trimmed table leaves the entry as it was made, because even the
    // prefix tests below would read outside the table.
    Shdr shdr(header_bytes(headers, i));
    if (shdr.get_sh_name() >= data->section_names_size) continue;
    const char* name = names + shdr.get_sh_name();
    Section_output_name& shape = data->output_names[i];
    // Every name the layout of an object looks out for starts so.
    shape.ordinary_name = !section_name_starts_with(name, ".gnu.") && !section_name_starts_with(name, ".note") &&
                          !section_name_starts_with(name, ".eh_frame") &&
                          (attributes == nullptr || !same_section_name(name, attributes));
    const uint32_t type = shdr.get_sh_type();
    // Never placed as sections of their own.
    if (type == elf::SHT_REL || type == elf::SHT_RELA || type == elf::SHT_GROUP || type == elf::SHT_SYMTAB) continue;
    if (section_name_starts_with(name, ".zdebug")) continue;
    const char* mapped = Output_layout::input_output_section_name(this, name);
    const size_t length = strlen(mapped);
    // The length is kept in 32 bits, so a name that would not fit is left without a mapping and is
    // not cut short.
    if (length >= UINT32_MAX) continue;
    shape.name = mapped;
    shape.length = static_cast<uint32_t>(length);
    shape.included = Output_layout::include_section<size, big_endian>(this, name, header_bytes(headers, i));
    shape.sorted_name = Output_layout::is_sorted_input_name(name);
    // The hash comes from the string pool's own function, so it agrees with what the pool would
    // compute for the same characters.
    shape.hash = Strtab_pool<char>::string_hash(mapped, length);
  }
}

// Records the signature name, its length and its hash for each group tied to this symbol table.
// Anything out of range is skipped without a message, so a group may have no record here.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::shape_group_signatures(Symbol_read_data* data) {
  // The signature symbol's name is read from the names kept for the
  // symbols: only a group that names the table read shares them.
  if (data->symbol_names == nullptr || data->section_headers == nullptr) return;
  const unsigned char* headers = data->section_headers->data();
  const uint32_t shnum = this->shnum();
  const char* symbol_names = reinterpret_cast<const char*>(data->symbol_names->data());
  const char* section_names =
      data->section_names ? reinterpret_cast<const char*>(data->section_names->data()) : nullptr;
  Shdr symtab(header_bytes(headers, symtab_shndx_));
  const uint64_t symbol_count = symtab.get_sh_size() / sym_size;
  for (uint32_t i = 1; i < shnum; ++i) {
    Shdr group(header_bytes(headers, i));
    if (group.get_sh_type() != elf::SHT_GROUP) continue;
    if (adjust_section_index(group.get_sh_link()) != symtab_shndx_) continue;
    // The group's info field is the index of its signature symbol. The entry is fetched from the
    // file and not from data->symbols, which may hold the globals only while the signature may be
    // a local.
    const unsigned int symndx = group.get_sh_info();
    if (symndx >= symbol_count) continue;
    // Inside the table, which was checked against the file.
    Sym sym(this->view(symtab.get_sh_offset() + static_cast<uint64_t>(symndx) * sym_size, sym_size, false, false));
    const uint32_t st_name = sym.get_st_name();
    if (st_name >= data->symbol_names_size) continue;
    const char* name = symbol_names + st_name;
    size_t length = strlen(name);
    // The low four bits of st_info are the symbol's type. A section symbol usually has no name of
    // its own, so the signature is then the name of the section it stands for.
    if (length == 0 && (sym.get_st_info() & 0xf) == elf::STT_SECTION) {
      const unsigned int shndx = sym.get_st_shndx();
      // Values from SHN_LORESERVE up are special meanings and not places in the header table.
      if (shndx >= elf::SHN_LORESERVE || shndx >= shnum) continue;
      Shdr target(header_bytes(headers, shndx));
      if (section_names != nullptr && target.get_sh_name() < data->section_names_size) {
        name = section_names + target.get_sh_name();
        length = strlen(name);
      }
    }
    if (length >= UINT32_MAX) continue;
    const std::string_view signature(name, length);
    data->group_signatures.push_back(
        Group_signature_shape{i, static_cast<uint32_t>(length), name, Output_layout::comdat_signature_hash(signature)});
    shape_group_members(data, group);
  }
}

// The lengths of the names of a group's members, off the ordered layout
// (a kept group records its members by name, a dropped one looks its own
// up in the kept one's). Only a group whose words lie in the file is read;
// every member index and name offset the layout checks is checked here too.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::shape_group_members(Symbol_read_data* data, const Shdr& group) {
  // The group is an array of 4-byte words, flags first and then the members. A size of 12 gives
  // three words and so two members; fewer than two words means there are none.
  const uint64_t count = group.get_sh_size() / 4;
  if (count < 2 || data->section_names == nullptr || !section_in_file(this, group.get_sh_offset(), count * 4)) return;
  const unsigned char* words = this->view(group.get_sh_offset(), count * 4, false, false);
  const unsigned char* headers = data->section_headers->data();
  const char* names = reinterpret_cast<const char*>(data->section_names->data());
  const uint32_t shnum = this->shnum();
  std::vector<uint16_t>& lengths = data->member_name_lengths;
  // The array covers all sections and is shared by all groups of the object, so it is made by the
  // first one and later ones only add to it.
  if (lengths.empty()) lengths.assign(shnum, Symbol_read_data::no_member_length);
  for (uint64_t w = 1; w < count; ++w) {
    const unsigned int member = adjust_section_index(elf::read_value<big_endian, uint32_t>(words + 4 * w));
    if (member >= shnum) continue;
    const uint32_t sh_name = Shdr(header_bytes(headers, member)).get_sh_name();
    if (sh_name >= data->section_names_size) continue;
    // The scan stops at the value that marks an unknown length. A name that long keeps the mark,
    // and every shorter length fits in the 16 bits it is stored in.
    const size_t n = strnlen(names + sh_name, Symbol_read_data::no_member_length);
    if (n < Symbol_read_data::no_member_length) lengths[member] = static_cast<uint16_t>(n);
  }
}

// Passes the global symbols to the symbol table, which fills symbols_ with one entry for each, and
// then drops the data that was read. Without symbols there is nothing to do, and names without
// symbols would mean that reading went wrong.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                                                         Output_layout*) {
  if (data->symbols == nullptr) {
    if (data->symbol_names != nullptr) internal_unreachable();
    return;
  }
  uint64_t bytes = data->symbols_size - data->external_symbols_offset;
  // Tested before the symbol table is touched, so a partial last entry leaves nothing half added.
  if (bytes % sym_size != 0) {
    this->error(_("size of symbols is not multiple of symbol size"));
    return;
  }
  size_t count = bytes / sym_size;
  symbols_.resize(count);
  const char* names = data->symbol_names ? reinterpret_cast<const char*>(data->symbol_names->data()) : "";
  // The prepared name shapes are matched to symbols by position, so they are used only if there is
  // exactly one for each global.
  const Symbol_name_shape* shapes =
      data->global_name_shapes.size() == count ? data->global_name_shapes.data() : nullptr;
  // The exchange leaves null behind in data, so the storage has a single owner when data is
  // cleared below.
  symtab->adopt_symbol_storage(std::exchange(data->symbol_storage, nullptr), data->symbol_storage_bytes);
  // The globals are passed from where they begin, and the local count goes along because it is the
  // table index of the first of them.
  symtab->template add_from_relobj<size, big_endian>(this, data->symbols->data() + data->external_symbols_offset, count,
                                                     local_symbol_count_, names, data->symbol_names_size, shapes,
                                                     &symbols_, &defined_count_);
  data->clear_symbols();
}

// Decides whether an archive member is needed by offering each symbol it defines to the library's
// test, stopping at the first that asks for it. When no symbol does, the answer stays unknown and
// is not a refusal.
template <int size, bool big_endian>
Member_answer Sized_relobj_file<size, big_endian>::do_should_include_member(Global_symbol_table* symtab,
                                                                            Output_layout* layout,
                                                                            Symbol_read_data* data, std::string* why) {
  if (data->symbols == nullptr) return MEMBER_UNKNOWN;
  const unsigned char* p = data->symbols->data() + data->external_symbols_offset;
  size_t count = (data->symbols_size - data->external_symbols_offset) / sym_size;
  const char* names = data->symbol_names ? reinterpret_cast<const char*>(data->symbol_names->data()) : nullptr;
  std::string scratch;
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    Sym sym(p);
    // An undefined symbol is a demand of the member itself and cannot satisfy anybody else's.
    if (sym.get_st_shndx() == elf::SHN_UNDEF) continue;
    if (names == nullptr || sym.get_st_name() >= data->symbol_names_size) continue;
    Global_symbol* symbol = nullptr;
    if (Library_base::should_include_member(symtab, layout, names + sym.get_st_name(), &symbol, why, &scratch) ==
        MEMBER_INCLUDE)
      return MEMBER_INCLUDE;
  }
  return MEMBER_UNKNOWN;
}

// Shows the visitor the same symbols that the member test looks at: globals that are defined and
// whose name lies inside the name table.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_for_all_global_symbols(Symbol_read_data* data,
                                                                    Symbol_visitor_base* visitor) {
  if (data->symbols == nullptr || data->symbol_names == nullptr) return;
  const unsigned char* p = data->symbols->data() + data->external_symbols_offset;
  size_t count = (data->symbols_size - data->external_symbols_offset) / sym_size;
  const char* names = reinterpret_cast<const char*>(data->symbol_names->data());
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    Sym sym(p);
    if (sym.get_st_shndx() != elf::SHN_UNDEF && sym.get_st_name() < data->symbol_names_size)
      visitor->visit(names + sym.get_st_name());
  }
}

// The bytes belong to the file view and are not copied, so callers must neither free nor change
// them.
template <int size, bool big_endian>
const unsigned char* Sized_relobj_file<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* length,
                                                                              bool cache) {
  auto [offset, bytes] = section_table_.section_contents(shndx);
  *length = bytes;
  // SHT_NOBITS has a size but no bytes in the file.
  if (bytes == 0 || (shndx < this->shnum() && section_table_.section_type(shndx) == elf::SHT_NOBITS)) {
    // An empty section gives a pointer to a static byte and not null, so callers may form pointers
    // from it as long as they respect the length.
    static const unsigned char empty[1] = {0};
    // A NOBITS section of, say, 64 bytes is reported with length 0, because those bytes exist only
    // in memory at run time.
    if (bytes != 0) *length = 0;
    return empty;
  }
  // Every reader of section bytes, the mergers of 16- and 32-bit strings
  // among them, loads through memcpy: the bytes are served where they lie
  // in the mapping (inside an archive, at any even offset), with no copy.
  return this->view(offset, bytes, false, cache);
}

// Reads the field from the section header on each call. The index is checked first because the
// header's offset is computed from it.
template <int size, bool big_endian>
uint64_t Sized_relobj_file<size, big_endian>::do_section_entsize(unsigned int shndx) {
  if (shndx >= this->shnum()) {
    this->error(_("section_entsize: bad shndx %u >= %u"), shndx, this->shnum());
    return 0;
  }
  elf::Shdr<size, big_endian> shdr(this->view(section_table_.section_header_offset(shndx), shdr_size, false, true));
  return shdr.get_sh_entsize();
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined,
                                                                      size_t* used) const {
  *defined = defined_count_;
  size_t count = 0;
  // A symbol counts as used only if the definition finally chosen is still this object's; one
  // overridden by another file drops out. Entries that were never filled are null and are skipped.
  for (Global_symbol* symbol : symbols_)
    if (symbol != nullptr && symbol->source() == source_object && symbol->object() == this && symbol->is_defined())
      ++count;
  *used = count;
}

// Looks a symbol up by its index in the whole table, locals included, and returns its section
// index. When is_ordinary comes back false, the result is a special value and must not be used as
// an index.
template <int size, bool big_endian>
unsigned int Sized_relobj_file<size, big_endian>::symbol_section_and_value(unsigned int symndx, Address* value,
                                                                           bool* is_ordinary) {
  uint64_t length;
  const unsigned char* symbols = do_section_contents(symtab_shndx_, &length, false);
  if (symndx >= length / sym_size) internal_unreachable();
  Sym sym(symbols + static_cast<size_t>(symndx) * sym_size);
  *value = sym.get_st_value();
  unsigned int shndx = sym.get_st_shndx();
  *is_ordinary = true;
  // The escape value 0xffff is itself inside the reserved range, so it has to be tested first. It
  // leads to the extended table and stays ordinary, whereas 0xfff1, an absolute symbol, is
  // returned as it is with is_ordinary false.
  if (shndx == elf::SHN_XINDEX)
    shndx = extended_section_index(symndx);
  else if (shndx >= elf::SHN_LORESERVE)
    *is_ordinary = false;
  return shndx;
}

// Reads the headers, names and symbols again for sections whose placement was put off. It takes
// the whole table, locals included, whatever range was read the first time.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::read_symbols_for_deferred_layout(Symbol_read_data* data) {
  read_section_headers_and_names(data);
  if (data->section_headers == nullptr || symtab_shndx_ == 0 || symtab_shndx_ == not_found) return;
  // The table and its names were checked against the file when the object
  // was first read.
  Shdr symtab(header_bytes(data->section_headers->data(), symtab_shndx_));
  data->symbols = this->lasting_view(symtab.get_sh_offset(), symtab.get_sh_size(), false, false);
  data->symbols_size = symtab.get_sh_size();
  unsigned int strtab_shndx = adjust_section_index(symtab.get_sh_link());
  // With a bad link the symbols stay set but the names stay null, so the caller has to allow for
  // symbols without names.
  if (strtab_shndx >= this->shnum()) return;
  Shdr strtab(header_bytes(data->section_headers->data(), strtab_shndx));
  if (strtab.get_sh_type() != elf::SHT_STRTAB || strtab.get_sh_size() == 0) return;
  data->symbol_names = this->lasting_view(strtab.get_sh_offset(), strtab.get_sh_size(), false, true);
  data->symbol_names_size =
      terminated_size(reinterpret_cast<const char*>(data->symbol_names->data()), strtab.get_sh_size());
}

// Places the sections that were put off, in two passes: ordinary and exception frame sections
// first, then relocation sections, which need to know where the sections they apply to have gone.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_layout_deferred_sections(Output_layout* layout) {
  const bool relocatable = link_params->options().relocatable();
  for (const Deferred_section& d : deferred_sections_) {
    const unsigned char* p = d.header.data();
    if (!relocatable && d.name == ".eh_frame" && has_eh_frame_) {
      // The symbols are read again only for an exception frame section, and they are released at
      // the end of this turn of the loop.
      Symbol_read_data symbols;
      read_symbols_for_deferred_layout(&symbols);
      place_eh_frame(layout, symbols.symbols ? symbols.symbols->data() : nullptr, symbols.symbols_size,
                     symbols.symbol_names ? symbols.symbol_names->data() : nullptr, symbols.symbol_names_size, d.shndx,
                     p, d.reloc_shndx, d.reloc_type);
      continue;
    }
    place_section(layout, d.shndx, d.name.c_str(), p, d.reloc_shndx, d.reloc_type);
  }
  // Emptied once placed, so a second call would not place the same sections twice.
  deferred_sections_.clear();
  for (const Deferred_section& d : deferred_reloc_sections_) {
    unsigned int data_shndx = adjust_section_index(Shdr(d.header.data()).get_sh_info());
    // The relocation section gets no fixed offset, and this is set before its target is looked up
    // so that it holds on both ways out.
    this->section_offsets_[d.shndx] = Base::invalid_address;
    Output_section* data_os = data_shndx < this->shnum() ? this->output_sections_[data_shndx] : nullptr;
    // The section these relocations apply to has no output section, so they have nothing to
    // describe and get none either.
    if (data_os == nullptr) {
      this->output_sections_[d.shndx] = nullptr;
      continue;
    }
    place_output_relocs(layout, d.shndx, d.header.data(), data_os);
  }
  deferred_reloc_sections_.clear();
}

// Usable only while the output views are published; asking earlier, or for an index outside them,
// is a mistake in the linker itself and not in the input, so it stops the program.
template <int size, bool big_endian>
unsigned char* Sized_relobj_file<size, big_endian>::do_get_output_view(unsigned int shndx, size_t* length) {
  if (published_views_ == nullptr || shndx >= published_views_->size()) internal_unreachable();
  const Section_output_view& view = (*published_views_)[shndx];
  *length = static_cast<size_t>(view.view_length);
  return view.view_bytes;
}

template <int size, bool big_endian>
Object* make_default_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                                const unsigned char* ehdr) {
  elf::Ehdr<size, big_endian> header(ehdr);
  int type = header.get_e_type();
  bool just_symbols = input_file != nullptr && input_file->just_symbols();
  // An executable is read as a relocatable object only if the user asked for nothing but its
  // symbols; otherwise it falls through to the message about the file type.
  if (type == elf::ET_REL || (type == elf::ET_EXEC && just_symbols)) {
    // Held until set up: a message deferred out of the setup frees it.
    auto object = std::make_unique<Sized_relobj_file<size, big_endian>>(name, input_file, offset, ehdr);
    object->complete_setup();
    // The caller receives ownership of the finished object, and null is returned only after a
    // message.
    return object.release();
  }
  if (type == elf::ET_DYN) return make_sized_dynobj<size, big_endian>(name, input_file, offset, ehdr);
  report_error(_("%s: unsupported ELF file type %d"), name.c_str(), type);
  return nullptr;
}

// The member functions are defined in this file and not in a header, so each size and byte order
// the linker supports has to be instantiated here for other files to link against.
#define QUARRY_INSTANTIATE(size, big_endian)                                                         \
  template class Sized_relobj<size, big_endian>;                                                     \
  template class Sized_relobj_file<size, big_endian>;                                                \
  template Object* make_default_elf_object<size, big_endian>(const std::string&, Input_file*, off_t, \
                                                             const unsigned char*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
