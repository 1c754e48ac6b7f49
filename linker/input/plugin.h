// The link-time plug-ins of a link: each --plugin with the --plugin-opt
// options that follow it, and the host that loads them, offers them the
// inputs, serves their callbacks and reads the files they add once all
// symbols are known. The protocol's records and numbers are in
// plugin-api.h; the host's working in plugin.cc.
#ifndef LINKER_INPUT_PLUGIN_H
#define LINKER_INPUT_PLUGIN_H

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/threads.h"
#include "linker/input/plugin-api.h"
#include "linker/options/input-arguments.h"

namespace quarry {

class Archive;
class General_options;
class Global_symbol;
class Global_symbol_table;
class Input_file;
class Map_file_writer;
class Object;
class Object_registry;
class Output_layout;
class Pluginobj;
class Relobj;
class Search_path;
class Task;
class Task_scheduler;
class Task_token;
using Group_archive_list = std::vector<Archive*>;

// One plug-in named by --plugin, with the --plugin-opt options that follow it.
class Plugin_library {
 public:
  explicit Plugin_library(const char* path) : path_(path) {}
  ~Plugin_library();
  Plugin_library(const Plugin_library&) = delete;
  Plugin_library& operator=(const Plugin_library&) = delete;

  const std::string& path() const { return path_; }
  const std::vector<std::string>& options() const { return options_; }
  void add_option(const char* option) { options_.emplace_back(option); }

  // Opens the library and calls its "onload" with the transfer vector;
  // reports and leaves the plug-in inert when either fails.
  void load();

 private:
  friend class Plugin_host;

  void* handle_ = nullptr;
  std::string path_;
  std::vector<std::string> options_;
  plugin_api::Claim_file_hook claim_file_hook_ = nullptr;
  plugin_api::All_symbols_read_hook all_symbols_read_hook_ = nullptr;
  plugin_api::Cleanup_hook cleanup_hook_ = nullptr;
  bool cleanup_done_ = false;
};

// The plug-ins of a link, in --plugin order; owned by the option set.
class Plugin_host {
 public:
  explicit Plugin_host(const General_options* options);
  ~Plugin_host();
  Plugin_host(const Plugin_host&) = delete;
  Plugin_host& operator=(const Plugin_host&) = delete;

  const General_options* options() const { return options_; }
  void add_plugin(std::unique_ptr<Plugin_library> plugin) {
    plugins_.push_back(std::move(plugin));
    ++plugin_count_;
  }
  Plugin_library* last_plugin() const { return plugins_.empty() ? nullptr : plugins_.back().get(); }
  const std::vector<std::unique_ptr<Plugin_library>>& plugins() const { return plugins_; }
  int plugin_count() const { return plugin_count_; }

  // --- The link's side.
  void load_plugin_libraries(Output_layout* layout);
  // Offers the OFFSET, FILESIZE range of INPUT_FILE (ELF_OBJECT, when one
  // was made for it, or null) to the plug-ins in order: the object of the
  // plug-in that claims it, or null.
  Pluginobj* claim_file(Input_file* input_file, off_t offset, off_t filesize, Object* elf_object);
  // All command-line inputs are in: runs the plug-ins' all-symbols-read
  // hooks. *THIS_BLOCKER is what the rest of the hook's chain must wait
  // for on return: null when the plug-ins added no input.
  void all_symbols_read(Task_scheduler* workqueue, const Task* task, Object_registry* registry,
                        Global_symbol_table* symtab, Search_path* search_path, Map_file_writer* map_file,
                        Task_token* added_inputs_gate, Task_token** this_blocker);
  // Replacement files are being added: their symbols replace the claimed
  // files' placeholders.
  bool in_replacement_phase() const { return in_replacement_phase_; }
  // A symbol became undefined; it may ask for a saved archive's member.
  void track_undefined_symbol(Global_symbol* symbol);
  // Whether the host keeps archives and groups for the rescan; when it
  // does, save_archive and save_input_group take them over.
  bool keeps_libraries() const { return claimed_in_order_ && !in_replacement_phase_; }
  void save_archive(Archive* archive);
  void save_input_group(Group_archive_list* group);
  // Pulls members of the saved archives in for the symbols that the added
  // inputs left undefined, under TASK.
  void rescan(const Task* task);
  // Objects read while claims may still come lay their allocated sections
  // out only after the replacement files.
  bool should_defer_layout() const { return claimed_in_order_ && !in_replacement_phase_; }
  // A claimed file's symbols went in. Claims come on the reading threads in
  // any order, so what follows a claim is decided by this, in the order of
  // the command line, and the output does not depend on the threads.
  void note_claimed_file_added() { claimed_in_order_ = true; }
  void add_deferred_layout_object(Relobj* object);
  void place_deferred_sections();
  void run_cleanup_handlers();
  bool any_input_added() const { return any_input_added_; }

