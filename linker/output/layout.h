// Services of the output-layout subsystem that the base calls: the layout of
// one link, the map file, the output file and the runners and tasks that
// finish the layout and write the output. Their bodies live with that
// subsystem.
#ifndef LINKER_OUTPUT_LAYOUT_H
#define LINKER_OUTPUT_LAYOUT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "linker/base/errors.h"
#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol_table;
class Incremental_binary;
class Incremental_input_log;
class Object_registry;
class Output_image_file;
class Output_section;
class Relobj;
class Script_state;
class Strtab_pool;
class Target;

class Map_file_writer;

// Everything written to the output: state and the default operations every
// kind of output data inherits.
class Output_data {
 public:
  Output_data() = default;
  virtual ~Output_data() {}
  Output_data(const Output_data&) = delete;
  Output_data& operator=(const Output_data&) = delete;

  uint64_t address() const {
    if (!is_address_valid_) report_internal_error(__FILE__, __LINE__, "address");
    return address_;
  }
  int64_t offset() const {
    if (!is_offset_valid_) report_internal_error(__FILE__, __LINE__, "offset");
    return offset_;
  }
  uint64_t data_size() const {
    if (!is_data_size_valid_) report_internal_error(__FILE__, __LINE__, "data_size");
    return data_size_;
  }
  uint64_t current_data_size_for_child() const { return data_size_; }
  bool is_address_valid() const { return is_address_valid_; }
  bool is_offset_valid() const { return is_offset_valid_; }
  bool is_data_size_valid() const { return is_data_size_valid_; }
  bool is_data_size_fixed() const { return is_data_size_fixed_; }
  bool has_dynamic_reloc() const { return has_dynamic_reloc_; }
  void add_dynamic_reloc() { has_dynamic_reloc_ = true; }
  void set_address(uint64_t address) {
    address_ = address;
    is_address_valid_ = true;
  }
  void set_file_offset(int64_t offset) {
    offset_ = offset;
    is_offset_valid_ = true;
  }
  void set_address_and_file_offset(uint64_t address, int64_t offset) {
    set_address(address);
    set_file_offset(offset);
  }
  void set_data_size(uint64_t size) {
    if (is_data_size_valid_ || is_data_size_fixed_)
      report_internal_error(__FILE__, __LINE__, "set_data_size");
    data_size_ = size;
    is_data_size_valid_ = true;
  }
  void fix_data_size() { is_data_size_fixed_ = true; }

  virtual void do_write(Output_image_file* output) = 0;
  virtual uint64_t do_alignment() const = 0;
  virtual Output_section* do_owning_section() const { return nullptr; }
  virtual unsigned int do_out_shndx() const {
    report_internal_error(__FILE__, __LINE__, "do_out_shndx");
  }
  virtual void set_final_data_size() {
    report_internal_error(__FILE__, __LINE__, "set_final_data_size");
  }
  virtual void do_print_to_mapfile(Map_file_writer*) const {
    report_internal_error(__FILE__, __LINE__, "do_print_to_mapfile");
  }

 protected:
  void set_current_data_size_for_child(uint64_t size) {
    if (is_data_size_valid_)
      report_internal_error(__FILE__, __LINE__, "set_current_data_size_for_child");
    data_size_ = size;
  }

 private:
  uint64_t address_ = 0;
  uint64_t data_size_ = 0;
  int64_t offset_ = -1;
  bool is_address_valid_ = false;
  bool is_data_size_valid_ = false;
  bool is_offset_valid_ = false;
  bool is_data_size_fixed_ = false;
  bool has_dynamic_reloc_ = false;
};

// Output data that lives inside an output section.
class Output_section_data : public Output_data {
 public:
  explicit Output_section_data(uint64_t alignment) : alignment_(alignment) {}
  Output_section_data(uint64_t data_size, uint64_t alignment, bool is_data_size_final)
      : alignment_(alignment) {
    if (is_data_size_final) set_data_size(data_size);
    else set_current_data_size_for_child(data_size);
  }
  uint64_t do_alignment() const override { return alignment_; }
  Output_section* do_owning_section() const override { return output_section_; }
  unsigned int do_out_shndx() const override;
  Output_section* output_section() const { return output_section_; }
  void set_output_section(Output_section* section);
  void set_data_alignment(uint64_t alignment);
  virtual void do_adjust_output_section(Output_section*) {}

 private:
  Output_section* output_section_ = nullptr;
  uint64_t alignment_;
};

// Output section data whose size grows while it is filled.
class Output_section_data_build : public Output_section_data {
 public:
  explicit Output_section_data_build(uint64_t alignment) : Output_section_data(alignment) {}
  Output_section_data_build(uint64_t data_size, uint64_t alignment)
      : Output_section_data(data_size, alignment, true) {}
  void set_current_data_size(uint64_t size) { set_current_data_size_for_child(size); }
  void set_final_data_size() override { set_data_size(current_data_size_for_child()); }
};

// Free byte ranges of a section kept in place by an incremental update.
class Free_list {
 public:
  // One range [0, LENGTH).
  void init(int64_t length, bool may_grow);
  // The offset of LENGTH bytes at ALIGNMENT, at or after MINIMUM_OFFSET; -1
  // when nothing fits and the list may not grow.
  int64_t allocate(int64_t length, uint64_t alignment, int64_t minimum_offset);
  void remove(int64_t start, int64_t end);
};

// 4 for ELF32, 8 for ELF64.
uint64_t default_alignment_for_size(int size);

// The output section: what relocation output reads and marks of it.
class Output_section : public Output_data {
 public:
  const char* name() const;
  unsigned int symtab_index() const;
  unsigned int dynsym_index() const;
  void mark_needs_dynsym_index();
  void set_entry_size(uint64_t entry_size);
  void set_should_link_to_symtab();
  void set_should_link_to_dynsym();
  bool requires_postprocessing() const;
  unsigned char* postprocessing_buffer() const;
  // The output address of OFFSET of input section SHNDX of OBJECT, all ones
  // when that part has no place.
  uint64_t output_address(const Relobj* object, unsigned int shndx, uint64_t offset) const;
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
};

// Input offsets of sections held by merged or relaxed data: whether OFFSET of
// input section SHNDX has a place in SECTION (true for a section that SECTION
// does not hold), and its offset within SECTION (-1 for none).
bool input_offset_is_mapped(const Output_section* section, const Relobj* object,
                            unsigned int shndx, uint64_t offset);
int64_t output_offset(const Output_section* section, const Relobj* object, unsigned int shndx,
                      uint64_t offset);
// Finds or makes the output section NAME and appends DATA to it; null when
// no output section is made. ORDER 19 is relro data, 27 ordinary NOBITS.
Output_section* place_section_data(Output_layout* layout, const char* name, uint32_t type,
                                   uint64_t flags, Output_section_data* data, int order,
                                   bool is_relro);
// The section's section symbol is wanted in .symtab (relocatable output).
void mark_needs_symtab_index(Output_section* section);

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
  // The common line of one piece of output data; NAME is already translated.
  void print_output_data_line(const Output_data* data, const char* name);
  FILE* file() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

class Output_image_file {
 public:
  explicit Output_image_file(const char* path);
  Output_image_file(const Output_image_file&) = delete;
  Output_image_file& operator=(const Output_image_file&) = delete;
  // A writable view of [OFFSET, OFFSET + SIZE) of the output image.
  unsigned char* get_output_view(int64_t offset, uint64_t size);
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
