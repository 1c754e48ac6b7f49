// Finding, reading and stacking the files that the main file, the include
// directives, command-line includes and line markers name. Every (name,
// starting directory) lookup is cached, paths that do not exist are
// remembered, and a file is never read twice when it is once-only, guarded
// or the same contents as a once-only file under another name.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <libintl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "preprocessor/deps.h"
#include "preprocessor/reader-internal.h"
#include "utility/checksum.h"
#include "utility/drivers/probe-table.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

namespace {

// A cached lookup: the file found for a name from START_DIR, or, with a
// null START_DIR, a directory entry of dir_table.
struct file_table_entry {
  // Links the entries for one name. They share a table slot and differ in START_DIR, and the
  // newest is in front.
  file_table_entry* next;
  prepx_include_dir* start_dir;
  // The highest line-map location when the entry was made. prepx_included_before compares it with
  // the location it is asked about.
  source_loc loc;
  // START_DIR tells which member is live: FILE when it is set, DIR when it is null.
  union {
    prepx_file* file;
    prepx_include_dir* dir;
  } u;
};
static_assert(sizeof(file_table_entry) == 32);

constexpr unsigned entries_per_block = 127;
// Entries are carved from blocks and never freed singly; cleanup_files frees the blocks through
// PREV. With 8-byte pointers and size_t a block is 8 + 8 + 127 * 32 = 4080 bytes.
struct file_entry_block {
  size_t used;
  file_entry_block* prev;
  file_table_entry entries[entries_per_block];
};
static_assert(sizeof(file_entry_block) == 4080);

// make_dir hands out records of this size so that a host's own directory
// records and ours have room alike.
constexpr size_t dir_record_size = 64;
static_assert(sizeof(prepx_include_dir) <= dir_record_size);

bool is_absolute(const char* name) { return name[0] == '/'; }

// Works for both tables because find_file refuses a null starting directory, so a null START_DIR
// occurs in dir_table alone.
const char* entry_name(const file_table_entry* e) { return e->start_dir ? e->u.file->name : e->u.dir->name; }

// The hash covers the name alone, so lookups of one name from different directories meet in one
// slot and are told apart by walking the chain.
uint32_t entry_hash(const void* p) {
  return probe_table_string_hash(entry_name(static_cast<const file_table_entry*>(p)));
}
int entry_eq(const void* p, const void* key) {
  return filename_cmp(entry_name(static_cast<const file_table_entry*>(p)), static_cast<const char*>(key)) == 0;
}
int missing_eq(const void* p, const void* key) {
  return filename_cmp(static_cast<const char*>(p), static_cast<const char*>(key)) == 0;
}

void* table_calloc(size_t count, size_t size) { return xcalloc(count, size); }
void* chunk_alloc(size_t n) { return xmalloc(n); }

probe_table* new_table(probe_hash_fn hash, probe_eq_fn eq) {
  return probe_table_create_with_allocator(127, hash, eq, nullptr, table_calloc, free);
}

// Hands out a zeroed entry. The address stays fixed until cleanup_files, so chains and slots may
// point at it. A full block, or none at all, makes a new block that links back to the old one.
file_table_entry* new_entry(prepx_reader* reader) {
  auto* block = static_cast<file_entry_block*>(reader->table_entry_blocks);
  if (!block || block->used == entries_per_block) {
    auto* fresh = static_cast<file_entry_block*>(xcalloc(1, sizeof(file_entry_block)));
    fresh->prev = block;
    reader->table_entry_blocks = block = fresh;
  }
  return &block->entries[block->used++];
}

// Without line maps each entry gets location 0, which passes any "included before" limit.
source_loc highest_location(prepx_reader* reader) {
  return reader->line_maps ? reader->line_maps->highest_location : 0;
}

void** name_slot(probe_table* table, const char* name, probe_insert_option insert) {
  return probe_table_find_slot_with_hash(table, name, probe_table_string_hash(name), insert);
}

// Adds a slash only where one is needed. "/usr/include" (12) and "stdio.h" (7) take 12 + 1 + 7 + 1
// = 21 bytes; an empty directory gives the name unchanged, and "inc/" gets no second slash. The
// caller frees the result.
char* join_path(const char* dir, size_t len, const char* name) {
  bool slash = len != 0 && dir[len - 1] != '/';
  size_t n = strlen(name);
  auto* path = static_cast<char*>(xmalloc(len + slash + n + 1));
  memcpy(path, dir, len);
  if (slash) path[len] = '/';
  memcpy(path + len + slash, name, n + 1);
  return path;
}

// Finds or makes the one directory record for NAME. NAME is not copied, so it must last until
// cleanup_files: callers pass literals, a file's dir_name or text from the missing_names obstack.
prepx_include_dir* make_dir(prepx_reader* reader, const char* name, unsigned sysp) {
  void** slot = name_slot(reader->dir_table, name, PROBE_INSERT);
  auto* head = static_cast<file_table_entry*>(*slot);
  // A hit ignores SYSP: the record keeps the value from the call that made it.
  for (file_table_entry* e = head; e; e = e->next)
    if (!e->start_dir) return e->u.dir;
  auto* dir = static_cast<prepx_include_dir*>(xcalloc(1, dir_record_size));
  // A search that starts in this directory goes on into the quote chain. The link is taken when
  // the record is made, so the chains must be set before the first lookup.
  dir->next = reader->quote_chain;
  dir->name = name;
  dir->len = uint32_t(strlen(name));
  dir->sysp = uint8_t(sysp);
  file_table_entry* entry = new_entry(reader);
  entry->next = head;
  entry->start_dir = nullptr;
  entry->loc = highest_location(reader);
  entry->u.dir = dir;
  *slot = entry;
  return dir;
}

// The directory part of the file's path with its slash kept: "src/a.h" gives "src/" and "a.h"
// gives "". It is computed once and owned by the file, and make_dir keeps pointers to it.
const char* file_dir_name(prepx_file* file) {
  if (!file->dir_name) {
    const char* path = file->path ? file->path : file->name;
    const char* slash = strrchr(path, '/');
    size_t len = slash ? size_t(slash - path + 1) : 0;
    file->dir_name = static_cast<char*>(xmalloc(len + 1));
    memcpy(file->dir_name, path, len);
    file->dir_name[len] = 0;
  }
  return file->dir_name;
}

// Picks the directory where the search for NAME begins; the rest of the search follows the next
// links. Null means that there is nowhere to look, and the error has then been reported.
prepx_include_dir* search_path_head(prepx_reader* reader, const char* name, bool angle, int kind) {
  // An absolute name is tried once as it stands: no_search_dir has an empty name and no successor.
  if (is_absolute(name)) return reader->no_search_dir;
  prepx_file* file = reader->buffer_top ? reader->buffer_top->file : reader->main_file;
  prepx_include_dir* dir;
  // Kind 1 resumes after the directory that supplied the current file, so a header can reach the
  // next one of the same name. A file found by absolute path has no place in a chain, so it falls
  // through to the ordinary choice.
  if (kind == 1 && file && file->dir && file->dir != reader->no_search_dir) {
    dir = file->dir->next;
  } else if (angle) {
    dir = reader->bracket_chain;
  } else if (kind == 3) {
    // Kind 3, used by prepx_push_include, looks in the working directory first and then along the
    // quote chain.
    return make_dir(reader, "./", 0);
  } else if (reader->quote_ignores_source_dir) {
    dir = reader->quote_chain;
  } else {
    // A buffer without a file (a pasted or host text) has no directory of
    // its own: it searches from where the reader started.
    const char* dir_name = file ? file_dir_name(file) : "";
    // The includer's own directory comes first. If its record is new, it takes on the
    // system-header state of the current buffer.
    return make_dir(reader, dir_name, reader->buffer_top ? reader->buffer_top->sysp : 0);
  }
  if (!dir) prepx_report_error(reader, prepx_level_error, "no include path in which to search for %s", name);
  return dir;
}

// Opens file->path and fills in fd, st and err_no. On failure fd is -1 and err_no is set; ENOENT
// there tells find_file to try the next directory, and any other value ends the search.
bool open_file(prepx_file* file) {
  // An empty path means standard input. That is why descriptor 0 is left open here and in
  // read_file and cleanup_files.
  if (file->path[0] == 0) {
    file->fd = 0;
  } else {
    // O_NOCTTY keeps a terminal device named as input from becoming the controlling terminal.
    file->fd = open(file->path, O_RDONLY | O_NOCTTY, 0666);
  }
  if (file->fd != -1) {
    if (fstat(file->fd, &file->st) == 0) {
      if (!S_ISDIR(file->st.st_mode)) {
        file->err_no = 0;
        return true;
      }
      // A directory named like the header: the search goes on.
      errno = ENOENT;
    }
    // close may change errno, so the reason for the failure is kept across it.
    int saved = errno;
    if (file->fd != 0) close(file->fd);
    errno = saved;
    // For "a/b.h" where "a" is a plain file the system reports ENOTDIR. To the search that is
    // simply not found.
    file->fd = -1;
  } else if (errno == ENOTDIR) {
    errno = ENOENT;
  }
  file->err_no = errno;
  return false;
}

// Decides how loud a failed open is, from the dependency options. A missing file can be a
// dependency instead of an error, since a build may generate it later.
void report_open_failure(prepx_reader* reader, prepx_file* file, bool angle, source_loc location) {
  // A test for a header's existence must stay silent, whatever the answer.
  if (reader->state.in_has_include) return;
  const prepx_options& o = reader->options;
  int sysp =
      reader->line_maps && reader->line_maps->highest_line > 1 && reader->buffer_top ? reader->buffer_top->sysp : 0;
  // True if dependencies are wanted for this kind of include. Style 0 records none, style 1 leaves
  // out angle includes and those made from system headers, and style 2 takes both.
  bool print_dep = o.deps_style > ((angle || sysp) ? 1 : 0);
  errno = file->err_no;
  const char* shown = file->path ? file->path : file->name;
  if (print_dep && o.deps_missing_files && file->err_no == ENOENT) {
    if (!reader->deps) reader->deps = dependency_record_create();
    add_dependency(reader->deps, file->name);
    // The missing file is now a dependency, but if preprocessed output is wanted too it cannot be
    // produced without the text.
    if (o.deps_need_output) prepx_report_file_system_error(reader, prepx_level_fatal, shown, location);
  } else if (o.deps_style == 0 || print_dep || o.deps_need_output) {
    prepx_report_file_system_error(reader, prepx_level_fatal, shown, location);
  } else {
    // Dependencies alone are wanted and this file is not one of them, so its absence does not
    // spoil the result.
    prepx_report_file_system_error(reader, prepx_level_warning, shown, location);
  }
}

// Opens CANDIDATE and asks the host whether it fits. On acceptance the descriptor stays open in
// FILE for stack_file to hand to read_pch; on refusal it is closed.
bool validate_pch(prepx_reader* reader, prepx_file* file, const char* candidate) {
  char* saved = file->path;
  // open_file works on file->path, so the candidate is lent to it. The real path must be put back
  // before returning, since free_file frees that field and CANDIDATE belongs to the caller.
  file->path = const_cast<char*>(candidate);
  bool valid = false;
  if (open_file(file)) {
    valid = (reader->callbacks.valid_pch(reader, candidate, file->fd) & 1) != 0;
    if (!valid) {
      close(file->fd);
      file->fd = -1;
    }
  }
  if (reader->options.print_include_names) {
    uint32_t depth = reader->line_maps ? reader->line_maps->depth : 0;
    // One dot for each level below the first: depth 3 prints two dots.
    for (uint32_t i = 1; i < depth; ++i) putc('.', stderr);
    fprintf(stderr, "%c %s\n", valid ? '!' : 'x', candidate);
  }
  file->path = saved;
  if (valid) file->pch_path = xstrdup(candidate);
  return valid;
}

// Tries PATH.gch (a file, or a directory of candidates); true when one was
// accepted. *SEEN_INVALID notes candidates that existed but were refused.
bool check_pch(prepx_reader* reader, prepx_file* file, const char* path, bool* seen_invalid) {
  std::string candidate = std::string(path) + ".gch";
  struct stat st;
  if (stat(candidate.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    if (validate_pch(reader, file, candidate.c_str())) return true;
    *seen_invalid = true;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* d = opendir(candidate.c_str());
  if (!d) return false;
  // Directory order differs between file systems; names in byte order make
  // the choice the same everywhere.
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string each = candidate + "/" + n;
    if (validate_pch(reader, file, each.c_str())) return true;
  }
  // An empty directory is no refused candidate, so it does not lead to the invalid PCH error.
  if (!names.empty()) *seen_invalid = true;
  return false;
}

// A zero byte separates names too, so the names read never contain one and c_str() gives them
// whole. EOF is not a space; callers test for it themselves.
bool is_space_char(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0;
}

// One name of a "header.orx" record, or false at the end of the file.
bool read_map_name(FILE* f, int first, std::string* out) {
  out->clear();
  int c = first;
  while (c != EOF && !is_space_char(c)) {
    out->push_back(char(c));
    c = getc(f);
  }
  // The character that ended the name goes back, so that the caller can still see a newline there
  // and know that the record has no second name.
  if (c != EOF) ungetc(c, f);
  return !out->empty();
}

// Reads the directory's map into an array of from/to pairs ended by a null pointer. Without a map
// file the array holds just the terminator, which also records that there is nothing to read
// again. The array and its strings are malloc'd and freed at clean-up.
char** read_name_map(prepx_include_dir* dir) {
  trove::unique_malloc<char> map_path(join_path(dir->name, dir->len, "header.orx"));
  FILE* f = fopen_without_locking(map_path.get(), "r");
  size_t used = 0, room = 9;
  auto** map = static_cast<char**>(xmalloc(room * sizeof(char*)));
  if (f) {
    std::string from, to;
    for (;;) {
      int c;
      do c = getc(f);
      while (c != EOF && is_space_char(c));
      if (c == EOF || !read_map_name(f, c, &from)) break;
      do c = getc(f);
      while (c == ' ' || c == '\t');
      bool have_to = c != EOF && c != '\n' && read_map_name(f, c, &to);
      if (have_to) {
        // Keeps room for the pair and the terminator. The first 9 places hold four pairs and the
        // null; at the fifth pair used is 8, 8 + 2 >= 9, and room grows to 17.
        if (used + 2 >= room) {
          room += 8;
          map = static_cast<char**>(xrealloc(map, room * sizeof(char*)));
        }
        map[used++] = xstrdup(from.c_str());
        // A relative target is taken from the directory that holds the map, not from the working
        // directory.
        map[used++] = is_absolute(to.c_str()) ? xstrdup(to.c_str()) : join_path(dir->name, dir->len, to.c_str());
      }
      // The rest of the line is ignored.
      while (c != EOF && c != '\n') c = getc(f);
      if (c == EOF) break;
    }
    fclose(f);
  }
  map[used] = nullptr;
  return map;
}

// Loads the map on first use. If a name is listed twice, the first record wins. The result belongs
// to the map, so callers copy it.
const char* look_up_name_map(prepx_include_dir* dir, const char* name) {
  if (!dir->name_map) dir->name_map = read_name_map(dir);
  for (char** p = dir->name_map; *p; p += 2)
    if (filename_cmp(p[0], name) == 0) return p[1];
  return nullptr;
}

// The mapped path of FILE's name in DIR or one of its subdirectories, or
// null.
char* remap_filename(prepx_reader* reader, const char* name, prepx_include_dir* dir) {
  if (const char* hit = look_up_name_map(dir, name)) return xstrdup(hit);
  if (is_absolute(name)) return nullptr;
  // Each round moves one leading component from the name to the directory and asks the map there.
  // For "sys/a/b.h" in "inc" the lookups are "sys/a/b.h" in "inc", "a/b.h" in "inc/sys/" and "b.h"
  // in "inc/sys/a/".
  for (;;) {
    const char* slash = strchr(name, '/');
    if (!slash || slash == name) return nullptr;
    // The subdirectory's name lives as long as the file tables.
    size_t prefix = dir->len + (dir->len && dir->name[dir->len - 1] != '/');
    size_t comp = size_t(slash - name) + 1;
    // For "inc" and "sys/a/b.h", prefix is 3 + 1 = 4 and comp is 3 + 1 = 4, so "inc/sys/" takes 9
    // bytes with its terminator.
    char* sub_name = static_cast<char*>(obstack_alloc_bytes(&reader->missing_names, prefix + comp + 1));
    memcpy(sub_name, dir->name, dir->len);
    if (prefix > dir->len) sub_name[dir->len] = '/';
    memcpy(sub_name + prefix, name, comp);
    sub_name[prefix + comp] = 0;
    // Going through make_dir means that each subdirectory's map is read once and later freed with
    // dir_table.
    dir = make_dir(reader, sub_name, dir->sysp);
    name = slash + 1;
    if (const char* hit = look_up_name_map(dir, name)) return xstrdup(hit);
  }
}

// Frees the record and what it owns, but neither closes fd nor unlinks it from all_files; the
// caller sees to both. contents_start is freed and not contents, which may point further into the
// same block.
void free_file(prepx_file* file) {
  free(const_cast<unsigned char*>(file->contents_start));
  free(file->name);
  free(file->path);
  free(file->pch_path);
  free(file->dir_name);
  free(file);
}

// A slot taken for a name that gets no entry: it was counted as used when
// it was taken, so it becomes a deleted one.
void release_empty_slot(prepx_reader* reader, void** slot) {
  // A slot that already holds a chain for this name must stay as it is.
  if (*slot) return;
  *slot = PROBE_DELETED_ENTRY;
  reader->file_table->n_deleted++;
}

// Enters a file's map in the line maps and tells the host.
void enter_file_map(prepx_reader* reader, const char* path, unsigned sysp) {
  const file_line_map* map = nullptr;
  if (reader->line_maps) {
    map = linemap_record_file_change(reader->line_maps, LC_ENTER, sysp, path, 1);
    if (map) linemap_start_line(reader->line_maps, 1, 127);
  }
  // The host is told even without line maps; MAP is then null.
  if (reader->callbacks.file_change) reader->callbacks.file_change(reader, map);
}

// Makes contents and st.st_size describe the converted text. Returns at once if that text is still
// valid, and fails at once for a file that failed before, so one failure is not reported twice.
// Whatever the outcome of the reading, fd is -1 afterwards.
bool read_file(prepx_reader* reader, prepx_file* file, source_loc location) {
  if (file->contents_valid) return true;
  if (file->dont_read || file->err_no) return false;
  if (file->fd == -1 && !open_file(file)) {
    report_open_failure(reader, file, false, location);
    return false;
  }
  if (S_ISBLK(file->st.st_mode)) {
    prepx_report_error_at_loc(reader, prepx_level_error, location, "%s is a block device", file->path);
    file->dont_read = true;
  } else {
    bool regular = S_ISREG(file->st.st_mode);
    // A regular file states its size. A pipe or terminal does not, so its buffer starts at 8192
    // bytes and doubles whenever it is full.
    size_t size = regular ? size_t(file->st.st_size) : 8192;
    // The 16 spare bytes are passed on to prepx_convert_input as part of the buffer's capacity.
    auto* buf = static_cast<unsigned char*>(xmalloc(size + 16));
    size_t total = 0;
    for (;;) {
      ssize_t count = read(file->fd, buf + total, size - total);
      if (count < 0) {
        // A signal interrupted the call before it read anything; try again.
        if (errno == EINTR) continue;
        prepx_report_file_system_error(reader, prepx_level_fatal, file->path, location);
        free(buf);
        file->dont_read = true;
        break;
      }
      if (count == 0) break;
      total += size_t(count);
      if (total == size) {
        // Reading stops at the size fstat gave, even if the file has grown since.
        if (regular) break;
        size *= 2;
        buf = static_cast<unsigned char*>(xrealloc(buf, size + 16));
      }
    }
    if (!file->dont_read) {
      if (regular && total < size_t(file->st.st_size))
        prepx_report_error_at_loc(reader, prepx_level_warning, location, "%s is shorter than expected", file->path);
      size_t length;
      // The buffer is handed over here. From now on the text is reached through contents and the
      // block to free is contents_start.
      file->contents = prepx_convert_input(reader, reader->options.input_charset, buf, size + 16, total,
                                           &file->contents_start, &length);
      // From here on st_size is the length after conversion, which is what stack_file pushes and
      // the comparisons of contents use.
      file->st.st_size = off_t(length);
      file->contents_valid = true;
    }
  }
  if (file->fd > 0) close(file->fd);
  file->fd = -1;
  return !file->dont_read;
}

// ---- Saved file entries ----------------------------------------------------

struct saved_entry {
  unsigned char bytes[32];  // size (8, little-endian), digest (16), once-only (1), zero (7)
};

struct saved_table {
  uint64_t count;
  // Whether any entry is once-only. If none is, an ordinary include can skip the table.
  bool have_once_only;
  saved_entry* entries;
};

// The table read back with a precompiled header: one per process.
saved_table* saved_entries = nullptr;

// The byte order is fixed, so the stored form does not depend on the host's own.
void put_le64(unsigned char* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (8 * i));
}
uint64_t get_le64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

// Looks for the file's size and digest in the saved table. An import matches any entry, an
// ordinary include just the once-only ones. FILE must have been read, since the digest is taken
// from its contents.
bool matches_saved_entry(prepx_file* file, bool import) {
  if (!saved_entries || !(import || saved_entries->have_once_only)) return false;
  unsigned char size[8];
  put_le64(size, uint64_t(file->st.st_size));
  saved_entry* base = saved_entries->entries;
  saved_entry* end = base + saved_entries->count;
  // The order is that of the bytes, not of the numbers: 256 (00 01 ...) comes before 1 (01 00
  // ...). It has to agree with the memcmp sort in save_file_entries, or the binary search would
  // miss entries.
  saved_entry* lo = std::lower_bound(
      base, end, size, [](const saved_entry& e, const unsigned char* s) { return memcmp(e.bytes, s, 8) < 0; });
  unsigned char digest[16];
  bool have_digest = false;
  for (saved_entry* e = lo; e != end && memcmp(e->bytes, size, 8) == 0; ++e) {
    // The digest is worked out at the first entry of equal size and then reused, so a file whose
    // size matches nothing is never hashed.
    if (!have_digest) {
      md5_of_buffer(file->contents, size_t(file->st.st_size), digest);
      have_digest = true;
    }
    if (memcmp(e->bytes + 8, digest, 16) == 0 && (import || e->bytes[24])) return true;
  }
  return false;
}

// True when another once-only (or, for import, any) file has the same
// time, size and contents.
bool same_as_once_only_file(prepx_reader* reader, prepx_file* file, bool import, source_loc location) {
  for (prepx_file* f = reader->all_files; f; f = f->next_file) {
    // A name only a line marker recorded has no path and nothing to compare.
    if (f == file || !(import || f->once_only) || f->err_no || !f->path) continue;
    // Time and size are cheap to compare and rule out most files before any is read.
    if (f->st.st_mtime != file->st.st_mtime || f->st.st_size != file->st.st_size) continue;
    prepx_file* reading = f;
    // stack_file clears contents_valid but leaves contents set until pop_file, so this combination
    // marks a file still in use. A file already popped has null contents and is read again into
    // its own record.
    bool temporary = f->contents && !f->contents_valid;
    if (temporary) {
      // F is on the stack now: its text there has been spliced, so it is
      // read afresh for the comparison.
      reading = static_cast<prepx_file*>(xcalloc(1, sizeof(prepx_file)));
      reading->fd = -1;
      reading->dir = f->dir;
      reading->name = xstrdup(f->name);
      reading->path = xstrdup(f->path);
    }
    // The size is checked again because reading may have opened the file afresh and converted it;
    // memcmp must not run past the shorter text.
    bool same = read_file(reader, reading, location) && reading->st.st_size == file->st.st_size &&
                memcmp(reading->contents, file->contents, size_t(file->st.st_size)) == 0;
    if (temporary) free_file(reading);
    if (same) return true;
  }
  return false;
}

int collect_missing_guard(void** slot, void* info) {
  auto* paths = static_cast<std::vector<const char*>*>(info);
  for (auto* e = static_cast<file_table_entry*>(*slot); e; e = e->next) {
    if (!e->start_dir) continue;
    prepx_file* f = e->u.file;
    // Picks files stacked exactly once with neither a guard nor a once-only mark. The main file is
    // left out, as nothing is expected to include it.
    if (!f->once_only && !f->guard_macro && f->stack_count == 1 && !f->is_main_file && f->path)
      paths->push_back(f->path);
    // One file entry per name is looked at, so a file cached under several starting directories is
    // listed once.
    break;
  }
  return 1;
}

// Frees the records that make_dir made, with their name maps. The entries themselves live in the
// blocks, so stepping to e->next after the free is still valid.
int free_dir_entries(void** slot, void*) {
  for (auto* e = static_cast<file_table_entry*>(*slot); e; e = e->next)
    if (!e->start_dir) {
      if (char** map = e->u.dir->name_map) {
        for (char** p = map; *p; ++p) free(*p);
        free(map);
      }
      free(e->u.dir);
    }
  return 1;
}

// True if NAME has an entry without an error, no later than LIMIT if CHECK_LOC is set. Entries
// made by fake_include count, and so do those from lookups that never stacked the file.
bool find_entry(prepx_reader* reader, const char* name, source_loc limit, bool check_loc) {
  void** slot = name_slot(reader->file_table, name, PROBE_NO_INSERT);
  if (!slot) return false;
  for (auto* e = static_cast<file_table_entry*>(*slot); e; e = e->next)
    if (e->start_dir && e->u.file && !e->u.file->err_no && (!check_loc || e->loc <= limit)) return true;
  return false;
}

}  // namespace

