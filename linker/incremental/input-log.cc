// The record of a link's inputs kept for a later incremental update: the
// command line, one entry per input in report order, and the string pool
// that becomes .gnu_incremental_strtab.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"

namespace quarry {

// Gathers what the incremental sections need while the inputs are read, and interns names in one
// pool so that entries hold keys, not text. The free report functions forward to the layout's log
// when there is one. An archive is bracketed: report_archive_begin hangs an entry on the library,
// report_object adds members to it, and report_archive_end moves it into entries_. Sections and
// comdat groups go to the object reported last, so they must follow its report_object. Keys become
// string offsets only after finalize_incremental_strtab.
bool allows_incremental_update(uint32_t sh_type) {
  switch (sh_type) {
    case elf::SHT_PROGBITS:
    case elf::SHT_NOBITS:
    case elf::SHT_NOTE:
    case elf::SHT_INIT_ARRAY:
    case elf::SHT_FINI_ARRAY:
    case elf::SHT_PREINIT_ARRAY:
      return true;
    // Symbol tables, string tables and relocation sections end up here. The reader's is_remade
    // asks the same question, so a record that places an input section in such a section fails its
    // checks.
    default:
      return false;
  }
}

Incremental_object_entry::Incremental_object_entry(Strtab_key name_key, Relobj* object, uint32_t arg_serial,
                                                   int64_t seconds, int32_t nanoseconds, unsigned int section_count)
    : Incremental_input_entry(name_key, arg_serial, seconds, nanoseconds), object_(object) {
  // Only room is reserved. The writer counts the elements of sections_, so its size must stay the
  // number of sections reported, not the number of section headers.
  if (section_count != 0) sections_.reserve(section_count);
}

// relocs_data_ exists from the start, with an alignment of 8 that create_data_sections sets again
// once it reads the target's size. The other three data are made only there.
Incremental_input_log::Incremental_input_log()
    : pool_(1), relocs_data_(new Output_data_space(8, "** incremental_relocs")) {}

// Once placed, the data belong to their output sections and go with the
// layout.
Incremental_input_log::~Incremental_input_log() {
  if (relocs_data_->output_section() == nullptr) delete relocs_data_;
}

namespace {

// The options that only steer incremental linking: a command line that
// differs in them alone still describes the same link.
bool is_incremental_steering(const char* argument, bool* takes_value) {
  static const char* const alone[] = {
      "--incremental",           "--incremental-full",    "--incremental-update",           "--incremental-changed",
      "--incremental-unchanged", "--incremental-unknown", "--incremental-startup-unchanged"};
  static const char* const with_value[] = {"--incremental-base", "--incremental-patch", "--debug"};
  *takes_value = false;
  // Whole words are compared here, so --incremental-base=old does not pass for --incremental and
  // reaches the prefix test below.
  for (const char* name : alone)
    if (strcmp(argument, name) == 0) return true;
  for (const char* name : with_value) {
    // The byte after the prefix decides: --debug=x carries its value, --debug takes the next word,
    // and --debugger is neither and is recorded like any other argument.
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) continue;
    if (argument[length] == '=') return true;
    if (argument[length] == '\0') {
      *takes_value = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void Incremental_input_log::record_command_line(int argc, const char* const* argv) {
  // A fixed word takes the place of argv[0], so the same link started through another path records
  // the same text.
  std::string line = "quarry";
  for (int i = 1; i < argc; ++i) {
    bool takes_value = false;
    if (is_incremental_steering(argv[i], &takes_value)) {
      // Steps over the separate value: for "--incremental-base old a.o" the next argument recorded
      // is a.o. If the option is the last word, the loop simply ends.
      if (takes_value) ++i;
      continue;
    }
    // Single quotes keep every byte; a quote inside closes the quoting,
    // stands in double quotes, and reopens it.
    line += " '";
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      // The argument it's is stored as 'it'"'"'s'. recorded_words_without_output undoes exactly
      // this form, so the two must change together.
      if (*p == '\'')
        line += "'\"'\"'";
      else
        line += *p;
    }
    line += '\'';
  }
  command_line_ = std::move(line);
  // The key comes from the member because line has just been moved from. do_write puts the
  // string's offset in the section header, and the next link compares that string with its own
  // command line.
  pool_.add(command_line_, false, &command_line_key_);
}

// With --incremental-base given, the reader accepts command lines that differ only in the output's
// name; it compares the lists made here from the old and the new line.
std::vector<std::string> recorded_words_without_output(std::string_view line) {
  // The words as record_command_line quoted them, after the program name.
  std::vector<std::string> words;
  size_t at = line.find(' ');
  // Each word must start with a space and an opening quote. Parsing stops at the first place that
  // does not, and the words read so far are kept.
  while (at != std::string_view::npos && at + 1 < line.size() && line[at + 1] == '\'') {
    std::string word;
    at += 2;
    while (at < line.size()) {
      // A quote either closes the word or starts the five bytes that stand for a literal quote.
      // The longer form has to be tested first, or 'it'"'"'s' would end after "it".
      if (line[at] != '\'') {
        word += line[at++];
      } else if (line.substr(at, 5) == "'\"'\"'") {
        word += '\'';
        at += 5;
      } else {
        ++at;
        break;
      }
    }
    words.push_back(std::move(word));
    at = at < line.size() && line[at] == ' ' ? at : std::string_view::npos;
  }
  // -o FILE, -oFILE, --output FILE, --output=FILE (one dash or two).
  std::vector<std::string> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The file name is a word of its own here, so both go: "-o out a.o" leaves only a.o.
    if (word == "-o" || word == "--output" || word == "-output") {
      ++i;
      continue;
    }
    // These also begin with -o but are not -oFILE: -oprog is dropped as an output name, while
    // -oformat=binary is kept. -output=prog is dropped by its own test below.
    const bool long_option = word.compare(0, 7, "-output") == 0 || word.compare(0, 8, "-oformat") == 0;
    if ((word.size() > 2 && word.compare(0, 2, "-o") == 0 && !long_option) || word.compare(0, 9, "--output=") == 0 ||
        word.compare(0, 8, "-output=") == 0)
      continue;
    kept.push_back(word);
  }
  return kept;
}

// Unlike the report functions at the end, this one requires a log: a null one is an internal
// error.
void record_incremental_command_line(Incremental_input_log* log, int argc, const char* const* argv) {
  if (log == nullptr) internal_unreachable();
  log->record_command_line(argc, argv);
}

void Incremental_input_log::report_archive_begin(Library_base* library, uint32_t arg_serial, Script_record* script) {
  Strtab_key key = 0;
  // A library taken over from the previous output has no input file; its name and its modification
  // time are then the recorded ones.
  const std::string& name = library->input_file() != nullptr ? library->filename() : library->name();
  pool_.add(name, true, &key);
  std::pair<int64_t, int64_t> mtime = library->recorded_modification_time();
  if (library->input_file() != nullptr) mtime = library->input_file()->file().modification_time();
  // An input named by a script gets serial 0, which matches no argument. The reader finds the
  // governing argument through the script's own entry.
  auto* entry = new Incremental_archive_entry(key, script != nullptr ? 0 : arg_serial, mtime.first,
                                              static_cast<int32_t>(mtime.second));
  // Until report_archive_end the entry hangs on the library only, where report_object looks it up.
  // The members' entries therefore come before their archive's in entries_.
  library->set_incremental_entry(entry);
  if (script != nullptr) script_entry(script)->add_input(entry);
}

// The script is logged when its first input needs it, and report_linker_script stores the entry on
// the script, so later inputs of the same script share it.
Incremental_script_entry* Incremental_input_log::script_entry(Script_record* script) {
  if (script->entry() == nullptr)
    report_linker_script(script, script->arg_serial(), script->seconds(), script->nanoseconds());
  return script->entry();
}

namespace {

// Turns the names a library hands out into keys on its archive's entry. The visiting order becomes
// the order of the words in the archive's info block.
class Unused_symbol_visitor : public Symbol_visitor_base {
 public:
  Unused_symbol_visitor(Incremental_archive_entry* entry, Strtab_pool<char>* pool) : entry_(entry), pool_(pool) {}
  void visit(const char* name) override {
    Strtab_key key = 0;
    pool_->add_c_string(name, true, &key);
    entry_->add_unused_symbol(key);
  }

