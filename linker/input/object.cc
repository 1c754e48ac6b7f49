// The input objects' common parts, the recognition of ELF inputs (the
// identification check, the target choice and the object factory) and the
// list of every input object of the link.
#include "linker/input/object.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/eh-frame.h"
#include "linker/output/merge.h"
#include "linker/output/reloc-strategy.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// The section headers and names outlive clear_symbols, which may run long before; only the
// destructor frees them.
Symbol_read_data::~Symbol_read_data() {
  delete section_headers;
  delete section_names;
  clear_symbols();
}

// Works out, for each global symbol, the length of its name, the length without the version, and
// the hash of that part. A table that fails the first checks gets no shapes and no message, and a
// single bad name gets no_length, so a reader has to be ready for both.
void shape_symbol_names(Symbol_read_data* data, size_t sym_size, bool big_endian, bool versions) {
  if (data->symbols == nullptr || data->symbol_names == nullptr || sym_size < 4) return;
  if (data->external_symbols_offset > data->symbols_size) return;
  const uint64_t bytes = data->symbols_size - data->external_symbols_offset;
  if (bytes % sym_size != 0) return;
  const size_t count = bytes / sym_size;
  const unsigned char* p = data->symbols->data() + data->external_symbols_offset;
  const char* names = reinterpret_cast<const char*>(data->symbol_names->data());
  const uint64_t names_size = data->symbol_names_size;
  data->global_name_shapes.resize(count);
  Global_symbol_table::announce_symbols(count);
  // Storage from an earlier run is released first, so a second call does not leak it.
  free(data->symbol_storage);
  data->symbol_storage = Global_symbol_table::prepare_symbol_storage(sym_size == elf::Elf_sizes<32>::sym_size ? 32 : 64,
                                                                     count, &data->symbol_storage_bytes);
  for (size_t i = 0; i < count; ++i, p += sym_size) {
    Symbol_name_shape& shape = data->global_name_shapes[i];
    shape.length = Symbol_name_shape::no_length;
    // The name offset is the first four bytes of a symbol in both ELF classes, so one read serves
    // both, and only the byte order matters.
    const uint32_t name_offset = big_endian ? elf::read_value<true, uint32_t>(p) : elf::read_value<false, uint32_t>(p);
    if (name_offset >= names_size) continue;
    const char* name = names + name_offset;
    const size_t length = strnlen(name, names_size - name_offset);
    // strnlen returns the whole remaining room when it meets no NUL, so the first test refuses a
    // name that runs off the table. The second keeps a real length from being taken for the
    // no_length marker.
    if (length >= names_size - name_offset || length >= Symbol_name_shape::no_length) continue;
    // With versions on, foo@V1 and foo@@V1 both get a base length of 3 and the hash of "foo". With
    // versions off the "@" is part of the name and the whole of it is hashed.
    const char* at = versions ? static_cast<const char*>(memchr(name, '@', length)) : nullptr;
    const size_t base = at != nullptr ? static_cast<size_t>(at - name) : length;
    shape.length = static_cast<uint32_t>(length);
    shape.base_length = static_cast<uint32_t>(base);
    shape.hash = Strtab_pool<char>::string_hash(name, base);
  }
}

// Leaves null pointers, zero sizes and empty vectors behind, so it may run again, as it does when
// the destructor follows an earlier call.
void Symbol_read_data::clear_symbols() {
  delete symbols;
  delete symbol_names;
  delete versym;
  delete verdef;
  delete verneed;
  symbols = nullptr;
  symbol_names = nullptr;
  versym = verdef = verneed = nullptr;
  symbols_size = 0;
  external_symbols_offset = 0;
  symbol_names_size = 0;
  // Assigning a new vector gives the memory back, which clear() would not do.
  global_name_shapes = std::vector<Symbol_name_shape>();
  free(symbol_storage);
  symbol_storage = nullptr;
  symbol_storage_bytes = 0;
  group_signatures = std::vector<Group_signature_shape>();
  member_name_lengths = std::vector<uint16_t>();
  versym_size = verdef_size = verneed_size = 0;
  verdef_count = verneed_count = 0;
}

