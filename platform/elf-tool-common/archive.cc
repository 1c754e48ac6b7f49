// Archive index, long names, member names and thin/nested archive members
// for the ELF tools. Every count and size read from the archive is checked
// against the archive's own size before anything is allocated for it.
#include "platform/elf-tool-common/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "utility/align.h"
#include "utility/xmalloc.h"

// The size that bounds every table read from the archive. A stream over
// memory (the object-file library reads mapped archives so) has no
// descriptor to ask; its end is found by seeking there and back. Without
// either, a header's size would be trusted and one 68-byte archive could ask
// for gigabytes.
static uint64_t stream_size(FILE* file) {
  // All ones stands for "size unknown": no file, a pipe or device, or a stream that cannot seek.
  // remaining_fits takes that value as no bound, so such input is limited by what the reads really
  // deliver.
  if (!file) return ~uint64_t(0);
  struct stat st;
  int fd = fileno(file);
  if (fd >= 0 && fstat(fd, &st) == 0) return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : ~uint64_t(0);
  // The position is saved and put back, because callers measure the stream in the middle of their
  // own reading. If it cannot be put back, the size is given up as unknown too.
  off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return ~uint64_t(0);
  off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0 || end < 0) return ~uint64_t(0);
  return static_cast<uint64_t>(end);
}

