// The output file image: a shared mapping of the file sized once at open
// (space reserved up front, so a full disk fails here and not as a signal
// in the middle of a write), or an anonymous image written out on close.
#include "linker/output/output-file.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "linker/base/descriptors.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "utility/align.h"
#include "utility/output-file.h"

namespace quarry {

namespace {

bool is_standard_stream(int descriptor) { return descriptor == 1 || descriptor == 2; }

// A write that makes no progress is retried a bounded number of times.
constexpr int zero_write_retries = 3;

// Writes LENGTH bytes at OFFSET of the file; returns 0 or the error number.
int write_bytes(int descriptor, const unsigned char* bytes, int64_t length, int64_t offset) {
  int stalls = 0;
  while (length > 0) {
    const ssize_t written = pwrite(descriptor, bytes, static_cast<size_t>(length), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) {
      if (++stalls < zero_write_retries) continue;
      return ENOSPC;
    }
    bytes += written;
    length -= written;
    offset += written;
  }
  return 0;
}

// Writes zeros over the file's bytes [FROM, TO), once their space is
// reserved. Space reserved that way is unwritten, and the kernel readies each
// such page on the shared mapping's first write fault one at a time under
// the file's lock, so the writing threads queue behind one another; after
// one pass of written zeros, in pieces large enough for the file system to
// keep the pages in large blocks, those writes find their pages present.
// The pieces end on multiples of their size, wherever the pass starts (the
// layout raises its length to any offset): the page cache keeps each piece
// as one block only when it lies on such a boundary, and the writes
// through the mapping and its unmapping cost less on whole blocks.
// The pass stops at zero_pass_limit bytes, so that an image that is mostly
// holes (huge alignments) does not cost a write of all of it; pages past
// that are readied as they are written. A raised STOP ends it early.
// Returns 0 or the error number.
constexpr int64_t zero_pass_limit = int64_t{2} << 30;

int write_zeros(int descriptor, int64_t from, int64_t to, const std::atomic<bool>* stop = nullptr) {
  static const unsigned char zeros[256 * 1024] = {};
  constexpr int64_t whole = sizeof zeros;
  to = std::min(to, from + zero_pass_limit);
  while (from < to) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return ECANCELED;
    const int64_t piece = std::min(to, (from / whole + 1) * whole) - from;
    if (const int error = write_bytes(descriptor, zeros, piece, from)) return error;
    from += piece;
  }
  return 0;
}

// Whether the file system of DESCRIPTOR has room for LENGTH more bytes, as
// far as it tells: an image is given all of its space before it is
// written, and one that cannot fit (a script's gap of a terabyte) is refused
// before a byte of it is allocated or written.
bool has_room_for(int descriptor, int64_t length) {
  struct statvfs fs;
  if (fstatvfs(descriptor, &fs) != 0 || fs.f_frsize == 0) return true;
  const uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return static_cast<uint64_t>(length) / fs.f_frsize <= blocks;
}

// Whether a page of a private mapping of a file holds bytes the process
// wrote, by its /proc/self/pagemap entry: a written page is the process's
// own copy (present and not the file's page, or swapped out, or moving);
// a page never touched or only read is the file's page.
bool page_was_written(uint64_t entry) {
  const bool present = (entry >> 63) & 1, swapped = (entry >> 62) & 1, file_page = (entry >> 61) & 1;
  return swapped || (present && !file_page);
}

// Reads the pagemap entries of COUNT pages from ADDRESS.
bool read_page_entries(int pagemap, const void* address, int64_t page, size_t count, uint64_t* entries) {
  off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / static_cast<uintptr_t>(page) * sizeof(uint64_t));
  char* into = reinterpret_cast<char*>(entries);
  size_t left = count * sizeof(uint64_t);
  while (left > 0) {
    const ssize_t got = pread(pagemap, into, left, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    left -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// Whether this system tells the written pages of a private mapping of the
// file DESCRIPTOR from the file's own: a page of one, read and then
// written, must show both (an emulator or an older kernel may not).
bool pagemap_tells_written_pages(int pagemap, int descriptor, int64_t page) {
  void* probe = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
  if (probe == MAP_FAILED) return false;
  volatile unsigned char* bytes = static_cast<unsigned char*>(probe);
  uint64_t read_entry = 0, written_entry = 0;
  const unsigned char first = bytes[0];
  bool told = read_page_entries(pagemap, probe, page, 1, &read_entry);
  // The mapping is private: the byte never reaches the file.
  bytes[0] = static_cast<unsigned char>(first ^ 1);
  told = told && read_page_entries(pagemap, probe, page, 1, &written_entry);
  munmap(probe, static_cast<size_t>(page));
  return told && ((read_entry >> 63) & 1) != 0 && !page_was_written(read_entry) && page_was_written(written_entry);
}

// Whether the link has failed, so that its output is not to take the
// place of what the name holds.
bool link_has_failed() {
  const General_options& options = link_params->options();
  const Error_reporter* errors = link_params->errors();
  return !options.noinhibit_exec() &&
         (errors->error_count() > 0 || (options.fatal_warnings() && errors->warning_count() > 0));
}

}  // namespace

// The zero pass of an output file made before its name is free to take:
// the layout raises the length its offsets have reached so far, and a
// helper thread reserves and zeros the file up to it while the layout
// goes on. Unnamed, the file leaves nothing behind if the link fails.
class Output_image_file::Early_zeros {
 public:
  explicit Early_zeros(int descriptor) : descriptor_(descriptor) {}
  ~Early_zeros() {
    stop_.store(true, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
      target_ = done_;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    ::close(descriptor_);
  }
  Early_zeros(const Early_zeros&) = delete;
  Early_zeros& operator=(const Early_zeros&) = delete;

  int descriptor() const { return descriptor_; }

  bool start() {
    return start_thread(&thread_, [this] { run(); });
  }

  void raise(int64_t length) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      length = std::min(length, zero_pass_limit);
      if (finished_ || length <= target_) return;
      target_ = length;
    }
    wake_.notify_one();
  }

  // Sees that the zeros cover the first LENGTH bytes (up to the pass's
  // limit) and every length raised; returns 0 or the error number that
  // stopped them. What the helper has not started on is written here,
  // without waiting for it to wake. Zeros past LENGTH, from a length raised
  // too far, are for the caller to cut off.
  int finish(int64_t length) {
    int error = 0;
    std::unique_lock<std::mutex> hold(mutex_);
    if (finished_) {
      hold.unlock();
    } else {
      finished_ = true;
      target_ = std::max(target_, std::min(length, zero_pass_limit));
      int64_t from = done_, to = target_;
      bool here = !busy_ && error_ == 0;
      if (here) done_ = to;
      hold.unlock();
      wake_.notify_one();
      if (here) error = zero_range(from, to);
    }
    if (thread_.joinable()) thread_.join();
    return error_ != 0 ? error_ : error;
  }

 private:
  int zero_range(int64_t from, int64_t to) {
    if (from >= to) return 0;
    int error = posix_fallocate(descriptor_, from, to - from);
    return error != 0 ? error : write_zeros(descriptor_, from, to, &stop_);
  }

  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [&] { return finished_ || target_ > done_; });
      if (target_ <= done_) break;
      int64_t from = done_, to = target_;
      busy_ = true;
      hold.unlock();
      int error = zero_range(from, to);
      hold.lock();
      busy_ = false;
      if (error != 0) {
        error_ = error;
        break;
      }
      done_ = to;
    }
  }

  const int descriptor_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Under the mutex: the length asked for, the length the zeros cover (or
  // that the finishing caller took on), whether the helper is writing, and
  // the error that stopped it.
  int64_t target_ = 0;
  int64_t done_ = 0;
  bool busy_ = false;
  bool finished_ = false;
  int error_ = 0;
  std::atomic<bool> stop_{false};
};

