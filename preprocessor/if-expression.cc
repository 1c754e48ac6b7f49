// The controlling expression of #if and #elif: an operator-precedence
// parser over the expanded tokens with an explicit operator stack. Values
// are integers of the target's widest width (option precision), kept in
// two 64-bit halves with signedness and overflow; the arithmetic is done
// in 128 bits and cut back to the precision after every step.
#include <cstdlib>
#include <cstring>

#include "preprocessor/directives.h"
#include "preprocessor/reader.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

using u128 = unsigned __int128;

// These flags steer run() and reduce(): the first marks operators that must stand where an operand
// is expected, the second lets an equal priority already on the stack be reduced first, the third
// asks for the sign-change warning.
enum operator_flag : uint8_t { op_no_left_operand = 1, op_left_assoc = 2, op_check_promotion = 4 };
// These two continue the numbering after the last token type the table covers. run() puts them in
// place of PX_PLUS and PX_MINUS when an operand is expected, so they must stay equal to the
// indices of the last two table rows.
constexpr uint32_t op_unary_plus = 27, op_unary_minus = 28;

// A higher priority binds tighter. The rows for ')' and the end of the line have priority 0, below
// every operator that can be pushed, so they force everything back to the nearest '(' or to the
// bottom entry.
struct operator_row {
  uint8_t priority;
  uint8_t flags;
};

constexpr uint8_t left = op_left_assoc, promote = op_left_assoc | op_check_promotion;

// Indexed by token type (0-26) and the two unary operators.
const operator_row if_operator_table[29] = {
    {0, 0},                    // =
    {16, op_no_left_operand},  // !
    {12, promote},             // >
    {12, promote},             // <
    {14, promote},             // +
    {14, promote},             // -
    {15, promote},             // *
    {15, promote},             // /
    {15, promote},             // %
    {9, promote},              // &
    {7, promote},              // |
    {8, promote},              // ^
    {13, left},                // >>
    {13, left},                // <<
    {16, op_no_left_operand},  // ~
    {6, left},                 // &&
    {5, left},                 // ||
    {4, 0},                    // ?
    {4, promote},              // :
    {4, left},                 // ,
    {1, op_no_left_operand},   // (
    {0, 0},                    // )
    {0, 0},                    // EOF
    {11, left},                // ==
    {11, left},                // !=
    {12, promote},             // >=
    {12, promote},             // <=
    {16, op_no_left_operand},  // unary +
    {16, op_no_left_operand},  // unary -
};

// An entry pairs an operator with the operand to its right, so a binary operator finds its left
// operand in the entry below. For 1 + 2 * 3 the stack is (EOF, 1), (+, 2), (*, 3); at the end of
// the line '*' leaves (+, 6) and '+' leaves (EOF, 7).
struct if_stack_entry {
  // Null only in the bottom entry, so its op must be tested against PX_EOF before the token is
  // spelled in a message.
  const prepx_token* token;
  prepx_num value;
  source_loc loc;
  uint32_t op;
};

// ---- Values -------------------------------------------------------------------

struct arithmetic {
  // In bits, from 1 to 128. evaluate_if_expression() clamps it; with 0 the shift in sign() would
  // have a negative count.
  size_t precision;

  u128 wide(prepx_num n) const { return u128(n.high) << 64 | n.low; }
  // A shift of a 128-bit value by 128 is undefined, so full precision needs its own case. With
  // precision 8 the mask is 0xff.
  u128 mask() const { return precision >= 128 ? ~u128(0) : (u128(1) << precision) - 1; }
  // Values leave the 128-bit form through here, which drops the bits above the precision. Overflow
  // can't be seen afterwards, so the callers work it out and pass or set it.
  prepx_num make(u128 v, bool is_unsigned, bool overflow) const {
    v &= mask();
    return prepx_num{uint64_t(v >> 64), uint64_t(v), is_unsigned, overflow};
  }
  // Reads the top bit at the precision whatever the signedness; negative() is the test that also
  // asks whether the value is signed.
  bool sign(prepx_num n) const { return (wide(n) >> (precision - 1)) & 1; }
  bool negative(prepx_num n) const { return !n.is_unsigned && sign(n); }
  static bool zero(prepx_num n) { return n.high == 0 && n.low == 0; }
  static prepx_num boolean(bool b) { return prepx_num{0, b ? 1u : 0u, false, false}; }

