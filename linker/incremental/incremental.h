// Incremental linking: the record of a link's inputs that an output linked
// with incremental information carries (five sections), its writer, and the
// reader of a previous output that decides whether it can be updated in
// place. The base calls the few operations at the end of this header.
#ifndef LINKER_INCREMENTAL_INCREMENTAL_H
#define LINKER_INCREMENTAL_INCREMENTAL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linker/base/threads.h"
#include "linker/symbols/string-pool.h"
#include "utility/align.h"

namespace quarry {

class Archive;
class Dynobj;
class General_options;
class Global_symbol;
class Global_symbol_table;
class Input_list_entry;
class Library_base;
class Object;
class Output_data_space;
class Output_section;
class Output_image_file;
class Output_layout;
class Output_section_data;
class Parsed_command_line;
class Relobj;
class Script_record;
class Target;
class Worker_team;

// Whether a section of type SH_TYPE can be updated in place: contents that
// the linker copies or fills, not tables it builds from all inputs.
bool allows_incremental_update(uint32_t sh_type);

enum Incremental_entry_kind : unsigned int {
  INCREMENTAL_INPUT_OBJECT = 1,
  INCREMENTAL_INPUT_ARCHIVE_MEMBER = 2,
  INCREMENTAL_INPUT_ARCHIVE = 3,
  INCREMENTAL_INPUT_SHARED_LIBRARY = 4,
  INCREMENTAL_INPUT_SCRIPT = 5,
};

// The layout of the sections, shared by writer and reader.
namespace incremental_format {
constexpr uint32_t version = 2;
constexpr uint32_t header_size = 16;
constexpr uint32_t entry_size = 24;
constexpr uint16_t as_needed_flag = 0x4000;
constexpr uint16_t system_directory_flag = 0x8000;
constexpr uint32_t object_header_size = 32;
constexpr uint32_t symbol_record_size = 20;
constexpr uint32_t defined_in_library = 0x80000000u;
constexpr uint32_t copied_from_library = 0x40000000u;
constexpr uint32_t not_in_object = 0xffffffffu;
constexpr unsigned char unclaimed_got_entry = 0xff;
constexpr uint32_t section_record_size(int size) { return size == 32 ? 16 : 24; }
constexpr uint32_t entry_offset(uint32_t index) { return header_size + entry_size * index; }
constexpr uint64_t round8(uint64_t n) { return trove::align_to(n, 8); }
constexpr uint64_t got_plt_size(uint64_t got_count, uint64_t plt_count) {
  return 8 + trove::align_to(got_count, 4) + 8 * got_count + 4 * plt_count;
}
constexpr uint64_t object_block_size(int size, uint64_t sections, uint64_t globals, uint64_t groups) {
  return object_header_size + section_record_size(size) * sections + symbol_record_size * globals + 4 * groups;
}
constexpr uint64_t archive_block_size(uint64_t members, uint64_t unused) { return 8 + 4 * (members + unused); }
constexpr uint64_t library_block_size(uint64_t symbols) { return 8 + 4 * symbols; }
constexpr uint64_t script_block_size(uint64_t inputs) { return 4 + 4 * inputs; }
}  // namespace incremental_format

class Incremental_object_entry;
class Incremental_archive_entry;
class Incremental_dynobj_entry;
class Incremental_script_entry;

// One input as the log records it.
class Incremental_input_entry {
 public:
  Incremental_input_entry(Strtab_key name_key, uint32_t arg_serial, int64_t mtime_seconds, int32_t mtime_nanoseconds)
      : name_key_(name_key),
        arg_serial_(arg_serial),
        mtime_seconds_(mtime_seconds),
        mtime_nanoseconds_(mtime_nanoseconds) {}
  virtual ~Incremental_input_entry() {}
  Incremental_input_entry(const Incremental_input_entry&) = delete;
  Incremental_input_entry& operator=(const Incremental_input_entry&) = delete;