// The unmapping behind the last pass: the helper unmaps the whole pages of
// each range the pass reports as read, all but those of the kept range,
// in the order they come. When it is stopped, it tells which ranges it
// has unmapped, and the owner unmaps the rest.
class Output_image_file::Release_behind {
 public:
  using Range = std::pair<int64_t, int64_t>;

  Release_behind(unsigned char* base, int64_t keep_from, int64_t keep_to, int64_t page)
      : base_(base),
        page_(page),
        keep_from_(keep_from / page * page),
        keep_to_(static_cast<int64_t>(trove::align_to(keep_to, page))) {}
  ~Release_behind() { stop(); }
  Release_behind(const Release_behind&) = delete;
  Release_behind& operator=(const Release_behind&) = delete;

  bool start() {
    return start_thread(&thread_, [this] { run(); });
  }

  // Whole pages only: a page the pass has read only in part may still be
  // read.
  void release(int64_t from, int64_t to) {
    from = static_cast<int64_t>(trove::align_to(from, page_));
    to = to / page_ * page_;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopped_) return;
      if (from < std::min(to, keep_from_)) waiting_.emplace_back(from, std::min(to, keep_from_));
      if (std::max(from, keep_to_) < to) waiting_.emplace_back(std::max(from, keep_to_), to);
    }
    wake_.notify_one();
  }

  void passed(int64_t offset) {
    int64_t from;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (offset <= passed_) return;
      from = passed_;
      passed_ = offset;
    }
    release(from, offset);
  }

  // Ends the helper; returns what it unmapped, by address.
  std::vector<Range> stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopped_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::sort(released_.begin(), released_.end());
    return released_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [&] { return stopped_ || !waiting_.empty(); });
      if (stopped_) return;
      std::vector<Range> batch;
      batch.swap(waiting_);
      hold.unlock();
      // Ranges that meet are unmapped in one call.
      std::sort(batch.begin(), batch.end());
      std::vector<Range> done;
      for (size_t i = 0; i < batch.size();) {
        Range range = batch[i++];
        while (i < batch.size() && batch[i].first == range.second) range.second = batch[i++].second;
        // A range that stayed mapped is the owner's to unmap.
        if (munmap(base_ + range.first, static_cast<size_t>(range.second - range.first)) == 0) done.push_back(range);
      }
      hold.lock();
      released_.insert(released_.end(), done.begin(), done.end());
    }
  }

  unsigned char* const base_;
  const int64_t page_;
  const int64_t keep_from_;
  const int64_t keep_to_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Under the mutex: the ranges not yet unmapped, the end of the prefix
  // passed, and what the helper has unmapped.
  std::vector<Range> waiting_;
  int64_t passed_ = 0;
  std::vector<Range> released_;
  bool stopped_ = false;
};

