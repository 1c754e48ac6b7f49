// The one bounded reader of hexlens and the decoders that turn on-disk ELF
// structures of both classes and byte orders into the viewer's records.
// Every offset, size and count here comes from the file and is checked
// before it is used.
#include <cstdlib>
#include <cstring>

#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {
inline uint64_t field(const unsigned char* p, unsigned size) { return load_value(p, size); }

// ---- Record layouts ----------------------------------------------------------
//
// Each on-disk record is described once: where every field lies, and how
// wide it is, in the 32-bit and in the 64-bit layout. The decoders read
// through these tables instead of keeping a field list per class.

template <typename Record>
struct Field_layout {
  // Byte positions within one record for each class, so one row serves both. They are unsigned
  // char, which limits a record to 256 bytes; the largest table here ends well below that.
  unsigned char offset32, size32, offset64, size64;
  void (*set)(Record&, uint64_t);
};

// Makes a captureless lambda, which converts to the plain function pointer in set. The cast goes
// through the member's declared type, so a value wider than the member is cut to its width without
// notice.
#define SET_FIELD(member) [](auto& r, uint64_t v) { r.member = static_cast<decltype(r.member)>(v); }

// N is deduced from the table, so a new field needs only a new row. The caller must supply raw
// bytes that reach the end of the last field of the chosen class; no length is checked here.
template <typename Record, size_t N>
static void decode_record(const Field_layout<Record> (&layout)[N], const unsigned char* raw, bool is32, Record& r) {
  for (const Field_layout<Record>& f : layout)
    f.set(r, field(raw + (is32 ? f.offset32 : f.offset64), is32 ? f.size32 : f.size64));
}

// The file header after its 16 identification bytes.
static const Field_layout<elf_file_header> file_header_layout[] = {
    {0, 2, 0, 2, SET_FIELD(e_type)},        {2, 2, 2, 2, SET_FIELD(e_machine)},
    {4, 4, 4, 4, SET_FIELD(e_version)},     {8, 4, 8, 8, SET_FIELD(e_entry)},
    {12, 4, 16, 8, SET_FIELD(e_phoff)},     {16, 4, 24, 8, SET_FIELD(e_shoff)},
    {20, 4, 32, 4, SET_FIELD(e_flags)},     {24, 2, 36, 2, SET_FIELD(e_ehsize)},
    {26, 2, 38, 2, SET_FIELD(e_phentsize)}, {28, 2, 40, 2, SET_FIELD(e_phnum)},
    {30, 2, 42, 2, SET_FIELD(e_shentsize)}, {32, 2, 44, 2, SET_FIELD(e_shnum)},
    {34, 2, 46, 2, SET_FIELD(e_shstrndx)},
};

// The classes agree for the first two fields and drift apart once flags, addresses and sizes grow
// from 4 to 8 bytes: sh_size lies at 20 in a 40-byte header and at 32 in a 64-byte one.
static const Field_layout<section_record> section_layout[] = {
    {0, 4, 0, 4, SET_FIELD(sh_name)},        {4, 4, 4, 4, SET_FIELD(sh_type)},
    {8, 4, 8, 8, SET_FIELD(sh_flags)},       {12, 4, 16, 8, SET_FIELD(sh_addr)},
    {16, 4, 24, 8, SET_FIELD(sh_offset)},    {20, 4, 32, 8, SET_FIELD(sh_size)},
    {24, 4, 40, 4, SET_FIELD(sh_link)},      {28, 4, 44, 4, SET_FIELD(sh_info)},
    {32, 4, 48, 8, SET_FIELD(sh_addralign)}, {36, 4, 56, 8, SET_FIELD(sh_entsize)},
};

