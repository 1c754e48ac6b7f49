// The message locale: catalogue binding, the quote characters, and
// identifiers converted to the locale's character set for printing.
#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <strings.h>
#include <wchar.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/text-printer.h"
#include "utility/xmalloc.h"

const char* open_quote = "'";
const char* close_quote = "'";
const char* locale_charset = nullptr;
bool locale_is_utf8 = false;
// Allocation hooks for the strings identifier_for_locale makes. They must be replaced as a pair,
// since a failed conversion frees what the other allocated.
void* (*identifier_alloc)(size_t) = xmalloc;
void (*identifier_free)(void*) = free;

void init_message_locale() {
  // Must come first: the character set read below and the catalogue lookup depend on these
  // categories.
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  bindtextdomain("orx", "/usr/share/locale");
  textdomain("orx");
  // Named arrays allow a test by address: gettext returns its own argument when it has no
  // translation.
  static const char backquote[] = "`", apostrophe[] = "'";
  open_quote = gettext(backquote);
  close_quote = gettext(apostrophe);
  locale_charset = nl_langinfo(CODESET);
  locale_is_utf8 =
      locale_charset && (strcasecmp(locale_charset, "utf-8") == 0 || strcasecmp(locale_charset, "utf8") == 0);
  // Untranslated quotes become the typographic pair under UTF-8 and plain
  // apostrophes elsewhere; a translation is kept as it is.
  if (open_quote == backquote && close_quote == apostrophe) {
    open_quote = "'";
    if (locale_is_utf8) {
      open_quote = "\xe2\x80\x98";
      close_quote = "\xe2\x80\x99";
    }
  }
}

// Decodes one sequence and returns its length in bytes, or 0 with *out at ~0u if it is empty, cut
// off or malformed.
int decode_utf8_sequence(const unsigned char* bytes, size_t available, unsigned* out) {
  *out = ~0u;
  if (available == 0) return 0;
  unsigned char c = bytes[0];
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  // The leading one bits give the length. For E2 80 98 it is 3, the first byte contributes 2, and
  // the two others complete 0x2018. A stray continuation byte counts as 1 and is refused.
  int length = 0;
  while (length < 8 && (c & (0x80 >> length))) ++length;
  if (length < 2 || length > 6 || size_t(length) > available) return 0;
  unsigned value = c & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3f);
  }
  // Overlong forms and surrogates are refused.
  if (value <= 0x7f || (value <= 0x7ff && length > 2) || (value <= 0xffff && length > 3) ||
      (value <= 0x1fffff && length > 4) || (value <= 0x3ffffff && length > 5) || (value >= 0xd800 && value <= 0xdfff))
    return 0;
  *out = value;
  return length;
}

// Returns the argument itself when it can be printed as it is, otherwise a new string from
// identifier_alloc; a caller has to compare pointers to tell which.
const char* identifier_for_locale(const char* identifier) {
  size_t length = strlen(identifier);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(identifier);
  bool all_single = true;
  for (size_t i = 0; i < length;) {
    unsigned c;
    int n = decode_utf8_sequence(bytes + i, length - i, &c);
    if (n == 0 || c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      // One malformed sequence or control character sends the whole identifier through byte-wise
      // escapes, such as \001. Each byte needs at most four characters.
      auto* out = static_cast<char*>(identifier_alloc(4 * length + 1));
      char* w = out;
      for (size_t k = 0; k < length; ++k) {
        if (bytes[k] >= 0x20 && bytes[k] <= 0x7e)
          *w++ = char(bytes[k]);
        else
          w += sprintf(w, "\\%03o", bytes[k]);
      }
      *w = 0;
      return out;
    }
    if (n > 1) all_single = false;
    i += size_t(n);
  }
  if (all_single || locale_is_utf8) return identifier;

  if (locale_charset) {
    iconv_t cd = iconv_open(locale_charset, "UTF-8");
    if (cd != iconv_t(-1)) {
      size_t size = 4 * length + 1;
      for (;;) {
        auto* out = static_cast<char*>(identifier_alloc(size));
        char* in = const_cast<char*>(identifier);
        size_t in_left = length, out_left = size - 1;
        char* w = out;
        // Resets the descriptor, as an attempt that ran out of room may have left it in the middle
        // of a conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &in, &in_left, &w, &out_left);
        if (r == size_t(-1) && errno == E2BIG) {
          identifier_free(out);
          size *= 2;
          continue;
        }
        // A positive result counts characters replaced by approximations, so only 0 is accepted.
        // The extra call writes the sequence that returns to the initial shift state.
        if (r == 0 && in_left == 0 && iconv(cd, nullptr, nullptr, &w, &out_left) != size_t(-1)) {
          *w = 0;
          iconv_close(cd);
          return out;
        }
        identifier_free(out);
        break;
      }
      iconv_close(cd);
    }
  }

  // Fallback: ASCII stays and other characters become escapes, é giving \U000000e9. Ten characters
  // per byte suffice. The first loop has ruled out malformed input, so n is not 0 here and the
  // loop advances.
  auto* out = static_cast<char*>(identifier_alloc(10 * length + 1));
  char* w = out;
  for (size_t i = 0; i < length;) {
    unsigned c;
    int n = decode_utf8_sequence(bytes + i, length - i, &c);
    if (n == 1)
      *w++ = char(c);
    else
      w += sprintf(w, "\\U%08x", c);
    i += size_t(n);
  }
  *w = 0;
  return out;
}

// Counts terminal columns, not bytes. Text invalid in the locale falls back to its byte count, and
// text with unprintable characters to its number of wide characters.
int message_display_width(const char* text) {
  size_t n = mbstowcs(nullptr, text, 0);
  if (n == size_t(-1)) return int(strlen(text));
  std::vector<wchar_t> wide(n + 1);
  mbstowcs(wide.data(), text, n + 1);
  int width = wcswidth(wide.data(), n);
  return width < 0 ? int(n) : width;
}

// Blanks as wide as the text on the screen; the caller frees them.
char* spaces_of_display_width(const char* text) {
  int n = message_display_width(text);
  auto* s = static_cast<char*>(xmalloc(size_t(n) + 1));
  memset(s, ' ', size_t(n));
  s[n] = 0;
  return s;
}
