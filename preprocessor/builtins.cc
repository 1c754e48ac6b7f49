// Macros whose text is computed at each use (__LINE__, __FILE__, the date
// and time, a counter), the _Pragma operator spelled like a macro, and the
// predefined macros every translation unit starts with.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

// Ties macro names to kinds and makes their text when they are used. install_builtin_macros marks
// the identifiers; define_standard_macros calls it first, then defines the ordinary predefined
// macros by running text through the lexer. On a use, expand_builtin_macro gets a spelling from
// builtin_macro_text, lexes it back into one token and pushes that token as a context, while
// _Pragma goes to do_pragma_operator. The reader keeps what outlives one use: the date and time
// texts, the counter and, in its buffers, the file timestamps. Text is lexed from a local vector,
// so its buffer must be popped before the function returns.
struct builtin_row {
  const char* name;
  uint32_t kind;
  bool always_warn;
};

// Traditional mode uses the first ten rows; _Pragma and the __STDC__ of
// kind 6 come after them on purpose.
const builtin_row builtin_rows[] = {
    {"__TIMESTAMP__", builtin_timestamp, false},
    {"__TIME__", builtin_time, false},
    {"__DATE__", builtin_date, false},
    {"__FILE__", builtin_file, false},
    {"__BASE_FILE__", builtin_base_file, false},
    {"__LINE__", builtin_line, true},
    {"__INCLUDE_LEVEL__", builtin_include_level, true},
    {"__COUNTER__", builtin_counter, true},
    {"__has_attribute", builtin_has_attribute, true},
    {"__has_cpp_attribute", builtin_has_attribute, true},
    {"_Pragma", builtin_pragma, true},
    {"__STDC__", builtin_stdc, true},
};

// Indexed by tm_mon, which counts from 0. Fixed names keep the date free of the locale, which
// strftime would follow.
const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 21 bytes hold the largest 64-bit value, 18446744073709551615, which has 20 digits, and the
// closing zero.
unsigned char* number_text(prepx_reader* reader, unsigned long value) {
  unsigned char* text = prepx::text_alloc(reader, 21);
  snprintf(reinterpret_cast<char*>(text), 21, "%lu", value);
  return text;
}

// The count n + 1 takes the closing zero along. Callers may reuse their own buffer straight after,
// as compute_date_and_time does.
unsigned char* copy_text(prepx_reader* reader, const char* s) {
  size_t n = strlen(s);
  unsigned char* text = prepx::text_alloc(reader, n + 1);
  memcpy(text, s, n + 1);
  return text;
}

// NAME through the file-prefix map, between double quotes, with its
// backslashes and quotes escaped.
unsigned char* quoted_file_name(prepx_reader* reader, const char* name) {
  const char* mapped = remap_file_prefix(name);
  size_t n = strlen(mapped);
  // At worst each byte needs a backslash, hence 2 * n; 3 more go to the two quotes and the closing
  // zero.
  unsigned char* text = prepx::text_alloc(reader, 2 * n + 3);
  unsigned char* p = text;
  *p++ = '"';
  p = quote_string_bytes(p, reinterpret_cast<const unsigned char*>(mapped), n);
  *p++ = '"';
  *p = 0;
  // A pointer that differs from NAME is a new string owned here, and it can go only after its
  // bytes have been quoted.
  if (mapped != name) free(const_cast<char*>(mapped));
  return text;
}

// Called at each use and not just when a text is computed, so cached texts still warn.
void warn_reproducible(prepx_reader* reader, const prepx_identifier* node) {
  if (reader->options.warn_date_time)
    prepx_report_warning(reader, category_date_time, "macro \"%s\" might prevent reproducible builds", node->text);
}

