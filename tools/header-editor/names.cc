// The names hdrtweak accepts for machines, file types and OS/ABI values.
// Names are matched without regard to case, as users type them.
#include <strings.h>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/header-editor/header-editor.h"

namespace hdrtweak {

namespace {

struct machine_name {
  const char* name;
  int machine;
  // The ELF class the machine's ABI allows: the 32-bit x86 ABIs only exist
  // in class 1 and the Xeon Phi ones only in class 2; x86-64 files come in
  // both (x32 is class 1).
  int implied_class;
};

constexpr machine_name machine_names[] = {
    {"i386", 3, 1},    {"iamcu", 6, 1},   {"l1om", 180, 2}, {"k1om", 181, 2},
    {"x86_64", 62, 3}, {"x86-64", 62, 3}, {"none", 0, 3},
};

struct value_name {
  const char* name;
  int value;
};

constexpr value_name type_names[] = {{"rel", 1}, {"exec", 2}, {"dyn", 3}, {"none", 0}};

// Searched in this order; "GNU" and "Linux" both name 3.
constexpr value_name osabi_names[] = {
    {"none", 0},     {"HPUX", 1}, {"NetBSD", 2},  {"GNU", 3},      {"Linux", 3},    {"Solaris", 6},
    {"AIX", 7},      {"Irix", 8}, {"FreeBSD", 9}, {"TRU64", 10},   {"Modesto", 11}, {"OpenBSD", 12},
    {"OpenVMS", 13}, {"NSK", 14}, {"AROS", 15},   {"FenixOS", 16},
};
static_assert(sizeof osabi_names / sizeof osabi_names[0] == 16);

template <typename Row, size_t N>
const Row* find_name(const Row (&table)[N], const char* name) {
  for (const Row& row : table)
    if (strcasecmp(row.name, name) == 0) return &row;
  return nullptr;
}

}  // namespace

int parse_machine_name(const char* name, int* implied_class) {
  if (const machine_name* row = find_name(machine_names, name)) {
    *implied_class = row->implied_class;
    return row->machine;
  }
  error(_("Unknown machine type: %s\n"), name);
  return -1;
}

int parse_type_name(const char* name) {
  if (const value_name* row = find_name(type_names, name)) return row->value;
  error(_("Unknown type: %s\n"), name);
  return -1;
}

int parse_osabi_name(const char* name) {
  if (const value_name* row = find_name(osabi_names, name)) return row->value;
  error(_("Unknown OSABI: %s\n"), name);
  return -1;
}

}  // namespace hdrtweak
