// Test driver over the diagnostics: reports what its arguments describe,
// optionally at locations in source files entered into a line table.
//   diag-probe [OPTIONS] [COMMAND [-- COMMAND]...]
// OPTIONS (before the first command):
//   -Werror  -Werror=foo  -fmax-errors=N  -Wfatal-errors  -pedantic-errors  -w
//   -fdiagnostics-color=never|always|auto  -fshow-column  -fdiagnostics-show-caret
//   -fdiagnostics-parseable-fixits  -fmessage-length=N
//   --file NAME[:LINE]   enters NAME into the line table; with LINE, the file
//                        entered before it includes it at that line
// COMMAND: KIND [at=[FILE:]L:C] [span=L:C-C2] [range=L:C-C2] [insert=L:C:TEXT]
//          [remove=L:C-C2] [replace=L:C-C2:TEXT] FORMAT [ARG...]
//   KIND: error warn note pedwarn fatal sorry ice reenter; "warn" reports
//   under option 1 ("foo"). Each ARG is typed: i:NUMBER an int, c:X a
//   character (passed as an int, as a variadic char is), s:TEXT a string;
//   at most 10. A format that reads an argument it was not given, or reads
//   one as another type, is refused (status 2) before anything is reported.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "preprocessor/location-expansion.h"
#include "utility/check.h"
#include "utility/drivers/program-name.h"

