// The views of an input file: every byte the linker reads from an input
// comes through here, as a pointer into a mapped range or into a buffer the
// range was read into, kept for reuse until the file's tasks release it.
#include "linker/input/file-read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "linker/base/descriptors.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/options/options.h"
#include "utility/align.h"

namespace quarry {

namespace {

// Statistics of mapped bytes, under a lock made once the options are
// known; they outlive the link, so the lock is of process scope.
struct Read_statistics {
  Lock_wrapper* lock = nullptr;
  Initialize_lock initialize_lock{&lock, Lock_kind::mutex};
  uint64_t mapped_now = 0;
  uint64_t total_mapped = 0;
  uint64_t maximum_mapped = 0;
} read_statistics;

// Until the options are parsed nobody can tell whether statistics will be asked for, so the answer
// is yes and files read that early are counted too.
bool gathering_statistics() { return !link_params->options_valid() || link_params->options().stats(); }

// When the lock cannot be made yet the function still runs, but unguarded, so updates that early
// must come from one thread at a time.
template <typename Function>
void with_statistics_lock(Function function) {
  if (read_statistics.initialize_lock.initialize_if_ready()) {
    Hold_lock hold(*read_statistics.lock);
    function();
  } else {
    function();
  }
}

bool debugging_files() { return link_params->is_debugging(DEBUG_FILES); }

// The mask works because the unit is a power of two. With a unit of 8192, 20000 goes down to 16384
// here and up to 24576 in page_ceiling.
uint64_t page_floor(uint64_t value) { return value & ~(view_page_unit() - 1); }
uint64_t page_ceiling(uint64_t value) { return trove::align_to(value, view_page_unit()); }

// An empty request asks for one byte, because malloc(0) may return null and that would be taken
// for running out of memory.
unsigned char* allocate_or_die(uint64_t size) {
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) report_out_of_memory();
  return static_cast<unsigned char*>(p);
}

// The reading threads map their files two at a time. A mapping takes the
// process's address-space lock for writing; many threads asking for it at
// once spin on it in turn and take it from one another ahead of any thread
// that waits to read (to fault in memory it has just allocated, as the
// ordered walk does all along), which then waits milliseconds. With one
// mapper at a time the kernel's lock hands itself to the waiting readers,
// but the mappers' turns wait on one another; with two, one maps while the
// other's turn comes, and readers still get in between.
Lock_wrapper mapping_locks[2] = {Lock_wrapper{Lock_kind::mutex}, Lock_wrapper{Lock_kind::mutex}};
// Successive values pick the two locks alternately. Relaxed order is enough, since the number only
// spreads the mappers and the mutexes do the synchronizing.
std::atomic<unsigned> mapping_turn{0};

}  // namespace

// Worked out once, on the first call. A 4 KiB page gives 8192, a 64 KiB page gives 65536, and a
// failed sysconf (-1) leaves 8192.
uint64_t view_page_unit() {
  static const uint64_t unit = [] {
    long page = sysconf(_SC_PAGESIZE);
    uint64_t u = 8192;
    if (page > 0 && static_cast<uint64_t>(page) > u) u = static_cast<uint64_t>(page);
    return u;
  }();
  return unit;
}

// A locked view must not get here, since a File_view still points into it. Contents that are
// NOT_OWNED are left alone. The bytes subtracted from mapped_now were added by File_read::release,
// not when the mapping was made.
File_read::View::~View() {
  internal_assert(!is_locked());
  if (ownership_ == ALLOCATED) {
    free(const_cast<unsigned char*>(data_));
  } else if (ownership_ == MAPPED) {
    if (munmap(const_cast<unsigned char*>(data_), size_) != 0) report_warning(_("munmap failed: %s"), strerror(errno));
    if (gathering_statistics()) with_statistics_lock([this] { read_statistics.mapped_now -= size_; });
  }
}

void File_read::View::unlock() {
  if (lock_count_ == 0) internal_unreachable();
  --lock_count_;
}

namespace {

// Every File_read alive, for forget_mapped_pages.
Lock_wrapper all_files_lock{Lock_kind::mutex};
// The set is allocated and never freed, so a File_read destroyed while the process exits can still
// erase itself from it.
std::unordered_set<File_read*>& all_files() {
  static auto* files = new std::unordered_set<File_read*>;
  return *files;
}

}  // namespace

File_read::File_read() {
  Hold_lock hold(all_files_lock);
  all_files().insert(this);
}