  prepx_num negate(prepx_num n) const {
    prepx_num r = make(~wide(n) + 1, n.is_unsigned, false);
    // Apart from zero, the only value that equals its own negation is the most negative one. With
    // precision 8, 0x80 inverts to 0x7f, and adding 1 gives 0x80 again, so a signed operand is
    // marked as overflowed.
    r.overflow = !n.is_unsigned && !zero(n) && r.high == n.high && r.low == n.low;
    return r;
  }

  bool greater_or_equal(prepx_num a, prepx_num b) const {
    // Only two signed values with different signs need this case: the one that isn't negative is
    // larger. Two's complement values of equal sign already order correctly as plain bits, and a
    // mixed pair compares as unsigned, so -1 >= 1u holds.
    if (!a.is_unsigned && !b.is_unsigned && sign(a) != sign(b)) return !sign(a);
    return wide(a) >= wide(b);
  }

  prepx_num shift_right(prepx_num n, uint64_t count) const {
    bool fill = negative(n);
    u128 v = wide(n);
    // A count this large moves every original bit out, leaving all ones for a negative value and 0
    // for the others. Returning here also keeps the shift below within the width of the 128-bit
    // type.
    if (count >= precision) return make(fill ? ~u128(0) : 0, n.is_unsigned, false);
    if (fill) v |= ~mask();
    return make(v >> count, n.is_unsigned, false);
  }

  prepx_num shift_left(prepx_num n, uint64_t count) const {
    // No bit survives, so a signed value other than 0 has overflowed; an unsigned result never
    // counts as overflow.
    if (count >= precision) return make(0, n.is_unsigned, !n.is_unsigned && !zero(n));
    prepx_num r = make(wide(n) << count, n.is_unsigned, false);
    if (!n.is_unsigned) {
      // Shifting back must restore the operand, or significant bits or the sign were lost. At
      // precision 64, signed 1 << 63 gives only the sign bit; shifting that back by 63 gives -1
      // rather than 1, so overflow is set.
      prepx_num back = shift_right(r, count);
      r.overflow = back.high != n.high || back.low != n.low;
    }
    return r;
  }

  prepx_num add(prepx_num a, prepx_num b, bool subtract) const {
    bool is_unsigned = a.is_unsigned || b.is_unsigned;
    prepx_num r = make(subtract ? wide(a) - wide(b) : wide(a) + wide(b), is_unsigned, false);
    if (!is_unsigned) {
      // A difference can overflow only when the operands' signs differ, a sum only when they
      // agree; in both cases the sign of the result then departs from that of the left operand.
      // With precision 8, 127 + 1 gives 0x80, which is negative, so it overflows.
      if (subtract)
        r.overflow = sign(a) != sign(b) && sign(r) != sign(a);
      else
        r.overflow = sign(a) == sign(b) && sign(r) != sign(a);
    }
    return r;
  }

  prepx_num multiply(prepx_num a, prepx_num b) const {
    bool is_unsigned = a.is_unsigned || b.is_unsigned;
    bool negate_result = false;
    // Signed operands are multiplied as magnitudes and the sign is put back afterwards. The most
    // negative value stays as it is under negate(), but its bits read as unsigned are the right
    // magnitude.
    if (!is_unsigned) {
      if (sign(a)) a = negate(a), negate_result = !negate_result;
      if (sign(b)) b = negate(b), negate_result = !negate_result;
    }
    u128 product;
    bool overflow = __builtin_mul_overflow(wide(a), wide(b), &product);
    prepx_num r = make(product, is_unsigned, false);
    // The builtin sees only products beyond 128 bits; this catches those that fit there but not in
    // the precision, such as 16 * 16 = 256 at precision 8.
    if (wide(r) != product) overflow = true;
    if (negate_result) r = negate(r);
    // A nonzero result with the wrong sign has overflowed too. At precision 8, -64 * -2 gives
    // 0x80, negative where a positive result was due, while -128 * 1 gives 0x80 with the sign
    // expected.
    r.overflow = is_unsigned ? false : overflow || (sign(r) != negate_result && !zero(r));
    return r;
  }
};

