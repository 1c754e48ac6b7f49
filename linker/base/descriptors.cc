// The descriptor cache: reuse by number, a free stack of released read
// descriptors closed most recent first, and the limit that keeps the process
// below its descriptor quota.
#include "linker/base/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"

namespace quarry {

Descriptor_cache descriptor_cache;

namespace {

bool debugging_files() { return link_params->is_debugging(DEBUG_FILES); }

void debug_line(const char* format, int descriptor, const char* name) {
  if (debugging_files() && link_params->errors_valid())
    link_params->errors()->emit_debug(format, descriptor, name ? name : "");
}

}  // namespace

// The cache outlives every link of the process: its lock is of process
// scope, not of the kind the first link's --threads chose.
Descriptor_cache::Descriptor_cache() : initialize_lock_(&lock_, Lock_kind::mutex) { entries_.reserve(128); }

// Runs at exit: frees the table and closes nothing.
Descriptor_cache::~Descriptor_cache() { delete lock_; }

int Descriptor_cache::open(int descriptor, const char* path, int flags, mode_t mode) {
  bool have_lock = initialize_lock_.initialize_if_ready();
  internal_assert(descriptor < 0 || have_lock);
  // A small limit makes the closing logic run early enough to be seen.
  if (debugging_files()) limit_ = 8;

  if (descriptor >= 0) {
    Hold_lock hold(*lock_);
    internal_assert(static_cast<size_t>(descriptor) < entries_.size());
    Entry& e = entries_[descriptor];
    if (path == nullptr ? !e.named : e.named && e.name == path) {
      internal_assert(!e.in_use);
      e.in_use = true;
      if (stack_top_ == descriptor) {
        stack_top_ = e.next;
        e.on_stack = false;
        e.next = -1;
      }
      debug_line("Reused existing descriptor %d for \"%s\"", descriptor, path);
      return descriptor;
    }
  }

  while (true) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0) {
      Hold_optional_lock hold(current_lock());
      if (static_cast<size_t>(fd) >= entries_.size()) entries_.resize(fd + 64);
      Entry& e = entries_[fd];
      if (e.on_stack) unlink_from_stack(fd);
      e.named = path != nullptr;
      e.name = path != nullptr ? path : "";
      e.for_writing = (flags & O_ACCMODE) != 0;
      e.in_use = true;
      e.on_stack = false;
      e.next = -1;
      if (e.for_writing) note_written_path(path);
      ++open_count_;
      if (open_count_ >= limit_) close_some_descriptor();
      debug_line("Opened new descriptor %d for \"%s\"", fd, path);
      return fd;
    }
    if (errno == ENFILE || errno == EMFILE) {
      bool closed;
      {
        Hold_optional_lock hold(current_lock());
        limit_ = open_count_ - 16 < 8 ? 8 : open_count_ - 16;
        closed = close_some_descriptor();
      }
      // Outside the lock: the exit path asks the cache about the output.
      if (!closed) report_fatal(_("out of file descriptors and couldn't close any"));
      continue;
    }
    if (errno == EINTR) continue;
    if (descriptor >= 0 && errno == ENOENT) {
      Hold_optional_lock hold(current_lock());
      report_error(_("file %s was removed during the link"), path);
      errno = ENOENT;
    }
    int saved = errno;
    debug_line("Opened new descriptor %d for \"%s\"", -1, path);
    errno = saved;
    return -1;
  }
}

void Descriptor_cache::make_room(int count) {
  if (count > limit_) count = limit_;
  struct rlimit quota;
  if (getrlimit(RLIMIT_NOFILE, &quota) == 0 && quota.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(count) >= quota.rlim_cur)
    count = static_cast<int>(quota.rlim_cur) - 1;
  if (count <= 0) return;
  // A duplicate at COUNT makes the table cover it; the duplicate itself is
  // closed at once. Any open descriptor serves as the one duplicated.
  for (int from = 0; from < 3; ++from) {
    const int at = fcntl(from, F_DUPFD_CLOEXEC, count);
    if (at >= 0) {
      ::close(at);
      return;
    }
    if (errno != EBADF) return;
  }
  const int probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (probe < 0) return;
  const int at = fcntl(probe, F_DUPFD_CLOEXEC, count);
  if (at >= 0) ::close(at);
  ::close(probe);
}