// Takes all_files_lock first and each file's cache_lock_ inside it. Code that already holds a
// cache_lock_ must not ask for all_files_lock, or the two could deadlock.
void File_read::forget_mapped_pages() {
  Hold_lock hold(all_files_lock);
  for (File_read* file : all_files()) {
    Hold_lock hold_file(file->cache_lock_);
    auto forget = [](const View* v) {
      // Buffers from malloc are passed over: dropping anonymous pages would bring them back filled
      // with zeros, while a file mapping is filled from the file again.
      if (v->ownership() == View::MAPPED) madvise(const_cast<unsigned char*>(v->data()), v->size(), MADV_DONTNEED);
    };
    for (const auto& [key, view] : file->views_) forget(view);
    for (const View* view : file->saved_views_) forget(view);
  }
}

File_read::~File_read() {
  {
    // The file leaves the set before anything is taken apart, so forget_mapped_pages cannot reach
    // half-destroyed views. The inner scope drops this lock before cache_lock_ is taken, which
    // keeps clear of the order used there.
    Hold_lock hold(all_files_lock);
    all_files().erase(this);
  }
  Hold_lock hold(cache_lock_);
  if (!token_.is_writable()) internal_unreachable();
  if (descriptor_open_) {
    descriptor_cache.release(descriptor_, true);
    descriptor_open_ = false;
  }
  name_.clear();
  lasting_whole_.store(nullptr, std::memory_order_relaxed);
  clear_views_held(2);
}

// An object is opened once: the checks demand a free token, no descriptor and no name. On success
// the task holds the file's lock and must give it up through unlock_file. A failed open returns
// false but leaves name_ set.
bool File_read::open(const Task* task, const std::string& name) {
  Hold_lock hold(cache_lock_);
  if (!token_.is_writable() || descriptor_ >= 0 || !name_.empty()) internal_unreachable();
  name_ = name;
  descriptor_ = descriptor_cache.open(-1, name_.c_str(), O_RDONLY, 0);
  if (descriptor_ < 0) return false;
  descriptor_open_ = true;
  struct stat st;
  if (fstat(descriptor_, &st) < 0)
    report_error(_("%s: fstat failed: %s"), name_.c_str(), strerror(errno));
  else
    size_ = st.st_size;
  if (debugging_files()) link_params->errors()->emit_debug("Attempt to open %s succeeded", name_.c_str());
  token_.add_writer(task);
  released_ = false;
  return true;
}

// No descriptor is involved: a single view covers the contents, and lasting_whole_ lets map_range
// answer without the lock from the start. The contents must outlive this object, which does not
// free them.
bool File_read::open(const Task* task, const std::string& name, const unsigned char* contents, off_t size) {
  Hold_lock hold(cache_lock_);
  if (!token_.is_writable() || descriptor_ >= 0 || !name_.empty()) internal_unreachable();
  name_ = name;
  whole_file_view_ = new View(0, size, contents, 0, false, View::NOT_OWNED);
  add_view(whole_file_view_);
  lasting_whole_.store(contents, std::memory_order_release);
  size_ = size;
  token_.add_writer(task);
  released_ = false;
  return true;
}

bool File_read::open_owned(const Task* task, const std::string& name, unsigned char* contents, off_t size) {
  if (!open(task, name, contents, size)) return false;
  Hold_lock hold(cache_lock_);
  // From here on the view's destructor frees the contents.
  whole_file_view_->set_ownership(View::ALLOCATED);
  // An owned buffer can be freed by a release unless files are kept mapped. The open above
  // published its address for lock-free use, so it is withdrawn here and requests go through the
  // locked view cache.
  if (!link_params->options_valid() || !link_params->options().keep_files_mapped())
    lasting_whole_.store(nullptr, std::memory_order_release);
  return true;
}

int File_read::reopened_descriptor() {
  Hold_lock hold(cache_lock_);
  reopen_descriptor();
  return descriptor_;
}

// The caller holds cache_lock_. Any use of the descriptor calls this first, because release hands
// it back to the cache; descriptor_ keeps its old number so that it can be offered to the cache
// again.
void File_read::reopen_descriptor() {
  if (descriptor_open_) return;
  descriptor_ = descriptor_cache.open(descriptor_, name_.c_str(), O_RDONLY, 0);
  if (descriptor_ < 0) report_fatal(_("could not reopen file %s"), name_.c_str());
  descriptor_open_ = true;
}

