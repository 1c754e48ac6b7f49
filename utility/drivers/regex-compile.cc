// The compiler of the drivers' regular expressions: a pattern read under a
// word of syntax bits becomes a byte-code program, and the fastmap records
// which bytes can begin a match. Programs are at most 65536 bytes and every
// jump offset must fit its signed 16-bit field.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "utility/check.h"
#include "utility/drivers/regex-program.h"
#include "utility/drivers/regex.h"

// Turns a pattern into byte code in one pass from left to right, then derives from that code which
// bytes can begin a match. regex_compile_program resets the buffer and runs a compiler object,
// whose loop hands pattern bytes to handlers that append code or open room in front of code
// already written. The handlers share offsets for the last repeatable item, the current
// alternative and its unfinished jump, and groups save and restore these on a stack. Failures are
// thrown as compile_error and become the return code of run. regex_compile_fastmap needs a
// finished program and follows its paths up to their first consuming operation.
const char* const regex_error_messages[17] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};

uint64_t regex_syntax_default = 0;
unsigned char regex_word_table[256];

using namespace utility_drivers;

namespace {

constexpr size_t max_program = 65536;
// Largest value of a signed 16-bit field; it also stands for a missing upper bound, as in "{2,}".
constexpr int max_repeat = 32767;
// Group numbers are stored in one byte of the program. Later groups still nest and count but emit
// no operations.
constexpr int max_tracked_group = 255;
// Zero is a valid code offset, so "not set" needs a value of its own.
constexpr size_t none = static_cast<size_t>(-1);

bool word_table_built = false;

// Runs once, on the first compile, so the table keeps the character classes of the locale in force
// at that moment.
void build_word_table() {
  for (int c = 0; c < 256; ++c) regex_word_table[c] = (isalnum(c) || c == '_') ? 1 : 0;
  word_table_built = true;
}

// State saved when a group opens and restored when it closes. Code positions are kept as offsets
// because the code may move when it grows.
struct group_entry {
  size_t begalt;
  size_t fixup_alt_jump;  // plus one; 0 for none
  // Where the nested-group count of RXOP_GROUP_OPEN sits; it is written as 0 and filled in at the
  // close. It is none for groups past 255, which have no such operation.
  size_t inner_group_offset;
  // Points at the start of the group's own code, so an operator after the close repeats the group
  // as a whole.
  size_t laststart;
  uint64_t regnum;
};

// A failure that unwinds the whole compile with its code.
struct compile_error {
  int code;
};

class compiler {
 public:
  compiler(const char* pattern, size_t length, uint64_t syntax, regex_buffer* buf)
      : pat_(reinterpret_cast<const unsigned char*>(pattern)), end_(length), syntax_(syntax), buf_(buf) {}
  ~compiler() { free(stack_); }

  int run();

 private:
  bool has(uint64_t bit) const { return (syntax_ & bit) != 0; }
  unsigned char translate(unsigned char c) const { return buf_->translate ? buf_->translate[c] : c; }
  // The next pattern byte, mapped; the caller has checked for the end.
  unsigned char fetch() { return translate(pat_[p_++]); }
  // Used after a backslash, where the operator must be recognized before mapping: a table that
  // folds case would otherwise turn "\W" into "\w".
  unsigned char fetch_raw() { return pat_[p_++]; }

  void ensure(size_t n);
  void emit(unsigned char c) {
    ensure(1);
    buf_->code[b_++] = c;
  }
  // A jump of OP at LOC to TO; the field must reach.
  void store_jump(unsigned char op, size_t loc, size_t to);
  void store_jump2(unsigned char op, size_t loc, size_t to, int arg);
  // Opens room for an operation at LOC by shifting the code after it.
  void insert(size_t loc, size_t size);
  void insert_jump(unsigned char op, size_t loc, size_t to);
  void insert_op2(unsigned char op, size_t loc, int arg1, int arg2);
  static int16_t offset_or_fail(long offset);

  void literal(unsigned char c);
  bool next_is_repeat() const;
  bool at_begline() const;
  bool at_endline() const;
  void repetition(unsigned char c);
  void interval();
  void open_group();
  void close_group();
  void alternation();
  void backslash();
  void bracket();
  bool group_open_on_stack(uint64_t regnum) const;

  const unsigned char* pat_;
  size_t p_ = 0;
  size_t end_;
  uint64_t syntax_;
  regex_buffer* buf_;

