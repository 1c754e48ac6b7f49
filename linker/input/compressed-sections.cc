// Compressed debug sections of relocatable objects: the ELF compression
// header (SHF_COMPRESSED) and the older ".zdebug" form with its "ZLIB"
// prefix; which ones are inflated while inputs are read in parallel, and the
// accessor that hands every consumer the plain bytes.
#include <zlib.h>

#include <cstring>
#include <new>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"

namespace quarry {

namespace {

// Deflate cannot expand data by more than about 1032 to 1, so a header
// that claims more than that announces a size no stream of this length can
// fill: believing it would let one corrupt input allocate without bound.
constexpr uint64_t max_inflate_ratio = 1032;
constexpr uint64_t inflate_slack = 4096;

bool size_is_believable(uint64_t claimed, uint64_t compressed_length) {
  return claimed <= compressed_length * max_inflate_ratio + inflate_slack;
}

bool has_zdebug_prefix(const char* name) { return strncmp(name, ".zdebug", 7) == 0; }

// Some machines give their debug sections a type of their own; compressed,
// those are inflated like any other.
bool holds_debug_bytes(uint32_t type) {
  if (type == elf::SHT_PROGBITS) return true;
  return type != 0 && link_params->target_valid() && type == link_params->target().debug_section_type();
}

}  // namespace

bool wants_early_decompression(const char* tail) {
  if (tail[0] != '_') return false;
  const char* n = tail + 1;
  const General_options& options = link_params->options();
  bool incremental = link_params->is_incremental();
  bool gdb_index = options.gdb_index();
  if (options.threads()) {
    if (strcmp(n, "str") == 0 && (!incremental || gdb_index)) return true;
    if (gdb_index)
      for (const char* name : {"info", "types", "pubnames", "pubtypes", "ranges", "abbrev"})
        if (strcmp(n, name) == 0) return true;
  }
  return !incremental && gdb_index && strcmp(n, "str") == 0;
}

template <int size, bool big_endian>
uint64_t compressed_section_size(const unsigned char* contents, uint64_t length, uint64_t flags) {
  uint64_t claimed;
  if (flags & elf::SHF_COMPRESSED) {
    constexpr int chdr_size = elf::Elf_sizes<size>::chdr_size;
    if (length < static_cast<uint64_t>(chdr_size)) return ~uint64_t{0};
    elf::Chdr<size, big_endian> chdr(contents);
    if (chdr.get_ch_type() != elf::ELFCOMPRESS_ZLIB) return ~uint64_t{0};
    claimed = chdr.get_ch_size();
  } else {
    if (length < 12 || memcmp(contents, "ZLIB", 4) != 0) return ~uint64_t{0};
    claimed = elf::read_value<true, uint64_t>(contents + 4);
  }
  if (claimed == ~uint64_t{0} || !size_is_believable(claimed, length)) return ~uint64_t{0};
  return claimed;
}

bool decompress_input_section(const unsigned char* contents, uint64_t length, unsigned char* buffer,
                              uint64_t uncompressed_size, int size, bool big_endian, uint64_t flags) {
  uint64_t header;
  if (flags & elf::SHF_COMPRESSED) {
    header = size == 32 ? elf::Elf_sizes<32>::chdr_size : elf::Elf_sizes<64>::chdr_size;
    if (length < header) return false;
    uint32_t type = big_endian ? elf::read_value<true, uint32_t>(contents) : elf::read_value<false, uint32_t>(contents);
    if (type != elf::ELFCOMPRESS_ZLIB) return false;
  } else {
    header = 12;
    if (length < header || memcmp(contents, "ZLIB", 4) != 0) return false;
  }
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return false;
  // zlib counts in 32-bit units: feed and drain large sections in pieces.
  const unsigned char* in = contents + header;
  uint64_t in_left = length - header;
  uint64_t out_done = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_in == 0 && in_left > 0) {
      uInt chunk = in_left > 0x40000000u ? 0x40000000u : static_cast<uInt>(in_left);
      stream.next_in = const_cast<unsigned char*>(in);
      stream.avail_in = chunk;
      in += chunk;
      in_left -= chunk;
    }
    if (stream.avail_out == 0) {
      uint64_t room = uncompressed_size - out_done;
      if (room == 0) break;
      uInt chunk = room > 0x40000000u ? 0x40000000u : static_cast<uInt>(room);
      stream.next_out = buffer + out_done;
      stream.avail_out = chunk;
      out_done += chunk;
    }
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && in_left == 0) break;
    // The section may hold several streams back to back: the next one
    // continues the output where this one ended. Bytes after the last
    // stream must be a whole stream too.
    if (status == Z_STREAM_END && (stream.avail_in > 0 || in_left > 0)) status = inflateReset(&stream);
  }
  uint64_t written = out_done - stream.avail_out;
  bool ended = inflateEnd(&stream) == Z_OK;
  return status == Z_STREAM_END && ended && written == uncompressed_size;
}

