// The object-file tool common of dissect and symlist (see the header).
#include "tools/object-file-common/object-file-common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/elf-tool-common/archive.h"
#include "platform/elf-tool-common/elf-tool-common.h"
#include "utility/temp-files.h"
#include "utility/xmalloc.h"

// Carries the error reports, lists, archive member lines, temporary names and file checks that the
// two tools share on top of the zuk library. The reporters print objfile_program_name first, so a
// program sets it before calling them; symlist's main does so ahead of set_default_zuk_target,
// which can itself exit with a message. The architecture table takes two passes: probe_target
// gathers one row per target through a temporary file, then print_target_arch_table lays the rows
// out in blocks that fit the terminal width.
const char* objfile_program_name = "";

void report_zuk_error(const char* text) {
  // The text is fetched before the flush and the prints, because stdio calls may overwrite errno.
  const char* message = zuk_errmsg(zuk_get_error());
  fflush(stdout);
  if (text)
    fprintf(stderr, "%s: %s: %s\n", objfile_program_name, text, message);
  else
    fprintf(stderr, "%s: %s\n", objfile_program_name, message);
}

void exit_on_zuk_error(const char* text) {
  report_zuk_error(text);
  xexit(1);
}

void report_message_v(const char* format, va_list args) {
  fflush(stdout);
  fprintf(stderr, "%s: ", objfile_program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
}

void report_nonfatal_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_message_v(format, args);
  va_end(args);
}

void exit_with_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_message_v(format, args);
  va_end(args);
  xexit(1);
}