Output_image_file::Output_image_file(const char* path) : path_(path) {
  // What the name leads to is what is written, made ahead, replaced or
  // truncated: a symbolic link given as the output stays a link.
  if (follow_output_links(path, &file_) != 0) file_ = path;
}

Output_image_file::~Output_image_file() {
  if (base_ != nullptr && !anonymous_) unmap_shared_image();
  if (in_place_descriptor_ >= 0) ::close(in_place_descriptor_);
}

// An image smaller than this is unmapped at close: the thread would cost
// more than it saves.
constexpr int64_t release_behind_minimum = int64_t{8} << 20;

void Output_image_file::begin_last_pass(int64_t keep_from, int64_t keep_to) {
  // An image written in place is read again at close.
  if (release_behind_ != nullptr || base_ == nullptr || anonymous_ || in_place_descriptor_ >= 0 ||
      size_ < release_behind_minimum || keep_from < 0 || keep_to < keep_from || keep_to > size_)
    return;
  const int64_t page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  auto release = std::make_unique<Release_behind>(base_, keep_from, keep_to, page);
  if (!release->start()) return;
  release_behind_ = std::move(release);
}

void Output_image_file::passed(int64_t offset) {
  if (release_behind_ != nullptr) release_behind_->passed(offset);
}

void Output_image_file::passed_range(int64_t from, int64_t to) {
  if (release_behind_ != nullptr) release_behind_->release(from, to);
}

// The thread is not waited for: it shares nothing, and a link that ends
// first, even by a fatal error, closes the descriptor on its way out.
void Output_image_file::release_old_file(int descriptor) {
  std::thread closing;
  if (start_thread(&closing, [descriptor] { ::close(descriptor); }))
    closing.detach();
  else
    ::close(descriptor);
}

void Output_image_file::zero_ahead(int64_t length) {
  if (early_ != nullptr) {
    // Space for an image that cannot fit is not taken: the opening refuses
    // it.
    if (!has_room_for(early_->descriptor(), length))
      early_.reset();
    else
      early_->raise(length);
    return;
  }
  if (early_tried_ || length <= 0) return;
  early_tried_ = true;
  // An update's output starts as the previous output's bytes, written in
  // place or copied: zeros written ahead would only be written over.
  if (link_params->is_incremental_update()) return;
#ifdef O_TMPFILE
  if (temporary_ || strcmp(path_, "-") == 0) return;
  const General_options& options = link_params->options();
  if (!options.mmap_output_file() || !options.posix_fallocate()) return;
  // Only a file that open_output replaces by a new one is made ahead: an
  // empty file keeps its inode, and what is not a regular file is written
  // as it is.
  struct stat st;
  if (stat(file_.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) || st.st_size == 0 : errno != ENOENT) return;
  std::string directory(file_);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  mode_t mode = options.relocatable() ? 0666 : 0777;
  int descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (descriptor < 0) return;
  auto early = std::make_unique<Early_zeros>(descriptor);
  if (!early->start()) return;
  early_ = std::move(early);
  zero_ahead(length);
#endif
}

// Readies the file made ahead, if any, as an image of SIZE bytes: waits
// for its zeros and cuts it to size. Returns whether it is ready; one that
// is not is dropped, and the output is opened as if it had never been made.
bool Output_image_file::finish_early_file(int64_t size) {
  if (early_ == nullptr) return false;
  if (early_->finish(size) == 0 && ftruncate(early_->descriptor(), size) == 0) return true;
  early_.reset();
  return false;
}

// Gives the file made ahead the name NAME and returns its descriptor from
// the cache, or -1 when the name could not be given (errno tells why).
int Output_image_file::name_early_file(const char* name) {
  // Naming a descriptor's file may need a privilege; its /proc entry does not.
  if (linkat(early_->descriptor(), "", AT_FDCWD, name, AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) return -1;
    char entry[64];
    snprintf(entry, sizeof entry, "/proc/self/fd/%d", early_->descriptor());
    if (linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) return -1;
  }
  return descriptor_cache.open(-1, name, O_RDWR, 0);
}

