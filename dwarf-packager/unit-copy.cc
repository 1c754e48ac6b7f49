// Reading one input into the package: its strings join the package's one
// string table, its shared sections (abbreviations, line tables, location
// and range lists, string offsets, macros) are copied whole once, and each
// compile and type unit is copied on its own and described by an index row.
// The merged string table gives every string a new offset, so the input's
// string offsets are rewritten on the way.
#include <algorithm>
#include <cstring>
#include <string>

#include "dwarf-packager/package.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/debug/dwarf-units.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"

namespace quarry {

namespace {

// Assembles width bytes (callers here pass 2, 4 or 8) in the file's byte order, whatever the
// host's. The bytes 12 34 (hex) read as 0x1234 big-endian and 0x3412 little-endian. There is no
// bounds check, so the caller must know that p has width bytes left.
uint64_t read_word(const unsigned char* p, unsigned int width, bool big_endian) {
  uint64_t value = 0;
  for (unsigned int i = 0; i < width; ++i)
    value |= static_cast<uint64_t>(p[i]) << (big_endian ? 8 * (width - 1 - i) : 8 * i);
  return value;
}

// Inverse of read_word. Bits of value above width bytes are dropped without notice.
void write_word(unsigned char* p, unsigned int width, bool big_endian, uint64_t value) {
  for (unsigned int i = 0; i < width; ++i)
    p[i] = static_cast<unsigned char>(value >> (big_endian ? 8 * (width - 1 - i) : 8 * i));
}

// The shared sections that each kind of package carries, in the order their
// output sections are made.
constexpr unsigned int dwarf4_shared[] = {sect_abbrev, sect_line, sect_loc, sect_str_offsets, sect_macinfo, sect_macro};
// Compared with the earlier list, location lists come from loclists instead of loc, range lists
// are added and macinfo is gone. A section missing from the chosen list is neither copied nor
// given a place in any row.
constexpr unsigned int dwarf5_shared[] = {sect_abbrev,      sect_line,  sect_loclists,
                                          sect_str_offsets, sect_macro, sect_rnglists};

// Anything other than package_dwarf_5, package_dwarf_unknown included, takes the earlier list.
template <typename Visit>
void for_each_shared_id(Package_dwarf dwarf, Visit visit) {
  if (dwarf == package_dwarf_5)
    for (unsigned int id : dwarf5_shared) visit(id);
  else
    for (unsigned int id : dwarf4_shared) visit(id);
}

// Section contents that free themselves when they were decompressed.
class Section_bytes {
 public:
  // The call fills in length_ and owned_ as well as returning the pointer. owned_ tells the
  // destructor whether the buffer is this object's to delete, so pointers taken from data() must
  // not be used after this object is gone.
  Section_bytes(Object* object, unsigned int shndx) {
    bytes_ = uncompressed_section_bytes(object, shndx, &length_, &owned_);
  }
  ~Section_bytes() {
    if (owned_) delete[] bytes_;
  }
  // A copy would carry the same pointer and owned_ flag, and the buffer would be deleted twice.
  Section_bytes(const Section_bytes&) = delete;
  Section_bytes& operator=(const Section_bytes&) = delete;
  const unsigned char* data() const { return bytes_; }
  uint64_t length() const { return length_; }
  bool owned() const { return owned_; }

 private:
  const unsigned char* bytes_ = nullptr;
  uint64_t length_ = 0;
  bool owned_ = false;
};

// Versions 2, 3 and 4 share one package kind and 5 has its own; any other version ends the run.
// The input and section names serve only the message.
Package_dwarf dwarf_of_version(const char* input, unsigned int version, const char* section) {
  if (version < 2 || version > 5)
    report_fatal(_("%s: unsupported DWARF version %d in %s"), input, static_cast<int>(version), section);
  return version == 5 ? package_dwarf_5 : package_dwarf_4;
}

// Walks the units of one unit section of a split-DWARF object and hands
// each, with the places of the shared sections it refers to, to the writer.
class Unit_reader : public Dwarf_info_reader {
 public:
  Unit_reader(bool type_units, Split_dwarf_input* input, unsigned int shndx)
      : Dwarf_info_reader(type_units, static_cast<Relobj*>(input->object()), nullptr, 0, shndx, 0, 0), input_(input) {}

