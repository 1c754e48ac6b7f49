// The line-number reader. Every read from the line section goes through a
// cursor bounded by the end of the line program being run (or of the
// section, for the length field), so a damaged table can only end the
// reading. A reader whose section turned out damaged keeps no rows and
// answers every question with the empty string: its lines could not be
// trusted to name the right place.
#include "linker/debug/line-info.h"

#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/debug/reloc-mapper.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/output/leb128.h"
#include "linker/input/sized-relobj.h"
#include "utility/dwarf-numbers.h"

namespace quarry {

namespace {

// Both the plain name and the older compressed ".zdebug_" spelling count, as they do for the
// string sections in the constructor.
bool is_line_section(const std::string& name) { return name == ".debug_line" || name == ".zdebug_line"; }

// Whether the bytes of section SHNDX lie inside the object's file. One that
// does not was reported when the object was read; mapping it here would end
// the link over what is only debug information. Shared objects check each
// read of a section themselves.
template <int size, bool big_endian>
bool section_readable(Object* object, unsigned int shndx) {
  // The cast fails for anything but a relocatable object of this size and byte order; for those
  // the answer is just whether a file is behind the object.
  auto* relobj = dynamic_cast<Sized_relobj_file<size, big_endian>*>(object);
  if (relobj == nullptr) return object->has_input_file();
  // A NOBITS section takes no room in the file, so its offset and size describe no file range that
  // could be checked.
  if (relobj->section_table().section_type(shndx) == elf::SHT_NOBITS) return true;
  auto [offset, bytes] = relobj->section_table().section_contents(shndx);
  return section_in_file(object, offset, bytes);
}

}  // namespace

// A bounded reader over the line section; every read says whether the
// bytes were there.
template <int size, bool big_endian>
class Sized_dwarf_line_info<size, big_endian>::Cursor {
 public:
  Cursor(const unsigned char* p, const unsigned char* end) : p(p), end(end) {}

  // The subtraction relies on p never passing end. The moves below keep to that by checking first,
  // and end is moved only to places at or after p.
  uint64_t left() const { return static_cast<uint64_t>(end - p); }
  bool skip(uint64_t n) {
    // The count is compared with the bytes left before p moves. Forming p + n first could run past
    // the buffer or wrap when n is a huge length taken from the file.
    if (left() < n) return false;
    p += n;
    return true;
  }
  // Reads sizeof(T) bytes in the target's byte order. When they are not all there, neither the
  // cursor nor the value changes.
  template <typename T>
  bool fixed(T* value) {
    if (left() < sizeof(T)) return false;
    *value = elf::read_value<big_endian, T>(p);
    p += sizeof(T);
    return true;
  }
  // An unsigned field of WIDTH bytes (1, 2, 4 or 8).
  bool sized(unsigned int width, uint64_t* value) {
    // Each width is read through a variable of its own type, so that the right number of bytes is
    // taken and byte-swapped before the value is widened. Any other width fails without reading.
    switch (width) {
      case 1: {
        uint8_t v;
        if (!fixed(&v)) return false;
        *value = v;
        return true;
      }
      case 2: {
        uint16_t v;
        if (!fixed(&v)) return false;
        *value = v;
        return true;
      }
      case 4: {
        uint32_t v;
        if (!fixed(&v)) return false;
        *value = v;
        return true;
      }
      case 8:
        return fixed(value);
      default:
        return false;
    }
  }
  bool uleb(uint64_t* value) { return read_uleb128(&p, end, value); }
  bool sleb(int64_t* value) { return read_sleb128(&p, end, value); }
  bool cstring(std::string* value) {
    // The search stops at the cursor's end, so a string whose terminator is missing fails instead
    // of running on into the next program.
    const void* nul = memchr(p, 0, static_cast<size_t>(left()));
    if (nul == nullptr) return false;
    const unsigned char* stop = static_cast<const unsigned char*>(nul);
    value->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
    // The terminator is consumed too. An empty string therefore still takes one byte, which lets
    // the callers use it as the end mark of a list.
    p = stop + 1;
    return true;
  }