// Fixes the date and time texts at their first use.
void compute_date_and_time(prepx_reader* reader) {
  // -2 means that the host has not been asked yet. An answer of 0 or more fixes the time and is
  // read as UTC; a negative one falls back to the clock in local time.
  if (reader->source_date_epoch == -2 && reader->callbacks.get_source_date_epoch)
    reader->source_date_epoch = reader->callbacks.get_source_date_epoch(reader);
  struct tm parts;
  const struct tm* broken = nullptr;
  if (reader->source_date_epoch >= 0) {
    time_t t = time_t(reader->source_date_epoch);
    broken = gmtime_r(&t, &parts);
  } else {
    // time can return -1 as a real value, one second before the epoch, so errno must be cleared
    // first to tell that from a failure.
    errno = 0;
    time_t t = time(nullptr);
    if (!(t == time_t(-1) && errno != 0)) broken = localtime_r(&t, &parts);
  }
  if (broken) {
    char buffer[64];
    // %2d pads the day with a space, as __DATE__ requires: 5 March 2021 gives "Mar  5 2021".
    // tm_year counts from 1900.
    snprintf(buffer, sizeof buffer, "\"%s %2d %4d\"", month_names[broken->tm_mon % 12], broken->tm_mday,
             broken->tm_year + 1900);
    reader->date_text = copy_text(reader, buffer);
    snprintf(buffer, sizeof buffer, "\"%02d:%02d:%02d\"", broken->tm_hour, broken->tm_min, broken->tm_sec);
    reader->time_text = copy_text(reader, buffer);
  } else {
    // Both texts are set on this path too, so later uses find date_text filled and do not repeat
    // this warning.
    prepx_report_system_error(reader, prepx_level_warning, "could not determine date and time");
    reader->date_text = copy_text(reader, "\"??? ?? ????\"");
    reader->time_text = copy_text(reader, "\"??:??:??\"");
  }
}

// The name of the main file as the host gave it.
const char* main_file_name(prepx_reader* reader) {
  const prepx_file* main = reader->main_file;
  internal_assert(main && prepx::file_name(main));
  return prepx::file_name(main);
}

// The quoted modification time of BUFFER's file, cached in the buffer.
const unsigned char* file_timestamp(prepx_reader* reader, prepx_buffer* buffer) {
  if (buffer->timestamp) return buffer->timestamp;
  prepx_file* file = prepx_buffer_file(buffer);
  struct tm parts;
  char stamp[64];
  // Cleared so that the failure path can tell whether one of the time calls below set it.
  errno = 0;
  if (!prepx::find_failed(file)) {
    time_t when = prepx::file_stat(file)->st_mtime;
    if (localtime_r(&when, &parts) && asctime_r(&parts, stamp)) {
      // The closing quote takes the place of the line's newline.
      char quoted[72];
      size_t n = strcspn(stamp, "\n");
      snprintf(quoted, sizeof quoted, "\"%.*s\"", int(n), stamp);
      buffer->timestamp = copy_text(reader, quoted);
      return buffer->timestamp;
    }
  }
  // If the file was not found, no time call has run and errno is still 0; the file's own err_no is
  // reported then, or EOVERFLOW if that is 0 too.
  if (errno == 0) errno = file->err_no ? file->err_no : EOVERFLOW;
  prepx_report_system_error(reader, prepx_level_warning, "could not determine file timestamp");
  // The placeholder is cached as well, so a second use in the same buffer does not report the
  // failure again.
  buffer->timestamp = copy_text(reader, "\"??? ??? ?? ??:??:?? ????\"");
  return buffer->timestamp;
}

// Runs "NAME VALUE" as the rest of a #define line.
void define_from_text(prepx_reader* reader, const char* text) {
  size_t n = strlen(text);
  // The lexer reads a little past the end of a buffer: zeros after the
  // newline stop it.
  std::vector<unsigned char> line(n + 16, 0);
  memcpy(line.data(), text, n);
  line[n] = '\n';
  // The length passed is n: the newline ends the line but is not counted in it.
  prepx::push_buffer(reader, line.data(), n, true);
  prepx::splice_line(reader);
  // The caller's directive state is put back below. Meanwhile directive_loc is the built-in
  // location instead of a place in a source file.
  uint8_t saved_directive = reader->state.in_directive;
  source_loc saved_loc = reader->directive_loc;
  reader->state.in_directive = 1;
  reader->directive_loc = reader->line_maps->builtin_location;
  const prepx_token* name = prepx::lex_token(reader);
  if (name->type == PX_NAME) define_macro(reader, name->val.ident.node);
  // Drains whatever is still unread, up to PX_EOF, before the buffer is popped.
  while (prepx::lex_token(reader)->type != PX_EOF) {
  }
  reader->state.in_directive = saved_directive;
  reader->directive_loc = saved_loc;
  prepx::pop_buffer(reader);
}

}  // namespace

