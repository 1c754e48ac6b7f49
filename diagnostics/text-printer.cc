// The text printer. Everything is built in obstacks: FORMATTED_TEXT holds
// the text on its way to the stream, CHUNK_STORE the stacked chunk arrays of
// pp_format and their texts, so that formatting can nest.
#include "diagnostics/text-printer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/colors.h"
#include "preprocessor/annotated-location.h"
#include "utility/check.h"
#include "utility/drivers/string-utils.h"
#include "utility/xmalloc.h"

using namespace diagnostics;

// Writes through LOCATION, so the message must carry one.
void message_text::set_location(int index, source_loc loc, bool show_caret) {
  location->set_range(line_table, index, loc, show_caret);
}

namespace {

void* chunk_alloc(size_t n) { return xmalloc(n); }

// The obstack that text is appended to: the formatted text as a rule, the chunk store while
// pp_format converts arguments. The same output functions thus serve both.
obstack* store(text_printer* pp) { return pp->buffer->current_store; }

// Does not count columns, so the caller has to keep line_length in step.
void append_bytes(text_printer* pp, const char* p, size_t n) { obstack_grow_bytes(store(pp), p, n); }

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool wrapping(const text_printer* pp) { return pp->line_cutoff > 0; }

}  // namespace

// The prefix is borrowed: it is neither copied here nor freed by the destructor. The maximum
// length depends on prefix and cutoff, so it is computed after both are set.
text_printer::text_printer(const char* prefix_text, int cutoff) {
  buffer = static_cast<printer_buffer*>(xcalloc(1, sizeof(printer_buffer)));
  _obstack_begin(&buffer->formatted_text, 0, 0, chunk_alloc, free);
  _obstack_begin(&buffer->chunk_store, 0, 0, chunk_alloc, free);
  buffer->current_store = &buffer->formatted_text;
  buffer->stream = stderr;
  buffer->flush_on_output = true;
  prefix = const_cast<char*>(prefix_text);
  line_cutoff = cutoff;
  pp_update_maximum_length(this);
  pp_clear_prefix_state(this);
}

text_printer::~text_printer() {
  release_printer_buffer(buffer);
  free(buffer);
}

// Freeing an obstack with a null object gives up all its memory and leaves it unusable until it is
// begun again.
void release_printer_buffer(printer_buffer* b) {
  _obstack_free(&b->formatted_text, nullptr);
  _obstack_free(&b->chunk_store, nullptr);
}

// When the prefix repeats on each line and would leave fewer than 32 columns for text, the line is
// lengthened by 32. A cutoff of 40 with a prefix of 10 gives 72, while a cutoff of 80 stays 80.
void pp_update_maximum_length(text_printer* pp) {
  if (pp->line_cutoff <= 0 || pp->prefixing_rule == DIAGNOSTICS_SHOW_PREFIX_ONCE ||
      pp->prefixing_rule == DIAGNOSTICS_SHOW_PREFIX_NEVER) {
    pp->maximum_length = pp->line_cutoff;
    return;
  }
  int prefix_length = pp->prefix ? int(strlen(pp->prefix)) : 0;
  pp->maximum_length = pp->line_cutoff - prefix_length < 32 ? pp->line_cutoff + 32 : pp->line_cutoff;
}

void pp_set_wrap_width(text_printer* pp, int n) {
  pp->line_cutoff = n;
  pp_update_maximum_length(pp);
}

void diagnostics::pp_clear_prefix_state(text_printer* pp) {
  pp->emitted_prefix = false;
  pp->indentation = 0;
}

// Keeps the pointer without copying and drops the former one without freeing it. The new prefix
// counts as not yet printed.
void pp_install_prefix(text_printer* pp, const char* text) {
  pp->prefix = const_cast<char*>(text);
  pp_update_maximum_length(pp);
  pp_clear_prefix_state(pp);
}

// For prefixes allocated with malloc only, unlike the borrowed one a constructor may have been
// given.
void pp_free_prefix(text_printer* pp) {
  free(pp->prefix);
  pp->prefix = nullptr;
}

