// The driver's search lists: ordered directory prefixes where it looks for
// its programs, start files and libraries, and header directories. Every
// prefix is translated on the way in, so that an installation moved as a
// whole still finds itself (the '@KEY' forms resolve through KEY_ROOT).
#ifndef DRIVER_CORE_PREFIXES_H
#define DRIVER_CORE_PREFIXES_H

#include <cstddef>
#include <functional>
#include <string>

namespace driver_core {

struct search_entry {
  char* prefix;  // ends with '/'
  search_entry* next;
  // 0: the prefix alone; 1: also with the machine and version
  // subdirectory; 2: also with the machine subdirectory alone.
  int machine_dir_rule;
  int priority;  // 0 for -B directories, 1 for the others
  bool uses_os_dir;
};

struct search_list {
  search_entry* entries = nullptr;
  size_t longest_prefix = 0;
};

extern search_list exec_prefixes;
extern search_list startfile_prefixes;
extern search_list include_prefixes;

// The relocatable install-path settings: fixed 4096-byte texts in a section
// of their own, so that an installer can patch them in the installed file.
inline constexpr size_t install_path_setting_size = 4096;
extern char standard_startfile_prefix_2[install_path_setting_size];
extern char standard_startfile_prefix_1[install_path_setting_size];
extern char standard_bin_prefix[install_path_setting_size];
extern char standard_libexec_prefix[install_path_setting_size];
extern char standard_exec_prefix[install_path_setting_size];
extern char md_startfile_prefix[install_path_setting_size];

// "aarch64-veltra-linux/VERSION/" and "aarch64-veltra-linux/".
extern std::string machine_suffix;
extern std::string just_machine_suffix;

void insert_prefix(search_list& list, const char* prefix, const char* key, int priority, int machine_dir_rule,
                   bool uses_os_dir);
void insert_sysrooted_prefix(search_list& list, const char* path, const char* key, int priority, int machine_dir_rule,
                             bool uses_os_dir);
void clear_prefix_list(search_list& list);

// Calls VISIT with each candidate directory (ending in '/') until it returns
// a non-null result, which is returned.
char* walk_prefix_paths(const search_list& list, bool with_multilib,
                        const std::function<char*(const std::string& directory)>& visit);
// The first accessible NAME under the list (a new string), or null.
char* locate_file(const search_list& list, const char* name, int mode, bool with_multilib);
bool path_accessible(const char* path, int mode);
bool path_is_directory(const char* path, bool linker);
// "NAME=" then the walked directories joined with ':'.
std::string join_prefix_paths(const search_list& list, const char* name, bool check_directories, bool with_multilib);

char* translate_install_path(const char* path, const char* key);
char* translate_prefix(const char* text);
void set_standard_prefix(const char* text, size_t length);

void reset_prefixes();

}  // namespace driver_core

#endif
