// String and character literals as the target sees them: escapes
// interpreted, UCNs encoded, adjacent strings joined, the result converted
// to the literal kind's execution set and terminated. With location readers
// it also records, for every byte, the source range it came from.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

using uchar = unsigned char;

inline bool is_xdigit(uchar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Setting bit 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' and yields 11. The argument
// must already have passed is_xdigit.
inline unsigned hex_value(uchar c) { return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10); }

// A mask of the low WIDTH bits, 0xFF for 8. Widths of 32 and up are handled apart because shifting
// a 32-bit value by 32 is undefined.
uint32_t width_mask(size_t width) { return width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1; }

// Stands in for the reader's diagnostic callback while only ranges are being computed.
bool silent_diagnostic(prepx_reader*, int, int, annotated_location*, const char*, va_list*) { return true; }

}  // namespace

substring_range_list::substring_range_list()
    : ranges(static_cast<source_span*>(xmalloc(8 * sizeof(source_span)))), count(0), capacity(8) {}
substring_range_list::~substring_range_list() { free(ranges); }

// Doubles the array when it is full, so pointers into ranges do not survive an append.
void substring_range_list::append(source_span span) {
  if (count == capacity) {
    capacity *= 2;
    ranges = static_cast<source_span*>(xrealloc(ranges, capacity * sizeof(source_span)));
  }
  ranges[count++] = span;
}

// Consumes N ranges from the reader, one for each source byte, and so moves its position past
// those bytes.
void substring_range_list::append_ranges(unsigned n, string_literal_loc_reader* loc_reader) {
  for (unsigned i = 0; i < n; ++i) append(loc_reader->next_range());
}

// Stores VALUE as WIDTH / CHAR_PRECISION target units, one byte of the buffer for each unit,
// without going through a charset converter. The same routine writes the terminator of a string.
void append_numeric_escape(size_t char_precision, bool bytes_big_endian, uint32_t value, conversion_buffer* to,
                           size_t width) {
  if (width == char_precision) {
    if (to->capacity - to->length < 1) {
      to->capacity += 256;
      to->text = static_cast<uchar*>(xrealloc(to->text, to->capacity));
    }
    to->text[to->length++] = uchar(value);
    return;
  }
  // With 8-bit units and a width of 32 this is 4, so 0x01020304 is stored as 01 02 03 04 in
  // big-endian order and as 04 03 02 01 otherwise.
  size_t units = width / char_precision;
  if (to->capacity - to->length < units) {
    to->capacity += 256;
    to->text = static_cast<uchar*>(xrealloc(to->text, to->capacity));
  }
  uint32_t mask = width_mask(char_precision);
  for (size_t i = 0; i < units; ++i) {
    // Units are peeled off from the low end; big-endian order therefore fills the slots from the
    // last to the first.
    uchar unit = uchar(value & mask);
    value = char_precision >= 32 ? 0 : value >> char_precision;
    if (bytes_big_endian)
      to->text[to->length + units - 1 - i] = unit;
    else
      to->text[to->length + i] = unit;
  }
  to->length += units;
}

