// Path prefixes and file search. A prefix below the standard prefix is
// rewritten as "@KEY/rest" and resolved through KEY_ROOT at once, so a tree
// copied elsewhere with its environment pointing there finds its own
// directories; "/../" is collapsed only where the directory before it is
// missing, because through a symbolic link "a/b/.." need not be "a".
#include "driver/core/prefixes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/multilib.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/xmalloc.h"

namespace driver_core {

search_list exec_prefixes;
search_list startfile_prefixes;
search_list include_prefixes;

// Patchable texts: their own section keeps them together and writable in
// the file, so an installer can find and rewrite them in place.
#define INSTALL_PATH_SETTING __attribute__((section(".orx.install-paths"), used))
INSTALL_PATH_SETTING char standard_startfile_prefix_2[install_path_setting_size] = "/usr/lib/";
INSTALL_PATH_SETTING char standard_startfile_prefix_1[install_path_setting_size] = "/lib/";
INSTALL_PATH_SETTING char standard_bin_prefix[install_path_setting_size] = "/usr/bin/";
INSTALL_PATH_SETTING char standard_libexec_prefix[install_path_setting_size] = "/usr/libexec/orx/";
INSTALL_PATH_SETTING char standard_exec_prefix[install_path_setting_size] = "/usr/lib/orx/";
INSTALL_PATH_SETTING char md_startfile_prefix[install_path_setting_size] = "/lib/";

std::string machine_suffix;
std::string just_machine_suffix;

namespace {

std::string standard_prefix = "/usr";

// The value of an '@' or '$' name: '@NAME' reads NAME_ROOT, else the
// standard prefix; '$NAME' reads NAME; "/usr" when nothing is set.
std::string prefix_variable_value(char sigil, const std::string& name) {
  if (sigil == '@') {
    if (const char* value = driver_environment.getenv((name + "_ROOT").c_str())) return value;
    return standard_prefix.empty() ? "/usr" : standard_prefix;
  }
  if (const char* value = driver_environment.getenv(name.c_str())) return value;
  return "/usr";
}

// Removes "component/../" pairs whose directory does not exist; stops at
// the first directory that does, at a "." component and at the root.
void collapse_parent_references(std::string& path) {
  size_t from = 1;
  for (;;) {
    size_t up = path.find("/../", from);
    if (up == std::string::npos || up == 0) return;
    std::string directory = path.substr(0, up);
    if (access(directory.c_str(), X_OK) == 0) return;
    size_t slash = directory.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string component = directory.substr(start);
    if (component.empty() || component == "." || component == "..") return;
    path.erase(start, up + 4 - start);
    from = start ? start - 1 : 1;
    if (from == 0) from = 1;
  }
}

}  // namespace

void set_standard_prefix(const char* text, size_t length) { standard_prefix.assign(text, length); }

char* translate_prefix(const char* text) {
  std::string path = text;
  while (!path.empty() && (path[0] == '@' || path[0] == '$')) {
    size_t end = path.find('/', 1);
    std::string name = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::string rest = end == std::string::npos ? "" : path.substr(end);
    path = prefix_variable_value(path[0], name) + rest;
  }
  collapse_parent_references(path);
  return xstrdup(path.c_str());
}

char* translate_install_path(const char* path, const char* key) {
  if (!key || !*key) return xstrdup(path);
  size_t n = standard_prefix.size();
  if (n && strncmp(path, standard_prefix.c_str(), n) == 0 && (path[n] == '/' || path[n] == '\0')) {
    std::string keyed = key[0] == '$' ? std::string(key) : std::string("@") + key;
    keyed += path + n;
    return translate_prefix(keyed.c_str());
  }
  return xstrdup(path);
}

void insert_prefix(search_list& list, const char* prefix, const char* key, int priority, int machine_dir_rule,
                   bool uses_os_dir) {
  char* text = translate_install_path(prefix, key);
  size_t length = strlen(text);
  if (length > list.longest_prefix) list.longest_prefix = length;
  search_entry** place = &list.entries;
  while (*place && (*place)->priority <= priority) place = &(*place)->next;
  auto* entry = static_cast<search_entry*>(xmalloc(sizeof(search_entry)));
  *entry = search_entry{text, *place, machine_dir_rule, priority, uses_os_dir};
  *place = entry;
}

void insert_sysrooted_prefix(search_list& list, const char* path, const char* key, int priority, int machine_dir_rule,
                             bool uses_os_dir) {
  if (path[0] != '/') fatal_error(0, "system path %qs is not absolute", path);
  if (!driver.target_system_root) {
    insert_prefix(list, path, key, priority, machine_dir_rule, uses_os_dir);
    return;
  }
  std::string root = driver.target_system_root;
  if (!root.empty() && root.back() == '/') root.pop_back();
  if (driver.sysroot_suffix) root += driver.sysroot_suffix;
  root += path;
  insert_prefix(list, root.c_str(), "ORX", priority, machine_dir_rule, uses_os_dir);
}

void clear_prefix_list(search_list& list) {
  for (search_entry* e = list.entries; e;) {
    search_entry* next = e->next;
    free(e->prefix);
    free(e);
    e = next;
  }
  list = search_list{};
}

char* walk_prefix_paths(const search_list& list, bool with_multilib,
                        const std::function<char*(const std::string& directory)>& visit) {
  auto usable = [](const char* directory) { return directory && strcmp(directory, ".") != 0; };
  std::string dir = with_multilib && usable(multilib_dir) ? std::string(multilib_dir) + "/" : "";
  std::string os_dir = with_multilib && usable(multilib_os_dir) ? std::string(multilib_os_dir) + "/" : "";
  std::string multiarch = with_multilib && multiarch_dir ? std::string(multiarch_dir) + "/" : "";
  bool skip_machine_forms = false, skip_plain_form = false;
  for (;;) {
    for (const search_entry* e = list.entries; e; e = e->next) {
      const std::string prefix = e->prefix;
      // An entry of system directories takes the OS directory of the
      // multilib; the others its own directory.
      const std::string& own_dir = e->uses_os_dir ? os_dir : dir;
      if (!skip_machine_forms) {
        if (char* found = visit(prefix + machine_suffix + own_dir)) return found;
        if (e->machine_dir_rule == 2)
          if (char* found = visit(prefix + just_machine_suffix + own_dir)) return found;
        if (e->machine_dir_rule == 0 && !multiarch.empty())
          if (char* found = visit(prefix + multiarch)) return found;
      }
      if (e->machine_dir_rule == 0 && !skip_plain_form)
        if (char* found = visit(prefix + own_dir)) return found;
    }
    if (dir.empty() && os_dir.empty()) return nullptr;
    // Again with plain suffixes, leaving out the forms the directories in
    // use did not change: those were tried already.
    skip_machine_forms = dir.empty();
    skip_plain_form = os_dir.empty();
    dir.clear();
    os_dir.clear();
    multiarch.clear();
  }
}

bool path_accessible(const char* path, int mode) {
  if (mode == X_OK) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  return access(path, mode) == 0;
}

bool path_is_directory(const char* path, bool linker) {
  std::string probe = path;
  if (probe.empty() || probe.back() != '/') probe += '/';
  if (linker && (probe == "/lib/" || probe == "/usr/lib/")) return false;
  probe += '.';
  struct stat st;
  return stat(probe.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char* locate_file(const search_list& list, const char* name, int mode, bool with_multilib) {
  if (name[0] == '/') return path_accessible(name, mode) ? xstrdup(name) : nullptr;
  return walk_prefix_paths(list, with_multilib, [&](const std::string& directory) -> char* {
    std::string candidate = directory + name;
    return path_accessible(candidate.c_str(), mode) ? xstrdup(candidate.c_str()) : nullptr;
  });
}

std::string join_prefix_paths(const search_list& list, const char* name, bool check_directories, bool with_multilib) {
  std::string joined = std::string(name) + "=";
  bool first = true;
  walk_prefix_paths(list, with_multilib, [&](const std::string& directory) -> char* {
    if (check_directories && !path_is_directory(directory.c_str(), false)) return nullptr;
    if (!first) joined += ':';
    joined += directory;
    first = false;
    return nullptr;
  });
  return joined;
}

void reset_prefixes() {
  clear_prefix_list(exec_prefixes);
  clear_prefix_list(startfile_prefixes);
  clear_prefix_list(include_prefixes);
  standard_prefix = "/usr";
  machine_suffix.clear();
  just_machine_suffix.clear();
}

}  // namespace driver_core
