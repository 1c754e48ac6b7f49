// Version display of hexlens (-V): the version definition, version needs
// and version symbol sections, walked record by record inside each section
// so that a bad link ends the walk with a message instead of a read
// outside the data.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "tools/viewer/tables.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

enum : uint64_t { VERDEF_SIZE = 20, VERDAUX_SIZE = 8, VERNEED_SIZE = 16, VERNAUX_SIZE = 16 };

uint64_t field(const unsigned char* at, unsigned size) { return load_value(at, size); }

bool valid_dynamic_name(uint64_t offset) { return dynamic_strings != nullptr && offset < dynamic_strings_length; }

void print_section_place(const section_record& section) {
  printf("%016" PRIx64, section.sh_addr);
  printf(_("  Offset: %#08" PRIx64 "  Link: %u (%s)\n"), section.sh_offset, section.sh_link,
         section_name_by_index(section.sh_link));
}

enum class Chain_end { complete, short_of_section, bad_link };

// The one bounded walk of the version sections' linked records: COUNT
// records of at least RECORD bytes from START, each holding in the 32-bit
// field at NEXT_FIELD the distance to the next. SHOW (index, offset) prints a
// record and may stop the walk by returning false. A link shorter than a
// record would revisit bytes without end, so it ends the walk with the
// warning BAD_LINK; only the link out of record ZERO_LINK_AT may be 0, and
// the last record's link is looked at only when CHECK_LAST_LINK is set.
template <typename Show>
Chain_end walk_version_chain(const unsigned char* data, uint64_t size, uint64_t start, uint64_t count, uint64_t record,
                             unsigned next_field, const char* bad_link, uint64_t zero_link_at, bool check_last_link,
                             Show show) {
  uint64_t at = start;
  for (uint64_t i = 0; i < count; ++i) {
    if (at > size || size - at < record) return Chain_end::short_of_section;
    if (!show(i, at)) return Chain_end::short_of_section;
    if (i == count - 1 && !check_last_link) return Chain_end::complete;
    const uint64_t next = field(data + at + next_field, 4);
    if (next < record && !(next == 0 && i == zero_link_at)) {
      warn(bad_link, next);
      return Chain_end::bad_link;
    }
    if (next > size - at) return Chain_end::short_of_section;
    at += next;
  }
  return Chain_end::complete;
}

void display_verdef(FILE* file, const section_record& section) {
  printf(_("\nVersion definition section '%s' contains %u entries:\n"), section_display_name(&section),
         section.sh_info);
  printf(_("  Addr: 0x"));
  print_section_place(section);
  unsigned char* data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section.sh_offset, 1, section.sh_size, _("version definition section")));
  if (data == nullptr) return;
  const uint64_t size = section.sh_size;

  auto show_definition = [&](uint64_t, uint64_t idx) {
    const unsigned char* vd = data + idx;
    const uint64_t aux_count = field(vd + 6, 2), aux = field(vd + 12, 4);
    printf(_("  %#06" PRIx64 ": Rev: %d  Flags: %s"), idx, static_cast<int>(field(vd, 2)),
           version_flags_text(static_cast<unsigned>(field(vd + 2, 2))));
    printf(_("  Index: %d  Cnt: %d  "), static_cast<int>(field(vd + 4, 2)), static_cast<int>(aux_count));
    if (aux > size - idx || size - (idx + aux) < VERDAUX_SIZE) return false;
    // The first auxiliary entry names the version, the others its parents;
    // the first is shown even when the count says there is none.
    const uint64_t shown = aux_count ? aux_count : 1;
    auto show_name = [&](uint64_t j, uint64_t at) {
      const uint64_t name = field(data + at, 4);
      if (j == 0 && valid_dynamic_name(name))
        printf(_("Name: %s\n"), dynamic_strings + name);
      else if (j == 0)
        printf(_("Name index: %" PRId64 "\n"), static_cast<int64_t>(name));
      else if (valid_dynamic_name(name))
        printf(_("  %#06" PRIx64 ": Parent %d: %s\n"), at, static_cast<int>(j), dynamic_strings + name);
      else
        printf(_("  %#06" PRIx64 ": Parent %d, name index: %" PRId64 "\n"), at, static_cast<int>(j),
               static_cast<int64_t>(name));
      return true;
    };
    if (walk_version_chain(data, size, idx + aux, shown, VERDAUX_SIZE, 4, _("Invalid vda_next field of %" PRIx64 "\n"),
                           shown - 2, false, show_name) == Chain_end::short_of_section)
      printf(_("  Version def aux past end of section\n"));
    return true;
  };
  if (walk_version_chain(data, size, 0, section.sh_info, VERDEF_SIZE, 16, _("Invalid vd_next field of %" PRIx64 "\n"),
                         uint64_t(section.sh_info) - 1, true, show_definition) == Chain_end::short_of_section)
    printf(_("  Version definition past end of section\n"));
  free(data);
}

