// Character-set conversion. Source text is UTF-8 throughout the library;
// literals are converted to the target's execution sets. The UTF encodings
// the literal kinds need are coded here so that the common cases never go
// through iconv; everything else is iconv's.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "preprocessor/reader-internal.h"
#include "utility/xmalloc.h"

namespace {

// Converters other than the identity grow their output in these steps.
constexpr size_t growth_step = 256;

// Reallocation may move the text, so a pointer into it must be taken again after each call. Length
// is left alone. A null text with capacity 0 is a valid start.
void grow(conversion_buffer* to, size_t extra) {
  to->capacity += extra;
  to->text = static_cast<unsigned char*>(xrealloc(to->text, to->capacity));
}

// open_converter searches these rows with a "from/to" key, ignoring case. big_endian goes into the
// converter's descriptor and so reaches the function as its first argument.
struct builtin_row {
  const char* key;
  convert_fn function;
  intptr_t big_endian;
};

const builtin_row builtin_converter_table[] = {
    {"UTF-8/UTF-32LE", prepx::utf8_to_utf32_converter, 0}, {"UTF-8/UTF-32BE", prepx::utf8_to_utf32_converter, 1},
    {"UTF-8/UTF-16LE", prepx::utf8_to_utf16_converter, 0}, {"UTF-8/UTF-16BE", prepx::utf8_to_utf16_converter, 1},
    {"UTF-32LE/UTF-8", prepx::utf32_to_utf8_converter, 0}, {"UTF-32BE/UTF-8", prepx::utf32_to_utf8_converter, 1},
    {"UTF-16LE/UTF-8", prepx::utf16_to_utf8_converter, 0}, {"UTF-16BE/UTF-8", prepx::utf16_to_utf8_converter, 1},
};

// The UTF-8 decoder's limit differs by target: UTF-32 takes any 31-bit
// value, UTF-16 stops at the last plane.
int decode_limited(const unsigned char** in, const unsigned char* limit, uint32_t* value, uint32_t max) {
  // *in has already moved past a character that is then refused for its size. Both callers give up
  // at that point, so they do not use it again.
  int e = prepx::decode_utf8_char(in, limit, value);
  if (e == 0 && *value > max) return EILSEQ;
  return e;
}

// 0xD83D is stored as D8 3D in big-endian order and as 3D D8 otherwise.
void put16(unsigned char* p, uint32_t unit, bool big_endian) {
  p[big_endian ? 0 : 1] = uint8_t(unit >> 8);
  p[big_endian ? 1 : 0] = uint8_t(unit);
}

// Appends VALUE as UTF-8; the caller makes sure 6 bytes are free.
void put_utf8(conversion_buffer* to, uint32_t value) {
  // Six bytes is the longest form encode_utf8_char writes, so one step is enough. Room is made
  // before the address is taken, because grow may move the text.
  if (to->capacity - to->length < 6) grow(to, growth_step);
  to->length += size_t(prepx::encode_utf8_char(value, to->text + to->length));
}

}  // namespace

// Fills the bytes from last to first with six bits each and joins the rest to the length mark in
// the lead byte. 0x20AC needs three: AC, then 82, then E0 | 2 = E2. VALUE must fit in 31 bits, OUT
// must have room for the whole form, up to 6 bytes, and surrogates are not refused here.
int prepx::encode_utf8_char(uint32_t value, unsigned char* out) {
  if (value < 0x80) {
    out[0] = uint8_t(value);
    return 1;
  }
  static const uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  int n = value <= 0x7FF ? 2 : value <= 0xFFFF ? 3 : value <= 0x1FFFFF ? 4 : value <= 0x3FFFFFF ? 5 : 6;
  for (int i = n - 1; i > 0; --i) {
    out[i] = uint8_t(0x80 | (value & 0x3F));
    value >>= 6;
  }
  out[0] = uint8_t(lead[n] | value);
  return n;
}

// Returns 0 and moves *in past one character, or returns an errno value and leaves *in and *value
// untouched. At least one byte must be present, since the first is read before LIMIT is looked at.
// Values of up to 31 bits are accepted; decode_limited applies a lower maximum where one is
// needed.
int prepx::decode_utf8_char(const unsigned char** in, const unsigned char* limit, uint32_t* value) {
  static const uint8_t masks[] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  static const uint8_t patterns[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  const unsigned char* p = *in;
  unsigned char c = *p;
  if (c < 0x80) {
    *value = c;
    *in = p + 1;
    return 0;
  }
  // Looks for the length whose lead pattern fits. For E2, n = 2 leaves E0 and not C0, while n = 3
  // leaves E0 and matches. A stray continuation byte, FE and FF match nothing and leave n at 7.
  int n = 2;
  while (n <= 6 && (c & ~masks[n]) != patterns[n]) ++n;
  if (n > 6) return EILSEQ;
  // Tested before the following bytes are read, so a character cut off at the end gives EINVAL
  // even if one of its bytes is also bad.
  if (limit - p < n) return EINVAL;
  uint32_t v = c & masks[n];
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return EILSEQ;
    v = (v << 6) | (p[i] & 0x3F);
  }
  // Refuses surrogates and values that a shorter form could hold. F0 82 82 AC decodes to 0x20AC,
  // which fits in three bytes, so the n > 3 test rejects it.
  if (v < 0x80 || (v <= 0x7FF && n > 2) || (v <= 0xFFFF && n > 3) || (v <= 0x1FFFFF && n > 4) ||
      (v <= 0x3FFFFFF && n > 5) || (v >= 0xD800 && v <= 0xDFFF))
    return EILSEQ;
  *value = v;
  *in = p + n;
  return 0;
}

