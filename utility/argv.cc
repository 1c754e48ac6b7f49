// Argument vectors and the @-file format.
#include "utility/argv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "utility/safe-ctype.h"
#include "utility/xmalloc.h"

// Converts between argument vectors and text, and replaces @file arguments with the arguments read
// from those files. Vectors made here end in a null pointer and own both the array and each
// string, which is what free_argv expects. Writing escapes the characters that splitting treats
// specially, so the two undo each other. Expansion combines the pieces: it reads a file, splits it
// and splices the result into a copy of the vector.
char** duplicate_argv(char* const* argv) {
  if (!argv) return nullptr;
  int n = count_argv(argv);
  char** copy = static_cast<char**>(xmalloc((n + 1) * sizeof(char*)));
  for (int i = 0; i < n; ++i) copy[i] = xstrdup(argv[i]);
  copy[n] = nullptr;
  return copy;
}

// Suits only vectors whose array and strings were each allocated on their own, not the argv passed
// to main.
void free_argv(char** argv) {
  if (!argv) return;
  for (char** p = argv; *p; ++p) free(*p);
  free(argv);
}

int count_argv(char* const* argv) {
  int n = 0;
  if (argv)
    while (argv[n]) ++n;
  return n;
}

namespace {

void skip_space(const char*& p) {
  while (ISSPACE(static_cast<unsigned char>(*p))) ++p;
}

}  // namespace

char** split_argument_string(const char* input) {
  if (!input) return nullptr;
  // One buffer serves every argument: quotes and escaping backslashes are dropped and other bytes
  // are copied once, so no argument outgrows the input.
  char* scratch = static_cast<char*>(xmalloc(strlen(input) + 1));
  int capacity = 8, count = 0;
  char** argv = static_cast<char**>(xmalloc(capacity * sizeof(char*)));
  argv[0] = nullptr;
  bool escape = false, squote = false, dquote = false;
  const char* p = input;
  skip_space(p);
  // The body runs before the test, so blank input yields one empty argument.
  do {
    // Keeps a slot free for the null: with 8 slots the array doubles when count reaches 7.
    if (count >= capacity - 1) {
      capacity *= 2;
      argv = static_cast<char**>(xrealloc(argv, capacity * sizeof(char*)));
    }
    char* out = scratch;
    for (; *p; ++p) {
      unsigned char c = *p;
      if (ISSPACE(c) && !escape && !squote && !dquote) break;
      // Tested before the quotes, so an escaped character is literal even inside them. A backslash
      // at the very end has nothing to escape and vanishes.
      if (escape) {
        *out++ = c;
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (squote) {
        if (c == '\'')
          squote = false;
        else
          *out++ = c;
      } else if (dquote) {
        if (c == '"')
          dquote = false;
        else
          *out++ = c;
      } else if (c == '\'') {
        squote = true;
      } else if (c == '"') {
        dquote = true;
      } else {
        *out++ = c;
      }
    }
    *out = '\0';
    argv[count++] = xstrdup(scratch);
    argv[count] = nullptr;
    // Trailing space must be skipped before the loop test, or "a " would gain an empty second
    // argument.
    skip_space(p);
  } while (*p);
  free(scratch);
  return argv;
}

int write_argv_to_file(char* const* argv, FILE* stream) {
  if (!stream) return 1;
  for (; argv && *argv; ++argv) {
    const char* a = *argv;
    // An empty line would read back as no argument at all; a pair of quotes
    // reads back as exactly one empty argument.
    if (*a == '\0' && fputs("''", stream) == EOF) return 1;
    for (; *a; ++a) {
      unsigned char c = *a;
      if ((ISSPACE(c) || c == '\\' || c == '\'' || c == '"') && fputc('\\', stream) == EOF) return 1;
      if (fputc(c, stream) == EOF) return 1;
    }
    if (fputc('\n', stream) == EOF) return 1;
  }
  return 0;
}

namespace {

// Reads the whole of FILE_NAME; null when it cannot be read (the @-argument
// then stays as it is).
char* read_at_file(const char* file_name) {
  FILE* f = fopen(file_name, "r");
  if (!f) return nullptr;
  char* buffer = nullptr;
  long size;
  // The size comes from seeking, so a file that cannot seek, such as a pipe, gives null.
  if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    buffer = static_cast<char*>(xmalloc(static_cast<size_t>(size) + 1));
    size_t got = fread(buffer, 1, static_cast<size_t>(size), f);
    // A short read without a stream error is accepted, and the text ends at the bytes obtained.
    if (got != static_cast<size_t>(size) && ferror(f)) {
      free(buffer);
      buffer = nullptr;
    } else {
      buffer[got] = '\0';
    }
  }
  fclose(f);
  return buffer;
}

bool only_space(const char* s) {
  for (; *s; ++s)
    if (!ISSPACE(static_cast<unsigned char>(*s))) return false;
  return true;
}

}  // namespace

// The caller's array and strings are never modified or freed. After the first expansion *argvp is
// a new vector that the caller must free, so callers compare pointers to tell.
void expand_at_file_arguments(int* argcp, char*** argvp) {
  int budget = 2000;
  char** original = *argvp;
  for (int i = 1; i < *argcp; ++i) {
    char** argv = *argvp;
    if (argv[i][0] != '@') continue;
    // Counts @-arguments looked at, including ones left unchanged because their file is missing;
    // the 2000th is fatal. This ends files that include themselves.
    if (--budget == 0) {
      fprintf(stderr, "%s: error: too many @-files encountered\n", argv[0]);
      xexit(1);
    }
    const char* file_name = argv[i] + 1;
    struct stat st;
    if (stat(file_name, &st) < 0) continue;
    if (S_ISDIR(st.st_mode)) {
      fprintf(stderr, "%s: error: @-file refers to a directory\n", argv[0]);
      xexit(1);
    }
    char* contents = read_at_file(file_name);
    if (!contents) continue;
    // Splitting blank text would give one empty argument, so a blank file is caught first and
    // inserts none.
    char** inserted = only_space(contents) ? nullptr : split_argument_string(contents);
    free(contents);
    int n = count_argv(inserted);

    char** next = duplicate_argv(argv);
    // Only vectors from earlier rounds are freed here, not the caller's.
    if (argv != original) free_argv(argv);
    argv = next;
    int argc = *argcp;
    // With argc 3, i 1 and n 2, the two pointers from slot 2 on (last argument and null) move to
    // slot 3, and argc becomes 4.
    argv = static_cast<char**>(xrealloc(argv, (argc + n + 1) * sizeof(char*)));
    free(argv[i]);
    // Move the arguments behind the @-argument, the terminating null too.
    memmove(argv + i + n, argv + i + 1, (argc - i) * sizeof(char*));
    // The strings themselves move into argv, so only the array that held them is freed next.
    for (int k = 0; k < n; ++k) argv[i + k] = inserted[k];
    free(inserted);
    *argcp = argc - 1 + n;
    *argvp = argv;
    // Rescan from the first inserted argument, so nested @-files expand too.
    --i;
  }
}