namespace {

struct open_file {
  std::string name;
  std::vector<std::string> lines;
  int added = 0;
  unsigned hint = 1;
};

line_map_registry registry;
// A deque keeps each file's name where the registry points to it.
std::deque<open_file> files;

void add_lines(open_file* f, int upto) {
  for (int l = f->added + 1; l <= upto && l <= int(f->lines.size()); ++l) {
    linemap_start_line(&registry, l, f->hint);
    unsigned length = unsigned(f->lines[l - 1].size());
    if (length + 1 < f->hint) linemap_column_location(&registry, length + 1);
    f->added = l;
  }
}

void enter_file(const std::string& spec) {
  std::string name = spec;
  int at = 0;
  size_t colon = spec.rfind(':');
  if (colon != std::string::npos && colon + 1 < spec.size() && isdigit(static_cast<unsigned char>(spec[colon + 1]))) {
    name = spec.substr(0, colon);
    at = atoi(spec.c_str() + colon + 1);
  }
  if (!line_table) {
    linemap_setup(&registry, BUILTINS_LOCATION);
    line_table = &registry;
  }
  if (!files.empty() && at) add_lines(&files.back(), at);
  open_file* f = &files.emplace_back();
  f->name = name;
  std::ifstream in(name);
  for (std::string line; std::getline(in, line);) {
    f->lines.push_back(line);
    if (line.size() + 2 > f->hint) f->hint = unsigned(line.size() + 2);
  }
  linemap_record_file_change(&registry, LC_ENTER, 0, f->name.c_str(), 1);
}

source_loc location_of(std::string spec, int* line_out = nullptr, int* column_out = nullptr) {
  if (!line_table) return UNKNOWN_LOCATION;
  std::string file = files.empty() ? "" : files.back().name;
  size_t first = spec.find(':');
  if (std::count(spec.begin(), spec.end(), ':') >= 2) {
    file = spec.substr(0, first);
    spec = spec.substr(first + 1);
  }
  int line = atoi(spec.c_str());
  int column = atoi(spec.c_str() + spec.find(':') + 1);
  if (line_out) *line_out = line;
  if (column_out) *column_out = column;
  const file_line_map* found = nullptr;
  for (uint32_t i = 0; i < registry.file_used; ++i) {
    const file_line_map* m = &registry.file_maps[i];
    if (m->file && file == m->file && int(m->first_line) <= line) found = m;
  }
  if (!found) return UNKNOWN_LOCATION;
  return linemap_encode_line_column(&registry, found, uint32_t(line), uint32_t(column));
}

// "L:C-C2" as a span on one line.
source_span span_of(const std::string& spec) {
  int line, column;
  source_loc start = location_of(spec.substr(0, spec.find('-')), &line, &column);
  int last = atoi(spec.c_str() + spec.find('-') + 1);
  source_loc finish = location_of(std::to_string(line) + ":" + std::to_string(last));
  return {start, finish};
}

bool reentering_decoder(text_printer*, message_text*, const char*, int, bool, bool, bool) {
  diag_error_at(UNKNOWN_LOCATION, "raised while formatting");
  return true;
}

void probe_internal_check() { internal_unreachable(); }

[[noreturn]] void refuse(const std::string& why) {
  fprintf(stderr, "diag-probe: %s\n", why.c_str());
  exit(2);
}

// One argument of a message. A C caller passes nothing else to the engine
// through these two types: a char or a short arrives as an int.
struct probe_arg {
  bool is_text;
  int number;
  const char* text;
};
constexpr size_t max_args = 10;

probe_arg parse_arg(const char* word) {
  if (strncmp(word, "s:", 2) == 0) return {true, 0, word + 2};
  if (strncmp(word, "c:", 2) == 0 && word[2] != '\0' && word[3] == '\0') return {false, char(word[2]), nullptr};
  if (strncmp(word, "i:", 2) == 0 && word[2] != '\0') {
    errno = 0;
    char* end;
    long n = strtol(word + 2, &end, 0);
    if (*end == '\0' && errno == 0 && n >= INT_MIN && n <= INT_MAX) return {false, int(n), nullptr};
  }
  refuse(std::string("argument '") + word + "' is not i:NUMBER, c:CHARACTER or s:TEXT");
}

// What the engine reads for one argument slot of a format.
enum class slot_read { nothing, int_value, unsigned_value, text, other };

// The slots of FORMAT and what each reads, found by the engine's own rules
// for directives, positions and precisions. False for a format the engine
// refuses before it reads any argument: then the engine reports it.
bool format_reads(const char* format, std::vector<slot_read>* reads) {
  constexpr int engine_slots = 30;
  reads->clear();
  std::vector<bool> taken;
  int next_slot = 0, mode = 0, directives = 0;
  auto take = [&](int slot, slot_read what) {
    if (slot < 0 || slot >= engine_slots) return false;
    if (size_t(slot) >= taken.size()) {
      taken.resize(slot + 1, false);
      reads->resize(slot + 1, slot_read::nothing);
    }
    if (taken[slot]) return false;
    taken[slot] = true;
    (*reads)[slot] = what;
    return true;
  };
  // "N$" at P, as a slot; -1 when there is none, -2 when it is malformed.
  auto positional = [](const char*& p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      n = n * 10 + (*p++ - '0');
      if (n > 1000) return -2;
    }
    if (*p != '$' || n < 1) return -2;
    ++p;
    return int(n - 1);
  };
  for (const char* p = format;;) {
    while (*p && *p != '%') ++p;
    if (!*p) break;
    ++p;
    if (!*p) return false;
    if (strchr("%<>'Rm", *p)) {
      ++p;
      continue;
    }
    // The engine keeps at most 59 pieces of text, two per directive.
    if (++directives >= engine_slots) return false;
    int slot = positional(p);
    if (slot == -2 || (slot >= 0 && mode == 1) || (slot < 0 && mode == 2)) return false;
    mode = slot >= 0 ? 2 : 1;
    if (slot < 0) slot = next_slot++;
    int longs = 0, wide = 0;
    for (; *p && strchr("qwl+#", *p); ++p) {
      longs += *p == 'l';
      wide += *p == 'w';
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        if (mode == 2) {
          int precision = positional(p);
          if (precision != slot - 1 || !take(precision, slot_read::int_value)) return false;
        } else {
          if (!take(slot, slot_read::int_value)) return false;
          slot = next_slot++;
        }
      } else {
        if (!isdigit(static_cast<unsigned char>(*p))) return false;
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
      }
      if (*p != 's') return false;
    }
    if (!*p) return false;
    slot_read what = slot_read::nothing;
    const bool plain = longs == 0 && wide == 0;
    switch (*p++) {
      case 'd':
      case 'i':
        what = plain ? slot_read::int_value : slot_read::other;
        break;
      case 'u':
      case 'o':
      case 'x':
        what = plain ? slot_read::unsigned_value : slot_read::other;
        break;
      case 'c':
        what = slot_read::int_value;
        break;
      case 's':
      case '.':
      case 'r':
        what = slot_read::text;
        break;
      case 'p':
      case 'Z':
        what = slot_read::other;
        break;
      default:
        break;  // no decoder of the probe's reads one
    }
    if (!take(slot, what)) return false;
  }
  for (bool t : taken)
    if (!t) return false;
  return true;
}