// ---- Lookup ----------------------------------------------------------------

prepx_file* prepx::find_file(prepx_reader* reader, const char* name, prepx_include_dir* start, bool fake, bool angle,
                             bool implicit_preinclude, source_loc location) {
  // Returns the file for NAME as seen from START, searching only if the cache has no answer. A
  // failed search usually still returns a file, with err_no set, and is cached like a success;
  // null comes back for a null START or a missing implicit preinclude.
  if (!start) {
    prepx_report_error_at_loc(reader, prepx_level_internal, location, "NULL directory in find_file");
    return nullptr;
  }
  // SLOT stays in use until the new entry is stored. The search below adds to missing_files and
  // dir_table but not to file_table.
  void** slot = name_slot(reader->file_table, name, PROBE_INSERT);
  // A name a line marker recorded was never looked for and has no path: a
  // real lookup searches for it and puts its own entry in front.
  for (auto* e = static_cast<file_table_entry*>(*slot); e; e = e->next)
    if (e->start_dir == start && (fake || e->u.file->path)) return e->u.file;

  auto* file = static_cast<prepx_file*>(xcalloc(1, sizeof(prepx_file)));
  file->fd = -1;
  file->dir = start;
  file->is_main_file = !reader->buffer_top;
  file->name = xstrdup(name);
  // The mark is inherited, so files included from an implicit preinclude do not count as ordinary
  // headers in the PCH test below.
  file->implicit_preinclude = implicit_preinclude || (reader->buffer_top && reader->buffer_top->file &&
                                                      reader->buffer_top->file->implicit_preinclude);
  prepx_include_dir* found_in_cache = nullptr;
  prepx_include_dir* passed_head = nullptr;

  // A fake entry gets no search: its path stays null and err_no stays 0.
  if (!fake) {
    bool invalid_pch = false;
    bool found = false;
    for (;;) {
      prepx_include_dir* d = file->dir;
      char* path = reader->options.remap_names ? remap_filename(reader, name, d) : nullptr;
      if (!path) {
        if (d->construct)
          path = d->construct(name, d);
        else
          path = join_path(d->name, d->len, name);
      }
      bool skip = !path;
      if (path && reader->options.canonical_system_headers && d->sysp) {
        char* canonical = resolved_path_copy(path);
        // The resolved name is used only if it is shorter; otherwise messages and dependencies
        // keep the path as it was spelled.
        if (canonical && strlen(canonical) < strlen(path)) {
          free(path);
          path = canonical;
        } else {
          free(canonical);
        }
      }
      // A path that failed once is skipped without another system call.
      if (path && probe_table_find_with_hash(reader->missing_files, path, probe_table_string_hash(path))) {
        free(path);
        skip = true;
      }
      if (skip) {
        file->err_no = ENOENT;
      } else {
        free(file->path);
        file->path = path;
        // New files go to the front of all_files and this one is not linked yet. If the first that
        // is no implicit preinclude is the main file, or there is none, no ordinary header came
        // before, and a precompiled header may still be used.
        prepx_file* first = reader->all_files;
        while (first && first->implicit_preinclude) first = first->next_file;
        if (name[0] && reader->callbacks.valid_pch && (!first || first->is_main_file) &&
            check_pch(reader, file, path, &invalid_pch)) {
          found = true;
          break;
        }
        if (open_file(file)) {
          found = true;
          break;
        }
        // The file is there but cannot be opened, for example for lack of permission. Going on
        // could silently pick another header of the same name.
        if (file->err_no != ENOENT) {
          report_open_failure(reader, file, false, location);
          found = true;  // returned with its error
          break;
        }
        size_t n = strlen(path);
        // The table stores the pointer itself and PATH is about to be freed, so the name is copied
        // to the obstack, which lasts as long as the table.
        char* kept = obstack_copy_string(&reader->missing_names, path, n);
        void** missing = name_slot(reader->missing_files, kept, PROBE_INSERT);
        *missing = kept;
        free(file->path);
        file->path = nullptr;
      }
      prepx_include_dir* next = d->next;
      // The cache is consulted only at the chain heads, where ordinary searches start. If "x.h"
      // was found earlier from the bracket chain, a search from "src/" that gets that far takes
      // over the result.
      if (next && (next == reader->bracket_chain || next == reader->quote_chain)) {
        passed_head = next;
        for (auto* e = static_cast<file_table_entry*>(*slot); e; e = e->next)
          if (e->start_dir == next && e->u.file->path) {
            found_in_cache = next;
            // The unused record is not on all_files yet and has no open descriptor, so freeing it
            // is enough.
            free_file(file);
            file = e->u.file;
            break;
          }
        if (found_in_cache) break;
      }
      if (!next) break;
      file->dir = next;
    }
    if (!found && !found_in_cache) {
      prepx_include_dir* where = file->dir;
      // The host gets a last chance to name a path. It may also change WHERE, the directory the
      // file will be said to come from.
      const char* extra =
          reader->callbacks.missing_header ? reader->callbacks.missing_header(reader, name, &where) : nullptr;
      if (extra) {
        free(file->path);
        file->path = xstrdup(extra);
        file->dir = where;
        if (open_file(file)) {
          // The file is listed so that cleanup_files frees it but is not cached: the next lookup
          // asks the host again.
          file->next_file = reader->all_files;
          reader->all_files = file;
          release_empty_slot(reader, slot);
          return file;
        }
      }
      free(file->path);
      // A failed file still gets a path, the name itself. The cache test at the top requires one,
      // so the next lookup returns this failure instead of searching again.
      file->path = xstrdup(name);
      if (invalid_pch) {
        prepx_report_error(reader, prepx_level_error, "one or more PCH files were found, but they were invalid");
        if (!reader->options.warn_invalid_pch)
          prepx_report_error(reader, prepx_level_error, "use -Winvalid-pch for more information");
      }
      // An implicit preinclude may be absent. Nothing is reported and no entry is kept.
      if (implicit_preinclude) {
        free_file(file);
        release_empty_slot(reader, slot);
        return nullptr;
      }
      report_open_failure(reader, file, angle, location);
    }
    // A file taken from the cache is on all_files already; linking it again would corrupt the list
    // and free it twice at clean-up.
    if (!found_in_cache) {
      file->next_file = reader->all_files;
      reader->all_files = file;
    }
  } else {
    file->next_file = reader->all_files;
    reader->all_files = file;
  }

  file_table_entry* entry = new_entry(reader);
  entry->next = static_cast<file_table_entry*>(*slot);
  entry->start_dir = start;
  entry->loc = highest_location(reader);
  entry->u.file = file;
  *slot = entry;
  // The search passed a chain head without finding a cached answer there, so the result holds for
  // a search from that head too. After "x.h" is looked up from "src/", a lookup from the chain is
  // answered at once.
  if (passed_head && passed_head != start && passed_head != found_in_cache) {
    entry = new_entry(reader);
    entry->next = static_cast<file_table_entry*>(*slot);
    entry->start_dir = passed_head;
    entry->loc = highest_location(reader);
    entry->u.file = file;
    *slot = entry;
  }
  return file;
}

