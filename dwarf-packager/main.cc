// The entry of satchel: reads the command line, gathers the list of
// split-DWARF files (an executable's skeleton units, then the arguments),
// and either packages them or verifies a package against them. One pass on
// one thread: no work queue, no target.
#include <getopt.h>
#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dwarf-packager/package.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/options.h"
#include "utility/argv.h"
#include "utility/output-file.h"

using namespace quarry;

namespace {

// Build settings of the package.
const char package_version[] = "(Corvid Tools 1.0.0) 1.0";
const char notice_1[] = "Copyright (C) 2026 The Corvid Tools developers.\n";
const char notice_2[] =
    "This program is free software; you may redistribute it under the terms of\n"
    "its licence. This program has absolutely no warranty.\n";
const char report_bugs_address[] = "<https://bugs.corvid.example/satchel>";

const char* program_name;

[[noreturn]] void print_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [options] [file...]\n"), program_name);
  fputs(_("  -h, --help               Print this help message\n"), stream);
  fputs(_("  -e EXE, --exec EXE       Get list of dwo files from EXE (defaults output to "
          "EXE.dwp)\n"),
        stream);
  fputs(_("  -o FILE, --output FILE   Set output dwp file name\n"), stream);
  fputs(_("  -v, --verbose            Verbose output\n"), stream);
  fputs(_("  --verify-only            Verify output file against exec file\n"), stream);
  fputs(_("  -V, --version            Print version number\n"), stream);
  fprintf(stream, _("\nReport bugs to %s\n"), report_bugs_address);
  fflush(stream);
  exit(status);
}

[[noreturn]] void print_version() {
  printf("Corvid satchel %s\n", package_version);
  printf("%s", _(notice_1));
  printf("%s", _(notice_2));
  fflush(stdout);
  exit(0);
}

constexpr int verify_only_option = 257;

const struct option long_options[] = {
    {"exec", required_argument, nullptr, 'e'},
    {"help", no_argument, nullptr, 'h'},
    {"output", required_argument, nullptr, 'o'},
    {"verbose", no_argument, nullptr, 'v'},
    {"verify-only", no_argument, nullptr, verify_only_option},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("quarry", "/usr/share/locale");
  textdomain("quarry");

  program_name = argv[0];
  linker_program_name = argv[0];

  // The linker's reporter and a default option set: the option set is never
  // parsed, so every linker default holds (string pools share no suffixes).
  Error_reporter* errors = new Error_reporter(program_name);
  install_error_reporter(errors);
  General_options* options = new General_options();
  install_options(options);

  expand_at_file_arguments(&argc, &argv);

  const char* exe_name = nullptr;
  std::string output_name;
  bool verbose = false;
  bool verify_only = false;
  int c;
  while ((c = getopt_long(argc, argv, "e:ho:vV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'e':
        exe_name = optarg;
        break;
      case 'h':
        print_usage(stdout, 0);
      case 'o':
        output_name = optarg;
        break;
      case 'v':
        verbose = true;
        break;
      case 'V':
        print_version();
      case verify_only_option:
        verify_only = true;
        break;
      default:
        print_usage(stderr, 1);
    }
  }

  if (output_name.empty()) {
    if (exe_name == nullptr) report_fatal(_("no output file specified"));
    output_name = std::string(exe_name) + ".dwp";
  }

  // The executable's files first, in the order of its compile units; then
  // the arguments, which carry no dwo id. Duplicates stay.
  std::vector<Dwo_list_entry> files;
  if (exe_name != nullptr) {
    Split_dwarf_input exe(exe_name);
    exe.read_skeleton_units(&files);
  }
  for (int i = optind; i < argc; ++i) files.push_back({0, argv[i]});
  if (exe_name == nullptr && files.empty()) report_fatal(_("no input files and no executable specified"));

  if (verify_only) {
    bool complete;
    {
      Split_dwarf_input package(output_name.c_str());
      complete = package.verify_package(files);
    }
    fflush(stdout);
    cleanup_and_exit(complete ? 0 : 1);
  }

  // An executable that names no split-DWARF file leaves nothing to package:
  // a package without a single input would have no class or machine.
  if (files.empty()) report_fatal(_("%s: no split-DWARF units found"), exe_name);

  // The package never takes the place of one of its inputs, whatever the
  // names that lead to it: the input would be lost, or read back half
  // overwritten when the package is written into it in place.
  // The output is looked up once; an output that does not exist yet is no
  // input, and each input is then only looked up itself.
  struct stat output_node;
  if (stat(output_name.c_str(), &output_node) == 0) {
    auto refuse_if_output = [&](const char* input) {
      struct stat input_node;
      if (stat(input, &input_node) == 0 && input_node.st_dev == output_node.st_dev &&
          input_node.st_ino == output_node.st_ino)
        report_fatal(_("%s: output is the same file as input %s"), output_name.c_str(), input);
    };
    if (exe_name != nullptr) refuse_if_output(exe_name);
    for (const Dwo_list_entry& entry : files) refuse_if_output(entry.name.c_str());
  }

  auto writer = std::make_unique<Package_writer>(output_name.c_str());
  for (const Dwo_list_entry& entry : files) {
    if (verbose) fprintf(stderr, "%s\n", entry.name.c_str());
    // At most one input is open at a time: each is released before the
    // next is opened.
    Split_dwarf_input input(entry.name.c_str());
    input.read_input(writer.get());
  }
  // Errors that let the run go on still fail it, and a failed run makes no
  // package: the half-built one goes with the process, and a package of the
  // same name from an earlier run stays as it was. Warnings do not count.
  const bool failed = errors->error_count() > 0;
  if (!failed) writer->finish_package();
  writer.reset();
  fflush(stdout);
  cleanup_and_exit(failed ? 1 : 0);
}
