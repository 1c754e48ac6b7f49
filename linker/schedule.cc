// The link as the order of its stages, top to bottom. Each stage is a graph
// of tasks on the work queue; the last task of a stage is a Task_function
// whose runner, below, queues the next stage. Tasks fan out within their
// stage: a Read_symbols queues the Add_symbols of its file and the
// Start_group, Read_script or Read_symbols of what it names
// (input/read-symbols.cc), a script the reads of its inputs, the plug-in
// hook the reads of the files a plug-in adds and the rescan after them
// (input/plugin.cc), a Read_relocs the gc pass or the scan of its object
// that the schedule chose for it (relocs/reloc-tasks.cc); an update's
// inputs are queued as steps of the initial stage
// (incremental/update-tasks.cc). Only the runners here move the link from
// one stage to the next: no task of a subsystem queues a later stage's.
//
//   initial stage   read every input, add its symbols in command-line order
//   gc stage        (--gc-sections, --icf) read relocations, note references;
//                   the debugging strings start pooling beside them
//   middle stage    settle symbols and sections, scan relocations
//   layout          fix every address and offset, open the output file (an
//                   update copies the previous image into it and applies
//                   its recorded relocations again)
//   final stage     write the output's parts side by side
//   build ID, close hash the output where asked, close it
//
// Where an invariant starts to hold, a line "From here on: ..." says so;
// code above that line must not rely on it.
#include "linker/schedule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include "linker/base/descriptors.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/base/timer.h"
#include "linker/base/worker-team.h"
#include "linker/base/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/update-tasks.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/output/output-file.h"
#include "linker/relocs/relocs.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/checksum.h"

namespace quarry {

namespace {

// The last task of a stage runs START, which queues the next one. The task
// owns the runner and the blocker it waits on.
template <typename Start>
class Next_stage_runner final : public Task_function_runner {
 public:
  explicit Next_stage_runner(Start start) : start_(std::move(start)) {}
  void invoke(Task_scheduler* workqueue, Task_function* task) override { start_(workqueue, task); }

