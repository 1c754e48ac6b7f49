// The C compiler's preprocessing: the target's predefined macros (from
// configure time, or asked of clang's compiler proper and kept per line),
// the front end's attributes and features, and the printer that writes the
// preprocessed text with line markers, pragmas and the -dD and -dM
// listings.
#include "platform/driver-tools/c-preprocess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/options/opts.h"
#include "preprocessor/deps.h"
#include "preprocessor/identifier-table.h"
#include "preprocessor/location-expansion.h"
#include "preprocessor/reader.h"
#include "utility/temp-files.h"
#include "utility/xmalloc.h"

namespace driver_tools {

namespace {

// The target's predefined macros as clang's compiler proper defines them
// for the default line (at -O0, without -fpic) in each dialect, taken at
// configure time: (dialect or "" for the default one, "#define NAME VALUE"
// lines).
struct predefined_set {
  const char* standard;
  const char* macros;
};
const predefined_set predefined_sets[] = {
#include "platform/driver-tools/predefined-macros.inc"
};

// The per-user directory of macro lists asked of clang, in the drivers'
// temporary directory: made private, and used only while it is a
// directory of this user's that no one else may write (never through a
// symbolic link); "" otherwise.
std::string cache_directory() {
  std::string dir = std::string(choose_temp_dir()) + "orx-macros-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return "";
  return dir;
}

// A kept list as written: the key line, the list, and an end line with the
// list's length, so that a list cut short is never taken for a whole one
// (its macros missing, the compile would give a wrong object and no
// message).
std::string kept_list_text(const std::string& key, const std::string& list) {
  return key + "\n" + list + "end " + std::to_string(list.size()) + "\n";
}

// The list in TEXT when it is a whole one kept for KEY.
bool read_kept_list(const std::string& text, const std::string& key, std::string& list) {
  if (text.size() <= key.size() || text.compare(0, key.size(), key) != 0 || text[key.size()] != '\n') return false;
  if (text.back() != '\n') return false;
  size_t end_line = text.rfind('\n', text.size() - 2);
  if (end_line == std::string::npos || end_line < key.size()) return false;
  size_t start = key.size() + 1, length = end_line + 1 - start;
  if (text.compare(end_line + 1, std::string::npos, "end " + std::to_string(length) + "\n") != 0) return false;
  list = text.substr(start, length);
  return true;
}

// The text of the kept list at PATH: read only from a regular file (a FIFO
// would block the open, a device or a link is no list of ours), not
// followed through a symbolic link, and of a size a list can have.
bool read_kept_file(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_size < (1 << 22);
  if (ok) {
    char buffer[8192];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
  }
  close(fd);
  return ok;
}

// The macros for O's line as clang's compiler proper gives them, kept by
// what of the line decides them (and the compiler proper's identity), so
// that a build whose lines differ from the default line pays for one
// clang start per distinct line rather than one per file. A list is
// taken only when its first line is the key it was written for and it is
// whole; any other file in its place is replaced.
bool cached_macros(const compiler_options& o, std::string& out) {
  std::string key = CLANG_PATH;
  struct stat clang;
  if (stat(CLANG_PATH, &clang) == 0) key += " " + std::to_string(clang.st_size) + " " + std::to_string(clang.st_mtime);
  for (const std::string& a : macro_signature(o)) key += " " + a;
  key += " -std=" + o.standard + " -O" + std::to_string(o.optimize) + (o.optimize_size ? "s" : "") + " pic" +
         std::to_string(o.pic) + (o.pie ? "pie" : "");
  for (char& ch : key)
    if (ch == '\n') ch = ' ';
  std::string dir = cache_directory();
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char ch : key) hash = (hash ^ ch) * 1099511628211ull;
  char name[32];
  snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
  std::string path = dir + name;
  if (!dir.empty()) {
    std::string text;
    if (read_kept_file(path, text) && read_kept_list(text, key, out)) return true;
    out.clear();
  }
  if (!predefined_macros(o, CLANG_PATH, "c", out)) return false;
  if (!dir.empty()) {
    // Written beside and renamed, so that a reader never sees half a list
    // (rename replaces whatever entry was there, a link included).
    std::string temporary = path + ".XXXXXX";
    std::vector<char> buffer(temporary.begin(), temporary.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    if (fd >= 0) {
      std::string text = kept_list_text(key, out);
      bool whole = write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (close(fd) == 0 && whole && rename(buffer.data(), path.c_str()) == 0) return true;
      unlink(buffer.data());
    }
  }
  return true;
}

// The macros for O's line: the configure-time ones with the level and the
// relocation model applied when nothing else of the line changes a macro,
// else asked of clang's compiler proper.
bool macros_for_line(const compiler_options& o, std::string& out) {
  static const std::vector<std::string> default_signature = macro_signature(read_compiler_options(0, nullptr, false));
  if (macro_signature(o) == default_signature) {
    for (const predefined_set& set : predefined_sets) {
      if (o.standard != set.standard) continue;
      out = set.macros;
      if (o.optimize) {
        size_t at = out.find("#define __NO_INLINE__ 1\n");
        if (at != std::string::npos) out.erase(at, 24);
        out += "#define __OPTIMIZE__ 1\n";
        if (o.optimize_size) out += "#define __OPTIMIZE_SIZE__ 1\n";
      }
      if (o.pic) {
        std::string level = std::to_string(o.pic);
        out += "#define __pic__ " + level + "\n#define __PIC__ " + level + "\n";
        if (o.pie) out += "#define __pie__ " + level + "\n#define __PIE__ " + level + "\n";
      }
      return true;
    }
  }
  return cached_macros(o, out);
}

// The attributes the C front end has (taken at configure time).
const char* const attributes[] = {
#include "platform/driver-tools/attributes.inc"
    nullptr};

// The features, extensions and built-in functions the front end has, as
// pairs (kind, name), taken at configure time.
const char* const feature_queries[] = {
#include "platform/driver-tools/feature-queries.inc"
    nullptr};

// __has_attribute: reads "( NAME )" and answers for the front end;
// "__NAME__" is NAME, a scoped name is not one of the front end's.
int has_attribute(prepx_reader* reader) {
  const prepx_token* t;
  auto next = [&] {
    do t = prepx_next_token(reader);
    while (t->type == PX_PADDING);
  };
  next();
  if (t->type != PX_OPEN_PAREN) return 0;
  std::string name;
  int depth = 1;
  bool scoped = false;
  for (next(); t->type != PX_EOF; next()) {
    if (t->type == PX_OPEN_PAREN) depth++;
    if (t->type == PX_CLOSE_PAREN && --depth == 0) break;
    if (t->type == PX_SCOPE || t->type == PX_COLON) scoped = true;
    if (t->type == PX_NAME && name.empty()) name = reinterpret_cast<const char*>(prepx_token_text(reader, t));
  }
  if (scoped) return 0;
  if (name.size() > 4 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 2, 2, "__") == 0)
    name = name.substr(2, name.size() - 4);
  for (const char* const* a = attributes; *a; ++a)
    if (name == *a) return 1;
  return 0;
}

// Macros the preprocessor defines itself for the dialect with clang's
// values; the others it defines (the version, the UTF macros) take
// clang's, which differ in some dialects.
const char* const own_macros[] = {"__STDC__", "__STDC_HOSTED__"};

struct dialect {
  const char* name;
  int language;
};
const dialect dialects[] = {
    {"c89", lang_stdc89},          {"c90", lang_stdc89},
    {"iso9899:1990", lang_stdc89}, {"iso9899:199409", lang_stdc94},
    {"c99", lang_stdc99},          {"c9x", lang_stdc99},
    {"iso9899:1999", lang_stdc99}, {"c11", lang_stdc11},
    {"c1x", lang_stdc11},          {"iso9899:2011", lang_stdc11},
    {"c17", lang_stdc11},          {"c18", lang_stdc11},
    {"iso9899:2017", lang_stdc11}, {"iso9899:2018", lang_stdc11},
    {"c2x", lang_stdc11},          {"gnu89", lang_gnuc89},
    {"gnu90", lang_gnuc89},        {"gnu99", lang_gnuc99},
    {"gnu9x", lang_gnuc99},        {"gnu11", lang_gnuc11},
    {"gnu1x", lang_gnuc11},        {"gnu17", lang_gnuc11},
    {"gnu18", lang_gnuc11},        {"gnu2x", lang_gnuc11},
};

// The printer: tokens of one source line on one output line, blank lines or
// a line marker where the source moves on, so that clang's messages and
// debug information name the lines the user wrote.
struct printer {
  FILE* out = nullptr;
  prepx_reader* reader = nullptr;
  int line = 1;          // the line the output is on
  bool printed = false;  // something is on it
  int column = 0;        // the characters on it
  bool columns = false;  // tokens go to their source columns, not only the first
  bool markers = true;
  const char* file = "";
  bool system = false;
  int errors = 0;
  bool color = false;            // messages in colour (-fdiagnostics-color)
  bool system_warnings = false;  // -Wsystem-headers
  bool quiet_warning = false;    // the last warning was left out
  bool date_time_error = false;  // the reproducibility warning is an error
  bool warnings_are_errors = false;
  bool inhibit_warnings = false;
  bool pedantic_errors = false;
  const char* output = "";  // the output file's name, when not standard output
};
printer print;

void end_line() {
  if (print.printed) {
    putc('\n', print.out);
    print.line++;
    print.printed = false;
    print.column = 0;
  }
}

void marker(int line, const char* flags) {
  end_line();
  if (print.markers) {
    fprintf(print.out, "# %d \"", line);
    for (const char* p = print.file; *p; ++p) {
      if (*p == '"' || *p == '\\') putc('\\', print.out);
      putc(*p, print.out);
    }
    fprintf(print.out, "\"%s%s\n", flags, print.system ? " 3" : "");
  }
  print.line = line;
}

// Moves the output to source line LINE of the current file.
void move_to(int line) {
  if (line <= print.line) return;
  if (line - print.line > 8) {
    marker(line, "");
    return;
  }
  end_line();
  while (print.line < line) {
    putc('\n', print.out);
    print.line++;
  }
}

void file_change(prepx_reader*, const file_line_map* map) {
  if (!map) return;
  print.file = map->file ? map->file : "";
  print.system = map->sysp != 0;
  const char* flags = "";
  if (map->reason == LC_ENTER && map->includer >= 0) flags = " 1";
  if (map->reason == LC_LEAVE) flags = " 2";
  marker(int(map->first_line), flags);
}

// A pragma the preprocessor does not consume goes on to the compiler,
// except those about macros, which the preprocessed text no longer has.
void pass_pragma(prepx_reader* reader, source_loc location) {
  char* text = nullptr;
  size_t size = 0;
  FILE* line = open_memstream(&text, &size);
  move_to(linemap_expansion_point_line(reader->line_maps, location));
  end_line();
  if (!line) {
    fputs("#pragma ", print.out);
    prepx_print_rest_of_line(reader, print.out);
    print.line++;
    return;
  }
  prepx_print_rest_of_line(reader, line);  // ends the line
  fclose(line);
  std::string pragma(text, size);
  free(text);
  for (const char* about_macros : {"clang deprecated", "clang restrict_expansion", "clang final"})
    if (pragma.compare(0, strlen(about_macros), about_macros) == 0) return;
  fputs("#pragma ", print.out);
  fputs(pragma.c_str(), print.out);
  print.line++;
}

const char* const level_names[] = {"warning", "warning",    "warning", "error", "internal compiler error",
                                   "note",    "fatal error"};

// The warning options the reader keeps settings of (-Wundef, -Wno-cpp's
// kin, -pedantic): each one given is read against the drivers' option table
// and its value copied in; the rest of the line is clang's alone.
void apply_warning_options(const compiler_options& o, prepx_options* prepx) {
  init_option_obstack();
  option_variables values{};
  option_variables mirror{};
  const unsigned mask = 1u << 4 | CLASS_COMMON | CLASS_TARGET;
  for (const std::string& a : o.compile) {
    if (a == "-pedantic-errors") prepx->pedantic = 1;
    if (a.compare(0, 2, "-W") != 0 && a != "-pedantic") continue;
    const char* argv[] = {a.c_str(), nullptr};
    decoded_option decoded{};
    decode_cmdline_option(argv, mask, &decoded);
    if (decoded.errors || decoded.option_index >= option_count) continue;
    set_option_variable(&values, &mirror, decoded.option_index, decoded.value, decoded.argument, DK_UNSPECIFIED, 0,
                        nullptr);
    copy_option_to_prepx(&values, decoded.option_index, prepx);
  }
}

bool report(prepx_reader* reader, int level, int category, annotated_location* where, const char* message,
            va_list* args) {
  // -w drops every warning, those that -Werror would turn into errors too,
  // and the notes that follow them.
  if (print.inhibit_warnings && (level < prepx_level_error || (level == prepx_level_note && print.quiet_warning))) {
    print.quiet_warning = true;
    return true;
  }
  if (level < prepx_level_error && category == category_date_time && print.date_time_error) level = prepx_level_error;
  // Warnings about system headers are left out, as the compiler proper
  // leaves out its own (unless -Wsystem-headers), and with them the notes
  // that follow them.
  if (level < prepx_level_error || level == prepx_level_note) {
    if (level == prepx_level_note && print.quiet_warning) return true;
    print.quiet_warning = false;
    const file_line_map* map = nullptr;
    if (level != prepx_level_note && !print.system_warnings && where->primary_location() >= RESERVED_LOCATION_COUNT) {
      linemap_to_expansion_point(reader->line_maps, where->primary_location(), &map);
      if (map && map->sysp) {
        print.quiet_warning = true;
        return true;
      }
    }
  } else {
    print.quiet_warning = false;
  }
  // Under -Werror the warnings that are shown fail the run: the compiler
  // proper never sees them, since the text it gets has no directives left.
  if (level < prepx_level_error && print.warnings_are_errors) level = prepx_level_error;
  if (level == prepx_level_pedantic && print.pedantic_errors) level = prepx_level_error;
  source_position pos{};
  if (where->primary_location() >= RESERVED_LOCATION_COUNT) pos = where->expand_range(0);
  // The compiler proper's colours: the place in bold, the kind in its
  // colour.
  const char* bold = print.color ? "\x1b[1m" : "";
  const char* reset = print.color ? "\x1b[0m" : "";
  const char* kind = level == prepx_level_note ? "\x1b[1;30m" : level < prepx_level_error ? "\x1b[1;35m" : "\x1b[1;31m";
  if (pos.file && *pos.file)
    fprintf(stderr, "%s%s:%d:%d: %s", bold, pos.file, pos.line, pos.column, reset);
  else
    fprintf(stderr, "%sckern1: %s", bold, reset);
  fprintf(stderr, "%s%s:%s ", print.color ? kind : "", level >= 0 && level <= 6 ? level_names[level] : "error", reset);
  va_list copy;
  va_copy(copy, *args);
  vfprintf(stderr, message, copy);
  va_end(copy);
  putc('\n', stderr);
  if (level == prepx_level_error || level == prepx_level_fatal || level == prepx_level_internal) print.errors++;
  if (level == prepx_level_fatal) {
    // A fatal error ends the run: nothing after it is read, and no
    // output is left.
    fputs("compilation terminated.\n", stderr);
    // A device, a FIFO or a link named as the output stays as it is.
    if (print.out && print.out != stdout) {
      fclose(print.out);
      unlink_if_regular(print.output);
    }
    exit(1);
  }
  return true;
}

// The compiler's own spellings of its queries, and the macros behind
// them: operators of the compiler, not macros a listing shows.
bool query_spelling(const prepx_identifier* node) {
  const char* name = reinterpret_cast<const char*>(node->text);
  for (const char* q : {"__has_include", "__has_include_next", "__has_feature", "__has_extension", "__has_builtin",
                        "__has_warning", "__building_module"})
    if (strcmp(name, q) == 0) return true;
  return strncmp(name, "__orx_has_", 10) == 0;
}

// -dD: a definition or removal goes into the text where it was made.
void print_definition(prepx_reader* reader, source_loc location, prepx_identifier* node) {
  if (query_spelling(node)) return;
  if (location >= RESERVED_LOCATION_COUNT) move_to(linemap_expansion_point_line(reader->line_maps, location));
  end_line();
  const unsigned char* text = prepx_macro_definition(reader, node);
  if (!text) return;
  fprintf(print.out, "#define %s\n", reinterpret_cast<const char*>(text));
  print.line++;
}

void print_removal(prepx_reader* reader, source_loc location, prepx_identifier* node) {
  if (location >= RESERVED_LOCATION_COUNT) move_to(linemap_expansion_point_line(reader->line_maps, location));
  end_line();
  fprintf(print.out, "#undef %s\n", reinterpret_cast<const char*>(node->text));
  print.line++;
}

// -dM: every macro defined at the end, gathered to be listed by name.
int gather_macro(prepx_reader* reader, prepx_identifier* node, void* data) {
  if (node->node_type != node_macro || (node->id_flags & id_builtin) || !node->value.macro || query_spelling(node))
    return 1;
  const unsigned char* text = prepx_macro_definition(reader, node);
  if (text) static_cast<std::vector<std::string>*>(data)->push_back(reinterpret_cast<const char*>(text));
  return 1;
}

void define_target_macros(prepx_reader* reader, const std::string& predefined) {
  const char* p = predefined.c_str();
  while (*p) {
    const char* end = strchr(p, '\n');
    if (!end) end = p + strlen(p);
    std::string line(p, end);
    p = *end ? end + 1 : end;
    if (line.compare(0, 8, "#define ") != 0) continue;
    line = line.substr(8);
    size_t space = line.find(' ');
    std::string name = line.substr(0, space);
    bool own = false;
    for (const char* m : own_macros) own = own || name == m;
    if (own) continue;
    // Clang's values of the dialect's macros stand (its C17 is the
    // preprocessor's C11, and it has the UTF macros in every dialect).
    prepx_identifier* node = prepx_intern(reader, name.c_str(), name.size());
    if (node->node_type == node_macro && !(node->id_flags & id_builtin)) clear_macro_definition(node);
    prepx_define_macro_text(reader, (name + "=" + (space == std::string::npos ? "" : line.substr(space + 1))).c_str());
  }
  // The standard spellings of the preprocessor's own header queries.
  prepx_define_macro_text(reader, "__has_include(STR)=__has_include__(STR)");
  prepx_define_macro_text(reader, "__has_include_next(STR)=__has_include_next__(STR)");
  // The front end's feature queries: each names a macro of its own kind
  // and argument, defined for what the front end has (in both spellings of
  // a name, NAME and __NAME__); any other stands for 0 in #if.
  for (const char* kind : {"feature", "extension", "builtin"})
    prepx_define_macro_text(reader, (std::string("__has_") + kind + "(x)=__orx_has_" + kind + "_##x").c_str());
  for (const char* query : {"__has_warning(x)=0", "__building_module(x)=0"}) prepx_define_macro_text(reader, query);
  for (const char* const* q = feature_queries; *q && q[1]; q += 2) {
    std::string name = q[1];
    prepx_define_macro_text(reader, ("__orx_has_" + std::string(q[0]) + "_" + name + "=1").c_str());
    if (name.compare(0, 2, "__") != 0)
      prepx_define_macro_text(reader, ("__orx_has_" + std::string(q[0]) + "___" + name + "__=1").c_str());
  }
}

// The expanded stream: a space where the source had one or where two
// tokens would otherwise lex as one.
void print_tokens(prepx_reader* reader) {
  const prepx_token* previous = nullptr;
  const prepx_token* source = nullptr;
  bool avoid_paste = false;
  for (;;) {
    source_loc where;
    const prepx_token* token = prepx_next_token_with_location(reader, &where);
    if (token->type == PX_PADDING) {
      avoid_paste = true;
      if (!source || (!(source->flags & after_white) && token->val.source == nullptr)) source = token->val.source;
      continue;
    }
    if (token->type == PX_EOF) break;
    if (where >= RESERVED_LOCATION_COUNT) {
      int line = linemap_expansion_point_line(reader->line_maps, where);
      if (line > print.line || !print.printed) {
        move_to(line);
        previous = nullptr;
      }
    }
    // A line keeps its indentation and, for the compiler, a token goes to
    // its source column where the line has room for it, so that the
    // compiler's columns and the lines it shows are the source's (a
    // macro's expansion stands at the macro's name).
    int column = where >= RESERVED_LOCATION_COUNT && (print.columns || !print.printed)
                     ? expand_source_location(where, true).column
                     : 0;
    if (column > print.column + 1) {
      while (print.column + 1 < column) {
        putc(' ', print.out);
        print.column++;
      }
      print.printed = true;
      previous = nullptr;
    }
    if (previous && print.printed) {
      if (!source) source = token;
      if ((source->flags & after_white) || (avoid_paste && prepx_needs_space_between(reader, previous, token)) ||
          (previous->type == PX_NAME && token->type == PX_NAME))
        putc(' ', print.out), print.column++;
    } else if (print.printed && column <= print.column) {
      putc(' ', print.out), print.column++;
    }
    source = nullptr;
    avoid_paste = false;
    unsigned char* text = prepx_token_text(reader, token);
    fputs(reinterpret_cast<const char*>(text), print.out);
    print.column += int(strlen(reinterpret_cast<const char*>(text)));
    // A kept comment may run over several lines: the output is on its
    // last one.
    if (token->type == PX_COMMENT)
      for (const unsigned char* c = text; *c; ++c)
        if (*c == '\n') print.line++, print.column = int(strlen(reinterpret_cast<const char*>(c + 1)));
    print.printed = true;
    previous = token;
  }
  end_line();
}

// The source-date epoch the build gives (SOURCE_DATE_EPOCH), for
// __DATE__ and __TIME__; -1 when none is given or the value is no
// non-negative decimal number of seconds up to the year 9999 (the clock
// serves then, as for the compiler proper).
int64_t source_date_epoch(prepx_reader*) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  if (!text || !isdigit(static_cast<unsigned char>(*text))) return -1;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  return *end || errno || value > 253402300799LL ? -1 : value;
}

