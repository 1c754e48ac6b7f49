// The initial stage of an incremental update: the previous output's inputs,
// in their order, as the chain of tasks that a full link makes of its
// command line. An unchanged input comes back from the records, a changed
// one is read again.
#include "linker/incremental/update-tasks.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/base/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/options/input-arguments.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// A run of an update's inputs that reads no file, taken in one turn of the
// chain of inputs: unchanged objects rebuilt from the records, and the
// reports of unchanged scripts and archives, in the previous output's
// order. The chain would take them one after another all the same, and
// most of them cost less than a task's trip through the queue, which for
// a large program with one edited file would be most of the update's time.
class Recorded_inputs_task : public Task {
 public:
  using Step = std::function<void()>;
  Recorded_inputs_task(std::vector<Step> steps, Task_token* this_blocker, Task_token* next_blocker)
      : steps_(std::move(steps)), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Recorded_inputs_task() override { delete this_blocker_; }
  Task_token* blocking_token() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void fill_lock_set(Task_lock_set* lock_set) override { lock_set->add(this, next_blocker_); }
  void run(Task_scheduler*) override {
    for (const Step& step : steps_) step();
  }
  std::string task_name() const override { return "Recorded_inputs " + std::to_string(steps_.size()); }

 private:
  std::vector<Step> steps_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// An unchanged input's turn. The registry refuses a shared library whose
// soname came before; the object made for it then goes at once, having no
// file whose lock would keep it.
void add_unchanged_object(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
                          const Input_list_entry* argument, Object* object, Library_base* library,
                          Script_record* script) {
  if (!registry->add_object(object)) {
    delete object;
    return;
  }
  lay_out_and_add_symbols(symtab, layout, argument, object, library, script, nullptr);
}

// An unchanged archive is reported with the names it left out. A name that
// an input read again now leaves undefined may need one of its members,
// which only a full link reads.
void check_library(Output_layout* layout, Global_symbol_table* symtab, Incremental_binary* previous,
                   unsigned int index) {
  const Input_reader* reader = previous->input_reader(index);
  Library_base* library = previous->library(index);
  if (library->incremental_entry() == nullptr)
    report_archive_begin(layout, library, reader->argument_serial(), previous->script_record(index));
  previous->keep_unused_symbols(index);
  struct Needed : Symbol_visitor_base {
    const Global_symbol_table* symtab;
    bool needed = false;
    void visit(const char* name) override {
      const Global_symbol* symbol = find_symbol_by_name(symtab, name, nullptr);
      if (symbol != nullptr && symbol->is_undefined() && symbol->binding() != elf::STB_WEAK) needed = true;
    }
  } needed;
  needed.symtab = symtab;
  library->for_all_unused_symbols(&needed);
  if (needed.needed)
    report_fatal_fallback(_("%s: archive member needed by a changed input; relink with "
                            "--incremental-full"),
                          library->name().c_str());
  report_archive_end(layout, library);
}

}  // namespace

