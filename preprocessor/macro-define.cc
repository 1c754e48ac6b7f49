// Macro definitions: the rest of a #define line becomes a prepx_macro on
// the name's identifier, with the checks the standards ask for; also
// #undef's clearing, the unused-macro report and the definition as text.
#include <cstdlib>
#include <cstring>

#include "preprocessor/identifier-table.h"
#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

// What a parameter identifier carried before the definition borrowed it.
struct saved_parameter {
  // These three fields fill exactly 16 bytes, the record size by which saved_slots measures the
  // buffer.
  prepx_identifier* node;
  uint16_t flags;
  uint32_t value;
};

// Hands out the save area for parameters, which lives in the reader's macro_text buffer. Growth
// asks for twice the need: three records need 48 bytes, so a smaller buffer becomes 96. xrealloc
// keeps the earlier records but may move them, so the address has to be fetched again after each
// call.
saved_parameter* saved_slots(prepx_reader* reader, unsigned count) {
  size_t need = size_t(count) * 16;
  if (reader->macro_text_len < need) {
    size_t grown = need * 2;
    reader->macro_text = static_cast<unsigned char*>(xrealloc(reader->macro_text, grown));
    reader->macro_text_len = uint32_t(grown);
  }
  static_assert(sizeof(saved_parameter) == 16);
  return reinterpret_cast<saved_parameter*>(reader->macro_text);
}

// Undoes record_macro_parameter for every recorded parameter, from the save area it filled. Text
// written into macro_text between the two would destroy the saved values, so the restore has to
// run before that buffer is used for anything else.
void restore_parameters(prepx_reader* reader, prepx_macro* macro) {
  auto* saved = reinterpret_cast<saved_parameter*>(reader->macro_text);
  for (unsigned i = macro->parameter_count; i-- > 0;) {
    saved[i].node->id_flags = saved[i].flags;
    saved[i].node->value.parameter_index = saved[i].value;
  }
}

// Copies a finished array into storage that outlives the parse: the identifier table's alloc_text
// hook when there is one, otherwise the reader's record storage. An empty array still takes one
// byte, and the copy is skipped because data may be null then.
void* commit(prepx_reader* reader, const void* data, size_t size) {
  identifier_table* table = reader->identifiers;
  void* out = table->alloc_text ? table->alloc_text(size ? size : 1) : prepx::record_alloc(reader, size ? size : 1);
  if (size) memcpy(out, data, size);
  return out;
}

}  // namespace

// Appends a parameter, or returns true for a duplicate. While the definition is read, the
// identifier itself carries id_macro_param and its position, so read_replacement recognises a
// parameter without searching the list, and a second use of the same name shows up by its flag.
bool record_macro_parameter(prepx_reader* reader, prepx_macro* macro, prepx_identifier* node) {
  if (node->id_flags & id_macro_param) {
    prepx_report_error(reader, prepx_level_error, "duplicate macro parameter \"%s\"", node->text);
    return true;
  }
  unsigned n = macro->parameter_count;
  auto** grown = static_cast<prepx_identifier**>(xmalloc(sizeof(prepx_identifier*) * (n + 1)));
  // On the first parameter the old array is null: nothing is copied, and free accepts the null.
  if (n) memcpy(grown, macro->parameters, sizeof(prepx_identifier*) * n);
  free(macro->parameters);
  grown[n] = node;
  macro->parameters = grown;
  saved_parameter* saved = saved_slots(reader, n + 1);
  // The old flags and value have to be saved before the marks below overwrite them. The count goes
  // up only after the record is filled, so restore_parameters meets no unfilled record.
  saved[n] = saved_parameter{node, uint16_t(node->id_flags), node->value.parameter_index};
  macro->parameter_count = uint16_t(n + 1);
  node->id_flags |= id_macro_param;
  // Positions start at 1: in f(a, b), a gets 1 and b gets 2. The expander subtracts 1 to index its
  // arguments.
  node->value.parameter_index = n + 1;
  return false;
}

