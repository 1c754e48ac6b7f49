// Services of incremental linking that the base calls: the record of the
// inputs that the layout keeps, and the reader of a previous output. Their
// bodies live with that subsystem.
#ifndef LINKER_INCREMENTAL_INCREMENTAL_H
#define LINKER_INCREMENTAL_INCREMENTAL_H

#include <cstdint>

namespace quarry {

class General_options;
class Global_symbol_table;
class Output_data_space;
class Output_image_file;
class Output_layout;
class Parsed_command_line;

// Whether a section of type SH_TYPE can be updated in place: contents that
// the linker copies or fills, not tables it builds from all inputs.
bool allows_incremental_update(uint32_t sh_type);

// The record of the inputs that a link writing incremental-link
// information keeps; the layout holds one in such links only. What the
// relocation pass needs of it: the space of the incremental relocation
// records ("** incremental_relocs", written as .gnu_incremental_relocs) and
// the running count of records, which the relocation scan advances object
// by object.
class Incremental_input_log {
 public:
  Incremental_input_log();
  ~Incremental_input_log();
  Incremental_input_log(const Incremental_input_log&) = delete;
  Incremental_input_log& operator=(const Incremental_input_log&) = delete;

  Output_data_space* relocs_data() const { return relocs_data_; }
  uint32_t reloc_count() const { return reloc_count_; }
  void set_reloc_count(uint32_t count) { reloc_count_ = count; }

 private:
  // Owned here until an output section takes it.
  Output_data_space* relocs_data_;
  uint32_t reloc_count_ = 0;
};

class Incremental_binary {
 public:
  virtual ~Incremental_binary();
  bool inputs_allow_update(const Parsed_command_line* command_line,
                           Incremental_input_log* log);
  void adopt_layout(Output_layout* layout);
  void record_got_plt_entries(Global_symbol_table* symtab, Output_layout* layout);
  void emit_copy_relocations(Global_symbol_table* symtab);
  unsigned int input_file_count() const;
};

// The reader of the previous output, or null (with a message).
Incremental_binary* open_incremental_binary(Output_image_file* output);
void record_incremental_command_line(Incremental_input_log* log, int argc,
                                     const char* const* argv);

// With --incremental-update: tries to reuse the previous output; when it
// cannot be reused, switches the link to --incremental-full (or ends it where
// that is not allowed).
void attempt_incremental_update(const General_options& options,
                                const Parsed_command_line& command_line, Output_layout* layout);

}  // namespace quarry

#endif
