// Traditional mode: each logical line is copied character by character to
// an output buffer; only identifiers, quotes, comments and parentheses are
// recognised, macro names are replaced by their text, and the text of
// arguments is substituted into function-like macros, inside string
// literals too. Directive lines go to the ordinary directive handler,
// which lexes them from the scanned text laid over the buffer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "utility/xmalloc.h"

namespace {

using uchar = unsigned char;

bool is_idstart(uchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_idchar(uchar c) { return is_idstart(c) || (c >= '0' && c <= '9'); }
bool is_digit(uchar c) { return c >= '0' && c <= '9'; }
bool is_space(uchar c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }

size_t out_used(const prepx_reader* r) { return size_t(r->trad_out_cur - r->trad_out_base); }

// Room for NEEDED more bytes, plus two to close an unterminated comment
// and one for a terminator.
void grow_output(prepx_reader* r, size_t needed) {
  if (r->trad_out_base && size_t(r->trad_out_limit - r->trad_out_cur) >= needed + 3) return;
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

void put_text(prepx_reader* r, const uchar* text, size_t n) {
  grow_output(r, n);
  memcpy(r->trad_out_cur, text, n);
  r->trad_out_cur += n;
}

void truncate_output(prepx_reader* r, size_t offset) { r->trad_out_cur = r->trad_out_base + offset; }

void start_next_line(prepx_reader* r) {
  line_map_registry* reg = r->line_maps;
  if (!reg || !reg->file_used) return;
  const line_map* map = linemap_find_map(reg, reg->highest_line);
  linemap_start_line(reg, uint32_t(linemap_expand_location(reg, map, reg->highest_line).line) + 1, 0);
}

// The base context reads the buffer; a macro context its own text.
bool at_base(const prepx_reader* r) { return !r->context->prev; }

void store_position(prepx_reader* r, const uchar* cur) {
  if (at_base(r))
    r->buffer_top->cur = cur;
  else
    r->context->first.text = cur;
}

const uchar* load_position(const prepx_reader* r) { return at_base(r) ? r->buffer_top->cur : r->context->first.text; }

// A block of a function-like macro's text: a 32-bit length, a 16-bit
// argument index (1-based; 0 ends the text) and the text before that
// argument, in a slot of (length + 13) rounded down to a multiple of 8.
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

// Walks the blocks of MACRO; F sees each header and its text and returns
// false to stop.
template <typename F>
void each_block(const prepx_macro* macro, F f) {
  const uchar* p = macro->expansion.text;
  const uchar* end = p + macro->count;
  while (p < end) {
    block_header h = read_header(p);
    f(h, block_text(p));
    if (!h.index) break;
    p += block_size(h.length);
  }
}

// Lexing states of one line.
enum scan_state {
  state_none = 0,
  state_macro_name = 1,  // a function-like macro's name, waiting for "("
  state_macro_args = 2,
  state_defined = 3,
  state_defined_paren = 4,
  state_hash = 5,  // "#" in an #if expression
  state_predicate = 6,
  state_answer = 7,
  state_has_include = 8,
  state_has_include_paren = 9,
};

// A pending function-like invocation.
struct invocation {
  prepx_identifier* node = nullptr;
  // The definition met at the name: a directive between the arguments'
  // lines may undefine or redefine it meanwhile.
  prepx_macro* macro = nullptr;
  bool builtin = false;
  size_t name_offset = 0;
  source_loc line = 0;
  unsigned params = 0, argc = 0;
  // params + 1 output offsets: argument k runs from bounds[k] to one
  // before bounds[k + 1], so the comma or ")" is left out.
  size_t* bounds = nullptr;
};

bool is_builtin_with_args(const prepx_identifier* node) {
  return (node->id_flags & id_builtin) && node->value.builtin == builtin_has_attribute;
}

bool is_recursive_macro(prepx_reader* r, prepx_identifier* node) {
  if (!(node->id_flags & id_disabled)) return false;
  bool recursive;
  if (!is_builtin_with_args(node) && ((node->id_flags & id_builtin) || !node->value.macro->function_like)) {
    recursive = true;
  } else {
    // Pre-standard sources rely on a function-like macro calling itself
    // a few times: only a nesting beyond 20 levels is taken for a loop.
    recursive = false;
    unsigned depth = 1;
    for (macro_context* c = r->context; c->prev; c = c->prev, ++depth)
      if (c->macro == node && depth > 20) {
        recursive = true;
        break;
      }
  }
  if (recursive)
    prepx_report_error(r, prepx_level_error, "detected recursion whilst expanding macro \"%s\"", node->text);
  return recursive;
}

void push_macro_text(prepx_reader* r, prepx_identifier* node, prepx_macro* macro) {
  macro->used = 1;
  macro->traditional = 1;
  push_text_context(r, node, macro->expansion.text, macro->count + 1);
}

void push_replacement_text(prepx_reader* r, prepx_identifier* node) {
  if (node->id_flags & id_builtin) {
    const uchar* text = prepx::builtin_macro_text(r, node, r->line_maps ? r->line_maps->highest_line : 0);
    size_t n = strlen(reinterpret_cast<const char*>(text));
    uchar* copy = prepx::text_alloc(r, n + 1);
    memcpy(copy, text, n);
    copy[n] = '\n';
    push_text_context(r, node, copy, n + 1);
    return;
  }
  push_macro_text(r, node, node->value.macro);
}

// The arguments' text substituted into the blocks of NODE's macro and
// pushed as a context that owns it. Inside a string of the macro the
// argument is written as a string's contents would be.
void push_substituted(prepx_reader* r, prepx_identifier* node, const invocation& inv) {
  const prepx_macro* macro = inv.macro;
  auto argument_length = [&](unsigned index) {
    return index && index <= inv.params ? inv.bounds[index] - 1 - inv.bounds[index - 1] : 0;
  };
  // Every use of a parameter takes its argument again, each byte at worst
  // doubled by escaping.
  size_t room = 1;
  each_block(macro, [&](block_header h, const uchar*) { room += h.length + 2 * argument_length(h.index); });
  auto* text = static_cast<uchar*>(xmalloc(room + 1));
  uchar* o = text;
  bool in_quote = false;
  each_block(macro, [&](block_header h, const uchar* p) {
    for (uint32_t i = 0; i < h.length; ++i) {
      if (p[i] == '"') in_quote = !in_quote;
      *o++ = p[i];
    }
    if (!argument_length(h.index)) return;
    const uchar* start = r->trad_out_base + inv.bounds[h.index - 1];
    const uchar* end = start + argument_length(h.index);
    bool arg_quote = false;
    for (const uchar* a = start; a < end; ++a) {
      if (in_quote && *a == '"') {
        *o++ = '\\';
        if (a == start || a[-1] != '\\') arg_quote = !arg_quote;
      } else if (in_quote && arg_quote && *a == '\\') {
        *o++ = '\\';
      }
      *o++ = *a;
    }
  });
  *o++ = '\n';
  push_text_context(r, node, text, size_t(o - text));
  r->context->buffer = text;
}

void append_to_output(void* data, const uchar* text, size_t length) {
  put_text(static_cast<prepx_reader*>(data), text, length);
}

// A block comment whose "/" is already in the output; CUR is at its "*".
// RAW: the text is not a buffer's line (a macro's text or a built-in's
// arguments), so it is only searched for the end, without line handling
// or diagnostics.
const uchar* copy_comment(prepx_reader* r, const uchar* cur, bool in_definition, bool raw) {
  size_t slash = out_used(r) - 1;
  bool unterminated = false;
  if (raw) {
    // An unterminated comment ends at the text's closing newline, which
    // must still end the context.
    const uchar* limit = at_base(r) ? r->buffer_top->rlimit : r->context->last.text - 1;
    const uchar* p = cur + 1;
    while (p + 1 < limit && !(p[0] == '*' && p[1] == '/')) p++;
    p = p + 1 < limit ? p + 2 : limit;
    put_text(r, cur, size_t(p - cur));
    cur = p;
  } else {
    prepx_buffer* b = r->buffer_top;
    source_loc began = r->line_maps ? r->line_maps->highest_line : 0;
    put(r, '*');
    b->cur = cur + 1;
    unterminated = skip_block_comment_text(r, append_to_output, r);
    if (unterminated) {
      // The buffer stops at the last line's newline; so does the copy.
      if (out_used(r) > slash + 1 && r->trad_out_cur[-1] == '\n') r->trad_out_cur--;
      prepx_report_error_at_line(r, prepx_level_error, began, 0, "unterminated comment");
    }
    cur = b->cur;
  }
  const prepx_options& o = r->options;
  if (r->state.in_directive && !in_definition) {
    // A directive's lexer must see the comment as the space it stands for.
    truncate_output(r, slash);
    put(r, ' ');
  } else if (in_definition) {
    if (o.discard_comments_in_macros) truncate_output(r, slash);
  } else if (o.discard_comments) {
    truncate_output(r, slash);
  } else if (unterminated) {
    put(r, '*');
    put(r, '/');
  }
  return cur;
}

// Copies blanks (and, with SKIP_COMMENTS, block comments) from CUR;
// returns the first other character.
const uchar* skip_whitespace(prepx_reader* r, const uchar* cur, bool skip_comments) {
  for (;;) {
    uchar c = *cur;
    if (is_space(c)) {
      put(r, c);
      cur++;
    } else if (skip_comments && c == '/' && cur[1] == '*') {
      put(r, '/');
      cur = copy_comment(r, cur + 1, false, !at_base(r));
    } else {
      return cur;
    }
  }
}

// Puts back the name and "(" of an invocation that is not expanded after
// all: the arguments were collected where the name stood.
void restore_invocation(prepx_reader* r, const invocation& inv) {
  size_t n = inv.node->length + 1;
  size_t tail = out_used(r) - inv.name_offset;
  grow_output(r, n);
  uchar* at = r->trad_out_base + inv.name_offset;
  memmove(at + n, at, tail);
  memcpy(at, inv.node->text, inv.node->length);
  at[n - 1] = '(';
  r->trad_out_cur += n;
}

// The built-in that takes arguments (an attribute test): its argument
// text is scanned again, then offered to the host's hook as a line of the
// buffer; the answer is pushed as the expansion.
void expand_builtin_with_args(prepx_reader* r, const invocation& inv, const uchar* cur) {
  store_position(r, cur);
  size_t length = inv.bounds[1] - inv.bounds[0];
  std::vector<uchar> owned_line(length + 3);
  uchar* line = owned_line.data();
  line[0] = '(';
  memcpy(line + 1, r->trad_out_base + inv.bounds[0], length);
  line[length + 1] = '\n';
  line[length + 2] = 0;
  truncate_output(r, inv.name_offset);

  prepx_buffer* b = r->buffer_top;
  const uchar* saved_cur = b->cur;
  const uchar* saved_base = b->line_base;
  const uchar* saved_limit = b->rlimit;
  bool saved_need = b->need_line;
  prepx_buffer* saved_overlay = r->overlay_saved_buffer;
  uint8_t saved_directive = r->state.in_directive;
  macro_context* c = r->context;
  macro_context* saved_prev = c->prev;
  const uchar* saved_first = c->first.text;
  const uchar* saved_last = c->last.text;
  // The scan and the hook's lexer both take the context for the base, so
  // they read the buffer, which reads the argument line; the overlay mark
  // keeps the lexer off the buffer's line notes meanwhile.
  c->prev = nullptr;
  b->cur = b->line_base = line;
  b->rlimit = line + length + 1;
  b->need_line = false;
  r->overlay_saved_buffer = b;
  r->state.in_directive = 1;
  size_t start = out_used(r);
  scan_logical_line(r, nullptr, true);
  put(r, '\n');
  b->cur = b->line_base = r->trad_out_base + start;
  b->rlimit = r->trad_out_cur - 1;
  b->need_line = false;
  r->state.expansion_blocked++;
  const uchar* text = prepx::builtin_macro_text(r, inv.node, r->line_maps ? r->line_maps->highest_line : 0);
  r->state.expansion_blocked--;
  b->cur = saved_cur;
  b->line_base = saved_base;
  b->rlimit = saved_limit;
  b->need_line = saved_need;
  r->overlay_saved_buffer = saved_overlay;
  r->state.in_directive = saved_directive;
  c->prev = saved_prev;
  c->first.text = saved_first;
  c->last.text = saved_last;
  truncate_output(r, inv.name_offset);

  size_t n = strlen(reinterpret_cast<const char*>(text));
  uchar* copy = prepx::text_alloc(r, n + 1);
  memcpy(copy, text, n);
  copy[n] = '\n';
  push_text_context(r, inv.node, copy, n + 1);
}

// ")" closed an invocation's arguments; true when it was expanded (the
// scan goes on in the pushed context).
bool complete_invocation(prepx_reader* r, invocation& inv, const uchar* cur) {
  inv.argc++;
  if (inv.argc <= inv.params) inv.bounds[inv.argc] = out_used(r);
  if (inv.builtin) {
    if (!is_builtin_with_args(inv.node)) return false;
    prepx_macro one{};
    one.function_like = 1;
    one.parameter_count = 1;
    if (!prepx::check_argument_count(r, &one, inv.node, inv.argc)) return false;
    expand_builtin_with_args(r, inv, cur);
    return true;
  }
  prepx_macro* macro = inv.macro;
  macro->used = 1;
  unsigned count = inv.argc;
  // "f()" passes no argument to a macro without parameters.
  if (count == 1 && inv.params == 0 && inv.name_offset + 1 == out_used(r)) count = 0;
  if (!prepx::check_argument_count(r, macro, inv.node, count)) return false;
  store_position(r, cur);
  if (inv.params == 0) {
    truncate_output(r, inv.name_offset);
    push_macro_text(r, inv.node, macro);
  } else {
    push_substituted(r, inv.node, inv);
    truncate_output(r, inv.name_offset);
  }
  return true;
}

// A line whose first character is "#": runs the directive and returns
// true, or false when the line is text after all (an unknown word in
// assembler source). *CUR moves past the blanks after the "#".
bool scan_directive(prepx_reader* r, const uchar** cur) {
  const uchar* p = skip_whitespace(r, *cur, true);
  prepx_buffer* b = r->buffer_top;
  *cur = p;
  if (*p == '\n') {
    b->cur = p + 1;
    b->need_line = true;
    if (b->cur < b->rlimit) start_next_line(r);
    return true;
  }
  bool run = r->options.language != lang_asm;
  if (!run) {
    const prepx_options& o = r->options;
    auto starts_name = [&](uchar c) { return is_idstart(c) || (c == '$' && o.dollars_in_identifiers); };
    if (starts_name(*p)) {
      const uchar* end = p;
      while (starts_name(*end) || is_digit(*end)) end++;
      run = prepx_intern(r, reinterpret_cast<const char*>(p), size_t(end - p))->directive & 1;
    }
  }
  if (!run) return false;
  b->cur = p;
  prepx::dispatch_directive(r, false);
  return true;
}

// Arguments read over several lines meet directives (a conditional choosing
// an argument) and the lines of groups they skip: each such line is
// scanned on its own while the arguments so far wait in a copy. *CUR is at
// the start of a fresh line; on return it is at the next line that carries
// the arguments on, or false when the input ended first.
bool take_lines_between_arguments(prepx_reader* r, const uchar** cur) {
  while (r->state.skipping_group || **cur == '#') {
    std::string pending(reinterpret_cast<const char*>(r->trad_out_base), out_used(r));
    source_loc first_line = r->trad_out_first_line;
    r->buffer_top->cur = *cur;
    bool text = scan_logical_line(r, nullptr, false) && !r->state.skipping_group;
    // A "#" line kept as text (assembler source) still belongs to the
    // arguments.
    std::string line = text ? std::string(reinterpret_cast<const char*>(r->trad_out_base), out_used(r)) : "";
    truncate_output(r, 0);
    put_text(r, reinterpret_cast<const uchar*>(pending.data()), pending.size());
    if (text) {
      put(r, ' ');
      put_text(r, reinterpret_cast<const uchar*>(line.data()), line.size());
    }
    r->trad_out_first_line = first_line;
    if (!prepx::fetch_line(r)) return false;
    *cur = r->buffer_top->cur;
  }
  return true;
}

}  // namespace

bool scan_logical_line(prepx_reader* r, prepx_macro* defining, bool builtin_args) {
  prepx_buffer* b = r->buffer_top;
  const uchar* cur = b->cur;
  if (!builtin_args) {
    truncate_output(r, 0);
    r->trad_out_first_line = r->line_maps ? r->line_maps->highest_line : 0;
  }
  grow_output(r, size_t(b->rlimit > cur ? b->rlimit - cur : 0));
  bool header_names = r->state.angle_header_names;
  bool first = !builtin_args;
  uchar quote = 0;
  int depth = 0;
  int state = state_none;
  invocation inv;
  bool directive = false;
  for (;;) {
    // Backslash-newlines and trigraphs of the buffer's line are acted on
    // as the scan passes them, so the line maps see the physical lines.
    if (at_base(r) && !builtin_args && !r->overlay_saved_buffer && b->notes && cur >= b->notes[b->cur_note].pos) {
      b->cur = cur;
      prepx::process_line_notes(r, false);
    }
    const uchar* start = cur;
    uchar c = *cur++;
    put(r, c);
    bool was_first = first;
    first = false;
    if (is_space(c)) continue;

    if (c == '\n') {
      r->trad_out_cur--;
      if (!at_base(r)) {
        prepx::pop_context(r);
        cur = load_position(r);
        continue;
      }
      b->cur = cur;
      if (builtin_args) break;
      b->need_line = true;
      if (b->cur < b->rlimit) start_next_line(r);
      if ((state == state_macro_name || state == state_macro_args) && !r->state.in_directive && prepx::fetch_line(r)) {
        b = r->buffer_top;
        cur = b->cur;
        if (state == state_macro_args) {
          if (!take_lines_between_arguments(r, &cur)) break;
          b = r->buffer_top;
          put(r, ' ');
          continue;
        }
        // A name alone at the end of a line only takes the next line when
        // it opens the arguments; otherwise that line is read on its own.
        const uchar* p = cur;
        while (is_space(*p)) p++;
        if (*p == '(') continue;
        break;
      }
      break;
    }

    bool state_set = false;
    bool white = false;
    if (c == '"' || c == '\'') {
      if (!quote)
        quote = c;
      else if (quote == c)
        quote = 0;
    } else if (c == '<' && header_names && !quote) {
      quote = '>';
    } else if (c == '>' && quote == '>') {
      quote = 0;
    } else if (c == '\\' && (*cur == '\\' || *cur == '"' || *cur == '\'')) {
      put(r, *cur++);
    } else if (c == '/' && *cur == '*' && !quote) {
      cur = copy_comment(r, cur, defining != nullptr, !at_base(r) || builtin_args);
      b = r->buffer_top;
      // A comment separates like white space: a macro name before it
      // still takes the arguments after it.
      white = true;
    } else if (is_idstart(c) && !r->state.skipping_group && (!quote || defining)) {
      while (is_idchar(*cur)) put(r, *cur++);
      size_t length = size_t(cur - start);
      prepx_identifier* node = prepx_intern(r, reinterpret_cast<const char*>(start), length);
      if (node->node_type == node_macro && state <= state_macro_name && !r->state.expansion_blocked) {
        r->guard_valid = false;
        bool with_args =
            (node->id_flags & id_builtin) ? is_builtin_with_args(node) : node->value.macro->function_like != 0;
        if (with_args) {
          free(inv.bounds);
          inv = invocation{};
          inv.node = node;
          inv.builtin = is_builtin_with_args(node);
          inv.macro = inv.builtin ? nullptr : node->value.macro;
          inv.params = inv.builtin ? 1 : inv.macro->parameter_count;
          inv.bounds = static_cast<size_t*>(xcalloc(inv.params + 1, sizeof(size_t)));
          inv.name_offset = out_used(r) - length;
          inv.line = r->line_maps ? r->line_maps->highest_line : 0;
          state = state_macro_name;
          state_set = true;
        } else if (!is_recursive_macro(r, node)) {
          truncate_output(r, out_used(r) - length);
          store_position(r, cur);
          push_replacement_text(r, node);
          cur = load_position(r);
          state = state_none;
        }
      } else if (defining && (node->id_flags & id_macro_param)) {
        truncate_output(r, out_used(r) - length);
        save_replacement_text(r, defining, node->value.parameter_index);
      } else if (state == state_hash) {
        state = state_predicate;
        state_set = true;
      } else if (r->state.in_if_expression && node == r->node_defined) {
        state = state_defined;
        state_set = true;
      } else if (r->state.in_if_expression && (node == r->node_has_include || node == r->node_has_include_next)) {
        state = state_has_include;
        state_set = true;
      }
    } else if (c == '(' && !quote) {
      depth++;
      if (state == state_macro_name) {
        if (is_recursive_macro(r, inv.node)) {
          state = state_none;
        } else {
          state = state_macro_args;
          state_set = true;
          depth = 1;
          truncate_output(r, inv.name_offset);
          inv.bounds[0] = inv.name_offset;
        }
      } else if (state == state_predicate) {
        state = state_answer;
      } else if (state == state_defined) {
        state = state_defined_paren;
      } else if (state == state_has_include) {
        state = state_has_include_paren;
      }
    } else if (c == ',' && !quote && state == state_macro_args && depth == 1) {
      inv.argc++;
      if (inv.argc <= inv.params) inv.bounds[inv.argc] = out_used(r);
    } else if (c == ')' && !quote) {
      depth--;
      if (state == state_macro_args && depth == 0) {
        state = state_none;
        if (complete_invocation(r, inv, cur))
          cur = load_position(r);
        else
          restore_invocation(r, inv);
      } else if (state == state_answer || state == state_defined_paren || state == state_has_include_paren) {
        state = state_none;
      }
    } else if (c == '#' && was_first && at_base(r) && !r->state.in_directive) {
      if (scan_directive(r, &cur)) {
        directive = true;
        break;
      }
    } else if (c == '#' && r->state.in_if_expression) {
      state = state_hash;
      state_set = true;
    }

    if (white || state_set) continue;
    header_names = false;
    if (!r->state.in_directive) r->guard_valid = false;
    if (state == state_macro_name || state == state_hash || state == state_predicate || state == state_defined ||
        state == state_has_include)
      state = state_none;
  }
  if (state == state_macro_args && !directive) {
    prepx_report_error_at_line(r, prepx_level_error, inv.line, 0, "unterminated argument list invoking macro \"%s\"",
                               inv.node->text);
    restore_invocation(r, inv);
  }
  free(inv.bounds);
  return !directive;
}

void save_replacement_text(prepx_reader* r, prepx_macro* macro, unsigned index) {
  size_t n = out_used(r);
  if (!macro->parameter_count) {
    uchar* text = prepx::text_alloc(r, n + 1);
    memcpy(text, r->trad_out_base, n);
    text[n] = '\n';
    macro->expansion.text = text;
    macro->count = uint32_t(n);
    macro->traditional = 1;
    return;
  }
  size_t size = block_size(n);
  auto* blocks = static_cast<uchar*>(
      xrealloc(const_cast<uchar*>(macro->count ? macro->expansion.text : nullptr), macro->count + size));
  uint32_t length = uint32_t(n);
  uint16_t at = uint16_t(index);
  uchar* block = blocks + macro->count;
  memset(block, 0, size);
  memcpy(block, &length, 4);
  memcpy(block + 4, &at, 2);
  memcpy(block + 6, r->trad_out_base, n);
  macro->expansion.text = blocks;
  macro->count += uint32_t(size);
  macro->traditional = 1;
  truncate_output(r, 0);
  if (index == 0) {
    // The last block commits the text to the reader's storage.
    uchar* kept = prepx::record_alloc(r, macro->count);
    memcpy(kept, blocks, macro->count);
    free(blocks);
    macro->expansion.text = kept;
  }
}

bool define_traditional_macro(prepx_reader* r, prepx_macro* macro) {
  prepx_buffer* b = r->buffer_top;
  truncate_output(r, 0);
  const uchar* cur = b->cur;
  const prepx_options& o = r->options;
  auto starts_name = [&](uchar c) { return is_idstart(c) || (c == '$' && o.dollars_in_identifiers); };
  bool ok = true;
  if (*cur == '(') {
    cur++;
    ok = false;
    for (;;) {
      cur = skip_whitespace(r, cur, true);
      if (starts_name(*cur)) {
        const uchar* id = cur;
        while (starts_name(*cur) || is_digit(*cur)) cur++;
        prepx_identifier* node = prepx_intern(r, reinterpret_cast<const char*>(id), size_t(cur - id));
        if (record_macro_parameter(r, macro, node)) break;
        cur = skip_whitespace(r, cur, true);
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
    if (*cur == ')') cur++;
    if (ok) macro->function_like = 1;
  }
  cur = skip_whitespace(r, cur, o.discard_comments_in_macros);
  b->cur = cur;
  r->state.expansion_blocked++;
  scan_logical_line(r, ok ? macro : nullptr, false);
  r->state.expansion_blocked--;
  while (r->trad_out_cur > r->trad_out_base) {
    uchar c = r->trad_out_cur[-1];
    if (!is_space(c) && c != '\n' && c != '\r') break;
    r->trad_out_cur--;
  }
  if (ok) save_replacement_text(r, macro, 0);
  return ok;
}

namespace {

// White space outside quotes collapsed to one space; QUOTE carries the
// open quote from one block to the next.
std::string collapse_whitespace(const uchar* text, size_t n, uchar* quote) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    uchar c = text[i];
    if (*quote) {
      s += char(c);
      if (c == '\\' && i + 1 < n)
        s += char(text[++i]);
      else if (c == *quote)
        *quote = 0;
      continue;
    }
    if (is_space(c) || c == '\n') {
      if (s.empty() || s.back() != ' ') s += ' ';
      continue;
    }
    if (c == '"' || c == '\'') *quote = c;
    s += char(c);
  }
  return s;
}

}  // namespace

bool traditional_texts_differ(const prepx_macro* a, const prepx_macro* b) {
  uchar qa = 0, qb = 0;
  if (!a->parameter_count)
    return collapse_whitespace(a->expansion.text, a->count, &qa) !=
           collapse_whitespace(b->expansion.text, b->count, &qb);
  const uchar* p = a->expansion.text;
  const uchar* q = b->expansion.text;
  const uchar* pe = p + a->count;
  const uchar* qe = q + b->count;
  while (p < pe && q < qe) {
    block_header ha = read_header(p), hb = read_header(q);
    if (ha.index != hb.index) return true;
    if (collapse_whitespace(block_text(p), ha.length, &qa) != collapse_whitespace(block_text(q), hb.length, &qb))
      return true;
    if (!ha.index) return false;
    p += block_size(ha.length);
    q += block_size(hb.length);
  }
  return (p < pe) != (q < qe);
}

size_t traditional_text_length(const prepx_macro* macro) {
  if (!macro->parameter_count) return macro->count;
  size_t n = 0;
  each_block(macro, [&](block_header h, const uchar*) {
    n += h.length;
    if (h.index && h.index <= macro->parameter_count) n += macro->parameters[h.index - 1]->length;
  });
  return n;
}

unsigned char* copy_traditional_text(const prepx_macro* macro, unsigned char* dest) {
  if (!macro->parameter_count) {
    memcpy(dest, macro->expansion.text, macro->count);
    return dest + macro->count;
  }
  each_block(macro, [&](block_header h, const uchar* text) {
    memcpy(dest, text, h.length);
    dest += h.length;
    if (h.index && h.index <= macro->parameter_count) {
      const prepx_identifier* p = macro->parameters[h.index - 1];
      memcpy(dest, p->text, p->length);
      dest += p->length;
    }
  });
  return dest;
}

void overlay_buffer(prepx_reader* r, const unsigned char* text, size_t length) {
  prepx_buffer* b = r->buffer_top;
  r->overlay_saved_buffer = b;
  r->saved_cur = b->cur;
  r->saved_rlimit = b->rlimit;
  r->saved_next_line = b->next_line;
  b->need_line = false;
  b->cur = b->line_base = text;
  b->rlimit = text + length;
}

void remove_overlay(prepx_reader* r) {
  prepx_buffer* b = r->overlay_saved_buffer;
  if (!b) return;
  b->cur = r->saved_cur;
  b->rlimit = r->saved_rlimit;
  // The line that follows starts where the overlaid one ended.
  b->line_base = r->saved_next_line;
  b->need_line = true;
  r->overlay_saved_buffer = nullptr;
}

bool read_logical_line(prepx_reader* r) {
  for (;;) {
    if (!prepx::fetch_line(r)) return false;
    if (scan_logical_line(r, nullptr, false) && !r->state.skipping_group) return true;
  }
}
