// The lexer: physical lines are spliced into logical lines (trigraphs,
// backslash-newline, CR-LF) with line notes recording what was removed, and
// one preprocessing token is scanned at a time from the logical line. The
// notes are acted on as the cursor passes them, so diagnostics and the line
// maps see the physical lines.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preprocessor/identifier-table.h"
#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

unsigned char trigraph_map[256];

namespace {

using uchar = unsigned char;

inline bool is_nvspace(uchar c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0'; }
inline bool is_digit(uchar c) { return c >= '0' && c <= '9'; }
inline bool is_idstart(uchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool is_idchar(uchar c) { return is_idstart(c) || is_digit(c); }

uint32_t current_line(prepx_reader* reader) {
  line_map_registry* reg = reader->line_maps;
  if (!reg || !reg->file_used) return 1;
  const line_map* m = linemap_find_map(reg, reg->highest_line);
  return uint32_t(linemap_expand_location(reg, m, reg->highest_line).line);
}

void next_physical_line(prepx_reader* reader, uint32_t hint) {
  if (reader->line_maps && reader->line_maps->file_used)
    linemap_start_line(reader->line_maps, current_line(reader) + 1, hint);
}

source_loc highest_line(prepx_reader* reader) { return reader->line_maps ? reader->line_maps->highest_line : 0; }

source_loc column_location(prepx_reader* reader, uint32_t column) {
  if (reader->forced_token_loc) return *reader->forced_token_loc;
  if (!reader->line_maps || !reader->line_maps->file_used) return 0;
  return linemap_column_location(reader->line_maps, column);
}

uint32_t buffer_column(const prepx_buffer* b, const uchar* p) { return uint32_t(p - b->line_base); }

}  // namespace

void append_line_note(prepx_buffer* buffer, const unsigned char* pos, uint32_t type) {
  if (buffer->notes_used == buffer->notes_cap) {
    buffer->notes_cap = buffer->notes_cap * 2 + 200;
    buffer->notes = static_cast<line_note*>(xrealloc(buffer->notes, buffer->notes_cap * sizeof(line_note)));
  }
  buffer->notes[buffer->notes_used].pos = pos;
  buffer->notes[buffer->notes_used].type = type;
  buffer->notes_used++;
}

void prepx::splice_line(prepx_reader* reader) {
  prepx_buffer* buffer = reader->buffer_top;
  buffer->cur_note = buffer->notes_used = 0;
  buffer->cur = buffer->line_base = buffer->next_line;
  buffer->need_line = false;
  // The buffer's text is ours to rewrite: splicing moves characters down
  // over removed backslash-newlines and replaced trigraphs.
  uchar* s = const_cast<uchar*>(buffer->next_line);
  const uchar* rlimit = buffer->rlimit;
  uchar* d;
  const bool trigraphs = reader->options.trigraphs;

  if (buffer->flags & from_stage3) {
    while (*s != '\n' && *s != '\r') s++;
    d = s;
    if (*s == '\r' && s != rlimit && s[1] == '\n') s++;
    goto done;
  }

  {
    // Fast path: only scan until the first thing that must be rewritten.
    const uchar* pbackslash = nullptr;
    for (;;) {
      s = const_cast<uchar*>(find_line_special(s));
      uchar c = *s;
      if (c == '\\') {
        pbackslash = s++;
        continue;
      }
      if (c == '?') {
        if (s[1] == '?' && trigraph_map[s[2]]) {
          append_line_note(buffer, s, s[2]);
          if (trigraphs) {
            d = s;
            *d = trigraph_map[s[2]];
            s += 2;
            goto slow_path;
          }
        }
        s++;
        continue;
      }
      d = s;
      if (s == rlimit) goto done;
      if (c == '\r' && s[1] == '\n') {
        s++;
        if (s == rlimit) goto done;
      }
      if (!pbackslash) goto done;
      uchar* p = d;
      while (p > buffer->next_line && is_nvspace(p[-1])) p--;
      if (p - 1 != pbackslash) goto done;
      append_line_note(buffer, p - 1, p != d ? ' ' : '\\');
      d = p - 2;
      buffer->next_line = p - 1;
      goto slow_path;
    }
  }

slow_path:
  for (;;) {
    uchar c = *++s;
    *++d = c;
    if (c == '\n' || c == '\r') {
      if (c == '\r' && s != rlimit && s[1] == '\n') s++;
      if (s == rlimit) break;
      uchar* p = d;
      while (p > buffer->next_line && is_nvspace(p[-1])) p--;
      if (p == buffer->next_line || p[-1] != '\\') break;
      append_line_note(buffer, p - 1, p != d ? ' ' : '\\');
      d = p - 2;
      buffer->next_line = p - 1;
    } else if (c == '?' && s[1] == '?' && trigraph_map[s[2]]) {
      append_line_note(buffer, d, s[2]);
      if (trigraphs) {
        *d = trigraph_map[s[2]];
        s += 2;
      }
    }
  }

done:
  *d = '\n';
  append_line_note(buffer, d + 1, '\n');
  buffer->next_line = s + 1;
}

namespace {

// Inside a comment only a backslash trigraph that makes an escaped newline
// matters: it changes where the comment ends.
bool trigraph_in_comment_matters(prepx_reader* reader, const line_note* note) {
  if (note->type != '/') return false;
  if (reader->options.trigraphs) return note[1].pos == note->pos;
  const uchar* p = note->pos + 3;
  while (is_nvspace(*p) && *p != '\0') p++;
  return *p == '\n' && p < note[1].pos;
}

}  // namespace

void prepx::process_line_notes(prepx_reader* reader, bool in_comment) {
  prepx_buffer* buffer = reader->buffer_top;
  for (;;) {
    line_note* note = &buffer->notes[buffer->cur_note];
    if (note->pos > buffer->cur || note->type == '\n') break;
    buffer->cur_note++;
    unsigned column = unsigned(note->pos - buffer->line_base) + 1;
    source_loc line = highest_line(reader);
    if (note->type == '\\' || note->type == ' ') {
      if (note->type == ' ' && !in_comment)
        prepx_report_warning_at_line(reader, category_none, line, column, "backslash and newline separated by space");
      if (buffer->next_line > buffer->rlimit) {
        prepx_report_pedantic_at_line(reader, category_none, line, column, "backslash-newline at end of file");
        buffer->next_line = buffer->rlimit;
      }
      buffer->line_base = note->pos;
      next_physical_line(reader, 0);
    } else if (note->type < 256 && trigraph_map[note->type]) {
      if (reader->options.warn_trigraphs && (!in_comment || trigraph_in_comment_matters(reader, note))) {
        if (reader->options.trigraphs)
          prepx_report_warning_at_line(reader, category_trigraphs, line, column, "trigraph ??%c converted to %c",
                                       int(note->type), int(trigraph_map[note->type]));
        else
          prepx_report_warning_at_line(reader, category_trigraphs, line, column,
                                       "trigraph ??%c ignored, use -trigraphs to enable", int(note->type));
      }
    } else if (note->type != 0) {
      internal_unreachable();
    }
  }
}

bool prepx::fetch_line(prepx_reader* reader) {
  if (reader->state.in_directive) return false;
  for (;;) {
    prepx_buffer* buffer = reader->buffer_top;
    if (!buffer) return false;
    if (!buffer->need_line) return true;
    if (buffer->next_line < buffer->rlimit) {
      prepx::splice_line(reader);
      return true;
    }
    if (reader->state.collecting_args) return false;
    if (buffer->buf != buffer->rlimit && buffer->next_line > buffer->rlimit && !(buffer->flags & from_stage3))
      buffer->next_line = buffer->rlimit;
    bool stop = buffer->flags & return_at_eof;
    prepx::pop_buffer(reader);
    if (!reader->buffer_top || stop) return false;
  }
}

bool skip_block_comment_text(prepx_reader* reader, comment_sink sink, void* data) {
  prepx_buffer* buffer = reader->buffer_top;
  const uchar* cur = buffer->cur;
  // The comment's text goes to SINK a logical line at a time: splicing
  // leaves stale bytes between one line's end and the next line's start.
  const uchar* segment = cur;
  // "/*/" does not close the comment.
  if (*cur == '/') cur++;
  for (;;) {
    uchar c = *cur++;
    if (c == '/') {
      if (cur[-2] == '*') break;
      if (reader->options.warn_comments && cur[0] == '*' && cur[1] != '/') {
        buffer->cur = cur;
        prepx_report_warning_at_line(reader, category_comments, highest_line(reader), buffer_column(buffer, cur),
                                     "\"/*\" within comment");
      }
    } else if (c == '\n') {
      if (sink) sink(data, segment, size_t(cur - segment));
      buffer->cur = cur - 1;
      prepx::process_line_notes(reader, true);
      // Text laid over a buffer is one line: the buffer's next line is not
      // the overlay's.
      if (buffer->next_line >= buffer->rlimit || reader->overlay_saved_buffer == buffer) return true;
      prepx::splice_line(reader);
      const uchar* nl = static_cast<const uchar*>(memchr(buffer->cur, '\n', size_t(buffer->rlimit - buffer->cur) + 1));
      next_physical_line(reader, nl ? uint32_t(nl - buffer->cur) : 0);
      cur = segment = buffer->cur;
    }
  }
  if (sink) sink(data, segment, size_t(cur - segment));
  buffer->cur = cur;
  prepx::process_line_notes(reader, true);
  return false;
}

// ---- Fall-through comments --------------------------------------------------

namespace {

bool starts(const uchar* p, const uchar* end, const char* word) {
  size_t n = strlen(word);
  return size_t(end - p) >= n && memcmp(p, word, n) == 0;
}

bool starts_nocase(const uchar* p, const uchar* end, const char* word) {
  size_t n = strlen(word);
  if (size_t(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    uchar c = p[i];
    if (c >= 'A' && c <= 'Z') c = uchar(c - 'A' + 'a');
    if (c != uchar(word[i])) return false;
  }
  return true;
}

// The marker forms every strict level accepts: -fallthrough, @fallthrough@
// and the lint form.
const uchar* match_marker_forms(const uchar* p, const uchar* end) {
  if (starts(p, end, "-fallthrough")) return p + 12;
  if (starts(p, end, "@fallthrough@")) return p + 13;
  if (starts(p, end, "lint -fallthrough")) {
    p += 17;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    return p;
  }
  return nullptr;
}

const uchar* match_level4(const uchar* p, const uchar* end) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  if (starts(p, end, "FALLTHROUGH"))
    p += 11;
  else if (starts(p, end, "FALLTHRU"))
    p += 8;
  else
    return nullptr;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  return p;
}

const uchar* match_level3(const uchar* p, const uchar* end, bool line_comment) {
  auto skip_punct = [&] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '.' || *p == '!')) p++;
  };
  skip_punct();
  // Prefix word: 'U' all upper, 'C' capitalised, 'l' lower.
  char prefix = 0;
  bool intentionally_upper = false;
  static const char* const words[] = {"ELSE",          "Else",        "else",        "INTENTIONALLY", "Intentionally",
                                      "intentionally", "INTENTIONAL", "Intentional", "intentional"};
  for (const char* w : words) {
    const uchar* q = p;
    if (!starts(q, end, w)) continue;
    q += strlen(w);
    bool is_else = w[1] == 'L' || w[1] == 'l';
    if (is_else && q < end && *q == ',') q++;
    if (q >= end || *q != ' ') continue;
    q++;
    prefix = w[1] >= 'A' && w[1] <= 'Z' ? 'U' : w[0] >= 'A' && w[0] <= 'Z' ? 'C' : 'l';
    intentionally_upper = strcmp(w, "INTENTIONALLY") == 0;
    if (prefix == 'U' && q < end && *q == 'f') return nullptr;
    if (intentionally_upper && (q >= end || *q != 'F')) return nullptr;
    if (prefix == 'l' && q < end && *q == 'F') return nullptr;
    p = q;
    break;
  }
  char fall;
  if (starts(p, end, "FALL"))
    fall = 'U';
  else if (starts(p, end, "Fall"))
    fall = 'C';
  else if (starts(p, end, "fall"))
    fall = 'l';
  else
    return nullptr;
  if (prefix == 'U' && fall != 'U') return nullptr;
  p += 4;
  if (fall == 'U' && starts(p, end, "S "))
    p += 2;
  else if (fall != 'U' && starts(p, end, "s "))
    p += 2;
  else if (p < end && (*p == ' ' || *p == '-'))
    p++;
  if (fall == 'U') {
    if (starts(p, end, "THROUGH"))
      p += 7;
    else if (starts(p, end, "THRU"))
      p += 4;
    else
      return nullptr;
  } else {
    if (p >= end || !(*p == 't' || (fall == 'C' && *p == 'T'))) return nullptr;
    if (starts(p + 1, end, "hrough"))
      p += 7;
    else if (starts(p + 1, end, "hru"))
      p += 4;
    else
      return nullptr;
  }
  skip_punct();
  if (p < end && *p == '-') p = end;
  (void)line_comment;
  return p;
}

