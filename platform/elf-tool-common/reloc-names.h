// Relocation type names of the processors whose relocations the ELF tools name:
// one table per processor ABI, indexed by the type number of r_info, and one
// per machine of the COFF objects that dissect reads.
#ifndef PLATFORM_ELF_TOOL_COMMON_RELOC_NAMES_H
#define PLATFORM_ELF_TOOL_COMMON_RELOC_NAMES_H

#include <cstddef>
#include <cstdint>

// The relocation types a display applies itself; the names of every type
// are the tables below.

// RISC-V's paired additions and subtractions that DWARF sections of
// relaxed objects carry.
enum : unsigned {
  R_RISCV_ADD8 = 33,
  R_RISCV_ADD16 = 34,
  R_RISCV_ADD32 = 35,
  R_RISCV_ADD64 = 36,
  R_RISCV_SUB8 = 37,
  R_RISCV_SUB16 = 38,
  R_RISCV_SUB32 = 39,
  R_RISCV_SUB64 = 40,
  R_RISCV_SUB6 = 52,
  R_RISCV_SET6 = 53,
  R_RISCV_SET8 = 54,
  R_RISCV_SET16 = 55,
  R_RISCV_SET32 = 56,
  R_RISCV_SET_ULEB128 = 60,
  R_RISCV_SUB_ULEB128 = 61,
};

namespace elf_names {

// One named relocation type.
struct Reloc_type_name {
  uint32_t type;
  const char* name;
};

// The relocation names of one processor, shared by every e_machine number
// that uses that processor's ABI. Rows are sorted by type and unique; a type
// above HIGHEST, or one without a row, has no name.
struct Reloc_name_table {
  const char* processor;
  const uint16_t* machines;  // zero-terminated list of e_machine values (empty: chosen by object)
  const Reloc_type_name* rows;
  size_t row_count;
  uint32_t highest;
};

// Every table, for lookups and for the tests that check the tables' shape.
const Reloc_name_table* reloc_name_tables(size_t* count);

// The table that serves MACHINE, or null when hexlens names none of its
// relocation types.
const Reloc_name_table* reloc_name_table_for(unsigned machine);

// The ABI name of relocation TYPE on MACHINE, or null when it has none.
const char* reloc_type_name(unsigned machine, uint64_t type);

// The table that serves an object of MACHINE with header FLAGS and OS/ABI
// byte OSABI: MSP430 objects of the extended ABI number their relocations
// differently from the others of machine 105.
const Reloc_name_table* reloc_name_table_for_object(unsigned machine, uint32_t flags, unsigned char osabi);

// The ABI name of relocation TYPE in such an object, or null when it has none.
const char* reloc_type_name_for_object(unsigned machine, uint32_t flags, unsigned char osabi, uint64_t type);

// The relocation names of COFF objects, one table per machine of the COFF
// file header (its machines list holds those numbers).
const Reloc_name_table* coff_reloc_name_tables(size_t* count);

// The PE/COFF name of relocation TYPE of a COFF object of MACHINE (the file
// header's machine field), or null when it has none.
const char* coff_reloc_type_name(unsigned machine, uint64_t type);

}  // namespace elf_names

#endif