// Adds itself to the file's count of objects, which the destructor relies on to find the last one.
// The input file may be null, and then nothing is counted and the flags stay false.
Object::Object(const std::string& name, Input_file* input_file, bool is_dynamic, off_t offset)
    : name_(name),
      input_file_(input_file),
      offset_(offset),
      is_dynamic_(is_dynamic),
      is_needed_(false),
      uses_split_stack_(false),
      has_no_split_stack_(false),
      no_export_(false),
      is_in_system_directory_(false),
      as_needed_(false) {
  if (input_file_ != nullptr) {
    input_file_->file().add_object();
    is_in_system_directory_ = input_file_->is_system_directory_file();
    as_needed_ = input_file_->argument_options().as_needed;
  }
}

// The last object to go also deletes the input file, if that file was marked for it and is not
// locked. The object has to leave the count first, or the count could not reach 0 here.
Object::~Object() {
  if (input_file_ != nullptr) {
    File_read& file = input_file_->file();
    file.remove_object();
    if (file.object_count() == 0 && input_file_->release_with_objects() && !file.is_locked()) delete input_file_;
  }
  delete xindex_;
  delete compressed_sections_;
}

// For callers that cannot do without a file: an object made with none stops the link here.
Input_file* Object::input_file() const {
  if (input_file_ == nullptr) internal_unreachable();
  return input_file_;
}

// The object takes ownership and deletes the table in its destructor. It can be set once.
void Object::set_xindex(Xindex_table* xindex) {
  if (xindex_ != nullptr) internal_unreachable();
  xindex_ = xindex;
}

// START counts from the object's first byte. offset_ is passed along so that an archive member is
// read at its own place in the file.
const unsigned char* Object::view(off_t start, off_t size, bool aligned, bool cache) {
  return input_file()->file().map_range(offset_, start, size, aligned, cache);
}

File_view* Object::lasting_view(off_t start, off_t size, bool aligned, bool cache) {
  return input_file()->file().map_lasting_range(offset_, start, size, aligned, cache);
}

std::pair<int64_t, int64_t> Object::input_modification_time() { return input_file()->file().modification_time(); }

// This and the other base versions below stop the link when a call reaches them on an object that
// has no version of its own; Relobj has one for the output section.
Output_section* Object::do_output_section(unsigned int) const { internal_unreachable(); }

uint64_t Object::do_output_section_offset(unsigned int) const { internal_unreachable(); }

unsigned int Object::resolve_symbol_xindex(unsigned int, bool*) { internal_unreachable(); }

unsigned char* Object::do_get_output_view(unsigned int, size_t*) { internal_unreachable(); }

bool Object::is_section_included(unsigned int) const { internal_unreachable(); }

namespace {

// Does the work of both variadic functions below, which cannot pass their "..." on directly. After
// a failed vasprintf the text must not be used, so that case is dealt with first.
void report_object_error_v(const Object* object, const char* format, va_list args) {
  object->count_error();
  char* text = nullptr;
  if (vasprintf(&text, format, args) < 0) report_out_of_memory();
  // A deferred message leaves by an exception: the text is freed either way.
  std::unique_ptr<char, void (*)(void*)> owned(text, free);
  // The finished text goes through "%s", so a percent sign in a symbol or file name is not read as
  // a format again.
  report_error("%s: %s", object->name().c_str(), text);
}

}  // namespace

void Object::error(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  report_object_error_v(this, format, args);
  va_end(args);
}

void report_object_error(const Object* object, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_object_error_v(object, format, args);
  va_end(args);
}

Relobj::~Relobj() {
  delete merged_offset_map_;
  delete eh_frame_reads_;
  for (Reloc_strategy_record* record : relocatable_relocs_) delete record;
}

// Takes ownership and deletes the reads held before, so READS must not be the pointer already
// held.
void Relobj::set_eh_frame_reads(Eh_input_reads* reads) {
  delete eh_frame_reads_;
  eh_frame_reads_ = reads;
}

// Starts the table over with a null slot for each section and deletes the old records. It
// therefore has to run before any output data points to a record.
void Relobj::make_relocatable_relocs_table(unsigned int section_count) {
  for (Reloc_strategy_record* record : relocatable_relocs_) delete record;
  relocatable_relocs_.assign(section_count, nullptr);
}

// Null means that the section has no record, and is also the answer while the table has not been
// made. Only an index past the object's sections stops the link.
Reloc_strategy_record* Relobj::relocatable_relocs(unsigned int shndx) const {
  if (shndx >= shnum()) internal_unreachable();
  return shndx < relocatable_relocs_.size() ? relocatable_relocs_[shndx] : nullptr;
}