// FROM is the first character of the comment's text, END the cursor after
// the comment (after "*/", or at the newline of a line comment).
bool is_fallthrough_comment(prepx_reader* reader, const uchar* from, const uchar* end) {
  int level = reader->options.warn_implicit_fallthrough;
  bool line_comment = from[-1] == '/';
  if (level == 1) return true;
  if (level == 2) {
    for (const uchar* p = from; end - p >= 8; ++p) {
      if (!starts_nocase(p, end, "fall")) continue;
      const uchar* q = p + 4;
      if (q < end && (*q == 's' || *q == 'S')) q++;
      while (q < end && (*q == ' ' || *q == '\t' || *q == '-')) q++;
      if (starts_nocase(q, end, "thru") || starts_nocase(q, end, "through")) return true;
    }
    return false;
  }
  if (level != 3 && level != 4) return false;
  const uchar* text_end = line_comment ? end : end - 2;
  if (text_end < from) return false;
  const uchar* m = match_marker_forms(from, text_end);
  if (!m) m = level == 4 ? match_level4(from, text_end) : match_level3(from, text_end, line_comment);
  return m && m == text_end;
}

void keep_comment_token(prepx_reader* reader, const uchar* base, prepx_token* token) {
  prepx_buffer* buffer = reader->buffer_top;
  size_t length = size_t(buffer->cur - base);
  if (length && buffer->cur[-1] == '\n') length--;
  bool line_comment = base[1] == '/';
  bool as_block = line_comment && (reader->state.in_directive || reader->state.collecting_args);
  size_t stored = as_block ? length + 2 : length;
  uchar* text = prepx::text_alloc(reader, stored + 1);
  memcpy(text, base, length);
  if (as_block) {
    // A line comment cannot stand in a directive's text: it would swallow
    // the rest of the line once the directive is printed.
    text[1] = '*';
    for (size_t i = 2; i < length; ++i)
      if (text[i] == '/' && (text[i - 1] == '*' || (i + 1 < length && text[i + 1] == '*'))) text[i] = '|';
    text[length] = '*';
    text[length + 1] = '/';
  }
  text[stored] = 0;
  token->type = PX_COMMENT;
  token->val.str.length = uint32_t(stored);
  token->val.str.text = text;
  comment_table* table = &reader->comments;
  if (table->count == table->capacity) {
    table->capacity = table->capacity ? table->capacity * 2 : 256;
    table->entries =
        static_cast<comment_entry*>(xrealloc(table->entries, size_t(table->capacity) * sizeof(comment_entry)));
  }
  table->entries[table->count].text = xstrdup(reinterpret_cast<const char*>(text));
  table->entries[table->count].loc = token->src_loc;
  table->count++;
}