// -v: the chains the preprocessor searches, as the compiler proper lists
// its own, so that build systems learn the system directories.
void print_search_list(const std::vector<prepx_include_dir>& dirs, size_t bracket) {
  fputs("#include \"...\" search starts here:\n", stderr);
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (i == bracket) fputs("#include <...> search starts here:\n", stderr);
    fprintf(stderr, " %s\n", dirs[i].name);
  }
  if (bracket >= dirs.size()) fputs("#include <...> search starts here:\n", stderr);
  fputs("End of search list.\n", stderr);
}

}  // namespace

int preprocess_c(const compiler_options& o, const std::vector<std::string>& system_dirs, const std::string& output) {
  int language = lang_gnuc11;
  if (o.assembler) {
    language = lang_asm;
  } else if (!o.standard.empty()) {
    bool known = false;
    for (const dialect& d : dialects)
      if (o.standard == d.name) language = d.language, known = true;
    if (!known) {
      fprintf(stderr, "ckern1: error: unrecognized command-line option '-std=%s'\n", o.standard.c_str());
      return 1;
    }
  }
  std::string predefined;
  if (!macros_for_line(o, predefined)) return 1;
  FILE* out = stdout;
  if (!output.empty()) {
    out = fopen(output.c_str(), "w");
    if (!out) {
      fprintf(stderr, "ckern1: fatal error: opening output file %s: %s\n", output.c_str(), strerror(errno));
      return 1;
    }
  }
  line_map_registry maps;
  linemap_setup(&maps, BUILTINS_LOCATION);
  line_table = &maps;
  prepx_reader* reader = prepx_create_reader(language, nullptr, &maps);
  print = printer{};
  print.out = out;
  print.reader = reader;
  print.markers = !(o.no_line_markers && o.preprocess_only);
  print.output = output.c_str();
  print.columns = !o.preprocess_only;
  print.color = o.color;
  print.date_time_error = o.date_time_error;
  print.warnings_are_errors = o.warnings_are_errors;
  print.inhibit_warnings = o.inhibit_warnings;
  print.pedantic_errors = o.pedantic_errors;
  for (const std::string& a : o.compile) print.system_warnings = print.system_warnings || a == "-Wsystem-headers";
  reader->callbacks.diagnostic = report;
  reader->callbacks.has_attribute = has_attribute;
  reader->callbacks.get_source_date_epoch = source_date_epoch;
  apply_warning_options(o, &reader->options);
  reader->options.warn_date_time = o.warn_date_time;
  if (o.keep_comments) reader->options.discard_comments = 0;
  if (o.keep_comments_in_macros) reader->options.discard_comments_in_macros = 0;
  prepx_finish_options(reader);
  prepx_setup_converters(reader);
  // Under -M and -MM the rule is the whole output.
  if (!o.deps_is_output && !o.dump_macros) {
    reader->callbacks.file_change = file_change;
    reader->callbacks.def_pragma = pass_pragma;
    if (o.dump_definitions && o.preprocess_only) {
      reader->callbacks.define = print_definition;
      reader->callbacks.undef = print_removal;
    }
  }
  if (o.deps) {
    reader->options.deps_style = o.deps_user_only ? 1 : 2;
    reader->options.deps_phony_targets = o.deps_phony;
    reader->options.deps_missing_files = o.deps_missing;
    // Under -MD the text is compiled too: a missing header is then a
    // dependency and still a fatal error.
    reader->options.deps_need_output = !o.deps_is_output;
    for (const auto& [target, quoted] : o.deps_targets)
      add_dependency_target(prepx_dependencies(reader), target.c_str(), quoted);
  }

  // The chains: quote directories, then -I, then the system directories
  // (the command line's, the compiler's and the C library's), then
  // -idirafter; the bracket chain starts at the first -I one.
  std::vector<prepx_include_dir> dirs;
  auto add = [&](const std::vector<std::string>& list, int sysp) {
    for (const std::string& d : list) {
      prepx_include_dir dir{};
      dir.name = d.c_str();
      dir.len = uint32_t(d.size());
      dir.sysp = uint8_t(sysp);
      dirs.push_back(dir);
    }
  };
  add(o.quote_dirs, 0);
  add(o.bracket_dirs, 0);
  add(o.system_dirs, 1);
  add(system_dirs, 1);
  add(o.after_dirs, 1);
  for (size_t i = 0; i + 1 < dirs.size(); ++i) dirs[i].next = &dirs[i + 1];
  size_t bracket = o.quote_dirs.size();
  prepx_set_include_chains(reader, dirs.empty() ? nullptr : &dirs[0], bracket < dirs.size() ? &dirs[bracket] : nullptr,
                           false);
  if (o.verbose) print_search_list(dirs, bracket);
  for (const std::string& map : o.file_prefix_maps) add_file_prefix_map(map.c_str());

  int status = 0;
  std::string main_name = o.input;
  if (!prepx_read_main_file(reader, main_name.c_str())) {
    status = 1;
  } else {
    define_standard_macros(reader, true);
    define_target_macros(reader, predefined);
    for (const auto& [define, text] : o.macros) {
      if (define)
        prepx_define_macro_text(reader, text.c_str());
      else
        prepx_undefine_name(reader, text.c_str());
    }
    // -imacros files after the command line's macros and before the
    // -include files: only their definitions stay, nothing of their text
    // reaches the output, and no line marker names them.
    for (const std::string& file : o.imacros) {
      auto file_change_hook = reader->callbacks.file_change;
      auto define_hook = reader->callbacks.define;
      auto undef_hook = reader->callbacks.undef;
      auto pragma_hook = reader->callbacks.def_pragma;
      reader->callbacks.file_change = nullptr;
      reader->callbacks.define = nullptr;
      reader->callbacks.undef = nullptr;
      reader->callbacks.def_pragma = nullptr;
      if (prepx_push_include(reader, file.c_str())) prepx_skip_to_end(reader);
      reader->callbacks.file_change = file_change_hook;
      reader->callbacks.define = define_hook;
      reader->callbacks.undef = undef_hook;
      reader->callbacks.def_pragma = pragma_hook;
    }
    // The -include files before the main file: pushed last, read first.
    for (size_t k = o.includes.size(); k-- > 0;) prepx_push_include(reader, o.includes[k].c_str());
    if (o.deps_is_output || o.dump_macros) {
      reader->state.discarding_output = 1;
      while (prepx_next_token(reader)->type != PX_EOF) {
      }
      if (o.dump_macros && !o.deps_is_output) {
        std::vector<std::string> macros;
        identifier_table_each(reader->identifiers, gather_macro, &macros);
        std::sort(macros.begin(), macros.end());
        for (const std::string& m : macros) fprintf(out, "#define %s\n", m.c_str());
      }
    } else {
      print_tokens(reader);
    }
  }
  FILE* deps = nullptr;
  if (status == 0 && o.deps) {
    if (o.deps_is_output && o.deps_file.empty()) {
      deps = out;
    } else {
      std::string name = o.deps_file;
      deps = fopen(name.c_str(), "w");
      if (!deps) {
        fprintf(stderr, "ckern1: fatal error: opening dependency file %s: %s\n", name.c_str(), strerror(errno));
        status = 1;
      }
    }
  }
  prepx_finish(reader, deps);
  if (deps && deps != out) fclose(deps);
  if (print.errors) status = 1;
  prepx_destroy_reader(reader);
  line_table = nullptr;
  linemap_release(&maps);
  if (out != stdout && fclose(out) != 0) status = 1;
  if (out == stdout && fflush(stdout) != 0) status = 1;
  if (status && !output.empty()) unlink_if_regular(output.c_str());
  return status;
}

}  // namespace driver_tools
