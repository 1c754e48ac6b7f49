// The macro expander between the lexer and every consumer: a stack of
// contexts above the lexer, each holding the tokens still to come from one
// expansion, one pre-expanded argument or one inserted token.
#include <cstdlib>
#include <cstring>

#include "driver/driver-core.h"
#include "preprocessor/reader.h"
#include "utility/xmalloc.h"

namespace {

macro_context* next_context(prepx_reader* reader) {
  macro_context* c = reader->context->next;
  if (!c) {
    c = static_cast<macro_context*>(xcalloc(1, sizeof(macro_context)));
    c->prev = reader->context;
    reader->context->next = c;
  }
  reader->context = c;
  return c;
}

void push_pointer_context(prepx_reader* reader, prepx_identifier* macro, void* buffer, const prepx_token** first,
                          unsigned count) {
  macro_context* c = next_context(reader);
  c->kind = 0;
  c->macro = macro;
  c->buffer = buffer;
  c->first.pointers = first;
  c->last.pointers = first + count;
}

prepx_token* temporary_token(prepx_reader* reader);

// A single token of the reader's own (padding or a pasted result) pushed in
// a context of its own. The copy lives in the reader's pool: a caller may
// still hold it after the context is popped.
void push_owned_token(prepx_reader* reader, const prepx_token& token) {
  prepx_token* copy = temporary_token(reader);
  *copy = token;
  macro_context* c = next_context(reader);
  c->kind = 1;
  c->macro = nullptr;
  c->buffer = nullptr;
  c->first.tokens = copy;
  c->last.tokens = copy + 1;
}

prepx_token* temporary_token(prepx_reader* reader) {
  return reinterpret_cast<prepx_token*>(_prepx_record_alloc(reader, sizeof(prepx_token)));
}

const prepx_token* padding_token(prepx_reader* reader, const prepx_token* source) {
  prepx_token* t = temporary_token(reader);
  t->type = PX_PADDING;
  t->val.source = source;
  t->flags = 0;
  t->src_loc = source ? source->src_loc : 0;
  return t;
}

// A growable array of token pointers from the checked allocator.
struct pointer_list {
  const prepx_token** items = nullptr;
  unsigned count = 0, capacity = 0;
  void push(const prepx_token* t) {
    if (count + 2 > capacity) {
      capacity = capacity ? capacity + 1000 : 50;
      items = static_cast<const prepx_token**>(xrealloc(items, sizeof(*items) * capacity));
    }
    items[count++] = t;
  }
};

struct macro_argument {
  const prepx_token** first;  // collected, ends with eof_token; null when omitted
  const prepx_token** expanded;
  const prepx_token* stringified;
  unsigned count, expanded_count;
};

const prepx_token* next_expanded_token(prepx_reader* reader);

bool paste_two_tokens(prepx_reader* reader, source_loc location, const prepx_token** plhs, const prepx_token* rhs) {
  const prepx_token* lhs = *plhs;
  size_t room = prepx_token_spelling_bound(lhs) + prepx_token_spelling_bound(rhs) + 4;
  auto* text = static_cast<unsigned char*>(xmalloc(room + 16));
  unsigned char* end = prepx_write_spelling(reader, lhs, text, true);
  if (lhs->type == PX_DIV && rhs->type != PX_EQ) *end++ = ' ';
  unsigned char* lhs_end = end;
  if (rhs->type != PX_PADDING) end = prepx_write_spelling(reader, rhs, end, true);
  *end = '\n';
  memset(end + 1, 0, 8);

  _prepx_push_buffer(reader, text, size_t(end - text), true);
  _prepx_splice_line(reader);
  // The scratch slot makes room before any looked-ahead tokens; the scan
  // then fills that very slot.
  _prepx_scratch_token(reader);
  reader->cur_token--;
  prepx_token* result = _prepx_scan_token(reader);
  bool whole = reader->buffer_top->cur == reader->buffer_top->rlimit;
  _prepx_pop_buffer(reader);
  if (whole) {
    prepx_token* kept = temporary_token(reader);
    *kept = *result;
    // The pasted token's text lives in the lexer's pools, not in TEXT.
    free(text);
    *plhs = kept;
    return true;
  }
  source_loc new_loc = result->src_loc;
  _prepx_backup_tokens(reader, 1);
  *lhs_end = 0;
  prepx_token* kept = temporary_token(reader);
  *kept = *lhs;
  kept->src_loc = new_loc;
  kept->flags &= uint16_t(~paste_left);
  *plhs = kept;
  if (reader->options.language != lang_asm) {
    unsigned char* rhs_text = prepx_token_text(reader, rhs);
    prepx_report_error_at_loc(reader, prepx_level_error, location,
                              "pasting \"%s\" and \"%s\" does not give a valid preprocessing token", text,
                              rhs_text);
  }
  free(text);
  return false;
}

const prepx_token* context_next(macro_context* c) {
  return c->kind == 1 ? c->first.tokens++ : *c->first.pointers++;
}

void paste_all_tokens(prepx_reader* reader, const prepx_token* lhs) {
  macro_context* c = reader->context;
  if (!c->macro) internal_check_failed(__FILE__, __LINE__, "paste_all_tokens");
  source_loc location = reader->invocation_loc;
  const prepx_token* rhs;
  do {
    if (_prepx_remaining_tokens_num_in_context(c) == 0) break;
    rhs = context_next(c);
    if (rhs->type == PX_PADDING) {
      if (rhs->val.source == nullptr) continue;
      internal_check_failed(__FILE__, __LINE__, "paste_all_tokens");
    }
    if (!paste_two_tokens(reader, location, &lhs, rhs)) break;
  } while (rhs->flags & paste_left);
  push_owned_token(reader, *lhs);
}

void stringify_argument(prepx_reader* reader, macro_argument* arg) {
  size_t room = 3;
  const prepx_token** toks = arg->first;
  for (unsigned i = 0; toks && i < arg->count; ++i) room += 4 * size_t(prepx_token_spelling_bound(toks[i])) + 2;
  auto* out = static_cast<unsigned char*>(xmalloc(room));
  unsigned char* p = out;
  *p++ = '"';
  const prepx_token* source = nullptr;
  unsigned backslashes = 0;
  for (unsigned i = 0; toks && i < arg->count; ++i) {
    const prepx_token* t = toks[i];
    if (t->type == PX_PADDING) {
      if (!source || (!(source->flags & after_white) && t->val.source == nullptr)) source = t->val.source;
      continue;
    }
    bool escape = t->type == PX_STRING || t->type == PX_WSTRING || t->type == PX_STRING16 ||
                  t->type == PX_STRING32 || t->type == PX_UTF8STRING || t->type == PX_CHAR ||
                  t->type == PX_WCHAR || t->type == PX_CHAR16 || t->type == PX_CHAR32 || t->type == PX_UTF8CHAR ||
                  is_userdef_char_type(t->type) || is_userdef_string_type(t->type);
    if (p - out > 1) {
      if (!source) source = t;
      if (source->flags & after_white) *p++ = ' ';
    }
    source = nullptr;
    if (escape) {
      auto* spelled = static_cast<unsigned char*>(xmalloc(prepx_token_spelling_bound(t) + 1));
      unsigned char* e = prepx_write_spelling(reader, t, spelled, true);
      p = quote_string_bytes(p, spelled, size_t(e - spelled));
      free(spelled);
    } else {
      p = prepx_write_spelling(reader, t, p, true);
    }
    if (t->type == PX_OTHER && t->val.str.length == 1 && t->val.str.text[0] == '\\')
      backslashes++;
    else
      backslashes = 0;
  }
  if (backslashes & 1) {
    prepx_report_warning(reader, category_none, "invalid string literal, ignoring final '\\\\'");
    --p;
  }
  *p++ = '"';
  size_t length = size_t(p - out);
  unsigned char* text = _prepx_text_alloc(reader, length + 1);
  memcpy(text, out, length);
  text[length] = 0;
  free(out);
  prepx_token* t = temporary_token(reader);
  t->type = PX_STRING;
  t->flags = 0;
  t->src_loc = 0;
  t->val.str.length = uint32_t(length);
  t->val.str.text = text;
  arg->stringified = t;
}

void expand_argument(prepx_reader* reader, macro_argument* arg) {
  if (!arg->first || arg->expanded) return;
  uint8_t saved_trad = reader->options.warn_traditional;
  reader->options.warn_traditional = 0;
  push_pointer_context(reader, nullptr, nullptr, arg->first, arg->count + 1);
  pointer_list out;
  for (;;) {
    const prepx_token* t = next_expanded_token(reader);
    if (t->type == PX_EOF) break;
    out.push(t);
  }
  _prepx_pop_context(reader);
  reader->options.warn_traditional = saved_trad;
  arg->expanded = out.items;
  arg->expanded_count = out.count;
  if (!arg->expanded) arg->expanded = static_cast<const prepx_token**>(xmalloc(sizeof(prepx_token*)));
}

bool check_argument_count(prepx_reader* reader, const prepx_macro* macro, const prepx_identifier* node,
                          unsigned count) {
  if (count == macro->parameter_count) return true;
  if (count + 1 == macro->parameter_count && macro->variadic) {
    if (reader->options.pedantic && !macro->system_header)
      prepx_report_pedantic(reader, category_pedantic,
                            reader->options.is_cxx
                                ? "ISO C++11 requires at least one argument for the \"...\" in a variadic macro"
                                : "ISO C99 requires at least one argument for the \"...\" in a variadic macro");
    return true;
  }
  if (count < macro->parameter_count)
    prepx_report_error(reader, prepx_level_error, "macro \"%s\" requires %u arguments, but only %u given",
                       node->text, unsigned(macro->parameter_count), count);
  else
    prepx_report_error(reader, prepx_level_error, "macro \"%s\" passed %u arguments, but takes just %u",
                       node->text, count, unsigned(macro->parameter_count));
  return false;
}

void free_arguments(macro_argument* args, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    free(args[i].first);
    free(args[i].expanded);
  }
  free(args);
}