// Makes the file the output is written to under a scratch name beside its
// own: the file made ahead when there is one, else a new one. Returns the
// descriptor, or -1 when no scratch file can be made there (a directory the
// link may not write to, a name too long to extend).
int Output_image_file::open_scratch_file(bool early, mode_t mode) {
  // The name only has to be free in the output's directory; a few tries of
  // names drawn from the process id and the clock find one.
  uint64_t draw = static_cast<uint64_t>(getpid()) * 0x9e3779b97f4a7c15u ^
                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 16; ++attempt) {
    scratch_ = file_ + ".";
    for (int i = 0; i < 6; ++i) {
      draw = draw * 6364136223846793005u + 1442695040888963407u;
      scratch_ += letters[(draw >> 33) % (sizeof letters - 1)];
    }
    // Named as unfinished before the file exists, so that no moment has it
    // on disk without a signal knowing to remove it.
    set_unfinished_output(scratch_.c_str());
    int descriptor = early ? name_early_file(scratch_.c_str())
                           : descriptor_cache.open(-1, scratch_.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) break;
  }
  set_unfinished_output(nullptr);
  scratch_.clear();
  return -1;
}

void Output_image_file::open_output(int64_t size) {
  size_ = size;
  early_tried_ = true;
  if (temporary_) early_.reset();
  if (!temporary_) {
    if (strcmp(path_, "-") == 0) {
      descriptor_ = 1;
    } else {
      bool relocatable = link_params->options().relocatable();
      mode_t mode = relocatable ? 0666 : 0777;
      struct stat st;
      bool exists = stat(file_.c_str(), &st) == 0;
      // A new output is written under a scratch name and renamed over the
      // old file only once complete, so that an interrupted link leaves the
      // old one (or nothing) at the name and never a file of which part is
      // written. What is not a regular file is written as it is, and an
      // empty file keeps its inode (it was made for this output).
      bool replaces = exists ? S_ISREG(st.st_mode) && st.st_size != 0 : errno == ENOENT;
      if (!replaces) early_.reset();
      bool early = finish_early_file(size);
      int descriptor = replaces ? open_scratch_file(early, mode) : -1;
      if (descriptor < 0) descriptor = open_in_place(exists, st, early, mode);
      early_.reset();
      descriptor_ = descriptor;
    }
  }
  map_file_image();
}

// The previous output written in place: the image is a private mapping of
// that file, so that whatever the link reads of the previous output until
// the end sees it as it was, and a link that fails or is refused leaves it
// byte for byte. Only at close do the pages the link wrote go to the file
// (write_in_place). Not for a file under another name too (a hard link
// keeps what it held), nor one that cannot be opened for writing: a running
// program (ETXTBSY) keeps running, as its output is updated through a copy.
bool Output_image_file::open_in_place_from(const Output_image_file* previous, int64_t size) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  if (temporary_ || size <= 0 || page <= 0 || strcmp(path_, "-") == 0 || !link_params->options().mmap_output_file() ||
      previous->descriptor_ < 0 || previous->size_ <= unfinished_update_mark_offset)
    return false;
  struct stat read_from, st;
  if (fstat(previous->descriptor_, &read_from) != 0 || !S_ISREG(read_from.st_mode) || read_from.st_nlink != 1 ||
      read_from.st_size != previous->size_)
    return false;
  // The file is opened for writing only to write it (write_in_place), so
  // that the program can still be started while the link runs; here only
  // whether it can be.
  const int writable = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (writable < 0) return false;
  ::close(writable);
  const int descriptor = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return false;
  bool ready = fstat(descriptor, &st) == 0 && st.st_dev == read_from.st_dev && st.st_ino == read_from.st_ino &&
               (size <= previous->size_ || has_room_for(descriptor, size - previous->size_));
  const int pagemap = ready ? ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : -1;
  ready = ready && pagemap >= 0 && pagemap_tells_written_pages(pagemap, descriptor, page);
  if (pagemap >= 0) ::close(pagemap);
  const size_t length = static_cast<size_t>(trove::align_to(size, page));
  void* base = ready ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
  if (base != MAP_FAILED) {
    // Past the file's last page the image is zeros of its own.
    const size_t from_file = std::min(length, static_cast<size_t>(trove::align_to(previous->size_, page)));
    if (mmap(base, from_file, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, descriptor, 0) != base) {
      munmap(base, length);
      base = MAP_FAILED;
    }
  }
  if (base == MAP_FAILED) {
    ::close(descriptor);
    return false;
  }
  early_.reset();
  early_tried_ = true;
  size_ = size;
  base_ = static_cast<unsigned char*>(base);
  anonymous_ = false;
  heap_buffer_ = false;
  in_place_descriptor_ = descriptor;
  return true;
}

