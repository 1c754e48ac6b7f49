// Temporary files and the environment. The fatal-signal handler walks the
// two delete lists while the main flow may be adding to them, so a list
// only ever grows by prepending an entry that is complete before it is
// linked in: a walk that starts at any moment sees a whole list.
#include "driver/core/temp-env.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/core/switches.h"
#include "utility/check.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

namespace driver_core {

env_manager driver_environment;

namespace {

struct temp_file_entry {
  char* name;
  temp_file_entry* next;
};

temp_file_entry* volatile always_delete_list = nullptr;
temp_file_entry* volatile failure_delete_list = nullptr;

void add_to_list(temp_file_entry* volatile& list, const char* name) {
  for (temp_file_entry* e = list; e; e = e->next)
    if (filename_cmp(e->name, name) == 0) return;
  auto* entry = static_cast<temp_file_entry*>(xmalloc(sizeof(temp_file_entry)));
  entry->name = xstrdup(name);
  entry->next = list;
  list = entry;
}

void free_list(temp_file_entry* volatile& list) {
  temp_file_entry* e = list;
  list = nullptr;
  while (e) {
    temp_file_entry* next = e->next;
    free(e->name);
    free(e);
    e = next;
  }
}

// Only what a signal handler may call.
void unlink_quietly(const char* name) { unlink_if_regular(name); }

}  // namespace

void register_temp_file(const char* name, bool always, bool on_failure) {
  if (always) add_to_list(always_delete_list, name);
  if (on_failure) add_to_list(failure_delete_list, name);
}

// The name itself, never a file a symbolic link leads to: a -o naming a
// link, a device or a FIFO leaves it as it was.
void unlink_regular_file(const char* name) {
  if (unlink_if_regular(name) < 0 && driver.verbose_mode) diag_error("%s: %m", name);
}

void remove_temp_files() {
  for (temp_file_entry* e = always_delete_list; e; e = e->next) unlink_regular_file(e->name);
  free_list(always_delete_list);
}

void delete_failure_queue() {
  for (temp_file_entry* e = failure_delete_list; e; e = e->next) unlink_regular_file(e->name);
}

void clear_failure_queue() { free_list(failure_delete_list); }

void cleanup_on_signal(int signal) {
  ::signal(signal, SIG_DFL);
  for (temp_file_entry* e = failure_delete_list; e; e = e->next) unlink_quietly(e->name);
  for (temp_file_entry* e = always_delete_list; e; e = e->next) unlink_quietly(e->name);
  kill(getpid(), signal);
}

std::vector<std::string> temp_file_names(bool failure_list) {
  std::vector<std::string> names;
  for (temp_file_entry* e = failure_list ? failure_delete_list : always_delete_list; e; e = e->next)
    names.emplace_back(e->name);
  return names;
}

const char* env_manager::getenv(const char* name) {
  const char* value = ::getenv(name);
  if (tracing_on) fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, value ? value : "NULL");
  return value;
}

void env_manager::xput(const char* text) {
  if (tracing_on) fprintf(stderr, "env_manager::xput (%s)\n", text);
  if (driver.verbose_mode) fprintf(stderr, "%s\n", text);
  if (saving_on) {
    const char* equals = strchr(text, '=');
    internal_assert(equals);
    std::string name(text, equals - text);
    const char* old = ::getenv(name.c_str());
    if (tracing_on) fprintf(stderr, "saving old value: %s\n", old ? old : "NULL");
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  // putenv keeps the pointer: the copy lives until the variable changes.
  char* copy = xstrdup(text);
  putenv(copy);
  std::string name(text, strcspn(text, "="));
  forget_text(name);
  texts_.emplace_back(name, copy);
}

void env_manager::forget_text(const std::string& name) {
  for (auto it = texts_.begin(); it != texts_.end(); ++it)
    if (it->first == name) {
      free(it->second);
      texts_.erase(it);
      return;
    }
}

void env_manager::restore() {
  internal_assert(saving_on);
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (tracing_on)
      printf("restoring saved key: %s value: %s\n", it->first.c_str(), it->second ? it->second->c_str() : "NULL");
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
    forget_text(it->first);
  }
  saved_.clear();
}

}  // namespace driver_core
