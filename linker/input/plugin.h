// The plug-ins of a link as the command line records them: each --plugin
// with the --plugin-opt options that follow it, held by the option set, and
// the services of the plug-in host that the rest of the link calls.
#ifndef LINKER_INPUT_PLUGIN_H
#define LINKER_INPUT_PLUGIN_H

#include <memory>
#include <string>
#include <vector>

namespace quarry {

class General_options;
class Global_symbol;
class Output_layout;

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
  // Replacement files are being added: their symbols replace the claimed
  // files' placeholders.
  bool in_replacement_phase() const;
  // A symbol became undefined; it may ask for a claimed archive member.
  void track_undefined_symbol(Global_symbol* symbol);

 private:
  const General_options* options_;
  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  int plugin_count_ = 0;
};

// Runs the plug-ins' cleanup handlers; the error path calls it on the way out.
void run_cleanup_handlers(Plugin_host* plugins);
void load_plugin_libraries(Plugin_host* plugins, Output_layout* layout);
void place_deferred_sections(Plugin_host* plugins);

}  // namespace quarry

#endif