  // End of the code written so far. Like the positions below it is an offset, since ensure may
  // move the code.
  size_t b_ = 0;
  // Start of the item that a following repetition applies to; none where there is nothing to
  // repeat, as after "(" or "|".
  size_t laststart_ = none;
  // Offset of the length byte of the literal run that may still grow. Handlers that insert code
  // must reset it, because the run has then moved.
  size_t pending_exact_ = none;
  // Start of the current alternative, where alternation puts its retry operation.
  size_t begalt_ = 0;
  // Three bytes reserved at the end of the previous alternative for a jump whose target is not
  // known until this alternative ends.
  size_t fixup_alt_jump_ = none;
  uint64_t regnum_ = 0;
  group_entry* stack_ = nullptr;
  size_t stack_size_ = 0, stack_used_ = 0;
};

// Doubles the capacity until N more bytes fit, clipping at the limit: 40000 would become 65536,
// not 80000. Capacity must not be zero on entry, since doubling would never raise it. Pointers
// into the code taken before the call may be stale after it.
void compiler::ensure(size_t n) {
  while (buf_->code_capacity - b_ < n) {
    if (buf_->code_capacity >= max_program) throw compile_error{RXE_TOO_BIG};
    uint64_t capacity = buf_->code_capacity * 2;
    if (capacity > max_program) capacity = max_program;
    auto* code = static_cast<unsigned char*>(realloc(buf_->code, capacity));
    if (code == nullptr) throw compile_error{RXE_NO_MEMORY};
    buf_->code = code;
    buf_->code_capacity = capacity;
  }
}

int16_t compiler::offset_or_fail(long offset) {
  // A jump that does not fit its field would wrap and send the matcher into
  // the wrong code: the program is too big instead.
  if (offset < INT16_MIN || offset > INT16_MAX) throw compile_error{RXE_TOO_BIG};
  return static_cast<int16_t>(offset);
}

// Offsets count from the byte after the 3-byte operation, so a jump at 6 to 12 stores 3. Room must
// exist already, and b_ is left for the caller to advance.
void compiler::store_jump(unsigned char op, size_t loc, size_t to) {
  buf_->code[loc] = op;
  regex_store_number(buf_->code + loc + 1, offset_or_fail(static_cast<long>(to) - static_cast<long>(loc) - 3));
}

void compiler::store_jump2(unsigned char op, size_t loc, size_t to, int arg) {
  store_jump(op, loc, to);
  regex_store_number(buf_->code + loc + 3, arg);
}

// Neither b_ nor any jump is adjusted. Jumps that move together with their target stay right
// because they are relative, and callers give other targets as positions after the shift.
void compiler::insert(size_t loc, size_t size) {
  ensure(size);
  memmove(buf_->code + loc + size, buf_->code + loc, b_ - loc);
}

void compiler::insert_jump(unsigned char op, size_t loc, size_t to) {
  insert(loc, 3);
  store_jump(op, loc, to);
}

void compiler::insert_op2(unsigned char op, size_t loc, int arg1, int arg2) {
  insert(loc, 5);
  buf_->code[loc] = op;
  regex_store_number(buf_->code + loc + 1, offset_or_fail(arg1));
  regex_store_number(buf_->code + loc + 3, arg2);
}

// Whether the next pattern text repeats what came before, so that a literal
// must stand in a run of its own.
bool compiler::next_is_repeat() const {
  if (p_ >= end_) return false;
  unsigned char c = pat_[p_];
  if (c == '*' || c == '^') return true;
  bool escaped_next = p_ + 1 < end_ && c == '\\';
  if (has(RXS_ESCAPED_PLUS_QUESTION)) {
    if (escaped_next && (pat_[p_ + 1] == '+' || pat_[p_ + 1] == '?')) return true;
  } else if (c == '+' || c == '?') {
    return true;
  }
  if (has(RXS_INTERVALS)) {
    if (has(RXS_BARE_BRACES) ? c == '{' : escaped_next && pat_[p_ + 1] == '{') return true;
  }
  return false;
}

void compiler::literal(unsigned char c) {
  // A new run starts when none is open, when other code followed the last one, when its length
  // byte is full at 255, or when a repetition comes next. In "ab*" the "b" gets its own run, so
  // that the star does not repeat "a" as well.
  if (pending_exact_ == none || pending_exact_ + 1 + buf_->code[pending_exact_] != b_ ||
      buf_->code[pending_exact_] == 255 || next_is_repeat()) {
    laststart_ = b_;
    ensure(2);
    buf_->code[b_++] = RXOP_EXACT;
    buf_->code[b_++] = 0;
    pending_exact_ = b_ - 1;
  }
  emit(c);
  ++buf_->code[pending_exact_];
}

// "^" after an open group or an alternation operator is an anchor.
bool compiler::at_begline() const {
  // Needs at least one byte before the "^"; run tests for the start of the pattern first.
  size_t prev = p_ - 2;  // the byte before the "^"
  bool prev_prev_backslash = prev > 0 && pat_[prev - 1] == '\\';
  return (pat_[prev] == '(' && (has(RXS_BARE_PARENTHESES) || prev_prev_backslash)) ||
         (pat_[prev] == '|' && (has(RXS_BARE_BAR) || prev_prev_backslash));
}

// "$" before a close group or an alternation operator is an anchor.
bool compiler::at_endline() const {
  // p_ is already past the "$", so this is the byte that follows it.
  size_t next = p_;
  bool backslash = next < end_ && pat_[next] == '\\';
  bool next_next = next + 1 < end_;
  bool close =
      has(RXS_BARE_PARENTHESES) ? next < end_ && pat_[next] == ')' : backslash && next_next && pat_[next + 1] == ')';
  bool bar = has(RXS_BARE_BAR) ? next < end_ && pat_[next] == '|' : backslash && next_next && pat_[next + 1] == '|';
  return close || bar;
}

// Wraps the last item in a loop built around its existing code. For "a*" the item moves from 0 to
// 3, RXOP_PUSH_RETRY at 0 leads to 9, and RXOP_LOOP_BACK at 6 returns to 0. For "a?" the jump back
// is left out.
void compiler::repetition(unsigned char c) {
  if (laststart_ == none) {
    if (has(RXS_REPEAT_NEEDS_OPERAND)) throw compile_error{RXE_BAD_REPEAT};
    if (!has(RXS_REPEAT_ANYWHERE)) {
      literal(c);
      return;
    }
  }
  // Consecutive operators fold into one.
  bool zero_times_ok = false, many_times_ok = false;
  // Each operator can only widen the result, so "+?" allows zero and many times and acts like "*".
  for (;;) {
    zero_times_ok |= c != '+';
    many_times_ok |= c != '?';
    if (p_ == end_) break;
    c = fetch();
    if (c == '*' || (!has(RXS_ESCAPED_PLUS_QUESTION) && (c == '+' || c == '?'))) continue;
    if (has(RXS_ESCAPED_PLUS_QUESTION) && c == '\\') {
      if (p_ == end_) throw compile_error{RXE_TRAILING_BACKSLASH};
      unsigned char c1 = fetch_raw();
      if (c1 != '+' && c1 != '?') {
        // Both the backslash and the byte after it go back, since together they belong to the next
        // item.
        p_ -= 2;
        break;
      }
      c = c1;
      continue;
    }
    --p_;
    break;
  }
  // Reached when the syntax allows an operator without an operand: it is read and produces no
  // code.
  if (laststart_ == none) return;

  bool keep_position = false;
  if (many_times_ok) {
    // ".*" before a newline that "." cannot match: the loop never needs to
    // give back what it consumed, so it jumps straight back to the item.
    keep_position = p_ >= 2 && translate(pat_[p_ - 2]) == '.' && zero_times_ok && p_ < end_ &&
                    translate(pat_[p_]) == '\n' && !has(RXS_DOT_MATCHES_NEWLINE);
    // The jump back is stored before the retry operation goes in at laststart_. Since the 3-byte
    // insertion moves the item but not this target, aiming at laststart_ - 3 ends on the retry
    // operation, and aiming at laststart_ ends on the item itself.
    ensure(3);
    if (keep_position)
      store_jump(RXOP_GOTO, b_, laststart_);
    else
      store_jump(RXOP_LOOP_BACK, b_, laststart_ - 3);
    b_ += 3;
  }
  insert_jump(keep_position ? RXOP_PUSH_RETRY_KEEP_POSITION : RXOP_PUSH_RETRY, laststart_, b_ + 3);
  pending_exact_ = none;
  b_ += 3;
  if (!zero_times_ok) {
    // For "+" the first pass must not be skipped. This operation at laststart_ jumps 6 bytes on,
    // over itself and the retry operation, straight to the item.
    insert_jump(RXOP_PLACEHOLDER_RETRY_GOTO, laststart_, laststart_ + 6);
    b_ += 3;
  }
}

// Reads "{n}", "{n,}" or "{n,m}" and puts counter operations around the last item. Under the
// syntax bit for literal intervals, malformed text is read again as ordinary characters from just
// after the "{".
void compiler::interval() {
  size_t beg_interval = p_ - 1;  // the "{"
  int lower = -1, upper = -1;
  unsigned char c = 0;
  auto get_number = [&](int& num) {
    if (p_ == end_) return;
    c = fetch();
    while (c >= '0' && c <= '9') {
      if (num < 0) num = 0;
      // Digits past the limit are read but no longer added, so the number cannot overflow an int
      // yet stays above max_repeat for the later check.
      if (num <= max_repeat) num = num * 10 + (c - '0');
      if (p_ == end_) break;
      c = fetch();
    }
  };
  // The error code depends on how far the scan got: at the end of the pattern the brace counts as
  // unmatched, otherwise its content is bad.
  auto invalid = [&]() {
    if (!has(RXS_BAD_INTERVAL_IS_LITERAL)) throw compile_error{p_ == end_ ? RXE_UNMATCHED_BRACE : RXE_BAD_INTERVAL};
    p_ = beg_interval + 1;
    literal('{');
  };

  if (p_ == end_) return invalid();
  get_number(lower);
  if (c == ',') {
    get_number(upper);
    if (upper < 0) upper = max_repeat;
  } else {
    upper = lower;
  }
  // Bounds that make no interval are a bad content wherever the scan
  // stands; only a missing close at the end of the pattern is unmatched.
  if (lower < 0 || upper < lower) {
    if (!has(RXS_BAD_INTERVAL_IS_LITERAL)) throw compile_error{RXE_BAD_INTERVAL};
    return invalid();
  }
  if (!has(RXS_BARE_BRACES)) {
    if (c != '\\' || p_ == end_) return invalid();
    c = fetch();
  }
  if (c != '}') return invalid();
  // Testing the upper bound is enough, as the lower one is known not to exceed it.
  if (upper > max_repeat) throw compile_error{RXE_BAD_INTERVAL};

  if (laststart_ == none) {
    if (has(RXS_REPEAT_NEEDS_OPERAND) && !has(RXS_BAD_INTERVAL_IS_LITERAL)) throw compile_error{RXE_BAD_REPEAT};
    if (!has(RXS_REPEAT_ANYWHERE)) {
      p_ = beg_interval + 1;
      literal('{');
      return;
    }
    // With no item to repeat, the interval is wrapped around an empty stretch of code.
    laststart_ = b_;
  }

  // "{0}" jumps over the item but leaves its code in place, so groups inside it keep their
  // numbers.
  if (upper == 0) {
    insert_jump(RXOP_GOTO, laststart_, b_ + 3);
    b_ += 3;
  } else {
    bool loops = upper > 1;
    // Without a loop two operations of 5 bytes are added, with one there are four. For "a{2,3}"
    // the result is RXOP_SET_COUNTER at 0 and at 5, RXOP_REPEAT_MIN at 10, the item at 15 and
    // RXOP_COUNTED_GOTO at 18, which makes 23 bytes.
    ensure(loops ? 20 : 10);
    // The counts written now equal what the counters restore, since the
    // fastmap reads them.
    insert_op2(RXOP_REPEAT_MIN, laststart_,
               static_cast<int>(b_ + 5 + (loops ? 5 : 0)) - static_cast<int>(laststart_) - 3, lower);
    b_ += 5;
    // Counted from the byte after the offset field, 5 reaches the count field of the
    // RXOP_REPEAT_MIN that follows.
    insert_op2(RXOP_SET_COUNTER, laststart_, 5, lower);
    b_ += 5;
    if (loops) {
      ensure(5);
      // Goes back to RXOP_REPEAT_MIN, past the operation that sets its counter. The count is one
      // less than the upper bound because the first pass needs no jump.
      store_jump2(RXOP_COUNTED_GOTO, b_, laststart_ + 5, upper - 1);
      b_ += 5;
      // Inserted last because its offset spans the finished loop, up to the count field of
      // RXOP_COUNTED_GOTO.
      insert_op2(RXOP_SET_COUNTER, laststart_, static_cast<int>(b_ - laststart_), upper - 1);
      b_ += 5;
    }
  }
  pending_exact_ = none;
}

// Saves the outer state, then starts afresh, so that "|" and repetition inside the group cannot
// reach code in front of it.
void compiler::open_group() {
  ++buf_->group_count;
  ++regnum_;
  if (stack_used_ == stack_size_) {
    size_t size = stack_size_ * 2;
    auto* grown = static_cast<group_entry*>(realloc(stack_, size * sizeof(group_entry)));
    if (grown == nullptr) throw compile_error{RXE_NO_MEMORY};
    stack_ = grown;
    stack_size_ = size;
  }
  group_entry& e = stack_[stack_used_++];
  e.begalt = begalt_;
  // Stored plus one so that 0 can mean no pending jump.
  e.fixup_alt_jump = fixup_alt_jump_ == none ? 0 : fixup_alt_jump_ + 1;
  e.laststart = b_;
  e.inner_group_offset = regnum_ <= max_tracked_group ? b_ + 2 : none;
  e.regnum = regnum_;
  if (regnum_ <= max_tracked_group) {
    ensure(3);
    buf_->code[b_++] = RXOP_GROUP_OPEN;
    buf_->code[b_++] = static_cast<unsigned char>(regnum_);
    buf_->code[b_++] = 0;
  }
  fixup_alt_jump_ = none;
  laststart_ = none;
  pending_exact_ = none;
  begalt_ = b_;
}

void compiler::close_group() {
  // The popped entry remains readable because nothing below pushes onto the stack.
  group_entry& e = stack_[--stack_used_];
  begalt_ = e.begalt;
  fixup_alt_jump_ = e.fixup_alt_jump != 0 ? e.fixup_alt_jump - 1 : none;
  laststart_ = e.laststart;
  pending_exact_ = none;
  if (e.regnum <= max_tracked_group) {
    // The nested count is a byte: beyond 255 nested groups it stays at 255,
    // which still covers every group that has operations.
    uint64_t nested = regnum_ - e.regnum;
    unsigned char count = static_cast<unsigned char>(nested > 255 ? 255 : nested);
    buf_->code[e.inner_group_offset] = count;
    ensure(3);
    buf_->code[b_++] = RXOP_GROUP_CLOSE;
    buf_->code[b_++] = static_cast<unsigned char>(e.regnum);
    buf_->code[b_++] = count;
  }
}

// Ends the current alternative. For "a|b" RXOP_PUSH_RETRY goes in at 0 and leads to 9, "a" moves
// to 3, bytes 6 to 8 are reserved for the jump past "b", and "b" starts at 9.
void compiler::alternation() {
  insert_jump(RXOP_PUSH_RETRY, begalt_, b_ + 6);
  pending_exact_ = none;
  b_ += 3;
  // The previous jump now gets its target, which is the new reserved jump. With "a|b|c" the jumps
  // therefore form a chain from one alternative to the next until the last one leads out.
  if (fixup_alt_jump_ != none) store_jump(RXOP_GOTO_PAST_ALTERNATIVE, fixup_alt_jump_, b_);
  ensure(3);
  fixup_alt_jump_ = b_;
  b_ += 3;
  laststart_ = none;
  begalt_ = b_;
}

bool compiler::group_open_on_stack(uint64_t regnum) const {
  for (size_t i = 0; i < stack_used_; ++i)
    if (stack_[i].regnum == regnum) return true;
  return false;
}

void compiler::backslash() {
  if (p_ == end_) throw compile_error{RXE_TRAILING_BACKSLASH};
  unsigned char c = fetch_raw();
  switch (c) {
    case '(':
      if (has(RXS_BARE_PARENTHESES)) break;
      open_group();
      return;
    case ')':
      if (has(RXS_BARE_PARENTHESES)) break;
      if (stack_used_ == 0) {
        if (has(RXS_LONE_CLOSE_PAREN_IS_LITERAL)) break;
        throw compile_error{RXE_UNMATCHED_CLOSE};
      }
      // Only now is the end of the last alternative known. The waiting jump is aimed at the
      // placeholder just emitted, so the earlier alternatives run it too.
      if (fixup_alt_jump_ != none) {
        emit(RXOP_PUSH_PLACEHOLDER_RETRY);
        store_jump(RXOP_GOTO_PAST_ALTERNATIVE, fixup_alt_jump_, b_ - 1);
      }
      close_group();
      return;
    case '|':
      if (has(RXS_LIMITED_OPERATORS) || has(RXS_BARE_BAR)) break;
      alternation();
      return;
    case '{':
      if (!has(RXS_INTERVALS) || has(RXS_BARE_BRACES)) break;
      interval();
      return;
    case 'w':
    case 'W':
    case '<':
    case '>':
    case 'b':
    case 'B':
    case '`':
    case '\'': {
      // Without the extension the letter stands for itself and the backslash is dropped.
      if (has(RXS_NO_EXTENSION_ESCAPES)) {
        literal(c);
        return;
      }
      unsigned char op = c == 'w'   ? RXOP_WORD_CHAR
                         : c == 'W' ? RXOP_NOT_WORD_CHAR
                         : c == '<' ? RXOP_WORD_START
                         : c == '>' ? RXOP_WORD_END
                         : c == 'b' ? RXOP_WORD_BOUNDARY
                         : c == 'B' ? RXOP_NOT_WORD_BOUNDARY
                         : c == '`' ? RXOP_BUFFER_START
                                    : RXOP_BUFFER_END;
      // Only these two consume a character and become an item to repeat; the position tests leave
      // laststart_ alone.
      if (op == RXOP_WORD_CHAR || op == RXOP_NOT_WORD_CHAR) laststart_ = b_;
      emit(op);
      return;
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      if (has(RXS_NO_BACK_REFERENCES)) {
        literal(c);
        return;
      }
      uint64_t group = static_cast<uint64_t>(c - '0');
      // Groups are counted as they open, so "\2" after a single "(" is an error.
      if (group > regnum_) throw compile_error{RXE_BAD_BACKREF};
      // A group that is still open cannot be referred to, so in "(a\1)" the escape is read as the
      // literal "1", provided that parentheses are bare.
      if (group_open_on_stack(group)) {
        literal(c);
        return;
      }
      laststart_ = b_;
      emit(RXOP_BACKREF);
      emit(static_cast<unsigned char>(group));
      return;
    }
    case '+':
    case '?':
      if (!has(RXS_ESCAPED_PLUS_QUESTION)) break;
      repetition(c);
      return;
    default:
      break;
  }
  // The byte was fetched raw, so the mapping that other literals get is applied here.
  literal(translate(c));
}

// Builds a bitmap with one bit for each byte value, then stores it without its trailing zero
// bytes.
void compiler::bracket() {
  if (p_ == end_) throw compile_error{RXE_UNMATCHED_BRACKET};
  // Room for the operation, the length byte and a full bitmap is taken at once. The map pointer
  // below stays valid only because nothing in the loop grows the code.
  ensure(34);
  laststart_ = b_;
  bool negated = pat_[p_] == '^';
  buf_->code[b_++] = negated ? RXOP_SET_NOT : RXOP_SET;
  if (negated) ++p_;
  size_t p1 = p_;  // a "]" right here is a member
  buf_->code[b_++] = 32;
  unsigned char* map = buf_->code + b_;
  memset(map, 0, 32);
  auto set_bit = [map](unsigned c) { map[c / 8] |= static_cast<unsigned char>(1u << (c % 8)); };
  if (negated && has(RXS_NEGATED_BRACKET_EXCLUDES_NEWLINE)) set_bit('\n');

  unsigned range_start = 255;  // none
  bool had_class = false;
  const char* pattern = reinterpret_cast<const char*>(pat_);
  // Compiles a range whose end is the next pattern byte. Afterwards there is no start left, so a
  // second "-" cannot extend the same range.
  auto range_to_next = [&](unsigned start) {
    const char* cursor = pattern + p_;
    int ret = regex_compile_range(start, &cursor, pattern + end_, buf_->translate, syntax_, map);
    p_ = static_cast<size_t>(cursor - pattern);
    if (ret != 0) throw compile_error{ret};
    range_start = 255;
  };

  for (;;) {
    if (p_ == end_) throw compile_error{RXE_UNMATCHED_BRACKET};
    unsigned char c = fetch();
    if (has(RXS_BACKSLASH_QUOTES_IN_BRACKETS) && c == '\\') {
      if (p_ == end_) throw compile_error{RXE_TRAILING_BACKSLASH};
      unsigned char c1 = fetch();
      set_bit(c1);
      range_start = c1;
      had_class = false;
      continue;
    }
    if (c == ']' && p_ != p1 + 1) break;
    bool closes_next = p_ < end_ && pat_[p_] == ']';
    // A class names no single byte, so it cannot begin a range; a "-" just before the closing
    // bracket is still an ordinary member.
    if (had_class && c == '-' && !closes_next) throw compile_error{RXE_BAD_RANGE};
    bool after_open = p_ >= 2 && pat_[p_ - 2] == '[';
    bool after_open_not = p_ >= 3 && pat_[p_ - 3] == '[' && pat_[p_ - 2] == '^';
    // Here the start was read in an earlier step, as after a quoted byte. A "-" right after "[" or
    // "[^", or right before "]", does not get here and counts as a member.
    if (c == '-' && !after_open && !after_open_not && !closes_next) {
      range_to_next(range_start);
      had_class = false;
      continue;
    }
    // The usual "a-z" form, seen while still at its first byte. "a-]" is excluded, so that "a" and
    // "-" become separate members.
    if (p_ < end_ && pat_[p_] == '-' && !(p_ + 1 < end_ && pat_[p_ + 1] == ']')) {
      ++p_;  // the "-"
      range_to_next(c);
      had_class = false;
      continue;
    }
    if (has(RXS_BRACKET_CLASSES) && c == '[' && p_ < end_ && pat_[p_] == ':') {
      ++p_;
      char name[7];
      size_t kept = 0;
      bool closed = false;
      while (p_ < end_) {
        unsigned char ch = fetch();
        if (ch == ':' && p_ < end_ && pat_[p_] == ']') {
          closed = true;
          break;
        }
        // The longest class name has 6 letters. A longer one has its first byte cleared, so it
        // compares as empty and matches no class.
        if (kept < 6)
          name[kept++] = static_cast<char>(ch);
        else
          name[0] = '\0';  // too long for any class: kept as empty
      }
      if (!closed) throw compile_error{RXE_UNMATCHED_BRACKET};
      name[kept] = '\0';
      ++p_;  // the "]" of ":]"
      static const char* const classes[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                            "lower", "print", "punct", "space", "upper", "xdigit"};
      int which = -1;
      for (int i = 0; i < 12; ++i)
        if (strcmp(name, classes[i]) == 0) which = i;
      if (which < 0) throw compile_error{RXE_BAD_CLASS};
      if (p_ == end_) throw compile_error{RXE_UNMATCHED_BRACKET};
      bool case_class = which == 6 || which == 10;
      for (int ch = 0; ch < 256; ++ch) {
        bool in;
        switch (which) {
          case 0:
            in = isalnum(ch);
            break;
          case 1:
            in = isalpha(ch);
            break;
          case 2:
            in = ch == ' ' || ch == '\t';
            break;
          case 3:
            in = iscntrl(ch);
            break;
          case 4:
            in = isdigit(ch);
            break;
          case 5:
            in = isgraph(ch);
            break;
          case 6:
            in = islower(ch);
            break;
          case 7:
            in = isprint(ch);
            break;
          case 8:
            in = ispunct(ch);
            break;
          case 9:
            in = isspace(ch);
            break;
          case 10:
            in = isupper(ch);
            break;
          default:
            in = isxdigit(ch);
            break;
        }
        // Folding case makes "upper" and "lower" the same class.
        if (in || (buf_->translate != nullptr && case_class && (isupper(ch) || islower(ch)))) set_bit(ch);
      }
      had_class = true;
      continue;
    }
    if (has(RXS_BRACKET_CLASSES) && c == '[' && p_ < end_ && (pat_[p_] == '=' || pat_[p_] == '.')) {
      unsigned char delim = pat_[p_];
      // Setting the limit to 0 once it is passed keeps later bytes from being counted, so the name
      // stays empty.
      size_t limit = delim == '=' ? 16 : 128;
      size_t name_start = ++p_;
      size_t kept = 0;
      unsigned char first = 0;
      bool closed = false;
      while (p_ < end_) {
        unsigned char ch = fetch();
        if (ch == delim && p_ < end_ && pat_[p_] == ']') {
          closed = true;
          break;
        }
        if (kept < limit) {
          if (kept == 0) first = ch;
          ++kept;
        } else {
          kept = 0;  // too long: kept as empty
          limit = 0;
        }
      }
      if (!closed) throw compile_error{RXE_UNMATCHED_BRACKET};
      if (kept == 0) {
        // Not a name: "[" and the delimiter are members and reading goes on
        // where the name began.
        set_bit('[');
        set_bit(delim);
        range_start = delim;
        p_ = name_start;
        had_class = false;
        continue;
      }
      // Only names of a single byte are supported here; longer ones are reported instead of being
      // split into members.
      if (kept > 1) throw compile_error{RXE_BAD_COLLATION};
      ++p_;  // the "]"
      set_bit(first);
      // An equivalence class cannot begin a range, while a collating symbol can, as in
      // "[[.a.]-z]".
      if (delim == '=') {
        had_class = true;
      } else {
        range_start = first;
        had_class = false;
      }
      continue;
    }
    had_class = false;
    set_bit(c);
    range_start = c;
  }
  // Bytes beyond the stored length count as clear. For "[a]" the highest bit is 97, in map byte
  // 12, so 13 bytes are kept.
  unsigned len = 32;
  while (len > 0 && map[len - 1] == 0) --len;
  buf_->code[b_ - 1] = static_cast<unsigned char>(len);
  b_ += len;
}

// Drives the pass over the pattern. Code already written stays in the buffer on failure, but
// code_length keeps the 0 that regex_compile_program gave it.
int compiler::run() {
  stack_size_ = 32;
  stack_ = static_cast<group_entry*>(malloc(stack_size_ * sizeof(group_entry)));
  if (stack_ == nullptr) return RXE_NO_MEMORY;
  try {
    while (p_ < end_) {
      unsigned char c = fetch();
      switch (c) {
        case '^':
          // Elsewhere "^" is an ordinary character, unless the syntax makes it an anchor
          // everywhere. The test for the first position comes first because at_begline looks one
          // byte back.
          if (p_ == 1 || has(RXS_ANCHORS_ANYWHERE) || at_begline())
            emit(RXOP_LINE_START);
          else
            literal(c);
          break;
        case '$':
          if (p_ == end_ || has(RXS_ANCHORS_ANYWHERE) || at_endline())
            emit(RXOP_LINE_END);
          else
            literal(c);
          break;
        case '+':
        case '?':
          if (has(RXS_ESCAPED_PLUS_QUESTION) || has(RXS_LIMITED_OPERATORS))
            literal(c);
          else
            repetition(c);
          break;
        case '*':
          repetition(c);
          break;
        case '.':
          laststart_ = b_;
          emit(RXOP_ANY_CHAR);
          break;
        case '[':
          bracket();
          break;
        case '(':
          if (has(RXS_BARE_PARENTHESES))
            open_group();
          else
            literal(c);
          break;
        case ')':
          if (!has(RXS_BARE_PARENTHESES)) {
            literal(c);
            break;
          }
          if (fixup_alt_jump_ != none) {
            emit(RXOP_PUSH_PLACEHOLDER_RETRY);
            store_jump(RXOP_GOTO_PAST_ALTERNATIVE, fixup_alt_jump_, b_ - 1);
          }
          if (stack_used_ == 0) {
            if (!has(RXS_LONE_CLOSE_PAREN_IS_LITERAL)) throw compile_error{RXE_UNMATCHED_CLOSE};
            literal(c);
            break;
          }
          close_group();
          break;
        case '\n':
          if (has(RXS_NEWLINE_ALTERNATES) && !has(RXS_LIMITED_OPERATORS))
            alternation();
          else
            literal(c);
          break;
        case '|':
          if (has(RXS_BARE_BAR) && !has(RXS_LIMITED_OPERATORS))
            alternation();
          else
            literal(c);
          break;
        case '{':
          if (has(RXS_INTERVALS) && has(RXS_BARE_BRACES))
            interval();
          else
            literal(c);
          break;
        case '\\':
          backslash();
          break;
        default:
          literal(c);
          break;
      }
    }
    // The last alternative outside any group ends with the pattern, so its waiting jump leads to
    // the end of the code.
    if (fixup_alt_jump_ != none) store_jump(RXOP_GOTO_PAST_ALTERNATIVE, fixup_alt_jump_, b_);
    if (stack_used_ != 0) throw compile_error{RXE_UNMATCHED_PAREN};
    if (has(RXS_FIRST_MATCH_WINS)) emit(RXOP_SUCCEED);
  } catch (const compile_error& e) {
    return e.code;
  }
  buf_->code_length = b_;
  return RXE_OK;
}

}  // namespace