void display_verneed(FILE* file, const section_record& section) {
  printf(_("\nVersion needs section '%s' contains %u entries:\n"), section_display_name(&section), section.sh_info);
  printf(_(" Addr: 0x"));
  print_section_place(section);
  unsigned char* data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section.sh_offset, 1, section.sh_size, _("Version Needs section")));
  if (data == nullptr) return;
  const uint64_t size = section.sh_size;

  auto show_need = [&](uint64_t, uint64_t idx) {
    const unsigned char* vn = data + idx;
    const uint64_t aux_count = field(vn + 2, 2), file_name = field(vn + 4, 4), aux = field(vn + 8, 4);
    printf(_("  %#06" PRIx64 ": Version: %d"), idx, static_cast<int>(field(vn, 2)));
    if (valid_dynamic_name(file_name))
      printf(_("  File: %s"), dynamic_strings + file_name);
    else
      printf(_("  File: %" PRIx64), file_name);
    printf(_("  Cnt: %d\n"), static_cast<int>(aux_count));
    if (aux > size - idx) return false;
    auto show_version = [&](uint64_t, uint64_t at) {
      const unsigned char* vna = data + at;
      const uint64_t name = field(vna + 8, 4);
      if (valid_dynamic_name(name))
        printf(_("  %#06" PRIx64 ":   Name: %s"), at, dynamic_strings + name);
      else
        printf(_("  %#06" PRIx64 ":   Name index: %" PRIx64), at, name);
      printf(_("  Flags: %s  Version: %d\n"), version_flags_text(static_cast<unsigned>(field(vna + 4, 2))),
             static_cast<int>(field(vna + 6, 2)));
      return true;
    };
    if (walk_version_chain(data, size, idx + aux, aux_count, VERNAUX_SIZE, 12,
                           _("Invalid vna_next field of %" PRIx64 "\n"), aux_count - 1, true,
                           show_version) == Chain_end::short_of_section)
      warn(_("Missing Version Needs auxillary information\n"));
    return true;
  };
  if (walk_version_chain(data, size, 0, section.sh_info, VERNEED_SIZE, 12, _("Invalid vn_next field of %" PRIx64 "\n"),
                         uint64_t(section.sh_info) - 1, true, show_need) == Chain_end::short_of_section)
    warn(_("Missing Version Needs information\n"));
  free(data);
}

// The name of version index WORD from the dynamic version tables, printed
// after the index in the version symbol listing. Null when nothing is to be
// printed for the word. The walks follow the records' own links; a link
// shorter than a record cannot reach another one and ends the walk.
struct Versym_name {
  const char* name = nullptr;
  bool print_nothing_more = false;
};

Versym_name versym_name(FILE* file, unsigned word, const char* strtab, uint64_t strtab_size) {
  Versym_name result;
  unsigned char raw[VERDEF_SIZE];
  const char* need_name = nullptr;
  if (version_info[1] != 0) {
    uint64_t offset = file_offset_of_address(file, version_info[1], VERNEED_SIZE);
    for (bool found = false; !found;) {
      if (read_object_bytes(raw, file, offset, VERNEED_SIZE, 1, _("version need")) == nullptr) break;
      const uint64_t next = field(raw + 12, 4);
      uint64_t aux_offset = offset + field(raw + 8, 4);
      for (;;) {
        uint64_t other = 0, aux_next = 0, name = 0;
        if (read_object_bytes(raw, file, aux_offset, VERNAUX_SIZE, 1, _("version need aux (2)")) != nullptr) {
          other = field(raw + 6, 2);
          name = field(raw + 8, 4);
          aux_next = field(raw + 12, 4);
        }
        if (other == word) {
          need_name = name < strtab_size ? strtab + name : _("*invalid*");
          found = true;
          break;
        }
        if (aux_next < VERNAUX_SIZE) break;
        aux_offset += aux_next;
      }
      if (next < VERNEED_SIZE) break;
      offset += next;
    }
  }
  result.name = need_name;

  if (word != 0x8001 && version_info[3] != 0) {
    uint64_t offset = file_offset_of_address(file, version_info[3], VERDEF_SIZE);
    for (;;) {
      if (read_object_bytes(raw, file, offset, VERDEF_SIZE, 1, _("version def")) == nullptr) return result;
      const uint64_t ndx = field(raw + 4, 2), aux = field(raw + 12, 4), next = field(raw + 16, 4);
      if (ndx == (word & 0x7fff)) {
        if (read_object_bytes(raw, file, offset + aux, VERDAUX_SIZE, 1, _("version def aux")) == nullptr) {
          result.print_nothing_more = true;
          return result;
        }
        const uint64_t name = field(raw, 4);
        if (name >= strtab_size)
          result.name = _("*invalid*");
        else if (need_name != nullptr && strcmp(need_name, _("*invalid*")) != 0)
          result.name = _("*both*");
        else
          result.name = strtab + name;
        return result;
      }
      if (next < VERDEF_SIZE) return result;
      offset += next;
    }
  }
  return result;
}

