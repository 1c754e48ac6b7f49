// The tasks that bring every input into the link. Read_symbols opens and
// recognises an input and reads what can be read in parallel; the task it
// queues (Add_symbols, Add_archive_symbols, the group and library-group
// tasks, or the script reader) waits for the previous input's token and
// releases the next input's, so symbols enter the table strictly in
// command-line order however many threads read the files.
#include <cstring>
#include <utility>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// Lets the next input's ordered work run when this one queued none.
class Unblock_token : public Task {
 public:
  Unblock_token(Task_token* this_blocker, Task_token* next_blocker)
      : this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Unblock_token() override { delete this_blocker_; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

Task_token* Unblock_token::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
void Unblock_token::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }
void Unblock_token::run(Task_scheduler*) {}
std::string Unblock_token::task_name() const { return "Unblock_token"; }

class Finish_group;

// Saves the undefined-symbol count at the start of an input group.
class Start_group : public Task {
 public:
  Start_group(Global_symbol_table* symtab, Finish_group* finish, Task_token* this_blocker, Task_token* next_blocker)
      : symtab_(symtab), finish_(finish), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Start_group() override { delete this_blocker_; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Finish_group* finish_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Rescans an input group's archives until a pass adds no undefined symbol.
class Finish_group : public Task {
 public:
  Finish_group(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout, Map_file_writer* map_file,
               Group_archive_list* archives, Task_token* next_blocker)
      : registry_(registry),
        symtab_(symtab),
        layout_(layout),
        map_file_(map_file),
        archives_(archives),
        next_blocker_(next_blocker) {}
  ~Finish_group() override {
    delete this_blocker_;
    if (archives_ != nullptr) destroy_group_archive_list(archives_);
  }
  void set_blocker(Task_token* this_blocker) {
    if (this_blocker_ != nullptr) internal_unreachable();
    this_blocker_ = this_blocker;
  }
  void set_saved_undefined_count(size_t count) { saved_undefined_count_ = count; }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Object_registry* registry_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_file_;
  Group_archive_list* archives_;
  size_t saved_undefined_count_ = 0;
  Task_token* this_blocker_ = nullptr;
  Task_token* next_blocker_;
};

Task_token* Start_group::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
void Start_group::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }
void Start_group::run(Task_scheduler*) { finish_->set_saved_undefined_count(symtab_->undefined_seen_count()); }
std::string Start_group::task_name() const { return "Start_group"; }

Task_token* Finish_group::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
void Finish_group::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }
std::string Finish_group::task_name() const { return "Finish_group"; }

void Finish_group::run(Task_scheduler*) {
  if (symtab_->undefined_seen_count() != saved_undefined_count_) {
    size_t before;
    do {
      before = symtab_->undefined_seen_count();
      for (Archive* archive : *archives_) {
        File_read& file = archive->input_file()->file();
        file.lock(this);
        archive->set_task(this);
        archive->add_symbols(symtab_, layout_, registry_, map_file_);
        file.unlock_file(this);
      }
    } while (symtab_->undefined_seen_count() != before);
  }
  for (Archive* archive : *archives_) report_archive_end(layout_, archive);
  // Once a plug-in has claimed a file, the group may be needed again for
  // what the plug-in's replacement files leave undefined.
  Plugin_host* plugins = link_params->options().plugin_set();
  if (plugins != nullptr && plugins->keeps_libraries())
    plugins->save_input_group(archives_);
  else
    destroy_group_archive_list(archives_);
  archives_ = nullptr;
}

// A script argument's (or a plain argument's) display name in task names.
std::string argument_display_name(const Input_file_spec& file) {
  switch (file.search_kind()) {
    case Input_file_spec::library:
      return "-l" + file.name();
    case Input_file_spec::searched_file:
      return "-l:" + file.name();
    default:
      return file.name();
  }
}

// A task in an input's turn, after its reading task found what the input
// is: it waits for the previous input's token and goes on with the input's
// search, blockers and file.
class Input_turn_task : public Task {
 public:
  Input_turn_task(Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path, int directory_index,
                  Object_registry* registry, Map_file_writer* map_file, Group_archive_list* group,
                  const Input_list_entry* argument, Input_file* input_file, Task_token* this_blocker,
                  Task_token* next_blocker, bool offer_to_plugins)
      : symtab_(symtab),
        layout_(layout),
        search_path_(search_path),
        directory_index_(directory_index),
        registry_(registry),
        map_file_(map_file),
        group_(group),
        argument_(argument),
        input_file_(input_file),
        this_blocker_(this_blocker),
        next_blocker_(next_blocker),
        offer_to_plugins_(offer_to_plugins) {}
  ~Input_turn_task() override { delete this_blocker_; }

