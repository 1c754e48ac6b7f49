// hdrtweak, the ELF header editor: the command line and the loop over the
// named files.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/archive.h"
#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/header-editor/header-editor.h"
#include "utility/argv.h"

using namespace hdrtweak;

#ifndef HDRTWEAK_BUG_REPORT_ADDRESS
#define HDRTWEAK_BUG_REPORT_ADDRESS "<https://corvid.example.org/tessella/bugs>"
#endif

static const char program_name[] = "hdrtweak";

[[noreturn]] static void print_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> elffile(s)\n"), program_name);
  fprintf(stream, _(" Update the ELF header of ELF files\n"));
  fprintf(stream, _(" The options are:\n"));
  fprintf(stream,
          _("  --input-mach <machine>      Set input machine type to <machine>\n"
            "  --output-mach <machine>     Set output machine type to <machine>\n"
            "  --input-type <type>         Set input file type to <type>\n"
            "  --output-type <type>        Set output file type to <type>\n"
            "  --input-osabi <osabi>       Set input OSABI to <osabi>\n"
            "  --output-osabi <osabi>      Set output OSABI to <osabi>\n"
            "  -h --help                   Display this information\n"
            "  -v --version                Display the version number of %s\n"),
          program_name);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), HDRTWEAK_BUG_REPORT_ADDRESS);
  exit(status);
}

enum {
  OPTION_INPUT_MACH = 150,
  OPTION_OUTPUT_MACH,
  OPTION_INPUT_TYPE,
  OPTION_OUTPUT_TYPE,
  OPTION_INPUT_OSABI,
  OPTION_OUTPUT_OSABI,
};

static const struct option long_options[] = {
    {"input-mach", required_argument, nullptr, OPTION_INPUT_MACH},
    {"output-mach", required_argument, nullptr, OPTION_OUTPUT_MACH},
    {"input-type", required_argument, nullptr, OPTION_INPUT_TYPE},
    {"output-type", required_argument, nullptr, OPTION_OUTPUT_TYPE},
    {"input-osabi", required_argument, nullptr, OPTION_INPUT_OSABI},
    {"output-osabi", required_argument, nullptr, OPTION_OUTPUT_OSABI},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A value that does not parse ends the run before any file is opened: a
// half-understood request must not touch anything.
static int checked(int value) {
  if (value < 0) exit(1);
  return value;
}

// 0 when the operand was updated or rightly left alone, 1 after a report.
static int process_file(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT)
      error(_("'%s': No such file\n"), path);
    else
      error(_("Could not locate '%s'.  System error message: %s\n"), path, strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    error(_("'%s' is not an ordinary file\n"), path);
    return 1;
  }
  // Opened without blocking, so a path swapped for a FIFO after the stat
  // cannot hang the run.
  FILE* file = open_regular_file(path, nullptr, true);
  if (!file) {
    error(_("Input file '%s' is not readable\n"), path);
    return 1;
  }
  int result;
  char magic[archive_magic_size];
  if (fread(magic, 1, sizeof magic, file) != sizeof magic) {
    error(_("%s: Failed to read file's magic number\n"), path);
    result = 1;
  } else if (memcmp(magic, "!<arch>\n", sizeof magic) == 0) {
    result = update_archive_members(path, file, false);
  } else if (memcmp(magic, "!<thin>\n", sizeof magic) == 0) {
    result = update_archive_members(path, file, true);
  } else {
    rewind(file);
    result = rewrite_elf_header(path, file);
  }
  if (fclose(file) != 0 && result == 0) {
    error(_("%s: Failed to update ELF header: %s\n"), path, strerror(errno));
    result = 1;
  }
  return result;
}

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain(tool_text_domain, "/usr/share/locale");
  textdomain(tool_text_domain);
  tool_program_name = program_name;

  char** const original_argv = argv;
  expand_at_file_arguments(&argc, &argv);

  int c;
  while ((c = getopt_long(argc, argv, "hv", long_options, nullptr)) != EOF) {
    switch (c) {
      case OPTION_INPUT_MACH:
        request.input_machine = checked(parse_machine_name(optarg, &request.input_class));
        break;
      case OPTION_OUTPUT_MACH:
        request.output_machine = checked(parse_machine_name(optarg, &request.output_class));
        break;
      case OPTION_INPUT_TYPE:
        request.input_type = checked(parse_type_name(optarg));
        break;
      case OPTION_OUTPUT_TYPE:
        request.output_type = checked(parse_type_name(optarg));
        break;
      case OPTION_INPUT_OSABI:
        request.input_osabi = checked(parse_osabi_name(optarg));
        break;
      case OPTION_OUTPUT_OSABI:
        request.output_osabi = checked(parse_osabi_name(optarg));
        break;
      case 'h':
        print_usage(stdout, 0);
      case 'v':
        print_tool_version(program_name);
      default:
        print_usage(stderr, 1);
    }
  }

  if (optind == argc || (request.output_machine == -1 && request.output_type == -1 && request.output_osabi == -1))
    print_usage(stderr, 1);

  int status = 0;
  for (int i = optind; i < argc; ++i) status |= process_file(argv[i]);
  if (argv != original_argv) free_argv(argv);
  return status;
}