// Collects the arguments of a call; null when there is none or it is
// unusable. *PADDING is set to the padding read before a missing "(".
macro_argument* collect_arguments(prepx_reader* reader, prepx_identifier* node, unsigned* argc_out) {
  const prepx_macro* macro = node->value.macro;
  unsigned slots = macro->parameter_count ? macro->parameter_count : 1;
  auto* args = static_cast<macro_argument*>(xcalloc(slots, sizeof(macro_argument)));
  unsigned argc = 0;
  const prepx_token* token = nullptr;
  for (;;) {
    pointer_list list;
    unsigned depth = 0;
    argc++;
    for (;;) {
      token = next_expanded_token(reader);
      if (token->type == PX_PADDING) {
        if (list.count == 0) continue;
      } else if (token->type == PX_OPEN_PAREN) {
        depth++;
      } else if (token->type == PX_CLOSE_PAREN) {
        if (depth-- == 0) break;
      } else if (token->type == PX_COMMA) {
        if (depth == 0 && !(macro->variadic && argc == macro->parameter_count)) break;
      } else if (token->type == PX_EOF || (token->type == PX_HASH && (token->flags & line_start))) {
        break;
      }
      list.push(token);
    }
    while (list.count && list.items[list.count - 1]->type == PX_PADDING) list.count--;
    list.push(&reader->eof_token);
    list.count--;
    macro_argument* slot = &args[argc <= slots ? argc - 1 : slots - 1];
    free(slot->first);
    slot->first = list.items;
    slot->count = list.count;
    if (token->type != PX_COMMA) break;
  }
  if (token->type == PX_EOF || token->type == PX_HASH) {
    if (reader->context->prev || reader->state.in_directive) _prepx_backup_tokens(reader, 1);
    prepx_report_error(reader, prepx_level_error, "unterminated argument list invoking macro \"%s\"", node->text);
    free_arguments(args, slots);
    return nullptr;
  }
  if (argc == 1 && macro->parameter_count == 0 && args[0].count == 0) argc = 0;
  if (!check_argument_count(reader, macro, node, argc)) {
    free_arguments(args, slots);
    return nullptr;
  }
  if (macro->variadic && (argc < macro->parameter_count ||
                          (argc == 1 && args[0].count == 0 && !reader->options.strict_std))) {
    macro_argument* last = &args[macro->parameter_count - 1];
    free(last->first);
    last->first = nullptr;
    last->count = 0;
  }
  *argc_out = slots;
  return args;
}