  Task_token* blocking_token() override {
    return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
  }
  void fill_lock_set(Task_lock_set*) override {}

 protected:
  // The same input searched for again from the next directory, under the
  // same blockers: the this-blocker passes to that search.
  void search_next_directory(Task_scheduler* workqueue) {
    Read_symbols::warn_incompatible_library(argument_, input_file_);
    workqueue->enqueue_task_soon(new Read_symbols(registry_, symtab_, layout_, search_path_, directory_index_ + 1,
                                                  map_file_, argument_, group_, nullptr,
                                                  std::exchange(this_blocker_, nullptr), next_blocker_));
  }

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Search_path* search_path_;
  int directory_index_;
  Object_registry* registry_;
  Map_file_writer* map_file_;
  Group_archive_list* group_;
  const Input_list_entry* argument_;
  Input_file* input_file_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // The plug-ins have not seen the file yet: they are offered it first.
  bool offer_to_plugins_;
};

// Reads an input that is no object and no archive as a linker script.
class Read_script : public Input_turn_task {
 public:
  using Input_turn_task::Input_turn_task;
  // The script was read whole into memory by run(): its file is done with.
  ~Read_script() override { release_input_file(input_file_); }
  void run(Task_scheduler* workqueue) override;
  std::string task_name() const override;
};

std::string Read_script::task_name() const { return "Read_script " + argument_display_name(argument_->file()); }

void Read_script::run(Task_scheduler* workqueue) {
  // The file was unlocked by the reading task; the script reader reads it
  // under this task, from a NUL-terminated copy the parser may scan past.
  File_read& file = input_file_->file();
  file.lock(this);
  // A file no linker reads may be one a plug-in understands. It is offered
  // here, in the input's turn, so that the plug-ins meet their files in
  // command-line order whatever the timing of the read tasks.
  if (offer_to_plugins_) {
    if (Pluginobj* claimed =
            link_params->options().plugin_set()->claim_file(input_file_, 0, file.filesize(), nullptr)) {
      input_file_->set_release_with_objects();
      file.unlock_file(this);
      input_file_ = nullptr;
      workqueue->enqueue_task_next(new Add_symbols(registry_, symtab_, layout_, argument_, claimed, nullptr, nullptr,
                                                   std::exchange(this_blocker_, nullptr), next_blocker_));
      return;
    }
  }
  std::string contents(static_cast<size_t>(file.filesize()), '\0');
  if (!contents.empty()) file.read_into(0, file.filesize(), contents.data());
  file.unlock_file(this);
  Input_script_file script{input_file_->filename().c_str(), contents.c_str(), contents.size(),
                           input_file_->is_in_sysroot(), input_file_->is_searched_for()};
  bool handed_on = false;
  bool incompatible = false;
  bool is_script = read_input_linker_script(workqueue, symtab_, layout_, search_path_, registry_, map_file_, group_,
                                            argument_, script, next_blocker_, &handed_on, &incompatible);
  if (incompatible) {
    // A searched-for script for another target.
    search_next_directory(workqueue);
    return;
  }
  if (!is_script) report_error(_("%s: not an object or archive"), input_file_->filename().c_str());
  if (!handed_on) workqueue->enqueue_task_soon(new Unblock_token(nullptr, next_blocker_));
}

// An ELF input met before any input chose the link's target. The first ELF
// input on the command line chooses it, and a file read side by side with
// earlier ones cannot know whether one of them will: it is recognised here,
// in its turn. Only the inputs whose reading began before the choice come
// this way; those read after it go on side by side.
class Read_object_in_turn : public Input_turn_task {
 public:
  using Input_turn_task::Input_turn_task;
  void run(Task_scheduler* workqueue) override;
  std::string task_name() const override;
};

std::string Read_object_in_turn::task_name() const {
  return "Read_object_in_turn " + argument_display_name(argument_->file());
}

void Read_object_in_turn::run(Task_scheduler* workqueue) {
  File_read& file = input_file_->file();
  file.lock(this);
  const unsigned char* start;
  int bytes;
  probe_elf_magic(input_file_, 0, &start, &bytes);
  bool incompatible = false;
  Object* object = make_elf_object(input_file_->filename(), input_file_, 0, start, bytes,
                                   input_file_->is_searched_for() ? &incompatible : nullptr);
  if (object == nullptr) {
    file.unlock_file(this);
    if (incompatible) {
      search_next_directory(workqueue);
    } else {
      workqueue->enqueue_task_soon(new Unblock_token(nullptr, next_blocker_));
    }
    delete input_file_;
    return;
  }
  input_file_->set_release_with_objects();
  auto* data = new Symbol_read_data();
  object->do_read_symbols(data);
  file.unlock_file(this);
  workqueue->enqueue_task_next(new Add_symbols(registry_, symtab_, layout_, argument_, object, nullptr, data,
                                               std::exchange(this_blocker_, nullptr), next_blocker_,
                                               offer_to_plugins_));
}

}  // namespace

