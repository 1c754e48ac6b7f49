// The section-group pass: reads every SHT_GROUP section into the group
// table and the per-section back-pointers, and lists the groups (-g). The
// tables are also needed by the IA-64 unwind display, which finds the unwind
// section of a text section through its group.
#include <cstdlib>

#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// Message limits count over the whole run, not per object.
unsigned overlarge_index_reports;
unsigned already_grouped_reports;
bool section_zero_reported;

// Flag values 0 and 1 have fixed texts; anything else is shown in hex with a tag for each range
// that has a bit set. For 0x3 the result is "[0x3: <unknown>]", because 0x3 & 0x000ffffe leaves 2.
// The longest text has 51 characters, so 64 bytes are enough. The buffer is static: use the result
// before the next call.
const char* group_flag_text(uint32_t flags) {
  static char buffer[64];
  if (flags == 0) return "";
  if (flags == 1) return "COMDAT ";
  snprintf(buffer, sizeof buffer, "[0x%x: %s%s%s]", flags, flags & 0x0ff00000 ? "<OS specific>" : "",
           flags & 0xf0000000 ? "<PROC specific>" : "", flags & ~0xfff00001u ? "<unknown>" : "");
  return buffer;
}
}  // namespace

bool load_section_groups(FILE* file) {
  const elf_file_header& h = file_header;
  bool listing = show.section_groups;
  // The unwind display needs the tables even when no listing was asked for, so the pass then runs
  // without printing the groups; only the error reports remain.
  if (!show.unwind && !listing) return true;
  if (h.e_shnum == 0) {
    if (listing) printf(_("\nThere are no sections to group in this file.\n"));
    return true;
  }
  if (!section_headers) {
    error(_("Section headers are not available!\n"));
    return false;
  }
  // One back-pointer per section. calloc leaves them null, which below means "in no group yet".
  section_to_group = static_cast<section_group**>(calloc(h.e_shnum, sizeof(section_group*)));
  if (!section_to_group) {
    error(_("Out of memory reading %u section group headers\n"), h.e_shnum);
    return false;
  }
  // Counting first lets the group array be allocated once. It must not move afterwards, since
  // section_to_group holds pointers into it.
  group_count = 0;
  for (uint32_t i = 0; i < h.e_shnum; ++i)
    if (section_headers[i].sh_type == SHT_GROUP) ++group_count;
  if (group_count == 0) {
    if (listing) printf(_("\nThere are no section groups in this file.\n"));
    return true;
  }
  section_groups = static_cast<section_group*>(calloc(group_count, sizeof(section_group)));
  if (!section_groups) {
    error(_("Out of memory reading %lu groups\n"), group_count);
    // A count left above zero would promise entries to later readers that do not exist.
    group_count = 0;
    return false;
  }

  // The symbol and string tables are kept from one group to the next and read again only when a
  // group links to a different one.
  const section_record* symtab_section = nullptr;
  symbol_record* symbols = nullptr;
  uint64_t symbol_count = 0;
  const section_record* strtab_section = nullptr;
  char* strings = nullptr;
  uint64_t strings_size = 0;
  // Advances only after a group has been read, so usable entries are packed at the front. If the
  // second of three groups is skipped, entries 0 and 1 are filled, entry 2 stays zeroed and
  // group_count is still 3.
  section_group* group = section_groups;

  for (uint32_t j = 0; j < h.e_shnum; ++j) {
    const section_record& s = section_headers[j];
    if (s.sh_type != SHT_GROUP) continue;
    const char* name = section_display_name(&s);
    if (s.sh_link >= h.e_shnum || section_headers[s.sh_link].sh_type != SHT_SYMTAB) {
      error(_("Bad sh_link in group section `%s'\n"), name);
      continue;
    }
    const section_record* link = section_headers + s.sh_link;
    if (link != symtab_section) {
      symtab_section = link;
      free(symbols);
      symbols =
          object_is_32bit ? read_symbols_32(file, link, &symbol_count) : read_symbols_64(file, link, &symbol_count);
    }
    if (!symbols) {
      error(_("Corrupt header in group section `%s'\n"), section_display_name(&s));
      continue;
    }
    if (s.sh_info >= symbol_count) {
      error(_("Bad sh_info in group section `%s'\n"), section_display_name(&s));
      continue;
    }
    const symbol_record& signature_symbol = symbols[s.sh_info];
    char signature_buffer[129];
    const char* signature;
    // A section symbol has the name of the section it stands for, so the signature comes from that
    // header. Its index is checked before it is used on section_headers.
    if ((signature_symbol.st_info & 0xf) == STT_SECTION) {
      if (signature_symbol.st_shndx == 0 || signature_symbol.st_shndx >= h.e_shnum) {
        error(_("Bad sh_info in group section `%s'\n"), section_display_name(&s));
        continue;
      }
      signature = section_raw_name(section_headers + signature_symbol.st_shndx);
    } else {
      // An sh_link out of range gives no string table, and the signature then reads "<corrupt>"
      // while the members are still recorded.
      const section_record* wanted = link->sh_link < h.e_shnum ? section_headers + link->sh_link : nullptr;
      if (wanted != strtab_section || !wanted) {
        strtab_section = wanted;
        free(strings);
        strings = nullptr;
        strings_size = 0;
        if (wanted) {
          strings = static_cast<char*>(
              read_object_bytes(nullptr, file, wanted->sh_offset, 1, wanted->sh_size, _("string table")));
          strings_size = strings ? wanted->sh_size : 0;
        }
      }
      signature =
          strings && signature_symbol.st_name < strings_size ? strings + signature_symbol.st_name : _("<corrupt>");
    }
    // The section-name buffer is reused below; keep the texts apart.
    snprintf(signature_buffer, sizeof signature_buffer, "%s", signature);
    char group_name[129];
    snprintf(group_name, sizeof group_name, "%s", section_display_name(&s));

    if (s.sh_entsize > s.sh_size) {
      error(_("Section %s has sh_entsize (0x%lx) which is larger than its size (0x%lx)\n"), group_name, s.sh_entsize,
            s.sh_size);
      break;
    }
    auto* contents =
        static_cast<unsigned char*>(read_object_bytes(nullptr, file, s.sh_offset, 1, s.sh_size, _("section data")));
    if (!contents) continue;
    // Entry size was corrected to 4 by the section-header pass.
    uint64_t words = s.sh_entsize ? s.sh_size / s.sh_entsize : 0;
    if (words == 0 || s.sh_size < 4) {
      free(contents);
      continue;
    }
    uint32_t flags = load_value(contents, 4);
    // The first word holds the flags and the others are section indexes: 20 bytes in entries of 4
    // make 5 words and 4 members.
    uint64_t member_count = words - 1;
    if (listing) {
      printf(_("\n%sgroup section [%5u] `%s' [%s] contains %u sections:\n"), group_flag_text(flags), j, group_name,
             signature_buffer, static_cast<unsigned>(member_count));
      printf(_("   [Index]    Name\n"));
    }
    group->group_index = j;
    for (uint64_t k = 1; k <= member_count && k * 4 + 4 <= s.sh_size; ++k) {
      uint32_t index = load_value(contents + k * 4, 4);
      // This bound protects both section_to_group and section_headers, which have e_shnum entries
      // each.
      if (index >= h.e_shnum) {
        if (overlarge_index_reports < 10) {
          error(_("section [%5u] in group section [%5u] > maximum section [%5u]\n"), index, j, h.e_shnum - 1);
          if (++overlarge_index_reports == 10)
            warn(_("Futher error messages about overlarge group section indicies suppressed\n"));
        }
        continue;
      }
      // The first group to claim a section keeps it. Section 0 is the exception: a repeat is
      // reported once per run, then its back-pointer moves to the current group.
      if (section_to_group[index]) {
        if (index != 0) {
          if (already_grouped_reports < 10) {
            error(_("section [%5u] in group section [%5u] already in group section [%5u]\n"), index, j,
                  section_to_group[index]->group_index);
            if (++already_grouped_reports == 10)
              warn(_("Further error messages about already contained group sections suppressed\n"));
          }
          continue;
        }
        if (!section_zero_reported) {
          error(_("section 0 in group section [%5u]\n"), section_to_group[index]->group_index);
          section_zero_reported = true;
        }
      }
      section_to_group[index] = group;
      if (listing) printf("   [%5u]   %s\n", index, section_display_name(section_headers + index));
      auto* member = static_cast<section_group_member*>(malloc(sizeof(section_group_member)));
      if (member) {
        member->section_index = index;
        // Members are put at the front, so the list runs against file order: 5, 6, 7 are linked as
        // 7, 6, 5.
        member->next = group->root;
        group->root = member;
      }
    }
    free(contents);
    ++group;
  }
  // Only the working copies go; section_groups and section_to_group stay for the unwind display.
  free(symbols);
  free(strings);
  return true;
}

}  // namespace hexlens