// Reads the "(" of a call; false (with the token put back) when none.
bool open_paren_follows(prepx_reader* reader) {
  const prepx_token* padding = nullptr;
  const prepx_token* token;
  for (;;) {
    token = prepx_next_token(reader);
    if (token->type != PX_PADDING) break;
    if (!padding || (!(padding->flags & after_white) && token->val.source == nullptr)) padding = token;
  }
  if (token->type == PX_OPEN_PAREN) return true;
  if (token->type != PX_EOF || token == &reader->eof_token) {
    _prepx_backup_tokens(reader, 1);
    if (padding) push_owned_token(reader, *padding);
  }
  return false;
}

void warn_empty_argument(prepx_reader* reader, const prepx_macro* macro, const prepx_identifier* node, unsigned n) {
  const prepx_options& o = reader->options;
  bool system = macro->system_header || (reader->buffer_top && reader->buffer_top->sysp);
  if (o.pedantic && !o.c99 && !system) {
    if (o.is_cxx)
      prepx_report_pedantic(reader, category_pedantic,
                            "invoking macro %s argument %d: empty macro arguments are undefined in ISO C++98",
                            node->text, int(n));
    else if (o.warn_c90_c99_compat) {
      const char* text = "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90";
      if (o.warn_c90_c99_compat > 0)
        prepx_report_warning(reader, category_c90_c99_compat, text, node->text, int(n));
      else
        prepx_report_pedantic(reader, category_pedantic, text, node->text, int(n));
    }
  } else if (o.warn_c90_c99_compat > 0 && !o.is_cxx && !system) {
    prepx_report_warning(reader, category_c90_c99_compat,
                         "invoking macro %s argument %d: empty macro arguments are undefined in ISO C90", node->text,
                         int(n));
  }
}