// ---- Identifiers ---------------------------------------------------------------

bool continues_identifier(prepx_reader* reader, bool first, normalization_state* state) {
  prepx_buffer* buffer = reader->buffer_top;
  if (*buffer->cur == '$') {
    if (!reader->options.dollars_in_identifiers) return false;
    buffer->cur++;
    if (reader->options.warn_dollars && !reader->state.skipping_group) {
      reader->options.warn_dollars = 0;
      prepx_report_pedantic(reader, category_none, "'$' in identifier or number");
    }
    state->previous = '$';
    state->previous_class = 0;
    return true;
  }
  if (buffer->cur[0] == '\\' && (buffer->cur[1] == 'u' || buffer->cur[1] == 'U') &&
      reader->options.extended_identifiers) {
    const uchar* saved = buffer->cur;
    const uchar* cursor = buffer->cur + 2;
    uint32_t value;
    if (prepx::valid_ucn(reader, &cursor, buffer->rlimit, first ? 1 : 2, state, &value, nullptr, nullptr)) {
      buffer->cur = cursor;
      return true;
    }
    buffer->cur = saved;
  }
  return false;
}

void report_unnormalized(prepx_reader* reader, const prepx_token* token, const normalization_state* state) {
  if (state->level <= reader->options.warn_normalize || reader->state.skipping_group) return;
  unsigned bound = prepx_token_spelling_bound(token);
  std::vector<uchar> text(bound + 1);
  uchar* end = prepx_write_spelling(reader, token, text.data(), false);
  int length = int(end - text.data());
  if (state->level == level_nfc)
    prepx_report_warning_at_line(reader, category_normalize, token->src_loc, 0, "`%.*s' is not in NFKC", length,
                                 text.data());
  else
    prepx_report_warning_at_line(reader, category_normalize, token->src_loc, 0, "`%.*s' is not in NFC", length,
                                 text.data());
}