// Resets the results of an earlier compile but keeps the code array for reuse. The buffer's
// translate table must be in place beforehand, since it is read during the pass.
int regex_compile_program(const char* pattern, size_t length, uint64_t syntax, regex_buffer* buffer) {
  buffer->code_length = 0;
  buffer->syntax = syntax;
  buffer->fastmap_valid = 0;
  buffer->not_bol = 0;
  buffer->not_eol = 0;
  buffer->group_count = 0;
  if (!word_table_built) build_word_table();
  // The doubling in ensure needs a starting capacity above zero.
  if (buffer->code_capacity == 0) {
    auto* code = static_cast<unsigned char*>(realloc(buffer->code, 32));
    if (code == nullptr) return RXE_NO_MEMORY;
    buffer->code = code;
    buffer->code_capacity = 32;
  }
  compiler c(pattern, length, syntax, buffer);
  return c.run();
}

// Sets the bits from the range start up to the byte at the cursor and moves the cursor past it,
// even when the range is empty.
int regex_compile_range(unsigned range_start, const char** cursor, const char* pattern_end,
                        const unsigned char* translate, uint64_t syntax, unsigned char* bitmap) {
  if (*cursor == pattern_end) return RXE_BAD_RANGE;
  unsigned start = range_start & 0xff;
  unsigned end = static_cast<unsigned char>(**cursor);
  ++*cursor;
  if (translate != nullptr) {
    // The ends are mapped before the loop and the members again inside it. With a table that folds
    // to lower case, "A-C" runs from "a" to "c".
    start = translate[start];
    end = translate[end];
  }
  // This result survives only when the loop body never runs, as for "z-a".
  int ret = (syntax & RXS_EMPTY_RANGE_IS_ERROR) != 0 ? RXE_BAD_RANGE : RXE_OK;
  for (unsigned c = start; c <= end; ++c) {
    unsigned mapped = translate != nullptr ? translate[c] : c;
    bitmap[mapped / 8] |= static_cast<unsigned char>(1u << (mapped % 8));
    ret = RXE_OK;
  }
  return ret;
}

