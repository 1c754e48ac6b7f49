// The token stream above the scanner (lookahead, scratch tokens, peeking),
// the spelling and printing of tokens, paste avoidance, the memory pools
// for token text and records, and the vector scan of the line splicer.
#include <cstdlib>
#include <cstring>

#if defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "preprocessor/reader-internal.h"
#include "utility/align.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

using uchar = unsigned char;

// Hands tokens to the rest of the library and turns them back into text. prepx::lex_token either
// replays tokens that were given back or calls prepx::scan_token, runs directives at line starts
// and drops tokens of skipped groups; prepx_look_ahead reads through it and then gives back what
// it read. Spelling and spacing rest on one table indexed by token type. Text and records are cut
// from blocks in two pools of the reader, and blocks handed back wait in free_pools, which is
// searched before new memory is taken.
struct type_row {
  prepx_token_category category;
  const char* spelling;
};

// A row is found by the type number alone, so the rows must stay in the order of the PX_
// numbering; a row added or dropped in the middle shifts the text and category of the types after
// it. For names and literals the string here is just a label, since their real text is in the
// token's val.
const type_row type_table[PX_TYPE_COUNT] = {
    {category_operator, "="},
    {category_operator, "!"},
    {category_operator, ">"},
    {category_operator, "<"},
    {category_operator, "+"},
    {category_operator, "-"},
    {category_operator, "*"},
    {category_operator, "/"},
    {category_operator, "%"},
    {category_operator, "&"},
    {category_operator, "|"},
    {category_operator, "^"},
    {category_operator, ">>"},
    {category_operator, "<<"},
    {category_operator, "~"},
    {category_operator, "&&"},
    {category_operator, "||"},
    {category_operator, "?"},
    {category_operator, ":"},
    {category_operator, ","},
    {category_operator, "("},
    {category_operator, ")"},
    {category_nothing, "EOF"},
    {category_operator, "=="},
    {category_operator, "!="},
    {category_operator, ">="},
    {category_operator, "<="},
    {category_operator, "+="},
    {category_operator, "-="},
    {category_operator, "*="},
    {category_operator, "/="},
    {category_operator, "%="},
    {category_operator, "&="},
    {category_operator, "|="},
    {category_operator, "^="},
    {category_operator, ">>="},
    {category_operator, "<<="},
    {category_operator, "#"},
    {category_operator, "##"},
    {category_operator, "["},
    {category_operator, "]"},
    {category_operator, "{"},
    {category_operator, "}"},
    {category_operator, ";"},
    {category_operator, "..."},
    {category_operator, "++"},
    {category_operator, "--"},
    {category_operator, "->"},
    {category_operator, "."},
    {category_operator, "::"},
    {category_operator, "->*"},
    {category_operator, ".*"},
    {category_operator, "@"},
    {category_identifier, "NAME"},
    {category_identifier, "AT_NAME"},
    {category_literal, "NUMBER"},
    {category_literal, "CHAR"},
    {category_literal, "WCHAR"},
    {category_literal, "CHAR16"},
    {category_literal, "CHAR32"},
    {category_literal, "UTF8CHAR"},
    {category_literal, "OTHER"},
    {category_literal, "STRING"},
    {category_literal, "WSTRING"},
    {category_literal, "STRING16"},
    {category_literal, "STRING32"},
    {category_literal, "UTF8STRING"},
    {category_literal, "OBJC_STRING"},
    {category_literal, "HEADER_NAME"},
    {category_literal, "CHAR_USERDEF"},
    {category_literal, "WCHAR_USERDEF"},
    {category_literal, "CHAR16_USERDEF"},
    {category_literal, "CHAR32_USERDEF"},
    {category_literal, "UTF8CHAR_USERDEF"},
    {category_literal, "STRING_USERDEF"},
    {category_literal, "WSTRING_USERDEF"},
    {category_literal, "STRING16_USERDEF"},
    {category_literal, "STRING32_USERDEF"},
    {category_literal, "UTF8STRING_USERDEF"},
    {category_literal, "COMMENT"},
    {category_nothing, "MACRO_ARG"},
    {category_nothing, "PRAGMA"},
    {category_nothing, "PRAGMA_EOL"},
    {category_nothing, "PADDING"},
};

