// The place of one relocation as messages name it, and the messages that
// name it: the bodies are describe-location.cc, which reads the objects'
// line tables for it.
#ifndef LINKER_DEBUG_DESCRIBE_LOCATION_H
#define LINKER_DEBUG_DESCRIBE_LOCATION_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "linker/base/reloc-request.h"

namespace quarry {

class Global_symbol;

// "FILE:LINE", or object and function, or object and section offset.
template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset);

// Messages about one relocation: the place it names replaces the program
// name. One instance per ELF size and byte order.
template <int size, bool big_endian>
void report_error_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                              const char* format, ...) __attribute__((format(printf, 4, 5)));
template <int size, bool big_endian>
void report_warning_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                                const char* format, ...) __attribute__((format(printf, 4, 5)));
template <int size, bool big_endian>
void report_undefined_symbol_at_location(const Global_symbol* symbol, const Relocate_info<size, big_endian>* info,
                                         size_t reloc_index, off_t reloc_offset);

}  // namespace quarry

#endif
