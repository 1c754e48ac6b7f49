// The drivers' regular-expression engine: a small backtracking matcher for
// single-byte text. Patterns compile, under a word of syntax bits, into a
// byte-code program held in a regex_buffer; the matcher runs that program
// over one subject, or over two strings taken as one. The POSIX-style entry
// points are what the compiler driver's version check uses.
//
// The engine allocates with malloc and reports exhaustion as error codes; it
// never exits the process. A buffer is modified while it matches (loop
// counters, rewritten loop operations, the fastmap), so one buffer serves one
// thread at a time.
#ifndef UTILITY_DRIVERS_REGEX_H
#define UTILITY_DRIVERS_REGEX_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Syntax bits: each changes the default reading of a pattern as named.
constexpr uint64_t RXS_BACKSLASH_QUOTES_IN_BRACKETS = 0x1;
constexpr uint64_t RXS_ESCAPED_PLUS_QUESTION = 0x2;
constexpr uint64_t RXS_BRACKET_CLASSES = 0x4;
constexpr uint64_t RXS_ANCHORS_ANYWHERE = 0x8;
constexpr uint64_t RXS_REPEAT_ANYWHERE = 0x10;
constexpr uint64_t RXS_REPEAT_NEEDS_OPERAND = 0x20;
constexpr uint64_t RXS_DOT_MATCHES_NEWLINE = 0x40;
constexpr uint64_t RXS_DOT_REJECTS_NUL = 0x80;
constexpr uint64_t RXS_NEGATED_BRACKET_EXCLUDES_NEWLINE = 0x100;
constexpr uint64_t RXS_INTERVALS = 0x200;
constexpr uint64_t RXS_LIMITED_OPERATORS = 0x400;
constexpr uint64_t RXS_NEWLINE_ALTERNATES = 0x800;
constexpr uint64_t RXS_BARE_BRACES = 0x1000;
constexpr uint64_t RXS_BARE_PARENTHESES = 0x2000;
constexpr uint64_t RXS_NO_BACK_REFERENCES = 0x4000;
constexpr uint64_t RXS_BARE_BAR = 0x8000;
constexpr uint64_t RXS_EMPTY_RANGE_IS_ERROR = 0x10000;
constexpr uint64_t RXS_LONE_CLOSE_PAREN_IS_LITERAL = 0x20000;
constexpr uint64_t RXS_FIRST_MATCH_WINS = 0x40000;
constexpr uint64_t RXS_NO_EXTENSION_ESCAPES = 0x80000;
constexpr uint64_t RXS_BAD_INTERVAL_IS_LITERAL = 0x200000;

// The syntax words of the POSIX compile.
constexpr uint64_t RXS_POSIX_BASIC = 0x102c6;
constexpr uint64_t RXS_POSIX_EXTENDED = 0x3b2fc;
constexpr uint64_t RXS_POSIX_BASIC_NEWLINE = 0x10386;
constexpr uint64_t RXS_POSIX_EXTENDED_NEWLINE = 0x3b3bc;

// POSIX compile and execution flags.
constexpr int RXF_EXTENDED = 1;
constexpr int RXF_IGNORE_CASE = 2;
constexpr int RXF_NEWLINE = 4;
constexpr int RXF_NO_SUBMATCH = 8;
constexpr int RXE_NOT_BOL = 1;
constexpr int RXE_NOT_EOL = 2;

// Register modes of a buffer.
constexpr unsigned RX_REGISTERS_ALLOCATE = 0;
constexpr unsigned RX_REGISTERS_REALLOCATE = 1;
constexpr unsigned RX_REGISTERS_FIXED = 2;