  virtual Incremental_entry_kind kind() const = 0;
  virtual Incremental_script_entry* get_script_entry() { return nullptr; }
  virtual Incremental_object_entry* get_object_entry() { return nullptr; }
  virtual Incremental_dynobj_entry* get_dynobj_entry() { return nullptr; }
  virtual Incremental_archive_entry* get_archive_entry() { return nullptr; }

  Strtab_key name_key() const { return name_key_; }
  uint32_t input_index() const { return input_index_; }
  uint32_t entry_offset() const { return entry_offset_; }
  uint32_t info_offset() const { return info_offset_; }
  void set_place(uint32_t index, uint32_t entry_offset) {
    input_index_ = index;
    entry_offset_ = entry_offset;
  }
  void set_info_offset(uint32_t offset) { info_offset_ = offset; }
  uint32_t arg_serial() const { return arg_serial_; }
  int64_t mtime_seconds() const { return mtime_seconds_; }
  int32_t mtime_nanoseconds() const { return mtime_nanoseconds_; }
  bool is_in_system_directory() const { return in_system_directory_; }
  bool as_needed() const { return as_needed_; }
  void set_flags(bool in_system_directory, bool as_needed) {
    in_system_directory_ = in_system_directory;
    as_needed_ = as_needed;
  }

 private:
  Strtab_key name_key_;
  uint32_t input_index_ = 0;
  uint32_t entry_offset_ = 0;
  uint32_t info_offset_ = 0;
  uint32_t arg_serial_;
  int64_t mtime_seconds_;
  int32_t mtime_nanoseconds_;
  bool in_system_directory_ = false;
  bool as_needed_ = false;
};

class Incremental_object_entry : public Incremental_input_entry {
 public:
  struct Section_record {
    uint32_t shndx;
    Strtab_key name_key;
    uint64_t size;
  };
  Incremental_object_entry(Strtab_key name_key, Relobj* object, uint32_t arg_serial, int64_t seconds,
                           int32_t nanoseconds, unsigned int section_count);
  Incremental_entry_kind kind() const override {
    return is_member_ ? INCREMENTAL_INPUT_ARCHIVE_MEMBER : INCREMENTAL_INPUT_OBJECT;
  }
  Incremental_object_entry* get_object_entry() override { return this; }
  Relobj* object() const { return object_; }
  void set_is_member() { is_member_ = true; }
  void add_input_section(uint32_t shndx, Strtab_key name_key, uint64_t size) {
    sections_.push_back(Section_record{shndx, name_key, size});
  }
  void add_comdat_group(Strtab_key signature_key) { groups_.push_back(signature_key); }
  const std::vector<Section_record>& sections() const { return sections_; }
  const std::vector<Strtab_key>& comdat_groups() const { return groups_; }

 private:
  Relobj* object_;
  bool is_member_ = false;
  std::vector<Section_record> sections_;
  std::vector<Strtab_key> groups_;
};

class Incremental_archive_entry : public Incremental_input_entry {
 public:
  using Incremental_input_entry::Incremental_input_entry;
  Incremental_entry_kind kind() const override { return INCREMENTAL_INPUT_ARCHIVE; }
  Incremental_archive_entry* get_archive_entry() override { return this; }
  void add_member(Incremental_object_entry* member) { members_.push_back(member); }
  void add_unused_symbol(Strtab_key key) { unused_.push_back(key); }
  const std::vector<Incremental_object_entry*>& members() const { return members_; }
  const std::vector<Strtab_key>& unused_symbols() const { return unused_; }

 private:
  std::vector<Incremental_object_entry*> members_;
  std::vector<Strtab_key> unused_;
};

class Incremental_dynobj_entry : public Incremental_input_entry {
 public:
  Incremental_dynobj_entry(Strtab_key name_key, Strtab_key soname_key, Dynobj* object, uint32_t arg_serial,
                           int64_t seconds, int32_t nanoseconds)
      : Incremental_input_entry(name_key, arg_serial, seconds, nanoseconds), soname_key_(soname_key), object_(object) {}
  Incremental_entry_kind kind() const override { return INCREMENTAL_INPUT_SHARED_LIBRARY; }
  Incremental_dynobj_entry* get_dynobj_entry() override { return this; }
  Strtab_key soname_key() const { return soname_key_; }
  Dynobj* object() const { return object_; }