// The update's bytes go to the previous output in an order that a kill at
// any moment leaves marked: the mark first, then every page the link wrote
// but the first, the file's new length, and last the first page, whose
// identification clears the mark. False, before any write, when the file
// cannot be written now: a program started from it meanwhile (ETXTBSY),
// or another file took its name.
bool Output_image_file::write_in_place() {
  const int mapped = in_place_descriptor_;
  in_place_descriptor_ = -1;
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t pages = (size_ + page - 1) / page;
  std::vector<uint64_t> entries(static_cast<size_t>(pages));
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  // Pages that cannot be told apart are all written.
  const bool told = pagemap >= 0 && read_page_entries(pagemap, base_, page, entries.size(), entries.data());
  if (pagemap >= 0) ::close(pagemap);
  const int descriptor = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st, was;
  const bool same = descriptor >= 0 && fstat(descriptor, &st) == 0 && fstat(mapped, &was) == 0 &&
                    st.st_dev == was.st_dev && st.st_ino == was.st_ino;
  ::close(mapped);
  if (!same) {
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  auto written = [&](int64_t p) { return !told || page_was_written(entries[static_cast<size_t>(p)]); };
  int error = write_bytes(descriptor, &unfinished_update_mark, 1, unfinished_update_mark_offset);
  for (int64_t p = 1; error == 0 && p < pages;) {
    if (!written(p)) {
      ++p;
      continue;
    }
    int64_t end = p + 1;
    while (end < pages && written(end)) ++end;
    const int64_t from = p * page, to = std::min(end * page, size_);
    error = write_bytes(descriptor, base_ + from, to - from, from);
    p = end;
  }
  if (error == 0 && ftruncate(descriptor, size_) != 0) error = errno;
  if (error == 0) error = write_bytes(descriptor, base_, std::min(page, size_), 0);
  if (error != 0) report_error(_("%s: write: %s"), path_, strerror(error));
  if (::close(descriptor) != 0 && error == 0) report_error(_("%s: close: %s"), path_, strerror(errno));
  return true;
}

bool Output_image_file::written_pages(std::vector<bool>* pages, int64_t* page_size) const {
  const int64_t page = sysconf(_SC_PAGESIZE);
  if (in_place_descriptor_ < 0 || base_ == nullptr || page <= 0) return false;
  std::vector<uint64_t> entries(static_cast<size_t>((size_ + page - 1) / page));
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const bool told = pagemap >= 0 && read_page_entries(pagemap, base_, page, entries.size(), entries.data());
  if (pagemap >= 0) ::close(pagemap);
  if (!told) return false;
  pages->resize(entries.size());
  for (size_t p = 0; p < entries.size(); ++p) (*pages)[p] = page_was_written(entries[p]);
  *page_size = page;
  return true;
}

bool Output_image_file::open_output_from(const Output_image_file* previous, int64_t size) {
  if (open_in_place_from(previous, size)) return true;
  seed_ = previous;
  seeded_ = false;
  open_output(size);
  seed_ = nullptr;
  // An image in memory starts empty whatever the file holds.
  return seeded_ && !anonymous_;
}

// The output written under its own name: what cannot take a scratch file
// beside it, a file that is not regular, an empty file.
int Output_image_file::open_in_place(bool exists, const struct stat& st, bool early, mode_t mode) {
  if (exists && S_ISREG(st.st_mode)) {
    if (st.st_size != 0) {
      // A running program of this name keeps its old inode. Freeing a
      // large file's blocks takes a while, so the last reference to it
      // is dropped on a helper thread while the link goes on.
      int old = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      unlink(file_.c_str());
      if (old >= 0) release_old_file(old);
    } else if (!link_params->options().relocatable()) {
      mode_t mask = umask(0);
      umask(mask);
      mode_t wanted = st.st_mode | (((st.st_mode & 0444) >> 2) & ~mask);
      if (wanted != st.st_mode) chmod(file_.c_str(), wanted & 07777);
    }
  }
  int descriptor = early && early_ != nullptr ? name_early_file(file_.c_str()) : -1;
  if (descriptor < 0) descriptor = descriptor_cache.open(-1, file_.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
  if (descriptor < 0) report_fatal(_("%s: open: %s"), path_, strerror(errno));
  return descriptor;
}

void Output_image_file::map_file_image() {
  // The whole size is taken on disk unless a mapping is only truncated to
  // it (--no-posix-fallocate), which leaves the holes of the image unwritten.
  const General_options& options = link_params->options();
  const bool takes_whole_size = !options.mmap_output_file() || options.posix_fallocate();
  struct stat st;
  if (takes_whole_size && !temporary_ && descriptor_ >= 0 && !is_standard_stream(descriptor_) &&
      fstat(descriptor_, &st) == 0 && S_ISREG(st.st_mode) && size_ > st.st_size &&
      !has_room_for(descriptor_, size_ - st.st_size))
    report_fatal(_("%s: %s"), path_, strerror(ENOSPC));
  if (options.mmap_output_file() && map_file_shared(true)) return;
  if (!map_anonymous_image())
    report_fatal(_("%s: mmap: failed to allocate %lu bytes for output file: %s"), path_,
                 static_cast<unsigned long>(size_), strerror(errno));
}

bool Output_image_file::map_file_shared(bool writable) {
  if (is_standard_stream(descriptor_) || temporary_ || descriptor_ < 0) return false;
  struct stat st;
  if (fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (writable && seed_ != nullptr && seed_->descriptor_ >= 0 && st.st_size == 0) {
    // The previous output's bytes, copied inside the kernel: no pass of
    // zeros over them, and no copy through the mapping.
    const int64_t kept = std::min(seed_->size_, size_);
    loff_t from = 0, to = 0;
    while (from < kept) {
      const ssize_t copied =
          copy_file_range(seed_->descriptor_, &from, descriptor_, &to, static_cast<size_t>(kept - from), 0);
      if (copied <= 0) break;
    }
    seeded_ = from == kept;
    if (!seeded_ && ftruncate(descriptor_, 0) != 0) report_fatal(_("%s: %s"), path_, strerror(errno));
    if (fstat(descriptor_, &st) != 0) report_fatal(_("%s: %s"), path_, strerror(errno));
  }
  if (writable && size_ > 0) {
    if (link_params->options().posix_fallocate()) {
      int error = posix_fallocate(descriptor_, 0, size_);
      // Only bytes past the file's end are zeroed: those before it are the
      // file's own (an image updated in place keeps them) or zeros written
      // ahead.
      if (error == 0 && st.st_size < size_) error = write_zeros(descriptor_, st.st_size, size_);
      if (error != 0) report_fatal(_("%s: %s"), path_, strerror(error));
    } else if (fallocate(descriptor_, 0, 0, size_) != 0 && ftruncate(descriptor_, size_) != 0) {
      report_fatal(_("%s: %s"), path_, strerror(errno));
    }
  }
  if (size_ == 0) {
    base_ = nullptr;
    anonymous_ = false;
    return true;
  }
  void* base = mmap(nullptr, static_cast<size_t>(size_), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                    descriptor_, 0);
  if (base == MAP_FAILED) return false;
  anonymous_ = false;
  base_ = static_cast<unsigned char*>(base);
  return true;
}

bool Output_image_file::map_anonymous_image() {
  size_t length = size_ == 0 ? 1 : static_cast<size_t>(size_);
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base != MAP_FAILED) {
    base_ = static_cast<unsigned char*>(base);
    anonymous_ = true;
    heap_buffer_ = false;
    return true;
  }
  void* block = calloc(length, 1);
  if (block == nullptr) return false;
  base_ = static_cast<unsigned char*>(block);
  anonymous_ = true;
  heap_buffer_ = true;
  return true;
}

void Output_image_file::resize_image(int64_t size) {
  if (anonymous_ && heap_buffer_) {
    void* block = realloc(base_, size == 0 ? 1 : static_cast<size_t>(size));
    if (block == nullptr) report_out_of_memory();
    if (size > size_) memset(static_cast<unsigned char*>(block) + size_, 0, size - size_);
    base_ = static_cast<unsigned char*>(block);
    size_ = size;
  } else if (anonymous_) {
    size_t old_length = size_ == 0 ? 1 : static_cast<size_t>(size_);
    size_t new_length = size == 0 ? 1 : static_cast<size_t>(size);
    void* base = mremap(base_, old_length, new_length, MREMAP_MAYMOVE);
    if (base == MAP_FAILED) report_fatal(_("%s: mremap: %s"), path_, strerror(errno));
    base_ = static_cast<unsigned char*>(base);
    size_ = size;
  } else if (in_place_descriptor_ >= 0) {
    // The image becomes the process's own copy, every page of which counts
    // as written at close.
    void* grown = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) report_fatal(_("%s: mmap: %s"), path_, strerror(errno));
    memcpy(grown, base_, static_cast<size_t>(std::min(size_, size)));
    munmap(base_, static_cast<size_t>(size_));
    base_ = static_cast<unsigned char*>(grown);
    size_ = size;
  } else {
    unmap_image();
    size_ = size;
    if (!map_file_shared(true)) report_fatal(_("%s: mmap: %s"), path_, strerror(errno));
  }
}

unsigned char* Output_image_file::get_output_view(int64_t offset, int64_t length) {
  if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset) internal_unreachable();
  return base_ + offset;
}

