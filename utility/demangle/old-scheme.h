// Work state of the old-scheme C++ demangler: one per cplus_demangle call,
// copied whole when the demangler tries another split of a name.
#ifndef UTILITY_DEMANGLE_OLD_SCHEME_H
#define UTILITY_DEMANGLE_OLD_SCHEME_H

#include <vector>

#include "utility/demangle/demangle-string.h"
#include "utility/demangle/demangle.h"

// A slot of the class-name table, reserved before its name is known.
struct demangle_old_slot {
  demangle_string text;
  bool known = false;
};

struct demangle_old_work {
  int options = 0;
  std::vector<demangle_string> remembered_types;  // mangled text, for 'T' and 'N'
  std::vector<demangle_string> k_table;           // qualified-name prefixes, for 'K'
  std::vector<demangle_old_slot> b_table;         // class and template names, for 'B'
  int constructor = 0;                            // 2: a global constructor
  int destructor = 0;                             // 2: a global destructor
  int static_member = 0;
  int template_start = -1;
  int type_qualifiers = 0;  // 1 const, 2 volatile, 4 restrict
  int import_stub = 0;
  std::vector<demangle_string> template_args;
  bool have_template_args = false;
  int forgetting_types = 0;
  demangle_string previous_argument;
  bool have_previous_argument = false;
  int repeats = 0;
  std::vector<int> processed_types;
  int depth = 0;  // open productions, bounded against hostile nesting
};

#endif
