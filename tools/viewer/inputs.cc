// The run-wide state of hexlens that the command line fills (display
// switches and dump requests) and the opening of each named input.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/archive.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

// Collects dump requests and routes each input to the right reader. Requests by section number go
// into a byte table indexed by section, requests by name onto a linked list, and main frees both
// after the last input. process_file checks and opens a path, then process_stream looks at its
// first bytes and passes it to walk_archive or process_object. input_size is nonzero only during
// that call, and displays test counts against it.
display_switches show;
unsigned char* dump_sects;
uint32_t num_dump_sects;
unsigned char* cmdline_dump_sects;
uint32_t num_cmdline_dump_sects;
dump_request_by_name* dump_requests_by_name;
int announce_each_file;

void request_dump_by_number(uint32_t index, unsigned char kinds) {
  if (index >= num_dump_sects) {
    // This index has no successor in 32 bits: index + 1 would wrap to a table size of 0.
    if (index == UINT32_MAX) {
      error(_("Out of memory allocating dump request table.\n"));
      return;
    }
    // The zero fill leaves skipped sections without a request: growing from 3 bytes for index 5
    // gives 6, with 3 and 4 zero.
    auto* grown = static_cast<unsigned char*>(calloc(static_cast<size_t>(index) + 1, 1));
    if (!grown) {
      error(_("Out of memory allocating dump request table.\n"));
      return;
    }
    if (dump_sects) memcpy(grown, dump_sects, num_dump_sects);
    free(dump_sects);
    dump_sects = grown;
    num_dump_sects = index + 1;
  }
  dump_sects[index] |= kinds;
}

void request_dump_by_name(const char* name, unsigned char kinds) {
  auto* node = static_cast<dump_request_by_name*>(malloc(sizeof(dump_request_by_name)));
  char* copy = node ? strdup(name) : nullptr;
  if (!copy) {
    free(node);
    error(_("Out of memory allocating dump request table.\n"));
    return;
  }
  node->name = copy;
  node->kinds = kinds;
  // New nodes go in front, so the list runs from the latest request to the earliest, and a
  // repeated name gets a second node.
  node->next = dump_requests_by_name;
  dump_requests_by_name = node;
}

bool process_file(const char* path) {
  struct stat st;
  if (stat(path, &st) < 0) {
    if (errno == ENOENT)
      error(_("'%s': No such file\n"), path);
    else
      error(_("Could not locate '%s'.  System error message: %s\n"), path, strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error(_("'%s' is not an ordinary file\n"), path);
    return false;
  }
  uint64_t size = 0;
  FILE* file = open_regular_file(path, &size);
  if (!file) {
    error(_("Input file '%s' is not readable.\n"), path);
    return false;
  }
  bool ok = process_stream(path, file, size);
  fclose(file);
  return ok;
}

bool process_stream(const char* path, FILE* file, uint64_t size) {
  char magic[archive_magic_size];
  if (fread(magic, archive_magic_size, 1, file) != 1) {
    error(_("%s: Failed to read file's magic number\n"), path);
    return false;
  }
  input_size = size;
  bool ok;
  if (memcmp(magic, "!<arch>\n", 8) == 0 || memcmp(magic, "!<thin>\n", 8) == 0) {
    ok = walk_archive(path, file, magic[2] == 't');
  } else {
    if (show.archive_index) error(_("File %s is not an archive so its index cannot be displayed.\n"), path);
    // The magic bytes were consumed above, and process_object has to start at offset 0.
    rewind(file);
    member_data_offset = member_data_size = 0;
    ok = process_object(path, file);
  }
  input_size = 0;
  return ok;
}

}  // namespace hexlens
