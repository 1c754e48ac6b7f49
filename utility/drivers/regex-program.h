// The operations of a compiled regular expression, shared by the compiler,
// the matcher and the tests that read programs. Two-byte operands are stored
// low byte first; a jump offset is a signed 16-bit number counted from the
// byte after the offset field.
#ifndef UTILITY_DRIVERS_REGEX_PROGRAM_H
#define UTILITY_DRIVERS_REGEX_PROGRAM_H

#include <cstdint>

namespace utility_drivers {

enum regex_opcode : unsigned char {
  RXOP_NOP = 0,
  RXOP_SUCCEED = 1,
  RXOP_EXACT = 2,
  RXOP_ANY_CHAR = 3,
  RXOP_SET = 4,
  RXOP_SET_NOT = 5,
  RXOP_GROUP_OPEN = 6,
  RXOP_GROUP_CLOSE = 7,
  RXOP_BACKREF = 8,
  RXOP_LINE_START = 9,
  RXOP_LINE_END = 10,
  RXOP_BUFFER_START = 11,
  RXOP_BUFFER_END = 12,
  RXOP_GOTO = 13,
  RXOP_GOTO_PAST_ALTERNATIVE = 14,
  RXOP_PUSH_RETRY = 15,
  RXOP_PUSH_RETRY_KEEP_POSITION = 16,
  RXOP_DROP_RETRY_GOTO = 17,
  RXOP_LOOP_BACK = 18,
  RXOP_PLACEHOLDER_RETRY_GOTO = 19,
  RXOP_PUSH_PLACEHOLDER_RETRY = 20,
  RXOP_REPEAT_MIN = 21,
  RXOP_COUNTED_GOTO = 22,
  RXOP_SET_COUNTER = 23,
  RXOP_WORD_CHAR = 24,
  RXOP_NOT_WORD_CHAR = 25,
  RXOP_WORD_START = 26,
  RXOP_WORD_END = 27,
  RXOP_WORD_BOUNDARY = 28,
  RXOP_NOT_WORD_BOUNDARY = 29,
};
constexpr unsigned regex_last_opcode = RXOP_NOT_WORD_BOUNDARY;

inline int regex_read_offset(const unsigned char* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}
inline unsigned regex_read_count(const unsigned char* at) { return static_cast<unsigned>(at[0] | (at[1] << 8)); }
inline void regex_store_number(unsigned char* at, int value) {
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

}  // namespace utility_drivers

#endif