void Relobj::set_relocatable_relocs(unsigned int shndx, Reloc_strategy_record* record) {
  // The layout's output data keeps a pointer to the record it was made
  // for: one may never be replaced.
  if (shndx >= shnum() || shndx >= relocatable_relocs_.size() || relocatable_relocs_[shndx] != nullptr)
    internal_unreachable();
  relocatable_relocs_[shndx] = record;
}

// The map is made on first request, and readers such as lookup_merged_offset take its absence to
// mean that nothing is merged.
Merged_offset_map* Relobj::ensure_merged_offset_map() {
  if (merged_offset_map_ == nullptr) merged_offset_map_ = new Merged_offset_map;
  return merged_offset_map_;
}

Output_section* Relobj::do_output_section(unsigned int shndx) const {
  if (shndx >= output_sections_.size()) internal_unreachable();
  return output_sections_[shndx];
}

// A section whose placement is still pending counts as included although its output section is
// null, so a true answer does not mean that do_output_section returns something to follow.
bool Relobj::is_section_included(unsigned int shndx) const {
  if (shndx >= output_sections_.size()) internal_unreachable();
  return output_sections_[shndx] != nullptr || is_placement_pending(shndx);
}

Dynobj::Dynobj(const std::string& name, Input_file* input_file, off_t offset) : Object(name, input_file, true, offset) {
  soname_ = input_file != nullptr ? input_file->found_name() : this->name();
  // A shared object inside an archive, libx.a(liby.so), is known by the
  // member's own name.
  if (offset != 0) {
    // If either parenthesis is missing, the name set above stays.
    size_t open = this->name().find('(');
    size_t close = open == std::string::npos ? open : this->name().find(')', open);
    if (close != std::string::npos) soname_ = this->name().substr(open + 1, close - open - 1);
  }
}

int Dynobj::elfsize() const { internal_unreachable(); }
bool Dynobj::is_big_endian() const { internal_unreachable(); }

// The state has three values: 0 is not known yet, 1 yes and 2 no. It can be set once.
void Dynobj::set_has_unknown_needed_entries(bool value) {
  if (unknown_needed_ != 0) internal_unreachable();
  unknown_needed_ = value ? 1 : 2;
}

// Asking before check_needed_libraries has settled the answer stops the link instead of passing
// for a no.
bool Dynobj::has_unknown_needed_entries() const {
  if (unknown_needed_ == 0) internal_unreachable();
  return unknown_needed_ == 1;
}

// Offers up to 64 bytes, the size of a 64-bit ELF header, and fewer near the end of the file.
// START is null when there are none. The number of bytes goes on to validate_elf_ident, which
// decides whether they are enough.
bool probe_elf_magic(Input_file* input_file, off_t offset, const unsigned char** start, int* bytes) {
  File_read& file = input_file->file();
  off_t available = file.filesize() > offset ? file.filesize() - offset : 0;
  *bytes = static_cast<int>(available < 64 ? available : 64);
  *start = *bytes > 0 ? file.map_range(offset, 0, *bytes, false, false) : nullptr;
  // The length is tested first, so memcmp never sees a null or short view. The literal is in two
  // parts because E is a hex digit and would otherwise be taken into the \x7f escape.
  return *bytes >= 4 && memcmp(*start,
                               "\x7f"
                               "ELF",
                               4) == 0;
}

// Returns null for a good header and a message otherwise. The message may lie in BUFFER, so it is
// valid only as long as the buffer. The magic bytes are not looked at here.
const char* validate_elf_ident(const unsigned char* p, int bytes, int* size, bool* big_endian, char* buffer,
                               size_t buffer_size) {
  if (bytes < elf::EI_NIDENT) return _("ELF file too short");
  int version = p[elf::EI_VERSION];
  if (version == 0) return _("invalid ELF version 0");
  if (version != 1) {
    snprintf(buffer, buffer_size, _("unsupported ELF version %d"), version);
    return buffer;
  }
  int elf_class = p[elf::EI_CLASS];
  if (elf_class == 0) return _("invalid ELF class 0");
  if (elf_class != 1 && elf_class != 2) {
    snprintf(buffer, buffer_size, _("unsupported ELF class %d"), elf_class);
    return buffer;
  }
  int data = p[elf::EI_DATA];
  if (data == 0) return _("invalid ELF data encoding");
  if (data > 2) {
    snprintf(buffer, buffer_size, _("unsupported ELF data encoding %d"), data);
    return buffer;
  }
  *size = elf_class == 1 ? 32 : 64;
  *big_endian = data == 2;
  // The full header is 52 bytes in the 32-bit class and 64 in the other, so 60 bytes pass for the
  // first and are too short for the second. The class has to be known before this can be tested.
  if (bytes < (*size == 32 ? 52 : 64)) return _("ELF file too short");
  return nullptr;
}

