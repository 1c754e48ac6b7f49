// The map file of -Map and -M: opened before the link starts, fed by the
// archive reader, the common-symbol allocator and the layout task, and
// closed after the last report. Its columns: names up to 16 (sections and
// data) or 30 (archive members) characters share the line with what
// follows; longer ones push it to the next line, indented.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// Hex digits of an address: 8 for a 32-bit target, 16 for a 64-bit one.
int address_width() { return link_params->target().get_size() / 4; }

// Unpadded hex, so 5 gives "0x5"; callers align it themselves. The longest result, "0x" and 16
// digits, fits the buffer easily.
std::string size_text(uint64_t size) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(size));
  return text;
}

// The running size stands in until the size is final, so a line can be printed at either stage.
uint64_t current_size(const Output_data* data) {
  return data->size_is_final() ? data->data_size() : data->current_data_size();
}

// A file lock taken outside any task: an identity no real task has.
const Task* const no_task = reinterpret_cast<const Task*>(-1);

}  // namespace

Map_file_writer::Map_file_writer() {}
// Covers a writer that was not closed explicitly; after an explicit close this does nothing,
// because close clears file_.
Map_file_writer::~Map_file_writer() { close(); }

// On failure file_ stays null, and the report methods test for that first, so callers may go on
// reporting without effect. The name "-" selects standard output.
bool Map_file_writer::open(const char* file_name) {
  if (strcmp(file_name, "-") == 0) {
    file_ = stdout;
    return true;
  }
  file_ = fopen(file_name, "w");
  if (file_ == nullptr) {
    report_error(_("cannot open map file %s: %s"), file_name, strerror(errno));
    return false;
  }
  return true;
}

// A full disk or a closed pipe shows only here: the stream's error flag
// and the flush and close results are all checked.
void Map_file_writer::close() {
  if (file_ == nullptr) return;
  bool write_failed = fflush(file_) != 0 || ferror(file_) != 0;
  // errno is copied before report_error can change it. If it is zero, EIO takes its place, so that
  // the message still names an error.
  int saved = errno;
  if (write_failed) report_error(_("cannot write map file: %s"), strerror(saved != 0 ? saved : EIO));
  // Standard output belongs to the whole process, so it is flushed above but left open.
  if (file_ != stdout) {
    if (fclose(file_) != 0) report_error(_("cannot close map file: %s"), strerror(errno));
  }
  file_ = nullptr;
}

// CURRENT is the number of characters already on the line. At least two spaces separate the
// fields: with target 30, a 28-character name gets two, while 29 characters force a new line
// indented by 30. The file must be open; callers check that.
void Map_file_writer::pad_to_column(size_t current, size_t target) {
  if (current + 1 >= target) {
    fputc('\n', file_);
    current = 0;
  }
  for (; current < target; ++current) fputc(' ', file_);
}

// Section and data lines both call this, so whichever comes first prints the heading and the flag
// suppresses it afterwards. It doesn't test file_, so callers must do so first.
void Map_file_writer::print_memory_map_heading() {
  if (printed_memory_map_heading_) return;
  fputs(_("\nMemory map\n\n"), file_);
  printed_memory_map_heading_ = true;
}

// With a null SYMBOL the text in REASON explains the inclusion, for example "--whole-archive".
// Otherwise REASON is ignored and the line names what asked for the symbol: "-u", or the object
// holding it, followed by the symbol in parentheses. Symbols from other sources must not be
// passed.
void Map_file_writer::report_include_archive_member(const std::string& member_name, const Global_symbol* symbol,
                                                    const char* reason) {
  if (file_ == nullptr) return;
  if (!printed_archive_heading_) {
    fputs(_("Archive member included because of file (symbol)\n\n"), file_);
    printed_archive_heading_ = true;
  }
  fputs(member_name.c_str(), file_);
  pad_to_column(member_name.size(), 30);
  if (symbol == nullptr) {
    fputs(reason, file_);
  } else {
    if (symbol->source() == source_undefined)
      fputs("-u", file_);
    else if (symbol->source() == source_object && symbol->object() != nullptr)
      fputs(symbol->object()->name().c_str(), file_);
    else
      internal_unreachable();
    fprintf(file_, " (%s)", symbol->name());
  }
  fputc('\n', file_);
}

// MAP_FILE itself must not be null; a writer without an open file ignores the call.
void report_include_archive_member(Map_file_writer* map_file, const std::string& member_name,
                                   const Global_symbol* symbol, const char* reason) {
  map_file->report_include_archive_member(member_name, symbol, reason);
}

// Columns start at 0, 20 and 38, matching the heading. A 3-character name gets 17 spaces, and a
// size of "0x10" gets 14 before the file name.
void Map_file_writer::print_common_symbol_allocation(const Global_symbol* symbol, uint64_t size) {
  if (file_ == nullptr) return;
  if (!printed_common_heading_) {
    fputs(_("\nAllocating common symbols\n"), file_);
    fputs(_("Common symbol       size              file\n\n"), file_);
    printed_common_heading_ = true;
  }
  // The last column reads the symbol's object, so a symbol without one cannot be printed.
  internal_assert(symbol->source() == source_object && symbol->object() != nullptr);
  std::string name = name_for_messages(symbol);
  fputs(name.c_str(), file_);
  pad_to_column(name.size(), 20);
  std::string text = size_text(size);
  fputs(text.c_str(), file_);
  for (size_t n = text.size(); n < 18; ++n) fputc(' ', file_);
  fprintf(file_, "%s\n", symbol->object()->name().c_str());
}

