// Input files: an argument of the command line (or of a script, or a thin
// archive's member) becomes a path, through the library search when it asks
// for one, and is opened for reading.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/options.h"

namespace quarry {

namespace {

// Follows symbolic links and is true for a directory too. Any stat failure, such as a denied
// permission, counts as absent.
bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Adds a slash only where one is lacking: "lib" and "lib/" with "a.o" both give "lib/a.o". An
// empty directory would give "/a.o", so callers test for that first.
std::string join_directory(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// An Input_file can be built before the options are valid; it then gets default position options.
Position_options current_position_options() {
  return link_params->options_valid() ? Position_options(link_params->options()) : Position_options();
}

}  // namespace

Input_file::Input_file(const char* name)
    : own_argument_(new Input_file_spec(name, Input_file_spec::plain_file, "", false, current_position_options())) {
  // Both pointers name one spec, and the destructor frees it through own_argument_ alone.
  argument_ = own_argument_;
}

Input_file::Input_file(const Task* task, const char* name, const unsigned char* contents, off_t size)
    : Input_file(name) {
  // The contents are already in memory, so find_file never runs and the name and format it would
  // lead to are set by hand below.
  if (!file_.open(task, name, contents, size)) internal_unreachable();
  found_name_ = name;
  format_ = FORMAT_ELF;
}

// A member borrows the archive's argument, so the archive must outlive it. The object count raised
// here ensures that, as release_input_file won't delete a file whose count is above zero.
Input_file::Input_file(const Task* task, Input_file* archive, const unsigned char* contents)
    : argument_(archive->argument_),
      found_name_(archive->found_name_),
      in_sysroot_(archive->in_sysroot_),
      format_(archive->format_),
      archive_(archive) {
  archive->file().add_object();
  if (!file_.open(task, archive->filename(), contents, archive->file().filesize())) internal_unreachable();
}

Input_file::~Input_file() {
  delete own_argument_;
  if (archive_ != nullptr) {
    // The last member file lets the archive go, as its last object would.
    File_read& file = archive_->file();
    // The count must drop before it is tested: with two members left, the first destructor sees 1
    // and keeps the archive, the second sees 0 and may delete it.
    file.remove_object();
    if (file.object_count() == 0 && archive_->release_with_objects() && !file.is_locked()) delete archive_;
  }
}

// The caller must not use the pointer afterwards, since the file may be gone at once. If objects
// or a lock still hold it, it is only marked, and the destructor of its last member checks that
// mark.
void release_input_file(Input_file* input_file) {
  if (input_file == nullptr) return;
  if (input_file->file().object_count() == 0 && !input_file->file().is_locked())
    delete input_file;
  else
    input_file->set_release_with_objects();
}

bool Input_file::is_searched_for() const {
  const std::string& n = argument_->name();
  if (!n.empty() && n[0] == '/') return false;
  return argument_->search_kind() != Input_file_spec::plain_file || !argument_->extra_search_directory().empty();
}

bool Input_file::is_system_directory_file() const {
  // This flag is filled in by the search in open(), so the answer is only complete after that.
  if (in_sysroot_) return true;
  return link_params->options_valid() && link_params->options().is_under_system_search_dir(filename().c_str());
}

// On entry directory_index says where to start, and a search path hit updates it so that a later
// call can resume. A failed search reports its own error.
bool Input_file::find_file(const General_options& options, Search_path* search_path, int* directory_index,
                           const Input_file_spec* argument, bool* in_sysroot, std::string* found_name,
                           std::string* path) {
  const std::string& name = argument->name();
  if (!name.empty() && name[0] == '/') {
    *found_name = name;
    *path = name;
    return true;
  }
  const std::string& extra = argument->extra_search_directory();
  if (argument->search_kind() != Input_file_spec::plain_file) {
    std::vector<std::string> candidates;
    if (argument->search_kind() == Input_file_spec::library) {
      // The shared name goes first, so in the extra directory libfoo.so wins over libfoo.a.
      if (!options.static_link() && argument->options().Bdynamic) candidates.push_back("lib" + name + ".so");
      candidates.push_back("lib" + name + ".a");
    } else {
      candidates.push_back(name);
    }
    // A positive index resumes an earlier search, so the extra directory is not tried again.
    if (!extra.empty() && *directory_index <= 0) {
      for (const std::string& candidate : candidates) {
        std::string p = join_directory(extra, candidate);
        if (path_exists(p)) {
          *found_name = candidate;
          *path = p;
          return true;
        }
      }
    }
    // A negative index skips the library directories altogether.
    if (*directory_index >= 0) {
      std::string p = search_path->find(candidates, in_sysroot, directory_index, found_name);
      if (!p.empty()) {
        *path = p;
        return true;
      }
    }
    const char* prefix = argument->search_kind() == Input_file_spec::library ? "-l" : "";
    report_error(_("cannot find %s%s"), prefix, name.c_str());
    return false;
  }
  if (!extra.empty()) {
    // Index 0 stands for the script's own directory; the library
    // directories follow it one place up.
    if (*directory_index <= 0) {
      std::string p = join_directory(extra, name);
      if (path_exists(p)) {
        *found_name = name;
        *path = p;
        return true;
      }
    }
    // An index of 3 starts at library directory 2, and a hit in directory 4 is handed back as 5.
    int index = *directory_index > 0 ? *directory_index - 1 : 0;
    std::string p = search_path->find({name}, in_sysroot, &index, found_name);
    if (!p.empty()) {
      *path = p;
      *directory_index = index + 1;
      return true;
    }
    report_error(_("cannot find %s"), name.c_str());
    return false;
  }
  *found_name = name;
  *path = name;
  // Existence is not checked here; a missing plain file shows up when open() tries to read it.
  return true;
}

bool Input_file::open(const General_options& options, Search_path* search_path, int* directory_index,
                      const Task* task) {
  std::string path;
  // find_file has already reported the failure, so no second message is given.
  if (!find_file(options, search_path, directory_index, argument_, &in_sysroot_, &found_name_, &path)) return false;
  bool opened;
  switch (argument_->options().input_format_kind) {
    case object_format_elf:
      opened = file_.open(task, path);
      format_ = FORMAT_ELF;
      break;
    case object_format_binary:
      opened = open_binary_input(task, this, path);
      format_ = FORMAT_BINARY;
      break;
    default:
      internal_unreachable();
  }
  if (!opened) {
    report_error(_("cannot open %s: %s"), path.c_str(), strerror(errno));
    // The switch set the format before the result was known, so a failed open takes it back.
    format_ = FORMAT_NONE;
    return false;
  }
  return true;
}

}  // namespace quarry