namespace {

// State shared by the helpers while one literal is interpreted. The output and the ranges are
// independent: either may be null, and loc changes with each string piece.
struct escape_context {
  prepx_reader* reader;
  charset_converter cvt;
  conversion_buffer* out;  // null when only ranges are wanted
  string_literal_loc_reader* loc;
  substring_range_list* ranges;
};

void emit_numeric(escape_context& e, uint32_t value) {
  if (e.out)
    append_numeric_escape(e.reader->options.char_precision, e.reader->options.bytes_big_endian, value, e.out,
                          size_t(e.cvt.width));
}

// Converts a stretch without escapes. A failure here makes the caller give up the whole string,
// while a failed conversion of a single escape is reported and interpretation goes on.
bool convert_run(escape_context& e, const uchar* from, size_t length, const char* message) {
  if (e.ranges) {
    // One range for each source byte is right only if each source byte gives exactly one output
    // byte, which holds for the copying converter.
    internal_assert(e.cvt.function == prepx::copy_unconverted);
    e.ranges->append_ranges(unsigned(length), e.loc);
  }
  if (!e.out) return true;
  if (!e.cvt.function(e.cvt.descriptor, from, length, e.out)) {
    prepx_report_system_error(e.reader, prepx_level_error, message);
    return false;
  }
  return true;
}

// Takes as many hex digits as follow, with no limit on their number. SPAN already covers the
// backslash and the 'x' and is stretched over each digit.
const uchar* convert_hex(escape_context& e, const uchar* from, const uchar* limit, source_span* span) {
  prepx_reader* reader = e.reader;
  if (reader->options.warn_traditional)
    prepx_report_warning(reader, category_traditional, "the meaning of '\\x' is different in traditional C");
  from++;  // the 'x'
  // Without digits the escape adds neither a byte nor a range, so the two stay in step.
  if (from >= limit || !is_xdigit(*from)) {
    prepx_report_error(reader, prepx_level_error, "\\x used with no following hex digits");
    return from;
  }
  uint32_t value = 0;
  bool overflow = false;
  while (from < limit && is_xdigit(*from)) {
    if (e.loc) span->finish = e.loc->next_range().finish;
    // Tested before the shift: if the top four bits are in use, the next digit would push them out
    // of 32 bits and the mask test below could not see the loss.
    overflow |= (value & 0xF0000000u) != 0;
    value = (value << 4) | hex_value(*from++);
  }
  uint32_t mask = width_mask(size_t(e.cvt.width));
  if (overflow || (value & ~mask)) {
    prepx_report_pedantic(reader, category_none, "hex escape sequence out of range");
    // Out-of-range values are cut to the character width: \x100 in an 8-bit string becomes 0.
    value &= mask;
  }
  if (e.ranges) e.ranges->append(*span);
  emit_numeric(e, value);
  return from;
}

const uchar* convert_oct(escape_context& e, const uchar* from, const uchar* limit, source_span* span) {
  uint32_t value = 0;
  int count = 0;
  while (from < limit && count < 3 && *from >= '0' && *from <= '7') {
    // convert_escape has already read the range of the first digit, so only the second and third
    // digits take one here. Reading one for the first as well would shift all later ranges.
    if (e.loc && count) span->finish = e.loc->next_range().finish;
    value = value * 8 + uint32_t(*from++ - '0');
    count++;
  }
  uint32_t mask = width_mask(size_t(e.cvt.width));
  // Three octal digits reach at most 0x1FF, so \777 is too big for 8 bits and is cut to 0xFF.
  if (value & ~mask) {
    prepx_report_pedantic(e.reader, category_none, "octal escape sequence out of range");
    value &= mask;
  }
  if (e.ranges) e.ranges->append(*span);
  emit_numeric(e, value);
  return from;
}

const uchar* convert_ucn(escape_context& e, const uchar* from, const uchar* limit, source_span* span) {
  from++;  // the 'u' or 'U'
  normalization_state nst{};
  uint32_t value;
  prepx::valid_ucn(e.reader, &from, limit, 0, &nst, &value, span, e.loc);
  uchar utf8[6];
  int n = prepx::encode_utf8_char(value, utf8);
  if (e.ranges) {
    internal_assert(e.cvt.function == prepx::copy_unconverted);
    // Each UTF-8 byte gets the span of the whole escape, since together they come from one UCN.
    for (int i = 0; i < n; ++i) e.ranges->append(*span);
  }
  if (e.out && !e.cvt.function(e.cvt.descriptor, utf8, size_t(n), e.out))
    prepx_report_system_error(e.reader, prepx_level_error, "converting UCN to execution character set");
  return from;
}

// Interprets one escape and returns the position after it. Numeric escapes bypass the converter
// and store their value as it is; the simple ones become one source character that is then
// converted.
const uchar* convert_escape(escape_context& e, const uchar* from, const uchar* limit) {
  prepx_reader* reader = e.reader;
  const prepx_options& o = reader->options;
  // FROM is at the backslash.
  source_span span{0, 0};
  // Consumes two ranges, the backslash and the character after it. The helpers for longer escapes
  // depend on that position.
  if (e.loc) {
    span.start = e.loc->next_range().start;
    span.finish = e.loc->next_range().finish;
  }
  from++;
  uchar c = *from;
  switch (c) {
    case 'x':
      return convert_hex(e, from, limit, &span);
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      return convert_oct(e, from, limit, &span);
    case 'u':
    case 'U':
      return convert_ucn(e, from, limit, &span);
    case '\\':
    case '\'':
    case '"':
    case '?':
      break;
    case '(':
    case '{':
    case '[':
    case '%':
      // These four stand for themselves and are reported as unknown only in pedantic mode.
      if (o.pedantic) goto unknown;
      break;
    case 'a':
      if (o.warn_traditional)
        prepx_report_warning(reader, category_traditional, "the meaning of '\\a' is different in traditional C");
      c = 7;
      break;
    case 'b':
      c = 8;
      break;
    case 'f':
      c = 12;
      break;
    case 'n':
      c = 10;
      break;
    case 'r':
      c = 13;
      break;
    case 't':
      c = 9;
      break;
    case 'v':
      c = 11;
      break;
    case 'e':
    case 'E':
      if (o.pedantic) prepx_report_pedantic(reader, category_none, "non-ISO-standard escape sequence, '\\%c'", int(c));
      c = 27;
      break;
    default:
    unknown:
      // An unknown escape yields the character itself. An unprintable one is shown in octal, so
      // byte 0x01 is reported as \001.
      if (c > ' ' && c < 0x7F) {
        prepx_report_pedantic(reader, category_none, "unknown escape sequence: '\\%c'", int(c));
      } else {
        char octal[8];
        snprintf(octal, sizeof octal, "%03o", unsigned(c));
        prepx_report_pedantic(reader, category_none, "unknown escape sequence: '\\%s'", octal);
      }
      break;
  }
  if (e.ranges) e.ranges->append(span);
  if (e.out && !e.cvt.function(e.cvt.descriptor, &c, 1, e.out))
    prepx_report_system_error(reader, prepx_level_error, "converting escape sequence to execution character set");
  return from + 1;
}

}  // namespace