// Writes no prefix. That follows when the next span starts on the empty line.
void pp_put_newline(text_printer* pp) {
  obstack_grow_byte(store(pp), '\n');
  pp->need_newline = false;
  pp->buffer->line_length = 0;
}

// On a full line the break comes first and a blank is then dropped. A newline counts as a blank
// here, so it gives one line break and not two.
void pp_put_char(text_printer* pp, char c) {
  if (wrapping(pp) && pp->maximum_length - pp->buffer->line_length <= 0) {
    pp_put_newline(pp);
    if (is_blank_char(c)) return;
  }
  obstack_grow_byte(store(pp), c);
  if (c == '\n')
    pp->buffer->line_length = 0;
  else
    ++pp->buffer->line_length;
}

void pp_put_indent(text_printer* pp) {
  for (int i = 0; i < pp->indentation; ++i) pp_put_char(pp, ' ');
}

// Under the once rule the first call prints the prefix and adds 3 to the indentation, and later
// calls print that indentation instead. Under the every-line rule the prefix is printed at each
// call.
void pp_put_prefix(text_printer* pp) {
  if (!pp->prefix || pp->prefixing_rule == DIAGNOSTICS_SHOW_PREFIX_NEVER) return;
  if (pp->prefixing_rule == DIAGNOSTICS_SHOW_PREFIX_ONCE) {
    if (pp->emitted_prefix) {
      pp_put_indent(pp);
      return;
    }
    pp->indentation += 3;
  }
  for (const char* p = pp->prefix; *p; ++p) {
    // Appended directly, not through pp_put_char, so that a long prefix is not itself wrapped.
    obstack_grow_byte(store(pp), *p);
    if (*p == '\n')
      pp->buffer->line_length = 0;
    else
      ++pp->buffer->line_length;
  }
  pp->emitted_prefix = true;
}

// Writes the span without breaking it, however long. The prefix is considered once, at the start,
// so text behind a newline inside the span gets none.
void pp_append_span(text_printer* pp, const char* start, const char* end) {
  if (pp->buffer->line_length == 0) {
    pp_put_prefix(pp);
    if (wrapping(pp))
      while (start < end && *start == ' ') ++start;
  }
  append_bytes(pp, start, size_t(end - start));
  for (const char* p = start; p < end; ++p) {
    if (*p == '\n')
      pp->buffer->line_length = 0;
    else
      ++pp->buffer->line_length;
  }
}

// Breaks the text at blanks and writes it word by word. A word as long as the room left already
// moves on, which keeps a column for the blank after it: with 7 columns free, 6 characters stay
// and 7 do not. A word longer than a whole line is not split, and a tab comes out as one space.
void pp_wrap_span(text_printer* pp, const char* start, const char* end) {
  while (start < end) {
    const char* p = start;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\n') ++p;
    // A word that does not fit goes to the next line, unless the line is
    // still empty (a newline there would only add a blank line).
    if (wrapping(pp) && pp->buffer->line_length > 0 && p - start >= pp->maximum_length - pp->buffer->line_length)
      pp_put_newline(pp);
    pp_append_span(pp, start, p);
    if (p < end) {
      if (*p == '\n')
        pp_put_newline(pp);
      else
        pp_put_char(pp, ' ');
      ++p;
    }
    start = p;
  }
}

void pp_put_string(text_printer* pp, const char* text) {
  const char* end = text + strlen(text);
  if (wrapping(pp))
    pp_wrap_span(pp, text, end);
  else
    pp_append_span(pp, text, end);
}

// Writes runs of printable ASCII whole and other bytes as four characters, such as \x09 for a tab.
// The bytes of a UTF-8 character are escaped one by one. A negative N means up to the NUL.
void pp_put_escaped(text_printer* pp, const char* text, long n) {
  size_t length = n < 0 ? strlen(text) : size_t(n);
  auto out = [&](const char* s, const char* e) {
    if (wrapping(pp))
      pp_wrap_span(pp, s, e);
    else
      pp_append_span(pp, s, e);
  };
  const char* run = text;
  const char* end = text + length;
  for (const char* p = text; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f) continue;
    if (run < p) out(run, p);
    char escape[8];
    snprintf(escape, sizeof escape, "\\x%02x", c);
    out(escape, escape + 4);
    // The next run starts behind the escaped byte, so two such bytes in a row leave no empty run
    // to write.
    run = p + 1;
  }
  if (run < end) out(run, end);
}

