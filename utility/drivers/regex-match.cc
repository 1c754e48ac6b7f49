// The matcher of the drivers' regular expressions and the interfaces over
// it. The matcher runs a program at one start position with backtracking and
// keeps the longest match; the search tries a range of start positions,
// skipping hopeless ones with the fastmap. The subject is the concatenation
// of two strings; positions here are offsets into that concatenation.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "utility/check.h"
#include "utility/drivers/regex-program.h"
#include "utility/drivers/regex.h"

using namespace utility_drivers;

namespace {

constexpr int64_t unset = -1;
constexpr uint64_t none = static_cast<uint64_t>(-1);
// The lowest and highest active group when no group is open: an empty range.
constexpr uint64_t no_lowest = 0x10001, no_highest = 0x10000;

// The can-match-empty field of a group: 0 no, 1 yes, 3 not yet known.
constexpr unsigned empty_unknown = 3;

struct group_info {
  unsigned can_match_empty : 2;
  unsigned is_active : 1;
  unsigned matched_something : 1;
  unsigned ever_matched_something : 1;
};

unsigned pack(group_info g) {
  return g.can_match_empty | (g.is_active << 2) | (g.matched_something << 3) | (g.ever_matched_something << 4);
}
group_info unpack(uint64_t v) {
  group_info g;
  g.can_match_empty = v & 3;
  g.is_active = (v >> 2) & 1;
  g.matched_something = (v >> 3) & 1;
  g.ever_matched_something = (v >> 4) & 1;
  return g;
}

// ---------------------------------------------------------------------------
// Empty-match analysis: whether a group can match without consuming a byte.

bool op_can_match_empty(const unsigned char* code, size_t* p, size_t end, group_info* info, size_t groups);

bool alternative_can_match_empty(const unsigned char* code, size_t p, size_t end, group_info* info, size_t groups) {
  while (p < end) {
    if (code[p] == RXOP_PUSH_RETRY) {
      // A loop: it may run zero times.
      int j = regex_read_offset(code + p + 1);
      p += 3 + j;
    } else if (!op_can_match_empty(code, &p, end, info, groups)) {
      return false;
    }
  }
  return true;
}

// *P points at the group number of an open; on success it is left after
// the group's close.
bool group_can_match_empty(const unsigned char* code, size_t* p, size_t end, group_info* info, size_t groups) {
  size_t p1 = *p + 2;
  while (p1 < end) {
    switch (code[p1]) {
      case RXOP_PUSH_RETRY: {
        int j = regex_read_offset(code + p1 + 1);
        p1 += 3;
        if (j < 0) break;
        // A series of alternatives: all but the last end with a jump past
        // the alternation, which the retry's target follows.
        while (p1 + j >= 3 && p1 + j <= end && code[p1 + j - 3] == RXOP_GOTO_PAST_ALTERNATIVE) {
          if (!alternative_can_match_empty(code, p1, p1 + j - 3, info, groups)) return false;
          p1 += j;
          if (p1 + 3 > end || code[p1] != RXOP_PUSH_RETRY) break;
          j = regex_read_offset(code + p1 + 1);
          p1 += 3;
          if (p1 + j < 3 || p1 + j > end || code[p1 + j - 3] != RXOP_GOTO_PAST_ALTERNATIVE) {
            p1 -= 3;
            break;
          }
        }
        j = regex_read_offset(code + p1 - 2);
        if (!alternative_can_match_empty(code, p1, p1 + j, info, groups)) return false;
        p1 += j;
        break;
      }
      case RXOP_GROUP_CLOSE:
        *p = p1 + 3;
        return true;
      default:
        if (!op_can_match_empty(code, &p1, end, info, groups)) return false;
    }
  }
  return false;
}

bool op_can_match_empty(const unsigned char* code, size_t* p, size_t end, group_info* info, size_t groups) {
  size_t p1 = *p;
  switch (code[p1++]) {
    case RXOP_NOP:
    case RXOP_LINE_START:
    case RXOP_LINE_END:
    case RXOP_BUFFER_START:
    case RXOP_BUFFER_END:
    case RXOP_WORD_START:
    case RXOP_WORD_END:
    case RXOP_WORD_BOUNDARY:
    case RXOP_NOT_WORD_BOUNDARY:
      break;
    case RXOP_GROUP_OPEN: {
      unsigned g = code[p1];
      bool ret = group_can_match_empty(code, &p1, end, info, groups);
      // Recorded here too, for a group holding a back reference to itself.
      if (g < groups && info[g].can_match_empty == empty_unknown) info[g].can_match_empty = ret;
      if (!ret) return false;
      break;
    }
    case RXOP_GOTO: {
      int j = regex_read_offset(code + p1);
      p1 += 2;
      if (j < 0) return false;
      p1 += j;
      break;
    }
    case RXOP_REPEAT_MIN: {
      int j = regex_read_offset(code + p1);
      if (regex_read_count(code + p1 + 2) != 0) return false;
      p1 += 2 + j;
      break;
    }
    case RXOP_BACKREF: {
      unsigned g = code[p1++];
      if (g < groups && info[g].can_match_empty == 0) return false;
      break;
    }
    default:
      return false;
  }
  *p = p1;
  return true;
}

// ---------------------------------------------------------------------------
// The matcher.

class matcher {
 public:
  matcher(regex_buffer* buf, const char* s1, int64_t n1, const char* s2, int64_t n2, int64_t stop)
      : buf_(buf),
        code_(buf->code),
        pend_(buf->code_length),
        s1_(s1),
        n1_(n1),
        s2_(s2),
        total_(n1 + n2),
        end_match_(stop) {}
  ~matcher() {
    free(regs_);
    free(info_);
    free(stack_);
  }
  int32_t run(int64_t start, regex_registers* registers);

