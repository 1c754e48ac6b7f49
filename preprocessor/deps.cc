// Make-rule dependency output. Names are quoted the way make reads them
// back; search-path prefixes given with the vpath list are stripped first.
#include "preprocessor/deps.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/filenames.h"
#include "utility/xmalloc.h"

namespace {

// Collects target and dependency names in a record and prints them as a make rule. Names are
// stripped and, where asked, quoted as they are added, so the writers print the stored strings
// unchanged. Stripping uses the vpath entries present at that moment, which means the list has to
// be added before the names it should affect. The record owns its arrays and strings until
// dependency_record_free. Saving writes the dependencies in their quoted form, and restoring sends
// them through add_dependency again.
const char* strip_vpath(const dependency_record* record, const char* name) {
  for (uint32_t i = 0; i < record->vpath_count; ++i) {
    size_t len = record->vpath_lengths[i];
    // The slash test makes the prefix end at a path component, so "build" does not match
    // buildx/y.h. A rest that begins with "../" keeps its prefix, because removing it would name
    // another file. The first entry that fits ends the search.
    if (filename_cmp_prefix(record->vpath[i], name, len) == 0 && name[len] == '/' &&
        strncmp(name + len + 1, "../", 3) != 0) {
      name += len + 1;
      break;
    }
  }
  // Runs after the vpath step and repeats, so "././a.h" becomes a.h. Extra slashes go too:
  // ".//b.h" must give b.h and not /b.h.
  while (name[0] == '.' && name[1] == '/') {
    name += 2;
    while (*name == '/') name++;
  }
  // Points into the caller's string; the callers here copy it before storing it.
  return name;
}

// Works in two passes, one to count and one to write. The buffer gets exactly the counted size, so
// a change to the quoting in one pass needs the same change in the other. The caller owns the
// result.
char* quote_for_make(const char* name) {
  size_t size = 1;
  for (const char* p = name; *p; ++p) {
    if (*p == ' ' || *p == '\t') {
      size_t backslashes = 0;
      for (const char* q = p; q > name && q[-1] == '\\'; --q) backslashes++;
      size += backslashes + 2;
    } else if (*p == '$' || *p == '#') {
      size += 2;
    } else {
      size += 1;
    }
  }
  char* out = static_cast<char*>(xmalloc(size));
  char* o = out;
  for (const char* p = name; *p; ++p) {
    if (*p == ' ' || *p == '\t') {
      // Each backslash before the blank is doubled so that make does not
      // take it as the blank's escape.
      for (const char* q = p; q > name && q[-1] == '\\'; --q) *o++ = '\\';
      *o++ = '\\';
    } else if (*p == '$') {
      *o++ = '$';
    } else if (*p == '#') {
      *o++ = '\\';
    }
    *o++ = *p;
  }
  *o = 0;
  return out;
}

// Makes room for one more element when the array is full. The added extra gets an empty array
// started, since doubling zero stays zero: with extra 4 the capacities run 0, 4, 12, 28. The array
// may move, so pointers into it do not survive a call.
template <typename T>
void grow(T*& array, uint32_t& size, uint32_t count, uint32_t extra) {
  if (count == size) {
    size = size * 2 + extra;
    array = static_cast<T*>(xrealloc(array, size_t(size) * sizeof(T)));
  }
}

}  // namespace

dependency_record* dependency_record_create() {
  // Zeroed memory is the valid empty state: null arrays with count and capacity 0, from which grow
  // allocates on first use.
  return static_cast<dependency_record*>(xcalloc(1, sizeof(dependency_record)));
}

void dependency_record_free(dependency_record* record) {
  for (uint32_t i = 0; i < record->target_count; ++i) free(record->targets[i]);
  for (uint32_t i = 0; i < record->dep_count; ++i) free(record->deps[i]);
  for (uint32_t i = 0; i < record->vpath_count; ++i) free(record->vpath[i]);
  free(record->targets);
  free(record->deps);
  free(record->vpath);
  free(record->vpath_lengths);
  free(record);
}

// With quote false the name is stored as given apart from the stripping, for text that is already
// in make's form.
void add_dependency_target(dependency_record* record, const char* name, bool quote) {
  grow(record->targets, record->target_size, record->target_count, 4);
  name = strip_vpath(record, name);
  record->targets[record->target_count++] = quote ? quote_for_make(name) : xstrdup(name);
}

void add_default_dependency_target(dependency_record* record, const char* source) {
  // Does nothing once a target exists, so explicit targets have to be added before this call.
  if (record->target_count) return;
  if (!*source) {
    add_dependency_target(record, "-", false);
    return;
  }
  const char* base = lbasename(source);
  const char* dot = strrchr(base, '.');
  // The last dot of the base name ends the stem: "src/foo.cc" gives foo.o and "foo.tar.c" gives
  // foo.tar.o.
  size_t stem = dot ? size_t(dot - base) : strlen(base);
  std::string name = std::string(base, stem) + ".o";
  add_dependency_target(record, name.c_str(), true);
}

void add_dependency(dependency_record* record, const char* name) {
  grow(record->deps, record->dep_size, record->dep_count, 8);
  record->deps[record->dep_count++] = quote_for_make(strip_vpath(record, name));
}

