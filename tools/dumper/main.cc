// dissect: dumps object files, executables, shared objects and archives
// through the object-file library. This file is the program entry: the
// option table, the walk over the named files and archive members, and the
// fixed order in which the displays of one object come out.
#include <getopt.h>
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/disassembler/disassembler.h"
#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-switches.h"
#include "tools/dumper/dumper.h"
#include "tools/object-file-common/object-file-common.h"
#include "utility/argv.h"
#include "utility/demangle/demangle.h"
#include "utility/xmalloc.h"

#ifndef DISSECT_BUG_REPORT_ADDRESS
#define DISSECT_BUG_REPORT_ADDRESS "<https://corvid.example.org/tessella/bugs>"
#endif

namespace dumper {

namespace {

enum {
  OPTION_ENDIAN = 150,
  OPTION_START_ADDRESS,
  OPTION_STOP_ADDRESS,
  OPTION_DWARF,
  OPTION_PREFIX,
  OPTION_PREFIX_STRIP,
  OPTION_INSN_WIDTH,
  OPTION_ADJUST_VMA,
  OPTION_DWARF_DEPTH,
  OPTION_DWARF_CHECK,
  OPTION_DWARF_START,
  OPTION_INLINES,
  OPTION_FILE_START_CONTEXT,
  OPTION_PREFIX_ADDRESSES,
  OPTION_SPECIAL_SYMS,
  OPTION_SHOW_RAW_INSN,
  OPTION_NO_SHOW_RAW_INSN,
};

const struct option long_options[] = {
    {"adjust-vma", required_argument, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", no_argument, nullptr, 'x'},
    {"private-headers", no_argument, nullptr, 'p'},
    {"private", required_argument, nullptr, 'P'},
    {"architecture", required_argument, nullptr, 'm'},
    {"archive-headers", no_argument, nullptr, 'a'},
    {"debugging", no_argument, nullptr, 'g'},
    {"debugging-tags", no_argument, nullptr, 'e'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"disassemble", no_argument, nullptr, 'd'},
    {"disassemble-all", no_argument, nullptr, 'D'},
    {"disassembler-options", required_argument, nullptr, 'M'},
    {"disassemble-zeroes", no_argument, nullptr, 'z'},
    {"dynamic-reloc", no_argument, nullptr, 'R'},
    {"dynamic-syms", no_argument, nullptr, 'T'},
    {"endian", required_argument, nullptr, OPTION_ENDIAN},
    {"file-headers", no_argument, nullptr, 'f'},
    {"file-offsets", no_argument, nullptr, 'F'},
    {"file-start-context", no_argument, nullptr, OPTION_FILE_START_CONTEXT},
    {"full-contents", no_argument, nullptr, 's'},
    {"headers", no_argument, nullptr, 'h'},
    {"section-headers", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'H'},
    {"info", no_argument, nullptr, 'i'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-show-raw-insn", no_argument, nullptr, OPTION_NO_SHOW_RAW_INSN},
    {"prefix-addresses", no_argument, nullptr, OPTION_PREFIX_ADDRESSES},
    {"reloc", no_argument, nullptr, 'r'},
    {"section", required_argument, nullptr, 'j'},
    {"show-raw-insn", no_argument, nullptr, OPTION_SHOW_RAW_INSN},
    {"source", no_argument, nullptr, 'S'},
    {"special-syms", no_argument, nullptr, OPTION_SPECIAL_SYMS},
    {"include", required_argument, nullptr, 'I'},
    {"dwarf", optional_argument, nullptr, OPTION_DWARF},
    {"stabs", no_argument, nullptr, 'G'},
    {"start-address", required_argument, nullptr, OPTION_START_ADDRESS},
    {"stop-address", required_argument, nullptr, OPTION_STOP_ADDRESS},
    {"syms", no_argument, nullptr, 't'},
    {"target", required_argument, nullptr, 'b'},
    {"version", no_argument, nullptr, 'V'},
    {"wide", no_argument, nullptr, 'w'},
    {"prefix", required_argument, nullptr, OPTION_PREFIX},
    {"prefix-strip", required_argument, nullptr, OPTION_PREFIX_STRIP},
    {"insn-width", required_argument, nullptr, OPTION_INSN_WIDTH},
    {"dwarf-depth", required_argument, nullptr, OPTION_DWARF_DEPTH},
    {"dwarf-start", required_argument, nullptr, OPTION_DWARF_START},
    {"dwarf-check", no_argument, nullptr, OPTION_DWARF_CHECK},
    {"inlines", no_argument, nullptr, OPTION_INLINES},
    {nullptr, 0, nullptr, 0},
};

// One usage line: indented two spaces, six for a long-only form, with the
// description in COLUMN (one space after a form that reaches it).
void usage_line(FILE* stream, int column, const char* form, const char* text) {
  int indent = strncmp(form, "--", 2) == 0 ? 6 : 2;
  int used = indent + int(strlen(form));
  fprintf(stream, "%*s%s", indent, "", form);
  fprintf(stream, "%*s%s\n", used < column ? column - used : 1, "", text);
}

[[noreturn]] void print_dumper_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> <file(s)>\n"), objfile_program_name);
  fprintf(stream, _(" Display information from object <file(s)>.\n"));
  fprintf(stream, _(" At least one of the following switches must be given:\n"));
  static const char* const first[][2] = {
      {"-a, --archive-headers", "Display archive header information"},
      {"-f, --file-headers", "Display the contents of the overall file header"},
      {"-p, --private-headers", "Display object format specific file header contents"},
      {"-P, --private=OPT,OPT...", "Display object format specific contents"},
      {"-h, --[section-]headers", "Display the contents of the section headers"},
      {"-x, --all-headers", "Display the contents of all headers"},
      {"-d, --disassemble", "Display assembler contents of executable sections"},
      {"-D, --disassemble-all", "Display assembler contents of all sections"},
      {"-S, --source", "Intermix source code with disassembly"},
      {"-s, --full-contents", "Display the full contents of all sections requested"},
      {"-g, --debugging", "Display debug information in object file"},
      {"-e, --debugging-tags", "Display debug information using ctags style"},
      {"-G, --stabs", "Display (in raw form) any STABS info in the file"},
  };
  for (const auto& l : first) usage_line(stream, 28, l[0], _(l[1]));
  fprintf(stream, "  -W[lLiaprmfFsoRt] or\n");
  fprintf(stream, "  --dwarf[=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,\n");
  fprintf(stream, "          =frames-interp,=str,=loc,=Ranges,=pubtypes,\n");
  fprintf(stream, "          =gdb_index,=trace_info,=trace_abbrev,=trace_aranges,\n");
  fprintf(stream, "          =addr,=cu_index]\n");
  fprintf(stream, "%28s%s\n", "", _("Display DWARF info in the file"));
  static const char* const second[][2] = {
      {"-t, --syms", "Display the contents of the symbol table(s)"},
      {"-T, --dynamic-syms", "Display the contents of the dynamic symbol table"},
      {"-r, --reloc", "Display the relocation entries in the file"},
      {"-R, --dynamic-reloc", "Display the dynamic relocation entries in the file"},
      {"@<file>", "Read options from <file>"},
      {"-v, --version", "Display this program's version number"},
      {"-i, --info", "List object formats and architectures supported"},
      {"-H, --help", "Display this information"},
  };
  for (const auto& l : second) usage_line(stream, 28, l[0], _(l[1]));
  if (status != 2) {
    fprintf(stream, _("\n The following switches are optional:\n"));
    static const char* const optional[][2] = {
        {"-b, --target=ZUKNAME", "Specify the target object format as ZUKNAME"},
        {"-m, --architecture=MACHINE", "Specify the target architecture as MACHINE"},
        {"-j, --section=NAME", "Only display information for section NAME"},
        {"-M, --disassembler-options=OPT", "Pass text OPT on to the disassembler"},
        {"-EB --endian=big", "Assume big endian format when disassembling"},
        {"-EL --endian=little", "Assume little endian format when disassembling"},
        {"--file-start-context", "Include context from start of file (with -S)"},
        {"-I, --include=DIR", "Add DIR to search list for source files"},
        {"-l, --line-numbers", "Include line numbers and filenames in output"},
        {"-F, --file-offsets", "Include file offsets when displaying information"},
        {"-C, --demangle[=STYLE]", "Decode mangled/processed symbol names"},
    };
    for (const auto& l : optional) usage_line(stream, 34, l[0], _(l[1]));
    fprintf(stream, "%34s%s\n", "", "The STYLE, if specified, can be `auto', `gnu',");
    fprintf(stream, "%34s%s\n", "", "`lucid', `arm', `hp', `edg', `gnu-v3', `java'");
    fprintf(stream, "%34s%s\n", "", "or `havik'");
    static const char* const rest[][2] = {
        {"-w, --wide", "Format output for more than 80 columns"},
        {"-z, --disassemble-zeroes", "Do not skip blocks of zeroes when disassembling"},
        {"--start-address=ADDR", "Only process data whose address is >= ADDR"},
        {"--stop-address=ADDR", "Only process data whose address is <= ADDR"},
        {"--prefix-addresses", "Print complete address alongside disassembly"},
        {"--[no-]show-raw-insn", "Display hex alongside symbolic disassembly"},
        {"--insn-width=WIDTH", "Display WIDTH bytes on a single line for -d"},
        {"--adjust-vma=OFFSET", "Add OFFSET to all displayed section addresses"},
        {"--special-syms", "Include special symbols in symbol dumps"},
        {"--inlines", "Print all inlines for source line (with -l)"},
        {"--prefix=PREFIX", "Add PREFIX to absolute paths for -S"},
        {"--prefix-strip=LEVEL", "Strip initial directory names for -S"},
    };
    for (const auto& l : rest) usage_line(stream, 34, l[0], _(l[1]));
    usage_line(stream, 30, "--dwarf-depth=N", _("Do not display DIEs at depth N or greater"));
    usage_line(stream, 30, "--dwarf-start=N", _("Display DIEs starting with N, at the same depth"));
    fprintf(stream, "%29s%s\n", "", _("or deeper"));
    usage_line(stream, 30, "--dwarf-check", _("Make additional dwarf internal consistency checks."));
    fputc('\n', stream);
    print_supported_targets(objfile_program_name, stream);
    print_supported_architectures(objfile_program_name, stream);
    disassembler_usage(stream);
    if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), DISSECT_BUG_REPORT_ADDRESS);
  }
  exit(status);
}

// --endian takes any prefix of "big" or "little"; the empty text is big.
bool parse_endian(const char* text, int* endian) {
  size_t n = strlen(text);
  if (strncmp(text, "big", n) == 0 && n <= 3) {
    *endian = 0;
    return true;
  }
  if (strncmp(text, "little", n) == 0 && n <= 6) {
    *endian = 1;
    return true;
  }
  return false;
}

long parse_number(const char* text) { return strtol(text, nullptr, 0); }

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain(tool_text_domain, "/usr/share/locale");
  textdomain(tool_text_domain);