// The order differs between the classes, not just the widths: p_flags is the seventh field at
// offset 24 in 32-bit files but the second at offset 4 in 64-bit ones.
static const Field_layout<segment_record> segment_layout[] = {
    {0, 4, 0, 4, SET_FIELD(p_type)},    {24, 4, 4, 4, SET_FIELD(p_flags)},  {4, 4, 8, 8, SET_FIELD(p_offset)},
    {8, 4, 16, 8, SET_FIELD(p_vaddr)},  {12, 4, 24, 8, SET_FIELD(p_paddr)}, {16, 4, 32, 8, SET_FIELD(p_filesz)},
    {20, 4, 40, 8, SET_FIELD(p_memsz)}, {28, 4, 48, 8, SET_FIELD(p_align)},
};

// st_shndx receives the raw 16-bit index, which the reader then widens or
// replaces from an extended index table.
static const Field_layout<symbol_record> symbol_layout[] = {
    {0, 4, 0, 4, SET_FIELD(st_name)},  {4, 4, 8, 8, SET_FIELD(st_value)},  {8, 4, 16, 8, SET_FIELD(st_size)},
    {12, 1, 4, 1, SET_FIELD(st_info)}, {13, 1, 5, 1, SET_FIELD(st_other)}, {14, 2, 6, 2, SET_FIELD(st_shndx)},
};

#undef SET_FIELD
}  // namespace

// raw must point just past the 16 identification bytes, and object_is_32bit must be set before the
// call, since it picks the column of the table. e_shoff, for example, is read at raw + 16 or raw +
// 24, which is file offset 32 or 40.
void decode_file_header_fields(const unsigned char* raw, elf_file_header* header) {
  decode_record(file_header_layout, raw, object_is_32bit, *header);
}

namespace {}  // namespace

// Reads size * count bytes at offset, counted from member_data_offset. With a null buffer the
// result is allocated here and the caller frees it; otherwise buffer is filled and returned. Null
// means failure, but also an empty request, which prints nothing, so callers that accept empty
// data must test the size themselves. A null reason silences the messages.
void* read_object_bytes(void* buffer, FILE* file, uint64_t offset, uint64_t size, uint64_t count, const char* reason) {
  if (size == 0 || count == 0) return nullptr;
  // Unsigned multiplication wraps silently, so dividing back reveals a lost high part. The
  // division is why a zero size has to be turned away first.
  uint64_t total = size * count;
  if (total / size != count) {
    if (reason) error(_("Size overflow prevents reading 0x%lx elements of size 0x%lx for %s\n"), count, size, reason);
    return nullptr;
  }
  // Each step is checked on its own so that no sum can wrap.
  if (input_size < total || member_data_offset > input_size || offset > input_size - member_data_offset ||
      total > input_size - member_data_offset - offset) {
    if (reason) error(_("Reading 0x%lx bytes extends past end of file for %s\n"), total, reason);
    return nullptr;
  }
  uint64_t position = member_data_offset + offset;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) {
    if (reason) error(_("Unable to seek to 0x%lx for %s\n"), position, reason);
    return nullptr;
  }
  void* data = buffer;
  if (!data) {
    // The allocation is one byte longer than the data, so total + 1 must not wrap to a tiny
    // request.
    if (count >= (~uint64_t(0) - 1) / size || !(data = malloc(total + 1))) {
      if (reason) error(_("Out of memory allocating 0x%lx bytes for %s\n"), total, reason);
      return nullptr;
    }
    // The extra zero byte ends a string table whose last name lacks its own terminator. A buffer
    // passed in by the caller gets no such byte.
    static_cast<char*>(data)[total] = 0;
  }
  // A short read counts as complete failure. Only memory allocated here is released; a caller's
  // buffer stays with the caller, possibly partly filled.
  if (fread(data, size, count, file) != count) {
    if (reason) error(_("Unable to read in 0x%lx bytes of %s\n"), total, reason);
    if (!buffer) free(data);
    return nullptr;
  }
  return data;
}

