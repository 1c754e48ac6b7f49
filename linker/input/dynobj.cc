// Reading a shared object: its section headers, the dynamic symbol table
// with its string table and version sections, the dynamic section (soname
// and DT_NEEDED names), the map from version indexes to version names, and
// the hand-over of the dynamic symbols to the symbol table. Every offset,
// size, count, link and index comes from the file and is checked first; a
// bad one is an error about the object, which stays in the link.
#include "linker/input/dynobj.h"

#include <cstring>
#include <memory>
#include <utility>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/file-read.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// A string table whose last byte is not NUL ends, for every reader, at its
// last NUL: no name taken from it may run past the table.
uint64_t terminated_size(const char* names, uint64_t size) {
  while (size > 0 && names[size - 1] != '\0') --size;
  // The result includes the final NUL and is 0 if there is none. For the five bytes "ab\0cd" it is
  // 3: offsets 0 to 2 give terminated names, and offset 3, where "cd" starts, is refused by the
  // callers' range checks.
  return size;
}

// A section that was absent or refused has a null view, and that null is passed on as the text.
// Callers test for it or pair it with a size of 0.
const char* text_of(const File_view* view) {
  return view != nullptr ? reinterpret_cast<const char*>(view->data()) : nullptr;
}

// Version indexes are 16 bits wide, so no version map needs more entries
// than this, whatever counts the file claims.
constexpr size_t max_version_map_entries = 0x10000;

}  // namespace

// Wrong header sizes are reported but do not stop the construction: the structures are read with
// the sizes of the class, not those the header claims. The section count is set later, by
// complete_setup.
template <int size, bool big_endian>
Sized_dynobj<size, big_endian>::Sized_dynobj(const std::string& name, Input_file* input_file, off_t offset,
                                             const unsigned char* ehdr)
    : Dynobj(name, input_file, offset), section_table_(this, ehdr) {
  elf::Ehdr<size, big_endian> header(ehdr);
  constexpr int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  if (header.get_e_ehsize() != ehdr_size) this->error(_("bad e_ehsize (%d != %d)"), header.get_e_ehsize(), ehdr_size);
  if (header.get_e_shentsize() != shdr_size)
    this->error(_("bad e_shentsize (%d != %d)"), header.get_e_shentsize(), shdr_size);
}

template <int size, bool big_endian>
Sized_dynobj<size, big_endian>::~Sized_dynobj() {}

// The count stored here is the bound that the other methods check section indexes against, so it
// must be set before any symbols are read. make_sized_dynobj does this directly after
// construction.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::complete_setup() {
  this->set_shnum(section_table_.shnum());
}

// Tells whether a range, counted from the start of this object, fits in what the file has from
// there. The size is compared with what is left after start, so start + bytes is never formed and
// cannot wrap. In a 1000-byte file with the object at 200, 800 bytes are available: 100 bytes at
// 700 fit, 101 do not.
template <int size, bool big_endian>
bool Sized_dynobj<size, big_endian>::range_in_file(uint64_t start, uint64_t bytes) {
  uint64_t file_size = static_cast<uint64_t>(this->input_file()->file().filesize());
  uint64_t base = static_cast<uint64_t>(this->offset());
  uint64_t available = file_size > base ? file_size - base : 0;
  return start <= available && bytes <= available - start;
}

// The same check with an error that names the section. Callers put it before mapping anything the
// section headers point to, and carry on without that section if it returns false.
template <int size, bool big_endian>
bool Sized_dynobj<size, big_endian>::section_in_file(unsigned int shndx, uint64_t start, uint64_t bytes) {
  if (range_in_file(start, bytes)) return true;
  this->error(_("section %u lies outside the file (offset %llu, size %llu)"), shndx,
              static_cast<unsigned long long>(start), static_cast<unsigned long long>(bytes));
  return false;
}

