// The directory cache: each library directory is listed once, by a task of
// its own running beside the rest of the start-up, so that every -l search
// afterwards is a hash lookup per directory instead of a system call per
// directory and candidate name.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/threads.h"
#include "linker/input/object.h"

namespace quarry {

namespace {

struct Directory_listing {
  std::string name;
  std::unordered_set<std::string> entries;
};

// Keyed by the identity of the directory's entry in the list, not by its
// text: a directory named twice is listed, and searched, twice.
struct Directory_listing_table {
  Lock_wrapper lock;
  std::unordered_map<const std::string*, std::unique_ptr<Directory_listing>> listings;
};

Directory_listing_table* listing_table = nullptr;

class Dir_cache_task : public Task {
 public:
  Dir_cache_task(const std::string* directory, Task_token* token) : directory_(directory), token_(token) {}
  QUARRY_DECLARE_TASK_BODY;

 private:
  const std::string* directory_;
  Task_token* token_;
};

Task_token* Dir_cache_task::blocking_token() { return nullptr; }

// Holding the search path's blocker releases one of its counts at the end.
void Dir_cache_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, token_); }

std::string Dir_cache_task::task_name() const { return "Dir_cache_task " + *directory_; }

void Dir_cache_task::run(Task_scheduler*) {
  {
    Hold_lock hold(listing_table->lock);
    if (listing_table->listings.count(directory_) != 0) return;
  }
  auto listing = std::make_unique<Directory_listing>();
  listing->name = *directory_;
  DIR* dir = opendir(directory_->c_str());
  if (dir == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR)
      report_error(_("%s: can not read directory: %s"), directory_->c_str(), strerror(errno));
  } else {
    while (struct dirent* entry = readdir(dir)) listing->entries.insert(entry->d_name);
    if (closedir(dir) != 0) report_warning(_("%s: closedir failed: %s"), directory_->c_str(), strerror(errno));
  }
  Hold_lock hold(listing_table->lock);
  if (!listing_table->listings.emplace(directory_, std::move(listing)).second) internal_unreachable();
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Search_path::Search_path() {}

void Search_path::initialize(Task_scheduler* workqueue, const Dir_list* directories) {
  if (listing_table != nullptr) internal_unreachable();
  listing_table = new Directory_listing_table();
  directories_ = directories;
  workqueue_ = workqueue;
}

void Search_path::list_directories() {
  if (listed_) return;
  listed_ = true;
  if (!token_.is_blocker()) internal_unreachable();
  // Other tasks may run by now: the token changes under the queue's lock,
  // and every count is in before the first listing can release one.
  for (size_t i = 0; i < directories_->size(); ++i) workqueue_->add_token_blocker(&token_);
  for (const Search_dir_entry& dir : *directories_) workqueue_->enqueue_task(new Dir_cache_task(&dir.name(), &token_));
}

std::string Search_path::find(const std::vector<std::string>& names, bool* in_sysroot, int* directory_index,
                              std::string* found_name) const {
  if (!token_.is_blocker()) internal_unreachable();
  if (!listed_ || token_.is_blocked() || *directory_index < 0 || directories_ == nullptr) internal_unreachable();
  bool debugging = link_params->is_debugging(DEBUG_FILES);
  for (size_t i = static_cast<size_t>(*directory_index); i < directories_->size(); ++i) {
    const Search_dir_entry& dir = (*directories_)[i];
    const Directory_listing* listing;
    {
      Hold_lock hold(listing_table->lock);
      auto it = listing_table->listings.find(&dir.name());
      if (it == listing_table->listings.end()) internal_unreachable();
      listing = it->second.get();
    }
    for (const std::string& name : names) {
      if (listing->entries.count(name) != 0) {
        *in_sysroot = dir.is_in_sysroot();
        *directory_index = static_cast<int>(i);
        *found_name = name;
        return dir.name() + "/" + name;
      }
      if (debugging)
        link_params->errors()->emit_debug("Attempt to open %s/%s failed", dir.name().c_str(), name.c_str());
    }
  }
  *directory_index = -2;
  return std::string();
}

std::string locate_in_directory_list(const char* name, const Dir_list& directories,
                                     const std::string& extra_directory) {
  if (!extra_directory.empty()) {
    std::string path = extra_directory + "/" + name;
    if (path_exists(path)) return path;
  }
  for (const Search_dir_entry& dir : directories) {
    std::string path = dir.name() + "/" + name;
    if (path_exists(path)) return path;
  }
  return name;
}

}  // namespace quarry
