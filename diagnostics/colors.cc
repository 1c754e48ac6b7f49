// Diagnostic colours. Every sequence ends with "erase to end of line" so
// that a coloured line break does not paint the rest of the terminal line.
#include "diagnostics/colors.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "utility/check.h"
#include "utility/xmalloc.h"

// Adjacent literals join, so SGR("01;31") is "\033[01;31m\033[K". The cast only fits the literal
// to the char* member: such a sequence must not be written to or freed, which owned = false
// records.
#define SGR(code) const_cast<char*>("\033[" code "m\033[K")
// sizeof counts the terminating null, so "error" gives 6 - 1 = 5. NAME must be a literal here, not
// a pointer.
#define ROW(name, code) \
  { name, SGR(code), sizeof name - 1, false }

color_entry color_table[] = {
    ROW("error", "01;31"),     ROW("warning", "01;35"),      ROW("note", "01;36"),   ROW("range1", "32"),
    ROW("range2", "34"),       ROW("locus", "01"),           ROW("quote", "01"),     ROW("fixit-insert", "32"),
    ROW("fixit-delete", "31"), ROW("diff-filename", "01"),   ROW("diff-hunk", "36"), ROW("diff-delete", "31"),
    ROW("diff-insert", "32"),  {nullptr, nullptr, 0, false},
};

namespace {

const char stop_text[] = "\033[m\033[K";

// NAME need not end in a null, as parse_color_env passes a slice of the environment's value.
// Comparing lengths first keeps memcmp inside both names and stops a prefix from matching.
color_entry* find_color(const char* name, size_t length) {
  for (color_entry* e = color_table; e->name; ++e)
    if (e->name_length == length && memcmp(e->name, name, length) == 0) return e;
  return nullptr;
}

}  // namespace

bool parse_color_env() {
  const char* value = getenv("ORX_COLORS");
  if (!value) return true;
  if (!*value) return false;
  // NAME marks the start of the current item and CODE the character after its '='; CODE stays null
  // until an '=' is seen.
  const char* name = value;
  const char* code = nullptr;
  for (const char* p = value;; ++p) {
    if (*p == ':' || *p == 0) {
      // With a code, the name ends at the '=' just before it: "error=31" gives a length of 5.
      size_t name_length = size_t((code ? code - 1 : p) - name);
      if (name_length > 0) {
        color_entry* e = find_color(name, name_length);
        if (e && code) {
          size_t code_length = size_t(p - code);
          // The 7 extra bytes are 2 for "\033[" and 5 for "m\033[K" with its null, so "01;32"
          // takes 12.
          char* seq = static_cast<char*>(xmalloc(code_length + 7));
          memcpy(seq, "\033[", 2);
          memcpy(seq + 2, code, code_length);
          memcpy(seq + 2 + code_length, "m\033[K", 5);
          // Frees a sequence set by an earlier item or call; a pointer color_start returned for it
          // is invalid from here on.
          if (e->owned) free(e->start);
          e->start = seq;
          e->owned = true;
        }
      }
      if (*p == 0) break;
      name = p + 1;
      code = nullptr;
    } else if (*p == '=') {
      // An empty name or a second '=' in one item ends the parse; items already stored stay in
      // force.
      if (p == name || code) break;
      code = p + 1;
    } else if (code && !(*p >= '0' && *p <= '9') && *p != ';') {
      break;
    }
  }
  return true;
}

bool colorize_init(int rule) {
  switch (rule) {
    case DIAGNOSTICS_COLOR_NO:
      return false;
    case DIAGNOSTICS_COLOR_YES:
      return parse_color_env();
    case DIAGNOSTICS_COLOR_AUTO: {
      const char* term = getenv("TERM");
      // Passing the terminal checks is not enough: an empty ORX_COLORS still turns colours off
      // here.
      if (term && strcmp(term, "dumb") != 0 && isatty(STDERR_FILENO)) return parse_color_env();
      return false;
    }
    default:
      internal_unreachable();
  }
}

const char* color_start(bool show_color, const char* name, size_t name_length) {
  // Off and unknown names both give "", so a caller can print the result without a null check.
  if (!show_color) return "";
  color_entry* e = find_color(name, name_length);
  return e ? e->start : "";
}

const char* color_start(bool show_color, const char* name) { return color_start(show_color, name, strlen(name)); }

const char* color_stop(bool show_color) { return show_color ? stop_text : ""; }
