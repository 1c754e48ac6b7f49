// The body of quarry's entry: builds the objects that live for the whole
// link, registers the global ones in the link parameters, queues the initial
// tasks, runs the work queue and ends with a status from the error counts.
// Every run ends in cleanup_and_exit; nothing built here is destroyed.
#include "linker/link-main.h"

#include <clocale>
#include <cstdint>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/timer.h"
#include "linker/base/workqueue.h"
#include "linker/debug/gdb-index.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/relocs/relocs.h"
#include "linker/schedule.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/argv.h"

namespace quarry {

namespace {

// The --stats report, in the order the subsystems' lines appear.
void print_statistics(Run_timer* timer, const Output_layout* layout, const Global_symbol_table* symtab) {
  print_base_statistics(timer);
  report_read_statistics();
  report_archive_statistics();
  report_lib_group_statistics();
  fprintf(stderr, _("%s: output file size: %lld bytes\n"), linker_program_name,
          static_cast<long long>(layout->output_file_size()));
  print_symbol_table_statistics(symtab);
  report_layout_statistics(layout);
  print_debugger_index_stats();
  print_free_list_stats();
}

// The objects of one link. They live until the process ends and are never
// destroyed; holding them here keeps them reachable to the very end.
struct Link_objects {
  Error_reporter* errors;
  Parsed_command_line* command_line;
  Run_timer* timer;
  Map_file_writer* map_file;
  Task_scheduler* workqueue;
  Object_registry* registry;
  Section_reachability* reachability;
  Identical_section_folder* folder;
  Global_symbol_table* symtab;
  Output_layout* layout;
  Search_path* search_path;
} link_objects;

}  // namespace

void link_main(int argc, char** argv) {
#ifdef __GLIBC__
  // Each thread allocates from an arena of its own, which the C library
  // otherwise makes writable a page at a time as it grows: a system call per
  // page, under the address-space lock that every page fault of every
  // thread also takes. A thread's arena grows in steps of this pad only
  // when it is made; past that, by what each allocation needs. A pad as
  // large as an arena's heap makes the heap writable whole at once (the
  // ordered walk's arena grew some 400 times on a link of 1000 objects)
  // and costs address space only: pages never touched are never resident.
  mallopt(M_TOP_PAD, 64 << 20);
#endif
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("quarry", "/usr/share/locale");
  textdomain("quarry");

  // Taken before @-file expansion, exactly as the process received it.
  linker_program_name = argv[0];
  expand_at_file_arguments(&argc, &argv);

  Error_reporter* errors = link_objects.errors = new Error_reporter(linker_program_name);
  install_error_reporter(errors);

  // --help and --version act, and may end the process, while parsing.
  Parsed_command_line* command_line = link_objects.command_line = new Parsed_command_line();
  command_line->process(argc - 1, argv + 1);
  const General_options& options = command_line->options();

  Run_timer* timer = link_objects.timer = new Run_timer();
  if (options.stats()) {
    timer->start();
    install_timer(timer);
  }

  // From here on the options are known: locks can be made, debug bits hold.
  install_options(&options);
  // Before the first thread: the process it starts shares this thread's
  // state while it readies itself (or, as a copy, copies only this one).
  hold_past_exit(options.output());
  // Every way out of the link runs the plug-ins' cleanup handlers first.
  install_exit_hook([] {
    if (Plugin_host* plugins = link_params->options().plugin_set()) run_cleanup_handlers(plugins);
  });

  Map_file_writer* map_file = nullptr;
  // -M is -Map - unless -Map names a file.
  if (options.Map_given() || options.print_map()) {
    map_file = link_objects.map_file = new Map_file_writer();
    if (!map_file->open(options.Map_given() ? options.Map() : "-")) {
      delete map_file;
      map_file = link_objects.map_file = nullptr;
    }
  }

  // Version scripts have no effect on relocatable output.
  if (options.relocatable()) clear_version_script(command_line->script_state()->version_script_info());

  Task_scheduler* workqueue = link_objects.workqueue = new Task_scheduler();

  Object_registry* registry = link_objects.registry = new Object_registry();
  // Made only for the links that ask for them: until these services are
  // built, making one is where such a link stops with a plain message.
  Section_reachability* reachability = nullptr;
  if (options.gc_sections()) reachability = link_objects.reachability = new Section_reachability();
  Identical_section_folder* folder = nullptr;
  if (options.fold_mode() != fold_none) folder = link_objects.folder = new Identical_section_folder();

  uint32_t input_files = command_line->number_of_input_files();
  Global_symbol_table* symtab = link_objects.symtab =
      new Global_symbol_table(input_files * 1024, command_line->finalized_version_script());
  if (reachability != nullptr) symtab->set_gc(reachability);
  if (folder != nullptr) symtab->set_icf(folder);

  Output_layout* layout = link_objects.layout = new Output_layout(input_files, command_line->script_state());

  if (link_params->is_incremental()) record_incremental_command_line(layout->incremental_inputs(), argc, argv);

  if (options.section_ordering_file_given()) load_section_ordering_file(layout);

  if (options.plugin_set() != nullptr) load_plugin_libraries(options.plugin_set(), layout);

  // Its directories are listed once the initial stage knows whether any
  // input is searched for.
  Search_path* search_path = link_objects.search_path = new Search_path();
  search_path->initialize(workqueue, &options.library_path());

  // Ends the process itself when there is no input file.
  queue_initial_tasks(options, search_path, *command_line, workqueue, registry, symtab, layout, map_file);

  // Every stage of the link runs inside this call.
  workqueue->run_tasks(0);

  // The queue is finished: from here on only this thread runs.
  if (options.print_output_format()) print_output_format();

  if (options.stats()) print_statistics(timer, layout, symtab);

  if (options.print_symbol_counts_given()) report_symbol_counts(registry);

  if (options.cref()) report_cross_references(registry, map_file ? map_file->file() : stdout);

  if (map_file != nullptr) map_file->close();

  if (options.fatal_warnings() && errors->warning_count() > 0 && errors->error_count() == 0)
    report_error(_("treating warnings as errors"));

  cleanup_and_exit(errors->error_count() == 0 || options.noinhibit_exec() ? 0 : 1);
}

}  // namespace quarry
