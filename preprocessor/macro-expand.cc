// The macro expander between the lexer and every consumer: a stack of
// contexts above the lexer, each holding the tokens still to come from one
// expansion, one pre-expanded argument or one inserted token.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

// The record behind the macro field of a kind 2 entry.
struct macro_context_locations {
  // Keeps the macro's identity, because the context's own macro field points to this record
  // instead of to the identifier.
  prepx_identifier* macro;
  // Start of the array, kept for freeing; cursor is the part that moves, in step with the
  // context's token pointer.
  source_loc* locations;
  source_loc* cursor;
};

namespace {

// The macro a context belongs to, whatever its kind; null when it belongs to none. Code that casts
// the macro field directly would read a kind 2 record as an identifier.
prepx_identifier* context_identifier(const macro_context* c) {
  if (c->kind == 2) return c->macro ? static_cast<macro_context_locations*>(c->macro)->macro : nullptr;
  return static_cast<prepx_identifier*>(c->macro);
}

bool tracking(const prepx_reader* reader) { return reader->options.track_macro_expansion != 0; }

// Makes the context above the current one the top, allocating it when needed. The caller fills in
// kind, macro, buffer, pool and both ends.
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
  c->pool = nullptr;
  c->first.tokens = copy;
  c->last.tokens = copy + 1;
}

// These tokens come from the reader's record storage and are not freed one by one, so pointers to
// them may outlive the context that delivers them.
prepx_token* temporary_token(prepx_reader* reader) {
  return reinterpret_cast<prepx_token*>(prepx::record_alloc(reader, sizeof(prepx_token)));
}

// Padding stands for spacing: a consumer looks at the flags of source to see whether a space
// belongs here. A null source carries no spacing of its own.
const prepx_token* padding_token(prepx_reader* reader, const prepx_token* source) {
  prepx_token* t = temporary_token(reader);
  t->type = PX_PADDING;
  t->val.source = source;
  t->flags = 0;
  t->src_loc = source ? source->src_loc : 0;
  return t;
}

// The expanded tokens of an argument: a growable array of token pointers
// from the checked allocator, with a parallel array of virtual locations
// when macro expansions are tracked.
struct pointer_list {
  const prepx_token** items = nullptr;
  source_loc* locations = nullptr;
  unsigned count = 0, capacity = 0;
  // Has to be set before the first push, because the location array is allocated together with the
  // token array.
  bool with_locations = false;
  void push(const prepx_token* t, source_loc location = 0) {
    if (count + 1 > capacity) {
      // Starts at 256 entries; the push that finds them full grows the array to 2 * 257 = 514.
      capacity = capacity ? 2 * (count + 1) : 256;
      items = static_cast<const prepx_token**>(xrealloc(items, sizeof(*items) * capacity));
      if (with_locations) locations = static_cast<source_loc*>(xrealloc(locations, sizeof(source_loc) * capacity));
    }
    if (with_locations) locations[count] = location;
    items[count++] = t;
  }
};

// One argument in up to three forms. The collected tokens are there from the start; the expanded
// and stringified forms are made on first need and then shared by every use of the parameter in
// the body.
struct macro_argument {
  const prepx_token** first;  // collected, ends with eof_token; null when omitted
  const prepx_token** expanded;
  const prepx_token* stringified;
  // The terminating eof_token is not included in count, so readers that need the terminator pass
  // count + 1.
  unsigned count, expanded_count;
  source_loc* locations;           // of the collected tokens, when tracking
  source_loc* expanded_locations;  // of the expanded tokens, when tracking
};

const prepx_token* next_expanded_token(prepx_reader* reader, source_loc* location);

// Pastes by spelling both tokens into one text and scanning it as a buffer of its own. If one
// token uses up all the text, *plhs becomes that token and the result is true. "x" and "1" give
// x1; for "+" and "x" the scan stops after "+", so the paste fails.
bool paste_two_tokens(prepx_reader* reader, source_loc location, const prepx_token** plhs, const prepx_token* rhs) {
  const prepx_token* lhs = *plhs;
  size_t room = prepx_token_spelling_bound(lhs) + prepx_token_spelling_bound(rhs) + 4;
  std::vector<unsigned char> owned_text(room + 16);
  unsigned char* text = owned_text.data();
  unsigned char* end = prepx_write_spelling(reader, lhs, text, true);
  // Without the space, "/" followed by "/" or "*" would open a comment. With it the scan stops
  // after the slash and the paste is invalid; "/=" needs no such guard.
  if (lhs->type == PX_DIV && rhs->type != PX_EQ) *end++ = ' ';
  unsigned char* lhs_end = end;
  if (rhs->type != PX_PADDING) end = prepx_write_spelling(reader, rhs, end, true);
  *end = '\n';
  memset(end + 1, 0, 8);

  // The scan must not run on past the pasted text: a paste that opens a
  // raw string (R ## "( ...) would otherwise read the lines after the
  // expansion into it. At the text's end the buffer goes and the token is
  // cut short, which makes the paste invalid.
  prepx_buffer* pushed = prepx::push_buffer(reader, text, size_t(end - text), true);
  pushed->flags |= return_at_eof;
  prepx::splice_line(reader);
  // The scratch slot makes room before any looked-ahead tokens; the scan
  // then fills that very slot.
  prepx::scratch_token(reader);
  reader->cur_token--;
  prepx_token* result = prepx::scan_token(reader);
  // The scan may have popped the buffer itself at the end of the text. Then its cur must not be
  // read and a second pop would remove the buffer below, so both steps depend on this.
  const bool popped = reader->buffer_top != pushed;
  bool whole = !popped && reader->buffer_top->cur == reader->buffer_top->rlimit;
  if (!popped) prepx::pop_buffer(reader);
  if (whole) {
    prepx_token* kept = temporary_token(reader);
    *kept = *result;
    // The pasted token's text lives in the lexer's pools, not in TEXT.
    *plhs = kept;
    return true;
  }
  source_loc new_loc = result->src_loc;
  // The current context is the one the right operand was read from, so this steps it back by that
  // operand, which later comes out as a separate token.
  prepx::backup_tokens(reader, 1);
  *lhs_end = 0;
  prepx_token* kept = temporary_token(reader);
  *kept = *lhs;
  kept->src_loc = new_loc;
  // With the flag left on, the unpasted token would start another paste when it is read again.
  kept->flags &= uint16_t(~paste_left);
  *plhs = kept;
  // Assembler source keeps the two tokens side by side without an error.
  if (reader->options.language != lang_asm) {
    unsigned char* rhs_text = prepx_token_text(reader, rhs);
    prepx_report_error_at_loc(reader, prepx_level_error, location,
                              "pasting \"%s\" and \"%s\" does not give a valid preprocessing token", text, rhs_text);
  }
  return false;
}

