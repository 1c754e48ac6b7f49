// Fuzz target for the preprocessor: the input is one source file. Its first
// byte picks the language (low four bits), traditional mode (bit 4), the
// built-in and predefined macros (bit 5), macro-expansion tracking off
// (bit 6) and a host attribute hook for __has_attribute (bit 7); the rest is
// the file's text, read as the main file and expanded to the end.
//
// The file lives in a memfd and the preprocessor is kept to it: every other
// open fails as a missing file would, so that an #include of /dev/zero,
// standard input or the corpus itself cannot stall or grow a run, and a run
// that dies leaves nothing behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "preprocessor/reader.h"

namespace {
char main_path[64];
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  if (main_path[0] == 0 || strcmp(path, main_path) != 0) {
    errno = ENOENT;
    return -1;
  }
  return int(syscall(SYS_openat, AT_FDCWD, path, flags, 0));
}

namespace {
bool quiet(prepx_reader*, int, int, annotated_location*, const char*, va_list*) { return true; }

// Reads "( name )" from the stream as a host's attribute test would,
// stopping at the end of what it reads from.
int has_attribute(prepx_reader* reader) {
  int seen = 0;
  const prepx_token* t;
  do {
    t = prepx_next_token(reader);
    if (t->type != PX_PADDING) seen++;
  } while (t->type != PX_CLOSE_PAREN && t->type != PX_EOF && seen < 3);
  return t->type == PX_CLOSE_PAREN;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  int fd = int(syscall(SYS_memfd_create, "prepx-fuzz", 0));
  if (fd < 0) return 0;
  if (size > 1 && write(fd, data + 1, size - 1) != ssize_t(size - 1)) {
    close(fd);
    return 0;
  }
  snprintf(main_path, sizeof main_path, "/proc/self/fd/%d", fd);

  line_map_registry reg;
  linemap_setup(&reg, BUILTINS_LOCATION);
  line_table = &reg;
  prepx_reader* reader = prepx_create_reader(int(mode & 15), nullptr, &reg);
  reader->options.traditional = (mode & 16) != 0;
  if (mode & 64) reader->options.track_macro_expansion = 0;
  reader->callbacks.diagnostic = quiet;
  if (mode & 128) reader->callbacks.has_attribute = has_attribute;
  prepx_finish_options(reader);
  prepx_setup_converters(reader);
  if (prepx_read_main_file(reader, main_path)) {
    if (mode & 32) define_standard_macros(reader, true);
    if (reader->options.traditional) {
      while (read_logical_line(reader)) {
      }
    } else {
      while (prepx_next_token(reader)->type != PX_EOF) {
      }
    }
    prepx_finish(reader, nullptr);
  }
  prepx_destroy_reader(reader);
  line_table = nullptr;
  linemap_release(&reg);
  main_path[0] = 0;
  close(fd);
  return 0;
}