// Splits the list at colons. An empty entry between two colons is stored with length 0, while a
// colon at the very end adds nothing, because the loop stops at the terminator.
void add_dependency_vpath(dependency_record* record, const char* list) {
  while (*list) {
    const char* colon = strchr(list, ':');
    size_t len = colon ? size_t(colon - list) : strlen(list);
    // vpath and vpath_lengths share one capacity field. grow resizes the first array alone, so the
    // old value is kept to tell whether the second must follow.
    uint32_t size = record->vpath_size;
    grow(record->vpath, record->vpath_size, record->vpath_count, 8);
    if (size != record->vpath_size)
      record->vpath_lengths =
          static_cast<size_t*>(xrealloc(record->vpath_lengths, size_t(record->vpath_size) * sizeof(size_t)));
    char* copy = static_cast<char*>(xmalloc(len + 1));
    memcpy(copy, list, len);
    copy[len] = 0;
    record->vpath[record->vpath_count] = copy;
    // The count goes up after both arrays have been filled, which keeps their indexes in step.
    record->vpath_lengths[record->vpath_count++] = len;
    if (!colon) break;
    list = colon + 1;
  }
}

void write_dependency_rule(const dependency_record* record, FILE* stream, unsigned column_limit) {
  if (column_limit && column_limit < 34) column_limit = 34;
  unsigned column = 0;
  for (uint32_t i = 0; i < record->target_count; ++i) {
    size_t len = strlen(record->targets[i]);
    // The name is counted before it is printed, so the test below sees where it would end.
    column += unsigned(len);
    // The first target has no separator and no break before it, however long it is.
    if (i) {
      if (column_limit && column > column_limit) {
        fputs(" \\\n ", stream);
        // The 1 stands for the blank that opens the continued line.
        column = 1 + unsigned(len);
      } else {
        putc(' ', stream);
        column++;
      }
    }
    fputs(record->targets[i], stream);
  }
  putc(':', stream);
  column++;
  for (uint32_t i = 0; i < record->dep_count; ++i) {
    size_t len = strlen(record->deps[i]);
    column += unsigned(len);
    // Unlike the first target, the first dependency can be moved to a new line, right after the
    // colon.
    if (column_limit && column > column_limit) {
      fputs(" \\\n ", stream);
      column = 1 + unsigned(len);
    } else {
      putc(' ', stream);
      column++;
    }
    fputs(record->deps[i], stream);
  }
  putc('\n', stream);
}

void write_phony_targets(const dependency_record* record, FILE* stream) {
  // Starts at 1 because the first dependency is taken to be the main source. A rule with no
  // prerequisites and no commands lets make carry on when a header has been deleted.
  for (uint32_t i = 1; i < record->dep_count; ++i) fprintf(stream, "\n%s:\n", record->deps[i]);
}

// The layout is a 32-bit count, then for each name a 64-bit length and its bytes without a
// terminator, in the host's byte order. Targets and the vpath list are not part of it.
int save_dependencies(const dependency_record* record, FILE* stream) {
  uint32_t count = record->dep_count;
  if (fwrite(&count, sizeof count, 1, stream) != 1) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t len = strlen(record->deps[i]);
    if (fwrite(&len, sizeof len, 1, stream) != 1) return -1;
    // fwrite with a size of 0 returns 0, which would look like a failure, so an empty name writes
    // its length alone.
    if (len && fwrite(record->deps[i], size_t(len), 1, stream) != 1) return -1;
  }
  return 0;
}

// Returns -1 when the stream ends early or a length cannot be right; names added before that stay
// in the record. With a null own_name the data is read past and nothing is added.
int restore_dependencies(dependency_record* record, FILE* stream, const char* own_name) {
  uint32_t count;
  if (fread(&count, sizeof count, 1, stream) != 1) return -1;
  // A length is trusted only as far as the stream reaches: a huge one
  // would wrap the buffer size or ask for memory the stream cannot fill.
  long here = ftell(stream);
  // The largest value means that the size is unknown, as with a stream that cannot seek. A short
  // stream is then caught by fread.
  uint64_t remaining = UINT64_MAX;
  if (here >= 0 && fseek(stream, 0, SEEK_END) == 0) {
    long end = ftell(stream);
    if (end >= here) remaining = uint64_t(end - here);
    fseek(stream, here, SEEK_SET);
  }
  std::vector<char> buffer(512);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t len;
    if (fread(&len, sizeof len, 1, stream) != 1) return -1;
    if (remaining != UINT64_MAX) remaining = remaining >= sizeof len ? remaining - sizeof len : 0;
    // The second test keeps len + 1 and len + 128 below from wrapping where size_t is the limit.
    if (len > remaining || len > SIZE_MAX - 129) return -1;
    if (len + 1 > buffer.size()) buffer.resize(size_t(len) + 128);
    if (len && fread(buffer.data(), size_t(len), 1, stream) != 1) return -1;
    if (remaining != UINT64_MAX) remaining -= len;
    // The stored bytes carry no terminator, and the buffer may hold the end of a longer name from
    // an earlier round.
    buffer[len] = 0;
    if (own_name && filename_cmp(buffer.data(), own_name) != 0) add_dependency(record, buffer.data());
  }
  return 0;
}
