// Services of the output-layout subsystem that the base calls: the layout of
// one link, the map file, the output file and the runners and tasks that
// finish the layout and write the output. Their bodies live with that
// subsystem.
#ifndef LINKER_OUTPUT_LAYOUT_H
#define LINKER_OUTPUT_LAYOUT_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol;
class Global_symbol_table;
class Incremental_binary;
class Incremental_input_log;
class Object_registry;
class Output_image_file;
class Output_section;
class Program_segment;
class Relobj;
class Script_state;
template <typename Char>
class Strtab_pool;
class Target;

// The output-data tree as the symbol table reads it.
class Output_data {
 public:
  uint64_t address() const;
  off_t data_size() const;
  void set_current_data_size(off_t size);
  // The output section the data lies in (the section itself for one).
  Output_section* output_section() const;
};

class Output_section_data : public Output_data {};

// Uninitialised space of a given size, such as the commons' area.
class Output_data_space : public Output_section_data {
 public:
  Output_data_space(off_t data_size, uint64_t addralign, const char* map_name);
};

class Output_section : public Output_data {
 public:
  const char* name() const;
  unsigned int out_shndx() const;
  // The index of the section's own section symbol in .symtab.
  unsigned int symtab_index() const;
  // The offset of the section from the start of the TLS segment.
  uint64_t tls_offset() const;
  // The output address of OFFSET in input section SHNDX of OBJECT, for
  // contents the section places itself (merged data).
  uint64_t output_address(const Relobj* object, unsigned int shndx, off_t offset) const;
  void set_is_small_section();
  void set_is_large_section();
};

class Program_segment {
 public:
  uint64_t vaddr() const;
  uint64_t memsz() const;
  uint64_t filesz() const;
  // Null when the segment holds no section.
  Output_section* first_section() const;
};

class Output_layout {
 public:
  Output_section* lookup_output_section_by_name(const char* name) const;
  // The first segment of TYPE with all of SET and none of CLEAR in p_flags.
  Program_segment* lookup_segment_by_type_and_flags(uint32_t type, uint32_t set,
                                                    uint32_t clear) const;
  Output_section* place_section_data(const char* name, uint32_t type, uint64_t flags,
                                     Output_section_data* data, int order, bool is_relro);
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
  Strtab_pool<char>* sympool();
  Strtab_pool<char>* dynpool();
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
  // The map file's line for one common symbol placed in its area.
  void print_common_symbol_allocation(const Global_symbol* symbol, uint64_t size);

 private:
  FILE* file_ = nullptr;
};

class Output_image_file {
 public:
  explicit Output_image_file(const char* path);
  Output_image_file(const Output_image_file&) = delete;
  Output_image_file& operator=(const Output_image_file&) = delete;
  // The bytes [OFFSET, OFFSET + LENGTH) of the output image, written in place.
  unsigned char* get_output_view(off_t offset, off_t length);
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
  Write_symbols_task(Output_layout* layout, Global_symbol_table* symtab, Strtab_pool<char>* sympool,
                     Strtab_pool<char>* dynpool, Output_image_file* output, Task_token* final_blocker);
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
