// The process-wide cache through which every input and output file is opened
// and released: descriptors of files no longer in use stay open for reuse and
// are closed when the process nears its descriptor limit.
#ifndef LINKER_BASE_DESCRIPTORS_H
#define LINKER_BASE_DESCRIPTORS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/base/threads.h"

namespace quarry {

class Descriptor_cache {
 public:
  Descriptor_cache();
  ~Descriptor_cache();
  Descriptor_cache(const Descriptor_cache&) = delete;
  Descriptor_cache& operator=(const Descriptor_cache&) = delete;

  // DESCRIPTOR -1 asks for a fresh open; a descriptor this caller held before
  // asks to reuse it. Returns -1 with errno set on failure.
  int open(int descriptor, const char* path, int flags, mode_t mode);
  // A failed close of a descriptor released permanently is a warning, or,
  // with CLOSE_ERROR, its errno there for the caller to report.
  void release(int descriptor, bool permanently, int* close_error = nullptr);
  void close_all();

  // Grows the process's descriptor table so that COUNT descriptors (at most
  // the cache's limit and the process's quota) fit without growing it
  // again. Called before the worker threads start: the kernel grows the
  // table of a threaded process only after every processor has passed a
  // quiescent point, a wait that every open past the old size shares.
  void make_room(int count);

  // Whether this run opened PATH with an access mode other than read-only:
  // only such an output may be removed when the link fails.
  bool was_opened_for_writing(const char* path);
  // PATH now names a file this run wrote under another name (an output
  // renamed into place).
  void note_written_path(const char* path);

  // Read by tests: how many descriptors the cache holds open, and its limit.
  int32_t open_count() const { return open_count_; }
  int32_t limit() const { return limit_; }

 private:
  struct Entry {
    // A copy: a descriptor kept open for reuse outlives the file object
    // whose name it was opened under.
    std::string name;
    bool named = false;
    int32_t next = -1;
    bool in_use = false;
    bool for_writing = false;
    bool on_stack = false;
  };

  // The lock once it exists; reading the pointer through the guard orders
  // the read after the lock's creation on another thread.
  Lock_wrapper* current_lock() const { return initialize_lock_.was_run() ? lock_ : nullptr; }
  bool close_some_descriptor();
  void close_entry(int descriptor, int* close_error = nullptr);
  void unlink_from_stack(int descriptor);

  Lock_wrapper* lock_ = nullptr;
  Initialize_lock initialize_lock_;
  std::vector<Entry> entries_;
  int32_t stack_top_ = -1;
  int32_t open_count_ = 0;
  int32_t limit_ = 8176;
  // Paths opened for writing: outputs are few, so a list suffices. It has a
  // lock of its own, held around nothing else, because the exit path reads
  // it, and an internal error may end the link while the cache's lock is
  // held.
  Lock_wrapper written_paths_lock_{Lock_kind::mutex};
  std::vector<std::string> written_paths_;
};

extern Descriptor_cache descriptor_cache;

}  // namespace quarry

#endif