 private:
  Incremental_archive_entry* entry_;
  Strtab_pool<char>* pool_;
};

}  // namespace

void Incremental_input_log::report_archive_end(Library_base* library) {
  Incremental_archive_entry* entry = library->incremental_entry();
  if (entry == nullptr) internal_unreachable();
  // This closes the bracket: a member reported for this library from now on would find no entry
  // and stop the link as an internal error.
  library->set_incremental_entry(nullptr);
  // entries_ owns the entry from here. The visitor's raw pointer stays good because the entry
  // itself does not move when the vector grows.
  entries_.emplace_back(entry);
  Unused_symbol_visitor visitor(entry, &pool_);
  library->for_all_unused_symbols(&visitor);
}

void Incremental_input_log::report_object(Object* object, uint32_t arg_serial, Library_base* library,
                                          Script_record* script) {
  Strtab_key key = 0;
  pool_.add(object->name(), true, &key);
  std::pair<int64_t, int64_t> mtime = object->input_modification_time();
  const int32_t nanoseconds = static_cast<int32_t>(mtime.second);
  if (script != nullptr) arg_serial = 0;
  current_object_ = object;
  Incremental_input_entry* entry;
  if (object->is_dynamic()) {
    Dynobj* dynobj = object->as_dynobj();
    if (dynobj == nullptr) internal_unreachable();
    Strtab_key soname_key = 0;
    pool_.add(dynobj->soname(), true, &soname_key);
    entry = new Incremental_dynobj_entry(key, soname_key, dynobj, arg_serial, mtime.first, nanoseconds);
    // A shared library has no section or comdat records: reporting one for it finds a null entry
    // and trips the assertion.
    current_object_entry_ = nullptr;
  } else {
    Relobj* relobj = static_cast<Relobj*>(object);
    auto* object_entry =
        new Incremental_object_entry(key, relobj, arg_serial, mtime.first, nanoseconds, object->shnum());
    current_object_entry_ = object_entry;
    if (library != nullptr) {
      Incremental_archive_entry* archive = library->incremental_entry();
      // A member can only be reported between its library's begin and end reports.
      if (archive == nullptr) internal_unreachable();
      archive->add_member(object_entry);
      object_entry->set_is_member();
    }
    entry = object_entry;
  }
  entry->set_flags(object->is_in_system_directory(), object->as_needed());
  // This may append the script's own entry to entries_, so it runs before the input is appended:
  // the script comes first, then what it names.
  Incremental_script_entry* script_input = script != nullptr ? script_entry(script) : nullptr;
  entries_.emplace_back(entry);
  if (script_input != nullptr) script_input->add_input(entry);
}

// Only the most recently reported object is remembered. An earlier object, or a shared library,
// gives null.
Incremental_object_entry* Incremental_input_log::current_entry_for(Object* object) {
  return object == current_object_ ? current_object_entry_ : nullptr;
}

void Incremental_input_log::report_input_section(Object* object, unsigned int shndx, const char* name, uint64_t size) {
  Incremental_object_entry* entry = current_entry_for(object);
  internal_assert(entry != nullptr);
  Strtab_key key = 0;
  if (name != nullptr) pool_.add_c_string(name, true, &key);
  // The order of these calls matters: the writer numbers the records from 1 in this order, and
  // symbol records refer to their section by that number.
  entry->add_input_section(shndx, key, size);
}

void Incremental_input_log::report_comdat_group(Object* object, const char* signature) {
  Incremental_object_entry* entry = current_entry_for(object);
  internal_assert(entry != nullptr);
  Strtab_key key = 0;
  if (signature != nullptr) pool_.add_c_string(signature, true, &key);
  entry->add_comdat_group(key);
}

void Incremental_input_log::report_linker_script(Script_record* script, uint32_t arg_serial, int64_t seconds,
                                                 int32_t nanoseconds) {
  Strtab_key key = 0;
  pool_.add(script->name(), false, &key);
  auto* entry = new Incremental_script_entry(key, arg_serial, seconds, nanoseconds);
  entries_.emplace_back(entry);
  // The script only points at the entry; entries_ owns it.
  script->set_entry(entry);
}

Output_section_data* make_incremental_inputs_data(Incremental_input_log* log, Global_symbol_table* symtab);

// Needs the target to be known. The sizes come later: set_final_data_size of the inputs data also
// sizes the other three.
void Incremental_input_log::create_data_sections(Global_symbol_table* symtab) {
  const int size = link_params->target().get_size();
  inputs_data_ = make_incremental_inputs_data(this, symtab);
  symtab_data_ = new Output_data_space(4, "** incremental_symtab");
  relocs_data_->set_data_alignment(size == 32 ? 4 : 8);
  got_plt_data_ = new Output_data_space(4, "** incremental_got_plt");
}

void Incremental_input_log::finalize_incremental_strtab() {
  // Offsets are assigned once; a repeated call leaves those already handed out unchanged.
  if (pool_finalized_) return;
  pool_.assign_string_offsets();
  pool_finalized_ = true;
}

// Meaningful only after finalize_incremental_strtab, which gives the keys their offsets. Key 0
// stands for a missing name.
uint32_t Incremental_input_log::string_offset(Strtab_key key) const {
  if (key == 0) return 0;
  return static_cast<uint32_t>(pool_.get_offset_from_key(key));
}

unsigned int incremental_reloc_entry_size() {
  if (!link_params->target_valid()) internal_unreachable();
  // A record is a type word, a section word, then an offset and an addend of the target's address
  // size: 32 / 4 + 8 = 16 bytes, or 64 / 4 + 8 = 24. The reader steps through the records by the
  // same layout.
  return static_cast<unsigned int>(link_params->target().get_size()) / 4 + 8;
}

// The reports: a link without incremental information has no log.

void report_archive_begin(Output_layout* layout, Library_base* library, uint32_t arg_serial, Script_record* script) {
  if (Incremental_input_log* log = layout->incremental_inputs()) log->report_archive_begin(library, arg_serial, script);
}

void report_archive_end(Output_layout* layout, Library_base* library) {
  if (Incremental_input_log* log = layout->incremental_inputs()) log->report_archive_end(library);
}

void report_object(Output_layout* layout, Object* object, uint32_t arg_serial, Library_base* library,
                   Script_record* script) {
  if (Incremental_input_log* log = layout->incremental_inputs())
    log->report_object(object, arg_serial, library, script);
}

void report_comdat_group(Output_layout* layout, Object* object, const char* signature) {
  if (Incremental_input_log* log = layout->incremental_inputs()) log->report_comdat_group(object, signature);
}

void report_input_section(Output_layout* layout, Object* object, unsigned int shndx, const char* name, uint64_t size) {
  if (Incremental_input_log* log = layout->incremental_inputs()) log->report_input_section(object, shndx, name, size);
}

void report_linker_script(Output_layout* layout, Script_record* script, uint32_t arg_serial, int64_t seconds,
                          int32_t nanoseconds) {
  if (Incremental_input_log* log = layout->incremental_inputs())
    log->report_linker_script(script, arg_serial, seconds, nanoseconds);
}

}  // namespace quarry