void identifier_diagnostics(prepx_reader* reader, prepx_identifier* node) {
  if (!(node->id_flags & id_diagnostic) || reader->state.skipping_group) return;
  if ((node->id_flags & id_poisoned) && !reader->state.poisoned_allowed)
    prepx_report_error(reader, prepx_level_error, "attempt to use poisoned \"%s\"", node->text);
  if (node == reader->node_va_args && !reader->state.va_args_allowed) {
    if (reader->options.is_cxx)
      prepx_report_pedantic(reader, category_none,
                            "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro");
    else
      prepx_report_pedantic(reader, category_none,
                            "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
  }
  if (node->id_flags & id_warn_operator)
    prepx_report_warning(reader, category_cxx_operator_names, "identifier \"%s\" is a special operator name in C++",
                         node->text);
}

prepx_identifier* scan_identifier(prepx_reader* reader, const uchar* base, bool starts_with_ucn,
                                  normalization_state* state, prepx_identifier** spelling) {
  prepx_buffer* buffer = reader->buffer_top;
  prepx_identifier* result;
  const uchar* cur = base;
  bool extended = starts_with_ucn;
  if (!starts_with_ucn) {
    uint32_t hash = uint32_t(base[0]) - 113;
    cur = base + 1;
    while (is_idchar(*cur)) hash = identifier_hash_step(hash, *cur++);
    size_t length = size_t(cur - base);
    buffer->cur = cur;
    state->previous = cur[-1];
    state->previous_class = 0;
    if ((*cur == '$' || *cur == '\\') && continues_identifier(reader, false, state)) {
      extended = true;
    } else {
      result = identifier_table_find_hashed(reader->identifiers, base, length, hash + uint32_t(length), true);
      *spelling = result;
    }
  }
  if (extended) {
    do {
      while (is_idchar(*buffer->cur)) {
        state->previous = *buffer->cur++;
        state->previous_class = 0;
      }
    } while (continues_identifier(reader, false, state));
    size_t length = size_t(buffer->cur - base);
    result = prepx::interpret_identifier(reader, base, length);
    *spelling = identifier_table_find(reader->identifiers, base, length, true);
  }
  identifier_diagnostics(reader, result);
  return result;
}

bool names_macro(prepx_reader* reader, const uchar* text) {
  if (!is_idstart(*text)) return false;
  uint32_t hash = uint32_t(text[0]) - 113;
  const uchar* cur = text + 1;
  while (is_idchar(*cur)) hash = identifier_hash_step(hash, *cur++);
  size_t length = size_t(cur - text);
  prepx_identifier* node =
      identifier_table_find_hashed(reader->identifiers, text, length, hash + uint32_t(length), false);
  return node && node->node_type == node_macro;
}

// ---- Numbers and literals ----------------------------------------------------------

void make_literal_token(prepx_reader* reader, prepx_token* token, const uchar* text, size_t length, int type) {
  uchar* copy = prepx::text_alloc(reader, length + 1);
  memcpy(copy, text, length);
  copy[length] = 0;
  token->type = uint8_t(type);
  token->val.str.length = uint32_t(length);
  token->val.str.text = copy;
}

void scan_number(prepx_reader* reader, prepx_token* token, normalization_state* state) {
  prepx_buffer* buffer = reader->buffer_top;
  const uchar* base = buffer->cur - 1;
  const prepx_options& o = reader->options;
  const uchar* cur = base;
  for (;;) {
    for (;;) {
      uchar c = *cur;
      if (is_idchar(c) || c == '.' || (c == '\'' && o.digit_separators)) {
        cur++;
      } else if ((c == '+' || c == '-') &&
                 (cur[-1] == 'e' || cur[-1] == 'E' || (o.extended_numbers && (cur[-1] == 'p' || cur[-1] == 'P')))) {
        cur++;
      } else {
        break;
      }
    }
    // A separator must stand between digits; trailing ones are not ours.
    while (cur[-1] == '\'') cur--;
    buffer->cur = cur;
    if (!continues_identifier(reader, false, state)) break;
    cur = buffer->cur;
  }
  make_literal_token(reader, token, base, size_t(buffer->cur - base), PX_NUMBER);
  if (state->level != level_nfkc) report_unnormalized(reader, token, state);
}

void user_literal_suffix(prepx_reader* reader, prepx_token* token, const uchar*& cur, int& type, bool is_string) {
  const prepx_options& o = reader->options;
  if (o.user_literals) {
    if (!is_idstart(*cur)) return;
    if (names_macro(reader, cur)) {
      if (o.warn_literal_suffix && !reader->state.skipping_group)
        prepx_report_warning_at_line(reader, category_literal_suffix, token->src_loc, 0,
                                     "invalid suffix on literal; C++11 requires a space between literal and "
                                     "string macro");
      return;
    }
    type = is_string ? userdef_string_type(type) : userdef_char_type(type);
    cur++;
    while (is_idchar(*cur)) cur++;
  } else if (o.warn_cxx11_compat && names_macro(reader, cur) && !reader->state.skipping_group) {
    prepx_report_warning_at_line(reader, category_cxx11_compat, token->src_loc, 0,
                                 "C++11 requires a space between string literal and macro");
  }
}

int literal_type(const uchar* base, uchar quote) {
  bool str = quote == '"';
  switch (*base) {
    case 'L':
      return str ? PX_WSTRING : PX_WCHAR;
    case 'U':
      return str ? PX_STRING32 : PX_CHAR32;
    case 'u':
      if (base[1] == '8') return str ? PX_UTF8STRING : PX_UTF8CHAR;
      return str ? PX_STRING16 : PX_CHAR16;
    default:
      return str ? PX_STRING : PX_CHAR;
  }
}

void lex_raw_string(prepx_reader* reader, prepx_token* token, const uchar* base, const uchar* cur);

void scan_literal(prepx_reader* reader, prepx_token* token, const uchar* base) {
  prepx_buffer* buffer = reader->buffer_top;
  const uchar* cur = base;
  uchar terminator = *cur++;
  if (terminator == 'L' || terminator == 'U') {
    terminator = *cur++;
  } else if (terminator == 'u') {
    terminator = *cur++;
    if (terminator == '8') terminator = *cur++;
  }
  if (terminator == 'R') {
    lex_raw_string(reader, token, base, cur);
    return;
  }
  int type;
  if (terminator == '"' || terminator == '\'') {
    type = literal_type(base, terminator);
  } else {
    terminator = '>';
    type = PX_HEADER_NAME;
  }
  bool saw_nul = false;
  for (;;) {
    uchar c = *cur++;
    if (c == '\\' && !reader->state.angle_header_names && *cur != '\n') {
      cur++;
    } else if (c == terminator) {
      break;
    } else if (c == '\n') {
      cur--;
      if (terminator == '>') {
        // Not a header name after all: the caller lexes a plain '<'.
        token->type = PX_LESS;
        return;
      }
      type = PX_OTHER;
      break;
    } else if (c == '\0') {
      saw_nul = true;
    }
  }
  if (saw_nul && !reader->state.skipping_group)
    prepx_report_warning(reader, category_none, "null character(s) preserved in literal");
  if (type == PX_OTHER && reader->options.language != lang_asm)
    prepx_report_pedantic(reader, category_none, "missing terminating %c character", int(terminator));
  if (type != PX_OTHER && type != PX_HEADER_NAME) user_literal_suffix(reader, token, cur, type, terminator == '"');
  buffer->cur = cur;
  make_literal_token(reader, token, base, size_t(cur - base), type);
}

// A raw string's text is the source as written: what splicing removed or
// replaced inside it is put back from the line notes.
struct raw_text {
  uchar* data = nullptr;
  size_t length = 0, capacity = 0;
  void put(uchar c) {
    if (length == capacity) {
      capacity = capacity ? capacity * 2 : 256;
      data = static_cast<uchar*>(xrealloc(data, capacity));
    }
    data[length++] = c;
  }
  void put(const uchar* p, size_t n) {
    for (size_t i = 0; i < n; ++i) put(p[i]);
  }
  ~raw_text() { free(data); }
};

void lex_raw_string(prepx_reader* reader, prepx_token* token, const uchar* base, const uchar* cur) {
  prepx_buffer* buffer = reader->buffer_top;
  // CUR is just after the 'R'.
  const uchar* r_pos = cur - 1;
  int type = literal_type(base, '"');
  raw_text text;
  text.put(base, size_t(cur - base));
  enum { delimiter, body, closing } phase = delimiter;
  uchar delim[17];
  size_t delim_len = 0, match_len = 0;
  cur++;  // the opening quote
  text.put('"');

  // Feeds one character to the phases; returns 1 when the literal is
  // complete, -1 on a bad delimiter, 0 otherwise.
  auto feed = [&](uchar c, const uchar* at) -> int {
    switch (phase) {
      case delimiter: {
        if (c == '(') {
          delim[delim_len] = '"';
          phase = body;
          return 0;
        }
        unsigned column = unsigned(at - buffer->line_base) + 1;
        if (delim_len == 16) {
          prepx_report_error_at_line(reader, prepx_level_error, token->src_loc, column,
                                     "raw string delimiter longer than 16 characters");
          return -1;
        }
        if (c == '\n') {
          prepx_report_error_at_line(reader, prepx_level_error, token->src_loc, column,
                                     "invalid new-line in raw string delimiter");
          return -1;
        }
        if (c <= ' ' || c >= 0x7F || c == ')' || c == '\\' || c == '$' || c == '@' || c == '`') {
          prepx_report_error_at_line(reader, prepx_level_error, token->src_loc, column,
                                     "invalid character '%c' in raw string delimiter", int(c));
          return -1;
        }
        delim[delim_len++] = c;
        return 0;
      }
      case closing:
        if (c == delim[match_len]) {
          if (++match_len == delim_len + 1) return 1;
          return 0;
        }
        phase = body;
        [[fallthrough]];
      case body:
        if (c == ')') {
          phase = closing;
          match_len = 0;
        }
        return 0;
    }
    return 0;
  };

  for (;;) {
    // Undo the splices and trigraphs recorded at the cursor.
    while (buffer->notes[buffer->cur_note].pos <= cur && buffer->notes[buffer->cur_note].type != '\n') {
      line_note* note = &buffer->notes[buffer->cur_note];
      if (note->pos < cur) {
        buffer->cur_note++;
        continue;
      }
      buffer->cur_note++;
      static const uchar backslash_newline[] = {'\\', '\n'};
      if (note->type == '\\' || note->type == ' ') {
        text.put('\\');
        if (note->type == ' ') text.put(' ');
        text.put('\n');
        if (phase == delimiter) {
          int r = feed('\\', cur);
          if (r < 0) goto bad_delimiter;
        } else {
          for (uchar c : backslash_newline) feed(c, cur);
        }
        buffer->line_base = note->pos;
        next_physical_line(reader, 0);
      } else if (note->type < 256 && trigraph_map[note->type]) {
        uint32_t third = note->type;
        note->type = 0;
        if (reader->options.trigraphs) {
          text.put('?');
          text.put('?');
          text.put(uchar(third));
          if (phase == delimiter) {
            if (feed('?', cur) < 0) goto bad_delimiter;
          } else {
            feed('?', cur);
            feed('?', cur);
            feed(uchar(third), cur);
          }
          line_note* next = &buffer->notes[buffer->cur_note];
          if (third == '/' && next->pos == note->pos && (next->type == '\\' || next->type == ' ')) {
            // ??/ at a line end made a backslash-newline.
            buffer->cur_note++;
            if (next->type == ' ') text.put(' ');
            text.put('\n');
            feed('\n', cur);
            buffer->line_base = note->pos;
            next_physical_line(reader, 0);
            // The splice took the replacement byte with it: the text goes
            // on at the cursor, on the next line.
            continue;
          }
          // The replacement byte stands for the three characters put back.
          cur++;
          goto next_char;
        }
      } else if (note->type != 0) {
        internal_unreachable();
      }
    }
    {
      uchar c = *cur;
      if (c == '\n' && phase != delimiter) {
        if (reader->state.in_directive || (reader->state.collecting_args && buffer->next_line >= buffer->rlimit)) {
          prepx_report_error_at_line(reader, prepx_level_error, token->src_loc, 0, "unterminated raw string");
          buffer->cur = cur;
          make_literal_token(reader, token, text.data, text.length, PX_OTHER);
          return;
        }
        text.put('\n');
        feed('\n', cur);
        buffer->cur = cur + 1;
        if (buffer->cur < buffer->rlimit) next_physical_line(reader, 0);
        buffer->need_line = true;
        prepx::process_line_notes(reader, true);
        if (!prepx::fetch_line(reader)) {
          source_loc start = token->src_loc;
          token->type = PX_EOF;
          token->flags |= line_start;
          token->src_loc = highest_line(reader);
          prepx_report_error_at_line(reader, prepx_level_error, start, 0, "unterminated raw string");
          return;
        }
        buffer = reader->buffer_top;
        cur = buffer->cur;
        continue;
      }
      text.put(c);
      int r = feed(c, cur);
      cur++;
      if (r < 0) goto bad_delimiter;
      if (r > 0) break;
    }
  next_char:;
  }
  {
    const uchar* after = cur;
    user_literal_suffix(reader, token, after, type, true);
    text.put(cur, size_t(after - cur));
    buffer->cur = after;
    make_literal_token(reader, token, text.data, text.length, type);
    return;
  }

bad_delimiter:
  // The prefix and the R stand alone; lexing resumes at the quote.
  buffer->cur = r_pos + 1;
  make_literal_token(reader, token, base, size_t(r_pos + 1 - base), PX_OTHER);
}

}  // namespace