// Joins COUNT literals of one kind into a single terminated result. With TO null it only collects
// ranges. On success the caller owns to->text and releases it with free; on failure TO is left
// untouched. LOC_READERS, one for each piece, and RANGES must be given together or not at all.
bool prepx_interpret_string_1(prepx_reader* reader, const prepx_string* from, size_t count, prepx_string* to, int type,
                              string_literal_loc_reader* loc_readers, substring_range_list* ranges) {
  if ((loc_readers == nullptr) != (ranges == nullptr)) internal_unreachable();
  escape_context e{reader, prepx::converter_for_token_type(reader, type), nullptr, nullptr, ranges};
  conversion_buffer buffer{nullptr, 0, 0};
  if (to) {
    // Only a starting size: the append routine above grows the buffer when it runs out.
    buffer.capacity = count && from[0].length > 256 ? from[0].length : 256;
    buffer.text = static_cast<uchar*>(xmalloc(buffer.capacity));
    e.out = &buffer;
  } else if (count == 0) {
    return true;
  }
  // Until the end the buffer is owned here, so each failing exit must go through this. Freeing
  // null is harmless when TO is null.
  auto fail = [&] {
    free(buffer.text);
    return false;
  };
  for (size_t i = 0; i < count; ++i) {
    e.loc = loc_readers ? &loc_readers[i] : nullptr;
    const uchar* p = from[i].text;
    const uchar* limit = from[i].text + from[i].length;
    // Each source byte skipped below must also be taken from the location reader, or later bytes
    // would get the ranges of earlier ones.
    auto take = [&](unsigned n) {
      if (e.loc)
        for (unsigned k = 0; k < n; ++k) e.loc->next_range();
    };
    // Steps over the encoding prefix: u, u8, L or U. The converter was already chosen from TYPE,
    // so the prefix does not affect it.
    if (*p == 'u') {
      p++, take(1);
      if (*p == '8') p++, take(1);
    } else if (*p == 'L' || *p == 'U') {
      p++, take(1);
    }
    if (*p == 'R') {
      p += 2;  // R and the quote
      take(2);
      const uchar* open = p;
      while (p < limit && *p != '(') p++;
      // For R"x(\n)x" the delimiter length is 1, so three bytes are cut from the end: the closing
      // parenthesis, the 'x' and the quote.
      size_t delim_length = size_t(p - open);
      take(unsigned(delim_length + 1));
      p++;
      const uchar* end = size_t(limit - p) >= delim_length + 2 ? limit - (delim_length + 2) : limit;
      // A raw body is converted in one run, so its backslashes stay ordinary characters.
      if (!convert_run(e, p, size_t(end - p), "converting to execution character set")) return fail();
      continue;
    }
    if (*p != '"' && *p != '\'') {
      internal_assert(ranges);
      prepx_report_error(reader, prepx_level_error, "missing open quote");
      return fail();
    }
    uchar quote = *p++;
    take(1);
    // The body ends before the closing quote; a user-defined suffix after it
    // is not part of the value.
    const uchar* end = limit;
    while (end > p && end[-1] != quote) end--;
    if (end > p) end--;
    // Alternates between runs free of backslashes and single escapes. END excludes the closing
    // quote, so digits of an escape are never sought beyond the body.
    while (p < end) {
      const uchar* run = p;
      while (p < end && *p != '\\') p++;
      if (p > run && !convert_run(e, run, size_t(p - run), "converting to execution character set")) return fail();
      if (p < end) p = convert_escape(e, p, end);
    }
  }
  if (to) {
    // One terminator after all the pieces, as wide as a character of this kind: one byte for a
    // plain string, four for a 32-bit one.
    emit_numeric(e, 0);
    // Trims the buffer to its final size and never asks for zero bytes, for which realloc may
    // return null.
    buffer.text = static_cast<uchar*>(xrealloc(buffer.text, buffer.length ? buffer.length : 1));
    to->text = buffer.text;
    to->length = uint32_t(buffer.length);
  }
  // The terminator needs a range too, so that ranges match output bytes. It gets the next unread
  // one of the last piece, which in an ordinary literal is the closing quote.
  if (ranges) ranges->append(loc_readers[count - 1].next_range());
  return true;
}