// The descriptor is ignored and the bytes are not checked, so malformed text passes through
// unchanged and the result is true in each case.
bool prepx::copy_unconverted(intptr_t, const unsigned char* from, size_t length, conversion_buffer* to) {
  if (to->capacity - to->length < length) {
    size_t need = to->length + length;
    // The spare quarter keeps a series of small appends from resizing the text each time.
    to->capacity = need + need / 4;
    to->text = static_cast<unsigned char*>(xrealloc(to->text, to->capacity));
  }
  if (length) memcpy(to->text + to->length, from, length);
  to->length += length;
  return true;
}

// Length is updated only on success, so output written before a failure is not counted. The coded
// converters differ: they count each character as it is appended.
bool prepx::convert_with_iconv(intptr_t descriptor, const unsigned char* from, size_t length, conversion_buffer* to) {
  iconv_t cd = reinterpret_cast<iconv_t>(descriptor);
  // Puts the descriptor back into its initial state, since an earlier conversion may have stopped
  // half-way.
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == size_t(-1)) return false;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(from));
  size_t in_left = length;
  char* out = reinterpret_cast<char*>(to->text + to->length);
  size_t out_left = to->capacity - to->length;
  auto regrow = [&] {
    // The count of used bytes must be taken before grow changes the capacity. OUT is then rebuilt
    // from it, as the old pointer may be stale.
    size_t used = to->capacity - out_left;
    grow(to, growth_step);
    out = reinterpret_cast<char*>(to->text + used);
    out_left = to->capacity - used;
  };
  // iconv advances all four variables as it works, so after E2BIG the next call carries on where
  // this one stopped. Other errors end the conversion.
  while (iconv(cd, &in, &in_left, &out, &out_left) == size_t(-1)) {
    if (errno != E2BIG) return false;
    regrow();
  }
  // Flush the shift state.
  if (iconv(cd, nullptr, nullptr, &out, &out_left) == size_t(-1)) {
    if (errno != E2BIG) return false;
    // The flush gets one more step of room and one more try; a second failure is final.
    regrow();
    if (iconv(cd, nullptr, nullptr, &out, &out_left) == size_t(-1)) return false;
  }
  to->length = to->capacity - out_left;
  return true;
}

bool prepx::utf8_to_utf32_converter(intptr_t big_endian, const unsigned char* from, size_t length,
                                    conversion_buffer* to) {
  const unsigned char* p = from;
  const unsigned char* limit = from + length;
  while (p < limit) {
    uint32_t c;
    // This maximum is also the largest value a six-byte form can hold, so only malformed text
    // fails here.
    int e = decode_limited(&p, limit, &c, 0x7FFFFFFF);
    if (e) {
      errno = e;
      return false;
    }
    if (to->capacity - to->length < 4) grow(to, growth_step);
    unsigned char* o = to->text + to->length;
    // i counts from the lowest byte up. 0xE9 becomes 00 00 00 E9 in big-endian order and E9 00 00
    // 00 otherwise.
    for (int i = 0; i < 4; ++i) o[big_endian ? 3 - i : i] = uint8_t(c >> (8 * i));
    to->length += 4;
  }
  return true;
}

bool prepx::utf8_to_utf16_converter(intptr_t big_endian, const unsigned char* from, size_t length,
                                    conversion_buffer* to) {
  const unsigned char* p = from;
  const unsigned char* limit = from + length;
  while (p < limit) {
    uint32_t c;
    int e = decode_limited(&p, limit, &c, 0x10FFFF);
    if (e) {
      errno = e;
      return false;
    }
    size_t need = c > 0xFFFF ? 4 : 2;
    if (to->capacity - to->length < need) grow(to, growth_step);
    unsigned char* o = to->text + to->length;
    if (c <= 0xFFFF) {
      put16(o, c, big_endian);
    } else {
      // 0x1F600 lies 0xF600 above 0x10000, and the upper ten bits of that, 0x3D, give D83D. The
      // second unit needs no subtraction because 0x10000 has no bits among the lower ten: 0x200
      // gives DE00.
      put16(o, 0xD800 + ((c - 0x10000) >> 10), big_endian);
      put16(o + 2, 0xDC00 + (c & 0x3FF), big_endian);
    }
    to->length += need;
  }
  return true;
}