// A probe reads just the first header and prints no messages. It still replaces section_headers,
// with an array of one record, so code that indexes up to e_shnum has to wait for a full read.
template <bool is32>
static bool read_section_headers(FILE* file, bool probe) {
  constexpr unsigned standard = is32 ? 40 : 64;
  uint64_t entsize = file_header.e_shentsize;
  uint64_t count = probe ? 1 : file_header.e_shnum;
  if (count == 0) return false;
  if (entsize == 0) {
    if (!probe) error(_("The e_shentsize field in the ELF header is zero\n"));
    return false;
  }
  if (entsize < standard) {
    if (!probe) error(_("The e_shentsize field in the ELF header is less than the size of an ELF section header\n"));
    return false;
  }
  if (entsize > standard && !probe)
    warn(_("The e_shentsize field in the ELF header is larger than the size of an ELF section header\n"));
  auto* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, file_header.e_shoff, entsize, count, probe ? nullptr : _("section headers")));
  if (!raw) return false;
  // The old table goes before the new one is allocated, so pointers into it end here. If calloc
  // fails, section_headers is left null, which the lookup functions below test for.
  free(section_headers);
  section_headers = static_cast<section_record*>(calloc(count, sizeof(section_record)));
  if (!section_headers) {
    if (!probe) error(_("Out of memory reading %u section headers\n"), static_cast<unsigned>(count));
    free(raw);
    return false;
  }
  // The stride is the file's entry size, while decoding covers only the standard fields. With
  // e_shentsize 72 in a 64-bit file, header 1 starts at byte 72 and its last 8 bytes are skipped.
  for (uint64_t i = 0; i < count; ++i) decode_record(section_layout, raw + i * entsize, is32, section_headers[i]);
  if (!probe) {
    for (uint64_t i = 0; i < count; ++i) {
      const section_record& s = section_headers[i];
      if (s.sh_link > count)
        warn(_("Section %u has an out of range sh_link value of %u\n"), static_cast<unsigned>(i), s.sh_link);
      if ((s.sh_flags & SHF_INFO_LINK) && s.sh_info > count)
        warn(_("Section %u has an out of range sh_info value of %u\n"), static_cast<unsigned>(i), s.sh_info);
    }
  }
  free(raw);
  return true;
}

// The caller picks the variant that matches the file's class; object_is_32bit is not consulted on
// this path.
bool read_section_headers_32(FILE* file, bool probe) { return read_section_headers<true>(file, probe); }
bool read_section_headers_64(FILE* file, bool probe) { return read_section_headers<false>(file, probe); }

// Replaces program_headers only once everything has been read and decoded, so a failure leaves the
// previous table in place. A count of zero returns false without an error message.
bool load_program_headers(FILE* file) {
  uint64_t count = file_header.e_phnum;
  uint64_t entsize = file_header.e_phentsize;
  const unsigned standard = object_is_32bit ? 32 : 56;
  // A cheap plausibility test before any allocation: 10 headers of 56 bytes take 560 bytes, so the
  // file must be larger than that, as it also holds the file header.
  if (count * standard >= input_size) {
    error(_("Too many program headers - %#x - the file is not that big\n"), static_cast<unsigned>(count));
    return false;
  }
  if (count == 0) return false;
  // Headers that are counted but have no size cannot be read: saying so
  // keeps a failure from going without a message.
  if (entsize < standard) {
    error(_("The e_phentsize field in the ELF header is less than the size of an ELF program header\n"));
    return false;
  }
  if (entsize > standard)
    warn(_("The e_phentsize field in the ELF header is larger than the size of an ELF program header\n"));
  auto* records = static_cast<segment_record*>(calloc(count, sizeof(segment_record)));
  if (!records) {
    error(_("Out of memory reading %u program headers\n"), static_cast<unsigned>(count));
    return false;
  }
  auto* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, file_header.e_phoff, entsize, count, _("program headers")));
  if (!raw) {
    free(records);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) decode_record(segment_layout, raw + i * entsize, object_is_32bit, records[i]);
  free(raw);
  free(program_headers);
  program_headers = records;
  return true;
}

