// Services of incremental linking that the base calls: the record of the
// inputs that the layout keeps, and the reader of a previous output. Their
// bodies live with that subsystem.
#ifndef LINKER_INCREMENTAL_INCREMENTAL_H
#define LINKER_INCREMENTAL_INCREMENTAL_H

namespace quarry {

class General_options;
class Global_symbol_table;
class Incremental_input_log;
class Output_image_file;
class Output_layout;
class Parsed_command_line;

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
