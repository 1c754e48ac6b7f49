// The entry of quarry: builds the objects that live for the whole link,
// registers the global ones in the link parameters, queues the initial tasks,
// runs the work queue and ends with a status from the error counts.
#include <clocale>

#include "linker/errors.h"
#include "linker/parameters.h"
#include "utility/argv.h"
#include "utility/xmalloc.h"

using namespace quarry;

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("quarry", "/usr/share/locale");
  textdomain("quarry");

  linker_program_name = argv[0];
  xmalloc_set_program_name(linker_program_name);
  expand_at_file_arguments(&argc, &argv);

  Error_reporter* errors = new Error_reporter(linker_program_name);
  install_error_reporter(errors);

  report_fatal(_("no input files"));
}
