// The text printer: formats a message id and its arguments (a printf-like
// language with quoting, colours, positional arguments and a hook for host
// directives) into a two-obstack buffer, wraps long lines behind a prefix,
// and writes the result to a stream.
#ifndef DIAGNOSTICS_TEXT_PRINTER_H
#define DIAGNOSTICS_TEXT_PRINTER_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "preprocessor/line-map.h"
#include "utility/drivers/obstack.h"

class annotated_location;
class text_printer;

struct message_text {
  const char* format;
  va_list* args;
  int saved_errno;
  void** extra_data;
  annotated_location* location;
  void set_location(int index, source_loc loc, bool show_caret);
};

// Even entries are literal text, odd ones directives (converted in place);
// a null entry ends the list, so 59 chunks are usable.
struct chunk_array {
  chunk_array* prev;
  const char* chunks[60];
};

struct printer_buffer {
  obstack formatted_text;
  obstack chunk_store;
  obstack* current_store;
  chunk_array* chunk_arrays;
  FILE* stream;
  int line_length;
  char digit_buffer[128];
  bool flush_on_output;
};

enum prefixing_rule {
  DIAGNOSTICS_SHOW_PREFIX_ONCE = 0,
  DIAGNOSTICS_SHOW_PREFIX_NEVER = 1,
  DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE = 2
};

using format_decoder_fn = bool (*)(text_printer*, message_text*, const char* spec, int l_count, bool wide, bool plus,
                                   bool hash);

class text_printer {
 public:
  explicit text_printer(const char* prefix = nullptr, int line_cutoff = 0);
  virtual ~text_printer();
  text_printer(const text_printer&) = delete;
  text_printer& operator=(const text_printer&) = delete;

  printer_buffer* buffer;
  char* prefix;
  int owed_space = 0;
  int maximum_length = 0;
  int indentation = 0;
  int prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_ONCE;
  int line_cutoff = 0;
  format_decoder_fn format_decoder = nullptr;
  bool emitted_prefix = false;
  bool need_newline = false;
  bool translate_identifiers = true;
  bool show_color = false;
};

void release_printer_buffer(printer_buffer* buffer);
void pp_update_maximum_length(text_printer* pp);
void pp_set_wrap_width(text_printer* pp, int n);
void pp_install_prefix(text_printer* pp, const char* text);
void pp_free_prefix(text_printer* pp);
namespace diagnostics {
void pp_clear_prefix_state(text_printer* pp);
}  // namespace diagnostics

void pp_put_newline(text_printer* pp);
void pp_put_char(text_printer* pp, char c);
void pp_put_indent(text_printer* pp);
void pp_put_prefix(text_printer* pp);
void pp_append_span(text_printer* pp, const char* start, const char* end);
void pp_wrap_span(text_printer* pp, const char* start, const char* end);
void pp_put_string(text_printer* pp, const char* text);
void pp_put_escaped(text_printer* pp, const char* text, long n);
void pp_put_separator(text_printer* pp, char c);
void pp_put_pending_space(text_printer* pp);
void pp_newline_indent(text_printer* pp, int n);

const char* pp_text_so_far(text_printer* pp);
const char* pp_last_char_position(text_printer* pp);
int pp_room_on_line(text_printer* pp);
void pp_discard_text(text_printer* pp);
void pp_drain_to_stream(text_printer* pp);
void pp_flush_output(text_printer* pp);
void pp_flush_always(text_printer* pp);
void pp_newline_flush(text_printer* pp);
void pp_write_text_as_dot_label_to_stream(text_printer* pp, bool for_record);

void pp_format(text_printer* pp, message_text* text);
void pp_output_formatted_text(text_printer* pp);
void pp_format_unwrapped(text_printer* pp, message_text* text);
void pp_put_unwrapped(text_printer* pp, const char* format, ...);
void pp_put_formatted(text_printer* pp, const char* format, ...);

// The message locale.
extern const char* open_quote;
extern const char* close_quote;
extern const char* locale_charset;
extern bool locale_is_utf8;
extern void* (*identifier_alloc)(size_t);
extern void (*identifier_free)(void*);

void init_message_locale();
const char* identifier_for_locale(const char* identifier);
// Length of the UTF-8 sequence at BYTES and its value in *OUT; 0 (and all
// ones in *OUT) for an invalid one.
int decode_utf8_sequence(const unsigned char* bytes, size_t available, unsigned* out);
int message_display_width(const char* text);
char* spaces_of_display_width(const char* text);

#endif