// ---- Stacking ----------------------------------------------------------------

bool prepx::stack_file(prepx_reader* reader, prepx_file* file, bool import, source_loc location) {
  // The checks run from cheap to dear: flags and the guard first, then reading, then comparing
  // contents. False means that no buffer was pushed, which covers skipped files, loaded
  // precompiled headers and failures alike.
  if (file->once_only) return false;
  if (import) {
    // The mark is set before the guard test, so that an import counts even if its text is skipped
    // this time. A file stacked earlier by a plain include is not entered again.
    reader->seen_once_only = file->once_only = true;
    if (file->stack_count) return false;
  }
  // The whole file lies inside a test of this macro, so while it is defined the text would give
  // nothing.
  if (file->guard_macro && file->guard_macro->node_type == node_macro) return false;
  if (file->pch_path) {
    if (reader->callbacks.read_pch) reader->callbacks.read_pch(reader, file->pch_path, file->fd, file->path);
    // The descriptor was passed to the host, so it is forgotten here and cleanup_files will not
    // close it. pch_path is dropped as well, so the header is loaded only once.
    file->fd = -1;
    free(file->pch_path);
    file->pch_path = nullptr;
    return false;
  }
  if (!read_file(reader, file, location)) return false;
  if (matches_saved_entry(file, import)) {
    // An ordinary include matches only entries saved as once-only. Marking the file lets the next
    // include stop at the first test.
    if (!import) prepx::mark_once_only(reader, file);
    return false;
  }
  if (reader->seen_once_only && same_as_once_only_file(reader, file, import, location)) return false;

  unsigned kind = 0;
  // What a system header includes counts as system too: an includer with 1 and a directory with 0
  // give 1.
  if (reader->buffer_top && file->dir) kind = std::max<unsigned>(reader->buffer_top->sysp, file->dir->sysp);
  const prepx_options& o = reader->options;
  // Only the first stacking records the dependency, so a file included repeatedly is listed once.
  if (file->stack_count == 0 && o.deps_style > (kind ? 1 : 0) && !(file->is_main_file && o.deps_ignore_main_file)) {
    if (!reader->deps) reader->deps = dependency_record_create();
    add_dependency(reader->deps, file->path);
  }
  // The text is altered while it is being lexed, so it must not be taken for the file's contents
  // again. pop_file drops it and a later include reads the file anew.
  file->contents_valid = false;
  file->stack_count++;
  prepx_buffer* buffer =
      prepx::push_buffer(reader, file->contents, size_t(file->st.st_size), o.preprocessed && !o.directives_only);
  buffer->sysp = uint8_t(kind);
  buffer->file = file;
  buffer->to_free = file->contents_start;
  // Guard detection starts afresh for this file; pop_file picks up the result.
  reader->guard_valid = true;
  reader->guard_macro = nullptr;
  enter_file_map(reader, file->path, kind);
  return true;
}

