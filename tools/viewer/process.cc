// Showing one object and walking archives: process_object reads the ELF file
// header, runs the display passes in their fixed order and releases the
// object's state; walk_archive lists an archive's index and shows each member.
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/archive.h"
#include "tools/common/dwarf-display.h"
#include "tools/viewer/arch.h"
#include "tools/viewer/tables.h"
#include "tools/viewer/viewer.h"
#include "utility/align.h"

namespace hexlens {

// Each object goes through process_object, which fills the shared state declared here, lets the
// display passes read it and releases it before returning. walk_archive finds each member, sets
// input_size, member_data_offset and member_data_size to say where its bytes lie, and only then
// calls process_object. Those three must be right before the call, because read_file_header asks
// for offset 0 whichever object it reads. Since the state is global, only one object can be in
// progress at a time.
elf_file_header file_header;
bool object_is_32bit;
uint64_t input_size, member_data_offset, member_data_size;
section_record* section_headers;
char* string_table;
uint64_t string_table_length;
segment_record* program_headers;
extended_index_node* extended_index_sections;
uint64_t dynamic_addr, dynamic_size;
char program_interpreter[4096];
dynamic_entry* dynamic_section;
uint64_t dynamic_nent;
// Indexed by the dynamic tag's own number, so only tags below 30 fit; DT_GNU_HASH is far larger
// and has its own variable. An entry of 0 is taken as an absent tag, for instance by
// display_dynamic_relocations when it looks up a table's size.
uint64_t dynamic_info[30];
uint64_t dynamic_info_DT_GNU_HASH;
uint64_t version_info[16];
symbol_record* dynamic_symbols;
uint64_t num_dynamic_syms;
char* dynamic_strings;
uint64_t dynamic_strings_length;
syminfo_entry* dynamic_syminfo;
uint64_t dynamic_syminfo_offset;
uint32_t dynamic_syminfo_nent;
section_group* section_groups;
uint64_t group_count;
// Only this array is freed through this pointer; the groups themselves belong to section_groups.
section_group** section_to_group;

namespace {
// Reads in two steps because the first decides the length of the second: the 16 identification
// bytes hold the class, and the rest is 36 bytes (52 in all) for the 32-bit layout or 48 (64 in
// all) for the other. The magic bytes are not tested here but in process_object, so true does not
// yet mean an ELF file.
bool read_file_header(const char* name, FILE* file) {
  unsigned char raw[64];
  if (!read_object_bytes(raw, file, 0, 16, 1, nullptr)) {
    error(_("%s: Failed to read file header\n"), name);
    return false;
  }
  elf_file_header& h = file_header;
  memset(&h, 0, sizeof h);
  memcpy(h.e_ident, raw, 16);
  select_byte_order(h.e_ident[EI_DATA]);
  // Every class other than ELFCLASS64 is read with the 32-bit layout.
  object_is_32bit = h.e_ident[EI_CLASS] != ELFCLASS64;
  unsigned rest = object_is_32bit ? 36 : 48;
  if (!read_object_bytes(raw + 16, file, 16, rest, 1, nullptr)) {
    error(_("%s: Failed to read file header\n"), name);
    return false;
  }
  decode_file_header_fields(raw + 16, &h);
  // Section 0 may hold counts that do not fit in the file header, so it is read ahead of the full
  // table. A failed read is not reported; process_object only looks at whether section_headers is
  // set.
  if (h.e_shoff != 0) {
    if (object_is_32bit)
      read_section_headers_32(file, true);
    else
      read_section_headers_64(file, true);
  }
  return true;
}

// Brings dump_sects back to the requests by number. Entries from an earlier object are cleared
// first. If the array is empty, the highest index is requested with no flags so that the array
// grows: for 5 command-line entries, index 4 is requested and then 5 are copied. The copy is made
// only if that length was reached.
void prepare_dump_requests() {
  if (num_dump_sects > num_cmdline_dump_sects) memset(dump_sects, 0, num_dump_sects);
  if (num_cmdline_dump_sects > 0) {
    if (num_dump_sects == 0) request_dump_by_number(num_cmdline_dump_sects - 1, 0);
    if (num_dump_sects >= num_cmdline_dump_sects) memcpy(dump_sects, cmdline_dump_sects, num_cmdline_dump_sects);
  }
}

// Runs on every way out of process_object, even after a failed header read, so it must cope with
// tables that were never loaded. Pointers freed here are set to null and their counts to 0, so a
// second call does not free them again.
void release_object() {
  release_viewer_debug_sections();
  free(program_headers);
  program_headers = nullptr;
  free(section_headers);
  section_headers = nullptr;
  free(string_table);
  string_table = nullptr;
  string_table_length = 0;
  release_section_scan_results();
  free(dynamic_syminfo);
  dynamic_syminfo = nullptr;
  dynamic_syminfo_nent = 0;
  dynamic_syminfo_offset = 0;
  free(dynamic_section);
  dynamic_section = nullptr;
  dynamic_nent = 0;
  free(section_to_group);
  section_to_group = nullptr;
  // The members are separate list nodes, so they go before the array that holds the list heads.
  // The next pointer is taken before free(m), since the node cannot be read afterwards.
  for (uint64_t i = 0; section_groups && i < group_count; ++i) {
    for (section_group_member* m = section_groups[i].root; m;) {
      section_group_member* next = m->next;
      free(m);
      m = next;
    }
  }
  free(section_groups);
  section_groups = nullptr;
  group_count = 0;
  release_build_attribute_symbols();
}

// Lets walk_archive stop after the index when nothing else was asked for. A new display switch has
// to be added here as well, or asking for it together with the index would show the index alone.
bool any_display_but_index() {
  const display_switches& s = show;
  return s.dynamic || s.syms || s.relocs || s.unwind || s.sections || s.segments || s.header || s.dump || s.version ||
         s.histogram || s.debugging || s.arch || s.notes || s.section_groups || s.dyn_syms;
}
}  // namespace

bool process_object(const char* name, FILE* file) {
  // A pass that fails may switch displays off for the rest of this object;
  // the next object starts again from the command line's switches.
  const display_switches saved = show;
  bool ok = read_file_header(name, file);
  if (!ok) {
    release_object();
    return false;
  }

  // Cleared for each object: a size left in dynamic_info by the previous archive member would make
  // display_dynamic_relocations list a table this object does not have.
  memset(version_info, 0, sizeof version_info);
  memset(dynamic_info, 0, sizeof dynamic_info);
  dynamic_info_DT_GNU_HASH = 0;
  dynamic_addr = dynamic_size = 0;
  program_interpreter[0] = 0;
  if (announce_each_file) printf(_("\nFile: %s\n"), name);
  prepare_dump_requests();

  elf_file_header& h = file_header;
  if (memcmp(h.e_ident, "\177ELF", 4) != 0) {
    error(_("Not an ELF file - it has the wrong magic bytes at the start\n"));
    release_object();
    return false;
  }
  select_register_names_for_machine(h.e_machine);
  if (show.header) display_file_header();

  // Extended numbering: escape values in the file header defer to section 0.
  if (section_headers) {
    // With 70000 sections, for example, the file header has e_shnum 0 and section 0 has sh_size
    // 70000. A size above 32 bits is held at 0xffffffff, since a plain cast could turn it into a
    // small count. The one-entry use of section_headers ends here; load_section_headers runs
    // later, with the corrected counts.
    const section_record& first = section_headers[0];
    if (h.e_phnum == 0xffff && first.sh_info != 0) h.e_phnum = first.sh_info;
    if (h.e_shnum == 0) h.e_shnum = first.sh_size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(first.sh_size);
    if (h.e_shstrndx == 0xffff) h.e_shstrndx = first.sh_link;
    free(section_headers);
    section_headers = nullptr;
  }
  // Compared with the corrected e_shnum, so this must follow the block above. An index past the
  // table becomes 0, the undefined section.
  if (h.e_shstrndx != 0xffff && h.e_shstrndx >= h.e_shnum) h.e_shstrndx = 0;

  // Without section headers the object is still shown as far as possible. Symbols and relocations
  // stay on under using_dynamic, because they are then found through the dynamic tags.
  if (!load_section_headers(file)) {
    ok = false;
    show.unwind = show.version = show.dump = show.arch = 0;
    if (!show.using_dynamic) show.syms = show.dyn_syms = show.relocs = 0;
  }
  if (!load_section_groups(file)) {
    ok = false;
    show.unwind = 0;
  }
  // Not tied to a switch, because later passes use what is collected here: with using_dynamic set,
  // display_relocations reads dynamic_info, which was cleared above.
  if (display_segments(file))
    display_dynamic_section(file);
  else
    ok = false;
  if (show.relocs && !display_relocations(file)) ok = false;
  if (show.unwind && !display_unwind_tables(file)) ok = false;
  if ((show.syms || show.dyn_syms || show.histogram) && !display_symbol_tables(file)) ok = false;
  if (show.dynamic && dynamic_syminfo && !display_dynamic_syminfo(file)) ok = false;
  if (show.version && !display_version_sections(file)) ok = false;
  if (show.dump && !process_section_contents(file)) ok = false;
  if (show.notes && !process_notes(file)) ok = false;
  if (show.arch) {
    if (!display_library_lists(file)) ok = false;
    if (h.e_machine == EM_NDS32) {
      if (!display_nds32_flags(file)) ok = false;
    } else if (!display_arch_specific(file)) {
      ok = false;
    }
  }

  release_object();
  show = saved;
  return ok;
}

// A member that process_object rejects only makes the result false, and the walk goes on. A bad
// header, a bad name or a member file that cannot be opened ends the walk.
bool walk_archive(const char* name, FILE* file, bool is_thin) {
  archive_reader_state archive;
  archive_reader_state nested;
  announce_each_file = 1;
  bool ok = true;
  const uint64_t archive_size = input_size;

  if (open_archive_state(&archive, name, file, is_thin, show.archive_index) != 0) {
    release_archive_state(&archive);
    return false;
  }

  if (show.archive_index) {
    if (archive.index_num == 0 || !archive.sym_table) {
      error(_("%s: unable to dump the index as none was found\n"), name);
    } else {
      printf(_("Index of archive %s: (%lu entries, 0x%lx bytes in the symbol table)\n"), name, archive.index_num,
             archive.sym_size);
      off_t resume = ftello(file);
      uint64_t cursor = 0;
      for (uint64_t i = 0; i < archive.index_num; ++i) {
        // Symbols of one member share its header offset, so a heading is printed only when the
        // offset changes: 0x44, 0x44, 0x200 give two headings.
        if (i == 0 || archive.index_array[i] != archive.index_array[i - 1]) {
          const char* member = read_member_name_at(&archive, archive.index_array[i], &nested);
          if (member) {
            char* display = format_member_display_name(&archive, &nested, member);
            if (display) {
              printf(_("Contents of binary %s at offset "), display);
              print_address_value(archive.index_array[i], PREFIX_HEX);
              putchar('\n');
              free(display);
            }
          }
        }
        if (cursor >= archive.sym_size) {
          error(_("%s: end of the symbol table reached before the end of the index\n"), name);
          ok = false;
          break;
        }
        // The names follow one another, each ended by a NUL. strnlen stops at the end of the table
        // if the last NUL is missing, and the cap keeps the length within the int that "%.*s"
        // takes.
        uint64_t left = archive.sym_size - cursor;
        int length = static_cast<int>(strnlen(archive.sym_table + cursor, left > 0x7fffffff ? 0x7fffffff : left));
        printf("\t%.*s\n", length, archive.sym_table + cursor);
        // Steps over the NUL too: "main" at 0 has length 4, so the next name starts at 5.
        cursor += static_cast<uint64_t>(length) + 1;
      }
      uint64_t align = archive.uses_64bit_indices ? 8 : 2;
      // Padding after the last name is not a leftover: names ending at 13 count as 14, or as 16
      // with 64-bit indices.
      cursor = trove::align_to(cursor, align);
      if (ok && cursor < archive.sym_size) {
        error(_("%s: %ld bytes remain in the symbol table, but without corresponding entries in the index table\n"),
              name, static_cast<long>(archive.sym_size - cursor));
        ok = false;
      }
      if (resume < 0 || fseeko(file, resume, SEEK_SET) != 0) {
        error(_("%s: failed to seek back to start of object files in the archive\n"), name);
        ok = false;
        goto done;
      }
    }
    if (!any_display_but_index()) goto done;
  }

  for (;;) {
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (archive.next_arhdr_offset > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(file, static_cast<off_t>(archive.next_arhdr_offset), SEEK_SET) != 0) {
      error(_("%s: failed to seek to next archive header\n"), name);
      ok = false;
      break;
    }
    size_t got = fread(&archive.arhdr, 1, archive_header_size, file);
    // Nothing to read where a header would start is the normal end of the archive; a partial
    // header is an error.
    if (got == 0) break;
    if (got != archive_header_size) {
      error(_("%s: failed to read archive header\n"), name);
      ok = false;
      break;
    }
    if (memcmp(archive.arhdr.magic, "`\n", 2) != 0) {
      error(_("%s: did not find a valid archive header\n"), name);
      ok = false;
      break;
    }
    archive.next_arhdr_offset += archive_header_size;
    int64_t signed_size = archive_member_size(archive.arhdr);
    // Members start at even offsets, so one of 61 bytes takes up 62. A negative size counts as 0,
    // which keeps the walk from moving backwards.
    uint64_t size = signed_size < 0 ? 0 : trove::align_to(static_cast<uint64_t>(signed_size), 2);

    const char* member = read_member_name(&archive, &nested);
    char* display = member ? format_member_display_name(&archive, &nested, member) : nullptr;
    if (!display) {
      error(_("%s: bad archive file name\n"), name);
      ok = false;
      break;
    }

    if (!archive.is_thin_archive) {
      // next_arhdr_offset is at the member's data here, just past the header. It must be copied
      // before the size is added to reach the next header.
      member_data_offset = archive.next_arhdr_offset;
      member_data_size = size;
      archive.next_arhdr_offset += size;
      if (!process_object(display, file)) ok = false;
    } else if (archive.nested_member_origin == 0) {
      char* path = resolve_thin_member_path(name, member, strlen(member));
      if (!path) {
        free(display);
        ok = false;
        break;
      }
      uint64_t member_size = 0;
      FILE* member_file = open_regular_file(path, &member_size);
      if (!member_file) {
        error(_("Input file '%s' is not readable.\n"), path);
        free(path);
        free(display);
        ok = false;
        break;
      }
      // A thin member is a file of its own: its reads are bounded by its
      // own size, not by the archive's.
      input_size = member_size;
      member_data_offset = 0;
      member_data_size = 0;
      if (!process_object(display, member_file)) ok = false;
      input_size = archive_size;
      fclose(member_file);
      free(path);
    } else {
      if (!nested.file) {
        error(_("%s: contains corrupt thin archive: %s\n"), name, member);
        free(display);
        ok = false;
        break;
      }
      // nested_member_origin is the place of the member's header inside the nested archive, so the
      // data begins one header later.
      member_data_offset = archive.nested_member_origin + archive_header_size;
      member_data_size = 0;
      if (fseeko(nested.file, static_cast<off_t>(member_data_offset), SEEK_SET) != 0) {
        error(_("%s: failed to seek to archive member.\n"), nested.file_name);
        free(display);
        ok = false;
        break;
      }
      input_size = nested.file_size;
      if (!process_object(display, nested.file)) ok = false;
      input_size = archive_size;
    }
    free(display);
    // Requests by name are resolved again for the next member.
    free(dump_sects);
    // With the count at 0, prepare_dump_requests builds the array again for the next member.
    dump_sects = nullptr;
    num_dump_sects = 0;
  }

done:
  // The nested archive's stream is kept open from one member to the next, so it is closed here and
  // not in the loop. The pointer is cleared before release_archive_state sees it.
  if (nested.file) fclose(nested.file);
  nested.file = nullptr;
  release_archive_state(&nested);
  release_archive_state(&archive);
  member_data_offset = member_data_size = 0;
  input_size = archive_size;
  return ok;
}

}  // namespace hexlens