 private:
  Strtab_key soname_key_;
  Dynobj* object_;
};

class Incremental_script_entry : public Incremental_input_entry {
 public:
  using Incremental_input_entry::Incremental_input_entry;
  Incremental_entry_kind kind() const override { return INCREMENTAL_INPUT_SCRIPT; }
  Incremental_script_entry* get_script_entry() override { return this; }
  void add_input(Incremental_input_entry* input) { inputs_.push_back(input); }
  const std::vector<Incremental_input_entry*>& inputs() const { return inputs_; }

 private:
  std::vector<Incremental_input_entry*> inputs_;
};

// The record of one linker-script input: the inputs it names are filed
// under its entry. Scripts are read side by side with other inputs, so the
// script is logged in its turn: just before the first input it names.
class Script_record {
 public:
  Script_record(std::string name, uint32_t input_index) : name_(std::move(name)), input_index_(input_index) {}
  const std::string& name() const { return name_; }
  uint32_t input_index() const { return input_index_; }
  void set_origin(uint32_t arg_serial, int64_t seconds, int32_t nanoseconds) {
    arg_serial_ = arg_serial;
    seconds_ = seconds;
    nanoseconds_ = nanoseconds;
  }
  uint32_t arg_serial() const { return arg_serial_; }
  int64_t seconds() const { return seconds_; }
  int32_t nanoseconds() const { return nanoseconds_; }
  Incremental_script_entry* entry() const { return entry_; }
  void set_entry(Incremental_script_entry* entry) { entry_ = entry; }

 private:
  std::string name_;
  uint32_t input_index_;
  uint32_t arg_serial_ = 0;
  int64_t seconds_ = 0;
  int32_t nanoseconds_ = 0;
  Incremental_script_entry* entry_ = nullptr;
};

// The record of the inputs that a link writing incremental information
// keeps; the layout holds one in such links only. Reports arrive from the
// input tasks, which their tokens run one after another in command-line
// order; only the relocation count is shared between threads.
class Incremental_input_log {
 public:
  Incremental_input_log();
  ~Incremental_input_log();
  Incremental_input_log(const Incremental_input_log&) = delete;
  Incremental_input_log& operator=(const Incremental_input_log&) = delete;

  void record_command_line(int argc, const char* const* argv);
  const std::string& command_line() const { return command_line_; }
  Strtab_key command_line_key() const { return command_line_key_; }

  void report_archive_begin(Library_base* library, uint32_t arg_serial, Script_record* script);
  void report_archive_end(Library_base* library);
  void report_object(Object* object, uint32_t arg_serial, Library_base* library, Script_record* script);
  void report_input_section(Object* object, unsigned int shndx, const char* name, uint64_t size);
  void report_comdat_group(Object* object, const char* signature);
  void report_linker_script(Script_record* script, uint32_t arg_serial, int64_t seconds, int32_t nanoseconds);

  // The data of the four sections besides the string table; the layout
  // puts them into their sections.
  void create_data_sections(Global_symbol_table* symtab);
  Output_section_data* inputs_data() const { return inputs_data_; }
  Output_data_space* symtab_data() const { return symtab_data_; }
  Output_data_space* relocs_data() const { return relocs_data_; }
  Output_data_space* got_plt_data() const { return got_plt_data_; }
  void finalize_incremental_strtab();
  Strtab_pool<char>* string_pool() { return &pool_; }
  // The string offset of KEY once the pool is finalized; key 0 is "".
  uint32_t string_offset(Strtab_key key) const;

  const std::vector<std::unique_ptr<Incremental_input_entry>>& entries() const { return entries_; }

  // Relocation scans may run side by side: taking a run of record indexes
  // and advancing the count is one step.
  Lock_wrapper& reloc_count_lock() { return reloc_lock_; }
  uint32_t reloc_count() const { return reloc_count_; }
  void set_reloc_count(uint32_t count) { reloc_count_ = count; }

