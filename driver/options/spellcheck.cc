// Spelling suggestions: the edit distance, the acceptance rule, and the
// candidate lists of options and enumerated arguments.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/drivers/string-utils.h"
#include "utility/xmalloc.h"

using namespace driver_options;

using namespace utility_drivers_common;

// Fills the Levenshtein table one character of t at a time, keeping two rows. Before step j,
// above[i] is the distance from the first i characters of s to the first j of t.
unsigned edit_distance(const char* s, size_t s_length, const char* t, size_t t_length) {
  if (s_length == 0) return unsigned(t_length);
  if (t_length == 0) return unsigned(s_length);
  std::vector<unsigned> above(s_length + 1), row(s_length + 1);
  for (size_t i = 0; i <= s_length; ++i) above[i] = unsigned(i);
  for (size_t j = 0; j < t_length; ++j) {
    row[0] = unsigned(j + 1);
    for (size_t i = 0; i < s_length; ++i) {
      unsigned cost = s[i] == t[j] ? 0 : 1;
      // The three ways to reach this cell are dropping s[i], inserting t[j], and keeping or
      // substituting the character.
      unsigned best = row[i] + 1;
      if (above[i + 1] + 1 < best) best = above[i + 1] + 1;
      if (above[i] + cost < best) best = above[i] + cost;
      row[i + 1] = best;
    }
    // The finished row becomes the one above, so after the last pass the answer is in above, not
    // in row.
    above.swap(row);
  }
  return above[s_length];
}

unsigned edit_distance_of_strings(const char* s, const char* t) { return edit_distance(s, strlen(s), t, strlen(t)); }

// Returns one of the given pointers, not a copy, or null when nothing is close enough. Null
// entries are skipped.
const char* driver_options::closest_match_of(const char* goal, const char* const* names, size_t count) {
  size_t g = strlen(goal);
  const char* best = nullptr;
  size_t best_length = 0;
  unsigned best_distance = ~0u;
  for (size_t i = 0; i < count; ++i) {
    const char* x = names[i];
    if (!x) continue;
    size_t c = strlen(x);
    // The length difference is a lower bound on the distance, so a name that cannot beat the best
    // or meet the limit is dropped before the costly computation. With lengths 4 and 10, 6 > 10 /
    // 2.
    size_t d0 = c > g ? c - g : g - c;
    if (d0 >= best_distance || d0 > (c > g ? c : g) / 2) continue;
    unsigned d = edit_distance(goal, g, x, c);
    if (d < best_distance) {
      best_distance = d;
      best = x;
      best_length = c;
    }
  }
  if (!best) return nullptr;
  if (best_distance > (g > best_length ? g : best_length) / 2) return nullptr;
  // Tested after the loop, so that an exact match also suppresses near ones.
  if (best_distance == 0) return nullptr;
  return best;
}

// Stricter than closest_match_of: a null list or a null entry is an internal error.
const char* find_closest_string(const char* target, const vec_header* candidates) {
  internal_assert(target && candidates);
  uint32_t n = vec_length<const char*>(candidates);
  const char* const* names = vec_elements<const char*>(const_cast<vec_header*>(candidates));
  for (uint32_t i = 0; i < n; ++i) internal_assert(names[i]);
  return closest_match_of(target, names, n);
}

// Appends heap strings that the caller must free. The text must start with a dash, which is
// dropped from each candidate.
void add_misspelling_candidates(vec_header** candidates, const option_descriptor* row, const char* text) {
  internal_assert(candidates && row && text);
  vec_push<const char*>(*candidates, xstrdup(text + 1));
  size_t length = strlen(text);
  // A rule applies when its replacement begins the text, and first_word is put in its place: -Wall
  // can thus add Wno-all.
  for (const option_prefix_rule& rule : option_prefix_map) {
    if (rule.negated && row->no_negative) continue;
    size_t n = strlen(rule.replacement);
    if (length >= n && !strncmp(text, rule.replacement, n))
      vec_push<const char*>(*candidates, concat(rule.first_word + 1, text + n, nullptr));
  }
}

// Sets *text to a heap string the caller frees, even when the result is null. The result points at
// an entry of candidates.
const char* join_candidates_with_hint(const char* target, char** text, const vec_header* candidates) {
  uint32_t n = vec_length<const char*>(candidates);
  const char* const* names = n ? vec_elements<const char*>(const_cast<vec_header*>(candidates)) : nullptr;
  size_t total = 0;
  // Each name brings one separator, and the last separator becomes the terminator: "always auto
  // never" takes 7 + 5 + 6 = 18 bytes.
  for (uint32_t i = 0; i < n; ++i) total += strlen(names[i]) + 1;
  char* out = static_cast<char*>(xmalloc(total ? total : 1));
  char* p = out;
  for (uint32_t i = 0; i < n; ++i) {
    size_t l = strlen(names[i]);
    memcpy(p, names[i], l);
    p += l;
    *p++ = ' ';
  }
  if (n)
    p[-1] = '\0';
  else
    *p = '\0';
  *text = out;
  // find_closest_string asserts on a null list, so that case ends here.
  if (!candidates) return nullptr;
  return find_closest_string(target, candidates);
}