// Gives nullptr for types with no digraph form. prepx_token_type_name tests for that, but the
// writing and spacing code uses the result directly, so the digraph flag may be set only on these
// six types.
const char* digraph_spelling(int type) {
  switch (type) {
    case PX_HASH:
      return "%:";
    case PX_PASTE:
      return "%:%:";
    case PX_OPEN_SQUARE:
      return "<:";
    case PX_CLOSE_SQUARE:
      return ":>";
    case PX_OPEN_BRACE:
      return "<%";
    case PX_CLOSE_BRACE:
      return "%>";
    default:
      return nullptr;
  }
}

// ASCII only: bytes from 0x80 up and '$' give false, and the caller adds '$' itself when the
// option allows it.
inline bool is_idchar(uchar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
}

}  // namespace

prepx_token_category prepx_token_category_of(int type) {
  return type >= 0 && type < PX_TYPE_COUNT ? type_table[type].category : category_nothing;
}

const char* prepx_type_spelling(int type) { return type >= 0 && type < PX_TYPE_COUNT ? type_table[type].spelling : ""; }

// The flags are tried before the table, so a '[' written as "<:" is named "<:". A flag with no
// matching alternative spelling falls through to the table's text.
const char* prepx_token_type_name(int type, unsigned flags) {
  if (flags & digraph) {
    if (const char* d = digraph_spelling(type)) return d;
  }
  if (flags & named_op) {
    if (const char* n = prepx_named_operator_name(type)) return n;
  }
  return prepx_type_spelling(type);
}

// ---- The line splicer's scan ---------------------------------------------------

void init_line_scanner() {}

// Takes no length: the loop ends only at one of the four bytes, so the text must hold one,
// normally the closing newline. A backslash can begin a line splice and '?' a trigraph, which is
// why they stop the scan as line ends do.
const unsigned char* find_line_special_scalar(const unsigned char* s) {
  while (*s != '\n' && *s != '\r' && *s != '\\' && *s != '?') s++;
  return s;
}

const unsigned char* find_line_special(const unsigned char* s) {
#if defined(__aarch64__) || defined(__SSE2__)
  // The first load never crosses into the next page unless the whole
  // aligned block does: near a page end the aligned block holding S is
  // read and the bytes before S are masked off. The sentinel newline ends
  // the scan, and input buffers keep 16 spare bytes past it.
  uintptr_t address = reinterpret_cast<uintptr_t>(s);
  const uchar* block;
  unsigned skip;
  // For example, with s at offset 4090 of its page only 6 bytes are left, so the block starts at
  // offset 4080 and skip is 10.
  if (trove::align_to(address, 4096) - address < 16 && (address & 4095) != 0) {
    block = reinterpret_cast<const uchar*>(address & ~uintptr_t(15));
    skip = unsigned(address & 15);
  } else {
    block = s;
    skip = 0;
  }
  for (;;) {
    uint32_t mask;
#if defined(__aarch64__)
    uint8x16_t data = vld1q_u8(block);
    uint8x16_t hit = vorrq_u8(vorrq_u8(vceqq_u8(data, vdupq_n_u8('\n')), vceqq_u8(data, vdupq_n_u8('\r'))),
                              vorrq_u8(vceqq_u8(data, vdupq_n_u8('\\')), vceqq_u8(data, vdupq_n_u8('?'))));
    // One bit per byte: narrow each 16-bit lane pair to a nibble mask.
    uint8_t bytes[16];
    vst1q_u8(bytes, hit);
    mask = 0;
    // A matching byte is 0xFF after the compare, so its low bit is enough; bit i of the mask
    // stands for byte i, the same layout _mm_movemask_epi8 gives.
    for (int i = 0; i < 16; ++i) mask |= uint32_t(bytes[i] & 1) << i;
#else
    __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(data, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(data, _mm_set1_epi8('\r'))),
                     _mm_or_si128(_mm_cmpeq_epi8(data, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(data, _mm_set1_epi8('?'))));
    mask = uint32_t(_mm_movemask_epi8(hit));
#endif
    // Clears the bits of bytes before s. With skip 10 the low ten bits go; with skip 0 the
    // subtraction gives 0 and the mask is unchanged. Without this, a newline before s could be
    // returned.
    mask &= ~((1u << skip) - 1);
    // The test must come first, as __builtin_ctz is undefined for 0. The lowest set bit is the
    // earliest match in memory.
    if (mask) return block + __builtin_ctz(mask);
    // Rounding down makes each later load aligned, so it stays inside one page. After an unaligned
    // start at offset 5 the next block is at 16, not 21; bytes 16 to 20 are read twice, which is
    // harmless because they held no match.
    block = reinterpret_cast<const uchar*>((reinterpret_cast<uintptr_t>(block) + 16) & ~uintptr_t(15));
    skip = 0;
  }
#else
  return find_line_special_scalar(s);
#endif
}

