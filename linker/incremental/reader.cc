// The reader of a previous output: checks that the file is an ELF file of a
// known target, finds the five incremental sections by type and reads the
// records in place. The file is outside input: every offset, count and
// index is checked against the file and its sections before it is used,
// and whatever does not fit becomes a reason for a full link.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/reader.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/output-file.h"

namespace quarry {

namespace {

void vexplain(const char* format, va_list args) {
  char reason[512];
  vsnprintf(reason, sizeof reason, format, args);
  report_info(_("the link might take longer: cannot perform incremental link: %s"), reason);
}

}  // namespace

void explain_incremental_failure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vexplain(format, args);
  va_end(args);
}

void Incremental_binary::explain(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  vexplain(format, args);
  va_end(args);
}

Incremental_binary::~Incremental_binary() {}

// An update in place needs a back end with the update operations; the
// checks refuse every update until one has them.
void Incremental_binary::adopt_layout(Output_layout*) { internal_unreachable(); }
void Incremental_binary::record_got_plt_entries(Global_symbol_table*, Output_layout*) {
  internal_unreachable();
}
void Incremental_binary::emit_copy_relocations(Global_symbol_table*) { internal_unreachable(); }

const Input_list_entry* Incremental_binary::input_argument(unsigned int serial) const {
  return serial != 0 && serial <= input_args_.size() ? input_args_[serial - 1] : nullptr;
}

Library_base* Incremental_binary::library(unsigned int index) const {
  return index < libraries_.size() ? libraries_[index] : nullptr;
}

Script_record* Incremental_binary::script_record(unsigned int index) const {
  return index < scripts_.size() ? scripts_[index] : nullptr;
}

void Incremental_binary::check_input_args(const std::vector<Input_list_entry>& arguments) {
  for (const Input_list_entry& argument : arguments) {
    if (argument.is_file()) {
      uint32_t serial = argument.file().argument_number();
      if (serial == 0) continue;
      if (serial > input_args_.size() || input_args_[serial - 1] != nullptr)
        report_internal_error(__FILE__, __LINE__, "check_input_args");
      input_args_[serial - 1] = &argument;
    } else if (argument.is_lib()) {
      check_input_args(argument.lib()->entries());
    } else {
      check_input_args(argument.group()->entries());
    }
  }
}

namespace {

using namespace incremental_format;

// A library of the previous output: its recorded name and unused symbols.
class Incremental_library : public Library_base {
 public:
  Incremental_library(const std::string& name, uint32_t input_index, const Input_reader* reader)
      : Library_base(name, nullptr, nullptr), input_index_(input_index), reader_(reader) {}
  void for_all_unused_symbols(Symbol_visitor_base* visitor) const override {
    for (const std::string& name : unused_) visitor->visit(name.c_str());
  }
  uint32_t input_index() const { return input_index_; }
  const Input_reader* reader() const { return reader_; }
  void keep_unused_symbol_names(std::vector<std::string> names) { unused_ = std::move(names); }

 private:
  uint32_t input_index_;
  const Input_reader* reader_;
  std::vector<std::string> unused_;
};


template <int size, bool big_endian>
class Sized_input_reader : public Input_reader {
 public:
  Sized_input_reader(const Incremental_image<big_endian>* image, uint32_t index)
      : image_(image), index_(index) {}
  const char* do_input_name() const override { return image_->input_name(index_); }
  void do_input_mtime(int64_t* seconds, int32_t* nanoseconds) const override {
    image_->input_mtime(index_, seconds, nanoseconds);
  }
  unsigned int do_input_kind() const override { return image_->input_kind(index_); }
  unsigned int do_input_arg_serial() const override { return image_->input_arg_serial(index_); }

 private:
  const Incremental_image<big_endian>* image_;
  uint32_t index_;
};

template <int size, bool big_endian>
class Sized_incremental_binary : public Incremental_binary {
 public:
  Sized_incremental_binary(Output_image_file* output, const unsigned char* bytes, uint64_t length,
                           Target* target)
      : Incremental_binary(output), bytes_(bytes), length_(length), target_(target) {
    setup_readers();
  }
  ~Sized_incremental_binary() override;

  bool do_check_inputs(const Parsed_command_line* command_line,
                       Incremental_input_log* log) override;
  bool do_input_changed(unsigned int index) const override;
  unsigned int do_input_count() const override { return image_.input_count(); }
  const Input_reader* do_get_input_reader(unsigned int index) const override {
    if (index >= readers_.size()) report_internal_error(__FILE__, __LINE__, "do_get_input_reader");
    return &readers_[index];
  }