// Returns false only when there are no usable section headers, and then nothing else can be read.
// Missing or bad section names still return true, since symbols and the dynamic section are found
// by type and not by name.
template <int size, bool big_endian>
bool Sized_dynobj<size, big_endian>::read_section_headers_and_names(Symbol_read_data* data) {
  uint32_t shnum = this->shnum();
  if (shnum == 0) return false;
  // The header table is checked here rather than left to the mapping, which
  // would end the link: a damaged shared object is an error of its own.
  uint64_t table_bytes = static_cast<uint64_t>(shnum) * shdr_size;
  uint64_t shoff = section_table_.shoff();
  if (!range_in_file(shoff, table_bytes)) {
    this->error(_("section headers (offset %llu, %u entries) lie outside the file"),
                static_cast<unsigned long long>(shoff), shnum);
    return false;
  }
  // The view outlives this call because data carries it to do_layout, which walks the headers once
  // more and deletes it.
  data->section_headers = this->lasting_view(shoff, table_bytes, true, true);
  uint32_t shstrndx = section_table_.shstrndx();
  // An index outside the table leaves section_names null and the headers usable. do_layout reports
  // the missing names when it needs them.
  if (shstrndx >= shnum) return true;
  Shdr names(header_bytes(data->section_headers->data(), shstrndx));
  // The wrong type is only reported. The contents are still taken as names, because the checks on
  // size and terminator below bound them whatever the type says.
  if (names.get_sh_type() != elf::SHT_STRTAB)
    this->error(_("section name section has wrong type: %u"), names.get_sh_type());
  uint64_t names_size = names.get_sh_size();
  if (names_size == 0 || !section_in_file(shstrndx, names.get_sh_offset(), names_size)) return true;
  data->section_names = this->lasting_view(names.get_sh_offset(), names_size, false, false);
  // This shortened size, not the section's own, is the limit for name offsets later, so a name
  // accepted by that limit has its NUL inside the view.
  data->section_names_size = terminated_size(text_of(data->section_names), names_size);
  return true;
}

// Reads the section that holds the real section indexes of symbols whose 16-bit field is too small
// for them. There is one 32-bit word for each symbol, in symbol order.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::install_xindex(unsigned int xindex_shndx) {
  auto* table = new Xindex_table(section_table_.large_index_offset());
  // The table is installed before its contents are checked, so an empty or misplaced section
  // leaves an empty table on the object rather than none.
  this->set_xindex(table);
  auto [start, length] = section_table_.section_contents(xindex_shndx);
  if (length == 0 || !section_in_file(xindex_shndx, start, length)) return;
  const unsigned char* contents = this->view(start, length, true, false);
  // A trailing part of a word is dropped: 10 bytes give two entries.
  size_t count = length / 4;
  table->reserve(count);
  for (size_t i = 0; i < count; ++i) table->push(elf::read_value<big_endian, uint32_t>(contents + 4 * i));
}

// One walk over the headers notes where the sections of interest are, without reading them.
// Indexes stay at not_found for absent sections, and the methods that read them test for that.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::locate_dynamic_sections(const unsigned char* section_headers,
                                                             Dynamic_sections* found) {
  uint32_t shnum = this->shnum();
  unsigned int symtab_shndx = not_found;
  // The extended-index table is read once, after the walk, for the symbol
  // table finally chosen: with two SHT_DYNSYM sections (the later wins)
  // each may have one of its own.
  std::vector<std::pair<unsigned int, unsigned int>> xindex_sections;
  // Cleared first, since the test after the walk uses this value to decide whether the full symbol
  // table must stand in.
  dynsym_shndx_ = not_found;
  for (uint32_t i = 0; i < shnum; ++i) {
    Shdr shdr(header_bytes(section_headers, i));
    uint32_t* slot = nullptr;
    switch (shdr.get_sh_type()) {
      case elf::SHT_SYMTAB_SHNDX:
        // Keeps the section's own index together with the symbol table it serves, so the right one
        // can be picked once dynsym_shndx_ is settled.
        xindex_sections.emplace_back(i, adjust_section_index(shdr.get_sh_link()));
        continue;
      case elf::SHT_DYNSYM:
        dynsym_shndx_ = i;
        continue;
      case elf::SHT_SYMTAB:
        symtab_shndx = i;
        continue;
      case elf::SHT_GNU_versym:
        slot = &found->versym;
        break;
      case elf::SHT_GNU_verdef:
        slot = &found->verdef;
        break;
      case elf::SHT_GNU_verneed:
        slot = &found->verneed;
        break;
      case elf::SHT_DYNAMIC:
        slot = &found->dynamic;
        break;
      default:
        continue;
    }
    // A duplicate is reported, yet the later section replaces the earlier one. With versym
    // sections 5 and 9 the message names both and 9 is read.
    if (*slot != not_found)
      this->error(_("unexpected duplicate type %u section: %u, %u"), shdr.get_sh_type(), *slot, i);
    *slot = i;
  }
  // A shared object stripped of its dynamic symbols by a careless tool may
  // still carry a full symbol table, which then stands in for it.
  if (dynsym_shndx_ == not_found) dynsym_shndx_ = symtab_shndx;
  // With no symbol table of either kind there is nothing an extended index table could serve. The
  // dynamic section found by the walk is still read by the caller.
  if (dynsym_shndx_ == not_found) return;
  // Searched from the end, so the last table linked to the chosen symbols wins, as it does in
  // do_initialize_xindex.
  for (auto it = xindex_sections.rbegin(); it != xindex_sections.rend(); ++it)
    if (it->second == dynsym_shndx_) {
      install_xindex(it->first);
      break;
    }
}

