// The queueing functions that build the task graph of each stage, the two
// runners that start the middle stage, and the checks made between stages.
#include "linker/base/stages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "linker/base/command-line.h"
#include "linker/base/descriptors.h"
#include "linker/base/errors.h"
#include "linker/base/options.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/base/timer.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/output/layout.h"
#include "linker/relocs/relocs.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

int stage_thread_count(uint32_t given, uint64_t computed, unsigned hardware) {
  if (given != 0) return static_cast<int>(given > 0x7fffffff ? 0x7fffffff : given);
  if (hardware != 0 && computed > hardware) computed = hardware;
  // Inputs that are only empty groups name no file; one thread still runs
  // the stage.
  if (computed == 0) computed = 1;
  return static_cast<int>(computed > 0x7fffffff ? 0x7fffffff : computed);
}

namespace {

unsigned hardware_threads() { return std::thread::hardware_concurrency(); }

// The middle and final stages want at least two threads.
uint64_t objects_or_two(const Object_registry* registry) {
  uint64_t n = registry->number_of_input_objects();
  return n < 2 ? 2 : n;
}

Task_token* new_blocker(int32_t count) { return new Task_token(Task_token::BLOCKER, count); }

// The stage has finished once the first task of the next one runs.
void end_stage_timer(Link_stage stage) {
  if (link_params->timer_valid()) link_params->timer()->stamp(stage);
}

}  // namespace

void queue_initial_tasks(const General_options& options, Search_path* search_path,
                         const Parsed_command_line& command_line, Task_scheduler* workqueue,
                         Object_registry* registry, Global_symbol_table* symtab,
                         Output_layout* layout, Map_file_writer* map_file) {
  const Input_argument_list& inputs = command_line.inputs();
  if (inputs.begin() == inputs.end()) {
    // A banner or the output-format query is the whole job of such a run.
    // The query may report an unknown --oformat or -m name, and a run that
    // reported an error must not end as a success.
    if (options.version_printed() || options.print_output_format()) {
      if (options.print_output_format()) print_output_format();
      cleanup_and_exit(link_params->errors()->error_count() == 0 ? 0 : 1);
    }
    report_fatal(_("no input files"));
  }

  // Every input may stay open at once; the descriptor table is grown for
  // them while this is still the only thread.
  descriptor_cache.make_room(static_cast<int>(
      std::min<uint64_t>(command_line.number_of_input_files() + 64, INT32_MAX)));
  workqueue->set_thread_count(stage_thread_count(
      options.thread_count_initial(), command_line.number_of_input_files(), hardware_threads()));

  // Before any input is read: an update that cannot reuse the previous
  // output falls back to a full link, which reads every input.
  if (link_params->is_incremental_update())
    attempt_incremental_update(options, command_line, layout);

  // Files are read in parallel, but each one's symbols are added only after
  // the previous one's: every Add_symbols waits on THIS and releases NEXT.
  Task_scheduler::Batch batch(workqueue);
  Task_token* this_blocker = nullptr;
  for (const Input_list_entry& argument : inputs) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Read_symbols(registry, symtab, layout, search_path, 0, map_file,
                                             &argument, nullptr, nullptr, this_blocker,
                                             next_blocker));
    this_blocker = next_blocker;
  }

  if (options.plugin_set() != nullptr) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Plugin_hook(&options, registry, symtab, layout, search_path,
                                            map_file, this_blocker, next_blocker));
    this_blocker = next_blocker;
  }

  if (options.relocatable() && options.gc_or_fold())
    report_error(_("cannot mix -r with --gc-sections or --icf"));

  // Only empty groups on the command line: no token, no stage to start.
  internal_assert(this_blocker != nullptr);
  if (options.gc_or_fold())
    workqueue->enqueue_task(
        new Task_function(new Gc_runner(options, registry, symtab, layout, map_file),
                          this_blocker, "Task_function Gc_runner"));
  else
    workqueue->enqueue_task(
        new Task_function(new Middle_runner(options, registry, symtab, layout, map_file),
                          this_blocker, "Task_function Middle_runner"));
}

