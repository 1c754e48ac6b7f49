// The section-contents pass of hexlens: hex dumps (-x), relocated hex dumps
// (-R), string dumps (-p) and the dispatch of debug sections (-w,
// --debug-dump) to the DWARF display, with the one rule for compressed
// sections that dumps and debug sections share. Also the three routines that
// the DWARF display calls back to load and free sections of this object.
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "tools/common/dwarf-display.h"
#include "utility/safe-ctype.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

const uint32_t* section_subset;

namespace {

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The legacy form of a compressed section: "ZLIB" and the uncompressed size
// as 8 big-endian bytes, whatever the file's byte order.
constexpr uint64_t legacy_header_size = 12;

bool has_legacy_header(const unsigned char* data, uint64_t size) {
  return size > legacy_header_size && strncmp(reinterpret_cast<const char*>(data), "ZLIB", 4) == 0;
}

struct compression_header {
  uint32_t type;
  uint64_t size, alignment;
};

uint64_t compression_header_size() { return object_is_32bit ? 12 : 24; }

// The header's alignment is that of the data once inflated, while the
// section's own alignment is the header's (compilers write 1 and 8 for a
// debug section of a 64-bit object), so the two need not agree; a value that
// is no alignment at all marks a damaged header.
bool alignment_is_sane(uint64_t alignment) { return (alignment & (alignment - 1)) == 0; }

// The ELF compression header at the start of DATA (SIZE bytes, at least the
// header's size).
compression_header decode_compression_header(const unsigned char* data) {
  compression_header h;
  h.type = static_cast<uint32_t>(load_value(data, 4));
  if (object_is_32bit) {
    h.size = load_value(data + 4, 4);
    h.alignment = load_value(data + 8, 4);
  } else {
    h.size = load_value(data + 8, 8);
    h.alignment = load_value(data + 16, 8);
  }
  return h;
}

// Deflate cannot expand a byte into more than about a thousand, so a claimed
// size far beyond that is a lie of the file and must not size an allocation.
constexpr uint64_t most_inflated_per_byte = 1032;

// SIZE bytes inflated from the zlib streams in IN (several streams in a row
// fill one buffer), or null when the streams do not fill it exactly. The
// buffer carries a zero byte after the data, as the bounded reader's do.
unsigned char* inflate_section_buffer(const unsigned char* in, uint64_t in_size, uint64_t size) {
  if (size / most_inflated_per_byte > in_size || size > UINT_MAX || in_size > UINT_MAX) return nullptr;
  auto* out = static_cast<unsigned char*>(malloc(size + 1));
  if (!out) return nullptr;
  out[size] = 0;
  z_stream z;
  memset(&z, 0, sizeof z);
  z.next_in = const_cast<unsigned char*>(in);
  z.avail_in = static_cast<uInt>(in_size);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  bool ok = inflateInit(&z) == Z_OK;
  if (ok) {
    while (z.avail_in > 0) {
      if (inflate(&z, Z_FINISH) != Z_STREAM_END || inflateReset(&z) != Z_OK) {
        ok = false;
        break;
      }
    }
    if (inflateEnd(&z) != Z_OK) ok = false;
  }
  if (!ok || z.avail_out != 0) {
    free(out);
    return nullptr;
  }
  return out;
}

// With -z: replaces *DATA (SIZE bytes) by its inflated form when the section
// is compressed. False after a report.
bool decompress_for_dump(const section_record* section, unsigned char** data, uint64_t* size) {
  uint64_t header = 0, uncompressed = 0;
  if (section->sh_flags & SHF_COMPRESSED) {
    if (*size < compression_header_size()) {
      error(_("Compressed section is too small even for a compression header\n"));
      return false;
    }
    compression_header h = decode_compression_header(*data);
    if (h.type != ELFCOMPRESS_ZLIB) {
      warn(_("section '%s' has unsupported compress type: %d\n"), section_display_name(section), h.type);
      return false;
    }
    if (!alignment_is_sane(h.alignment)) {
      warn(_("compressed section '%s' is corrupted\n"), section_display_name(section));
      return false;
    }
    header = compression_header_size();
    uncompressed = h.size;
  } else if (has_legacy_header(*data, *size)) {
    header = legacy_header_size;
    uncompressed = load_be_value(*data + 4, 8);
  }
  if (uncompressed == 0) return true;
  unsigned char* inflated = inflate_section_buffer(*data + header, *size - header, uncompressed);
  if (!inflated) {
    error(_("Unable to decompress section %s\n"), section_display_name(section));
    return false;
  }
  free(*data);
  *data = inflated;
  *size = uncompressed;
  return true;
}

// Whether a usable relocation section is aimed at SECTION.
bool has_relocations_against(const section_record* section) {
  const uint32_t index = section_index_of(section);
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record& s = section_headers[i];
    if ((s.sh_type == SHT_RELA || s.sh_type == SHT_REL) && s.sh_size != 0 && s.sh_link < file_header.e_shnum &&
        s.sh_info == index)
      return true;
  }
  return false;
}