 private:
  struct group_regs {
    int64_t start, end, old_start, old_end, best_start, best_end;
  };

  unsigned char byte_at(int64_t d) const { return static_cast<unsigned char>(d < n1_ ? s1_[d] : s2_[d - n1_]); }
  unsigned char translated(int64_t d) const {
    unsigned char c = byte_at(d);
    return buf_->translate ? buf_->translate[c] : c;
  }
  bool is_word(int64_t d) const { return regex_word_table[byte_at(d)] == 1; }
  bool at_start(int64_t d) const { return d == 0 || total_ == 0; }
  bool at_end(int64_t d) const { return d == total_; }

  void mark();
  size_t saved_groups(uint64_t lowest, uint64_t highest) const;
  bool push(uint64_t pattern, uint64_t string);
  // Pops the newest point into the state; false when the stack is empty.
  bool pop(uint64_t* pattern, uint64_t* string);
  void discard();
  bool went_round_empty(size_t head, int64_t d) const;
  void rewrite_loop_back(size_t op);
  int32_t finish(int64_t start, int64_t d, regex_registers* registers);

  // What one step of the program leads to: the next operation, back to the
  // newest retry point, or the end of the run with result_ its outcome.
  enum class step { next, fail, done };
  step done(int32_t result) {
    result_ = result;
    return step::done;
  }
  bool prepare(int64_t start, regex_registers* registers);
  bool stalled(int offset);
  int32_t restore_best();
  step at_program_end();
  step execute(unsigned op);
  step match_exact();
  step match_any();
  step match_set(bool negated);
  step match_word_char(bool word);
  step match_backref();
  bool anchor_holds(unsigned op) const;
  step open_group();
  step close_group();
  step leave_empty_loop(unsigned g, unsigned nested);
  void save_loop_groups(size_t p1);
  step follow_goto();
  step push_retry();
  step push_retry_keep_position();
  step drop_retry_goto();
  step placeholder_retry_goto();
  step repeat_min();
  step counted_goto();
  step set_counter();
  bool left_by_finished_iteration(size_t p) const;
  step backtrack();

  regex_buffer* buf_;
  unsigned char* code_;
  size_t pend_;
  const char* s1_;
  int64_t n1_;
  const char* s2_;
  int64_t total_;
  int64_t end_match_;

  size_t num_regs_ = 0;
  group_regs* regs_ = nullptr;
  group_info* info_ = nullptr;
  uint64_t lowest_ = no_lowest, highest_ = no_highest;
  bool regs_marked_ = false;

  uint64_t* stack_ = nullptr;
  size_t stack_size_ = 0, stack_used_ = 0;