template <int size, bool big_endian>
Compressed_section_table* build_compressed_section_table(const unsigned char* section_headers, unsigned int shnum,
                                                         const char* names, uint64_t names_size, Object* object,
                                                         bool early) {
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  auto* table = new Compressed_section_table();
  for (unsigned int i = 1; i < shnum; ++i) {
    elf::Shdr<size, big_endian> shdr(section_headers + static_cast<size_t>(i) * shdr_size);
    if (!holds_debug_bytes(shdr.get_sh_type()) || (shdr.get_sh_flags() & elf::SHF_ALLOC)) continue;
    // A bad name is the caller's to report, as it reads the names: said
    // here too, it would be said twice for one section.
    uint32_t sh_name = shdr.get_sh_name();
    if (names == nullptr || sh_name >= names_size || memchr(names + sh_name, '\0', names_size - sh_name) == nullptr)
      continue;
    const char* name = names + sh_name;
    uint64_t flags = shdr.get_sh_flags();
    const char* tail;
    if (flags & elf::SHF_COMPRESSED)
      tail = strlen(name) >= 6 ? name + 6 : "";
    else if (has_zdebug_prefix(name))
      tail = name + 7;
    else
      continue;
    uint64_t length;
    const unsigned char* contents = object->section_contents(i, &length, false);
    uint64_t uncompressed = compressed_section_size<size, big_endian>(contents, length, flags);
    if (uncompressed == ~uint64_t{0}) {
      // A section that says it is compressed but whose header cannot be
      // believed would reach the output as its compressed bytes under a
      // plain name.
      if (flags & elf::SHF_COMPRESSED) object->error(_("could not decompress section %s"), name);
      continue;
    }
    Compressed_section_entry& entry = (*table)[i];
    entry.uncompressed_size = uncompressed;
    entry.flags = flags;
    if (flags & elf::SHF_COMPRESSED) entry.addralign = elf::Chdr<size, big_endian>(contents).get_ch_addralign();
    if (early && wants_early_decompression(tail)) {
      std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[uncompressed + 1]);
      if (buffer != nullptr &&
          decompress_input_section(contents, length, buffer.get(), uncompressed, size, big_endian, flags))
        entry.contents = std::move(buffer);
    }
  }
  return table;
}

void section_output_extent(const Object* object, unsigned int shndx, uint64_t* size, uint64_t* align) {
  const Compressed_section_table* table = object->compressed_sections();
  if (table == nullptr) return;
  auto found = table->find(shndx);
  if (found == table->end()) return;
  *size = found->second.uncompressed_size;
  *align = found->second.addralign;
}

const unsigned char* uncompressed_section_bytes(Object* object, unsigned int shndx, uint64_t* length, bool* must_free) {
  uint64_t raw_length;
  const unsigned char* contents = object->section_contents(shndx, &raw_length, false);
  *must_free = false;
  Compressed_section_table* table = object->compressed_sections();
  auto it = table != nullptr ? table->find(shndx) : Compressed_section_table::iterator();
  if (table == nullptr || it == table->end()) {
    *length = raw_length;
    return contents;
  }
  Compressed_section_entry& entry = it->second;
  *length = entry.uncompressed_size;
  if (entry.contents != nullptr) return entry.contents.get();
  unsigned char* buffer = new (std::nothrow) unsigned char[entry.uncompressed_size + 1];
  if (buffer == nullptr) report_out_of_memory();
  if (!decompress_input_section(contents, raw_length, buffer, entry.uncompressed_size, object->elfsize(),
                                object->is_big_endian(), entry.flags)) {
    object->error(_("could not decompress section %s"), object->section_name(shndx).c_str());
    // Merging, the DWARF readers and the output must never see stale heap
    // bytes from a failed inflate.
    memset(buffer, 0, entry.uncompressed_size);
  }
  *must_free = true;
  return buffer;
}

void release_decompressed_sections(Object* object) {
  if (Compressed_section_table* table = object->compressed_sections())
    for (auto& [shndx, entry] : *table) entry.contents.reset();
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                             \
  template uint64_t compressed_section_size<size, big_endian>(const unsigned char*, uint64_t, uint64_t); \
  template Compressed_section_table* build_compressed_section_table<size, big_endian>(                   \
      const unsigned char*, unsigned int, const char*, uint64_t, Object*, bool);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