Task_token* queue_incremental_inputs(Incremental_binary* previous, Task_scheduler* workqueue, Object_registry* registry,
                                     Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
                                     Map_file_writer* map_file, uint32_t* tasks) {
  Task_token* this_blocker = nullptr;
  *tasks = 0;
  std::vector<char> library_begun(previous->input_file_count(), 0);
  std::vector<Recorded_inputs_task::Step> run;
  uint64_t recorded_symbols = 0;
  // The run so far takes its turn before the next input read again.
  auto end_run = [&] {
    if (run.empty()) return;
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Recorded_inputs_task(std::move(run), this_blocker, next_blocker));
    ++*tasks;
    run.clear();
    this_blocker = next_blocker;
  };
  auto step = [&](std::function<void()> body) { run.push_back(std::move(body)); };
  auto read_again = [&](const Input_list_entry* argument) {
    end_run();
    // Only an input read again may be searched for; the listing it waits
    // for is queued before it.
    if (Read_symbols::may_search(argument)) search_path->list_directories();
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Read_symbols(registry, symtab, layout, search_path, 0, map_file, argument, nullptr,
                                             nullptr, this_blocker, next_blocker));
    ++*tasks;
    this_blocker = next_blocker;
  };
  auto keep = [&](unsigned int i, const Input_reader* reader, const Input_list_entry* argument, Library_base* library) {
    previous->keep_input_layout(i);
    Object* object = make_sized_incremental_object(previous, i, reader->entry_kind(), reader);
    claim_recorded_comdat_groups(object, layout);
    recorded_symbols += previous->do_info_word(i, 4);
    // Without an argument of its own, the input is filed under the archive
    // or script the previous output filed it under.
    Script_record* script = previous->script_record(i);
    if (argument != nullptr && argument->is_file()) {
      library = nullptr;
      script = argument->script_info();
    }
    step([registry, symtab, layout, argument, object, library, script] {
      add_unchanged_object(registry, symtab, layout, argument, object, library, script);
    });
  };
  for (unsigned int i = 0; i < previous->input_file_count(); ++i) {
    const Input_reader* reader = previous->input_reader(i);
    const Input_list_entry* argument = previous->input_argument(reader->argument_serial());
    if (link_params->is_debugging(DEBUG_INCREMENTAL))
      link_params->errors()->emit_debug(_("Incremental object: %s, type %d"), reader->file_name(),
                                        reader->entry_kind());
    switch (reader->entry_kind()) {
      case INCREMENTAL_INPUT_SCRIPT: {
        internal_assert(!previous->input_file_changed(i));
        Script_record* record = previous->script_record(i);
        step([layout, record, reader] {
          int64_t seconds = 0;
          int32_t nanoseconds = 0;
          reader->do_input_mtime(&seconds, &nanoseconds);
          record->set_origin(reader->argument_serial(), seconds, nanoseconds);
          report_linker_script(layout, record, record->arg_serial(), seconds, nanoseconds);
        });
        break;
      }
      case INCREMENTAL_INPUT_ARCHIVE:
        if (previous->input_file_changed(i))
          read_again(argument);
        else
          step([layout, symtab, previous, i] { check_library(layout, symtab, previous, i); });
        break;
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
        const unsigned int archive = previous->library_entry(i);
        Library_base* library = previous->library(i);
        // The archive's own reading brings a member of a changed archive back.
        if (previous->input_file_changed(archive)) break;
        // The archive is reported from its first member on; its own
        // entry, after its members, ends it.
        if (!library_begun[archive]) {
          library_begun[archive] = 1;
          const Input_reader* archive_reader = previous->input_reader(archive);
          Script_record* script = previous->script_record(archive);
          step([layout, library, archive_reader, script] {
            report_archive_begin(layout, library, archive_reader->argument_serial(), script);
          });
        }
        keep(i, reader, nullptr, library);
        break;
      }
      default:
        if (previous->input_file_changed(i))
          read_again(argument);
        else
          keep(i, reader, argument, nullptr);
        break;
    }
  }
  end_run();
  // Before any symbol goes in (the queue runs nothing yet): the symbol
  // table takes room for the unchanged inputs' symbols at once, as it does
  // for the inputs a link reads, instead of growing through the ordered
  // adding. The counts are only a hint, so a damaged one (or one block
  // that several entries name) is held to what the previous output's own
  // globals could need.
  const uint64_t most = 2 * uint64_t{previous->global_slot_count()} + previous->input_file_count();
  Global_symbol_table::announce_symbols(static_cast<size_t>(std::min(recorded_symbols, most)));
  return this_blocker;
}

namespace {

// The threads for a pass over COUNT unchanged objects in STAGE: one for
// each thousand. One object's records take a fraction of a microsecond to
// read or put back, so a smaller run is over before a helper called in
// for it would be up.
Worker_team unchanged_objects_team(Helper_stage stage, size_t count) {
  return Worker_team(static_cast<unsigned>(std::min<size_t>(helper_threads(stage), count / 1024 + 1)));
}

// Each scan adds the object's recorded relocations to the new record's
// running count and hands its recorded dynamic relocations to the target,
// so the run goes in registry order, after the object before it; only the
// reading of each object's records goes side by side.
class Recorded_scan_task : public Task {
 public:
  Recorded_scan_task(Output_layout* layout, const Object_registry* registry, size_t first, size_t end,
                     Task_token* this_blocker, Task_token* next_blocker)
      : layout_(layout),
        registry_(registry),
        first_(first),
        end_(end),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker) {}
  ~Recorded_scan_task() override { delete this_blocker_; }
  Task_token* blocking_token() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void fill_lock_set(Task_lock_set* lock_set) override { lock_set->add(this, next_blocker_); }
  void run(Task_scheduler*) override {
    std::vector<Relobj*> objects;
    objects.reserve(end_ - first_);
    for (size_t i = first_; i < end_; ++i) objects.push_back(registry_->relobj(i));
    Worker_team team = unchanged_objects_team(Helper_stage::middle, objects.size());
    scan_unchanged_objects(layout_, objects.data(), objects.size(), &team);
  }
  std::string task_name() const override {
    return "Recorded_scan " + std::to_string(first_) + ".." + std::to_string(end_);
  }

