// symlist: lists the symbols of object files, archives and shared objects,
// one line per symbol, through the object-file library. This file holds the
// command line, the walk over files and archive members, the choice of
// symbols and the composition of each symbol line; formats.cc prints them.
#include <getopt.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/object-file-common/object-file-common.h"
#include "tools/symbols/symlist.h"
#include "utility/argv.h"
#include "utility/demangle/demangle.h"
#include "utility/xmalloc.h"

#ifndef SYMLIST_BUG_REPORT_ADDRESS
#define SYMLIST_BUG_REPORT_ADDRESS "<https://corvid.example.org/tessella/bugs>"
#endif

extern char** environ;

namespace symlist {

Switches sw;

namespace {

// Line-number caches of the object last listed with -l.
struct Line_caches {
  Zuk_file* owner = nullptr;
  std::vector<Zuk_symbol*> symbols;
  bool relocs_read = false;
  std::vector<Zuk_section*> sections;
  std::vector<std::vector<Zuk_reloc*>> relocs;
  // The relocations by the name of their symbol, each list in section
  // order and then relocation order: (index into SECTIONS, relocation).
  std::unordered_map<std::string, std::vector<std::pair<size_t, const Zuk_reloc*>>> by_name;
} caches;

void drop_line_caches() { caches = Line_caches{}; }

enum {
  OPTION_TARGET = 200,
  OPTION_PLUGIN,
  OPTION_SIZE_SORT,
  OPTION_SPECIAL_SYMS,
  OPTION_STATS,
  OPTION_SYNTHETIC,
  OPTION_DEFINED_ONLY,
  OPTION_NO_DEMANGLE,
  OPTION_WITH_SYMBOL_VERSIONS,
  OPTION_REVERSE,
};

const struct option long_options[] = {
    {"debug-syms", no_argument, nullptr, 'a'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"dynamic", no_argument, nullptr, 'D'},
    {"extern-only", no_argument, nullptr, 'g'},
    {"format", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-cplus", no_argument, nullptr, OPTION_NO_DEMANGLE},
    {"no-demangle", no_argument, nullptr, OPTION_NO_DEMANGLE},
    {"no-sort", no_argument, nullptr, 'p'},
    {"numeric-sort", no_argument, nullptr, 'n'},
    {"plugin", required_argument, nullptr, OPTION_PLUGIN},
    {"portability", no_argument, nullptr, 'P'},
    {"print-armap", no_argument, nullptr, 's'},
    {"print-file-name", no_argument, nullptr, 'o'},
    {"print-size", no_argument, nullptr, 'S'},
    {"radix", required_argument, nullptr, 't'},
    {"reverse-sort", no_argument, nullptr, 'r'},
    {"size-sort", no_argument, nullptr, OPTION_SIZE_SORT},
    {"special-syms", no_argument, nullptr, OPTION_SPECIAL_SYMS},
    {"stats", no_argument, nullptr, OPTION_STATS},
    {"synthetic", no_argument, nullptr, OPTION_SYNTHETIC},
    {"target", required_argument, nullptr, OPTION_TARGET},
    {"defined-only", no_argument, nullptr, OPTION_DEFINED_ONLY},
    {"undefined-only", no_argument, nullptr, 'u'},
    {"version", no_argument, nullptr, 'V'},
    {"with-symbol-versions", no_argument, nullptr, OPTION_WITH_SYMBOL_VERSIONS},
    {nullptr, 0, nullptr, 0},
};

void usage_line(FILE* stream, const char* option, const char* help) {
  // The help texts start in column 26; a longer option keeps one space.
  fprintf(stream, strlen(option) < 23 ? "  %-23s%s\n" : "  %s %s\n", option, help);
}

[[noreturn]] void print_lister_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), objfile_program_name);
  fprintf(stream, _(" List symbols in [file(s)] (a.out by default).\n"));
  usage_line(stream, "-a, --debug-syms", _("Display debugger-only symbols"));
  usage_line(stream, "-A, --print-file-name", _("Print name of the input file before every symbol"));
  usage_line(stream, "-B", _("Same as --format=bsd"));
  usage_line(stream, "-C, --demangle[=STYLE]", _("Decode low-level symbol names into user-level names"));
  fprintf(stream, "%26s%s\n", "", _("The STYLE, if specified, can be `auto' (the default),"));
  std::string styles;
  for (const demangle_style_entry* e = demangle_style_table; e->name; ++e) {
    if (strcmp(e->name, "auto") == 0 || strcmp(e->name, "none") == 0) continue;
    if (!styles.empty()) styles += ", ";
    styles += std::string("`") + e->name + "'";
  }
  fprintf(stream, "%26sor one of %s\n", "", styles.c_str());
  usage_line(stream, "    --no-demangle", _("Do not demangle low-level symbol names"));
  usage_line(stream, "-D, --dynamic", _("Display dynamic symbols instead of normal symbols"));
  usage_line(stream, "    --defined-only", _("Display only defined symbols"));
  usage_line(stream, "-e", _("(ignored)"));
  usage_line(stream, "-f, --format=FORMAT", _("Use the output format FORMAT.  FORMAT can be `bsd',"));
  fprintf(stream, "%27s%s\n", "", _("`sysv' or `posix'.  The default is `bsd'"));
  usage_line(stream, "-g, --extern-only", _("Display only external symbols"));
  usage_line(stream, "-l, --line-numbers", _("Use debugging information to find a filename and"));
  fprintf(stream, "%27s%s\n", "", _("line number for each symbol"));
  usage_line(stream, "-n, --numeric-sort", _("Sort symbols numerically by address"));
  usage_line(stream, "-o", _("Same as -A"));
  usage_line(stream, "-p, --no-sort", _("Do not sort the symbols"));
  usage_line(stream, "-P, --portability", _("Same as --format=posix"));
  usage_line(stream, "-r, --reverse-sort", _("Reverse the sense of the sort"));
  usage_line(stream, "    --plugin NAME", _("Load the specified plugin"));
  usage_line(stream, "-S, --print-size", _("Print size of defined symbols"));
  usage_line(stream, "-s, --print-armap", _("Include index for symbols from archive members"));
  usage_line(stream, "    --size-sort", _("Sort symbols by size"));
  usage_line(stream, "    --special-syms", _("Include special symbols in the output"));
  usage_line(stream, "    --synthetic", _("Display synthetic symbols as well"));
  usage_line(stream, "-t, --radix=RADIX", _("Use RADIX for printing symbol values"));
  usage_line(stream, "    --target=ZUKNAME", _("Specify the target object format as ZUKNAME"));
  usage_line(stream, "-u, --undefined-only", _("Display only undefined symbols"));
  usage_line(stream, "    --with-symbol-versions", _("Display version strings after symbol names"));
  usage_line(stream, "-X 32_64", _("(ignored)"));
  usage_line(stream, "@FILE", _("Read options from FILE"));
  usage_line(stream, "-h, --help", _("Display this information"));
  usage_line(stream, "-V, --version", _("Display this program's version number"));
  fputc('\n', stream);
  print_supported_targets(objfile_program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), SYMLIST_BUG_REPORT_ADDRESS);
  exit(status);
}