// Maps a virtual address range to a file offset through the PT_LOAD segments, loading the program
// headers on first use. When no segment fits, it warns and returns the address unchanged, so the
// result alone does not tell success from failure.
uint64_t file_offset_of_address(FILE* file, uint64_t address, uint64_t size) {
  if (!program_headers && !load_program_headers(file)) {
    warn(_("Cannot interpret virtual addresses without program headers.\n"));
    return address;
  }
  for (uint32_t i = 0; i < file_header.e_phnum; ++i) {
    const segment_record& p = program_headers[i];
    if (p.p_type != PT_LOAD) continue;
    // Negating a power of two gives the mask that rounds down to it. With p_vaddr 0x1234, p_offset
    // 0x234 and p_align 0x1000, start is 0x1000, and address 0x1100 maps to offset 0x100.
    uint64_t start = p.p_vaddr & -p.p_align;
    uint64_t end = p.p_vaddr + p.p_filesz;
    // The whole range must lie in the part of the segment stored in the file, so memory beyond
    // p_filesz is not found. The other two comparisons reject an address + size or a p_vaddr +
    // p_filesz that wraps around.
    if (address >= start && address + size >= address && address + size <= end && end >= p.p_vaddr)
      return address - p.p_vaddr + p.p_offset;
  }
  warn(_("Virtual address 0x%lx not located in any PT_LOAD segment.\n"), address);
  return address;
}

// Returns a calloc'ed array that the caller frees, with its length in count_out. An empty section
// gives null and a count of zero with no message; errors give the same result after a message.
template <bool is32>
static symbol_record* read_symbols(FILE* file, const section_record* section, uint64_t* count_out) {
  constexpr unsigned standard = is32 ? 16 : 24;
  *count_out = 0;
  if (section->sh_size == 0) return nullptr;
  if (section->sh_entsize == 0 || section->sh_entsize > section->sh_size) {
    error(_("Section %s has an invalid sh_entsize of 0x%lx\n"), section_display_name(section), section->sh_entsize);
    return nullptr;
  }
  if (section->sh_size > input_size) {
    error(_("Section %s has an invalid sh_size of 0x%lx\n"), section_display_name(section), section->sh_size);
    return nullptr;
  }
  // Division rounds down, so trailing bytes are ignored: 50 bytes of 24-byte entries give 2
  // symbols. The checks above make the result at least 1.
  uint64_t number = section->sh_size / section->sh_entsize;
  // sh_size is bounded by the file size, so this product cannot wrap.
  if (number * standard > section->sh_size + 1) {
    error(_("Size (0x%lx) of section %s is not a multiple of its sh_entsize (0x%lx)\n"), section->sh_size,
          section_display_name(section), section->sh_entsize);
    return nullptr;
  }
  auto* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("symbols")));
  if (!raw) return nullptr;

  unsigned char* shndx = nullptr;
  uint32_t symtab_index = section_index_of(section);
  // An extended index table belongs to this symbol table when its sh_link names it. If several
  // match, the last one wins and the earlier buffer is freed.
  for (extended_index_node* n = extended_index_sections; n; n = n->next) {
    if (n->section->sh_link != symtab_index) continue;
    free(shndx);
    shndx = static_cast<unsigned char*>(read_object_bytes(nullptr, file, n->section->sh_offset, 1, n->section->sh_size,
                                                          _("symbol table section indicies")));
    if (!shndx) {
      free(raw);
      return nullptr;
    }
    // The table needs one 4-byte word per symbol, so 10 symbols need at least 40 bytes; the
    // decoding loop relies on this when it reads at i * 4.
    if (n->section->sh_size / 4 < number) {
      error(_("Index section %s has an sh_size of 0x%lx - expected 0x%lx\n"), section_display_name(n->section),
            n->section->sh_size, section->sh_size);
      free(shndx);
      free(raw);
      return nullptr;
    }
  }

  auto* symbols = static_cast<symbol_record*>(calloc(number, sizeof(symbol_record)));
  if (!symbols) {
    error(_("Out of memory reading %lu symbols\n"), number);
    free(shndx);
    free(raw);
    return nullptr;
  }
  for (uint64_t i = 0; i < number; ++i) {
    // Entries are read at their standard size; number x standard fits the
    // section (checked above), so a short last entry cannot be read past.
    symbol_record& s = symbols[i];
    decode_record(symbol_layout, raw + i * standard, is32, s);
    // 0xffff means that the real index is in the extended table. Other values from 0xff00 up are
    // reserved and are widened, 0xfff1 to 0xfffffff1, so that they cannot be confused with a real
    // section 0xfff1 taken from that table.
    const uint32_t index = s.st_shndx;
    if (index == 0xffff && shndx)
      s.st_shndx = field(shndx + i * 4, 4);
    else
      s.st_shndx = index >= 0xff00 ? (index | 0xffff0000u) : index;
  }
  free(shndx);
  free(raw);
  *count_out = number;
  return symbols;
}