void destroy_group_archive_list(Group_archive_list* list) {
  for (Archive* archive : *list) {
    Input_file* input_file = archive->input_file();
    delete archive;
    release_input_file(input_file);
  }
  delete list;
}

Read_symbols::Read_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
                           Search_path* search_path, int directory_index, Map_file_writer* map_file,
                           const Input_list_entry* argument, Group_archive_list* group, Lib_group_member* member,
                           Task_token* this_blocker, Task_token* next_blocker)
    : registry_(registry),
      symtab_(symtab),
      layout_(layout),
      search_path_(search_path),
      directory_index_(directory_index),
      map_file_(map_file),
      argument_(argument),
      group_(group),
      member_(member),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker) {}

// The this-blocker passes to whichever task does the ordered work.
Read_symbols::~Read_symbols() {}

bool Read_symbols::may_search(const Input_list_entry* argument) {
  if (!argument->is_file()) return false;
  const Input_file_spec& file = argument->file();
  return file.search_kind() != Input_file_spec::plain_file || !file.extra_search_directory().empty();
}

Task_token* Read_symbols::blocking_token() {
  if (may_search(argument_) && search_path_->token()->is_blocked()) return search_path_->token();
  return nullptr;
}

void Read_symbols::fill_lock_set(Task_lock_set* lock_set) {
  if (member_ != nullptr) lock_set->add(this, next_blocker_);
}

std::string Read_symbols::task_name() const {
  auto names = [](const Input_entries& entries) {
    std::string text;
    for (const Input_list_entry& entry : entries) {
      if (!text.empty()) text += ' ';
      text += entry.file().name();
    }
    return text;
  };
  if (argument_->is_group()) return "Read_symbols group (" + names(argument_->group()->entries()) + ")";
  if (argument_->is_lib()) return "Read_symbols lib (" + names(argument_->lib()->entries()) + ")";
  return "Read_symbols " + argument_display_name(argument_->file());
}

void Read_symbols::run(Task_scheduler* workqueue) {
  if (!do_read_symbols(workqueue) && member_ == nullptr)
    workqueue->enqueue_task_soon(new Unblock_token(this_blocker_, next_blocker_));
}