// Works on the halves without masking, because none of the three operations can set a bit that is
// clear in both operands. One unsigned operand makes the result unsigned.
prepx_num bitwise(prepx_num a, prepx_num b, uint32_t op) {
  prepx_num r{0, 0, a.is_unsigned || b.is_unsigned, false};
  if (op == PX_AND)
    r.high = a.high & b.high, r.low = a.low & b.low;
  else if (op == PX_OR)
    r.high = a.high | b.high, r.low = a.low | b.low;
  else
    r.high = a.high ^ b.high, r.low = a.low ^ b.low;
  return r;
}

// run() reads the tokens and keeps the stack, eval_token() turns an operand into a value, and
// reduce() applies the stacked operators through num. Most errors in the syntax end the
// evaluation, while a bad operand is reported and counts as 0.
struct evaluator {
  prepx_reader* reader;
  bool is_if;
  arithmetic num;

  const char* spelling(const prepx_token* token) {
    return reinterpret_cast<const char*>(prepx_token_text(reader, token));
  }
  // Counts the enclosing operands whose value can't matter, such as the right side of 0 &&. While
  // it is above zero they are still parsed and computed, but several diagnostics stay silent. Each
  // increment in run() needs its matching decrement in run() or reduce().
  int& skip() { return reader->state.skip_evaluation; }

  prepx_num divide(prepx_num a, prepx_num b, uint32_t op, source_loc op_loc) {
    // Both operands are made non-negative before the unsigned division below; the quotient is
    // negative when exactly one of them was, the remainder when the left one was. So -7 / 2 gives
    // -3 and -7 % 2 gives -1.
    bool is_unsigned = a.is_unsigned || b.is_unsigned;
    bool left_negative = false, negate_quotient = false;
    if (!is_unsigned) {
      if (num.sign(a)) a = num.negate(a), left_negative = true;
      if (num.sign(b)) b = num.negate(b), negate_quotient = true;
      negate_quotient ^= left_negative;
    }
    if (arithmetic::zero(b)) {
      // Silent in an operand that is skipped, so 0 && 1 / 0 passes. After the report the left
      // magnitude stands in as the result and parsing goes on.
      if (!skip()) prepx_report_error_at_loc(reader, prepx_level_error, op_loc, "division by zero in #if");
      a.is_unsigned = is_unsigned;
      return a;
    }
    u128 l = num.wide(a), r = num.wide(b);
    if (op == PX_DIV) {
      prepx_num q = num.make(l / r, is_unsigned, false);
      if (negate_quotient) q = num.negate(q);
      // The quotient has the wrong sign only when the most negative value is divided by -1: the
      // magnitude doesn't fit, and negate_quotient is false while the sign bit is set.
      q.overflow = !is_unsigned && num.sign(q) != negate_quotient && !arithmetic::zero(q);
      return q;
    }
    prepx_num m = num.make(l % r, is_unsigned, false);
    if (left_negative) m = num.negate(m);
    m.overflow = false;
    return m;
  }

  prepx_num binary(prepx_num l, prepx_num r, uint32_t op) {
    switch (op) {
      case PX_PLUS:
        return num.add(l, r, false);
      case PX_MINUS:
        return num.add(l, r, true);
      case PX_LSHIFT:
      case PX_RSHIFT: {
        // A negative count shifts the other way by its magnitude, so 8 << -1 becomes 8 >> 1 and
        // gives 4.
        if (num.negative(r)) {
          r = num.negate(r);
          op = op == PX_LSHIFT ? PX_RSHIFT : PX_LSHIFT;
        }
        // A count with anything in the high half exceeds every precision, so it is raised to the
        // largest 64-bit value and takes the early return of the shift functions.
        uint64_t count = r.high ? ~uint64_t(0) : r.low;
        prepx_num v = op == PX_LSHIFT ? num.shift_left(l, count) : num.shift_right(l, count);
        // The type of a shift is that of its left operand alone, unlike the other arithmetic,
        // where either unsigned operand decides.
        v.is_unsigned = l.is_unsigned;
        return v;
      }
      default:  // ,
        // Before C99 the pedantic report comes even in a skipped operand; with c99 set, only in
        // one that is evaluated.
        if (reader->options.pedantic && (!reader->options.c99 || !skip()))
          prepx_report_pedantic(reader, category_pedantic, "comma operator in operand of #if");
        return r;
    }
  }