  // The run: where it started and reports, the subject position d_ and the
  // program position p_, the best match kept so far, and the stall count.
  int64_t start_ = 0;
  regex_registers* registers_ = nullptr;
  bool dot_newline_ = false, dot_no_nul_ = false;
  int64_t d_ = 0;
  size_t p_ = 0;
  size_t just_past_open_ = static_cast<size_t>(none);
  bool best_regs_set_ = false;
  int64_t match_end_ = unset;
  int64_t stall_d_ = unset;
  uint32_t stall_count_ = 0;
  int32_t result_ = -1;
};

void matcher::mark() {
  if (regs_marked_) return;
  regs_marked_ = true;
  for (uint64_t r = lowest_; r <= highest_ && r < num_regs_; ++r) {
    info_[r].matched_something = 1;
    info_[r].ever_matched_something = 1;
  }
}

// The groups a retry point saves: the active range, as far as groups exist.
size_t matcher::saved_groups(uint64_t lowest, uint64_t highest) const {
  if (lowest > highest || lowest >= num_regs_) return 0;
  uint64_t high = highest < num_regs_ ? highest : num_regs_ - 1;
  return static_cast<size_t>(high - lowest + 1);
}

// A retry point: start, end and information of each saved group, then the
// lowest and highest active group, the program position and the subject
// position (none for a placeholder, or to keep the position at failure).
bool matcher::push(uint64_t pattern, uint64_t string) {
  size_t groups = saved_groups(lowest_, highest_);
  size_t need = 3 * groups + 4;
  while (stack_size_ - stack_used_ < need) {
    // The limit keeps a runaway pattern from taking all memory.
    if (stack_size_ > static_cast<size_t>(regex_max_retries) * 19) return false;
    size_t size = stack_size_ * 2;
    auto* grown = static_cast<uint64_t*>(realloc(stack_, size * sizeof(uint64_t)));
    if (grown == nullptr) return false;
    stack_ = grown;
    stack_size_ = size;
  }
  for (size_t i = 0; i < groups; ++i) {
    const group_regs& g = regs_[lowest_ + i];
    stack_[stack_used_++] = static_cast<uint64_t>(g.start);
    stack_[stack_used_++] = static_cast<uint64_t>(g.end);
    stack_[stack_used_++] = pack(info_[lowest_ + i]);
  }
  stack_[stack_used_++] = lowest_;
  stack_[stack_used_++] = highest_;
  stack_[stack_used_++] = pattern;
  stack_[stack_used_++] = string;
  return true;
}

bool matcher::pop(uint64_t* pattern, uint64_t* string) {
  if (stack_used_ == 0) return false;
  *string = stack_[--stack_used_];
  *pattern = stack_[--stack_used_];
  highest_ = stack_[--stack_used_];
  lowest_ = stack_[--stack_used_];
  for (size_t i = saved_groups(lowest_, highest_); i-- > 0;) {
    info_[lowest_ + i] = unpack(stack_[--stack_used_]);
    regs_[lowest_ + i].end = static_cast<int64_t>(stack_[--stack_used_]);
    regs_[lowest_ + i].start = static_cast<int64_t>(stack_[--stack_used_]);
  }
  return true;
}

void matcher::discard() {
  if (stack_used_ < 4) return;
  stack_used_ -= 4 + 3 * saved_groups(stack_[stack_used_ - 4], stack_[stack_used_ - 3]);
}

// Whether the loop whose back jump leads to HEAD has just gone round
// without consuming anything: the point its head left for leaving the loop
// at D is still among the points pushed at D. Only those are looked at, so
// the walk ends at the first point of another position. Going round again
// from the same place can only repeat the same steps (a body of anchors
// matches at one position for ever); leaving the loop is the one way on.
bool matcher::went_round_empty(size_t head, int64_t d) const {
  if (head + 3 > pend_ || code_[head] != RXOP_PUSH_RETRY) return false;
  const uint64_t exit = head + 3 + static_cast<uint64_t>(regex_read_offset(code_ + head + 1));
  for (size_t top = stack_used_; top >= 4;) {
    uint64_t string = stack_[top - 1];
    if (string != none && string != static_cast<uint64_t>(d)) return false;
    if (string != none && stack_[top - 2] == exit) return true;
    top -= 4 + 3 * saved_groups(stack_[top - 4], stack_[top - 3]);
  }
  return false;
}

// Decides once whether a loop may drop its retry point on every iteration:
// it may when nothing the loop body starts with can also start what follows
// the loop, so that backtracking into the loop could never help.
void matcher::rewrite_loop_back(size_t op) {
  size_t after = op + 3;
  size_t p1 = after + regex_read_offset(code_ + op + 1);  // the loop's retry push
  size_t p2 = after;
  for (;;) {
    if (p2 + 2 < pend_ && (code_[p2] == RXOP_GROUP_CLOSE || code_[p2] == RXOP_GROUP_OPEN))
      p2 += 3;
    else if (p2 + 6 < pend_ && code_[p2] == RXOP_PLACEHOLDER_RETRY_GOTO)
      p2 += 6;
    else
      break;
  }
  // F, the first operation of the body, with its first operand bytes.
  size_t f = p1 + 3;
  auto f_has = [&](size_t n) { return f + n < pend_; };
  bool drop = false;
  if (p2 == pend_) {
    drop = true;
  } else if (code_[p2] == RXOP_EXACT || (buf_->newline_anchor && code_[p2] == RXOP_LINE_END)) {
    unsigned c = code_[p2] == RXOP_LINE_END ? '\n' : (p2 + 2 < pend_ ? code_[p2 + 2] : 256);
    if (c < 256 && f_has(2) && code_[f] == RXOP_EXACT && code_[f + 2] != c) {
      drop = true;
    } else if (c < 256 && f_has(1) && (code_[f] == RXOP_SET || code_[f] == RXOP_SET_NOT)) {
      bool matches = c < code_[f + 1] * 8u && (code_[f + 2 + c / 8] & (1u << (c % 8)));
      if (code_[f] == RXOP_SET_NOT) matches = !matches;
      if (!matches) drop = true;
    }
  } else if (code_[p2] == RXOP_SET && p2 + 1 < pend_) {
    unsigned n_len = code_[p2 + 1];
    if (f_has(2) && code_[f] == RXOP_EXACT) {
      unsigned c = code_[f + 2];
      if (!(n_len * 8 > c && (code_[p2 + 2 + c / 8] & (1u << (c % 8))))) drop = true;
    } else if (f_has(1) && code_[f] == RXOP_SET_NOT) {
      unsigned f_len = code_[f + 1];
      unsigned idx = 0;
      for (; idx < n_len; ++idx)
        if (!(code_[p2 + 2 + idx] == 0 || (idx < f_len && (code_[p2 + 2 + idx] & ~code_[f + 2 + idx]) == 0))) break;
      if (idx == n_len) drop = true;
    } else if (f_has(1) && code_[f] == RXOP_SET) {
      unsigned f_len = code_[f + 1];
      unsigned idx = 0;
      for (; idx < n_len && idx < f_len; ++idx)
        if ((code_[p2 + 2 + idx] & code_[f + 2 + idx]) != 0) break;
      if (idx == n_len || idx == f_len) drop = true;
    }
  }
  code_[op] = drop ? RXOP_DROP_RETRY_GOTO : RXOP_GOTO;
}

int32_t matcher::finish(int64_t start, int64_t d, regex_registers* registers) {
  if (registers != nullptr && !buf_->no_sub) {
    uint32_t wanted = static_cast<uint32_t>(num_regs_ + 1);
    if (buf_->register_mode == RX_REGISTERS_ALLOCATE) {
      uint32_t count = wanted > 30 ? wanted : 30;
      registers->starts = static_cast<int32_t*>(malloc(count * sizeof(int32_t)));
      registers->ends = static_cast<int32_t*>(malloc(count * sizeof(int32_t)));
      if (registers->starts == nullptr || registers->ends == nullptr) {
        free(registers->starts);
        free(registers->ends);
        registers->starts = registers->ends = nullptr;
        registers->count = 0;
        return -2;
      }
      registers->count = count;
      buf_->register_mode = RX_REGISTERS_REALLOCATE;
    } else if (buf_->register_mode == RX_REGISTERS_REALLOCATE && registers->count < wanted) {
      auto* starts = static_cast<int32_t*>(realloc(registers->starts, wanted * sizeof(int32_t)));
      if (starts == nullptr) return -2;
      registers->starts = starts;
      auto* ends = static_cast<int32_t*>(realloc(registers->ends, wanted * sizeof(int32_t)));
      if (ends == nullptr) return -2;
      registers->ends = ends;
      registers->count = wanted;
    }
    if (registers->count > 0) {
      registers->starts[0] = static_cast<int32_t>(start);
      registers->ends[0] = static_cast<int32_t>(d);
      size_t filled = num_regs_ < registers->count ? num_regs_ : registers->count;
      for (size_t g = 1; g < filled; ++g) {
        if (regs_[g].start == unset || regs_[g].end == unset) {
          registers->starts[g] = registers->ends[g] = -1;
        } else {
          registers->starts[g] = static_cast<int32_t>(regs_[g].start);
          registers->ends[g] = static_cast<int32_t>(regs_[g].end);
        }
      }
      for (size_t g = num_regs_; g < registers->count; ++g) registers->starts[g] = registers->ends[g] = -1;
    }
  }
  return static_cast<int32_t>(d - start);
}

// Claims the group tables and the retry stack; false when memory runs out.
bool matcher::prepare(int64_t start, regex_registers* registers) {
  num_regs_ = static_cast<size_t>(buf_->group_count) + 1;
  regs_ = static_cast<group_regs*>(calloc(num_regs_, sizeof(group_regs)));
  info_ = static_cast<group_info*>(calloc(num_regs_, sizeof(group_info)));
  stack_size_ = 5;
  stack_ = static_cast<uint64_t*>(malloc(stack_size_ * sizeof(uint64_t)));
  if (regs_ == nullptr || info_ == nullptr || stack_ == nullptr) return false;
  for (size_t g = 0; g < num_regs_; ++g) {
    regs_[g].start = regs_[g].end = regs_[g].old_start = regs_[g].old_end = unset;
    regs_[g].best_start = regs_[g].best_end = unset;
    info_[g].can_match_empty = empty_unknown;
  }
  dot_newline_ = (buf_->syntax & RXS_DOT_MATCHES_NEWLINE) != 0;
  dot_no_nul_ = (buf_->syntax & RXS_DOT_REJECTS_NUL) != 0;
  start_ = start;
  registers_ = registers;
  d_ = start;
  return true;
}

// A loop whose body can match nothing and that no group closes (as in a
// repeated repetition of anchors) would go round for ever at one subject
// position. Counted loops legitimately go round up to 32767 times per level
// there, so only a very long run of backward jumps without progress gives up
// the path.
bool matcher::stalled(int offset) {
  if (offset >= 0) return false;
  if (d_ != stall_d_) {
    stall_d_ = d_;
    stall_count_ = 0;
    return false;
  }
  return ++stall_count_ > (1u << 20);
}

int32_t matcher::restore_best() {
  for (size_t g = 1; g < num_regs_; ++g) {
    regs_[g].start = regs_[g].best_start;
    regs_[g].end = regs_[g].best_end;
  }
  return finish(start_, match_end_, registers_);
}

// The end of the program: a match, unless a longer one may still be found.
matcher::step matcher::at_program_end() {
  if (d_ != end_match_) {
    bool best_match_p = !best_regs_set_ || d_ > match_end_;
    if (stack_used_ > 0) {
      // A longer match may still be found: remember this one and look.
      if (best_match_p) {
        best_regs_set_ = true;
        match_end_ = d_;
        for (size_t g = 1; g < num_regs_; ++g) {
          regs_[g].best_start = regs_[g].start;
          regs_[g].best_end = regs_[g].end;
        }
      }
      return step::fail;
    }
    if (!best_match_p) return done(restore_best());
  }
  return done(finish(start_, d_, registers_));
}

matcher::step matcher::match_exact() {
  unsigned n = code_[p_++];
  for (unsigned i = 0; i < n; ++i) {
    if (d_ == end_match_ || translated(d_) != code_[p_ + i]) return step::fail;
    ++d_;
  }
  p_ += n;
  mark();
  return step::next;
}

matcher::step matcher::match_any() {
  if (d_ == end_match_) return step::fail;
  unsigned char c = translated(d_);
  if ((!dot_newline_ && c == '\n') || (dot_no_nul_ && c == 0)) return step::fail;
  mark();
  ++d_;
  return step::next;
}

matcher::step matcher::match_set(bool negated) {
  if (d_ == end_match_) return step::fail;
  unsigned c = translated(d_);
  unsigned len = code_[p_];
  bool member = c < len * 8 && (code_[p_ + 1 + c / 8] & (1u << (c % 8)));
  p_ += 1 + len;
  if (member == negated) return step::fail;
  mark();
  ++d_;
  return step::next;
}

matcher::step matcher::match_word_char(bool word) {
  if (d_ == end_match_ || is_word(d_) != word) return step::fail;
  mark();
  ++d_;
  return step::next;
}

matcher::step matcher::match_backref() {
  unsigned g = code_[p_++];
  if (g >= num_regs_ || regs_[g].start == unset || regs_[g].end == unset) return step::fail;
  int64_t from = regs_[g].start, to = regs_[g].end;
  if (to < from) return step::fail;
  for (int64_t i = from; i < to; ++i) {
    if (d_ == end_match_ || translated(d_) != translated(i)) return step::fail;
    ++d_;
  }
  if (to > from) mark();
  return step::next;
}

// The zero-width tests: line and buffer ends and word edges.
bool matcher::anchor_holds(unsigned op) const {
  const int64_t d = d_;
  switch (op) {
    case RXOP_LINE_START:
      if (at_start(d)) return !buf_->not_bol;
      return byte_at(d - 1) == '\n' && buf_->newline_anchor;
    case RXOP_LINE_END:
      if (at_end(d)) return !buf_->not_eol;
      return byte_at(d) == '\n' && buf_->newline_anchor;
    case RXOP_BUFFER_START:
      return at_start(d);
    case RXOP_BUFFER_END:
      return at_end(d);
    case RXOP_WORD_START:
      return !at_end(d) && is_word(d) && (at_start(d) || !is_word(d - 1));
    case RXOP_WORD_END:
      return !at_start(d) && is_word(d - 1) && (at_end(d) || !is_word(d));
    case RXOP_WORD_BOUNDARY:
      return at_start(d) || at_end(d) || is_word(d - 1) != is_word(d);
    case RXOP_NOT_WORD_BOUNDARY:
      return !(at_start(d) || at_end(d) || is_word(d - 1) != is_word(d));
    default:
      internal_unreachable();
  }
}

matcher::step matcher::open_group() {
  unsigned g = code_[p_];
  if (g < num_regs_) {
    group_regs& r = regs_[g];
    group_info& info = info_[g];
    if (info.can_match_empty == empty_unknown) {
      size_t p1 = p_;
      info.can_match_empty = group_can_match_empty(code_, &p1, pend_, info_, num_regs_) ? 1 : 0;
    }
    r.old_start = info.can_match_empty ? (r.start == unset ? d_ : r.start) : r.start;
    r.start = d_;
    info.is_active = 1;
    info.matched_something = 0;
    highest_ = g;
    if (lowest_ == no_lowest) lowest_ = g;
  }
  regs_marked_ = false;
  p_ += 2;
  just_past_open_ = p_;
  return step::next;
}

matcher::step matcher::close_group() {
  unsigned g = code_[p_];
  unsigned nested = code_[p_ + 1];
  if (g >= num_regs_) {
    p_ += 2;
    return step::next;
  }
  group_regs& r = regs_[g];
  group_info& info = info_[g];
  r.old_end = info.can_match_empty ? (r.end == unset ? d_ : r.end) : r.end;
  r.end = d_;
  info.is_active = 0;
  regs_marked_ = false;
  if (lowest_ == highest_) {
    lowest_ = no_lowest;
    highest_ = no_highest;
  } else {
    unsigned below = g - 1;
    while (below > 0 && !info_[below].is_active) --below;
    if (below == 0) {
      lowest_ = no_lowest;
      highest_ = no_highest;
    } else {
      highest_ = below;
    }
  }
  if ((!info.matched_something || just_past_open_ == p_ - 1) && p_ + 2 < pend_) {
    step s = leave_empty_loop(g, nested);
    if (s != step::next) return s;
  }
  p_ += 2;
  return step::next;
}

// A loop over group G that matched nothing this time: leave the loop instead
// of going round again without consuming anything. step::next when what
// follows the group is no such loop.
matcher::step matcher::leave_empty_loop(unsigned g, unsigned nested) {
  size_t p1 = p_ + 2;
  int j = 0;
  switch (code_[p1++]) {
    case RXOP_COUNTED_GOTO:
      j = regex_read_offset(code_ + p1);
      p1 += 4;
      break;
    case RXOP_DROP_RETRY_GOTO:
    case RXOP_LOOP_BACK:
    case RXOP_GOTO:
    case RXOP_PLACEHOLDER_RETRY_GOTO:
      j = regex_read_offset(code_ + p1);
      p1 += 2;
      break;
    default:
      break;
  }
  p1 += j;
  if (j >= 0 || p1 + 4 >= pend_ || code_[p1] != RXOP_PUSH_RETRY || code_[p1 + 3] != RXOP_GROUP_OPEN ||
      code_[p1 + 4] != g)
    return step::next;
  group_info& info = info_[g];
  if (info.ever_matched_something) {
    info.ever_matched_something = 0;
    // The group and the groups nested in it get back what they held before
    // this last, empty, iteration.
    for (size_t k = g; k <= g + nested && k < num_regs_; ++k) {
      regs_[k].start = regs_[k].old_start;
      if (regs_[k].old_end >= regs_[k].start) regs_[k].end = regs_[k].old_end;
    }
  }
  ++p1;
  int exit = regex_read_offset(code_ + p1);
  p1 += 2;
  if (!push(p1 + exit, static_cast<uint64_t>(d_))) return done(-2);
  return step::fail;
}

// A retry point for a loop over a group (the group opening at P1, past any
// no-ops) saves that group and the ones inside it, so that failing back
// restores them.
void matcher::save_loop_groups(size_t p1) {
  while (p1 < pend_ && code_[p1] == RXOP_NOP) ++p1;
  if (p1 + 2 < pend_ && code_[p1] == RXOP_GROUP_OPEN) {
    highest_ = static_cast<uint64_t>(code_[p1 + 1]) + code_[p1 + 2];
    if (lowest_ == no_lowest) lowest_ = code_[p1 + 1];
  }
}

matcher::step matcher::follow_goto() {
  int j = regex_read_offset(code_ + p_);
  if (stalled(j)) return step::fail;
  p_ += 2 + j;
  if (j < 0 && went_round_empty(p_, d_)) p_ += 3 + regex_read_offset(code_ + p_ + 1);
  return step::next;
}

matcher::step matcher::push_retry() {
  int j = regex_read_offset(code_ + p_);
  p_ += 2;
  save_loop_groups(p_);
  if (!push(p_ + j, static_cast<uint64_t>(d_))) return done(-2);
  return step::next;
}

matcher::step matcher::push_retry_keep_position() {
  int j = regex_read_offset(code_ + p_);
  p_ += 2;
  if (!push(p_ + j, none)) return done(-2);
  return step::next;
}

matcher::step matcher::drop_retry_goto() {
  int j = regex_read_offset(code_ + p_);
  if (stalled(j)) return step::fail;
  const bool empty = j < 0 && went_round_empty(p_ + 2 + j, d_);
  discard();
  p_ += 2 + j;
  if (empty) p_ += 3 + regex_read_offset(code_ + p_ + 1);
  return step::next;
}

matcher::step matcher::placeholder_retry_goto() {
  int j = regex_read_offset(code_ + p_);
  if (stalled(j)) return step::fail;
  p_ += 2;
  if (!push(none, none)) return done(-2);
  p_ += j;
  return step::next;
}

matcher::step matcher::repeat_min() {
  unsigned count = regex_read_count(code_ + p_ + 2);
  if (count > 0) {
    regex_store_number(code_ + p_ + 2, static_cast<int>(count - 1));
    p_ += 4;
    return step::next;
  }
  // The counter bytes become no-ops and the operation a retry push.
  code_[p_ + 2] = RXOP_NOP;
  code_[p_ + 3] = RXOP_NOP;
  return push_retry();
}

matcher::step matcher::counted_goto() {
  unsigned count = regex_read_count(code_ + p_ + 2);
  if (count == 0) {
    p_ += 4;
    return step::next;
  }
  int j = regex_read_offset(code_ + p_);
  if (stalled(j)) return step::fail;
  regex_store_number(code_ + p_ + 2, static_cast<int>(count - 1));
  p_ += 2 + j;
  return step::next;
}

matcher::step matcher::set_counter() {
  int j = regex_read_offset(code_ + p_);
  p_ += 2;
  size_t target = p_ + j;
  regex_store_number(code_ + target, static_cast<int>(regex_read_count(code_ + p_)));
  p_ += 2;
  return step::next;
}

// Runs operation OP, whose operands start at p_.
matcher::step matcher::execute(unsigned op) {
  switch (op) {
    case RXOP_NOP:
      return step::next;
    case RXOP_SUCCEED:
      return done(finish(start_, d_, registers_));
    case RXOP_EXACT:
      return match_exact();
    case RXOP_ANY_CHAR:
      return match_any();
    case RXOP_SET:
    case RXOP_SET_NOT:
      return match_set(op == RXOP_SET_NOT);
    case RXOP_GROUP_OPEN:
      return open_group();
    case RXOP_GROUP_CLOSE:
      return close_group();
    case RXOP_BACKREF:
      return match_backref();
    case RXOP_LINE_START:
    case RXOP_LINE_END:
    case RXOP_BUFFER_START:
    case RXOP_BUFFER_END:
    case RXOP_WORD_START:
    case RXOP_WORD_END:
    case RXOP_WORD_BOUNDARY:
    case RXOP_NOT_WORD_BOUNDARY:
      return anchor_holds(op) ? step::next : step::fail;
    case RXOP_GOTO:
    case RXOP_GOTO_PAST_ALTERNATIVE:
      return follow_goto();
    case RXOP_PUSH_RETRY:
      return push_retry();
    case RXOP_PUSH_RETRY_KEEP_POSITION:
      return push_retry_keep_position();
    case RXOP_LOOP_BACK:
      rewrite_loop_back(p_ - 1);
      --p_;
      return step::next;
    case RXOP_DROP_RETRY_GOTO:
      return drop_retry_goto();
    case RXOP_PLACEHOLDER_RETRY_GOTO:
      return placeholder_retry_goto();
    case RXOP_PUSH_PLACEHOLDER_RETRY:
      if (!push(none, none)) return done(-2);
      return step::next;
    case RXOP_REPEAT_MIN:
      return repeat_min();
    case RXOP_COUNTED_GOTO:
      return counted_goto();
    case RXOP_SET_COUNTER:
      return set_counter();
    case RXOP_WORD_CHAR:
      return match_word_char(true);
    case RXOP_NOT_WORD_CHAR:
      return match_word_char(false);
    default:
      internal_unreachable();
  }
}

// Whether the retry point at P was left by a loop iteration that has since
// finished, so that it gives way to the next point.
bool matcher::left_by_finished_iteration(size_t p) const {
  if (p >= pend_) return false;
  unsigned op = code_[p];
  if (op != RXOP_COUNTED_GOTO && op != RXOP_LOOP_BACK && op != RXOP_DROP_RETRY_GOTO && op != RXOP_GOTO) return false;
  size_t target = p + 3 + regex_read_offset(code_ + p + 1);
  return target < pend_ && ((op == RXOP_COUNTED_GOTO && code_[target] == RXOP_REPEAT_MIN) ||
                            (op != RXOP_COUNTED_GOTO && code_[target] == RXOP_PUSH_RETRY));
}

// Goes back to the newest retry point worth resuming; done when none is
// left, with the best match kept on the way or with no match.
matcher::step matcher::backtrack() {
  for (;;) {
    uint64_t pattern, string;
    if (!pop(&pattern, &string)) return done(best_regs_set_ ? restore_best() : -1);
    regs_marked_ = false;
    if (pattern == none) continue;  // a placeholder
    p_ = static_cast<size_t>(pattern);
    if (string != none) d_ = static_cast<int64_t>(string);
    if (!left_by_finished_iteration(p_)) return step::next;
  }
}

int32_t matcher::run(int64_t start, regex_registers* registers) {
  if (!prepare(start, registers)) return -2;
  for (;;) {
    step s = p_ == pend_ ? at_program_end() : execute(code_[p_++]);
    if (s == step::fail) s = backtrack();
    if (s == step::done) return result_;
  }
}

}  // namespace

