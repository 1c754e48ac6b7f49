// hexlens, the ELF viewer: the command line, the dump-request store and the
// loop over the named files.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/archive.h"
#include "tools/common/dwarf-switches.h"
#include "tools/viewer/table-routines.h"
#include "tools/viewer/viewer.h"
#include "utility/argv.h"
#include "utility/xmalloc.h"

using namespace hexlens;

#ifndef HEXLENS_BUG_REPORT_ADDRESS
#define HEXLENS_BUG_REPORT_ADDRESS "<https://corvid.example.org/tessella/bugs>"
#endif

[[noreturn]] static void usage(FILE* stream) {
  fprintf(stream, _("Usage: hexlens <option(s)> elf-file(s)\n"));
  fprintf(stream, _(" Display information about the contents of ELF format files\n"));
  fprintf(stream, _(" Options are:\n"
                    "  -a --all               Equivalent to: -h -l -S -s -r -d -V -A -I\n"
                    "  -h --file-header       Display the ELF file header\n"
                    "  -l --program-headers   Display the program headers\n"
                    "     --segments          An alias for --program-headers\n"
                    "  -S --section-headers   Display the sections' header\n"
                    "     --sections          An alias for --section-headers\n"
                    "  -g --section-groups    Display the section groups\n"
                    "  -t --section-details   Display the section details\n"
                    "  -e --headers           Equivalent to: -h -l -S\n"
                    "  -s --syms              Display the symbol table\n"
                    "     --symbols           An alias for --syms\n"
                    "  --dyn-syms             Display the dynamic symbol table\n"
                    "  -n --notes             Display the core notes (if present)\n"
                    "  -r --relocs            Display the relocations (if present)\n"
                    "  -u --unwind            Display the unwind info (if present)\n"
                    "  -d --dynamic           Display the dynamic section (if present)\n"
                    "  -V --version-info      Display the version sections (if present)\n"
                    "  -A --arch-specific     Display architecture specific information (if any)\n"
                    "  -c --archive-index     Display the symbol/file index in an archive\n"
                    "  -C --demangle          Decode mangled symbol names\n"
                    "  -D --use-dynamic       Use the dynamic section info when displaying symbols\n"
                    "  -x --hex-dump=<number|name>\n"
                    "                         Dump the contents of section <number|name> as bytes\n"
                    "  -p --string-dump=<number|name>\n"
                    "                         Dump the contents of section <number|name> as strings\n"
                    "  -R --relocated-dump=<number|name>\n"
                    "                         Dump the contents of section <number|name> as relocated bytes\n"
                    "  -z --decompress        Decompress section before dumping it\n"
                    "  -w[lLiaprmfFsoRt] or\n"
                    "  --debug-dump[=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,\n"
                    "               =frames-interp,=str,=loc,=Ranges,=pubtypes,\n"
                    "               =gdb_index,=trace_info,=trace_abbrev,=trace_aranges,\n"
                    "               =addr,=cu_index]\n"
                    "                         Display the contents of DWARF2 debug sections\n"));
  fprintf(stream, _("  --dwarf-depth=N        Do not display DIEs at depth N or greater\n"
                    "  --dwarf-start=N        Display DIEs starting with N, at the same depth\n"
                    "                         or deeper\n"));
  fprintf(stream, _("  -I --histogram         Display histogram of bucket list lengths\n"
                    "  -W --wide              Allow output width to exceed 80 characters\n"
                    "  @<file>                Read options from <file>\n"
                    "  -H --help              Display this information\n"
                    "  -v --version           Display the version number of hexlens\n"));
  if (stream == stdout) fprintf(stream, _("Report bugs to %s\n"), HEXLENS_BUG_REPORT_ADDRESS);
  exit(stream == stdout ? 0 : 1);
}

enum { OPTION_DEBUG_DUMP = 512, OPTION_DYN_SYMS, OPTION_DWARF_DEPTH, OPTION_DWARF_START, OPTION_DWARF_CHECK };