  // The callbacks run inside walk_debug_info() and use writer_ and placement_, so both are set
  // before the walk starts. The table is borrowed, not copied: the caller must keep it alive until
  // this returns.
  void read_unit(Package_writer* writer, unsigned int abbrev_shndx, const Placement_table* placement) {
    writer_ = writer;
    placement_ = placement;
    set_abbrev_shndx(abbrev_shndx);
    walk_debug_info();
  }

 protected:
  // Builds one index row: the signature, the places of the shared sections, and the place of this
  // unit's own bytes in the package. Unlike on_type_unit, it looks for no earlier unit with the
  // same signature before adding the bytes.
  void on_compile_unit(int64_t unit_offset, int64_t unit_length, Debug_info_entry* root) override {
    if (unit_length == 0) return;
    check_version();
    auto row = std::make_unique<Unit_row>();
    // DWARF 5 split units carry the id in the header, earlier ones in an
    // attribute of the root entry.
    if (cu_version() >= 5 && unit_type() == 5)
      row->signature = unit_dwo_id();
    else
      row->signature = root->attribute_unsigned(0x2131);
    copy_shared_places(row.get());
    uint64_t length = static_cast<uint64_t>(unit_length);
    // add_contribution returns the offset within the package's section, and that offset, not the
    // one in the input, is what the row must record.
    row->places[sect_info] = {writer_->add_contribution(sect_info, unit_bytes(), length, 1), length};
    (void)unit_offset;
    writer_->enter_compile_unit(std::move(row));
  }

  // A type unit may be described in many inputs, so the lookup by signature comes before anything
  // is added; a duplicate leaves neither bytes nor a row behind. The version check comes earlier
  // still, so even a dropped duplicate must have an acceptable version.
  void on_type_unit(int64_t unit_offset, int64_t unit_length, uint64_t, uint64_t signature,
                    Debug_info_entry*) override {
    if (unit_length == 0) return;
    check_version();
    // The first copy of a type unit wins, across all inputs.
    if (writer_->find_type_unit(signature)) return;
    auto row = std::make_unique<Unit_row>();
    row->signature = signature;
    copy_shared_places(row.get());
    uint64_t length = static_cast<uint64_t>(unit_length);
    // DWARF 5 type units stay in .debug_info.dwo; earlier ones have a
    // section of their own.
    unsigned int id = cu_version() >= 5 ? sect_info : sect_types;
    row->places[id] = {writer_->add_contribution(id, unit_bytes(), length, 1), length};
    (void)unit_offset;
    writer_->enter_type_unit(std::move(row));
  }

 private:
  // Runs for each unit that has a length, because dwarf_of_units looks at the first unit of a
  // section only and a later one could have another version.
  void check_version() {
    Package_dwarf dwarf = dwarf_of_version(input_->name(), cu_version(), object()->section_name(shndx()).c_str());
    writer_->note_dwarf_version(input_->name(), dwarf);
  }
  // Every unit of the input gets the same places here, those of the whole copied sections. The
  // info and types entries are left to the caller, as they differ from unit to unit. A section the
  // input lacks keeps its zero size, which sets no column bit in the index table.
  void copy_shared_places(Unit_row* row) const {
    for (unsigned int id = sect_abbrev; id < section_id_count; ++id)
      if (id != sect_info && id != sect_types) row->places[id] = (*placement_)[id];
  }