 private:
  Start start_;
};

template <typename Start>
void queue_next_stage(Task_scheduler* workqueue, Task_token* blocker, const char* name, Start start) {
  workqueue->enqueue_task(new Task_function(new Next_stage_runner<Start>(std::move(start)), blocker, name));
}

unsigned hardware_threads();
uint64_t objects_or_two(const Object_registry* registry, const Output_layout* layout);
Output_image_file* output_file_of(const General_options& options, Output_layout* layout);
void end_stage_timer(Link_stage stage);

void queue_middle_gc_tasks(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                           Output_layout* layout, Task_scheduler* workqueue, Map_file_writer* map_file);
void queue_middle_stage(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                        Output_layout* layout, Task_scheduler* workqueue, Map_file_writer* map_file,
                        Task_token* blocker);
void queue_middle_tasks(const General_options& options, const Task* task, Object_registry* registry,
                        Global_symbol_table* symtab, Output_layout* layout, Task_scheduler* workqueue,
                        Map_file_writer* map_file);
void queue_build_id_tasks(const General_options* options, Output_layout* layout, Output_image_file* output,
                          Task_scheduler* workqueue);
// Whether --build-id=tree hashes an image of SIZE bytes in chunks side by
// side (a large one) rather than as one pass over the file.
bool builds_id_from_chunks(const General_options& options, int64_t size);
void queue_close(const General_options* options, Output_layout* layout, Output_image_file* output,
                 unsigned char* digests, size_t digests_size, Task_scheduler* workqueue, Task_token* blocker);

}  // namespace

void queue_write_tasks(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                       Output_layout* layout, Task_scheduler* workqueue, Output_image_file* output);

// The initial stage.

void queue_initial_tasks(const General_options& options, Search_path* search_path,
                         const Parsed_command_line& command_line, Task_scheduler* workqueue, Object_registry* registry,
                         Global_symbol_table* symtab, Output_layout* layout, Map_file_writer* map_file) {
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

  // Nothing a link before this one forecast is taken by this one.
  Output_merge_string<char>::drop_forecasts();

  // Every input may stay open at once; the descriptor table is grown for
  // them while this is still the only thread.
  descriptor_cache.make_room(
      static_cast<int>(std::min<uint64_t>(command_line.number_of_input_files() + 64, INT32_MAX)));
  // The helpers are made while the inputs are looked at, not by the first
  // jobs that want them; only now, as a descriptor table shared by several
  // threads grows only after every processor has moved on from the old one.
  start_helper_threads();
  // Before any input is read: an update that cannot reuse the previous
  // output falls back to a full link, which reads every input.
  if (link_params->is_incremental_update())
    attempt_incremental_update(options, command_line, layout, map_file != nullptr);
  // A full link reads its inputs side by side; an update's are counted
  // once they are planned.
  Incremental_binary* previous = layout->incremental_base();
  if (previous == nullptr)
    workqueue->set_thread_count(
        stage_thread_count(options.thread_count_initial(), command_line.number_of_input_files(), hardware_threads()));

  // An ELF output format that --oformat names chooses the target before
  // any input can: an input of another machine is then incompatible with
  // it. A name no selector knows (binary) leaves the choice to the inputs.
  if (options.oformat_given() && !link_params->target_valid())
    if (Target* target = find_target_by_format_name(options.oformat())) install_target(target);

  // A link that keeps every input section it places has the zeros of their
  // bytes written beside the walk that places them, while the machine's
  // other processors mostly wait; one that collects garbage or folds code
  // knows what it keeps only later, and an update writes into its old file.
  if (!options.gc_or_fold() && !link_params->is_incremental_update()) {
    output_file_of(options, layout);
    layout->zero_while_placing();
  }

  // A read that searches the library directories waits for their listing.
  // An update reads again only the inputs that changed, and lists them
  // only for one that is searched for; files a plug-in adds may be.
  if (previous == nullptr || options.plugin_set() != nullptr) search_path->list_directories();

  // Files are read in parallel, but each one's symbols are added only after
  // the previous one's: every Add_symbols waits on THIS and releases NEXT.
  Task_scheduler::Batch batch(workqueue);
  Task_token* this_blocker = nullptr;
  // An update goes by the previous output's inputs, in their order: an
  // unchanged one keeps its place and comes back from the records, a
  // changed one is read again.
  if (previous != nullptr) {
    uint32_t tasks = 0;
    this_blocker =
        queue_incremental_inputs(previous, workqueue, registry, symtab, layout, search_path, map_file, &tasks);
    // Only the inputs read again go side by side, beside the runs of the
    // others.
    workqueue->set_thread_count(stage_thread_count(options.thread_count_initial(), tasks, hardware_threads()));
  } else {
    for (const Input_list_entry& argument : inputs) {
      Task_token* next_blocker = new_blocker(1);
      workqueue->enqueue_task(new Read_symbols(registry, symtab, layout, search_path, 0, map_file, &argument, nullptr,
                                               nullptr, this_blocker, next_blocker));
      this_blocker = next_blocker;
    }
  }

  // Plug-ins see every input's symbols and may add inputs of their own.
  if (options.plugin_set() != nullptr) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(
        new Plugin_hook(&options, registry, symtab, layout, search_path, map_file, this_blocker, next_blocker));
    this_blocker = next_blocker;
  }

  if (options.relocatable() && options.gc_or_fold()) report_error(_("cannot mix -r with --gc-sections or --icf"));

  // Only empty groups on the command line: no token, no stage to start.
  internal_assert(this_blocker != nullptr);
  if (options.gc_or_fold())
    queue_next_stage(workqueue, this_blocker, "Task_function Gc_runner",
                     [&options, registry, symtab, layout, map_file](Task_scheduler* workqueue, Task_function*) {
                       queue_middle_gc_tasks(options, registry, symtab, layout, workqueue, map_file);
                     });
  else
    queue_middle_stage(options, registry, symtab, layout, workqueue, map_file, this_blocker);
}

// The gc stage.