void prepx::pop_file(prepx_reader* reader, prepx_file* file, const unsigned char* storage) {
  // Keeps the guard macro found while the file was read. One that is already known is not
  // replaced.
  if (reader->guard_valid && !file->guard_macro) file->guard_macro = reader->guard_macro;
  // The guard state is shared by all levels, so what this file left behind must not be credited to
  // its includer.
  reader->guard_valid = false;
  // If STORAGE is the file's own text, the file must forget it, or free_file would free it a
  // second time.
  if (storage && storage == file->contents_start) {
    file->contents = nullptr;
    file->contents_start = nullptr;
    file->contents_valid = false;
  }
  free(const_cast<unsigned char*>(storage));
}

bool prepx::stack_include(prepx_reader* reader, const char* name, bool angle, int kind, source_loc location) {
  // The token before the current one may have no location yet, and a failed lookup can report an
  // error. 0 stands for no known location.
  if (kind == 3 && reader->cur_token != reader->cur_run->base) reader->cur_token[-1].src_loc = 0;
  prepx_include_dir* dir = search_path_head(reader, name, angle, kind);
  if (!dir) return false;
  prepx_file* file = prepx::find_file(reader, name, dir, false, angle, kind == 4, location);
  if (!file) return false;
  // The new map must begin at the include's own line.
  bool decreased = !file->pch_path && !file->err_no && kind != 3 && kind != 4 && reader->line_maps &&
                   reader->line_maps->highest_location > 0;
  // Entering a map moves the highest location on, so it is lowered by one first. If nothing was
  // stacked, no map was entered and the next statement restores the value.
  if (decreased) reader->line_maps->highest_location--;
  bool stacked = prepx::stack_file(reader, file, kind == 2, location);
  if (!stacked && decreased) reader->line_maps->highest_location++;
  return stacked;
}