 private:
  // The entry of OBJECT when it is the object being reported, else null.
  Incremental_object_entry* current_entry_for(Object* object);
  Incremental_script_entry* script_entry(Script_record* script);

  std::vector<std::unique_ptr<Incremental_input_entry>> entries_;
  std::string command_line_;
  Strtab_key command_line_key_ = 0;
  Strtab_pool<char> pool_;
  bool pool_finalized_ = false;
  Object* current_object_ = nullptr;
  Incremental_object_entry* current_object_entry_ = nullptr;
  Output_section_data* inputs_data_ = nullptr;
  Output_data_space* symtab_data_ = nullptr;
  Output_data_space* relocs_data_;
  Output_data_space* got_plt_data_ = nullptr;
  Lock_wrapper reloc_lock_;
  uint32_t reloc_count_ = 0;
};

// The size in bytes of one .gnu_incremental_relocs record for the target.
unsigned int incremental_reloc_entry_size();

// The record of one input of the previous output.
class Input_reader {
 public:
  virtual ~Input_reader() {}
  // Null when the recorded name lies outside the string table.
  virtual const char* do_input_name() const = 0;
  virtual void do_input_mtime(int64_t* seconds, int32_t* nanoseconds) const = 0;
  virtual unsigned int do_input_kind() const = 0;
  virtual unsigned int do_input_arg_serial() const = 0;
  // The entry's flags: its kind in the low byte, then the as-needed and
  // system-directory bits.
  virtual unsigned int do_input_flags() const = 0;
  const char* file_name() const { return do_input_name(); }
  unsigned int entry_kind() const { return do_input_kind(); }
  unsigned int argument_serial() const { return do_input_arg_serial(); }
};

// The reader of a previous output linked with incremental information.
class Incremental_binary {
 public:
  explicit Incremental_binary(Output_image_file* output) : output_(output) {}
  virtual ~Incremental_binary();
  Incremental_binary(const Incremental_binary&) = delete;
  Incremental_binary& operator=(const Incremental_binary&) = delete;

  // The callers' names; each forwards to its do_ operation.
  bool inputs_allow_update(const Parsed_command_line* command_line, Incremental_input_log* log) {
    return do_check_inputs(command_line, log);
  }
  // Whether every index and range of the records that an update follows
  // lies where it must; false after the reason. Asked once the inputs
  // allow an update, before anything of the update is made.
  bool records_allow_update() { return do_check_records(); }
  // An input's file is examined once: the update's checks and the plan of
  // its tasks ask about every input, and must get one answer. Asked on the
  // thread that plans the update, before its tasks run.
  bool input_file_changed(unsigned int index) const {
    if (changed_.empty()) changed_.assign(do_input_count(), not_asked);
    if (index >= changed_.size()) return do_input_changed(index);
    if (changed_[index] == not_asked) changed_[index] = do_input_changed(index) ? changed : unchanged;
    return changed_[index] == changed;
  }
  unsigned int input_file_count() const { return do_input_count(); }
  const Input_reader* input_reader(unsigned int index) const { return do_get_input_reader(index); }
  // The steps of an update in place, in the order the link takes them:
  // the previous output's sections remade where they were, the space of
  // each unchanged input kept, the old GOT and PLT entries and copy
  // relocations taken over, and, once the layout is final, the recorded
  // references to global symbols that may have moved applied again.
  void adopt_layout(Output_layout* layout) { do_prepare_layout(layout); }
  void keep_input_layout(unsigned int index) { do_reserve_layout(index); }
  void record_got_plt_entries(Global_symbol_table* symtab, Output_layout* layout) {
    do_process_got_plt(symtab, layout);
  }
  void emit_copy_relocations(Global_symbol_table* symtab) { do_replay_copy_relocs(symtab); }
  // Once the symbols are resolved and before the output is opened: the
  // recorded references the replay will apply, checked (a damaged one
  // stops the link here, with the previous output untouched).
  void check_incremental_relocs() { do_check_replay(); }
  void apply_incremental_relocs(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output) {
    do_replay_global_relocs(symtab, layout, output);
  }