prepx_identifier* prepx::identifier_from_text(prepx_reader* reader, const unsigned char* text) {
  const uchar* cur = text;
  while (is_idchar(*cur)) cur++;
  prepx_identifier* node = identifier_table_find(reader->identifiers, text, size_t(cur - text), true);
  identifier_diagnostics(reader, node);
  return node;
}

void prepx_force_locations(prepx_reader* reader, source_loc* location) { reader->forced_token_loc = location; }
void prepx_release_locations(prepx_reader* reader) { reader->forced_token_loc = nullptr; }
comment_table* prepx_comment_table(prepx_reader* reader) { return &reader->comments; }

// ---- One token --------------------------------------------------------------------

namespace {

bool is_literal_prefix(prepx_reader* reader, uchar c, const uchar* next) {
  const prepx_options& o = reader->options;
  if (!(c == 'L' || o.raw_strings || (c != 'R' && o.utf_literals))) return false;
  if (c == 'R') return next[0] == '"' && o.raw_strings;
  if (next[0] == '\'' || next[0] == '"') return true;
  if (next[0] == 'R' && next[1] == '"' && o.raw_strings) return true;
  if (c == 'u' && next[0] == '8') {
    if (next[1] == '"') return true;
    if (next[1] == '\'' && o.utf8_char_literals) return true;
    if (next[1] == 'R' && next[2] == '"' && o.raw_strings) return true;
  }
  return false;
}

void skip_whitespace(prepx_reader* reader, uchar c) {
  prepx_buffer* buffer = reader->buffer_top;
  const uchar* cur = buffer->cur - 1;
  bool saw_nul = false;
  for (;;) {
    if (c == '\0') {
      saw_nul = true;
    } else if ((c == '\f' || c == '\v') && reader->state.in_directive && reader->options.pedantic) {
      prepx_report_pedantic_at_line(reader, category_none, highest_line(reader), buffer_column(buffer, cur) + 1,
                                    "%s in preprocessing directive", c == '\f' ? "form feed" : "vertical tab");
    }
    c = *++cur;
    if (!is_nvspace(c)) break;
  }
  buffer->cur = cur;
  if (saw_nul) prepx_report_warning(reader, category_none, "null character(s) ignored");
}

}  // namespace