bool Read_symbols::do_read_symbols(Task_scheduler* workqueue) {
  if (argument_->is_group()) {
    if (group_ != nullptr) internal_unreachable();
    do_group(workqueue);
    return true;
  }
  if (argument_->is_lib()) return read_lib_group(workqueue);

  const General_options& options = link_params->options();
  for (;;) {
    auto* input_file = new Input_file(&argument_->file());
    if (!input_file->open(options, search_path_, &directory_index_, this)) {
      delete input_file;
      return false;
    }
    File_read& file = input_file->file();
    if (file.filesize() == 0) {
      report_error(_("%s: file is empty"), file.filename().c_str());
      file.unlock_file(this);
      delete input_file;
      return false;
    }
    const unsigned char* start;
    int bytes;
    bool is_elf = probe_elf_magic(input_file, 0, &start, &bytes);
    if (bytes >= Archive::sarmag &&
        (memcmp(start, Archive::armagt, Archive::sarmag) == 0 || memcmp(start, Archive::armag, Archive::sarmag) == 0)) {
      bool thin = memcmp(start, Archive::armagt, Archive::sarmag) == 0;
      auto* archive = new Archive(argument_->file().name(), input_file, thin, search_path_, this);
      // An archive named by its path outside any group is taken for one
      // of the program's own, most of whose members join the link: its
      // members are read here, ahead of the ordered adding. Searched-for
      // libraries are mostly unused, and a group's archives are read just
      // before their turn.
      archive->setup(group_ == nullptr && member_ == nullptr && !input_file->is_searched_for());
      file.unlock_file(this);
      // Members with files of their own are read here while the archive's
      // turn comes and its walk goes on; the walk may end, and the archive
      // go, before this does, which the shared slots allow.
      std::shared_ptr<Archive::Members_ahead> ahead = archive->members_ahead();
      workqueue->enqueue_task_next(new Add_archive_symbols(symtab_, layout_, registry_, search_path_, directory_index_,
                                                           map_file_, argument_, archive, group_, this_blocker_,
                                                           next_blocker_));
      if (ahead != nullptr) Archive::read_members_ahead(ahead, archive, this);
      return true;
    }
    Plugin_host* plugins = options.plugin_set();
    // The plug-ins are offered an input in its turn, by the ordered task
    // that follows (the script reader or Add_symbols), so that they see
    // the files in command-line order on every run; a library group's
    // member, read for a group that decides later, is offered here.
    const bool offer_in_turn = plugins != nullptr && member_ == nullptr;
    if (!is_elf) {
      // A file no linker reads may be one a plug-in understands.
      if (plugins != nullptr && !offer_in_turn) {
        if (Pluginobj* claimed = plugins->claim_file(input_file, 0, file.filesize(), nullptr)) {
          input_file->set_release_with_objects();
          file.unlock_file(this);
          return hand_over_claimed(workqueue, claimed);
        }
      }
      file.unlock_file(this);
      workqueue->enqueue_task_soon(new Read_script(symtab_, layout_, search_path_, directory_index_, registry_,
                                                   map_file_, group_, argument_, input_file, this_blocker_,
                                                   next_blocker_, offer_in_turn));
      return true;
    }
    if (member_ == nullptr && !link_params->target_valid()) {
      file.unlock_file(this);
      workqueue->enqueue_task_soon(new Read_object_in_turn(symtab_, layout_, search_path_, directory_index_, registry_,
                                                           map_file_, group_, argument_, input_file, this_blocker_,
                                                           next_blocker_, offer_in_turn));
      return true;
    }
    bool incompatible = false;
    Object* object = make_elf_object(input_file->filename(), input_file, 0, start, bytes,
                                     input_file->is_searched_for() ? &incompatible : nullptr);
    if (object == nullptr) {
      file.unlock_file(this);
      if (!incompatible) {
        delete input_file;
        return false;
      }
      warn_incompatible_library(argument_, input_file);
      delete input_file;
      ++directory_index_;
      continue;
    }
    if (plugins != nullptr && !offer_in_turn) {
      if (Pluginobj* claimed = plugins->claim_file(input_file, 0, file.filesize(), object)) {
        delete object;
        input_file->set_release_with_objects();
        file.unlock_file(this);
        return hand_over_claimed(workqueue, claimed);
      }
    }
    input_file->set_release_with_objects();
    auto* data = new Symbol_read_data();
    object->do_read_symbols(data);
    file.unlock_file(this);
    if (member_ != nullptr) {
      member_->object = object;
      member_->data = data;
      member_->argument_number = argument_->file().argument_number();
      return true;
    }
    workqueue->enqueue_task_next(new Add_symbols(registry_, symtab_, layout_, argument_, object, nullptr, data,
                                                 this_blocker_, next_blocker_, offer_in_turn));
    return true;
  }
}