void pp_put_separator(text_printer* pp, char c) {
  pp_put_char(pp, c);
  pp_put_char(pp, ' ');
}

void pp_put_pending_space(text_printer* pp) {
  if (pp->owed_space) {
    pp->owed_space = 0;
    pp_put_char(pp, ' ');
  }
}

// The change to the indentation stays in force for later lines.
void pp_newline_indent(text_printer* pp, int n) {
  pp->indentation += n;
  pp_put_newline(pp);
  pp_put_indent(pp);
  pp->need_newline = false;
}

// The text remains open for appending, so the pointer holds only until the next append, which
// overwrites the NUL and may move the text.
const char* pp_text_so_far(text_printer* pp) {
  obstack_grow_byte(store(pp), 0);
  // The NUL is not part of the text that follows.
  --store(pp)->next_free;
  return static_cast<const char*>(obstack_base(store(pp)));
}

const char* pp_last_char_position(text_printer* pp) {
  obstack* s = store(pp);
  return obstack_object_size(s) ? s->next_free - 1 : nullptr;
}

// Meaningful only while wrapping is on. It can be negative, since a long word may run past the
// limit.
int pp_room_on_line(text_printer* pp) { return pp->maximum_length - pp->buffer->line_length; }

void pp_discard_text(text_printer* pp) {
  obstack* s = store(pp);
  // Only a finished object can be freed. Afterwards the obstack is ready to grow a new one in the
  // same space.
  obstack_free_object(s, obstack_finish_object(s));
  pp->buffer->line_length = 0;
}

void pp_drain_to_stream(text_printer* pp) {
  fputs(pp_text_so_far(pp), pp->buffer->stream);
  pp_discard_text(pp);
}

// The prefix state is cleared even when flushing is off. The text then stays in the printer, and
// the next span on an empty line prints the prefix again.
void pp_flush_output(text_printer* pp) {
  pp_clear_prefix_state(pp);
  if (pp->buffer->flush_on_output) {
    pp_drain_to_stream(pp);
    fflush(pp->buffer->stream);
  }
}

void pp_flush_always(text_printer* pp) {
  pp_clear_prefix_state(pp);
  pp_drain_to_stream(pp);
  fflush(pp->buffer->stream);
}

void pp_newline_flush(text_printer* pp) {
  pp_put_newline(pp);
  pp_flush_output(pp);
  pp->need_newline = false;
}

// Escapes the pending text for a quoted label in the dot language and discards it. The stream is
// not flushed.
void pp_write_text_as_dot_label_to_stream(text_printer* pp, bool for_record) {
  const char* text = pp_text_so_far(pp);
  FILE* f = pp->buffer->stream;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\n':
        // \l ends a left-aligned line in dot, and the backslash before the real newline continues
        // the quoted string.
        fputs("\\l\\\n", f);
        break;
      case '"':
        fputs("\\\"", f);
        break;
      case '\\':
        internal_assert(p[1] != 0);
        fputs("\\\\", f);
        break;
      case ' ':
      case '<':
      case '>':
      case '{':
      case '|':
      case '}':
        // These characters structure a record label, so they are escaped only for records.
        if (for_record) fputc('\\', f);
        fputc(*p, f);
        break;
      default:
        fputc(*p, f);
    }
  }
  pp_discard_text(pp);
}