static const struct option long_options[] = {
    {"all", no_argument, nullptr, 'a'},
    {"file-header", no_argument, nullptr, 'h'},
    {"program-headers", no_argument, nullptr, 'l'},
    {"headers", no_argument, nullptr, 'e'},
    {"histogram", no_argument, nullptr, 'I'},
    {"segments", no_argument, nullptr, 'l'},
    {"sections", no_argument, nullptr, 'S'},
    {"section-headers", no_argument, nullptr, 'S'},
    {"section-groups", no_argument, nullptr, 'g'},
    {"section-details", no_argument, nullptr, 't'},
    {"full-section-name", no_argument, nullptr, 'N'},
    {"symbols", no_argument, nullptr, 's'},
    {"syms", no_argument, nullptr, 's'},
    {"dyn-syms", no_argument, nullptr, OPTION_DYN_SYMS},
    {"relocs", no_argument, nullptr, 'r'},
    {"notes", no_argument, nullptr, 'n'},
    {"dynamic", no_argument, nullptr, 'd'},
    {"arch-specific", no_argument, nullptr, 'A'},
    {"version-info", no_argument, nullptr, 'V'},
    {"use-dynamic", no_argument, nullptr, 'D'},
    {"demangle", no_argument, nullptr, 'C'},
    {"unwind", no_argument, nullptr, 'u'},
    {"archive-index", no_argument, nullptr, 'c'},
    {"hex-dump", required_argument, nullptr, 'x'},
    {"relocated-dump", required_argument, nullptr, 'R'},
    {"string-dump", required_argument, nullptr, 'p'},
    {"decompress", no_argument, nullptr, 'z'},
    {"debug-dump", optional_argument, nullptr, OPTION_DEBUG_DUMP},
    {"dwarf-depth", required_argument, nullptr, OPTION_DWARF_DEPTH},
    {"dwarf-start", required_argument, nullptr, OPTION_DWARF_START},
    {"dwarf-check", no_argument, nullptr, OPTION_DWARF_CHECK},
    {"version", no_argument, nullptr, 'v'},
    {"wide", no_argument, nullptr, 'W'},
    {"help", no_argument, nullptr, 'H'},
    {nullptr, no_argument, nullptr, 0},
};

// A number that fills the whole argument and is not negative as a 32-bit
// value names a section by index; anything else names it by name.
static void request_dump(const char* argument, unsigned char kind) {
  ++show.dump;
  char* end;
  unsigned long value = strtoul(argument, &end, 0);
  if (*end == 0 && static_cast<int32_t>(value) >= 0)
    request_dump_by_number(static_cast<uint32_t>(value), kind);
  else
    request_dump_by_name(argument, kind);
}

