// Archives (ordinary and thin, with 32- and 64-bit symbol indexes) and
// library groups (--start-lib ... --end-lib): libraries whose members join
// the link only while they define symbols that are still undefined.
#ifndef LINKER_INPUT_ARCHIVE_H
#define LINKER_INPUT_ARCHIVE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linker/base/threads.h"
#include "linker/base/zeroed-array.h"
#include "linker/input/object.h"

namespace quarry {

class Global_symbol;
class Input_file;
class Input_file_spec;
class Input_lib_spec;

class Incremental_archive_entry;

class Library_base {
 public:
  Library_base(const std::string& name, Input_file* input_file, const Task* task)
      : name_(name), input_file_(input_file), task_(task) {}
  virtual ~Library_base() {}
  Library_base(const Library_base&) = delete;
  Library_base& operator=(const Library_base&) = delete;

  const std::string& name() const { return name_; }
  const std::string& filename() const;
  Input_file* input_file() const { return input_file_; }
  virtual void for_all_unused_symbols(Symbol_visitor_base* visitor) const = 0;
  // The modification time of a library without its file: an incremental
  // update's record of one it did not read again.
  virtual std::pair<int64_t, int64_t> recorded_modification_time() const { return {0, 0}; }
  // The task whose file locks member files use: the one running now.
  void set_task(const Task* task) { task_ = task; }
  // Incremental links: the archive's entry between its begin and end
  // reports.
  Incremental_archive_entry* incremental_entry() const { return incremental_entry_; }
  // The serial number of the argument that named the library (0: none).
  uint32_t incremental_serial() const;
  void set_incremental_entry(Incremental_archive_entry* entry) { incremental_entry_ = entry; }

  // The archive member test for one defined NAME: include, skip, or not
  // now. *SYMBOL is the table's symbol of that name (or null), *WHY the
  // reason when no symbol explains the inclusion.
  static Member_answer should_include_member(Global_symbol_table* symtab, Output_layout* layout, const char* name,
                                             Global_symbol** symbol, std::string* why, std::string* scratch);
  // The same for an unversioned NAME once the table's symbol S of that
  // name (or null) is known.
  static Member_answer answer_for_symbol(Output_layout* layout, const char* name, Global_symbol* s, std::string* why);

 protected:
  const Task* task() const { return task_; }

 private:
  std::string name_;
  Input_file* input_file_;
  const Task* task_;
  Incremental_archive_entry* incremental_entry_ = nullptr;
};

class Archive : public Library_base {
 public:
  static constexpr char armag[] = "!<arch>\n";
  static constexpr char armagt[] = "!<thin>\n";
  static constexpr int sarmag = 8;
  static constexpr int header_size = 60;

  Archive(const std::string& name, Input_file* input_file, bool is_thin, Search_path* search_path, const Task* task);
  ~Archive() override;

  // Reads the symbol index and the extended-name table; with
  // READ_MEMBERS_AHEAD (and threads), also the members (prepare_members).
  void setup(bool read_members_ahead = false);
  // Pulls in members while they define undefined symbols; false when the
  // archive proved to be for another target before any member was taken.
  bool add_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                   Map_file_writer* map_file);
  bool defines_symbol(const char* name, const char* version) const;
  void for_all_unused_symbols(Symbol_visitor_base* visitor) const override;
  // Unlocks the files of nested archives (thin archives) from TASK.
  void unlock_nested_archives(const Task* task);

  bool is_thin() const { return is_thin_; }
  // Whether members read ahead are still waiting (never pulled in).
  bool has_members_read_ahead() const;

  // The members read ahead side by side with the ordered walk: one slot
  // per member the index names, in file order. A slot is taken by the
  // thread that reads it (a reader, or the walk when it gets there first)
  // and is done once its reading is in or given up. The slots outlive the
  // archive while a reader still looks at them.
  struct Member_slot;
  struct Members_ahead;
  // The members planned by setup, or null; TASK (which must not be the
  // archive's walk) reads them on the initial stage's threads. The archive
  // is only touched for a slot taken, which the walk waits for before the
  // archive may go.
  std::shared_ptr<Members_ahead> members_ahead() const;
  static void read_members_ahead(const std::shared_ptr<Members_ahead>& ahead, Archive* archive, const Task* task);
  // The member the K-th read ahead of COUNT is, with THREADS readers: they
  // go through windows of THREADS stripes of STRIPE members each, stripe
  // by stripe side by side, so that the members read at one moment lie
  // some megabytes apart in the archive's mapping. Neighbours would share
  // the kernel's lock of that stretch's page table, which every first
  // touch of a page takes, and the readers would spin on it in turn. A
  // last window too short for its stripes is read in file order.
  static size_t reading_order(size_t k, size_t count, size_t stripe, unsigned threads);
  // Takes every slot not yet taken and waits for those being read: after
  // this, no reader touches the archive.
  void finish_members_ahead();
  size_t symbol_count() const { return symbols_.size(); }
  size_t member_count() const { return member_count_; }