namespace {

void queue_middle_gc_tasks(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                           Output_layout* layout, Task_scheduler* workqueue, Map_file_writer* map_file) {
  // From here on: no new input objects, and whether the link is static is
  // known. The reference scan below reads it, so it is settled before.
  decide_static_link(options, registry);

  // The debugging strings are kept whatever is collected or folded: their
  // pooling starts now, while the relocations are read and the kept
  // sections found, rather than once the second layout pass has placed
  // them, when only the scan would hide it.
  Output_merge_string<char>::forecast(registry);

  // Relocations are read in parallel, and each object's section references
  // are recorded right after its read: every object fills only its own
  // lists, which are made here, so the references come out in the same
  // order whatever runs beside them. A back end whose scan writes into other
  // objects goes one object after another in registry order.
  const size_t objects = registry->number_of_relobjs();
  if (symtab->gc() != nullptr) symtab->gc()->expect_objects(objects);
  if (symtab->icf() != nullptr) symtab->icf()->expect_objects(objects);
  const bool side_by_side = link_params->target_valid() && link_params->target().do_gc_scan_is_per_object();
  Task_token* this_blocker = side_by_side ? new_blocker(static_cast<int32_t>(objects)) : nullptr;
  for (size_t i = 0; i < objects; ++i) {
    if (side_by_side) {
      workqueue->enqueue_task(
          new Read_relocs(symtab, layout, registry->relobj(i), nullptr, this_blocker, Read_relocs::then_gc_pass));
      continue;
    }
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(
        new Read_relocs(symtab, layout, registry->relobj(i), this_blocker, next_blocker, Read_relocs::then_gc_pass));
    this_blocker = next_blocker;
  }
  if (this_blocker == nullptr) this_blocker = new_blocker(0);
  queue_middle_stage(options, registry, symtab, layout, workqueue, map_file, this_blocker);
}

void queue_middle_stage(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                        Output_layout* layout, Task_scheduler* workqueue, Map_file_writer* map_file,
                        Task_token* blocker) {
  queue_next_stage(workqueue, blocker, "Task_function Middle_runner",
                   [&options, registry, symtab, layout, map_file](Task_scheduler* workqueue, Task_function* task) {
                     queue_middle_tasks(options, task, registry, symtab, layout, workqueue, map_file);
                   });
}

}  // namespace

// The middle stage.

namespace {

void queue_middle_tasks(const General_options& options, const Task* task, Object_registry* registry,
                        Global_symbol_table* symtab, Output_layout* layout, Task_scheduler* workqueue,
                        Map_file_writer* map_file) {
  end_stage_timer(initial_stage);

  // From here on: every input is in and no new input object comes.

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

  if (options.fold_mode() != fold_none) fold_identical_sections(symtab->icf(), task, registry, symtab);

  // From here on: the kept sections are known. Lay the objects out again.
  if (options.gc_or_fold() || layout->any_section_needs_own_segment())
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
      relayout_relobj(registry->relobj(i), task, symtab, layout);
  layout->add_deferred_input_sections();

  if (options.plugin_set() != nullptr) place_deferred_sections(options.plugin_set());

  attach_pending_eh_frame_data(layout);

  if (options.plugin_set() != nullptr && layout->is_section_ordering_specified() &&
      !options.section_ordering_file_given())
    apply_plugin_section_order(layout);

  if (options.gc_or_fold())
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i) refresh_reloc_targets(registry->relobj(i));

  // From here on: every kept input section is in its output section. A link
  // that collected garbage or folded code starts its file's zeros here; the
  // scan and the layout raise them by what they add.
  output_file_of(options, layout);
  layout->zero_input_bytes_ahead();

  workqueue->set_thread_count(
      stage_thread_count(options.thread_count_middle(), objects_or_two(registry, layout), hardware_threads()));

  // From here on: whether the link is static is known. A link that
  // collects garbage or folds code settled it before its reference scan.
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
  if (!options.undefined_version()) check_version_symbols_defined(script->version_script_info(), symtab);

  create_notes_and_stack_segment(layout);
  create_script_sections(script, layout);
  make_dynamic_section_and_symbol(layout, symtab);
  add_script_symbols_to_table(script, symtab);
  internal_assert(link_params->target_valid());
  Target* target = &link_params->target();
  // From here on: every output section has its segment.
  assign_sections_to_segments(layout, target);

  if (!options.relocatable()) {
    define_builtin_linker_symbols(symtab, layout);
    define_start_stop_symbols(layout, symtab);
    target->do_define_target_symbols(symtab, layout);
  }

  resolve_group_signature_symbols(layout, symtab);