bool dump_section_bytes(FILE* file, const section_record* section, bool relocate) {
  unsigned char* data = read_section_contents(file, section);
  if (!data) return section->sh_size == 0 || section->sh_type == SHT_NOBITS;
  uint64_t size = section->sh_size;
  printf(_("\nHex dump of section '%s':\n"), section_display_name(section));
  if (show.decompress && !decompress_for_dump(section, &data, &size)) {
    free(data);
    return false;
  }
  if (relocate) {
    if (!apply_debug_relocations(file, section, data, size, nullptr, nullptr)) {
      free(data);
      return false;
    }
  } else if (has_relocations_against(section)) {
    printf(_(" NOTE: This section has relocations against it, but these have NOT been applied to this dump.\n"));
  }

  uint64_t address = section->sh_addr;
  for (uint64_t at = 0; at < size; at += 16, address += 16) {
    const uint64_t line = size - at < 16 ? size - at : 16;
    printf("  0x%8.8lx ", address);
    for (uint64_t j = 0; j < 16; ++j) {
      if (j < line)
        printf("%2.2x", data[at + j]);
      else
        printf("  ");
      if ((j & 3) == 3) putchar(' ');
    }
    for (uint64_t j = 0; j < line; ++j) {
      unsigned char c = data[at + j];
      putchar(c >= 0x20 && c < 0x7f ? c : '.');
    }
    putchar('\n');
  }
  putchar('\n');
  free(data);
  return true;
}

bool dump_section_strings(FILE* file, const section_record* section) {
  unsigned char* data = read_section_contents(file, section);
  if (!data) return section->sh_size == 0 || section->sh_type == SHT_NOBITS;
  uint64_t size = section->sh_size;
  printf(_("\nString dump of section '%s':\n"), section_display_name(section));
  if (show.decompress && !decompress_for_dump(section, &data, &size)) {
    free(data);
    return false;
  }
  if (has_relocations_against(section))
    printf(_("  Note: This section has relocations against it, but these have NOT been applied to this dump.\n"));

  // Both kinds of buffer end in a zero byte beyond SIZE, so a string that
  // runs to the end still stops there.
  bool any = false;
  for (uint64_t at = 0; at < size;) {
    if (!ISPRINT(data[at])) {
      ++at;
      continue;
    }
    const uint64_t left = size - at;
    printf("  [%6tx]  ", static_cast<ptrdiff_t>(at));
    print_symbol(left > INT_MAX ? INT_MAX : static_cast<int>(left), reinterpret_cast<const char*>(data + at));
    putchar('\n');
    any = true;
    at += strnlen(reinterpret_cast<const char*>(data + at), left) + 1;
  }
  if (!any) printf(_("  No strings found in this section."));
  putchar('\n');
  free(data);
  return true;
}

void forget_kept_relocations(dwarf_display_entry& row) {
  free(row.relocations);
  row.relocations = nullptr;
  row.relocation_count = 0;
}