template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::read_dynsym_section(const unsigned char* section_headers, unsigned int shndx,
                                                         uint32_t expected_type, unsigned int expected_link,
                                                         File_view** view, uint64_t* view_size, uint32_t* view_info) {
  *view = nullptr;
  *view_size = 0;
  *view_info = 0;
  // The outputs are already cleared, so an absent, empty or misplaced section gives a null view
  // with size and count 0, and callers need only test the view.
  if (shndx == not_found) return;
  Shdr shdr(header_bytes(section_headers, shndx));
  // The index came from locate_dynamic_sections, which chose it by this very type. A mismatch is a
  // mistake in the linker and not in the input.
  if (shdr.get_sh_type() != expected_type) internal_unreachable();
  unsigned int link = adjust_section_index(shdr.get_sh_link());
  // A wrong link is an error but the section is still read. Its contents are checked record by
  // record later, so the link is not needed to bound them.
  if (link != expected_link)
    this->error(_("unexpected link in section %u header: %u != %u"), shndx, link, expected_link);
  uint64_t bytes = shdr.get_sh_size();
  if (bytes == 0 || !section_in_file(shndx, shdr.get_sh_offset(), bytes)) return;
  *view = this->lasting_view(shdr.get_sh_offset(), bytes, true, false);
  *view_size = bytes;
  *view_info = shdr.get_sh_info();
}

// Takes the soname and the DT_NEEDED names from the dynamic section. The string table passed in is
// the one of the dynamic symbols, and it is used only if the dynamic section links to the same
// section; otherwise the section's own link is followed.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::read_dynamic(const unsigned char* section_headers, unsigned int dynamic_shndx,
                                                  unsigned int strtab_shndx, const char* strtab, uint64_t strtab_size) {
  Shdr dynamic(header_bytes(section_headers, dynamic_shndx));
  if (dynamic.get_sh_type() != elf::SHT_DYNAMIC) internal_unreachable();
  if (!section_in_file(dynamic_shndx, dynamic.get_sh_offset(), dynamic.get_sh_size())) return;
  uint64_t bytes = dynamic.get_sh_size();
  // An empty section gives no entries, so the loop below does not run and the call ends with the
  // message about DT_NULL.
  const unsigned char* entries = bytes == 0 ? nullptr : this->view(dynamic.get_sh_offset(), bytes, true, false);

  unsigned int link = adjust_section_index(dynamic.get_sh_link());
  // The links differ when the full symbol table stands in for the dynamic one, and also when the
  // caller passes not_found because there are no readable symbols. Neither case is an error in
  // itself.
  if (link != strtab_shndx) {
    if (link >= this->shnum()) {
      this->error(_("DYNAMIC section %u link out of range: %u"), dynamic_shndx, link);
      return;
    }
    Shdr names(header_bytes(section_headers, link));
    if (names.get_sh_type() != elf::SHT_STRTAB) {
      this->error(_("DYNAMIC section %u link %u is not a strtab"), dynamic_shndx, link);
      return;
    }
    if (!section_in_file(link, names.get_sh_offset(), names.get_sh_size())) return;
    // From here the names are bounded by the linked table. An empty table keeps size 0, so any
    // offset into it is refused before the null text is used.
    strtab_size = names.get_sh_size();
    strtab = strtab_size == 0
                 ? nullptr
                 : reinterpret_cast<const char*>(this->view(names.get_sh_offset(), strtab_size, false, false));
    strtab_size = terminated_size(strtab, strtab_size);
  }

  // A partial entry at the end is never read: the walk stops where a whole
  // entry no longer fits.
  for (uint64_t at = 0; at + dyn_size <= bytes; at += dyn_size) {
    elf::Dyn<size, big_endian> entry(entries + at);
    long long tag = static_cast<long long>(entry.get_d_tag());
    uint64_t value = entry.get_d_val();
    switch (tag) {
      case elf::DT_NULL:
        // The only normal way out once the walk has begun. Entries after the first DT_NULL are
        // padding and are not looked at.
        return;
      case elf::DT_NEEDED:
        // The size was cut at the last NUL, so a value below it starts a string that ends inside
        // the table. A bad value is reported and the walk goes on to the next entry.
        if (value < strtab_size)
          this->add_needed(strtab + value);
        else
          this->error(_("DT_NEEDED value out of range: %lld >= %lld"), static_cast<long long>(value),
                      static_cast<long long>(strtab_size));
        break;
      case elf::DT_SONAME:
        if (value < strtab_size)
          this->set_soname(strtab + value);
        else
          this->error(_("DT_SONAME value out of range: %lld >= %lld"), static_cast<long long>(value),
                      static_cast<long long>(strtab_size));
        break;
      default:
        break;
    }
  }
  // Reached when the entries run out without a DT_NULL. Names found up to then stay on the object.
  this->error(_("missing DT_NULL in dynamic segment"));
}

