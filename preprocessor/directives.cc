// Directive lines: the lexer hands over every '#' that starts a line; the
// name picks a row of the directive table, the rules on skipped groups,
// preprocessed input and assembler source decide whether it runs, and the
// rest of the line is always consumed afterwards. Also the conditional
// stack, the include family up to the file search, #line and line markers,
// #error/#warning/#ident, assertions, the host entry points that run a
// directive from text, and the buffer stack.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/directives.h"
#include "preprocessor/deps.h"
#include "preprocessor/identifier-table.h"
#include "preprocessor/reader.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

namespace {

enum directive_flag : uint8_t {
  dir_cond = 1,             // runs inside a skipped group
  dir_if_cond = 2,          // opens a conditional: keeps include-guard detection alive
  dir_include = 4,          // takes a header name
  dir_in_preprocessed = 8,  // still a directive in preprocessed input
  dir_expand = 16,          // traditional mode expands the line first
  dir_deprecated = 32,
};

// Where a directive comes from. directive_diagnostics compares it to choose between the extension
// message and the two traditional-C warnings about how the '#' is indented.
enum directive_origin : uint8_t { origin_kandr = 0, origin_c89 = 1, origin_extension = 2 };

void do_define(prepx_reader*);
void do_include(prepx_reader*);
void do_endif(prepx_reader*);
void do_ifdef(prepx_reader*);
void do_if(prepx_reader*);
void do_else(prepx_reader*);
void do_ifndef(prepx_reader*);
void do_undef(prepx_reader*);
void do_line(prepx_reader*);
void do_elif(prepx_reader*);
void do_error(prepx_reader*);
void do_warning(prepx_reader*);
void do_include_next(prepx_reader*);
void do_ident(prepx_reader*);
void do_import(prepx_reader*);
void do_assert(prepx_reader*);
void do_unassert(prepx_reader*);
void do_linemarker(prepx_reader*);

// The row index is the number stored in each name's identifier.
const directive_entry directive_table[directive_count] = {
    {do_define, "define", 6, origin_kandr, dir_in_preprocessed},
    {do_include, "include", 7, origin_kandr, dir_include | dir_expand},
    {do_endif, "endif", 5, origin_kandr, dir_cond},
    {do_ifdef, "ifdef", 5, origin_kandr, dir_cond | dir_if_cond},
    {do_if, "if", 2, origin_kandr, dir_cond | dir_if_cond | dir_expand},
    {do_else, "else", 4, origin_kandr, dir_cond},
    {do_ifndef, "ifndef", 6, origin_kandr, dir_cond | dir_if_cond},
    {do_undef, "undef", 5, origin_kandr, dir_in_preprocessed},
    {do_line, "line", 4, origin_kandr, dir_expand},
    {do_elif, "elif", 4, origin_c89, dir_cond | dir_expand},
    {do_error, "error", 5, origin_c89, 0},
    {prepx::do_pragma, "pragma", 6, origin_c89, dir_in_preprocessed},
    {do_warning, "warning", 7, origin_extension, 0},
    {do_include_next, "include_next", 12, origin_extension, dir_include | dir_expand},
    {do_ident, "ident", 5, origin_extension, dir_in_preprocessed},
    {do_import, "import", 6, origin_extension, dir_include | dir_expand},
    {do_assert, "assert", 6, origin_extension, dir_deprecated},
    {do_unassert, "unassert", 8, origin_extension, dir_deprecated},
    {do_ident, "sccs", 4, origin_extension, dir_in_preprocessed},
};

// '#' followed by a number; not a name, so never found by lookup.
const directive_entry linemarker_entry = {do_linemarker, "#", 1, origin_kandr, dir_in_preprocessed};

// The table's names in row order, ended by a null so that a callback can walk the list without a
// count. It is handed to get_suggestion when a directive name is not recognised.
const char* const directive_names[directive_count + 1] = {
    "define", "include", "endif",   "ifdef",        "if",    "else",   "ifndef", "undef",    "line", "elif",
    "error",  "pragma",  "warning", "include_next", "ident", "import", "assert", "unassert", "sccs", nullptr,
};

// Null between directives, and also while a '#' alone, an unknown name or a directive suppressed
// by a skipped group is being finished, so callers have to allow for that.
const directive_entry* current(prepx_reader* reader) {
  return static_cast<const directive_entry*>(reader->current_directive);
}

// Compares addresses and not names: "ident" and "sccs" share a handler but stay distinct rows, and
// a line marker, whose entry lies outside the table, matches no row.
bool is_row(prepx_reader* reader, int row) { return current(reader) == &directive_table[row]; }

// Gives an empty string when no directive is active, so the result can go straight into a "%s"
// message.
const char* current_name(prepx_reader* reader) {
  const directive_entry* d = current(reader);
  return d ? d->name : "";
}

// One open #if, #ifdef or #ifndef. The records form a stack that hangs off the buffer they were
// opened in, so a conditional cannot be continued or closed from another file.
struct conditional_record {
  conditional_record* next;
  // Place of the opening directive. Messages about a misplaced #else and about an unterminated
  // conditional point here.
  source_loc loc;
  // The macro that may turn out to be the file's include guard, or null. An #elif or #else clears
  // it, because a guard has to cover the whole group without alternatives.
  prepx_identifier* guard_macro;
  // True when later #elif and #else groups must be skipped, either because one group was already
  // taken or because the whole conditional sits inside a skipped group.
  bool skip_elses;
  // The skipping state outside this conditional, which #endif puts back.
  bool was_skipping;
  // Table row of the latest directive of this conditional, not of the one that opened it. do_elif
  // and do_else update it to detect anything after #else, and pop_buffer uses it to name the
  // unterminated directive.
  int32_t kind;
};

// The token before the next one to be read, or null at the start of the
// token storage.
const prepx_token* last_lexed(prepx_reader* reader) {
  if (reader->cur_token != reader->cur_run->base) return reader->cur_token - 1;
  // At the start of a run the preceding token is in the last slot of the run before it.
  if (reader->cur_run->prev) return reader->cur_run->prev->limit - 1;
  return nullptr;
}

// Tells whether the end of the directive line has already been read. While a macro context is
// still pushed the last lexed token says nothing about what was last handed out, so the answer is
// then false.
bool last_was_eof(prepx_reader* reader) {
  const prepx_token* t = last_lexed(reader);
  return t && t->type == PX_EOF && !reader->context->prev;
}

// Reads through macro expansion, unlike prepx::lex_token, which handlers call directly when they
// want the tokens as written.
const prepx_token* next_nonpadding(prepx_reader* reader) {
  const prepx_token* t;
  do t = prepx_next_token(reader);
  while (t->type == PX_PADDING);
  return t;
}

// The most recently added map is the current one. Null when there is no registry or no file has
// been entered, so callers fall back to an empty name and sysp 0.
const file_line_map* current_file_map(prepx_reader* reader) {
  line_map_registry* reg = reader->line_maps;
  return reg && reg->file_used ? &reg->file_maps[reg->file_used - 1] : nullptr;
}

// File names live as long as the line maps that point at them.
const char* keep_name(prepx_reader* reader, const unsigned char* text, size_t length) {
  auto* copy = reinterpret_cast<char*>(prepx::text_alloc(reader, length + 1));
  memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// ---- Macro names, #define and #undef -------------------------------------

prepx_identifier* read_macro_name(prepx_reader* reader, bool is_define_or_undef) {
  const prepx_token* t = prepx::lex_token(reader);
  if (t->type == PX_NAME) {
    prepx_identifier* node = t->val.ident.node;
    if (is_define_or_undef && node == reader->node_defined) {
      prepx_report_error(reader, prepx_level_error, "\"defined\" cannot be used as a macro name");
      return nullptr;
    }
    if (is_define_or_undef && (node == reader->node_has_include || node == reader->node_has_include_next)) {
      prepx_report_error(reader, prepx_level_error, "\"__has_include__\" cannot be used as a macro name");
      return nullptr;
    }
    if (node->id_flags & id_poisoned) return nullptr;
    return node;
  }
  // Operator spellings such as "and" arrive as operator tokens and not as names, so they are told
  // apart by their flag to give a more precise message.
  if (t->flags & named_op)
    prepx_report_error(reader, prepx_level_error, "\"%s\" cannot be used as a macro name as it is an operator in C++",
                       prepx_named_operator_name(t->type));
  else if (t->type == PX_EOF)
    prepx_report_error(reader, prepx_level_error, "no macro name given in #%s directive", current_name(reader));
  else
    prepx_report_error(reader, prepx_level_error, "macro names must be identifiers");
  return nullptr;
}

void do_define(prepx_reader* reader) {
  prepx_identifier* node = read_macro_name(reader, true);
  if (!node) return;
  // begin_directive turned comments off so that none could come between '#' and the name. They are
  // turned on again here, if wanted, before the macro body is read; finish_directive later
  // restores the general setting.
  reader->state.keep_comments = !reader->options.discard_comments_in_macros;
  if (reader->callbacks.before_define) reader->callbacks.before_define(reader);
  if (define_macro(reader, node) && reader->callbacks.define)
    reader->callbacks.define(reader, reader->directive_loc, node);
  // A new definition starts out unused, so the next #ifdef or #ifndef on the name goes through the
  // first-use callbacks in note_tested_name again.
  node->id_flags &= uint16_t(~id_used) & 0x3FF;
}

void do_undef(prepx_reader* reader) {
  prepx_identifier* node = read_macro_name(reader, true);
  if (node) {
    if (reader->callbacks.before_define) reader->callbacks.before_define(reader);
    // Runs even when the name is not a macro, and before the definition is cleared, so the
    // callback can still look at the old definition.
    if (reader->callbacks.undef) reader->callbacks.undef(reader, reader->directive_loc, node);
    if (node->node_type == node_macro) {
      // A name with id_warn is reported regardless of options; a built-in one without that flag is
      // reported only if the option asks for it.
      if (node->id_flags & id_warn)
        prepx_report_error(reader, prepx_level_warning, "undefining \"%s\"", node->text);
      else if ((node->id_flags & id_builtin) && reader->options.warn_builtin_macro_redefined)
        prepx_report_warning_at_line(reader, category_builtin_macro_redefined, reader->directive_loc, 0,
                                     "undefining \"%s\"", node->text);
      // Has to come before the clearing below, which removes the definition this check is about.
      if (reader->options.warn_unused_macros) report_unused_macro(reader, node);
      clear_macro_definition(node);
    }
  }
  prepx::check_line_end(reader, false, category_none);
}

// ---- Conditionals ------------------------------------------------------------

void open_conditional(prepx_reader* reader, bool skip, int row, prepx_identifier* candidate) {
  prepx_buffer* buffer = reader->buffer_top;
  auto* c = static_cast<conditional_record*>(obstack_alloc_bytes(&reader->buffer_pool, sizeof(conditional_record)));
  c->loc = reader->directive_loc;
  c->kind = row;
  c->was_skipping = reader->state.skipping_group;
  // For "#if 0" in live code this is false, so a following #else is taken. For "#if 1" it is true,
  // so the #else is skipped. Inside a skipped group it is true whatever the test, which keeps
  // every branch of the inner conditional off.
  c->skip_elses = reader->state.skipping_group || !skip;
  // A guard is possible only while nothing has invalidated detection and no earlier conditional in
  // the file has claimed the place.
  c->guard_macro = reader->guard_valid && !reader->guard_macro ? candidate : nullptr;
  c->next = static_cast<conditional_record*>(buffer->if_stack);
  buffer->if_stack = c;
  // Must be the last step, since the record above takes the outer state from this same field.
  reader->state.skipping_group = skip;
}

// What #ifdef and #ifndef do with the name they test.
void note_tested_name(prepx_reader* reader, prepx_identifier* node) {
  bool is_macro = node->node_type == node_macro;
  bool builtin = is_macro && (node->id_flags & id_builtin);
  // Testing a macro counts as using it. Built-in names are left out, as they are handled through
  // their flag and not through a macro definition.
  if (is_macro && !builtin && node->value.macro) node->value.macro->used = 1;
  // The id_used flag limits these callbacks to the first test of a name; the plain "used" callback
  // at the end runs for each test.
  if (!(node->id_flags & id_used)) {
    node->id_flags |= id_used;
    if (is_macro) {
      if (builtin && reader->callbacks.user_builtin_macro) reader->callbacks.user_builtin_macro(reader, node);
      if (reader->callbacks.used_define) reader->callbacks.used_define(reader, reader->directive_loc, node);
    } else if (reader->callbacks.used_undef) {
      reader->callbacks.used_undef(reader, reader->directive_loc, node);
    }
  }
  if (reader->callbacks.used) reader->callbacks.used(reader, reader->directive_loc, node);
}

// A name flagged id_conditional counts as undefined here: #ifdef skips its group and #ifndef
// enters it.
bool defines_macro(const prepx_identifier* node) {
  return node->node_type == node_macro && !(node->id_flags & id_conditional);
}

// In a skipped group the name is not even read, so a malformed line there reports nothing, but a
// record is still pushed to pair with the matching #endif. A bad name in live code leaves SKIP
// true, which skips the group and allows a later #else.
void do_ifdef(prepx_reader* reader) {
  bool skip = true;
  if (!reader->state.skipping_group) {
    if (prepx_identifier* node = read_macro_name(reader, false)) {
      skip = !defines_macro(node);
      note_tested_name(reader, node);
      prepx::check_line_end(reader, false, category_none);
    }
  }
  open_conditional(reader, skip, row_ifdef, nullptr);
}

// Works like do_ifdef with the test reversed, and also offers the tested name as a possible
// include guard. On a bad name the group is skipped here too, not entered.
void do_ifndef(prepx_reader* reader) {
  bool skip = true;
  prepx_identifier* candidate = nullptr;
  if (!reader->state.skipping_group) {
    if (prepx_identifier* node = read_macro_name(reader, false)) {
      skip = defines_macro(node);
      candidate = node;
      note_tested_name(reader, node);
      prepx::check_line_end(reader, false, category_none);
    }
  }
  open_conditional(reader, skip, row_ifndef, candidate);
}

void do_if(prepx_reader* reader) {
  bool skip = true;
  prepx_identifier* candidate = nullptr;
  if (!reader->state.skipping_group) {
    skip = !evaluate_if_expression(reader, true);
    // Read after the expression has been evaluated, so that an #if can act as an include guard in
    // the same way as #ifndef.
    candidate = reader->guard_ifndef_macro;
  }
  open_conditional(reader, skip, row_if, candidate);
}

// Looks at the current buffer alone. An #endif in an included file therefore finds nothing when
// the matching #if is in the includer, and is reported.
conditional_record* open_record(prepx_reader* reader) {
  return static_cast<conditional_record*>(reader->buffer_top->if_stack);
}

void report_after_else(prepx_reader* reader, conditional_record* c, const char* message) {
  prepx_report_error(reader, prepx_level_error, message);
  prepx_report_error_at_line(reader, prepx_level_error, c->loc, 0, "the conditional began here");
}

// Runs in skipped groups as well, since that is where a later branch usually starts. After an
// error about #else the directive still goes on; skip_elses is true by then, so the group is
// skipped.
void do_elif(prepx_reader* reader) {
  conditional_record* c = open_record(reader);
  if (!c) {
    prepx_report_error(reader, prepx_level_error, "#elif without #if");
    return;
  }
  if (c->kind == row_else) report_after_else(reader, c, "#elif after #else");
  c->kind = row_elif;
  if (c->skip_elses) {
    // A taken group or an enclosing skipped one: the expression is never
    // evaluated, so it cannot report anything.
    reader->state.skipping_group = 1;
  } else {
    // Skipping has to be off while the expression is read, because the preceding group was skipped
    // and its state is still set. The result then decides both this group and whether later ones
    // are still open: for "#if 0", "#elif 1", "#else" the #elif is taken and sets skip_elses, so
    // the #else is skipped.
    reader->state.skipping_group = 0;
    bool taken = evaluate_if_expression(reader, false);
    reader->state.skipping_group = !taken;
    c->skip_elses = taken;
  }
  c->guard_macro = nullptr;
}

void do_else(prepx_reader* reader) {
  conditional_record* c = open_record(reader);
  if (!c) {
    prepx_report_error(reader, prepx_level_error, "#else without #if");
    return;
  }
  if (c->kind == row_else) report_after_else(reader, c, "#else after #else");
  c->kind = row_else;
  // The old value of skip_elses decides this group; it is then set so that any #elif or #else that
  // wrongly follows is skipped.
  reader->state.skipping_group = c->skip_elses;
  c->skip_elses = true;
  c->guard_macro = nullptr;
  // Text after #else is not looked at inside an enclosing skipped group.
  if (!c->was_skipping && reader->options.warn_endif_labels)
    prepx::check_line_end(reader, false, category_endif_labels);
}

// Order matters: the line end is checked and the guard noted while the record still exists, then
// the record is unlinked, the outer skipping state restored and the memory released.
void do_endif(prepx_reader* reader) {
  prepx_buffer* buffer = reader->buffer_top;
  conditional_record* c = open_record(reader);
  if (!c) {
    prepx_report_error(reader, prepx_level_error, "#endif without #if");
    return;
  }
  if (!c->was_skipping && reader->options.warn_endif_labels)
    prepx::check_line_end(reader, false, category_endif_labels);
  // Only an outermost conditional can be a guard. dispatch_directive cleared guard_valid on the
  // way in, as #endif does not open a conditional, so it is set again here. A later directive that
  // opens no conditional clears it once more.
  if (!c->next && c->guard_macro) {
    reader->guard_valid = true;
    reader->guard_macro = c->guard_macro;
  }
  buffer->if_stack = c->next;
  reader->state.skipping_group = c->was_skipping;
  // The record lies on the same stack-like pool as the buffers, so records have to be released in
  // the reverse of the order they were opened.
  obstack_free_object(&reader->buffer_pool, c);
}

// ---- The include family ----------------------------------------------------------

// The name of "#include <...>" when the lexer gave '<' and not a header
// name (the '<' came out of a macro): the spellings up to '>'.
char* glue_angle_header_name(prepx_reader* reader) {
  size_t capacity = 1024, length = 0;
  auto* text = static_cast<char*>(xmalloc(capacity));
  for (;;) {
    const prepx_token* t = next_nonpadding(reader);
    if (t->type == PX_GREATER) break;
    if (t->type == PX_EOF) {
      prepx_report_error(reader, prepx_level_error, "missing terminating > character");
      break;
    }
    // Room for the spelling and a separating blank; the test below adds one more byte for the
    // final zero. With 1024 bytes, 1000 used and a need of 40, the 24 left are fewer than 41, so
    // the capacity becomes 2 * (1024 + 40) = 2128.
    size_t need = prepx_token_spelling_bound(t) + 2;
    if (capacity - length < need + 1) {
      capacity = 2 * (capacity + need);
      text = static_cast<char*>(xrealloc(text, capacity));
    }
    if ((t->flags & after_white) && length) text[length++] = ' ';
    unsigned char* out = reinterpret_cast<unsigned char*>(text + length);
    length = size_t(reinterpret_cast<char*>(prepx_write_spelling(reader, t, out, true)) - text);
  }
  text[length] = 0;
  return text;
}

// Releases just the array. The tokens it points at belong to the lexer's storage.
void free_comments(const prepx_token** comments) { free(comments); }

// The header name of an include-like line (and of "#pragma ORX dependency"),
// or null after an error. The caller frees the name and *COMMENTS.
char* read_header_name(prepx_reader* reader, int* angle, source_loc* location, const prepx_token*** comments) {
  const prepx_token* t = next_nonpadding(reader);
  *location = t->src_loc;
  char* name = nullptr;
  // Raw strings are refused: their text starts with a prefix and a delimiter, so cutting one
  // character off each end would not give the name.
  if ((t->type == PX_STRING && t->val.str.text[0] != 'R') || t->type == PX_HEADER_NAME) {
    // The spelling includes its two delimiters. "a.h" in quotes has length 5, so 3 bytes are
    // copied starting at offset 1.
    size_t n = t->val.str.length >= 2 ? t->val.str.length - 2 : 0;
    name = static_cast<char*>(xmalloc(n + 1));
    memcpy(name, t->val.str.text + 1, n);
    name[n] = 0;
    *angle = t->type == PX_HEADER_NAME;
  } else if (t->type == PX_LESS) {
    name = glue_angle_header_name(reader);
    *angle = 1;
  } else {
    bool pragma = is_row(reader, row_pragma);
    prepx_report_error(reader, prepx_level_error, "#%s expects \"FILENAME\" or <FILENAME>",
                       pragma ? "pragma dependency" : current_name(reader));
    return nullptr;
  }
  if (is_row(reader, row_pragma)) return name;
  if (!reader->state.keep_comments) {
    prepx::check_line_end(reader, true, category_none);
    return name;
  }
  size_t capacity = 8, count = 0;
  auto** list = static_cast<const prepx_token**>(xmalloc(capacity * sizeof(prepx_token*)));
  bool warned = false;
  // Reached when comments are being kept. Comments on the line are collected for the include
  // callback, and anything else draws a single pedantic message however many stray tokens there
  // are.
  for (;;) {
    const prepx_token* c = prepx::lex_token(reader);
    if (c->type == PX_EOF) break;
    if (c->type != PX_COMMENT) {
      if (!warned)
        prepx_report_pedantic(reader, category_none, "extra tokens at end of #%s directive", current_name(reader));
      warned = true;
      continue;
    }
    // Keeps one slot free for the closing null: with 8 slots the list grows when the eighth
    // comment arrives, at count 7.
    if (count + 1 >= capacity) {
      capacity *= 2;
      list = static_cast<const prepx_token**>(xrealloc(list, capacity * sizeof(prepx_token*)));
    }
    list[count++] = c;
  }
  list[count] = nullptr;
  *comments = list;
  return name;
}

// Common body of the include family. KIND is 0 for #include, 1 for #include_next and 2 for
// #import, and is passed on to stack_include. An empty or too deeply nested name is reported and
// nothing is opened, but the name and comment list are freed on each path past the first return.
void handle_include_directive(prepx_reader* reader, int kind) {
  // Must be set before the name is read, since read_header_name looks at it to decide whether to
  // collect comments.
  reader->state.keep_comments = !reader->options.discard_comments;
  int angle = 0;
  source_loc location = 0;
  const prepx_token** comments = nullptr;
  char* name = read_header_name(reader, &angle, &location, &comments);
  if (!name) return;
  if (!*name) {
    prepx_report_error_at_line(reader, prepx_level_error, location, 0, "empty filename in #%s", current_name(reader));
  } else if (reader->line_maps && reader->line_maps->depth >= 200) {
    prepx_report_error(reader, prepx_level_error, "#include nested too deeply");
  } else {
    // The directive line has to be finished before a new file is stacked; otherwise its remaining
    // tokens would be looked for in the new buffer. finish_directive then finds the end already
    // read and skips nothing more.
    prepx::discard_rest_of_line(reader);
    if (reader->callbacks.include)
      reader->callbacks.include(reader, reader->directive_loc,
                                reinterpret_cast<const unsigned char*>(current_name(reader)), name, angle, comments);
    prepx::stack_include(reader, name, angle != 0, kind, location);
  }
  free(name);
  free_comments(comments);
}

void do_include(prepx_reader* reader) { handle_include_directive(reader, 0); }
void do_import(prepx_reader* reader) { handle_include_directive(reader, 2); }

void do_include_next(prepx_reader* reader) {
  int kind = 1;
  // At depth 1 there is no including file whose place in the search path could be continued, so
  // the directive is carried out as a plain #include after a warning.
  if (reader->line_maps && reader->line_maps->depth == 1) {
    prepx_report_error(reader, prepx_level_warning, "#include_next in primary source file");
    kind = 0;
  }
  handle_include_directive(reader, kind);
}

// ---- #line and line markers ------------------------------------------------------------

bool all_digits(const prepx_token* t) {
  for (uint32_t i = 0; i < t->val.str.length; ++i)
    if (t->val.str.text[i] < '0' || t->val.str.text[i] > '9') return false;
  return t->val.str.length != 0;
}

const char* token_spelling(prepx_reader* reader, const prepx_token* t) {
  return reinterpret_cast<const char*>(prepx_token_text(reader, t));
}

// The file name of a string token, untranslated, or null when it has
// escapes the conversion refuses.
const char* string_file_name(prepx_reader* reader, const prepx_token* t) {
  prepx_string s;
  if (!prepx_interpret_string_untranslated(reader, &t->val.str, 1, &s)) return nullptr;
  // The converted length includes a terminating zero, which is left out here because keep_name
  // adds its own.
  size_t n = s.length ? s.length - 1 : 0;
  const char* name = keep_name(reader, s.text, n);
  // The conversion allocates its result; the name was copied to lasting storage first.
  free(const_cast<unsigned char*>(s.text));
  return name;
}

void do_line(prepx_reader* reader) {
  const file_line_map* map = current_file_map(reader);
  unsigned sysp = map ? map->sysp : 0;
  const char* name = map ? map->file : "";
  const prepx_token* t = next_nonpadding(reader);
  if (t->type != PX_NUMBER || !all_digits(t)) {
    if (t->type == PX_EOF)
      prepx_report_error(reader, prepx_level_error, "unexpected end of file after #line");
    else
      prepx_report_error(reader, prepx_level_error, "\"%s\" after #line is not a positive integer",
                         token_spelling(reader, t));
    return;
  }
  uint32_t value = 0;
  bool wrapped = false;
  for (uint32_t i = 0; i < t->val.str.length; ++i) {
    uint32_t digit = uint32_t(t->val.str.text[i] - '0');
    // Any step past 2^32 - 1 counts as a wrap, also one that lands above
    // the previous value.
    if (value > (UINT32_MAX - digit) / 10) wrapped = true;
    value = value * 10 + digit;
  }
  uint32_t cap = reader->options.c99 ? 2147483647u : 32767u;
  // In pedantic mode zero, a value above the language limit and a wrap share one message.
  // Otherwise only a wrap is worth a warning; the reduced value is used either way.
  if (reader->options.pedantic && (value == 0 || value > cap || wrapped))
    prepx_report_pedantic(reader, category_none, "line number out of range");
  else if (wrapped)
    prepx_report_error(reader, prepx_level_warning, "line number out of range");
  t = next_nonpadding(reader);
  if (t->type == PX_STRING) {
    // If the string cannot be converted, the name from the current map stays in force and the line
    // number still takes effect.
    if (const char* n = string_file_name(reader, t)) name = n;
    prepx::check_line_end(reader, true, category_none);
  } else if (t->type != PX_EOF) {
    prepx_report_error(reader, prepx_level_error, "\"%s\" is not a valid filename", token_spelling(reader, t));
    return;
  }
  // Finishes the line before the map changes, so that the tokens left on it are still located
  // under the old numbering.
  prepx::discard_rest_of_line(reader);
  prepx::file_change(reader, LC_RENAME_VERBATIM, name, value, sysp);
  if (reader->line_maps) reader->line_maps->seen_line_directive = true;
}

// One flag of a line marker: 1 or 2 first, 3 after either or alone, 4 only
// after 3.
unsigned read_line_flag(prepx_reader* reader, unsigned last) {
  const prepx_token* t = prepx::lex_token(reader);
  if (t->type == PX_NUMBER && t->val.str.length == 1) {
    unsigned flag = unsigned(t->val.str.text[0] - '0');
    // LAST is the flag read before, or 0. After 1 a 2 is refused and a 3 accepted; after 3 only a
    // 4 passes; a 4 with no 3 before it is an error. Zero means that no valid flag follows.
    if (flag > last && flag <= 4 && (flag != 4 || last == 3) && (flag != 2 || last == 0)) return flag;
  }
  if (t->type != PX_EOF)
    prepx_report_error(reader, prepx_level_error, "invalid flag \"%s\" in line directive", token_spelling(reader, t));
  return 0;
}

// Handles "# 12 "file.h" 1 3" as found in preprocessed text. Flag 1 enters a file, 2 returns to
// one, 3 marks a system header (sysp 1) and 3 followed by 4 gives sysp 2. Without flags the marker
// is a rename.
void do_linemarker(prepx_reader* reader) {
  const file_line_map* map = current_file_map(reader);
  unsigned sysp = map ? map->sysp : 0;
  const char* name = map ? map->file : "";
  lc_reason reason = LC_RENAME_VERBATIM;
  // The dispatcher already read the number to recognise the marker, so it is put back and read
  // again here.
  prepx::backup_tokens(reader, 1);
  const prepx_token* t = next_nonpadding(reader);
  if (t->type != PX_NUMBER || !all_digits(t)) {
    prepx_report_error(reader, prepx_level_error, "\"%s\" after # is not a positive integer",
                       token_spelling(reader, t));
    return;
  }
  uint32_t value = 0;
  for (uint32_t i = 0; i < t->val.str.length; ++i) value = value * 10 + uint32_t(t->val.str.text[i] - '0');
  t = next_nonpadding(reader);
  if (t->type == PX_STRING) {
    if (const char* n = string_file_name(reader, t)) name = n;
    // A marker that names a file states its system-header status in full, so the inherited value
    // is dropped. A marker with just a number keeps it.
    sysp = 0;
    unsigned flag = read_line_flag(reader, 0);
    if (flag == 1) {
      reason = LC_ENTER;
      prepx::fake_include(reader, name);
      flag = read_line_flag(reader, flag);
    } else if (flag == 2) {
      reason = LC_LEAVE;
      flag = read_line_flag(reader, flag);
    }
    if (flag == 3) {
      sysp = 1;
      flag = read_line_flag(reader, flag);
      if (flag == 4) sysp = 2;
    }
    reader->buffer_top->sysp = uint8_t(sysp);
    prepx::check_line_end(reader, false, category_none);
  } else if (t->type != PX_EOF) {
    prepx_report_error(reader, prepx_level_error, "\"%s\" is not a valid filename", token_spelling(reader, t));
    return;
  }
  prepx::discard_rest_of_line(reader);
  // A return is accepted only if it names the file that included the current one. Otherwise the
  // marker is ignored with a warning, as following it would unbalance the nesting of the line
  // maps.
  if (reason == LC_LEAVE) {
    line_map_registry* reg = reader->line_maps;
    const file_line_map* includer = map && map->includer >= 0 ? &reg->file_maps[map->includer] : nullptr;
    if (!includer || filename_cmp(includer->file, name) != 0) {
      prepx_report_error(reader, prepx_level_warning, "file \"%s\" linemarker ignored due to incorrect nesting", name);
      return;
    }
  }
  if (reader->line_maps) reader->line_maps->highest_location--;
  prepx::file_change(reader, reason, name, value, sysp);
  if (reader->line_maps) reader->line_maps->seen_line_directive = true;
}

// ---- #error, #warning, #ident --------------------------------------------------------------

}  // namespace

// Reports the rest of the line as the message. WITH_NAME puts the directive's name in front of it.
void prepx::report_directive_text(prepx_reader* reader, int level, int category, bool with_name) {
  // Taken before the line is read, because reading it moves on the last lexed token that gives the
  // location.
  const prepx_token* last = last_lexed(reader);
  source_loc where = last ? last->src_loc : reader->directive_loc;
  // The message is to appear as written, so macros in it must not be replaced.
  reader->state.expansion_blocked++;
  trove::unique_malloc<unsigned char> text(
      prepx_line_as_text(reader, with_name ? reinterpret_cast<const unsigned char*>(current_name(reader)) : nullptr));
  reader->state.expansion_blocked--;
  if (level == prepx_level_warning_syshdr)
    prepx_report_syshdr_warning_at_line(reader, category, where, 0, "%s", text.get());
  else
    prepx_report_error_at_line(reader, level, where, 0, "%s", text.get());
}

namespace {

void do_error(prepx_reader* reader) { prepx::report_directive_text(reader, prepx_level_error, category_none, true); }

void do_warning(prepx_reader* reader) {
  prepx::report_directive_text(reader, prepx_level_warning_syshdr, category_warning_directive, true);
}

// Also serves #sccs; the name in the message comes from the active row.
void do_ident(prepx_reader* reader) {
  const prepx_token* t = next_nonpadding(reader);
  if (t->type != PX_STRING)
    prepx_report_error(reader, prepx_level_error, "invalid #%s directive", current_name(reader));
  else if (reader->callbacks.ident)
    reader->callbacks.ident(reader, reader->directive_loc, &t->val.str);
  prepx::check_line_end(reader, false, category_none);
}

// ---- Assertions -------------------------------------------------------------------------

struct assertion_answer {
  assertion_answer* next;
  uint32_t count;
  // Declared with one element but allocated for COUNT of them, so blocks must be sized with
  // answer_size and not with sizeof.
  prepx_token tokens[1];
};

size_t answer_size(uint32_t count) {
  // Counts from the start of the token array, so 3 tokens need the header plus 3 token sizes. The
  // minimum of one keeps the declared element inside the block.
  return offsetof(assertion_answer, tokens) + sizeof(prepx_token) * (count ? count : 1);
}

// The predicate of "#assert", "#unassert" or "#if #pred(answer)" and its
// answer (null when none was given); null after an error. The answer is
// built in scratch memory the caller frees.
prepx_identifier* parse_assertion(prepx_reader* reader, assertion_answer** answer, int row) {
  *answer = nullptr;
  // Predicate and answer are compared as written, so a macro that happens to share a name with
  // either must not be expanded.
  reader->state.expansion_blocked++;
  prepx_identifier* result = nullptr;
  const prepx_token* predicate = next_nonpadding(reader);
  if (predicate->type == PX_EOF) {
    prepx_report_error(reader, prepx_level_error, "assertion without predicate");
  } else if (predicate->type != PX_NAME) {
    prepx_report_error_at_line(reader, prepx_level_error, predicate->src_loc, 0, "predicate must be an identifier");
  } else {
    prepx_identifier* name = predicate->val.ident.node;
    source_loc predicate_loc = predicate->src_loc;
    const prepx_token* paren = next_nonpadding(reader);
    bool ok = true;
    if (paren->type != PX_OPEN_PAREN) {
      if (row == row_if) {
        // "#if #pred" without an answer is valid, and the token just read belongs to the rest of
        // the expression, so it is put back.
        prepx::backup_tokens(reader, 1);
      } else if (!(row == row_unassert && paren->type == PX_EOF)) {
        prepx_report_error_at_line(reader, prepx_level_error, predicate_loc, 0, "missing '(' after predicate");
        ok = false;
      }
    } else {
      uint32_t capacity = 8, count = 0;
      auto* a = static_cast<assertion_answer*>(xmalloc(answer_size(capacity)));
      for (;;) {
        const prepx_token* t = next_nonpadding(reader);
        if (t->type == PX_CLOSE_PAREN) break;
        if (t->type == PX_EOF) {
          prepx_report_error(reader, prepx_level_error, "missing ')' to complete answer");
          ok = false;
          break;
        }
        if (count == capacity) {
          capacity *= 2;
          a = static_cast<assertion_answer*>(xrealloc(a, answer_size(capacity)));
        }
        // The token is copied, since the lexer may reuse its own storage.
        a->tokens[count] = *t;
        // A space after '(' is not part of the answer: "( unix)" is stored the same way as
        // "(unix)".
        if (count == 0) a->tokens[0].flags &= uint16_t(~after_white);
        count++;
      }
      if (ok && count == 0) {
        prepx_report_error(reader, prepx_level_error, "predicate's answer is empty");
        ok = false;
      }
      a->count = count;
      a->next = nullptr;
      if (ok)
        *answer = a;
      else
        free(a);
    }
    if (ok) {
      // The node is interned with a leading '#', which no identifier can contain, so the predicate
      // "machine" is kept as "#machine" and cannot clash with a macro called machine.
      std::string spelling = "#" + std::string(reinterpret_cast<const char*>(name->text), name->length);
      result = prepx_intern(reader, spelling.c_str(), spelling.size());
    }
  }
  reader->state.expansion_blocked--;
  return result;
}

// Returns the link that points at the matching answer, or the null link at the end of the list.
// The caller can test it for presence or assign through it to unlink the answer. The node must
// already be known to be an assertion.
assertion_answer** find_assertion_answer(prepx_identifier* node, const assertion_answer* answer) {
  auto** link = reinterpret_cast<assertion_answer**>(const_cast<void**>(&node->value.answer));
  for (; *link; link = &(*link)->next) {
    const assertion_answer* a = *link;
    if (a->count != answer->count) continue;
    uint32_t i = 0;
    while (i < a->count && prepx::tokens_equal(&a->tokens[i], &answer->tokens[i])) i++;
    if (i == a->count) break;
  }
  return link;
}

// Adds one answer to a predicate. An answer that is already there gives a warning and leaves the
// list alone.
void do_assert(prepx_reader* reader) {
  assertion_answer* answer;
  prepx_identifier* node = parse_assertion(reader, &answer, row_assert);
  if (!node) return;
  if (node->node_type == node_assertion && *find_assertion_answer(node, answer)) {
    // Skips the '#' that parse_assertion put in front of the name.
    prepx_report_error(reader, prepx_level_warning, "\"%s\" re-asserted", node->text + 1);
    free(answer);
    return;
  }
  size_t size = answer_size(answer->count);
  identifier_table* table = reader->identifiers;
  void* kept = table->alloc_text ? table->alloc_text(size) : prepx::record_alloc(reader, size);
  // Moves the answer from scratch memory, which may have spare slots, to a block of the exact size
  // that lives on with the identifier table or the reader.
  memcpy(kept, answer, size);
  free(answer);
  auto* a = static_cast<assertion_answer*>(kept);
  // New answers go to the front of the list. The old value is taken as a list only if the node is
  // an assertion already.
  a->next = node->node_type == node_assertion ? static_cast<assertion_answer*>(const_cast<void*>(node->value.answer))
                                              : nullptr;
  node->node_type = node_assertion;
  node->value.answer = a;
  prepx::check_line_end(reader, false, category_none);
}

void do_unassert(prepx_reader* reader) {
  assertion_answer* answer;
  prepx_identifier* node = parse_assertion(reader, &answer, row_unassert);
  // Unasserting something that was not asserted is silently accepted. After a parse error the
  // answer is null and free does nothing.
  if (!node || node->node_type != node_assertion) {
    free(answer);
    return;
  }
  if (answer) {
    assertion_answer** link = find_assertion_answer(node, answer);
    // The stored answer is unlinked but not freed, as it was not allocated with malloc; the
    // scratch copy used for the search is freed below.
    if (*link) *link = (*link)->next;
    // With its last answer gone the predicate is no longer asserted, so "#if #pred" must become
    // false.
    if (!node->value.answer) node->node_type = node_void;
    prepx::check_line_end(reader, false, category_none);
  } else {
    node->node_type = node_void;
    node->value.answer = nullptr;
  }
  free(answer);
}

// ---- Dispatch -------------------------------------------------------------------------------

void directive_diagnostics(prepx_reader* reader, const directive_entry* dir, bool indented) {
  const prepx_options& o = reader->options;
  bool is_import = dir == &directive_table[row_import];
  if (!reader->state.skipping_group) {
    // #import is normal in Objective-C, so it gets neither message there. When the pedantic
    // message applies it takes the place of the deprecation warning, so a directive gets at most
    // one of the two.
    if (dir->origin == origin_extension && !(is_import && o.objc) && o.pedantic)
      prepx_report_pedantic(reader, category_none, "#%s is a ORX extension", dir->name);
    else if (((dir->dir_flags & dir_deprecated) || (is_import && !o.objc)) && o.warn_deprecated)
      prepx_report_warning(reader, category_deprecated, "#%s is a deprecated ORX extension", dir->name);
  }
  // The warnings below are given in skipped groups as well, as a traditional compiler would have
  // to read those lines too.
  if (!o.warn_traditional) return;
  if (dir == &directive_table[row_elif])
    prepx_report_warning(reader, category_traditional, "suggest not using #elif in traditional C");
  else if (indented && dir->origin == origin_kandr)
    prepx_report_warning(reader, category_traditional, "traditional C ignores #%s with the # indented", dir->name);
  else if (!indented && dir->origin != origin_kandr)
    prepx_report_warning(reader, category_traditional, "suggest hiding #%s from traditional C with an indented #",
                         dir->name);
}

// With a suggestion from the callback the message also carries a replacement for the name's range;
// without one it is the plain error.
void report_unknown_directive(prepx_reader* reader, const prepx_token* name) {
  const char* text = token_spelling(reader, name);
  const char* hint =
      reader->callbacks.get_suggestion ? reader->callbacks.get_suggestion(reader, text, directive_names) : nullptr;
  if (!hint) {
    prepx_report_error(reader, prepx_level_error, "invalid preprocessing directive #%s", text);
    return;
  }
  annotated_location where(reader->line_maps, name->src_loc);
  where.suggest_replace(linemap_location_range(reader->line_maps, name->src_loc), hint);
  prepx_report_error_annotated(reader, prepx_level_error, &where,
                               "invalid preprocessing directive #%s; did you mean #%s?", text, hint);
}

}  // namespace

// ---- Shared with the pragma and expression code ---------------------------------------------

void prepx::begin_directive(prepx_reader* reader) {
  reader->state.keep_comments = 0;
  reader->state.in_directive = 1;
  reader->directive_result.type = PX_PADDING;
  reader->directive_loc = reader->line_maps ? reader->line_maps->highest_line : 0;
}

namespace {

// Traditional mode hands the handlers the line as scanned text: macros
// expanded first for the directives that expand, then laid over the
// buffer for the lexer. A definition reads its own line as text instead.
void prepare_traditional_directive(prepx_reader* reader) {
  prepx_lex_state& s = reader->state;
  if (!is_row(reader, row_define)) {
    uint8_t was_skipping = s.skipping_group;
    s.in_if_expression = is_row(reader, row_if) || is_row(reader, row_elif);
    // An #elif usually arrives while the preceding group is being skipped, and its expression must
    // still be scanned in full. The old state is put back after the scan, so that do_elif makes
    // the decision.
    if (s.in_if_expression) s.skipping_group = 0;
    const directive_entry* dir = current(reader);
    bool blocked = !dir || !(dir->dir_flags & dir_expand);
    if (blocked) s.expansion_blocked++;
    // A line the lexer already finished (a "#" alone) has nothing left.
    if (!reader->buffer_top->need_line)
      scan_logical_line(reader, nullptr, false);
    else
      reader->trad_out_cur = reader->trad_out_base;
    if (blocked) s.expansion_blocked--;
    s.skipping_group = was_skipping;
    // The lexer stops at the newline after the text.
    size_t used = size_t(reader->trad_out_cur - reader->trad_out_base);
    // Makes sure there is room for the newline written next. The write position is rebuilt from
    // the used length because the block may move.
    if (!reader->trad_out_base || reader->trad_out_cur == reader->trad_out_limit) {
      reader->trad_out_base = static_cast<unsigned char*>(xrealloc(reader->trad_out_base, used + 16));
      reader->trad_out_cur = reader->trad_out_base + used;
      reader->trad_out_limit = reader->trad_out_cur + 16;
    }
    *reader->trad_out_cur = '\n';
    overlay_buffer(reader, reader->trad_out_base, used);
  }
  // The line is already expanded as far as it should be, so the lexer must not expand it a second
  // time. finish_directive lowers the count again.
  s.expansion_blocked++;
}

}  // namespace

void prepx::finish_directive(prepx_reader* reader, bool skip_line) {
  if (reader->options.traditional) {
    if (is_row(reader, row_define)) {
      // A definition refused before its text was read leaves the rest of
      // the line; it must not come out as text.
      if (reader->buffer_top && !reader->buffer_top->need_line) scan_logical_line(reader, nullptr, false);
    } else {
      remove_overlay(reader);
    }
    if (!reader->state.in_deferred_pragma) reader->state.expansion_blocked--;
    // The lexer sees no fresh lines here to restart its storage.
    if (!reader->keep_tokens) {
      reader->cur_run = &reader->base_run;
      reader->cur_token = reader->base_run.base;
    }
  } else if (!reader->state.in_deferred_pragma && skip_line) {
    prepx::discard_rest_of_line(reader);
    // Token storage starts over after each directive unless someone has asked to keep tokens, so
    // token pointers held by a handler must not outlive it.
    if (!reader->keep_tokens) {
      reader->cur_run = &reader->base_run;
      reader->cur_token = reader->base_run.base;
    }
  }
  reader->state.keep_comments = !reader->options.discard_comments;
  reader->state.in_directive = 0;
  reader->state.in_if_expression = 0;
  reader->state.angle_header_names = 0;
  reader->current_directive = nullptr;
}

// Drops pending macro expansions first: their tokens belong to this line, and last_was_eof gives a
// usable answer only with none left. Without the end test an already finished line would cost the
// next one.
void prepx::discard_rest_of_line(prepx_reader* reader) {
  while (reader->context->prev) prepx::pop_context(reader);
  if (last_was_eof(reader)) return;
  while (prepx::lex_token(reader)->type != PX_EOF) {
  }
}

// Reads at most one token past the directive and complains if it is not the end of the line.
// EXPAND is for directives whose operands are macro-expanded, where a macro that expands to
// nothing is not an extra token.
void prepx::check_line_end(prepx_reader* reader, bool expand, int category) {
  if (last_was_eof(reader)) return;
  const prepx_token* t = expand ? next_nonpadding(reader) : prepx::lex_token(reader);
  if (t->type != PX_EOF)
    prepx_report_pedantic(reader, category, "extra tokens at end of #%s directive", current_name(reader));
}

const directive_entry* prepx::directive_row(int row) { return &directive_table[row]; }

// Runs a directive as if its operands had been read from a file. The text goes into a buffer of
// its own, and the handler is called directly, without the checks for skipped groups and
// preprocessed input that dispatch_directive makes.
void prepx::run_directive_text(prepx_reader* reader, int row, const char* text, size_t length) {
  // Zeros after the newline stop the lexer, which reads a little past the
  // end of a buffer.
  std::vector<unsigned char> copy(length + 16, 0);
  memcpy(copy.data(), text, length);
  copy[length] = '\n';
  // The buffer points into the local copy, so it has to be popped before this function returns.
  prepx::push_buffer(reader, copy.data(), length, true);
  prepx::begin_directive(reader);
  prepx::splice_line(reader);
  reader->current_directive = const_cast<directive_entry*>(&directive_table[row]);
  if (reader->options.traditional) prepare_traditional_directive(reader);
  directive_table[row].handler(reader);
  prepx::finish_directive(reader, true);
  prepx::pop_buffer(reader);
}

void prepx::mark_directive_names(prepx_reader* reader) {
  for (int row = 0; row < directive_count; ++row) {
    prepx_identifier* node = prepx_intern(reader, directive_table[row].name, directive_table[row].name_length);
    // The low bit marks a directive name and the rest is the row, so that row 0, #define, differs
    // from an ordinary name. For #endif, row 2, the value is 5, and 5 >> 1 gives 2 again.
    node->directive = uint8_t(row << 1 | 1);
  }
}

// Called with the '#' already read. Returns true when the line was consumed as a directive, even
// one that had no effect, and false when it is ordinary text that the caller should go on reading.
int prepx::dispatch_directive(prepx_reader* reader, bool indented) {
  prepx_lex_state& s = reader->state;
  const prepx_options& o = reader->options;
  uint8_t was_collecting = s.collecting_args;
  uint8_t was_discarding = s.discarding_output;
  if (was_discarding) s.expansion_blocked = 0;
  if (was_collecting) {
    if (o.pedantic)
      prepx_report_pedantic(reader, category_none, "embedding a directive within macro arguments is not portable");
    // While arguments are collected or output is discarded expansion is held back, but a directive
    // such as #if needs it. The previous state is set again at the end.
    s.expansion_blocked = 0;
    s.collecting_args = 0;
  }
  prepx::begin_directive(reader);
  const prepx_token* name = prepx::lex_token(reader);
  const directive_entry* dir = nullptr;
  bool is_directive = true;
  // Names are recognised by the mark that mark_directive_names left on the identifier, so no text
  // is compared here.
  if (name->type == PX_NAME && (name->val.ident.node->directive & 1)) {
    dir = &directive_table[name->val.ident.node->directive >> 1];
  } else if (name->type == PX_NUMBER) {
    // In assembler source '#' may begin a comment, so a number or an unknown name after it makes
    // the line plain text and not an error.
    if (o.language == lang_asm) {
      is_directive = false;
    } else {
      dir = &linemarker_entry;
      if (o.pedantic && !o.preprocessed && !s.skipping_group)
        prepx_report_pedantic(reader, category_none, "style of line directive is a ORX extension");
    }
  } else if (name->type != PX_EOF) {
    if (o.language == lang_asm)
      is_directive = false;
    else if (!s.skipping_group)
      report_unknown_directive(reader, name);
  }
  if (dir) {
    // Any directive other than an opening conditional means the file is not wholly wrapped in one
    // guard. do_endif sets the flag again when it closes a possible guard, which is why this must
    // come before the handler.
    if (!(dir->dir_flags & dir_if_cond)) reader->guard_valid = false;
    // In preprocessed input most directives have been carried out already. Just the rows marked
    // for it still count, and only with the '#' unindented; other lines are passed on as text.
    if (o.preprocessed && !o.directives_only && (indented || !(dir->dir_flags & dir_in_preprocessed))) {
      dir = nullptr;
      is_directive = false;
    } else {
      // Set after the directive name and before its operands are lexed, so that "<stdio.h>" is
      // read as one header name and not as separate operators.
      s.angle_header_names = s.directive_keeps_padding = (dir->dir_flags & dir_include) != 0;
      if (!o.preprocessed) directive_diagnostics(reader, dir, indented);
      // In a skipped group the line is still a directive and is consumed, but only conditionals
      // run, as they must keep track of nesting.
      if (s.skipping_group && !(dir->dir_flags & dir_cond)) dir = nullptr;
    }
  }
  if (is_directive) {
    reader->current_directive = const_cast<directive_entry*>(dir);
    if (o.traditional) prepare_traditional_directive(reader);
    if (dir) dir->handler(reader);
    prepx::finish_directive(reader, true);
  } else {
    reader->current_directive = nullptr;
    if (o.traditional) prepare_traditional_directive(reader);
    // Puts back the token after '#', so the caller sees the whole line.
    prepx::backup_tokens(reader, 1);
    prepx::finish_directive(reader, false);
  }
  s.directive_keeps_padding = 0;
  if (was_collecting && !s.in_deferred_pragma) {
    s.collecting_args = 2;
    s.expansion_blocked = 1;
  }
  if (was_discarding) s.expansion_blocked = 1;
  return is_directive;
}

// ---- Host entry points ------------------------------------------------------------------

void prepx_define_macro_text(prepx_reader* reader, const char* text) {
  std::string line = text;
  size_t eq = line.find('=');
  if (eq != std::string::npos)
    line[eq] = ' ';
  else
    line += " 1";
  prepx::run_directive_text(reader, row_define, line.c_str(), line.size());
}

void prepx_define_formatted(prepx_reader* reader, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* formatted = nullptr;
  // After a failure the pointer's content is not defined, so it is set to null; the definition is
  // then left out without a message.
  if (vasprintf(&formatted, format, args) < 0) formatted = nullptr;
  va_end(args);
  trove::unique_malloc<char> text(formatted);
  if (text) prepx_define_macro_text(reader, text.get());
}

// Takes the text exactly as the rest of a #define line: "X 1", with no '=' handling and no default
// value.
void prepx::define_builtin(prepx_reader* reader, const char* text) {
  prepx::run_directive_text(reader, row_define, text, strlen(text));
}

void prepx_undefine_name(prepx_reader* reader, const char* name) {
  prepx::run_directive_text(reader, row_undef, name, strlen(name));
}

namespace {

// Turns "system=unix" into "system(unix)". Text without '=' is passed on unchanged, so
// "system(unix)" works as well, and "system" alone removes all answers when unasserting.
void run_assertion_text(prepx_reader* reader, int row, const char* text) {
  std::string line = text;
  size_t eq = line.find('=');
  if (eq != std::string::npos) {
    line[eq] = '(';
    line += ')';
  }
  prepx::run_directive_text(reader, row, line.c_str(), line.size());
}

// Drops macros and assertions alike by making the node void. The directive mark on the node is
// untouched, so directive names keep working afterwards.
int undefine_one(prepx_reader*, prepx_identifier* node, void*) {
  node->node_type = node_void;
  node->id_flags &= uint16_t(~(id_poisoned | id_builtin | id_disabled | id_used)) & 0x3FF;
  node->value.macro = nullptr;
  return 1;
}

}  // namespace

void prepx_assert_text(prepx_reader* reader, const char* text) { run_assertion_text(reader, row_assert, text); }
void prepx_unassert_text(prepx_reader* reader, const char* text) { run_assertion_text(reader, row_unassert, text); }

void prepx_undefine_all(prepx_reader* reader) { prepx_each_identifier(reader, undefine_one, nullptr); }

// Evaluates "#pred" or "#pred(answer)" inside #if. Returns true after a parse error, with *VALUE
// 0, and false on success. Without an answer the test holds if the predicate has any answer at
// all.
bool prepx::test_assertion(prepx_reader* reader, int* value) {
  assertion_answer* answer;
  prepx_identifier* node = parse_assertion(reader, &answer, row_if);
  if (!node) {
    *value = 0;
    const prepx_token* last = last_lexed(reader);
    // The failed parse may have read the end of the line; it is put back so that the expression
    // code meets it too.
    if (last && last->type == PX_EOF) prepx::backup_tokens(reader, 1);
    return true;
  }
  *value = node->node_type == node_assertion && (!answer || *find_assertion_answer(node, answer));
  free(answer);
  return false;
}

char* prepx::angle_header_name(prepx_reader* reader) { return glue_angle_header_name(reader); }

// For callers that need no comments; the collected list, if any, is released here. The returned
// name is the caller's to free.
char* prepx::parse_header_name(prepx_reader* reader, int* angle, source_loc* location) {
  const prepx_token** comments = nullptr;
  char* name = read_header_name(reader, angle, location, &comments);
  free_comments(comments);
  return name;
}

// ---- Buffers and file changes --------------------------------------------------------------

prepx_buffer* prepx_push_text_buffer(prepx_reader* reader, const unsigned char* text, size_t length, bool from_stage3) {
  return prepx::push_buffer(reader, text, length, from_stage3);
}

// The text is not copied and must stay valid until the buffer is popped. need_line makes the lexer
// fetch the first line before it reads anything.
prepx_buffer* prepx::push_buffer(prepx_reader* reader, const unsigned char* text, size_t length, bool stage3) {
  auto* buffer = static_cast<prepx_buffer*>(obstack_alloc_bytes(&reader->buffer_pool, sizeof(prepx_buffer)));
  memset(buffer, 0, sizeof *buffer);
  buffer->next_line = buffer->buf = text;
  buffer->rlimit = text + length;
  buffer->need_line = true;
  buffer->flags = stage3 ? from_stage3 : 0;
  buffer->prev = reader->buffer_top;
  reader->buffer_top = buffer;
  return buffer;
}

// Reports conditionals still open in the buffer, then returns to the one below. Leftover records
// were allocated after the buffer on the same pool, so releasing the buffer releases them too.
void prepx::pop_buffer(prepx_reader* reader) {
  prepx_buffer* buffer = reader->buffer_top;
  for (auto* c = static_cast<conditional_record*>(buffer->if_stack); c; c = c->next)
    prepx_report_error_at_line(reader, prepx_level_error, c->loc, 0, "unterminated #%s", directive_table[c->kind].name);
  // An unterminated conditional can end the buffer while skipping; without the reset the text of
  // the including file would be skipped as well.
  reader->state.skipping_group = 0;
  reader->buffer_top = buffer->prev;
  free(buffer->notes);
  // Read before the buffer's memory is released, as both are still needed afterwards.
  prepx_file* file = buffer->file;
  const unsigned char* to_free = buffer->to_free;
  obstack_free_object(&reader->buffer_pool, buffer);
  // Text buffers have no file and did not enter a line map, so there is none to leave for them.
  if (file) {
    prepx::pop_file(reader, file, to_free);
    // Comes after the includer is on top again, so the file_change callback sees the reader in the
    // state it returns to.
    prepx::file_change(reader, LC_LEAVE, nullptr, 0, 0);
  }
}

// Single path for entering, leaving and renaming: the line map is updated first and the callback
// told after. The callback may be given a null map, when there is no registry or no map resulted.
void prepx::file_change(prepx_reader* reader, int reason, const char* name, uint32_t line, unsigned sysp) {
  const file_line_map* map = nullptr;
  if (reader->line_maps) {
    map = linemap_record_file_change(reader->line_maps, lc_reason(reason), sysp, name, line);
    if (map) linemap_start_line(reader->line_maps, map->first_line, 127);
  }
  if (reader->callbacks.file_change) reader->callbacks.file_change(reader, map);
}

void prepx_mark_system_header(prepx_reader* reader, int system, int c_linkage) {
  // The same values as in line markers: 1 for a system header, 2 for one with C linkage. C_LINKAGE
  // has no effect when SYSTEM is 0.
  unsigned sysp = system ? (c_linkage ? 2 : 1) : 0;
  if (reader->buffer_top) reader->buffer_top->sysp = uint8_t(sysp);
  const file_line_map* map = current_file_map(reader);
  uint32_t line = 1;
  if (reader->line_maps && map) {
    line_map_registry* reg = reader->line_maps;
    // The rename has to carry on at the current line, otherwise the rest of the file would be
    // numbered from 1.
    line = uint32_t(linemap_expand_location(reg, map, reg->highest_line).line);
  }
  prepx::file_change(reader, LC_RENAME, map ? map->file : "", line, sysp);
}

void prepx_rename_file(prepx_reader* reader, int reason, const char* name) {
  prepx::file_change(reader, reason, name, 1, 0);
}

void prepx_set_callbacks(prepx_reader* reader, const prepx_callbacks* callbacks) { reader->callbacks = *callbacks; }

dependency_record* prepx_dependencies(prepx_reader* reader) {
  // Created on first request and kept in the reader, so later calls add to the same record.
  if (!reader->deps) reader->deps = dependency_record_create();
  return reader->deps;
}
