// Creating and destroying a reader with its default options, finishing the
// options the host set, reading the main file, and the process-wide
// file-prefix maps.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <libintl.h>

#include "preprocessor/deps.h"
#include "preprocessor/identifier-table.h"
#include "preprocessor/reader-internal.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

namespace {

// The options each language sets: c99, is_cxx, extended_numbers,
// extended_identifiers, c11_identifiers, strict_std, digraphs, utf_literals,
// raw_strings, user_literals, binary_constants, digit_separators, trigraphs,
// utf8_char_literals.
const uint8_t language_table[16][14] = {
    {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // extended C89
    {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0},  // extended C99
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0},  // extended C11
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // C89
    {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // C94
    {1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // C99
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0},  // C11
    {0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // extended C++98
    {0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // C++98
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0},  // extended C++11
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0},  // C++11
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},  // extended C++14
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},  // C++14
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1},  // extended C++1z
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1},  // C++1z
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // assembler
};

struct named_operator {
  const char* name;
  uint8_t type;
};
// prepx_finish_options stores each type shifted left by one in a byte, so a type listed here must
// stay below 128.
const named_operator named_operators[] = {
    {"and", PX_AND_AND}, {"and_eq", PX_AND_EQ}, {"bitand", PX_AND},    {"bitor", PX_OR},
    {"compl", PX_COMPL}, {"not", PX_NOT},       {"not_eq", PX_NOT_EQ}, {"or", PX_OR_OR},
    {"or_eq", PX_OR_EQ}, {"xor", PX_XOR},       {"xor_eq", PX_XOR_EQ},
};

// Allocator handed to the obstacks, paired with free as their release function.
void* chunk_alloc(size_t n) { return xmalloc(n); }

// Set when the first reader is created and not cleared by destroying readers, so the shared tables
// are filled once per process.
bool process_initialised = false;

}  // namespace

// Each type occurs once in the table, so the first match is the only one; a type without a named
// form gives null.
const char* prepx_named_operator_name(int type) {
  for (const named_operator& op : named_operators)
    if (op.type == type) return op.name;
  return nullptr;
}

// Overwrites all fourteen options of the row, so changes the host made to those earlier are lost;
// other options keep their values.
void prepx_set_language(prepx_reader* reader, int language) {
  prepx_options& o = reader->options;
  o.language = language;
  // The code is the row index, so the rows must stay in the order of prepx_language: lang_cxx98 is
  // 8 and takes the ninth row. A code outside 0 to 15 uses row 0, though o.language keeps the code
  // as given.
  const uint8_t* row = language_table[language < 0 || language > 15 ? 0 : language];
  o.c99 = row[0];
  o.is_cxx = row[1];
  o.extended_numbers = row[2];
  o.extended_identifiers = row[3];
  o.c11_identifiers = row[4];
  o.strict_std = row[5];
  o.digraphs = row[6];
  o.utf_literals = row[7];
  o.raw_strings = row[8];
  o.user_literals = row[9];
  o.binary_constants = row[10];
  o.digit_separators = row[11];
  o.trigraphs = row[12];
  o.utf8_char_literals = row[13];
}

prepx_options* prepx_reader_options(prepx_reader* reader) { return &reader->options; }
prepx_callbacks* prepx_get_callbacks(prepx_reader* reader) { return &reader->callbacks; }

void prepx_set_line_maps(prepx_reader* reader, line_map_registry* registry) { reader->line_maps = registry; }

