// #pragma: the registry of pragma names and namespaces (handled here,
// deferred to the host as PRAGMA tokens, or passed to the host's
// def_pragma hook), the built-in pragmas, and the _Pragma operator, which
// runs its string as a #pragma line in place.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preprocessor/directives.h"
#include "preprocessor/reader.h"
#include "utility/check.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

// One #pragma push_macro, newest first on the reader's list.
struct pushed_macro {
  // Links to the record pushed before this one. pop_macro can unlink from the middle of the list,
  // so records do not have to leave in push order.
  pushed_macro* next;
  // Owned by the record, as is definition; free_pushed releases both with the record itself.
  char* name;
  char* definition;  // the definition text and a newline; null when undefined
  // Line and flags are copied from the macro at push time and put back after its text has been
  // defined again, since defining alone would not bring them back.
  source_loc line;
  uint8_t flags;
};

namespace {

// Bits for pushed_macro::flags. The first two may be combined; pushed_is_undef is stored alone, on
// a record that has no definition text.
enum : uint8_t { pushed_syshdr = 1, pushed_used = 2, pushed_is_undef = 4 };

struct pragma_entry {
  pragma_entry* next;
  prepx_identifier* name;
  bool is_namespace;
  bool is_internal;
  bool is_deferred;
  bool allows_expansion;
  union {
    prepx_pragma_handler handler;
    pragma_entry* members;
    uint32_t pragma_kind;
  } u;
};

// Names are compared by node address, not by spelling, so both sides must come from the same
// identifier table. Gives null at the end of the list, and so for an empty list too.
pragma_entry* lookup_pragma(pragma_entry* list, const prepx_identifier* name) {
  while (list && list->name != name) list = list->next;
  return list;
}

pragma_entry* new_pragma_entry(prepx_reader* reader, pragma_entry** list, const char* name) {
  auto* entry = reinterpret_cast<pragma_entry*>(prepx::record_alloc(reader, sizeof(pragma_entry)));
  memset(entry, 0, sizeof *entry);
  entry->name = prepx_intern(reader, name, strlen(name));
  // New entries go to the front, so a list runs from the latest registration to the earliest.
  // save_names and restore_names both depend on that order staying the same between them.
  entry->next = *list;
  *list = entry;
  return entry;
}

pragma_entry** top_list(prepx_reader* reader) { return reinterpret_cast<pragma_entry**>(&reader->pragmas); }

// Finds or makes the namespace, then adds the name to its list, or to the top list when space is
// null. Returns the new entry for the caller to fill in, or null after reporting a conflict, so
// callers need no error message of their own.
pragma_entry* register_pragma_entry(prepx_reader* reader, const char* space, const char* name,
                                    bool namespace_allows_expansion) {
  pragma_entry** list = top_list(reader);
  if (space) {
    pragma_entry* entry = lookup_pragma(*list, prepx_intern(reader, space, strlen(space)));
    if (!entry) {
      entry = new_pragma_entry(reader, list, space);
      entry->is_namespace = true;
      // The first registration in a namespace fixes whether its member names are macro-expanded.
      // Later ones must agree, because do_pragma has to decide this before it has read the member
      // name.
      entry->allows_expansion = namespace_allows_expansion;
    } else if (!entry->is_namespace) {
      prepx_report_error(reader, prepx_level_internal, "registering \"%s\" as both a pragma and a pragma namespace",
                         entry->name->text);
      return nullptr;
    } else if (entry->allows_expansion != namespace_allows_expansion) {
      prepx_report_error(reader, prepx_level_internal,
                         "registering pragmas in namespace \"%s\" with mismatched name expansion", space);
      return nullptr;
    }
    list = &entry->u.members;
  } else if (namespace_allows_expansion) {
    prepx_report_error(reader, prepx_level_internal, "registering pragma \"%s\" with name expansion and no namespace",
                       name);
    return nullptr;
  }
  pragma_entry* entry = lookup_pragma(*list, prepx_intern(reader, name, strlen(name)));
  // The usual way out: the name is new in its list. What follows just chooses the wording of the
  // duplicate error and leaves the existing entry as it was.
  if (!entry) return new_pragma_entry(reader, list, name);
  if (entry->is_namespace)
    prepx_report_error(reader, prepx_level_internal, "registering \"%s\" as both a pragma and a pragma namespace",
                       name);
  else if (space)
    prepx_report_error(reader, prepx_level_internal, "#pragma %s %s is already registered", space, name);
  else
    prepx_report_error(reader, prepx_level_internal, "#pragma %s is already registered", name);
  return nullptr;
}

void register_builtin(prepx_reader* reader, const char* space, const char* name, prepx_pragma_handler handler) {
  if (pragma_entry* entry = register_pragma_entry(reader, space, name, false)) {
    entry->is_internal = true;
    entry->u.handler = handler;
  }
}

// True when no line map exists yet or when the newest file map has a negative includer, meaning
// that no other file included it.
bool is_main_file(prepx_reader* reader) {
  line_map_registry* reg = reader->line_maps;
  return !reg || !reg->file_used || reg->file_maps[reg->file_used - 1].includer < 0;
}

void do_pragma_once(prepx_reader* reader) {
  if (is_main_file(reader)) prepx_report_error(reader, prepx_level_warning, "#pragma once in main file");
  // The line's end is checked before the file is marked. Extra tokens do not stop the marking, as
  // the result of the check is not used.
  prepx::check_line_end(reader, false, category_none);
  // A buffer without a file has nothing to mark. do_pragma_operator lends its string buffer the
  // enclosing file so that _Pragma("once") gets past this test.
  if (reader->buffer_top && reader->buffer_top->file) prepx::mark_once_only(reader, reader->buffer_top->file);
}

bool is_string_type(int type) {
  return type == PX_STRING || type == PX_WSTRING || type == PX_STRING16 || type == PX_STRING32 || type == PX_UTF8STRING;
}

const prepx_token* next_nonpadding(prepx_reader* reader) {
  const prepx_token* t;
  do t = prepx_next_token(reader);
  while (t->type == PX_PADDING);
  return t;
}

// ( string ): the string token, or null; an EOF met is given back so that
// the line's end is still seen.
const prepx_token* pragma_string_argument(prepx_reader* reader) {
  const prepx_token* t = next_nonpadding(reader);
  if (t->type == PX_EOF) prepx::backup_tokens(reader, 1);
  if (t->type != PX_OPEN_PAREN) return nullptr;
  // Held while the closing parenthesis is read, so the slot of this token must not be reused
  // meanwhile. do_pragma_operator raises keep_tokens around the call for that reason.
  const prepx_token* s = next_nonpadding(reader);
  if (s->type == PX_EOF) prepx::backup_tokens(reader, 1);
  if (!is_string_type(s->type)) return nullptr;
  t = next_nonpadding(reader);
  if (t->type == PX_EOF) prepx::backup_tokens(reader, 1);
  if (t->type != PX_CLOSE_PAREN) return nullptr;
  return s;
}

// The body of a string token without its prefix and quotes, with \\ and \"
// reduced to the character; NUL-terminated, from the checked allocator.
char* destringize(const prepx_token* s, size_t* length) {
  // For the token L"a\"b" the loop skips the L, then the quote, and drops the closing quote,
  // leaving the four characters a\"b. The copy is a"b, with a length of 3.
  const unsigned char* p = s->val.str.text;
  const unsigned char* limit = p + s->val.str.length;
  while (p < limit && *p != '"') p++;
  if (p < limit) p++;
  const unsigned char* end = limit;
  if (end > p && end[-1] == '"') end--;
  auto* out = static_cast<char*>(xmalloc(size_t(end - p) + 2));
  size_t n = 0;
  for (; p < end; ++p) {
    // Other escapes stay whole: \n in the string comes out as a backslash and an n, to be
    // interpreted later if the text is lexed again. The bound on p + 1 keeps the look at p[1]
    // inside the body.
    if (*p == '\\' && p + 1 < end && (p[1] == '\\' || p[1] == '"')) p++;
    out[n++] = char(*p);
  }
  out[n] = 0;
  *length = n;
  return out;
}

// The macro name of push_macro and pop_macro, or null after the error.
char* pragma_macro_name(prepx_reader* reader, const char* message) {
  // The caller owns the returned name and must free it. On both paths the rest of the line is
  // consumed here, so push_macro and pop_macro have no more tokens to read.
  const prepx_token* s = pragma_string_argument(reader);
  if (!s) {
    // cur_token is the next slot to fill, so the one before it holds the token last read. At the
    // base of a run there is no such slot, and the error falls back to the directive's location.
    const prepx_token* last = reader->cur_token != reader->cur_run->base ? reader->cur_token - 1 : nullptr;
    prepx_report_error_at_line(reader, prepx_level_error, last ? last->src_loc : reader->directive_loc, 0, message);
    prepx::check_line_end(reader, false, category_none);
    prepx::discard_rest_of_line(reader);
    return nullptr;
  }
  size_t n;
  // The name is copied out before the rest of the line is lexed, so it does not depend on the
  // token's storage afterwards.
  char* name = destringize(s, &n);
  prepx::check_line_end(reader, false, category_none);
  prepx::discard_rest_of_line(reader);
  return name;
}

void do_pragma_push_macro(prepx_reader* reader) {
  char* name = pragma_macro_name(reader, "invalid #pragma push_macro directive");
  if (!name) return;
  // Zero-filled, so definition is null until text is stored and free_pushed can release the record
  // in either state.
  auto* record = static_cast<pushed_macro*>(xcalloc(1, sizeof(pushed_macro)));
  record->next = static_cast<pushed_macro*>(reader->pushed_macros);
  reader->pushed_macros = record;
  // Ownership of the name passes to the record here.
  record->name = name;
  prepx_identifier* node = prepx::identifier_from_text(reader, reinterpret_cast<const unsigned char*>(name));
  const unsigned char* text = nullptr;
  if (node->node_type == node_macro && !(node->id_flags & id_builtin) && node->value.macro)
    text = prepx_macro_definition(reader, node);
  if (!text) {
    // A name with no saved text still gets a record. The matching pop then removes whatever
    // definition was made in between, which restores the undefined state.
    record->flags = pushed_is_undef;
    return;
  }
  size_t n = strlen(reinterpret_cast<const char*>(text));
  // Room for the text, a newline and a NUL. The newline is what prepx_pop_definition measures the
  // line against.
  record->definition = static_cast<char*>(xmalloc(n + 2));
  memcpy(record->definition, text, n);
  record->definition[n] = '\n';
  record->definition[n + 1] = 0;
  const prepx_macro* macro = node->value.macro;
  record->line = macro->line;
  record->flags = uint8_t((macro->system_header ? pushed_syshdr : 0) | (macro->used ? pushed_used : 0));
}

void free_pushed(pushed_macro* record) {
  free(record->name);
  free(record->definition);
  free(record);
}

void do_pragma_pop_macro(prepx_reader* reader) {
  trove::unique_malloc<char> name(pragma_macro_name(reader, "invalid #pragma pop_macro directive"));
  if (!name) return;
  // Walks the links rather than the records so that a match is unlinked the same way at the head
  // and in the middle. With pushes of A, B, A, popping A takes the newest A and leaves B and the
  // older A. When no record matches, nothing changes and nothing is reported.
  for (auto** link = reinterpret_cast<pushed_macro**>(&reader->pushed_macros); *link; link = &(*link)->next) {
    pushed_macro* record = *link;
    if (strcmp(record->name, name.get()) != 0) continue;
    *link = record->next;
    // Reads the record's name, text, line and flags, so it has to run before the record is freed.
    prepx_pop_definition(reader, record);
    free_pushed(record);
    break;
  }
}

void do_pragma_poison(prepx_reader* reader) {
  // Stays set for the whole loop, as the names being read may already be poisoned. Both ways out
  // of the loop are breaks, so the reset below is always reached.
  reader->state.poisoned_allowed = 1;
  for (;;) {
    const prepx_token* t = prepx::lex_token(reader);
    if (t->type == PX_EOF) break;
    if (t->type != PX_NAME) {
      prepx_report_error(reader, prepx_level_error, "invalid #pragma ORX poison directive");
      break;
    }
    prepx_identifier* node = t->val.ident.node;
    // A name that is already poisoned is passed over, so listing it twice gives no second warning.
    if (node->id_flags & id_poisoned) continue;
    if (node->node_type == node_macro)
      prepx_report_error(reader, prepx_level_warning, "poisoning existing macro \"%s\"", node->text);
    // A macro loses its definition when poisoned; the warning above is the notice of that.
    clear_macro_definition(node);
    node->id_flags |= id_poisoned | id_diagnostic;
  }
  reader->state.poisoned_allowed = 0;
}

void do_pragma_system_header(prepx_reader* reader) {
  if (is_main_file(reader)) {
    prepx_report_error(reader, prepx_level_warning, "#pragma system_header ignored outside include file");
    return;
  }
  // The line is checked and used up before the file is marked, so the new status is set after this
  // directive has been read.
  prepx::check_line_end(reader, false, category_none);
  prepx::discard_rest_of_line(reader);
  prepx_mark_system_header(reader, 1, 0);
}

void do_pragma_dependency(prepx_reader* reader) {
  int angle = 0;
  source_loc location;
  char* name = prepx::parse_header_name(reader, &angle, &location);
  if (!name) return;
  // Negative means the file was not found and positive means the current file is the older one;
  // zero gives no diagnostic.
  int ordering = prepx::compare_file_date(reader, name, angle != 0);
  if (ordering < 0) {
    prepx_report_error(reader, prepx_level_warning, "cannot find source file %s", name);
  } else if (ordering > 0) {
    prepx_report_error(reader, prepx_level_warning, "current file is older than %s", name);
    // Text after the file name is reported as a second warning. The token read to test for the
    // line's end is given back first, so that the report starts with it.
    if (prepx_next_token(reader)->type != PX_EOF) {
      prepx::backup_tokens(reader, 1);
      prepx::report_directive_text(reader, prepx_level_warning, category_none, false);
    }
  }
  free(name);
}

void pragma_diagnostic(prepx_reader* reader, bool error) {
  const prepx_token* t = prepx::lex_token(reader);
  // Starts out null so that the free at the end is harmless when the token is not a string and no
  // interpretation takes place.
  prepx_string text{0, nullptr};
  if (t->type == PX_STRING && prepx_interpret_string_untranslated(reader, &t->val.str, 1, &text) && text.length > 1) {
    // The user's text is passed as an argument to "%s", never as the format, so a percent sign in
    // it is printed as written.
    if (error)
      prepx_report_error(reader, prepx_level_error, "%s", text.text);
    else
      prepx_report_error(reader, prepx_level_warning, "%s", text.text);
  } else {
    prepx_report_error(reader, prepx_level_error, "invalid \"#pragma ORX %s\" directive", error ? "error" : "warning");
  }
  free(const_cast<unsigned char*>(text.text));
}

void do_pragma_warning(prepx_reader* reader) { pragma_diagnostic(reader, false); }
void do_pragma_error(prepx_reader* reader) { pragma_diagnostic(reader, true); }

unsigned count_pragmas(const pragma_entry* list) {
  unsigned n = 0;
  for (; list; list = list->next) n += 1 + (list->is_namespace ? count_pragmas(list->u.members) : 0);
  return n;
}

// Writes members before the name of their namespace and returns the next free slot. With just the
// built-ins the order is error, warning, dependency, system_header, poison, ORX, pop_macro,
// push_macro, once.
char** save_names(const pragma_entry* list, char** out) {
  for (; list; list = list->next) {
    if (list->is_namespace) out = save_names(list->u.members, out);
    size_t n = list->name->length;
    *out = static_cast<char*>(xmalloc(n + 1));
    memcpy(*out, list->name->text, n + 1);
    out++;
  }
  return out;
}

char** restore_names(prepx_reader* reader, pragma_entry* list, char** in) {
  for (; list; list = list->next) {
    if (list->is_namespace) in = restore_names(reader, list->u.members, in);
    list->name = prepx_intern(reader, *in, strlen(*in));
    free(*in);
    in++;
  }
  return in;
}

}  // namespace