bool prepx_interpret_string(prepx_reader* reader, const prepx_string* from, size_t count, prepx_string* to, int type) {
  return prepx_interpret_string_1(reader, from, count, to, type, nullptr, nullptr);
}

// Interprets escapes but leaves the other bytes in the source character set, by swapping the
// reader's narrow converter for a plain copy during the call. The saved one is put back whether or
// not the call succeeds.
bool prepx_interpret_string_untranslated(prepx_reader* reader, const prepx_string* from, size_t count,
                                         prepx_string* to) {
  charset_converter saved = reader->narrow_conv;
  reader->narrow_conv = charset_converter{prepx::copy_unconverted, -1, int32_t(reader->options.char_precision)};
  bool result = prepx_interpret_string(reader, from, count, to, PX_STRING);
  reader->narrow_conv = saved;
  return result;
}

// Fills OUT with a range for each byte of the interpreted string. Returns null on success,
// otherwise a fixed message that must not be freed.
const char* prepx_string_literal_ranges(prepx_reader* reader, const prepx_string* from,
                                        string_literal_loc_reader* loc_readers, size_t count, substring_range_list* out,
                                        int type) {
  // Checked first because the range code asserts a copying converter.
  if (prepx::converter_for_token_type(reader, type).function != prepx::copy_unconverted)
    return "execution character set != source character set";
  // The callback is replaced so that this pass reports nothing through it, and is restored on both
  // outcomes.
  auto saved = reader->callbacks.diagnostic;
  reader->callbacks.diagnostic = silent_diagnostic;
  bool ok = prepx_interpret_string_1(reader, from, count, nullptr, type, loc_readers, out);
  reader->callbacks.diagnostic = saved;
  return ok ? nullptr : "prepx_interpret_string_1 failed";
}