void Map_file_writer::list_discarded_input_sections(const Object_registry* registry) {
  if (file_ == nullptr) return;
  // Local rather than a member: the heading appears once per call, and not at all when nothing was
  // discarded.
  bool printed_heading = false;
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    Relobj* object = registry->relobj(i);
    // Kept in a variable so that the unlock below matches the lock. The lock is held across the
    // whole section walk, and objects with no input file skip both.
    bool locked = object->has_input_file();
    if (locked) object->input_file()->file().lock(no_task);
    for (unsigned int shndx = 0; shndx < object->shnum(); ++shndx) {
      uint32_t type = object->section_type(shndx);
      // Only these types are listed. Symbol tables, relocations and the like can lack an output
      // section without having been discarded.
      if (type != elf::SHT_PROGBITS && type != elf::SHT_NOBITS && type != elf::SHT_GROUP) continue;
      if (object->do_output_section(shndx) != nullptr) continue;
      if (!printed_heading) {
        fputs(_("\nDiscarded input sections\n\n"), file_);
        printed_heading = true;
      }
      // The section has no output section here, so its line shows address 0 and no symbols follow.
      print_input_section(object, shndx);
    }
    if (locked) object->input_file()->file().unlock_file(no_task);
  }
}

// The address is zero-padded to the target's width, so 0x8048000 prints as 0x08048000 on a 32-bit
// target. The load address is added only when it differs from the address.
void Map_file_writer::print_output_section_line(const Output_section* section) {
  if (file_ == nullptr) return;
  print_memory_map_heading();
  fprintf(file_, "\n%s", section->name());
  pad_to_column(strlen(section->name()), 16);
  int width = address_width();
  fprintf(file_, "0x%0*llx %10s", width, static_cast<unsigned long long>(section->address()),
          size_text(current_size(section)).c_str());
  if (section->do_has_distinct_load_address())
    fprintf(file_, " load address 0x%-*llx", width, static_cast<unsigned long long>(section->do_load_address()));
  if (section->requires_postprocessing()) fputs(_(" (before compression)"), file_);
  fputc('\n', file_);
}

// Serves both placed and discarded sections. The leading space counts towards the column, hence
// the name's size plus one.
void Map_file_writer::print_input_section(Relobj* object, unsigned int shndx) {
  if (file_ == nullptr) return;
  std::string name = object->section_name(shndx);
  fprintf(file_, " %s", name.c_str());
  pad_to_column(name.size() + 1, 16);
  const Output_section* os = object->do_output_section(shndx);
  uint64_t address = 0;
  if (os != nullptr) {
    // Merged and unwind-frame inputs have no single place; a section a
    // target rebuilt has the place of its replacement.
    if (!object->do_output_offset_is_invalid(shndx)) {
      // An output section at 0x401000 and an offset of 0x20 give 0x401020.
      address = os->address() + object->do_output_section_offset(shndx);
    } else if (const Output_relaxed_input_section* relaxed = os->find_relaxed_input_section(object, shndx)) {
      address = relaxed->address();
    } else {
      // All ones means placed but with no single address, which keeps it distinct from the 0 of a
      // discarded section.
      address = ~uint64_t{0};
    }
  }
  uint64_t size = object->section_size(shndx);
  Compressed_section_table* compressed = object->compressed_sections();
  if (compressed != nullptr) {
    // A section in this table is shown with its uncompressed size instead of the size it has in
    // the input file.
    auto found = compressed->find(shndx);
    if (found != compressed->end()) size = found->second.uncompressed_size;
  }
  fprintf(file_, "0x%0*llx %10s %s\n", address_width(), static_cast<unsigned long long>(address),
          size_text(size).c_str(), object->name().c_str());
  if (os == nullptr) return;
  if (link_params->target().get_size() == 32)
    print_input_section_symbols<32>(object, shndx);
  else
    print_input_section_symbols<64>(object, shndx);
}

// SIZE must match the target, since the cast to Sized_global_symbol<size> is unchecked;
// print_input_section picks the right instance.
template <int size>
void Map_file_writer::print_input_section_symbols(Relobj* object, unsigned int shndx) {
  const std::vector<Global_symbol*>* symbols = object->do_get_global_symbols();
  if (symbols == nullptr) return;
  for (Global_symbol* symbol : *symbols) {
    // The object's list can hold null entries and symbols that another object defines, so only
    // definitions in this very section pass. The ordinary-index test comes before the comparison
    // because a special index could otherwise equal a section number.
    if (symbol == nullptr || symbol->source() != source_object || symbol->object() != object ||
        !symbol->is_ordinary_index() || symbol->shndx() == 0 || symbol->shndx() != shndx)
      continue;
    uint64_t value = static_cast<Sized_global_symbol<size>*>(symbol)->value();
    fprintf(file_, "                0x%0*llx                %s\n", address_width(),
            static_cast<unsigned long long>(value), name_for_messages(symbol).c_str());
  }
}

void Map_file_writer::print_output_data_line(const Output_data* data, const char* name) {
  if (file_ == nullptr) return;
  print_memory_map_heading();
  fprintf(file_, " %s", name);
  pad_to_column(strlen(name) + 1, 16);
  // Data not yet placed prints as address 0; address() is asked only once it is set.
  unsigned long long address = data->address_is_set() ? data->address() : 0;
  fprintf(file_, "0x%0*llx %10s\n", address_width(), address, size_text(current_size(data)).c_str());
}

}  // namespace quarry