// Builds one line piece by piece. With a null name, member foo.o of libx.a, section .text and the
// detail "bad", it reads prog:libx.a(foo.o)[.text]: bad: message. A section passed without a file
// is not shown.
void report_zuk_file_error(const char* name, Zuk_file* file, const Zuk_section* section, const char* format, ...) {
  const char* message = zuk_errmsg(zuk_get_error());
  fflush(stdout);
  fprintf(stderr, "%s", objfile_program_name);
  if (file) {
    const char* shown = name ? name : zuk_get_archive_filename(file);
    if (section)
      fprintf(stderr, ":%s[%s]", shown, section->name);
    else
      fprintf(stderr, ":%s", shown);
  } else {
    fprintf(stderr, ":%s", name ? name : "");
  }
  if (format) {
    va_list args;
    va_start(args, format);
    fputs(": ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
  }
  fprintf(stderr, ": %s\n", message);
}

void set_default_zuk_target() {
  if (!zuk_set_default_target(default_target_triple))
    exit_with_message(_("can't set ZUK default target to `%s': %s"), default_target_triple,
                      zuk_errmsg(zuk_get_error()));
}

void print_matching_formats(char** names) {
  fflush(stdout);
  fprintf(stderr, _("%s: Matching formats:"), objfile_program_name);
  for (char** p = names; p && *p; ++p) fprintf(stderr, " %s", *p);
  fputc('\n', stderr);
}

// Takes over list and frees the array, though not its strings, so the caller must not touch it
// afterwards. A null list prints the heading alone.
static void print_list(const char* name, FILE* stream, const char** list, const char* named, const char* unnamed) {
  if (name)
    fprintf(stream, named, name);
  else
    fputs(unnamed, stream);
  for (const char** p = list; p && *p; ++p) fprintf(stream, " %s", *p);
  fputc('\n', stream);
  free(list);
}

void print_supported_targets(const char* name, FILE* stream) {
  print_list(name, stream, zuk_target_list(), _("%s: supported targets:"), _("Supported targets:"));
}

void print_supported_architectures(const char* name, FILE* stream) {
  print_list(name, stream, zuk_arch_list(), _("%s: supported architectures:"), _("Supported architectures:"));
}

const char* endianness_name(int byte_order) {
  if (byte_order == zuk_endian_big) return _("big endian");
  if (byte_order == zuk_endian_little) return _("little endian");
  return _("endianness unknown");
}

namespace {

struct Arch_row {
  const char* name;
  bool marks[zuk_arch_last];
};

// Reaches probe_target as the iteration's data pointer. Rows from count up to capacity are kept
// zeroed, because the probe sets marks to true and never clears one.
struct Table_state {
  Arch_row* rows = nullptr;
  size_t count = 0, capacity = 0;
  const char* temp_name = nullptr;
  bool failed = false;
};

int probe_target(const Zuk_target* target, void* data) {
  auto* state = static_cast<Table_state*>(data);
  if (state->count == state->capacity) {
    size_t grown = state->capacity ? state->capacity * 2 : 128;
    state->rows = static_cast<Arch_row*>(xrealloc(state->rows, grown * sizeof(Arch_row)));
    // xrealloc leaves the added tail uninitialised, so just that part is cleared: rows 0 to 127
    // first, then 128 to 255.
    memset(state->rows + state->capacity, 0, (grown - state->capacity) * sizeof(Arch_row));
    state->capacity = grown;
  }
  Arch_row& row = state->rows[state->count++];
  row.name = target->name;
  printf("%s\n (header %s, data %s)\n", target->name, endianness_name(target->header_byte_order),
         endianness_name(target->data_byte_order));
  Zuk_file* file = zuk_openw(state->temp_name, target->name);
  if (!file) {
    report_zuk_error(state->temp_name);
    state->failed = true;
    return 1;
  }
  // A target that refuses the object format with zuk_error_invalid_operation merely keeps a row
  // without marks; a different error here fails the whole table.
  if (zuk_set_format(file, zuk_object)) {
    for (int arch = zuk_arch_unknown + 1; arch < zuk_arch_last; ++arch)
      if (zuk_set_arch_mach(file, zuk_architecture(arch), 0)) {
        printf("  %s\n", zuk_printable_arch_mach(zuk_architecture(arch), 0));
        row.marks[arch] = true;
      }
  } else if (zuk_get_error() != zuk_error_invalid_operation) {
    report_zuk_error(target->name);
    state->failed = true;
  }
  zuk_close_all_done(file);
  return state->failed ? 1 : 0;
}

}  // namespace

int print_target_arch_table() {
  printf(_("ZUK header file version %s\n"), objfile_package_version);
  Table_state state;
  char* temp = create_temp_file_with_suffix(nullptr);
  state.temp_name = temp;
  zuk_iterate_over_targets(probe_target, &state);
  unlink(temp);
  free(temp);
  if (state.failed) {
    free(state.rows);
    return 1;
  }
  int a = 0;
  for (int arch = zuk_arch_unknown + 1; arch < zuk_arch_last; ++arch)
    a = std::max(a, int(strlen(zuk_printable_arch_mach(zuk_architecture(arch), 0))));
  long width = 80;
  if (const char* columns = getenv("COLUMNS")) {
    long value = strtol(columns, nullptr, 10);
    // strtol yields 0 for text without a number, so such a COLUMNS leaves the width at 80.
    if (value != 0) width = value;
  }
  long space = width - a - 1;
  for (size_t start = 0; start < state.count;) {
    size_t end = start;
    long left = space;
    // Each name costs its length plus a blank. With a = 10 and width 80, space is 69, and a
    // 12-letter name leaves 56. The first target of a block is taken even when it is too long;
    // otherwise end would stay at start and the outer loop would not advance.
    while (end < state.count && (end == start || long(strlen(state.rows[end].name)) < left)) {
      left -= long(strlen(state.rows[end].name)) + 1;
      ++end;
    }
    printf("\n%*s", a + 1, "");
    for (size_t t = start; t < end; ++t) printf("%s ", state.rows[t].name);
    putchar('\n');
    for (int arch = zuk_arch_unknown + 1; arch < zuk_arch_last; ++arch) {
      const char* name = zuk_printable_arch_mach(zuk_architecture(arch), 0);
      if (strcmp(name, "UNKNOWN!") == 0) continue;
      printf("%*s ", a, name);
      for (size_t t = start; t < end; ++t) {
        // An unsupported pair prints as many dashes as the target name has letters, which keeps
        // the columns under their headings.
        if (state.rows[t].marks[arch])
          fputs(state.rows[t].name, stdout);
        else
          for (size_t k = strlen(state.rows[t].name); k > 0; --k) putchar('-');
        if (t + 1 != end) putchar(' ');
      }
      putchar('\n');
    }
    start = end;
  }
  free(state.rows);
  return 0;
}

void format_file_mode(unsigned long mode, char* buffer) {
  char type = '-';
  if (S_ISDIR(mode))
    type = 'd';
  else if (S_ISLNK(mode))
    type = 'l';
  else if (S_ISBLK(mode))
    type = 'b';
  else if (S_ISCHR(mode))
    type = 'c';
  else if (S_ISSOCK(mode))
    type = 's';
  else if (S_ISFIFO(mode))
    type = 'p';
  buffer[0] = type;
  static const unsigned long bits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                        S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  static const char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) buffer[1 + i] = (mode & bits[i]) ? letters[i] : '-';
  // The special bits share the execute slots, so they are applied after the loop: 04755 turns
  // rwxr-xr-x into rwsr-xr-x. A capital marks a missing execute bit, as in rwSr--r-- for 04644.
  if (mode & S_ISUID) buffer[3] = (mode & S_IXUSR) ? 's' : 'S';
  if (mode & S_ISGID) buffer[6] = (mode & S_IXGRP) ? 's' : 'S';
  if (mode & S_ISVTX) buffer[9] = (mode & S_IXOTH) ? 't' : 'T';
}

