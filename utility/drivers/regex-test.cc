// The drivers' regular expressions: compile errors and program shapes, the
// fastmap, matching and search through the interfaces, and regex-probe end
// to end on the version pattern of the driver.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test-support.h"
#include "utility/drivers/regex-program.h"
#include "utility/drivers/regex.h"

using namespace utility_drivers;

namespace {

// A buffer owned by the test, with the fields the caller sets beforehand.
struct compiled {
  // Value-initialised, so the pointers start as null and the destructor's free() calls do nothing
  // when a compile never allocated or no test attached a fastmap.
  regex_buffer buf{};
  int code = -1;
  explicit compiled(const std::string& pattern, uint64_t syntax, const unsigned char* translate = nullptr) {
    // The table has to be in place before the compile, which reads class names and range ends
    // through it. The buffer only borrows the pointer, so the destructor leaves it alone.
    buf.translate = translate;
    code = regex_compile_program(pattern.data(), pattern.size(), syntax, &buf);
  }
  ~compiled() {
    free(buf.code);
    free(buf.fastmap);
  }
  // Returns a copy of the bytes, so the result stays valid after a temporary compiled object has
  // freed its buffer, as in compiled("a**", ...).program().
  std::vector<unsigned char> program() const { return {buf.code, buf.code + buf.code_length}; }
  int count(unsigned char op) const {
    // Walks operation by operation so operand bytes are not counted.
    int n = 0;
    // The step is taken in the switch. For "a*" the walk visits 0 (push retry, 3 bytes), 3 (exact
    // run, 2 + 1 bytes) and 6 (loop back, 3 bytes), and ends at 9.
    for (size_t p = 0; p < buf.code_length;) {
      unsigned char o = buf.code[p];
      if (o == op) ++n;
      switch (o) {
        case RXOP_EXACT:
          p += 2 + buf.code[p + 1];
          break;
        case RXOP_SET:
        case RXOP_SET_NOT:
          // The length byte counts map bytes, not members, and can be 0, as for the empty range in
          // BracketExpressions; the step is then 2.
          p += 2 + buf.code[p + 1];
          break;
        case RXOP_GROUP_OPEN:
        case RXOP_GROUP_CLOSE:
          p += 3;
          break;
        case RXOP_BACKREF:
          p += 2;
          break;
        case RXOP_REPEAT_MIN:
        case RXOP_COUNTED_GOTO:
        case RXOP_SET_COUNTER:
          // Two operands of two bytes each follow the operation byte.
          p += 5;
          break;
        case RXOP_GOTO:
        case RXOP_GOTO_PAST_ALTERNATIVE:
        case RXOP_PUSH_RETRY:
        case RXOP_PUSH_RETRY_KEEP_POSITION:
        case RXOP_DROP_RETRY_GOTO:
        case RXOP_LOOP_BACK:
        case RXOP_PLACEHOLDER_RETRY_GOTO:
          p += 3;
          break;
        default:
          // Operations without operands, RXOP_PUSH_PLACEHOLDER_RETRY among them. A new operation
          // that has operands needs its own case above, or its operand bytes would be taken for
          // operations.
          p += 1;
          break;
      }
    }
    return n;
  }
  // Whether byte C is in the first set of the program.
  bool set_has(unsigned c) const {
    // Unlike count(), this steps byte by byte, so an earlier operand equal to 4 or 5 would be
    // mistaken for a set. It suits patterns that begin with the bracket expression.
    for (size_t p = 0; p < buf.code_length; ++p)
      if (buf.code[p] == RXOP_SET || buf.code[p] == RXOP_SET_NOT) {
        unsigned len = buf.code[p + 1];
        // The map can be shorter than 32 bytes, and a byte past its end is simply not listed;
        // without the length test the read would run into the next operation. 'a' is 97, so it
        // needs at least 13 map bytes and sits in byte 12, bit 1. For RXOP_SET_NOT the raw bit is
        // returned, not the sense of the match.
        return c < len * 8 && (buf.code[p + 2 + c / 8] & (1u << (c % 8)));
      }
    // A non-fatal failure, because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    ADD_FAILURE() << "no set";
    return false;
  }
};

// The table is static, so the pointer outlives the call and any buffer that borrows it. Each call
// refills it with the same mapping, for example 'A' to 'a'.
const unsigned char* lower_table() {
  static unsigned char table[256];
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(tolower(c));
  return table;
}

struct compile_case {
  const char* pattern;
  uint64_t syntax;
  int code;
};

TEST(RegexCompile, ErrorCodes) {
  const uint64_t basic = RXS_POSIX_BASIC, extended = RXS_POSIX_EXTENDED;
  // Several patterns appear under two syntaxes to show that the syntax bits decide the outcome:
  // "a{3" is error 9 in extended syntax but plain text with RXS_BAD_INTERVAL_IS_LITERAL, and "*a"
  // is error 13 in extended syntax but valid in basic.
  const compile_case cases[] = {
      {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", extended, 0},
      {"[[:foo:]]", extended, 4},
      {"[[::]]", extended, 4},
      {"[[.ab.]]", extended, 3},
      {"[[=ab=]]", extended, 3},
      {"[[:alpha", extended, 7},
      {"[[:alpha:]", extended, 7},
      {"[abc", extended, 7},
      {"[", extended, 7},
      {"[a-", extended, 11},
      {"[z-a]", extended, 11},
      {"[z-a]", extended & ~RXS_EMPTY_RANGE_IS_ERROR, 0},
      {"[a-c-e]", extended, 11},
      {"[[:alpha:]-z]", extended, 11},
      {"[[:alpha:]-]", extended, 0},
      {"a{,3}", extended, 10},
      {"a{3", extended, 9},
      {"a{40000}", extended, 10},
      {"a{3,2}", extended, 10},
      {"a{,3}", extended | RXS_BAD_INTERVAL_IS_LITERAL, 0},
      {"a{3", extended | RXS_BAD_INTERVAL_IS_LITERAL, 0},
      {"a\\{1,32767\\}", basic, 0},
      {"\\(a\\)\\2", basic, 6},
      {"\\(a\\)\\1", basic, 0},
      {"\\(a\\1\\)", basic, 0},
      {"a\\)", basic, 16},
      {"\\(a", basic, 8},
      {"a)", extended, 0},
      {"(", RXS_BARE_PARENTHESES, 8},
      {")", RXS_BARE_PARENTHESES, 16},
      {")", RXS_BARE_PARENTHESES | RXS_LONE_CLOSE_PAREN_IS_LITERAL, 0},
      {"a\\", extended, 5},
      {"[\\", extended | RXS_BACKSLASH_QUOTES_IN_BRACKETS, 5},
      {"*a", extended, 13},
      {"*a", basic, 0},
      {"a|*b", extended, 13},
      {"a**", extended, 0},
      {"a\\+\\", basic, 5},
  };
  for (const compile_case& c : cases) {
    compiled r(c.pattern, c.syntax);
    EXPECT_EQ(r.code, c.code) << c.pattern << " syntax " << std::hex << c.syntax;
    // A failed compile must also report an empty program, so that a caller cannot run a half-built
    // one.
    if (c.code != 0) EXPECT_EQ(r.buf.code_length, 0u) << c.pattern;
  }
}

TEST(RegexCompile, ProgramSizeLimits) {
  // One byte per "." : 65536 fit, one more does not.
  EXPECT_EQ(compiled(std::string(65536, '.'), RXS_POSIX_EXTENDED).code, 0);
  EXPECT_EQ(compiled(std::string(65537, '.'), RXS_POSIX_EXTENDED).code, 15);
  // An alternative of 40000 bytes needs a jump longer than its field holds.
  EXPECT_EQ(compiled(std::string(40000, '.') + "|b", RXS_POSIX_EXTENDED).code, 15);
  // The jump over the first alternative spans about 30000 bytes, below the 32767 that a signed
  // 16-bit offset can hold.
  EXPECT_EQ(compiled(std::string(30000, '.') + "|b", RXS_POSIX_EXTENDED).code, 0);
  // Here the loop's own jumps are too long: the body alone exceeds 32768 bytes, although the whole
  // program is far below 65536.
  EXPECT_EQ(compiled("(" + std::string(33000, '.') + ")*", RXS_POSIX_EXTENDED).code, 15);
}

TEST(RegexCompile, LiteralRunsAndRepetitionFolding) {
  compiled runs(std::string(300, 'x'), RXS_POSIX_EXTENDED);
  ASSERT_EQ(runs.code, 0);
  auto code = runs.program();
  // The length of a run is a single byte, so 300 characters split into runs of 255 and 45, each
  // with a two-byte header. The second header therefore starts at 2 + 255 = 257.
  ASSERT_EQ(code.size(), 2u + 255 + 2 + 45);
  EXPECT_EQ(code[0], RXOP_EXACT);
  EXPECT_EQ(code[1], 255);
  EXPECT_EQ(code[257], RXOP_EXACT);
  EXPECT_EQ(code[258], 45);

  // "b" is repeated alone, so it is a run of its own.
  compiled ab("ab*", RXS_POSIX_EXTENDED);
  EXPECT_EQ(ab.count(RXOP_EXACT), 2);
  EXPECT_EQ(compiled("a**", RXS_POSIX_EXTENDED).program(), compiled("a*", RXS_POSIX_EXTENDED).program());
  compiled star("a*", RXS_POSIX_EXTENDED);
  // Offsets count from the byte after their field. The retry offset 6 at byte 1 leads to 3 + 6 =
  // 9, the end of the program; 0xfff7 is -9, so the loop goes from 9 back to 0.
  EXPECT_EQ(star.program(),
            (std::vector<unsigned char>{RXOP_PUSH_RETRY, 6, 0, RXOP_EXACT, 1, 'a', RXOP_LOOP_BACK, 0xf7, 0xff}));
  // "+?" allows zero and many: the same as "*".
  EXPECT_EQ(compiled("a+?", RXS_POSIX_EXTENDED).program(), star.program());
  compiled plus("a+", RXS_POSIX_EXTENDED);
  // A program for "+" cannot open with the plain retry point of "*", which would let the match
  // skip the body without running it once.
  EXPECT_EQ(plus.program()[0], RXOP_PLACEHOLDER_RETRY_GOTO);
  compiled dot_nl(".*\n", RXS_POSIX_EXTENDED & ~RXS_DOT_MATCHES_NEWLINE);
  // With this syntax "." cannot take the newline that follows the loop, so giving back characters
  // could never help and the retry need not restore an earlier position.
  EXPECT_EQ(dot_nl.program()[0], RXOP_PUSH_RETRY_KEEP_POSITION);
  // Alternatives chain their jumps: [push] a [goto-past] [push] b [goto-past] c.
  compiled alt("a|b|c", RXS_POSIX_EXTENDED);
  // The last alternative has nothing to fall back to, so three alternatives need two retry points
  // and two jumps past the rest.
  EXPECT_EQ(alt.count(RXOP_PUSH_RETRY), 2);
  EXPECT_EQ(alt.count(RXOP_GOTO_PAST_ALTERNATIVE), 2);
}

TEST(RegexCompile, GroupsPast255AreCountedWithoutOperations) {
  std::string pattern;
  for (int i = 0; i < 256; ++i) pattern += "(a)";
  compiled r(pattern, RXS_POSIX_EXTENDED);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.buf.group_count, 256u);
  // Group numbers are stored in one byte, so group 256 still shows in group_count but gets no open
  // or close operation.
  EXPECT_EQ(r.count(RXOP_GROUP_OPEN), 255);
  EXPECT_EQ(r.count(RXOP_GROUP_CLOSE), 255);
  compiled nested("((((a))))", RXS_POSIX_EXTENDED);
  ASSERT_EQ(nested.code, 0);
  // The open of group 1 counts the three groups inside it.
  EXPECT_EQ(nested.program()[0], RXOP_GROUP_OPEN);
  EXPECT_EQ(nested.program()[2], 3);
  compiled back("\\(a\\)\\1", RXS_POSIX_BASIC);
  EXPECT_EQ(back.count(RXOP_BACKREF), 1);
  // Inside group 1 the group is still open, so "\1" does not become a back reference there, yet
  // the pattern compiles.
  EXPECT_EQ(compiled("\\(a\\1\\)", RXS_POSIX_BASIC).count(RXOP_BACKREF), 0);
}

TEST(RegexCompile, BracketExpressions) {
  compiled close_first("[]a]", RXS_POSIX_EXTENDED);
  EXPECT_TRUE(close_first.set_has(']'));
  EXPECT_TRUE(close_first.set_has('a'));
  EXPECT_FALSE(close_first.set_has('b'));
  compiled negated("[^]a]", RXS_POSIX_EXTENDED);
  EXPECT_EQ(negated.program()[0], RXOP_SET_NOT);
  EXPECT_TRUE(negated.set_has(']'));  // the map lists what is excluded
  compiled dash("[a-]", RXS_POSIX_EXTENDED);
  EXPECT_TRUE(dash.set_has('a'));
  EXPECT_TRUE(dash.set_has('-'));
  compiled empty("[z-a]", RXS_POSIX_EXTENDED & ~RXS_EMPTY_RANGE_IS_ERROR);
  // A range that runs backwards adds no members, and the map shrinks to length 0: a set that no
  // byte can match.
  EXPECT_EQ(empty.program(), (std::vector<unsigned char>{RXOP_SET, 0}));
  compiled equiv("[[==]]", RXS_POSIX_EXTENDED);
  ASSERT_EQ(equiv.code, 0);
  // The empty "[==]" is not taken as an equivalence class. The set closes at the first "]" with
  // '[' and '=' as members, and the last "]" becomes a literal run of three bytes.
  EXPECT_TRUE(equiv.set_has('['));
  EXPECT_TRUE(equiv.set_has('='));
  auto code = equiv.program();
  EXPECT_EQ(code[code.size() - 3], RXOP_EXACT);
  EXPECT_EQ(code.back(), ']');
  // Class names and ranges are read through the translate table.
  compiled upper_name("[[:ALPHA:]]", RXS_POSIX_EXTENDED, lower_table());
  EXPECT_EQ(upper_name.code, 0);
  compiled range("[A-C]", RXS_POSIX_EXTENDED, lower_table());
  for (char c : {'a', 'b', 'c'}) EXPECT_TRUE(range.set_has(c)) << c;
  EXPECT_FALSE(range.set_has('d'));
}

TEST(RegexFastmap, FirstBytesAndEmptyMatches) {
  struct fastmap_case {
    const char* pattern;
    uint64_t syntax;
    const char* bytes;
    bool can_match_empty;
  } cases[] = {
      {"a|b", RXS_POSIX_EXTENDED, "ab", false},        {"a*", RXS_POSIX_EXTENDED, "a", true},
      {"\\(a\\)\\1", RXS_POSIX_BASIC, "a", false},     {"\\(a*\\)\\1", RXS_POSIX_BASIC, "a", true},
      {"x(ab){2,3}y", RXS_POSIX_EXTENDED, "x", false}, {"(a|bc)*d", RXS_POSIX_EXTENDED, "abd", false},
  };
  for (const auto& c : cases) {
    compiled r(c.pattern, c.syntax);
    ASSERT_EQ(r.code, 0) << c.pattern;
    // The caller supplies the 256-byte map, one entry per byte value, before the call that fills
    // it; the destructor of compiled frees it.
    r.buf.fastmap = static_cast<char*>(malloc(256));
    ASSERT_EQ(regex_compile_fastmap(&r.buf), 0);
    std::string in_map;
    // Bytes are collected in ascending order, so the expected strings in the table must be sorted.
    // In "(a|bc)*d" the loop may run zero times, which is why 'd' belongs to the first bytes.
    for (int b = 0; b < 256; ++b)
      if (r.buf.fastmap[b]) in_map += static_cast<char>(b);
    EXPECT_EQ(in_map, c.bytes) << c.pattern;
    // When an empty match is possible, the map alone cannot rule out a position: "a*" lists just
    // 'a' but matches anywhere. A back reference can be empty if its group can, as in "\(a*\)\1".
    EXPECT_EQ(r.buf.can_match_empty, c.can_match_empty) << c.pattern;
  }
}

// Compiles the POSIX way and executes, returning the spans of a match or
// nothing.
struct posix {
  regex_buffer buf{};
  int code;
  posix(const char* pattern, int flags) { code = posix_regex_compile(&buf, pattern, flags); }
  ~posix() { posix_regex_free(&buf); }
  int exec(const char* subject, int eflags = 0) { return posix_regex_execute(&buf, subject, 0, nullptr, eflags); }
  // An empty vector means that the execution did not return 0. Otherwise there are exactly count
  // pairs, with -1, -1 for entries that have no matching group.
  std::vector<std::pair<int, int>> spans(const char* subject, size_t count = 4) {
    std::vector<regex_match_span> s(count);
    if (posix_regex_execute(&buf, subject, count, s.data(), 0) != 0) return {};
    std::vector<std::pair<int, int>> out;
    for (auto& x : s) out.emplace_back(x.start, x.end);
    return out;
  }
};

TEST(RegexPosix, MatchesSpansAndFlags) {
  using spans = std::vector<std::pair<int, int>>;
  // The longest match wins, not the first alternative that fits: "ab" is chosen over "a".
  EXPECT_EQ(posix("a|ab", RXF_EXTENDED).spans("abc", 1), (spans{{0, 2}}));
  EXPECT_EQ(posix("(a*)*", RXF_EXTENDED).spans("b", 2), (spans{{0, 0}, {0, 0}}));
  // The group keeps the iteration that took "a"; an empty iteration at 1 does not overwrite it.
  EXPECT_EQ(posix("(a*)*b", RXF_EXTENDED).spans("ab", 2), (spans{{0, 2}, {0, 1}}));
  // The "x" is at 1 and three repetitions cover 2 to 8, so the group reports the last one, 6 to 8.
  // The pattern has no second group, hence the -1 pair.
  EXPECT_EQ(posix("x(ab){2,3}y", RXF_EXTENDED).spans("zxabababy", 3), (spans{{1, 9}, {6, 8}, {-1, -1}}));
  // The group takes "aa" at 1 to 3, "b" follows at 3, and the back reference needs the same "aa"
  // at 4 to 6.
  EXPECT_EQ(posix("\\(a*\\)b\\1", 0).spans("xaabaa", 2), (spans{{1, 6}, {1, 3}}));
  EXPECT_EQ(posix("(a|bc)*d", RXF_EXTENDED).spans("abcad", 2), (spans{{0, 5}, {3, 4}}));

  posix fold("ABC", RXF_IGNORE_CASE);
  EXPECT_EQ(fold.exec("abc"), 0);
  EXPECT_EQ(fold.exec("AbC"), 0);
  EXPECT_EQ(posix("ABC", 0).exec("abc"), 1);

  EXPECT_EQ(posix("^b", RXF_NEWLINE).exec("a\nb"), 0);
  EXPECT_EQ(posix("^b", 0).exec("a\nb"), 1);
  EXPECT_EQ(posix("a.b", RXF_NEWLINE).exec("a\nb"), 1);
  EXPECT_EQ(posix("a.b", 0).exec("a\nb"), 0);
  EXPECT_EQ(posix("[^x]", RXF_NEWLINE).exec("\n"), 1);
  EXPECT_EQ(posix("[^x]", 0).exec("\n"), 0);
  EXPECT_EQ(posix("^a", 0).exec("a", RXE_NOT_BOL), 1);
  // RXE_NOT_BOL denies just the start of the subject; the position after a newline inside it still
  // counts as a line start.
  EXPECT_EQ(posix("^a", RXF_NEWLINE).exec("b\na", RXE_NOT_BOL), 0);
  EXPECT_EQ(posix("a$", 0).exec("a", RXE_NOT_EOL), 1);
  EXPECT_EQ(posix("\\<ab\\>", 0).exec("x ab y"), 0);
  EXPECT_EQ(posix("\\<ab\\>", 0).exec("xab y"), 1);

  EXPECT_EQ(posix("a)", RXF_EXTENDED).code, 0);
  EXPECT_EQ(posix("a)", RXF_EXTENDED).exec("a)"), 0);
  // The program compiler reports 16 for this pattern, as in ErrorCodes, but the POSIX interface
  // returns 8, the code for an unmatched opening parenthesis.
  EXPECT_EQ(posix("a\\)", 0).code, 8);
  EXPECT_EQ(posix("a{,3}", RXF_EXTENDED).code, 10);
}

TEST(RegexPosix, ErrorMessages) {
  char small[5];
  // The result is the size needed for the full message with its terminator, 8 + 1 here, even when
  // the buffer is smaller. The text is cut to 4 characters and still terminated.
  EXPECT_EQ(posix_regex_error(1, nullptr, small, sizeof small), 9u);
  EXPECT_STREQ(small, "No m");
  char big[64];
  EXPECT_EQ(posix_regex_error(8, nullptr, big, sizeof big), strlen("Unmatched ( or \\(") + 1);
  EXPECT_STREQ(big, "Unmatched ( or \\(");
  EXPECT_EQ(posix_regex_error(15, nullptr, nullptr, 0), strlen("Regular expression too big") + 1);
  // Code 17 lies past the largest code used in these tests, 16, and must end the process instead
  // of returning a text.
  EXPECT_DEATH(posix_regex_error(17, nullptr, big, sizeof big), "");
}

TEST(RegexSearch, RegisterModes) {
  compiled r("(a)(b)?c", RXS_POSIX_EXTENDED);
  ASSERT_EQ(r.code, 0);
  regex_registers regs{};
  // In this mode the search allocates the arrays itself and then switches the buffer to
  // RX_REGISTERS_REALLOCATE, so that later searches know the arrays exist. They belong to the
  // caller, who frees them below.
  r.buf.register_mode = RX_REGISTERS_ALLOCATE;
  ASSERT_EQ(regex_search(&r.buf, "xac", 3, 0, 3, &regs), 1);
  EXPECT_EQ(regs.count, 30u);
  EXPECT_EQ(r.buf.register_mode, RX_REGISTERS_REALLOCATE);
  EXPECT_EQ(regs.starts[0], 1);
  EXPECT_EQ(regs.ends[0], 3);
  EXPECT_EQ(regs.starts[1], 1);
  EXPECT_EQ(regs.ends[1], 2);
  // Group 2 took no part in the match and the further entries have no group; all of them must read
  // -1 instead of being left unset.
  for (uint32_t i = 2; i < regs.count; ++i) EXPECT_EQ(regs.starts[i], -1) << i;
  free(regs.starts);
  free(regs.ends);

  int32_t start[1] = {99}, end[1] = {99};
  regex_registers fixed{1, start, end};
  // Fixed arrays belong to the caller and hold one entry here, so the search may store the whole
  // match but nothing for the two groups.
  r.buf.register_mode = RX_REGISTERS_FIXED;
  ASSERT_EQ(regex_search(&r.buf, "abc", 3, 0, 3, &fixed), 0);
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(end[0], 3);
}

TEST(RegexSearch, BackwardSearchAndTwoStrings) {
  compiled r("ab", RXS_POSIX_EXTENDED);
  ASSERT_EQ(r.code, 0);
  const char* s = "abxabxab";
  // A negative range tries start positions downwards, from 8 to 0, and the first hit is the last
  // "ab", at 6. From 5 downwards the first hit is at 3.
  EXPECT_EQ(regex_search(&r.buf, s, 8, 8, -8, nullptr), 6);
  EXPECT_EQ(regex_search(&r.buf, s, 8, 5, -5, nullptr), 3);
  EXPECT_EQ(regex_search(&r.buf, s, 8, 0, 8, nullptr), 0);
  EXPECT_EQ(regex_search(&r.buf, s, 8, 1, 8, nullptr), 3);
  // A match across the join of the two strings.
  EXPECT_EQ(regex_search_two(&r.buf, "xa", 2, "bx", 2, 0, 4, nullptr, 4), 1);
  EXPECT_EQ(regex_match_two(&r.buf, "xa", 2, "bx", 2, 1, nullptr, 4), 2);
  // The last argument is where matching must stop. With 2 the "b" at position 2 is out of reach,
  // so the result is -1 and not the length 2.
  EXPECT_EQ(regex_match_two(&r.buf, "xa", 2, "bx", 2, 1, nullptr, 2), -1);
}

TEST(RegexSearch, BadIntervalsAsLiteralText) {
  for (const char* pattern : {"a{,3}", "a{3"}) {
    compiled r(pattern, RXS_POSIX_EXTENDED | RXS_BAD_INTERVAL_IS_LITERAL);
    ASSERT_EQ(r.code, 0) << pattern;
    std::string subject = std::string("x") + pattern;
    EXPECT_EQ(regex_search(&r.buf, subject.data(), static_cast<int32_t>(subject.size()), 0,
                           static_cast<int32_t>(subject.size()), nullptr),
              1)
        << pattern;
    // Read as a repetition, either pattern would match these letters; as literal text the brace is
    // missing from the subject.
    EXPECT_EQ(regex_search(&r.buf, "xaaa", 4, 0, 4, nullptr), -1) << pattern;
  }
}

// A repetition of anchors repeated again has a loop body that matches
// nothing at one position; it must end instead of going round for ever,
// while counted loops over empty groups still run their counts.
TEST(RegexSearch, LoopsThatMatchNothingEnd) {
  EXPECT_EQ(posix("\\`\\`**\\`\\`**", 0).exec(""), 0);
  EXPECT_EQ(posix("\\`\\`**\\`\\`**", 0).exec("x"), 0);
  // The guard against empty iterations must not stop a counted loop early: all three passes over
  // the empty group have to be made before "y" is tried.
  EXPECT_EQ(posix("x\\(\\)\\{3\\}y", 0).exec("xy"), 0);
  EXPECT_EQ(posix("(^*)*a", RXF_EXTENDED).exec("ba"), 0);
  EXPECT_EQ(posix("(()|a){2,5}b", RXF_EXTENDED).exec("aab"), 0);
}

// A repeated anchor repeats what comes before it too: the loop body
// can match nothing at a word edge, and a later iteration that only comes
// back to the same edge leaves the loop there. A subject ending in a
// character that is no word character once sent such loops round for ever,
// or lost the one way out of them.
TEST(RegexSearch, RepeatedWordAnchorsEnd) {
  using spans = std::vector<std::pair<int, int>>;
  const struct {
    const char* pattern;
    const char* subject;
    spans found;  // empty: no match
  } cases[] = {
      {".*\\>+", "z,", {{0, 1}}}, {".*\\>+", "ab,cd;", {{0, 5}}},  {".*\\>*", "z,", {{0, 1}}},
      {".*\\<+", "z,", {{0, 0}}}, {"a*\\<+", "a,", {{0, 0}}},      {"a*\\<+", ",,", {}},
      {"b*^+,?^", "", {{0, 0}}},  {"\\w?\\B+a", "aa, ", {{0, 2}}},
  };
  // For ".*\>+" on "z," the ".*" first takes both characters, then gives back the comma, because
  // the word ends at 1; the span is 0 to 1.
  for (const auto& c : cases)
    EXPECT_EQ(posix(c.pattern, RXF_EXTENDED).spans(c.subject, 1), c.found) << c.pattern << " " << c.subject;
  auto r = test_support::run({test_support::program_path("regex-probe"), "-Es", ".*\\>+", "z,"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 1\n");
}

TEST(RegexSearch, RetryStackExhaustion) {
  // Every iteration of the first loop leaves a retry point, and the match
  // never succeeds: the stack reaches its limit.
  std::string subject(30000, 'x');
  posix p("x*x*z", RXF_EXTENDED);
  ASSERT_EQ(p.code, 0);
  // This copies the structure but shares the compiled program with p. It must not be freed, since
  // p's destructor already does that.
  regex_buffer copy = p.buf;
  EXPECT_EQ(regex_search(&copy, subject.data(), static_cast<int32_t>(subject.size()), 0,
                         static_cast<int32_t>(subject.size()), nullptr),
            -2);
  // The POSIX interface does not pass the -2 on; running out of retry stack looks like an ordinary
  // failure to match.
  EXPECT_EQ(p.exec(subject.c_str()), 1);
  // A shorter subject fits, and simply does not match.
  EXPECT_EQ(p.exec(std::string(1000, 'x').c_str()), 1);
  EXPECT_EQ(p.exec((std::string(1000, 'x') + "z").c_str()), 0);
}

TEST(RegexStatic, CompileAndExecute) {
  // Expects that nothing in this process has compiled a static pattern yet, so it has to come
  // before the other calls here.
  EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
  // The syntax is shared state used by the static and pattern interfaces. It is put back below,
  // and the later "\(" and "\|" checks need that: in extended syntax "\(" is a literal
  // parenthesis.
  uint64_t previous = regex_set_syntax(RXS_POSIX_EXTENDED);
  EXPECT_EQ(regex_compile_static("ab+c"), nullptr);
  // A null pattern now succeeds, because a previous expression exists to be kept.
  EXPECT_EQ(regex_compile_static(nullptr), nullptr);
  EXPECT_EQ(regex_execute_static("xabbbc"), 1);
  EXPECT_EQ(regex_execute_static("xac"), 0);
  EXPECT_STREQ(regex_compile_static("a{3"), "Unmatched \\{");
  regex_set_syntax(previous);

  regex_buffer buf{};
  EXPECT_STREQ(regex_compile_pattern("\\(", 2, &buf), "Unmatched ( or \\(");
  EXPECT_EQ(regex_compile_pattern("a\\|b", 4, &buf), nullptr);
  EXPECT_EQ(buf.newline_anchor, 1u);
  EXPECT_EQ(regex_match(&buf, "b", 1, 0, nullptr), 1);
  // This is a bare buffer without the destructor of compiled, so its program is freed by hand.
  free(buf.code);
}

// The driver's version check through regex-probe.
TEST(RegexProbe, VersionPattern) {
  const char* pattern = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";
  std::string probe = test_support::program_path("regex-probe");
  for (const char* good : {"1", "0", "10.2.0", "4.12.1"})
    EXPECT_EQ(test_support::run({probe, "-E", pattern, good}).status, 0) << good;
  // "01" fails because after the alternative "0" just a dot or the end may follow. Status 1 is
  // required, not merely a non-zero one, since 2 would mean that the pattern did not compile.
  for (const char* bad : {"01", "1.", ".1", "1..2", "1.02", "a", ""})
    EXPECT_EQ(test_support::run({probe, "-E", pattern, bad}).status, 1) << bad;
  auto spans = test_support::run({probe, "-Es", pattern, "4.12.1"});
  // The lines are the whole match and groups 1 to 3. The repeated groups keep their last pass:
  // ".1" at 4 to 6 and, inside it, "1" at 5 to 6.
  EXPECT_EQ(spans.out, "0 6\n0 1\n4 6\n5 6\n");
  auto bad = test_support::run({probe, "-E", "a{3", "x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "regex-probe: Unmatched \\{\n");
}

}  // namespace