void Gc_runner::invoke(Task_scheduler* workqueue, Task_function* task) {
  queue_middle_gc_tasks(options_, task, registry_, symtab_, layout_, workqueue, map_file_);
}

void Middle_runner::invoke(Task_scheduler* workqueue, Task_function* task) {
  queue_middle_tasks(options_, task, registry_, symtab_, layout_, workqueue, map_file_);
}

void queue_middle_gc_tasks(const General_options& options, const Task*,
                           Object_registry* registry, Global_symbol_table* symtab,
                           Output_layout* layout, Task_scheduler* workqueue,
                           Map_file_writer* map_file) {
  // All inputs are in, and the targets' reference scans below already ask
  // whether the link is static: decided here for gc and folding links,
  // before the first scan (queue_middle_tasks decides it for the others).
  decide_static_link(options, registry);

  // Relocations are read in parallel; their section references are recorded
  // one object after another in registry order.
  Task_token* this_blocker = nullptr;
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(
        new Read_relocs(symtab, layout, registry->relobj(i), this_blocker, next_blocker));
    this_blocker = next_blocker;
  }
  if (this_blocker == nullptr) this_blocker = new_blocker(0);
  workqueue->enqueue_task(
      new Task_function(new Middle_runner(options, registry, symtab, layout, map_file),
                        this_blocker, "Task_function Middle_runner"));
}

void queue_middle_tasks(const General_options& options, const Task* task,
                        Object_registry* registry, Global_symbol_table* symtab,
                        Output_layout* layout, Task_scheduler* workqueue,
                        Map_file_writer* map_file) {
  end_stage_timer(initial_stage);

  // A link whose inputs reached no object still needs a target for its
  // output.
  if (registry->number_of_input_objects() == 0 && layout->incremental_base() == nullptr)
    parameters_force_valid_target();

  add_undefined_symbols_from_command_line(symtab, layout);

  // Garbage collection starts from the entry, --init, --fini and the
  // symbols the options and the script require.
  if (options.gc_sections()) {
    mark_gc_roots(options, symtab, layout);
    internal_assert(symtab->gc() != nullptr);
    propagate_reachability(symtab->gc());
  }

  if (options.fold_mode() != 0) fold_identical_sections(symtab->icf(), task, registry, symtab);

  // Now that the kept sections are known, lay the objects out again.
  if (options.gc_or_fold() || layout->any_section_needs_own_segment())
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
      relayout_relobj(registry->relobj(i), task, symtab, layout);

  if (options.plugin_set() != nullptr) place_deferred_sections(options.plugin_set());

  attach_pending_eh_frame_data(layout);

  if (options.plugin_set() != nullptr && layout->is_section_ordering_specified() &&
      !options.section_ordering_file_given())
    apply_plugin_section_order(layout);

  if (options.gc_or_fold())
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
      refresh_reloc_targets(registry->relobj(i));

  workqueue->set_thread_count(stage_thread_count(options.thread_count_middle(),
                                                 objects_or_two(registry), hardware_threads()));

  // All inputs are in: whether the link is static is known from here on
  // (gc and folding links decided it before their reference scans).
  if (!options.gc_or_fold()) decide_static_link(options, registry);

  if (options.relocatable()) check_split_stack_agreement(registry);

  if (link_params->is_incremental_update()) {
    Incremental_binary* previous = layout->incremental_base();
    previous->record_got_plt_entries(symtab, layout);
    previous->emit_copy_relocations(symtab);
  }

  Script_state* script = layout->script_state();
  if (link_params->is_debugging(DEBUG_SCRIPT)) dump_linker_script(script, stderr);

  check_needed_libraries(registry);
  if (!options.undefined_version())
    check_version_symbols_defined(script->version_script_info(), symtab);

  create_notes_and_stack_segment(layout);
  create_script_sections(script, layout);
  make_dynamic_section_and_symbol(layout, symtab);
  add_script_symbols_to_table(script, symtab);
  internal_assert(link_params->target_valid());
  Target* target = &link_params->target();
  assign_sections_to_segments(layout, target);

  if (!options.relocatable()) {
    define_builtin_linker_symbols(symtab, layout);
    define_start_stop_symbols(layout, symtab);
    target->do_define_target_symbols(symtab, layout);
  }

  resolve_group_signature_symbols(layout, symtab);

  // Every input section has its output section by now: the strings of the
  // merged sections are pooled while the relocations are read and scanned,
  // which add no input to them.
  layout->start_settling_merged_strings(true);

  // Relocation scanning changes the symbol table, so it goes one object at
  // a time in registry order; common allocation comes first.
  Task_scheduler::Batch batch(workqueue);
  Task_token* this_blocker = nullptr;
  if (options.define_common()) {
    this_blocker = new_blocker(1);
    workqueue->enqueue_task(new Allocate_commons_task(symtab, layout, map_file, this_blocker));
  }
  bool relocs_read = options.gc_or_fold();
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    Relobj* object = registry->relobj(i);
    Task_token* next_blocker = new_blocker(1);
    if (relocs_read)
      workqueue->enqueue_task(new Scan_relocs(symtab, layout, object, relocs_data(object),
                                              this_blocker, next_blocker));
    else
      workqueue->enqueue_task(new Read_relocs(symtab, layout, object, this_blocker, next_blocker));
    this_blocker = next_blocker;
  }
  if (this_blocker == nullptr) this_blocker = new_blocker(0);
  workqueue->enqueue_task(new Task_function(
      new Layout_task_runner(&options, registry, symtab, target, layout, map_file), this_blocker,
      "Task_function Layout_task_runner"));
}