bool Read_symbols::hand_over_claimed(Task_scheduler* workqueue, Pluginobj* claimed) {
  if (member_ != nullptr) {
    member_->object = claimed;
    member_->data = nullptr;
    member_->argument_number = argument_->file().argument_number();
    return true;
  }
  workqueue->enqueue_task_next(
      new Add_symbols(registry_, symtab_, layout_, argument_, claimed, nullptr, nullptr, this_blocker_, next_blocker_));
  return true;
}

void Read_symbols::do_group(Task_scheduler* workqueue) {
  auto* archives = new Group_archive_list();
  auto* finish = new Finish_group(registry_, symtab_, layout_, map_file_, archives, next_blocker_);
  Task_token* previous = new_blocker(1);
  workqueue->enqueue_task_soon(new Start_group(symtab_, finish, this_blocker_, previous));
  for (const Input_list_entry& member : argument_->group()->entries()) {
    if (!member.is_file()) internal_unreachable();
    Task_token* next = new_blocker(1);
    workqueue->enqueue_task_soon(new Read_symbols(registry_, symtab_, layout_, search_path_, directory_index_,
                                                  map_file_, &member, archives, nullptr, previous, next));
    previous = next;
  }
  finish->set_blocker(previous);
  workqueue->enqueue_task_soon(finish);
}

bool Read_symbols::read_lib_group(Task_scheduler* workqueue) {
  const Input_lib_spec* lib = argument_->lib();
  if (lib->options().whole_archive) return read_whole_lib_group(workqueue);
  auto* group = new Lib_group(lib, this);
  auto* add = new Add_lib_group_symbols(symtab_, layout_, registry_, group, next_blocker_);
  Task_token* members_read = new_blocker(0);
  size_t i = 0;
  for (const Input_list_entry& member : lib->entries()) {
    workqueue->add_token_blocker(members_read);
    workqueue->enqueue_task_soon(new Read_symbols(registry_, symtab_, layout_, search_path_, 0, map_file_, &member,
                                                  nullptr, group->member(i++), nullptr, members_read));
  }
  add->set_blocker(members_read, this_blocker_);
  workqueue->enqueue_task_soon(add);
  return true;
}

bool Read_symbols::read_whole_lib_group(Task_scheduler* workqueue) {
  const Input_entries& entries = argument_->lib()->entries();
  count_lib_group();
  count_lib_group_members(entries.size(), entries.size());
  Task_token* previous = this_blocker_;
  for (size_t i = 0; i < entries.size(); ++i) {
    Task_token* next = i + 1 == entries.size() ? next_blocker_ : new_blocker(1);
    workqueue->enqueue_task_soon(new Read_symbols(registry_, symtab_, layout_, search_path_, 0, map_file_, &entries[i],
                                                  nullptr, nullptr, previous, next));
    previous = next;
  }
  // An empty group passes the token straight on.
  if (entries.empty()) workqueue->enqueue_task_soon(new Unblock_token(this_blocker_, next_blocker_));
  return true;
}