// ---- Token runs and the stream ----------------------------------------------------

void init_token_run(token_run* run, unsigned count) {
  run->base = static_cast<prepx_token*>(xcalloc(count, sizeof(prepx_token)));
  run->limit = run->base + count;
  run->next = nullptr;
}

// Runs form a doubly linked list that grows on demand: a following run that already exists is used
// again, so walking forward allocates only the first time. prev is set here and not in
// init_token_run, and prepx::scratch_token needs it to reach the last token of the run before.
token_run* next_token_run(token_run* run) {
  if (!run->next) {
    auto* next = static_cast<token_run*>(xcalloc(1, sizeof(token_run)));
    next->prev = run;
    init_token_run(next, 250);
    run->next = next;
  }
  return run->next;
}

// Returns the next token that counts. The pointer leads into a token run, or to
// reader->directive_result when a directive left a token, and that one slot is written again by
// later directives.
const prepx_token* prepx::lex_token(prepx_reader* reader) {
  prepx_token* result;
  for (;;) {
    if (reader->cur_token == reader->cur_run->limit) {
      reader->cur_run = next_token_run(reader->cur_run);
      reader->cur_token = reader->cur_run->base;
    }
    if (reader->cur_token < reader->cur_run->base || reader->cur_token >= reader->cur_run->limit)
      internal_unreachable();
    // A token given back is seen again, but its directive ran already.
    reader->lookaheads_replayed = reader->lookaheads != 0;
    if (reader->lookaheads) {
      // The given-back tokens still lie in the run from cur_token on, so replaying one is just a
      // step forward. lookaheads_replayed was set before this decrement, so the last of them
      // counts as replayed too.
      reader->lookaheads--;
      result = reader->cur_token++;
    } else {
      result = prepx::scan_token(reader);
    }
    if ((result->flags & line_start) && result->type == PX_HASH && !reader->lookaheads_replayed &&
        !reader->state.in_directive && prepx::dispatch_directive(reader, result->flags & after_white)) {
      // A directive that leaves a token behind (a deferred pragma) hands it
      // on in place of the line.
      if (reader->directive_result.type == PX_PADDING) continue;
      result = &reader->directive_result;
    }
    // This test ignores lookaheads_replayed, so a line start first read with the hook switched
    // off, as in prepx_look_ahead, can still be reported when the token is replayed.
    if ((result->flags & line_start) && reader->callbacks.line_change && !reader->state.skipping_group)
      reader->callbacks.line_change(reader, result, reader->state.collecting_args);
    if (reader->state.in_directive || reader->state.in_deferred_pragma) break;
    reader->guard_valid = false;
    // Tokens of a skipped group are dropped by going round again. EOF has to get out even then, or
    // the loop would not end with the input.
    if (!reader->state.skipping_group || result->type == PX_EOF) break;
  }
  return result;
}

