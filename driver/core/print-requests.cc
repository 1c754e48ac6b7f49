// Requests about the driver itself: the -print-* options, --help, --version
// and -v. The first one present answers on standard output and the run
// ends with status 0; --help and --version under -v go on, so that every
// tool prints its own.
#include <unistd.h>

#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/compiler-driver.h"
#include "driver/core/multilib.h"
#include "driver/core/prefixes.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "utility/drivers/program-name.h"
#include "utility/owned.h"

using namespace driver_core;

namespace {

// Answers questions about the driver itself before anything is compiled. handle_print_requests
// tests the request flags in a fixed order, and the first print request found writes its answer
// and ends the run. Names and directory lists come from the search lists through locate_file and
// join_prefix_paths, so those lists and the multilib choice must be settled before the call. The
// usage text is built from a table of rows, each laid out by one helper in two columns. Under
// verbose mode, help and version text fall through to the configuration report, which goes to
// standard error.
struct help_row {
  const char* option;
  // Null marks a row printed without the two-column layout; print_driver_help also takes it as the
  // sign to add the extra lines for that row.
  const char* description;  // lines after the first are continuations
};

// The options of the usage text; the --help= line is printed alone with
// its description as a continuation, and the note on sub-process options
// follows it without -v.
const help_row driver_help_rows[] = {
    {"-pass-exit-codes", "Exit with highest error code from a phase."},
    {"--help", "Display this information."},
    {"--target-help", "Display target specific command line options."},
    {"--help={common|optimizers|params|target|warnings|[^]{joined|separate|undocumented}}[,...].", nullptr},
    {"--version", "Display compiler version information."},
    {"-dumpspecs", "Display all of the built in spec strings."},
    {"-dumpversion", "Display the version of the compiler."},
    {"-dumpmachine", "Display the compiler's target processor."},
    {"-print-search-dirs", "Display the directories in the compiler's search path."},
    {"-print-liborx-file-name", "Display the name of the compiler's companion library."},
    {"-print-file-name=<lib>", "Display the full path to library <lib>."},
    {"-print-prog-name=<prog>", "Display the full path to compiler component <prog>."},
    {"-print-multiarch", "Display the target's normalized Corvid triplet, used as\na component in the library path."},
    {"-print-multi-directory", "Display the root directory for versions of liborx."},
    {"-print-multi-lib", "Display the mapping between command line options and\nmultiple library search directories."},
    {"-print-multi-os-directory", "Display the relative path to OS libraries."},
    {"-print-sysroot", "Display the target libraries directory."},
    {"-print-sysroot-headers-suffix", "Display the sysroot suffix used to find headers."},
    {"-Wa,<options>", "Pass comma-separated <options> on to the assembler."},
    {"-Wp,<options>", "Pass comma-separated <options> on to the preprocessor."},
    {"-Wl,<options>", "Pass comma-separated <options> on to the linker."},
    {"-Xassembler <arg>", "Pass <arg> on to the assembler."},
    {"-Xpreprocessor <arg>", "Pass <arg> on to the preprocessor."},
    {"-Xlinker <arg>", "Pass <arg> on to the linker."},
    {"-save-temps", "Do not delete intermediate files."},
    {"-save-temps=<arg>", "Do not delete intermediate files."},
    {"-no-canonical-prefixes", "Do not canonicalize paths when building relative\nprefixes to other orx components."},
    {"-pipe", "Use pipes rather than intermediate files."},
    {"-time", "Time the execution of each subprocess."},
    {"-specs=<file>", "Override built-in specs with the contents of <file>."},
    {"-std=<standard>", "Assume that the input sources are for <standard>."},
    {"--sysroot=<directory>", "Use <directory> as the root directory for headers\nand libraries."},
    {"-B <directory>", "Add <directory> to the compiler's search paths."},
    {"-v", "Display the programs invoked by the compiler."},
    {"-###", "Like -v but options quoted and commands not executed."},
    {"-E", "Preprocess only; do not compile, assemble or link."},
    {"-S", "Compile only; do not assemble or link."},
    {"-c", "Compile and assemble, but do not link."},
    {"-o <file>", "Place the output into <file>."},
    {"-pie", "Create a position independent executable."},
    {"-shared", "Create a shared library."},
    {"-x <language>",
     "Specify the language of the following input files.\nPermissible languages include: c c++ assembler none\n'none' "
     "means revert to the default behavior of\nguessing the language based on the file's extension."},
};

// The two constants belong together: two leading blanks plus 25 columns of option text put
// descriptions at column 27, which is also the width of the continuation indent. Changing one
// alone misaligns the wrapped lines.
constexpr int help_option_width = 25;
constexpr const char* continuation_indent = "                           ";  // 27 blanks

// Pads the option to the column width and splits the description at its newlines, indenting every
// line after the first.
void print_help_row(const help_row& row) {
  std::string option = row.option;
  if (!row.description) {
    printf("  %s\n", option.c_str());
    return;
  }
  // An option of 25 characters or more is not padded but still gets one blank, so it never touches
  // its description. "-print-sysroot-headers-suffix" has 29 characters, so its text starts a few
  // columns further right.
  if (int(option.size()) < help_option_width)
    option.resize(help_option_width, ' ');
  else
    option += ' ';
  std::string description = row.description;
  // Without a newline, find returns npos and substr(0, npos) takes the whole description, so the
  // loop below does not run.
  size_t newline = description.find('\n');
  printf("  %s%s\n", option.c_str(), description.substr(0, newline).c_str());
  // Here newline is the break before the piece to print and next the break after it, or npos for
  // the last piece. The "-x <language>" row has three breaks and so gives three indented lines.
  while (newline != std::string::npos) {
    size_t next = description.find('\n', newline + 1);
    printf("%s%s\n", continuation_indent,
           description.substr(newline + 1, next == std::string::npos ? std::string::npos : next - newline - 1).c_str());
    newline = next;
  }
}

void print_driver_help() {
  print_notice(stdout, "Usage: %s [options] file...\n", driver_program_name);
  print_notice(stdout, "Options:\n");
  for (const help_row& row : driver_help_rows) {
    print_help_row(row);
    // The row without a description gets its text here on an indented line of its own. The hint
    // about '-v --help' is left out when verbose mode is already on.
    if (!row.description) {
      printf("%s%s\n", continuation_indent, "Display specific types of command line options.");
      if (!driver.verbose_mode)
        print_notice(stdout, "  (Use '-v --help' to display command line options of sub-processes).\n");
    }
  }
  print_notice(stdout,
               "\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
               " passed on to the various sub-processes invoked by %s.  In order to pass\n"
               " other options on to these processes the -W<letter> options must be used.\n",
               driver_program_name);
}

}  // namespace