void queue_write_tasks(const General_options& options, Object_registry* registry,
                       Global_symbol_table* symtab, Output_layout* layout,
                       Task_scheduler* workqueue, Output_image_file* output) {
  end_stage_timer(middle_stage);

  workqueue->set_thread_count(stage_thread_count(options.thread_count_final(),
                                                 objects_or_two(registry), hardware_threads()));

  int32_t relobjs = static_cast<int32_t>(registry->number_of_relobjs());
  bool postprocessing = layout->any_postprocessing_sections();
  Task_token* input_sections =
      postprocessing ? nullptr : layout->make_write_blocker(relobjs + 1);
  Task_token* output_sections = layout->make_write_blocker(1);
  // The last task frees the blocker it waits on; with postprocessing the
  // first one only gates the sections written after input sections, so the
  // layout keeps it.
  Task_token* final_blocker = postprocessing ? layout->make_write_blocker(relobjs + 3)
                                             : new_blocker(relobjs + 4);

  Task_scheduler::Batch batch(workqueue);
  workqueue->enqueue_task(new Write_symbols_task(layout, symtab, layout->sympool(),
                                                 layout->dynpool(), output, final_blocker));
  workqueue->enqueue_task(
      new Write_sections_task(layout, output, output_sections, input_sections, final_blocker));
  workqueue->enqueue_task(new Write_data_task(layout, symtab, output, final_blocker));
  for (int32_t i = 0; i < relobjs; ++i)
    workqueue->enqueue_task(new Relocate_task(symtab, layout, registry->relobj(i), output,
                                              input_sections, output_sections, final_blocker));

  if (!postprocessing) {
    workqueue->enqueue_task(
        new Write_after_input_sections_task(layout, output, input_sections, final_blocker));
  } else {
    // The sections written after input sections wait for everything above.
    Task_token* last = new_blocker(1);
    workqueue->enqueue_task(
        new Write_after_input_sections_task(layout, output, final_blocker, last));
    final_blocker = last;
  }

  const char* build_id = options.build_id();
  if (build_id != nullptr && strcmp(build_id, "tree") == 0)
    workqueue->enqueue_task(
        new Task_function(new Build_id_task_runner(&options, layout, output), final_blocker,
                          "Task_function Build_id_task_runner"));
  else
    workqueue->enqueue_task(new Task_function(new Close_task_runner(&options, layout, output),
                                              final_blocker, "Task_function Close_task_runner"));
}

}  // namespace quarry