  // One member: its header offset, name and data size; for thin archives
  // the nested offset. A -1 size means the header was bad (reported).
  struct Member_header {
    off_t size = -1;
    std::string name;
    off_t nested_offset = 0;
  };
  Member_header read_header(off_t offset, bool cache);
  // The member headers in file order, skipping the special members.
  std::vector<std::pair<off_t, std::string>> members();
  // The object of the member whose header is at OFFSET; with UNCONFIGURED,
  // a member of another target sets it instead of being reported. With
  // MEMBER_FILE, *MEMBER_FILE is the member's own file once it is made (a
  // thin member's, or one over the archive's mapping), locked by this task.
  // TASK, when given, is the task that locks a member file made here
  // (else the archive's task).
  Object* get_elf_object_for_member(off_t offset, bool* unconfigured, Input_file** member_file = nullptr,
                                    const Task* task = nullptr);

 private:
  struct Index_entry {
    uint64_t name_offset;
    off_t member_offset;
    // The name's length and name-pool hash, worked out once when the index
    // is read so that the passes over it only probe the symbol table; a
    // versioned name (one with an '@') is looked up the long way.
    uint64_t name_length;
    uint64_t name_hash;
    // The member's number among the distinct members the index names, in
    // offset order.
    uint32_t member_number;
    bool versioned;
  };
  struct Preloaded {
    Object* object;
    Symbol_read_data* data;
  };

  void read_index(off_t offset, off_t size, bool sym64);
  Member_header interpret_header(const unsigned char* header, off_t offset);
  bool get_file_and_offset(off_t offset, Input_file** input_file, off_t* data_offset, off_t* size,
                           std::string* member_name, const Task* task);
  bool include_member(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                      Map_file_writer* map_file, off_t offset, Global_symbol* symbol, const char* why);
  bool include_all_members(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                           Map_file_writer* map_file);
  void read_all_symbols();
  // With threads, plans the reading ahead of every member the index names
  // (its object and symbols), so that the ordered pulling in of a member
  // only lays it out and adds its symbols. A member whose reading has
  // something to report is left to be read, and to report, when it is
  // pulled in.
  void plan_members_ahead();
  // Reads the member of SLOT (taken by the caller) for TASK.
  void read_member_ahead(Member_slot* slot, const Task* task);
  // The member read ahead at OFFSET, waited for when it is being read;
  // none when it was not read ahead (or its reading was given up).
  Preloaded take_member_ahead(off_t offset);
  static bool take_for_walk(Member_slot* slot);
  void read_member_symbols(off_t offset);
  // A member's file of its own over the archive's mapping (members_base_),
  // locked by TASK.
  Input_file* make_member_file(const Task* task);

  bool is_thin_;
  Search_path* search_path_;
  // Made whole at once: an index of some ten thousand names fills a few
  // hundred pages, which faulted in one by one cost the archive's reading
  // (ahead of its walk, and so on the link's one-thread path) more than
  // reading the index itself.
  Zeroed_array<Index_entry> symbols_;
  // Into the index member's pinned view.
  const char* symbol_names_ = nullptr;
  std::vector<bool> settled_;
  std::string extended_names_;
  off_t first_member_offset_ = sarmag;
  size_t member_count_ = 0;
  // By member number: whether the member test took the member in.
  std::vector<uint8_t> included_;
  bool included_any_ = false;
  bool all_members_included_ = false;
  std::map<off_t, Preloaded> preloaded_;
  std::shared_ptr<Members_ahead> ahead_;
  std::map<std::string, std::unique_ptr<Archive>> nested_;
  // Members' own files (thin members', and members read ahead over the
  // archive's mapping); each lives on with the objects made from it.
  std::vector<Input_file*> member_files_;
  Lock_wrapper member_files_lock_{Lock_kind::mutex};
  // The archive's whole mapping, pinned, when members read ahead get files
  // of their own; null otherwise.
  const unsigned char* members_base_ = nullptr;
};

// Adds an archive's symbols in command-line order.
class Add_archive_symbols : public Task {
 public:
  Add_archive_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                      Search_path* search_path, int directory_index, Map_file_writer* map_file,
                      const Input_list_entry* argument, Archive* archive, Group_archive_list* group,
                      Task_token* this_blocker, Task_token* next_blocker);
  ~Add_archive_symbols() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_registry* registry_;
  Search_path* search_path_;
  int directory_index_;
  Map_file_writer* map_file_;
  const Input_list_entry* argument_;
  Archive* archive_;
  Group_archive_list* group_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  Input_file* release_after_run_ = nullptr;
};

// One file of a --start-lib group with what its reading found.
struct Lib_group_member {
  Object* object = nullptr;
  Symbol_read_data* data = nullptr;
  uint32_t argument_number = 0;
};

class Lib_group : public Library_base {
 public:
  Lib_group(const Input_lib_spec* spec, const Task* task);
  ~Lib_group() override;
  Lib_group_member* member(size_t i) { return &members_[i]; }
  size_t member_count() const { return members_.size(); }
  void add_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry);
  void for_all_unused_symbols(Symbol_visitor_base* visitor) const override;

 private:
  void include_member(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                      Lib_group_member* member);
  std::vector<Lib_group_member> members_;
};

class Add_lib_group_symbols : public Task {
 public:
  Add_lib_group_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry, Lib_group* lib,
                        Task_token* next_blocker);
  ~Add_lib_group_symbols() override;
  void set_blocker(Task_token* readsyms_blocker, Task_token* this_blocker);
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_registry* registry_;
  Lib_group* lib_;
  Task_token* readsyms_blocker_ = nullptr;
  Task_token* this_blocker_ = nullptr;
  Task_token* next_blocker_;
};

// Counters of the --stats report.
void count_lib_group();
void count_lib_group_members(size_t members, size_t loaded);

}  // namespace quarry

#endif