  // What the objects made for unchanged inputs hand back: the symbol of
  // each global .symtab slot of the previous output they name (SLOT counts
  // from the first global), themselves by input index, and the copy
  // relocations of their shared libraries.
  void bind_global_symbol(unsigned int slot, Global_symbol* symbol);
  unsigned int global_slot_count() const { return static_cast<unsigned int>(global_symbols_.size()); }
  Global_symbol* global_symbol(unsigned int slot) const {
    return slot < global_symbols_.size() ? global_symbols_[slot] : nullptr;
  }
  void bind_input_object(unsigned int index, Relobj* object);
  Relobj* input_object(unsigned int index) const {
    return index < input_objects_.size() ? input_objects_[index] : nullptr;
  }
  // The section remade for section SHNDX of the previous output, or null.
  Output_section* old_output_section(unsigned int shndx) const {
    return shndx < old_sections_.size() ? old_sections_[shndx] : nullptr;
  }
  // Whether every section remade keeps its index in the new output; asked
  // once the layout is final, and worked out once.
  bool remade_sections_keep_their_indexes() const;
  // What the objects of unchanged inputs read of the previous output: a
  // .symtab entry, the global slot of a .symtab index (-1 for none), and
  // the words of an input's record (its info block at byte AT, for AT
  // below the block's checked size).
  struct Old_symbol {
    const char* name;  // "" for a name outside the string table
    uint64_t value;
    uint64_t size;
    unsigned char info;
    unsigned char other;
    unsigned int shndx;
  };
  virtual bool do_old_symbol(uint64_t symndx, Old_symbol* symbol) const = 0;
  virtual int64_t do_global_slot(uint64_t symndx) const = 0;
  virtual uint32_t do_info_word(unsigned int index, uint64_t at) const = 0;
  // A string of the incremental string table, or null outside it.
  virtual const char* do_incremental_string(uint32_t offset) const = 0;
  // The version the previous output needed of symbol NAME from the shared
  // library SONAME, or null for none.
  virtual const char* do_previous_version(const std::string&, const char*) { return nullptr; }
  // BYTES bytes of the recorded relocations from byte OFFSET, or null when
  // they do not lie inside their section.
  virtual const unsigned char* do_recorded_relocs(uint64_t offset, uint64_t bytes) const = 0;

  // A dynamic relocation of the previous output whose place lies in a kept
  // section of an unchanged object: at OFFSET of the object's section
  // SHNDX, against the dynamic symbol NAME (the previous output's string).
  struct Old_dynamic_reloc {
    unsigned int shndx;
    uint64_t offset;
    unsigned int type;
    int64_t addend;
    const char* name;
  };
  // The dynamic relocations the previous output made at the places of
  // unchanged object INDEX, in the order they were written; false after
  // the reason when they do not agree with the object's record (their
  // recorded count, a symbol the object names). Only a RELA back end's
  // relocations are read.
  virtual bool do_dynamic_relocs_of(unsigned int index, std::vector<Old_dynamic_reloc>* relocs) = 0;

  void add_pending_copy_reloc(Global_symbol* symbol, Output_section* section, uint64_t offset) {
    pending_copies_.push_back(Pending_copy_reloc{symbol, section, offset});
  }

  Output_image_file* output_file() const { return output_; }
  // The file argument whose serial number is SERIAL, or null.
  const Input_list_entry* input_argument(unsigned int serial) const;
  Library_base* library(unsigned int index) const;
  Script_record* script_record(unsigned int index) const;
  // The entry index of the archive that lists member INDEX.
  unsigned int library_entry(unsigned int index) const {
    return index < library_entries_.size() ? library_entries_[index] : 0;
  }
  // An unchanged archive of input INDEX: its recorded unused-symbol names
  // go to its library, for the new record.
  virtual void keep_unused_symbols(unsigned int index) = 0;