void prepx::register_builtin_pragmas(prepx_reader* reader) {
  register_builtin(reader, nullptr, "once", do_pragma_once);
  register_builtin(reader, nullptr, "push_macro", do_pragma_push_macro);
  register_builtin(reader, nullptr, "pop_macro", do_pragma_pop_macro);
  // Creates the ORX namespace, without name expansion; the four registrations below find it and
  // add to it.
  register_builtin(reader, "ORX", "poison", do_pragma_poison);
  register_builtin(reader, "ORX", "system_header", do_pragma_system_header);
  register_builtin(reader, "ORX", "dependency", do_pragma_dependency);
  register_builtin(reader, "ORX", "warning", do_pragma_warning);
  register_builtin(reader, "ORX", "error", do_pragma_error);
}

void prepx_register_pragma(prepx_reader* reader, const char* space, const char* name, prepx_pragma_handler handler,
                           bool allows_expansion) {
  if (!handler) {
    prepx_report_error(reader, prepx_level_internal, "registering pragma with NULL handler");
    return;
  }
  if (pragma_entry* entry = register_pragma_entry(reader, space, name, false)) {
    entry->allows_expansion = allows_expansion;
    entry->u.handler = handler;
  }
}

void prepx_register_deferred_pragma(prepx_reader* reader, const char* space, const char* name, unsigned pragma_kind,
                                    bool allows_expansion, bool namespace_allows_expansion) {
  if (pragma_entry* entry = register_pragma_entry(reader, space, name, namespace_allows_expansion)) {
    entry->is_deferred = true;
    entry->allows_expansion = allows_expansion;
    entry->u.pragma_kind = pragma_kind;
  }
}

