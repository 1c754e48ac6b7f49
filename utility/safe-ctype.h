// Locale-independent character classes, lower-case and hex-value tables.
// Every text scanner of the library uses these instead of <cctype>, whose
// answers change with the locale.
#ifndef UTILITY_SAFE_CTYPE_H
#define UTILITY_SAFE_CTYPE_H

#include <cstdint>

enum : uint16_t {
  sch_blank = 0x1,
  sch_cntrl = 0x2,
  sch_digit = 0x4,
  sch_lower = 0x8,
  sch_print = 0x10,
  sch_punct = 0x20,
  sch_space = 0x40,
  sch_upper = 0x80,
  sch_xdigit = 0x100,
  sch_idst = 0x200,
  sch_vsp = 0x400,
  sch_nvsp = 0x800,
};

// The class table keeps the name the library's design gives it, leading
// underscore and all: it is the one reserved name of libtrove, kept because
// it is an interface name, not an internal one.
extern const uint16_t _sch_istable[256];
extern const unsigned char sch_tolower_table[256];
extern const unsigned char hex_digit_value_table[256];

inline bool sch_test(int c, uint16_t bits) { return (_sch_istable[c & 0xff] & bits) != 0; }
inline bool ISSPACE(int c) { return sch_test(c, sch_space); }
inline bool ISDIGIT(int c) { return sch_test(c, sch_digit); }
inline bool ISALPHA(int c) { return sch_test(c, sch_lower | sch_upper); }
inline bool ISALNUM(int c) { return sch_test(c, sch_lower | sch_upper | sch_digit); }
inline bool ISLOWER(int c) { return sch_test(c, sch_lower); }
inline bool ISUPPER(int c) { return sch_test(c, sch_upper); }
inline bool ISXDIGIT(int c) { return sch_test(c, sch_xdigit); }
inline bool ISIDST(int c) { return sch_test(c, sch_idst); }
inline bool ISIDNUM(int c) { return sch_test(c, sch_idst | sch_digit); }
inline bool ISPRINT(int c) { return sch_test(c, sch_print); }
inline int TOLOWER(int c) { return sch_tolower_table[c & 0xff]; }
inline int TOUPPER(int c) { return ISLOWER(c) ? c - 'a' + 'A' : c; }

// 99 for bytes that are no hex digit.
inline unsigned hex_value(int c) { return hex_digit_value_table[c & 0xff]; }
inline bool hex_p(int c) { return hex_value(c) != 99; }
void init_hex_value_table();

#endif
