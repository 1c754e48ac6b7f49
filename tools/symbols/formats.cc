// The three output formats of symlist (bsd, sysv, posix), the printing of
// values and names, and the sort orders: by name in the locale's collation,
// by address, by size (with the sizes the size scan computes), each of them
// reversible.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/object-file-common/object-file-common.h"
#include "tools/symbols/symlist.h"
#include "utility/demangle/demangle.h"

namespace symlist {

// Orders symbols and prints them in one of three layouts. Unless sorting is off,
// list_object_symbols in main.cc first calls sort_symbols or size_sort_symbols; each symbol then
// goes through the format pointer, which select_output_format aims at a row of output_formats. The
// printers share value_width, which choose_value_width sets before a file or member is listed, and
// the writable format strings that select_radix edits while options are read. The switches in sw
// steer headings, columns and sort direction.
int value_width = 0;

namespace {

// The value formats that -t rewrites.
char value32_format[] = "%08lx";
char value64_format[] = "%016lx";
char stab_other_format[] = "%02x";
char stab_desc_format[] = "%04x";

void print_blank_value() { fputs(value_width == 64 ? "                " : "        ", stdout); }

bool undefined_class(char c) { return zuk_is_undefined_symclass(c); }

// One buffer per kind of type name, rebuilt at each use.
const char* formatted(char** buffer, const char* fmt, int a, int b) {
  free(*buffer);
  *buffer = nullptr;
  // Formats with a single %d are fine here, since printf ignores surplus arguments. The result
  // lasts until the next call with the same buffer.
  if (asprintf(buffer, fmt, a, b) < 0) exit_with_message("%s", strerror(errno));
  return *buffer;
}

// Expects the low four bits of the ELF info byte, as sysv_symbol_line passes them: 0x12 gives 2,
// hence FUNC. Types 7 to 9 have no name and fall through to the unknown text.
const char* elf_type_name(unsigned type) {
  static char* buffer = nullptr;
  static const char* const names[] = {"NOTYPE", "OBJECT", "FUNC", "SECTION", "FILE", "COMMON", "TLS"};
  if (type < 7) return names[type];
  if (type >= 13 && type <= 15) return formatted(&buffer, _("<processor specific>: %d"), int(type), 0);
  if (type >= 10 && type <= 12) return formatted(&buffer, _("<OS specific>: %d"), int(type), 0);
  return formatted(&buffer, _("<unknown>: %d"), int(type), 0);
}

// The storage class is tested first and overrides the type. After that, bits 4 and 5 decide: type
// 0x20 gives 2, "Function", while type 4 is not zero but has neither bit set, so it is shown as
// unknown.
const char* coff_type_name(int storage_class, unsigned type) {
  static char* buffer = nullptr;
  if (storage_class == 100) return "Block";
  if (storage_class == 103) return "File";
  if (storage_class == 104) return "Line";
  if (type == 0) return "None";
  switch ((type >> 4) & 3) {
    case 1:
      return "Pointer";
    case 2:
      return "Function";
    case 3:
      return "Array";
  }
  return formatted(&buffer, _("<unknown>: %d/%d"), storage_class, int(type));
}

void print_stab_fields(const Zuk_symbol_info& info) {
  // The casts through the narrow unsigned types stop sign extension: a negative field would
  // otherwise fill the whole width of an unsigned.
  printf(stab_other_format, static_cast<unsigned>(static_cast<unsigned char>(info.stab_other)));
  putchar(' ');
  printf(stab_desc_format, static_cast<unsigned>(static_cast<unsigned short>(info.stab_desc)));
}

void sysv_column_heading() {
  if (value_width == 32)
    printf(_("Name                  Value   Class        Type         Size     Line  Section\n\n"));
  else
    printf(_("Name                  Value           Class        Type         Size             Line  Section\n\n"));
}

// ---- bsd ----

void bsd_object_heading(const char* name) {
  if (sw.per_file_name && !sw.per_symbol_file_name) printf("\n%s:\n", name);
}
void bsd_archive_heading(const char* name) {
  if (sw.per_file_name) printf("\n%s:\n", name);
}
void bsd_member_heading(const char*, const char* member) {
  if (!sw.per_symbol_file_name) printf("\n%s:\n", member);
}
void bsd_symbol_prefix(Zuk_file* archive, Zuk_file* object) {
  if (!sw.per_symbol_file_name) return;
  if (archive) printf("%s:", zuk_get_filename(archive));
  printf("%s:", zuk_get_filename(object));
}

// For an ELF symbol its own size wins over the computed one. Listings not sorted by size pass 0 as
// the computed size, so other symbols then show none.
uint64_t shown_size(const Listed_symbol_info* s) { return s->elf ? s->elf->elf_size : s->size; }

void bsd_symbol_line(const Listed_symbol_info* s, Zuk_file* object) {
  const Zuk_symbol_info& info = s->info;
  if (undefined_class(info.class_letter)) {
    print_blank_value();
  } else {
    uint64_t size = shown_size(s);
    // Under --size-sort alone the size stands in the value's place. For value 0x1000 and size 0x20
    // at width 32 the line starts 00000020; with -S as well it starts 00001000 00000020.
    print_symbol_value(sw.size_sort && !sw.print_size ? size : info.value);
    if (sw.print_size && size != 0) {
      putchar(' ');
      print_symbol_value(size);
    }
  }
  printf(" %c", info.class_letter);
  if (info.class_letter == '-') {
    putchar(' ');
    print_stab_fields(info);
    printf(" %5s", info.stab_name ? info.stab_name : "");
  }
  print_listed_symbol_name(" %s", info.name, object);
}

// ---- sysv ----

void sysv_object_heading(const char* name) {
  printf(sw.undefined_only ? _("\n\nUndefined symbols from %s:\n\n") : _("\n\nSymbols from %s:\n\n"), name);
  sysv_column_heading();
}
void sysv_archive_heading(const char*) {}
void sysv_member_heading(const char* archive, const char* member) {
  printf(sw.undefined_only ? _("\n\nUndefined symbols from %s[%s]:\n\n") : _("\n\nSymbols from %s[%s]:\n\n"), archive,
         member);
  sysv_column_heading();
}

void sysv_symbol_line(const Listed_symbol_info* s, Zuk_file* object) {
  const Zuk_symbol_info& info = s->info;
  print_listed_symbol_name("%-20s|", info.name, object);
  if (undefined_class(info.class_letter))
    print_blank_value();
  else
    print_symbol_value(info.value);
  printf("|   %c  |", info.class_letter);
  // Stab lines end here: they carry the stab name and description instead of a type, and leave out
  // size and section.
  if (info.class_letter == '-') {
    printf("%18s|  ", info.stab_name ? info.stab_name : "");
    printf(stab_desc_format, static_cast<unsigned>(static_cast<unsigned short>(info.stab_desc)));
    printf("|     |");
    return;
  }
  // list_one_symbol sets at most one of elf and coff, and coff just when the symbol has COFF data,
  // so the inner pointer can be followed. Section and synthetic symbols have neither view and get
  // an empty type.
  if (s->elf)
    printf("%18s|", elf_type_name(s->elf->elf_info & 0xf));
  else if (s->coff)
    printf("%18s|", coff_type_name(s->coff->coff->storage_class, s->coff->coff->type));
  else
    printf("%18s|", "");
  uint64_t size = shown_size(s);
  if (size)
    print_symbol_value(size);
  else
    print_blank_value();
  const Zuk_symbol* view = s->elf ? s->elf : s->coff;
  if (view)
    printf("|     |%s", view->section ? view->section->name : "");
  else
    printf("|     |");
}

// ---- posix ----

void posix_object_heading(const char* name) {
  if (sw.per_file_name && !sw.per_symbol_file_name) printf("%s:\n", name);
}
void posix_archive_heading(const char*) {}
void posix_member_heading(const char* archive, const char* member) {
  if (!sw.per_symbol_file_name) printf("%s[%s]:\n", archive, member);
}
void posix_symbol_prefix(Zuk_file* archive, Zuk_file* object) {
  if (!sw.per_symbol_file_name) return;
  if (archive)
    printf("%s[%s]: ", zuk_get_filename(archive), zuk_get_filename(object));
  else
    printf("%s: ", zuk_get_filename(object));
}

void posix_symbol_line(const Listed_symbol_info* s, Zuk_file* object) {
  const Zuk_symbol_info& info = s->info;
  print_listed_symbol_name("%s ", info.name, object);
  printf("%c ", info.class_letter);
  if (undefined_class(info.class_letter)) {
    printf("        ");
    return;
  }
  print_symbol_value(info.value);
  putchar(' ');
  uint64_t size = shown_size(s);
  if (size) print_symbol_value(size);
}

// The row order is fixed by the indexes in select_output_format, and the column order by the
// members of Output_format. The sysv row borrows the bsd prefix.
const Output_format output_formats[] = {
    {bsd_object_heading, bsd_archive_heading, bsd_member_heading, bsd_symbol_prefix, bsd_symbol_line},
    {sysv_object_heading, sysv_archive_heading, sysv_member_heading, bsd_symbol_prefix, sysv_symbol_line},
    {posix_object_heading, posix_archive_heading, posix_member_heading, posix_symbol_prefix, posix_symbol_line},
};

}  // namespace

const Output_format* format = &output_formats[0];

// Just the first letter counts, in either case, so "bsd" and "B" choose the same row.
void select_output_format(const char* name) {
  switch (name[0]) {
    case 'b':
    case 'B':
      format = &output_formats[0];
      return;
    case 's':
    case 'S':
      format = &output_formats[1];
      return;
    case 'p':
    case 'P':
      format = &output_formats[2];
      return;
  }
  exit_with_message(_("%s: invalid output format"), name);
}

void select_radix(const char* text) {
  char letter = text[0];
  if (letter == 'x' && text[1] == 0) return;
  if ((letter != 'd' && letter != 'o') || text[1] != 0) exit_with_message(_("%s: invalid radix"), text);
  for (char* f : {value32_format, value64_format, stab_other_format, stab_desc_format}) *strchr(f, 'x') = letter;
}

void print_symbol_value(uint64_t value) {
  if (value_width == 32)
    printf(value32_format, static_cast<unsigned long>(value));
  else if (value_width == 64)
    printf(value64_format, static_cast<unsigned long>(value));
  else
    exit_with_message(_("Print width has not been initialized (%d)"), value_width);
}

// printf_format must hold exactly one string conversion. The name is passed as its argument, so a
// percent sign inside a name prints as it is. A name that does not demangle is printed raw.
void print_listed_symbol_name(const char* printf_format, const char* name, Zuk_file* object) {
  if (sw.demangle && name && *name) {
    if (char* demangled = zuk_demangle(object, name, ZUK_DEMANGLE_PARAMS | ZUK_DEMANGLE_QUALIFIERS)) {
      printf(printf_format, demangled);
      free(demangled);
      return;
    }
  }
  printf(printf_format, name ? name : "");
}

// ---- Sorting ----

int compare_by_name(const Zuk_symbol* x, const Zuk_symbol* y) {
  const char* xn = x->name;
  const char* yn = y->name;
  if (!yn) return xn ? 1 : 0;
  if (!xn) return -1;
  if (!*yn) return *xn ? 1 : 0;
  if (!*xn) return -1;
  return strcoll(xn, yn);
}

// Undefined symbols go ahead of all others and are ordered by name among themselves; equal
// addresses also fall back to the name.
int compare_by_address(const Zuk_symbol* x, const Zuk_symbol* y) {
  bool xu = zuk_is_und_section(x->section), yu = zuk_is_und_section(y->section);
  if (xu && !yu) return -1;
  if (!xu && yu) return 1;
  if (xu && yu) return compare_by_name(x, y);
  zuk_vma xa = zuk_symbol_address(x), ya = zuk_symbol_address(y);
  if (xa != ya) return xa < ya ? -1 : 1;
  return compare_by_name(x, y);
}

void sort_symbols(Zuk_file* object, Zuk_symbol** symbols, long count) {
  int (*compare)(const Zuk_symbol*, const Zuk_symbol*) = sw.sort_numeric ? compare_by_address : compare_by_name;
  bool reverse = sw.reverse;
  std::stable_sort(symbols, symbols + count, [&](const Zuk_symbol* a, const Zuk_symbol* b) {
    int c = compare(a, b);
    // Reversing tests c > 0 rather than negating c < 0: equal symbols must compare false both
    // ways, as std::stable_sort requires, and so keep their input order.
    return reverse ? c > 0 : c < 0;
  });
}

namespace {

bool is_compiled_marker(const char* name) {
  return name && (strstr(name, "gnu_compiled") || strstr(name, "gcc2_compiled"));
}

bool is_file_symbol(const Zuk_symbol* s) {
  if (s->flags & ZUK_SYM_FILE) return true;
  size_t n = s->name ? strlen(s->name) : 0;
  return n > 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

// Decides who gets the size when symbols share an address, since a size is the distance to the
// next symbol. With gcc2_compiled. and main at 0x400 and the next symbol at 0x440, the marker goes
// first and gets 0, leaving main the 0x40.
int compare_for_size_scan(const Zuk_symbol* x, const Zuk_symbol* y) {
  zuk_vma xa = zuk_symbol_address(x), ya = zuk_symbol_address(y);
  if (xa != ya) return xa < ya ? -1 : 1;
  zuk_vma xs = x->section ? x->section->vma : 0, ys = y->section ? y->section->vma : 0;
  if (xs != ys) return xs < ys ? -1 : 1;
  bool xm = is_compiled_marker(x->name), ym = is_compiled_marker(y->name);
  if (xm != ym) return xm ? -1 : 1;
  bool xf = is_file_symbol(x), yf = is_file_symbol(y);
  if (xf != yf) return xf ? -1 : 1;
  return compare_by_name(x, y);
}

bool has_elf_view(const Zuk_file* object, const Zuk_symbol* s) {
  return object->target && object->target->family == zuk_family_elf &&
         !(s->flags & (ZUK_SYM_SECTION | ZUK_SYM_SYNTHETIC));
}

}  // namespace

// Reorders symbols in place and hands back a malloc'd array that the caller frees; the return
// value is its length, which may be below count. Distances are measured between the symbols passed
// in, so earlier filtering affects them.
long size_sort_symbols(Zuk_file* object, Zuk_symbol** symbols, long count, Sized_symbol** result) {
  std::stable_sort(symbols, symbols + count,
                   [](const Zuk_symbol* a, const Zuk_symbol* b) { return compare_for_size_scan(a, b) < 0; });
  // Room for one element is requested even at count 0, so that a null result can only mean
  // failure.
  auto* out = static_cast<Sized_symbol*>(malloc(sizeof(Sized_symbol) * size_t(count ? count : 1)));
  if (!out) exit_with_message("%s", strerror(ENOMEM));
  long kept = 0;
  for (long i = 0; i < count; ++i) {
    Zuk_symbol* s = symbols[i];
    const Zuk_symbol* next = i + 1 < count ? symbols[i + 1] : nullptr;
    uint64_t size;
    // ELF symbols state their size, and common symbols hold it in their value. Otherwise it is the
    // gap to the next symbol of the section or to the section's end: in a section at 0x1000 of
    // size 0x100, symbols at 0x1000 and 0x1040 get 0x40 and 0xc0.
    if (has_elf_view(object, s))
      size = s->elf_size;
    else if (zuk_is_com_section(s->section))
      size = s->value;
    else if (next && next->section == s->section)
      size = zuk_symbol_address(next) - zuk_symbol_address(s);
    else
      size = (s->section ? s->section->vma + s->section->size : 0) - zuk_symbol_address(s);
    // Symbols of size zero are dropped, among them all but the last of several measured by
    // distance at one address in the same section.
    if (size != 0) out[kept++] = {s, size};
  }
  bool reverse = sw.reverse;
  std::stable_sort(out, out + kept, [&](const Sized_symbol& a, const Sized_symbol& b) {
    // Equal sizes fall back to the name, and reversal turns both keys round.
    if (a.size != b.size) return reverse ? a.size > b.size : a.size < b.size;
    int c = compare_by_name(a.symbol, b.symbol);
    return reverse ? c > 0 : c < 0;
  });
  *result = out;
  return kept;
}

}  // namespace symlist