bool Output_image_file::unmap_shared_image() {
  bool failed = false;
  if (release_behind_ != nullptr) {
    // The helper has unmapped these ranges; what lies between them goes
    // here.
    std::vector<Release_behind::Range> released = release_behind_->stop();
    release_behind_.reset();
    int64_t at = 0;
    released.emplace_back(size_, size_);
    for (const Release_behind::Range& range : released) {
      if (at < range.first && munmap(base_ + at, static_cast<size_t>(range.first - at)) != 0) failed = true;
      at = std::max(at, range.second);
    }
  } else {
    failed = munmap(base_, static_cast<size_t>(size_)) != 0;
  }
  base_ = nullptr;
  return !failed;
}

void Output_image_file::unmap_image() {
  if (base_ != nullptr && !anonymous_ && !unmap_shared_image())
    report_error(_("%s: munmap: %s"), path_, strerror(errno));
  if (!anonymous_) base_ = nullptr;
}

void Output_image_file::close_output_file() {
  if (in_place_descriptor_ >= 0) {
    // A link that has already failed leaves the previous output as it was.
    if (link_has_failed()) {
      ::close(in_place_descriptor_);
      in_place_descriptor_ = -1;
      unmap_image();
      return;
    }
    if (write_in_place()) {
      unmap_image();
      descriptor_cache.note_written_path(path_);
      return;
    }
    // The image goes to a new file that then takes the name, as an image
    // in memory does.
    descriptor_ = open_scratch_file(false, link_params->options().relocatable() ? 0666 : 0777);
    if (descriptor_ < 0) report_fatal(_("%s: open: %s"), path_, strerror(errno));
    anonymous_ = true;
    heap_buffer_ = false;
  }
  if (anonymous_ && !temporary_ && size_ != 0 && descriptor_ >= 0) {
    const unsigned char* bytes = base_;
    int64_t left = size_;
    int zero_writes = 0;
    while (left > 0) {
      ssize_t written = ::write(descriptor_, bytes, static_cast<size_t>(left));
      if (written < 0) {
        if (errno == EINTR) continue;
        report_error(_("%s: write: %s"), path_, strerror(errno));
        break;
      }
      if (written == 0) {
        if (++zero_writes < zero_write_retries) continue;
        report_error(_("%s: write: unexpected 0 return-value"), path_);
        break;
      }
      bytes += written;
      left -= written;
    }
  }
  unmap_image();
  if (anonymous_ && base_ != nullptr) {
    if (heap_buffer_)
      free(base_);
    else
      munmap(base_, size_ == 0 ? 1 : static_cast<size_t>(size_));
    base_ = nullptr;
  }
  if (descriptor_ >= 0 && !is_standard_stream(descriptor_) && !temporary_) {
    // A file system may report a failed write-back only here: the output is
    // then incomplete, and the link fails before the file takes its name.
    int close_error = 0;
    descriptor_cache.release(descriptor_, true, &close_error);
    if (close_error != 0) report_error(_("%s: close: %s"), path_, strerror(close_error));
  }
  descriptor_ = -1;
  if (!scratch_.empty()) {
    // An output of a link that has already failed is not renamed: the exit
    // removes it, and the name keeps what it held.
    if (link_has_failed()) return;
    // Complete: the output takes its name. A link that fails after this
    // removes it as it removes any output it wrote. Freeing the blocks of
    // the file it replaces takes a while, so the last reference to that one
    // is held across the rename and dropped on a helper thread.
    int old = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (rename(scratch_.c_str(), file_.c_str()) != 0) report_fatal(_("%s: %s"), path_, strerror(errno));
    if (old >= 0) release_old_file(old);
    set_unfinished_output(nullptr);
    descriptor_cache.note_written_path(path_);
    scratch_.clear();
  }
}