  Split_dwarf_input* input_;
  Package_writer* writer_ = nullptr;
  const Placement_table* placement_ = nullptr;
};

}  // namespace

// Peeks at the first unit header without a full walk. The version follows the length field, which
// takes 4 bytes, or 12 when the first four are 0xffffffff and a 64-bit length follows.
Package_dwarf Split_dwarf_input::dwarf_of_units(unsigned int shndx) {
  Section_bytes bytes(object_, shndx);
  const unsigned char* p = bytes.data();
  uint64_t length = bytes.length();
  bool big_endian = object_->is_big_endian();
  // Six bytes are the smallest readable case, a 4-byte length and a 2-byte version. The second
  // check repeats this for the long form: a 10-byte section starting with 0xffffffff would need
  // 14, so its kind stays unknown.
  if (length < 6) return package_dwarf_unknown;
  unsigned int header = read_word(p, 4, big_endian) == 0xffffffffu ? 12 : 4;
  if (length < header + 2) return package_dwarf_unknown;
  unsigned int version = static_cast<unsigned int>(read_word(p + header, 2, big_endian));
  return dwarf_of_version(name_, version, object_->section_name(shndx).c_str());
}

// Works in a fixed order: find the sections by name, settle the DWARF kind, drop sections that
// kind does not use, merge the strings, then copy units. A package is read through its index
// tables, a split-DWARF object by walking its unit sections.
void Split_dwarf_input::read_input(Package_writer* writer) {
  make_object(writer);
  // Indexed by section identifier and holding input section numbers. Zero means absent, which
  // works because ELF section 0 is never a real section; the loop below starts at 1 for the same
  // reason.
  Section_table sections{};
  std::vector<unsigned int> type_sections;
  unsigned int string_shndx = 0, cu_index_shndx = 0, tu_index_shndx = 0;
  struct Suffix {
    const char* text;
    unsigned int id;
  };
  // Types and string sections are left out on purpose: an object may have several types sections,
  // so they are collected in a list, and strings are merged rather than copied.
  static const Suffix suffixes[] = {
      {"info.dwo", sect_info},   {"abbrev.dwo", sect_abbrev},           {"line.dwo", sect_line},
      {"loc.dwo", sect_loc},     {"str_offsets.dwo", sect_str_offsets}, {"macinfo.dwo", sect_macinfo},
      {"macro.dwo", sect_macro}, {"loclists.dwo", sect_loclists},       {"rnglists.dwo", sect_rnglists},
  };
  for (unsigned int i = 1; i < object_->shnum(); ++i) {
    if (object_->section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = object_->section_name(i);
    const char* suffix = debug_section_suffix(name);
    if (suffix == nullptr) continue;
    bool known = false;
    for (const Suffix& s : suffixes)
      if (strcmp(suffix, s.text) == 0) {
        // If a name occurs twice, the later section replaces the earlier one.
        sections[s.id] = i;
        known = true;
      }
    if (known) continue;
    if (strcmp(suffix, "types.dwo") == 0)
      type_sections.push_back(i);
    else if (strcmp(suffix, "str.dwo") == 0)
      string_shndx = i;
    else if (strcmp(suffix, "cu_index") == 0)
      cu_index_shndx = i;
    else if (strcmp(suffix, "tu_index") == 0)
      tu_index_shndx = i;
  }

  const bool is_package = cu_index_shndx != 0 || tu_index_shndx != 0;
  // Which DWARF the input holds decides which of its shared sections count,
  // and must agree with what the package holds so far. A package says it
  // with its index version, a split-DWARF object with its first unit.
  if (is_package) {
    // With both indexes present, the second must agree with the kind the first one set.
    for (unsigned int shndx : {cu_index_shndx, tu_index_shndx}) {
      if (shndx == 0) continue;
      Section_bytes bytes(object_, shndx);
      Index_view view;
      // The result can be ignored here: an index without units returns false, but view.version has
      // been filled in by then.
      read_index_view(name_, object_->section_name(shndx).c_str(), bytes.data(), bytes.length(),
                      object_->is_big_endian(), &view);
      Package_dwarf dwarf = view.version == 5 ? package_dwarf_5 : package_dwarf_4;
      if (dwarf_ != package_dwarf_unknown && dwarf_ != dwarf)
        report_fatal(_("%s: cannot mix DWARF 5 and earlier units in one package"), name_);
      dwarf_ = dwarf;
    }
  } else if (sections[sect_info] != 0) {
    dwarf_ = dwarf_of_units(sections[sect_info]);
  } else if (!type_sections.empty()) {
    dwarf_ = dwarf_of_units(type_sections.front());
  }
  if (dwarf_ != package_dwarf_unknown) writer->note_dwarf_version(name_, dwarf_);
  // Rebuilds the table with only the sections this kind of package carries. For example, a loc.dwo
  // section in a DWARF 5 input becomes 0 here and counts as absent from then on.
  Section_table kept{};
  kept[sect_info] = sections[sect_info];
  for_each_shared_id(dwarf_, [&](unsigned int id) { kept[id] = sections[id]; });
  sections = kept;

  // Must come before any shared section is copied, since copying the string offsets section looks
  // up each offset in the map built here.
  merge_strings(writer, string_shndx);

  if (is_package) {
    if (cu_index_shndx != 0) read_unit_index(cu_index_shndx, sections, writer, false);
    if (tu_index_shndx != 0) {
      // The offsets in an index are relative to a single section, so with two types sections they
      // would be ambiguous.
      if (type_sections.size() > 1)
        report_fatal(_("%s: .dwp file must have no more than one .debug_types.dwo section"), name_);
      sections[sect_types] = type_sections.empty() ? 0 : type_sections.front();
      read_unit_index(tu_index_shndx, sections, writer, true);
    }
    return;
  }
  if (sections[sect_info] != 0) add_unit_set(writer, sections, false);
  sections[sect_info] = 0;
  // Each types section gets its own walk, but copy_shared_section remembers what it has copied, so
  // the later walks reuse the same places.
  for (unsigned int shndx : type_sections) {
    sections[sect_types] = shndx;
    add_unit_set(writer, sections, true);
  }
}

// Fills string_offset_map_ with pairs of input offset and package offset, in ascending input
// order, as the binary search in remap_str_offset requires. The map is cleared first and always
// ends up with at least one pair.
void Split_dwarf_input::merge_strings(Package_writer* writer, unsigned int shndx) {
  string_offset_map_.clear();
  // A lone (0, 0) pair marks an input without strings and makes remap_str_offset return offsets
  // unchanged.
  if (shndx == 0) {
    string_offset_map_.emplace_back(0, 0);
    return;
  }
  Section_bytes bytes(object_, shndx);
  const char* text = reinterpret_cast<const char*>(bytes.data());
  uint64_t length = bytes.length();
  if (length == 0) {
    string_offset_map_.emplace_back(0, 0);
    return;
  }
  // The strlen calls below rely on this: without a final null the last one would run past the end
  // of the section.
  if (text[length - 1] != '\0')
    report_fatal(_("%s: last entry in string section '%s' is not null terminated"), name_,
                 object_->section_name(shndx).c_str());
  // One pair per string, plus the closing one, is known in advance, so the vector is allocated
  // once.
  uint64_t count = 0;
  for (uint64_t i = 0; i < length; ++i) count += text[i] == '\0';
  string_offset_map_.reserve(count + 1);
  // For the 5 bytes "ab\0c\0" the strings start at 0 and 3, and the closing pair is keyed by 5. An
  // empty string is one null byte and gets a pair too.
  for (uint64_t at = 0; at < length;) {
    size_t n = strlen(text + at);
    uint64_t out = writer->intern_string(text + at, n);
    string_offset_map_.emplace_back(static_cast<int64_t>(at), static_cast<int64_t>(out));
    at += n + 1;
  }
  string_offset_map_.emplace_back(static_cast<int64_t>(length), 0);
}

// Finds the string that holds offset x and carries the distance into it over to the package. With
// pairs (0, 10), (3, 40) and closing key 5, offset 3 gives 40, offset 1 gives 11, and offset 5 is
// an error.
uint32_t Split_dwarf_input::remap_str_offset(uint64_t x) {
  const int64_t key = static_cast<int64_t>(x);
  auto it = std::lower_bound(string_offset_map_.begin(), string_offset_map_.end(), key,
                             [](const std::pair<int64_t, int64_t>& pair, int64_t value) { return pair.first < value; });
  if (it != string_offset_map_.end() && it->first == key) {
    // The closing pair stands for the end of the strings, not for one.
    if (it + 1 != string_offset_map_.end() || string_offset_map_.size() == 1) return static_cast<uint32_t>(it->second);
  }
  if (it == string_offset_map_.begin()) return static_cast<uint32_t>(x);
  // An input without strings keeps its offsets as they are; past the end of
  // the strings of one that has them an offset would land in whatever
  // strings follow in the package.
  if (string_offset_map_.size() > 1 && key >= string_offset_map_.back().first) {
    // Reports the error and goes on with 0, so further bad offsets in the same section are
    // reported as well.
    object_->error(_("string offset 0x%llx past the end of .debug_str.dwo"), static_cast<unsigned long long>(x));
    return 0;
  }
  // The search stopped at the first pair beyond key, so the one before it is the string that key
  // points into. Since strings are interned whole, a reference to the tail of one stays valid at
  // the same distance.
  --it;
  return static_cast<uint32_t>(it->second + (key - it->first));
}

// Returns a section of the same length with only the offsets rewritten. It starts from a full
// copy, so whatever is not an offset, such as the DWARF 5 headers, passes through untouched.
std::vector<unsigned char> Split_dwarf_input::remap_string_offsets_section(const unsigned char* contents,
                                                                           uint64_t length) {
  const bool big_endian = object_->is_big_endian();
  std::vector<unsigned char> out(contents, contents + length);
  // Before DWARF 5 the section is a bare array of 4-byte offsets with no header; the size check
  // keeps the last read inside the section.
  if (dwarf_ != package_dwarf_5) {
    if (length % 4 != 0) report_fatal(_("%s: .debug_str_offsets.dwo section size not a multiple of 4"), name_);
    for (uint64_t at = 0; at < length; at += 4)
      write_word(&out[at], 4, big_endian, remap_str_offset(read_word(contents + at, 4, big_endian)));
    return out;
  }
  // DWARF 5: contributions, each a header (length, version, padding) that
  // is kept and the offsets it covers.
  auto corrupt = [&]() { report_fatal(_("%s: section %s is corrupt"), name_, ".debug_str_offsets.dwo"); };
  for (uint64_t at = 0; at < length;) {
    if (length - at < 4) corrupt();
    uint64_t unit_length = read_word(contents + at, 4, big_endian);
    unsigned int header = 4, width = 4;
    if (unit_length == 0xffffffffu) {
      if (length - at < 12) corrupt();
      unit_length = read_word(contents + at + 4, 8, big_endian);
      header = 12;
      width = 8;
    }
    // The length counts the version and padding, hence the minimum of 4, and the rest must be
    // whole offsets. With 4-byte offsets, a length of 12 means two of them, at 8 and 12 bytes from
    // the start, and the next contribution at 16. The subtraction cannot wrap, because the header
    // is known to fit by now.
    if (unit_length > length - at - header || unit_length < 4 || (unit_length - 4) % width != 0) corrupt();
    uint64_t end = at + header + unit_length;
    for (uint64_t p = at + header + 4; p < end; p += width)
      write_word(&out[p], width, big_endian, remap_str_offset(read_word(contents + p, width, big_endian)));
    at = end;
  }
  return out;
}

// Adds an input section to the package on first use and returns the remembered place afterwards,
// so compile and type units of one input share a single copy. A remembered size of zero means not
// copied yet.
Section_place Split_dwarf_input::copy_shared_section(Package_writer* writer, unsigned int shndx, unsigned int id) {
  if (copied_sections_[shndx].size != 0) return copied_sections_[shndx];
  Section_bytes bytes(object_, shndx);
  std::vector<unsigned char> copy = id == sect_str_offsets
                                        ? remap_string_offsets_section(bytes.data(), bytes.length())
                                        : std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.length());
  // Taken before the move below, which leaves copy without its contents.
  uint64_t length = copy.size();
  uint64_t offset = writer->add_contribution(id, std::move(copy), 1);
  copied_sections_[shndx] = {offset, length};
  return copied_sections_[shndx];
}

// Copies the shared sections first, because each row the reader builds needs their final places.
// The abbreviations are required even to walk the units, so their absence is fatal; other shared
// sections may be missing.
void Split_dwarf_input::add_unit_set(Package_writer* writer, const Section_table& sections, bool type_units) {
  unsigned int unit_shndx = sections[type_units ? sect_types : sect_info];
  internal_assert(unit_shndx != 0);
  if (sections[sect_abbrev] == 0) report_fatal(_("%s: no .debug_abbrev.dwo section found"), name_);
  Placement_table placement{};
  for_each_shared_id(dwarf_, [&](unsigned int id) {
    if (sections[id] != 0) placement[id] = copy_shared_section(writer, sections[id], id);
  });
  Unit_reader reader(type_units, this, unit_shndx);
  reader.read_unit(writer, sections[sect_abbrev], &placement);
}

// Takes units from an input that is itself a package. No unit is parsed: the index rows give the
// signature and the extent of each contribution, and these are checked, moved to their new offsets
// and entered in the writer's table.
void Split_dwarf_input::read_unit_index(unsigned int index_shndx, const Section_table& sections, Package_writer* writer,
                                        bool type_units) {
  internal_assert(index_shndx != 0);
  const std::string index_name = object_->section_name(index_shndx);
  Section_bytes index(object_, index_shndx);
  Index_view view;
  if (!read_index_view(name_, index_name.c_str(), index.data(), index.length(), object_->is_big_endian(), &view))
    return;
  auto corrupt = [&]() { report_fatal(_("%s: section %s is corrupt"), name_, index_name.c_str()); };
  const unsigned int unit_id = view.version == 5 || !type_units ? sect_info : sect_types;
  if (sections[unit_id] == 0) corrupt();
  // view.columns is no valid column number, so it stands for "not found" until the loop meets the
  // unit column. An index without that column could not locate its units and is rejected.
  uint32_t unit_column = view.columns;
  for (uint32_t c = 0; c < view.columns; ++c) {
    unsigned int id = view.column_ids[c];
    if (id == unit_id) unit_column = c;
    // A column of a section this input does not have, or one that this
    // kind of package has no place for.
    if (id != unit_id && sections[id] == 0) corrupt();
  }
  if (unit_column == view.columns) corrupt();

  Placement_table placement{};
  for_each_shared_id(dwarf_, [&](unsigned int id) {
    if (sections[id] != 0) placement[id] = copy_shared_section(writer, sections[id], id);
  });
  // The unit section is only opened, not copied whole as the shared ones are: its units are added
  // one at a time below, so duplicate type units can be left out.
  Section_bytes units(object_, sections[unit_id]);

  // Goes by slot and not by row because the signatures are stored with the slots. Row numbers
  // start at 1, and 0 marks an empty slot.
  for (uint32_t slot = 0; slot < view.slots; ++slot) {
    uint32_t r = view.row_number(slot);
    if (r == 0) continue;
    uint64_t signature = view.signature(slot);
    if (type_units && writer->find_type_unit(signature)) continue;
    auto row = std::make_unique<Unit_row>();
    row->signature = signature;
    for (uint32_t c = 0; c < view.columns; ++c) {
      unsigned int id = view.column_ids[c];
      uint64_t offset = view.offset(r, c);
      uint64_t size = view.size(r, c);
      uint64_t limit = id == unit_id ? units.length() : placement[id].size;
      // Compares size with the room left after offset. With a limit of 100, offset 90 and size 20,
      // only 10 bytes remain, so the index is rejected before anything is read through it.
      if (offset > limit || size > limit - offset) corrupt();
      // Offsets into shared sections are shifted by where the whole section landed: offset 0x20 in
      // a section placed at 0x400 becomes 0x420. The unit's own offset stays relative to the input
      // for now.
      row->places[id] = {(id == unit_id ? 0 : placement[id].offset) + offset, size};
    }
    // The input offset is needed once more to find the bytes, and is then overwritten with the
    // offset in the package. This has to be finished before the row is moved into the writer, as
    // unit refers into it.
    Section_place& unit = row->places[unit_id];
    const unsigned char* bytes = units.data() + unit.offset;
    unit.offset = writer->add_contribution(unit_id, bytes, unit.size, 1);
    if (type_units)
      writer->enter_type_unit(std::move(row));
    else
      writer->enter_compile_unit(std::move(row));
  }
}

}  // namespace quarry