void Read_symbols::queue_next_directory_search(Task_scheduler* workqueue, Object_registry* registry,
                                               Global_symbol_table* symtab, Output_layout* layout,
                                               Search_path* search_path, int directory_index, Map_file_writer* map_file,
                                               const Input_list_entry* argument, Group_archive_list* group,
                                               Task_token* next_blocker) {
  workqueue->add_token_blocker(next_blocker);
  workqueue->enqueue_task(new Read_symbols(registry, symtab, layout, search_path, directory_index + 1, map_file,
                                           argument, group, nullptr, nullptr, next_blocker));
}

void Read_symbols::warn_incompatible_library(const Input_list_entry* argument, const Input_file* input_file) {
  if (!argument->is_file()) internal_unreachable();
  if (link_params->options().warn_search_mismatch())
    report_warning(_("skipping incompatible %s while searching for %s"), input_file->filename().c_str(),
                   argument->file().name().c_str());
}

void lay_out_and_add_symbols(Global_symbol_table* symtab, Output_layout* layout, const Input_list_entry* argument,
                             Object* object, Library_base* library, Script_record* script, Symbol_read_data* data) {
  const uint32_t serial = argument != nullptr && argument->is_file() ? argument->file().argument_number() : 0;
  report_object(layout, object, serial, library, script);
  object->do_layout(symtab, layout, data);
  object->do_add_symbols(symtab, data, layout);
}

Add_symbols::Add_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
                         const Input_list_entry* argument, Object* object, Lib_group* library, Symbol_read_data* data,
                         Task_token* this_blocker, Task_token* next_blocker, bool offer_to_plugins)
    : registry_(registry),
      symtab_(symtab),
      layout_(layout),
      argument_(argument),
      object_(object),
      library_(library),
      data_(data),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker),
      offer_to_plugins_(offer_to_plugins) {}

Add_symbols::~Add_symbols() {
  delete this_blocker_;
  if (refused_) delete object_;
}

Task_token* Add_symbols::blocking_token() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  if (object_->has_input_file() && !object_->input_file()->file().token()->is_writable())
    return object_->input_file()->file().token();
  return nullptr;
}

void Add_symbols::fill_lock_set(Task_lock_set* lock_set) {
  lock_set->add(this, next_blocker_);
  if (object_->has_input_file()) lock_set->add(this, object_->input_file()->file().token());
}

std::string Add_symbols::task_name() const { return "Add_symbols " + object_->name(); }

void Add_symbols::run(Task_scheduler*) {
  // An ELF file is offered to the plug-ins in its turn, as the script
  // reader offers other files; its symbols, read ahead, go with it when a
  // plug-in takes it. The file's token, held by this task, keeps it locked.
  if (offer_to_plugins_) {
    Input_file* input_file = object_->input_file();
    if (Pluginobj* claimed =
            link_params->options().plugin_set()->claim_file(input_file, 0, input_file->file().filesize(), object_)) {
      release_decompressed_sections(object_);
      delete data_;
      data_ = nullptr;
      delete object_;
      object_ = claimed;
    }
  }
  if (Pluginobj* plugin = object_->as_pluginobj()) {
    plugin->do_add_symbols(symtab_, nullptr, layout_);
    return;
  }
  if (!registry_->add_object(object_)) {
    // A library rebuilt by an update whose soname came before has no file
    // and no read data to give back.
    if (!object_->has_input_file()) {
      refused_ = true;
      return;
    }
    release_decompressed_sections(object_);
    if (data_ == nullptr) internal_unreachable();
    delete data_;
    data_ = nullptr;
    object_->input_file()->file().release();
    refused_ = true;
    return;
  }
  Library_base* library = library_;
  Script_record* script = nullptr;
  if (argument_ != nullptr && argument_->is_file()) {
    script = argument_->script_info();
  } else if (recorded_library_ != nullptr || recorded_script_ != nullptr) {
    library = recorded_library_;
    script = recorded_script_;
  }
  lay_out_and_add_symbols(symtab_, layout_, argument_, object_, library, script, data_);
  release_decompressed_sections(object_);
  delete data_;
  data_ = nullptr;
  // An unchanged input of an update has no file.
  if (object_->has_input_file()) object_->input_file()->file().release();
}

}  // namespace quarry