bool Output_image_file::load_incremental_base_file(const char* base_path, bool writable) {
  if (strcmp(path_, "-") == 0) return false;
  if (base_path != nullptr && strcmp(base_path, path_) == 0)
    report_fatal(_("%s: incremental base and output file name are the same"), base_path);
  const char* examined = base_path != nullptr ? base_path : path_;
  struct stat st;
  if (stat(examined, &st) != 0) {
    report_info(_("%s: stat: %s"), examined, strerror(errno));
    return false;
  }
  if (st.st_size == 0) {
    report_info(_("%s: incremental base file is empty"), examined);
    return false;
  }
  // The checks only read the previous output. A separate base is never
  // copied to the output name here: an update that cannot go ahead must
  // leave no output behind that the link did not finish, so the base is
  // mapped for reading like the output itself would be.
  if (base_path != nullptr) writable = false;
  int descriptor = descriptor_cache.open(-1, examined, writable ? O_RDWR : O_RDONLY, 0);
  if (descriptor < 0) {
    report_info(_("%s: open: %s"), examined, strerror(errno));
    return false;
  }
  descriptor_ = descriptor;
  size_ = st.st_size;
  if (!map_file_shared(writable)) {
    descriptor_cache.release(descriptor_, true);
    descriptor_ = -1;
    size_ = 0;
    return false;
  }
  return true;
}

namespace {

// Below this the kernel frees a file's pages in well under a millisecond:
// less than the process costs.
constexpr int64_t held_replaced_output_minimum = int64_t{16} << 20;

// A descriptor at 3 or above, so that the holder's moves below cannot
// clobber one with the other; -1 when none can be had.
int above_standard_streams(int descriptor) {
  if (descriptor < 0 || descriptor > 2) return descriptor;
  int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  ::close(descriptor);
  return moved;
}

// The holder, between fork and _exit: only calls that are safe in the
// child of a process (it has not started threads yet, but the rule keeps
// this true wherever it is called from). Every descriptor but the two it
// needs goes, the standard streams too.
[[noreturn]] void run_replaced_output_holder(int old_file, int wake, int descriptor_limit) {
  if (dup2(wake, 0) != 0 || dup2(old_file, 1) != 1) _exit(0);
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 2u, ~0u, 0u) != 0)
#endif
    for (int descriptor = 2; descriptor < descriptor_limit; ++descriptor) ::close(descriptor);
  // The linker holds the pipe's other end: the read returns when the
  // linker's process has ended, however it ended.
  char byte;
  for (;;) {
    const ssize_t got = read(0, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) _exit(0);
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUARRY_HOLDER_SHARES_NO_MEMORY 1
#endif
#endif

#if defined(__linux__) && !defined(QUARRY_HOLDER_SHARES_NO_MEMORY)
// What a holder that shares the linker's memory is handed: it copies what
// it needs before it raises READY, and the linker goes on only then.
struct Sharing_holder_start {
  int old_file;
  int wake;
  int descriptor_limit;
  std::atomic<int> ready;
};
Sharing_holder_start sharing_holder_start;

// A holder that shares the linker's memory runs on the linker's own thread
// area: errno and every library state it might touch are the main
// thread's. So it makes raw system calls only, and fails none of them
// while the linker runs: its setup fails none where the kernel closes a
// range of descriptors at once (elsewhere it runs while the linker waits
// for READY), its signals are all blocked, and its one call afterwards is
// a read of a pipe.
int run_sharing_holder(void* argument) {
  Sharing_holder_start* start = static_cast<Sharing_holder_start*>(argument);
  const int old_file = start->old_file, wake = start->wake, descriptor_limit = start->descriptor_limit;
  bool ready = syscall(SYS_dup3, wake, 0, 0) == 0 && (old_file < 0 || syscall(SYS_dup3, old_file, 1, 0) == 1);
  const int first_closed = old_file < 0 ? 1 : 2;
  if (ready) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first_closed), ~0u, 0u) != 0)