int32_t regex_match_two(regex_buffer* buffer, const char* string1, int32_t length1, const char* string2,
                        int32_t length2, int32_t start, regex_registers* registers, int32_t stop) {
  int64_t total = static_cast<int64_t>(length1) + length2;
  if (start < 0 || start > total) return -1;
  if (length2 == 0 && string1 != nullptr) {
    // One string alone is always string 2.
    string2 = string1;
    length2 = length1;
    string1 = nullptr;
    length1 = 0;
  }
  int64_t end = stop < 0 ? 0 : stop > total ? total : stop;
  if (start > end) return -1;
  matcher m(buffer, string1, length1, string2, length2, end);
  return m.run(start, registers);
}

int32_t regex_match(regex_buffer* buffer, const char* string, int32_t length, int32_t start,
                    regex_registers* registers) {
  return regex_match_two(buffer, nullptr, 0, string, length, start, registers, length);
}

int32_t regex_search_two(regex_buffer* buffer, const char* string1, int32_t length1, const char* string2,
                         int32_t length2, int32_t start, int32_t range, regex_registers* registers, int32_t stop) {
  int64_t total = static_cast<int64_t>(length1) + length2;
  int64_t pos = start, rng = range;
  if (pos < 0 || pos > total) return -1;
  if (pos + rng < 0)
    rng = -pos;
  else if (pos + rng > total)
    rng = total - pos;

  const unsigned char* code = buffer->code;
  if (buffer->code_length > 0 && rng > 0 &&
      (code[0] == RXOP_BUFFER_START || (code[0] == RXOP_LINE_START && !buffer->newline_anchor))) {
    if (pos > 0) return -1;
    rng = 1;
  }
  char* fastmap = buffer->fastmap;
  if (fastmap != nullptr && !buffer->fastmap_valid && regex_compile_fastmap(buffer) == -2) return -2;

  auto byte_at = [&](int64_t d) {
    unsigned char c = static_cast<unsigned char>(d < length1 ? string1[d] : string2[d - length1]);
    return buffer->translate ? buffer->translate[c] : c;
  };
  for (;;) {
    bool try_here = true;
    if (fastmap != nullptr && pos < total && !buffer->can_match_empty) {
      if (rng > 0) {
        int64_t lim = 0;
        if (pos < length1 && pos + rng >= length1) lim = rng - (length1 - pos);
        while (rng > lim && !fastmap[byte_at(pos)]) {
          --rng;
          ++pos;
        }
      } else if (!fastmap[byte_at(pos)]) {
        try_here = false;
      }
    }
    if (try_here) {
      if (rng >= 0 && pos == total && fastmap != nullptr && !buffer->can_match_empty) return -1;
      int32_t val =
          regex_match_two(buffer, string1, length1, string2, length2, static_cast<int32_t>(pos), registers, stop);
      if (val >= 0) return static_cast<int32_t>(pos);
      if (val == -2) return -2;
    }
    if (rng == 0) break;
    if (rng > 0) {
      --rng;
      ++pos;
    } else {
      ++rng;
      --pos;
    }
  }
  return -1;
}