static void parse_arguments(int argc, char** argv) {
  if (argc < 2) usage(stderr);
  int c;
  while ((c = getopt_long(argc, argv, "ACDHINR:SVWacdeghi:lnp:rstuvw::x:z", long_options, nullptr)) != EOF) {
    display_switches& s = show;
    switch (c) {
      case 0:
        break;
      case 'H':
        usage(stdout);
      case 'a':
        s.header = s.segments = s.sections = s.syms = s.relocs = s.dynamic = s.version = s.arch = 1;
        s.histogram = s.section_groups = s.notes = s.unwind = 1;
        break;
      case 'g':
        s.section_groups = 1;
        break;
      case 't':
      case 'N':
        s.sections = s.section_details = 1;
        break;
      case 'e':
        s.header = s.segments = s.sections = 1;
        break;
      case 'A':
        s.arch = 1;
        break;
      case 'D':
        s.using_dynamic = 1;
        break;
      case 'C':
        do_demangle = 1;
        break;
      case 'r':
        s.relocs = 1;
        break;
      case 'u':
        s.unwind = 1;
        break;
      case 'h':
        s.header = 1;
        break;
      case 'l':
        s.segments = 1;
        break;
      case 's':
        s.syms = 1;
        break;
      case 'S':
        s.sections = 1;
        break;
      case 'd':
        s.dynamic = 1;
        break;
      case 'I':
        s.histogram = 1;
        break;
      case 'n':
        s.notes = 1;
        break;
      case 'c':
        s.archive_index = 1;
        break;
      case 'x':
        request_dump(optarg, DUMP_HEX);
        break;
      case 'p':
        request_dump(optarg, DUMP_STRINGS);
        break;
      case 'R':
        request_dump(optarg, DUMP_RELOCATED);
        break;
      case 'z':
        s.decompress = 1;
        break;
      case 'w':
        s.dump = 1;
        if (!optarg) {
          s.debugging = 1;
          select_all_debug_displays();
        } else {
          s.debugging = 0;
          select_debug_displays_by_letters(optarg);
        }
        break;
      case OPTION_DEBUG_DUMP:
        s.dump = 1;
        if (!optarg) {
          s.debugging = 1;
        } else {
          s.debugging = 0;
          select_debug_displays_by_names(optarg);
        }
        break;
      case OPTION_DWARF_DEPTH:
        dwarf_depth_limit = static_cast<uint32_t>(strtoul(optarg, nullptr, 0));
        break;
      case OPTION_DWARF_START:
        dwarf_start_offset = strtoul(optarg, nullptr, 0);
        break;
      case OPTION_DWARF_CHECK:
        dwarf_check = 1;
        break;
      case OPTION_DYN_SYMS:
        s.dyn_syms = 1;
        break;
      case 'v':
        print_tool_version("hexlens");
      case 'V':
        s.version = 1;
        break;
      case 'W':
        s.wide = dwarf_wide_output = 1;
        break;
      case '?':
        usage(stderr);
      default:
        error(_("Invalid option '-%c'\n"), c);
        usage(stderr);
    }
  }
  const display_switches& s = show;
  if (!s.dynamic && !s.syms && !s.relocs && !s.unwind && !s.sections && !s.segments && !s.header && !s.dump &&
      !s.version && !s.histogram && !s.debugging && !s.arch && !s.notes && !s.section_groups && !s.archive_index &&
      !s.dyn_syms)
    usage(stderr);
  if (num_dump_sects > 0) {
    cmdline_dump_sects = static_cast<unsigned char*>(malloc(num_dump_sects));
    if (!cmdline_dump_sects) {
      error(_("Out of memory allocating dump request table.\n"));
    } else {
      memcpy(cmdline_dump_sects, dump_sects, num_dump_sects);
      num_cmdline_dump_sects = num_dump_sects;
    }
  }
  if (optind < argc - 1) {
    announce_each_file = 1;
  } else if (optind >= argc) {
    warn(_("Nothing to do.\n"));
    usage(stderr);
  }
}

int main(int argc, char** argv) {
  // A dump of a large program writes hundreds of megabytes in small pieces;
  // a larger buffer than the file's block size saves most of the writes.
  // Every report flushes standard output first, so the order of the two
  // streams is kept.
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain(tool_text_domain, "/usr/share/locale");
  textdomain(tool_text_domain);
  tool_program_name = "hexlens";
  xmalloc_set_program_name("hexlens");

  char** const original_argv = argv;
  expand_at_file_arguments(&argc, &argv);
  parse_arguments(argc, argv);

  bool ok = true;
  for (int i = optind; i < argc; ++i)
    if (!process_file(argv[i])) ok = false;

  free(dump_sects);
  free(cmdline_dump_sects);
  while (dump_requests_by_name) {
    dump_request_by_name* next = dump_requests_by_name->next;
    free(dump_requests_by_name->name);
    free(dump_requests_by_name);
    dump_requests_by_name = next;
  }
  if (argv != original_argv) free_argv(argv);
  // Passes that carry on after a finding still report it through error():
  // such a run has failed even when every pass returned success.
  return ok && reported_error_count() == 0 ? 0 : 1;
}
