// Small routines the drivers call everywhere: joining strings, streams that
// take no lock per call, the stack limit, error texts that are never null, a
// bounded copy and formatting into a new buffer.
#ifndef UTILITY_DRIVERS_STRING_UTILS_H
#define UTILITY_DRIVERS_STRING_UTILS_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Every concat form takes strings ended by a null pointer; the list may be
// empty. The results come from xmalloc.
char* concat(const char* first, ...);
// Frees OLDER (which may be one of the arguments) after the copy.
char* concat_and_free(char* older, ...);
size_t concat_total_length(const char* first, ...);
// BUFFER must hold concat_total_length + 1 bytes.
char* concat_into_buffer(char* buffer, ...);
// The same into the buffer that concat_shared_buffer points to, for callers
// that size a buffer of their own on the stack first.
extern char* concat_shared_buffer;
char* concat_into_shared_buffer(const char* first, ...);

// Streams whose locking is left to the caller (the drivers have one thread).
void unlock_stream(FILE* stream);
void unlock_standard_streams();
FILE* fopen_without_locking(const char* path, const char* mode);
FILE* fdopen_without_locking(int fd, const char* mode);
FILE* freopen_without_locking(const char* path, const char* mode, FILE* stream);

// Raises the soft stack limit towards WANTED bytes within the hard limit;
// never lowers it and reports nothing.
void raise_stack_limit(size_t wanted);

// strerror's text, or "undocumented error #N" in a static buffer.
const char* xstrerror(int errnum);
// The first min(strlen(s), n) bytes of S; S need not be terminated within N.
char* xstrdup_limited(const char* s, size_t n);
// A new string holding the formatted result.
char* xformat_v(const char* format, va_list args);
// An upper bound of the formatted length, terminator included, for the
// conversions the drivers use (long double and wide ones are not covered).
size_t estimate_format_length(const char* format, va_list args);

#endif
