// What the command line needs of the linker-script and plug-in subsystems:
// the script state that -T, --version-script, --defsym and --dynamic-list
// fill, and the plug-in host that --plugin and --plugin-opt fill. Only the
// operations the option handlers call are here; the subsystems that read
// scripts and load plug-ins give them their full bodies.
#ifndef LINKER_BASE_OPTION_SERVICES_H
#define LINKER_BASE_OPTION_SERVICES_H

#include <memory>
#include <string>
#include <vector>

namespace quarry {

class General_options;
class Parsed_command_line;

// The parsed version script of a link (or of a dynamic list).
class Version_script_data {
 public:
  // Builds the match tables; a second call does nothing.
  void finalize() { finalized_ = true; }
  bool is_finalized() const { return finalized_; }

 private:
  bool finalized_ = false;
};

// The linker-script state of one command line, or of the dynamic list.
class Script_state {
 public:
  Script_state();
  ~Script_state();
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;

  Version_script_data* version_script_info() { return &version_script_info_; }
  // SYMBOL=EXPRESSION texts of --defsym, in command-line order, until the
  // script subsystem parses them into assignments.
  const std::vector<std::string>& symbol_definitions() const { return symbol_definitions_; }
  void add_symbol_definition(const char* text) { symbol_definitions_.emplace_back(text); }

 private:
  Version_script_data version_script_info_;
  std::vector<std::string> symbol_definitions_;
};

// --defsym: records the assignment on the command line's script state.
bool define_symbol(Script_state* script_state, const char* definition);
// -T, --version-script and --dynamic-list; false when the file could not be
// read or parsed.
bool load_linker_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_version_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_dynamic_list_file(const char* file_name, Parsed_command_line* command_line,
                            Script_state* dynamic_list);
void finalize_version_script(Version_script_data* data);

// One plug-in named by --plugin, with the --plugin-opt options that follow it.
class Plugin_library {
 public:
  explicit Plugin_library(const char* path) : path_(path) {}
  const std::string& path() const { return path_; }
  const std::vector<std::string>& options() const { return options_; }
  void add_option(const char* option) { options_.emplace_back(option); }

 private:
  std::string path_;
  std::vector<std::string> options_;
};

// The plug-ins of a link, in --plugin order; owned by the option set.
class Plugin_host {
 public:
  explicit Plugin_host(const General_options* options) : options_(options) {}
  const General_options* options() const { return options_; }
  void add_plugin(std::unique_ptr<Plugin_library> plugin) {
    plugins_.push_back(std::move(plugin));
    ++plugin_count_;
  }
  Plugin_library* last_plugin() const {
    return plugins_.empty() ? nullptr : plugins_.back().get();
  }
  const std::vector<std::unique_ptr<Plugin_library>>& plugins() const { return plugins_; }
  int plugin_count() const { return plugin_count_; }

 private:
  const General_options* options_;
  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  int plugin_count_ = 0;
};

}  // namespace quarry

#endif
