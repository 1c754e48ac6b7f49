// A host over the preprocessor library for whole-program tests: it lexes
// one file and prints every token as "TYPE FLAGS LINE:COL-LINE:COL TEXT",
// and every diagnostic as "file:line:col: level[category]: message".
//
//   prepx-probe [-lang=N] [-set NAME=VALUE]... [-keep-comments]
//               [-macro NAME]... [-directives] [-lookahead] [-E]
//               [-iquote DIR]... [-I DIR]... [-isystem DIR]... [-include FILE]...
//               [-default-include FILE]...
//               [-deps STYLE] [-valid-pch NAME] [-missing-header NAME=PATH]
//               [-builtins] [-epoch SECONDS] [-prefix-map OLD=NEW]
//               [-D NAME[=VALUE]]... [-U NAME]... FILE
//
// -directives treats each line whose '#' is passed on as a token (in
// assembler source, -lang=15) as a directive line (its end reads as EOF); -lookahead peeks at the next token before
// each one and checks that the stream then returns the same token. -E prints the macro-expanded text instead: tokens of
// one source line on one line, a space where the source had one or where two tokens would otherwise lex as one.
//
// The search chains are the -iquote directories, then -I, then -isystem
// (system directories); the bracket chain starts at the first -I or
// -isystem one. -include files are pushed over the main file, the last
// first read. -deps writes the dependency rule after the output. The
// hooks print what they are asked: "valid_pch PATH" (valid when the
// candidate's last component is NAME), "read_pch PATH", and
// "missing_header NAME" (answered with PATH when NAME matches);
// "dir_change DIR" for a directory line of preprocessed input.
// -builtins installs the built-in and predefined macros (with
// a __has_attribute that reads "(name)" and gives 1); -epoch answers the
// source-date epoch hook; -prefix-map adds a file-prefix map. -D and -U
// define and undefine macros, in their order, before the first token.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "utility/xmalloc.h"

namespace {

// With -E the text goes to standard output and diagnostics to standard
// error, so that neither breaks the other's lines.
FILE* diagnostic_stream = stdout;

const char* const level_names[] = {"warning", "syshdr-warning", "pedantic", "error", "internal", "note", "fatal"};

void print_location(FILE* stream, line_map_registry* reg, source_loc loc) {
  if (loc < RESERVED_LOCATION_COUNT) {
    fputs("0:0", stream);
    return;
  }
  source_position p = linemap_expand_location(reg, linemap_find_map(reg, loc), loc);
  fprintf(stream, "%d:%d", p.line, p.column);
}

bool print_diagnostic(prepx_reader* reader, int level, int category, annotated_location* where, const char* message,
                      va_list* args) {
  source_position pos{};
  source_loc loc = where->primary_location();
  if (loc >= RESERVED_LOCATION_COUNT) pos = where->expand_range(0);
  char* text;
  va_list copy;
  va_copy(copy, *args);
  if (vasprintf(&text, message, copy) < 0) text = nullptr;
  va_end(copy);
  fprintf(diagnostic_stream, "%s:%d:%d: %s[%d]: %s\n", pos.file ? pos.file : "", pos.line, pos.column,
          level >= 0 && level <= 6 ? level_names[level] : "?", category, text ? text : "");
  free(text);
  // Fix-its as "fix-it: L:C-L:C "text"", one per hint.
  for (int i = 0; i < where->fixit_count(); ++i) {
    const fixit_hint* hint = where->fixit(i);
    source_loc end = hint->start_location();
    hint->end_location(&end);
    fprintf(diagnostic_stream, "fix-it: ");
    print_location(diagnostic_stream, reader->line_maps, hint->start_location());
    fputc('-', diagnostic_stream);
    print_location(diagnostic_stream, reader->line_maps, end);
    fprintf(diagnostic_stream, " \"%.*s\"\n", int(hint->length()), hint->text());
  }
  return true;
}

// The candidate nearest to NAME by edit distance, when at most half of its
// length away: enough to see the hook used.
const char* suggest(prepx_reader*, const char* name, const char* const* candidates) {
  const char* best = nullptr;
  size_t best_distance = strlen(name) / 2 + 1;
  for (; *candidates; ++candidates) {
    std::string a = name, b = *candidates;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j) {
        size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
        diagonal = above;
      }
    }
    if (row[b.size()] < best_distance) {
      best_distance = row[b.size()];
      best = *candidates;
    }
  }
  return best;
}