// Error codes; regex_error_messages holds their texts.
enum regex_error : int {
  RXE_OK = 0,
  RXE_NO_MATCH = 1,
  RXE_BAD_PATTERN = 2,
  RXE_BAD_COLLATION = 3,
  RXE_BAD_CLASS = 4,
  RXE_TRAILING_BACKSLASH = 5,
  RXE_BAD_BACKREF = 6,
  RXE_UNMATCHED_BRACKET = 7,
  RXE_UNMATCHED_PAREN = 8,
  RXE_UNMATCHED_BRACE = 9,
  RXE_BAD_INTERVAL = 10,
  RXE_BAD_RANGE = 11,
  RXE_NO_MEMORY = 12,
  RXE_BAD_REPEAT = 13,
  RXE_PREMATURE_END = 14,
  RXE_TOO_BIG = 15,
  RXE_UNMATCHED_CLOSE = 16,
};
extern const char* const regex_error_messages[17];

struct regex_buffer {
  unsigned char* code;
  uint64_t code_capacity;  // 0: code has no storage yet
  uint64_t code_length;
  uint64_t syntax;
  char* fastmap;                   // 256 entries, or null
  const unsigned char* translate;  // 256 entries, or null
  uint64_t group_count;
  unsigned can_match_empty : 1;
  unsigned register_mode : 2;
  unsigned fastmap_valid : 1;
  unsigned no_sub : 1;
  unsigned not_bol : 1;
  unsigned not_eol : 1;
  unsigned newline_anchor : 1;
};

struct regex_registers {
  uint32_t count;
  int32_t* starts;
  int32_t* ends;
};

struct regex_match_span {
  int32_t start;
  int32_t end;
};

// The syntax of regex_compile_pattern and regex_compile_static.
extern uint64_t regex_syntax_default;
// 1 for the bytes the C library calls alphanumeric and "_"; built at the
// first compile of the process.
extern unsigned char regex_word_table[256];
// The retry stack of one match or fastmap computation stops doubling past
// this many retry points of 19 words.
constexpr int regex_max_retries = 4000;

// ---------------------------------------------------------------------------
// Compiler.

int regex_compile_program(const char* pattern, size_t length, uint64_t syntax, regex_buffer* buffer);
// Sets the bits of one range of a bracket expression: RANGE_START (255 for
// none) to the byte at *CURSOR, which is consumed.
int regex_compile_range(unsigned range_start, const char** cursor, const char* pattern_end,
                        const unsigned char* translate, uint64_t syntax, unsigned char* bitmap);
// 0, or -2 when the walk's stack would pass its limit (the fastmap is then
// incomplete).
int regex_compile_fastmap(regex_buffer* buffer);
uint64_t regex_set_syntax(uint64_t syntax);

// ---------------------------------------------------------------------------
// Matcher and search: the match length or the start found, -1 for none, -2
// for an internal failure (retry stack limit, register allocation).

int32_t regex_match_two(regex_buffer* buffer, const char* string1, int32_t length1, const char* string2,
                        int32_t length2, int32_t start, regex_registers* registers, int32_t stop);
int32_t regex_match(regex_buffer* buffer, const char* string, int32_t length, int32_t start,
                    regex_registers* registers);
int32_t regex_search_two(regex_buffer* buffer, const char* string1, int32_t length1, const char* string2,
                         int32_t length2, int32_t start, int32_t range, regex_registers* registers, int32_t stop);
int32_t regex_search(regex_buffer* buffer, const char* string, int32_t length, int32_t start, int32_t range,
                     regex_registers* registers);
void regex_set_registers(regex_buffer* buffer, regex_registers* registers, uint32_t count, int32_t* starts,
                         int32_t* ends);

// Counted-string and one-buffer interfaces: null on success, else the
// error's message.
const char* regex_compile_pattern(const char* pattern, size_t length, regex_buffer* buffer);
const char* regex_compile_static(const char* pattern);
int regex_execute_static(const char* string);

// POSIX-style interface.
int posix_regex_compile(regex_buffer* buffer, const char* pattern, int flags);
int posix_regex_execute(const regex_buffer* buffer, const char* string, size_t count, regex_match_span* spans,
                        int flags);
size_t posix_regex_error(int code, const regex_buffer* buffer, char* destination, size_t size);
void posix_regex_free(regex_buffer* buffer);

#endif