  // Both pointers are open to the reader: read_header_prolog pulls end in to the end of one
  // program, and read_line_program puts it back to the end of the section.
  const unsigned char* p;
  const unsigned char* end;
};

// Finds the sections, maps them, sets up the relocations and reads all the line programs at once,
// so later questions touch only the finished rows. Every early return comes before data_valid_ is
// set to true and before any row is read.
template <int size, bool big_endian>
Sized_dwarf_line_info<size, big_endian>::Sized_dwarf_line_info(Object* object, unsigned int read_shndx)
    : object_(object) {
  const uint32_t shnum = object->shnum();
  // Section 0 is the reserved null entry, so a count of 0 or 1 leaves nothing to look through.
  if (shnum <= 1 || shnum == 0xffffffffu) return;

  unsigned int line_shndx = 0;
  unsigned int line_str_shndx = 0;
  unsigned int str_shndx = 0;
  // The first section of each kind wins. Index 0 can stand for "not found" because the search
  // starts at 1.
  for (unsigned int i = 1; i < shnum; ++i) {
    const std::string name = object->section_name(i);
    if (line_shndx == 0 && is_line_section(name))
      line_shndx = i;
    else if (line_str_shndx == 0 && (name == ".debug_line_str" || name == ".zdebug_line_str"))
      line_str_shndx = i;
    else if (str_shndx == 0 && (name == ".debug_str" || name == ".zdebug_str"))
      str_shndx = i;
  }
  if (line_shndx == 0 || !section_readable<size, big_endian>(object, line_shndx)) return;

  uint64_t length;
  bool must_free;
  // The call says through must_free whether the bytes now belong to this reader; only then is the
  // pointer noted for the destructor to delete.
  buffer_ = uncompressed_section_bytes(object, line_shndx, &length, &must_free);
  if (buffer_ == nullptr) return;
  buffer_end_ = buffer_ + length;
  if (must_free) buffer_to_free_ = buffer_;

  // The relocations of the line section, and the symbol table they use.
  unsigned int reloc_shndx = 0;
  for (unsigned int i = 0; i < shnum; ++i) {
    const uint32_t type = object->section_type(i);
    // A relocation section names the section it applies to in its info field. The type is kept
    // because it decides later whether the stored field is an addend.
    if ((type == elf::SHT_REL || type == elf::SHT_RELA) && object->section_info(i) == line_shndx) {
      reloc_shndx = i;
      reloc_type_ = type;
      break;
    }
  }
  if (reloc_shndx != 0) {
    if (!section_readable<size, big_endian>(object, reloc_shndx)) return;
    for (unsigned int i = 1; i < shnum; ++i) {
      if (object->section_type(i) != elf::SHT_SYMTAB) continue;
      // The search ends at the first symbol table even if it cannot be read. symtab_ is then not
      // set, and the check after the loop gives up: relocations without symbols cannot place an
      // address.
      if (!section_readable<size, big_endian>(object, i)) break;
      uint64_t symtab_size;
      symtab_ = object->section_contents(i, &symtab_size, false);
      symtab_size_ = symtab_size;
      break;
    }
    if (symtab_ == nullptr) return;
  }
  reloc_mapper_.reset(make_elf_reloc_mapper(object, symtab_, static_cast<int64_t>(symtab_size_)));
  if (!reloc_mapper_->initialize(reloc_shndx, reloc_type_)) return;

  // The string sections that version 5 tables point into; only needed
  // while the tables are read.
  bool line_strings_free = false, strings_free = false;
  // Unlike the line section, the string sections may be missing. Index 0 makes their names read as
  // empty while the line numbers are still used.
  if (line_str_shndx != 0 && !section_readable<size, big_endian>(object, line_str_shndx)) line_str_shndx = 0;
  if (str_shndx != 0 && !section_readable<size, big_endian>(object, str_shndx)) str_shndx = 0;
  if (line_str_shndx != 0)
    line_strings_ = uncompressed_section_bytes(object, line_str_shndx, &line_strings_size_, &line_strings_free);
  if (str_shndx != 0) strings_ = uncompressed_section_bytes(object, str_shndx, &strings_size_, &strings_free);

  // This must come before the call below, which asserts it and clears it again when the tables
  // turn out damaged.
  data_valid_ = true;
  read_line_mappings(read_shndx);

  // The strings can go now because the tables hold their own copies of the text. The pointers are
  // cleared so that nothing is left pointing at freed bytes.
  if (line_strings_free) delete[] line_strings_;
  if (strings_free) delete[] strings_;
  line_strings_ = strings_ = nullptr;
  line_strings_size_ = strings_size_ = 0;
}

template <int size, bool big_endian>
Sized_dwarf_line_info<size, big_endian>::~Sized_dwarf_line_info() {
  delete[] buffer_to_free_;
}

// Fills reloc_map_ from the offset of a relocated field in the line section to the target's
// section and value. It has to run before any header or program is read, since both look their
// fields up there.
template <int size, bool big_endian>
void Sized_dwarf_line_info<size, big_endian>::read_line_relocations() {
  if (!has_symbol_table()) return;
  for (;;) {
    const int64_t offset = reloc_mapper_->next_offset();
    // Either value means that no relocation is left. Stopping here also keeps offset + 1 below
    // from overflowing.
    if (offset == -1 || offset == INT64_MAX) break;
    uint64_t value;
    const unsigned int shndx = reloc_mapper_->get_reloc_target(offset, &value);
    // A target without a section is left out of the map. An address operand at that offset then
    // counts as not relocated and makes the whole reader invalid.
    if (shndx != 0) reloc_map_[offset] = {shndx, value};
    // Each turn passes at least the relocation under the cursor.
    reloc_mapper_->advance(offset + 1);
  }
}

template <int size, bool big_endian>
void Sized_dwarf_line_info<size, big_endian>::read_line_mappings(unsigned int read_shndx) {
  internal_assert(data_valid_);
  read_line_relocations();
  Cursor cursor(buffer_, buffer_end_);
  // The section is a run of programs, one directly after another. Each turn consumes at least a
  // length field, so the loop ends.
  while (data_valid_ && cursor.p < buffer_end_) {
    // The order is fixed: the prolog sets the version, sizes and opcode base that the tables need,
    // and the program needs both. The first step that fails stops the rest.
    if (!read_header_prolog(&cursor) || !read_header_tables(&cursor) || !read_line_program(&cursor, read_shndx))
      data_valid_ = false;
  }
  if (!data_valid_) {
    // Rows from earlier programs that read well are dropped too.
    line_number_map_.clear();
    return;
  }
  // Rows arrive in program order, but offset_to_iterator searches by address and needs them
  // sorted.
  for (auto& [shndx, rows] : line_number_map_)
    std::sort(rows.begin(), rows.end(), [](const Line_entry& a, const Line_entry& b) {
      if (a.address != b.address) return a.address < b.address;
      return a.last_line_for_offset > b.last_line_for_offset;
    });
}

template <int size, bool big_endian>
bool Sized_dwarf_line_info<size, big_endian>::read_header_prolog(Cursor* cursor) {
  uint32_t length32;
  if (!cursor->fixed(&length32)) return false;
  uint64_t length = length32;
  offset_size_ = 4;
  // This value is the mark of the 64-bit format: the real length follows in 8 bytes, and offsets
  // inside this unit are 8 bytes wide as well.
  if (length32 == 0xffffffffu) {
    if (!cursor->fixed(&length)) return false;
    offset_size_ = 8;
  } else if (length32 >= 0xfffffff0u) {
    return false;  // reserved lengths
  }
  // The program must end inside the section; the rest of the header and
  // the program are read within it.
  if (length > cursor->left()) return false;
  unit_length_ = static_cast<int64_t>(length);
  program_end_ = cursor->p + length;
  // From here every read for this unit stops at the end of its program, until read_line_program
  // widens the bound again.
  cursor->end = program_end_;

  uint16_t version;
  if (!cursor->fixed(&version)) return false;
  if (version < 2 || version > 5) return false;
  version_ = version;
  if (version_ >= 5 && !cursor->skip(2)) return false;  // address and segment selector sizes
  uint64_t header_length;
  if (!cursor->sized(offset_size_, &header_length)) return false;
  header_length_ = static_cast<int64_t>(header_length);
  uint8_t min_inst_length, default_is_stmt, line_range, opcode_base;
  int8_t line_base;
  if (!cursor->fixed(&min_inst_length)) return false;
  if (version_ >= 4 && !cursor->skip(1)) return false;  // operations per instruction
  if (!cursor->fixed(&default_is_stmt) || !cursor->fixed(&line_base) || !cursor->fixed(&line_range) ||
      !cursor->fixed(&opcode_base))
    return false;
  min_inst_length_ = min_inst_length;
  default_is_stmt_ = default_is_stmt != 0;
  line_base_ = line_base;
  line_range_ = line_range;
  opcode_base_ = opcode_base;
  // The table is indexed by opcode, with entry 0 unused. For an opcode base of 13, twelve lengths
  // are read into entries 1 to 12; the extra element keeps the vector from being empty when the
  // base is 0.
  std_opcode_lengths_.assign(static_cast<size_t>(opcode_base_) + 1, 0);
  for (unsigned int i = 1; i < opcode_base_; ++i)
    if (!cursor->fixed(&std_opcode_lengths_[i])) return false;
  return true;
}

template <int size, bool big_endian>
bool Sized_dwarf_line_info<size, big_endian>::read_header_tables(Cursor* cursor) {
  // Each header adds one element to directories_ and one to files_, and the rows carry this number
  // to find them again. The three must stay in step.
  ++current_header_;
  if (version_ >= 5) {
    directories_.emplace_back();
    files_.emplace_back();
    if (!read_v5_entries(cursor, true) || !read_v5_entries(cursor, false)) return false;
    // Directory 0 is the compilation directory, which earlier versions
    // leave implicit: it reads as empty, so that one source gives one text
    // whichever version described it.
    std::vector<std::string>& directories = directories_.back();
    if (directories.empty())
      directories.emplace_back();
    else
      directories[0].clear();
    // The check waits until both tables are read. Directory 0 exists by now, so a file with an
    // index out of range simply loses its directory.
    for (File_entry& file : files_.back())
      if (file.directory >= directories.size()) file.directory = 0;
    return true;
  }

  // Before version 5 the tables count from 1, and 0 means the implicit directory or no file. The
  // empty elements put in first make the numbers in the program usable as indexes unchanged.
  directories_.push_back({std::string()});
  files_.push_back({File_entry{0, std::string()}});
  std::vector<std::string>& directories = directories_.back();
  for (;;) {
    std::string directory;
    if (!cursor->cstring(&directory)) return false;
    if (directory.empty()) break;
    directories.push_back(std::move(directory));
  }
  for (;;) {
    std::string name;
    if (!cursor->cstring(&name)) return false;
    if (name.empty()) break;
    uint64_t directory, ignored;
    // The two ignored numbers are the file's time and length; they must still be read to reach the
    // next name.
    if (!cursor->uleb(&directory) || !cursor->uleb(&ignored) || !cursor->uleb(&ignored)) return false;
    // Directory 0 is empty here, so a bad index leaves the bare file name.
    if (directory >= directories.size()) directory = 0;
    files_.back().push_back(File_entry{static_cast<uint32_t>(directory), std::move(name)});
  }
  return true;
}

// A version 5 directory or file table: the entry format, then the entries.
template <int size, bool big_endian>
bool Sized_dwarf_line_info<size, big_endian>::read_v5_entries(Cursor* cursor, bool directories) {
  uint8_t format_count;
  if (!cursor->fixed(&format_count)) return false;
  std::vector<std::pair<uint64_t, uint64_t>> format;
  for (unsigned int i = 0; i < format_count; ++i) {
    uint64_t content, form;
    if (!cursor->uleb(&content) || !cursor->uleb(&form)) return false;
    format.emplace_back(content, form);
  }
  uint64_t count;
  if (!cursor->uleb(&count)) return false;
  // Every accepted form takes at least one byte, so the count is bounded
  // by the bytes left; an entry without fields could only be counted.
  if (count != 0 && format.empty()) return false;
  for (uint64_t n = 0; n < count; ++n) {
    std::string path;
    uint64_t directory = 0;
    for (const auto& [content, form] : format) {
      uint64_t number = 0;
      std::string text;
      // Noted before the field is read, because relocations are keyed by the offset at which the
      // field starts and the read moves the cursor.
      const int64_t field_offset = cursor->p - buffer_;
      switch (form) {
        case DW_FORM_string:
          if (!cursor->cstring(&text)) return false;
          break;
        case DW_FORM_strp:
        case DW_FORM_line_strp: {
          uint64_t offset;
          if (!cursor->sized(offset_size_, &offset)) return false;
          // The stored offset may be only an addend, or unused, in a relocatable object, so it
          // goes through the relocation map before the string is looked up.
          text = read_indirect_string(static_cast<uint32_t>(form), relocated_field(field_offset, offset));
          break;
        }
        case DW_FORM_udata:
          if (!cursor->uleb(&number)) return false;
          break;
        case DW_FORM_sdata: {
          int64_t value;
          if (!cursor->sleb(&value)) return false;
          number = static_cast<uint64_t>(value);
          break;
        }
        case DW_FORM_data1:
        case DW_FORM_strx1:
          if (!cursor->sized(1, &number)) return false;
          break;
        case DW_FORM_data2:
        case DW_FORM_strx2:
          if (!cursor->sized(2, &number)) return false;
          break;
        case DW_FORM_strx3:
          // sized() has no three-byte case, and the index would not be used as a name anyway.
          if (!cursor->skip(3)) return false;
          break;
        case DW_FORM_data4:
        case DW_FORM_strx4:
          if (!cursor->sized(4, &number)) return false;
          break;
        case DW_FORM_data8:
          if (!cursor->sized(8, &number)) return false;
          break;
        case DW_FORM_data16:
          if (!cursor->skip(16)) return false;
          break;
        case DW_FORM_strx:
          if (!cursor->uleb(&number)) return false;
          break;
        case DW_FORM_block: {
          uint64_t length;
          // The block's length comes from the file; skip() refuses one that reaches past the
          // program.
          if (!cursor->uleb(&length) || !cursor->skip(length)) return false;
          break;
        }
        case DW_FORM_block1: {
          uint64_t length;
          if (!cursor->sized(1, &length) || !cursor->skip(length)) return false;
          break;
        }
        default:
          // A form whose size is not known here: the rest cannot be found.
          return false;
      }
      // Names through the string offsets table cannot be resolved without
      // the unit; they read as unknown.
      const bool is_name_form = form == DW_FORM_string || form == DW_FORM_strp || form == DW_FORM_line_strp;
      // Other kinds of content, such as times, sizes or checksums, are read above for their length
      // alone and dropped here.
      if (content == DW_LNCT_path && is_name_form) path = std::move(text);
      if (content == DW_LNCT_directory_index && !is_name_form) directory = number;
    }
    // A directory keeps only its path. For a file, the directory number is capped rather than cut
    // to 32 bits: 0x100000001 would otherwise turn into 1 and name a real directory, while the
    // capped value is out of range and becomes 0 in read_header_tables.
    if (directories)
      directories_.back().push_back(std::move(path));
    else
      files_.back().push_back(
          File_entry{static_cast<uint32_t>(std::min<uint64_t>(directory, 0xffffffffu)), std::move(path)});
  }
  return true;
}

template <int size, bool big_endian>
uint64_t Sized_dwarf_line_info<size, big_endian>::relocated_field(int64_t offset, uint64_t stored) const {
  auto found = reloc_map_.find(offset);
  if (found == reloc_map_.end()) return stored;
  // A REL relocation keeps its addend in the field itself, so the stored value is added; for RELA
  // the mapped value stands alone. With a mapped value of 0x100 and a stored 0x20, REL gives 0x120
  // and RELA 0x100.
  return found->second.second + (reloc_type_ == elf::SHT_REL ? stored : 0);
}

template <int size, bool big_endian>
std::string Sized_dwarf_line_info<size, big_endian>::read_indirect_string(uint32_t form, uint64_t offset) const {
  const unsigned char* bytes = form == DW_FORM_line_strp ? line_strings_ : strings_;
  const uint64_t length = form == DW_FORM_line_strp ? line_strings_size_ : strings_size_;
  // A missing section, a bad offset or an unterminated string costs only this one name. It reads
  // as empty, and the table goes on.
  if (bytes == nullptr || offset >= length) return std::string();
  const void* nul = memchr(bytes + offset, 0, static_cast<size_t>(length - offset));
  if (nul == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes + offset),
                     static_cast<const unsigned char*>(nul) - (bytes + offset));
}