void Descriptor_cache::close_entry(int descriptor, int* close_error) {
  Entry& e = entries_[descriptor];
  if (::close(descriptor) < 0) {
    if (close_error != nullptr)
      *close_error = errno;
    else
      report_warning(_("while closing %s: %s"), e.name.c_str(), strerror(errno));
  }
  --open_count_;
}

void Descriptor_cache::release(int descriptor, bool permanently, int* close_error) {
  Hold_optional_lock hold(current_lock());
  internal_assert(descriptor >= 0 && static_cast<size_t>(descriptor) < entries_.size());
  Entry& e = entries_[descriptor];
  if (permanently || (open_count_ > limit_ && !e.for_writing)) {
    close_entry(descriptor, close_error);
    debug_line("Released descriptor %d for \"%s\"", descriptor, e.name.c_str());
    e.name.clear();
    e.named = false;
    e.in_use = false;
    // A descriptor reused from deep in the free stack is still linked there;
    // once closed its number can be handed out again by the system, and a
    // stale link would then tie the new file into the stack twice.
    if (e.on_stack) unlink_from_stack(descriptor);
    return;
  }
  e.in_use = false;
  if (!e.for_writing && !e.on_stack) {
    e.next = stack_top_;
    stack_top_ = descriptor;
    e.on_stack = true;
  }
  debug_line("Released descriptor %d for \"%s\"", descriptor, e.name.c_str());
}

void Descriptor_cache::unlink_from_stack(int descriptor) {
  int32_t previous = -1;
  for (int32_t i = stack_top_; i >= 0; previous = i, i = entries_[i].next) {
    internal_assert(static_cast<size_t>(i) < entries_.size());
    if (i != descriptor) continue;
    if (previous < 0)
      stack_top_ = entries_[i].next;
    else
      entries_[previous].next = entries_[i].next;
    break;
  }
  entries_[descriptor].on_stack = false;
  entries_[descriptor].next = -1;
}

bool Descriptor_cache::close_some_descriptor() {
  int32_t previous = -1;
  int32_t i = stack_top_;
  while (i >= 0) {
    internal_assert(static_cast<size_t>(i) < entries_.size());
    Entry& e = entries_[i];
    int32_t next = e.next;
    if (!e.in_use && !e.for_writing && e.named) {
      close_entry(i);
      debug_line("Closed descriptor %d for \"%s\"", i, e.name.c_str());
      e.name.clear();
      e.named = false;
      if (previous < 0)
        stack_top_ = next;
      else
        entries_[previous].next = next;
      e.on_stack = false;
      e.next = -1;
      return true;
    }
    previous = i;
    i = next;
  }
  return false;
}

void Descriptor_cache::close_all() {
  Hold_optional_lock hold(current_lock());
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.named || e.in_use || e.for_writing) continue;
    close_entry(i);
    debug_line("Closed descriptor %d for \"%s\" (close_all)", static_cast<int>(i), e.name.c_str());
    e.on_stack = false;
    e.next = -1;
    e.name.clear();
    e.named = false;
  }
  // Entries left on the stack (in use, or closed permanently) are unlinked too.
  for (Entry& e : entries_) {
    e.on_stack = false;
    e.next = -1;
  }
  stack_top_ = -1;
}

void Descriptor_cache::note_written_path(const char* path) {
  Hold_lock hold(written_paths_lock_);
  bool known = false;
  for (const std::string& p : written_paths_) known = known || p == path;
  if (!known) written_paths_.push_back(path);
}

bool Descriptor_cache::was_opened_for_writing(const char* path) {
  Hold_lock hold(written_paths_lock_);
  bool found = false;
  for (const std::string& p : written_paths_) found = found || p == path;
  return found;
}

}  // namespace quarry