// Opens one slot at cur_token for a token the caller fills in. Only src_loc is set here; the other
// fields keep whatever the slot held before.
prepx_token* prepx::scratch_token(prepx_reader* reader) {
  unsigned la = reader->lookaheads;
  size_t room = size_t(reader->cur_run->limit - reader->cur_token);
  if (la) {
    // The lookaheads reach the end of this run, so one must spill into the next. With room 3 and 5
    // lookaheads, 2 already lie in the next run: they move up by one, the last token of this run
    // takes base[0] there, and the 2 left here then move up by one. The order matters, as each
    // move frees the place the next one writes to.
    if (room <= la) {
      token_run* next = next_token_run(reader->cur_run);
      if (room < la) memmove(next->base + 1, next->base, (la - room) * sizeof(prepx_token));
      next->base[0] = reader->cur_run->limit[-1];
    }
    if (room > 1) {
      size_t n = la < room - 1 ? la : room - 1;
      memmove(reader->cur_token + 1, reader->cur_token, n * sizeof(prepx_token));
    }
  } else if (room == 0) {
    reader->cur_run = next_token_run(reader->cur_run);
    reader->cur_token = reader->cur_run->base;
  }
  prepx_token* result = reader->cur_token++;
  // The location is borrowed from the token just before, which for the first slot of a run is the
  // last slot of the previous run. The first slot of the first run has no predecessor and gets 0.
  result->src_loc = result == reader->cur_run->base
                        ? (reader->cur_run->prev ? reader->cur_run->prev->limit[-1].src_loc : 0)
                        : result[-1].src_loc;
  return result;
}

// Kind 1 holds an array of tokens, kinds 0 and 2 an array of pointers to tokens. The difference
// has to be taken on the matching union member, or it would be scaled by the wrong element size.
unsigned prepx::remaining_tokens_num_in_context(macro_context* context) {
  switch (context->kind) {
    case 1:
      return unsigned(context->last.tokens - context->first.tokens);
    case 0:
    case 2:
      return unsigned(context->last.pointers - context->first.pointers);
    default:
      internal_unreachable();
  }
}

namespace {

const prepx_token* token_from_context_at(macro_context* context, unsigned index) {
  switch (context->kind) {
    case 1:
      return &context->first.tokens[index];
    case 0:
    case 2:
      return context->first.pointers[index];
    default:
      internal_unreachable();
  }
}

}  // namespace

// Index 0 is the next token. Macro contexts are searched from the innermost outward, each taking
// its remaining tokens off index: with 2 tokens left in one context, index 3 goes on as index 1.
// If they run out, the rest is read by prepx::lex_token, so those tokens are not macro-expanded.
// An index past the end of input gives the EOF token.
const prepx_token* prepx_look_ahead(prepx_reader* reader, unsigned index) {
  for (macro_context* c = reader->context; c && c != &reader->base_context; c = c->prev) {
    unsigned r = prepx::remaining_tokens_num_in_context(c);
    if (index < r) return token_from_context_at(c, index);
    index -= r;
  }
  reader->keep_tokens++;
  auto saved_hook = reader->callbacks.line_change;
  // The hook is off while peeking, because lex_token would otherwise report a line the caller has
  // not reached yet.
  reader->callbacks.line_change = nullptr;
  const prepx_token* last = nullptr;
  unsigned count = 0;
  do {
    last = prepx::lex_token(reader);
    count++;
  } while (count <= index && last->type != PX_EOF);
  // count includes the token returned, and the EOF if one stopped the loop, so everything read
  // here is given back. For index 0 that is one token.
  prepx::backup_tokens(reader, count);
  reader->callbacks.line_change = saved_hook;
  reader->keep_tokens--;
  return last;
}

// ---- Spelling ---------------------------------------------------------------------