// Takes the next token from a context that the caller knows is not empty. In a kind 2 context the
// location cursor has to advance with the token pointer; other kinds fall back on the token's own
// src_loc.
const prepx_token* context_next(macro_context* c, source_loc* location) {
  const prepx_token* t = c->kind == 1 ? c->first.tokens++ : *c->first.pointers++;
  if (c->kind == 2 && c->macro)
    *location = *static_cast<macro_context_locations*>(c->macro)->cursor++;
  else
    *location = t->src_loc;
  return t;
}

// Carries out a run of pastes from left to right: for "a ## b ## c" the result of a and b becomes
// the left operand for c, because b carries paste_left too. The final token goes into a context of
// its own, so the main loop reads it again and can expand it as a macro name.
void paste_all_tokens(prepx_reader* reader, const prepx_token* lhs, source_loc lhs_loc) {
  macro_context* c = reader->context;
  internal_assert(c->macro);
  source_loc location = c->kind == 2 ? lhs_loc : reader->invocation_loc;
  const prepx_token* first = lhs;
  const prepx_token* rhs;
  do {
    // The flagged token can be the last one of its context; it then passes on without a paste.
    if (prepx::remaining_tokens_num_in_context(c) == 0) break;
    source_loc ignored;
    rhs = context_next(c, &ignored);
    if (rhs->type == PX_PADDING) {
      if (rhs->val.source == nullptr) continue;
      internal_unreachable();
    }
    if (!paste_two_tokens(reader, location, &lhs, rhs)) break;
  } while (rhs->flags & paste_left);
  if (c->kind == 2) {
    prepx_token* copy = temporary_token(reader);
    *copy = *lhs;
    prepx_pool_block* block;
    token_buffer one = tokens_buff_new(reader, 1, &block);
    auto* locations = static_cast<source_loc*>(xmalloc(sizeof(source_loc)));
    tokens_buff_add_token(&one, locations, copy, location, location, nullptr, 0);
    // The null macro makes the new context inherit the current macro, which therefore stays
    // disabled while the pasted token is read. The pool block makes pop_context free the location
    // array.
    push_extended_context(reader, nullptr, block, locations, one.base, 1);
  } else {
    push_owned_token(reader, *lhs);
  }
  (void)first;
}

// Builds the string literal for "#param" from the collected, unexpanded tokens. Spacing between
// two tokens shrinks to one space, and spacing before the first disappears. An omitted argument
// has no tokens and gives an empty literal.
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
      // Of several paddings in a row, the source that decides about the space is kept; the token
      // itself decides when no padding supplied one.
      if (!source || (!(source->flags & after_white) && t->val.source == nullptr)) source = t->val.source;
      continue;
    }
    bool escape = t->type == PX_STRING || t->type == PX_WSTRING || t->type == PX_STRING16 || t->type == PX_STRING32 ||
                  t->type == PX_UTF8STRING || t->type == PX_CHAR || t->type == PX_WCHAR || t->type == PX_CHAR16 ||
                  t->type == PX_CHAR32 || t->type == PX_UTF8CHAR || is_userdef_char_type(t->type) ||
                  is_userdef_string_type(t->type);
    // True once something follows the opening quote, so no space is written in front of the first
    // token.
    if (p - out > 1) {
      if (!source) source = t;
      if (source->flags & after_white) *p++ = ' ';
    }
    source = nullptr;
    // Quotes and backslashes inside literals are escaped so that the result spells the literal:
    // "a\n" becomes "\"a\\n\"".
    if (escape) {
      std::vector<unsigned char> spelled(prepx_token_spelling_bound(t) + 1);
      unsigned char* e = prepx_write_spelling(reader, t, spelled.data(), true);
      p = quote_string_bytes(p, spelled.data(), size_t(e - spelled.data()));
    } else {
      p = prepx_write_spelling(reader, t, p, true);
    }
    if (t->type == PX_OTHER && t->val.str.length == 1 && t->val.str.text[0] == '\\')
      backslashes++;
    else
      backslashes = 0;
  }
  // An odd run of lone backslashes at the end would escape the closing quote, so the last one is
  // dropped. Two of them form a complete escape and stay.
  if (backslashes & 1) {
    prepx_report_warning(reader, category_none, "invalid string literal, ignoring final '\\'");
    --p;
  }
  *p++ = '"';
  size_t length = size_t(p - out);
  unsigned char* text = prepx::text_alloc(reader, length + 1);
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