 private:
  using Shdr = elf::Shdr<size, big_endian>;
  static constexpr uint64_t shdr_size = size == 32 ? 40 : 64;

  template <typename T>
  T read(uint64_t offset) const {
    return elf::read_value<big_endian, T>(bytes_ + offset);
  }
  // The header of section I, or null when the table does not hold it.
  const unsigned char* section_header(uint32_t index) const;
  uint32_t first_section_of_type(uint32_t type) const;
  void read_section_count();
  // The contents of section I, when they lie inside the file.
  bool section_contents(uint32_t index, const unsigned char** contents, uint64_t* length);
  bool locate_incremental_sections(uint32_t* inputs, uint32_t* symtab, uint32_t* relocs,
                                   uint32_t* got_plt, uint32_t* strtab);
  void setup_readers();

  const unsigned char* bytes_;
  uint64_t length_;
  Target* target_;
  uint64_t shoff_ = 0;
  uint32_t shnum_ = 0;
  uint32_t shstrndx_ = 0;
  bool holds_incremental_data_ = false;
  // Why the sections cannot be used although they are there.
  std::string damage_;
  Incremental_image<big_endian> image_;
  std::vector<Sized_input_reader<size, big_endian>> readers_;
  std::vector<std::unique_ptr<Incremental_library>> owned_libraries_;
  std::vector<std::unique_ptr<Script_record>> owned_scripts_;
};

template <int size, bool big_endian>
Sized_incremental_binary<size, big_endian>::~Sized_incremental_binary() {}

template <int size, bool big_endian>
const unsigned char* Sized_incremental_binary<size, big_endian>::section_header(
    uint32_t index) const {
  if (shoff_ == 0 || index >= shnum_) return nullptr;
  uint64_t at = shoff_ + uint64_t{index} * shdr_size;
  if (at < shoff_ || at > length_ || length_ - at < shdr_size) return nullptr;
  return bytes_ + at;
}

template <int size, bool big_endian>
uint32_t Sized_incremental_binary<size, big_endian>::first_section_of_type(uint32_t type) const {
  for (uint32_t i = 1; i < shnum_; ++i) {
    const unsigned char* header = section_header(i);
    if (header == nullptr) return 0;
    if (Shdr(header).get_sh_type() == type) return i;
  }
  return 0;
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::read_section_count() {
  if ((shnum_ != 0 && shstrndx_ != elf::SHN_XINDEX) || shoff_ == 0) return;
  // The real counts of a large table live in section header 0.
  uint32_t count = shnum_;
  shnum_ = 1;
  const unsigned char* header = section_header(0);
  shnum_ = count;
  if (header == nullptr) return;
  Shdr zero(header);
  if (shnum_ == 0) shnum_ = static_cast<uint32_t>(std::min<uint64_t>(zero.get_sh_size(), UINT32_MAX));
  if (shstrndx_ == elf::SHN_XINDEX) {
    shstrndx_ = zero.get_sh_link();
    if (shstrndx_ >= shnum_) {
      if (shstrndx_ > 0xffff) shstrndx_ -= 256;
      if (shstrndx_ >= shnum_) explain(_("bad shstrndx: %u >= %u"), shstrndx_, shnum_);
    }
  }
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::section_contents(uint32_t index,
                                                                  const unsigned char** contents,
                                                                  uint64_t* length) {
  const unsigned char* header = section_header(index);
  if (header == nullptr) {
    explain(_("section_contents: bad shndx %u >= %u"), index, shnum_);
    return false;
  }
  Shdr shdr(header);
  uint64_t offset = shdr.get_sh_offset();
  uint64_t bytes = shdr.get_sh_type() == elf::SHT_NOBITS ? 0 : shdr.get_sh_size();
  if (offset > length_ || bytes > length_ - offset) {
    damage_ = "section " + std::to_string(index) + " lies outside the file";
    return false;
  }
  *contents = bytes_ + offset;
  *length = bytes;
  return true;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::locate_incremental_sections(
    uint32_t* inputs, uint32_t* symtab, uint32_t* relocs, uint32_t* got_plt, uint32_t* strtab) {
  *inputs = first_section_of_type(elf::SHT_GNU_INCREMENTAL_INPUTS);
  *symtab = first_section_of_type(elf::SHT_GNU_INCREMENTAL_SYMTAB);
  *relocs = first_section_of_type(elf::SHT_GNU_INCREMENTAL_RELOCS);
  *got_plt = first_section_of_type(elf::SHT_GNU_INCREMENTAL_GOT_PLT);
  if (*inputs == 0 || *symtab == 0 || *relocs == 0 || *got_plt == 0) return false;
  for (uint32_t index : {*symtab, *relocs, *got_plt})
    if (Shdr(section_header(index)).get_sh_link() != *inputs) return false;
  *strtab = Shdr(section_header(*inputs)).get_sh_link();
  const unsigned char* header = section_header(*strtab);
  return *strtab != 0 && header != nullptr && Shdr(header).get_sh_type() == elf::SHT_STRTAB;
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::setup_readers() {
  const unsigned char* ehdr = bytes_;
  elf::Ehdr<size, big_endian> header(ehdr);
  shoff_ = header.get_e_shoff();
  shnum_ = header.get_e_shnum();
  shstrndx_ = header.get_e_shstrndx();
  const unsigned int ehsize = size == 32 ? 52 : 64;
  if (header.get_e_ehsize() != ehsize)
    explain(_("bad e_ehsize (%d != %d)"), header.get_e_ehsize(), ehsize);
  if (header.get_e_shentsize() != shdr_size)
    explain(_("bad e_shentsize (%d != %d)"), header.get_e_shentsize(),
            static_cast<int>(shdr_size));
  read_section_count();

  uint32_t inputs, symtab, relocs, got_plt, strtab;
  if (!locate_incremental_sections(&inputs, &symtab, &relocs, &got_plt, &strtab)) return;
  holds_incremental_data_ = true;
  Incremental_image_views views;
  if (!section_contents(inputs, &views.inputs, &views.inputs_size) ||
      !section_contents(symtab, &views.symtab, &views.symtab_size) ||
      !section_contents(relocs, &views.relocs, &views.relocs_size) ||
      !section_contents(got_plt, &views.got_plt, &views.got_plt_size) ||
      !section_contents(strtab, &views.strtab, &views.strtab_size)) {
    if (damage_.empty()) damage_ = "bad incremental section";
    return;
  }
  // The records point into the old symbol table; without it there is
  // nothing to update.
  uint32_t old_symtab = first_section_of_type(elf::SHT_SYMTAB);
  const unsigned char* symbols = nullptr;
  uint64_t symbols_size = 0;
  if (old_symtab == 0) {
    damage_ = "no symbol table in previous output";
    return;
  }
  const unsigned char* names = nullptr;
  uint64_t names_size = 0;
  uint32_t names_index = Shdr(section_header(old_symtab)).get_sh_link();
  if (!section_contents(old_symtab, &symbols, &symbols_size) || names_index == 0 ||
      !section_contents(names_index, &names, &names_size)) {
    if (damage_.empty()) damage_ = "bad symbol table in previous output";
    return;
  }
  std::string problem;
  if (!image_.attach(views, size, &problem)) {
    damage_ = problem;
    return;
  }

  const uint32_t count = image_.input_count();
  readers_.reserve(count);
  libraries_.assign(count, nullptr);
  scripts_.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) readers_.emplace_back(&image_, i);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned int kind = image_.input_kind(i);
    // A name outside the string table is kept as an empty one.
    const char* name = image_.input_name(i);
    std::string recorded = name != nullptr ? name : "";
    if (kind == INCREMENTAL_INPUT_ARCHIVE) {
      auto library = std::make_unique<Incremental_library>(recorded, i, &readers_[i]);
      libraries_[i] = library.get();
      for (uint32_t m = 0; m < image_.member_count(i); ++m)
        libraries_[image_.member_index(i, m)] = library.get();
      owned_libraries_.push_back(std::move(library));
    } else if (kind == INCREMENTAL_INPUT_SCRIPT) {
      auto script = std::make_unique<Script_record>(recorded, i);
      scripts_[i] = script.get();
      for (uint32_t m = 0; m < image_.member_count(i); ++m)
        scripts_[image_.member_index(i, m)] = script.get();
      owned_scripts_.push_back(std::move(script));
    }
  }
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_check_inputs(
    const Parsed_command_line* command_line, Incremental_input_log* log) {
  if (!holds_incremental_data_) {
    explain(_("no incremental data from previous build"));
    return false;
  }
  if (image_.version() != version) {
    explain(_("different version of incremental build data"));
    return false;
  }
  if (!damage_.empty()) {
    explain("%s", damage_.c_str());
    return false;
  }
  const char* old_command_line = image_.string(image_.command_line_offset());
  if (old_command_line == nullptr || log->command_line() != old_command_line) {
    if (link_params->is_debugging(DEBUG_INCREMENTAL)) {
      fprintf(stderr, "%s: ", linker_program_name);
      fprintf(stderr, _("old command line: %s"),
              old_command_line != nullptr ? old_command_line : "");
      fprintf(stderr, "\n%s: ", linker_program_name);
      fprintf(stderr, _("new command line: %s"), log->command_line().c_str());
      fputc('\n', stderr);
    }
    explain(_("command line changed"));
    return false;
  }
  input_args_.assign(command_line->inputs().number_of_files(), nullptr);
  check_input_args(command_line->inputs().entries());
  for (uint32_t i = 0; i < image_.input_count(); ++i) {
    if (image_.input_kind(i) != INCREMENTAL_INPUT_SCRIPT) continue;
    if (do_input_changed(i)) {
      const char* name = image_.input_name(i);
      explain(_("%s: script file changed"), name != nullptr ? name : "");
      return false;
    }
  }
  // Reusing the previous output needs the back end's update operations.
  if (!target_->do_supports_incremental()) {
    explain(_("target does not support incremental update"));
    return false;
  }
  return true;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_input_changed(unsigned int index) const {
  if (index >= image_.input_count()) report_internal_error(__FILE__, __LINE__, "input_file_offset");
  // An input a script named takes the script argument's disposition.
  unsigned int stand_in = index;
  if (const Script_record* script = script_record(index)) stand_in = script->input_index();
  if (const Input_list_entry* argument = input_argument(image_.input_arg_serial(stand_in))) {
    uint32_t disposition = argument->file().options().change_assumption;
    if (disposition == 0)
      disposition = static_cast<uint32_t>(link_params->options().startup_change_assumption());
    if (disposition == 2) return true;
    if (disposition == 3) return false;
  }
  const char* name = image_.input_name(index);
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  if (name == nullptr || !File_read::stat_modification_time(name, &seconds, &nanoseconds))
    return true;
  int64_t recorded_seconds = 0;
  int32_t recorded_nanoseconds = 0;
  image_.input_mtime(index, &recorded_seconds, &recorded_nanoseconds);
  // Only a change counts: a file put back to an older copy is as changed
  // as one edited since.
  return seconds != recorded_seconds || static_cast<int32_t>(nanoseconds) != recorded_nanoseconds;
}

template <int size, bool big_endian>
Incremental_binary* make_sized_binary(Output_image_file* output, const unsigned char* bytes,
                                      uint64_t length, Target* target) {
  return new Sized_incremental_binary<size, big_endian>(output, bytes, length, target);
}

}  // namespace

Incremental_binary* open_incremental_binary(Output_image_file* output, Target** found_target) {
  *found_target = nullptr;
  const int64_t length = output->size();
  const unsigned char* bytes = output->get_input_view(0, length);
  const int examined = static_cast<int>(std::min<int64_t>(length, 64));
  if (examined <= 3 || memcmp(bytes, "\177ELF", 4) != 0) {
    explain_incremental_failure(_("output is not an ELF file."));
    return nullptr;
  }
  int size = 0;
  bool big_endian = false;
  char buffer[256];
  if (const char* message =
          validate_elf_ident(bytes, examined, &size, &big_endian, buffer, sizeof buffer)) {
    explain_incremental_failure("%s", message);
    return nullptr;
  }
  const int machine = big_endian ? elf::read_value<true, uint16_t>(bytes + 18)
                                 : elf::read_value<false, uint16_t>(bytes + 18);
  Target* target = find_target(nullptr, 0, machine, size, big_endian, bytes[elf::EI_OSABI],
                               bytes[elf::EI_ABIVERSION]);
  if (target == nullptr) {
    explain_incremental_failure(_("unsupported ELF machine number %d"), machine);
    return nullptr;
  }
  // The link takes the previous output's target only when the update goes
  // ahead: a full link reads its inputs' own.
  if (link_params->target_valid() && &link_params->target() != target)
    report_error(_("%s: incompatible target"), output->path());
  *found_target = target;
  const uint64_t image_size = static_cast<uint64_t>(length);
  if (size == 32)
    return big_endian ? make_sized_binary<32, true>(output, bytes, image_size, target)
                      : make_sized_binary<32, false>(output, bytes, image_size, target);
  return big_endian ? make_sized_binary<64, true>(output, bytes, image_size, target)
                    : make_sized_binary<64, false>(output, bytes, image_size, target);
}

}  // namespace quarry