  void check_promotion(const if_stack_entry* top) {
    prepx_num l = top[-1].value, r = top->value;
    // Only a mixed pair converts anything, and the change shows only if the signed side has its
    // sign bit set: -1 + 1u warns, 1 + 1u doesn't.
    if (l.is_unsigned == r.is_unsigned) return;
    const char* op = spelling(top->token);
    if (!l.is_unsigned && num.sign(l))
      prepx_report_warning_at_line(reader, category_none, top[-1].loc, 0,
                                   "the left operand of \"%s\" changes sign when promoted", op);
    else if (!r.is_unsigned && num.sign(r))
      prepx_report_warning_at_line(reader, category_none, top->loc, 0,
                                   "the right operand of \"%s\" changes sign when promoted", op);
  }

  // Reduces operators above priority PRIORITY for the new operator OP;
  // null after an error. *CLOSED is set when a '(' met its ')'.
  if_stack_entry* reduce(if_stack_entry* top, uint32_t op, bool* closed) {
    // Taking 1 off makes a left-associative operator reduce its equals: for a - b - c the second
    // '-' comes in as 13 and reduces the first, which has 14. '?' keeps its full 4, so it doesn't
    // reduce an earlier ':' and a ? b : c ? d : e nests to the right. Priority 0 rows aren't
    // left-associative, so the subtraction can't wrap.
    unsigned priority = if_operator_table[op].priority - ((if_operator_table[op].flags & op_left_assoc) ? 1 : 0);
    while (priority < if_operator_table[top->op].priority) {
      if (reader->options.warn_num_sign_change && (if_operator_table[top->op].flags & op_check_promotion))
        check_promotion(top);
      bool check_overflow = true;
      switch (top->op) {
        case op_unary_plus:
        case op_unary_minus:
        case PX_NOT:
        case PX_COMPL: {
          prepx_num v = top->value;
          if (top->op == op_unary_minus) {
            v = num.negate(v);
          } else if (top->op == op_unary_plus) {
            // The check at the end of the loop reads the result's flag. A parenthesized sum such
            // as +(a + b) reported its overflow when it was reduced and still carries the flag, so
            // keeping it here would report the same overflow twice.
            v.overflow = false;
            if (reader->options.warn_traditional && !skip())
              prepx_report_warning(reader, category_traditional, "traditional C rejects the unary plus operator");
          } else if (top->op == PX_NOT) {
            v = arithmetic::boolean(arithmetic::zero(v));
          } else {
            v = num.make(~num.wide(v), v.is_unsigned, false);
          }
          // A prefix operator was pushed while the entry below still lacked its operand, so that
          // entry's value is free to take the result.
          top[-1].value = v;
          top[-1].loc = top->loc;
          break;
        }
        case PX_EQ_EQ:
        case PX_NOT_EQ: {
          bool equal = top[-1].value.high == top->value.high && top[-1].value.low == top->value.low;
          top[-1].value = arithmetic::boolean(top->op == PX_EQ_EQ ? equal : !equal);
          top[-1].loc = top->loc;
          break;
        }
        case PX_GREATER_EQ:
        case PX_LESS:
        case PX_GREATER:
        case PX_LESS_EQ: {
          prepx_num l = top[-1].value, r = top->value;
          bool ge = num.greater_or_equal(l, r);
          bool equal = l.high == r.high && l.low == r.low;
          bool result = top->op == PX_GREATER_EQ ? ge
                        : top->op == PX_LESS     ? !ge
                        : top->op == PX_GREATER  ? ge && !equal
                                                 : !ge || equal;
          top[-1].value = arithmetic::boolean(result);
          top[-1].loc = top->loc;
          break;
        }
        case PX_PLUS:
        case PX_MINUS:
        case PX_LSHIFT:
        case PX_RSHIFT:
        case PX_COMMA:
          top[-1].value = binary(top[-1].value, top->value, top->op);
          top[-1].loc = top->loc;
          break;
        case PX_MULT:
          top[-1].value = num.multiply(top[-1].value, top->value);
          top[-1].loc = top->loc;
          break;
        case PX_DIV:
        case PX_MOD:
          top[-1].value = divide(top[-1].value, top->value, top->op, top->loc);
          top[-1].loc = top->loc;
          break;
        case PX_AND:
        case PX_OR:
        case PX_XOR:
          top[-1].value = bitwise(top[-1].value, top->value, top->op);
          top[-1].loc = top->loc;
          break;
        case PX_OR_OR:
        case PX_AND_AND: {
          bool l = !arithmetic::zero(top[-1].value), r = !arithmetic::zero(top->value);
          bool result;
          if (top->op == PX_OR_OR) {
            // Undoes the increment run() made when it pushed '||' after a nonzero left operand;
            // '&&' below does the same for a zero one. The left value has stayed unchanged on the
            // stack, so the same test gives the same answer.
            if (l) skip()--;
            result = l || r;
          } else {
            if (!l) skip()--;
            result = l && r;
          }
          top[-1].value = arithmetic::boolean(result);
          top[-1].loc = top->loc;
          check_overflow = false;
          break;
        }
        case PX_OPEN_PAREN:
          // Among the operators run() lets through, only ')' and the end of the line have a
          // priority low enough to reach a '(', so here the line ended too early.
          if (op != PX_CLOSE_PAREN) {
            prepx_report_error_at_loc(reader, prepx_level_error, top->token->src_loc, "missing ')' in expression");
            return nullptr;
          }
          // The value moves into the entry below the '(', as if the whole group were a single
          // operand. Returning at once keeps the ')' from closing an outer group as well.
          top[-1].value = top->value;
          top[-1].loc = top->loc;
          *closed = true;
          return top - 1;
        case PX_QUERY:
          // A '?' stays on the stack for its ':' and also for a comma in its middle operand.
          // Another operator that gets this far is a ')' or the end of the line, so the ':' never
          // came.
          if (op == PX_COLON || op == PX_COMMA) return top;
          prepx_report_error(reader, prepx_level_error, "'?' without following ':'");
          return nullptr;
        case PX_COLON: {
          // Three entries take part: the condition's value is two below, the middle operand sits
          // with '?', and the last one with ':'.
          if_stack_entry* condition = top - 2;
          const if_stack_entry* chosen = top;
          if (!arithmetic::zero(condition->value)) {
            // run() added 1 at the ':' because the condition was nonzero. For a zero condition it
            // took back the count from '?' at that point, so nothing is left to undo.
            skip()--;
            chosen = top - 1;
          }
          // The type depends on both operands even though only one is chosen: 1 ? 5 : 7u gives 5
          // as an unsigned value.
          bool is_unsigned = top[-1].value.is_unsigned || top->value.is_unsigned;
          condition->value = chosen->value;
          condition->value.is_unsigned = is_unsigned;
          condition->loc = chosen->loc;
          top = condition;
          // The '?' and ':' entries are already dropped, so the pop and the overflow check below
          // must be passed over. The loop then tests the operator now on top.
          continue;
        }
        default:
          prepx_report_error(reader, prepx_level_internal, "impossible operator '%u'", unsigned(top->op));
          return nullptr;
      }
      top--;
      // After the pop, top holds the result just stored. The flag is checked after each reduction,
      // so the overflow of an inner step is reported even if later steps hide it.
      if (check_overflow && top->value.overflow && !skip())
        prepx_report_pedantic(reader, category_none, "integer overflow in preprocessor expression");
    }
    return top;
  }