void choose_value_width(Zuk_file* object) {
  int size = zuk_get_arch_size(object);
  if (size == -1) {
    const char* name = object->target ? object->target->name : "";
    size = strstr(name, "64") || strcmp(name, "mmo") == 0 ? 64 : 32;
  }
  value_width = size;
}

// Full symbol table of OBJECT for the line lookups, read once per object.
void load_line_symbols(Zuk_file* object) {
  if (caches.owner == object) return;
  drop_line_caches();
  caches.owner = object;
  long bound = zuk_get_symtab_upper_bound(object);
  if (bound < 0) exit_on_zuk_error(zuk_get_filename(object));
  caches.symbols.assign(size_t(bound) / sizeof(Zuk_symbol*) + 1, nullptr);
  long n = zuk_canonicalize_symtab(object, caches.symbols.data());
  if (n < 0) exit_on_zuk_error(zuk_get_filename(object));
}

void load_line_relocs(Zuk_file* object) {
  if (caches.relocs_read) return;
  caches.relocs_read = true;
  for (unsigned i = 0; i < object->section_count; ++i) {
    Zuk_section* s = &object->sections[i];
    if (!(s->flags & ZUK_SEC_RELOC) || s->reloc_count == 0) continue;
    long bound = zuk_get_reloc_upper_bound(object, s);
    if (bound < 0) exit_on_zuk_error(zuk_get_filename(object));
    std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
    long n = zuk_canonicalize_reloc(object, s, relocs.data(), caches.symbols.data());
    if (n < 0) exit_on_zuk_error(zuk_get_filename(object));
    relocs.resize(size_t(n));
    for (const Zuk_reloc* r : relocs) {
      const Zuk_symbol* target = r->symbol ? *r->symbol : nullptr;
      if (target && target->name) caches.by_name[target->name].emplace_back(caches.sections.size(), r);
    }
    caches.sections.push_back(s);
    caches.relocs.push_back(std::move(relocs));
  }
}