namespace {

// Reads the list after the "(" up to and including its ")". prev_ident is true just after a name,
// which is enough to tell a missing comma from a missing name; false means an error was already
// reported.
bool parse_parameters(prepx_reader* reader, prepx_macro* macro) {
  bool prev_ident = false;
  for (;;) {
    const prepx_token* token = prepx::lex_token(reader);
    switch (token->type) {
      // The continue statements in this switch go on to the next token of the outer loop.
      case PX_COMMENT:
        if (!reader->options.discard_comments_in_macros) continue;
        goto bad_token;
      case PX_NAME:
        if (prev_ident) {
          prepx_report_error(reader, prepx_level_error, "macro parameters must be comma-separated");
          return false;
        }
        prev_ident = true;
        if (record_macro_parameter(reader, macro, token->val.ident.node)) return false;
        continue;
      case PX_CLOSE_PAREN:
        // "f()" passes because no parameter was recorded, while "f(a,)" fails: the comma cleared
        // prev_ident and the count is already 1.
        if (prev_ident || macro->parameter_count == 0) return true;
        prepx_report_error(reader, prepx_level_error, "parameter name missing");
        return false;
      case PX_COMMA:
        if (!prev_ident) {
          prepx_report_error(reader, prepx_level_error, "parameter name missing");
          return false;
        }
        prev_ident = false;
        continue;
      case PX_ELLIPSIS: {
        const prepx_options& o = reader->options;
        macro->variadic = 1;
        // An ellipsis after a name, as in "args...", makes that parameter the variadic one and
        // adds none. On its own it adds node_va_args as the last parameter, and va_args_allowed
        // stays set until define_macro clears it.
        if (!prev_ident) {
          record_macro_parameter(reader, macro, reader->node_va_args);
          reader->state.va_args_allowed = 1;
          if (!o.c99 && o.pedantic && o.warn_variadic_macros)
            prepx_report_pedantic(reader, category_variadic_macros,
                                  o.is_cxx ? "anonymous variadic macros were introduced in C++11"
                                           : "anonymous variadic macros were introduced in C99");
          else if (o.warn_c90_c99_compat > 0 && !o.is_cxx)
            prepx_report_warning(reader, category_c90_c99_compat, "anonymous variadic macros were introduced in C99");
        } else if (o.pedantic && o.warn_variadic_macros) {
          prepx_report_pedantic(reader, category_variadic_macros,
                                o.is_cxx ? "ISO C++ does not permit named variadic macros"
                                         : "ISO C does not permit named variadic macros");
        }
        // The ellipsis has to be last. Any token here other than ")" falls into the missing
        // parenthesis error below.
        token = prepx::lex_token(reader);
        if (token->type == PX_CLOSE_PAREN) return true;
        [[fallthrough]];
      }
      case PX_EOF:
        prepx_report_error(reader, prepx_level_error, "missing ')' in macro parameter list");
        return false;
      default:
      bad_token:
        prepx_report_error(reader, prepx_level_error, "\"%s\" may not appear in macro parameter list",
                           prepx_token_text(reader, token));
        return false;
    }
  }
}

// Warns about parameter names inside string and character literals, which
// traditional preprocessors replaced.
void check_trad_stringification(prepx_reader* reader, const prepx_macro* macro, const prepx_string* text) {
  const unsigned char* p = text->text;
  const unsigned char* limit = p + text->length;
  auto is_idchar = [&](unsigned char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c == '$' && reader->options.dollars_in_identifiers);
  };
  while (p < limit) {
    // A digit cannot start a name, so it is stepped over alone: "2y" is searched as the name y,
    // whereas "y2" is taken whole.
    if (!is_idchar(*p) || (*p >= '0' && *p <= '9')) {
      ++p;
      continue;
    }
    const unsigned char* start = p;
    while (p < limit && is_idchar(*p)) ++p;
    size_t len = size_t(p - start);
    for (unsigned i = 0; i < macro->parameter_count; ++i) {
      const prepx_identifier* param = macro->parameters[i];
      if (param->length == len && memcmp(param->text, start, len) == 0) {
        prepx_report_warning(reader, category_none, "macro argument \"%s\" would be stringified in traditional C",
                             param->text);
        break;
      }
    }
  }
}

// True when missing whitespace after the name deserves just a pedantic report instead of a plain
// warning. For a stray character that holds when it is outside the listed punctuation, for example
// a backquote.
bool warn_missing_whitespace_quietly(const prepx_token* token) {
  if (token->type == PX_ATSIGN || token->type == PX_AT_NAME || token->type == PX_OBJC_STRING) return true;
  if (token->type == PX_OTHER) return !strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", token->val.str.text[0]);
  return false;
}