// Evaluates a character constant by interpreting it as a string and packing the resulting bytes
// into a number. An empty constant or a failed conversion gives 0 with no characters seen.
uint32_t prepx_interpret_charconst(prepx_reader* reader, const prepx_token* token, unsigned* chars_seen,
                                   int* is_unsigned) {
  const prepx_options& o = reader->options;
  int type = token->type;
  bool narrow = type == PX_CHAR || type == PX_UTF8CHAR;
  // Bytes of prefix and quotes: '' is 2, u8'' is 4, and L'', u'' and U'' are 3. A spelling no
  // longer than that has no content.
  size_t delimiters = type == PX_CHAR ? 2 : type == PX_UTF8CHAR ? 4 : 3;
  *chars_seen = 0;
  *is_unsigned = 0;
  if (token->val.str.length <= delimiters) {
    prepx_report_error(reader, prepx_level_error, "empty character constant");
    return 0;
  }
  prepx_string text;
  if (!prepx_interpret_string(reader, &token->val.str, 1, &text, type)) return 0;
  uint32_t result = 0;
  size_t width = o.char_precision;
  if (narrow) {
    uint32_t mask = width_mask(width);
    size_t max_chars = o.int_precision / width;
    // Leaves out the terminator that the string code appended.
    size_t chars = text.length ? text.length - 1 : 0;
    for (size_t i = 0; i < chars; ++i) {
      uint32_t c = text.text[i] & mask;
      // Earlier characters move up, so 'ab' gives 0x6162. With too many, the first ones are
      // shifted out of the 32 bits.
      result = width < 32 ? (result << width) | c : c;
    }
    if (chars > max_chars) {
      prepx_report_warning(reader, category_none, "character constant too long for its type");
      chars = max_chars;
    } else if (chars > 1 && o.warn_multichar) {
      prepx_report_warning(reader, category_multichar, "multi-character character constant");
    }
    if (chars > 1) {
      *is_unsigned = 0;
      // Several characters form an int, so the value is sign-extended from the target's int width.
      // With a 16-bit int, 0xFF61 becomes 0xFFFFFF61.
      if (o.int_precision < 32) {
        uint32_t sign = uint32_t(1) << (o.int_precision - 1);
        if (result & sign)
          result |= ~((sign << 1) - 1);
        else
          result &= (sign << 1) - 1;
      }
    } else {
      *is_unsigned = o.unsigned_char;
      // A single character is extended as a char: '\377' is 0xFFFFFFFF when char is signed and 255
      // when it is unsigned.
      if (width < 32) {
        if (o.unsigned_char)
          result &= mask;
        else if (result & (uint32_t(1) << (width - 1)))
          result |= ~mask;
        else
          result &= mask;
      }
    }
    *chars_seen = unsigned(chars);
  } else {
    charset_converter cvt = prepx::converter_for_token_type(reader, type);
    size_t cw = size_t(cvt.width);
    size_t n = cw / width;
    // Keeps at least one unit for each character, even if a unit is wider than the character.
    if (n == 0) n = 1;
    size_t length = text.length;
    // The result ends with the last character and then the terminator, N bytes each. For L'ab'
    // with 4-byte characters the length is 12 and the value is read at offset 4, the 'b'.
    if (length >= 2 * n) {
      const uchar* p = text.text + length - 2 * n;
      uint32_t mask = width_mask(width);
      for (size_t i = 0; i < n; ++i) {
        // Reads the units from most to least significant, undoing the target byte order used when
        // they were stored.
        uchar b = o.bytes_big_endian ? p[i] : p[n - 1 - i];
        result = width < 32 ? (result << width) | (b & mask) : b;
      }
    }
    if (length > 2 * n) prepx_report_warning(reader, category_none, "character constant too long for its type");
    // Narrower wide characters are zero- or sign-extended to 32 bits; at full width the value
    // already fills the result.
    if (cw < 32) {
      uint32_t mask = width_mask(cw);
      if (type == PX_CHAR16 || type == PX_CHAR32 || o.unsigned_wchar)
        result &= mask;
      else if (result & (uint32_t(1) << (cw - 1)))
        result |= ~mask;
      else
        result &= mask;
    }
    *is_unsigned = (type == PX_CHAR16 || type == PX_CHAR32 || o.unsigned_wchar) ? 1 : 0;
    *chars_seen = 1;
  }
  free(const_cast<uchar*>(text.text));
  return result;
}