void display_versym(FILE* file, const section_record& section) {
  const section_record& symtab = section_headers[section.sh_link];
  uint64_t symbol_count = 0;
  symbol_record* symbols =
      object_is_32bit ? read_symbols_32(file, &symtab, &symbol_count) : read_symbols_64(file, &symtab, &symbol_count);
  if (symbols == nullptr) return;
  // Only the count of symbols matters from here on.
  free(symbols);
  const section_record& strsec = section_headers[symtab.sh_link];
  char* strtab = static_cast<char*>(
      read_object_bytes(nullptr, file, strsec.sh_offset, 1, strsec.sh_size, _("version string table")));
  if (strtab == nullptr) return;

  const uint64_t total = section.sh_size / 2;
  printf(_("\nVersion symbols section '%s' contains %" PRIu64 " entries:\n"), section_display_name(&section), total);
  printf(_(" Addr: "));
  printf("%016" PRIx64, section.sh_addr);
  printf(_("  Offset: %#08" PRIx64 "  Link: %u (%s)\n"), section.sh_offset, section.sh_link,
         section_display_name(&symtab));

  // The words are those the dynamic linker uses, found through DT_VERSYM;
  // an object without that tag has only the section header to go by.
  const uint64_t offset =
      version_info[15] != 0 ? file_offset_of_address(file, version_info[15], total * 2) : section.sh_offset;
  unsigned char* words =
      static_cast<unsigned char*>(read_object_bytes(nullptr, file, offset, 2, total, _("version symbol data")));
  if (words == nullptr) {
    free(strtab);
    return;
  }
  for (uint64_t cnt = 0; cnt < total; cnt += 4) {
    printf("  %03" PRIx64 ":", cnt);
    for (uint64_t j = 0; j < 4 && cnt + j < total; ++j) {
      const unsigned word = static_cast<unsigned>(field(words + 2 * (cnt + j), 2));
      if (word == 0) {
        fputs(_("   0 (*local*)    "), stdout);
        continue;
      }
      if (word == 1) {
        fputs(_("   1 (*global*)   "), stdout);
        continue;
      }
      int printed = printf("%4x%c", word & 0x7fff, (word & 0x8000) ? 'h' : ' ');
      if (cnt + j >= symbol_count) {
        warn(_("invalid index into symbol array\n"));
        continue;
      }
      Versym_name name = versym_name(file, word, strtab, strsec.sh_size);
      if (name.print_nothing_more) continue;
      if (name.name != nullptr) printed += printf("(%s%-*s", name.name, 12 - static_cast<int>(strlen(name.name)), ")");
      if (printed < 18) printf("%*c", 18 - printed, ' ');
    }
    putchar('\n');
  }
  free(words);
  free(strtab);
}

}  // namespace

bool display_version_sections(FILE* file) {
  if (!show.version) return true;
  bool found = false;
  for (uint32_t i = 0; section_headers != nullptr && i < file_header.e_shnum; ++i) {
    const section_record& section = section_headers[i];
    switch (section.sh_type) {
      case SHT_GNU_verdef:
        found = true;
        display_verdef(file, section);
        break;
      case SHT_GNU_verneed:
        found = true;
        display_verneed(file, section);
        break;
      case SHT_GNU_versym:
        if (section.sh_link >= file_header.e_shnum || section_headers[section.sh_link].sh_link >= file_header.e_shnum)
          break;
        found = true;
        display_versym(file, section);
        break;
    }
  }
  if (!found) printf(_("\nNo version information found in this file.\n"));
  return true;
}

}  // namespace hexlens