// No macro body is stored: value.builtin holds the kind that builtin_macro_text switches on. Two
// names may share a kind, as __has_attribute and __has_cpp_attribute do.
void install_builtin_macros(prepx_reader* reader) {
  const prepx_options& o = reader->options;
  // The twelfth row, __STDC__, is taken only when its value has to differ between system headers
  // and other code. With 11 rows it becomes an ordinary macro in define_standard_macros.
  size_t rows = o.traditional ? 10 : (o.stdc_0_in_system_headers && !o.strict_std) ? 12 : 11;
  for (size_t i = 0; i < rows; ++i) {
    const builtin_row& row = builtin_rows[i];
    // Skipped names are not marked as macros, so source text can test for them with #ifdef.
    if (row.kind == builtin_has_attribute && (o.language == lang_asm || !reader->callbacks.has_attribute)) continue;
    prepx_identifier* node = prepx_intern(reader, row.name, strlen(row.name));
    node->node_type = node_macro;
    node->id_flags |= id_builtin;
    if (row.always_warn) node->id_flags |= id_warn;
    node->value.builtin = row.kind;
  }
}

void define_standard_macros(prepx_reader* reader, bool hosted) {
  const prepx_options& o = reader->options;
  install_builtin_macros(reader);
  // This is the reverse of the condition that selects 12 rows, so outside traditional mode
  // __STDC__ comes from exactly one of the two places.
  if (!o.traditional && !(o.stdc_0_in_system_headers && !o.strict_std)) define_from_text(reader, "__STDC__ 1");
  if (o.is_cxx) {
    const char* text = "__cplusplus 199711L";
    if (o.language == lang_gnucxx1z || o.language == lang_cxx1z)
      text = "__cplusplus 201703L";
    else if (o.language == lang_gnucxx14 || o.language == lang_cxx14)
      text = "__cplusplus 201402L";
    else if (o.language == lang_gnucxx11 || o.language == lang_cxx11)
      text = "__cplusplus 201103L";
    define_from_text(reader, text);
  } else if (o.language == lang_asm) {
    define_from_text(reader, "__ASSEMBLER__ 1");
  } else if (o.language == lang_stdc94) {
    define_from_text(reader, "__STDC_VERSION__ 199409L");
  } else if (o.language == lang_gnuc11 || o.language == lang_stdc11) {
    define_from_text(reader, "__STDC_VERSION__ 201112L");
  } else if (o.c99) {
    // Stands after the C11 test, so a C11 language with c99 set still gets the newer value.
    define_from_text(reader, "__STDC_VERSION__ 199901L");
  }
  if (o.utf_literals && o.language != lang_gnucxx98 && o.language != lang_cxx98) {
    define_from_text(reader, "__STDC_UTF_16__ 1");
    define_from_text(reader, "__STDC_UTF_32__ 1");
  }
  define_from_text(reader, hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");
  if (o.objc) define_from_text(reader, "__OBJC__ 1");
}

const unsigned char* prepx::builtin_macro_text(prepx_reader* reader, prepx_identifier* node, source_loc location) {
  line_map_registry* reg = reader->line_maps;
  switch (node->value.builtin) {
    case builtin_line: {
      // A __LINE__ that comes out of a macro body is traced to the point of expansion, so it gives
      // the line of the use and not that of the #define. Traditional mode ignores LOCATION and
      // takes the latest line.
      source_loc at = reader->options.traditional
                          ? reg->highest_line
                          : linemap_resolve_location(reg, location, RESOLVE_EXPANSION_POINT, nullptr);
      return number_text(reader, unsigned(linemap_expansion_point_line(reg, at)));
    }
    case builtin_date:
    case builtin_time:
      warn_reproducible(reader, node);
      // Both texts are computed together, so testing one is enough.
      if (!reader->date_text) compute_date_and_time(reader);
      return node->value.builtin == builtin_date ? reader->date_text : reader->time_text;
    case builtin_file: {
      // Goes by the latest line and not by LOCATION. A null name becomes an empty quoted string,
      // since quoted_file_name needs a string to measure.
      const char* name = linemap_expansion_point_file(reg, reg->highest_line);
      return quoted_file_name(reader, name ? name : "");
    }
    case builtin_base_file:
      return quoted_file_name(reader, main_file_name(reader));
    case builtin_include_level:
      // Depth 1 gives 0 and depth 2 gives 1. Depth 0 is handled apart because subtracting 1 could
      // wrap to a huge unsigned number.
      return number_text(reader, reg->depth ? reg->depth - 1 : 0);
    case builtin_stdc:
      return number_text(reader, reader->buffer_top && reader->buffer_top->sysp ? 0 : 1);
    case builtin_timestamp: {
      warn_reproducible(reader, node);
      prepx_buffer* buffer = reader->buffer_top;
      // Without a file there is no time to tell, and the text is then the number 1 instead of a
      // string.
      if (!buffer || !prepx_buffer_file(buffer)) return number_text(reader, 1);
      return file_timestamp(reader, buffer);
    }
    case builtin_counter:
      // The error does not stop the expansion: a number is still returned and the counter still
      // advances.
      if (reader->options.directives_only && reader->state.in_directive)
        prepx_report_error(reader, prepx_level_error, "__COUNTER__ expanded inside directive with -fdirectives-only");
      return number_text(reader, reader->counter++);
    case builtin_has_attribute: {
      if (!reader->callbacks.has_attribute) return number_text(reader, 0);
      // The host reads its operand from the stream and may meet the end of
      // an argument being expanded ahead; that end must still be there for
      // the expansion.
      bool held = reader->hold_context_eof;
      reader->hold_context_eof = true;
      int value = reader->callbacks.has_attribute(reader);
      reader->hold_context_eof = held;
      return number_text(reader, unsigned(value));
    }
    default:
      prepx_report_error(reader, prepx_level_internal, "invalid built-in macro \"%s\"", node->text);
      return number_text(reader, 1);
  }
}

int expand_builtin_macro(prepx_reader* reader, prepx_identifier* node, source_loc location, source_loc end) {
  if (node->value.builtin == builtin_pragma) {
    // Inside a directive _Pragma is not run, and 0 tells the caller that nothing was expanded.
    if (reader->state.in_directive) return 0;
    return prepx::do_pragma_operator(reader, location);
  }
  // END decides the line that __LINE__ reports, while the token itself gets LOCATION below.
  const unsigned char* text = prepx::builtin_macro_text(reader, node, end);
  size_t n = strlen(reinterpret_cast<const char*>(text));
  // The lexer reads a little past the end of a buffer: zeros after the
  // newline stop it.
  std::vector<unsigned char> line(n + 16, 0);
  memcpy(line.data(), text, n);
  line[n] = '\n';
  prepx::push_buffer(reader, line.data(), n, true);
  prepx::splice_line(reader);
  // The decrement steps back onto the slot just obtained, so that scan_token has a place to work
  // in. The result is then copied to storage of its own for the context pushed below.
  prepx::scratch_token(reader);
  reader->cur_token--;
  prepx_token* scanned = prepx::scan_token(reader);
  auto* token = reinterpret_cast<prepx_token*>(prepx::record_alloc(reader, sizeof(prepx_token)));
  *token = *scanned;
  token->src_loc = location;
  // In this kind of context the token needs a virtual location too, so it gets a macro map for one
  // token and a location array with one entry.
  if (reader->context->kind == 2) {
    const macro_expansion_map* map = linemap_add_macro_map(reader->line_maps, node, location, 1);
    prepx_pool_block* block;
    token_buffer one = tokens_buff_new(reader, 1, &block);
    auto* locations = static_cast<source_loc*>(xmalloc(sizeof(source_loc)));
    source_loc builtin = reader->line_maps->builtin_location;
    tokens_buff_add_token(&one, locations, token, builtin, builtin, map, 0);
    push_extended_context(reader, node, block, locations, one.base, 1);
  } else {
    push_token_context(reader, nullptr, token, 1);
  }
  // The text must be exactly one token, so bytes left before rlimit mean it held more. This has to
  // be checked before pop_buffer, while buffer_top is still this text.
  if (reader->buffer_top->cur != reader->buffer_top->rlimit)
    prepx_report_error(reader, prepx_level_internal, "invalid built-in macro \"%s\"", node->text);
  prepx::pop_buffer(reader);
  return 1;
}