namespace {

// What scanning from one character made of the token: the token itself, or
// only white space (and comments that are not kept) to skip before it, or
// the end of the line, after which a new line is fetched.
enum class scan_step { token, whitespace, end_of_line };

// At the start of a scan when the buffer needs a line: fetches the next one.
// False when the scan ends here, with RESULT an end-of-file token or the end
// of a deferred pragma. Without keep_tokens each line's tokens reuse the
// base run, so RESULT may move.
bool begin_fresh_line(prepx_reader* reader, prepx_token** result) {
  prepx_buffer* buffer = reader->buffer_top;
  if (reader->state.in_deferred_pragma) {
    (*result)->type = PX_PRAGMA_EOL;
    reader->state.in_deferred_pragma = 0;
    if (!reader->state.deferred_pragma_expands) reader->state.expansion_blocked--;
    return false;
  }
  if (!buffer || !prepx::fetch_line(reader)) {
    (*result)->type = PX_EOF;
    if (!reader->state.in_directive) {
      (*result)->src_loc = highest_line(reader);
      (*result)->flags = line_start;
    }
    return false;
  }
  if (buffer != reader->buffer_top) reader->pending_fallthrough = false;
  if (!reader->keep_tokens) {
    reader->cur_run = &reader->base_run;
    *result = reader->base_run.base;
    reader->cur_token = *result + 1;
  }
  (*result)->flags = line_start;
  if (reader->state.collecting_args == 2) (*result)->flags |= after_white;
  return true;
}

// Both comment forms and the division operators. A comment that is not kept
// counts as white space.
scan_step scan_slash(prepx_reader* reader, prepx_token* result, prepx_buffer* buffer, const uchar* base) {
  const prepx_options& o = reader->options;
  if (*buffer->cur == '*') {
    buffer->cur++;
    const uchar* text = buffer->cur;
    if (skip_block_comment_text(reader)) prepx_report_error(reader, prepx_level_error, "unterminated comment");
    if (o.warn_implicit_fallthrough && is_fallthrough_comment(reader, text, buffer->cur)) {
      reader->pending_fallthrough = true;
      reader->fallthrough_buffer = buffer;
    }
  } else if (*buffer->cur == '/' && !o.traditional) {
    if (!buffer->sysp) {
      if (o.language == lang_gnuc89 && o.pedantic && !(buffer->flags & warned_line_comment)) {
        prepx_report_pedantic(reader, category_none, "C++ style comments are not allowed in ISO C90");
        prepx_report_pedantic(reader, category_none, "(this will be reported only once per input file)");
        buffer->flags |= warned_line_comment;
      } else if (o.warn_c90_c99_compat > 0 && !o.is_cxx && !(buffer->flags & warned_line_comment)) {
        prepx_report_warning(reader, category_none, "C++ style comments are incompatible with C90");
        prepx_report_warning(reader, category_none, "(this will be reported only once per input file)");
        buffer->flags |= warned_line_comment;
      } else if (o.language == lang_stdc89 || o.language == lang_stdc94) {
        if (buffer->cur[1] == '*' || reader->state.in_directive || reader->state.skipping_group) {
          result->type = PX_DIV;
          return scan_step::token;
        }
        if (!(buffer->flags & warned_line_comment)) {
          prepx_report_error(reader, prepx_level_error, "C++ style comments are not allowed in ISO C90");
          prepx_report_error(reader, prepx_level_error, "(this will be reported only once per input file)");
          buffer->flags |= warned_line_comment;
        }
      }
    }
    buffer->cur++;
    const uchar* text = buffer->cur;
    const uchar* cur = buffer->cur;
    while (*cur != '\n') cur++;
    buffer->cur = cur;
    source_loc line_before = highest_line(reader);
    prepx::process_line_notes(reader, true);
    if (o.warn_comments && highest_line(reader) != line_before)
      prepx_report_warning(reader, category_comments, "multi-line comment");
    if (o.warn_implicit_fallthrough && is_fallthrough_comment(reader, text, buffer->cur)) {
      reader->pending_fallthrough = true;
      reader->fallthrough_buffer = buffer;
    }
  } else if (*buffer->cur == '=') {
    buffer->cur++;
    result->type = PX_DIV_EQ;
    return scan_step::token;
  } else {
    result->type = PX_DIV;
    return scan_step::token;
  }
  if (!reader->state.keep_comments) {
    result->flags |= after_white;
    return scan_step::whitespace;
  }
  if (reader->pending_fallthrough) result->flags |= after_fallthrough;
  keep_comment_token(reader, base, result);
  return scan_step::token;
}

// The operators and punctuators, with their digraph spellings, and any other
// byte as a one-byte token.
void scan_punctuator(prepx_reader* reader, prepx_token* result, prepx_buffer* buffer, uchar c, const uchar* base) {
  const prepx_options& o = reader->options;
  switch (c) {
    case '<':
      if (reader->state.angle_header_names) {
        scan_literal(reader, result, base);
        if (result->type != PX_LESS) break;
      }
      result->type = PX_LESS;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = PX_LESS_EQ;
      } else if (*buffer->cur == '<') {
        buffer->cur++;
        result->type = PX_LSHIFT;
        if (*buffer->cur == '=') buffer->cur++, result->type = PX_LSHIFT_EQ;
      } else if (o.digraphs) {
        if (*buffer->cur == ':') {
          // C++11: "<::" followed by neither ':' nor '>' is '<' then '::',
          // so that template argument lists may start with a scope.
          if (o.is_cxx && o.language != lang_gnucxx98 && o.language != lang_cxx98 && buffer->cur[1] == ':' &&
              buffer->cur[2] != ':' && buffer->cur[2] != '>')
            break;
          buffer->cur++;
          result->flags |= digraph;
          result->type = PX_OPEN_SQUARE;
        } else if (*buffer->cur == '%') {
          buffer->cur++;
          result->flags |= digraph;
          result->type = PX_OPEN_BRACE;
        }
      }
      break;

    case '>':
      result->type = PX_GREATER;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = PX_GREATER_EQ;
      } else if (*buffer->cur == '>') {
        buffer->cur++;
        result->type = PX_RSHIFT;
        if (*buffer->cur == '=') buffer->cur++, result->type = PX_RSHIFT_EQ;
      }
      break;