// Refuses ARGS for FORMAT unless every argument the engine would read is
// there with the type it reads.
void check_args(const char* format, const std::vector<probe_arg>& args) {
  std::vector<slot_read> reads;
  if (!format_reads(format, &reads)) return;
  for (size_t k = 0; k < reads.size(); ++k) {
    const std::string which = "argument " + std::to_string(k + 1);
    if (reads[k] == slot_read::nothing) continue;
    if (reads[k] == slot_read::other) refuse("the format reads " + which + " as a type the probe cannot pass");
    if (k >= args.size()) refuse("the format reads " + which + "; " + std::to_string(args.size()) + " given");
    const bool text = reads[k] == slot_read::text;
    if (args[k].is_text != text)
      refuse(which + (args[k].is_text ? " is a string" : " is a number") + "; the format reads " +
             (text ? "a string" : "a number") + " there");
    if (reads[k] == slot_read::unsigned_value && args[k].number < 0)
      refuse(which + " is negative; the format reads an unsigned number there");
  }
}

struct report_target {
  std::string kind;
  annotated_location* where;
  source_loc at;
  const char* format;
};

// One function per shape of arguments: two thousand of them, each run once,
// so they are neither inlined into one another nor optimized.
template <typename... Values>
[[clang::optnone]] void report(const report_target& t, Values... values) {
  if (t.kind == "error")
    diag_error_rich(t.where, t.format, values...);
  else if (t.kind == "warn")
    diag_warning_rich(t.where, 1, t.format, values...);
  else if (t.kind == "note")
    diag_note_rich(t.where, t.format, values...);
  else if (t.kind == "pedwarn")
    diag_pedwarn_rich(t.where, 1, t.format, values...);
  else if (t.kind == "fatal")
    fatal_error(t.at, t.format, values...);
  else
    diag_sorry(t.format, values...);
}

// Calls the engine with the arguments from NEXT on appended to VALUES, each
// as its own C type.
template <typename... Values>
[[clang::optnone]] void report_with(const report_target& t, const std::vector<probe_arg>& args, size_t next,
                                    Values... values) {
  if constexpr (sizeof...(Values) < max_args) {
    if (next < args.size()) {
      if (args[next].is_text)
        report_with(t, args, next + 1, values..., args[next].text);
      else
        report_with(t, args, next + 1, values..., args[next].number);
      return;
    }
  }
  report(t, values...);
}