// Copies the names out as plain strings so that the entries can be tied to a new set of identifier
// nodes. The result must go to restore_pragma_names, which frees the strings and the array.
char** prepx::save_pragma_names(prepx_reader* reader) {
  pragma_entry* list = *top_list(reader);
  // The extra slot keeps the request above zero bytes for an empty registry; it is not written.
  auto** names = static_cast<char**>(xmalloc(sizeof(char*) * (count_pragmas(list) + 1)));
  save_names(list, names);
  return names;
}

void prepx::restore_pragma_names(prepx_reader* reader, char** names) {
  restore_names(reader, *top_list(reader), names);
  free(names);
}

void prepx::do_pragma(prepx_reader* reader) {
  prepx_lex_state& s = reader->state;
  s.expansion_blocked++;
  source_loc location = 0;
  const prepx_token* t = prepx_next_token_with_location(reader, &location);
  // Copied because reading the next token may move on or reuse the slot that t points to.
  prepx_token first = *t;
  unsigned count = 1;
  pragma_entry* entry = nullptr;
  prepx_token second{};
  if (t->type == PX_NAME) {
    entry = lookup_pragma(*top_list(reader), t->val.ident.node);
    if (entry && entry->is_namespace) {
      bool expands = entry->allows_expansion;
      if (expands) s.expansion_blocked--;
      t = prepx_next_token(reader);
      if (expands) s.expansion_blocked++;
      second = *t;
      count = 2;
      // An unknown member, or something other than a name after the namespace, leaves entry null
      // and goes to the def_pragma hook with count at 2.
      entry = t->type == PX_NAME ? lookup_pragma(entry->u.members, t->val.ident.node) : nullptr;
    }
  }
  bool keep_blocked = false;
  if (entry && entry->is_deferred) {
    prepx_token& r = reader->directive_result;
    r.src_loc = location;
    r.type = PX_PRAGMA;
    r.flags = first.flags;
    r.val.pragma = entry->u.pragma_kind;
    s.in_deferred_pragma = 1;
    s.deferred_pragma_expands = entry->allows_expansion;
    // The lexer lowers it again at the pragma's end of line.
    keep_blocked = !entry->allows_expansion;
  } else if (entry) {
    if (reader->callbacks.line_change) reader->callbacks.line_change(reader, &first, 0);
    if (entry->allows_expansion) s.expansion_blocked--;
    entry->u.handler(reader);
    if (entry->allows_expansion) s.expansion_blocked++;
  } else if (reader->callbacks.def_pragma) {
    if (count == 1 || !reader->context->prev) {
      prepx::backup_tokens(reader, count);
    } else {
      auto* pair = reinterpret_cast<prepx_token*>(prepx::record_alloc(reader, 2 * sizeof(prepx_token)));
      pair[0] = first;
      pair[1] = second;
      // The names were read with expansion settled above; the flag stops them from being expanded
      // when they are read a second time.
      pair[0].flags |= no_expand;
      pair[1].flags |= no_expand;
      push_token_context(reader, nullptr, pair, 2);
    }
    reader->callbacks.def_pragma(reader, reader->directive_loc);
  }
  if (!keep_blocked) s.expansion_blocked--;
}