// Fills data for the later steps: do_layout uses the section headers and names, do_add_symbols the
// symbols, strings and versions. The soname and needed names go directly to the object. Damage is
// reported and leaves the part concerned out, so the later steps can run on whatever was read.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::do_read_symbols(Symbol_read_data* data) {
  // Starts from an empty state, because the code below and the later steps take a null view to
  // mean that a part was not read.
  data->clear_symbols();
  if (!read_section_headers_and_names(data)) return;
  const unsigned char* headers = data->section_headers->data();
  Dynamic_sections found;
  locate_dynamic_sections(headers, &found);

  // Only the old ".zdebug_" naming makes the table worth building here:
  // a shared object's SHF_COMPRESSED sections are never read by the link.
  const char* section_names = text_of(data->section_names);
  // The text is searched as one block, as the names lie one after another with NULs between. A hit
  // anywhere is enough to build the table, which then looks at the sections one by one.
  if (section_names != nullptr && memmem(section_names, data->section_names_size, ".zdebug_", 8) != nullptr)
    this->set_compressed_sections(build_compressed_section_table<size, big_endian>(
        headers, this->shnum(), section_names, data->section_names_size, this, true));

  unsigned int strtab_shndx = not_found;
  const char* strtab = nullptr;
  uint64_t strtab_size = 0;
  if (dynsym_shndx_ != not_found) {
    Shdr dynsym(header_bytes(headers, dynsym_shndx_));
    uint64_t bytes = dynsym.get_sh_size();
    // An empty or misplaced symbol section leaves symbols null, but the link to its string table
    // is still checked below.
    if (bytes != 0 && section_in_file(dynsym_shndx_, dynsym.get_sh_offset(), bytes)) {
      data->symbols = this->lasting_view(dynsym.get_sh_offset(), bytes, true, false);
      data->symbols_size = bytes;
    }
    strtab_shndx = adjust_section_index(dynsym.get_sh_link());
    // Checked before the header is read, since the index selects an entry in the mapped header
    // table. This return, like the one for a wrong type, also skips the dynamic section, so the
    // object gets no soname or needed names from it.
    if (strtab_shndx >= this->shnum()) {
      this->error(_("invalid dynamic symbol table name index: %u"), strtab_shndx);
      return;
    }
    Shdr names(header_bytes(headers, strtab_shndx));
    if (names.get_sh_type() != elf::SHT_STRTAB) {
      this->error(_("dynamic symbol table name section has wrong type: %u"), names.get_sh_type());
      return;
    }
    // Names and versions are kept only for symbols that can be read; the
    // dynamic section then finds its string table through its own link.
    uint64_t names_bytes = names.get_sh_size();
    // With strtab_shndx set to not_found, read_dynamic cannot match the link of the dynamic
    // section against it and so looks the string table up itself.
    if (data->symbols == nullptr) {
      strtab_shndx = not_found;
    } else if (names_bytes != 0 && section_in_file(strtab_shndx, names.get_sh_offset(), names_bytes)) {
      data->symbol_names = this->lasting_view(names.get_sh_offset(), names_bytes, false, false);
      // The symbol table keeps the names where they lie.
      data->symbol_names->pin();
      strtab = text_of(data->symbol_names);
      // Both the symbol names and the version names are checked against this shortened size, and
      // so are the dynamic section's strings when it shares the table.
      strtab_size = terminated_size(strtab, names_bytes);
      data->symbol_names_size = strtab_size;
    }
    // Versions belong to symbols, and do_add_symbols treats version views without symbols as an
    // internal error, so they must not be read on their own.
    if (data->symbols != nullptr) {
      uint32_t unused_info;
      // For versym the count in sh_info has no use. For the two record sections below it is the
      // number of records, which is kept as a claim still to be checked.
      read_dynsym_section(headers, found.versym, elf::SHT_GNU_versym, dynsym_shndx_, &data->versym, &data->versym_size,
                          &unused_info);
      read_dynsym_section(headers, found.verdef, elf::SHT_GNU_verdef, strtab_shndx, &data->verdef, &data->verdef_size,
                          &data->verdef_count);
      read_dynsym_section(headers, found.verneed, elf::SHT_GNU_verneed, strtab_shndx, &data->verneed,
                          &data->verneed_size, &data->verneed_count);
    }
  }
  // Last of the reads, because it can reuse the string table found for the symbols. It also runs
  // when there are no symbols at all.
  if (found.dynamic != not_found) read_dynamic(headers, found.dynamic, strtab_shndx, strtab, strtab_size);
  shape_symbol_names(data, sym_size, big_endian, false);
}

