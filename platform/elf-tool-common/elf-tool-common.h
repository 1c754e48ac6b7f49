// What every ELF tool shares: the two reporters, byte-order loaders and
// storers for file fields of 1 to 8 bytes, and the version banner. No field
// of an input file is ever read by a host-integer load: the file may have
// either byte order and the host may be either.
#ifndef PLATFORM_ELF_TOOL_COMMON_ELF_TOOL_COMMON_H
#define PLATFORM_ELF_TOOL_COMMON_ELF_TOOL_COMMON_H

#include <libintl.h>

#include <cstdint>

// Every message text goes through the catalogue. The C library's lookup
// takes a lock, reads the environment and searches the catalogue on each
// call, which a line-table dump makes millions of times; the tools settle
// their locale before they print anything and the texts given here all
// have static storage, so a text's translation is looked up once and kept
// by its address.
char* translated_text(const char* text) __attribute__((format_arg(1)));
#define _(String) translated_text(String)

// Message catalogue domain of the ELF tools.
inline constexpr const char* tool_text_domain = "Tessella";

// Fixed name that prefixes every message; each tool sets it at start-up.
extern const char* tool_program_name;

// Flush standard output, then print "<program>: Error: " (or "Warning: ") and
// the message. The format carries its own line end.
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A state the code believes impossible (a caller broke a rule it was given,
// never a fault of the input) is an internal_assert or internal_unreachable
// (utility/check.h): in a tool the message goes through error, naming the
// function and place, and the program stops at once. Input faults get their
// own message and a failure status instead.

// Number of errors reported so far: a run that printed an error must not end
// with a success status even where the pass that printed it carried on.
unsigned long reported_error_count();

using value_loader = uint64_t (*)(const unsigned char* field, unsigned size);
using value_storer = void (*)(unsigned char* field, uint64_t value, unsigned size);

// Set by the host from EI_DATA before any field of a file is read.
extern value_loader load_value;
extern value_storer store_value;

uint64_t load_le_value(const unsigned char* field, unsigned size);
uint64_t load_be_value(const unsigned char* field, unsigned size);
void store_le_value(unsigned char* field, uint64_t value, unsigned size);
void store_be_value(unsigned char* field, uint64_t value, unsigned size);

// Points load_value/store_value at the routines for EI_DATA byte DATA
// (ELFDATA2MSB = 2 selects big-endian, anything else little-endian).
void select_byte_order(unsigned char data);

// Sign-extends fields of 1 to 4 bytes; wider fields come back as read.
int64_t load_signed_value(const unsigned char* field, unsigned size);
// An 8-byte field as two 32-bit halves in the file's byte order.
void load_value_halves(const unsigned char* field, uint64_t* high, uint64_t* low);

// Prints the banner and ends the program with status 0.
[[noreturn]] void print_tool_version(const char* program_name);

#endif