template <int size, bool big_endian>
bool Sized_dwarf_line_info<size, big_endian>::read_line_program(Cursor* cursor, unsigned int read_shndx) {
  while (cursor->p < program_end_) {
    Line_state state{1, 0, 1, 0, all_sections, default_is_stmt_, false, false};
    while (!state.end_sequence) {
      // A sequence must end inside its program.
      if (cursor->p >= program_end_) return false;
      bool row;
      if (!execute_line_opcode(cursor, &state, &row)) return false;
      // An address that could not be placed has cleared data_valid_. Returning true is enough,
      // since the loop in read_line_mappings tests the flag before the next program.
      if (!data_valid_) return true;
      if (row) add_row(state, read_shndx);
    }
  }
  // The cursor now stands exactly at the program's end; without the wider bound the next header
  // could not be read.
  cursor->end = buffer_end_;
  return true;
}

template <int size, bool big_endian>
bool Sized_dwarf_line_info<size, big_endian>::execute_line_opcode(Cursor* cursor, Line_state* state, bool* add_row) {
  *add_row = false;
  uint8_t opcode;
  if (!cursor->fixed(&opcode)) return false;

  // A special opcode moves address and line together and adds a row. With opcode base 13, line
  // base -5, line range 14 and one-byte instructions, opcode 75 gives 62, which is 4 steps and
  // remainder 6: address +4, line +1.
  if (opcode >= opcode_base_) {
    const uint32_t adjusted = static_cast<uint8_t>(opcode - opcode_base_);
    // A line range of 0 from the file would divide by zero; the address then stays and the whole
    // adjusted value goes to the line.
    const uint32_t steps = line_range_ != 0 ? adjusted / line_range_ : 0;
    const uint32_t line_step = line_range_ != 0 ? adjusted % line_range_ : adjusted;
    // The advance is a 32-bit signed quantity, widened before it is added.
    const int32_t advance = static_cast<int32_t>(steps * min_inst_length_);
    state->address += static_cast<uint64_t>(static_cast<int64_t>(advance));
    // The sum is done in unsigned arithmetic, where a negative line base wraps to the right result
    // and an overflow is defined.
    state->line_num = static_cast<int32_t>(static_cast<uint32_t>(state->line_num) + line_step +
                                           static_cast<uint32_t>(static_cast<int32_t>(line_base_)));
    state->basic_block = false;
    *add_row = true;
    return true;
  }

  // Codes at or above the header's opcode base were handled above, so a small base makes some of
  // the codes named here special opcodes instead.
  switch (opcode) {
    case DW_LNS_extended_op: {
      uint64_t length;
      if (!cursor->uleb(&length) || length > cursor->left()) return false;
      const unsigned char* start = cursor->p;
      // The operands get a cursor of their own, bounded by the stated length, and the main cursor
      // moves past them at once. Unknown sub-opcodes and leftover operands are thus skipped
      // without further work.
      Cursor operands(start, start + length);
      cursor->p = start + length;
      uint8_t sub_opcode;
      if (!operands.fixed(&sub_opcode)) return true;  // nothing but the length
      switch (sub_opcode) {
        case DW_LNE_end_sequence:
          state->end_sequence = true;
          // The value -1 marks a row that closes a sequence: it gives the address where the code
          // ends and names no line.
          state->line_num = -1;
          *add_row = true;
          break;
        case DW_LNE_set_address: {
          // Taken after the sub-opcode was read, so it is the offset of the address itself, which
          // is where its relocation applies.
          const int64_t operand_offset = operands.p - buffer_;
          uint64_t address;
          if (!operands.sized(size / 8, &address)) return false;
          auto found = reloc_map_.find(operand_offset);
          if (found != reloc_map_.end()) {
            state->shndx = found->second.first;
            state->address = found->second.second + (reloc_type_ == elf::SHT_REL ? address : 0);
            // Addresses of a 32-bit target wrap at 32 bits: 0xfffffff0 plus 0x20 must give 0x10.
            if constexpr (size == 32) state->address &= 0xffffffffu;
          } else if (has_symbol_table()) {
            // Every address of a relocatable object is relocated; one that
            // is not cannot be placed in any section.
            data_valid_ = false;
          } else {
            state->address = address;
          }
          break;
        }
        case DW_LNE_define_file: {
          std::string name;
          uint64_t directory;
          if (!operands.cstring(&name) || !operands.uleb(&directory)) return false;
          if (directory >= directories_.back().size()) directory = 0;
          // The file joins the current header's table, so a later set_file in the same program can
          // select it by the next number. Its time and length are left unread in the operand
          // cursor.
          files_.back().push_back(File_entry{static_cast<uint32_t>(directory), std::move(name)});
          break;
        }
        default:
          break;
      }
      return true;
    }
    case DW_LNS_copy:
      state->basic_block = false;
      *add_row = true;
      return true;
    case DW_LNS_advance_pc: {
      uint64_t advance;
      if (!cursor->uleb(&advance)) return false;
      // The operand counts instruction units: 3 with a minimum length of 4 moves the address by
      // 12.
      state->address += advance * min_inst_length_;
      return true;
    }
    case DW_LNS_advance_line: {
      int64_t advance;
      if (!cursor->sleb(&advance)) return false;
      state->line_num = static_cast<int32_t>(static_cast<uint32_t>(state->line_num) + static_cast<uint32_t>(advance));
      return true;
    }
    case DW_LNS_set_file: {
      uint64_t file;
      if (!cursor->uleb(&file)) return false;
      // The number is not checked here; format_file_lineno checks it when the text is made.
      state->file_num = static_cast<uint32_t>(file);
      return true;
    }
    case DW_LNS_set_column:
      // Rows do not store the column, but its operand has to be read to reach the next opcode.
      return cursor->uleb(&state->column);
    case DW_LNS_negate_stmt:
      state->is_stmt = !state->is_stmt;
      return true;
    case DW_LNS_set_basic_block:
      state->basic_block = true;
      return true;
    case DW_LNS_const_add_pc: {
      // Advances the address as special opcode 255 would, without touching the line or adding a
      // row. With base 13 and range 14 that is 242 / 14 = 17 steps.
      const uint32_t steps = line_range_ != 0 ? (255u - opcode_base_) / line_range_ : 0;
      const int32_t advance = static_cast<int32_t>(steps * min_inst_length_);
      state->address += static_cast<uint64_t>(static_cast<int64_t>(advance));
      return true;
    }
    case DW_LNS_fixed_advance_pc: {
      uint16_t advance;
      if (!cursor->fixed(&advance)) return false;
      // This operand is a plain byte count and is not scaled by the minimum instruction length.
      state->address += advance;
      return true;
    }
    // The opcode is below opcode_base_ at this point, so it is a valid index into the length
    // table.
    default:
      // An opcode this reader does not know: its operands are skipped as
      // the header's length table says.
      for (unsigned int i = 0; i < std_opcode_lengths_[opcode]; ++i) {
        uint64_t ignored;
        if (!cursor->uleb(&ignored)) return false;
      }
      return true;
  }
}

