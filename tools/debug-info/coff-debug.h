// The COFF debugging reader: a COFF symbol table (storage classes, type
// words, auxiliary entries) and the functions' line-number lists into the
// debugging model.
#ifndef TOOLS_DEBUG_INFO_COFF_DEBUG_H
#define TOOLS_DEBUG_INFO_COFF_DEBUG_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/debug-info/debug-model.h"

namespace dumper {

enum : int {
  C_EFCN = 255,
  C_AUTO = 1,
  C_EXT = 2,
  C_STAT = 3,
  C_REG = 4,
  C_EXTDEF = 5,
  C_ULABEL = 7,
  C_MOS = 8,
  C_ARG = 9,
  C_STRTAG = 10,
  C_MOU = 11,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_USTATIC = 14,
  C_ENTAG = 15,
  C_MOE = 16,
  C_REGPARM = 17,
  C_FIELD = 18,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_LINE = 104,
  C_ALIAS = 105,
  C_HIDDEN = 106,
  C_WEAKEXT = 127,
};

// The derived-type codes of a type word's fields.
enum : unsigned { DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

struct coff_syment {
  int sclass = 0;
  unsigned type = 0;
  int numaux = 0;
};

struct coff_auxent {
  long tagndx = 0;    // the symbol index of a tag
  unsigned size = 0;  // of a struct, a field's bits, or a function's code
  unsigned lnno = 0;  // a .bf's first line
  unsigned short dimen[4] = {};
  long endndx = 0;  // the symbol index after a struct's members
};

struct coff_lineno {
  unsigned line;    // 0 ends the list
  uint64_t offset;  // from the section's address
};

// One symbol as the object-file library hands it out; the flags stand for
// the library failing to give the entries (with ERROR its message).
struct coff_symbol {
  const char* name = "";
  uint64_t address = 0;  // value plus its section's address
  uint64_t section_vma = 0;
  coff_syment ent;
  coff_auxent aux;
  std::vector<coff_lineno> lines;  // of a function symbol; first entry is the function
  bool syment_fails = false, auxent_fails = false;
  const char* error = "";
};

// The object's type-field layout.
struct coff_type_layout {
  unsigned base_mask = 0xf, derived_mask = 0x30, derived_shift = 2, base_shift = 4;
};

inline constexpr unsigned long coff_max_slot_blocks = 1000;

bool coff_read_debug_info(const coff_symbol* symbols, size_t count, const coff_type_layout& layout,
                          debug_info_model* model);

}  // namespace dumper

#endif
