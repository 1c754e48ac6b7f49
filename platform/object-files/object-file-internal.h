// Inside the object-file library: the mapped bytes of an open file, the
// bounded view every field is read through, and the decoded ELF tables the
// operations share.
#ifndef PLATFORM_OBJECT_FILES_OBJECT_FILE_INTERNAL_H
#define PLATFORM_OBJECT_FILES_OBJECT_FILE_INTERNAL_H

#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "platform/elf-tool-common/archive.h"
#include "platform/object-files/object-files.h"

namespace zuk {

// A read-only mapping of one file on disk, shared by the archive and every
// member that lies in it.
struct Mapping {
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  ~Mapping();
};
// Null (error set) when PATH cannot be opened or is not an ordinary file.
std::shared_ptr<Mapping> map_file(const char* path);

// Bytes of one object. Every read is checked against the view's size before
// it happens; fields go through the byte-order loaders of the ELF tools.
struct Byte_view {
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  bool big = false;

  bool contains(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  // Width 1 to 8; false (value 0) when the field does not lie in the view.
  bool field(uint64_t offset, unsigned width, uint64_t* value) const;
  uint64_t get(uint64_t offset, unsigned width) const {
    uint64_t value = 0;
    field(offset, width, &value);
    return value;
  }
};

// NUL-terminated text at OFFSET of a table of SIZE bytes, or null when the
// offset is outside it or the text runs off its end.
const char* table_string(const unsigned char* table, uint64_t size, uint64_t offset);

// Sequential reads of a DWARF section. A read past the end sets FAILED and
// yields 0 (or ""), so a damaged unit ends its walk instead of the reads
// going on outside the section.
struct Dwarf_reader {
  const unsigned char* data;
  uint64_t size;
  uint64_t at;
  bool big;
  bool failed = false;

  bool has(uint64_t n) const { return at <= size && n <= size - at; }
  uint64_t fixed(unsigned width) {
    if (!has(width)) {
      failed = true;
      at = size;
      return 0;
    }
    Byte_view v{data, size, big};
    uint64_t value = v.get(at, width);
    at += width;
    return value;
  }
  uint64_t uleb() {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (at >= size) {
        failed = true;
        return value;
      }
      unsigned char byte = data[at++];
      if (shift < 64) value |= uint64_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
  }
  int64_t sleb() {
    int64_t value = 0;
    unsigned shift = 0;
    unsigned char byte = 0;
    do {
      if (at >= size) {
        failed = true;
        return value;
      }
      byte = data[at++];
      if (shift < 64) value |= int64_t(uint64_t(byte & 0x7f) << shift);
      shift += 7;
    } while (byte & 0x80);
    if (shift < 64 && (byte & 0x40)) value |= -(int64_t(1) << shift);
    return value;
  }
  const char* string() {
    const char* text = table_string(data, size, at);
    if (!text) {
      failed = true;
      at = size;
      return "";
    }
    at += strlen(text) + 1;
    return text;
  }
};

struct Elf_shdr {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link, info;
  uint64_t addralign, entsize;
};

struct Elf_phdr {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz, align;
};

struct Line_row {
  uint64_t address;
  int section;  // ELF index of the section for relocatable objects, else -1
  unsigned file, line, discriminator;
  bool end_sequence;
};
// The address range a row covers (up to the next row of its sequence), in
// the order lookups search: by section, then start, then row. MAX_END is the
// largest end of the spans of its section up to and including this one, so
// a backward search can stop as soon as nothing further back reaches.
struct Line_span {
  int section;
  uint64_t start, end, max_end;
  uint32_t row;
};
struct Line_table {
  std::vector<std::string> files;  // by the file numbers the rows use
  std::vector<Line_row> rows;      // in program order, sequence by sequence
  std::vector<Line_span> spans;
  // Per line program (by its .debug_line offset): where its file numbers
  // start in FILES and how many it has, for the decl_file of .debug_info.
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> unit_files;
};

// One inlined call from .debug_info: the code range it covers (section as
// in Line_row), where the call was, and the name of the inlined function.
struct Inlined_call {
  int section;
  uint64_t low, high;
  uint32_t call_file;
  unsigned call_line;
  unsigned depth;
  const char* name;  // owned by the file's texts, or null
};

// Where a named entity is declared, from .debug_info.
struct Declaration {
  uint32_t file;  // index into Line_table::files
  unsigned line;
};

struct Archive_state {
  archive_reader_state reader{};
  FILE* stream = nullptr;  // over the archive's bytes
  bool thin = false;
  bool opened = false;
  std::vector<Zuk_map_entry> map;
  std::deque<std::string> map_names;
};

// Formats besides ELF that the library reads.
enum class Native_format { none, coff, ieee, aout };

// The stab fields of one a.out symbol.
struct Aout_stab {
  unsigned char type;
  char other;
  short desc;
  bool is_stab;
};

// Where the relocation records of one section of a COFF or a.out object
// lie in the file.
struct Native_relocations {
  uint64_t offset = 0, count = 0;
};

}  // namespace zuk

struct Zuk_file_impl {
  std::shared_ptr<zuk::Mapping> mapping;
  zuk::Byte_view view;  // this object's bytes (a member's bytes inside its archive)
  std::string name;
  bool writable = false;
  const Zuk_target* requested = nullptr;  // target named at open, or null
  uint64_t header_offset = 0;             // of a member's archive header in its archive
  uint64_t next_header = 0;               // of the header after that member
  struct stat member_stat {};
  bool has_member_stat = false;
  std::vector<const char*> candidates;