#endif
      for (int descriptor = first_closed; descriptor < descriptor_limit; ++descriptor) syscall(SYS_close, descriptor);
  }
  start->ready.store(1, std::memory_order_release);
  syscall(SYS_futex, &start->ready, FUTEX_WAKE, 1, nullptr, nullptr, 0);
  if (ready) {
    char byte;
    while (syscall(SYS_read, 0, &byte, 1) > 0) {
    }
  }
  syscall(SYS_exit_group, 0);
  return 0;
}

// Starts a holder that shares the linker's memory; false when none could
// be started (an emulator refuses such a process).
bool start_sharing_holder(int old_file, int wake, int descriptor_limit) {
  constexpr size_t stack_size = 64 * 1024;
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return false;
  Sharing_holder_start* start = &sharing_holder_start;
  start->old_file = old_file;
  start->wake = wake;
  start->descriptor_limit = descriptor_limit;
  start->ready.store(0, std::memory_order_relaxed);
  // Blocked before the holder starts, so that it never runs a handler of
  // the linker's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const int saved_errno = errno;
  // Only a kernel without close_range has the holder close descriptors one
  // by one, most of them not open, each failing close writing errno: the
  // linker then waits for the setup. Elsewhere it goes on at once, instead
  // of waiting for the holder to be scheduled, which on a busy machine
  // takes milliseconds. (No descriptor has the number this closes.)
  bool wait_for_setup = true;
#ifdef SYS_close_range
  wait_for_setup = syscall(SYS_close_range, ~0u, ~0u, 0u) != 0;
#endif
  pid_t holder = clone(run_sharing_holder, static_cast<unsigned char*>(stack) + stack_size, CLONE_VM | SIGCHLD, start);
  // A holder killed before it is ready never raises READY: the wait looks
  // for its end now and then.
  const struct timespec look_again = {0, 10 * 1000 * 1000};
  int status;
  while (holder > 0 && wait_for_setup && start->ready.load(std::memory_order_acquire) == 0) {
    syscall(SYS_futex, &start->ready, FUTEX_WAIT, 0, &look_again, nullptr, 0);
    if (start->ready.load(std::memory_order_acquire) == 0 && waitpid(holder, &status, WNOHANG) == holder) holder = -1;
  }
  errno = saved_errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (holder <= 0) munmap(stack, stack_size);
  return holder > 0;
}
#else
bool start_sharing_holder(int, int, int) { return false; }
#endif

}  // namespace

void hold_past_exit(const char* path) {
  // An update writes the old file in place: nothing is replaced.
  int old_file = -1;
  struct stat st;
  if (path != nullptr && strcmp(path, "-") != 0 && !link_params->is_incremental() && stat(path, &st) == 0 &&
      S_ISREG(st.st_mode) && st.st_size >= held_replaced_output_minimum)
    old_file = above_standard_streams(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    if (old_file >= 0) ::close(old_file);
    return;
  }
  const int wake = above_standard_streams(ends[0]);
  // The linker's end: closed by the kernel when the process ends, and
  // never handed to a program it runs.
  const int keep = above_standard_streams(ends[1]);
  struct rlimit limit;
  const int descriptor_limit =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;
  bool started = wake >= 0 && keep >= 0 && start_sharing_holder(old_file, wake, descriptor_limit);
  if (!started && wake >= 0 && keep >= 0 && old_file >= 0) {
    pid_t holder = fork();
    if (holder == 0) run_replaced_output_holder(old_file, wake, descriptor_limit);
    started = holder > 0;
  }
  if (old_file >= 0) ::close(old_file);
  if (wake >= 0) ::close(wake);
  // Without a holder the pipe has no use.
  if (!started && keep >= 0) ::close(keep);
}

bool load_incremental_base_file(Output_image_file* output, const char* base_name, bool writable) {
  return output->load_incremental_base_file(base_name, writable);
}

void close_output_file(Output_image_file* output) { output->close_output_file(); }

}  // namespace quarry