namespace {

// The target the link takes when TARGET's input comes first. An emulation
// given with -m decides when that input is of another machine, class or
// byte order: the input is then the mismatched one, not the ones after it.
// An emulation that agrees with the input leaves the input's own variant.
Target* first_target_choice(Target* target) {
  const Base_settings& settings = link_params->settings();
  if (!settings.m_given) return target;
  Target* wanted = find_target_by_emulation(settings.m);
  // The input decides then, but the name stays a mistake of the command
  // line (without an input, choosing the default target reports it).
  if (wanted == nullptr) {
    report_error(_("unrecognized emulation %s"), settings.m);
    return target;
  }
  if ((wanted->machine_code() == target->machine_code() && wanted->get_size() == target->get_size() &&
       wanted->is_big_endian() == target->is_big_endian()))
    return target;
  return wanted;
}

}  // namespace

// Null means the input was refused. If INCOMPATIBLE was given and comes back true, nothing has
// been reported and the caller has to deal with it; in the other cases a message is already out.
Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* header,
                        int bytes, bool* incompatible) {
  if (incompatible != nullptr) *incompatible = false;
  int size = 0;
  bool big_endian = false;
  char buffer[128];
  if (const char* message = validate_elf_ident(header, bytes, &size, &big_endian, buffer, sizeof buffer)) {
    report_error("%s: %s", name.c_str(), message);
    return nullptr;
  }
  // The machine number is at byte 18 in both classes but follows the file's byte order: the bytes
  // 3e 00 read as 62 in a little-endian file, and 00 3e in a big-endian one.
  int machine =
      big_endian ? elf::read_value<true, uint16_t>(header + 18) : elf::read_value<false, uint16_t>(header + 18);
  int osabi = header[elf::EI_OSABI];
  int abiversion = header[elf::EI_ABIVERSION];
  Target* target = find_target(input_file, offset, machine, size, big_endian, osabi, abiversion);
  if (target == nullptr) report_fatal(_("%s: unsupported ELF machine number %d"), name.c_str(), machine);
  // The first ELF input on the command line selects the target: a reading
  // task that finds none chosen yet leaves the object to its input's turn,
  // so a selection here is made in command-line order. The once-guard still
  // settles --start-lib members, which are read side by side before theirs.
  Target* chosen = link_params->target_valid() ? &link_params->target() : select_target(first_target_choice(target));
  // Targets are compared by address, so an input of the same machine that resolves to another
  // target object is a mismatch too.
  if (chosen != target) {
    if (incompatible != nullptr) {
      *incompatible = true;
      return nullptr;
    }
    report_error(_("%s: incompatible target"), name.c_str());
    return nullptr;
  }
  // The target may make an object of its own kind; a null from it means that the default object
  // for the class and byte order will do.
  if (Object* object = target->do_make_elf_object(name, input_file, offset, header, size, big_endian)) return object;
  if (size == 32)
    return big_endian ? make_default_elf_object<32, true>(name, input_file, offset, header)
                      : make_default_elf_object<32, false>(name, input_file, offset, header);
  if (size == 64)
    return big_endian ? make_default_elf_object<64, true>(name, input_file, offset, header)
                      : make_default_elf_object<64, false>(name, input_file, offset, header);
  internal_unreachable();
}

Object_registry::Object_registry() {}

// The registry owns the objects it accepted. Deleting the last object of a file may delete its
// input file too, as ~Object shows.
Object_registry::~Object_registry() {
  for (Relobj* object : relobjs_) delete object;
  for (Dynobj* object : dynobjs_) delete object;
}

void Relobj::do_scan_relocs(Global_symbol_table*, Output_layout*) { internal_unreachable(); }

void Relobj::do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*) { internal_unreachable(); }

