// Temporary files: the directory is chosen once, and each file is created
// by mkstemps, which makes the name and the file in one exclusive step, so
// no other process can slip a file or a link in under a name we chose.
#include "utility/temp-files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

char* chosen_dir = nullptr;

bool usable(const char* dir) { return dir && access(dir, R_OK | W_OK | X_OK) == 0; }

}  // namespace

const char* choose_temp_dir() {
  if (chosen_dir) return chosen_dir;
  const char* candidates[] = {getenv("TMPDIR"), getenv("TMP"), getenv("TEMP"), "/tmp", "/var/tmp", "/usr/tmp"};
  const char* dir = ".";
  for (const char* c : candidates)
    if (usable(c)) {
      dir = c;
      break;
    }
  size_t n = strlen(dir);
  chosen_dir = static_cast<char*>(xmalloc(n + 2));
  memcpy(chosen_dir, dir, n);
  chosen_dir[n] = '/';
  chosen_dir[n + 1] = 0;
  return chosen_dir;
}

void forget_temp_dir_choice() {
  free(chosen_dir);
  chosen_dir = nullptr;
}

char* create_temp_file_with_suffix(const char* suffix) {
  const char* dir = choose_temp_dir();
  size_t suffix_length = suffix ? strlen(suffix) : 0;
  size_t dir_length = strlen(dir);
  char* name = static_cast<char*>(xmalloc(dir_length + 8 + suffix_length + 1));
  memcpy(name, dir, dir_length);
  memcpy(name + dir_length, "ccXXXXXX", 8);
  if (suffix) memcpy(name + dir_length + 8, suffix, suffix_length);
  name[dir_length + 8 + suffix_length] = 0;
  int fd = mkstemps(name, int(suffix_length));
  if (fd < 0) {
    fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, strerror(errno));
    abort();
  }
  // The file is new, empty and ours: closing it cannot fail.
  internal_assert(close(fd) == 0);
  return name;
}