// Expands an argument fully by itself, once. Its tokens are pushed with their terminating
// eof_token, so a function-like name at the end of the argument finds that end instead of a
// parenthesis that follows the parameter in the body.
void expand_argument(prepx_reader* reader, macro_argument* arg) {
  if (!arg->first || arg->expanded) return;
  uint8_t saved_trad = reader->options.warn_traditional;
  reader->options.warn_traditional = 0;
  // No pool is passed, so popping this context leaves the tokens and the locations alone; both
  // still belong to the argument record.
  if (tracking(reader))
    push_extended_context(reader, nullptr, nullptr, arg->locations, arg->first, arg->count + 1);
  else
    push_pointer_context(reader, nullptr, nullptr, arg->first, arg->count + 1);
  pointer_list out;
  out.with_locations = tracking(reader);
  for (;;) {
    source_loc location;
    const prepx_token* t = next_expanded_token(reader, &location);
    if (t->type == PX_EOF) break;
    out.push(t, location);
  }
  prepx::pop_context(reader);
  reader->options.warn_traditional = saved_trad;
  // An empty result still needs a non-null array, because expanded being null means not yet
  // expanded. The pushed entry is then discounted.
  if (!out.items) out.push(&reader->eof_token), out.count = 0;
  arg->expanded = out.items;
  arg->expanded_locations = out.locations;
  arg->expanded_count = out.count;
}

// Accepts an exact match, or a variadic call that leaves out just the variable part: for f(a, ...)
// the call f(1) has 1 argument against 2 parameters and passes, with a pedantic report at most.
bool argument_count_fits(prepx_reader* reader, const prepx_macro* macro, const prepx_identifier* node, unsigned count) {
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
    prepx_report_error(reader, prepx_level_error, "macro \"%s\" requires %u arguments, but only %u given", node->text,
                       unsigned(macro->parameter_count), count);
  else
    prepx_report_error(reader, prepx_level_error, "macro \"%s\" passed %u arguments, but takes just %u", node->text,
                       count, unsigned(macro->parameter_count));
  return false;
}

// The arguments of one call: the records at the front of a pool block,
// the collected token pointers after them (in further blocks chained to it
// when an argument outgrows the room).
struct collected_call {
  macro_argument* args = nullptr;
  prepx_pool_block* block = nullptr;
  // Number of argument records, at least 1 for a collected call even when the macro has no
  // parameters.
  unsigned slots = 0;
};

// Frees the arrays of each record before the block goes back, because the records themselves lie
// in that block. Records not reached yet are zeroed, and free accepts their nulls.
void release_arguments(prepx_reader* reader, collected_call* call) {
  for (unsigned i = 0; i < call->slots; ++i) {
    free(call->args[i].expanded);
    free(call->args[i].locations);
    free(call->args[i].expanded_locations);
  }
  prepx::return_pool_blocks(reader, call->block);
  *call = collected_call();
}

}  // namespace

bool prepx::check_argument_count(prepx_reader* reader, const prepx_macro* macro, const prepx_identifier* node,
                                 unsigned count) {
  return argument_count_fits(reader, macro, node, count);
}