// Passing a null table makes the reader create and own one; a table given by the host is used but
// not destroyed with the reader. The options set here are defaults that the host may change before
// prepx_finish_options settles those that depend on each other.
prepx_reader* prepx_create_reader(int language, identifier_table* table, line_map_registry* line_maps) {
  if (!process_initialised) {
    process_initialised = true;
    init_line_scanner();
    const char trigraphs[] = "=#([/\\)]'^<{!|>}-~";
    for (int i = 0; trigraphs[i]; i += 2) trigraph_map[uint8_t(trigraphs[i])] = uint8_t(trigraphs[i + 1]);
    bindtextdomain("prepxlib", "/usr/share/locale");
  }
  // The memory is zeroed, so every field and option not set below starts as 0, false or null; the
  // buffer stack, for one, starts empty.
  auto* reader = static_cast<prepx_reader*>(xcalloc(1, sizeof(prepx_reader)));
  prepx_set_language(reader, language);
  prepx_options& o = reader->options;
  o.discard_comments = 1;
  o.discard_comments_in_macros = 1;
  // 2 means undecided: prepx_finish_options replaces it with 1 or 0 once it is known whether
  // trigraphs are enabled.
  o.warn_trigraphs = 2;
  o.warn_multichar = 1;
  o.tab_stop = 8;
  o.warn_c90_c99_compat = -1;
  o.warn_deprecated = 1;
  o.warn_endif_labels = 1;
  o.dollars_in_identifiers = 1;
  o.warn_dollars = 1;
  o.warn_variadic_macros = 1;
  o.warn_builtin_macro_redefined = 1;
  o.track_macro_expansion = 2;
  o.operator_names = 1;
  o.unsigned_wchar = 1;
  o.bytes_big_endian = 1;
  o.canonical_system_headers = 1;
  o.warn_normalize = 1;
  o.warn_literal_suffix = 1;
  o.numeric_literal_extensions = 1;
  o.precision = 64;
  o.char_precision = 8;
  o.int_precision = 32;
  o.wchar_precision = 32;
  o.narrow_charset = prepx_default_input_charset();
  o.input_charset = prepx_default_input_charset();

  reader->line_maps = line_maps;
  reader->avoid_paste_token.type = PX_PADDING;
  reader->eof_token.type = PX_EOF;
  // The first run is embedded in the reader and only its token array is allocated, which is why
  // prepx_destroy_reader frees this run differently from the later ones.
  init_token_run(&reader->base_run, 250);
  reader->cur_run = &reader->base_run;
  reader->cur_token = reader->base_run.base;
  reader->context = &reader->base_context;
  reader->source_date_epoch = -2;
  reader->aligned_pool = prepx::take_pool_block(reader, 0);
  reader->unaligned_pool = prepx::take_pool_block(reader, 0);
  // Zero for size and alignment selects the obstack defaults.
  _obstack_begin(&reader->buffer_pool, 0, 0, chunk_alloc, free);
  // Every execution character set starts as the identity conversion, with -1 as the descriptor
  // that stands for it.
  for (charset_converter* c :
       {&reader->narrow_conv, &reader->utf8_conv, &reader->char16_conv, &reader->char32_conv, &reader->wide_conv})
    *c = charset_converter{prepx::copy_unconverted, -1, -1};
  prepx::init_files(reader);
  prepx::setup_identifiers(reader, table);
  return reader;
}

// Runs after the host has set its options and before text is lexed, since it marks the named
// operators in the identifier table. Marks are only added, so turning operator_names off later and
// calling again does not remove them.
void prepx_finish_options(prepx_reader* reader) {
  prepx_options& o = reader->options;
  if (o.is_cxx) o.warn_traditional = 0;
  // Must precede the traditional block: preprocessed input drops traditional mode here, so C89
  // input with both options set keeps its trigraphs.
  if (o.preprocessed) {
    // Macros were expanded when the input was made; in directives-only mode
    // the directives are still run.
    if (!o.directives_only) reader->state.expansion_blocked = 1;
    o.traditional = 0;
  }
  if (o.warn_trigraphs == 2) o.warn_trigraphs = !o.trigraphs;
  if (o.traditional) {
    o.trigraphs = 0;
    o.warn_trigraphs = 0;
  }
  unsigned flags = 0;
  // In C++ the names act as operators and may also carry the warning. Elsewhere they can get only
  // the warning flags and remain ordinary identifiers.
  if (o.is_cxx && o.operator_names) {
    flags = id_operator;
    if (o.warn_cxx_operator_names) flags |= id_warn_operator | id_diagnostic;
  } else if (o.warn_cxx_operator_names) {
    flags = id_warn_operator | id_diagnostic;
  }
  if (!flags) return;
  for (const named_operator& op : named_operators) {
    prepx_identifier* node = prepx_intern(reader, op.name, strlen(op.name));
    node->id_flags |= flags;
    // The token type sits above a clear low bit: PX_XOR_EQ is 34, so xor_eq stores 68.
    node->directive = uint8_t(op.type << 1);
  }
}

int check_unused_macro(prepx_reader* reader, prepx_identifier* node, void* data);