// Returns a stream the caller closes, or null with errno set. SIZE may be null and is written on
// success alone.
FILE* open_regular_file(const char* path, uint64_t* size, bool for_update) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer: the type can be tested only
  // after the open, and by then a blocking open would already hang. Testing the descriptor rather
  // than the path means the file tested is the file read.
  int fd = open(path, (for_update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return nullptr;
  }
  // Regular files never block; drop the flag so stdio sees a plain stream.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, for_update ? "r+b" : "rb");
  if (!file) {
    close(fd);
    return nullptr;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return file;
}

// Tells whether PATH stays below the directory it is joined to, by its text alone; symbolic links
// are not looked at. Whole components are compared, so "sub/../x.o" is refused while "..x/y.o"
// passes. An empty path passes as well.
bool is_contained_member_path(const char* path) {
  if (path[0] == '/') return false;
  for (const char* part = path;;) {
    const char* end = strchrnul(part, '/');
    // The length test comes first: it keeps a component such as "..x" from matching, and the two
    // characters are read only when they are known to be there.
    if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
    if (*end == 0) return true;
    part = end + 1;
  }
}

// strtol over TEXT[0..LEN): leading blanks, a sign, then digits; saturates
// instead of overflowing.
static int64_t parse_decimal(const char* text, size_t len, size_t* used = nullptr) {
  // The header fields are padded with blanks and have no terminating NUL, so each access is
  // bounded by LEN. A field without digits gives 0, and USED is then 0 too, which lets a caller
  // tell it from a written "0".
  size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t value = 0;
  size_t digits_start = i;
  // Once the value passes (INT64_MAX - 9) / 10 another digit might overflow, so it becomes
  // INT64_MAX. That is itself above the limit, so further digits leave it there, and its negation
  // still fits in int64_t.
  for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value > (uint64_t(INT64_MAX) - 9) / 10 ? uint64_t(INT64_MAX) : value * 10 + (text[i] - '0');
  if (used) *used = i == digits_start ? 0 : i;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// The result may be negative, since a sign is accepted; callers must test it before they convert
// it to an unsigned size.
int64_t archive_member_size(const archive_member_header& header) {
  return parse_decimal(header.size, sizeof header.size);
}

// The rest of the field must be blank, so "/" matches neither "//" nor "/15", which share its
// first character. NAME must not be longer than the field.
static bool name_is(const archive_member_header& header, const char* name) {
  size_t n = strlen(name);
  if (memcmp(header.name, name, n) != 0) return false;
  for (size_t i = n; i < sizeof header.name; ++i)
    if (header.name[i] != ' ') return false;
  return true;
}

// Tells whether SIZE more bytes lie between the stream's position and the end of the file. It is
// asked before each allocation whose size the archive dictates. Subtracting the position, rather
// than adding SIZE to it, keeps a huge SIZE from wrapping round.
static bool remaining_fits(const archive_reader_state* state, uint64_t size) {
  if (state->file_size == ~uint64_t(0)) return true;
  off_t here = ftello(state->file);
  return here >= 0 && static_cast<uint64_t>(here) <= state->file_size &&
         size <= state->file_size - static_cast<uint64_t>(here);
}

static bool read_exact(void* buffer, uint64_t size, FILE* file) { return fread(buffer, 1, size, file) == size; }

// On entry state->arhdr is the index's own header and the stream stands just after it. On success
// arhdr holds the header that follows the index, or zeros at the end of the archive. On failure
// the tables already allocated stay in the state, for release_archive_state to free.
static int read_archive_index(archive_reader_state* state, unsigned entry_size, bool want_index) {
  const char* name = state->file_name;
  int64_t signed_size = archive_member_size(state->arhdr);
  if (signed_size < 0) {
    error(_("%s: invalid archive header size: %ld\n"), name, static_cast<long>(signed_size));
    return 1;
  }
  // The index is padded to an even size like any member; the padding byte is
  // read as part of the symbol names, whose listing rounds up past it.
  uint64_t size = trove::align_to(static_cast<uint64_t>(signed_size), 2);
  state->next_arhdr_offset += archive_header_size + size;

  if (!want_index) {
    // A seek past the end succeeds on a file, so a cut index is caught here:
    // otherwise the walk found no member header and the archive passed as
    // empty.
    if (!remaining_fits(state, static_cast<uint64_t>(signed_size)) ||
        fseeko(state->file, static_cast<off_t>(size), SEEK_CUR) != 0) {
      error(_("%s: failed to skip archive symbol table\n"), name);
      return 1;
    }
  } else {
    if (size < entry_size) {
      error(_("%s: the archive index is empty\n"), name);
      return 1;
    }
    unsigned char count_field[8];
    if (!read_exact(count_field, entry_size, state->file)) {
      error(_("%s: failed to read archive index\n"), name);
      return 1;
    }
    uint64_t count = load_be_value(count_field, entry_size);
    uint64_t remaining = size - entry_size;
    // Dividing avoids the overflow that count * entry_size could have. With a size of 20 and
    // 4-byte entries, 16 bytes remain: a count of 5 is refused since 16 / 4 is 4, while a count of
    // 3 takes 12 bytes and leaves 4 for the names.
    if (remaining < count || remaining / entry_size < count) {
      error(_("%s: the archive index is supposed to have 0x%lx entries of %d bytes, but the size is "
              "only 0x%lx\n"),
            name, count, entry_size, remaining);
      return 1;
    }
    uint64_t bytes = count * entry_size;
    if (!remaining_fits(state, bytes)) {
      error(_("%s: failed to read archive index\n"), name);
      return 1;
    }
    // malloc(0) may return null, which would be reported as running out of memory; hence at least
    // one byte.
    unsigned char* raw = static_cast<unsigned char*>(malloc(bytes ? bytes : 1));
    if (!raw) {
      error(_("Out of memory whilst trying to read archive symbol index\n"));
      return 1;
    }
    if (!read_exact(raw, bytes, state->file)) {
      free(raw);
      error(_("%s: failed to read archive index\n"), name);
      return 1;
    }
    state->index_array = static_cast<uint64_t*>(malloc(count ? count * sizeof(uint64_t) : 1));
    if (!state->index_array) {
      free(raw);
      error(_("Out of memory whilst trying to convert the archive symbol index\n"));
      return 1;
    }
    // Entries of either width become 64-bit host integers here, so readers of index_array need not
    // know which kind of index the archive had.
    for (uint64_t i = 0; i < count; ++i) state->index_array[i] = load_be_value(raw + i * entry_size, entry_size);
    state->index_num = count;
    free(raw);
    remaining -= bytes;
    if (remaining == 0) {
      error(_("%s: the archive has an index but no symbols\n"), name);
      return 1;
    }
    if (!remaining_fits(state, remaining)) {
      error(_("%s: failed to read archive index symbol table\n"), name);
      return 1;
    }
    state->sym_table = static_cast<char*>(malloc(remaining));
    if (!state->sym_table) {
      error(_("Out of memory whilst trying to read archive index symbol table\n"));
      return 1;
    }
    state->sym_size = remaining;
    if (!read_exact(state->sym_table, remaining, state->file)) {
      error(_("%s: failed to read archive index symbol table\n"), name);
      return 1;
    }
  }
  // Reading nothing means that the index was the last member, which is allowed; a partial header
  // is an error. The zeroing keeps the index's own header from being taken for the next member's.
  size_t got = fread(&state->arhdr, 1, archive_header_size, state->file);
  if (got != archive_header_size && got != 0) {
    error(_("%s: failed to read archive header following archive index\n"), name);
    return 1;
  }
  if (got == 0) memset(&state->arhdr, 0, sizeof state->arhdr);
  return 0;
}

// Every field set here is overwritten without being freed, so a state in use must be released
// first. FILE stays the caller's to close, and after a failure the caller still has to call
// release_archive_state. The archive's magic is skipped, not compared; IS_THIN is the caller's
// word for which kind it is.
int open_archive_state(archive_reader_state* state, const char* file_name, FILE* file, bool is_thin, bool want_index) {
  state->file_name = xstrdup(file_name);
  state->file = file;
  state->index_num = 0;
  state->index_array = nullptr;
  state->sym_table = nullptr;
  state->sym_size = 0;
  state->longnames = nullptr;
  state->longnames_size = 0;
  state->nested_member_origin = 0;
  state->next_arhdr_offset = archive_magic_size;
  state->is_thin_archive = is_thin;
  state->uses_64bit_indices = 0;
  state->file_size = stream_size(file);

  if (fseeko(file, archive_magic_size, SEEK_SET) != 0) {
    error(_("%s: failed to seek to first archive header\n"), file_name);
    return 1;
  }
  size_t got = fread(&state->arhdr, 1, archive_header_size, file);
  if (got == 0) {
    memset(&state->arhdr, 0, sizeof state->arhdr);
    return 0;
  }
  if (got != archive_header_size) {
    error(_("%s: failed to read archive header\n"), file_name);
    return 1;
  }

  // The index, if there is one, comes before the long names. read_archive_index loads the
  // following header into arhdr, so the "//" test below works the same with and without an index.
  if (name_is(state->arhdr, "/")) {
    if (read_archive_index(state, 4, want_index) != 0) return 1;
  } else if (name_is(state->arhdr, "/SYM64/")) {
    state->uses_64bit_indices = 1;
    if (read_archive_index(state, 8, want_index) != 0) return 1;
  } else if (want_index) {
    printf(_("%s has no archive index\n"), file_name);
  }

  if (name_is(state->arhdr, "//")) {
    int64_t signed_size = archive_member_size(state->arhdr);
    if (signed_size < 8) {
      error(_("%s: long name table is too small, (size = %ld)\n"), file_name, static_cast<long>(signed_size));
      return 1;
    }
    uint64_t size = static_cast<uint64_t>(signed_size);
    if (size >> 63) {
      error(_("%s: long name table is too big, (size = 0x%lx)\n"), file_name, size);
      return 1;
    }
    // Member data is padded to an even offset, the long-name table included:
    // without the rounding an odd-sized table puts every later member one
    // byte off.
    state->next_arhdr_offset += archive_header_size + trove::align_to(size, 2);
    if (!remaining_fits(state, size)) {
      error(_("%s: failed to read long symbol name string table\n"), file_name);
      return 1;
    }
    // The extra byte takes a final NUL. read_member_name also writes its terminator there when the
    // last name runs up to the end of the table.
    state->longnames = static_cast<char*>(malloc(size + 1));
    if (!state->longnames) {
      error(_("Out of memory reading long symbol names in archive\n"));
      return 1;
    }
    state->longnames_size = size;
    if (!read_exact(state->longnames, size, file)) {
      free(state->longnames);
      state->longnames = nullptr;
      state->longnames_size = 0;
      error(_("%s: failed to read long symbol name string table\n"), file_name);
      return 1;
    }
    // Steps over the padding byte, so that the stream agrees with next_arhdr_offset: a table of 21
    // bytes moves both by 22.
    if (size & 1) getc(file);
    state->longnames[size] = 0;
  }
  return 0;
}

// Does not close state->file. The pointers are cleared as they are freed, so a second call does
// nothing more.
void release_archive_state(archive_reader_state* state) {
  free(state->file_name);
  state->file_name = nullptr;
  free(state->index_array);
  state->index_array = nullptr;
  state->index_num = 0;
  free(state->sym_table);
  state->sym_table = nullptr;
  state->sym_size = 0;
  free(state->longnames);
  state->longnames = nullptr;
  state->longnames_size = 0;
}

int open_nested_archive(archive_reader_state* nested, const char* path) {
  // Successive thin members often lie in the same nested archive, so one that is already open is
  // kept. Its stream may stand anywhere, since read_member_name_at seeks before it reads.
  if (nested->file_name && strcmp(nested->file_name, path) == 0 && nested->file) return 0;
  if (nested->file) {
    fclose(nested->file);
    nested->file = nullptr;
  }
  release_archive_state(nested);
  FILE* file = open_regular_file(path, nullptr);
  if (!file) return 1;
  // Opened as an ordinary archive, without its index. As the nested state is not marked thin,
  // read_member_name follows no further origin in it, and nesting ends at one level.
  if (open_archive_state(nested, path, file, false, false) != 0) {
    // Leave the state empty so the next thin member retries and the final
    // release frees nothing twice.
    fclose(file);
    nested->file = nullptr;
    release_archive_state(nested);
    return 1;
  }
  return 0;
}

// Thin member names are relative to the archive's directory: "lib/a.a" and "x/b.o" give
// "lib/x/b.o", with dir_length 4 to take in the slash. An absolute name, or an archive named
// without a directory, leaves the name as it is. The caller frees the result; null means that an
// error was reported.
char* resolve_thin_member_path(const char* archive_name, const char* member_name, uint64_t length) {
  const char* slash = strrchr(archive_name, '/');
  if (member_name[0] == '/' || !slash) {
    if (length >= (uint64_t(1) << 31)) {
      error(_("Abnormal length of thin archive member name: %lx\n"), length);
      return nullptr;
    }
    char* path = static_cast<char*>(malloc(length + 1));
    if (!path) {
      error(_("Out of memory\n"));
      return nullptr;
    }
    memcpy(path, member_name, length);
    path[length] = 0;
    return path;
  }
  uint64_t dir_length = static_cast<uint64_t>(slash - archive_name) + 1;
  if (length >= (uint64_t(1) << 31) || dir_length + length < length) {
    error(_("Abnormal length of thin archive member name: %lx\n"), length);
    return nullptr;
  }
  char* path = static_cast<char*>(malloc(dir_length + length + 1));
  if (!path) {
    error(_("Out of memory\n"));
    return nullptr;
  }
  memcpy(path, archive_name, dir_length);
  memcpy(path + dir_length, member_name, length);
  path[dir_length + length] = 0;
  return path;
}

// Expects a member header in state->arhdr. The name returned belongs to STATE or, for a nested
// member, to NESTED; the caller must not free it, and the next header read may overwrite it. Null
// means that an error was reported.
const char* read_member_name(archive_reader_state* state, archive_reader_state* nested) {
  archive_member_header& h = state->arhdr;
  state->thin_member_path = nullptr;
  if (h.name[0] != '/') {
    // A short name never points into a nested archive: an origin left from
    // the member before would send the caller to the wrong member.
    state->nested_member_origin = 0;
    const char* name = state->full_short_name;
    bool found = false;
    // A short name ends at its first slash, which is replaced in the header itself: "foo.o/"
    // becomes "foo.o". A name without one may fill all 16 bytes and leave no room for a NUL, so it
    // is copied to the longer buffer, padding included.
    for (unsigned i = 1; i < sizeof h.name && !found; ++i) {
      if (h.name[i] == '/') {
        h.name[i] = 0;
        name = h.name;
        found = true;
      }
    }
    if (!found) {
      memcpy(state->full_short_name, h.name, sizeof h.name);
      state->full_short_name[16] = 0;
    }
    if (state->is_thin_archive) state->thin_member_path = name;
    return name;
  }
  if (!state->longnames || state->longnames_size == 0) {
    error(_("Archive member uses long names, but no longname table found\n"));
    return nullptr;
  }
  state->nested_member_origin = 0;
  // The number may run on past the name field, up to the magic.
  const char* text = h.name + 1;
  size_t span = archive_header_size - 2 - 1;
  size_t used = 0;
  int64_t k = parse_decimal(text, span, &used);
  // In a thin archive "/15:120" means the name at offset 15 of the long-name table, and the member
  // whose header is at offset 120 of the archive so named. An origin of zero or less counts as no
  // nesting.
  if (state->is_thin_archive && used > 0 && used < span && text[used] == ':') {
    int64_t origin = parse_decimal(text + used + 1, span - used - 1);
    state->nested_member_origin = origin > 0 ? static_cast<uint64_t>(origin) : 0;
  }
  // An offset equal to the table's size is let through: it points at the NUL after the table and
  // gives an empty name.
  if (k < 0 || static_cast<uint64_t>(k) > state->longnames_size) {
    error(_("Found long name index (%ld) beyond end of long name table\n"), static_cast<long>(k));
    return nullptr;
  }
  char* begin = state->longnames + k;
  char* end = begin;
  char* table_end = state->longnames + state->longnames_size;
  while (end < table_end && *end != '\n' && *end != 0) ++end;
  // In the table "alpha.o/\nbeta.o/\n" offset 9 starts "beta.o/"; the scan stops at the newline
  // and this steps back over the slash. The NUL is then written into the table itself, so reading
  // the same offset again stops there and gives the same name.
  if (end > begin && end[-1] == '/') --end;
  *end = 0;
  if (state->is_thin_archive) state->thin_member_path = begin;

  if (!state->is_thin_archive || state->nested_member_origin == 0) return begin;
  if (end == begin) {
    error(_("Invalid Thin archive member name\n"));
    return nullptr;
  }
  // For a nested member the long name is the path of the inner archive, and the member's own name
  // must be read from that archive's header. If that fails, the inner archive's path is returned
  // instead.
  char* path = resolve_thin_member_path(state->file_name, begin, static_cast<uint64_t>(end - begin));
  if (path && nested && open_nested_archive(nested, path) == 0) {
    free(path);
    const char* name = read_member_name_at(nested, state->nested_member_origin, nullptr);
    if (name) return name;
  } else {
    free(path);
  }
  return begin;
}

// Moves the stream to just after the header at OFFSET and replaces state->arhdr, but leaves
// next_arhdr_offset alone. An offset above INT64_MAX would turn negative as an off_t, so it is
// refused before the seek.
const char* read_member_name_at(archive_reader_state* state, uint64_t offset, archive_reader_state* nested) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(state->file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    error(_("%s: failed to seek to next file name\n"), state->file_name);
    return nullptr;
  }
  // Seeking past the end succeeds, so an offset beyond the file shows up here as a short read. The
  // magic test after it catches an offset that lands inside the file but not on a header.
  if (fread(&state->arhdr, 1, archive_header_size, state->file) != archive_header_size) {
    error(_("%s: failed to read archive header\n"), state->file_name);
    return nullptr;
  }
  if (memcmp(state->arhdr.magic, "`\n", 2) != 0) {
    error(_("%s: did not find a valid archive header\n"), state->file_name);
    return nullptr;
  }
  return read_member_name(state, nested);
}

// Gives "a.a(m.o)" for an ordinary archive, "t.a[m.o]" for a thin one and "t.a[in.a(m.o)]" for a
// nested member. The choice rests on nested_member_origin, so call it after read_member_name for
// this member and before the next one. The caller frees the result.
char* format_member_display_name(const archive_reader_state* state, const archive_reader_state* nested,
                                 const char* member_name) {
  const char* archive = state->file_name ? state->file_name : "";
  char* text = nullptr;
  int length;
  if (!state->is_thin_archive) {
    length = asprintf(&text, "%s(%s)", archive, member_name);
  } else if (state->nested_member_origin != 0) {
    // The inner name is missing when the nested archive could not be opened, because
    // open_nested_archive then leaves its state empty.
    const char* inner = nested && nested->file_name ? nested->file_name : _("<corrupt>");
    length = asprintf(&text, "%s[%s(%s)]", archive, inner, member_name);
  } else {
    length = asprintf(&text, "%s[%s]", archive, member_name);
  }
  // After a failed asprintf the contents of text are undefined, so it is neither returned nor
  // freed.
  if (length < 0) {
    error(_("Out of memory\n"));
    return nullptr;
  }
  return text;
}
