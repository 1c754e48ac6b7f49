// Directive lines: a '#' at the start of a line, followed by a directive
// name, runs the directive; the line's end reads as EOF while it runs.
#include <cstring>

#include "preprocessor/reader.h"

namespace {

void skip_rest_of_line(prepx_reader* reader) {
  while (reader->context->prev) _prepx_pop_context(reader);
  while (_prepx_lex_token(reader)->type != PX_EOF) {
  }
}

void check_eol(prepx_reader* reader, const char* name) {
  const prepx_token* t = _prepx_lex_token(reader);
  if (t->type != PX_EOF) prepx_report_pedantic(reader, category_none, "extra tokens at end of #%s directive", name);
}

// The macro name of #define and #undef, or null after an error.
prepx_identifier* lex_macro_node(prepx_reader* reader, bool is_define) {
  const prepx_token* t = _prepx_lex_token(reader);
  if (t->type == PX_NAME) {
    prepx_identifier* node = t->val.ident.node;
    if (is_define && node == reader->node_defined) {
      prepx_report_error(reader, prepx_level_error, "\"defined\" cannot be used as a macro name");
      return nullptr;
    }
    if (!(node->id_flags & id_poisoned)) return node;
    return nullptr;
  }
  if (t->flags & named_op)
    prepx_report_error(reader, prepx_level_error,
                       "\"%s\" cannot be used as a macro name as it is an operator in C++",
                       prepx_named_operator_name(t->type));
  else if (t->type == PX_EOF)
    prepx_report_error(reader, prepx_level_error, "no macro name given in #%s directive",
                       is_define ? "define" : "undef");
  else
    prepx_report_error(reader, prepx_level_error, "macro names must be identifiers");
  return nullptr;
}

void do_define(prepx_reader* reader) {
  prepx_identifier* node = lex_macro_node(reader, true);
  if (!node) return;
  if (reader->callbacks.before_define) reader->callbacks.before_define(reader);
  if (define_macro(reader, node) && reader->callbacks.define)
    reader->callbacks.define(reader, reader->directive_loc, node);
}

void do_undef(prepx_reader* reader) {
  prepx_identifier* node = lex_macro_node(reader, false);
  if (node) {
    if (reader->callbacks.undef) reader->callbacks.undef(reader, reader->directive_loc, node);
    if (node->node_type == node_macro) {
      if (node->id_flags & id_warn)
        prepx_report_error(reader, prepx_level_warning, "undefining \"%s\"", node->text);
      else if ((node->id_flags & id_builtin) && reader->options.warn_builtin_macro_redefined)
        prepx_report_warning(reader, category_builtin_macro_redefined, "undefining \"%s\"", node->text);
      if (reader->options.warn_unused_macros) report_unused_macro(reader, node);
      clear_macro_definition(node);
    }
  }
  check_eol(reader, "undef");
}

}  // namespace

bool _prepx_handle_directive(prepx_reader* reader, bool) {
  // Only #define and #undef run so far; other lines reach the caller as
  // tokens. The name is peeked at without running anything.
  const prepx_token* hash = reader->cur_token - 1;
  source_loc hash_loc = hash->src_loc;
  reader->state.in_directive = 1;
  reader->state.save_comments_off = reader->state.keep_comments;
  reader->state.keep_comments = 0;
  const prepx_token* name = _prepx_lex_token(reader);
  bool known = name->type == PX_NAME &&
               (prepx_token_is_name(name, "define") || prepx_token_is_name(name, "undef"));
  if (!known) {
    _prepx_backup_tokens(reader, 1);
    reader->state.in_directive = 0;
    reader->state.keep_comments = reader->state.save_comments_off;
    return false;
  }
  reader->directive_loc = hash_loc;
  if (prepx_token_is_name(name, "define")) {
    reader->state.keep_comments = !reader->options.discard_comments_in_macros;
    do_define(reader);
  } else {
    do_undef(reader);
  }
  skip_rest_of_line(reader);
  reader->state.in_directive = 0;
  reader->state.keep_comments = reader->state.save_comments_off;
  return true;
}