// Drops the current definition of the name, then defines it again by lexing the saved text as the
// tail of a #define line. The record stays the caller's to free.
void prepx_pop_definition(prepx_reader* reader, pushed_macro* record) {
  prepx_identifier* node = prepx::identifier_from_text(reader, reinterpret_cast<const unsigned char*>(record->name));
  if (reader->callbacks.before_define) reader->callbacks.before_define(reader);
  if (node->node_type == node_macro) {
    if (reader->callbacks.undef) reader->callbacks.undef(reader, reader->directive_loc, node);
    if (reader->options.warn_unused_macros) report_unused_macro(reader, node);
  }
  if (node->node_type != node_void) clear_macro_definition(node);
  // Checked after the current macro has been cleared, since for a name that was undefined at push
  // time the clearing is the whole job.
  if (record->flags & pushed_is_undef) return;
  const char* def = record->definition;
  // For "MAX(a,b) 1" and its newline, name_length is 3 and line_length is 10, so rest is 7 and the
  // buffer gets "(a,b) 1". The opening parenthesis must stay directly at the start, as it marks a
  // function-like macro.
  size_t name_length = strcspn(def, "( \n");
  size_t line_length = strcspn(def, "\n");
  prepx_identifier* target = prepx_intern(reader, def, name_length);
  target->node_type = node_void;
  target->id_flags &= uint16_t(~(id_poisoned | id_builtin | id_disabled | id_used)) & 0x3FF;
  size_t rest = line_length - name_length;
  // Zeros after the newline stop the lexer's read-ahead.
  std::vector<unsigned char> text(rest + 16, 0);
  memcpy(text.data(), def + name_length, rest);
  text[rest] = '\n';
  prepx_buffer* buffer = prepx::push_buffer(reader, text.data(), rest, true);
  prepx::splice_line(reader);
  buffer->sysp = 1;
  uint8_t saved_in_directive = reader->state.in_directive;
  // define_macro is called directly, not through a #define line, so the directive state is set by
  // hand and put back afterwards.
  reader->state.in_directive = 1;
  bool defined = define_macro(reader, target);
  reader->state.in_directive = saved_in_directive;
  prepx::pop_buffer(reader);
  internal_assert(defined && target->node_type == node_macro);
  prepx_macro* macro = target->value.macro;
  // Set after define_macro, which builds a new macro record from the buffer; the saved values
  // overwrite what it recorded.
  macro->line = record->line;
  macro->system_header = (record->flags & pushed_syshdr) != 0;
  macro->used = (record->flags & pushed_used) != 0;
}

