// Checked allocation, the common exit and the careful unlink.
#include "utility/xmalloc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const char* program_name_for_messages = "";
char* initial_break = nullptr;
xexit_cleanup_hook exit_cleanup = nullptr;

}  // namespace

void xmalloc_set_program_name(const char* name) {
  program_name_for_messages = name;
  if (initial_break == nullptr) initial_break = static_cast<char*>(sbrk(0));
}

void report_allocation_failure(size_t size) {
  char* current = static_cast<char*>(sbrk(0));
  // Without a recorded break, count from the start of the data area, which
  // the address of environ approximates.
  char* base = initial_break ? initial_break : reinterpret_cast<char*>(&environ);
  unsigned long total = static_cast<unsigned long>(current - base);
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", program_name_for_messages,
          *program_name_for_messages ? ": " : "", static_cast<unsigned long>(size), total);
  xexit(1);
}

void* xmalloc(size_t size) {
  if (size == 0) size = 1;
  void* p = malloc(size);
  if (!p) report_allocation_failure(size);
  return p;
}

void* xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void* p = calloc(count, size);
  if (!p) report_allocation_failure(count * size);
  return p;
}

void* xrealloc(void* block, size_t size) {
  if (size == 0) size = 1;
  void* p = block ? realloc(block, size) : malloc(size);
  if (!p) report_allocation_failure(size);
  return p;
}

char* xstrdup(const char* s) {
  size_t len = strlen(s) + 1;
  return static_cast<char*>(memcpy(xmalloc(len), s, len));
}

void* xdup_padded(const void* source, size_t copy_length, size_t block_size) {
  char* p = static_cast<char*>(xmalloc(block_size));
  if (block_size > copy_length) memset(p + copy_length, 0, block_size - copy_length);
  memcpy(p, source, copy_length);
  return p;
}

void xexit_set_cleanup(xexit_cleanup_hook hook) { exit_cleanup = hook; }

void xexit(int status) {
  if (exit_cleanup) exit_cleanup();
  exit(status);
}

int unlink_if_regular(const char* path) {
  struct stat st;
  // A symbolic link is left too: the output was written through it, and
  // neither the link nor the file it leads to was made by the run.
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) return unlink(path);
  return 1;
}