// Formatting. Phase 1 splits the format into literal chunks and directive
// chunks and assigns argument slots; phase 2 converts the slots in order,
// so arguments are consumed in the order of their slots whatever the order
// of the directives in the text.
namespace {

constexpr int max_slots = 30;
// Each directive takes a literal chunk and its own, and one literal closes the text: 29 directives
// make 59 chunks. The null that ends the list comes on top.
constexpr int max_chunks = 59;

struct slot_info {
  int chunk;       // index of the directive's chunk, -1 for none
  bool precision;  // the slot of a '*' precision, consumed by its string
};

// Ends the growing object, so the next append starts a new chunk. A finished chunk does not move,
// and its pointer stays good until the array below it is freed.
const char* finish_chunk(obstack* s) {
  obstack_grow_byte(s, 0);
  return static_cast<const char*>(obstack_finish_object(s));
}

// Text longer than the digit buffer is cut off.
void append_number(text_printer* pp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer, format, args);
  va_end(args);
  pp_put_string(pp, pp->buffer->digit_buffer);
}

}  // namespace

// Leaves the message as a list of chunks on the printer, which pp_output_formatted_text then
// writes and frees. "%2$s before %1$d" gives the chunks "", "s", " before ", "d" and "". Slot 0
// points at chunk 3 and slot 1 at chunk 1, so the number is read first, and each result replaces
// its directive's chunk.
void pp_format(text_printer* pp, message_text* text) {
  internal_check_function();
  printer_buffer* b = pp->buffer;
  obstack* cs = &b->chunk_store;
  // Allocated before any of its texts, because freeing an object on an obstack also frees all that
  // came after it.
  auto* array = static_cast<chunk_array*>(obstack_alloc_bytes(cs, sizeof(chunk_array)));
  memset(array, 0, sizeof *array);
  array->prev = b->chunk_arrays;
  b->chunk_arrays = array;

  slot_info slots[max_slots];
  for (auto& s : slots) s = {-1, false};
  int n_chunks = 0, next_slot = 0, max_used = -1;
  int mode = 0;  // 0 undecided, 1 sequential, 2 positional
  bool show_color = pp->show_color;

  auto store_chunk = [&](const char* t) {
    internal_assert_in(n_chunks < max_chunks);
    array->chunks[n_chunks++] = t;
  };
  auto take_slot = [&](int slot, int chunk, bool precision) {
    // An argument can be read once only, so two directives may not name the same slot.
    internal_assert_in(slot >= 0 && slot < max_slots && slots[slot].chunk == -1 && !slots[slot].precision);
    slots[slot] = {chunk, precision};
    if (slot > max_used) max_used = slot;
  };
  // A positional slot "N$" at P; advances P. -1 when there is none.
  auto positional = [&](const char*& p) -> int {
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      n = n * 10 + (*p - '0');
      // Checked at each digit, so N cannot overflow.
      internal_assert_in(n <= 1000);
      ++p;
    }
    internal_assert_in(*p == '$');
    ++p;
    internal_assert_in(n >= 1);
    return int(n - 1);
  };

  // The cases that continue use no argument and leave the literal chunk open, so "100%% sure"
  // stays one chunk.
  for (const char* p = text->format;;) {
    // Literal text up to the next directive.
    while (*p && *p != '%') obstack_grow_byte(cs, *p++);
    if (!*p) break;
    ++p;
    switch (*p) {
      case 0:
        internal_unreachable_in();
      case '%':
        obstack_grow_byte(cs, '%');
        ++p;
        continue;
      case '<': {
        obstack_grow_bytes(cs, open_quote, strlen(open_quote));
        const char* c = color_start(show_color, "quote");
        obstack_grow_bytes(cs, c, strlen(c));
        ++p;
        continue;
      }
      case '>': {
        const char* c = color_stop(show_color);
        obstack_grow_bytes(cs, c, strlen(c));
        obstack_grow_bytes(cs, close_quote, strlen(close_quote));
        ++p;
        continue;
      }
      case '\'':
        obstack_grow_bytes(cs, close_quote, strlen(close_quote));
        ++p;
        continue;
      case 'R': {
        const char* c = color_stop(show_color);
        obstack_grow_bytes(cs, c, strlen(c));
        ++p;
        continue;
      }
      case 'm': {
        // The number was stored with the message, since errno may have changed by now.
        const char* e = xstrerror(text->saved_errno);
        obstack_grow_bytes(cs, e, strlen(e));
        ++p;
        continue;
      }
      default:
        break;
    }
    // A directive: close the literal chunk, then copy the directive.
    store_chunk(finish_chunk(cs));
    int slot = positional(p);
    internal_assert_in(slot >= 0 ? mode != 1 : mode != 2);
    mode = slot >= 0 ? 2 : 1;
    if (slot < 0) slot = next_slot++;
    // The index the directive's chunk will get when it is stored below.
    int chunk_index = n_chunks;
    while (*p && strchr("qwl+#", *p)) obstack_grow_byte(cs, *p++);
    if (*p == '.') {
      obstack_grow_byte(cs, *p++);
      if (*p == '*') {
        obstack_grow_byte(cs, *p++);
        if (mode == 2) {
          int precision_slot = positional(p);
          // Phase 2 reads the precision and then the string in one go, so the two must be
          // neighbours in that order.
          internal_assert_in(precision_slot == slot - 1);
          take_slot(precision_slot, -1, true);
        } else {
          // The precision comes first in the arguments: it takes this slot
          // and the string the next one.
          take_slot(slot, -1, true);
          slot = next_slot++;
        }
      } else {
        internal_assert_in(isdigit(static_cast<unsigned char>(*p)));
        while (isdigit(static_cast<unsigned char>(*p))) obstack_grow_byte(cs, *p++);
      }
      internal_assert_in(*p == 's');
    }
    internal_assert_in(*p);
    obstack_grow_byte(cs, *p++);
    take_slot(slot, chunk_index, false);
    store_chunk(finish_chunk(cs));
  }
  store_chunk(finish_chunk(cs));
  array->chunks[n_chunks] = nullptr;
  // Arguments are read in slot order: a slot left out would misread all
  // that follow it.
  for (int i = 0; i <= max_used; ++i) internal_assert_in(slots[i].chunk != -1 || slots[i].precision);

  // Phase 2.
  b->current_store = cs;
  // Prefix and wrapping are applied when the chunks are written out. Applying them here as well
  // would do it twice.
  int saved_rule = pp->prefixing_rule, saved_cutoff = pp->line_cutoff;
  pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  pp->line_cutoff = 0;
  b->line_length = 0;
  // A reference, so that a format decoder reading through TEXT advances the same list.
  va_list& args = *text->args;
  for (int i = 0; i <= max_used; ++i) {
    // The string's own slot, which comes next, reads this argument too.
    if (slots[i].precision) continue;
    const char* spec = array->chunks[slots[i].chunk];
    bool quote = false, plus = false, hash = false, wide = false;
    int l_count = 0;
    const char* p = spec;
    for (;; ++p) {
      if (*p == 'q') {
        internal_assert_in(!quote);
        quote = true;
      } else if (*p == '+') {
        internal_assert_in(!plus);
        plus = true;
      } else if (*p == '#') {
        internal_assert_in(!hash);
        hash = true;
      } else if (*p == 'w') {
        internal_assert_in(!wide);
        wide = true;
      } else if (*p == 'l') {
        internal_assert_in(++l_count <= 2);
      } else {
        break;
      }
    }
    internal_assert_in(!wide || !l_count);
    if (quote) {
      pp_put_string(pp, open_quote);
      pp_put_string(pp, color_start(show_color, "quote"));
    }
    switch (*p) {
      case 'd':
      case 'i':
        if (wide || l_count == 1)
          append_number(pp, "%ld", va_arg(args, long));
        else if (l_count == 2)
          append_number(pp, "%lld", va_arg(args, long long));
        else
          append_number(pp, "%d", va_arg(args, int));
        break;
      case 'u':
      case 'o':
      case 'x': {
        // Builds the printf format: %wx becomes "%#lx", which prints 255 as 0xff but zero as a
        // bare 0.
        char f[8] = "%";
        if (*p == 'x' && wide) strcat(f, "#");
        if (wide || l_count == 1) {
          strcat(f, "l");
          strncat(f, p, 1);
          append_number(pp, f, va_arg(args, unsigned long));
        } else if (l_count == 2) {
          strcat(f, "ll");
          strncat(f, p, 1);
          append_number(pp, f, va_arg(args, unsigned long long));
        } else {
          strncat(f, p, 1);
          append_number(pp, f, va_arg(args, unsigned));
        }
        break;
      }
      case 'p':
        append_number(pp, "%p", va_arg(args, void*));
        break;
      case 'c': {
        int c = va_arg(args, int);
        if (quote && !(c >= 0x20 && c < 0x7f)) {
          // Cast first so that a negative character gives two digits: -1 prints as \xff.
          append_number(pp, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
        } else {
          char s[2] = {char(c), 0};
          append_bytes(pp, s, 1);
          b->line_length++;
        }
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (quote)
          pp_put_escaped(pp, s, -1);
        else
          pp_put_string(pp, s);
        break;
      }
      case '.': {
        ++p;
        int n;
        if (*p == '*') {
          n = va_arg(args, int);
        } else {
          // Stops at the letter s behind the digits.
          n = atoi(p);
        }
        const char* s = va_arg(args, const char*);
        // The caller guarantees the string has the bytes; a negative
        // precision takes none.
        if (n > 0) pp_append_span(pp, s, s + n);
        break;
      }
      case 'Z': {
        const int* v = va_arg(args, const int*);
        // The array and its length are two arguments under a single slot.
        unsigned count = va_arg(args, unsigned);
        for (unsigned k = 0; k < count; ++k) {
          if (k) pp_put_string(pp, ", ");
          append_number(pp, "%i", v[k]);
        }
        break;
      }
      case 'r':
        pp_put_string(pp, color_start(show_color, va_arg(args, const char*)));
        break;
      default:
        // The decoder gets P at the directive's letter, with the flags already parsed, and returns
        // false for a letter it does not know.
        if (!pp->format_decoder || !pp->format_decoder(pp, text, p, l_count, wide, plus, hash))
          internal_unreachable_in();
        break;
    }
    if (quote) {
      pp_put_string(pp, color_stop(show_color));
      pp_put_string(pp, close_quote);
    }
    // All that was appended since the last finished chunk belongs to this directive, quotes and
    // colors included.
    array->chunks[slots[i].chunk] = finish_chunk(cs);
  }
  b->current_store = &b->formatted_text;
  // pp_output_formatted_text insists on starting at column 0 with the normal store in place.
  b->line_length = 0;
  pp->prefixing_rule = saved_rule;
  pp->line_cutoff = saved_cutoff;
  pp_clear_prefix_state(pp);
}