// Records a name from a line marker without looking for the file. It goes under the current file's
// directory, so that prepx_is_included can find it.
void prepx::fake_include(prepx_reader* reader, const char* name) {
  prepx_file* current = reader->buffer_top ? reader->buffer_top->file : nullptr;
  prepx_include_dir* dir = current ? current->dir : reader->no_search_dir;
  if (!dir) dir = reader->no_search_dir;
  prepx::find_file(reader, name, dir, true, false, false, 0);
}

void prepx::mark_once_only(prepx_reader* reader, prepx_file* file) {
  reader->seen_once_only = true;
  file->once_only = true;
}

// Returns 1 if the named file is newer than the current one, 0 if it is not or there is no current
// file, and -1 if it cannot be found or opened.
int prepx::compare_file_date(prepx_reader* reader, const char* name, bool angle) {
  prepx_include_dir* dir = search_path_head(reader, name, angle, 0);
  if (!dir) return -1;
  prepx_file* file = prepx::find_file(reader, name, dir, false, angle, false, 0);
  if (!file || file->err_no) return -1;
  // The date is already in st. read_file opens the file again if it is stacked later, because fd
  // is -1.
  if (file->fd != -1) {
    close(file->fd);
    file->fd = -1;
  }
  prepx_file* current = reader->buffer_top ? reader->buffer_top->file : nullptr;
  if (!current) return 0;
  return file->st.st_mtime > current->st.st_mtime ? 1 : 0;
}