  objfile_program_name = argv[0];
  tool_program_name = argv[0];
  xmalloc_set_program_name(argv[0]);
  zuk_set_error_program_name(argv[0]);
  zuk_init();
  char** const original_argv = argv;
  expand_at_file_arguments(&argc, &argv);
  set_default_zuk_target();

  bool seen_action = false;
  int c;
  while ((c = getopt_long(argc, argv, "pP:ib:m:M:VvCdDlfFaHhrRtTxsSI:j:wE:zgeGW::", long_options, nullptr)) != EOF) {
    switch (c) {
      case 0:
        break;
      case 'm':
        settings.machine = optarg;
        break;
      case 'M': {
        std::string text =
            settings.disassembler_options.empty() ? optarg : settings.disassembler_options + "," + optarg;
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        settings.disassembler_options = remove_whitespace_and_extra_commas(buffer.data());
        break;
      }
      case 'j': {
        bool known = false;
        for (const Only_section& o : settings.only_sections) known = known || o.name == optarg;
        if (!known) settings.only_sections.push_back({optarg, false});
        break;
      }
      case 'F':
        settings.file_offsets = true;
        break;
      case 'C':
        settings.demangle = true;
        if (optarg) {
          int style = cplus_demangle_name_to_style(optarg);
          if (style == DEMANGLE_STYLE_UNKNOWN) exit_with_message(_("unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case 'w':
        settings.wide = true;
        dwarf_wide_output = 1;
        break;
      case OPTION_ADJUST_VMA:
        settings.adjust_vma = parse_address_arg(optarg, "--adjust-vma");
        break;
      case OPTION_START_ADDRESS:
        settings.start_address = parse_address_arg(optarg, "--start-address");
        if (settings.stop_address != no_address && settings.stop_address <= settings.start_address)
          exit_with_message(_("error: the start address should be before the end address"));
        break;
      case OPTION_STOP_ADDRESS:
        settings.stop_address = parse_address_arg(optarg, "--stop-address");
        if (settings.start_address != no_address && settings.stop_address <= settings.start_address)
          exit_with_message(_("error: the stop address should be after the start address"));
        break;
      case OPTION_PREFIX:
        settings.prefix = optarg;
        settings.prefix_length = strlen(optarg);
        while (settings.prefix_length > 0 && optarg[settings.prefix_length - 1] == '/') --settings.prefix_length;
        break;
      case OPTION_PREFIX_STRIP:
        settings.prefix_strip = int(strtol(optarg, nullptr, 10));
        if (settings.prefix_strip < 0) exit_with_message(_("error: prefix strip must be non-negative"));
        break;
      case OPTION_INSN_WIDTH:
        settings.insn_width = int(parse_number(optarg));
        if (settings.insn_width <= 0) exit_with_message(_("error: instruction width must be positive"));
        break;
      case OPTION_INLINES:
        settings.inlines = true;
        break;
      case 'E':
        if (strcmp(optarg, "B") == 0) {
          settings.endian = 0;
        } else if (strcmp(optarg, "L") == 0) {
          settings.endian = 1;
        } else {
          report_nonfatal_message(_("unrecognized -E option"));
          exit_status = 1;
          print_dumper_usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN:
        if (!parse_endian(optarg, &settings.endian)) {
          report_nonfatal_message(_("unrecognized --endian type `%s'"), optarg);
          exit_status = 1;
          print_dumper_usage(stderr, 1);
        }
        break;
      case 'f':
        settings.file_headers = seen_action = true;
        break;
      case 'i':
        settings.info = seen_action = true;
        break;
      case 'I':
        if (*optarg) settings.include_dirs.push_back(optarg);
        break;
      case 'x':
        settings.private_headers = settings.file_headers = settings.section_headers = true;
        settings.archive_headers = settings.symbols = settings.relocations = true;
        seen_action = true;
        break;
      case 'p':
        settings.private_headers = seen_action = true;
        break;
      case 'P':
        settings.private_options = optarg;
        seen_action = true;
        break;
      case 'a':
        settings.archive_headers = seen_action = true;
        break;
      case 'd':
        settings.disassemble = seen_action = true;
        break;
      case 'z':
        settings.disassemble_zeroes = true;
        break;
      case 'D':
        settings.disassemble = settings.disassemble_all = seen_action = true;
        break;
      case 'l':
        settings.line_numbers = true;
        break;
      case OPTION_FILE_START_CONTEXT:
        settings.file_start_context = true;
        break;
      case OPTION_PREFIX_ADDRESSES:
        settings.prefix_addresses = true;
        break;
      case OPTION_SPECIAL_SYMS:
        settings.special_syms = true;
        break;
      case OPTION_SHOW_RAW_INSN:
        settings.show_raw_insn = 1;
        break;
      case OPTION_NO_SHOW_RAW_INSN:
        settings.show_raw_insn = -1;
        break;
      case 'S':
        settings.disassemble = settings.source = seen_action = true;
        break;
      case 's':
        settings.full_contents = seen_action = true;
        break;
      case 'g':
        settings.debugging = seen_action = true;
        break;
      case 'e':
        settings.debugging = settings.debugging_tags = settings.demangle = true;
        seen_action = true;
        break;
      case 'G':
        settings.stabs = seen_action = true;
        break;
      case 'W':
        settings.dwarf = seen_action = true;
        if (optarg)
          select_debug_displays_by_letters(optarg);
        else
          select_all_debug_displays();
        break;
      case OPTION_DWARF:
        settings.dwarf = seen_action = true;
        if (optarg)
          select_debug_displays_by_names(optarg);
        else
          select_all_debug_displays();
        break;
      case OPTION_DWARF_DEPTH:
        dwarf_depth_limit = uint32_t(parse_number(optarg));
        break;
      case OPTION_DWARF_START:
        dwarf_start_offset = uint64_t(strtoull(optarg, nullptr, 0));
        settings.dwarf_start_given = true;
        break;
      case OPTION_DWARF_CHECK:
        dwarf_check = 1;
        break;
      case 't':
        settings.symbols = seen_action = true;
        break;
      case 'T':
        settings.dynamic_symbols = seen_action = true;
        break;
      case 'r':
        settings.relocations = seen_action = true;
        break;
      case 'R':
        settings.dynamic_relocations = seen_action = true;
        break;
      case 'v':
      case 'V':
        settings.version = seen_action = true;
        break;
      case 'H':
        print_dumper_usage(stdout, 0);
      case 'h':
        settings.section_headers = seen_action = true;
        break;
      case 'b':
        settings.target = optarg;
        break;
      default:
        print_dumper_usage(stderr, 1);
    }
  }

  if (settings.version) print_tool_version("dissect");
  if (!seen_action) print_dumper_usage(stderr, 2);

  if (settings.info) {
    exit_status = print_target_arch_table();
  } else if (optind == argc) {
    dump_input_file("a.out", settings.target, true);
  } else {
    for (int i = optind; i < argc; ++i) dump_input_file(argv[i], settings.target, i == argc - 1);
  }
  if (report_unseen_sections()) exit_status = 1;
  settings.only_sections.clear();
  if (argv != original_argv) free_argv(argv);
  return exit_status;
}

}  // namespace dumper

int main(int argc, char** argv) { return dumper::main(argc, argv); }
