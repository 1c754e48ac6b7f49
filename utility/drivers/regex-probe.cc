// Compiles a pattern with the drivers' POSIX-style interface and runs it on
// one subject; the exit status is what the execution returned (0 match, 1 no
// match), or 2 when the pattern does not compile. With -s the spans of the
// whole match and of every group are printed, one "start end" line each.
//
//   regex-probe [-E] [-i] [-n] [-s] [-b] PATTERN SUBJECT
//     -E extended syntax, -i ignore case, -n newline-sensitive,
//     -s print spans, -b the subject start is not a line start
#include <cstdio>
#include <cstring>

#include "utility/drivers/regex.h"

int main(int argc, char** argv) {
  int flags = RXF_NO_SUBMATCH, exec_flags = 0;
  bool spans = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    for (const char* o = argv[i] + 1; *o != '\0'; ++o) {
      switch (*o) {
        case 'E':
          flags |= RXF_EXTENDED;
          break;
        case 'i':
          flags |= RXF_IGNORE_CASE;
          break;
        case 'n':
          flags |= RXF_NEWLINE;
          break;
        case 's':
          spans = true;
          flags &= ~RXF_NO_SUBMATCH;
          break;
        case 'b':
          exec_flags |= RXE_NOT_BOL;
          break;
        default:
          fprintf(stderr, "regex-probe: unknown option -%c\n", *o);
          return 2;
      }
    }
  }
  if (argc - i != 2) {
    fprintf(stderr, "usage: regex-probe [-E] [-i] [-n] [-s] [-b] PATTERN SUBJECT\n");
    return 2;
  }
  regex_buffer buffer{};
  int code = posix_regex_compile(&buffer, argv[i], flags);
  if (code != 0) {
    char message[100];
    posix_regex_error(code, &buffer, message, sizeof message);
    fprintf(stderr, "regex-probe: %s\n", message);
    posix_regex_free(&buffer);
    return 2;
  }
  regex_match_span match[10];
  int ret = posix_regex_execute(&buffer, argv[i + 1], spans ? 10 : 0, match, exec_flags);
  if (ret == 0 && spans) {
    size_t shown = buffer.group_count + 1 < 10 ? buffer.group_count + 1 : 10;
    for (size_t g = 0; g < shown; ++g) printf("%d %d\n", match[g].start, match[g].end);
  }
  posix_regex_free(&buffer);
  return ret;
}
