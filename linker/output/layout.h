// Services of the output-layout subsystem that the base calls: the layout of
// one link, the map file, the output file and the runners and tasks that
// finish the layout and write the output. Their bodies live with that
// subsystem.
#ifndef LINKER_OUTPUT_LAYOUT_H
#define LINKER_OUTPUT_LAYOUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol_table;
class Incremental_binary;
class Incremental_input_log;
class Object_registry;
class Output_image_file;
class Output_section;
class Script_state;
class Strtab_pool;
class Target;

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
  // Whether any input section was placed yet: a SECTIONS clause met after
  // that comes too late.
  bool have_added_input_section() const;
};

// What script expressions read of an output section.
struct Output_section_facts {
  bool address_valid;
  uint64_t address;
  uint64_t alignment;
  bool has_load_address;
  uint64_t load_address;
  uint64_t current_data_size;
};

// The first output section of that name, or null.
Output_section* lookup_output_section_by_name(const Output_layout* layout, const char* name);
Output_section_facts describe_output_section(const Output_section* section);
// Segments made so far plus those the script's SECTIONS clause will make.
uint32_t count_expected_segments(const Output_layout* layout);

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