 private:
  Output_layout* layout_;
  const Object_registry* registry_;
  size_t first_;
  size_t end_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Every unchanged object writes only its own ranges of the image (its run
// of relocation records, its local symbols), so they go side by side on
// the stage's helper threads, in blocks: one object's write is too small
// to be taken alone.
class Recorded_relocate_task : public Task {
 public:
  Recorded_relocate_task(Global_symbol_table* symtab, Output_layout* layout, const Object_registry* registry,
                         Output_image_file* output, Task_token* input_sections_blocker,
                         Task_token* output_sections_blocker, Task_token* final_blocker)
      : symtab_(symtab),
        layout_(layout),
        output_(output),
        input_sections_blocker_(input_sections_blocker),
        output_sections_blocker_(output_sections_blocker),
        final_blocker_(final_blocker) {
    for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
      Relobj* object = registry->relobj(i);
      if (!object->is_incremental_object()) continue;
      objects_.push_back(object);
      if (object->relocs_must_follow_section_writes()) follows_section_writes_ = true;
    }
  }
  // As a Relocate_task of such an object would.
  Task_token* blocking_token() override {
    return follows_section_writes_ && output_sections_blocker_->is_blocked() ? output_sections_blocker_ : nullptr;
  }
  void fill_lock_set(Task_lock_set* lock_set) override {
    if (input_sections_blocker_ != nullptr) lock_set->add(this, input_sections_blocker_);
    lock_set->add(this, final_blocker_);
  }
  void run(Task_scheduler*) override {
    Worker_team team = unchanged_objects_team(Helper_stage::final, objects_.size());
    team.for_each_block(objects_.size(), 64, [this](size_t first, size_t end) {
      Build_id_follower* follower = layout_->build_id_follower();
      for (size_t k = first; k < end; ++k) {
        objects_[k]->do_relocate(symtab_, layout_, output_);
        // An update's hash follows the objects as they are written.
        if (follower != nullptr) follower->object_relocated(objects_[k]->registry_index());
      }
    });
  }
  std::string task_name() const override { return "Recorded_relocate " + std::to_string(objects_.size()); }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Output_image_file* output_;
  std::vector<Relobj*> objects_;
  bool follows_section_writes_ = false;
  Task_token* input_sections_blocker_;
  Task_token* output_sections_blocker_;
  Task_token* final_blocker_;
};

}  // namespace

Task* new_recorded_scan_task(Output_layout* layout, const Object_registry* registry, size_t first, size_t end,
                             Task_token* this_blocker, Task_token* next_blocker) {
  return new Recorded_scan_task(layout, registry, first, end, this_blocker, next_blocker);
}

Task* new_recorded_relocate_task(Global_symbol_table* symtab, Output_layout* layout, const Object_registry* registry,
                                 Output_image_file* output, Task_token* input_sections_blocker,
                                 Task_token* output_sections_blocker, Task_token* final_blocker) {
  return new Recorded_relocate_task(symtab, layout, registry, output, input_sections_blocker, output_sections_blocker,
                                    final_blocker);
}

void check_update_undefined_symbols(Incremental_binary* previous, const Global_symbol_table* symtab) {
  bool has_shared_library = false;
  for (unsigned int i = 0; i < previous->input_file_count(); ++i)
    if (previous->input_reader(i)->entry_kind() == INCREMENTAL_INPUT_SHARED_LIBRARY) has_shared_library = true;
  // Without one, an undefined name is the error a full link reports too.
  if (!has_shared_library) return;
  const Global_symbol* unresolved = nullptr;
  symtab->for_all_entries([&unresolved](const Global_symbol* symbol) {
    // An unchanged input's references were resolved before and are
    // replayed from the records.
    if (unresolved == nullptr && symbol->seen_in_regular() && symbol->should_report_undefined_symbol() &&
        symbol->object() != nullptr && !symbol->object()->is_incremental_object())
      unresolved = symbol;
  });
  if (unresolved != nullptr)
    report_fatal_fallback(_("%s: undefined in the update and possibly defined by an unchanged "
                            "shared library; relink with --incremental-full"),
                          unresolved->name());
}

}  // namespace quarry