template <int size, bool big_endian>
void Sized_dwarf_line_info<size, big_endian>::add_row(const Line_state& state, unsigned int read_shndx) {
  // A reader made for one section keeps that section's rows and those whose section is unknown,
  // which saves memory on large objects.
  if (read_shndx != all_sections && state.shndx != read_shndx && state.shndx != all_sections) return;
  Line_rows& rows = line_number_map_[state.shndx];
  Line_entry entry;
  entry.address = static_cast<int64_t>(state.address);
  entry.header_num = static_cast<uint32_t>(current_header_);
  entry.file_num = state.file_num & 0x7fffffffu;
  // Each row starts out flagged, and the next one at the same address takes the flag away. Only
  // the previous row is compared, so this depends on rows being added in program order. Rows that
  // end a sequence neither take nor lose it.
  entry.last_line_for_offset = 1;
  entry.line_num = state.line_num;
  // Only the last line recorded for an address keeps the flag.
  if (!rows.empty() && rows.back().address == entry.address && rows.back().line_num != -1 && entry.line_num != -1)
    rows.back().last_line_for_offset = 0;
  rows.push_back(entry);
}

// Finds the row that covers an offset: one at that address, or else at the nearest address below.
// With rows at 0x10 and 0x20 and a sequence end at 0x30, offset 0x24 finds the row at 0x20, while
// 0x35 finds just the end mark and gives rows.end().
template <int size, bool big_endian>
typename Sized_dwarf_line_info<size, big_endian>::Line_rows::const_iterator
Sized_dwarf_line_info<size, big_endian>::offset_to_iterator(const Line_rows& rows, int64_t offset) {
  auto it = std::lower_bound(rows.begin(), rows.end(), offset,
                             [](const Line_entry& row, int64_t o) { return row.address < o; });
  if (it == rows.end()) return rows.end();
  if (it->address == offset) {
    // One sequence may end where another begins, so end marks are passed over in favour of a real
    // line at the same address.
    for (auto j = it; j != rows.end() && j->address == offset; ++j)
      if (j->line_num != -1) return j;
    return rows.end();
  }
  if (it == rows.begin()) return rows.end();
  // The rows at the greatest address below the offset.
  auto first = it - 1;
  // The walk goes back to the first row of this address because the sort put the flagged one
  // there.
  const int64_t address = first->address;
  while (first != rows.begin() && (first - 1)->address == address) --first;
  for (auto j = first; j != it; ++j)
    if (j->line_num != -1) return j;
  return rows.end();
}

