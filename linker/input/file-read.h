// Reading input files: a File_read hands out pointers into views of one open
// input (mapped ranges, or buffers read in), kept in a map so that later
// requests for the same region reuse them; an Input_file turns a command-line
// argument into a path (searching the library directories) and opens it.
#ifndef LINKER_INPUT_FILE_READ_H
#define LINKER_INPUT_FILE_READ_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/threads.h"
#include "linker/base/workqueue.h"
#include "linker/options/input-arguments.h"

namespace quarry {

class Search_path;

// The unit views are aligned and sized in. Mapping needs offsets that are
// multiples of the system page size, and AArch64 kernels run with 16 or 64
// KiB pages, so the unit is the larger of 8 KiB and the page size.
uint64_t view_page_unit();

class File_read {
 public:
  class View {
   public:
    enum Ownership { NOT_OWNED = 0, ALLOCATED = 1, MAPPED = 2 };
    View(uint64_t start, uint64_t size, const unsigned char* data, uint32_t byte_shift, bool cache, Ownership ownership)
        : start_(start), size_(size), data_(data), byte_shift_(byte_shift), cache_(cache), ownership_(ownership) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    uint64_t start() const { return start_; }
    uint64_t size() const { return size_; }
    const unsigned char* data() const { return data_; }
    uint32_t byte_shift() const { return byte_shift_; }
    void lock() { ++lock_count_; }
    void unlock();
    bool is_locked() const { return lock_count_ > 0; }
    void set_cache() { cache_ = true; }
    void clear_cache() { cache_ = false; }
    bool should_cache() const { return cache_; }
    void set_accessed() { accessed_ = true; }
    void clear_accessed() { accessed_ = false; }
    bool accessed() const { return accessed_; }
    Ownership ownership() const { return ownership_; }
    void set_ownership(Ownership ownership) { ownership_ = ownership; }
    // A view the symbol table's names point into stays until the file goes.
    void pin() { pinned_ = true; }
    bool is_pinned() const { return pinned_; }

   private:
    uint64_t start_;
    uint64_t size_;
    const unsigned char* data_;
    uint32_t lock_count_ = 0;
    uint32_t byte_shift_;
    bool cache_;
    Ownership ownership_;
    bool accessed_ = true;
    bool pinned_ = false;
  };

  // One range of read_multiple.
  struct Read_multiple_entry {
    off_t file_offset;
    size_t size;
    unsigned char* buffer;
  };

  File_read();
  ~File_read();
  File_read(const File_read&) = delete;
  File_read& operator=(const File_read&) = delete;

  bool open(const Task* task, const std::string& name);
  bool open(const Task* task, const std::string& name, const unsigned char* contents, off_t size);
  // The same over CONTENTS from malloc, which the file frees when it goes.
  bool open_owned(const Task* task, const std::string& name, unsigned char* contents, off_t size);

  const std::string& filename() const { return name_; }
  off_t filesize() const { return size_; }
  int descriptor() const { return descriptor_; }
  // The descriptor, opened again when the cache had closed it (a plug-in
  // reads the file itself).
  int reopened_descriptor();
  Task_token* token() { return &token_; }

  void lock(const Task* task);
  void unlock_file(const Task* task);
  bool is_locked() const;
  void release();

  void add_object() { ++object_count_; }
  void remove_object() { --object_count_; }
  int object_count() const { return object_count_; }

  // A pointer to SIZE bytes at OFFSET + START, where OFFSET is the object's
  // position inside the file and START is relative to it.
  const unsigned char* map_range(off_t offset, off_t start, off_t size, bool aligned, bool cache);
  class File_view* map_lasting_range(off_t offset, off_t start, off_t size, bool aligned, bool cache);
  void read_into(off_t start, off_t size, void* buffer);
  void read_multiple(off_t base, const std::vector<Read_multiple_entry>& list);
  std::pair<int64_t, int64_t> modification_time();
  static bool stat_modification_time(const char* path, int64_t* seconds, int64_t* nanoseconds);
  // The same for NAME looked up in DIRECTORY, an open directory or AT_FDCWD.
  static bool stat_modification_time_at(int directory, const char* name, int64_t* seconds, int64_t* nanoseconds);
  void drop_view_cache_marks();
  void clear_views(int mode);
  // Lets the pages of every mapped view of every input file go, while the
  // mappings stay: they are private and read-only, so whatever is read
  // again comes back from the file. Called once the output is written and
  // nothing else can touch the views; the end of the process then has that
  // much less to take down.
  static void forget_mapped_pages();

  // Bytes mapped since the last release; tests read it.
  uint64_t mapped_bytes() const;
  size_t view_count() const;
  size_t saved_view_count() const;

 private:
  friend class File_view;

  // What the public calls do once they hold cache_lock_.
  void check_range(off_t offset, off_t start, off_t size) const;
  void clear_views_held(int mode);
  void read_into_held(off_t start, off_t size, void* buffer);
  View* find_or_make_view(off_t offset, off_t start, off_t size, bool aligned, bool cache);
  View* make_view(off_t position, off_t size, uint32_t shift, bool cache);
  void add_view(View* view);
  void read_from_file(off_t start, off_t size, void* buffer);
  void do_readv(off_t base, const std::vector<Read_multiple_entry>& list, size_t first, size_t count);
  void reopen_descriptor();
  void free_view(View* view);
  uint32_t byte_shift_for(off_t offset) const;