// Takes up a file again after unlock_file. The first lock comes from open, so calling this
// straight after open is an error.
void File_read::lock(const Task* task) {
  if (!released_) internal_unreachable();
  if (debugging_files()) link_params->errors()->emit_debug("Locking file \"%s\"", name_.c_str());
  token_.add_writer(task);
  released_ = false;
}

void File_read::unlock_file(const Task* task) {
  if (debugging_files()) link_params->errors()->emit_debug("Unlocking file \"%s\"", name_.c_str());
  // The views are released while the task still holds the token; release insists on that, and in
  // the other order another task could lock the file in the middle of the clearing.
  release();
  token_.remove_writer(task);
}

bool File_read::is_locked() const {
  if (!token_.is_writable()) return true;
  // A free token with released_ still false means that a task dropped the token without going
  // through release.
  if (!released_) internal_unreachable();
  return false;
}

void File_read::release() {
  if (!is_locked()) internal_unreachable();
  Hold_lock hold(cache_lock_);
  // The bytes are added before clear_views_held runs below, because destroying a view subtracts
  // its size from mapped_now. The maximum is sampled at this moment, while the views are still
  // mapped.
  if (gathering_statistics()) {
    uint64_t mapped = mapped_bytes_;
    with_statistics_lock([mapped] {
      read_statistics.mapped_now += mapped;
      read_statistics.total_mapped += mapped;
      if (read_statistics.mapped_now > read_statistics.maximum_mapped)
        read_statistics.maximum_mapped = read_statistics.mapped_now;
    });
  }
  mapped_bytes_ = 0;
  // A file that several objects share (an archive with members pulled in)
  // keeps its views and descriptor for the next member.
  if (object_count_ <= 1) {
    clear_views_held(0);
    if (descriptor_open_) {
      descriptor_cache.release(descriptor_, false);
      descriptor_open_ = false;
    }
  }
  released_ = true;
}

// Gives the padding that brings an object at this offset to a word boundary in memory. For a
// 64-bit target and offset 60, 60 % 8 is 4, so the shift is 4 and the object starts 64 bytes into
// a buffer of the file's start. For a 32-bit target 60 is already a multiple of 4 and the shift is
// 0. Before the target is known, words of 8 bytes are assumed.
uint32_t File_read::byte_shift_for(off_t offset) const {
  if (offset == 0) return 0;
  uint32_t word = link_params->target_valid() ? link_params->target().get_size() / 8 : 8;
  uint32_t rest = static_cast<uint32_t>(static_cast<uint64_t>(offset) % word);
  return rest == 0 ? 0 : word - rest;
}

// Offsets and sizes come from the file itself: the sum is checked without
// overflow before anything is mapped, and before the cache is locked, so
// that the fatal report does not leave the lock held.
void File_read::check_range(off_t offset, off_t start, off_t size) const {
  uint64_t position = static_cast<uint64_t>(offset) + static_cast<uint64_t>(start);
  // The size is compared with what remains, so no sum can wrap. In a file of 1000 bytes, offset
  // 600 and start 300 leave 100 bytes: a size of 100 passes and 101 is fatal. An empty range at
  // the very end passes.
  if (offset < 0 || start < 0 || size < 0 || position < static_cast<uint64_t>(offset) ||
      position > static_cast<uint64_t>(size_) || static_cast<uint64_t>(size) > static_cast<uint64_t>(size_) - position)
    report_fatal(_("%s: attempt to map %lld bytes at offset %lld exceeds size of file; the file "
                   "may be corrupt"),
                 name_.c_str(), static_cast<long long>(size), static_cast<long long>(start));
}