// A file that exists but cannot be opened still counts as present. On success the descriptor stays
// open, ready for a later stack_file.
bool prepx::has_header(prepx_reader* reader, const char* name, bool angle, int kind) {
  prepx_include_dir* dir = search_path_head(reader, name, angle, kind);
  if (!dir) return false;
  prepx_file* file = prepx::find_file(reader, name, dir, false, angle, false, 0);
  return file && file->err_no != ENOENT;
}

bool prepx_is_included(prepx_reader* reader, const char* name) { return find_entry(reader, name, 0, false); }

bool prepx_included_before(prepx_reader* reader, const char* name, source_loc location) {
  // An ad-hoc location is an index into a side table and does not sort with ordinary ones, so it
  // is resolved before being compared.
  if (is_adhoc_location(location) && reader->line_maps) location = adhoc_location_locus(reader->line_maps, location);
  return find_entry(reader, name, location, true);
}

bool prepx_push_include(prepx_reader* reader, const char* name) {
  return prepx::stack_include(reader, name, false, 3, 0);
}

bool prepx_push_default_include(prepx_reader* reader, const char* name) {
  return prepx::stack_include(reader, name, true, 4, 0);
}

void prepx_set_include_chains(prepx_reader* reader, prepx_include_dir* quote, prepx_include_dir* bracket,
                              bool quote_ignores_source_dir) {
  reader->quote_chain = quote;
  // The bracket chain is a tail of the quote chain. If BRACKET is not on it, angle includes search
  // the whole quote chain.
  reader->bracket_chain = quote;
  reader->quote_ignores_source_dir = quote_ignores_source_dir;
  for (prepx_include_dir* d = quote; d; d = d->next) {
    if (d == bracket) reader->bracket_chain = d;
    d->name_map = nullptr;
    // The length is filled in here because join_path and remap_filename use it instead of
    // measuring the name each time.
    d->len = uint32_t(strlen(d->name));
  }
}