    case '%':
      result->type = PX_MOD;
      if (*buffer->cur == '=') {
        buffer->cur++, result->type = PX_MOD_EQ;
      } else if (o.digraphs) {
        if (*buffer->cur == ':') {
          buffer->cur++;
          result->flags |= digraph;
          result->type = PX_HASH;
          if (buffer->cur[0] == '%' && buffer->cur[1] == ':') buffer->cur += 2, result->type = PX_PASTE;
          result->val.token_no = 0;
        } else if (*buffer->cur == '>') {
          buffer->cur++;
          result->flags |= digraph;
          result->type = PX_CLOSE_BRACE;
        }
      }
      break;

    case '.':
      result->type = PX_DOT;
      if (is_digit(*buffer->cur)) {
        normalization_state nst{};
        scan_number(reader, result, &nst);
      } else if (buffer->cur[0] == '.' && buffer->cur[1] == '.') {
        buffer->cur += 2, result->type = PX_ELLIPSIS;
      } else if (*buffer->cur == '*' && o.is_cxx) {
        buffer->cur++, result->type = PX_DOT_STAR;
      }
      break;

    case '+':
      result->type = PX_PLUS;
      if (*buffer->cur == '+')
        buffer->cur++, result->type = PX_PLUS_PLUS;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = PX_PLUS_EQ;
      break;

    case '-':
      result->type = PX_MINUS;
      if (*buffer->cur == '>') {
        buffer->cur++;
        result->type = PX_DEREF;
        if (*buffer->cur == '*' && o.is_cxx) buffer->cur++, result->type = PX_DEREF_STAR;
      } else if (*buffer->cur == '-') {
        buffer->cur++, result->type = PX_MINUS_MINUS;
      } else if (*buffer->cur == '=') {
        buffer->cur++, result->type = PX_MINUS_EQ;
      }
      break;

    case '&':
      result->type = PX_AND;
      if (*buffer->cur == '&')
        buffer->cur++, result->type = PX_AND_AND;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = PX_AND_EQ;
      break;

    case '|':
      result->type = PX_OR;
      if (*buffer->cur == '|')
        buffer->cur++, result->type = PX_OR_OR;
      else if (*buffer->cur == '=')
        buffer->cur++, result->type = PX_OR_EQ;
      break;

    case ':':
      result->type = PX_COLON;
      if (*buffer->cur == ':' && o.is_cxx) {
        buffer->cur++, result->type = PX_SCOPE;
      } else if (*buffer->cur == '>' && o.digraphs) {
        buffer->cur++;
        result->flags |= digraph;
        result->type = PX_CLOSE_SQUARE;
      }
      break;