// The caller holds cache_lock_ and has checked the range. The choice goes from the whole-file
// view, to a cached view that covers the range, to a shifted copy of one that covers it with the
// wrong shift, to a new view.
File_read::View* File_read::find_or_make_view(off_t offset, off_t start, off_t size, bool aligned, bool cache) {
  uint64_t position = static_cast<uint64_t>(offset) + static_cast<uint64_t>(start);
  uint32_t shift = byte_shift_for(offset);
  // An empty file gets no whole-file view, since make_view refuses a size of zero.
  if (whole_file_view_ == nullptr && link_params->options_valid() && link_params->options().map_whole_files() &&
      size_ > 0) {
    whole_file_view_ = make_view(0, size_, 0, cache);
    // Kept across releases, the view lasts as long as the file.
    if (link_params->options().keep_files_mapped())
      lasting_whole_.store(whole_file_view_->data(), std::memory_order_release);
  }

  View* chosen = nullptr;
  // The whole-file view has no padding, so it cannot serve an aligned request whose object lies
  // off a word boundary.
  if (whole_file_view_ != nullptr && (!aligned || shift == 0)) {
    chosen = whole_file_view_;
  } else {
    uint64_t page = page_floor(position);
    View* other_shift = nullptr;
    // Keys are pairs of start page and shift, so starting from shift 0 visits each view that
    // begins on this page. A view that begins on an earlier page is not considered, even if it
    // reaches this range.
    for (auto it = views_.lower_bound({page, 0}); it != views_.end() && it->first.first == page; ++it) {
      View* v = it->second;
      if (v->start() + v->size() < position + static_cast<uint64_t>(size)) continue;
      if (!aligned || v->byte_shift() == shift) {
        chosen = v;
        chosen->set_accessed();
        break;
      }
      if (other_shift == nullptr) other_shift = v;
    }
    if (chosen == nullptr) {
      if (other_shift == nullptr) {
        chosen = make_view(position, size == 0 ? 1 : size, aligned ? shift : 0, cache);
      } else {
        // An unaligned request takes a covering view whatever its shift, so other_shift can be set
        // only for an aligned one.
        if (!aligned) internal_unreachable();
        // The bytes are copied from memory instead of being read again. The old view stays as it
        // is, because pointers into it may have been handed out; the copy has a different shift
        // and so a key of its own.
        unsigned char* buffer = allocate_or_die(other_shift->size() + shift);
        memset(buffer, 0, shift);
        memcpy(buffer + shift, other_shift->data() + other_shift->byte_shift(), other_shift->size());
        chosen = new View(other_shift->start(), other_shift->size(), buffer, shift, cache, View::ALLOCATED);
        add_view(chosen);
      }
    }
  }
  if (cache) chosen->set_cache();
  return chosen;
}

// Widens the range to whole units, cut off at the end of the file. With a unit of 8192, position
// 20000 and size 3000 give a view from 16384 of 8192 bytes; if the file ends at 23500, the view is
// cut to 7116 bytes.
File_read::View* File_read::make_view(off_t position, off_t size, uint32_t shift, bool cache) {
  uint64_t pos = static_cast<uint64_t>(position);
  if (size <= 0 || pos + static_cast<uint64_t>(size) > static_cast<uint64_t>(size_)) internal_unreachable();
  uint64_t view_start = page_floor(pos);
  uint64_t view_size = page_ceiling(pos + size - view_start);
  if (view_start + view_size > static_cast<uint64_t>(size_)) {
    view_size = static_cast<uint64_t>(size_) - view_start;
    if (view_size < static_cast<uint64_t>(size)) internal_unreachable();
  }
  View* view;
  // A mapping puts file bytes at page-aligned addresses, so a shifted view has to be a buffer with
  // the padding in front.
  if (shift != 0) {
    unsigned char* buffer = allocate_or_die(view_size + shift);
    memset(buffer, 0, shift);
    read_from_file(view_start, view_size, buffer + shift);
    view = new View(view_start, view_size, buffer, shift, cache, View::ALLOCATED);
  } else {
    reopen_descriptor();
    void* p;
    {
      // Two mappings at a time: see mapping_locks.
      Hold_lock hold_mapping(mapping_locks[mapping_turn.fetch_add(1, std::memory_order_relaxed) % 2]);
      p = mmap(nullptr, view_size, PROT_READ, MAP_PRIVATE, descriptor_, view_start);
    }
    // A file that cannot be mapped is read into a buffer instead; callers see no difference except
    // in the view's ownership.
    if (p == MAP_FAILED) {
      unsigned char* buffer = allocate_or_die(view_size);
      read_from_file(view_start, view_size, buffer);
      view = new View(view_start, view_size, buffer, 0, cache, View::ALLOCATED);
    } else {
      mapped_bytes_ += view_size;
      view = new View(view_start, view_size, static_cast<unsigned char*>(p), 0, cache, View::MAPPED);
    }
  }
  add_view(view);
  return view;
}