// ---- Start-up and clean-up ---------------------------------------------------

void prepx::init_files(prepx_reader* reader) {
  reader->file_table = new_table(entry_hash, entry_eq);
  reader->dir_table = new_table(entry_hash, entry_eq);
  reader->missing_files = new_table(probe_table_string_hash, missing_eq);
  reader->table_entry_blocks = xcalloc(1, sizeof(file_entry_block));
  _obstack_begin(&reader->missing_names, 0, 0, chunk_alloc, free);
  // Its zero length and empty name make join_path return the name unchanged, and its null next
  // ends the search after one try.
  reader->no_search_dir = static_cast<prepx_include_dir*>(xcalloc(1, dir_record_size));
  reader->no_search_dir->name = "";
}

// The order matters: the directory records are reached through table entries, so they go before
// the tables and the entry blocks. The files go late because directory records may use their
// dir_name strings.
void prepx::cleanup_files(prepx_reader* reader) {
  probe_table_traverse_noresize(reader->dir_table, free_dir_entries, nullptr);
  // The host's directories are its own; the name maps read for them are
  // ours.
  for (prepx_include_dir* d = reader->quote_chain; d; d = d->next)
    if (char** map = d->name_map) {
      for (char** p = map; *p; ++p) free(*p);
      free(map);
      d->name_map = nullptr;
    }
  probe_table_delete(reader->file_table);
  probe_table_delete(reader->dir_table);
  probe_table_delete(reader->missing_files);
  _obstack_free(&reader->missing_names, nullptr);
  for (auto* block = static_cast<file_entry_block*>(reader->table_entry_blocks); block;) {
    file_entry_block* prev = block->prev;
    free(block);
    block = prev;
  }
  for (prepx_file* f = reader->all_files; f;) {
    prepx_file* next = f->next_file;
    if (f->fd > 0) close(f->fd);
    free_file(f);
    f = next;
  }
  if (reader->no_search_dir) {
    if (char** map = reader->no_search_dir->name_map) {
      for (char** p = map; *p; ++p) free(*p);
      free(map);
    }
    free(reader->no_search_dir);
  }
  reader->file_table = reader->dir_table = reader->missing_files = nullptr;
  reader->table_entry_blocks = nullptr;
  reader->all_files = reader->main_file = nullptr;
  reader->no_search_dir = nullptr;
}

