// Preprocessing numbers: what kind of C or C++ literal a number token is,
// with the standards' diagnostics, and the value of integer literals in the
// double-width type #if computes with.
#include <cstring>

#include "preprocessor/reader.h"

namespace {

using uchar = unsigned char;

inline bool is_digit(uchar c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(uchar c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a hex digit as input. Setting bit 0x20 folds upper case to lower: 'F' is 0x46, becomes
// 0x66, and 0x66 - 0x61 + 10 is 15.
inline int hex_value(uchar c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool in_system_macro(prepx_reader*) {
  // Macro expansion tracking arrives with the macro expander.
  return false;
}

// Suffixes of fixed-point constants: [u]{h,l,ll}?{k,r} in either case.
unsigned fixed_point_suffix(const uchar* s, size_t len) {
  if (!len) return 0;
  uchar last = s[len - 1];
  unsigned kind = (last == 'k' || last == 'K') ? num_accum : (last == 'r' || last == 'R') ? num_fract : 0;
  if (!kind) return ~0u;  // not a fixed-point suffix
  unsigned flags = kind;
  size_t i = 0, end = len - 1;
  // A u is taken only in front; what remains before the last letter must be the width. For "ullk"
  // i becomes 1 and end is 3, so rest is 2 and the result has num_large.
  if (i < end && (s[i] == 'u' || s[i] == 'U')) flags |= num_unsigned, i++;
  size_t rest = end - i;
  if (rest == 0) return flags;
  if (rest == 1 && (s[i] == 'h' || s[i] == 'H')) return flags | num_small;
  if (rest == 1 && (s[i] == 'l' || s[i] == 'L')) return flags | num_medium;
  if (rest == 2 && ((s[i] == 'l' && s[i + 1] == 'l') || (s[i] == 'L' && s[i + 1] == 'L'))) return flags | num_large;
  // The suffix ends in k or r but its middle is malformed, as in "lLk" or "huk". Zero makes the
  // caller reject it, while ~0u above lets the caller try the ordinary suffixes.
  return 0;
}

}  // namespace

// Returns 0 for an invalid suffix and reports nothing itself, so prepx_classify_number can also
// use it as a trial parse. Decimal-float pairs are tried first, then fixed-point forms, then a
// count of letters in any order.
unsigned prepx_float_suffix_flags(prepx_reader* reader, const unsigned char* s, size_t len) {
  const prepx_options& o = reader->options;
  if (len == 0) return num_default;
  // Both letters must share a case: "dd" gives num_decimal_float | num_medium, while "dF" is
  // rejected at once. Other pairs, such as "di", go on to the letter count.
  if (len == 2 && (s[0] == 'd' || s[0] == 'D')) {
    uchar c = s[1];
    bool lower = s[0] == 'd';
    if (c == 'f' || c == 'F' || c == 'd' || c == 'D' || c == 'l' || c == 'L') {
      bool second_lower = c >= 'a';
      if (lower != second_lower) return 0;
      unsigned width = (c | 0x20) == 'f' ? num_small : (c | 0x20) == 'd' ? num_medium : num_large;
      return num_decimal_float | width;
    }
  }
  if (o.numeric_literal_extensions) {
    unsigned fixed = fixed_point_suffix(s, len);
    if (fixed != ~0u) return fixed;
  }
  unsigned f = 0, d = 0, l = 0, w = 0, q = 0, imag = 0, fn = 0, fnx = 0;
  unsigned n = 0;
  for (size_t i = 0; i < len; ++i) {
    uchar c = s[i];
    switch (c) {
      case 'f':
      case 'F':
        // In C a digit from 1 to 9 after f starts a width. In C++ the f is counted alone and the
        // digit then reaches the default case, which rejects the suffix.
        if (!o.is_cxx && !fn && !fnx && i + 1 < len && s[i + 1] >= '1' && s[i + 1] <= '9') {
          // _FloatN and _FloatNx suffixes.
          i++;
          while (i < len && is_digit(s[i])) {
            // The cap stops a long digit run from wrapping round to a legal width, as 4294967328
            // would to 32. Once n is above 239, a further digit sets 241, which fails the check
            // against 240 below.
            if (n <= 239)
              n = n * 10 + unsigned(s[i] - '0');
            else
              n = 241;
            i++;
          }
          // The digit loop stopped one past the width. An x there is consumed by the outer ++i;
          // otherwise i steps back so that ++i lands on the next letter, such as the last one in
          // "f32i".
          if (i < len && s[i] == 'x') {
            fnx++;
          } else {
            fn++;
            i--;
          }
        } else {
          f++;
        }
        break;
      case 'd':
      case 'D':
        d++;
        break;
      case 'l':
      case 'L':
        l++;
        break;
      case 'w':
      case 'W':
        w++;
        break;
      case 'q':
      case 'Q':
        q++;
        break;
      case 'i':
      case 'I':
      case 'j':
      case 'J':
        imag++;
        break;
      default:
        return 0;
    }
  }
  // At most one type letter and one imaginary letter, in either order: "fi" and "if" pass this
  // test, "fl" does not.
  if (f + d + l + w + q + fn + fnx > 1 || imag > 1) return 0;
  // The width is later stored from bit 24 up, so it has to fit in eight bits. With the rules
  // below, the largest _FloatN width accepted is 224.
  if ((fn || fnx) && n > 240) return 0;
  if (fnx && n != 32 && n != 64 && n != 128) return 0;
  if (fn && ((n != 16 && n % 32 != 0) || n == 96)) return 0;
  if ((imag || w || q) && !o.numeric_literal_extensions) return 0;
  unsigned flags = imag ? num_imaginary : 0;
  if (f)
    flags |= num_small;
  else if (d)
    flags |= num_medium;
  else if (l)
    flags |= num_large;
  else if (w)
    flags |= num_width_w;
  else if (q)
    flags |= num_width_q;
  else if (fn)
    flags |= num_floatn | (n << 24);
  else if (fnx)
    flags |= num_floatnx | (n << 24);
  else
    flags |= num_default;
  return flags;
}

unsigned prepx_int_suffix_flags(prepx_reader* reader, const unsigned char* s, size_t len) {
  unsigned u = 0, l = 0, imag = 0;
  size_t i = len;
  // Going backwards, s[i + 1] is the letter just visited, so it is in range when a second l is
  // met. "LuL" fails because that letter is u, and "lL" because the case differs.
  while (i--) {
    switch (s[i]) {
      case 'i':
      case 'I':
      case 'j':
      case 'J':
        imag++;
        break;
      case 'u':
      case 'U':
        u++;
        break;
      case 'l':
      case 'L':
        l++;
        // A second l must touch the first and share its case.
        if (l == 2 && s[i + 1] != s[i]) return 0;
        break;
      default:
        return 0;
    }
  }
  if (l > 2 || u > 1 || imag > 1) return 0;
  if (imag && !reader->options.numeric_literal_extensions) return 0;
  return (imag ? num_imaginary : 0) | (u ? num_unsigned : 0) | (l == 0 ? num_small : l == 1 ? num_medium : num_large);
}

// Reads the spelling left to right: prefix, digits with point and exponent letter, then suffix.
// The first error ends it with num_invalid, while warnings and pedantic remarks let it go on. A
// non-null ud_suffix is cleared first and set only for a user-defined suffix; it points into the
// token's text and is valid no longer than that text.
unsigned prepx_classify_number(prepx_reader* reader, const prepx_token* token, const char** ud_suffix,
                               source_loc location) {
  const prepx_options& o = reader->options;
  const uchar* str = token->val.str.text;
  const uchar* limit = str + token->val.str.length;
  unsigned result = 0;
  if (ud_suffix) *ud_suffix = nullptr;
  // A number of one character can only be a digit. A lone 0 therefore counts as decimal, not
  // octal, and prepx_interpret_integer has a matching shortcut.
  if (token->val.str.length == 1) return num_integer | num_small | num_decimal;

// ERROR returns from the enclosing function, whereas PEDWARN only reports. The do-while makes it a
// single statement, which the unbraced if/else uses below need.
#define ERROR(...)                                                                   \
  do {                                                                               \
    prepx_report_error_at_line(reader, prepx_level_error, location, 0, __VA_ARGS__); \
    return num_invalid;                                                              \
  } while (0)
#define PEDWARN(...) prepx_report_pedantic_at_line(reader, category_none, location, 0, __VA_ARGS__)

  unsigned radix = 10, max_digit = 0;
  bool seen_digit = false, seen_separator = false, float_flag_point = false, exponent = false;
  // A prefix counts only if a fitting character follows. In "0xg" none does, so the number is an
  // octal 0 and "xg" is left to be refused as a suffix.
  if (*str == '0') {
    if ((str[1] == 'x' || str[1] == 'X') && (str[2] == '.' || is_xdigit(str[2]))) {
      radix = 16;
      str += 2;
    } else if ((str[1] == 'x' || str[1] == 'X') && str[2] == '\'' && o.digit_separators) {
      ERROR("digit separator after base indicator");
    } else if ((str[1] == 'b' || str[1] == 'B') && (str[2] == '0' || str[2] == '1')) {
      radix = 2;
      str += 2;
    } else if ((str[1] == 'b' || str[1] == 'B') && str[2] == '\'' && o.digit_separators) {
      ERROR("digit separator after base indicator");
    } else {
      radix = 8;
      str++;
    }
  }
  for (;;) {
    // From here c is the current character and *str the next, which lets the point and exponent
    // cases look for a separator on both sides.
    uchar c = *str++;
    if (str > limit) break;
    // Digits too large for base 2 or 8 are accepted for now and only the largest is remembered,
    // because the base may still change: 0789 is wrong, but 0789. is a decimal float. In hex, e is
    // caught here as a digit, so only p can start an exponent.
    if (is_digit(c) || (is_xdigit(c) && radix == 16)) {
      seen_separator = false;
      seen_digit = true;
      unsigned v = unsigned(hex_value(c));
      if (v > max_digit) max_digit = v;
    } else if (c == '\'' && o.digit_separators) {
      if (seen_separator) ERROR("adjacent digit separators");
      seen_separator = true;
    } else if (c == '.') {
      if (seen_separator || (*str == '\'' && o.digit_separators && str < limit))
        ERROR("digit separator adjacent to decimal point");
      if (float_flag_point) ERROR("too many decimal points in number");
      float_flag_point = true;
    } else if ((radix <= 10 && (c == 'e' || c == 'E')) || (radix == 16 && (c == 'p' || c == 'P'))) {
      if (seen_separator || (str < limit && *str == '\'' && o.digit_separators))
        ERROR("digit separator adjacent to exponent");
      exponent = true;
      break;
    } else {
      str--;
      break;
    }
  }
  // The loop leaves str one past limit when the digits run to the end. Without the clamp, limit -
  // str would be negative and turn into a huge suffix length.
  if (str > limit) str = limit;
  // Catches a trailing separator, as in 1'u. With an exponent, the character before the e or p was
  // already checked in the loop.
  if (!exponent && seen_separator) ERROR("digit separator outside digit sequence");

  // Fixed-point constants need neither point nor exponent, so that reading is tried before the
  // integer one. It precedes the digit check, so 089k can count as decimal. Suffixes without
  // either fixed-point bit go on to the rules below.
  if (radix != 16 && !float_flag_point && !exponent) {
    unsigned fixed = prepx_float_suffix_flags(reader, str, size_t(limit - str));
    if (fixed & (num_fract | num_accum)) {
      result = fixed | num_floating;
      if (radix == 8) radix = 10;
      if (o.pedantic) PEDWARN("fixed-point constants are a ORX extension");
      goto syntax_ok;
    }
  }
  // A leading 0 does not make a floating constant octal. This must come before the digit check, or
  // 0789. would be refused.
  if (float_flag_point || exponent) {
    if (radix == 8) radix = 10;
  }
  // Only bases 2 and 8 can fail here, since a decimal scan collects at most 9 and a hex scan at
  // most 15. The message names the largest digit, not the first bad one: 0789 reports 9.
  if (max_digit >= radix) {
    if (radix == 2)
      ERROR("invalid digit \"%c\" in binary constant", int('0' + max_digit));
    else
      ERROR("invalid digit \"%c\" in octal constant", int('0' + max_digit));
  }

  if (float_flag_point || exponent) {
    if (radix == 2) ERROR("invalid prefix \"0b\" for floating constant");
    // A spelling like 0x.p1 passes the prefix test through its point and is stopped here.
    if (radix == 16 && !seen_digit) ERROR("no digits in hexadecimal floating constant");
    if (radix == 16 && o.pedantic && !o.extended_numbers) {
      if (o.is_cxx)
        PEDWARN("use of C++1z hexadecimal floating constant");
      else
        PEDWARN("use of C99 hexadecimal floating constant");
    }
    if (radix == 16 && !exponent) ERROR("hexadecimal floating constants require an exponent");
    if (exponent) {
      // One sign is allowed, and the exponent digits are decimal even in a hex constant, hence
      // is_digit.
      if (str < limit && (*str == '+' || *str == '-')) str++;
      if (str >= limit || !is_digit(*str)) {
        if (str < limit && *str == '\'' && o.digit_separators) ERROR("digit separator adjacent to exponent");
        ERROR("exponent has no digits");
      }
      seen_separator = false;
      while (str < limit && (is_digit(*str) || (*str == '\'' && o.digit_separators))) {
        seen_separator = *str == '\'';
        str++;
      }
      if (seen_separator) ERROR("digit separator outside digit sequence");
    }
    result = prepx_float_suffix_flags(reader, str, size_t(limit - str));
    int suffix_length = int(limit - str);
    // With user literals on, an unknown suffix is taken as user-defined instead of refused. Its
    // num_large is assigned here, not read from the spelling.
    if (result == 0) {
      if (o.user_literals) {
        if (ud_suffix) *ud_suffix = reinterpret_cast<const char*>(str);
        result = num_large | num_userdef;
      } else {
        ERROR("invalid suffix \"%.*s\" on floating constant", suffix_length, str);
      }
    }
    if (suffix_length && o.warn_traditional && !in_system_macro(reader))
      prepx_report_warning_at_line(reader, category_traditional, location, 0,
                                   "traditional C rejects the \"%.*s\" suffix", suffix_length, str);
    // Exact equality picks out a plain d suffix. A fixed-point "lk" also carries num_medium, but
    // with num_accum beside it.
    if (result == num_medium && o.pedantic) {
      PEDWARN("suffix for double constant is a ORX extension");
    } else if ((result & num_decimal_float) && radix == 16) {
      ERROR("invalid suffix \"%.*s\" with hexadecimal floating constant", suffix_length, str);
    } else if ((result & (num_fract | num_accum)) && o.pedantic) {
      PEDWARN("fixed-point constants are a ORX extension");
    }
    if ((result & num_decimal_float) && o.pedantic) PEDWARN("decimal float constants are a ORX extension");
    result |= num_floating;
  } else {
    result = prepx_int_suffix_flags(reader, str, size_t(limit - str));
    int suffix_length = int(limit - str);
    if (result == 0) {
      if (o.user_literals) {
        if (ud_suffix) *ud_suffix = reinterpret_cast<const char*>(str);
        result = num_unsigned | num_large | num_userdef;
      } else {
        ERROR("invalid suffix \"%.*s\" on integer constant", suffix_length, str);
      }
    }
    if (o.warn_traditional && !in_system_macro(reader)) {
      unsigned width = result & num_width;
      if (width == num_large && o.warn_long_long)
        prepx_report_warning_at_line(reader, category_long_long, location, 0,
                                     "traditional C rejects the \"%.*s\" suffix", suffix_length, str);
      else if (result & (num_unsigned | num_imaginary))
        prepx_report_warning_at_line(reader, category_traditional, location, 0,
                                     "traditional C rejects the \"%.*s\" suffix", suffix_length, str);
    }
    // The wording follows is_cxx, but the severity follows c99: a warning when it is on, a
    // pedantic report when it is off.
    if ((result & num_width) == num_large && o.warn_long_long) {
      const char* message =
          o.is_cxx ? "use of C++11 long long integer constant" : "use of C99 long long integer constant";
      if (o.c99)
        prepx_report_warning_at_line(reader, category_long_long, location, 0, message);
      else
        prepx_report_pedantic_at_line(reader, category_long_long, location, 0, message);
    }
    result |= num_integer;
  }

// Fixed-point constants without a point or exponent jump here, past the suffix handling, as their
// flags lack only the radix.
syntax_ok:
  if ((result & num_imaginary) && o.pedantic) PEDWARN("imaginary constants are a ORX extension");
  // Exactly one radix bit is added. prepx_interpret_integer relies on it to skip one character for
  // octal and two for hex or binary.
  if (radix == 2) {
    result |= num_binary;
    if (o.pedantic && !o.binary_constants) {
      if (o.is_cxx)
        PEDWARN("binary constants are a C++14 feature or ORX extension");
      else
        PEDWARN("binary constants are a ORX extension");
    }
  } else if (radix == 10) {
    result |= num_decimal;
  } else if (radix == 16) {
    result |= num_hex;
  } else {
    result |= num_octal;
  }
  return result;
#undef ERROR
#undef PEDWARN
}

namespace {

// Cuts VALUE to PRECISION bits; whether bits were lost is reported by the
// caller comparing.
prepx_num trim(prepx_num v, size_t precision) {
  // The branches keep every shift count below 64, because shifting a 64-bit value by 64 is
  // undefined. At precision 64, high is cleared and low stays whole.
  if (precision >= 128) return v;
  if (precision > 64) {
    v.high &= (uint64_t(1) << (precision - 64)) - 1;
  } else {
    v.high = 0;
    if (precision < 64) v.low &= (uint64_t(1) << precision) - 1;
  }
  return v;
}

// Tests bit precision - 1, the sign bit: bit 63 of low at precision 64, bit 0 of high at 65. The
// precision must lie between 1 and 128.
bool is_negative(prepx_num v, size_t precision) {
  return precision > 64 ? (v.high >> (precision - 65)) & 1 : (v.low >> (precision - 1)) & 1;
}

// value * base + digit in 128 bits; OVERFLOW is set when bits leave them.
prepx_num wide_step(prepx_num v, unsigned base, unsigned digit) {
  bool overflow = false;
  unsigned shift = base == 2 ? 1 : base == 8 ? 3 : base == 16 ? 4 : 3;
  // The top bits are about to be shifted out, so they have to be examined before the shift.
  if (v.high >> (64 - shift)) overflow = true;
  prepx_num shifted;
  shifted.high = (v.high << shift) | (v.low >> (64 - shift));
  shifted.low = v.low << shift;
  prepx_num r = shifted;
  if (base == 10) {
    // x * 10 = x * 8 + x * 2.
    prepx_num twice{(v.high << 1) | (v.low >> 63), v.low << 1, false, false};
    if (v.high >> 63) overflow = true;
    uint64_t low = shifted.low + twice.low;
    // An unsigned sum smaller than one of its operands has wrapped, which is the carry into high.
    uint64_t carry = low < shifted.low;
    uint64_t high = shifted.high + twice.high + carry;
    // The second test covers twice.high being all ones with a carry, where the sum wraps round to
    // exactly shifted.high.
    if (high < shifted.high || (high == shifted.high && carry)) overflow = true;
    r.low = low;
    r.high = high;
  }
  // Only base 10 can carry here. For the other bases the shift left zeros in the low bits, and the
  // digit just fills them.
  uint64_t low = r.low + digit;
  if (low < r.low) {
    if (++r.high == 0) overflow = true;
  }
  r.low = low;
  r.is_unsigned = v.is_unsigned;
  r.overflow = v.overflow || overflow;
  return r;
}

}  // namespace

// Expects an integer token that prepx_classify_number accepted, along with the flags it returned,
// since digits are not checked against the base again. Values build up in low alone while they
// fit, then through wide_step.
prepx_num prepx_interpret_integer(prepx_reader* reader, const prepx_token* token, unsigned flags) {
  const prepx_options& o = reader->options;
  prepx_num result{0, 0, (flags & num_unsigned) != 0, false};
  const uchar* p = token->val.str.text;
  const uchar* end = p + token->val.str.length;
  if (token->val.str.length == 1) {
    result.low = uint64_t(p[0] - '0');
    return result;
  }
  unsigned base = 10;
  switch (flags & num_radix) {
    case num_octal:
      base = 8, p += 1;
      break;
    case num_hex:
      base = 16, p += 2;
      break;
    case num_binary:
      base = 2, p += 2;
      break;
    default:
      break;
  }
  size_t precision = o.precision;
  uint64_t m = precision >= 64 ? UINT64_MAX : (uint64_t(1) << precision) - 1;
  // Below limit, low * base + digit always fits. For 64 bits and base 10, (m - 9) / 10 is
  // 1844674407370955160 and the limit is one more, so the largest result of the short path is
  // 18446744073709551609.
  uint64_t limit = (m - (base - 1)) / base + 1;
  bool overflow = false, wide = false;
  for (; p < end; ++p) {
    uchar c = *p;
    unsigned digit;
    if (is_digit(c) || (base == 16 && is_xdigit(c))) {
      digit = unsigned(hex_value(c));
    } else if (c == '\'' && o.digit_separators) {
      continue;
    } else {
      break;
    }
    if (!wide && result.low < limit) {
      result.low = result.low * base + digit;
      continue;
    }
    // Once wide, the loop stays wide. At 128 bits, low can fall below limit again while high is
    // non-zero, as for 2^64 where low is 0, and the short path would ignore high.
    wide = true;
    prepx_num next = wide_step(result, base, digit);
    prepx_num trimmed = trim(next, precision);
    // Trimming alters the number exactly when bits above the precision were set. The scan still
    // goes on, so the result ends up holding the low bits of the full value.
    if (next.overflow || trimmed.high != next.high || trimmed.low != next.low) overflow = true;
    result = trimmed;
  }
  // Returning before the sign test leaves is_unsigned as the suffix set it. Literals with a
  // user-defined suffix skip this report.
  if (overflow && !(flags & num_userdef)) {
    prepx_report_pedantic(reader, category_none, "integer constant is too large for its type");
    result.overflow = true;
    return result;
  }
  // A value without u that reaches the sign bit becomes unsigned. Only decimal ones are remarked
  // on, so 0xFFFFFFFFFFFFFFFF changes silently. In a directive in traditional mode the value stays
  // signed.
  if (!result.is_unsigned && is_negative(result, precision) && !(o.traditional && reader->state.in_directive)) {
    if (base == 10) {
      if (o.c99)
        prepx_report_pedantic(reader, category_none, "integer constant is so large that it is unsigned");
      else
        prepx_report_warning(reader, category_none, "integer constant is so large that it is unsigned");
    }
    result.is_unsigned = true;
  }
  return result;
}

// Copies the sign bit into all higher bits of the 128. Unsigned and non-negative values come back
// untouched, so v must already be cut to precision. At exactly 64 bits only high is filled, which
// avoids a shift by 64.
prepx_num prepx_num_sign_extend(prepx_num v, size_t precision) {
  if (v.is_unsigned || precision >= 128 || !is_negative(v, precision)) return v;
  if (precision > 64) {
    v.high |= ~uint64_t(0) << (precision - 64);
  } else {
    v.high = ~uint64_t(0);
    if (precision < 64) v.low |= ~uint64_t(0) << precision;
  }
  return v;
}

// Maps by offset, so the plain and USERDEF enumerators must be contiguous and in the same order; a
// kind added to one range needs its partner in the other. The three mappings below depend on this
// too.
int userdef_char_type(int type) {
  return type >= PX_CHAR && type <= PX_UTF8CHAR ? type - PX_CHAR + PX_CHAR_USERDEF : type;
}
int userdef_string_type(int type) {
  return type >= PX_STRING && type <= PX_UTF8STRING ? type - PX_STRING + PX_STRING_USERDEF : type;
}
// Undoes userdef_char_type. Types outside the USERDEF range come back unchanged, so a caller need
// not test first.
int userdef_char_base_type(int type) {
  return type >= PX_CHAR_USERDEF && type <= PX_UTF8CHAR_USERDEF ? type - PX_CHAR_USERDEF + PX_CHAR : type;
}
int userdef_string_base_type(int type) {
  return type >= PX_STRING_USERDEF && type <= PX_UTF8STRING_USERDEF ? type - PX_STRING_USERDEF + PX_STRING : type;
}
bool is_userdef_char_type(int type) { return type >= PX_CHAR_USERDEF && type <= PX_UTF8CHAR_USERDEF; }
bool is_userdef_string_type(int type) { return type >= PX_STRING_USERDEF && type <= PX_UTF8STRING_USERDEF; }

// The first quote character fixes the delimiter, which skips an encoding prefix and ignores the
// other kind inside, as in "it's"_s. Taking its last occurrence passes over escaped quotes and
// those in raw strings. Without a suffix, or without any quote, the result is the end of the text,
// so it must not be read without checking the length.
const unsigned char* userdef_suffix_start(const prepx_token* token) {
  const uchar* text = token->val.str.text;
  size_t len = token->val.str.length;
  const uchar* quote = nullptr;
  for (size_t i = 0; i < len; ++i)
    if (text[i] == '\'' || text[i] == '"') {
      quote = text + i;
      break;
    }
  if (!quote) return text + len;
  const uchar* last = quote;
  for (const uchar* p = quote + 1; p < text + len; ++p)
    if (*p == *quote) last = p;
  return last + 1;
}