void replace_args(prepx_reader* reader, prepx_identifier* node, macro_argument* args) {
  const prepx_macro* macro = node->value.macro;
  unsigned real = macro_real_token_count(macro);
  const prepx_token* body = macro->expansion.tokens;
  for (unsigned i = 0; i < real; ++i) {
    const prepx_token* t = &body[i];
    if (t->type != PX_MACRO_ARG) continue;
    macro_argument* a = &args[t->val.macro_arg.arg_no - 1];
    if (t->flags & stringify_arg) {
      if (!a->stringified) stringify_argument(reader, a);
    } else if (!(t->flags & paste_left) && !(i && (body[i - 1].flags & paste_left))) {
      expand_argument(reader, a);
    }
  }
  pointer_list out;
  bool in_quiet_directive = reader->state.in_directive && !reader->state.directive_keeps_padding;
  for (unsigned i = 0; i < real; ++i) {
    const prepx_token* t = &body[i];
    if (t->type != PX_MACRO_ARG) {
      out.push(t);
      continue;
    }
    macro_argument* a = &args[t->val.macro_arg.arg_no - 1];
    const prepx_token** from;
    unsigned count;
    bool after_paste = i && (body[i - 1].flags & paste_left);
    if (t->flags & stringify_arg) {
      from = &a->stringified;
      count = 1;
    } else if ((t->flags & paste_left) || after_paste) {
      from = a->first;
      count = a->count;
    } else {
      from = a->expanded;
      count = a->expanded_count;
    }
    int change_at = -1;  // index of a token whose paste flag follows T's
    if (after_paste && out.count) {
      const prepx_token* last = out.items[out.count - 1];
      if (last->type == PX_COMMA && macro->variadic && t->val.macro_arg.arg_no == macro->parameter_count) {
        if (!a->first)
          out.count--;
        else
          change_at = int(out.count - 1);
      } else if (count == 0) {
        change_at = int(out.count - 1);
      }
    }
    if (!in_quiet_directive && i != 0 && !after_paste) out.push(padding_token(reader, t));
    for (unsigned j = 0; j < count; ++j) out.push(from[j]);
    if ((t->flags & paste_left) && count) change_at = int(out.count - 1);
    if (count == 0 && !(t->flags & stringify_arg)) warn_empty_argument(reader, macro, node, t->val.macro_arg.arg_no);
    if (!reader->state.in_directive && !(t->flags & paste_left)) out.push(&reader->avoid_paste_token);
    if (change_at >= 0) {
      prepx_token* copy = temporary_token(reader);
      *copy = *out.items[change_at];
      if (t->flags & paste_left)
        copy->flags |= paste_left;
      else
        copy->flags &= uint16_t(~paste_left);
      out.items[change_at] = copy;
    }
  }
  push_pointer_context(reader, node, out.items, out.items, out.count);
}