void print_line_number(Zuk_file* object, const Zuk_symbol* symbol) {
  load_line_symbols(object);
  const char* file_name = nullptr;
  const char* function = nullptr;
  unsigned line = 0;
  if (zuk_is_und_section(symbol->section)) {
    load_line_relocs(object);
    // The first reference in section order whose place has a line.
    auto found = caches.by_name.find(symbol->name ? symbol->name : "");
    if (found == caches.by_name.end()) return;
    for (const auto& [index, r] : found->second) {
      const Zuk_symbol* target = *r->symbol;
      if (target->section != symbol->section || target->value != symbol->value) continue;
      if (zuk_find_nearest_line(object, caches.symbols.data(), caches.sections[index], r->address, &file_name,
                                &function, &line) &&
          file_name) {
        printf("\t%s:%u", file_name, line);
        return;
      }
    }
    return;
  }
  if (!symbol->section || symbol->section->owner != object) return;
  if (!zuk_find_line(object, caches.symbols.data(), symbol, &file_name, &line))
    zuk_find_nearest_line(object, caches.symbols.data(), symbol->section, symbol->value, &file_name, &function, &line);
  if (file_name && line != 0) printf("\t%s:%u", file_name, line);
}

void list_one_symbol(Zuk_file* object, const Zuk_symbol* symbol, uint64_t size, Zuk_file* archive) {
  format->symbol_prefix(archive, object);
  Listed_symbol_info listed{};
  zuk_get_symbol_info(object, symbol, &listed.info);
  listed.size = size;
  bool plain = !(symbol->flags & (ZUK_SYM_SECTION | ZUK_SYM_SYNTHETIC));
  bool elf = object->target && object->target->family == zuk_family_elf;
  listed.elf = plain && elf ? symbol : nullptr;
  listed.coff = plain && !elf && symbol->coff ? symbol : nullptr;
  format->symbol_line(&listed, object);
  if (sw.symbol_versions && plain) {
    bool hidden = false;
    const char* version = zuk_get_symbol_version_string(object, symbol, false, &hidden);
    if (zuk_is_und_section(symbol->section)) hidden = true;
    if (version && *version) printf(hidden ? "@%s" : "@@%s", version);
  }
  if (sw.line_numbers) print_line_number(object, symbol);
  putchar('\n');
}

bool is_lto_marker(const char* name) {
  if (strncmp(name, "__", 2) != 0) return false;
  if (name[2] == '_') ++name;
  return strcmp(name, "__gnu_lto_slim") == 0;
}

bool keep_symbol(Zuk_file* object, const Zuk_symbol* s) {
  bool undefined = zuk_is_und_section(s->section);
  if (sw.undefined_only) {
    if (!undefined) return false;
  } else if (sw.external_only) {
    if (!(s->flags & (ZUK_SYM_GLOBAL | ZUK_SYM_WEAK | ZUK_SYM_UNIQUE)) && !undefined && !zuk_is_com_section(s->section))
      return false;
  }
  if (!sw.debug_syms && (s->flags & ZUK_SYM_DEBUGGING)) return false;
  if (sw.size_sort && (zuk_is_abs_section(s->section) || undefined)) return false;
  if (sw.defined_only && undefined) return false;
  if (!sw.special_syms && zuk_is_target_special_symbol(object, s)) return false;
  return true;
}