// Looks at the section names for warning sections and split-stack markers, then gives up the
// headers and names. It leaves the symbol views alone for do_add_symbols.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::do_layout(Global_symbol_table* symtab, Output_layout* layout,
                                               Symbol_read_data* data) {
  // A shared library places no section: the adds the walk left for later
  // run beside its symbols.
  if (layout != nullptr) layout->start_deferred_input_sections();
  uint32_t shnum = this->shnum();
  // Without headers there is nothing to walk. The same test makes a second call harmless, as the
  // pointers are cleared at the end of the first.
  if (shnum == 0 || data == nullptr || data->section_headers == nullptr) return;
  const unsigned char* headers = data->section_headers->data();
  const char* names = text_of(data->section_names);
  // Section 0 is the reserved null entry and has no name worth checking.
  for (uint32_t i = 1; i < shnum; ++i) {
    Shdr shdr(header_bytes(headers, i));
    uint32_t sh_name = shdr.get_sh_name();
    // The first bad name ends the walk, so a ruined name table gives one message instead of one
    // for each section.
    if (names == nullptr || sh_name >= data->section_names_size) {
      report_bad_section_name(this, i, sh_name, names != nullptr);
      break;
    }
    const char* name = names + sh_name;
    absorb_warning_section(this, name, i, symtab);
    note_split_stack_marker(this, name);
  }
  delete data->section_headers;
  delete data->section_names;
  // Cleared together with the size, so that nothing later uses or deletes the views again.
  data->section_headers = nullptr;
  data->section_names = nullptr;
  data->section_names_size = 0;
}

// Records the name under its version index and grows the map as needed. Entering index 4 in an
// empty map gives five entries, with 0 to 3 null. Indexes come from 16-bit fields, so the map
// stays within 65536 entries.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::enter_version_name(unsigned int index, const char* name,
                                                        std::vector<const char*>* version_map) {
  if (index >= version_map->size()) version_map->resize(index + 1, nullptr);
  // Definitions and needs share one index space, so a clash can come from either walk. It is
  // reported and the later name takes the place.
  if ((*version_map)[index] != nullptr) this->error(_("duplicate definition for version %u"), index);
  (*version_map)[index] = name;
}

// The records are walked by their offsets, each checked against the
// section before it is read. A next field only moves forward, so a chain
// ends at the section's end; a zero next field before the last record the
// count promises would read the same record again, and ends the walk.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::map_version_definitions(const unsigned char* verdef, uint64_t verdef_size,
                                                             uint32_t verdef_count, const char* names,
                                                             uint64_t names_size,
                                                             std::vector<const char*>* version_map) {
  // The record sizes are fixed by the format, 20 bytes for a definition and 8 for an auxiliary
  // record, so a file cannot claim shorter ones.
  constexpr uint64_t record_size = elf::Elf_sizes<size>::verdef_size;
  constexpr uint64_t aux_size = elf::Elf_sizes<size>::verdaux_size;
  uint64_t at = 0;
  for (uint32_t i = 0; i < verdef_count; ++i) {
    // at stays below the section size, because every step forward is checked against what remains.
    // The subtraction therefore cannot wrap. In an 84-byte section a record at 80 has 4 bytes left
    // and needs 20, so it is refused.
    if (record_size > verdef_size - at) {
      this->error(_("verdef record at offset %llu runs past the end of its section"),
                  static_cast<unsigned long long>(at));
      return;
    }
    elf::Verdef<size, big_endian> record(verdef + at);
    if (record.get_vd_version() != elf::VER_DEF_CURRENT) {
      this->error(_("unexpected verdef version %u"), record.get_vd_version());
      return;
    }
    if (record.get_vd_cnt() == 0) {
      this->error(_("verdef vd_cnt field too small: %u"), record.get_vd_cnt());
      return;
    }
    uint32_t aux = record.get_vd_aux();
    // Tested on its own before the record size below: only once aux is known to be inside does
    // verdef_size - at - aux not wrap.
    if (aux >= verdef_size - at) {
      this->error(_("verdef vd_aux field out of range: %u"), aux);
      return;
    }
    if (aux_size > verdef_size - at - aux) {
      this->error(_("verdaux record at offset %llu runs past the end of its section"),
                  static_cast<unsigned long long>(at + aux));
      return;
    }
    // Only the first auxiliary record names the version; the others name
    // its parents, which the link does not need.
    elf::Verdaux<size, big_endian> first(verdef + at + aux);
    uint32_t name = first.get_vda_name();
    // names_size is the shortened size, so an accepted offset gives a terminated name. On failure
    // the walk ends, and versions entered earlier stay in the map.
    if (name >= names_size) {
      this->error(_("verdaux vda_name field out of range: %u"), name);
      return;
    }
    // The map gets a pointer into the string table and no copy, so that text must remain as long
    // as the map is used.
    enter_version_name(record.get_vd_ndx(), names + name, version_map);
    uint32_t next = record.get_vd_next();
    // An offset equal to the rest of the section is refused too, as no record could start there.
    // The last record normally has 0 and passes.
    if (next >= verdef_size - at) {
      this->error(_("verdef vd_next field out of range: %u"), next);
      return;
    }
    // This bounds the work when the count is absurd: with three chained records and a claim of
    // 4294967295, the walk ends after the third.
    if (next == 0 && i + 1 < verdef_count) {
      this->error(_("verdef chain ends after %u of %u records"), i + 1, verdef_count);
      return;
    }
    at += next;
  }
}