  // COFF, IEEE-695 and a.out: what they hand out besides sections and
  // symbols (the native COFF view, the stab fields of a.out symbols).
  zuk::Native_format native = zuk::Native_format::none;
  std::deque<Zuk_coff_native> coff_native;
  std::deque<std::vector<Zuk_coff_auxent>> coff_aux;
  std::vector<zuk::Aout_stab> aout_stabs;  // by symbol table index
  // The relocation records of each section (by section index), the COFF
  // header's machine, and the symbol table index of each COFF symbol
  // table slot (-1 for an auxiliary entry), which relocations count in.
  std::vector<zuk::Native_relocations> native_relocations;
  unsigned coff_machine = 0;
  std::vector<int64_t> coff_symbol_of_slot;

  // ELF
  bool elf = false, is64 = false;
  uint16_t e_type = 0, e_machine = 0;
  uint32_t e_flags = 0;
  unsigned char osabi = 0;
  std::vector<zuk::Elf_shdr> shdrs;
  std::vector<zuk::Elf_phdr> phdrs;
  const unsigned char* shstrtab = nullptr;
  uint64_t shstrtab_size = 0;
  std::vector<Zuk_section> section_store;
  std::vector<int> elf_to_section;  // ELF index -> index in section_store, -1 hidden
  std::deque<std::string> texts;    // names the library made (core sections, "@plt")

  bool symtab_read = false, dynsym_read = false;
  int symtab_index = -1, dynsym_index = -1;
  std::vector<Zuk_symbol> symtab, dynsym;
  // Pointers by symbol index - 1, which relocations point into.
  std::vector<Zuk_symbol*> symtab_ptrs, dynsym_ptrs;
  Zuk_symbol abs_symbol{};  // what relocations without a symbol name
  Zuk_symbol* abs_slot = nullptr;
  const Zuk_arch_info* arch_override = nullptr;
  std::deque<Zuk_symbol> synthetic;

  // Relocations of each section in section_store, read on demand.
  std::vector<std::vector<Zuk_reloc>> section_relocs;
  std::vector<bool> section_relocs_read;
  std::vector<Zuk_reloc> dynamic_relocs;
  bool dynamic_relocs_read = false;

  // Decompressed contents by section index.
  std::vector<std::unique_ptr<std::vector<unsigned char>>> decompressed;

  bool lines_read = false;
  zuk::Line_table lines;
  bool declarations_read = false;
  std::unordered_map<std::string, zuk::Declaration> declarations;
  std::vector<zuk::Inlined_call> inlined_calls;
  std::vector<const zuk::Inlined_call*> inline_chain;  // of the last nearest-line lookup
  // The function symbols by section and value, for the covering function of
  // a lookup, each with the largest end of its section's functions up to it
  // (all ones for a function without a size); built on the first lookup.
  bool functions_sorted = false;
  std::vector<std::pair<const Zuk_symbol*, uint64_t>> functions;
  size_t inline_next = 0;
  std::string last_function;

  zuk::Archive_state* archive = nullptr;
  Zuk_file* cached_member = nullptr;
  std::vector<Zuk_file*> members;  // opened members, closed with the archive
};

namespace zuk {

void set_error(zuk_error_code code);
// Decodes the ELF header, section headers and sections of FILE; false (error
// set) when the bytes are not an ELF file or are damaged.
bool read_elf(Zuk_file* file);
// The target that serves an ELF file of this class, byte order and machine.
const Zuk_target* target_for_elf(unsigned elf_class, bool big, unsigned machine);
const Zuk_arch_info* arch_for_elf(unsigned machine, unsigned elf_class, uint32_t flags);
// Reads the symbol tables when first asked.
bool load_symbols(Zuk_file* file, bool dynamic);
// The uncompressed contents of SECTION (decompressing when asked), or null.
const unsigned char* section_bytes(Zuk_file* file, Zuk_section* section, uint64_t* size);
bool load_line_table(Zuk_file* file);
// The dynamic section, version definitions and version references of an
// ELF file, as the private header shows them.
void print_dynamic_information(const Zuk_file_impl* impl, FILE* stream);

// Sets the sizes of compressed sections to their uncompressed sizes.
void use_decompressed_sizes(Zuk_file* file);
// The declarations of variables and functions, by name (the linkage name
// where the unit gives one).
bool load_declarations(Zuk_file* file);
// For a relocatable object: the section (ELF index) that the relocation at
// each offset of the named section refers to.
std::map<uint64_t, int> relocation_targets(Zuk_file* file, const char* name);
// Contents of the named section with its data relocations applied, or
// false when the file has no such section.
bool relocated_section(Zuk_file* file, const char* name, std::vector<unsigned char>* out);
void close_file(Zuk_file* file);
// Recognises a COFF, IEEE-695 or a.out object and reads its sections and
// symbols; false (error set) for anything else.
bool read_other_format(Zuk_file* file);
// Writes a writable IEEE-695 file: its sections and its ".debug" records.
bool write_ieee(Zuk_file* file);
// The relocation records of SECTION of a COFF object into OUT; false (error
// set) when the format's relocations are not read or the records do not
// lie in the file.
bool read_native_relocations(Zuk_file* file, const Zuk_section* section, std::vector<Zuk_reloc>* out);

}  // namespace zuk

#endif