void list_object_symbols(Zuk_file* object, Zuk_file* archive) {
  const char* name = zuk_get_filename(object);
  if (!sw.dynamic && !(object->flags & ZUK_FILE_SYMBOLS)) {
    report_nonfatal_message(_("%s: no symbols"), name);
    return;
  }
  void* minisyms = nullptr;
  unsigned element = 0;
  long count = zuk_read_minisymbols(object, sw.dynamic, &minisyms, &element);
  if (count < 0) {
    if (sw.dynamic && zuk_get_error() == zuk_error_no_symbols) {
      report_nonfatal_message(_("%s: no symbols"), name);
      return;
    }
    exit_on_zuk_error(name);
  }
  if (count == 0) {
    free(minisyms);
    report_nonfatal_message(_("%s: no symbols"), name);
    return;
  }
  std::vector<Zuk_symbol*> symbols(static_cast<Zuk_symbol**>(minisyms), static_cast<Zuk_symbol**>(minisyms) + count);
  free(minisyms);
  Zuk_symbol* synthetic = nullptr;
  if (sw.synthetic && element == sizeof(Zuk_symbol*)) {
    std::vector<Zuk_symbol*> dynamic;
    if (sw.dynamic) {
      dynamic = symbols;
    } else {
      long bound = zuk_get_dynamic_symtab_upper_bound(object);
      if (bound > 0) {
        dynamic.assign(size_t(bound) / sizeof(Zuk_symbol*) + 1, nullptr);
        long n = zuk_canonicalize_dynamic_symtab(object, dynamic.data());
        if (n < 0) exit_on_zuk_error(name);
        dynamic.resize(size_t(n));
      }
    }
    long n = zuk_get_synthetic_symtab(object, long(symbols.size()), symbols.data(), long(dynamic.size()),
                                      dynamic.data(), &synthetic);
    for (long i = 0; i < n; ++i) symbols.push_back(&synthetic[i]);
  }
  std::vector<Zuk_symbol*> kept;
  kept.reserve(symbols.size());
  for (Zuk_symbol* s : symbols) {
    if (!s) exit_on_zuk_error(name);
    if (s->name && is_lto_marker(s->name)) report_nonfatal_message(_("%s: plugin needed to handle lto object"), name);
    if (keep_symbol(object, s)) kept.push_back(s);
  }
  if (sw.size_sort) {
    Sized_symbol* sized = nullptr;
    long n = size_sort_symbols(object, kept.data(), long(kept.size()), &sized);
    for (long i = 0; i < n; ++i) list_one_symbol(object, sized[i].symbol, sized[i].size, archive);
    free(sized);
  } else {
    if (!sw.no_sort) sort_symbols(object, kept.data(), long(kept.size()));
    for (Zuk_symbol* s : kept) list_one_symbol(object, s, 0, archive);
  }
  free(synthetic);
}

void close_member(Zuk_file* member) {
  if (caches.owner == member) drop_line_caches();
  zuk_close(member);
}

void list_archive(Zuk_file* file, const char* name) {
  format->archive_heading(name);
  if (sw.print_armap) {
    Zuk_map_entry* entry = nullptr;
    bool first = true;
    for (zuk_map_index i = zuk_get_next_mapent(file, zuk_no_more_symbols, &entry); i != zuk_no_more_symbols;
         i = zuk_get_next_mapent(file, i, &entry)) {
      if (first) printf(_("\nArchive index:\n"));
      first = false;
      Zuk_file* member = zuk_get_elt_at_index(file, i);
      if (!member) exit_on_zuk_error("zuk_get_elt_at_index");
      if (entry->name) {
        print_listed_symbol_name("%s", entry->name, member);
        printf(" in %s\n", zuk_get_filename(member));
      }
    }
  }
  Zuk_file* previous = nullptr;
  for (;;) {
    Zuk_file* member = zuk_openr_next_archived_file(file, previous);
    if (!member) {
      if (zuk_get_error() != zuk_error_no_more_archived_files) exit_on_zuk_error(name);
      break;
    }
    if (member == previous) break;
    if (previous) close_member(previous);
    previous = member;
    char** matching = nullptr;
    if (zuk_check_format_matches(member, zuk_object, &matching)) {
      choose_value_width(member);
      format->member_heading(name, zuk_get_filename(member));
      list_object_symbols(member, file);
    } else {
      report_zuk_error(zuk_get_filename(member));
      if (zuk_get_error() == zuk_error_file_ambiguously_recognized) print_matching_formats(matching);
    }
    free(matching);
  }
  if (previous) close_member(previous);
}