  // --- The callbacks' side (plugin.cc).
  // Whether a plug-in's onload is running, the only time hooks register.
  bool loading_plugin() const { return current_ != nullptr; }
  plugin_api::Status register_hook(int which, void* hook);
  plugin_api::Status add_symbols(void* handle, int count, const plugin_api::Symbol* symbols);
  plugin_api::Status get_input_file(const void* handle, plugin_api::Input_file* file);
  plugin_api::Status release_input_file(const void* handle);
  plugin_api::Status get_view(const void* handle, const void** view);
  plugin_api::Status get_symbols(const void* handle, int count, plugin_api::Symbol* symbols, int version);
  plugin_api::Status add_input(const char* name, bool is_library);
  plugin_api::Status set_extra_library_path(const char* path);
  // The ELF object behind a section callback's handle, or null.
  Relobj* get_relobj(const void* handle) const;
  bool in_claim_hook() const { return in_claim_hook_; }
  Output_layout* layout() const { return layout_; }

 private:
  Pluginobj* make_sized_plugin_object(size_t handle);
  Pluginobj* plugin_object(const void* handle) const;

  struct Rescan_entry {
    Archive* archive;           // set for an archive
    Group_archive_list* group;  // set for an input group
  };

  const General_options* options_;
  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  int plugin_count_ = 0;
  // The plug-in being loaded or whose hook runs: its register calls land there.
  Plugin_library* current_ = nullptr;
  // Indexed by handle: the ELF objects of files offered to the plug-ins
  // (owned by the object registry) and the plug-in objects made for claimed
  // files (owned here).
  std::vector<Object*> objects_;
  std::vector<Relobj*> deferred_layout_objects_;
  // The claim in progress.
  Input_file* claim_input_file_ = nullptr;
  plugin_api::Input_file claim_record_{};
  std::vector<Rescan_entry> rescan_list_;
  std::vector<Global_symbol*> undefined_symbols_;
  // Read by the ordered tasks while claims may still come on other threads.
  bool claimed_in_order_ = false;
  std::atomic<bool> in_replacement_phase_ = false;
  bool any_input_added_ = false;
  bool in_claim_hook_ = false;
  // The all-symbols-read pass's context.
  Task_scheduler* workqueue_ = nullptr;
  const Task* hook_task_ = nullptr;
  Object_registry* registry_ = nullptr;
  Global_symbol_table* symtab_ = nullptr;
  Output_layout* layout_ = nullptr;
  Search_path* search_path_ = nullptr;
  Map_file_writer* map_file_ = nullptr;
  Task_token* added_inputs_blocker_ = nullptr;
  std::string extra_library_path_;
  // The arguments of the inputs the plug-ins added; a deque, so that the
  // read tasks' pointers stay valid as more come.
  std::deque<Input_list_entry> added_arguments_;
  // Claims come from the threads that read inputs, one at a time. Made with
  // the host, so that no claim can come before it exists; the host is made
  // while the options are parsed, so the lock is a real mutex.
  Lock_wrapper claim_lock_{Lock_kind::mutex};
};

void load_plugin_libraries(Plugin_host* plugins, Output_layout* layout);
// Runs the plug-ins' cleanup handlers; the exit path calls it on the way out.
void run_cleanup_handlers(Plugin_host* plugins);
void place_deferred_sections(Plugin_host* plugins);

}  // namespace quarry

#endif