// Fills row KIND from SECTION: contents inflated when compressed, relocated
// when the row asks for it.
bool load_viewer_debug_section(int kind, const section_record* section, FILE* file) {
  dwarf_display_entry& row = dwarf_display_table[kind];
  row.address = section->sh_addr;
  row.host_data = nullptr;
  char reason[64];
  snprintf(reason, sizeof reason, _("%s section data"), row.name_in_use);
  auto* data =
      static_cast<unsigned char*>(read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, reason));
  if (!data) {
    row.size = 0;
    return false;
  }
  uint64_t size = section->sh_size;
  uint64_t header = 0, uncompressed = 0;
  if (section->sh_flags & SHF_COMPRESSED) {
    if (size < compression_header_size()) {
      warn(_("compressed section %s is too small to contain a compression header\n"), section_display_name(section));
      free(data);
      return false;
    }
    compression_header h = decode_compression_header(data);
    if (h.type != ELFCOMPRESS_ZLIB) {
      warn(_("section '%s' has unsupported compress type: %d\n"), section_display_name(section), h.type);
      free(data);
      return false;
    }
    if (!alignment_is_sane(h.alignment)) {
      warn(_("compressed section '%s' is corrupted\n"), section_display_name(section));
      free(data);
      return false;
    }
    header = compression_header_size();
    uncompressed = h.size;
  } else if (has_legacy_header(data, size)) {
    header = legacy_header_size;
    uncompressed = load_be_value(data + 4, 8);
  }
  if (header != 0) {
    if (uncompressed != 0) {
      unsigned char* inflated = inflate_section_buffer(data + header, size - header, uncompressed);
      free(data);
      if (!inflated) {
        error(_("Unable to decompress section %s\n"), section_display_name(section));
        return false;
      }
      data = inflated;
      size = uncompressed;
    } else {
      // A compressed section that claims nothing inside it is shown empty:
      // its bytes after the header are no DWARF.
      size = 0;
    }
  }
  row.contents = data;
  row.size = size;

  forget_kept_relocations(row);
  if (row.relocate) {
    relocation_record* relocs = nullptr;
    uint64_t count = 0;
    if (!apply_debug_relocations(file, section, data, size, &relocs, &count, true)) {
      free(relocs);
      release_debug_section(kind);
      return false;
    }
    row.relocations = relocs;
    row.relocation_count = count;
  }
  return true;
}

bool display_debug_section(FILE* file, const section_record* section) {
  if (section->sh_size == 0) {
    printf(_("\nSection '%s' has no debugging data.\n"), section_display_name(section));
    return true;
  }
  if (section->sh_type == SHT_NOBITS) {
    printf(_("section '%s' has the NOBITS type - its contents are unreliable.\n"), section_display_name(section));
    return false;
  }
  const char* own_name = section_raw_name(section);
  const char* name = starts_with(own_name, ".gnu.linkonce.wi.") ? ".debug_info" : own_name;

  int kind = 0;
  const char* matched = nullptr;
  for (; kind < dwarf_kind_count; ++kind) {
    const dwarf_display_entry& row = dwarf_display_table[kind];
    if (strcmp(row.plain_name, name) == 0 || (kind == line_kind && starts_with(name, ".debug_line."))) {
      matched = kind == line_kind && starts_with(name, ".debug_line.") ? own_name : row.plain_name;
      break;
    }
    if (row.compressed_name[0] && strcmp(row.compressed_name, name) == 0) {
      matched = row.compressed_name;
      break;
    }
  }
  if (!matched) {
    printf(_("Unrecognized debug section: %s\n"), section_display_name(section));
    return false;
  }

  dwarf_display_entry& row = dwarf_display_table[kind];
  // A second section of the same name must not show the first one's bytes,
  // nor leave its own behind for later displays.
  const bool secondary = find_section_by_name(name) != section;
  if (secondary) release_debug_section(kind);
  row.name_in_use = matched;
  if (!row.contents && !load_viewer_debug_section(kind, section, file)) return false;

  section_subset = find_package_section_set(file, section_index_of(section));
  const bool ok = (row.display(&row, file) & 1) != 0;
  section_subset = nullptr;
  // The abbreviations and the units stay loaded: later displays of this
  // object read them again.
  if (secondary || (kind != abbrev_kind && kind != info_kind)) release_debug_section(kind);
  return ok;
}