// False means that a shared object with the same soname is already in the list. The new one is
// then not stored, so the registry will not delete it.
bool Object_registry::add_object(Object* object) {
  const General_options& options = link_params->options();
  if (options.trace()) report_info("%s", object->name().c_str());
  if (object->is_dynamic()) {
    Dynobj* dynobj = object->as_dynobj();
    auto [it, inserted] = sonames_.emplace(dynobj->soname(), dynobj);
    if (!inserted) {
      // One mention without --as-needed is enough: the object already kept loses the flag even
      // though the repeated one is dropped.
      if (!dynobj->as_needed()) it->second->clear_as_needed();
      return false;
    }
    dynobjs_.push_back(dynobj);
  } else {
    Relobj* relobj = static_cast<Relobj*>(object);
    // The index is the object's position in relobjs_, so it has to be read before the object is
    // appended.
    relobj->set_registry_index(static_cast<uint32_t>(relobjs_.size()));
    relobjs_.push_back(relobj);
  }
  if (options.print_symbol_counts_given() || options.cref()) {
    if (cref_ == nullptr) cref_ = new Cross_reference_recorder();
    cref_->add_cref_object(object);
  }
  return true;
}

void Object_registry::note_archive_begin(Archive* archive) {
  const General_options& options = link_params->options();
  if (!options.print_symbol_counts_given() && !options.cref()) return;
  // The archive may come before any object has been added, so the recorder is made here as well as
  // in add_object.
  if (cref_ == nullptr) cref_ = new Cross_reference_recorder();
  cref_->begin_cref_archive(archive->name(), archive->filename(), archive->member_count());
}

// Tests the same options as note_archive_begin and relies on the recorder made there, so the two
// calls have to be paired.
void Object_registry::note_archive_end(Archive* archive) {
  const General_options& options = link_params->options();
  if (!options.print_symbol_counts_given() && !options.cref()) return;
  cref_->add_archive_stop();
}

// Notes for each shared object whether a library it needs is absent from the link, going by
// soname. It has to run once, after the last object was added, since the flag cannot be set twice.
// The error is given for the first such object only, but the flags are set for them all.
void check_needed_libraries(const Object_registry* registry) {
  const General_options& options = link_params->options();
  bool reported = false;
  for (size_t i = 0; i < registry->number_of_dynobjs(); ++i) {
    Dynobj* dynobj = registry->dynobj(i);
    const std::string* missing = nullptr;
    for (const std::string& needed : dynobj->needed())
      if (registry->sonames().count(needed) == 0) {
        missing = &needed;
        break;
      }
    dynobj->set_has_unknown_needed_entries(missing != nullptr);
    if (missing != nullptr && !reported && (options.copy_dt_needed_entries() || options.add_needed())) {
      report_error(_("%s is not supported but is required for %s in %s"),
                   options.copy_dt_needed_entries() ? "--copy-dt-needed-entries" : "--add-needed", missing->c_str(),
                   dynobj->name().c_str());
      reported = true;
    }
  }
}

// The recorder reads the counts from the objects themselves, which need no
// symbol table for them.
void report_symbol_counts(const Object_registry* registry) {
  if (registry->cref() != nullptr) registry->cref()->write_symbol_count_file();
}

void report_cross_references(const Object_registry* registry, FILE* stream) {
  if (link_params->options().cref() && registry->cref() != nullptr)
    registry->cref()->print_cross_reference_table(stream);
}

// The file stays locked by TASK while do_layout runs, and the same task has to release it.
void relayout_relobj(Relobj* object, const Task* task, Global_symbol_table* symtab, Output_layout* layout) {
  File_read& file = object->input_file()->file();
  file.lock(task);
  object->do_layout(symtab, layout, nullptr);
  file.unlock_file(task);
}

// Loads the extended table on first use. 0, the undefined section, is returned after each error,
// so a caller can go on without a check of its own.
unsigned int Object::checked_extended_index(unsigned int symndx) {
  Xindex_table* table = xindex();
  if (table == nullptr) table = do_initialize_xindex();
  if (symndx >= table->size()) {
    error(_("symbol %u out of range for SHT_SYMTAB_SHNDX section"), symndx);
    return 0;
  }
  uint32_t shndx = table->at(symndx);
  // The extended table is for numbers that do not fit in the symbol itself, so 0xff00 is the
  // lowest one accepted, and only if the object has more sections than that.
  if (shndx < elf::SHN_LORESERVE || shndx >= shnum()) {
    error(_("extended index for symbol %u out of range: %u"), symndx, shndx);
    return 0;
  }
  return shndx;
}

}  // namespace quarry
