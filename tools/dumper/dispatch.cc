// The walk over dissect's inputs: files, archives and their members, and
// the fixed order of the displays of one object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-switches.h"
#include "tools/debug-info/debug-load.h"
#include "tools/debug-info/debug-printer.h"
#include "tools/dumper/dumper.h"
#include "tools/object-file-common/object-file-common.h"

namespace dumper {

Settings settings;
int exit_status = 0;
Object_symbols object_symbols;

namespace {

// The ten file flags in the order they are printed, with the library's own
// bit for each (zero where the library has none).
struct File_flag {
  const char* name;
  unsigned library_bit;
};
constexpr File_flag file_flag_table[] = {
    {"HAS_RELOC", ZUK_FILE_RELOCATABLE}, {"EXEC_P", ZUK_FILE_EXECUTABLE},
    {"HAS_LINENO", ZUK_FILE_LINES},      {"HAS_DEBUG", ZUK_FILE_DEBUG},
    {"HAS_SYMS", ZUK_FILE_SYMBOLS},      {"HAS_LOCALS", ZUK_FILE_LOCALS},
    {"DYNAMIC", ZUK_FILE_DYNAMIC},       {"WP_TEXT", 0},
    {"D_PAGED", ZUK_FILE_PAGED},         {"ZUK_IS_RELAXABLE", 0},
};

void print_file_header(Zuk_file* file) {
  printf(_("architecture: %s, "), zuk_printable_arch_mach(zuk_get_arch(file), zuk_get_mach(file)));
  unsigned bits = 0;
  for (unsigned i = 0; i < sizeof file_flag_table / sizeof file_flag_table[0]; ++i)
    if (file_flag_table[i].library_bit & file->flags) bits |= 1u << i;
  printf(_("flags 0x%08x:\n"), bits);
  const char* separator = "";
  for (unsigned i = 0; i < sizeof file_flag_table / sizeof file_flag_table[0]; ++i)
    if (bits & (1u << i)) {
      printf("%s%s", separator, file_flag_table[i].name);
      separator = ", ";
    }
  printf(_("\nstart address 0x"));
  zuk_fprintf_vma(file, stdout, file->start_address);
  printf("\n");
}

void read_symbols(Zuk_file* file) {
  object_symbols.symbols = {};
  if (!(file->flags & ZUK_FILE_SYMBOLS)) return;
  long bound = checked_bound(file, zuk_get_symtab_upper_bound(file));
  if (bound < 0) {
    report_nonfatal_message(_("failed to read symbol table from: %s"), zuk_get_archive_filename(file));
    exit_on_zuk_error(_("error message was"));
  }
  std::vector<Zuk_symbol*> table(size_t(bound) / sizeof(Zuk_symbol*) + 1, nullptr);
  long count = zuk_canonicalize_symtab(file, table.data());
  if (count < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
  table.resize(size_t(count));
  object_symbols.symbols = std::move(table);
}

void read_dynamic_symbols(Zuk_file* file) {
  object_symbols.dynamic = {};
  long bound = checked_bound(file, zuk_get_dynamic_symtab_upper_bound(file));
  if (bound < 0) {
    if (file->flags & ZUK_FILE_DYNAMIC) exit_on_zuk_error(zuk_get_archive_filename(file));
    report_nonfatal_message(_("%s: not a dynamic object"), zuk_get_archive_filename(file));
    exit_status = 1;
    return;
  }
  std::vector<Zuk_symbol*> table(size_t(bound) / sizeof(Zuk_symbol*) + 1, nullptr);
  long count = zuk_canonicalize_dynamic_symtab(file, table.data());
  if (count < 0) exit_on_zuk_error(zuk_get_archive_filename(file));
  table.resize(size_t(count));
  object_symbols.dynamic = std::move(table);
}

// -g and -e: the debugging model printed as C-like text or a tags file;
// without one, the DWARF dump (unless it already ran).
void print_debugging_information(Zuk_file* file) {
  Zuk_symbol** symbols = static_symbol_table();
  long count = long(object_symbols.symbols.size());
  debug_info_model* model = load_debug_model(file, symbols, count, true);
  if (!model) {
    if (!settings.dwarf) {
      select_all_debug_displays();
      show_dwarf_sections(file);
    }
    return;
  }
  fflush(stdout);
  if (!print_debug_model(stdout, model, file, symbols, zuk_demangle, settings.debugging_tags)) {
    report_nonfatal_message(_("%s: printing debugging information failed"), zuk_get_archive_filename(file));
    exit_status = 1;
  }
  debug_free_model(model);
}

void dump_one_object(Zuk_file* file) {
  if (settings.adjust_vma != 0) {
    bool has_relocations = file->flags & ZUK_FILE_RELOCATABLE;
    for (unsigned i = 0; i < file->section_count; ++i) adjust_section_address(&file->sections[i], has_relocations);
  }
  bool quiet_heading = settings.debugging_tags || settings.dwarf_start_given;
  if (!quiet_heading)
    printf(_("\n%s:     file format %s\n"), zuk_get_archive_filename(file), file->target ? file->target->name : "");
  if (settings.archive_headers) print_archive_member_line(stdout, file, true);
  if (settings.file_headers) print_file_header(file);
  if (settings.private_headers) zuk_print_private_header(file, stdout);
  if (settings.private_options) report_nonfatal_message(_("option -P/--private not supported by this file"));
  if (!quiet_heading) printf("\n");

  if (settings.symbols || settings.relocations || settings.disassemble || settings.debugging || settings.dwarf)
    read_symbols(file);
  if (settings.section_headers) print_section_headers(file);
  if (settings.dynamic_symbols || settings.dynamic_relocations ||
      (settings.disassemble && checked_bound(file, zuk_get_dynamic_symtab_upper_bound(file)) > 0))
    read_dynamic_symbols(file);
  if (settings.disassemble) {
    object_symbols.synthetic_count = zuk_get_synthetic_symtab(
        file, long(object_symbols.symbols.size()), static_symbol_table(), long(object_symbols.dynamic.size()),
        dynamic_symbol_table(), &object_symbols.synthetic);
    if (object_symbols.synthetic_count < 0) object_symbols.synthetic_count = 0;
  }
  if (settings.symbols) print_symbol_table(file, false);
  if (settings.dynamic_symbols) print_symbol_table(file, true);
  if (settings.dwarf) show_dwarf_sections(file);
  if (settings.stabs) {
    static const char* const pairs[][2] = {{".stab", ".stabstr"},
                                           {".stab.excl", ".stab.exclstr"},
                                           {".stab.index", ".stab.indexstr"},
                                           {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"},
                                           {"$GDB_SYMBOLS$", "$GDB_STRINGS$"}};
    for (const auto& p : pairs) print_stabs_pair(file, p[0], p[1]);
  }
  if (settings.relocations && !settings.disassemble)
    for (unsigned i = 0; i < file->section_count; ++i) print_section_relocations(file, &file->sections[i]);
  if (settings.dynamic_relocations && !settings.disassemble) print_dynamic_relocations(file);
  if (settings.full_contents)
    for (unsigned i = 0; i < file->section_count; ++i) print_section_contents(file, &file->sections[i]);
  if (settings.disassemble) disassemble_all_sections(file);
  if (settings.debugging) print_debugging_information(file);
  object_symbols.symbols = {};
  object_symbols.dynamic = {};
  free(object_symbols.synthetic);
  object_symbols.synthetic = nullptr;
  object_symbols.synthetic_count = 0;
}

}  // namespace

void dump_archive_or_object(Zuk_file* file, int depth) {
  if (!settings.full_contents) zuk_request_decompression(file);
  const char* name = zuk_get_archive_filename(file);
  if (zuk_check_format(file, zuk_archive)) {
    if (depth > 100) exit_with_message(_("Archive nesting is too deep"));
    std::string archive_name = name;
    if (depth == 0)
      printf(_("In archive %s:\n"), archive_name.c_str());
    else
      printf(_("In nested archive %s:\n"), archive_name.c_str());
    Zuk_file* previous = nullptr;
    for (;;) {
      zuk_set_error(zuk_error_none);
      Zuk_file* member = zuk_openr_next_archived_file(file, previous);
      if (!member) {
        if (zuk_get_error() != zuk_error_no_more_archived_files) {
          report_zuk_error(archive_name.c_str());
          exit_status = 1;
        }
        break;
      }
      if (member == previous) break;
      dump_archive_or_object(member, depth + 1);
      if (previous) zuk_close(previous);
      previous = member;
    }
    if (previous) zuk_close(previous);
    return;
  }
  char** matching = nullptr;
  if (zuk_check_format_matches(file, zuk_object, &matching)) {
    dump_one_object(file);
    return;
  }
  zuk_error_code code = zuk_get_error();
  if (code == zuk_error_file_ambiguously_recognized) {
    report_zuk_error(name);
    print_matching_formats(matching);
    free(matching);
    exit_status = 1;
    return;
  }
  free(matching);
  matching = nullptr;
  if (code == zuk_error_file_not_recognized) {
    if (zuk_check_format_matches(file, zuk_core, &matching)) {
      dump_one_object(file);
      return;
    }
    report_zuk_error(name);
    if (zuk_get_error() == zuk_error_file_ambiguously_recognized) print_matching_formats(matching);
    free(matching);
    exit_status = 1;
    return;
  }
  report_zuk_error(name);
  exit_status = 1;
}

void dump_input_file(const char* name, const char* target, bool is_last) {
  if (checked_file_size(name) <= 0) {
    exit_status = 1;
    return;
  }
  Zuk_file* file = zuk_openr(name, target);
  if (!file) {
    report_zuk_error(name);
    exit_status = 1;
    return;
  }
  dump_archive_or_object(file, 0);
  if (is_last)
    zuk_close_all_done(file);
  else
    zuk_close(file);
}

long checked_bound(Zuk_file* file, long bound) {
  if (bound <= 0) return bound;
  int64_t size = zuk_get_file_size(file);
  if (size >= 0 && uint64_t(bound) > uint64_t(size) + 2 * sizeof(void*)) {
    zuk_set_error(zuk_error_file_truncated);
    return -1;
  }
  return bound;
}

bool section_is_selected(const Zuk_section* section) {
  if (settings.only_sections.empty()) return true;
  bool selected = false;
  for (Only_section& o : settings.only_sections)
    if (section->name && o.name == section->name) {
      o.seen = true;
      selected = true;
    }
  return selected;
}

bool report_unseen_sections() {
  bool missing = false;
  for (auto it = settings.only_sections.rbegin(); it != settings.only_sections.rend(); ++it)
    if (!it->seen) {
      report_nonfatal_message(_("section '%s' mentioned in a -j option, but not found in any input file"),
                              it->name.c_str());
      missing = true;
    }
  return missing;
}

}  // namespace dumper