int enter_macro_expansion(prepx_reader* reader, prepx_identifier* node, const prepx_token* name) {
  reader->guard_valid = false;
  reader->state.angle_header_names = 0;
  reader->about_to_expand = true;
  prepx_macro* macro = node->value.macro;
  if (macro->function_like) {
    reader->state.expansion_blocked++;
    reader->keep_tokens++;
    reader->state.collecting_args = 1;
    macro_argument* args = nullptr;
    unsigned argc = 0;
    if (open_paren_follows(reader)) {
      reader->state.collecting_args = 2;
      args = collect_arguments(reader, node, &argc);
    }
    reader->state.expansion_blocked--;
    reader->keep_tokens--;
    reader->state.collecting_args = 0;
    if (!args) {
      if (reader->options.warn_traditional && !macro->system_header)
        prepx_report_warning(reader, category_traditional,
                             "function-like macro \"%s\" must be used with arguments in traditional C", node->text);
      reader->about_to_expand = false;
      return 0;
    }
    if (macro->parameter_count) replace_args(reader, node, args);
    free_arguments(args, argc);
  }
  node->id_flags |= id_disabled;
  if (!(node->id_flags & id_used)) {
    node->id_flags |= id_used;
    if (reader->callbacks.used_define) reader->callbacks.used_define(reader, reader->directive_loc, node);
  }
  if (reader->callbacks.used) reader->callbacks.used(reader, name->src_loc, node);
  macro->used = 1;
  if (macro->parameter_count == 0) {
    macro_context* c = next_context(reader);
    c->kind = 1;
    c->macro = node;
    c->buffer = nullptr;
    c->first.tokens = macro->expansion.tokens;
    c->last.tokens = macro->expansion.tokens + macro_real_token_count(macro);
  }
  reader->about_to_expand = false;
  return 1;
}