int32_t regex_search(regex_buffer* buffer, const char* string, int32_t length, int32_t start, int32_t range,
                     regex_registers* registers) {
  return regex_search_two(buffer, nullptr, 0, string, length, start, range, registers, length);
}

void regex_set_registers(regex_buffer* buffer, regex_registers* registers, uint32_t count, int32_t* starts,
                         int32_t* ends) {
  if (count != 0) {
    buffer->register_mode = RX_REGISTERS_REALLOCATE;
    registers->count = count;
    registers->starts = starts;
    registers->ends = ends;
  } else {
    buffer->register_mode = RX_REGISTERS_ALLOCATE;
    registers->count = 0;
    registers->starts = nullptr;
    registers->ends = nullptr;
  }
}

const char* regex_compile_pattern(const char* pattern, size_t length, regex_buffer* buffer) {
  buffer->register_mode = RX_REGISTERS_ALLOCATE;
  buffer->no_sub = 0;
  buffer->newline_anchor = 1;
  int ret = regex_compile_program(pattern, length, regex_syntax_default, buffer);
  return ret == RXE_OK ? nullptr : regex_error_messages[ret];
}

namespace {
regex_buffer regex_static_buffer;
}

const char* regex_compile_static(const char* pattern) {
  if (pattern == nullptr) return regex_static_buffer.code == nullptr ? "No previous regular expression" : nullptr;
  if (regex_static_buffer.code == nullptr) {
    regex_static_buffer.code = static_cast<unsigned char*>(malloc(200));
    if (regex_static_buffer.code == nullptr) return regex_error_messages[RXE_NO_MEMORY];
    regex_static_buffer.code_capacity = 200;
    regex_static_buffer.fastmap = static_cast<char*>(malloc(256));
    if (regex_static_buffer.fastmap == nullptr) return regex_error_messages[RXE_NO_MEMORY];
  }
  regex_static_buffer.newline_anchor = 1;
  int ret = regex_compile_program(pattern, strlen(pattern), regex_syntax_default, &regex_static_buffer);
  return ret == RXE_OK ? nullptr : regex_error_messages[ret];
}