// Walks two nested chains: one record for each needed library, and under it one auxiliary record
// for each version needed from that library. Next offsets are relative to the record that holds
// them, in both chains. An error in either chain ends the whole walk but keeps the names already
// entered.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::map_version_needs(const unsigned char* verneed, uint64_t verneed_size,
                                                       uint32_t verneed_count, const char* names, uint64_t names_size,
                                                       std::vector<const char*>* version_map) {
  constexpr uint64_t record_size = elf::Elf_sizes<size>::verneed_size;
  constexpr uint64_t aux_size = elf::Elf_sizes<size>::vernaux_size;
  uint64_t at = 0;
  for (uint32_t i = 0; i < verneed_count; ++i) {
    // As for definitions, at is below the section size on every pass, so the rest can be computed
    // without wrapping.
    if (record_size > verneed_size - at) {
      this->error(_("verneed record at offset %llu runs past the end of its section"),
                  static_cast<unsigned long long>(at));
      return;
    }
    elf::Verneed<size, big_endian> record(verneed + at);
    if (record.get_vn_version() != elf::VER_NEED_CURRENT) {
      this->error(_("unexpected verneed version %u"), record.get_vn_version());
      return;
    }
    uint32_t aux = record.get_vn_aux();
    if (aux >= verneed_size - at) {
      this->error(_("verneed vn_aux field out of range: %u"), aux);
      return;
    }
    // The inner chain has a position of its own, so at still marks the library's record when its
    // vn_next is applied afterwards.
    uint64_t aux_at = at + aux;
    unsigned int aux_count = record.get_vn_cnt();
    // A count of 0 is accepted here, unlike for definitions: the record then simply enters no
    // version.
    for (unsigned int j = 0; j < aux_count; ++j) {
      if (aux_size > verneed_size - aux_at) {
        this->error(_("vernaux record at offset %llu runs past the end of its section"),
                    static_cast<unsigned long long>(aux_at));
        return;
      }
      elf::Vernaux<size, big_endian> version(verneed + aux_at);
      uint32_t name = version.get_vna_name();
      if (name >= names_size) {
        this->error(_("vernaux vna_name field out of range: %u"), name);
        return;
      }
      // vna_other is the index that versym entries use for this version. In a library with
      // definitions 1 to 3 the first need may have index 4, and its name is then entered beside
      // theirs.
      enter_version_name(version.get_vna_other(), names + name, version_map);
      uint32_t next = version.get_vna_next();
      // aux_at is below the section size, so the rest cannot wrap. A next offset may lead anywhere
      // forward in the section, and the record found there is checked afresh.
      if (next >= verneed_size - aux_at) {
        this->error(_("verneed vna_next field out of range: %u"), next);
        return;
      }
      // The count is 16 bits wide. A claim of 65535 over a chain of one stops after the first
      // record instead of entering the same index again and again.
      if (next == 0 && j + 1 < aux_count) {
        this->error(_("vernaux chain ends after %u of %u records"), j + 1, aux_count);
        return;
      }
      aux_at += next;
    }
    uint32_t next = record.get_vn_next();
    if (next >= verneed_size - at) {
      this->error(_("verneed vn_next field out of range: %u"), next);
      return;
    }
    // Zero is right only for the last library. Earlier it would read this record again, with its
    // versions reported as duplicates.
    if (next == 0 && i + 1 < verneed_count) {
      this->error(_("verneed chain ends after %u of %u records"), i + 1, verneed_count);
      return;
    }
    at += next;
  }
}

