// Source lines for messages: the line-number programs of an object's
// .debug_line, run once and kept as rows per input section, so that an
// offset in a section can be named "file:line". The readers read line
// tables of DWARF versions 2 to 5, in 32- and 64-bit DWARF; in a
// relocatable object the addresses are found through the relocations of
// the line section.
#ifndef LINKER_DEBUG_LINE_INFO_H
#define LINKER_DEBUG_LINE_INFO_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarry {

class Object;
class Elf_reloc_mapper;

class Dwarf_line_info {
 public:
  Dwarf_line_info() {}
  virtual ~Dwarf_line_info() {}
  Dwarf_line_info(const Dwarf_line_info&) = delete;
  Dwarf_line_info& operator=(const Dwarf_line_info&) = delete;

  // The "file:line" text of OFFSET in section SHNDX, empty when it is not
  // known. With OTHER_LINES, the further lines at that place are appended.
  std::string addr2line(unsigned int shndx, off_t offset, std::vector<std::string>* other_lines) {
    return do_pinmark(shndx, offset, other_lines);
  }
  virtual std::string do_pinmark(unsigned int shndx, off_t offset, std::vector<std::string>* other_lines) = 0;

  // The same answer through a cache of readers by (object, section) that
  // keeps at most CACHE_SIZE of them; one thread at a time.
  static std::string one_pinmark(Object* object, unsigned int shndx, off_t offset, size_t cache_size,
                                 std::vector<std::string>* other_lines);
  static void clear_line_info_cache();
  // The (object, section) of every cached reader, oldest first.
  static std::vector<std::pair<const Object*, unsigned int>> cached_line_readers();
};

template <int size, bool big_endian>
class Sized_dwarf_line_info : public Dwarf_line_info {
 public:
  static constexpr unsigned int all_sections = 0xffffffffu;

  // Reads OBJECT's line section and keeps the rows of section READ_SHNDX
  // (and those without a section); all_sections keeps every row.
  explicit Sized_dwarf_line_info(Object* object, unsigned int read_shndx = all_sections);
  ~Sized_dwarf_line_info() override;

  std::string do_pinmark(unsigned int shndx, off_t offset, std::vector<std::string>* other_lines) override;

  // Whether the line section was read and its relocations were consistent.
  bool data_valid() const { return data_valid_; }

  // One row of a line table.
  struct Line_entry {
    int64_t address;
    uint32_t header_num;
    uint32_t file_num : 31;
    uint32_t last_line_for_offset : 1;
    int32_t line_num;  // -1: the end of a sequence
  };
  using Line_rows = std::vector<Line_entry>;

  // The row that answers for OFFSET among ROWS sorted by address, or end.
  static typename Line_rows::const_iterator offset_to_iterator(const Line_rows& rows, int64_t offset);

 private:
  // The registers of the state machine; only file, address, line and the
  // target section reach the rows.
  struct Line_state {
    uint32_t file_num;
    uint64_t address;
    int32_t line_num;
    uint64_t column;
    unsigned int shndx;
    bool is_stmt;
    bool basic_block;
    bool end_sequence;
  };
  struct File_entry {
    uint32_t directory;
    std::string name;
  };
  class Cursor;

  bool has_symbol_table() const { return symtab_ != nullptr; }
  void read_line_mappings(unsigned int read_shndx);
  void read_line_relocations();
  bool read_header_prolog(Cursor* cursor);
  bool read_header_tables(Cursor* cursor);
  bool read_v5_entries(Cursor* cursor, bool directories);
  bool read_line_program(Cursor* cursor, unsigned int read_shndx);
  // Runs one opcode: false when its bytes are damaged; *ADD_ROW says
  // whether it makes a row.
  bool execute_line_opcode(Cursor* cursor, Line_state* state, bool* add_row);
  void add_row(const Line_state& state, unsigned int read_shndx);
  // The value of an offset-sized field at OFFSET of the line section
  // whose stored bits are STORED, relocated when a relocation applies.
  uint64_t relocated_field(int64_t offset, uint64_t stored) const;
  std::string read_indirect_string(uint32_t form, uint64_t offset) const;
  std::string format_file_lineno(const Line_entry& row) const;

  Object* object_;
  bool data_valid_ = false;

  // The header of the line program being read.
  int64_t unit_length_ = 0;
  uint32_t version_ = 0;
  int64_t header_length_ = 0;
  uint32_t min_inst_length_ = 0;
  bool default_is_stmt_ = false;
  int8_t line_base_ = 0;
  uint32_t line_range_ = 0;
  uint8_t opcode_base_ = 0;
  std::vector<unsigned char> std_opcode_lengths_;
  uint32_t offset_size_ = 4;

  // The line section: its bytes, which are freed here when they are a
  // copy, and the end of the program being read.
  const unsigned char* buffer_ = nullptr;
  const unsigned char* buffer_end_ = nullptr;
  const unsigned char* program_end_ = nullptr;
  const unsigned char* buffer_to_free_ = nullptr;
  // The string sections that version 5 tables name, while they are read.
  const unsigned char* line_strings_ = nullptr;
  uint64_t line_strings_size_ = 0;
  const unsigned char* strings_ = nullptr;
  uint64_t strings_size_ = 0;

  std::unique_ptr<Elf_reloc_mapper> reloc_mapper_;
  unsigned int reloc_type_ = 0;
  const unsigned char* symtab_ = nullptr;
  uint64_t symtab_size_ = 0;

  std::vector<std::vector<std::string>> directories_;
  std::vector<std::vector<File_entry>> files_;
  int32_t current_header_ = -1;

  // Offset in the line section -> (target section, target value).
  std::map<int64_t, std::pair<unsigned int, uint64_t>> reloc_map_;
  // Section -> its rows; all_sections for rows whose address had no
  // relocation.
  std::unordered_map<unsigned int, Line_rows> line_number_map_;
};

}  // namespace quarry

#endif