struct token_list {
  prepx_token* tokens = nullptr;
  unsigned count = 0, capacity = 0;
  // Capacity starts at 16 and doubles. Growth may move the array, so a pointer or reference into
  // it holds only until the next push.
  prepx_token* push(const prepx_token& t) {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      tokens = static_cast<prepx_token*>(xrealloc(tokens, sizeof(prepx_token) * capacity));
    }
    tokens[count] = t;
    return &tokens[count++];
  }
};

// Reads the body up to the end of the line into list. Parameters become PX_MACRO_ARG tokens, "# x"
// becomes a single token flagged stringify_arg, and "a ## b" becomes two tokens with paste_left on
// the first; the operators themselves are normally not stored.
bool read_replacement(prepx_reader* reader, prepx_macro* macro, const prepx_token* first, token_list* list) {
  const prepx_token* token = first;
  bool following_paste = false;
  // For an object-like macro the caller has already lexed the first body token, and it must not be
  // lost. For a function-like one the last token read was the ")", so a new one is fetched.
  bool have_first = macro->function_like == 0;
  for (;;) {
    if (!have_first) {
      token = prepx::lex_token(reader);
    }
    have_first = false;
    prepx_token t = *token;
    if (macro->function_like && t.type == PX_NAME && (t.val.ident.node->id_flags & id_macro_param)) {
      prepx_identifier* node = t.val.ident.node;
      t.type = PX_MACRO_ARG;
      t.val.macro_arg.arg_no = node->value.parameter_index;
      t.val.macro_arg.spelling = node;
    } else if (reader->options.warn_traditional && macro->parameter_count &&
               (t.type == PX_STRING || t.type == PX_CHAR)) {
      check_trad_stringification(reader, macro, &t.val.str);
    }
    // In "a # x" the "#" was already pushed. The argument takes its place and its leading space,
    // and the space between "#" and x is remembered as sp_after_white. Any other token after "#",
    // the end of the line included, is an error except in assembler, where both tokens stay.
    if (list->count >= 1 && macro->function_like && list->tokens[list->count - 1].type == PX_HASH) {
      prepx_token& hash = list->tokens[list->count - 1];
      if (t.type == PX_MACRO_ARG) {
        uint16_t own_white = t.flags & after_white;
        t.flags = uint16_t((t.flags & ~after_white) | (hash.flags & after_white) | stringify_arg);
        if (own_white) t.flags |= sp_after_white;
        if (hash.flags & digraph) t.flags |= sp_digraph;
        list->count--;
      } else if (reader->options.language != lang_asm) {
        prepx_report_error(reader, prepx_level_error, "'#' is not followed by a macro parameter");
        return false;
      }
    }
    if (t.type == PX_EOF) {
      // following_paste is still set when nothing came after the "##", so "a ##" is refused here
      // and "## a" by the empty list test below.
      if (following_paste) {
        prepx_report_error(reader, prepx_level_error, "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      return true;
    }
    if (t.type == PX_PASTE) {
      if (list->count == 0) {
        prepx_report_error(reader, prepx_level_error, "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      if (following_paste) {
        // A second '##' in a row is kept, after the ordinary tokens, so
        // that definitions differing only in it compare different.
        t.val.token_no = list->count - 1;
        // This flag tells later users that count includes tokens that are not part of the
        // expansion.
        macro->extra_paste_tokens = 1;
        list->push(t);
      } else {
        // The operator lives on as a flag of its left operand, with its own spelling details in
        // the sp_ flags.
        prepx_token& left = list->tokens[list->count - 1];
        left.flags |= paste_left;
        if (t.flags & digraph) left.flags |= sp_digraph;
        if (t.flags & after_white) left.flags |= sp_after_white;
        following_paste = true;
      }
      continue;
    }
    following_paste = false;
    list->push(t);
  }
}

// Parses everything after the macro name into macro. The tokens gather in a temporary list and
// move to lasting storage only if the whole definition is valid; the list is freed either way.
bool create_iso_definition(prepx_reader* reader, prepx_macro* macro) {
  const prepx_token* token = prepx::lex_token(reader);
  const prepx_options& o = reader->options;
  bool ok = true;
  // Whitespace decides the kind: "#define f(x) x" has a parameter, while "#define f (x) x" is
  // object-like with the body "(x) x".
  if (token->type == PX_OPEN_PAREN && !(token->flags & after_white)) {
    macro->function_like = 1;
    ok = parse_parameters(reader, macro);
  } else if (token->type != PX_EOF && !(token->flags & after_white)) {
    if (o.c99)
      prepx_report_pedantic(reader, category_none,
                            o.is_cxx ? "ISO C++11 requires whitespace after the macro name"
                                     : "ISO C99 requires whitespace after the macro name");
    else if (warn_missing_whitespace_quietly(token))
      prepx_report_pedantic(reader, category_none, "missing whitespace after the macro name");
    else
      prepx_report_warning(reader, category_none, "missing whitespace after the macro name");
  }
  token_list list;
  if (ok) ok = read_replacement(reader, macro, token, &list);
  if (ok) {
    // Space before the first body token only separates it from the name or the parameter list, so
    // it is dropped and cannot make two definitions differ.
    if (list.count) list.tokens[0].flags &= uint16_t(~after_white);
    if (macro->extra_paste_tokens) {
      // The moved '##' tokens go behind the ordinary ones, in order.
      unsigned n = 0;
      auto* out = static_cast<prepx_token*>(xmalloc(sizeof(prepx_token) * (list.count ? list.count : 1)));
      // For "a ## ## b" the list holds a, ##, b. Pass 0 copies a and b, pass 1 the "##", giving a,
      // b, ##.
      for (unsigned pass = 0; pass < 2; ++pass)
        for (unsigned i = 0; i < list.count; ++i) {
          bool extra = list.tokens[i].type == PX_PASTE;
          if (extra == (pass == 1)) out[n++] = list.tokens[i];
        }
      free(list.tokens);
      list.tokens = out;
    }
    macro->count = list.count;
    macro->expansion.tokens = static_cast<prepx_token*>(commit(reader, list.tokens, sizeof(prepx_token) * list.count));
  }
  free(list.tokens);
  return ok;
}

// Tells whether two definitions are the same for a redefinition. Parameters are compared as
// identifier nodes, so a renamed parameter counts as a difference even when the bodies mean the
// same.
bool macros_match(prepx_reader* reader, const prepx_macro* a, const prepx_macro* b) {
  (void)reader;
  if (a->parameter_count != b->parameter_count || a->function_like != b->function_like || a->variadic != b->variadic ||
      a->traditional != b->traditional)
    return false;
  for (unsigned i = 0; i < a->parameter_count; ++i)
    if (a->parameters[i] != b->parameters[i]) return false;
  if (a->traditional) return !traditional_texts_differ(a, b);
  // The count includes the moved "##" tokens, so "a ## b" with 2 and "a ## ## b" with 3 differ at
  // once.
  if (a->count != b->count) return false;
  for (unsigned i = 0; i < a->count; ++i)
    if (!prepx::tokens_equal(&a->expansion.tokens[i], &b->expansion.tokens[i])) return false;
  return true;
}

// Decides whether replacing node's definition is reported. An identifier flagged id_warn is
// reported even for an identical body; a conditional one is not, and an ordinary one only when the
// bodies differ.
bool redefinition_warns(prepx_reader* reader, prepx_identifier* node, const prepx_macro* fresh) {
  if (node->id_flags & id_warn) return true;
  if (node->id_flags & id_builtin) {
    // The callback may turn the host's built-in into an ordinary definition, which is why the flag
    // is tested again after the call. If it is still set there is no record to compare.
    if (!reader->callbacks.user_builtin_macro || !reader->callbacks.user_builtin_macro(reader, node))
      return reader->options.warn_builtin_macro_redefined;
    // The host's own built-in: its definition (if it made one) is compared
    // like any other.
    if (node->id_flags & id_builtin) return false;
  }
  if (node->id_flags & id_conditional) return false;
  return !macros_match(reader, node->value.macro, fresh);
}

}  // namespace

// Number of tokens that take part in expansion, without the "##" tokens moved behind them. For a,
// b, ## the count is 3 and the result 2.
unsigned macro_real_token_count(const prepx_macro* macro) {
  if (!macro->extra_paste_tokens) return macro->count;
  for (unsigned i = 0; i < macro->count; ++i)
    if (macro->expansion.tokens[i].type == PX_PASTE && !(macro->expansion.tokens[i].flags & paste_left)) return i;
  internal_unreachable();
}

// Parses the rest of the line into a local record and touches node only after that succeeded, so a
// faulty #define leaves the previous definition in force. An old definition is then reported and
// cleared before the new one is attached.
bool define_macro(prepx_reader* reader, prepx_identifier* node) {
  identifier_table* table = reader->identifiers;
  prepx_macro fresh{};
  fresh.line = reader->directive_loc;
  // With the unused-macro warning off, a macro starts out as used, and report_unused_macro then
  // passes over it.
  fresh.used = !reader->options.warn_unused_macros;
  fresh.system_header = reader->buffer_top ? reader->buffer_top->sysp != 0 : 0;
  bool ok =
      reader->options.traditional ? define_traditional_macro(reader, &fresh) : create_iso_definition(reader, &fresh);
  // The parameters get their own values back whether or not the definition
  // stands; the array built while parsing moves to the reader's storage.
  if (fresh.parameter_count) restore_parameters(reader, &fresh);
  // Parsing built this array with xmalloc. A valid definition gets a lasting copy and a failed one
  // gets null, so the original is freed in both cases.
  prepx_identifier** built = fresh.parameters;
  fresh.parameters =
      ok && built
          ? static_cast<prepx_identifier**>(commit(reader, built, sizeof(prepx_identifier*) * fresh.parameter_count))
          : nullptr;
  free(built);
  reader->state.va_args_allowed = 0;
  if (!ok) return false;

  if (node->node_type == node_macro) {
    // An unused old definition has to be reported now, since its record is detached from the name
    // below.
    if (reader->options.warn_unused_macros && !(node->id_flags & id_builtin)) report_unused_macro(reader, node);
    if (redefinition_warns(reader, node, &fresh)) {
      int category = (node->id_flags & id_builtin) && !(node->id_flags & id_warn) ? category_builtin_macro_redefined
                                                                                  : category_none;
      bool shown =
          prepx_report_pedantic_at_line(reader, category, reader->directive_loc, 0, "\"%s\" redefined", node->text);
      // The note about the earlier definition follows only a report that was shown. A built-in has
      // no record and so no line to point to.
      if (shown && !(node->id_flags & id_builtin))
        prepx_report_error_at_line(reader, prepx_level_note, node->value.macro->line, 0,
                                   "this is the location of the previous definition");
    }
    clear_macro_definition(node);
  }
  void* memory =
      table->alloc_text ? table->alloc_text(sizeof(prepx_macro)) : prepx::record_alloc(reader, sizeof(prepx_macro));
  auto* macro = static_cast<prepx_macro*>(memory);
  *macro = fresh;
  node->node_type = node_macro;
  node->value.macro = macro;
  // Names starting with __STDC_ are marked so that any later redefinition is reported. The three
  // exceptions are the names C++ programs define themselves to obtain the C99 macros of the
  // standard headers.
  if (node->length >= 7 && memcmp(node->text, "__STDC_", 7) == 0 &&
      strcmp(reinterpret_cast<const char*>(node->text), "__STDC_FORMAT_MACROS") != 0 &&
      strcmp(reinterpret_cast<const char*>(node->text), "__STDC_LIMIT_MACROS") != 0 &&
      strcmp(reinterpret_cast<const char*>(node->text), "__STDC_CONSTANT_MACROS") != 0)
    node->id_flags |= id_warn;
  // The user's own definition replaces the conditional one, so the expander no longer asks the
  // host about this name.
  node->id_flags &= uint16_t(~id_conditional);
  return true;
}

// Detaches the definition without freeing its record. id_warn is left in place, so a marked name
// keeps its strict treatment when it is defined again.
void clear_macro_definition(prepx_identifier* node) {
  node->node_type = node_void;
  node->id_flags &= uint16_t(~(id_builtin | id_disabled | id_used));
  node->value.macro = nullptr;
}

void report_unused_macro(prepx_reader* reader, prepx_identifier* node) {
  // A built-in has no definition record (its value is its kind), and is
  // never reported: #undef and #pragma pop_macro may still name one.
  if (node->id_flags & id_builtin) return;
  prepx_macro* macro = node->value.macro;
  if (!macro || macro->used) return;
  const line_map* map = linemap_find_map(reader->line_maps, macro->line);
  if (!map || linemap_is_macro_map(map)) return;
  // Definitions from an included file are passed over, since a header may well define macros that
  // one including file does not use.
  if (static_cast<const file_line_map*>(map)->includer >= 0) return;
  prepx_report_warning_at_line(reader, category_unused_macros, macro->line, 0, "macro \"%s\" is not used", node->text);
}

// Returns 1 whether or not a warning was given, so the result says nothing about the macro.
int check_unused_macro(prepx_reader* reader, prepx_identifier* node, void*) {
  if (node->node_type == node_macro && !(node->id_flags & id_builtin)) report_unused_macro(reader, node);
  return 1;
}

// A parameter of the definition being read is excluded because its value holds a position at that
// time, not a macro record.
bool prepx_is_function_like_macro(const prepx_identifier* node) {
  return node->node_type == node_macro && !(node->id_flags & (id_builtin | id_macro_param)) && node->value.macro &&
         node->value.macro->function_like;
}

// Writes the definition as text, name first, into macro_text and returns that buffer, so the next
// use of the buffer overwrites it. The length is bounded first and the text written in a second
// walk; both walks must cover the same pieces.
const unsigned char* prepx_macro_definition(prepx_reader* reader, prepx_identifier* node) {
  bool refused = node->node_type != node_macro || (node->id_flags & id_builtin) || !node->value.macro;
  // A conditional macro may have no record until the host is asked for it, so value.macro is
  // tested again after the callback.
  if (!refused && (node->id_flags & id_conditional)) {
    refused = !reader->callbacks.user_builtin_macro || !reader->callbacks.user_builtin_macro(reader, node) ||
              !node->value.macro;
  }
  if (refused) {
    prepx_report_error(reader, prepx_level_internal, "invalid hash type %d in prepx_macro_definition",
                       int(node->node_type));
    return nullptr;
  }
  const prepx_macro* macro = node->value.macro;
  size_t len = size_t(node->length) * 10 + 2;
  if (macro->function_like) {
    // Covers the two parentheses and the "..." of a variadic list; each parameter then adds its
    // name and a comma.
    len += 6;
    for (unsigned i = 0; i < macro->parameter_count; ++i) len += macro->parameters[i]->length + 1;
  }
  unsigned real = macro->traditional ? 0 : macro_real_token_count(macro);
  if (macro->traditional) {
    len += traditional_text_length(macro);
  } else {
    for (unsigned i = 0; i < real; ++i) {
      const prepx_token& t = macro->expansion.tokens[i];
      len += t.type == PX_MACRO_ARG ? t.val.macro_arg.spelling->length : prepx_token_spelling_bound(&t);
      // One byte for the leading space, three for " ##" and one for "#".
      len += 1 + 3 + 1;
    }
  }
  len += 1;
  if (reader->macro_text_len < len) {
    reader->macro_text = static_cast<unsigned char*>(xrealloc(reader->macro_text, len));
    reader->macro_text_len = uint32_t(len);
  }
  unsigned char* out = reader->macro_text;
  memcpy(out, node->text, node->length);
  out += node->length;
  if (macro->function_like) {
    *out++ = '(';
    for (unsigned i = 0; i < macro->parameter_count; ++i) {
      prepx_identifier* p = macro->parameters[i];
      // An anonymous variadic parameter prints as "..." alone, a named one as "args...".
      if (p != reader->node_va_args) {
        memcpy(out, p->text, p->length);
        out += p->length;
      }
      if (i + 1 < macro->parameter_count)
        *out++ = ',';
      else if (macro->variadic) {
        memcpy(out, "...", 3);
        out += 3;
      }
    }
    *out++ = ')';
  }
  *out++ = ' ';
  if (macro->traditional) {
    out = copy_traditional_text(macro, out);
  } else {
    for (unsigned i = 0; i < real; ++i) {
      const prepx_token& t = macro->expansion.tokens[i];
      // For "#define f(a,b) a##b" this loop writes "a", " ##" and "b", so the full result is
      // "f(a,b) a ##b".
      if (t.flags & after_white) *out++ = ' ';
      if (t.flags & stringify_arg) *out++ = '#';
      if (t.type == PX_MACRO_ARG) {
        memcpy(out, t.val.macro_arg.spelling->text, t.val.macro_arg.spelling->length);
        out += t.val.macro_arg.spelling->length;
      } else {
        out = prepx_write_spelling(reader, &t, out, false);
      }
      if (t.flags & paste_left) {
        memcpy(out, " ##", 3);
        out += 3;
      }
    }
  }
  *out = 0;
  return reader->macro_text;
}