// Ends the run but leaves the reader allocated; prepx_destroy_reader still has to follow.
// Dependencies are written only when a style is set, a stream is given and a record exists.
void prepx_finish(prepx_reader* reader, FILE* deps_stream) {
  if (reader->options.warn_unused_macros) prepx_each_identifier(reader, check_unused_macro, nullptr);
  while (reader->buffer_top) prepx::pop_buffer(reader);
  if (reader->options.deps_style && deps_stream && reader->deps) {
    write_dependency_rule(reader->deps, deps_stream, 72);
    if (reader->options.deps_phony_targets) write_phony_targets(reader->deps, deps_stream);
  }
  if (reader->options.print_include_names) prepx::report_missing_guards(reader);
}

namespace {

// Where the number of a line marker starts in the raw text [P, END): after
// blanks, '#' and blanks; null when the text does not start so.
const unsigned char* marker_number(const unsigned char* p, const unsigned char* end) {
  auto blanks = [&] {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  };
  blanks();
  // The end is tested before the byte is read, and the increment steps past the '#'. For "# 12"
  // the result points at the '1'.
  if (p == end || *p++ != '#') return nullptr;
  blanks();
  return p < end && *p >= '0' && *p <= '9' ? p : nullptr;
}

// The text of a line marker's second line naming the directory the input
// was made in: '#', a number and a string ending in "//", seen in the raw
// text so that no other line is consumed.
bool is_directory_line(const prepx_buffer* b) {
  const unsigned char* end = b->rlimit;
  const unsigned char* p = marker_number(b->next_line, end);
  if (!p) return false;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p != '"') return false;
  // A backslash skips the byte after it, so an escaped quote does not end the string. The scan
  // also stops at a newline, which leaves the string unterminated and the line rejected.
  const unsigned char* q = p + 1;
  while (q < end && *q != '"' && *q != '\n') q += (*q == '\\' && q + 1 < end) ? 2 : 1;
  // p is the opening quote and q the closing one, so a distance of 4 means at least one character
  // before the two slashes. For "/t//" the distance is 5 and the line is accepted.
  return q < end && *q == '"' && q - p >= 4 && q[-1] == '/' && q[-2] == '/';
}

// Whether the buffer's next line starts with '#' and a digit, seen in the
// raw text. Only such a line is lexed ahead as a possible line marker: any
// other '#' line must reach the token stream unread, so that its directive
// runs there (a '#' handed back is taken as one whose directive ran
// already), and a lone '#' must not make the lexer start the next line
// over the tokens it would hand back.
bool starts_with_marker_number(const prepx_buffer* b) {
  // need_line means the buffer's current line is used up, so the next token will come from
  // next_line, the text examined here.
  return b->need_line && marker_number(b->next_line, b->rlimit) != nullptr;
}

}  // namespace

// Returns null when the file is not found or cannot be stacked. Otherwise the result is the main
// file's name, which a line marker at the top of preprocessed input may have replaced. Tokens read
// ahead that turn out not to form a marker are handed back, so the caller sees them again.
const char* prepx_read_main_file(prepx_reader* reader, const char* name) {
  prepx_options& o = reader->options;
  if (o.deps_style) {
    if (!reader->deps) reader->deps = dependency_record_create();
    // Done before the file is looked up, so the default target is based on the name as the host
    // gave it.
    add_default_dependency_target(reader->deps, name);
  }
  prepx_file* file = prepx::find_file(reader, name, reader->no_search_dir, false, false, false, 0);
  if (!file || prepx::find_failed(file)) return nullptr;
  reader->main_file = file;
  if (!prepx::stack_file(reader, file, false, 0)) return nullptr;
  if (!o.preprocessed) return name;
  // The raw lexer reads the '#' without running it; the directive handler
  // then decides whether the line is a line marker.
  prepx_token* hash = starts_with_marker_number(reader->buffer_top) ? prepx::scan_token(reader) : nullptr;
  if (!hash) {
  } else if (hash->type != PX_HASH || !(hash->flags & line_start)) {
    // Only one token has been read at this point, so one is handed back.
    prepx::backup_tokens(reader, 1);
  } else {
    prepx_token* number = prepx::scan_token(reader);
    bool marker = number->type == PX_NUMBER && !(number->flags & line_start);
    // The number goes back in either case: the directive handler must read it itself, and if there
    // is no marker it belongs to the token stream.
    prepx::backup_tokens(reader, 1);
    // When the number is missing or the handler returns 0, the '#' goes back as well, after the
    // number, so that both are read again in their original order.
    if (!marker || prepx::dispatch_directive(reader, hash->flags & after_white) == 0) {
      prepx::backup_tokens(reader, 1);
    } else if (reader->buffer_top && reader->buffer_top->need_line && is_directory_line(reader->buffer_top)) {
      // The raw check has already established the form of the line, so these two reads drop the
      // '#' and the number and the third yields the string.
      prepx::scan_token(reader);
      prepx::scan_token(reader);
      const prepx_token* dir = prepx::scan_token(reader);
      if (reader->callbacks.dir_change && dir->type == PX_STRING && dir->val.str.length >= 5) {
        // The length counts both quotes and the two slashes, hence the 4 taken off, and the copy
        // starts after the opening quote. "/t//" with its quotes is 6 long and gives the 2
        // characters /t.
        std::string text(reinterpret_cast<const char*>(dir->val.str.text) + 1, dir->val.str.length - 4);
        reader->callbacks.dir_change(reader, text.c_str());
      }
    }
  }
  const line_map_registry* maps = reader->line_maps;
  // The newest file map carries the name currently in force, including one set by a marker just
  // run. Its string belongs to the registry, not to the caller.
  if (maps && maps->file_used) return maps->file_maps[maps->file_used - 1].file;
  return name;
}