  // From here on: every input section has its output section. The strings
  // of the merged sections are pooled while the relocations are read and
  // scanned, which add no input to them.
  layout->start_settling_merged_strings(true);
  // What the target and the script sections add to the file's zeros.
  layout->zero_input_bytes_ahead();

  // Relocation scanning changes the symbol table, so it goes one object at
  // a time in registry order; common allocation comes first.
  Task_scheduler::Batch batch(workqueue);
  Task_token* this_blocker = nullptr;
  if (options.define_common()) {
    this_blocker = new_blocker(1);
    workqueue->enqueue_task(new Allocate_commons_task(symtab, layout, map_file, this_blocker));
  }
  // A relocatable link (already refused with garbage collection or folding,
  // which go on all the same) reads its relocations again: what the
  // reference pass read predates the second layout, which gives them their
  // output places.
  bool relocs_read = options.gc_or_fold() && !options.relocatable();
  const size_t relobjs = registry->number_of_relobjs();
  for (size_t i = 0; i < relobjs; ++i) {
    Relobj* object = registry->relobj(i);
    Task_token* next_blocker = new_blocker(1);
    if (object->is_incremental_object()) {
      // An update's unchanged objects have no relocations to read: a run of
      // them takes one turn of the chain.
      size_t end = i + 1;
      while (end < relobjs && registry->relobj(end)->is_incremental_object()) ++end;
      workqueue->enqueue_task(new_recorded_scan_task(layout, registry, i, end, this_blocker, next_blocker));
      i = end - 1;
    } else if (relocs_read) {
      workqueue->enqueue_task(new Scan_relocs(symtab, layout, object, relocs_data(object), this_blocker, next_blocker));
    } else {
      workqueue->enqueue_task(
          new Read_relocs(symtab, layout, object, this_blocker, next_blocker,
                          options.gc_or_fold() ? Read_relocs::then_rescan : Read_relocs::then_scan));
    }
    this_blocker = next_blocker;
  }
  if (this_blocker == nullptr) this_blocker = new_blocker(0);
  workqueue->enqueue_task(
      new Task_function(new Layout_task_runner(&options, registry, symtab, target, layout, map_file), this_blocker,
                        "Task_function Layout_task_runner"));
}

}  // namespace

// The layout, once every relocation is scanned.

void Layout_task_runner::invoke(Task_scheduler* workqueue, Task_function* task) {
  // The relocations are scanned: what they found no room for is reported
  // first, then a name an update cannot resolve, before anything is laid out.
  if (link_params->is_incremental_update()) check_update_undefined_symbols(layout_->incremental_base(), symtab_);
  if (options_->detect_odr_violations())
    symtab_->report_odr_violations(options_->output(),
                                   [task](const Definition_site& site) { return definition_lines(task, site); });
  Output_image_file* output = output_file_of(*options_, layout_);
  layout_->finalize_sections(registry_, symtab_, target_);
  layout_->create_dynamic_sections(registry_, symtab_, target_);
  int64_t size = layout_->finalize_layout(registry_, symtab_, target_, task);
  // Every merge is sized: a forecast no member took is of no more use.
  Output_merge_string<char>::drop_forecasts();
  // From here on: every address, offset and size is final. The map is
  // written now, before any section is.
  if (map_file_ != nullptr) {
    map_file_->list_discarded_input_sections(registry_);
    layout_->print_layout_to_map_file(map_file_);
  }
  // From here on no group is admitted: the signatures' map and member lists
  // go before the output's pages come.
  if (!link_params->is_incremental()) layout_->release_comdat_lookup();
  // An update starts from the previous output's bytes: what the unchanged
  // inputs hold stays where it was, and their references to symbols that
  // may have moved are applied again before anything new is written.
  if (Incremental_binary* previous = layout_->incremental_base()) {
    previous->check_incremental_relocs();
    Output_image_file* old = previous->output_file();
    const int64_t kept = std::min(old->size(), size);
    if (!output->open_output_from(old, size) && kept > 0)
      memcpy(output->get_output_view(0, kept), old->get_input_view(0, kept), static_cast<size_t>(kept));
    previous->apply_incremental_relocs(symtab_, layout_, output);
  } else {
    output->open_output(size);
  }
  queue_write_tasks(*options_, const_cast<Object_registry*>(registry_), symtab_, layout_, workqueue, output);
}