symbol_record* read_symbols_32(FILE* file, const section_record* section, uint64_t* count) {
  return read_symbols<true>(file, section, count);
}
symbol_record* read_symbols_64(FILE* file, const section_record* section, uint64_t* count) {
  return read_symbols<false>(file, section, count);
}

// Success with no data leaves the records null and the count zero; the caller owns a non-null
// array.
static bool read_relocs(FILE* file, uint64_t offset, uint64_t size, relocation_record** records_out,
                        uint64_t* count_out, bool rela) {
  *records_out = nullptr;
  *count_out = 0;
  auto* raw = static_cast<unsigned char*>(read_object_bytes(
      nullptr, file, offset, 1, size, object_is_32bit ? _("32-bit relocation data") : _("64-bit relocation data")));
  if (!raw) return size == 0;
  unsigned word = object_is_32bit ? 4 : 8;
  // Offset, info and, for RELA, addend are one word each: 8 or 12 bytes in 32-bit files, 16 or 24
  // in 64-bit ones. A partial entry at the end is dropped by the division.
  unsigned entsize = word * (rela ? 3 : 2);
  uint64_t count = size / entsize;
  auto* records = static_cast<relocation_record*>(calloc(count ? count : 1, sizeof(relocation_record)));
  if (!records) {
    error(_("out of memory parsing relocs\n"));
    free(raw);
    return false;
  }
  bool mips64_le = !object_is_32bit && file_header.e_machine == EM_MIPS && file_header.e_ident[EI_DATA] != ELFDATA2MSB;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = raw + i * entsize;
    relocation_record& r = records[i];
    r.r_offset = field(e, word);
    r.r_info = field(e + word, word);
    r.r_addend = rela ? load_signed_value(e + 2 * word, word) : 0;
    if (mips64_le) {
      // Little-endian MIPS64 stores a 32-bit symbol then four type bytes;
      // rearrange so the usual symbol/type extraction works.
      uint64_t info = r.r_info;
      uint64_t sym = info & 0xffffffff;
      uint64_t ssym = (info >> 32) & 0xff, type3 = (info >> 40) & 0xff, type2 = (info >> 48) & 0xff,
               type = (info >> 56) & 0xff;
      // Symbol 5 with type 3 is read as 0x0300000000000005 and becomes 0x0000000500000003.
      r.r_info = (sym << 32) | (ssym << 24) | (type3 << 16) | (type2 << 8) | type;
    }
  }
  free(raw);
  *records_out = records;
  *count_out = count;
  return true;
}

bool read_rel_relocs(FILE* file, uint64_t offset, uint64_t size, relocation_record** records, uint64_t* count) {
  return read_relocs(file, offset, size, records, count, false);
}
bool read_rela_relocs(FILE* file, uint64_t offset, uint64_t size, relocation_record** records, uint64_t* count) {
  return read_relocs(file, offset, size, records, count, true);
}