// ---- File-prefix maps ----------------------------------------------------

namespace {

// An entry owns both strings. The lengths are stored so that matching and joining need not measure
// the prefixes again.
struct file_prefix_map_entry {
  char* old_prefix;
  char* new_prefix;
  size_t old_length;
  size_t new_length;
  file_prefix_map_entry* next;
};

file_prefix_map_entry* file_prefix_maps = nullptr;

}  // namespace

// Returns 0 on success and -1, with a message on stderr and the map unchanged, when there is no
// '='. The argument is copied, so the caller may reuse it.
int add_file_prefix_map(const char* argument) {
  // The first '=' splits the argument: an old prefix cannot contain one, while a new prefix can.
  // "/a=/x" gives an old length of 2 and the new prefix "/x".
  const char* eq = strchr(argument, '=');
  if (!eq) {
    fprintf(stderr, "invalid argument '%s' to -ffile-prefix-map\n", argument);
    return -1;
  }
  auto* entry = static_cast<file_prefix_map_entry*>(xmalloc(sizeof(file_prefix_map_entry)));
  entry->old_length = size_t(eq - argument);
  entry->old_prefix = static_cast<char*>(xmalloc(entry->old_length + 1));
  memcpy(entry->old_prefix, argument, entry->old_length);
  entry->old_prefix[entry->old_length] = 0;
  entry->new_prefix = xstrdup(eq + 1);
  entry->new_length = strlen(entry->new_prefix);
  // Linking at the head is what lets a later mapping win over an earlier one that fits the same
  // name.
  entry->next = file_prefix_maps;
  file_prefix_maps = entry;
  return 0;
}

// Stops at the first entry that fits, so a name is rewritten at most once and the result is not
// matched again. Callers compare the returned pointer with name to know whether to free it.
const char* remap_file_prefix(const char* name) {
  for (file_prefix_map_entry* e = file_prefix_maps; e; e = e->next) {
    // The length test comes first so that name + old_length below cannot point past the end of the
    // name.
    if (strlen(name) < e->old_length || filename_cmp_prefix(name, e->old_prefix, e->old_length) != 0) continue;
    size_t rest = strlen(name + e->old_length);
    auto* text = static_cast<char*>(xmalloc(e->new_length + rest + 1));
    memcpy(text, e->new_prefix, e->new_length);
    // Copies rest + 1 bytes to take the terminator along. With /a/b mapped to /y, "/a/b/c.c"
    // leaves a rest of 4 and yields "/y/c.c".
    memcpy(text + e->new_length, name + e->old_length, rest + 1);
    return text;
  }
  return name;
}

void clear_file_prefix_maps() {
  while (file_prefix_maps) {
    // The link is saved before its entry is freed.
    file_prefix_map_entry* next = file_prefix_maps->next;
    free(file_prefix_maps->old_prefix);
    free(file_prefix_maps->new_prefix);
    free(file_prefix_maps);
    file_prefix_maps = next;
  }
}