// A clash of keys means that the old view was too short for a request. If the view from 16384 has
// 8192 bytes, a request for 20000 to 30000 makes one of 16384 bytes from the same page. The longer
// view takes the place in the map, and the old one moves to saved_views_ because pointers into it
// may still be in use.
void File_read::add_view(View* view) {
  auto key = std::make_pair(view->start(), view->byte_shift());
  auto [it, inserted] = views_.emplace(key, view);
  if (inserted) return;
  View* old = it->second;
  if (old->size() >= view->size()) internal_unreachable();
  if (old->should_cache()) view->set_cache();
  saved_views_.push_back(old);
  it->second = view;
}

void File_read::read_from_file(off_t start, off_t size, void* buffer) {
  // This also serves files opened over memory, which have no descriptor to read from.
  if (whole_file_view_ != nullptr) {
    if (static_cast<uint64_t>(start) + size > whole_file_view_->size()) {
      off_t available = start < static_cast<off_t>(whole_file_view_->size())
                            ? static_cast<off_t>(whole_file_view_->size()) - start
                            : 0;
      report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                   static_cast<long long>(available), static_cast<long long>(size), static_cast<long long>(start));
    }
    memcpy(buffer, whole_file_view_->data() + start, size);
    return;
  }
  reopen_descriptor();
  off_t done = 0;
  // pread may return less than asked, so the loop goes on from where it stopped and retries after
  // a signal. Zero bytes means that the file ended before the range did.
  while (done < size) {
    ssize_t got = pread(descriptor_, static_cast<unsigned char*>(buffer) + done, size - done, start + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      report_fatal(_("%s: pread failed: %s"), name_.c_str(), strerror(errno));
    }
    if (got == 0)
      report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                   static_cast<long long>(done), static_cast<long long>(size), static_cast<long long>(start));
    done += got;
  }
}

// Nothing holds the view behind the returned pointer, so a later release of the file may free it.
// A caller that needs the bytes for longer uses map_lasting_range.
const unsigned char* File_read::map_range(off_t offset, off_t start, off_t size, bool aligned, bool cache) {
  check_range(offset, start, size);
  // What the view cache would hand out here, found without its lock.
  if (const unsigned char* whole = lasting_whole_.load(std::memory_order_acquire))
    if (!aligned || byte_shift_for(offset) == 0) return whole + offset + start;
  Hold_lock hold(cache_lock_);
  View* v = find_or_make_view(offset, start, size, aligned, cache);
  uint64_t position = static_cast<uint64_t>(offset) + start;
  // For position 20000 in a view that starts at 16384 with a shift of 4, the result is 3616 + 4 =
  // 3620 bytes into the buffer.
  return v->data() + (position - v->start()) + v->byte_shift();
}

// The caller owns the returned File_view. This takes cache_lock_ even when lasting_whole_ is set,
// because it needs the view itself, and it raises the lock count before letting go so that no
// clearing can come in between.
File_view* File_read::map_lasting_range(off_t offset, off_t start, off_t size, bool aligned, bool cache) {
  check_range(offset, start, size);
  Hold_lock hold(cache_lock_);
  View* v = find_or_make_view(offset, start, size, aligned, cache);
  v->lock();
  uint64_t position = static_cast<uint64_t>(offset) + start;
  return new File_view(this, v, v->data() + (position - v->start()) + v->byte_shift());
}

void File_read::read_into(off_t start, off_t size, void* buffer) {
  Hold_lock hold(cache_lock_);
  read_into_held(start, size, buffer);
}

// Here the start counts from the beginning of the file, and a bad range is an internal error, so
// callers check sizes taken from the input beforehand. Bytes are copied from a view that covers
// them if there is one; otherwise they are read directly, without making a view.
void File_read::read_into_held(off_t start, off_t size, void* buffer) {
  if (start < 0 || size < 0 || static_cast<uint64_t>(start) > static_cast<uint64_t>(size_) ||
      static_cast<uint64_t>(size) > static_cast<uint64_t>(size_ - start))
    internal_unreachable();
  if (size == 0) return;
  if (whole_file_view_ != nullptr) {
    memcpy(buffer, whole_file_view_->data() + start, size);
    return;
  }
  uint64_t page = page_floor(start);
  for (auto it = views_.lower_bound({page, 0}); it != views_.end() && it->first.first == page; ++it) {
    View* v = it->second;
    if (v->start() + v->size() >= static_cast<uint64_t>(start + size)) {
      v->set_accessed();
      memcpy(buffer, v->data() + v->byte_shift() + (start - v->start()), size);
      return;
    }
  }
  read_from_file(start, size, buffer);
}