int utf8_to_ucn(unsigned char* out, const unsigned char* text) {
  // The lead byte gives the sequence length and the top bits of the value; each following byte
  // adds six bits. For 0xC3 0xA9, n is 2 and value starts at 3, then (3 << 6) | 0x29 is 0xE9,
  // written as \U000000e9. The output is 10 bytes with no terminator, and the result is the number
  // of input bytes used, which callers add to their position.
  const uchar* p = text;
  uchar c = *p++;
  int n = 1;
  uint32_t value;
  if (c >= 0xFC)
    n = 6, value = c & 0x01;
  else if (c >= 0xF8)
    n = 5, value = c & 0x03;
  else if (c >= 0xF0)
    n = 4, value = c & 0x07;
  else if (c >= 0xE0)
    n = 3, value = c & 0x0F;
  else if (c >= 0xC0)
    n = 2, value = c & 0x1F;
  else
    value = c;
  for (int i = 1; i < n; ++i) {
    c = *p++;
    internal_assert((c & 0xC0) == 0x80);
    value = (value << 6) | (c & 0x3F);
  }
  static const char hex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'U';
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = uchar(hex[(value >> shift) & 0xF]);
  return n;
}

// An upper limit without room for a terminator, which callers add themselves. The factor 10 covers
// a name where a single byte turns into a ten-byte UCN; a literal's length is exact. Six is enough
// for "%:%:" and for a named operator such as "bitand".
unsigned prepx_token_spelling_bound(const prepx_token* token) {
  switch (prepx_token_category_of(token->type)) {
    case category_identifier:
      return token->val.ident.node->length * 10;
    case category_literal:
      return token->val.str.length;
    default:
      return 6;
  }
}

namespace {

unsigned char* spell_identifier_ucn(unsigned char* out, const prepx_identifier* node) {
  for (size_t i = 0; i < node->length;) {
    if (node->text[i] < 0x80) {
      *out++ = node->text[i++];
    } else {
      i += size_t(utf8_to_ucn(out, node->text + i));
      out += 10;
    }
  }
  return out;
}

unsigned char* copy_text(unsigned char* out, const char* text) {
  size_t n = strlen(text);
  memcpy(out, text, n);
  return out + n;
}

}  // namespace

// Writes no terminator and returns the position after the last byte, so calls can be chained. OUT
// needs at least prepx_token_spelling_bound bytes. With for_string a name is copied as it was
// spelled; otherwise it comes from the node, with non-ASCII characters as UCNs.
unsigned char* prepx_write_spelling(prepx_reader* reader, const prepx_token* token, unsigned char* out,
                                    bool for_string) {
  switch (prepx_token_category_of(token->type)) {
    case category_operator:
      if (token->flags & digraph) return copy_text(out, digraph_spelling(token->type));
      if (token->flags & named_op) goto spell_ident;
      return copy_text(out, prepx_type_spelling(token->type));
    spell_ident:
    case category_identifier:
      if (!for_string) return spell_identifier_ucn(out, token->val.ident.node);
      if (token->flags & named_op) {
        const char* name = prepx_named_operator_name(token->type);
        return name ? copy_text(out, name) : out;
      }
      if (token->type == PX_NAME) {
        const prepx_identifier* s = token->val.ident.spelling;
        memcpy(out, s->text, s->length);
        return out + s->length;
      }
      return out;
    case category_literal:
      memcpy(out, token->val.str.text, token->val.str.length);
      return out + token->val.str.length;
    default:
      prepx_report_error(reader, prepx_level_internal, "unspellable token %s", prepx_type_spelling(token->type));
      return out;
  }
}

// The text lies inside a block of the unaligned pool, so the caller must not free it. The full
// bound stays reserved even when the spelling turns out shorter.
unsigned char* prepx_token_text(prepx_reader* reader, const prepx_token* token) {
  // The spelling bound plus the terminator: an identifier's UCN form is at
  // most ten bytes per byte, an operator at most six.
  unsigned bound = prepx_token_spelling_bound(token) + 1;
  unsigned char* text = prepx::text_alloc(reader, bound);
  unsigned char* end = prepx_write_spelling(reader, token, text, false);
  *end = 0;
  return text;
}