namespace {

// The tokens of #pragma lines met inside a macro's arguments, moved out so
// that they come out before the expansion: pool blocks of token pointers,
// oldest first, a new one twice the used size of the last when it is full.
struct pragma_chain {
  prepx_reader* reader;
  std::vector<prepx_pool_block*> blocks;
  explicit pragma_chain(prepx_reader* r) : reader(r) {}
  // Returns just the blocks still listed; enter_macro_expansion clears the list once contexts have
  // taken them over.
  ~pragma_chain() {
    for (prepx_pool_block* b : blocks) prepx::return_pool_blocks(reader, b);
  }
  void add(const prepx_token* token) {
    if (blocks.empty() || size_t(blocks.back()->limit - blocks.back()->front) < sizeof(token)) {
      size_t size = blocks.empty() ? 32 * sizeof(token) : 2 * size_t(blocks.back()->front - blocks.back()->base);
      blocks.push_back(prepx::take_pool_block(reader, size));
    }
    memcpy(blocks.back()->front, &token, sizeof(token));
    blocks.back()->front += sizeof(token);
  }
};

// Moves the pragma that starts at TOKEN, up to its end, into CHAIN; the
// token that ended it is returned (PRAGMA_EOL or EOF).
const prepx_token* collect_pragma(prepx_reader* reader, const prepx_token* token, pragma_chain* chain) {
  // The directive result is overwritten by the next directive.
  prepx_token* copy = temporary_token(reader);
  *copy = *token;
  chain->add(copy);
  do {
    token = prepx_next_token(reader);
    // The EOF is returned but not stored, so the argument collection above sees the call end
    // unfinished.
    if (token->type == PX_EOF) break;
    chain->add(token);
  } while (token->type != PX_PRAGMA_EOL);
  reader->state.collecting_args = 2;
  reader->state.expansion_blocked = 1;
  return token;
}

// Collects the arguments of a call into CALL; false when it is unusable.
// The "(" is already read.
bool collect_arguments(prepx_reader* reader, prepx_identifier* node, collected_call* call, pragma_chain* pragmas) {
  const prepx_macro* macro = node->value.macro;
  const bool track = tracking(reader);
  // Even "f()" collects one, empty, argument, so a macro without parameters still needs a record
  // to hold it.
  unsigned slots = macro->parameter_count ? macro->parameter_count : 1;
  size_t records = slots * sizeof(macro_argument);
  prepx_pool_block* block = prepx::take_pool_block(reader, records + slots * 50 * sizeof(prepx_token*));
  call->block = block;
  call->slots = slots;
  call->args = reinterpret_cast<macro_argument*>(block->base);
  // Zeroed records allow release_arguments to run after a failure at any point below.
  memset(call->args, 0, records);
  block->front = block->base + records;
  unsigned argc = 0;
  const prepx_token* token = nullptr;
  source_loc location = 0;
  for (;;) {
    // Surplus arguments reuse the last record: argc keeps counting for the error message, but the
    // tokens are not needed.
    macro_argument* slot = &call->args[argc < slots ? argc : slots - 1];
    argc++;
    auto* first = reinterpret_cast<const prepx_token**>(block->front);
    unsigned count = 0, location_room = track ? 50 : 0;
    free(slot->locations);
    slot->locations = track ? static_cast<source_loc*>(xmalloc(sizeof(source_loc) * location_room)) : nullptr;
    auto store = [&](const prepx_token* t, source_loc at) {
      // Asks for two places, one for this token and one for the eof_token that has to follow the
      // last token of the argument.
      if (reinterpret_cast<unsigned char*>(first + count + 2) > block->limit) {
        // The argument so far moves to a bigger block chained after this one.
        block = prepx::chain_pool_block(reader, block, 1000 * sizeof(prepx_token*));
        first = reinterpret_cast<const prepx_token**>(block->front);
      }
      if (track && count + 2 > location_room) {
        location_room += 1000;
        slot->locations = static_cast<source_loc*>(xrealloc(slot->locations, sizeof(source_loc) * location_room));
      }
      if (track) slot->locations[count] = at;
      first[count++] = t;
    };
    unsigned depth = 0;
    for (;;) {
      token = next_expanded_token(reader, &location);
      if (token->type == PX_PADDING) {
        // Padding before an argument's first token is dropped. Padding further in stays, since
        // stringifying needs it for the spaces.
        if (count == 0) continue;
      } else if (token->type == PX_OPEN_PAREN) {
        depth++;
      } else if (token->type == PX_CLOSE_PAREN) {
        // At depth 0 this parenthesis closes the call; deeper ones belong to the argument and are
        // stored.
        if (depth-- == 0) break;
      } else if (token->type == PX_COMMA) {
        // Commas inside parentheses do not separate, nor do those in the variable part: with f(a,
        // ...) the call f(1, 2, 3) gives "1" and "2, 3", because argc is already 2 at the second
        // comma.
        if (depth == 0 && !(macro->variadic && argc == macro->parameter_count)) break;
      } else if (token->type == PX_EOF || (token->type == PX_HASH && (token->flags & line_start))) {
        break;
      } else if (token->type == PX_PRAGMA) {
        token = collect_pragma(reader, token, pragmas);
        if (token->type == PX_EOF) break;
        continue;
      }
      store(token, location);
    }
    while (count && first[count - 1]->type == PX_PADDING) count--;
    store(&reader->eof_token, location);
    // The terminator stays in the array but is not counted.
    count--;
    slot->first = first;
    slot->count = count;
    // Arguments past the parameters are collected over the last record.
    if (argc <= slots) block->front = reinterpret_cast<unsigned char*>(first + count + 1);
    if (token->type != PX_COMMA) break;
  }
  if (token->type == PX_EOF || token->type == PX_HASH) {
    // The token that ended the call is put back so that the enclosing argument or directive meets
    // the same end itself.
    if (reader->context->prev || reader->state.in_directive) prepx::backup_tokens(reader, 1);
    prepx_report_error(reader, prepx_level_error, "unterminated argument list invoking macro \"%s\"", node->text);
    release_arguments(reader, call);
    return false;
  }
  // For a macro without parameters "f()" means no argument; for one with a single parameter it
  // means one empty argument.
  if (argc == 1 && macro->parameter_count == 0 && call->args[0].count == 0) argc = 0;
  if (!argument_count_fits(reader, macro, node, argc)) {
    release_arguments(reader, call);
    return false;
  }
  if (macro->variadic &&
      (argc < macro->parameter_count || (argc == 1 && call->args[0].count == 0 && !reader->options.strict_std))) {
    macro_argument* last = &call->args[macro->parameter_count - 1];
    free(last->locations);
    // A null first marks the variable argument as omitted, which is different from empty:
    // replace_args then removes a comma pasted before it.
    last->first = nullptr;
    last->locations = nullptr;
    last->count = 0;
  }
  return true;
}

// Reads the "(" of a call; false (with the token put back) when none.
bool open_paren_follows(prepx_reader* reader) {
  const prepx_token* padding = nullptr;
  const prepx_token* token;
  for (;;) {
    token = prepx_next_token(reader);
    if (token->type != PX_PADDING) break;
    // Remembers which skipped padding holds the spacing, for use when no parenthesis follows.
    if (!padding || (!(padding->flags & after_white) && token->val.source == nullptr)) padding = token;
  }
  if (token->type == PX_OPEN_PAREN) return true;
  // A real end of input is not put back, but the eof_token that closes an argument is, because
  // expand_argument still has to see it.
  if (token->type != PX_EOF || token == &reader->eof_token) {
    prepx::backup_tokens(reader, 1);
    // Pushed after the token was put back, so the spacing comes out ahead of it.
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
      // A positive setting asks for the warning outright, a negative one reports under pedantic
      // rules, and zero was filtered out by the test above.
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

// MACRO is the definition the call was collected for: a directive among the
// arguments may have undefined or redefined NODE since.
void replace_args(prepx_reader* reader, prepx_identifier* node, const prepx_macro* macro, macro_argument* args,
                  source_loc expansion) {
  // Works in two passes. The first prepares the form of each argument that the body needs and adds
  // up an upper bound for the output; the second writes the tokens and pushes them as a context.
  unsigned real = macro_real_token_count(macro);
  const prepx_token* body = macro->expansion.tokens;
  unsigned total = real, definition_count = real;
  for (unsigned i = 0; i < real; ++i) {
    const prepx_token* t = &body[i];
    if (t->type != PX_MACRO_ARG) continue;
    // Room for the padding before the argument and the avoid_paste token after it. With "x + x"
    // and x being "1 2", the bound is 3 + 2 * (2 + 1) = 9, and outside directives 8 tokens are
    // written, as the first x gets no padding before it.
    total += 2;
    definition_count += 2;
    macro_argument* a = &args[t->val.macro_arg.arg_no - 1];
    if (t->flags & stringify_arg) {
      if (!a->stringified) stringify_argument(reader, a);
    } else if ((t->flags & paste_left) || (i && (body[i - 1].flags & paste_left))) {
      // The parameter was already counted as one body token, hence the minus 1. For an empty
      // argument the unsigned sum wraps and still comes out as one less.
      total += a->count - 1;
    } else {
      // Only a parameter used without "#" or "##" is expanded first; the operands of those
      // operators keep their collected spelling.
      expand_argument(reader, a);
      total += a->expanded_count - 1;
    }
  }
  bool track = tracking(reader);
  prepx_pool_block* block;
  token_buffer out = tokens_buff_new(reader, total, &block);
  source_loc* locations = nullptr;
  const macro_expansion_map* map = nullptr;
  if (track) {
    locations = static_cast<source_loc*>(xmalloc(sizeof(source_loc) * (total ? total : 1)));
    // At level 1 the map is indexed by the position in the definition, at level 2 by the position
    // in the output, so its size follows the same choice.
    map = linemap_add_macro_map(reader->line_maps, node, expansion,
                                reader->options.track_macro_expansion == 1 ? definition_count : total);
  }
  bool by_expansion = reader->options.track_macro_expansion == 2;
  // Most directives have no use for spacing, so the padding is left out unless the directive asks
  // to keep it.
  bool in_quiet_directive = reader->state.in_directive && !reader->state.directive_keeps_padding;
  unsigned index = 0;
  for (unsigned i = 0; i < real; ++i) {
    const prepx_token* t = &body[i];
    unsigned at = by_expansion ? index : i;
    if (t->type != PX_MACRO_ARG) {
      tokens_buff_add_token(&out, locations, t, t->src_loc, t->src_loc, map, at);
      index++;
      continue;
    }
    macro_argument* a = &args[t->val.macro_arg.arg_no - 1];
    const prepx_token** from;
    const source_loc* from_locations;
    unsigned count;
    bool after_paste = i && (body[i - 1].flags & paste_left);
    if (t->flags & stringify_arg) {
      from = &a->stringified;
      from_locations = nullptr;
      count = 1;
    } else if ((t->flags & paste_left) || after_paste) {
      from = a->first;
      from_locations = a->locations;
      count = a->count;
    } else {
      from = a->expanded;
      from_locations = a->expanded_locations;
      count = a->expanded_count;
    }
    const prepx_token** change_at = nullptr;  // a token whose paste flag follows T's
    // Settles what the "##" before this parameter does to the token already written. A comma
    // before the variable argument is special: it disappears when the argument was omitted, and
    // otherwise stays but loses its paste flag, so the two are not pasted.
    if (after_paste && out.cur != out.base) {
      const prepx_token** last = out.cur - 1;
      if ((*last)->type == PX_COMMA && macro->variadic && t->val.macro_arg.arg_no == macro->parameter_count) {
        if (!a->first)
          out.cur--;
        else
          change_at = last;
      }
      // An empty argument drops out of the paste, and the token before it takes over this
      // parameter's flag. In "a ## x ## b" a then pastes with b; in "a ## x b" it must not.
      if (count == 0 && out.cur != out.base) change_at = out.cur - 1;
    }
    if (!in_quiet_directive && i != 0 && !after_paste)
      tokens_buff_add_token(&out, locations, padding_token(reader, t), t->src_loc, t->src_loc, map, at);
    for (unsigned j = 0; j < count; ++j) {
      source_loc virtual_loc = from_locations ? from_locations[j] : from[j]->src_loc;
      // The stringified token has src_loc 0, so the place of the parameter in the body stands in
      // for it.
      if (!from_locations && (t->flags & stringify_arg)) virtual_loc = t->src_loc;
      tokens_buff_add_token(&out, locations, from[j], virtual_loc, t->src_loc, map, by_expansion ? at + j : i);
    }
    // For "x ## y" it is the last token of x that pastes with the first token of y.
    if ((t->flags & paste_left) && count) change_at = out.cur - 1;
    if (count == 0 && !(t->flags & stringify_arg)) warn_empty_argument(reader, macro, node, t->val.macro_arg.arg_no);
    // Keeps the end of the argument from running together with the next body token when the output
    // is printed.
    if (!reader->state.in_directive && !(t->flags & paste_left))
      tokens_buff_add_token(&out, locations, &reader->avoid_paste_token, t->src_loc, t->src_loc, nullptr, 0);
    if (change_at) {
      // The token may belong to the definition or to another use of the argument, so the flag
      // changes on a copy and the array entry is redirected to it.
      prepx_token* copy = temporary_token(reader);
      *copy = **change_at;
      if (t->flags & paste_left)
        copy->flags |= paste_left;
      else
        copy->flags &= uint16_t(~paste_left);
      *change_at = copy;
    }
    index += count;
  }
  unsigned produced = unsigned(out.cur - out.base);
  if (track)
    push_extended_context(reader, node, block, locations, out.base, produced);
  else
    push_pointer_context(reader, node, block, out.base, produced);
  num_macro_tokens_counter += produced;
}

int enter_macro_expansion(prepx_reader* reader, prepx_identifier* node, const prepx_token* name, source_loc location) {
  reader->guard_valid = false;
  reader->state.angle_header_names = 0;
  reader->about_to_expand = true;
  if (node->id_flags & id_builtin) {
    if (!(node->id_flags & id_used)) {
      // The first use is announced once: id_used is set before the callbacks run, and clearing a
      // definition removes it.
      node->id_flags |= id_used;
      bool host_own = reader->callbacks.user_builtin_macro && reader->callbacks.user_builtin_macro(reader, node);
      if (!host_own && reader->callbacks.used_define)
        reader->callbacks.used_define(reader, reader->directive_loc, node);
    }
    reader->about_to_expand = false;
    source_loc end = reader->invocation_loc;
    prepx_identifier* top = reader->top_macro;
    if (top && !(top->id_flags & id_builtin) && top->node_type == node_macro && top->value.macro &&
        top->value.macro->function_like && reader->cur_token) {
      // Inside the arguments of a call the closing parenthesis, the last
      // token lexed, marks where the call ends.
      const prepx_token* before = reader->cur_token == reader->cur_run->base && reader->cur_run->prev
                                      ? reader->cur_run->prev->limit - 1
                                      : reader->cur_token - 1;
      location = end = before->src_loc;
    }
    return expand_builtin_macro(reader, node, location, end);
  }
  // The record is fetched before the arguments are read, because a directive among them can change
  // node->value.
  prepx_macro* macro = node->value.macro;
  pragma_chain pragmas(reader);
  if (macro->function_like) {
    // Arguments are collected unexpanded, and keep_tokens holds on to the lexed tokens because the
    // argument arrays store pointers to them.
    reader->state.expansion_blocked++;
    reader->keep_tokens++;
    reader->state.collecting_args = 1;
    collected_call call;
    bool have_args = false;
    if (open_paren_follows(reader)) {
      reader->state.collecting_args = 2;
      have_args = collect_arguments(reader, node, &call, &pragmas);
    }
    reader->state.expansion_blocked--;
    reader->keep_tokens--;
    reader->state.collecting_args = 0;
    // Either no "(" followed or the arguments were unusable; the name then passes through as an
    // ordinary identifier.
    if (!have_args) {
      if (reader->options.warn_traditional && !macro->system_header)
        prepx_report_warning(reader, category_traditional,
                             "function-like macro \"%s\" must be used with arguments in traditional C", node->text);
      reader->about_to_expand = false;
      return 0;
    }
    if (macro->parameter_count) replace_args(reader, node, macro, call.args, location);
    // Safe to release here because the pushed context holds token pointers of its own and no
    // longer needs the argument arrays.
    release_arguments(reader, &call);
  }
  // Disabled only now, after the arguments were expanded: in f(f(1)) the inner f is expanded while
  // f is still enabled, whereas an f in the body read from here on is not. pop_context removes the
  // flag.
  node->id_flags |= id_disabled;
  if (!(node->id_flags & id_used)) {
    node->id_flags |= id_used;
    if (reader->callbacks.used_define) reader->callbacks.used_define(reader, reader->directive_loc, node);
  }
  if (reader->callbacks.used) reader->callbacks.used(reader, location, node);
  macro->used = 1;
  // With parameters, replace_args has already pushed the expansion. Without any, the body needs no
  // substitution, and when locations are not tracked its tokens are read straight from the
  // definition.
  if (macro->parameter_count == 0) {
    unsigned n = macro_real_token_count(macro);
    if (tracking(reader)) {
      prepx_pool_block* block;
      token_buffer out = tokens_buff_new(reader, n, &block);
      auto* locations = static_cast<source_loc*>(xmalloc(sizeof(source_loc) * (n ? n : 1)));
      const macro_expansion_map* map = linemap_add_macro_map(reader->line_maps, node, location, n);
      for (unsigned i = 0; i < n; ++i) {
        const prepx_token* t = &macro->expansion.tokens[i];
        tokens_buff_add_token(&out, locations, t, t->src_loc, t->src_loc, map, i);
      }
      push_extended_context(reader, node, block, locations, out.base, n);
    } else {
      push_token_context(reader, node, macro->expansion.tokens, n);
    }
    num_macro_tokens_counter += n;
  }
  if (!pragmas.blocks.empty()) {
    if (!reader->state.in_directive) push_owned_token(reader, *padding_token(reader, name));
    // Pushed last to first, so that the first pragma comes out first.
    for (size_t k = pragmas.blocks.size(); k-- > 0;) {
      prepx_pool_block* b = pragmas.blocks[k];
      unsigned count = unsigned(size_t(b->front - b->base) / sizeof(prepx_token*));
      // The context takes over the block and returns it to the pool when popped.
      push_pointer_context(reader, nullptr, b, reinterpret_cast<const prepx_token**>(b->base), count);
      if (!tracking(reader)) num_macro_tokens_counter += count;
    }
    // The contexts own the blocks now; left in the list, they would be returned a second time by
    // the destructor.
    pragmas.blocks.clear();
    reader->about_to_expand = false;
    return 2;
  }
  reader->about_to_expand = false;
  return 1;
}

// The loop behind every token request. It reads from the top context, or from the lexer when only
// the base is left, carries out pastes and enters macros until a token can be handed out. Outside
// directives it also hands out padding where a context ends or an expansion begins; inside them it
// goes straight on.
const prepx_token* next_expanded_token(prepx_reader* reader, source_loc* location_out) {
  bool saved_about = reader->about_to_expand;
  const prepx_token* result;
  source_loc location = 0;
  for (;;) {
    macro_context* c = reader->context;
    if (!c->prev) {
      result = prepx::lex_token(reader);
      location = result->src_loc;
    } else if (c->kind > 2) {
      internal_unreachable();
    } else if (prepx::remaining_tokens_num_in_context(c) == 0) {
      // One context is popped per pass. The avoid_paste token then separates the expansion's last
      // token from whatever follows it.
      if (c->macro) num_expanded_macros_counter++;
      prepx::pop_context(reader);
      if (reader->state.in_directive) continue;
      result = &reader->avoid_paste_token;
      location = 0;
      break;
    } else {
      result = context_next(c, &location);
      // Stepping back keeps the end of the context in place, so the next request meets the same
      // EOF again.
      if (result->type == PX_EOF && reader->hold_context_eof) prepx::backup_tokens(reader, 1);
      if (result->flags & paste_left) {
        // The pasted result waits in a context of its own; what goes out first is padding with the
        // spacing of the left operand.
        paste_all_tokens(reader, result, location);
        if (reader->state.in_directive) continue;
        result = padding_token(reader, result);
        location = 0;
        break;
      }
    }
    if (reader->state.in_directive && result->type == PX_COMMENT) continue;
    if (result->type != PX_NAME || (result->flags & no_expand)) break;
    prepx_identifier* node = result->val.ident.node;
    if (node->node_type != node_macro) break;
    // A name met inside its own expansion is marked for good, on a copy: with "#define x x + 1"
    // the inner x stays unexpanded even when it is read again after the macro is enabled. This
    // comes before the blocked test, so names collected into arguments get the mark too.
    if (node->id_flags & id_disabled) {
      prepx_token* copy = temporary_token(reader);
      *copy = *result;
      copy->flags |= no_expand;
      result = copy;
      break;
    }
    // Only an expansion that starts outside any other sets the invocation point; nested ones
    // report under it.
    if (!reader->about_to_expand && !reader->context->macro) {
      reader->invocation_loc = result->src_loc;
      reader->top_macro = node;
    }
    // While arguments are collected or input is skipped, the name goes out as it is.
    if (reader->state.expansion_blocked) break;
    if (node->id_flags & id_conditional) {
      // The host decides from the context whether a conditional name is a macro here. It may
      // choose another identifier to expand, or null to leave the token alone.
      if (!reader->callbacks.macro_to_expand) break;
      prepx_token* noted = temporary_token(reader);
      *noted = *prepx_look_ahead(reader, 0);
      bool spaced = noted->type == PX_PADDING || (noted->flags & after_white);
      prepx_identifier* chosen = reader->callbacks.macro_to_expand(reader, result);
      if (!chosen) {
        // The host may have changed the token that follows; the space that
        // stood before it is kept by a padding that remembers it.
        const prepx_token* now = prepx_look_ahead(reader, 0);
        if (spaced && now->type != PX_PADDING && !(now->flags & after_white))
          push_owned_token(reader, *padding_token(reader, noted));
        break;
      }
      node = chosen;
    }
    int entered = enter_macro_expansion(reader, node, result, location);
    // The name itself is still in result and goes out unexpanded.
    if (entered == 0) break;
    if (reader->state.in_directive || entered == 2) continue;
    // The padding goes out in place of the name and passes its spacing on to the first token of
    // the expansion.
    result = padding_token(reader, result);
    location = 0;
    break;
  }
  reader->about_to_expand = saved_about;
  if (location_out) {
    *location_out = location ? location : result->src_loc;
    // Without tracking, each token read from a macro is placed at the outermost invocation.
    if (reader->options.track_macro_expansion == 0 && reader->context->macro) *location_out = reader->invocation_loc;
    if (reader->options.traditional && reader->state.in_directive) *location_out = reader->directive_loc;
  }
  return result;
}

}  // namespace

const prepx_token* prepx_next_token(prepx_reader* reader) { return next_expanded_token(reader, nullptr); }

const prepx_token* prepx_next_token_with_location(prepx_reader* reader, source_loc* location) {
  return next_expanded_token(reader, location);
}

// Removes the top context and releases what it owns. The base context, the one without prev,
// stands for the lexer and must not be popped.
void prepx::pop_context(prepx_reader* reader) {
  macro_context* c = reader->context;
  internal_assert(c->prev);
  prepx_identifier* node = context_identifier(c);
  if (c->kind == 2 && c->macro) {
    auto* record = static_cast<macro_context_locations*>(c->macro);
    // Locations belong to the context only when a pool came with them; those of an argument being
    // expanded are freed by release_arguments.
    if (c->pool) free(record->locations);
    free(record);
  }
  // Consecutive entries can belong to one expansion: the macro stays
  // disabled until the last of them goes.
  if (node && node != context_identifier(c->prev)) node->id_flags &= uint16_t(~id_disabled);
  prepx::return_pool_blocks(reader, c->pool);
  free(c->buffer);
  reader->context = c->prev;
  c->prev->next = nullptr;
  free(c);
}

// Makes the last tokens come out again. At the base any count may be undone, across token runs; in
// a macro context just one, and it must have been read from that same context.
void prepx::backup_tokens(prepx_reader* reader, unsigned count) {
  macro_context* c = reader->context;
  if (!c->prev) {
    // Counts the tokens that the lexer has to deliver again before it reads new text.
    reader->lookaheads += count;
    while (count--) {
      if (reader->cur_token == reader->cur_run->base && reader->cur_run->prev) {
        reader->cur_run = reader->cur_run->prev;
        // The limit is one past the last token of the earlier run, and the decrement below steps
        // onto that token.
        reader->cur_token = reader->cur_run->limit;
      }
      reader->cur_token--;
    }
    return;
  }
  internal_assert(count == 1);
  if (c->kind == 1)
    c->first.tokens--;
  else if (c->kind == 0)
    c->first.pointers--;
  else if (c->kind == 2 && c->macro) {
    c->first.pointers--;
    static_cast<macro_context_locations*>(c->macro)->cursor--;
  } else
    internal_unreachable();
}

void push_token_context(prepx_reader* reader, prepx_identifier* macro, const prepx_token* tokens, unsigned count) {
  // A context without a macro of its own counts as part of the current one, so popping it does not
  // enable that macro too early.
  if (!macro) macro = context_identifier(reader->context);
  macro_context* c = next_context(reader);
  c->kind = 1;
  c->macro = macro;
  c->buffer = nullptr;
  c->pool = nullptr;
  c->first.tokens = tokens;
  c->last.tokens = tokens + count;
}

// Takes over pool, which may be null when the caller keeps the tokens. Unlike its two neighbours
// it leaves a null macro as it is.
void push_pointer_context(prepx_reader* reader, prepx_identifier* macro, prepx_pool_block* pool,
                          const prepx_token** first, unsigned count) {
  macro_context* c = next_context(reader);
  c->kind = 0;
  c->macro = macro;
  c->buffer = nullptr;
  c->pool = pool;
  c->first.pointers = first;
  c->last.pointers = first + count;
}

// The form used when locations are tracked: locations runs parallel to the token pointers and
// needs an entry for each of the count tokens.
void push_extended_context(prepx_reader* reader, prepx_identifier* macro, prepx_pool_block* pool, source_loc* locations,
                           const prepx_token** first, unsigned count) {
  if (!macro) macro = context_identifier(reader->context);
  auto* record = static_cast<macro_context_locations*>(xmalloc(sizeof(macro_context_locations)));
  record->macro = macro;
  record->locations = record->cursor = locations;
  macro_context* c = next_context(reader);
  c->kind = 2;
  c->macro = record;
  c->buffer = nullptr;
  c->pool = pool;
  c->first.pointers = first;
  c->last.pointers = first + count;
}

void push_text_context(prepx_reader* reader, prepx_identifier* macro, const unsigned char* text, size_t length) {
  macro_context* c = next_context(reader);
  c->kind = 1;
  c->macro = macro;
  c->buffer = nullptr;
  c->pool = nullptr;
  // Traditional text rides in the token fields as bytes.
  c->first.text = text;
  c->last.text = text + length;
  // This function disables the macro itself, whereas the token contexts rely on
  // enter_macro_expansion for that.
  if (macro) macro->id_flags |= id_disabled;
}

// The limit is set at count entries even if the block is larger, so the assertion in
// tokens_buff_add_token catches a caller that counted too few.
token_buffer tokens_buff_new(prepx_reader* reader, unsigned count, prepx_pool_block** block) {
  *block = prepx::take_pool_block(reader, size_t(count) * sizeof(prepx_token*));
  auto* base = reinterpret_cast<const prepx_token**>((*block)->base);
  return token_buffer{base, base, base + count};
}

// Appends a token and, when locations is given, fills the entry with the same index. With a map
// the stored location is the virtual one that the map assigns; without, virtual_loc is stored
// unchanged.
const prepx_token** tokens_buff_add_token(token_buffer* buffer, source_loc* locations, const prepx_token* token,
                                          source_loc virtual_loc, source_loc parameter_loc,
                                          const macro_expansion_map* map, unsigned index) {
  internal_assert(buffer->cur < buffer->limit);
  if (locations)
    locations[buffer->cur - buffer->base] =
        map ? linemap_record_macro_token(map, index, virtual_loc, parameter_loc) : virtual_loc;
  *buffer->cur++ = token;
  return buffer->cur;
}

// Looks at the innermost context alone and is false at the base level or for a context without a
// macro.
bool prepx_in_system_macro(prepx_reader* reader) {
  auto* node = context_identifier(reader->context);
  return node && node->node_type == node_macro && node->value.macro && node->value.macro->system_header;
}

// Writes up to twice length bytes, for which the caller provides room, adds no terminator and
// returns the end. The three bytes a"b become the four bytes a\"b.
unsigned char* quote_string_bytes(unsigned char* dest, const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' || text[i] == '"') *dest++ = '\\';
    *dest++ = text[i];
  }
  return dest;
}

void prepx_skip_to_end(prepx_reader* reader) {
  // Makes the skipping end with this buffer instead of running on into the one below it.
  if (reader->buffer_top) reader->buffer_top->flags |= return_at_eof;
  reader->state.discarding_output++;
  // Skipped names need no expansion. Both counters are raised and lowered, not set, so an
  // enclosing use of them is preserved.
  reader->state.expansion_blocked++;
  if (reader->options.traditional) {
    while (read_logical_line(reader)) {
    }
  } else {
    while (next_expanded_token(reader, nullptr)->type != PX_EOF) {
    }
  }
  reader->state.discarding_output--;
  reader->state.expansion_blocked--;
}
