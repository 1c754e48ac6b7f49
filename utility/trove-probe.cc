// Test driver over libtrove.
//   trove-probe expand ARGS...      prints the vector after @-file expansion,
//                                   one argument per line in brackets
//   trove-probe write ARGS...       writes ARGS with write_argv_to_file
//   trove-probe alloc SIZE [NAME]   xmalloc(SIZE), after recording NAME
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/argv.h"
#include "utility/xmalloc.h"

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "expand") == 0) {
    char** original = argv;
    expand_at_file_arguments(&argc, &argv);
    printf("%d\n", argc);
    for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
    if (argv != original) free_argv(argv);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "write") == 0) return write_argv_to_file(argv + 2, stdout);
  if (argc >= 3 && strcmp(argv[1], "alloc") == 0) {
    if (argc >= 4) xmalloc_set_program_name(argv[3]);
    void* p = xmalloc(strtoull(argv[2], nullptr, 0));
    printf("allocated %p\n", p);
    free(p);
    return 0;
  }
  fprintf(stderr, "usage: trove-probe expand|write|alloc ...\n");
  return 2;
}
