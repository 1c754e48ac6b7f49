// The fields of s390 relocations: how each type's value goes into the
// instruction or data bytes, with the range and alignment checks of the
// processor supplement. The writers work on the bytes alone, so that every
// field and check can be tried on a buffer.
#ifndef LINKER_TARGETS_S390_RELOC_VALUES_S390_H
#define LINKER_TARGETS_S390_RELOC_VALUES_S390_H

#include <cstdint>

namespace quarry::s390 {

enum class Field : uint8_t {
  none,
  byte8,    // R_390_8: either sign
  low12,    // the 12-bit displacement of a halfword, its top 4 bits kept; unsigned
  half16,   // a signed halfword
  disp20,   // the split 20-bit long displacement: DL in the low 12 bits of the
            // halfword at the place, DH in the byte at place + 2
  word32,   // a word, never checked (types whose value is an offset or a TLS value)
  data32,   // R_390_32: either sign
  dword64,  // a doubleword
  // The PC-relative forms: the field holds value - P.
  pc16,  // signed
  pc32,  // signed
  pc64,
  // The halfword-count forms: (value - P) / 2, which must be even.
  dbl12,
  dbl16,
  dbl24,  // three bytes
  dbl32,  // an odd distance only warns and writes the halved value
};

enum class Field_result {
  written,
  misaligned,  // written with the low bit dropped: "R_390_PC32DBL target misaligned"
  overflow,    // nothing written: "relocation overflow"
  bad_offset,  // the field does not lie within ROOM: nothing written
};

// Writes VALUE into FIELD at PLACE, of which ROOM bytes lie inside the
// section. P is the place's address; arithmetic is that of the ELF class
// (SIZE 32 or 64), and so are the checks.
template <int size>
Field_result write_field(Field field, unsigned char* place, uint64_t room, uint64_t value, uint64_t p);

// The bytes FIELD reads and writes from its place.
unsigned int field_bytes(Field field);

}  // namespace quarry::s390

#endif
