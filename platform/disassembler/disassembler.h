// The disassembler library of dissect: a record that carries the bytes to
// decode, the printing hooks and the symbol callbacks of the caller, and the
// decoding function chosen per architecture. Only AArch64 has a decoder;
// every other architecture gets none, so its caller can say so.
#ifndef PLATFORM_DISASSEMBLER_DISASSEMBLER_H
#define PLATFORM_DISASSEMBLER_DISASSEMBLER_H

#include <cstdint>
#include <cstdio>

#include "platform/object-files/object-files.h"

struct disassemble_info;

using mnemo_fprintf_ftype = int (*)(void* stream, const char* format, ...);

// Flags of disassemble_info::flags.
enum : unsigned {
  MNEMO_INSN_HAS_RELOC = 1u << 0,
  MNEMO_DISASSEMBLE_DATA = 1u << 1,
  MNEMO_USER_SPECIFIED_MACHINE = 1u << 2,
};

struct disassemble_info {
  mnemo_fprintf_ftype fprintf_func;
  void* stream;
  void* application_data;

  zuk_family flavour;
  zuk_architecture arch;
  unsigned long mach;
  int endian;          // 0 big, 1 little, 2 unknown
  int display_endian;  // byte order the caller shows raw bytes in
  unsigned octets_per_byte;
  unsigned skip_zeroes;         // a zero run at least this long is elided
  unsigned skip_zeroes_at_end;  // ... and one shorter than this at a chunk end
  bool disassembler_needs_relocs;

  // The caller's sorted symbols, and the run of them at the current address.
  Zuk_symbol** symtab;
  int symtab_size;
  Zuk_symbol** symbols;
  int num_symbols;
  int symtab_pos;

  // The bytes being decoded: BUFFER_LENGTH octets that sit at BUFFER_VMA.
  const unsigned char* buffer;
  uint64_t buffer_vma;
  uint64_t buffer_length;
  Zuk_section* section;

  unsigned flags;
  int bytes_per_line;   // 0: the caller's choice
  int bytes_per_chunk;  // raw bytes are grouped in chunks of this many
  uint64_t stop_vma;    // 0: none

  void (*print_address_func)(uint64_t address, disassemble_info* info);
  bool (*symbol_at_address_func)(uint64_t address, disassemble_info* info);
  bool (*symbol_is_valid)(Zuk_symbol* symbol, disassemble_info* info);

  bool insn_info_valid;
  int branch_delay_insns;

  const char* disassembler_options;
};

// Decodes one instruction at ADDRESS; the octets consumed, negative on error.
using disassembler_ftype = int (*)(uint64_t address, disassemble_info* info);

void init_disassemble_info(disassemble_info* info, void* stream, mnemo_fprintf_ftype fprintf_func);
// The decoder for ARCH in the given byte order, or null when there is none.
disassembler_ftype disassembler(zuk_architecture arch, bool big_endian, unsigned long mach, Zuk_file* file);
void disassemble_init_for_target(disassemble_info* info);
void disassembler_usage(FILE* stream);
// Drops blanks and empty items from a comma-separated option text, in place.
char* remove_whitespace_and_extra_commas(char* text);

// The A64 decoder behind disassembler(): INSN's text in standard assembler
// syntax, with branch and literal targets printed through the record's
// print-address hook.
void print_aarch64_instruction(uint32_t insn, uint64_t address, disassemble_info* info);

#endif
