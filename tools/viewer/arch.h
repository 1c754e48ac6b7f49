// The machine-specific displays of hexlens: the build-attribute sections
// with each machine's tag printer (-A), the MIPS displays (-A) and the
// unwind tables of ARM, TI C6000, IA-64 and PA-RISC (-u). process_object
// reaches them through display_arch_specific and display_unwind_tables.
#ifndef TOOLS_VIEWER_ARCH_H
#define TOOLS_VIEWER_ARCH_H

#include <cstdint>
#include <cstdio>

#include "tools/viewer/viewer.h"

namespace hexlens {

// A printer of the public vendor's subsection: one attribute from P, never
// reading at or past END; returns the position after it.
using public_attribute_printer = const unsigned char* (*)(const unsigned char* p, const unsigned char* end);
// A printer of one attribute whose TAG has already been read.
using fallback_attribute_printer = const unsigned char* (*)(const unsigned char* p, int tag, const unsigned char* end);

// Shows every section of type SHT_GNU_ATTRIBUTES or SECTION_TYPE. False when
// any of them was malformed.
bool process_attributes(FILE* file, const char* public_name, uint32_t section_type,
                        public_attribute_printer public_printer, fallback_attribute_printer fallback);

const unsigned char* display_tag_value(int tag, const unsigned char* p, const unsigned char* end);
void display_raw_attribute(const unsigned char* start, const unsigned char* end);
const unsigned char* display_generic_tag(const unsigned char* p, int tag, const unsigned char* end);
const unsigned char* display_fallback_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_arm_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_arc_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_msp430x_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_tic6x_attribute(const unsigned char* p, const unsigned char* end);
const unsigned char* display_power_attribute(const unsigned char* p, int tag, const unsigned char* end);
const unsigned char* sparc_attribute_printer(const unsigned char* p, int tag, const unsigned char* end);
const unsigned char* s390_attribute_printer(const unsigned char* p, int tag, const unsigned char* end);
const unsigned char* mips_attribute_printer(const unsigned char* p, int tag, const unsigned char* end);
void print_mips_fpe_exception_mask(unsigned mask);

// The architecture-specific part of -A, chosen by e_machine (NDS32 excepted,
// which has a display of its own).
bool display_arch_specific(FILE* file);
bool display_mips_specific(FILE* file);

// -u, chosen by e_machine.
bool display_unwind_tables(FILE* file);
bool arm_unwind_display(FILE* file);
bool ia64_process_unwind(FILE* file);
bool hppa_unwind_display(FILE* file);
// Prints the IA-64 unwind descriptor record at P, never reading at or past
// END, and returns the position of the next one. REGION (prologue 0, body 1)
// and RLEN are the state of the last region header; the record's own effect
// on the region goes to *REGION_OUT and *RLEN.
const unsigned char* decode_ia64_unwind_record(const unsigned char* p, int region, int* region_out, uint64_t* rlen,
                                               const unsigned char* end);

// The symbols of the object's SHT_SYMTAB and its string table, which the
// unwind displays name functions from; FUNCS are the function symbols with
// a value, sorted by value.
struct unwind_symbols {
  symbol_record* symbols = nullptr;
  uint64_t count = 0;
  char* strings = nullptr;
  uint64_t strings_size = 0;
  symbol_record* funcs = nullptr;
  uint64_t func_count = 0;
};
// Loads the symbols; a second symbol table reports MULTIPLE_MESSAGE, replaces
// the first and makes the result false.
bool load_unwind_symbols(FILE* file, unwind_symbols* aux, const char* multiple_message);
void sort_unwind_functions(unwind_symbols* aux);
void release_unwind_symbols(unwind_symbols* aux);
// The p_vaddr of the first PT_LOAD segment that holds the whole range
// [ADDRESS, ADDRESS + SIZE], or 0.
uint64_t unwind_segment_base(uint64_t address, uint64_t size);
// Relocation names the unwind displays test, including those of processors
// whose full tables hexlens does not carry.
const char* unwind_reloc_name(unsigned machine, uint64_t type);

}  // namespace hexlens

#endif
