// The text that names the place of one relocation in messages: the source
// file and line when the object has a line table for the place, else the
// object with the source file and the function or data symbol around the
// offset, else the object with the section and offset. The text stands where
// ordinary messages print the program name.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/debug/line-info.h"
#include "linker/input/relobj.h"
#include "linker/debug/describe-location.h"
#include "linker/symbols/symtab.h"

namespace quarry {

template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>* info, size_t, off_t reloc_offset) {
  Sized_relobj_file<size, big_endian>* object = info->relocated_object;
  // An incremental update applies relocations recorded in the previous
  // output again; no input file stands behind them.
  if (object == nullptr) return "(previous output)";
  {
    // A reader for this one question: messages are rare, and a reader
    // kept for later ones would hold the line table of every object that
    // ever had one.
    Sized_dwarf_line_info<size, big_endian> lines(object);
    std::string place = lines.addr2line(info->data_index, reloc_offset, nullptr);
    if (!place.empty()) return place;
  }
  std::string text = object->name();
  // The symbol table says which function or variable holds the place; the
  // source file is the last STT_FILE symbol before it.
  Symbol_location_info found;
  if (reloc_offset >= 0 &&
      object->symbol_location_info(info->data_index, static_cast<uint64_t>(reloc_offset), &found)) {
    if (!found.source_file.empty()) {
      text += ':';
      text += found.source_file;
    }
    text += ':';
    if (found.enclosing_symbol_type == elf::STT_FUNC) text += _("function ");
    text += found.enclosing_symbol_name;
    return text;
  }
  char offset_text[32];
  std::snprintf(offset_text, sizeof offset_text, "+0x%lx)", static_cast<unsigned long>(reloc_offset));
  text += '(';
  text += object->section_name(info->data_index);
  text += offset_text;
  return text;
}

template std::string describe_location(const Relocate_info<32, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<32, true>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, true>*, size_t, off_t);

// The messages that name a relocation's place where others name the program.

template <int size, bool big_endian>
void report_error_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                              const char* format, ...) {
  std::string location = describe_location(info, reloc_index, reloc_offset);
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_error_at(location.c_str(), format, args);
  va_end(args);
}

template <int size, bool big_endian>
void report_warning_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                                const char* format, ...) {
  std::string location = describe_location(info, reloc_index, reloc_offset);
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_warning_at(location.c_str(), format, args);
  va_end(args);
}

template <int size, bool big_endian>
void report_undefined_symbol_at_location(const Global_symbol* symbol, const Relocate_info<size, big_endian>* info,
                                         size_t reloc_index, off_t reloc_offset) {
  link_params->errors()->undefined_symbol(undefined_symbol_facts(symbol), [info, reloc_index, reloc_offset] {
    return describe_location(info, reloc_index, reloc_offset);
  });
}

#define QUARRY_INSTANTIATE_LOCATION_REPORTS(size, big_endian)                                                       \
  template void report_error_at_location<size, big_endian>(const Relocate_info<size, big_endian>*, size_t, off_t,   \
                                                           const char*, ...);                                       \
  template void report_warning_at_location<size, big_endian>(const Relocate_info<size, big_endian>*, size_t, off_t, \
                                                             const char*, ...);                                     \
  template void report_undefined_symbol_at_location<size, big_endian>(                                              \
      const Global_symbol*, const Relocate_info<size, big_endian>*, size_t, off_t);

QUARRY_INSTANTIATE_LOCATION_REPORTS(32, false)
QUARRY_INSTANTIATE_LOCATION_REPORTS(32, true)
QUARRY_INSTANTIATE_LOCATION_REPORTS(64, false)
QUARRY_INSTANTIATE_LOCATION_REPORTS(64, true)

}  // namespace quarry