bool prepx::utf32_to_utf8_converter(intptr_t big_endian, const unsigned char* from, size_t length,
                                    conversion_buffer* to) {
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const unsigned char* u = from + i;
    uint32_t c = big_endian ? (uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3])
                            : (uint32_t(u[3]) << 24 | uint32_t(u[2]) << 16 | uint32_t(u[1]) << 8 | u[0]);
    // The upper bound keeps values within the 31 bits that encode_utf8_char can write. 0x7FFFFFFF
    // itself is refused, although utf8_to_utf32_converter produces it.
    if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0x7FFFFFFF) {
      errno = EILSEQ;
      return false;
    }
    put_utf8(to, c);
  }
  // One to three bytes are left over. The whole units before them have already been appended.
  if (i != length) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool prepx::utf16_to_utf8_converter(intptr_t big_endian, const unsigned char* from, size_t length,
                                    conversion_buffer* to) {
  auto unit = [&](size_t at) {
    return big_endian ? uint32_t(from[at]) << 8 | from[at + 1] : uint32_t(from[at + 1]) << 8 | from[at];
  };
  size_t i = 0;
  while (i + 2 <= length) {
    uint32_t c = unit(i);
    // A pair is consumed as a whole further down, so a low surrogate met here has no high one
    // before it.
    if (c >= 0xDC00 && c <= 0xDFFF) {
      errno = EILSEQ;
      return false;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The text ends before the second unit is complete, which counts as cut off and not as
      // malformed.
      if (length - i < 4) {
        errno = EINVAL;
        return false;
      }
      uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) {
        errno = EILSEQ;
        return false;
      }
      // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
      c = (c - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
      i += 4;
    } else {
      i += 2;
    }
    put_utf8(to, c);
  }
  if (i != length) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// Tries the identity, then the table, then iconv. If iconv_open fails, the error is reported and
// the identity returned, so the result can still be called. An iconv handle is the caller's to
// close, and only the function field tells it from a byte order: the descriptor is a handle just
// when the function is convert_with_iconv.
charset_converter prepx::open_converter(prepx_reader* reader, const char* to, const char* from) {
  charset_converter result{copy_unconverted, -1, -1};
  if (strcasecmp(to, from) == 0) return result;
  std::string key = std::string(from) + "/" + to;
  for (const builtin_row& row : builtin_converter_table) {
    if (strcasecmp(key.c_str(), row.key) == 0) {
      result.function = row.function;
      result.descriptor = row.big_endian;
      return result;
    }
  }
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (errno == EINVAL)
      prepx_report_error(reader, prepx_level_error, "conversion from %s to %s not supported by iconv", from, to);
    else
      prepx_report_system_error(reader, prepx_level_error, "iconv_open");
    return result;
  }
  result.function = convert_with_iconv;
  result.descriptor = reinterpret_cast<intptr_t>(cd);
  return result;
}

const char* prepx_default_wide_charset(prepx_reader* reader) {
  bool be = reader->options.bytes_big_endian;
  size_t w = reader->options.wchar_precision;
  if (w >= 32) return be ? "UTF-32BE" : "UTF-32LE";
  if (w >= 16) return be ? "UTF-16BE" : "UTF-16LE";
  return "UTF-8";
}

// Must run before prepx_exec_char or converter_for_token_type, which read these fields. A null
// charset option falls back to UTF-8 for narrow text and to the precision-based default for wide
// text. Each width is set after opening, because open_converter returns -1 there.
void prepx_setup_converters(prepx_reader* reader) {
  const prepx_options& o = reader->options;
  const char* wide_default = prepx_default_wide_charset(reader);
  bool be = o.bytes_big_endian;
  reader->narrow_conv = prepx::open_converter(reader, o.narrow_charset ? o.narrow_charset : "UTF-8", "UTF-8");
  reader->narrow_conv.width = int32_t(o.char_precision);
  reader->utf8_conv = prepx::open_converter(reader, "UTF-8", "UTF-8");
  reader->utf8_conv.width = int32_t(o.char_precision);
  reader->char16_conv = prepx::open_converter(reader, be ? "UTF-16BE" : "UTF-16LE", "UTF-8");
  reader->char16_conv.width = 16;
  reader->char32_conv = prepx::open_converter(reader, be ? "UTF-32BE" : "UTF-32LE", "UTF-8");
  reader->char32_conv.width = 32;
  reader->wide_conv = prepx::open_converter(reader, o.wide_charset ? o.wide_charset : wide_default, "UTF-8");
  reader->wide_conv.width = int32_t(o.wchar_precision);
}