// Gives the same text as prepx_write_spelling without for_string, but needs no buffer. Tokens
// without a spelling print nothing and raise no error here.
void prepx_print_token(const prepx_token* token, FILE* stream) {
  switch (prepx_token_category_of(token->type)) {
    case category_operator:
      if (token->flags & digraph)
        fputs(digraph_spelling(token->type), stream);
      else if (token->flags & named_op)
        goto print_ident;
      else
        fputs(prepx_type_spelling(token->type), stream);
      break;
    print_ident:
    case category_identifier: {
      const prepx_identifier* node = token->val.ident.node;
      unsigned char ucn[10];
      for (size_t i = 0; i < node->length;) {
        if (node->text[i] < 0x80) {
          putc(node->text[i++], stream);
        } else {
          i += size_t(utf8_to_ucn(ucn, node->text + i));
          fwrite(ucn, 1, 10, stream);
        }
      }
      break;
    }
    case category_literal:
      fwrite(token->val.str.text, 1, token->val.str.length, stream);
      break;
    default:
      break;
  }
}

// Consumes tokens up to EOF. White space before a token becomes one blank whatever its length, and
// the first token gets none.
void prepx_print_rest_of_line(prepx_reader* reader, FILE* stream) {
  const prepx_token* token = prepx_next_token(reader);
  bool first = true;
  while (token->type != PX_EOF) {
    if (!first && (token->flags & after_white)) putc(' ', stream);
    prepx_print_token(token, stream);
    first = false;
    token = prepx_next_token(reader);
  }
  putc('\n', stream);
}

// The result is allocated with xmalloc, so the caller frees it. directive_name may be null, in
// which case the text starts with the first token.
unsigned char* prepx_line_as_text(prepx_reader* reader, const unsigned char* directive_name) {
  size_t capacity = 120 + (directive_name ? strlen(reinterpret_cast<const char*>(directive_name)) : 0);
  auto* text = static_cast<unsigned char*>(xmalloc(capacity));
  size_t length = 0;
  if (directive_name)
    length = size_t(
        snprintf(reinterpret_cast<char*>(text), capacity, "#%s ", reinterpret_cast<const char*>(directive_name)));
  const prepx_token* token = prepx_next_token(reader);
  while (token->type != PX_EOF) {
    // The 2 extra bytes are for the blank after this token and the final terminator, both written
    // without another check. With length 100, capacity 120 and a bound of 30, need is 132 and the
    // buffer doubles to 240.
    size_t need = length + prepx_token_spelling_bound(token) + 2;
    if (need > capacity) {
      capacity = capacity * 2 > need ? capacity * 2 : need;
      text = static_cast<unsigned char*>(xrealloc(text, capacity));
    }
    length = size_t(prepx_write_spelling(reader, token, text + length, false) - text);
    token = prepx_next_token(reader);
    // The next token is fetched before deciding on the blank, so no blank is left at the end of
    // the text.
    if (token->type != PX_EOF && (token->flags & after_white)) text[length++] = ' ';
  }
  text[length] = 0;
  return text;
}

// All flags must match, so two tokens that differ only in white space before them or in digraph
// spelling are unequal. Names need the same node and the same spelling, which are compared as
// pointers.
bool prepx::tokens_equal(const prepx_token* a, const prepx_token* b) {
  if (a->type != b->type || a->flags != b->flags) return false;
  switch (prepx_token_category_of(a->type)) {
    case category_operator:
      return a->type != PX_PASTE || a->val.token_no == b->val.token_no;
    case category_nothing:
      return a->type != PX_MACRO_ARG || (a->val.macro_arg.arg_no == b->val.macro_arg.arg_no &&
                                         a->val.macro_arg.spelling == b->val.macro_arg.spelling);
    case category_identifier:
      return a->val.ident.node == b->val.ident.node && a->val.ident.spelling == b->val.ident.spelling;
    case category_literal:
      return a->val.str.length == b->val.str.length && memcmp(a->val.str.text, b->val.str.text, a->val.str.length) == 0;
  }
  return false;
}

int prepx_token_value_kind(const prepx_token* token) {
  switch (prepx_token_category_of(token->type)) {
    case category_identifier:
      return 0;
    case category_literal:
      return 2;
    case category_operator:
      return token->type == PX_PASTE ? 4 : 6;
    default:
      if (token->type == PX_MACRO_ARG) return 3;
      if (token->type == PX_PADDING) return 1;
      if (token->type == PX_PRAGMA) return 5;
      return 6;
  }
}

