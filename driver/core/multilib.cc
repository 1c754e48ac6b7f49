// Multilib selection over the configured strings. The select string is
// lines of "DIR[:OSDIR[:MULTIARCH]] OPTION... ;" where an option starting
// with '!' must not be in use; the first line whose options hold gives the
// directory. A default option counts as given when nothing of its group is,
// which is why ". !mabi=lp64" still matches with no -mabi at all.
#include "driver/core/multilib.h"

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/core/switches.h"
#include "utility/xmalloc.h"

namespace driver_core {

// Decides which library directories fit the switches given, by evaluating the condition lines held
// in multilib. set_multilib_strings stores the strings and splits the defaults; the first query
// then builds the in_use list from driver.switches, and choose_multilib and print_multilib_list
// read the parsed lines against these lists. Strings and switches must be final before that first
// query, because the list is kept until reset_multilib.
multilib_strings multilib;
const char* multilib_dir = nullptr;
const char* multilib_os_dir = nullptr;
const char* multiarch_dir = nullptr;

namespace {

// The configured tables: one variant, the LP64 ABI, which is also the
// default; no exclusions, no reuse.
const multilib_strings configured_multilib = {
    ". !mabi=lp64;lp64 mabi=lp64;", "mabi=lp64 mabi=lp64;", "", "", "mabi=lp64", "mabi=lp64", "",
};

std::vector<std::string> default_switches;
std::vector<std::string> in_use;
// A flag of its own, since an empty in_use is also a valid finished result.
bool in_use_built = false;
// These own the text that multilib_dir, multilib_os_dir and multiarch_dir point to, so changing
// one can invalidate its public pointer.
std::string chosen_dir, chosen_os_dir, chosen_multiarch;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> blank_separated_words(const char* text) {
  std::vector<std::string> words;
  for (const char* p = text; *p;) {
    while (blank(*p)) ++p;
    const char* start = p;
    while (*p && !blank(*p)) ++p;
    if (p > start) words.emplace_back(start, p - start);
  }
  return words;
}

// One select or exclusion line: its directory text and its options.
struct multilib_line {
  std::string dir;
  std::vector<std::string> options;
};

// Splits lines ended by ';', newlines ignored. With a directory field the
// first word is the directory. False for a line without its ';'.
bool split_lines(const char* text, bool with_dir, std::vector<multilib_line>* lines) {
  // With a directory field, "a b;c;" gives directory a with option b, then directory c with none.
  // Anything after the last ';', even a blank, makes the result false.
  std::string flat;
  for (const char* p = text; *p; ++p)
    if (*p != '\n') flat += *p;
  size_t at = 0;
  while (at < flat.size()) {
    size_t end = flat.find(';', at);
    if (end == std::string::npos) return false;
    multilib_line line;
    std::vector<std::string> words;
    size_t i = at;
    while (i < end) {
      while (i < end && blank(flat[i])) ++i;
      size_t start = i;
      while (i < end && !blank(flat[i])) ++i;
      if (i > start) words.push_back(flat.substr(start, i - start));
    }
    if (with_dir) {
      // A line of blanks alone has no directory and is refused; without a directory field it is
      // accepted and has no options.
      if (words.empty()) return false;
      line.dir = words[0];
      words.erase(words.begin());
    }
    line.options = words;
    lines->push_back(line);
    at = end + 1;
  }
  return true;
}

bool listed(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& entry : list)
    if (entry == text) return true;
  return false;
}

// The group of the multilib options holding OPTION, its alternatives.
std::vector<std::string> option_group(const std::string& option) {
  // Groups are separated by blanks and alternatives by '/': with "a/b c", option b yields a and b.
  // An option in no group yields an empty list.
  for (const std::string& group : blank_separated_words(multilib.options)) {
    std::vector<std::string> alternatives;
    size_t from = 0;
    for (;;) {
      size_t slash = group.find('/', from);
      alternatives.push_back(group.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (listed(alternatives, option)) return alternatives;
  }
  return {};
}

void build_in_use_list() {
  // Set before the work is done, because the loop over the defaults calls multilib_option_in_use,
  // which would otherwise enter this function again without end.
  in_use_built = true;
  const char* p = multilib.matches;
  std::vector<std::pair<std::string, std::string>> pairs;
  // Each pair is the switch text to look for and the option name it puts in use, as in "mabi=lp64
  // mabi=lp64;". The separator must be exactly one space; the last ';' may be left out.
  while (*p) {
    const char* start = p;
    while (*p && !blank(*p) && *p != ';') ++p;
    if (*p != ' ') fatal_error(0, "multilib spec %qs is invalid", multilib.matches);
    std::string option(start, p - start);
    start = ++p;
    while (*p && *p != ';' && !blank(*p)) ++p;
    if (*p && *p != ';') fatal_error(0, "multilib spec %qs is invalid", multilib.matches);
    pairs.emplace_back(option, std::string(start, p - start));
    if (*p == ';') ++p;
  }
  for (const switch_record& s : driver.switches) {
    if (s.flags & SWITCH_DROPPED) continue;
    for (const auto& [option, replacement] : pairs)
      if (option == s.text) in_use.push_back(replacement);
  }
  // Runs after the switches, so that a given alternative suppresses its default: with group "a/b",
  // default a and switch b, only b is in use.
  for (const std::string& option : default_switches) {
    bool group_used = false;
    for (const std::string& alternative : option_group(option))
      if (alternative != option && multilib_option_in_use(alternative.data(), alternative.size())) group_used = true;
    if (!group_used && !listed(in_use, option)) in_use.push_back(option);
  }
}

// Field 0 is the directory, 1 the OS directory, 2 the multiarch name. For
// "lp64:../lib64:aarch64-linux" index 1 gives "../lib64"; a field that is absent gives "".
std::string field(const std::string& dir, int index) {
  size_t from = 0;
  for (int i = 0; i < index; ++i) {
    size_t colon = dir.find(':', from);
    if (colon == std::string::npos) return "";
    from = colon + 1;
  }
  size_t colon = dir.find(':', from);
  return dir.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
}

// Whether a condition holds: the option is in use, or not for '!'.
bool condition_holds(const std::string& condition) {
  bool negated = condition[0] == '!';
  std::string option = negated ? condition.substr(1) : condition;
  bool used = multilib_option_in_use(option.data(), option.size());
  return negated ? !used : used;
}

}  // namespace

void build_multilib_tables() { set_multilib_strings(configured_multilib); }

// Only the pointers are copied, so the texts must outlive their use here. An assignment to
// multilib.defaults that bypasses this function would leave default_switches as it was.
void set_multilib_strings(const multilib_strings& strings) {
  multilib = strings;
  default_switches = blank_separated_words(multilib.defaults);
}

bool is_default_multilib_option(const char* text, size_t length) {
  return listed(default_switches, std::string(text, length));
}

bool multilib_option_in_use(const char* text, size_t length) {
  if (!in_use_built) build_in_use_list();
  return listed(in_use, std::string(text, length));
}

void choose_multilib() {
  std::vector<multilib_line> exclusions;
  if (!split_lines(multilib.exclusions, false, &exclusions))
    fatal_error(0, "multilib exclusions %qs is invalid", multilib.exclusions);
  for (const multilib_line& line : exclusions) {
    bool all = true;
    for (const std::string& condition : line.options) all = all && condition_holds(condition);
    // An exclusion whose conditions all hold ends the selection with the directory pointers
    // untouched.
    if (all) return;
  }
  std::vector<multilib_line> lines;
  // Reuse lines come after the select lines, so an earlier select line that matches takes the
  // directory first.
  std::string both = std::string(multilib.select) + multilib.reuse;
  if (!split_lines(both.c_str(), true, &lines))
    fatal_error(0, "multilib select %qs %qs is invalid", multilib.select, multilib.reuse);
  bool have_dir = false;
  for (const multilib_line& line : lines) {
    // Two measures are kept: line_matches forgives a failed condition on a default option,
    // no_failed_option does not. The first picks multilib_dir, the second the OS and multiarch
    // directories.
    bool line_matches = true, no_failed_option = true;
    for (const std::string& condition : line.options) {
      bool truth = condition_holds(condition);
      if (!truth) no_failed_option = false;
      std::string option = condition[0] == '!' ? condition.substr(1) : condition;
      line_matches = truth || is_default_multilib_option(option.data(), option.size());
      if (!line_matches) break;
    }
    if (line_matches && !have_dir) {
      have_dir = true;
      std::string dir = field(line.dir, 0);
      // "." means no subdirectory and leaves the pointer null, but have_dir is set all the same,
      // so later lines cannot replace the choice.
      if (dir != ".") {
        chosen_dir = dir;
        multilib_dir = chosen_dir.c_str();
      }
    }
    if (no_failed_option && line.dir.find(':') != std::string::npos) {
      chosen_os_dir = field(line.dir, 1);
      // An empty field, as in "lp64::aarch64-linux", is kept as "." for now so that the fallback
      // below does not put multilib_dir in its place.
      if (chosen_os_dir.empty()) chosen_os_dir = ".";
      multilib_os_dir = chosen_os_dir.c_str();
      chosen_multiarch = field(line.dir, 2);
      if (!chosen_multiarch.empty()) multiarch_dir = chosen_multiarch.c_str();
      break;
    }
  }
  // The fallback must come before "." is turned into null; in the other order an explicit "."
  // would be replaced by multilib_dir.
  if (multilib_dir && !multilib_os_dir) multilib_os_dir = multilib_dir;
  if (multilib_os_dir && strcmp(multilib_os_dir, ".") == 0) multilib_os_dir = nullptr;
}

void print_multilib_list() {
  std::vector<multilib_line> lines, exclusions;
  if (!split_lines(multilib.select, true, &lines)) fatal_error(0, "multilib select %qs is invalid", multilib.select);
  if (!split_lines(multilib.exclusions, false, &exclusions))
    fatal_error(0, "multilib exclusion %qs is invalid", multilib.exclusions);
  std::string previous;
  for (const multilib_line& line : lines) {
    const std::string& dir = line.dir;
    // Drops a "." line that names an OS directory, such as ".:../lib64", but keeps
    // ".::aarch64-linux", whose OS field is empty.
    bool skip = dir.size() > 2 && dir[0] == '.' && dir[1] == ':' && dir[2] != ':';
    for (const multilib_line& exclusion : exclusions) {
      // Unlike in choose_multilib, an exclusion without options excludes nothing here.
      bool all = !exclusion.options.empty();
      for (const std::string& option : exclusion.options)
        all = all && (listed(line.options, option) || is_default_multilib_option(option.data(), option.size()));
      if (all) skip = true;
    }
    if (dir == previous) skip = true;
    // A line that asks for a default option is left out. With the configured strings "lp64
    // mabi=lp64" goes this way, and the output is just ".;".
    for (const std::string& option : line.options)
      if (option[0] != '!' && is_default_multilib_option(option.data(), option.size())) skip = true;
    // Recorded before the skip, so a repeat of a skipped directory is skipped too.
    previous = dir;
    if (skip) continue;
    // The part before the first ':' is printed, then the options without '!': "x:y a !b" gives
    // "x;@a".
    std::string out = dir.substr(0, dir.find(':')) + ";";
    for (const std::string& option : line.options)
      if (option[0] != '!') out += "@" + option;
    for (const std::string& word : blank_separated_words(multilib.extra)) out += "@" + word;
    printf("%s\n", out.c_str());
  }
}

// The defaults stay empty until set_multilib_strings runs again, although multilib already holds
// the configured strings. The pointers are nulled along with the strings they point into.
void reset_multilib() {
  multilib = configured_multilib;
  default_switches.clear();
  in_use.clear();
  in_use_built = false;
  chosen_dir.clear();
  chosen_os_dir.clear();
  chosen_multiarch.clear();
  multilib_dir = multilib_os_dir = multiarch_dir = nullptr;
}

}  // namespace driver_core
