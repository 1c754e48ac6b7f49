// The initial stage of an incremental update: the previous output's inputs,
// in their order, as the chain of tasks that a full link makes of its
// command line. An unchanged input comes back from the records, a changed
// one is read again.
#include "linker/incremental/update-tasks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/options/input-arguments.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// One step of an incremental update's inputs that reads no file: an
// unchanged script or archive reported to the new record, or a member of a
// changed archive, which the archive's own reading brings back. It takes
// its turn in the chain of inputs like an Add_symbols task.
class Incremental_input_step : public Task {
 public:
  Incremental_input_step(const char* name, std::function<void()> step, Task_token* this_blocker,
                         Task_token* next_blocker)
      : name_(name), step_(std::move(step)), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Incremental_input_step() override { delete this_blocker_; }
  Task_token* blocking_token() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void fill_lock_set(Task_lock_set* lock_set) override { lock_set->add(this, next_blocker_); }
  void run(Task_scheduler*) override { step_(); }
  std::string task_name() const override { return name_; }

 private:
  const char* name_;
  std::function<void()> step_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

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
                                     Map_file_writer* map_file) {
  Task_token* this_blocker = nullptr;
  std::vector<char> library_begun(previous->input_file_count(), 0);
  auto step = [&](const char* name, std::function<void()> body) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Incremental_input_step(name, std::move(body), this_blocker, next_blocker));
    this_blocker = next_blocker;
  };
  auto read_again = [&](const Input_list_entry* argument) {
    Task_token* next_blocker = new_blocker(1);
    workqueue->enqueue_task(new Read_symbols(registry, symtab, layout, search_path, 0, map_file, argument, nullptr,
                                             nullptr, this_blocker, next_blocker));
    this_blocker = next_blocker;
  };
  auto keep = [&](unsigned int i, const Input_reader* reader, const Input_list_entry* argument, Library_base* library) {
    previous->keep_input_layout(i);
    Object* object = make_sized_incremental_object(previous, i, reader->entry_kind(), reader);
    claim_recorded_comdat_groups(object, layout);
    Task_token* next_blocker = new_blocker(1);
    auto* task =
        new Add_symbols(registry, symtab, layout, argument, object, nullptr, nullptr, this_blocker, next_blocker);
    if (argument == nullptr) task->set_recorded_origin(library, previous->script_record(i));
    workqueue->enqueue_task(task);
    this_blocker = next_blocker;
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
        step("Check_script", [layout, record, reader] {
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
          step("Check_library", [layout, symtab, previous, i] { check_library(layout, symtab, previous, i); });
        break;
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
        const unsigned int archive = previous->library_entry(i);
        Library_base* library = previous->library(i);
        if (previous->input_file_changed(archive)) {
          step("Read_member", [] {});
          break;
        }
        // The archive is reported from its first member on; its own
        // entry, after its members, ends it.
        if (!library_begun[archive]) {
          library_begun[archive] = 1;
          const Input_reader* archive_reader = previous->input_reader(archive);
          Script_record* script = previous->script_record(archive);
          step("Check_library", [layout, library, archive_reader, script] {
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
  return this_blocker;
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