  std::string name_;
  int descriptor_ = -1;
  bool descriptor_open_ = false;
  // Atomic because an archive's members, each with a file of its own that
  // counts itself here, may be made on several threads at once.
  std::atomic<int> object_count_ = 0;
  off_t size_ = 0;
  Task_token token_{Task_token::LOCK};
  std::map<std::pair<uint64_t, uint32_t>, View*> views_;
  std::list<View*> saved_views_;
  uint64_t mapped_bytes_ = 0;
  bool released_ = true;
  View* whole_file_view_ = nullptr;
  // The whole-file view's bytes once it is there for as long as the file
  // (the file's own mapping kept across releases, or contents it was opened
  // over): map_range answers from it without the cache's lock, which every
  // section and symbol read of the file would otherwise take.
  std::atomic<const unsigned char*> lasting_whole_{nullptr};
  // The view cache (the map, the saved views, the whole-file view, each
  // view's marks and lock count) and the descriptor belong to the file, not
  // to one object of it: the helpers of a worker team read several members
  // of one archive at once. Every path that touches them holds this lock.
  mutable Lock_wrapper cache_lock_{Lock_kind::mutex};
};

// A view that stays locked (and therefore mapped) until it is destroyed.
class File_view {
 public:
  File_view(File_read* file, File_read::View* view, const unsigned char* data)
      : file_(file), view_(view), data_(data) {}
  ~File_view();
  File_view(const File_view&) = delete;
  File_view& operator=(const File_view&) = delete;
  const unsigned char* data() const { return data_; }
  // Keeps the underlying view mapped after this holder and every release,
  // for names that are kept where they lie in the file.
  void pin();

 private:
  File_read* file_;
  File_read::View* view_;
  const unsigned char* data_;
};

// One input of the link: a file argument, or a thin archive's member file.
class Input_file {
 public:
  enum Format { FORMAT_NONE = 0, FORMAT_ELF = 1, FORMAT_BINARY = 2 };

  explicit Input_file(const Input_file_spec* argument) : argument_(argument) {}
  // A file named by the linker itself, with the position options now in force.
  explicit Input_file(const char* name);
  // A file with an input description of its own (a thin archive's member).
  explicit Input_file(std::unique_ptr<Input_file_spec> owned)
      : argument_(owned.get()), own_argument_(owned.release()) {}
  Input_file(const Task* task, const char* name, const unsigned char* contents, off_t size);
  // An archive member's file of its own over ARCHIVE's CONTENTS (all of the
  // archive, mapped and pinned), locked by TASK. The member is then read,
  // scanned and relocated under a lock of its own, side by side with its
  // fellows, while it reads the very bytes and offsets it would through the
  // archive's file. ARCHIVE counts it as an object and so lives as long.
  Input_file(const Task* task, Input_file* archive, const unsigned char* contents);
  ~Input_file();
  Input_file(const Input_file&) = delete;
  Input_file& operator=(const Input_file&) = delete;

  bool open(const General_options& options, Search_path* search_path, int* directory_index, const Task* task);
  // Resolves the argument to a path; reports "cannot find" and answers
  // false when a searched name is not found.
  static bool find_file(const General_options& options, Search_path* search_path, int* directory_index,
                        const Input_file_spec* argument, bool* in_sysroot, std::string* found_name, std::string* path);

  const Input_file_spec* spec() const { return argument_; }
  const std::string& name() const { return argument_->name(); }
  const std::string& found_name() const { return found_name_; }
  const std::string& filename() const { return file_.filename(); }
  File_read& file() { return file_; }
  const File_read& file() const { return file_; }
  const Position_options& argument_options() const { return argument_->options(); }
  bool just_symbols() const { return argument_->just_symbols(); }
  bool is_in_sysroot() const { return in_sysroot_; }
  Format format() const { return format_; }
  bool is_searched_for() const;
  bool is_system_directory_file() const;
  // Once set, the last object made from the file deletes it.
  void set_release_with_objects() { release_with_objects_ = true; }
  bool release_with_objects() const { return release_with_objects_; }

 private:
  const Input_file_spec* argument_;
  // Set when this object made its own input description.
  Input_file_spec* own_argument_ = nullptr;
  std::string found_name_;
  File_read file_;
  bool in_sysroot_ = false;
  Format format_ = FORMAT_NONE;
  bool release_with_objects_ = false;
  Input_file* archive_ = nullptr;
};

// Deletes an input file that no object was made from (it must be
// released); otherwise leaves it to its objects.
void release_input_file(Input_file* input_file);

// Opens a raw binary input converted into an ELF image for the target.
bool open_binary_input(const Task* task, Input_file* input_file, const std::string& path);

void report_read_statistics();

}  // namespace quarry

#endif
