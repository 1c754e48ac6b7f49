// The attempt at an incremental update, made before any input is read: the
// previous output is opened and its record of inputs compared with this
// command line. Whatever stands in the way turns the link into a full one.
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"

namespace quarry {

namespace {

// What the planning of the inputs cannot take over, asked before anything
// of the update is made: an input to read again needs its command-line
// argument (one a script or an archive brought in has none), a --start-lib
// group is not planned, and an unchanged object's dynamic relocations are
// made again only in a position-dependent program, from entries that agree
// with the object's record.
bool inputs_can_be_planned(Incremental_binary* previous) {
  if (previous->input_file_count() == 0) {
    previous->explain(_("no inputs in incremental build data"));
    return false;
  }
  for (unsigned int i = 0; i < previous->input_file_count(); ++i) {
    const Input_reader* reader = previous->input_reader(i);
    const char* name = reader->file_name() != nullptr ? reader->file_name() : "";
    const unsigned int kind = reader->entry_kind();
    const bool in_library = kind == INCREMENTAL_INPUT_ARCHIVE || kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER;
    if (in_library && (previous->library(i) == nullptr || previous->library(i)->name() == "/group/")) {
      previous->explain(_("%s: --start-lib groups are not kept by an update"), name);
      return false;
    }
    // A member comes back with its archive, or is read again with it.
    const unsigned int decides = kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER ? previous->library_entry(i) : i;
    const bool changed = kind != INCREMENTAL_INPUT_SCRIPT && previous->input_file_changed(decides);
    if (changed && kind != INCREMENTAL_INPUT_ARCHIVE_MEMBER &&
        previous->input_argument(reader->argument_serial()) == nullptr) {
      previous->explain(_("%s: changed input without its own command-line argument"), name);
      return false;
    }
    if (!changed && (kind == INCREMENTAL_INPUT_OBJECT || kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER) &&
        previous->do_info_word(i, 20) != 0) {
      // A position-independent output (a shared object, a PIE) has them
      // wherever an address is stored, and their addends move with what
      // they point at; a position-dependent program has them only against
      // a library's symbols (a C++ class's type information points at the
      // library's vtables), which the update makes again as they were.
      const General_options& options = link_params->options();
      if (options.shared() || options.pie()) {
        previous->explain(_("%s: dynamic relocations of an unchanged input; only a "
                            "position-dependent link (-no-pie) is updated in place"),
                          name);
        return false;
      }
      std::vector<Incremental_binary::Old_dynamic_reloc> relocs;
      if (!previous->do_dynamic_relocs_of(i, &relocs)) return false;
    }
  }
  return true;
}

// A map lists every input section with its symbols, and the discarded
// ones, from the inputs' own section headers; an unchanged input is not
// read, so its sections are known only as ranges of the previous output,
// without their names, types or symbols. Its map would leave them out.
bool map_allows_update(Incremental_binary* previous, bool writes_map) {
  if (!writes_map) return true;
  previous->explain(_("a map file is written only by a full link"));
  return false;
}

}  // namespace

void attempt_incremental_update(const General_options& options, const Parsed_command_line& command_line,
                                Output_layout* layout, bool writes_map) {
  Output_image_file* output = new Output_image_file(options.output());
  const char* base = options.incremental_base_given() ? options.incremental_base() : nullptr;
  // The checks only read: a link that cannot update must leave the previous
  // output as it was, also when it stops with --incremental-update.
  if (load_incremental_base_file(output, base, false)) {
    Target* target = nullptr;
    if (Incremental_binary* previous = open_incremental_binary(output, &target)) {
      if (previous->inputs_allow_update(&command_line, layout->incremental_inputs()) &&
          previous->records_allow_update() && inputs_can_be_planned(previous) &&
          map_allows_update(previous, writes_map)) {
        // The update goes ahead: the previous output's target is the
        // link's, and the layout starts from the previous output, which
        // stays mapped for the unchanged inputs to read.
        if (!link_params->target_valid()) install_target(target);
        previous->adopt_layout(layout);
        return;
      }
      delete previous;
    }
    close_output_file(output);
  }
  delete output;
  if (!set_incremental_full()) report_fatal_fallback(_("restart link with --incremental-full"));
  link_params->announce_incremental_full();
}

}  // namespace quarry