namespace driver_core {

// The caller chooses the stream; handle_print_requests passes standard error, which keeps this
// report out of the answers on standard output.
void report_build_configuration(FILE* stream) {
  print_notice(stream, "Target: %s\n", configured_machine);
  print_notice(stream, "Configured with: %s\n", configuration_command_line);
  print_notice(stream, "Thread model: %s\n", thread_model);
  // Only the text before the first blank is compared, so "9.1 a" and "9.1 b" count as the same
  // version.
  size_t driver_length = strcspn(driver_version, " ");
  size_t compiler_length = strcspn(compiler_version, " ");
  // The lengths must match first: strncmp over the three characters of "9.1" would also accept
  // "9.10". When the versions differ, both are named.
  if (driver_length == compiler_length && strncmp(driver_version, compiler_version, driver_length) == 0)
    print_notice(stream, "orx version %s %s\n", driver_version, package_version_prefix);
  else
    print_notice(stream, "orx driver version %s %sexecuting orx version %s\n", driver_version, package_version_prefix,
                 compiler_version);
}

}  // namespace driver_core

// Returns 0 when the request has been answered and the run can end, and 1 when the driver should
// go on to its inputs. The order of the tests is the priority: with both -print-search-dirs and
// -print-file-name, only the search directories are printed.
int compiler_driver::handle_print_requests() {
  if (driver.print_search_dirs) {
    if (driver.exec_prefix)
      printf("install: %s%s\n", driver.exec_prefix, "");
    else
      printf("install: %s%s\n", standard_exec_prefix, machine_suffix.c_str());
    // The empty name makes join_prefix_paths start its text with a bare "=", giving "programs:
    // =/a/:/b/". Directories are not checked, so missing ones are listed too. Only the library
    // list is walked with the multilib directories.
    printf("programs: %s\n", join_prefix_paths(exec_prefixes, "", false, false).c_str());
    printf("libraries: %s\n", join_prefix_paths(startfile_prefixes, "", false, true).c_str());
    return 0;
  }
  if (driver.print_file_name) {
    // locate_file hands back a new string, or null when nothing is readable; the owner frees it on
    // return. A file that is not found is no error: the name is echoed as it was given, and the
    // status stays 0.
    trove::unique_malloc<char> found(locate_file(startfile_prefixes, driver.print_file_name, R_OK, true));
    printf("%s\n", found ? found.get() : driver.print_file_name);
    return 0;
  }
  if (driver.print_prog_name) {
    std::string name = driver.print_prog_name;
    // Only the exact name "ld" takes the suffix of the selected linker. The suffixed name is both
    // searched for and echoed when the search fails.
    if (name == "ld" && driver.linker_name_suffix) name += driver.linker_name_suffix;
    // Asking for X_OK also makes path_accessible refuse directories, so a directory with the
    // program's name is passed over.
    trove::unique_malloc<char> found(locate_file(exec_prefixes, name.c_str(), X_OK, false));
    printf("%s\n", found ? found.get() : name.c_str());
    return 0;
  }
  if (driver.print_multi_lib) {
    print_multilib_list();
    return 0;
  }
  if (driver.print_multi_directory) {
    printf("%s\n", multilib_dir ? multilib_dir : ".");
    return 0;
  }
  if (driver.print_multiarch) {
    printf("%s\n", multiarch_dir ? multiarch_dir : "");
    return 0;
  }
  if (driver.print_sysroot) {
    // With no system root nothing is printed, not even an empty line, and the request still counts
    // as answered.
    if (driver.target_system_root)
      printf("%s%s\n", driver.target_system_root, driver.sysroot_suffix ? driver.sysroot_suffix : "");
    return 0;
  }
  if (driver.print_multi_os_directory) {
    printf("%s\n", multilib_os_dir ? multilib_os_dir : ".");
    return 0;
  }
  if (driver.print_sysroot_headers_suffix) {
    // An empty spec means the feature was not configured, which is fatal. With a spec present but
    // no suffix chosen for this run, the answer is an empty line.
    const char* spec = spec_text("sysroot_hdrs_suffix_spec");
    if (!spec || !*spec) fatal_error(0, "not configured with sysroot headers suffix");
    printf("%s\n", driver.sysroot_headers_suffix ? driver.sysroot_headers_suffix : "");
    return 0;
  }
  if (driver.help_requested) {
    print_driver_help();
    // Without -v the run ends here, so --help together with --version prints only the help. With
    // -v a blank line separates this text from what follows.
    if (!driver.verbose_mode) {
      print_notice(stdout, "\nFor bug reporting instructions, please see:\n");
      print_notice(stdout, "%s.\n", bug_report_address);
      return 0;
    }
    fputc('\n', stdout);
  }
  if (driver.version_requested) {
    print_notice(stdout, "%s %s%s\n", driver_program_name, package_version_prefix, driver_version);
    fputs(driver_copyright_notice, stdout);
    fputs(driver_warranty_notice, stdout);
    if (!driver.verbose_mode) return 0;
    fputc('\n', stdout);
  }
  // Reached without -v only when no request was present, so the compilation proceeds.
  if (!driver.verbose_mode) return 1;
  report_build_configuration(stderr);
  // A bare -v has done its work once the report is out; with input files the driver goes on.
  return driver.inputs.empty() ? 0 : 1;
}
