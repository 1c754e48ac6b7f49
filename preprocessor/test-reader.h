// A reader for the library's tests: line maps with one file, a diagnostic
// hook that records "level[category]: message" lines, and helpers to lex
// a text into tokens.
#ifndef PREPROCESSOR_TEST_READER_H
#define PREPROCESSOR_TEST_READER_H

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "utility/xmalloc.h"

namespace test_reader {

inline std::vector<std::string>* captured = nullptr;
// Where the last diagnostic pointed: its location and expanded column.
inline source_loc last_location = 0;
inline int last_line = 0, last_column = 0;

inline bool record(prepx_reader*, int level, int category, annotated_location* where, const char* message,
                   va_list* args) {
  last_location = where->primary_location();
  last_line = last_column = 0;
  if (last_location >= RESERVED_LOCATION_COUNT) {
    source_position p = where->expand_range(0);
    last_line = p.line;
    last_column = p.column;
  }
  char* text = nullptr;
  va_list copy;
  va_copy(copy, *args);
  if (vasprintf(&text, message, copy) < 0) text = nullptr;
  va_end(copy);
  static const char* const names[] = {"warning", "syshdr-warning", "pedantic", "error", "internal", "note", "fatal"};
  captured->push_back(std::string(names[level]) + "[" + std::to_string(category) + "]: " + (text ? text : ""));
  free(text);
  return true;
}

struct Reader {
  line_map_registry reg;
  prepx_reader* r;
  std::vector<std::string> diags;
  std::vector<unsigned char*> texts;
  explicit Reader(int language = lang_gnuc11) {
    linemap_setup(&reg, BUILTINS_LOCATION);
    linemap_record_file_change(&reg, LC_ENTER, 0, "t.c", 1);
    line_table = &reg;
    r = prepx_create_reader(language, nullptr, &reg);
    r->callbacks.diagnostic = record;
    captured = &diags;
  }
  ~Reader() {
    prepx_destroy_reader(r);
    for (unsigned char* t : texts) free(t);
    line_table = nullptr;
    linemap_release(&reg);
  }
  prepx_options& o() { return r->options; }
  void setup() { prepx_setup_converters(r); }
  // Pushes TEXT as the input; it must end in a newline.
  void push(const std::string& text) {
    auto* buf = static_cast<unsigned char*>(xmalloc(text.size() + 16));
    memcpy(buf, text.data(), text.size());
    memset(buf + text.size(), 0, 16);
    buf[text.size()] = '\n';
    texts.push_back(buf);
    prepx::push_buffer(r, buf, text.size(), false);
  }
  // A NUMBER or literal token whose text is SPELLING.
  prepx_token literal(const std::string& spelling, int type) {
    prepx_token t{};
    t.type = uint8_t(type);
    auto* copy = static_cast<unsigned char*>(xmalloc(spelling.size() + 1));
    memcpy(copy, spelling.c_str(), spelling.size() + 1);
    texts.push_back(copy);
    t.val.str.length = uint32_t(spelling.size());
    t.val.str.text = copy;
    return t;
  }
  std::string diag_text() const {
    std::string s;
    for (const auto& d : diags) s += d + "\n";
    return s;
  }
};

}  // namespace test_reader

#endif