bool list_file(const char* name) {
  if (checked_file_size(name) < 1) return false;
  Zuk_file* file = zuk_openr(name, sw.target ? sw.target : "plugin");
  if (!file) {
    report_zuk_error(name);
    return false;
  }
  if (sw.line_numbers) zuk_request_decompression(file);
  bool listed = true;
  char** matching = nullptr;
  if (zuk_check_format(file, zuk_archive)) {
    list_archive(file, name);
  } else if (zuk_check_format_matches(file, zuk_object, &matching)) {
    choose_value_width(file);
    format->object_heading(name);
    list_object_symbols(file, nullptr);
  } else {
    report_zuk_error(name);
    if (zuk_get_error() == zuk_error_file_ambiguously_recognized) print_matching_formats(matching);
    listed = false;
  }
  free(matching);
  drop_line_caches();
  if (!zuk_close(file)) exit_on_zuk_error(name);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  setlocale(LC_COLLATE, "");
  bindtextdomain(tool_text_domain, "/usr/share/locale");
  textdomain(tool_text_domain);

  objfile_program_name = argv[0];
  tool_program_name = argv[0];
  xmalloc_set_program_name(argv[0]);
  zuk_set_error_program_name(argv[0]);
  zuk_plugin_set_program_name(argv[0]);
  char** const original_argv = argv;
  expand_at_file_arguments(&argc, &argv);
  zuk_init();
  set_default_zuk_target();

  bool show_version = false;
  int c;
  while ((c = getopt_long(argc, argv, "aABCDef:gHhlnopPrSst:uvVvX:", long_options, nullptr)) != EOF) {
    switch (c) {
      case 'a':
        sw.debug_syms = true;
        break;
      case 'A':
      case 'o':
        sw.per_symbol_file_name = true;
        break;
      case 'B':
        select_output_format("bsd");
        break;
      case 'C':
        sw.demangle = true;
        if (optarg) {
          int style = cplus_demangle_name_to_style(optarg);
          if (style == DEMANGLE_STYLE_UNKNOWN) exit_with_message(_("unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case OPTION_NO_DEMANGLE:
        sw.demangle = false;
        break;
      case 'D':
        sw.dynamic = true;
        break;
      case 'e':
        break;
      case 'f':
        select_output_format(optarg);
        break;
      case 'g':
        sw.external_only = true;
        break;
      case 'H':
      case 'h':
        print_lister_usage(stdout, 0);
      case 'l':
        sw.line_numbers = true;
        break;
      case 'n':
      case 'v':
        sw.sort_numeric = true;
        sw.no_sort = sw.size_sort = false;
        break;
      case 'p':
        sw.no_sort = true;
        sw.sort_numeric = sw.size_sort = false;
        break;
      case OPTION_SIZE_SORT:
        sw.size_sort = true;
        sw.sort_numeric = sw.no_sort = false;
        break;
      case 'P':
        select_output_format("posix");
        break;
      case 'r':
        sw.reverse = true;
        break;
      case 'S':
        sw.print_size = true;
        break;
      case 's':
        sw.print_armap = true;
        break;
      case 't':
        select_radix(optarg);
        break;
      case 'u':
        sw.undefined_only = true;
        break;
      case 'V':
        show_version = true;
        break;
      case 'X':
        if (strcmp(optarg, "32_64") != 0) exit_with_message(_("Only -X 32_64 is supported"));
        break;
      case OPTION_TARGET:
        sw.target = optarg;
        break;
      case OPTION_PLUGIN:
        zuk_plugin_set_plugin(optarg);
        break;
      case OPTION_SPECIAL_SYMS:
        sw.special_syms = true;
        break;
      case OPTION_STATS:
        sw.stats = true;
        break;
      case OPTION_SYNTHETIC:
        sw.synthetic = true;
        break;
      case OPTION_DEFINED_ONLY:
        sw.defined_only = true;
        break;
      case OPTION_WITH_SYMBOL_VERSIONS:
        sw.symbol_versions = true;
        break;
      default:
        print_lister_usage(stderr, 1);
    }
  }

  if (show_version) print_tool_version("symlist");

  if (sw.size_sort && sw.undefined_only) {
    report_nonfatal_message(_("Using the --size-sort and --undefined-only options together"));
    report_nonfatal_message(_("will produce no output, since undefined symbols have no size."));
    if (argv != original_argv) free_argv(argv);
    return 0;
  }

  // A failed file counts once; the status says whether any did, so that
  // 256 failures cannot wrap round to success.
  unsigned failures = 0;
  if (optind == argc) {
    failures = list_file("a.out") ? 0 : 1;
  } else {
    if (argc - optind > 1) sw.per_file_name = true;
    for (int i = optind; i < argc; ++i)
      if (!list_file(argv[i])) ++failures;
  }
  if (sw.stats) {
    char* lim = static_cast<char*>(sbrk(0));
    report_nonfatal_message(_("data size %ld"), long(lim - reinterpret_cast<char*>(&environ)));
  }
  if (argv != original_argv) free_argv(argv);
  return failures ? 1 : 0;
}

}  // namespace symlist

int main(int argc, char** argv) { return symlist::main(argc, argv); }