// Reads from the current file position, so the caller must seek first. Each word is widened to 64
// bits whatever its stored size. A count of zero yields a non-null array; the caller frees the
// result.
uint64_t* read_hash_words(FILE* file, uint64_t count, unsigned entry_size) {
  // Dividing instead of multiplying keeps the test free of overflow, and once it passes, count *
  // entry_size is at most input_size.
  if (entry_size == 0 || count > input_size / entry_size) {
    error(_("Invalid number of dynamic entries: %lu\n"), count);
    return nullptr;
  }
  auto* raw = static_cast<unsigned char*>(malloc(count * entry_size + 1));
  if (!raw) {
    error(_("Out of memory reading %lu dynamic entries\n"), count);
    return nullptr;
  }
  if (fread(raw, entry_size, count, file) != count) {
    error(_("Unable to read in %lu bytes of dynamic data\n"), count * entry_size);
    free(raw);
    return nullptr;
  }
  auto* words = static_cast<uint64_t*>(malloc((count ? count : 1) * sizeof(uint64_t)));
  if (!words) {
    error(_("Out of memory allocating space for %lu dynamic entries\n"), count);
    free(raw);
    return nullptr;
  }
  for (uint64_t i = 0; i < count; ++i) words[i] = field(raw + i * entry_size, entry_size);
  free(raw);
  return words;
}

// The result is either a placeholder or a pointer into string_table, so it must not be freed.
const char* section_raw_name(const section_record* section) {
  if (!section) return _("<none>");
  if (!string_table) return _("<no-name>");
  if (section->sh_name >= string_table_length) return _("<corrupt>");
  return string_table + section->sh_name;
}

// Gives the name in printable form, cut to 128 characters. The static buffer is overwritten by the
// next call, so two results cannot be used in one message without copying the first.
const char* section_display_name(const section_record* section) {
  static char buffer[128 + 1];
  const char* name = section_raw_name(section);
  size_t left = 128;
  char* out = buffer;
  // The string table carries a zero byte after its data, so a name that runs
  // to the table's end still stops.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && left > 0; ++p) {
    unsigned char c = *p;
    // Control bytes take two columns, 0x07 becoming ^G; bytes from 0x7f up take four, such as
    // <7F>. An escape that no longer fits ends the name instead of being split.
    if (c < 0x20) {
      if (left < 2) break;
      *out++ = '^';
      *out++ = static_cast<char>(c + 64);
      left -= 2;
    } else if (c < 0x7f) {
      *out++ = static_cast<char>(c);
      --left;
    } else {
      if (left < 4) break;
      // The size 5 covers four characters and the terminator, which the buffer's extra byte holds
      // when the name is full.
      snprintf(out, 5, "<%02X>", c);
      out += 4;
      left -= 4;
    }
  }
  *out = 0;
  return buffer;
}

const char* section_name_by_index(uint64_t index) {
  if (index >= file_header.e_shnum || !section_headers) return _("<corrupt>");
  return section_display_name(section_headers + index);
}

// The first match wins when names repeat. Raw names are compared, since the display form is
// escaped and cut. The pointer is valid until the section headers are read again.
section_record* find_section_by_name(const char* name) {
  if (!section_headers) return nullptr;
  for (uint32_t i = 0; i < file_header.e_shnum; ++i)
    if (strcmp(section_raw_name(section_headers + i), name) == 0) return section_headers + i;
  return nullptr;
}

// Sections listed in set are preferred, which matters when several share a name. A zero index ends
// the list, out of range entries are skipped, and a miss falls back to the whole table.
section_record* find_section_in_index_list(const char* name, const uint32_t* set) {
  if (set && section_headers) {
    for (; *set; ++set) {
      if (*set >= file_header.e_shnum) continue;
      section_record* s = section_headers + *set;
      if (strcmp(section_raw_name(s), name) == 0) return s;
    }
  }
  return find_section_by_name(name);
}

uint64_t reloc_type_of_info(uint64_t info) {
  uint64_t type = info & 0xffffffff;
  // For these machines only the low byte is the type. The MIPS64 rearrangement in read_relocs puts
  // further types above it, so an info of 0x0000000500000203 gives type 3.
  if (file_header.e_machine == EM_MIPS || file_header.e_machine == EM_SPARCV9) type &= 0xff;
  return type;
}

// Both arguments may be null. The caller's records pointer is cleared so that a second call does
// no harm, but its copy of buffer is passed by value and stays as it was.
void free_buffer_and_relocs(void* buffer, relocation_record** records) {
  free(buffer);
  if (records) {
    free(*records);
    *records = nullptr;
  }
}

}  // namespace hexlens