  void mark_used(prepx_identifier* node) {
    bool is_macro = node->node_type == node_macro;
    bool builtin = is_macro && (node->id_flags & id_builtin);
    // A built-in macro keeps a number in the same union, so its macro pointer must not be
    // followed.
    if (is_macro && !builtin && node->value.macro) node->value.macro->used = 1;
    // The flag is set on the first use, so the callbacks below run at most once for a name while
    // it stays set.
    if (node->id_flags & id_used) return;
    node->id_flags |= id_used;
    if (is_macro) {
      if (builtin && reader->callbacks.user_builtin_macro) reader->callbacks.user_builtin_macro(reader, node);
      if (reader->callbacks.used_define) reader->callbacks.used_define(reader, reader->directive_loc, node);
    } else if (reader->callbacks.used_undef) {
      reader->callbacks.used_undef(reader, reader->directive_loc, node);
    }
  }

  const prepx_token* next_token() {
    const prepx_token* t;
    do t = prepx_next_token(reader);
    while (t->type == PX_PADDING);
    return t;
  }

  prepx_num parse_defined() {
    // Raised before the first token is read, so that the operand of defined arrives as a name and
    // not as its expansion. There is no early return before the matching decrement, even after an
    // error.
    reader->state.expansion_blocked++;
    // Remembered before any operand is read: if the context changes while reading, or wasn't the
    // base one to begin with, the operator came at least partly from a macro expansion, which the
    // portability warning is about.
    macro_context* initial = reader->context;
    const prepx_token* t = next_token();
    bool paren = t->type == PX_OPEN_PAREN;
    if (paren) t = next_token();
    prepx_identifier* node = nullptr;
    if (t->type == PX_NAME) {
      node = t->val.ident.node;
      if (paren && next_token()->type != PX_CLOSE_PAREN) {
        prepx_report_error(reader, prepx_level_error, "missing ')' after \"defined\"");
        node = nullptr;
      }
    } else {
      prepx_report_error(reader, prepx_level_error, "operator \"defined\" requires an identifier");
      if (t->flags & named_op)
        prepx_report_error(reader, prepx_level_error, "(\"%s\" is an alternative token for \"%s\" in C++)", spelling(t),
                           prepx_type_spelling(t->type));
    }
    if (node) {
      if ((reader->context != initial || initial != &reader->base_context) && reader->options.warn_expansion_to_defined)
        prepx_report_pedantic(reader, category_expansion_to_defined, "this use of \"defined\" may not be portable");
      mark_used(node);
      // Recorded for every valid defined; run() keeps it only if the whole expression has the form
      // of an include guard test.
      reader->guard_ifndef_macro = node;
    }
    reader->state.expansion_blocked--;
    // A missing or malformed operand leaves node null and gives 0, so the parser goes on after the
    // error.
    return arithmetic::boolean(node && node->node_type == node_macro && !(node->id_flags & id_conditional));
  }

