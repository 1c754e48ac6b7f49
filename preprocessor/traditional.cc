// Traditional mode: each logical line is copied character by character to
// an output buffer; only identifiers, quotes and parentheses are
// recognised, macro names are replaced by their text, and the text of
// arguments is substituted into function-like macros, inside string
// literals too.
#include <cstdlib>
#include <cstring>
#include <string>

#include "preprocessor/reader.h"
#include "utility/xmalloc.h"

namespace {

using uchar = unsigned char;

bool is_idstart(uchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_idchar(uchar c) { return is_idstart(c) || (c >= '0' && c <= '9'); }
bool is_space(uchar c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }

size_t out_used(prepx_reader* r) { return size_t(r->trad_out_cur - r->trad_out_base); }

void grow_output(prepx_reader* r, size_t needed) {
  if (size_t(r->trad_out_limit - r->trad_out_cur) >= needed + 3) return;
  size_t used = out_used(r);
  size_t size = (used + needed + 3) * 3 / 2;
  r->trad_out_base = static_cast<uchar*>(xrealloc(r->trad_out_base, size));
  r->trad_out_cur = r->trad_out_base + used;
  r->trad_out_limit = r->trad_out_base + size;
}

void put(prepx_reader* r, uchar c) {
  grow_output(r, 1);
  *r->trad_out_cur++ = c;
}

uint32_t line_of(prepx_reader* r, source_loc loc) {
  line_map_registry* reg = r->line_maps;
  if (!reg->file_used) return 1;
  return uint32_t(linemap_expand_location(reg, linemap_find_map(reg, loc), loc).line);
}

// A block of a function-like macro's text: the text before parameter
// INDEX (0 for the trailing text).
// A block is a 32-bit length, a 16-bit index and the text, in a slot of
// (length + 13) rounded down to a multiple of 8 bytes.
struct block_header {
  uint32_t length;
  uint16_t index;
};

size_t block_size(size_t length) { return (length + 13) & ~size_t(7); }

block_header read_header(const uchar* p) {
  block_header h;
  memcpy(&h.length, p, 4);
  memcpy(&h.index, p + 4, 2);
  return h;
}
const uchar* block_text(const uchar* p) { return p + 6; }

// Where scanning reads: the top text context or the buffer.
struct scan_position {
  const uchar* cur;
};

struct invocation {
  prepx_identifier* node = nullptr;
  size_t name_offset = 0;
  source_loc line = 0;
  unsigned params = 0, argc = 0;
  size_t* bounds = nullptr;
};

bool is_recursive_macro(prepx_reader* r, prepx_identifier* node) {
  if (!(node->id_flags & id_disabled)) return false;
  bool recursive;
  if (!(node->id_flags & id_builtin) && !node->value.macro->function_like) {
    recursive = true;
  } else {
    // A function-like macro may call itself; only a depth beyond 20 is
    // taken for a loop.
    unsigned depth = 1;
    recursive = false;
    for (macro_context* c = r->context; c && c->prev; c = c->prev, ++depth)
      if (c->macro == node && depth > 20) {
        recursive = true;
        break;
      }
  }
  if (recursive)
    prepx_report_error(r, prepx_level_error, "detected recursion whilst expanding macro \"%s\"", node->text);
  return recursive;
}

void push_replacement_text(prepx_reader* r, prepx_identifier* node) {
  if (node->id_flags & id_builtin) {
    const uchar* text = _prepx_builtin_macro_text(r, node, r->line_maps->highest_line);
    size_t n = strlen(reinterpret_cast<const char*>(text));
    uchar* copy = _prepx_text_alloc(r, n + 1);
    memcpy(copy, text, n);
    copy[n] = '\n';
    push_text_context(r, node, copy, n + 1);
    return;
  }
  prepx_macro* macro = node->value.macro;
  macro->used = 1;
  push_text_context(r, node, macro->expansion.text, macro->count + 1);
}

// The arguments' text substituted into the blocks of NODE's macro; inside
// a string of the macro a quote of the argument is escaped.
void push_substituted(prepx_reader* r, prepx_identifier* node, const invocation& inv) {
  prepx_macro* macro = node->value.macro;
  const uchar* base = r->trad_out_base;
  size_t room = 1;
  for (const uchar* p = macro->expansion.text; p < macro->expansion.text + macro->count;
       p += block_size(read_header(p).length))
    room += read_header(p).length;
  for (unsigned i = 0; i < inv.params; ++i) room += 2 * (inv.bounds[i + 1] - inv.bounds[i]);
  auto* text = static_cast<uchar*>(xmalloc(room + 1));
  uchar* o = text;
  bool in_quote = false;
  for (const uchar* p = macro->expansion.text; p < macro->expansion.text + macro->count;) {
    const block_header hh = read_header(p);
    const block_header* h = &hh;
    for (uint32_t i = 0; i < h->length; ++i) {
      uchar c = block_text(p)[i];
      if (c == '"') in_quote = !in_quote;
      *o++ = c;
    }
    if (h->index && h->index <= inv.params) {
      const uchar* a = base + inv.bounds[h->index - 1];
      const uchar* end = base + inv.bounds[h->index] - 1;
      bool arg_quote = false;
      for (; a < end; ++a) {
        if (in_quote && *a == '"') {
          *o++ = '\\';
          if (a == base || a[-1] != '\\') arg_quote = !arg_quote;
        } else if (in_quote && arg_quote && *a == '\\') {
          *o++ = '\\';
        }
        *o++ = *a;
      }
    }
    p += block_size(h->length);
    if (!h->index) break;
  }
  *o++ = '\n';
  push_text_context(r, node, text, size_t(o - text));
  r->context->buffer = text;
}

// Runs the directive whose '#' is at HASH in the current buffer.
void run_directive(prepx_reader* r, const uchar* hash) {
  prepx_buffer* b = r->buffer_top;
  b->cur = hash;
  _prepx_lex_token(r);
  if (_prepx_dispatch_directive(r, false) == 0) {
    // Unknown directives are consumed with their line.
    while (_prepx_lex_token(r)->type != PX_EOF) {
    }
    r->state.in_directive = 0;
  }
  b->need_line = true;
}

}  // namespace

bool scan_logical_line(prepx_reader* r, prepx_macro* defining, bool builtin_args);

bool scan_logical_line(prepx_reader* r, prepx_macro* defining, bool) {
  prepx_buffer* b = r->buffer_top;
  r->trad_out_cur = r->trad_out_base;
  grow_output(r, size_t(b->rlimit - b->cur));
  r->trad_out_first_line = r->line_maps->highest_line;
  const uchar* cur = b->cur;
  uchar quote = 0;
  unsigned depth = 0;
  int state = 0;
  invocation inv;
  bool first_char = true;
  for (;;) {
    const uchar* start = cur;
    uchar ch = *cur++;
    put(r, ch);
    if (is_space(ch)) continue;
    if (ch == '\n') {
      r->trad_out_cur--;
      if (r->context->prev) {
        _prepx_pop_context(r);
        cur = r->context->prev ? r->context->first.text : b->cur;
        continue;
      }
      b->cur = cur;
      b->need_line = true;
      // Inside a directive the lexer reads this newline again.
      if (b->cur < b->rlimit && !r->state.in_directive)
        linemap_start_line(r->line_maps, line_of(r, r->line_maps->highest_line) + 1, 0);
      if ((state == 1 || state == 2) && !r->state.in_directive && _prepx_fetch_line(r)) {
        b = r->buffer_top;
        cur = b->cur;
        if (state == 2) put(r, ' ');
        continue;
      }
      break;
    }
    if (ch == '"' || ch == '\'') {
      if (!quote)
        quote = ch;
      else if (quote == ch)
        quote = 0;
    } else if (ch == '\\' && (*cur == '\\' || *cur == '"' || *cur == '\'')) {
      put(r, *cur++);
    } else if (is_idstart(ch) && !r->state.skipping_group && (!quote || defining)) {
      const uchar* id = start;
      while (is_idchar(*cur)) put(r, *cur++);
      prepx_identifier* node = prepx_intern(r, reinterpret_cast<const char*>(id), size_t(cur - id));
      if (node->node_type == node_macro && state <= 1 && !r->state.expansion_blocked &&
          (!(node->id_flags & id_builtin) || node->value.builtin != builtin_has_attribute)) {
        r->guard_valid = false;
        if (!(node->id_flags & id_builtin) && node->value.macro->function_like) {
          free(inv.bounds);
          inv = invocation{};
          inv.node = node;
          inv.params = node->value.macro->parameter_count;
          inv.bounds = static_cast<size_t*>(xcalloc(inv.params + 1, sizeof(size_t)));
          inv.name_offset = out_used(r) - size_t(cur - id);
          inv.line = r->line_maps->highest_line;
          state = 1;
          first_char = false;
          // The state survives the white space and newlines up to "(".
          continue;
        }
        if (!is_recursive_macro(r, node)) {
          r->trad_out_cur -= cur - id;
          if (!r->context->prev)
            b->cur = cur;
          else
            r->context->first.text = cur;
          push_replacement_text(r, node);
          cur = r->context->first.text;
          state = 0;
          continue;
        }
      } else if (defining && (node->id_flags & id_macro_param)) {
        r->trad_out_cur -= cur - id;
        save_replacement_text(r, defining, node->value.parameter_index);
      }
    } else if (ch == '(' && !quote) {
      depth++;
      if (state == 1) {
        if (is_recursive_macro(r, inv.node)) {
          state = 0;
        } else {
          state = 2;
          depth = 1;
          r->trad_out_cur = r->trad_out_base + inv.name_offset;
          inv.bounds[0] = inv.name_offset;
          continue;
        }
      }
    } else if (ch == ',' && !quote && state == 2 && depth == 1) {
      inv.argc++;
      if (inv.argc <= inv.params) inv.bounds[inv.argc] = out_used(r);
    } else if (ch == ')' && !quote && depth) {
      depth--;
      if (state == 2 && depth == 0) {
        prepx_macro* macro = inv.node->value.macro;
        macro->used = 1;
        state = 0;
        inv.argc++;
        if (inv.argc <= inv.params) inv.bounds[inv.argc] = out_used(r);
        unsigned count = inv.argc;
        if (count == 1 && inv.params == 0 && inv.bounds[0] + 1 == out_used(r)) count = 0;
        if (_prepx_check_argument_count(r, macro, inv.node, count)) {
          if (!r->context->prev)
            b->cur = cur;
          else
            r->context->first.text = cur;
          if (inv.params == 0) {
            r->trad_out_cur = r->trad_out_base + inv.name_offset;
            push_replacement_text(r, inv.node);
          } else {
            push_substituted(r, inv.node, inv);
            r->trad_out_cur = r->trad_out_base + inv.name_offset;
          }
          cur = r->context->first.text;
        }
        continue;
      }
    } else if (ch == '#' && first_char && !r->context->prev && !r->state.in_directive && !defining) {
      const uchar* hash = cur - 1;
      while (is_space(*cur)) cur++;
      if (*cur == '\n') {
        b->cur = cur + 1;
        b->need_line = true;
        if (b->cur < b->rlimit) linemap_start_line(r->line_maps, line_of(r, r->line_maps->highest_line) + 1, 0);
        free(inv.bounds);
        return false;
      }
      if (r->options.language != lang_asm || is_idstart(*cur)) {
        free(inv.bounds);
        run_directive(r, hash);
        return false;
      }
    }
    first_char = false;
    if (state == 1 && ch != '(') state = 0;
  }
  free(inv.bounds);
  if (state == 2)
    prepx_report_error_at_line(r, prepx_level_error, inv.line, 0, "unterminated argument list invoking macro \"%s\"",
                               inv.node->text);
  return true;
}

void save_replacement_text(prepx_reader* r, prepx_macro* macro, unsigned index) {
  size_t n = out_used(r);
  if (!macro->function_like) {
    uchar* text = _prepx_text_alloc(r, n + 1);
    memcpy(text, r->trad_out_base, n);
    text[n] = '\n';
    macro->expansion.text = text;
    macro->count = uint32_t(n);
    macro->traditional = 1;
    return;
  }
  size_t size = block_size(n);
  auto* blocks = static_cast<uchar*>(xrealloc(const_cast<uchar*>(macro->count ? macro->expansion.text : nullptr),
                                              macro->count + size));
  uint32_t length = uint32_t(n);
  uint16_t at = uint16_t(index);
  memset(blocks + macro->count, 0, size);
  memcpy(blocks + macro->count, &length, 4);
  memcpy(blocks + macro->count + 4, &at, 2);
  memcpy(blocks + macro->count + 6, r->trad_out_base, n);
  macro->expansion.text = blocks;
  macro->count += uint32_t(size);
  macro->traditional = 1;
  r->trad_out_cur = r->trad_out_base;
  if (index == 0) {
    // The last block commits the text to the reader's storage.
    uchar* kept = _prepx_record_alloc(r, macro->count);
    memcpy(kept, blocks, macro->count);
    free(blocks);
    macro->expansion.text = kept;
  }
}

bool define_traditional_macro(prepx_reader* r, prepx_macro* macro) {
  prepx_buffer* b = r->buffer_top;
  const uchar* cur = b->cur;
  bool ok = true;
  if (*cur == '(') {
    cur++;
    ok = false;
    for (;;) {
      while (is_space(*cur)) cur++;
      if (is_idstart(*cur) || (*cur == '$' && r->options.dollars_in_identifiers)) {
        const uchar* id = cur;
        while (is_idchar(*cur) || (*cur == '$' && r->options.dollars_in_identifiers)) cur++;
        prepx_identifier* node = prepx_intern(r, reinterpret_cast<const char*>(id), size_t(cur - id));
        if (record_macro_parameter(r, macro, node)) break;
        while (is_space(*cur)) cur++;
        if (*cur == ',') {
          cur++;
          continue;
        }
        ok = *cur == ')';
        break;
      }
      ok = *cur == ')' && macro->parameter_count == 0;
      break;
    }
    if (!ok) prepx_report_error(r, prepx_level_error, "syntax error in macro parameter list");
    while (*cur != '\n' && *cur != ')') cur++;
    if (*cur == ')') cur++;
    if (ok) macro->function_like = 1;
  }
  while (is_space(*cur)) cur++;
  b->cur = cur;
  r->state.expansion_blocked++;
  scan_logical_line(r, ok ? macro : nullptr, false);
  r->state.expansion_blocked--;
  // The line is read: the directive's own lexing sees its end.
  b->cur = b->cur > b->buf ? b->cur - 1 : b->cur;
  b->need_line = false;
  while (r->trad_out_cur > r->trad_out_base && (is_space(r->trad_out_cur[-1]) || r->trad_out_cur[-1] == '\n' ||
                                                 r->trad_out_cur[-1] == '\r'))
    r->trad_out_cur--;
  if (ok) save_replacement_text(r, macro, 0);
  return ok;
}

// White space outside quotes collapsed to one space, quotes tracked
// across blocks.
namespace {
std::string collapse(const uchar* text, size_t n, bool* quoted) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    uchar c = text[i];
    if (c == '"') *quoted = !*quoted;
    if (!*quoted && (is_space(c) || c == '\n')) {
      if (s.empty() || s.back() != ' ') s += ' ';
      continue;
    }
    s += char(c);
  }
  return s;
}
}  // namespace

bool traditional_texts_differ(const prepx_macro* a, const prepx_macro* b) {
  bool qa = false, qb = false;
  if (!a->function_like || !a->parameter_count)
    return collapse(a->expansion.text, a->count, &qa) != collapse(b->expansion.text, b->count, &qb);
  const uchar* p = a->expansion.text;
  const uchar* q = b->expansion.text;
  const uchar* pe = p + a->count;
  const uchar* qe = q + b->count;
  while (p < pe && q < qe) {
    const block_header sa = read_header(p), sb = read_header(q);
    const block_header* ha = &sa;
    const block_header* hb = &sb;
    if (ha->index != hb->index) return true;
    if (collapse(block_text(p), ha->length, &qa) != collapse(block_text(q), hb->length, &qb)) return true;
    p += block_size(ha->length);
    q += block_size(hb->length);
  }
  return (p < pe) != (q < qe);
}

bool read_logical_line(prepx_reader* r) {
  for (;;) {
    if (!_prepx_fetch_line(r)) return false;
    if (scan_logical_line(r, nullptr, false) && !r->state.skipping_group) return true;
  }
}
