// Routines of the table displays that other displays call: the row printer
// of one relocation table, the version of a dynamic symbol, the texts of a
// symbol's st_other and section index, and the bucket-length histogram.
#ifndef TOOLS_VIEWER_TABLE_ROUTINES_H
#define TOOLS_VIEWER_TABLE_ROUTINES_H

#include <cstdint>
#include <cstdio>

#include "tools/viewer/viewer.h"

namespace hexlens {

// Whether names of symbols are shown demangled (-C, --demangle).
extern int do_demangle;

// Prints NAME in a column of WIDTH through print_symbol, demangled first when
// -C is on and the demangler knows the name. Returns the columns used.
int print_symbol_name(int width, const char* name);

// RELA state of a relocation table: entries carry addends, do not, or the
// machine decides.
enum rela_state { RELA_UNKNOWN = -1, RELA_NO = 0, RELA_YES = 1 };

// Prints the heading and rows of the relocation table of SIZE bytes at file
// offset OFFSET. SYMBOLS and STRTAB may be null. False when the table could
// not be read or a row was bad.
bool list_relocations(FILE* file, uint64_t offset, uint64_t size, const symbol_record* symbols, uint64_t symbol_count,
                      const char* strtab, uint64_t strtab_length, int rela, bool symbols_are_dynamic);

enum version_kind { VERSION_NEEDED = 0, VERSION_HIDDEN = 1, VERSION_PUBLIC = 2 };

// The version name of dynamic symbol INDEX from the version tables that the
// dynamic section names, or null. For a needed version *NEEDED_INDEX gets its
// index.
const char* symbol_version_suffix(FILE* file, bool symbols_are_dynamic, const char* strtab, uint64_t strtab_length,
                                  uint64_t index, const symbol_record* symbol, version_kind* kind,
                                  unsigned* needed_index);

// Text for the bits of st_other beyond the visibility ("" for 0).
const char* symbol_other_name(unsigned other);

// Text for a symbol's section index (reserved indices held widened).
const char* section_index_name(uint32_t index);

// Prints to OUT the rows of the bucket-length histogram of NBUCKETS buckets
// whose chain lengths are LENGTHS: buckets per length, their share, and the
// share of all symbols reached within that length. False after reporting
// COUNTS_OOM when the counters cannot be allocated.
bool print_length_histogram(FILE* out, const uint64_t* lengths, uint64_t nbuckets, const char* counts_oom);

}  // namespace hexlens

#endif
