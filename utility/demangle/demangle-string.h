// The growable text buffer of the old-scheme, D and Ada demanglers. An empty
// string owns no memory; growth goes through the checked allocator, and a
// length past 0x3FFFFFFF ends the process like any allocation failure.
#ifndef UTILITY_DEMANGLE_DEMANGLE_STRING_H
#define UTILITY_DEMANGLE_DEMANGLE_STRING_H

#include <cstddef>

class demangle_string {
 public:
  demangle_string() = default;
  demangle_string(const demangle_string& other);
  demangle_string& operator=(const demangle_string& other);
  ~demangle_string();

  bool empty() const { return len_ == 0; }
  size_t length() const { return len_; }
  const char* data() const { return buf_; }
  char last() const { return len_ ? buf_[len_ - 1] : '\0'; }

  void append(const char* s, size_t n);
  void append(const char* s);
  void append(const demangle_string& s) { append(s.buf_, s.len_); }
  void append_char(char c) { append(&c, 1); }
  // A blank, unless the string is empty.
  void append_blank();
  void prepend(const char* s, size_t n);
  void prepend(const char* s);
  void prepend(const demangle_string& s) { prepend(s.buf_, s.len_); }
  // Back to an earlier length (used to drop text written only to find where
  // a piece ends).
  void cut(size_t length) {
    if (length < len_) len_ = length;
  }
  void drop_last() {
    if (len_) --len_;
  }
  void clear() { len_ = 0; }
  void release();
  // Hands the NUL-terminated text to the caller (never null) and empties
  // this string.
  char* take();

 private:
  void reserve(size_t n);
  char* buf_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

#endif
