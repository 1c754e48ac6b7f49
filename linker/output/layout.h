// Services of the output-layout subsystem that the base calls: the layout of
// one link, the map file, the output file and the runners and tasks that
// finish the layout and write the output. Their bodies live with that
// subsystem.
#ifndef LINKER_OUTPUT_LAYOUT_H
#define LINKER_OUTPUT_LAYOUT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol;
class Global_symbol_table;
class Incremental_binary;
class Incremental_input_log;
class Map_file_writer;
class Object_registry;
class Output_section;
class Relobj;
template <int size, bool big_endian>
class Sized_relobj_file;
class Output_image_file;
class Script_state;
class Strtab_pool;
class Target;

// One signature of the table that decides which copy of a COMDAT group or
// link-once section stays: the first one laid out.
class Kept_section {
 public:
  Kept_section(Relobj* object, unsigned int shndx) : object_(object), shndx_(shndx) {}
  Relobj* object() const { return object_; }
  unsigned int shndx() const { return shndx_; }
  bool is_comdat() const { return is_comdat_; }
  bool is_group_name() const { return is_group_name_; }
  void set_is_comdat() { is_comdat_ = true; }
  void set_is_group_name() { is_group_name_ = true; }
  void set_object(Relobj* object, unsigned int shndx) {
    object_ = object;
    shndx_ = shndx;
  }
  // A COMDAT group's members by name: (section index, size); the first
  // entry of a name stays.
  void add_comdat_section(const std::string& name, unsigned int shndx, uint64_t size);
  bool find_comdat_section(const std::string& name, unsigned int* shndx, uint64_t* size) const;
  // The member of a one-member group, when the group has exactly one.
  bool find_single_comdat_section(unsigned int* shndx, uint64_t* size) const;
  void set_linkonce_size(uint64_t size);
  uint64_t linkonce_size() const { return linkonce_size_; }

 private:
  Relobj* object_;
  unsigned int shndx_;
  bool is_comdat_ = false;
  bool is_group_name_ = false;
  std::map<std::string, std::pair<unsigned int, uint64_t>> members_;
  uint64_t linkonce_size_ = 0;
};

class Output_layout {
 public:
  Output_layout(uint32_t number_of_input_files, Script_state* script);
  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;
  // Null unless the link writes incremental information.
  Incremental_input_log* incremental_inputs() const;
  // The previous output's reader, or null.
  Incremental_binary* incremental_base() const;
  bool any_section_needs_own_segment() const;
  bool is_section_ordering_specified() const;
  bool any_postprocessing_sections() const;
  Strtab_pool* sympool();
  Strtab_pool* dynpool();
  int64_t output_file_size() const;
  Script_state* script_state() const;

  // Lays an input section out; the output section (null when the section
  // is discarded) and its offset there, all ones when not yet known.
  template <int size, bool big_endian>
  Output_section* place_input_section(Sized_relobj_file<size, big_endian>* object,
                                      unsigned int shndx, const char* name,
                                      const unsigned char* shdr, unsigned int reloc_shndx,
                                      unsigned int reloc_type, uint64_t* offset);
  // An .eh_frame input section, through the unwind-frame merger.
  template <int size, bool big_endian>
  Output_section* layout_eh_frame(Sized_relobj_file<size, big_endian>* object,
                                  const unsigned char* symbols, uint64_t symbols_size,
                                  const unsigned char* symbol_names, uint64_t names_size,
                                  unsigned int shndx, const unsigned char* shdr,
                                  unsigned int reloc_shndx, unsigned int reloc_type,
                                  uint64_t* offset);
  // A kept section group of a relocatable (-r) link.
  template <int size, bool big_endian>
  void layout_group(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                    unsigned int group_shndx, const char* group_name, const char* signature,
                    const unsigned char* shdr, uint32_t flags,
                    std::vector<unsigned int>* members);
  // True when this copy of SIGNATURE is the one kept; *KEPT is the entry.
  bool register_comdat_signature(const std::string& signature, Relobj* object,
                                 unsigned int shndx, bool is_comdat, bool is_group_name,
                                 Kept_section** kept);
};

// The map file's line for an included archive member.
void report_include_archive_member(Map_file_writer* map_file, const std::string& member_name,
                                   const Global_symbol* symbol, const char* reason);

void load_section_ordering_file(Output_layout* layout);
void attach_pending_eh_frame_data(Output_layout* layout);
// Gives each input section of every output section its place from the
// plug-ins' order.
void apply_plugin_section_order(Output_layout* layout);
void create_notes_and_stack_segment(Output_layout* layout);
void make_dynamic_section_and_symbol(Output_layout* layout, Global_symbol_table* symtab);
void assign_sections_to_segments(Output_layout* layout, Target* target);
void define_start_stop_symbols(Output_layout* layout, Global_symbol_table* symtab);
void resolve_group_signature_symbols(Output_layout* layout, Global_symbol_table* symtab);
void report_layout_statistics(const Output_layout* layout);
void print_free_list_stats();

class Map_file_writer {
 public:
  Map_file_writer();
  ~Map_file_writer();
  Map_file_writer(const Map_file_writer&) = delete;
  Map_file_writer& operator=(const Map_file_writer&) = delete;
  // "-" is standard output; false (after the error) when it cannot be opened.
  bool open(const char* file_name);
  void close();
  FILE* file() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

class Output_image_file {
 public:
  explicit Output_image_file(const char* path);
  Output_image_file(const Output_image_file&) = delete;
  Output_image_file& operator=(const Output_image_file&) = delete;
};

// Opens the previous output for an incremental update.
bool load_incremental_base_file(Output_image_file* output, const char* base_name, bool writable);
void close_output_file(Output_image_file* output);

// The runners that end the middle and the final stage.
class Layout_task_runner : public Task_function_runner {
 public:
  Layout_task_runner(const General_options* options, const Object_registry* registry,
                     Global_symbol_table* symtab, Target* target, Output_layout* layout,
                     class Map_file_writer* map_file);
  void invoke(Task_scheduler* workqueue, Task_function* task) override;
};

class Close_task_runner : public Task_function_runner {
 public:
  Close_task_runner(const General_options* options, Output_layout* layout,
                    Output_image_file* output);
  void invoke(Task_scheduler* workqueue, Task_function* task) override;
};

class Build_id_task_runner : public Task_function_runner {
 public:
  Build_id_task_runner(const General_options* options, Output_layout* layout,
                       Output_image_file* output);
  void invoke(Task_scheduler* workqueue, Task_function* task) override;
};

// The write tasks of the final stage; each releases the blockers it holds.

class Write_symbols_task : public Task {
 public:
  Write_symbols_task(Output_layout* layout, Global_symbol_table* symtab, Strtab_pool* sympool,
                     Strtab_pool* dynpool, Output_image_file* output, Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

class Write_sections_task : public Task {
 public:
  Write_sections_task(Output_layout* layout, Output_image_file* output,
                      Task_token* output_sections_blocker, Task_token* input_sections_blocker,
                      Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

class Write_data_task : public Task {
 public:
  Write_data_task(Output_layout* layout, Global_symbol_table* symtab, Output_image_file* output,
                  Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

class Write_after_input_sections_task : public Task {
 public:
  Write_after_input_sections_task(Output_layout* layout, Output_image_file* output,
                                  Task_token* input_sections_blocker, Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

}  // namespace quarry

#endif
