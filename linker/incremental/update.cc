// The attempt at an incremental update, made before any input is read: the
// previous output is opened and its record of inputs compared with this
// command line. Whatever stands in the way turns the link into a full one.
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/incremental/incremental.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"

namespace quarry {

void attempt_incremental_update(const General_options& options,
                                const Parsed_command_line& command_line, Output_layout* layout) {
  Output_image_file* output = new Output_image_file(options.output());
  const char* base = options.incremental_base_given() ? options.incremental_base() : nullptr;
  // The checks only read: a link that cannot update must leave the previous
  // output as it was, also when it stops with --incremental-update.
  if (load_incremental_base_file(output, base, false)) {
    Target* target = nullptr;
    if (Incremental_binary* previous = open_incremental_binary(output, &target)) {
      if (previous->inputs_allow_update(&command_line, layout->incremental_inputs())) {
        // The checks ask the back end for its update operations, and none
        // has them yet; should one answer, the update still cannot be made
        // here.
        explain_incremental_failure(_("target does not support incremental update"));
      }
      delete previous;
    }
    close_output_file(output);
  }
  delete output;
  if (!set_incremental_full()) report_fatal_fallback(_("restart link with --incremental-full"));
  report_info(_("linking with --incremental-full"));
}

}  // namespace quarry