// The entries must be in ascending order of offset and must not overlap. Neighbours are gathered
// into runs, and each run is copied from one view or read with one readv.
void File_read::read_multiple(off_t base, const std::vector<Read_multiple_entry>& list) {
  Hold_lock hold(cache_lock_);
  size_t i = 0;
  while (i < list.size()) {
    off_t run_end = list[i].file_offset + list[i].size;
    size_t j = i + 1;
    while (j < list.size() && j - i < 128) {
      if (list[j].file_offset < run_end) internal_unreachable();
      off_t end = list[j].file_offset + list[j].size;
      // The limit covers the gap and the entry together. If the run ends at 1000, an entry at 1100
      // of 8000 bytes joins it (8100), while one of 8200 starts a new run (8300). So a gap inside
      // a run fits the scratch buffer of do_readv.
      if (end - run_end > 8191) break;
      run_end = end;
      ++j;
    }
    if (j - i == 1) {
      read_into_held(base + list[i].file_offset, list[i].size, list[i].buffer);
    } else {
      off_t run_start = base + list[i].file_offset;
      off_t run_size = base + run_end - run_start;
      if (run_start + run_size > size_) internal_unreachable();
      const View* covering = nullptr;
      if (whole_file_view_ != nullptr) {
        covering = whole_file_view_;
      } else {
        uint64_t page = page_floor(run_start);
        for (auto it = views_.lower_bound({page, 0}); it != views_.end() && it->first.first == page; ++it)
          if (it->second->start() + it->second->size() >= static_cast<uint64_t>(run_start + run_size)) {
            covering = it->second;
            break;
          }
      }
      if (covering != nullptr) {
        for (size_t k = i; k < j; ++k) {
          uint64_t at = base + list[k].file_offset;
          if (at < covering->start() || at + list[k].size > covering->start() + covering->size())
            internal_unreachable();
          memcpy(list[k].buffer, covering->data() + covering->byte_shift() + (at - covering->start()), list[k].size);
        }
      } else {
        do_readv(base, list, i, j - i);
      }
    }
    i = j;
  }
}

void File_read::do_readv(off_t base, const std::vector<Read_multiple_entry>& list, size_t first, size_t count) {
  // Bytes in the gaps between entries land here and are not looked at, so the gaps can share one
  // buffer. Each thread has its own, because several files may be read at once.
  thread_local unsigned char scratch[8192];
  std::vector<iovec> iov;
  off_t last = list[first].file_offset;
  size_t want = 0;
  for (size_t k = first; k < first + count; ++k) {
    const Read_multiple_entry& e = list[k];
    if (e.file_offset > last) {
      off_t gap = e.file_offset - last;
      if (gap > 8192) internal_unreachable();
      iov.push_back({scratch, static_cast<size_t>(gap)});
      want += gap;
    }
    iov.push_back({e.buffer, e.size});
    want += e.size;
    last = e.file_offset + e.size;
  }
  // A run holds at most 128 entries with 127 gaps between them, which makes 255 pieces; raising
  // the limit in read_multiple would break this.
  if (iov.size() > 255) internal_unreachable();
  reopen_descriptor();
  off_t position = base + list[first].file_offset;
  // The seek and the readv share the descriptor's position, so cache_lock_ must stay held across
  // both.
  if (lseek(descriptor_, position, SEEK_SET) < 0)
    report_fatal(_("%s: lseek failed: %s"), name_.c_str(), strerror(errno));
  ssize_t got = readv(descriptor_, iov.data(), static_cast<int>(iov.size()));
  if (got < 0) report_fatal(_("%s: readv failed: %s"), name_.c_str(), strerror(errno));
  if (static_cast<size_t>(got) != want)
    report_fatal(_("%s: file too short: read only %zd of %zd bytes at %lld"), name_.c_str(), static_cast<ssize_t>(got),
                 static_cast<ssize_t>(want), static_cast<long long>(position));
}