// Requests by name apply to every section of that name in this object. A
// name that matches none fails the object, as a missing number does.
bool resolve_dump_requests_by_name() {
  bool ok = true;
  for (dump_request_by_name* r = dump_requests_by_name; r; r = r->next) {
    bool found = false;
    for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
      if (strcmp(section_raw_name(section_headers + i), r->name) == 0) {
        request_dump_by_number(i, r->kinds);
        found = true;
      }
    }
    if (!found) {
      warn(_("Section '%s' was not dumped because it does not exist!\n"), r->name);
      ok = false;
    }
  }
  return ok;
}
}  // namespace

unsigned char* read_section_contents(FILE* file, const section_record* section) {
  if (section->sh_size == 0 || section->sh_type == SHT_NOBITS) {
    printf(_("\nSection '%s' has no data to dump.\n"), section_display_name(section));
    return nullptr;
  }
  return static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("section contents")));
}

bool process_section_contents(FILE* file) {
  bool ok = resolve_dump_requests_by_name();
  const uint32_t count = file_header.e_shnum < num_dump_sects ? file_header.e_shnum : num_dump_sects;
  for (uint32_t i = 0; section_headers && i < count; ++i) {
    const section_record* section = section_headers + i;
    const unsigned char kinds = dump_sects[i];
    if ((kinds & DUMP_HEX) && !dump_section_bytes(file, section, false)) ok = false;
    if ((kinds & DUMP_RELOCATED) && !dump_section_bytes(file, section, true)) ok = false;
    if ((kinds & DUMP_STRINGS) && !dump_section_strings(file, section)) ok = false;
    if ((kinds & DUMP_DEBUG) && !display_debug_section(file, section)) ok = false;
  }
  for (uint32_t i = file_header.e_shnum; i < num_dump_sects; ++i) {
    if (dump_sects[i]) {
      warn(_("Section %d was not dumped because it does not exist!\n"), static_cast<int>(i));
      ok = false;
    }
  }
  return ok;
}

void release_viewer_debug_sections() {
  release_dwarf_display_memory();
  for (dwarf_display_entry& row : dwarf_display_table) {
    forget_kept_relocations(row);
    row.name_in_use = row.plain_name;
  }
  section_subset = nullptr;
}

}  // namespace hexlens

// ---- Host routines of the DWARF display ------------------------------------

// The display calls these by their fixed names, at global scope.

int fetch_debug_section(int kind, void* handle) {
  if (kind < 0 || kind >= dwarf_kind_count) return 0;
  dwarf_display_entry& row = dwarf_display_table[kind];
  const hexlens::section_record* section = hexlens::find_section_in_index_list(row.plain_name, hexlens::section_subset);
  if (section) {
    row.name_in_use = row.plain_name;
  } else if (row.compressed_name[0] &&
             (section = hexlens::find_section_in_index_list(row.compressed_name, hexlens::section_subset))) {
    row.name_in_use = row.compressed_name;
  } else {
    return 0;
  }
  // Within a package each unit has its own copy of the section.
  if (hexlens::section_subset)
    release_debug_section(kind);
  else if (row.contents)
    return 1;
  return hexlens::load_viewer_debug_section(kind, section, static_cast<FILE*>(handle));
}

void release_debug_section(int kind) {
  if (kind < 0 || kind >= dwarf_kind_count) return;
  dwarf_display_entry& row = dwarf_display_table[kind];
  if (!row.contents) return;
  free(row.contents);
  row.contents = nullptr;
  row.address = row.size = 0;
}

int relocation_applies_at(const dwarf_display_entry* row, uint64_t offset) {
  if (!row || !row->relocations) return 0;
  const auto* relocs = static_cast<const hexlens::relocation_record*>(row->relocations);
  for (uint64_t i = 0; i < row->relocation_count; ++i)
    if (relocs[i].r_offset == offset) return 1;
  return 0;
}
