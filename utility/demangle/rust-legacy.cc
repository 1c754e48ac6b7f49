// Legacy Rust symbols: Itanium-mangled paths whose last component is a
// 16-digit hash and whose other characters are escaped as "$..$" or dots.
// The Itanium demangler reads them first; this file recognises the result
// and rewrites it into Rust form in place.
#include <cstring>

#include "utility/demangle/demangle.h"
#include "utility/safe-ctype.h"

namespace {

struct Rust_escape {
  const char* text;
  char character;
};

// In the order they are tried.
constexpr Rust_escape rust_escapes[] = {
    {"$C$", ','},   {"$SP$", '@'},  {"$BP$", '*'},  {"$RF$", '&'},  {"$LT$", '<'},   {"$GT$", '>'},
    {"$LP$", '('},  {"$RP$", ')'},  {"$u20$", ' '}, {"$u22$", '"'}, {"$u27$", '\''}, {"$u2b$", '+'},
    {"$u3b$", ';'}, {"$u5b$", '['}, {"$u5d$", ']'}, {"$u7b$", '{'}, {"$u7d$", '}'},  {"$u7e$", '~'},
};

constexpr size_t hash_suffix_length = 19;  // "::h" and 16 hash digits

const Rust_escape* escape_at(const char* p, const char* end) {
  for (const Rust_escape& e : rust_escapes) {
    size_t n = strlen(e.text);
    if (static_cast<size_t>(end - p) >= n && memcmp(p, e.text, n) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

int is_legacy_rust_symbol(const char* sym) {
  if (!sym) return 0;
  size_t len = strlen(sym);
  if (len <= hash_suffix_length) return 0;
  const char* hash = sym + len - hash_suffix_length;
  if (memcmp(hash, "::h", 3) != 0) return 0;
  unsigned seen = 0;
  for (const char* p = hash + 3; *p; ++p) {
    if (ISDIGIT(*p))
      seen |= 1u << (*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      seen |= 1u << (*p - 'a' + 10);
    else
      return 0;
  }
  // A real hash is random-looking: neither a few digits repeated nor every
  // digit at once.
  int distinct = __builtin_popcount(seen);
  if (distinct < 5 || distinct > 15) return 0;

  for (const char* p = sym; p < hash;) {
    char c = *p;
    if (c == '$') {
      const Rust_escape* e = escape_at(p, hash);
      if (!e) return 0;
      p += strlen(e->text);
    } else if (c == '.') {
      if (p + 2 < hash && p[1] == '.' && p[2] == '.') return 0;
      ++p;
    } else if (ISALNUM(c) || c == '_' || c == ':') {
      ++p;
    } else {
      return 0;
    }
  }
  return 1;
}

void rewrite_legacy_rust_symbol(char* sym) {
  if (!sym) return;
  size_t len = strlen(sym);
  const char* end = len >= hash_suffix_length ? sym + len - hash_suffix_length : sym + len;
  const char* in = sym;
  char* out = sym;
  while (in < end) {
    char c = *in;
    if (c == '$') {
      const Rust_escape* e = escape_at(in, end);
      if (!e) {
        *out++ = '?';
        break;
      }
      *out++ = e->character;
      in += strlen(e->text);
    } else if (c == '_') {
      // A leading '_' only made a component that starts with an escape begin
      // like an identifier.
      bool component_start = out == sym || out[-1] == ':';
      if (!(component_start && in + 1 < end && in[1] == '$')) *out++ = '_';
      ++in;
    } else if (c == '.') {
      if (in + 1 < end && in[1] == '.') {
        *out++ = ':';
        *out++ = ':';
        in += 2;
      } else {
        *out++ = '-';
        ++in;
      }
    } else if (ISALNUM(c) || c == ':') {
      *out++ = c;
      ++in;
    } else {
      *out++ = '?';
      break;
    }
  }
  *out = '\0';
}