// Named operators and AT_NAME tokens do not match even if their text is equal, since the type must
// be PX_NAME.
bool prepx_token_is_name(const prepx_token* token, const char* text) {
  return token->type == PX_NAME && strcmp(reinterpret_cast<const char*>(token->val.ident.node->text), text) == 0;
}

// Tells whether printing the two tokens side by side could make them lex differently. Named
// operators count as names here. c is the first character of a second token that is written as
// punctuation, or -1, which matches none of the character tests.
bool prepx_needs_space_between(prepx_reader* reader, const prepx_token* first, const prepx_token* second) {
  int a = (first->flags & named_op) ? PX_NAME : first->type;
  int b = (second->flags & named_op) ? PX_NAME : second->type;
  int c = -1;
  if (prepx_token_category_of(second->type) == category_operator && !(second->flags & named_op))
    c = (second->flags & digraph) ? digraph_spelling(second->type)[0] : prepx_type_spelling(second->type)[0];
  // Without a blank, '+' followed by "==" would be read again as "+=" and "=". The test relies on
  // the operators that can take a '=' being numbered up to PX_LAST_EQ.
  if (a <= PX_LAST_EQ && c == '=') return true;
  const prepx_options& o = reader->options;
  auto starts_ident = [](const prepx_string& s) {
    uchar ch = s.length ? s.text[0] : 0;
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
  };
  switch (a) {
    case PX_GREATER:
      return c == '>';
    case PX_LESS:
      // Besides "<<", this keeps '<' from forming the digraphs "<:" and "<%".
      return c == '<' || c == ':' || c == '%';
    case PX_PLUS:
      return c == '+';
    case PX_MINUS:
      return c == '-' || c == '>';
    case PX_DIV:
      return c == '/' || c == '*';
    case PX_MOD:
    case PX_COLON:
      return c == ':' || c == '>';
    case PX_AND:
      return c == '&';
    case PX_OR:
      return c == '|';
    case PX_DEREF:
      return c == '*';
    case PX_DOT:
      return c == '.' || c == '%' || b == PX_NUMBER;
    case PX_HASH:
      return c == '#' || c == '%';
    case PX_NAME: {
      if (b == PX_NAME || b == PX_CHAR || b == PX_STRING) return true;
      if (b != PX_NUMBER) return false;
      const prepx_string& s = second->val.str;
      // A number merges into the name before it when all its characters can continue a name: x and
      // 12 would become x12.
      for (uint32_t i = 0; i < s.length; ++i)
        if (!is_idchar(s.text[i]) && !(s.text[i] == '$' && o.dollars_in_identifiers)) return false;
      return true;
    }
    case PX_NUMBER:
      // A preprocessing number takes in letters, digits and dots, and a sign after an exponent
      // letter, as in 1e+. The number's last letter is not looked at, so 1 followed by + gets a
      // blank as well.
      return b == PX_NUMBER || b == PX_NAME || c == '+' || c == '-' || c == '.';
    case PX_OTHER: {
      const prepx_string& s = first->val.str;
      // A backslash followed by a name such as u00e9 would read as a universal character name.
      if (s.length && s.text[0] == '\\' && b == PX_NAME) return true;
      return o.objc && s.length && s.text[0] == '@' && (b == PX_NAME || b == PX_STRING);
    }
    case PX_STRING:
    case PX_WSTRING:
    case PX_STRING16:
    case PX_STRING32:
    case PX_UTF8STRING:
      // With user-defined literals a name right after a string would become its suffix. That
      // includes the prefix letter of a following literal such as L"x", hence the look at its
      // first character.
      if (!o.user_literals) return false;
      if (b == PX_NAME) return true;
      return prepx_token_category_of(second->type) == category_literal && starts_ident(second->val.str);
    default:
      return false;
  }
}

// ---- Pools ------------------------------------------------------------------------