// Turns both version sections into one list in which position n holds the name of version n, or
// null if no record gave it one. Without either section the list is left as it came.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::build_version_name_map(const Symbol_read_data* data,
                                                            std::vector<const char*>* version_map) {
  if (data->verdef == nullptr && data->verneed == nullptr) return;
  // The counts are the file's claims; the map itself never outgrows the
  // 16-bit index space.
  uint64_t wanted = uint64_t{data->verdef_count} + 10 * uint64_t{data->verneed_count};
  // Three definitions and one need reserve 3 + 10 = 13 entries. A claimed count of 4294967295 is
  // cut to 65536, so a damaged count cannot ask for huge memory. The sum is made in 64 bits and
  // does not overflow.
  version_map->reserve(wanted < max_version_map_entries ? wanted : max_version_map_entries);
  const char* names = text_of(data->symbol_names);
  // Version records hold offsets only, so without the strings there is no name to enter. The error
  // is given and the list stays empty.
  if (names == nullptr) {
    this->error(_("version sections without a dynamic string table"));
    return;
  }
  // Definitions go first, so when a need claims an index already defined, it is the need that is
  // reported as the duplicate.
  if (data->verdef != nullptr)
    map_version_definitions(data->verdef->data(), data->verdef_size, data->verdef_count, names, data->symbol_names_size,
                            version_map);
  if (data->verneed != nullptr)
    map_version_needs(data->verneed->data(), data->verneed_size, data->verneed_count, names, data->symbol_names_size,
                      version_map);
}

// Hands the dynamic symbols to the symbol table together with their names and versions, then
// releases the views. Each return after the first test clears data as well, so nothing read for
// symbols is kept past this call.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                                                    Output_layout*) {
  // do_read_symbols takes names and versions only when it has the symbols, so any of them present
  // alone means that the two methods no longer agree.
  if (data->symbols == nullptr) {
    if (data->symbol_names != nullptr || data->versym != nullptr || data->verdef != nullptr || data->verneed != nullptr)
      internal_unreachable();
    return;
  }
  // The table passed on below starts at the first byte of the view and its count covers the whole
  // view. An offset would make both wrong.
  if (data->external_symbols_offset != 0) internal_unreachable();
  // Without names (the string table was refused, with its message) there is
  // nothing the symbols could be entered under.
  if (data->symbol_names == nullptr) {
    data->clear_symbols();
    return;
  }
  // A size that is not whole suggests that the entries cannot be relied on, so none is entered.
  // With 24-byte symbols, 232 bytes leave a remainder of 16 and are refused.
  if (data->symbols_size % sym_size != 0) {
    this->error(_("size of dynamic symbols is not multiple of symbol size"));
    data->clear_symbols();
    return;
  }
  size_t count = data->symbols_size / sym_size;
  std::vector<const char*> version_map;
  // Built while the views still exist. After an error it may be partly filled or empty, and the
  // symbols are added with what it holds.
  build_version_name_map(data, &version_map);

  // One pointer for each symbol is kept only when a later step asks for it. Otherwise symbols_
  // stays null, no memory is spent on it, and do_get_global_symbol_counts reports 0 used symbols.
  const General_options& options = link_params->options();
  if (options.print_symbol_counts_given() || options.cref() || link_params->is_incremental())
    symbols_ = std::make_unique<std::vector<Global_symbol*>>(count, nullptr);

  // The exchange leaves null in data, so the storage passes to the symbol table and the
  // clear_symbols call below cannot release it a second time.
  symtab->adopt_symbol_storage(std::exchange(data->symbol_storage, nullptr), data->symbol_storage_bytes);
  // The name shapes go along only if there is exactly one for each symbol, as they are matched by
  // position; otherwise null is passed. defined_count_ is filled in by this call.
  symtab->template add_from_dynobj<size, big_endian>(
      this, data->symbols->data(), count, text_of(data->symbol_names), data->symbol_names_size,
      data->global_name_shapes.size() == count ? data->global_name_shapes.data() : nullptr,
      data->versym != nullptr ? data->versym->data() : nullptr, data->versym_size, &version_map, symbols_.get(),
      &defined_count_);

  // This was the last read of the file for symbols.
  data->clear_symbols();
  this->input_file()->file().drop_view_cache_marks();
}

// Visits the name of each defined symbol that is not local, straight from the read data and
// without the symbol table. It works only between do_read_symbols and do_add_symbols, since the
// views are gone afterwards.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::do_for_all_global_symbols(Symbol_read_data* data, Symbol_visitor_base* visitor) {
  if (data->symbols == nullptr || data->symbol_names == nullptr) return;
  const char* names = text_of(data->symbol_names);
  const unsigned char* p = data->symbols->data() + data->external_symbols_offset;
  // The division drops an incomplete symbol at the end, so the loop reads whole entries only.
  size_t count = (data->symbols_size - data->external_symbols_offset) / sym_size;
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    Sym sym(p);
    // The binding is in the upper four bits of st_info, so a value of 16 or more is not local:
    // 0x12, a global function, passes, and 0x02, a local one, does not. A name defined in two
    // versions is visited twice, and an entry with a bad name offset is passed over silently.
    if (sym.get_st_shndx() != elf::SHN_UNDEF && sym.get_st_info() >= (elf::STB_GLOBAL << 4) &&
        sym.get_st_name() < data->symbol_names_size)
      visitor->visit(names + sym.get_st_name());
  }
}