// Returns the old value so that a caller can put it back later.
uint64_t regex_set_syntax(uint64_t syntax) {
  uint64_t previous = regex_syntax_default;
  regex_syntax_default = syntax;
  return previous;
}

// Explores the program without any input. Alternatives wait on a stack as code offsets, and a path
// ends at its first consuming operation. For "a*b" the result is "a" and "b" and no empty match.
// The caller provides the 256-byte fastmap, and -2 reports that the stack could not grow.
int regex_compile_fastmap(regex_buffer* buffer) {
  char* fastmap = buffer->fastmap;
  const unsigned char* code = buffer->code;
  size_t pend = buffer->code_length;
  memset(fastmap, 0, 256);
  buffer->fastmap_valid = 1;
  buffer->can_match_empty = 0;

  size_t stack_size = 5, used = 0;
  auto* stack = static_cast<size_t*>(malloc(stack_size * sizeof(size_t)));
  if (stack == nullptr) return -2;
  auto push = [&](size_t at) {
    if (used == stack_size) {
      // Caps the stack, so that a very large program gives an error instead of unbounded growth.
      if (stack_size > static_cast<size_t>(regex_max_retries) * 19) return false;
      auto* grown = static_cast<size_t*>(realloc(stack, 2 * stack_size * sizeof(size_t)));
      if (grown == nullptr) return false;
      stack = grown;
      stack_size *= 2;
    }
    stack[used++] = at;
    return true;
  };

  bool path_can_be_null = true;
  size_t p = 0;
  for (;;) {
    // A path that arrives here without consuming anything means the pattern can match the empty
    // string. A path that did consume was sent here with path_can_be_null cleared.
    if (p >= pend || code[p] == RXOP_SUCCEED) {
      buffer->can_match_empty |= path_can_be_null;
      if (used == 0) break;
      p = stack[--used];
      path_can_be_null = true;
      continue;
    }
    unsigned op = code[p++];
    bool path_ends = false;
    switch (op) {
      case RXOP_BACKREF:
        // What a back reference matches is known only during the match, so the analysis stops and
        // reports that an empty match is possible.
        buffer->can_match_empty = 1;
        free(stack);
        return 0;
      case RXOP_EXACT:
        // Skips the length byte: only the first byte of the run can begin a match.
        fastmap[code[p + 1]] = 1;
        path_ends = true;
        break;
      case RXOP_SET:
        for (unsigned j = 0; j < code[p] * 8u; ++j)
          if (code[p + 1 + j / 8] & (1u << (j % 8))) fastmap[j] = 1;
        path_ends = true;
        break;
      case RXOP_SET_NOT:
        // Byte values past the shortened bitmap are not in the set, so a negated set accepts them
        // all.
        for (unsigned j = code[p] * 8u; j < 256; ++j) fastmap[j] = 1;
        for (unsigned j = 0; j < code[p] * 8u; ++j)
          if (!(code[p + 1 + j / 8] & (1u << (j % 8)))) fastmap[j] = 1;
        path_ends = true;
        break;
      case RXOP_WORD_CHAR:
        for (int j = 0; j < 256; ++j)
          if (regex_word_table[j] == 1) fastmap[j] = 1;
        path_ends = true;
        break;
      case RXOP_NOT_WORD_CHAR:
        for (int j = 0; j < 256; ++j)
          if (regex_word_table[j] != 1) fastmap[j] = 1;
        path_ends = true;
        break;
      case RXOP_ANY_CHAR: {
        // The newline entry is saved because another path may have set it already, and filling the
        // map must not change it.
        char newline = fastmap[static_cast<unsigned char>('\n')];
        memset(fastmap, 1, 256);
        bool dot_newline = (buffer->syntax & RXS_DOT_MATCHES_NEWLINE) != 0;
        if (!dot_newline) fastmap[static_cast<unsigned char>('\n')] = newline;
        // Every byte is marked and an empty match is known, so the remaining paths cannot add
        // anything.
        if (dot_newline && buffer->can_match_empty) {
          free(stack);
          return 0;
        }
        path_ends = true;
        break;
      }
      case RXOP_NOP:
      case RXOP_LINE_START:
      case RXOP_LINE_END:
      case RXOP_BUFFER_START:
      case RXOP_BUFFER_END:
      case RXOP_PUSH_PLACEHOLDER_RETRY:
      case RXOP_WORD_START:
      case RXOP_WORD_END:
      case RXOP_WORD_BOUNDARY:
      case RXOP_NOT_WORD_BOUNDARY:
        break;
      case RXOP_GROUP_OPEN:
      case RXOP_GROUP_CLOSE:
        p += 2;
        break;
      case RXOP_SET_COUNTER:
        p += 4;
        break;
      case RXOP_GOTO:
      case RXOP_GOTO_PAST_ALTERNATIVE:
      case RXOP_DROP_RETRY_GOTO:
      case RXOP_LOOP_BACK:
      case RXOP_PLACEHOLDER_RETRY_GOTO:
      case RXOP_COUNTED_GOTO: {
        int j = regex_read_offset(code + p);
        p += 2;
        p += j;
        if (j > 0) break;
        // A jump back ends a loop body that matched nothing: go on past the
        // loop, and drop the loop's own entry if it is the newest.
        if (p >= pend || (code[p] != RXOP_PUSH_RETRY && code[p] != RXOP_REPEAT_MIN)) break;
        ++p;
        j = regex_read_offset(code + p);
        p += 2;
        p += j;
        // That entry leads to the place where the walk now stands, so keeping it would examine the
        // same code twice.
        if (used > 0 && stack[used - 1] == p) --used;
        break;
      }
      case RXOP_PUSH_RETRY:
      case RXOP_PUSH_RETRY_KEEP_POSITION: {
        int j = regex_read_offset(code + p);
        p += 2;
        // A retry target at the very end of the program means that the rest can be skipped, so the
        // empty string matches and there is no code to queue.
        if (p + j < pend) {
          if (!push(p + j)) {
            free(stack);
            return -2;
          }
        } else {
          buffer->can_match_empty = 1;
        }
        break;
      }
      case RXOP_REPEAT_MIN: {
        int j = regex_read_offset(code + p);
        unsigned k = regex_read_count(code + p + 2);
        p += 4;
        // With a minimum of zero the item may be skipped, so the code after it is queued too;
        // otherwise the walk goes through the item alone. The offset counts from before the 2-byte
        // count, hence p - 2.
        if (k == 0) {
          if (p - 2 + j < pend) {
            if (!push(p - 2 + j)) {
              free(stack);
              return -2;
            }
          } else {
            buffer->can_match_empty = 1;
          }
        }
        break;
      }
      default:
        internal_unreachable();
    }
    // Moving to the end lets the test at the top of the loop take up the next waiting path.
    if (path_ends) {
      path_can_be_null = false;
      p = pend;
    }
  }
  buffer->can_match_empty |= path_can_be_null;
  free(stack);
  return 0;
}