void prepx_release_converters(prepx_reader* reader) {
  for (charset_converter* c :
       {&reader->narrow_conv, &reader->utf8_conv, &reader->char16_conv, &reader->char32_conv, &reader->wide_conv}) {
    // Coded converters keep a byte order in the descriptor, which must not reach iconv_close.
    // Resetting to the identity afterwards means that a second call closes nothing.
    if (c->function == prepx::convert_with_iconv) iconv_close(reinterpret_cast<iconv_t>(c->descriptor));
    c->function = prepx::copy_unconverted;
    c->descriptor = -1;
  }
}

// The result is a copy, but an iconv handle in it still belongs to the reader and is closed by
// prepx_release_converters. Types not listed get the narrow converter.
charset_converter prepx::converter_for_token_type(prepx_reader* reader, int type) {
  switch (type) {
    case PX_UTF8CHAR:
    case PX_UTF8STRING:
      return reader->utf8_conv;
    case PX_CHAR16:
    case PX_STRING16:
      return reader->char16_conv;
    case PX_CHAR32:
    case PX_STRING32:
      return reader->char32_conv;
    case PX_WCHAR:
    case PX_WSTRING:
      return reader->wide_conv;
    default:
      return reader->narrow_conv;
  }
}

const char* prepx_default_input_charset() { return "UTF-8"; }

// Takes over INPUT, which must be a block that can be resized and freed. The caller later frees
// *buffer_start and not the result, which lies 3 bytes further on when a byte order mark is
// skipped. *out_length counts neither the mark nor the terminator.
unsigned char* prepx_convert_input(prepx_reader* reader, const char* input_charset, unsigned char* input, size_t size,
                                   size_t length, const unsigned char** buffer_start, size_t* out_length) {
  charset_converter input_cset = prepx::open_converter(reader, "UTF-8", input_charset);
  conversion_buffer to;
  if (input_cset.function == prepx::copy_unconverted) {
    to.text = input;
    to.capacity = size;
    to.length = length;
  } else {
    // A large start saves growing in small steps; the surplus is given back below.
    to.capacity = length > 65536 ? length : 65536;
    to.text = static_cast<unsigned char*>(xmalloc(to.capacity));
    to.length = 0;
    // A failure is reported but does not stop the work: the text that to.length counts is still
    // terminated and returned.
    if (!input_cset.function(input_cset.descriptor, input, length, &to))
      prepx_report_error(reader, prepx_level_error, "failure to convert %s to %s", reader->options.input_charset,
                         "UTF-8");
    free(input);
    if (input_cset.function == prepx::convert_with_iconv) iconv_close(reinterpret_cast<iconv_t>(input_cset.descriptor));
  }
  // Room for the terminator and the 16 spare bytes the vector scan may
  // touch past it; far too much room is given back.
  if (to.length + 4096 < to.capacity || to.capacity < to.length + 16) {
    to.capacity = to.length + 16;
    to.text = static_cast<unsigned char*>(xrealloc(to.text, to.capacity));
  }
  // The terminator then replaces the first of these 16 zeros, so 15 remain after it.
  memset(to.text + to.length, 0, 16);
  // A text ending in a lone CR gets a second one so that it is not read as
  // the start of a CR-LF pair.
  if (to.length && to.text[to.length - 1] == '\r')
    to.text[to.length] = '\r';
  else
    to.text[to.length] = '\n';
  *buffer_start = to.text;
  *out_length = to.length;
  // Tested after the conversion, so a mark from another set counts too: FE FF in UTF-16BE has
  // become EF BB BF by now. A text that is nothing but these three bytes gives length 0.
  if (to.length > 2 && to.text[0] == 0xEF && to.text[1] == 0xBB && to.text[2] == 0xBF) {
    *out_length = to.length - 3;
    return to.text + 3;
  }
  return to.text;
}

// Converts one basic character for the target. 0 is returned for each failure, with an internal
// error reported.
unsigned char prepx_exec_char(prepx_reader* reader, unsigned char c) {
  if (c > 0x7E) {
    prepx_report_error(reader, prepx_level_internal, "character 0x%lx is not in the basic source character set\n",
                       (unsigned long)c);
    return 0;
  }
  conversion_buffer out{nullptr, 0, 0};
  unsigned char result = 0;
  if (!reader->narrow_conv.function(reader->narrow_conv.descriptor, &c, 1, &out)) {
    prepx_report_system_error(reader, prepx_level_internal, "converting to execution character set");
  } else if (out.length != 1) {
    // The result has to fit in one byte, so a set that needs several bytes for this character,
    // such as UTF-16, ends here.
    prepx_report_error(reader, prepx_level_internal, "character 0x%lx is not unibyte in execution character set",
                       (unsigned long)c);
  } else {
    result = out.text[0];
  }
  free(out.text);
  return result;
}