void prepx::free_pushed_macros(prepx_reader* reader) {
  auto* record = static_cast<pushed_macro*>(reader->pushed_macros);
  while (record) {
    // Fetched before the record is freed, since the link lives inside it.
    pushed_macro* next = record->next;
    free_pushed(record);
    record = next;
  }
  reader->pushed_macros = nullptr;
}

int prepx::do_pragma_operator(prepx_reader* reader, source_loc expansion_loc) {
  // The operator's own name and what it reads must outlive a new line:
  // another _Pragma read as the argument expands in turn and lexes on, and
  // reusing the line's token slots would overwrite the name the expander
  // still holds (backing up then walks off the first slot).
  reader->keep_tokens++;
  // The pointer s stays in use after keep_tokens is lowered. It is read for the last time by
  // destringize, before any further token is lexed.
  const prepx_token* s = pragma_string_argument(reader);
  reader->keep_tokens--;
  reader->directive_result.type = PX_PADDING;
  if (!s) {
    prepx_report_error(reader, prepx_level_error, "_Pragma takes a parenthesized string literal");
    return 0;
  }
  size_t length;
  trove::unique_malloc<char> body(destringize(s, &length));
  std::vector<unsigned char> text(length + 16, 0);
  memcpy(text.data(), body.get(), length);
  text[length] = '\n';

  // The string's tokens must not land on tokens still to be read: the
  // lookahead tokens after the current one are stepped over and the
  // storage position restored afterwards.
  macro_context* saved_context = reader->context;
  prepx_token* saved_cur_token = reader->cur_token;
  token_run* saved_cur_run = reader->cur_run;
  unsigned saved_lookaheads = reader->lookaheads;
  for (unsigned i = 0; i < saved_lookaheads; ++i) {
    // With two lookaheads and one slot left in the run, the first step reaches the limit, and the
    // second moves to the next run and stops one past its base.
    if (reader->cur_token == reader->cur_run->limit) {
      reader->cur_run = next_token_run(reader->cur_run);
      reader->cur_token = reader->cur_run->base;
    }
    reader->cur_token++;
  }
  reader->lookaheads = 0;
  reader->keep_tokens++;
  macro_context fresh{};
  reader->context = &fresh;

  prepx_buffer* enclosing = reader->buffer_top;
  prepx_buffer* buffer = prepx::push_buffer(reader, text.data(), length, true);
  if (enclosing) buffer->file = enclosing->file;
  void* saved_directive = reader->current_directive;
  prepx::begin_directive(reader);
  prepx::splice_line(reader);
  // do_pragma is called without the usual directive dispatch, so the current directive is set by
  // hand for the code that consults it.
  reader->current_directive = const_cast<directive_entry*>(prepx::directive_row(row_pragma));
  prepx::do_pragma(reader);
  prepx::finish_directive(reader, true);
  reader->current_directive = saved_directive;

  std::vector<prepx_token> tokens;
  if (reader->directive_result.type == PX_PRAGMA) {
    const prepx_token* t = &reader->directive_result;
    for (;;) {
      tokens.push_back(*t);
      tokens.back().src_loc = expansion_loc;
      tokens.back().flags |= no_expand;
      if (t->type == PX_PRAGMA_EOL || t->type == PX_EOF) break;
      t = prepx_next_token(reader);
    }
  } else {
    tokens.push_back(reader->directive_result);
    if (reader->callbacks.line_change) reader->callbacks.line_change(reader, reader->cur_token, 0);
  }

  // The file was borrowed from the enclosing buffer and is taken back first, so that popping this
  // buffer does not act on it.
  buffer->file = nullptr;
  prepx::pop_buffer(reader);
  while (reader->context != &fresh) prepx::pop_context(reader);
  fresh.next = nullptr;
  reader->context = saved_context;
  // Token position, run and lookahead count go back together; they describe one place in the token
  // storage and would be wrong singly.
  reader->cur_token = saved_cur_token;
  reader->cur_run = saved_cur_run;
  reader->lookaheads = saved_lookaheads;
  reader->keep_tokens--;

  unsigned count = unsigned(tokens.size());
  // The pushed context is read after this function has returned, when the vector is gone, so the
  // tokens move to storage that belongs to the reader.
  auto* kept = reinterpret_cast<prepx_token*>(prepx::record_alloc(reader, count * sizeof(prepx_token)));
  memcpy(kept, tokens.data(), count * sizeof(prepx_token));
  push_token_context(reader, nullptr, kept, count);
  reader->context->macro = nullptr;
  return 1;
}