template <int size, bool big_endian>
std::string Sized_dwarf_line_info<size, big_endian>::format_file_lineno(const Line_entry& row) const {
  std::string text;
  // Both numbers come from the file and may be out of range; such a row prints as "(unknown)" with
  // its line.
  if (row.header_num < files_.size() && row.file_num < files_[row.header_num].size()) {
    const File_entry& file = files_[row.header_num][row.file_num];
    const std::vector<std::string>& directories = directories_[row.header_num];
    const std::string& directory = file.directory < directories.size() ? directories[file.directory] : std::string();
    // An absolute file name stands on its own.
    if (!directory.empty() && (file.name.empty() || file.name[0] != '/'))
      text = directory + "/" + file.name;
    else
      text = file.name;
  }
  if (text.empty()) text = "(unknown)";
  text += ':';
  text += std::to_string(row.line_num);
  return text;
}

template <int size, bool big_endian>
std::string Sized_dwarf_line_info<size, big_endian>::do_pinmark(unsigned int shndx, off_t offset,
                                                                std::vector<std::string>* other_lines) {
  if (!data_valid_) return std::string();
  // Without a symbol table no address is tied to a section, so all rows lie under all_sections and
  // the section asked for plays no part.
  auto found = line_number_map_.find(has_symbol_table() ? shndx : all_sections);
  if (found == line_number_map_.end() || found->second.empty()) return std::string();
  const Line_rows& rows = found->second;
  auto it = offset_to_iterator(rows, offset);
  if (it == rows.end()) return std::string();

  const bool debugging =
      link_params != nullptr && link_params->is_debugging(DEBUG_LOCATION) && link_params->errors_valid();
  std::string result = format_file_lineno(*it);
  if (debugging) link_params->errors()->emit_debug("do_pinmark: canonical result: %s", result.c_str());

  if (other_lines != nullptr) {
    // Each row is compared with the last one reported, starting from the main answer, so a run of
    // rows for the same line is listed once.
    const Line_entry* last = &*it;
    for (auto j = it + 1; j != rows.end(); ++j) {
      if (j->line_num == -1) {
        // An end mark at the very offset may belong to the sequence before, so the search goes on;
        // any other end mark closes the covered code.
        if (j->address == offset) continue;
        break;
      }
      if (j->header_num != last->header_num || j->file_num != last->file_num || j->line_num != last->line_num) {
        std::string text = format_file_lineno(*j);
        if (debugging) link_params->errors()->emit_debug("do_pinmark: other: %s", text.c_str());
        other_lines->push_back(std::move(text));
        last = &*j;
      }
      // Rows up to the offset are all considered. Beyond it, rows are added just until the list
      // holds four, counting what the caller had already put there.
      if (j->address > offset && other_lines->size() >= 4) break;
    }
  }
  return result;
}

