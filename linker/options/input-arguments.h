// The ordered input list that the command line and linker scripts build:
// file arguments with the position-dependent options in force where they
// stood, groups and libraries. Apart from the option set, so that what reads
// the inputs does not rebuild when an option row changes.
#ifndef LINKER_OPTIONS_INPUT_ARGUMENTS_H
#define LINKER_OPTIONS_INPUT_ARGUMENTS_H

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarry {

class General_options;
class Script_record;

enum Object_format_kind : uint32_t {
  object_format_elf = 0,
  object_format_binary = 1,
};

// ELF for a name that begins with "elf" or is "default", binary for
// "binary"; anything else is reported (counted) and read as ELF.
Object_format_kind parse_input_format(const char* name);
const char* object_format_to_string(uint32_t kind);

// The position-dependent options of one file argument.
struct Position_options {
  Position_options() = default;
  explicit Position_options(const General_options& options);

  bool as_needed = false;
  bool Bdynamic = true;
  uint32_t input_format_kind = object_format_elf;
  bool whole_archive = false;
  // 0 follows the start-up assumption, 1 unknown, 2 changed, 3 unchanged.
  uint32_t change_assumption = 0;
};

// One file argument.
class Input_file_spec {
 public:
  enum Search_kind : uint32_t {
    plain_file = 0,    // the name is a path
    library = 1,       // -lNAME, searched along the library path
    searched_file = 2  // -l:NAME, NAME itself searched along the library path
  };

  Input_file_spec(std::string name, Search_kind search_kind, std::string extra_search_directory, bool just_symbols,
                  const Position_options& options);

  const std::string& name() const { return name_; }
  Search_kind search_kind() const { return search_kind_; }
  bool is_lib() const { return search_kind_ != plain_file; }
  const std::string& extra_search_directory() const { return extra_search_directory_; }
  bool just_symbols() const { return just_symbols_; }
  const Position_options& options() const { return options_; }
  uint32_t argument_number() const { return argument_number_; }
  void set_argument_number(uint32_t number) { argument_number_ = number; }

 private:
  std::string name_;
  Search_kind search_kind_;
  std::string extra_search_directory_;
  bool just_symbols_;
  Position_options options_;
  uint32_t argument_number_ = 0;
};

class Input_group_spec;
class Input_lib_spec;

// One element of an input list: a file, a group or a library.
class Input_list_entry {
 public:
  explicit Input_list_entry(const Input_file_spec& file);
  explicit Input_list_entry(std::unique_ptr<Input_group_spec> group);
  explicit Input_list_entry(std::unique_ptr<Input_lib_spec> lib);
  Input_list_entry(Input_list_entry&&) noexcept;
  Input_list_entry& operator=(Input_list_entry&&) noexcept;
  ~Input_list_entry();

  bool is_file() const { return is_file_; }
  bool is_group() const { return !is_file_ && !lib_; }
  bool is_lib() const { return !is_file_ && lib_ != nullptr; }
  const Input_file_spec& file() const;
  const Input_group_spec* group() const;
  Input_group_spec* group();
  const Input_lib_spec* lib() const;
  Input_lib_spec* lib();
  // The linker script that named the file, in incremental links; null
  // for a command-line argument.
  Script_record* script_info() const { return script_info_; }
  void set_script_info(Script_record* script) { script_info_ = script; }

 private:
  bool is_file_;
  Input_file_spec file_;
  std::unique_ptr<Input_group_spec> group_;
  std::unique_ptr<Input_lib_spec> lib_;
  Script_record* script_info_ = nullptr;
};

using Input_entries = std::vector<Input_list_entry>;

class Input_group_spec {
 public:
  const Input_entries& entries() const { return entries_; }
  Input_entries& mutable_entries() { return entries_; }
  void add(const Input_file_spec& file) { entries_.emplace_back(file); }

 private:
  Input_entries entries_;
};

class Input_lib_spec {
 public:
  explicit Input_lib_spec(const Position_options& options) : options_(options) {}
  const Input_entries& entries() const { return entries_; }
  const Position_options& options() const { return options_; }
  void add(const Input_file_spec& file) { entries_.emplace_back(file); }

 private:
  Input_entries entries_;
  Position_options options_;
};

// The ordered file, group and library arguments of a command line or script.
class Input_argument_list {
 public:
  const Input_list_entry& add_file(const Input_file_spec& file);
  void open_input_group();
  void close_input_group();
  void open_input_lib(const Position_options& options);
  void close_input_lib();

  const Input_entries& entries() const { return entries_; }
  Input_entries& mutable_entries() { return entries_; }
  Input_entries::const_iterator begin() const { return entries_.begin(); }
  Input_entries::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool in_group() const { return in_group_; }
  bool in_lib() const { return in_lib_; }
  // Files added so far, those inside groups and libraries included.
  uint32_t number_of_files() const { return argument_counter_; }

 private:
  Input_entries entries_;
  bool in_group_ = false;
  bool in_lib_ = false;
  uint32_t argument_counter_ = 0;
};

}  // namespace quarry

#endif