int regex_execute_static(const char* string) {
  auto length = static_cast<int32_t>(strlen(string));
  return regex_search(&regex_static_buffer, string, length, 0, length, nullptr) >= 0;
}

int posix_regex_compile(regex_buffer* buffer, const char* pattern, int flags) {
  buffer->code = nullptr;
  buffer->code_capacity = 0;
  buffer->code_length = 0;
  buffer->fastmap = static_cast<char*>(malloc(256));
  buffer->fastmap_valid = 0;
  buffer->translate = nullptr;
  if (flags & RXF_IGNORE_CASE) {
    auto* table = static_cast<unsigned char*>(malloc(256));
    if (table == nullptr) return RXE_NO_MEMORY;
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(isupper(c) ? tolower(c) : c);
    buffer->translate = table;
  }
  uint64_t syntax;
  if (flags & RXF_NEWLINE) {
    buffer->newline_anchor = 1;
    syntax = (flags & RXF_EXTENDED) ? RXS_POSIX_EXTENDED_NEWLINE : RXS_POSIX_BASIC_NEWLINE;
  } else {
    buffer->newline_anchor = 0;
    syntax = (flags & RXF_EXTENDED) ? RXS_POSIX_EXTENDED : RXS_POSIX_BASIC;
  }
  buffer->no_sub = (flags & RXF_NO_SUBMATCH) != 0;
  int ret = regex_compile_program(pattern, strlen(pattern), syntax, buffer);
  // An unmatched close is reported as an unmatched open.
  if (ret == RXE_UNMATCHED_CLOSE) ret = RXE_UNMATCHED_PAREN;
  if (ret == RXE_OK && buffer->fastmap != nullptr && regex_compile_fastmap(buffer) == -2) {
    free(buffer->fastmap);
    buffer->fastmap = nullptr;
  }
  return ret;
}

