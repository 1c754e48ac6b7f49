// Prefix relocation. Paths are compared component by component, whole
// components only, so that "/usr/lib" and "/usr/libexec" share "/" and
// "usr/" but not "lib".
#include "utility/drivers/relocate-prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "utility/filenames.h"

// Each component keeps the slashes that follow it, so joining the components gives back the path
// exactly. An empty path yields an array holding just the terminator. On allocation failure the
// result is null and *count is left unwritten.
char** split_path_components(const char* path, int* count) {
  int n = 0;
  for (const char* p = path; *p;) {
    while (*p && *p != '/') ++p;
    while (*p == '/') ++p;
    ++n;
  }
  auto** components = static_cast<char**>(malloc((size_t(n) + 1) * sizeof(char*)));
  if (!components) return nullptr;
  int i = 0;
  for (const char* p = path; *p; ++i) {
    const char* start = p;
    while (*p && *p != '/') ++p;
    while (*p == '/') ++p;
    size_t length = size_t(p - start);
    components[i] = static_cast<char*>(malloc(length + 1));
    if (!components[i]) {
      // Cleanup stops at the first null, and the entries after this one are still uninitialized.
      components[i] = nullptr;
      free_path_components(components);
      return nullptr;
    }
    memcpy(components[i], start, length);
    components[i][length] = 0;
  }
  components[n] = nullptr;
  *count = n;
  return components;
}

// Walks to the null terminator rather than taking a count, so a caller may shorten an array by
// freeing its last entry and storing null there.
void free_path_components(char** components) {
  if (!components) return;
  for (char** c = components; *c; ++c) free(*c);
  free(components);
}

namespace {

// The first "DIR/NAME" along PATH that is an executable regular file, in
// BUFFER; an empty element stands for the current directory.
bool search_path(const char* name, const char* path, char* buffer) {
  size_t name_length = strlen(name);
  for (const char* p = path;;) {
    const char* end = strchr(p, ':');
    if (!end) end = p + strlen(p);
    size_t length = size_t(end - p);
    char* out = buffer;
    if (length == 0) {
      memcpy(out, "./", 2);
      out += 2;
    } else {
      memcpy(out, p, length);
      out += length;
      if (p[length - 1] != '/') *out++ = '/';
    }
    memcpy(out, name, name_length + 1);
    struct stat st;
    // Directories can pass the X_OK test too, hence the regular-file check.
    if (access(buffer, X_OK) == 0 && stat(buffer, &st) == 0 && S_ISREG(st.st_mode)) return true;
    if (*end == 0) return false;
    // After a trailing ':' p rests on the terminator, so the loop runs once more for that empty
    // last element.
    p = end + 1;
  }
}

}  // namespace

// Returns a malloc'd path for the caller to free, or null when an argument is null, memory runs
// out, the program sits in bin_prefix already, or bin_prefix and prefix share no leading
// component.
char* relocate_prefix_common(const char* progname, const char* bin_prefix, const char* prefix, int resolve) {
  if (!progname || !bin_prefix || !prefix) return nullptr;

  char* found = nullptr;
  const char* path = getenv("PATH");
  if (lbasename(progname) == progname && path) {
    // Room for the longest candidate: an element, a '/' or "./", the name
    // and its terminator.
    found = static_cast<char*>(malloc(strlen(progname) + strlen(path) + 3));
    if (!found) return nullptr;
    // If the search fails, the bare name is used as it stands.
    if (search_path(progname, path, found)) progname = found;
  }

  char* full = resolve ? resolved_path_copy(progname) : strdup(progname);
  // progname may point into found, so this has to wait until the copy is made.
  free(found);
  if (!full) return nullptr;

  char* result = nullptr;
  int prog_n = 0, bin_n = 0, prefix_n = 0;
  char** prog = split_path_components(full, &prog_n);
  char** bin = split_path_components(bin_prefix, &bin_n);
  char** pre = split_path_components(prefix, &prefix_n);
  free(full);
  if (prog && bin && pre && prog_n > 0) {
    // The last component is the program's own file name.
    --prog_n;
    free(prog[prog_n]);
    prog[prog_n] = nullptr;

    // Equal directories mean the program runs from its configured place.
    bool same = prog_n == bin_n;
    for (int i = 0; same && i < prog_n; ++i) same = strcmp(prog[i], bin[i]) == 0;

    int common = 0;
    while (common < bin_n && common < prefix_n && strcmp(bin[common], pre[common]) == 0) ++common;

    if (!same && common > 0) {
      size_t length = 0;
      for (int i = 0; i < prog_n; ++i) length += strlen(prog[i]);
      // One "../" for each bin_prefix component past the shared ones. With "/opt/x/bin/orx",
      // "/usr/bin/" and "/usr/lib/orx/", common is 2, so the length is 11 + 3 + 8 = 22 for
      // "/opt/x/bin/../lib/orx/".
      length += 3 * size_t(bin_n - common);
      for (int i = common; i < prefix_n; ++i) length += strlen(pre[i]);
      result = static_cast<char*>(malloc(length + 1));
      if (result) {
        char* out = result;
        for (int i = 0; i < prog_n; ++i) out = stpcpy(out, prog[i]);
        for (int i = common; i < bin_n; ++i) out = stpcpy(out, "../");
        for (int i = common; i < prefix_n; ++i) out = stpcpy(out, pre[i]);
      }
    }
  }
  // Reached on failed splits as well; null arrays are accepted.
  free_path_components(prog);
  free_path_components(bin);
  free_path_components(pre);
  return result;
}

char* relocate_prefix(const char* progname, const char* bin_prefix, const char* prefix) {
  return relocate_prefix_common(progname, bin_prefix, prefix, 1);
}

char* relocate_prefix_no_resolve(const char* progname, const char* bin_prefix, const char* prefix) {
  return relocate_prefix_common(progname, bin_prefix, prefix, 0);
}