std::pair<int64_t, int64_t> File_read::modification_time() {
  Hold_lock hold(cache_lock_);
  reopen_descriptor();
  struct stat st;
  // A failure here is fatal, while the static lookups by path return false and leave the caller's
  // variables untouched.
  if (fstat(descriptor_, &st) < 0) report_fatal(_("%s: stat failed: %s"), name_.c_str(), strerror(errno));
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool File_read::stat_modification_time(const char* path, int64_t* seconds, int64_t* nanoseconds) {
  return stat_modification_time_at(AT_FDCWD, path, seconds, nanoseconds);
}

bool File_read::stat_modification_time_at(int directory, const char* name, int64_t* seconds, int64_t* nanoseconds) {
  struct stat st;
  if (fstatat(directory, name, &st, 0) < 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

// Without its mark a view no longer outlasts a release just because files are kept mapped; pins
// and the whole-file view are not affected. A file shared by several objects is skipped, as the
// others may still want its views.
void File_read::drop_view_cache_marks() {
  Hold_lock hold(cache_lock_);
  if (object_count_ > 1) return;
  for (auto& [key, view] : views_) view->clear_cache();
  for (View* view : saved_views_) view->clear_cache();
}

// The caller removes the view from its container; this only makes sure that whole_file_view_ does
// not dangle.
void File_read::free_view(View* view) {
  if (view == whole_file_view_) whole_file_view_ = nullptr;
  delete view;
}

void File_read::clear_views(int mode) {
  Hold_lock hold(cache_lock_);
  clear_views_held(mode);
}

uint64_t File_read::mapped_bytes() const {
  Hold_lock hold(cache_lock_);
  return mapped_bytes_;
}

size_t File_read::view_count() const {
  Hold_lock hold(cache_lock_);
  return views_.size();
}

size_t File_read::saved_view_count() const {
  Hold_lock hold(cache_lock_);
  return saved_views_.size();
}

// Mode 0 is the ordinary release, mode 1 also drops views used since the last clearing, and mode 2
// is for the file's end and overrides pins and cache marks. The caller holds cache_lock_.
void File_read::clear_views_held(int mode) {
  bool keep_mapped = link_params->options_valid() && link_params->options().keep_files_mapped();
  for (auto it = views_.begin(); it != views_.end();) {
    View* v = it->second;
    bool keep;
    // The order of the tests matters: a locked view stays even in mode 2, and contents that are
    // not owned are left for the last step below.
    if (v->is_locked() || v->ownership() == View::NOT_OWNED)
      keep = true;
    else if (mode == 2)
      keep = false;
    else if (v->is_pinned())
      keep = true;
    else if ((v->should_cache() || v == whole_file_view_) && keep_mapped)
      keep = true;
    else
      keep = !(object_count_ <= 1 || mode == 1 || !v->accessed());
    if (keep) {
      v->clear_accessed();
      ++it;
    } else {
      free_view(v);
      it = views_.erase(it);
    }
  }
  // These views were replaced by longer ones and no new request finds them, so cache and access
  // marks do not count: only a lock or a pin keeps them.
  for (auto it = saved_views_.begin(); it != saved_views_.end();) {
    if ((*it)->is_locked()) {
      if (mode == 2) internal_unreachable();
      ++it;
    } else if ((*it)->is_pinned() && mode != 2) {
      ++it;
    } else {
      free_view(*it);
      it = saved_views_.erase(it);
    }
  }
  if (mode == 2) {
    // The in-memory contents belong to the caller; only the record goes.
    for (auto& [key, view] : views_)
      if (view->ownership() == View::NOT_OWNED && !view->is_locked()) {
        if (view == whole_file_view_) whole_file_view_ = nullptr;
        delete view;
        view = nullptr;
      }
    // The loop above set freed entries to null instead of erasing them, which would have upset its
    // iteration; they go here.
    std::erase_if(views_, [](const auto& entry) { return entry.second == nullptr; });
  }
}

// The holder must go while a task has the file locked, and before the file itself. This only
// lowers the count; the view is freed by a later clearing.
File_view::~File_view() {
  if (!file_->is_locked()) internal_unreachable();
  Hold_lock hold(file_->cache_lock_);
  view_->unlock();
}

// There is no way to unpin: the view then stays until its file is destroyed.
void File_view::pin() {
  Hold_lock hold(file_->cache_lock_);
  view_->pin();
}

// The totals are read without the statistics lock, so this belongs after the reading is over. They
// cover the mappings of files that have been released.
void report_read_statistics() {
  fprintf(stderr, _("%s: total bytes mapped for read: %llu\n"), linker_program_name,
          static_cast<unsigned long long>(read_statistics.total_mapped));
  fprintf(stderr, _("%s: maximum bytes mapped for read at one time: %llu\n"), linker_program_name,
          static_cast<unsigned long long>(read_statistics.maximum_mapped));
}

}  // namespace quarry