// Releases what the reader owns, the reader itself last. The line-map registry is not touched, as
// it belongs to the host. Contexts and buffers are popped first, while the pools and file records
// that they may refer to still exist.
void prepx_destroy_reader(prepx_reader* reader) {
  // A host may stop in the middle of an expansion.
  while (reader->context->prev) prepx::pop_context(reader);
  while (reader->buffer_top) prepx::pop_buffer(reader);
  prepx::cleanup_files(reader);
  if (reader->deps) dependency_record_free(reader->deps);
  free(reader->op_stack);
  prepx::free_pushed_macros(reader);
  free(reader->macro_text);
  free(reader->trad_out_base);
  prepx_release_converters(reader);
  prepx::teardown_identifiers(reader);
  _obstack_free(&reader->buffer_pool, nullptr);
  prepx::free_pool_blocks(reader->aligned_pool);
  prepx::free_pool_blocks(reader->unaligned_pool);
  // Blocks returned for reuse are on a list of their own, apart from the two in use, so all three
  // are released.
  prepx::free_pool_blocks(reader->free_pools);
  // Starts at the second run: later runs are allocated separately and are freed whole, while the
  // first lives inside the reader and gives up only its token array.
  for (token_run* run = reader->base_run.next; run;) {
    token_run* next = run->next;
    free(run->base);
    free(run);
    run = next;
  }
  free(reader->base_run.base);
  for (int i = 0; i < reader->comments.count; ++i) free(reader->comments.entries[i].text);
  free(reader->comments.entries);
  free(reader);
}

// ---- Identifiers of the reader -------------------------------------------

namespace {

// Called by a table that the reader made itself, and finds the node pool through table->reader.
// Obstack memory is not cleared, so the node is zeroed to start without flags or a definition.
prepx_identifier* new_identifier_node(identifier_table* table) {
  prepx_reader* reader = table->reader;
  void* node = obstack_alloc_bytes(&reader->node_pool, sizeof(prepx_identifier));
  memset(node, 0, sizeof(prepx_identifier));
  return static_cast<prepx_identifier*>(node);
}

}  // namespace

void prepx::setup_identifiers(prepx_reader* reader, identifier_table* table) {
  if (!table) {
    table = identifier_table_create(13);
    table->alloc_node = new_identifier_node;
    reader->owns_identifiers = true;
    // The pool must be ready before the first name is interned below, because interning a new name
    // allocates its node here.
    _obstack_begin(&reader->node_pool, 0, alignof(prepx_identifier), chunk_alloc, free);
  }
  reader->identifiers = table;
  // Set before the first prepx_intern, since new_identifier_node reads it.
  table->reader = reader;
  // These names are interned once so that later code can recognise them by comparing node pointers
  // instead of text.
  reader->node_defined = prepx_intern(reader, "defined", 7);
  reader->node_true = prepx_intern(reader, "true", 4);
  reader->node_false = prepx_intern(reader, "false", 5);
  reader->node_va_args = prepx_intern(reader, "__VA_ARGS__", 11);
  reader->node_va_args->id_flags |= id_diagnostic;
  reader->node_has_include = prepx_intern(reader, "__has_include__", 15);
  reader->node_has_include_next = prepx_intern(reader, "__has_include_next__", 20);
  prepx::mark_directive_names(reader);
  prepx::register_builtin_pragmas(reader);
}

void prepx::teardown_identifiers(prepx_reader* reader) {
  if (reader->owns_identifiers) {
    // The table goes before the pool that holds its nodes. A table supplied by the host is left
    // alone, along with its nodes.
    identifier_table_destroy(reader->identifiers);
    _obstack_free(&reader->node_pool, nullptr);
  }
}

prepx_identifier* prepx_intern(prepx_reader* reader, const char* text, size_t length) {
  // The final true adds the name when it is absent, so asking for a new name grows the table.
  return identifier_table_find(reader->identifiers, reinterpret_cast<const unsigned char*>(text), length, true);
}

bool prepx_is_defined(prepx_reader* reader, const char* text, size_t length) {
  // Looks up without inserting, so a query for an unknown name leaves the table as it was and
  // gives false.
  prepx_identifier* node =
      identifier_table_find(reader->identifiers, reinterpret_cast<const unsigned char*>(text), length, false);
  return node && node->node_type == node_macro;
}

void prepx_each_identifier(prepx_reader* reader, int (*callback)(prepx_reader*, prepx_identifier*, void*), void* data) {
  identifier_table_each(reader->identifiers, callback, data);
}