struct option_row {
  const char* name;
  size_t offset;
  bool is_int;
};

#define BYTE_OPTION(f) \
  { #f, offsetof(prepx_options, f), false }
#define INT_OPTION(f) \
  { #f, offsetof(prepx_options, f), true }
const option_row option_rows[] = {
    BYTE_OPTION(is_cxx),
    BYTE_OPTION(trigraphs),
    BYTE_OPTION(digraphs),
    BYTE_OPTION(extended_numbers),
    BYTE_OPTION(utf_literals),
    BYTE_OPTION(utf8_char_literals),
    BYTE_OPTION(raw_strings),
    BYTE_OPTION(warn_comments),
    BYTE_OPTION(warn_trigraphs),
    BYTE_OPTION(warn_traditional),
    BYTE_OPTION(warn_implicit_fallthrough),
    BYTE_OPTION(dollars_in_identifiers),
    BYTE_OPTION(extended_identifiers),
    BYTE_OPTION(warn_dollars),
    BYTE_OPTION(c99),
    BYTE_OPTION(pedantic),
    BYTE_OPTION(traditional),
    BYTE_OPTION(user_literals),
    BYTE_OPTION(warn_literal_suffix),
    BYTE_OPTION(c11_identifiers),
    BYTE_OPTION(binary_constants),
    BYTE_OPTION(digit_separators),
    BYTE_OPTION(warn_cxx11_compat),
    BYTE_OPTION(warn_unused_macros),
    BYTE_OPTION(strict_std),
    BYTE_OPTION(warn_variadic_macros),
    BYTE_OPTION(warn_cxx_operator_names),
    BYTE_OPTION(operator_names),
    BYTE_OPTION(print_include_names),
    BYTE_OPTION(remap_names),
    BYTE_OPTION(deps_missing_files),
    BYTE_OPTION(deps_phony_targets),
    BYTE_OPTION(deps_need_output),
    BYTE_OPTION(deps_ignore_main_file),
    BYTE_OPTION(preprocessed),
    BYTE_OPTION(canonical_system_headers),
    BYTE_OPTION(warn_invalid_pch),
    BYTE_OPTION(track_macro_expansion),
    BYTE_OPTION(warn_date_time),
    BYTE_OPTION(stdc_0_in_system_headers),
    BYTE_OPTION(warn_builtin_macro_redefined),
    BYTE_OPTION(objc),
    BYTE_OPTION(warn_num_sign_change),
    BYTE_OPTION(warn_undef),
    BYTE_OPTION(warn_endif_labels),
    BYTE_OPTION(warn_deprecated),
    BYTE_OPTION(warn_expansion_to_defined),
    BYTE_OPTION(directives_only),
    BYTE_OPTION(discard_comments),
    INT_OPTION(warn_normalize),
};

bool set_option(prepx_options* o, const char* spec) {
  const char* eq = strchr(spec, '=');
  if (!eq) return false;
  std::string name(spec, eq);
  int value = atoi(eq + 1);
  for (const option_row& row : option_rows) {
    if (name != row.name) continue;
    char* field = reinterpret_cast<char*>(o) + row.offset;
    if (row.is_int)
      *reinterpret_cast<int32_t*>(field) = value;
    else
      *reinterpret_cast<uint8_t*>(field) = uint8_t(value);
    return true;
  }
  if (name == "warn_c90_c99_compat") {
    o->warn_c90_c99_compat = int8_t(value);
    return true;
  }
  return false;
}

void print_position(line_map_registry* reg, source_loc loc) {
  const line_map* map = linemap_find_map(reg, loc);
  source_position p = linemap_expand_location(reg, map, loc);
  printf("%d:%d", p.line, p.column);
}

void print_token(prepx_reader* reader, const prepx_token* token) {
  printf("%s 0x%x ", prepx_type_spelling(token->type), unsigned(token->flags));
  if (token->src_loc >= RESERVED_LOCATION_COUNT) {
    source_span span = linemap_location_range(reader->line_maps, token->src_loc);
    print_position(reader->line_maps, span.start);
    putchar('-');
    print_position(reader->line_maps, span.finish);
  } else {
    printf("-");
  }
  if (token->type != PX_EOF && token->type != PX_PADDING) {
    putchar(' ');
    unsigned char* text = prepx_token_text(reader, token);
    fputs(reinterpret_cast<const char*>(text), stdout);
  }
  putchar('\n');
}

// Set when a file is entered or left: the next token starts a line.
bool file_changed = false;
void probe_file_change(prepx_reader*, const file_line_map*) { file_changed = true; }

// The expanded stream as text. A padding token stands for white space its
// source had; the first of a run decides unless a later one has no source.
void print_expanded(prepx_reader* reader) {
  const prepx_token* previous = nullptr;
  const prepx_token* source = nullptr;
  bool avoid_paste = false, new_line = false;
  int line = 0;
  for (;;) {
    source_loc where;
    const prepx_token* token = prepx_next_token_with_location(reader, &where);
    // A token of an expansion is located at its invocation, so a call
    // over several lines prints on the line where it began.
    if (token->type != PX_PADDING && token->type != PX_EOF && where >= RESERVED_LOCATION_COUNT) {
      int at = linemap_expansion_point_line(reader->line_maps, where);
      // Another file's lines start again from 1.
      if (file_changed) {
        file_changed = false;
        line = 0;
        new_line = previous != nullptr;
      }
      if (at > line) {
        new_line = new_line || line != 0;
        line = at;
      }
    }
    if (token->type == PX_PADDING) {
      avoid_paste = true;
      if (!source || (!(source->flags & after_white) && token->val.source == nullptr)) source = token->val.source;
      continue;
    }
    if (token->type == PX_EOF) break;
    if (previous && new_line) {
      putchar('\n');
    } else if (previous) {
      if (!source) source = token;
      if ((source->flags & after_white) || (avoid_paste && prepx_needs_space_between(reader, previous, token)) ||
          (previous->type == PX_NAME && token->type == PX_NAME))
        putchar(' ');
    }
    source = nullptr;
    avoid_paste = new_line = false;
    unsigned char* text = prepx_token_text(reader, token);
    fputs(reinterpret_cast<const char*>(text), stdout);
    previous = token;
  }
  if (previous) putchar('\n');
}

const char* valid_pch_name = nullptr;
std::string missing_name, missing_path;

int probe_valid_pch(prepx_reader*, const char* path, int) {
  const char* slash = strrchr(path, '/');
  bool valid = valid_pch_name && strcmp(slash ? slash + 1 : path, valid_pch_name) == 0;
  printf("valid_pch %s %d\n", path, valid);
  return valid;
}

void probe_read_pch(prepx_reader*, const char* pch, int fd, const char*) {
  printf("read_pch %s\n", pch);
  close(fd);
}

const char* probe_missing_header(prepx_reader*, const char* name, prepx_include_dir**) {
  printf("missing_header %s\n", name);
  return name == missing_name ? missing_path.c_str() : nullptr;
}

void probe_dir_change(prepx_reader*, const char* dir) { printf("dir_change %s\n", dir); }

// One directory record per command-line directory, chained in order.
prepx_include_dir* make_chain(std::vector<prepx_include_dir>& dirs, size_t* bracket_at) {
  for (size_t i = 0; i < dirs.size(); ++i) dirs[i].next = i + 1 < dirs.size() ? &dirs[i + 1] : nullptr;
  if (*bracket_at > dirs.size()) *bracket_at = dirs.size();
  return dirs.empty() ? nullptr : &dirs[0];
}

int64_t epoch_answer = -1;

int64_t source_date_epoch(prepx_reader*) { return epoch_answer; }

// Reads "( name )" from the stream, as a host's attribute test would.
int has_attribute(prepx_reader* reader) {
  int seen = 0;
  const prepx_token* t;
  do {
    t = prepx_next_token(reader);
    if (t->type != PX_PADDING) seen++;
  } while (t->type != PX_CLOSE_PAREN && t->type != PX_EOF && seen < 3);
  if (t->type != PX_CLOSE_PAREN && t->type != PX_EOF) {
    do t = prepx_next_token(reader);
    while (t->type == PX_PADDING);
  }
  return t->type == PX_CLOSE_PAREN ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int language = lang_gnuc11;
  bool keep_comments = false, directives = false, lookahead = false, expanded = false, builtins = false;
  const char* path = nullptr;
  std::vector<std::string> quote_dirs, bracket_dirs, system_dirs;
  std::vector<const char*> includes, default_includes;
  std::vector<std::pair<bool, const char*>> definitions;  // (define?, text)
  int deps_style = 0;
  line_map_registry reg;
  linemap_setup(&reg, BUILTINS_LOCATION);
  // Diagnostics expand locations through the global registry.
  line_table = &reg;
  prepx_reader* reader = nullptr;
  // The language comes first: the options it implies are set before the
  // explicit ones override them.
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "-lang=", 6) == 0) language = atoi(argv[i] + 6);
  reader = prepx_create_reader(language, nullptr, &reg);
  reader->options.warn_trigraphs = 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strncmp(a, "-lang=", 6) == 0) continue;
    if (strcmp(a, "-set") == 0 && i + 1 < argc) {
      if (!set_option(&reader->options, argv[++i])) {
        fprintf(stderr, "prepx-probe: unknown option %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(a, "-macro") == 0 && i + 1 < argc) {
      // Stands in for a #define until directives exist.
      prepx_intern(reader, argv[i + 1], strlen(argv[i + 1]))->node_type = node_macro;
      ++i;
    } else if (strcmp(a, "-keep-comments") == 0) {
      keep_comments = true;
    } else if (strcmp(a, "-directives") == 0) {
      directives = true;
    } else if (strcmp(a, "-E") == 0) {
      expanded = true;
      diagnostic_stream = stderr;
    } else if ((strcmp(a, "-I") == 0 || strcmp(a, "-iquote") == 0 || strcmp(a, "-isystem") == 0) && i + 1 < argc) {
      (a[1] == 'I' ? bracket_dirs : a[2] == 'q' ? quote_dirs : system_dirs).push_back(argv[++i]);
    } else if ((strcmp(a, "-D") == 0 || strcmp(a, "-U") == 0) && i + 1 < argc) {
      definitions.emplace_back(a[1] == 'D', argv[++i]);
    } else if (strcmp(a, "-include") == 0 && i + 1 < argc) {
      includes.push_back(argv[++i]);
    } else if (strcmp(a, "-default-include") == 0 && i + 1 < argc) {
      default_includes.push_back(argv[++i]);
    } else if (strcmp(a, "-deps") == 0 && i + 1 < argc) {
      deps_style = atoi(argv[++i]);
    } else if (strcmp(a, "-valid-pch") == 0 && i + 1 < argc) {
      valid_pch_name = argv[++i];
    } else if (strcmp(a, "-missing-header") == 0 && i + 1 < argc) {
      std::string spec = argv[++i];
      size_t eq = spec.find('=');
      missing_name = spec.substr(0, eq);
      missing_path = eq == std::string::npos ? "" : spec.substr(eq + 1);
      reader->callbacks.missing_header = probe_missing_header;
    } else if (strcmp(a, "-builtins") == 0) {
      builtins = true;
    } else if (strcmp(a, "-epoch") == 0 && i + 1 < argc) {
      epoch_answer = atoll(argv[++i]);
      reader->callbacks.get_source_date_epoch = source_date_epoch;
    } else if (strcmp(a, "-prefix-map") == 0 && i + 1 < argc) {
      if (add_file_prefix_map(argv[++i]) != 0) return 2;
    } else if (strcmp(a, "-lookahead") == 0) {
      lookahead = true;
    } else if (a[0] == '-') {
      fprintf(stderr, "prepx-probe: unknown option %s\n", a);
      return 2;
    } else {
      path = a;
    }
  }
  if (!path) {
    fprintf(stderr, "usage: prepx-probe [options] FILE\n");
    return 2;
  }
  reader->callbacks.diagnostic = print_diagnostic;
  reader->callbacks.get_suggestion = suggest;
  prepx_finish_options(reader);
  // Directives restore the comment state from the option when they end.
  if (keep_comments) reader->options.discard_comments = 0;
  reader->state.keep_comments = keep_comments;
  prepx_setup_converters(reader);

  reader->options.deps_style = deps_style;
  if (valid_pch_name) {
    reader->callbacks.valid_pch = probe_valid_pch;
    reader->callbacks.read_pch = probe_read_pch;
  }
  reader->callbacks.dir_change = probe_dir_change;
  if (expanded) reader->callbacks.file_change = probe_file_change;
  std::vector<prepx_include_dir> dirs;
  for (const std::vector<std::string>* list : {&quote_dirs, &bracket_dirs, &system_dirs})
    for (const std::string& d : *list) {
      prepx_include_dir dir{};
      dir.name = d.c_str();
      dir.sysp = list == &system_dirs;
      dirs.push_back(dir);
    }
  size_t bracket_at = quote_dirs.size();
  prepx_include_dir* chain = make_chain(dirs, &bracket_at);
  prepx_set_include_chains(reader, chain, bracket_at < dirs.size() ? &dirs[bracket_at] : nullptr, false);
  if (!prepx_read_main_file(reader, path)) {
    prepx_destroy_reader(reader);
    line_table = nullptr;
    linemap_release(&reg);
    return 1;
  }
  for (size_t k = includes.size(); k-- > 0;) prepx_push_include(reader, includes[k]);
  for (size_t k = default_includes.size(); k-- > 0;) prepx_push_default_include(reader, default_includes[k]);
  if (builtins) {
    reader->callbacks.has_attribute = has_attribute;
    define_standard_macros(reader, true);
  }
  for (const auto& [define, text] : definitions) {
    if (define)
      prepx_define_macro_text(reader, text);
    else
      prepx_undefine_name(reader, text);
  }

  for (; !expanded;) {
    if (lookahead) {
      const prepx_token* peek = prepx_look_ahead(reader, 0);
      prepx_token copy = *peek;
      const prepx_token* next = prepx::lex_token(reader);
      if (next != peek || !prepx::tokens_equal(&copy, next)) printf("lookahead mismatch\n");
      print_token(reader, next);
      if (next->type == PX_EOF) break;
      continue;
    }
    const prepx_token* token = prepx::lex_token(reader);
    if (token->type == PX_EOF && reader->state.in_directive) {
      printf("EOL\n");
      reader->state.in_directive = 0;
      continue;
    }
    print_token(reader, token);
    if (token->type == PX_EOF) break;
    if (directives && token->type == PX_HASH && (token->flags & line_start)) reader->state.in_directive = 1;
  }
  if (expanded && reader->options.traditional) {
    while (read_logical_line(reader)) {
      fwrite(reader->trad_out_base, 1, size_t(reader->trad_out_cur - reader->trad_out_base), stdout);
      putchar('\n');
    }
  } else if (expanded) {
    print_expanded(reader);
  }
  prepx_finish(reader, deps_style ? stdout : nullptr);
  prepx_destroy_reader(reader);
  clear_file_prefix_maps();
  line_table = nullptr;
  linemap_release(&reg);
  return 0;
}