  // __has_include__ (KIND 0) and __has_include_next__ (1); unlike
  // defined, it never makes the line an include-guard test.
  prepx_num evaluate_has_include(int kind) {
    reader->state.in_has_include++;
    const prepx_token* t = next_token();
    bool paren = t->type == PX_OPEN_PAREN;
    if (paren) t = next_token();
    char* name = nullptr;
    bool angle = false;
    if (t->type == PX_STRING || t->type == PX_HEADER_NAME) {
      // Leaves out the delimiters on both sides: "a.h" with its quotes has length 5, so 3
      // characters are copied from the second one on. A length below 2 gives an empty name, which
      // counts as not found.
      size_t n = t->val.str.length >= 2 ? t->val.str.length - 2 : 0;
      name = static_cast<char*>(xmalloc(n + 1));
      memcpy(name, t->val.str.text + 1, n);
      name[n] = 0;
      angle = t->type == PX_HEADER_NAME;
    } else if (t->type == PX_LESS) {
      name = prepx::angle_header_name(reader);
      angle = true;
    } else {
      prepx_report_error(reader, prepx_level_error, "operator \"__has_include__\" requires a header string");
    }
    // A null name after an error and an empty one both give 0 without a lookup. The buffer belongs
    // to this function in both successful branches and is freed right after.
    bool found = name && *name && prepx::has_header(reader, name, angle, kind);
    free(name);
    if (paren && next_token()->type != PX_CLOSE_PAREN)
      prepx_report_error(reader, prepx_level_error, "missing ')' after \"__has_include__\"");
    reader->state.in_has_include--;
    return arithmetic::boolean(found);
  }

