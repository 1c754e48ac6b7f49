// String and stream utilities of the drivers.
#include "utility/drivers/string-utils.h"

#include <stdio_ext.h>
#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

// The joining functions share two passes over a null-ended argument list, one that sums the
// lengths and one that copies; those that allocate run both. A pass uses up its list, so the list
// is started afresh for the second. Formatting likewise measures first and writes after. This
// pointer is not set to any storage here: a caller must aim it at a large enough buffer before
// joining into it.
char* concat_shared_buffer = nullptr;

namespace {

size_t total_length(const char* first, va_list args) {
  size_t total = 0;
  for (const char* s = first; s; s = va_arg(args, const char*)) total += strlen(s);
  return total;
}

// Keeping the end pointer avoids rescanning what was copied. An empty list still writes the
// terminator, so the buffer needs at least one byte.
char* copy_into(char* buffer, const char* first, va_list args) {
  char* end = buffer;
  for (const char* s = first; s; s = va_arg(args, const char*)) {
    size_t n = strlen(s);
    memcpy(end, s, n);
    end += n;
  }
  *end = 0;
  return buffer;
}

}  // namespace

char* concat(const char* first, ...) {
  va_list args;
  va_start(args, first);
  size_t n = total_length(first, args);
  va_end(args);
  char* result = static_cast<char*>(xmalloc(n + 1));
  va_start(args, first);
  copy_into(result, first, args);
  va_end(args);
  return result;
}

char* concat_and_free(char* older, ...) {
  va_list args;
  va_start(args, older);
  // The named parameter is the string to free, so the first part must be drawn from the list, in
  // both passes.
  const char* first = va_arg(args, const char*);
  size_t n = total_length(first, args);
  va_end(args);
  char* result = static_cast<char*>(xmalloc(n + 1));
  va_start(args, older);
  first = va_arg(args, const char*);
  copy_into(result, first, args);
  va_end(args);
  free(older);
  return result;
}

size_t concat_total_length(const char* first, ...) {
  va_list args;
  va_start(args, first);
  size_t n = total_length(first, args);
  va_end(args);
  return n;
}

char* concat_into_buffer(char* buffer, ...) {
  va_list args;
  va_start(args, buffer);
  const char* first = va_arg(args, const char*);
  copy_into(buffer, first, args);
  va_end(args);
  return buffer;
}

char* concat_into_shared_buffer(const char* first, ...) {
  va_list args;
  va_start(args, first);
  copy_into(concat_shared_buffer, first, args);
  va_end(args);
  return concat_shared_buffer;
}

void unlock_stream(FILE* stream) {
  // Null is let through so that the open functions below can pass on a failed open unchecked.
  if (stream) __fsetlocking(stream, FSETLOCKING_BYCALLER);
}

void unlock_standard_streams() {
  unlock_stream(stdin);
  unlock_stream(stdout);
  unlock_stream(stderr);
}

FILE* fopen_without_locking(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  unlock_stream(f);
  return f;
}

FILE* fdopen_without_locking(int fd, const char* mode) {
  FILE* f = fdopen(fd, mode);
  unlock_stream(f);
  return f;
}

FILE* freopen_without_locking(const char* path, const char* mode, FILE* stream) {
  FILE* f = freopen(path, mode, stream);
  unlock_stream(f);
  return f;
}

void raise_stack_limit(size_t wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  // A soft limit above the hard one would be refused: with 8 MiB soft, 16 MiB hard and 64 MiB
  // wanted, the request becomes 16 MiB.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_STACK, &limit);
}

const char* xstrerror(int errnum) {
  // Three digits per byte give 12 places for a four-byte int, enough for a sign and ten digits;
  // the sizeof of the text already counts the terminator.
  static char fallback[sizeof "undocumented error #" + 3 * sizeof(int)];
  const char* text = strerror(errnum);
  if (text) return text;
  snprintf(fallback, sizeof fallback, "undocumented error #%d", errnum);
  return fallback;
}

char* xstrdup_limited(const char* s, size_t n) {
  size_t length = strnlen(s, n);
  char* result = static_cast<char*>(xmalloc(length + 1));
  memcpy(result, s, length);
  result[length] = 0;
  return result;
}

char* xformat_v(const char* format, va_list args) {
  // Measured, not estimated: the estimate does not bound long double or
  // wide conversions, and a buffer that is too short would be overrun.
  va_list measure;
  // Measuring uses up a list, and the real formatting needs ARGS from its start.
  va_copy(measure, args);
  int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) n = 0;
  char* result = static_cast<char*>(xmalloc(size_t(n) + 1));
  if (vsnprintf(result, size_t(n) + 1, format, args) < 0) result[0] = 0;
  return result;
}

namespace {

// A decimal number or '*' (taking the next int argument), for width and
// precision; either adds its size to the estimate.
size_t number_or_star(const char*& p, va_list& args) {
  if (*p == '*') {
    ++p;
    int v = va_arg(args, int);
    // Negating after the conversion to unsigned also works for INT_MIN, whose negation as an int
    // would overflow.
    return v < 0 ? -size_t(v) : size_t(v);
  }
  size_t v = strtoul(p, const_cast<char**>(&p), 10);
  return v;
}

}  // namespace

size_t estimate_format_length(const char* format, va_list args) {
  va_list ap;
  // number_or_star advances the list by reference, and where va_list is an array type a parameter
  // cannot bind to that reference, but this local copy can.
  va_copy(ap, args);
  size_t total = strlen(format) + 1;
  for (const char* p = format; *p;) {
    if (*p++ != '%') continue;
    while (*p && strchr("-+ #0", *p)) ++p;
    total += number_or_star(p, ap);
    if (*p == '.') {
      ++p;
      total += number_or_star(p, ap);
    }
    while (*p && strchr("hlL", *p)) ++p;
    // Each conversion allows 30 bytes besides its width and precision: "%s-%d" with "abc" gives 6
    // + 30 + 3 + 30 = 69.
    total += 30;
    switch (*p) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
        (void)va_arg(ap, int);
        break;
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        (void)va_arg(ap, double);
        // The largest double has 309 digits before the point in %f; with sign, point and six
        // decimals that makes 317, within 30 + 307.
        total += 307;
        break;
      case 's':
        total += strlen(va_arg(ap, const char*));
        break;
      case 'p':
      case 'n':
        (void)va_arg(ap, void*);
        break;
      default:
        break;
    }
    // A format ending in a lone '%' already stands at the terminator, and stepping on would leave
    // the string.
    if (*p) ++p;
  }
  va_end(ap);
  return total;
}