int posix_regex_execute(const regex_buffer* buffer, const char* string, size_t count, regex_match_span* spans,
                        int flags) {
  regex_buffer copy = *buffer;
  copy.not_bol = (flags & RXE_NOT_BOL) != 0;
  copy.not_eol = (flags & RXE_NOT_EOL) != 0;
  copy.register_mode = RX_REGISTERS_FIXED;
  auto length = static_cast<int32_t>(strlen(string));
  int32_t ret;
  if (copy.no_sub || count == 0) {
    ret = regex_search(&copy, string, length, 0, length, nullptr);
  } else {
    auto* block = static_cast<int32_t*>(malloc(2 * count * sizeof(int32_t)));
    if (block == nullptr) return 1;
    regex_registers regs{static_cast<uint32_t>(count), block, block + count};
    ret = regex_search(&copy, string, length, 0, length, &regs);
    if (ret >= 0)
      for (size_t i = 0; i < count; ++i) spans[i] = {regs.starts[i], regs.ends[i]};
    free(block);
  }
  return ret >= 0 ? 0 : 1;
}

size_t posix_regex_error(int code, const regex_buffer*, char* destination, size_t size) {
  internal_assert(static_cast<unsigned>(code) <= 16);
  const char* msg = regex_error_messages[code];
  size_t msg_size = strlen(msg) + 1;
  if (size != 0) {
    if (msg_size > size) {
      memcpy(destination, msg, size - 1);
      destination[size - 1] = '\0';
    } else {
      memcpy(destination, msg, msg_size);
    }
  }
  return msg_size;
}

void posix_regex_free(regex_buffer* buffer) {
  free(buffer->code);
  buffer->code = nullptr;
  buffer->code_capacity = 0;
  buffer->code_length = 0;
  free(buffer->fastmap);
  buffer->fastmap = nullptr;
  buffer->fastmap_valid = 0;
  free(const_cast<unsigned char*>(buffer->translate));
  buffer->translate = nullptr;
}
