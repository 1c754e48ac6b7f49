// Temporary files and the environment. Files the run makes are registered
// on two lists (deleted at exit, or only when a compilation fails) and
// removed at exit, on failure and on a fatal signal; every change the driver
// makes to the environment goes through env_manager.
#ifndef DRIVER_CORE_TEMP_ENV_H
#define DRIVER_CORE_TEMP_ENV_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driver_core {

void register_temp_file(const char* name, bool always, bool on_failure);
void remove_temp_files();
void delete_failure_queue();
void clear_failure_queue();
void unlink_regular_file(const char* name);
void cleanup_on_signal(int signal);
// The names on each list, newest first (for the tests and -v).
std::vector<std::string> temp_file_names(bool failure_list);

class env_manager {
 public:
  const char* getenv(const char* name);
  // TEXT is "NAME=VALUE"; the environment keeps a copy of it.
  void xput(const char* text);
  void restore();

  bool saving_on = false;
  bool tracing_on = false;

 private:
  // The environment points into the texts put into it; one is freed once
  // a later change of its variable no longer does.
  void forget_text(const std::string& name);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::pair<std::string, char*>> texts_;
};

extern env_manager driver_environment;

}  // namespace driver_core

#endif