    case '*':
    case '=':
    case '!':
    case '^': {
      static const uint8_t plain[] = {PX_MULT, PX_EQ, PX_NOT, PX_XOR};
      static const uint8_t with_eq[] = {PX_MULT_EQ, PX_EQ_EQ, PX_NOT_EQ, PX_XOR_EQ};
      int i = c == '*' ? 0 : c == '=' ? 1 : c == '!' ? 2 : 3;
      result->type = plain[i];
      if (*buffer->cur == '=') buffer->cur++, result->type = with_eq[i];
      break;
    }

    case '#':
      result->type = PX_HASH;
      if (*buffer->cur == '#') buffer->cur++, result->type = PX_PASTE;
      result->val.token_no = 0;
      break;

    case '?':
      result->type = PX_QUERY;
      break;
    case '~':
      result->type = PX_COMPL;
      break;
    case ',':
      result->type = PX_COMMA;
      break;
    case '(':
      result->type = PX_OPEN_PAREN;
      break;
    case ')':
      result->type = PX_CLOSE_PAREN;
      break;
    case '[':
      result->type = PX_OPEN_SQUARE;
      break;
    case ']':
      result->type = PX_CLOSE_SQUARE;
      break;
    case '{':
      result->type = PX_OPEN_BRACE;
      break;
    case '}':
      result->type = PX_CLOSE_BRACE;
      break;
    case ';':
      result->type = PX_SEMICOLON;
      break;
    case '@':
      result->type = PX_ATSIGN;
      break;
    default:
      make_literal_token(reader, result, base, 1, PX_OTHER);
      break;
  }
}

// An identifier; a C++ named operator becomes its operator token.
void scan_name(prepx_reader* reader, prepx_token* result, const uchar* base) {
  result->type = PX_NAME;
  normalization_state nst{};
  result->val.ident.node = scan_identifier(reader, base, false, &nst, &result->val.ident.spelling);
  if (result->val.ident.node->id_flags & id_operator) {
    result->flags |= named_op;
    result->type = uint8_t(result->val.ident.node->directive >> 1);
  }
  if (reader->pending_fallthrough) result->flags |= after_fallthrough;
  if (nst.level != level_nfkc) report_unnormalized(reader, result, &nst);
}

// One step of the scan, from the next character of BUFFER.
scan_step scan_from_next_char(prepx_reader* reader, prepx_token* result, prepx_buffer* buffer) {
  if (buffer->cur >= buffer->notes[buffer->cur_note].pos && !reader->overlay_saved_buffer)
    prepx::process_line_notes(reader, false);
  uchar c = *buffer->cur++;
  result->src_loc = column_location(reader, buffer_column(buffer, buffer->cur));
  const uchar* base = buffer->cur - 1;
  switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      result->flags |= after_white;
      skip_whitespace(reader, c);
      return scan_step::whitespace;

    case '\n':
      if (buffer->cur < buffer->rlimit) next_physical_line(reader, 0);
      buffer->need_line = true;
      return scan_step::end_of_line;

    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      normalization_state nst{};
      scan_number(reader, result, &nst);
      return scan_step::token;
    }

    case 'L':
    case 'u':
    case 'U':
    case 'R':
      if (is_literal_prefix(reader, c, buffer->cur)) {
        scan_literal(reader, result, base);
        return scan_step::token;
      }
      [[fallthrough]];
    case '_':
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'I':
    case 'J':
    case 'K':
    case 'M':
    case 'N':
    case 'O':
    case 'P':
    case 'Q':
    case 'S':
    case 'T':
    case 'V':
    case 'W':
    case 'X':
    case 'Y':
    case 'Z':
      scan_name(reader, result, base);
      return scan_step::token;

    case '$':
    case '\\': {
      buffer->cur--;
      normalization_state nst{};
      if (continues_identifier(reader, true, &nst)) {
        result->type = PX_NAME;
        result->val.ident.node = scan_identifier(reader, base, true, &nst, &result->val.ident.spelling);
        if (reader->pending_fallthrough) result->flags |= after_fallthrough;
        if (nst.level != level_nfkc) report_unnormalized(reader, result, &nst);
      } else {
        buffer->cur++;
        make_literal_token(reader, result, base, 1, PX_OTHER);
      }
      return scan_step::token;
    }

    case '\'':
    case '"':
      scan_literal(reader, result, base);
      return scan_step::token;

    case '/':
      return scan_slash(reader, result, buffer, base);

    default:
      scan_punctuator(reader, result, buffer, c, base);
      return scan_step::token;
  }
}

// A token's location becomes a range from its first column to the column
// after it.
void finish_token_location(prepx_reader* reader, prepx_token* result) {
  prepx_buffer* buffer = reader->buffer_top;
  if (result->src_loc < RESERVED_LOCATION_COUNT || result->type == PX_EOF || !buffer) return;
  if (buffer->cur >= buffer->notes[buffer->cur_note].pos && !reader->overlay_saved_buffer)
    prepx::process_line_notes(reader, false);
  if (!reader->forced_token_loc) {
    source_loc end = linemap_column_location(reader->line_maps, buffer_column(buffer, buffer->cur));
    result->src_loc =
        linemap_make_adhoc_location(reader->line_maps, result->src_loc, source_span{result->src_loc, end}, nullptr);
  }
}

}  // namespace

// The scan: fetch a line when the buffer needs one, skip white space and
// dropped comments, scan one token, then give it its range.
prepx_token* prepx::scan_token(prepx_reader* reader) {
  prepx_token* result = reader->cur_token++;
  result->flags = 0;
  for (;;) {
    prepx_buffer* buffer = reader->buffer_top;
    if (!buffer || buffer->need_line) {
      if (!begin_fresh_line(reader, &result)) return result;
      buffer = reader->buffer_top;
    }
    if (reader->fallthrough_buffer != buffer) reader->pending_fallthrough = false;
    scan_step step;
    do {
      step = scan_from_next_char(reader, result, buffer);
    } while (step == scan_step::whitespace);
    if (step == scan_step::token) break;
  }
  // Any real token uses up a pending fall-through comment.
  if (result->type != PX_COMMENT) reader->pending_fallthrough = false;
  finish_token_location(reader, result);
  return result;
}
