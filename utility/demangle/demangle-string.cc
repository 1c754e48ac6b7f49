// Growable text for the demanglers that build their output piece by piece.
#include "utility/demangle/demangle-string.h"

#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

namespace {

constexpr size_t max_length = 0x3FFFFFFF;

}  // namespace

demangle_string::demangle_string(const demangle_string& other) { append(other.buf_, other.len_); }

demangle_string& demangle_string::operator=(const demangle_string& other) {
  if (this != &other) {
    clear();
    append(other.buf_, other.len_);
  }
  return *this;
}

demangle_string::~demangle_string() { free(buf_); }

void demangle_string::reserve(size_t n) {
  if (n > max_length || len_ > max_length - n) report_allocation_failure(2147483647);
  if (len_ + n + 1 <= cap_) return;
  size_t cap = 2 * (len_ + n) + 1;
  if (cap < 32) cap = 32;
  buf_ = static_cast<char*>(xrealloc(buf_, cap));
  cap_ = cap;
}

void demangle_string::append(const char* s, size_t n) {
  if (n == 0) return;
  reserve(n);
  memcpy(buf_ + len_, s, n);
  len_ += n;
}

void demangle_string::append(const char* s) { append(s, strlen(s)); }

void demangle_string::append_blank() {
  if (!empty()) append_char(' ');
}

void demangle_string::prepend(const char* s, size_t n) {
  if (n == 0) return;
  reserve(n);
  memmove(buf_ + n, buf_, len_);
  memcpy(buf_, s, n);
  len_ += n;
}

void demangle_string::prepend(const char* s) { prepend(s, strlen(s)); }

void demangle_string::release() {
  free(buf_);
  buf_ = nullptr;
  len_ = cap_ = 0;
}

char* demangle_string::take() {
  reserve(0);
  buf_[len_] = '\0';
  char* r = buf_;
  buf_ = nullptr;
  len_ = cap_ = 0;
  return r;
}