  // Called only for the token types that run() treats as operands, which is why the default case
  // can't be reached. defined, the include tests and assertions read further tokens themselves,
  // and run() doesn't count those.
  prepx_num eval_token(const prepx_token* token, source_loc location) {
    const prepx_options& o = reader->options;
    switch (token->type) {
      case PX_NUMBER: {
        unsigned flags = prepx_classify_number(reader, token, nullptr, location);
        if (flags & num_userdef)
          prepx_report_error(reader, prepx_level_error, "user-defined literal in preprocessor expression");
        switch (flags & num_category) {
          case num_floating:
            prepx_report_error_at_loc(reader, prepx_level_error, location,
                                      "floating constant in preprocessor expression");
            break;
          case num_integer:
            if (!(flags & num_imaginary)) return prepx_interpret_integer(reader, token, flags);
            prepx_report_error_at_loc(reader, prepx_level_error, location,
                                      "imaginary number in preprocessor expression");
            break;
          default:
            break;
        }
        return arithmetic::boolean(false);
      }
      case PX_CHAR:
      case PX_WCHAR:
      case PX_CHAR16:
      case PX_CHAR32:
      case PX_UTF8CHAR: {
        unsigned seen = 0;
        int is_unsigned = 0;
        uint32_t c = prepx_interpret_charconst(reader, token, &seen, &is_unsigned);
        prepx_num v{0, c, is_unsigned != 0, false};
        // A negative character comes back as 32 bits and has to be widened: 0xffffffff gets ones
        // above bit 31, and make() cuts the result to the precision, leaving -1.
        if (!is_unsigned && (c & 0x80000000u)) v = num.make(u128(~u128(0)) << 32 | c, false, false);
        return v;
      }
      case PX_HASH: {
        if (!reader->state.skipping_group) {
          if (o.pedantic)
            prepx_report_error_at_loc(reader, prepx_level_pedantic, location, "assertions are a ORX extension");
          else if (o.warn_deprecated)
            prepx_report_warning_at_line(reader, category_deprecated, location, 0,
                                         "assertions are a deprecated extension");
        }
        int value = 0;
        prepx::test_assertion(reader, &value);
        return arithmetic::boolean(value != 0);
      }
      case PX_NAME: {
        prepx_identifier* node = token->val.ident.node;
        // The operator names are tested before the fallback, because otherwise they would evaluate
        // to 0 like any other name left after expansion.
        if (node == reader->node_defined) return parse_defined();
        if (node == reader->node_has_include) return evaluate_has_include(0);
        if (node == reader->node_has_include_next) return evaluate_has_include(1);
        if (o.is_cxx && (node == reader->node_true || node == reader->node_false))
          return arithmetic::boolean(node == reader->node_true);
        if (o.warn_undef && !skip())
          prepx_report_warning_at_line(reader, category_undef, location, 0, "\"%s\" is not defined, evaluates to 0",
                                       node->text);
        return arithmetic::boolean(false);
      }
      default:
        internal_unreachable();
    }
  }

  if_stack_entry* grow(if_stack_entry* top) {
    auto* base = static_cast<if_stack_entry*>(reader->op_stack);
    size_t used = size_t(top - base), old = size_t(static_cast<if_stack_entry*>(reader->op_limit) - base);
    // A stack of 20 entries grows to 60, then to 140. The array may move, so the caller has to
    // continue with the returned pointer; it stays with the reader and is reused by the next
    // expression.
    size_t capacity = 2 * old + 20;
    base = static_cast<if_stack_entry*>(xrealloc(base, capacity * sizeof(if_stack_entry)));
    reader->op_stack = base;
    reader->op_limit = base + capacity;
    return base + used;
  }

  bool error_at(source_loc location, const char* format, const char* argument) {
    prepx_report_error_at_loc(reader, prepx_level_error, location, format, argument);
    return false;
  }