void print_archive_member_line(FILE* stream, Zuk_file* file, bool verbose) {
  struct stat st;
  if (verbose && zuk_stat_arch_elt(file, &st)) {
    // A date such as "Jun 30 21:49 1993" needs 18 bytes with its terminator, the untranslated
    // fallback exactly 20; snprintf cuts a longer translation.
    char time_text[20];
    time_t when = st.st_mtime;
    const char* ctext = nullptr;
    if (const struct tm* local = localtime(&when)) {
      char buffer[64];
      if (asctime_r(local, buffer))
        ctext = buffer, snprintf(time_text, sizeof time_text, "%.12s %.4s", ctext + 4, ctext + 20);
    }
    if (!ctext) snprintf(time_text, sizeof time_text, "%s", _("<time data corrupt>"));
    char mode[11];
    format_file_mode(st.st_mode, mode);
    mode[10] = 0;
    fprintf(stream, "%s %ld/%ld %6lu %s ", mode + 1, long(st.st_uid), long(st.st_gid),
            static_cast<unsigned long>(st.st_size), time_text);
  }
  fprintf(stream, "%s\n", zuk_get_filename(file));
}

// Keeps the directory part with its slash, so the new name lands beside path: a/b.o gives
// a/stXXXXXX, and b.o gives stXXXXXX. The caller frees the result.
char* temp_name_template(const char* path) {
  const char* slash = strrchr(path, '/');
  size_t dir = slash ? size_t(slash - path) + 1 : 0;
  char* text = static_cast<char*>(xmalloc(dir + 9));
  memcpy(text, path, dir);
  memcpy(text + dir, "stXXXXXX", 9);
  return text;
}

// mkstemp replaces the X's in place and creates the file. The descriptor is closed but the empty
// file stays, so the caller has both a name to free and a file to remove.
char* make_temp_file_near(const char* path) {
  char* name = temp_name_template(path);
  int fd = mkstemp(name);
  if (fd < 0) {
    free(name);
    return nullptr;
  }
  close(fd);
  return name;
}

char* make_temp_dir_near(const char* path) {
  char* name = temp_name_template(path);
  if (!mkdtemp(name)) {
    free(name);
    return nullptr;
  }
  return name;
}

// Characters left over where the scan stopped end the program, so a returned value comes from text
// without a trailing remainder whenever end was set.
zuk_vma parse_address_arg(const char* text, const char* option_name) {
  const char* end = nullptr;
  zuk_vma value = zuk_scan_vma(text, &end, 0);
  if (end && *end) exit_with_message(_("%s: bad number: %s"), option_name, text);
  return value;
}

// A null name gives -1 without a message. The directory test precedes the ordinary-file test,
// which would otherwise catch directories with its less exact message.
int64_t checked_file_size(const char* name) {
  if (!name) return -1;
  struct stat st;
  if (stat(name, &st) < 0) {
    if (errno == ENOENT)
      report_nonfatal_message(_("'%s': No such file"), name);
    else
      report_nonfatal_message(_("Warning: could not locate '%s'.  reason: %s"), name, strerror(errno));
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    report_nonfatal_message(_("Warning: '%s' is a directory"), name);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    report_nonfatal_message(_("Warning: '%s' is not an ordinary file"), name);
    return -1;
  }
  if (st.st_size < 0) {
    report_nonfatal_message(_("Warning: '%s' has negative size, probably it is too large"), name);
    return -1;
  }
  // Every caller refuses an empty file: it is named here, so that no run
  // fails without saying why.
  if (st.st_size == 0) report_nonfatal_message(_("'%s': file is empty"), name);
  return int64_t(st.st_size);
}

// A file outside an archive, or in a thin one, keeps its plain name. The outer(inner) form lives
// in a static buffer that the next such call rewrites, so callers must not free it or hold on to
// it.
const char* zuk_get_archive_filename(const Zuk_file* file) {
  static char* buffer = nullptr;
  static size_t capacity = 0;
  const Zuk_file* archive = file->parent_archive;
  if (!archive || zuk_archive_is_thin(archive)) return zuk_get_filename(file);
  const char* outer = zuk_get_filename(archive);
  const char* inner = zuk_get_filename(file);
  // The 3 covers two parentheses and the terminator: libx.a and foo.o need 6 + 5 + 3 = 14, and the
  // capacity becomes 21.
  size_t need = strlen(outer) + strlen(inner) + 3;
  if (need > capacity) {
    capacity = need + need / 2;
    buffer = static_cast<char*>(xrealloc(buffer, capacity));
  }
  snprintf(buffer, capacity, "%s(%s)", outer, inner);
  return buffer;
}

bool is_safe_archive_member_path(const char* path) { return is_contained_member_path(path); }