namespace {

constexpr size_t min_block = 8000;

prepx_pool_block* new_pool_block(size_t size) {
  // The size must be a multiple of 8 so that the header placed after the bytes is aligned: 8001
  // becomes 8008, while 100 is raised to 8000.
  size = trove::align_to(size, 8);
  if (size < min_block) size = min_block;
  // The header sits at the end, after the usable bytes.
  auto* base = static_cast<uchar*>(xmalloc(size + sizeof(prepx_pool_block)));
  auto* block = reinterpret_cast<prepx_pool_block*>(base + size);
  block->base = block->front = base;
  block->limit = base + size;
  block->next = nullptr;
  return block;
}

// Moves front along the newest block. If the request does not fit, a new head is put in front and
// the rest of the old block stays unused; memory already given out does not move.
unsigned char* pool_alloc(prepx_reader* reader, prepx_pool_block** chain, size_t size) {
  prepx_pool_block* head = *chain;
  if (!head || size_t(head->limit - head->front) < size) {
    prepx_pool_block* block = prepx::take_pool_block(reader, size);
    block->next = head;
    *chain = head = block;
  }
  unsigned char* result = head->front;
  head->front += size;
  return result;
}

}  // namespace

prepx_pool_block* prepx::take_pool_block(prepx_reader* reader, size_t size) {
  for (prepx_pool_block** link = &reader->free_pools; *link; link = &(*link)->next) {
    prepx_pool_block* block = *link;
    size_t usable = size_t(block->limit - block->base);
    // The upper limit keeps a small request from using up a large block. For size 100 a block of
    // up to 8150 bytes is taken, for size 10000 one of 10000 to 23000.
    if (size <= usable && usable <= min_block + size * 3 / 2) {
      *link = block->next;
      block->next = nullptr;
      block->front = block->base;
      return block;
    }
  }
  return new_pool_block(size);
}

// Puts the whole chain at the front of the free list. Its contents may be overwritten from then
// on, because prepx::take_pool_block resets front to base.
void prepx::return_pool_blocks(prepx_reader* reader, prepx_pool_block* chain) {
  if (!chain) return;
  prepx_pool_block* last = chain;
  while (last->next) last = last->next;
  last->next = reader->free_pools;
  reader->free_pools = chain;
}

void prepx::free_pool_blocks(prepx_pool_block* chain) {
  while (chain) {
    // next is read first because the header lies in the same allocation as the bytes, so freeing
    // base frees the header too.
    prepx_pool_block* next = chain->next;
    free(chain->base);
    chain = next;
  }
}

// For data still being built at front: the uncommitted bytes are copied to a larger block that
// becomes the new head. With room 100 and extra 50, at least 250 bytes are requested. front of the
// new block stays at its base, so the copied bytes are still uncommitted, and pointers into the
// old copy must be moved over by the caller.
void prepx::grow_pool_block(prepx_reader* reader, prepx_pool_block** block, size_t extra) {
  prepx_pool_block* old = *block;
  size_t room = size_t(old->limit - old->front);
  prepx_pool_block* fresh = prepx::take_pool_block(reader, extra + 2 * room);
  memcpy(fresh->base, old->front, room);
  fresh->next = old;
  *block = fresh;
}

// Copies like prepx::grow_pool_block but links the new block behind the old one. block must be the
// last of its chain, since its next is overwritten.
prepx_pool_block* prepx::chain_pool_block(prepx_reader* reader, prepx_pool_block* block, size_t extra) {
  size_t room = size_t(block->limit - block->front);
  prepx_pool_block* fresh = prepx::take_pool_block(reader, extra + 2 * room);
  memcpy(fresh->base, block->front, room);
  block->next = fresh;
  return fresh;
}

unsigned char* prepx::text_alloc(prepx_reader* reader, size_t size) {
  return pool_alloc(reader, &reader->unaligned_pool, size);
}

// Rounding each size up to 8 keeps front on a multiple of 8 for the next record; prepx::text_alloc
// skips this because bytes need no alignment.
unsigned char* prepx::record_alloc(prepx_reader* reader, size_t size) {
  return pool_alloc(reader, &reader->aligned_pool, trove::align_to(size, 8));
}