// The final stage.

void queue_write_tasks(const General_options& options, Object_registry* registry, Global_symbol_table* symtab,
                       Output_layout* layout, Task_scheduler* workqueue, Output_image_file* output) {
  end_stage_timer(middle_stage);

  workqueue->set_thread_count(
      stage_thread_count(options.thread_count_final(), objects_or_two(registry, layout), hardware_threads()));

  int32_t relobjs = static_cast<int32_t>(registry->number_of_relobjs());
  // With a whole-file build ID the hash follows the writes: the sections it
  // would otherwise wait longest for are relocated in pieces of their own,
  // in file order.
  const Streamed_sections* streamed =
      layout->follow_build_id(output, !builds_id_from_chunks(options, output->size()), registry);
  Build_id_follower* follower = layout->build_id_follower();
  // An update's unchanged objects only put their records back where they
  // belong: one task writes all of them, beside the objects read again.
  int32_t unchanged = 0;
  if (streamed == nullptr && layout->incremental_base() != nullptr)
    for (int32_t i = 0; i < relobjs; ++i) unchanged += registry->relobj(i)->is_incremental_object() ? 1 : 0;
  // With the hash following, the relocation runs as a chain of tasks: the
  // rest of every object, then each band.
  const int32_t relocate_tasks =
      streamed != nullptr ? static_cast<int32_t>(streamed->bands) + 1 : relobjs - unchanged + (unchanged != 0 ? 1 : 0);
  bool postprocessing = layout->any_postprocessing_sections();
  // What follows the input sections waits for the relocation tasks, and
  // with bands only for the rest.
  Task_token* input_sections =
      postprocessing ? nullptr : layout->make_write_blocker(streamed != nullptr ? 2 : relocate_tasks + 1);
  Task_token* output_sections = layout->make_write_blocker(1);
  // The last task frees the blocker it waits on; with postprocessing the
  // first one only gates the sections written after input sections, so the
  // layout keeps it.
  Task_token* final_blocker =
      postprocessing ? layout->make_write_blocker(relocate_tasks + 3) : new_blocker(relocate_tasks + 4);

  // Each task writes its own ranges of the image, so they run side by side.
  Task_scheduler::Batch batch(workqueue);
  auto* symbols = new Write_symbols_task(layout, symtab, layout->sympool(), layout->dynpool(), output, final_blocker);
  auto* sections = new Write_sections_task(layout, output, output_sections, input_sections, final_blocker);
  auto* data = new Write_data_task(layout, symtab, output, final_blocker);
  symbols->follow(follower);
  sections->follow(follower);
  data->follow(follower);
  // An update's hash starts once the headers and the objects read again,
  // which may write anywhere, are written; it passes the front sections as
  // the sections' writer goes. They go first.
  const bool update = streamed == nullptr && layout->incremental_base() != nullptr;
  if (!update) {
    workqueue->enqueue_task(symbols);
    workqueue->enqueue_task(sections);
  }
  workqueue->enqueue_task(data);
  if (streamed == nullptr) {
    // (Every object of another link is read, and they go in order.)
    for (int32_t i = 0; i < relobjs; ++i)
      if (!registry->relobj(i)->is_incremental_object())
        workqueue->enqueue_task(new Relocate_task(symtab, layout, registry->relobj(i), output, input_sections,
                                                  output_sections, final_blocker));
    if (update) {
      workqueue->enqueue_task(sections);
      workqueue->enqueue_task(symbols);
    }
    if (unchanged != 0)
      workqueue->enqueue_task(
          new_recorded_relocate_task(symtab, layout, registry, output, input_sections, output_sections, final_blocker));
  } else {
    Task_token* after = nullptr;
    for (uint32_t band = 0; band <= streamed->bands; ++band) {
      Task_token* done = band < streamed->bands ? layout->make_write_blocker(1) : nullptr;
      const bool rest = band == 0;
      workqueue->enqueue_task(new Relocate_band_task(symtab, layout, registry, output, streamed, follower,
                                                     rest ? Relocation_part::rest : band - 1, after, output_sections,
                                                     rest ? input_sections : nullptr, final_blocker, done));
      if (rest) {
        // The hash waits for the unwind lookup table before any band.
        auto* after_input = new Write_after_input_sections_task(layout, output, input_sections, final_blocker);
        after_input->follow(follower);
        after_input->set_should_run_soon();
        workqueue->enqueue_task(after_input);
      }
      after = done;
    }
  }

  if (!postprocessing) {
    if (streamed == nullptr)
      workqueue->enqueue_task(new Write_after_input_sections_task(layout, output, input_sections, final_blocker));
  } else {
    // The sections written after input sections wait for everything above.
    Task_token* last = new_blocker(1);
    workqueue->enqueue_task(new Write_after_input_sections_task(layout, output, final_blocker, last));
    final_blocker = last;
  }

  const char* build_id = options.build_id();
  if (build_id != nullptr && strcmp(build_id, "tree") == 0)
    queue_next_stage(workqueue, final_blocker, "Task_function Build_id_task_runner",
                     [&options, layout, output](Task_scheduler* workqueue, Task_function*) {
                       queue_build_id_tasks(&options, layout, output, workqueue);
                     });
  else
    queue_close(&options, layout, output, nullptr, 0, workqueue, final_blocker);
}

