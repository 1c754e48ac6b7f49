// The stabs reader: entries one at a time into the debugging model, with
// its type strings and the argument types of C++ method stubs.
#ifndef TOOLS_DEBUG_INFO_STABS_READER_H
#define TOOLS_DEBUG_INFO_STABS_READER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-model.h"

namespace dumper {

// Stab types the reader acts on.
enum : int {
  N_UNDF = 0x00,
  N_FN_SEQ = 0x0c,
  N_WARNING = 0x1e,
  N_FN = 0x1f,
  N_GSYM = 0x20,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_MAIN = 0x2a,
  N_OBJ = 0x38,
  N_OPT = 0x3c,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_ENDM = 0x62,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_BINCL = 0x82,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_EINCL = 0xa2,
  N_LBRAC = 0xc0,
  N_EXCL = 0xc2,
  N_RBRAC = 0xe0,
  N_BCOMM = 0xe2,
  N_ECOMM = 0xe4,
};

// The largest type index a stab may use; above it the number is out of
// range (the slots of one type file are allocated up to the index used).
inline constexpr int stabs_max_type_index = 1 << 20;
// How deeply type definitions may nest inside one another in one string.
inline constexpr int stabs_max_type_depth = 500;

struct stabs_type_file {
  std::vector<debug_type*> blocks;  // each 16 slots, from the model's memory
};

struct stabs_pending_variable {
  stabs_pending_variable* next;
  const char* name;
  debug_type type;
  debug_var_kind kind;
  debug_vma value;
};

struct stabs_include_file {
  stabs_include_file* next;
  stabs_include_file* next_stack;
  const char* name;
  debug_vma value;
  int file_number;
  stabs_type_file* saved;
};

struct stabs_undefined_tag {
  stabs_undefined_tag* next;
  const char* name;
  debug_type_kind kind;
  debug_type slot;  // filled when the tag is defined
  debug_type type;  // the forward type on the slot
};

struct stabs_type_number {
  int file, index;
};

struct stabs_reader_state {
  Zuk_file* file = nullptr;
  bool sections = false;
  Zuk_symbol** symbols = nullptr;
  long symbol_count = 0;
  char* so_string = nullptr;  // pending N_SO text (malloc)
  debug_vma so_value = 0;
  const char* main_filename = nullptr;
  int gcc_compiled = 0;
  bool n_opt_found = false;
  debug_vma file_start_offset = 0;
  debug_vma function_start_offset = 0;
  bool within_function = false;
  debug_vma function_end = ~debug_vma(0);
  int block_depth = 0;
  stabs_pending_variable* pending = nullptr;
  stabs_include_file* includes = nullptr;
  stabs_include_file* bincl_stack = nullptr;
  std::vector<stabs_type_file*> file_types;
  std::vector<std::unique_ptr<stabs_type_file>> all_type_files;
  std::vector<std::unique_ptr<stabs_include_file>> all_includes;
  debug_type xcoff_types[34] = {};
  stabs_undefined_tag* tags = nullptr;
  bool self_crossref = false;
  int type_depth = 0;  // nesting of stabs_read_type calls
};

stabs_reader_state* stabs_begin(debug_info_model* model, Zuk_file* file, bool sections, Zuk_symbol** symbols,
                                long symbol_count);
bool stabs_process_entry(debug_info_model* model, stabs_reader_state* state, int type, int desc, debug_vma value,
                         const char* string);
bool stabs_finish(debug_info_model* model, stabs_reader_state* state);
void stabs_free(stabs_reader_state* state);

// Shared by the reader's parts.
debug_vma stabs_read_number(const char** pp, bool* overflow);
void stabs_warning(const char* text, const char* message);
void stabs_report_bad_entry(const char* text);
bool stabs_add_variable(debug_info_model* model, stabs_reader_state* state, const char* name, debug_type type,
                        debug_var_kind kind, debug_vma value);
bool stabs_flush_pending_variables(debug_info_model* model, stabs_reader_state* state);

debug_type stabs_read_type(debug_info_model* model, stabs_reader_state* state, const char* type_name, const char** pp,
                           debug_type** slot_out);
bool stabs_read_type_number(const char** pp, stabs_type_number* number);
debug_type* stabs_type_slot(debug_info_model* model, stabs_reader_state* state, stabs_type_number number);
debug_type stabs_lookup_type(debug_info_model* model, stabs_reader_state* state, stabs_type_number number);
debug_type stabs_tag_reference(debug_info_model* model, stabs_reader_state* state, const char* name, size_t length,
                               debug_type_kind kind);
// A new empty type file appended to the table.
void stabs_add_type_file(stabs_reader_state* state, stabs_type_file* shared);

// A count of the old mangling: one digit, or several followed by '_'.
bool stabs_mangled_count(const char** pp, unsigned* out);

// The physical name and method type of a method stub; null on failure.
debug_type stabs_method_stub_type(debug_info_model* model, stabs_reader_state* state, debug_type class_type,
                                  const char* method_name, const char* type_name, debug_type return_type,
                                  const char* argtypes, bool constp, bool volatilep, const char** physname);

}  // namespace dumper

#endif