// The member templates are defined in this file alone, so the sizes and byte orders that can be
// used elsewhere are instantiated here.
template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

// The reader cache of one_pinmark.

namespace {

// The cache owns the reader. Object and section together form the key, since a reader may hold the
// rows of just the section it was made for.
struct Line_info_cache_entry {
  Object* object;
  unsigned int shndx;
  Dwarf_line_info* reader;
  uint32_t generation;
  uint32_t hit_count;
};

std::vector<Line_info_cache_entry> line_info_cache;
// Stops growing at 2^31.
uint32_t line_info_generation = 0;

// The caller owns the new reader. The constructor does all the reading, so this is the costly step
// the cache avoids repeating.
Dwarf_line_info* make_line_reader(Object* object, unsigned int shndx) {
  switch (link_params->size_and_endianness()) {
    case 0:
      return new Sized_dwarf_line_info<32, false>(object, shndx);
    case 1:
      return new Sized_dwarf_line_info<32, true>(object, shndx);
    case 2:
      return new Sized_dwarf_line_info<64, false>(object, shndx);
    case 3:
      return new Sized_dwarf_line_info<64, true>(object, shndx);
    default:
      internal_unreachable();
  }
}

}  // namespace

std::string Dwarf_line_info::one_pinmark(Object* object, unsigned int shndx, off_t offset, size_t cache_size,
                                         std::vector<std::string>* other_lines) {
  Dwarf_line_info* reader = nullptr;
  for (Line_info_cache_entry& entry : line_info_cache) {
    if (entry.object == object && entry.shndx == shndx) {
      entry.generation = line_info_generation;
      // The score below shifts a 32-bit one by this count, and a shift by 32 would be undefined.
      if (entry.hit_count < 31) ++entry.hit_count;
      reader = entry.reader;
      break;
    }
  }
  if (reader == nullptr) {
    reader = make_line_reader(object, shndx);
    line_info_cache.push_back(Line_info_cache_entry{object, shndx, reader, line_info_generation, 0});
  }
  if (line_info_generation < 0x80000000u) ++line_info_generation;

  // The answer is taken before the cache is trimmed, because the reader just used may itself be
  // the one to go, as it must be when cache_size is 0.
  std::string answer = reader->do_pinmark(shndx, offset, other_lines);

  // Over the limit: the reader whose last use and hits count least goes;
  // of equal scores, the earliest.
  while (line_info_cache.size() > cache_size) {
    size_t victim = 0;
    uint32_t lowest = 0;
    for (size_t i = 0; i < line_info_cache.size(); ++i) {
      const Line_info_cache_entry& entry = line_info_cache[i];
      // Each hit doubles the bonus added to the time of last use. A reader used at 10 with no hits
      // scores 11, one used at 5 with three hits scores 13, so the more recent one goes first.
      const uint32_t score = entry.generation + (uint32_t{1} << entry.hit_count);
      if (i == 0 || score < lowest) {
        victim = i;
        lowest = score;
      }
    }
    // The vector holds bare pointers, so erasing the entry would not free the reader.
    delete line_info_cache[victim].reader;
    line_info_cache.erase(line_info_cache.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  return answer;
}

// Entries match by the object's address, so a cached reader is of use only while that object
// lives. The generation counter runs on.
void Dwarf_line_info::clear_line_info_cache() {
  for (Line_info_cache_entry& entry : line_info_cache) delete entry.reader;
  line_info_cache.clear();
}

// Lists the cached pairs in the order they were added; the object pointers are borrowed, not
// owned.
std::vector<std::pair<const Object*, unsigned int>> Dwarf_line_info::cached_line_readers() {
  std::vector<std::pair<const Object*, unsigned int>> result;
  for (const Line_info_cache_entry& entry : line_info_cache) result.emplace_back(entry.object, entry.shndx);
  return result;
}

}  // namespace quarry
