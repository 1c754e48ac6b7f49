// The diagnostic engine: the one reporter of the drivers. It decides
// whether a diagnostic is shown and with which kind, counts it, formats it
// through the text printer behind a "location kind: " prefix, prints the
// source excerpt and fix-its, and performs what the kind demands after the
// output (nothing, a stop, or the internal-error exit).
#ifndef DIAGNOSTICS_DIAGNOSTIC_H
#define DIAGNOSTICS_DIAGNOSTIC_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "diagnostics/text-printer.h"
#include "preprocessor/annotated-location.h"

enum diagnostic_kind {
  DK_UNSPECIFIED = 0,
  DK_IGNORED,
  DK_FATAL,
  DK_ICE,
  DK_ERROR,
  DK_SORRY,
  DK_WARNING,
  DK_ANACHRONISM,
  DK_NOTE,
  DK_DEBUG,
  DK_PEDWARN,
  DK_PERMERROR,
  DK_WERROR,
  DK_ICE_NOBT,
  DK_LAST_DIAGNOSTIC_KIND,
  DK_POP = 15,
};

struct classification_record {
  source_loc location;
  int option;  // for a pop record: the history index to go back to
  int kind;
};

struct diagnostic_record {
  message_text message;
  annotated_location* location;
  void* extra_data;
  int kind;
  int option_index;
};

struct diagnostic_engine;
class edit_context;

struct diagnostic_engine {
  text_printer* printer;
  int kind_counts[DK_LAST_DIAGNOSTIC_KIND];
  bool warnings_are_errors;
  int option_count;
  int* option_kinds;
  classification_record* history;
  int history_count;
  int* push_stack;
  int push_count;
  bool show_caret;
  int caret_width;
  char caret_chars[3];
  bool show_option;
  bool abort_instead_of_exit;
  bool show_column;
  bool pedantic_errors;
  bool permissive;
  int permissive_option;
  bool fatal_errors;
  bool suppress_warnings;
  bool warn_in_system_headers;
  int max_errors;
  void (*starter)(diagnostic_engine*, diagnostic_record*);
  void (*span_starter)(diagnostic_engine*, source_position);
  void (*finalizer)(diagnostic_engine*, diagnostic_record*);
  void (*internal_error_hook)(diagnostic_engine*, const char*, va_list*);
  int (*is_option_on)(int option, void* data);
  void* option_hook_data;
  char* (*option_text)(diagnostic_engine*, int option, int base_kind, int final_kind);
  source_loc last_excerpt_location;
  const file_line_map* last_include_map;
  int reentry_depth;
  bool suppress_notes;
  bool colorize_source;
  bool show_ruler;
  bool parseable_fixits;
  edit_context* edits;
};

extern diagnostic_engine* global_diagnostic_engine;
extern source_loc current_input_location;

void init_diagnostic_engine(diagnostic_engine* engine, int option_count);
void init_diagnostic_colors(diagnostic_engine* engine, int rule);
void set_caret_width(diagnostic_engine* engine, int width);
int query_terminal_columns();
void finish_diagnostic_engine(diagnostic_engine* engine);

int classify_option_diagnostic(diagnostic_engine* engine, int option, int new_kind, source_loc location);
void push_diagnostic_classification(diagnostic_engine* engine);
void pop_diagnostic_classification(diagnostic_engine* engine, source_loc location);

bool diag_emit_at(int kind, source_loc location, int option, const char* format, ...);
void diag_note_at(source_loc location, const char* format, ...);
bool diag_note_rich(annotated_location* where, const char* format, ...);
bool diag_warning(int option, const char* format, ...);
bool diag_warning_at(source_loc location, int option, const char* format, ...);
bool diag_warning_rich(annotated_location* where, int option, const char* format, ...);
bool diag_pedwarn_at(source_loc location, int option, const char* format, ...);
bool diag_pedwarn_rich(annotated_location* where, int option, const char* format, ...);
bool diag_permerror_at(source_loc location, const char* format, ...);
bool diag_permerror_rich(annotated_location* where, const char* format, ...);
void diag_error(const char* format, ...);
void diag_error_at(source_loc location, const char* format, ...);
bool diag_error_rich(annotated_location* where, const char* format, ...);
void diag_sorry(const char* format, ...);
[[noreturn]] void fatal_error(source_loc location, const char* format, ...);
[[noreturn]] void internal_error(const char* format, ...);
[[noreturn]] void internal_error_no_backtrace(const char* format, ...);
bool diag_note_plural_at(source_loc location, int count, const char* singular, const char* plural, ...);
bool diag_warning_plural_at(source_loc location, int option, int count, const char* singular, const char* plural, ...);
bool diag_error_plural_at(source_loc location, int count, const char* singular, const char* plural, ...);
bool diag_warning_plural_rich(annotated_location* where, int option, int count, const char* singular,
                              const char* plural, ...);

void diagnostic_set_info(diagnostic_record* record, const char* message_id, va_list* args, annotated_location* where,
                         int kind);
void diagnostic_set_info_translated(diagnostic_record* record, const char* text, va_list* args,
                                    annotated_location* where, int kind);
bool deliver_diagnostic(diagnostic_engine* engine, diagnostic_record* record);
bool any_error_reported();
int print_notice(FILE* stream, const char* format, ...);
void diag_verbatim(const char* format, ...);
void diag_append_note(diagnostic_engine* engine, source_loc location, const char* format, ...);
char* diagnostic_build_prefix(diagnostic_engine* engine, const diagnostic_record* record);
char* location_text(text_printer* pp, bool show_column, const char* file, int line, int column);
char* file_name_prefix(diagnostic_engine* engine, const char* file);
char* format_new_string(const char* format, ...);
const char* diagnostic_kind_color(int kind);
source_loc diagnostic_primary_location(const diagnostic_record* record);
const char* trim_source_path(const char* file);
void diagnostic_action_after_output(diagnostic_engine* engine, int kind);

void default_starter(diagnostic_engine* engine, diagnostic_record* record);
void default_span_starter(diagnostic_engine* engine, source_position position);
void default_finalizer(diagnostic_engine* engine, diagnostic_record* record);

// The callbacks of the internal-error backtrace: one frame (DATA counts
// the frames printed; a non-zero result stops the walk), and a problem of
// the backtrace library.
int backtrace_frame_reporter(void* data, uintptr_t pc, const char* file, int line, const char* function);
void backtrace_error_reporter(void* data, const char* message, int errnum);

// The library's own entry points, beside the ones the drivers' design names.
namespace diagnostics {

// Failed checks of every library below end as internal compiler errors
// ("in FUNCTION, at FILE:LINE", status 4). Linking the engine installs this
// already; a program that links it for nothing else (a test of a lower
// layer) calls it.
void install_internal_compiler_error_reporter();

// The "In file included from" lines above a diagnostic at LOCATION.
void diagnostic_report_include_chain(diagnostic_engine* engine, source_loc location);

// The source excerpt under a diagnostic.
void diagnostic_show_locus(diagnostic_engine* engine, annotated_location* where, int kind);

}  // namespace diagnostics

#endif
