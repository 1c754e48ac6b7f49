// File-name routines.
#include "utility/filenames.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "utility/safe-ctype.h"

int filename_cmp(const char* a, const char* b) { return strcmp(a, b); }

int filename_cmp_prefix(const char* a, const char* b, size_t count) { return strncmp(a, b, count); }

int filename_equal(const char* a, const char* b) { return filename_cmp(a, b) == 0; }

// Each step multiplies the running value by 67, adds the folded character and subtracts 113,
// wrapping modulo 2^32; an empty name gives 0.
uint32_t filename_hash_value(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned c = *p == '\\' ? '/' : *p;
    c = TOLOWER(c);
    h = h * 67 + c - 113;
  }
  return h;
}

char* resolved_path_copy(const char* path) {
  char buf[4096];
  if (realpath(path, buf)) return strdup(buf);
  return strdup(path);
}

// Compares canonical spellings, so symbolic links and "." components drop out, but two hard links
// to one file still differ. Paths that cannot be resolved are compared as given.
int filename_same_resolved(const char* a, const char* b) {
  char* ra = resolved_path_copy(a);
  char* rb = resolved_path_copy(b);
  // Without memory for either copy there is nothing to compare: not the same.
  int same = ra && rb && strcmp(ra, rb) == 0;
  free(ra);
  free(rb);
  return same;
}

const char* lbasename(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

const char* unix_lbasename(const char* path) { return lbasename(path); }

const char* drive_aware_basename(const char* path) {
  // The second character is read only after a letter, so an empty path is not read past its
  // terminator.
  if (ISALPHA(path[0]) && path[1] == ':') path += 2;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

bool same_existing_file(const char* a, const char* b) {
  struct stat sa, sb;
  // Both stat calls must succeed before the fields are read; a missing file is never the same as
  // another, even under one name.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