// Starts again with empty tables. File pointers obtained before are invalid afterwards and
// main_file is null, but the include chains remain set.
void prepx_clear_file_cache(prepx_reader* reader) {
  prepx::cleanup_files(reader);
  prepx::init_files(reader);
}

void prepx::report_missing_guards(prepx_reader* reader) {
  std::vector<const char*> paths;
  probe_table_traverse_noresize(reader->file_table, collect_missing_guard, &paths);
  if (paths.empty()) return;
  // The table yields paths in hash order; sorting makes the list the same from run to run.
  std::sort(paths.begin(), paths.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  fputs(dgettext("prepxlib", "Multiple include guards may be useful for:\n"), stderr);
  for (const char* p : paths) {
    fputs(p, stderr);
    putc('\n', stderr);
  }
}

// ---- Saved file entries --------------------------------------------------------

bool prepx::save_file_entries(prepx_reader* reader, FILE* stream) {
  std::vector<saved_entry> entries;
  bool have_once_only = false;
  for (prepx_file* f = reader->all_files; f; f = f->next_file) {
    if (f->dont_read || f->err_no || !f->stack_count) continue;
    saved_entry e{};
    put_le64(e.bytes, uint64_t(f->st.st_size));
    // Text still held in memory is hashed directly; otherwise the file is opened again and hashed
    // from disk.
    if (f->contents_valid) {
      md5_of_buffer(f->contents, size_t(f->st.st_size), e.bytes + 8);
    } else {
      int saved_fd = f->fd;
      struct stat saved_st = f->st;
      if (!open_file(f)) {
        report_open_failure(reader, f, false, 0);
        f->st = saved_st;
        return false;
      }
      FILE* in = fdopen_without_locking(f->fd, "rb");
      int failed = in ? md5_of_stream(in, e.bytes + 8) : 1;
      // fclose also closes the descriptor, so a separate close is needed only if no stream could
      // be made for it.
      if (in)
        fclose(in);
      else if (f->fd > 0)
        close(f->fd);
      f->fd = saved_fd;
      // The converted size stays the entry's size.
      f->st = saved_st;
      if (failed) return false;
    }
    e.bytes[24] = f->once_only;
    have_once_only |= f->once_only;
    entries.push_back(e);
  }
  // matches_saved_entry searches by binary search on the size bytes, which lead each entry, so
  // sorting whole entries puts them in the order it needs.
  std::sort(entries.begin(), entries.end(),
            [](const saved_entry& a, const saved_entry& b) { return memcmp(a.bytes, b.bytes, 32) < 0; });
  std::vector<unsigned char> out(16 + 32 * entries.size());
  put_le64(out.data(), entries.size());
  out[8] = have_once_only;
  if (!entries.empty()) memcpy(out.data() + 16, entries.data(), 32 * entries.size());
  return fwrite(out.data(), 1, out.size(), stream) == out.size();
}

bool prepx::read_file_entries(prepx_reader*, FILE* stream) {
  unsigned char header[16];
  if (fread(header, 1, 16, stream) != 16) return false;
  uint64_t count = get_le64(header);
  // The count comes from the file: it may not promise more entries than
  // the stream still holds, nor an allocation that wraps.
  struct stat st;
  long pos = ftell(stream);
  if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0) {
    uint64_t left = uint64_t(st.st_size) > uint64_t(pos) ? uint64_t(st.st_size) - uint64_t(pos) : 0;
    // With 100 bytes left, 100 / 32 allows at most 3 entries, so a count of 4 is refused. Dividing
    // avoids the overflow that count * 32 could have.
    if (count > left / 32) return false;
  }
  if (count > SIZE_MAX / 64) return false;
  std::vector<saved_entry> entries;
  // Read in pieces, so that a stream whose size is unknown cannot make
  // the allocation run ahead of the data.
  while (entries.size() < count) {
    // At most 4096 entries, or 131072 bytes, are added before the stream has to supply them.
    size_t piece = size_t(std::min<uint64_t>(count - entries.size(), 4096));
    size_t at = entries.size();
    entries.resize(at + piece);
    if (fread(entries.data() + at, 32, piece, stream) != piece) return false;
  }
  // The old table is dropped only now that the new one has been read in full, so a failed read
  // leaves it in place.
  prepx::forget_file_entries();
  saved_entries = static_cast<saved_table*>(xmalloc(sizeof(saved_table)));
  saved_entries->count = count;
  saved_entries->have_once_only = header[8] != 0;
  // At least one entry's room is requested, since malloc of zero bytes may return null.
  saved_entries->entries = static_cast<saved_entry*>(xmalloc(std::max<size_t>(1, entries.size()) * 32));
  if (!entries.empty()) memcpy(saved_entries->entries, entries.data(), entries.size() * 32);
  return true;
}

// Does nothing if no table is loaded, so it may be called at any time and more than once.
void prepx::forget_file_entries() {
  if (!saved_entries) return;
  free(saved_entries->entries);
  free(saved_entries);
  saved_entries = nullptr;
}

// ---- Accessors -------------------------------------------------------------------

prepx_buffer* prepx_top_buffer(prepx_reader* reader) { return reader->buffer_top; }
prepx_file* prepx_buffer_file(prepx_buffer* buffer) { return buffer->file; }
prepx_buffer* prepx_buffer_prev(prepx_buffer* buffer) { return buffer->prev; }
// Null for a name that only a line marker recorded; for a failed lookup it is the path or name
// that was tried.
const char* prepx_file_path(const prepx_file* file) { return file->path; }
prepx_include_dir* prepx_file_dir(const prepx_file* file) { return file->dir; }
const char* prepx::file_name(const prepx_file* file) { return file->name; }
const struct stat* prepx::file_stat(const prepx_file* file) { return &file->st; }
// Tells a cached failure from a file that can be used; find_file returns both as non-null
// pointers.
bool prepx::find_failed(const prepx_file* file) { return file->err_no != 0; }
