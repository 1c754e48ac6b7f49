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
//   under option 1 ("foo"). ARGs are strings for %s directives.
#include <algorithm>
#include <cctype>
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

void run(std::vector<char*>& words) {
  std::string kind = words[0];
  size_t i = 1;
  source_loc at = UNKNOWN_LOCATION;
  std::string span, range;
  std::vector<std::pair<std::string, std::string>> fixits;
  for (; i < words.size(); ++i) {
    std::string w = words[i];
    auto value = [&](const char* key) { return w.rfind(key, 0) == 0 ? w.substr(strlen(key)) : std::string(); };
    if (!value("at=").empty()) at = location_of(value("at="));
    else if (!value("span=").empty()) span = value("span=");
    else if (!value("range=").empty()) range = value("range=");
    else if (!value("insert=").empty()) fixits.push_back({"insert", value("insert=")});
    else if (!value("remove=").empty()) fixits.push_back({"remove", value("remove=")});
    else if (!value("replace=").empty()) fixits.push_back({"replace", value("replace=")});
    else break;
  }
  if (!span.empty()) {
    source_span s = span_of(span);
    at = make_ranged_location(at, s.start, s.finish);
  }
  const char* format = i < words.size() ? words[i++] : "";
  const char* a[3] = {"", "", ""};
  for (int k = 0; k < 3 && i < words.size(); ++k) a[k] = words[i++];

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

  if (kind == "error") diag_error_rich(&where, format, a[0], a[1], a[2]);
  else if (kind == "warn") diag_warning_rich(&where, 1, format, a[0], a[1], a[2]);
  else if (kind == "note") diag_note_rich(&where, format, a[0], a[1], a[2]);
  else if (kind == "pedwarn") diag_pedwarn_rich(&where, 1, format, a[0], a[1], a[2]);
  else if (kind == "fatal") fatal_error(at, format, a[0], a[1], a[2]);
  else if (kind == "sorry") diag_sorry(format, a[0], a[1], a[2]);
  else if (kind == "ice") probe_internal_check();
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
    if (o == "-Werror") e->warnings_are_errors = true;
    else if (o == "-Werror=foo") classify_option_diagnostic(e, 1, DK_ERROR, UNKNOWN_LOCATION);
    else if (o.rfind("-fmax-errors=", 0) == 0) e->max_errors = atoi(o.c_str() + 13);
    else if (o == "-Wfatal-errors") e->fatal_errors = true;
    else if (o == "-pedantic-errors") e->pedantic_errors = true;
    else if (o == "-w") e->suppress_warnings = true;
    else if (o == "-fshow-column") e->show_column = true;
    else if (o == "-fdiagnostics-show-caret") e->show_caret = true;
    else if (o == "-fdiagnostics-parseable-fixits") e->parseable_fixits = true;
    else if (o.rfind("-fmessage-length=", 0) == 0) {
      e->printer->line_cutoff = atoi(o.c_str() + 17);
      set_caret_width(e, e->printer->line_cutoff);
    }
    else if (o == "-fdiagnostics-color=never") color_rule = 0;
    else if (o == "-fdiagnostics-color=always") color_rule = 1;
    else if (o == "-fdiagnostics-color=auto") color_rule = 2;
    else if (o == "--file" && i + 1 < argc) enter_file(argv[++i]);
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