// Gives the bytes of a section, or a pointer to a static byte with length 0 when there are none. A
// caller gets no null pointer for an empty or misplaced section, but must go by the length.
template <int size, bool big_endian>
const unsigned char* Sized_dynobj<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* length,
                                                                         bool cache) {
  static const unsigned char empty[1] = {0};
  auto [offset, bytes] = section_table_.section_contents(shndx);
  *length = 0;
  // A NOBITS section has a size but no bytes in the file, so its offset and size must not be
  // checked or mapped.
  if (bytes == 0 || section_table_.section_type(shndx) == elf::SHT_NOBITS) return empty;
  if (!section_in_file(shndx, offset, bytes)) return empty;
  *length = bytes;
  return this->view(offset, bytes, true, cache);
}

// Nothing in the handling of a shared object asks for an entry size, so a call means a mistake in
// the linker and ends in an internal error.
template <int size, bool big_endian>
uint64_t Sized_dynobj<size, big_endian>::do_section_entsize(unsigned int) {
  internal_unreachable();
}

// Finds the extended index table of the chosen symbol table by walking the sections again. The
// symbols must have been located first, or there is nothing for the links to be compared with.
template <int size, bool big_endian>
Xindex_table* Sized_dynobj<size, big_endian>::do_initialize_xindex() {
  if (dynsym_shndx_ == not_found) internal_unreachable();
  // The decrement comes after the comparison, so 3 sections give i = 2 and then 1. Section 0 is
  // left out, and a count of 0 does not run the loop at all.
  for (uint32_t i = this->shnum(); i-- > 1;) {
    if (section_table_.section_type(i) == elf::SHT_SYMTAB_SHNDX &&
        adjust_section_index(section_table_.section_link(i)) == dynsym_shndx_) {
      install_xindex(i);
      return this->xindex();
    }
  }
  // An empty table is installed as well as the error given, so the caller has an object to ask and
  // the search is not tied to a null result.
  auto* table = new Xindex_table(section_table_.large_index_offset());
  this->set_xindex(table);
  this->error(_("missing SHT_SYMTAB_SHNDX section"));
  return table;
}

template <int size, bool big_endian>
unsigned int Sized_dynobj<size, big_endian>::resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary) {
  *is_ordinary = true;
  // A value from the extended table is a plain section number and not one of the reserved codes,
  // which is why is_ordinary is set without a test.
  return this->checked_extended_index(symndx);
}

// The defined count was taken when the symbols were added. The used count needs the list kept by
// do_add_symbols and is 0 without it.
template <int size, bool big_endian>
void Sized_dynobj<size, big_endian>::do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined,
                                                                 size_t* used) const {
  *defined = defined_count_;
  size_t count = 0;
  if (symbols_ != nullptr) {
    for (const Global_symbol* symbol : *symbols_) {
      // An entry may be null, or its symbol may since have been resolved to a definition from
      // another object. Such symbols do not count for this one.
      if (symbol == nullptr || symbol->source() != source_object || symbol->object() != this) continue;
      bool is_ordinary;
      unsigned int shndx = symbol->shndx(&is_ordinary);
      // An ordinary index is a definition unless it is SHN_UNDEF. Of the reserved ones, common
      // symbols are left out, while an absolute symbol counts as defined.
      bool is_defined = is_ordinary ? shndx != elf::SHN_UNDEF : !is_common_section_index(shndx);
      if (is_defined && symbol->has_dynsym_index()) ++count;
    }
  }
  *used = count;
}

template <int size, bool big_endian>
Object* make_sized_dynobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr) {
  // Held until set up: a message deferred out of the setup frees it.
  auto object = std::make_unique<Sized_dynobj<size, big_endian>>(name, input_file, offset, ehdr);
  // A separate step after construction: until the section count is set, no index into the section
  // table can be checked.
  object->complete_setup();
  // Ownership passes to the caller as a plain pointer.
  return object.release();
}

#define QUARRY_INSTANTIATE(size, big_endian)     \
  template class Sized_dynobj<size, big_endian>; \
  template Object* make_sized_dynobj<size, big_endian>(const std::string&, Input_file*, off_t, const unsigned char*);
// The template bodies are visible only in this source, so each class and byte order that others
// link against must be instantiated here.
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