  bool run() {
    skip() = 0;
    reader->guard_ifndef_macro = nullptr;
    // The stack is allocated by the first expression that needs it; a null top counts as no
    // entries in use.
    if (!reader->op_stack) grow(nullptr);
    auto* top = static_cast<if_stack_entry*>(reader->op_stack);
    *top = if_stack_entry{nullptr, prepx_num{}, 0, PX_EOF};
    // want_value is true while the grammar calls for an operand, which tells unary from binary '+'
    // and '-' and finds missing operands and operators.
    bool want_value = true, leading_not = false;
    unsigned count = 0;
    for (;;) {
      source_loc location = 0;
      const prepx_token* token;
      do token = prepx_next_token_with_location(reader, &location);
      while (token->type == PX_PADDING);
      count++;
      uint32_t op = token->type;
      switch (op) {
        case PX_HASH:
        case PX_NAME:
        case PX_NUMBER:
        case PX_CHAR:
        case PX_WCHAR:
        case PX_CHAR16:
        case PX_CHAR32:
        case PX_UTF8CHAR:
          if (!want_value) return error_at(location, "missing binary operator before token \"%s\"", spelling(token));
          top->value = eval_token(token, location);
          want_value = false;
          // An operand goes into the entry on top and pushes nothing; only operators create
          // entries.
          continue;
        case PX_NOT:
          if (count == 1) leading_not = true;
          break;
        case PX_PLUS:
          if (want_value) op = op_unary_plus;
          break;
        case PX_MINUS:
          if (want_value) op = op_unary_minus;
          break;
        default:
          // Keeps the table lookup in range. '=' is 0 and has a row, but it isn't allowed in an
          // expression.
          if (op < 1 || op > 26)
            return error_at(location, "token \"%s\" is not valid in preprocessor expressions", spelling(token));
          break;
      }
      if (if_operator_table[op].flags & op_no_left_operand) {
        if (!want_value) return error_at(location, "missing binary operator before token \"%s\"", spelling(token));
      } else if (want_value) {
        if (op == PX_CLOSE_PAREN && top->op == PX_OPEN_PAREN) {
          prepx_report_error_at_loc(reader, prepx_level_error, location, "missing expression between '(' and ')'");
          return false;
        }
        if (op == PX_EOF && top->op == PX_EOF)
          return error_at(location, "%s with no expression", is_if ? "#if" : "#elif");
        // With an operator waiting on top, its right operand is the one missing. The bottom entry
        // and '(' aren't such operators, so there the new token is blamed instead.
        if (top->op != PX_EOF && top->op != PX_OPEN_PAREN)
          return error_at(location, "operator '%s' has no right operand", spelling(top->token));
        // A ')' or the end of the line passes, so that reduce() or the check after it can report
        // the missing parenthesis.
        if (op != PX_CLOSE_PAREN && op != PX_EOF)
          return error_at(location, "operator '%s' has no left operand", spelling(token));
      }
      // A '(' starts a new group and must not reduce anything to its left; its own low priority
      // would otherwise apply all the pending operators.
      if (op != PX_OPEN_PAREN) {
        bool closed = false;
        top = reduce(top, op, &closed);
        if (!top) return false;
        if (op == PX_CLOSE_PAREN) {
          if (!closed) {
            prepx_report_error(reader, prepx_level_error, "missing '(' in expression");
            return false;
          }
          want_value = false;
          continue;
        }
        if (op == PX_EOF) break;
        if (op == PX_QUERY || op == PX_AND_AND) {
          // reduce() has just finished the left operand, so its value decides whether the next one
          // counts. A zero condition skips the middle operand of '?' in the same way as the right
          // side of '&&'.
          if (arithmetic::zero(top->value)) skip()++;
        } else if (op == PX_OR_OR) {
          if (!arithmetic::zero(top->value)) skip()++;
        } else if (op == PX_COLON) {
          if (top->op != PX_QUERY) {
            prepx_report_error_at_loc(reader, prepx_level_error, location, " ':' without preceding '?'");
            return false;
          }
          // A nonzero condition now makes the last operand the skipped one; a zero condition ends
          // the skipping that began at '?'.
          if (!arithmetic::zero(top[-1].value))
            skip()++;
          else
            skip()--;
        }
      }
      top++;
      // op_limit points one past the last entry, so the check has to come before the new entry is
      // written.
      if (top == reader->op_limit) top = grow(top);
      top->op = op;
      top->token = token;
      top->loc = location;
      top->value = prepx_num{};
      want_value = true;
    }
    // Exactly three tokens counted here, with '!' first, means !defined X or !defined(X), since
    // parse_defined() takes the name and parentheses itself. Anything longer, such as !defined X
    // && Y, clears the macro again.
    if (!(count == 3 && leading_not)) reader->guard_ifndef_macro = nullptr;
    if (top != static_cast<if_stack_entry*>(reader->op_stack)) {
      prepx_report_error_at_loc(reader, prepx_level_internal, top->loc, "unbalanced stack in %s",
                                is_if ? "#if" : "#elif");
      return false;
    }
    return !arithmetic::zero(top->value);
  }
};

}  // namespace

bool evaluate_if_expression(prepx_reader* reader, bool is_if) {
  size_t precision = reader->options.precision;
  // A host's precision outside 1..128 cannot be held; the nearest one is.
  if (precision == 0) precision = 1;
  // Above 128 the sign bit would lie outside the 128-bit type that holds the values.
  if (precision > 128) precision = 128;
  evaluator e{reader, is_if, arithmetic{precision}};
  bool result = e.run();
  // An error return can leave the count above zero, so it is cleared here for whatever the reader
  // does next.
  reader->state.skip_evaluation = 0;
  return result;
}