// The build ID and the close, once every byte but the build ID's is written.

namespace {

bool builds_id_from_chunks(const General_options& options, int64_t size) {
  const char* style = options.build_id();
  return options.build_id_given() && style != nullptr && strcmp(style, "tree") == 0 && size > 0 &&
         options.build_id_chunk_size_for_treehash() != 0 &&
         static_cast<uint64_t>(size) >= options.build_id_min_file_size_for_treehash();
}

void queue_build_id_tasks(const General_options* options, Output_layout* layout, Output_image_file* output,
                          Task_scheduler* workqueue) {
  Task_token* blocker = new Task_token(Task_token::BLOCKER, 0);
  unsigned char* digests = nullptr;
  size_t digests_size = 0;
  int64_t size = output->size();
  uint64_t chunk = options->build_id_chunk_size_for_treehash();
  if (builds_id_from_chunks(*options, size) && layout->build_id_fill() != nullptr)
    digests = layout->queue_chunk_hashes(output, chunk, blocker, workqueue, &digests_size);
  queue_close(options, layout, output, digests, digests_size, workqueue, blocker);
}

void queue_close(const General_options* options, Output_layout* layout, Output_image_file* output,
                 unsigned char* digests, size_t digests_size, Task_scheduler* workqueue, Task_token* blocker) {
  queue_next_stage(workqueue, blocker, "Task_function Close_task_runner",
                   [options, layout, output, digests, digests_size](Task_scheduler* workqueue, Task_function*) {
                     // Whether nothing else runs or can start: only then may
                     // the close hand memory back on a helper thread while it
                     // hashes.
                     finish_output_file(*options, layout, output, workqueue->runs_alone(), digests, digests_size);
                   });
}

}  // namespace

// The threads of a stage, and the small steps every stage takes.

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

// The middle and final stages want at least two threads. An update's
// unchanged objects take their scans and their writes as one task at a
// time: only the objects read again run side by side, and threads beyond
// those would only be started and woken for nothing.
uint64_t objects_or_two(const Object_registry* registry, const Output_layout* layout) {
  uint64_t n = registry->number_of_input_objects();
  if (layout->incremental_base() != nullptr) {
    uint64_t recorded = 0;
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
      recorded += registry->relobj(i)->is_incremental_object() ? 1 : 0;
    for (size_t i = 0; i < registry->number_of_dynobjs(); ++i)
      recorded += registry->dynobj(i)->is_incremental_object() ? 1 : 0;
    n = n - recorded + (recorded != 0 ? 1 : 0);
  }
  return n < 2 ? 2 : n;
}

// The output file the layout owns, made on first asking.
Output_image_file* output_file_of(const General_options& options, Output_layout* layout) {
  if (Output_image_file* file = layout->output_file()) return file;
  auto* output = new Output_image_file(options.output());
  if (strcmp(options.oformat(), "binary") == 0) output->set_temporary();
  layout->adopt_output_file(output);
  return output;
}

// The stage has finished once the first task of the next one runs.
void end_stage_timer(Link_stage stage) {
  if (link_params->timer_valid()) link_params->timer()->stamp(stage);
}

}  // namespace

}  // namespace quarry