void run(std::vector<char*>& words) {
  std::string kind = words[0];
  size_t i = 1;
  source_loc at = UNKNOWN_LOCATION;
  std::string span, range;
  std::vector<std::pair<std::string, std::string>> fixits;
  for (; i < words.size(); ++i) {
    std::string w = words[i];
    auto value = [&](const char* key) { return w.rfind(key, 0) == 0 ? w.substr(strlen(key)) : std::string(); };
    if (!value("at=").empty())
      at = location_of(value("at="));
    else if (!value("span=").empty())
      span = value("span=");
    else if (!value("range=").empty())
      range = value("range=");
    else if (!value("insert=").empty())
      fixits.push_back({"insert", value("insert=")});
    else if (!value("remove=").empty())
      fixits.push_back({"remove", value("remove=")});
    else if (!value("replace=").empty())
      fixits.push_back({"replace", value("replace=")});
    else
      break;
  }
  if (!span.empty()) {
    source_span s = span_of(span);
    at = make_ranged_location(at, s.start, s.finish);
  }
  const char* format = i < words.size() ? words[i++] : "";
  std::vector<probe_arg> args;
  for (; i < words.size(); ++i) args.push_back(parse_arg(words[i]));
  if (args.size() > max_args) refuse("at most " + std::to_string(max_args) + " arguments");
  check_args(format, args);

  annotated_location where(line_table, at);
  if (!range.empty()) {
    source_span s = span_of(range);
    where.add_range(make_ranged_location(s.start, s.start, s.finish), false);
  }
  for (auto& [what, spec] : fixits) {
    if (what == "insert") {
      size_t last = spec.rfind(':');
      where.suggest_insert_before(location_of(spec.substr(0, last)), spec.substr(last + 1).c_str());
    } else if (what == "remove") {
      where.suggest_remove(span_of(spec));
    } else {
      size_t last = spec.rfind(':');
      where.suggest_replace(span_of(spec.substr(0, last)), spec.substr(last + 1).c_str());
    }
  }

  if (kind == "error" || kind == "warn" || kind == "note" || kind == "pedwarn" || kind == "fatal" || kind == "sorry")
    report_with(report_target{kind, &where, at, format}, args, 0);
  else if (kind == "ice")
    probe_internal_check();
  else if (kind == "reenter") {
    global_diagnostic_engine->printer->format_decoder = reentering_decoder;
    diag_error_at(at, "outer %y");
  } else {
    fprintf(stderr, "diag-probe: unknown kind %s\n", kind.c_str());
    exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  driver_program_name = "diag-probe";
  init_message_locale();
  diagnostic_engine* e = global_diagnostic_engine;
  init_diagnostic_engine(e, 2);
  int color_rule = -1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; ++i) {
    std::string o = argv[i];
    if (o == "-Werror")
      e->warnings_are_errors = true;
    else if (o == "-Werror=foo")
      classify_option_diagnostic(e, 1, DK_ERROR, UNKNOWN_LOCATION);
    else if (o.rfind("-fmax-errors=", 0) == 0)
      e->max_errors = atoi(o.c_str() + 13);
    else if (o == "-Wfatal-errors")
      e->fatal_errors = true;
    else if (o == "-pedantic-errors")
      e->pedantic_errors = true;
    else if (o == "-w")
      e->suppress_warnings = true;
    else if (o == "-fshow-column")
      e->show_column = true;
    else if (o == "-fdiagnostics-show-caret")
      e->show_caret = true;
    else if (o == "-fdiagnostics-parseable-fixits")
      e->parseable_fixits = true;
    else if (o.rfind("-fmessage-length=", 0) == 0) {
      e->printer->line_cutoff = atoi(o.c_str() + 17);
      set_caret_width(e, e->printer->line_cutoff);
    } else if (o == "-fdiagnostics-color=never")
      color_rule = 0;
    else if (o == "-fdiagnostics-color=always")
      color_rule = 1;
    else if (o == "-fdiagnostics-color=auto")
      color_rule = 2;
    else if (o == "--file" && i + 1 < argc)
      enter_file(argv[++i]);
    else {
      fprintf(stderr, "diag-probe: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  init_diagnostic_colors(e, color_rule);
  for (open_file& f : files) add_lines(&f, &f == &files.back() ? int(f.lines.size()) : f.added);
  std::vector<char*> words;
  for (; i <= argc; ++i) {
    if (i == argc || strcmp(argv[i], "--") == 0) {
      if (!words.empty()) run(words);
      words.clear();
    } else {
      words.push_back(argv[i]);
    }
  }
  finish_diagnostic_engine(e);
  if (line_table) {
    line_table = nullptr;
    linemap_release(&registry);
  }
  return any_error_reported() ? 1 : 0;
}