// Writes the chunks of the latest pp_format in text order, now with prefix and wrapping. It then
// takes that array off the stack, which frees its texts as well and uncovers the one beneath.
void pp_output_formatted_text(text_printer* pp) {
  printer_buffer* b = pp->buffer;
  chunk_array* array = b->chunk_arrays;
  if (b->current_store != &b->formatted_text || b->line_length != 0 || !array) internal_unreachable();
  for (int i = 0; array->chunks[i]; ++i) pp_put_string(pp, array->chunks[i]);
  b->chunk_arrays = array->prev;
  obstack_free_object(&b->chunk_store, array);
}

// pp_format restores the settings it finds before it returns, so they are switched off around both
// calls to cover the output too.
void pp_format_unwrapped(text_printer* pp, message_text* text) {
  int rule = pp->prefixing_rule, cutoff = pp->line_cutoff;
  pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  pp->line_cutoff = 0;
  pp_format(pp, text);
  pp_output_formatted_text(pp);
  pp->prefixing_rule = rule;
  pp->line_cutoff = cutoff;
}

void pp_put_unwrapped(text_printer* pp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // errno is taken before any formatting work can change it, for a %m in the format.
  message_text text{format, &args, errno, nullptr, nullptr};
  pp_format_unwrapped(pp, &text);
  va_end(args);
}

void pp_put_formatted(text_printer* pp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_text text{format, &args, errno, nullptr, nullptr};
  pp_format(pp, &text);
  pp_output_formatted_text(pp);
  va_end(args);
}