const prepx_token* next_expanded_token(prepx_reader* reader) {
  bool saved_about = reader->about_to_expand;
  const prepx_token* result;
  for (;;) {
    macro_context* c = reader->context;
    if (!c->prev) {
      result = _prepx_lex_token(reader);
    } else if (c->kind > 2) {
      internal_check_failed(__FILE__, __LINE__, "reached_end_of_context");
    } else if (_prepx_remaining_tokens_num_in_context(c) == 0) {
      _prepx_pop_context(reader);
      if (reader->state.in_directive) continue;
      result = &reader->avoid_paste_token;
      break;
    } else {
      result = context_next(c);
      if (result->flags & paste_left) {
        paste_all_tokens(reader, result);
        if (reader->state.in_directive) continue;
        result = padding_token(reader, result);
        break;
      }
    }
    if (reader->state.in_directive && result->type == PX_COMMENT) continue;
    if (result->type != PX_NAME || (result->flags & no_expand)) break;
    prepx_identifier* node = result->val.ident.node;
    if (node->node_type != node_macro || (node->id_flags & id_builtin)) break;
    if (node->id_flags & id_disabled) {
      prepx_token* copy = temporary_token(reader);
      *copy = *result;
      copy->flags |= no_expand;
      result = copy;
      break;
    }
    if (!reader->about_to_expand && !reader->context->macro) {
      reader->invocation_loc = result->src_loc;
      reader->top_macro = node;
    }
    if (reader->state.expansion_blocked) break;
    if (node->id_flags & id_conditional) {
      if (!reader->callbacks.macro_to_expand) break;
      prepx_identifier* chosen = reader->callbacks.macro_to_expand(reader, result);
      if (!chosen) break;
      node = chosen;
    }
    if (enter_macro_expansion(reader, node, result) == 0) break;
    if (reader->state.in_directive) continue;
    result = padding_token(reader, result);
    break;
  }
  reader->about_to_expand = saved_about;
  return result;
}

}  // namespace

const prepx_token* prepx_next_token(prepx_reader* reader) { return next_expanded_token(reader); }

const prepx_token* prepx_next_token_with_location(prepx_reader* reader, source_loc* location) {
  const prepx_token* t = next_expanded_token(reader);
  if (location) {
    *location = t->src_loc;
    if (reader->context->macro) *location = reader->invocation_loc;
  }
  return t;
}

void _prepx_pop_context(prepx_reader* reader) {
  macro_context* c = reader->context;
  if (!c->prev) internal_check_failed(__FILE__, __LINE__, "_prepx_pop_context");
  auto* node = static_cast<prepx_identifier*>(c->macro);
  if (node && node != c->prev->macro) node->id_flags &= uint16_t(~id_disabled);
  free(c->buffer);
  c->buffer = nullptr;
  reader->context = c->prev;
  c->prev->next = nullptr;
  free(c);
}

void _prepx_backup_tokens(prepx_reader* reader, unsigned count) {
  macro_context* c = reader->context;
  if (!c->prev) {
    reader->lookaheads += count;
    while (count--) {
      if (reader->cur_token == reader->cur_run->base && reader->cur_run->prev) {
        reader->cur_run = reader->cur_run->prev;
        reader->cur_token = reader->cur_run->limit;
      }
      reader->cur_token--;
    }
    return;
  }
  if (count != 1) internal_check_failed(__FILE__, __LINE__, "_prepx_backup_tokens");
  if (c->kind == 1)
    c->first.tokens--;
  else if (c->kind == 0 || c->kind == 2)
    c->first.pointers--;
  else
    internal_check_failed(__FILE__, __LINE__, "_prepx_backup_tokens");
}

void push_token_context(prepx_reader* reader, prepx_identifier* macro, const prepx_token* tokens, unsigned count) {
  if (!macro) macro = static_cast<prepx_identifier*>(reader->context->macro);
  macro_context* c = next_context(reader);
  c->kind = 1;
  c->macro = macro;
  c->buffer = nullptr;
  c->first.tokens = tokens;
  c->last.tokens = tokens + count;
}

bool prepx_in_system_macro(prepx_reader* reader) {
  auto* node = static_cast<prepx_identifier*>(reader->context->macro);
  return node && node->node_type == node_macro && node->value.macro && node->value.macro->system_header;
}

unsigned char* quote_string_bytes(unsigned char* dest, const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' || text[i] == '"') *dest++ = '\\';
    *dest++ = text[i];
  }
  return dest;
}

void prepx_skip_to_end(prepx_reader* reader) {
  if (reader->buffer_top) reader->buffer_top->flags |= return_at_eof;
  reader->state.discarding_output++;
  reader->state.expansion_blocked++;
  while (next_expanded_token(reader)->type != PX_EOF) {
  }
  reader->state.discarding_output--;
  reader->state.expansion_blocked--;
}