  // The free and the member form: "the link might take longer: cannot
  // perform incremental link: REASON" as an informational line.
  void explain(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  virtual bool do_check_inputs(const Parsed_command_line* command_line, Incremental_input_log* log) = 0;
  virtual bool do_input_changed(unsigned int index) const = 0;
  virtual bool do_check_records() = 0;
  virtual unsigned int do_input_count() const = 0;
  virtual const Input_reader* do_get_input_reader(unsigned int index) const = 0;
  virtual void do_prepare_layout(Output_layout* layout) = 0;
  virtual void do_reserve_layout(unsigned int index) = 0;
  virtual void do_process_got_plt(Global_symbol_table* symtab, Output_layout* layout) = 0;
  virtual void do_replay_copy_relocs(Global_symbol_table* symtab);
  virtual void do_check_replay() = 0;
  virtual void do_replay_global_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                       Output_image_file* output) = 0;

 protected:
  struct Pending_copy_reloc {
    Global_symbol* symbol;
    Output_section* section;
    uint64_t offset;
  };

  void check_input_args(const std::vector<Input_list_entry>& arguments);

  std::vector<Global_symbol*> global_symbols_;
  std::vector<Relobj*> input_objects_;
  std::vector<Output_section*> old_sections_;
  // -1 until remade_sections_keep_their_indexes has worked it out.
  mutable std::atomic<int> sections_keep_indexes_{-1};
  std::vector<Pending_copy_reloc> pending_copies_;

  std::vector<const Input_list_entry*> input_args_;
  std::vector<Library_base*> libraries_;
  std::vector<unsigned int> library_entries_;
  std::vector<Script_record*> scripts_;

 private:
  enum Change_answer : unsigned char { not_asked, changed, unchanged };
  mutable std::vector<Change_answer> changed_;
  Output_image_file* output_;
};

void explain_incremental_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Records of the previous output that the checks let through but that an
// update step cannot follow: the fallback error, exit status 2.
[[noreturn]] void report_damaged_incremental_record(const char* what);

// The object that stands for unchanged input INDEX of the previous output,
// of entry KIND, for the link's size and byte order: an unchanged shared
// library is rebuilt from its record and the previous output's symbols.
Object* make_sized_incremental_object(Incremental_binary* previous, unsigned int index, unsigned int kind,
                                      const Input_reader* reader);
// The relocation scans of COUNT unchanged objects at OBJECTS (made by the
// above), in that order, as each object's own scan would make them; what
// touches only one object is spread over TEAM.
void scan_unchanged_objects(Output_layout* layout, Relobj* const* objects, size_t count, Worker_team* team);
// Registers the COMDAT groups that unchanged object OBJECT (made by the
// above) kept in the previous output, ahead of every input read again.
void claim_recorded_comdat_groups(Object* object, Output_layout* layout);

// The reader of the previous output, or null after its reason.
// FOUND_TARGET receives the target its header names; the link takes it
// only when an update goes ahead.
Incremental_binary* open_incremental_binary(Output_image_file* output, Target** found_target);
// The words of a command line recorded by record_command_line, without the
// output option and its name: an update from a base named apart writes
// another output of the same link.
std::vector<std::string> recorded_words_without_output(std::string_view line);
void record_incremental_command_line(Incremental_input_log* log, int argc, const char* const* argv);

// The reports of the input readers; each does nothing in a link without
// incremental information.
void report_archive_begin(Output_layout* layout, Library_base* library, uint32_t arg_serial, Script_record* script);
void report_archive_end(Output_layout* layout, Library_base* library);
void report_object(Output_layout* layout, Object* object, uint32_t arg_serial, Library_base* library,
                   Script_record* script);
void report_comdat_group(Output_layout* layout, Object* object, const char* signature);
void report_input_section(Output_layout* layout, Object* object, unsigned int shndx, const char* name, uint64_t size);
void report_linker_script(Output_layout* layout, Script_record* script, uint32_t arg_serial, int64_t seconds,
                          int32_t nanoseconds);

// With --incremental-update or --incremental: tries to reuse the previous
// output; when it cannot be reused, switches the link to --incremental-full
// (or ends it where that is not allowed, leaving the file as it was).
// WRITES_MAP: a map file is open for this link.
void attempt_incremental_update(const General_options& options, const Parsed_command_line& command_line,
                                Output_layout* layout, bool writes_map);

}  // namespace quarry

#endif
