// The reader of a previous output: checks that the file is an ELF file of a
// known target, finds the five incremental sections by type and reads the
// records in place. The file is outside input: every offset, count and
// index is checked against the file and its sections before it is used,
// and whatever does not fit becomes a reason for a full link.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/reader.h"
#include "linker/input/archive.h"
#include "linker/input/dynobj.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/incremental/incremental-relocs.h"
#include "linker/base/reloc-request.h"
#include "linker/symbols/symtab.h"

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

void report_damaged_incremental_record(const char* what) {
  report_fatal_fallback(_("%s in the incremental build data; relink with --incremental-full"), what);
}

void Incremental_binary::bind_global_symbol(unsigned int slot, Global_symbol* symbol) {
  internal_assert(slot < global_symbols_.size());
  global_symbols_[slot] = symbol;
}

void Incremental_binary::bind_input_object(unsigned int index, Relobj* object) {
  internal_assert(index < input_objects_.size());
  input_objects_[index] = object;
}

// A symbol a changed shared library of this link defined by its own copy
// relocation keeps that one; one that a regular input defines now needs
// no copy at all.
void Incremental_binary::do_replay_copy_relocs(Global_symbol_table* symtab) {
  Target* target = &link_params->target();
  for (const Pending_copy_reloc& copy : pending_copies_)
    if (copy.symbol->is_from_dynobj() && !copy.symbol->is_copied_from_dynobj())
      target->emit_copy_reloc(symtab, copy.symbol, copy.section, copy.offset);
}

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
      internal_assert(serial <= input_args_.size() && input_args_[serial - 1] == nullptr);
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

// Where the timestamp check looks each input up. Most inputs lie in a few
// directories, and a lookup in an open directory walks one name where the
// whole path walks every directory on the way. A directory is opened at
// the second input of a run of inputs in it; an input without a directory
// part, the first of a run, and one whose directory cannot be opened (it
// may be searchable and not readable) are looked up by the whole name.
class Input_directories {
 public:
  Input_directories() = default;
  Input_directories(const Input_directories&) = delete;
  Input_directories& operator=(const Input_directories&) = delete;
  ~Input_directories() {
    for (const auto& [name, descriptor] : opened_)
      if (descriptor >= 0) ::close(descriptor);
  }
  // The directory to look NAME up in (AT_FDCWD for none) and the part of
  // NAME to look up there.
  std::pair<int, const char*> place(const char* name) {
    const char* slash = strrchr(name, '/');
    // "dir/" names the directory itself.
    if (slash == nullptr || slash[1] == '\0') return {AT_FDCWD, name};
    const std::string_view directory(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    if (directory != last_) {
      last_ = directory;
      auto found = opened_.find(std::string(directory));
      last_descriptor_ = found != opened_.end() ? found->second : not_opened;
      if (last_descriptor_ == not_opened) return {AT_FDCWD, name};
    } else if (last_descriptor_ == not_opened) {
      std::string path(directory);
#ifdef O_PATH
      last_descriptor_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
      last_descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
      opened_.emplace(std::move(path), last_descriptor_);
    }
    if (last_descriptor_ < 0) return {AT_FDCWD, name};
    return {last_descriptor_, slash + 1};
  }

 private:
  static constexpr int not_opened = -2;
  // Directory to its descriptor, -1 where it could not be opened.
  std::unordered_map<std::string, int> opened_;
  std::string_view last_;
  int last_descriptor_ = not_opened;
};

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
  std::pair<int64_t, int64_t> recorded_modification_time() const override {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    reader_->do_input_mtime(&seconds, &nanoseconds);
    return {seconds, nanoseconds};
  }
  void keep_unused_symbol_names(std::vector<std::string> names) { unused_ = std::move(names); }

 private:
  uint32_t input_index_;
  const Input_reader* reader_;
  std::vector<std::string> unused_;
};

template <int size, bool big_endian>
class Sized_input_reader : public Input_reader {
 public:
  Sized_input_reader(const Incremental_image<big_endian>* image, uint32_t index) : image_(image), index_(index) {}
  const char* do_input_name() const override { return image_->input_name(index_); }
  void do_input_mtime(int64_t* seconds, int32_t* nanoseconds) const override {
    image_->input_mtime(index_, seconds, nanoseconds);
  }
  unsigned int do_input_kind() const override { return image_->input_kind(index_); }
  unsigned int do_input_arg_serial() const override { return image_->input_arg_serial(index_); }
  unsigned int do_input_flags() const override { return image_->input_flags(index_); }

 private:
  const Incremental_image<big_endian>* image_;
  uint32_t index_;
};

template <int size, bool big_endian>
class Sized_incremental_binary : public Incremental_binary {
 public:
  Sized_incremental_binary(Output_image_file* output, const unsigned char* bytes, uint64_t length, Target* target)
      : Incremental_binary(output), bytes_(bytes), length_(length), target_(target) {
    setup_readers();
  }
  ~Sized_incremental_binary() override;

  bool do_check_inputs(const Parsed_command_line* command_line, Incremental_input_log* log) override;
  bool do_input_changed(unsigned int index) const override;
  bool input_changed_now(unsigned int index) const;
  // 1 or 0 where the input's argument says whether it changed, -1 where
  // its file's timestamp decides.
  int assumed_change(unsigned int index) const;
  // Whether the timestamp of input INDEX, found as NAME in the open
  // directory DIRECTORY (AT_FDCWD: its recorded name), is not the recorded one.
  bool timestamp_changed(unsigned int index, int directory, const char* name) const;
  bool do_check_records() override;
  unsigned int do_input_count() const override { return image_.input_count(); }
  const Input_reader* do_get_input_reader(unsigned int index) const override {
    internal_assert(index < readers_.size());
    return &readers_[index];
  }
  void do_prepare_layout(Output_layout* layout) override;
  void do_reserve_layout(unsigned int index) override;
  void keep_unused_symbols(unsigned int index) override {
    internal_assert(index < image_.input_count() && image_.input_kind(index) == INCREMENTAL_INPUT_ARCHIVE);
    std::vector<std::string> names;
    names.reserve(image_.unused_symbol_count(index));
    // A name outside the string table is kept as an empty one.
    for (uint32_t u = 0; u < image_.unused_symbol_count(index); ++u) {
      const char* name = image_.unused_symbol(index, u);
      names.emplace_back(name != nullptr ? name : "");
    }
    static_cast<Incremental_library*>(libraries_[index])->keep_unused_symbol_names(std::move(names));
  }
  void do_process_got_plt(Global_symbol_table* symtab, Output_layout* layout) override;
  void do_check_replay() override;
  void do_replay_global_relocs(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output) override;
  bool do_old_symbol(uint64_t symndx, Old_symbol* symbol) const override;
  int64_t do_global_slot(uint64_t symndx) const override {
    return is_global_index(symndx) ? static_cast<int64_t>(symndx - first_global_index()) : -1;
  }
  uint32_t do_info_word(unsigned int index, uint64_t at) const override {
    internal_assert(index < image_.input_count());
    return image_.block_word(index, at);
  }
  const char* do_incremental_string(uint32_t offset) const override { return image_.string(offset); }
  const char* do_previous_version(const std::string& soname, const char* name) override {
    if (!versions_read_) read_versions();
    auto found = versions_.find(soname + '\0' + name);
    return found != versions_.end() ? found->second.c_str() : nullptr;
  }
  bool do_dynamic_relocs_of(unsigned int index, std::vector<Old_dynamic_reloc>* relocs) override;
  const unsigned char* do_recorded_relocs(uint64_t offset, uint64_t bytes) const override {
    const Incremental_image_views& views = image_.views();
    if (offset > views.relocs_size || bytes > views.relocs_size - offset) return nullptr;
    return views.relocs + offset;
  }

 private:
  using Sym = elf::Sym<size, big_endian>;
  static constexpr uint64_t sym_size = size == 32 ? 16 : 24;
  // The section name of header I, null past the last NUL of .shstrtab.
  const char* section_name(uint32_t index) const;
  bool is_remade(uint32_t shndx) const;
  // The checks of one walk over the kept sections and one over the
  // object records (do_check_records).
  bool program_headers_fit() const;
  bool kept_header_agrees(uint32_t shndx) const;
  bool section_matches_segments(uint32_t shndx) const;
  // The chains over object record INPUT, carried on in HEADS, and where
  // the object's symbol records lie (object_blocks_).
  bool object_chains_agree(uint32_t input, std::vector<uint32_t>* heads);
  bool chains_agree(const std::vector<uint32_t>& heads);
  // The replay's checks of what it applies, made once the symbols are
  // resolved and before anything is written (do_check_replay).
  struct Range {
    uint32_t shndx;
    uint64_t start, end;
  };
  const std::vector<Range>& object_ranges(uint32_t input);
  // The object record whose symbol records hold chain node NODE.
  uint32_t input_of_node(uint64_t node) const;
  // Whether the COUNT records from byte FIRST, of object record INPUT
  // against .symtab entry SYMNDX, patch what they say; else the reason,
  // naming the record in *INDEX.
  enum Run_fault { run_agrees, run_outside_sections, run_mismatch };
  // Per global slot, who defined it as the records tell: bits of these.
  enum : uint8_t { defined_nowhere = 0, defined_unchanged = 1, defined_moving = 2 };
  Run_fault check_replayed_run(uint32_t input, uint64_t symndx, uint64_t first, uint64_t count,
                               unsigned long long* index);
  // Up front: the chains of the globals whose definition an update moves
  // as the records tell (one a changed input or the linker made, or none).
  bool expected_chains_agree(const std::vector<uint8_t>& definers);
  void explain_run_fault(Run_fault fault, uint32_t input, unsigned long long index) const;
  // Whether .symtab entry SYMNDX has a name inside the string table.
  bool has_name(uint64_t symndx) const {
    Old_symbol symbol;
    return do_old_symbol(symndx, &symbol) && symbol.name[0] != '\0';
  }
  // The old .symtab's symbol count and its first global.
  uint64_t old_symbol_count() const { return symbols_size_ / sym_size; }
  uint64_t first_global_index() const { return old_symbol_count() - image_.views().symtab_size / 4; }
  bool is_global_index(uint64_t index) const {
    return image_.views().symtab_size / 4 <= old_symbol_count() && index >= first_global_index() &&
           index < old_symbol_count();
  }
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
  bool locate_incremental_sections(uint32_t* inputs, uint32_t* symtab, uint32_t* relocs, uint32_t* got_plt,
                                   uint32_t* strtab);
  void setup_readers();
  void read_versions();
  // The previous output's .rela.dyn by place, with its dynamic symbols;
  // false when they do not lie inside the file.
  bool read_dynamic_relocs();
  // Whether every symbol the record of unchanged shared library INDEX says
  // it defines is a name the library's own dynamic symbol table defines;
  // false after the reason.
  bool library_defines_recorded_names(unsigned int index) const;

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
  // Per input: -1 until asked, then whether it changed.
  mutable std::vector<signed char> input_changed_;
  const unsigned char* symbols_ = nullptr;
  uint64_t symbols_size_ = 0;
  const unsigned char* symbol_names_ = nullptr;
  uint64_t symbol_names_size_ = 0;
  const unsigned char* shstrtab_ = nullptr;
  uint64_t shstrtab_usable_ = 0;
  std::vector<std::unique_ptr<Incremental_library>> owned_libraries_;
  std::vector<std::unique_ptr<Script_record>> owned_scripts_;
  // The versions the previous output needed: "soname\0name" to version.
  std::unordered_map<std::string, std::string> versions_;
  bool versions_read_ = false;
  struct Dynamic_reloc_entry {
    uint64_t address;
    uint64_t info;
    int64_t addend;
  };
  std::vector<Dynamic_reloc_entry> dynamic_relocs_;
  const unsigned char* dynamic_symbols_ = nullptr;
  uint64_t dynamic_symbol_count_ = 0;
  const unsigned char* dynamic_names_ = nullptr;
  uint64_t dynamic_names_usable_ = 0;
  bool dynamic_relocs_read_ = false;
  bool dynamic_relocs_readable_ = false;
  // What the replay's checks read, set by do_check_records: where the GOT
  // and PLT were (the fields of some relocations are read against them),
  // the object records' runs of symbol records by start (disjoint), and
  // the records with relocations of globals the link made local, which no
  // chain holds: (input, record).
  Target::Recorded_field field_context_{};
  struct Object_block {
    uint64_t start, end;
    uint32_t input;
  };
  std::vector<Object_block> object_blocks_;
  std::vector<std::pair<uint32_t, uint32_t>> local_runs_;
  // Which of those runs were checked up front, and the .symtab indexes of
  // such globals that a changed input defined.
  std::vector<char> local_run_checked_;
  std::unordered_set<uint64_t> moving_locals_;
  // The section ranges of the object records the replay has looked at.
  std::vector<std::vector<Range>> ranges_;
  std::vector<char> ranges_made_;
  // The runs the replay applies, in order, once checked.
  struct Replay_run {
    Global_symbol* symbol;
    uint64_t first, count;
    // The index the debug line names, or -1 for a run that goes on a
    // symbol's runs.
    int64_t announced;
  };
  std::vector<Replay_run> replay_;
  bool replay_checked_ = false;
  // The global slots whose chains were checked up front.
  std::vector<char> chain_checked_;
};

template <int size, bool big_endian>
Sized_incremental_binary<size, big_endian>::~Sized_incremental_binary() {}

template <int size, bool big_endian>
const unsigned char* Sized_incremental_binary<size, big_endian>::section_header(uint32_t index) const {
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
bool Sized_incremental_binary<size, big_endian>::section_contents(uint32_t index, const unsigned char** contents,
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
bool Sized_incremental_binary<size, big_endian>::locate_incremental_sections(uint32_t* inputs, uint32_t* symtab,
                                                                             uint32_t* relocs, uint32_t* got_plt,
                                                                             uint32_t* strtab) {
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
  if (header.get_e_ehsize() != ehsize) explain(_("bad e_ehsize (%d != %d)"), header.get_e_ehsize(), ehsize);
  if (header.get_e_shentsize() != shdr_size)
    explain(_("bad e_shentsize (%d != %d)"), header.get_e_shentsize(), static_cast<int>(shdr_size));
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
  const unsigned char* names_header = section_header(names_index);
  if (!section_contents(old_symtab, &symbols, &symbols_size) || names_index == 0 || names_header == nullptr ||
      Shdr(names_header).get_sh_type() != elf::SHT_STRTAB || !section_contents(names_index, &names, &names_size)) {
    if (damage_.empty()) damage_ = "bad symbol table in previous output";
    return;
  }
  symbols_ = symbols;
  symbols_size_ = symbols_size;
  symbol_names_ = names;
  symbol_names_size_ = names_size;
  std::string problem;
  if (!image_.attach(views, size, &problem)) {
    damage_ = problem;
    return;
  }

  const uint32_t count = image_.input_count();
  readers_.reserve(count);
  input_changed_.assign(count, -1);
  libraries_.assign(count, nullptr);
  library_entries_.assign(count, 0);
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
      for (uint32_t m = 0; m < image_.member_count(i); ++m) {
        libraries_[image_.member_index(i, m)] = library.get();
        library_entries_[image_.member_index(i, m)] = i;
      }
      owned_libraries_.push_back(std::move(library));
    } else if (kind == INCREMENTAL_INPUT_SCRIPT) {
      auto script = std::make_unique<Script_record>(recorded, i);
      scripts_[i] = script.get();
      for (uint32_t m = 0; m < image_.member_count(i); ++m) scripts_[image_.member_index(i, m)] = script.get();
      owned_scripts_.push_back(std::move(script));
    }
  }
}

// The previous output's version needs, read from its dynamic symbols,
// their version indexes and the needed-version records. What does not lie
// inside its section is left out: the symbol then comes back without a
// version, as a reference the dynamic linker binds to the default one.
template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::read_versions() {
  versions_read_ = true;
  const uint32_t dynsym = first_section_of_type(elf::SHT_DYNSYM);
  const uint32_t versym = first_section_of_type(elf::SHT_GNU_versym);
  const uint32_t verneed = first_section_of_type(elf::SHT_GNU_verneed);
  if (dynsym == 0 || versym == 0 || verneed == 0) return;
  const unsigned char* symbols = nullptr;
  const unsigned char* indexes = nullptr;
  const unsigned char* needs = nullptr;
  const unsigned char* names = nullptr;
  const unsigned char* need_names = nullptr;
  uint64_t symbols_size = 0, indexes_size = 0, needs_size = 0, names_size = 0, need_names_size = 0;
  // Read after the checks: what does not fit is left out without a word.
  auto contents = [&](uint32_t index, const unsigned char** at, uint64_t* length) {
    const unsigned char* header = section_header(index);
    if (header == nullptr) return false;
    Shdr shdr(header);
    const uint64_t offset = shdr.get_sh_offset();
    const uint64_t bytes = shdr.get_sh_type() == elf::SHT_NOBITS ? 0 : shdr.get_sh_size();
    if (offset > length_ || bytes > length_ - offset) return false;
    *at = bytes_ + offset;
    *length = bytes;
    return true;
  };
  if (!contents(dynsym, &symbols, &symbols_size) || !contents(versym, &indexes, &indexes_size) ||
      !contents(verneed, &needs, &needs_size) ||
      !contents(Shdr(section_header(dynsym)).get_sh_link(), &names, &names_size) ||
      !contents(Shdr(section_header(verneed)).get_sh_link(), &need_names, &need_names_size))
    return;
  auto string_at = [](const unsigned char* table, uint64_t table_size, uint64_t offset) -> const char* {
    if (offset >= table_size) return nullptr;
    const void* end = memchr(table + offset, '\0', table_size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(table + offset) : nullptr;
  };
  // Version index to "soname\0version".
  std::unordered_map<uint32_t, std::pair<std::string, std::string>> needed;
  constexpr uint64_t record = 16;  // Verneed and Vernaux alike
  uint64_t at = 0;
  for (uint64_t files = 0; files < needs_size / record; ++files) {
    if (at > needs_size || needs_size - at < record) break;
    const unsigned char* file = needs + at;
    const uint32_t count = elf::read_value<big_endian, uint16_t>(file + 2);
    const char* soname = string_at(need_names, need_names_size, elf::read_value<big_endian, uint32_t>(file + 4));
    uint64_t aux = at + elf::read_value<big_endian, uint32_t>(file + 8);
    for (uint32_t v = 0; v < count && v < needs_size / record; ++v) {
      if (aux < at || aux > needs_size || needs_size - aux < record) break;
      const unsigned char* version = needs + aux;
      const uint32_t index = elf::read_value<big_endian, uint16_t>(version + 6) & 0x7fff;
      const char* name = string_at(need_names, need_names_size, elf::read_value<big_endian, uint32_t>(version + 8));
      if (soname != nullptr && name != nullptr) needed[index] = {soname, name};
      const uint32_t next = elf::read_value<big_endian, uint32_t>(version + 12);
      if (next == 0) break;
      aux += next;
    }
    const uint32_t next = elf::read_value<big_endian, uint32_t>(file + 12);
    if (next == 0) break;
    at += next;
  }
  if (needed.empty()) return;
  const uint64_t count = std::min(symbols_size / sym_size, indexes_size / 2);
  for (uint64_t i = 1; i < count; ++i) {
    const uint32_t index = elf::read_value<big_endian, uint16_t>(indexes + 2 * i) & 0x7fff;
    auto found = needed.find(index);
    if (found == needed.end()) continue;
    const char* name = string_at(names, names_size, Sym(symbols + i * sym_size).get_st_name());
    if (name == nullptr) continue;
    versions_.emplace(found->second.first + '\0' + name, found->second.second);
  }
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_check_inputs(const Parsed_command_line* command_line,
                                                                 Incremental_input_log* log) {
  if (!holds_incremental_data_) {
    explain(_("no incremental data from previous build"));
    return false;
  }
  // Damaged sections leave the records unread: their version too.
  if (!damage_.empty()) {
    explain(_("damaged incremental build data: %s"), damage_.c_str());
    return false;
  }
  if (image_.version() != version) {
    explain(_("different version of incremental build data"));
    return false;
  }
  const char* old_command_line = image_.string(image_.command_line_offset());
  const bool base_named = link_params->options().incremental_base_given();
  if (old_command_line == nullptr || (log->command_line() != old_command_line &&
                                      (!base_named || recorded_words_without_output(old_command_line) !=
                                                          recorded_words_without_output(log->command_line())))) {
    if (link_params->is_debugging(DEBUG_INCREMENTAL)) {
      fprintf(stderr, "%s: ", linker_program_name);
      fprintf(stderr, _("old command line: %s"), old_command_line != nullptr ? old_command_line : "");
      fprintf(stderr, "\n%s: ", linker_program_name);
      fprintf(stderr, _("new command line: %s"), log->command_line().c_str());
      fputc('\n', stderr);
    }
    explain(_("command line changed"));
    return false;
  }
  input_args_.assign(command_line->inputs().number_of_files(), nullptr);
  check_input_args(command_line->inputs().entries());
  // The arguments' dispositions decide from here on.
  input_changed_.assign(image_.input_count(), -1);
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
  // The checks of the records and the planning look at every input's
  // file but an archive member's (its archive's decides): all of them
  // here, one after another, and with helper threads side by side (each
  // answer is its own slot). Past a few threads the lookups of names in
  // one directory wait on each other more than they gain.
  struct Lookup {
    uint32_t index;
    int directory;
    const char* name;
  };
  std::vector<Lookup> lookups;
  lookups.reserve(input_changed_.size());
  Input_directories directories;
  for (uint32_t k = 0; k < input_changed_.size(); ++k) {
    if (input_changed_[k] >= 0 || image_.input_kind(k) == INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    const int assumed = assumed_change(k);
    const char* name = image_.input_name(k);
    if (assumed >= 0 || name == nullptr) {
      input_changed_[k] = assumed >= 0 ? static_cast<signed char>(assumed) : 1;
      continue;
    }
    const auto [directory, in_directory] = directories.place(name);
    lookups.push_back(Lookup{k, directory, in_directory});
  }
  auto look = [&](size_t first, size_t end) {
    for (size_t n = first; n < end; ++n)
      input_changed_[lookups[n].index] =
          timestamp_changed(lookups[n].index, lookups[n].directory, lookups[n].name) ? 1 : 0;
  };
  const unsigned helpers = std::min(helper_threads(Helper_stage::middle), 4u);
  if (helpers > 1 && lookups.size() >= 64) {
    Worker_team team(helpers);
    team.for_each_block(lookups.size(), 16, look);
  } else {
    look(0, lookups.size());
  }
  return true;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_input_changed(unsigned int index) const {
  internal_assert(index < image_.input_count());
  // The checks and the planning ask of each input, and the answer must
  // not change between them: the file is looked at once.
  if (index < input_changed_.size() && input_changed_[index] >= 0) return input_changed_[index] != 0;
  const bool changed = input_changed_now(index);
  if (index < input_changed_.size()) input_changed_[index] = changed ? 1 : 0;
  return changed;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::input_changed_now(unsigned int index) const {
  const int assumed = assumed_change(index);
  if (assumed >= 0) return assumed != 0;
  return timestamp_changed(index, AT_FDCWD, image_.input_name(index));
}

template <int size, bool big_endian>
int Sized_incremental_binary<size, big_endian>::assumed_change(unsigned int index) const {
  // An input a script named takes the script argument's disposition.
  unsigned int stand_in = index;
  if (const Script_record* script = script_record(index)) stand_in = script->input_index();
  if (const Input_list_entry* argument = input_argument(image_.input_arg_serial(stand_in))) {
    uint32_t disposition = argument->file().options().change_assumption;
    if (disposition == 0) disposition = static_cast<uint32_t>(link_params->options().startup_change_assumption());
    if (disposition == 2) return 1;
    if (disposition == 3) return 0;
  }
  return -1;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::timestamp_changed(unsigned int index, int directory,
                                                                   const char* name) const {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  if (name == nullptr || !File_read::stat_modification_time_at(directory, name, &seconds, &nanoseconds)) return true;
  int64_t recorded_seconds = 0;
  int32_t recorded_nanoseconds = 0;
  image_.input_mtime(index, &recorded_seconds, &recorded_nanoseconds);
  // Only a change counts: a file put back to an older copy is as changed
  // as one edited since.
  return seconds != recorded_seconds || static_cast<int32_t>(nanoseconds) != recorded_nanoseconds;
}

// ---------------------------------------------------------------------------
// The update in place.

void incremental_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void incremental_debug(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  link_params->errors()->emit_debug("%s", line);
}

bool debugging_incremental() { return link_params->options_valid() && link_params->is_debugging(DEBUG_INCREMENTAL); }

// A previous output whose records were damaged after the checks accepted
// them cannot be patched; a full link can still be made.
[[noreturn]] void damaged_record(const char* what) { report_damaged_incremental_record(what); }

template <int size, bool big_endian>
const char* Sized_incremental_binary<size, big_endian>::section_name(uint32_t index) const {
  const unsigned char* header = section_header(index);
  if (header == nullptr) return nullptr;
  uint64_t name = Shdr(header).get_sh_name();
  return name < shstrtab_usable_ ? reinterpret_cast<const char*>(shstrtab_ + name) : nullptr;
}

// Mirrors the layout's refusals (make_fixed_output_section): what the
// records may name as a kept section.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::is_remade(uint32_t shndx) const {
  if (shndx == 0 || shndx >= shnum_) return false;
  const unsigned char* header = section_header(shndx);
  if (header == nullptr) return false;
  Shdr shdr(header);
  if (!allows_incremental_update(shdr.get_sh_type())) return false;
  const char* name = section_name(shndx);
  if (name == nullptr) return false;
  return !(shdr.get_sh_type() == elf::SHT_PROGBITS && link_params->options().gdb_index() &&
           strcmp(name, ".gdb_index") == 0);
}

// The program headers the section checks read lie inside the file.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::program_headers_fit() const {
  elf::Ehdr<size, big_endian> header(bytes_);
  const uint64_t phoff = header.get_e_phoff();
  const uint64_t phnum = header.get_e_phnum();
  constexpr uint64_t phdr_size = size == 32 ? 32 : 56;
  return phnum == 0 ||
         (header.get_e_phentsize() == phdr_size && phoff <= length_ && phnum <= (length_ - phoff) / phdr_size);
}

// The sections an update remakes are found again by their names and
// flags (each name must be one section's: do_check_records), and what the
// flags say of a section's place must be what the program headers say of
// it: an allocated section lies in a loadable segment at the file offset
// the segment maps its address to; a thread-local one lies in the TLS
// segment, any other outside it.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::section_matches_segments(uint32_t shndx) const {
  Shdr shdr(section_header(shndx));
  const uint64_t flags = shdr.get_sh_flags();
  const uint64_t address = shdr.get_sh_addr(), bytes = shdr.get_sh_size();
  if ((flags & elf::SHF_ALLOC) == 0 || bytes == 0) return true;
  elf::Ehdr<size, big_endian> header(bytes_);
  const uint64_t phoff = header.get_e_phoff();
  const uint64_t phnum = header.get_e_phnum();
  constexpr uint64_t phdr_size = size == 32 ? 32 : 56;
  using Phdr = elf::Phdr<size, big_endian>;
  auto contains = [](const Phdr& segment, uint64_t extent, uint64_t address, uint64_t bytes) {
    const uint64_t start = segment.get_p_vaddr();
    return address >= start && address - start <= extent && bytes <= extent - (address - start);
  };
  const bool nobits = shdr.get_sh_type() == elf::SHT_NOBITS;
  const bool tls = (flags & elf::SHF_TLS) != 0;
  // The sections after a thread-local bss share its addresses, not the
  // initialised image's.
  bool loaded = tls && nobits, in_tls = false;
  for (uint64_t k = 0; k < phnum; ++k) {
    Phdr segment(bytes_ + phoff + k * phdr_size);
    if (segment.get_p_type() == elf::PT_TLS &&
        contains(segment, tls ? segment.get_p_memsz() : segment.get_p_filesz(), address, bytes))
      in_tls = true;
    if (segment.get_p_type() == elf::PT_LOAD && contains(segment, segment.get_p_memsz(), address, bytes) &&
        (nobits || shdr.get_sh_offset() - segment.get_p_offset() == address - segment.get_p_vaddr()))
      loaded = true;
  }
  if (!loaded || in_tls != tls) {
    explain(_("section %s of previous output does not match its segments"), section_name(shndx));
    return false;
  }
  return true;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_check_records() {
  // The section table and its names.
  if (shnum_ == 0 || section_header(shnum_ - 1) == nullptr) {
    explain(_("section headers outside the previous output"));
    return false;
  }
  const unsigned char* names = nullptr;
  uint64_t names_size = 0;
  if (shstrndx_ == 0 || shstrndx_ >= shnum_ || !section_contents(shstrndx_, &names, &names_size)) {
    explain(_("bad section name table in previous output"));
    return false;
  }
  shstrtab_ = names;
  shstrtab_usable_ = names_size;
  while (shstrtab_usable_ > 0 && names[shstrtab_usable_ - 1] != '\0') --shstrtab_usable_;
  if (!program_headers_fit()) {
    explain(_("program headers outside the previous output"));
    return false;
  }
  // One walk over the sections: each kept one is checked whole, and the
  // GOT and PLT that the relocations' fields are read against are found
  // by name, as the layout finds them.
  Target::Recorded_field& field = field_context_;
  std::unordered_map<std::string_view, uint32_t> kept_names;
  // Which sections are kept, asked of every record below.
  std::vector<char> remade(shnum_, 0);
  auto kept = [&](uint32_t shndx) { return shndx < remade.size() && remade[shndx] != 0; };
  for (uint32_t i = 1; i < shnum_; ++i) {
    Shdr shdr(section_header(i));
    const char* name = section_name(i);
    if (name != nullptr && strcmp(name, ".got") == 0) {
      field.got_start = shdr.get_sh_addr();
      field.got_end = field.got_start + shdr.get_sh_size();
    } else if (name != nullptr && strcmp(name, ".plt") == 0) {
      field.plt_start = shdr.get_sh_addr();
      field.plt_end = field.plt_start + shdr.get_sh_size();
    }
    if (!allows_incremental_update(shdr.get_sh_type())) continue;
    if (name == nullptr) {
      explain(_("section %u of previous output has no name"), i);
      return false;
    }
    const uint64_t offset = shdr.get_sh_offset();
    const uint64_t bytes = shdr.get_sh_type() == elf::SHT_NOBITS ? 0 : shdr.get_sh_size();
    if (offset > length_ || bytes > length_ - offset) {
      explain(_("section %u of previous output lies outside it"), i);
      return false;
    }
    if (!is_remade(i)) continue;
    remade[i] = 1;
    if (!kept_header_agrees(i)) return false;
    auto [at, fresh] = kept_names.emplace(name, i);
    if (!fresh) {
      explain(_("sections %u and %u of previous output have one name"), at->second, i);
      return false;
    }
    if (!section_matches_segments(i)) return false;
  }

  const uint64_t globals = image_.views().symtab_size / 4;
  if (globals > old_symbol_count()) {
    explain(_("more incremental globals than symbols in previous output"));
    return false;
  }
  // One walk over the input records, in order: the chains run through
  // them from the first object on.
  std::vector<uint32_t> heads(image_.views().symtab_size / 4, 0);
  std::vector<uint8_t> definers(heads.size(), defined_nowhere);
  object_blocks_.clear();
  local_runs_.clear();
  moving_locals_.clear();
  const uint32_t count = image_.input_count();
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned int kind = image_.input_kind(i);
    const char* name = image_.input_name(i);
    if (name == nullptr && kind != INCREMENTAL_INPUT_SCRIPT) {
      explain(_("input %u has no name"), i);
      return false;
    }
    if (kind == INCREMENTAL_INPUT_SHARED_LIBRARY) {
      if (image_.string(image_.block_word(i, 0)) == nullptr) {
        explain(_("%s: no soname in incremental build data"), name);
        return false;
      }
      const bool changed = do_input_changed(i);
      for (uint32_t k = 0; k < image_.block_word(i, 4); ++k) {
        uint32_t word = image_.block_word(i, 8 + 4 * uint64_t{k});
        if (!is_global_index(word & 0x3fffffffu) || !has_name(word & 0x3fffffffu)) {
          explain(_("%s: symbol %u outside the global symbols of the previous output"), name, k);
          return false;
        }
        if ((word & incremental_format::defined_in_library) != 0)
          definers[(word & 0x3fffffffu) - first_global_index()] |= changed ? defined_moving : defined_unchanged;
      }
      // The names an unchanged library's symbols come back with are read
      // from the previous output's string table: the library itself must
      // still define each, or the program would ask the dynamic linker for
      // a name nothing defines.
      if (!changed && !library_defines_recorded_names(i)) return false;
      continue;
    }
    if (kind != INCREMENTAL_INPUT_OBJECT && kind != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    // An archive member is planned by its archive's entry: it must have one.
    if (kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER && library(i) == nullptr) {
      explain(_("%s: archive member without its archive"), name);
      return false;
    }
    // A member changes with its archive.
    const bool changed = do_input_changed(kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER ? library_entry(i) : i);
    const uint32_t sections = image_.block_word(i, 0);
    for (uint32_t p = 0; p < sections; ++p) {
      typename Incremental_image<big_endian>::Section_record r = image_.section_record(i, p);
      if (r.out_shndx == 0 || r.offset == (size == 32 ? 0xffffffffu : ~uint64_t{0})) continue;
      const unsigned char* header = kept(r.out_shndx) ? section_header(r.out_shndx) : nullptr;
      const uint64_t section_size = header != nullptr ? Shdr(header).get_sh_size() : 0;
      if (header == nullptr || r.offset > section_size || r.size > section_size - r.offset) {
        explain(_("%s: section %u not in a kept section of the previous output"), name, p + 1);
        return false;
      }
    }
    const uint32_t symbols = image_.block_word(i, 4);
    for (uint32_t k = 0; k < symbols; ++k) {
      typename Incremental_image<big_endian>::Symbol_record r = image_.symbol_record(i, k);
      // A symbol the link made local has no global slot; it still has to
      // lie inside the symbol table. One the object defined names the
      // record of its section, unless it is absolute.
      bool fits = r.symtab_index < old_symbol_count() && has_name(r.symtab_index);
      if (fits && r.section != 0 && r.section != incremental_format::not_in_object) {
        // The symbol's old section is the one its section record names.
        const unsigned int shndx = Sym(symbols_ + uint64_t{r.symtab_index} * sym_size).get_st_shndx();
        if (shndx != elf::SHN_ABS) {
          fits = r.section <= sections && kept(shndx);
          if (fits) {
            typename Incremental_image<big_endian>::Section_record where = image_.section_record(i, r.section - 1);
            fits = where.out_shndx == shndx && where.offset != (size == 32 ? 0xffffffffu : ~uint64_t{0});
          }
          // The value an unchanged object's global keeps lies in its section
          // (a thread-local one's is an offset in the TLS segment).
          if (fits) {
            Sym sym(symbols_ + uint64_t{r.symtab_index} * sym_size);
            Shdr in(section_header(shndx));
            const uint64_t value = sym.get_st_value();
            if (elf::st_type(sym.get_st_info()) != elf::STT_TLS && (in.get_sh_flags() & elf::SHF_ALLOC) != 0)
              fits = value >= in.get_sh_addr() && value - in.get_sh_addr() <= in.get_sh_size();
          }
        }
      }
      if (!fits) {
        explain(_("%s: bad global symbol record %u"), name, k);
        return false;
      }
      if (r.section != 0 && is_global_index(r.symtab_index))
        definers[r.symtab_index - first_global_index()] |=
            changed || r.section == incremental_format::not_in_object ? defined_moving : defined_unchanged;
      else if (r.section != 0 && (changed || r.section == incremental_format::not_in_object))
        moving_locals_.insert(r.symtab_index);
    }
    const uint64_t local_offset = image_.block_word(i, 8);
    const uint64_t locals = image_.block_word(i, 12);
    if (local_offset % sym_size != 0 || local_offset > symbols_size_ ||
        locals > (symbols_size_ - local_offset) / sym_size) {
      explain(_("%s: local symbols outside the symbol table of the previous output"), name);
      return false;
    }
    if (!object_chains_agree(i, &heads)) return false;
  }

  // The GOT and PLT descriptors.
  for (uint32_t j = 0; j < image_.got_count(); ++j) {
    const unsigned char type = image_.got_type(j);
    if ((type & 0x7f) == 0x7f) continue;
    // A global the link made local (a hidden one, in a static program)
    // keeps its entry under a local symbol, which the update's symbol
    // table does not take over.
    Old_symbol old;
    const uint64_t named = image_.got_descriptor(j, 0);
    if ((type & 0x80) == 0 && !is_global_index(named) && named != 0 && do_old_symbol(named, &old) &&
        elf::st_bind(old.info) == elf::STB_LOCAL) {
      explain(_("%s: GOT entry of a symbol the link made local, which an update does not "
                "take over"),
              old.name);
      return false;
    }
    if ((type & 0x80) != 0 ? image_.got_descriptor(j, 1) >= count : !is_global_index(image_.got_descriptor(j, 0))) {
      explain(_("bad GOT entry %u in incremental build data"), j);
      return false;
    }
  }
  std::unordered_set<uint64_t> got_claims;
  for (uint32_t j = 0; j < image_.got_count(); ++j) {
    const unsigned char type = image_.got_type(j);
    if ((type & 0x7f) == 0x7f || (type & 0x80) != 0) continue;
    // A global has one entry of each kind.
    const uint64_t claim = (uint64_t{image_.got_descriptor(j, 0)} << 8) | type;
    if (!got_claims.insert(claim).second) {
      explain(_("bad GOT entry %u in incremental build data"), j);
      return false;
    }
  }
  std::unordered_set<uint32_t> plt_symbols;
  for (uint32_t j = 0; j < image_.plt_count(); ++j) {
    // An entry an update freed (its last call went) is owned by no symbol
    // and stays free.
    if (image_.plt_symbol(j) == 0) continue;
    if (!is_global_index(image_.plt_symbol(j)) || !plt_symbols.insert(image_.plt_symbol(j)).second) {
      explain(_("bad PLT entry %u in incremental build data"), j);
      return false;
    }
    // A position-dependent program calls through its PLT only what a
    // shared library defines: the symbol is undefined in its .symtab, and
    // names no data.
    Old_symbol named;
    if (!link_params->options().shared() && do_old_symbol(image_.plt_symbol(j), &named) &&
        (named.shndx != elf::SHN_UNDEF || elf::st_type(named.info) == elf::STT_OBJECT ||
         elf::st_type(named.info) == elf::STT_TLS)) {
      explain(_("bad PLT entry %u in incremental build data"), j);
      return false;
    }
    // The entry of an IFUNC the program binds itself is resolved by an
    // IRELATIVE relocation, in a static program by the C library's start
    // code: an update would make an ordinary entry of it.
    Old_symbol old;
    if (do_old_symbol(image_.plt_symbol(j), &old) && elf::st_type(old.info) == elf::STT_GNU_IFUNC) {
      explain(_("%s: PLT entry of an IFUNC symbol, which an update does not make again"), old.name);
      return false;
    }
  }
  return chains_agree(heads) && expected_chains_agree(definers);
}

// What a kept section's header says of it must be what its place says:
// only a loaded section has an address, its alignment is a power of two
// that its address (or, unloaded, its file offset) keeps, its flags are
// those an output section can carry, and initialised contents lie in the
// file image of a segment while a bss lies past it. A header damaged in
// any of these would remake the section elsewhere, or not at all, under
// the unchanged inputs' bytes.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::kept_header_agrees(uint32_t shndx) const {
  constexpr uint64_t known_flags = elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR | elf::SHF_MERGE |
                                   elf::SHF_STRINGS | elf::SHF_INFO_LINK | elf::SHF_TLS | elf::SHF_GNU_RETAIN |
                                   ::SHF_X86_64_LARGE;
  elf::Ehdr<size, big_endian> header(bytes_);
  const uint64_t phoff = header.get_e_phoff();
  const uint64_t phnum = header.get_e_phnum();
  constexpr uint64_t phdr_size = size == 32 ? 32 : 56;
  const bool phdrs_fit =
      header.get_e_phentsize() == phdr_size && phoff <= length_ && phnum <= (length_ - phoff) / phdr_size;
  using Phdr = elf::Phdr<size, big_endian>;
  Shdr shdr(section_header(shndx));
  const uint64_t flags = shdr.get_sh_flags();
  const uint64_t address = shdr.get_sh_addr();
  const uint64_t align = shdr.get_sh_addralign();
  const bool alloc = (flags & elf::SHF_ALLOC) != 0;
  const bool nobits = shdr.get_sh_type() == elf::SHT_NOBITS;
  bool agrees = (flags & ~known_flags) == 0 && (alloc || (address == 0 && (flags & elf::SHF_TLS) == 0)) &&
                (align & (align - 1)) == 0 && (align <= 1 || (alloc ? address : shdr.get_sh_offset()) % align == 0);
  // The file image of a segment ends at its file size: a bss starts at
  // or after that end, other contents end at or before it. A
  // thread-local bss takes no room of its own.
  if (agrees && alloc && phdrs_fit && shdr.get_sh_size() != 0 && !(nobits && (flags & elf::SHF_TLS) != 0)) {
    for (uint64_t k = 0; k < phnum && agrees; ++k) {
      Phdr segment(bytes_ + phoff + k * phdr_size);
      if (segment.get_p_type() != elf::PT_LOAD) continue;
      const uint64_t start = segment.get_p_vaddr();
      if (address < start || address - start >= segment.get_p_memsz()) continue;
      const uint64_t file_end = segment.get_p_filesz();
      agrees = nobits ? address - start >= file_end
                      : address - start <= file_end && shdr.get_sh_size() <= file_end - (address - start);
    }
  }
  if (!agrees) {
    explain(_("section %s of previous output has a damaged header"), section_name(shndx));
    return false;
  }
  return true;
}

// The symbol chains, checked against the object records they are made
// from: each global's chain is the run of the records with relocations of
// that global, from the last object back. A chain that any other byte moved
// would leave references to a moved symbol stale. The relocation records
// themselves are checked where the update applies them (do_check_replay):
// the records of the symbols that did not move are carried on as they are,
// and only their own update, when it applies them, reads their places.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::object_chains_agree(uint32_t i, std::vector<uint32_t>* heads) {
  const Incremental_image_views& views = image_.views();
  const uint64_t slots = views.symtab_size / 4;
  const uint64_t first_global = first_global_index();
  constexpr uint64_t record_size = incremental_reloc_record_size(size);
  const char* name = image_.input_name(i);
  const uint64_t records_at = uint64_t{image_.info_offset(i)} + incremental_format::object_header_size +
                              uint64_t{incremental_format::section_record_size(size)} * image_.block_word(i, 0);
  const uint32_t symbols = image_.block_word(i, 4);
  if (symbols != 0)
    object_blocks_.push_back(
        Object_block{records_at, records_at + uint64_t{incremental_format::symbol_record_size} * symbols, i});
  for (uint32_t k = 0; k < symbols; ++k) {
    const typename Incremental_image<big_endian>::Symbol_record r = image_.symbol_record(i, k);
    uint32_t next = 0;
    if (r.reloc_count != 0 && r.symtab_index >= first_global && r.symtab_index - first_global < slots) {
      next = (*heads)[r.symtab_index - first_global];
      (*heads)[r.symtab_index - first_global] =
          static_cast<uint32_t>(records_at + uint64_t{incremental_format::symbol_record_size} * k);
    }
    if (r.next != next || (r.reloc_count == 0 && r.reloc_offset != 0)) {
      explain(_("%s: bad symbol chain in incremental build data"), name);
      return false;
    }
    if (r.reloc_count == 0) continue;
    if (r.reloc_offset % record_size != 0 || r.reloc_offset > views.relocs_size ||
        r.reloc_count > (views.relocs_size - r.reloc_offset) / record_size) {
      explain(_("%s: relocation records outside their section"), name);
      return false;
    }
    if (r.symtab_index < first_global) local_runs_.emplace_back(i, k);
  }
  return true;
}

// The chain heads the records give must be the recorded ones; and a chain
// node is found again by its object record, whose symbol records no other
// object record shares.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::chains_agree(const std::vector<uint32_t>& heads) {
  const uint64_t first_global = first_global_index();
  for (uint64_t g = 0; g < heads.size(); ++g)
    if (image_.chain_head(static_cast<uint32_t>(g)) != heads[g]) {
      Old_symbol old;
      explain(_("bad symbol chain of %s in incremental build data"),
              do_old_symbol(first_global + g, &old) ? old.name : "");
      return false;
    }
  std::sort(object_blocks_.begin(), object_blocks_.end(),
            [](const Object_block& a, const Object_block& b) { return a.start < b.start; });
  for (size_t b = 1; b < object_blocks_.size(); ++b)
    if (object_blocks_[b].start < object_blocks_[b - 1].end) {
      explain(_("%s: object records overlap in incremental build data"), image_.input_name(object_blocks_[b].input));
      return false;
    }
  ranges_.assign(image_.input_count(), {});
  ranges_made_.assign(image_.input_count(), 0);
  return true;
}

template <int size, bool big_endian>
uint32_t Sized_incremental_binary<size, big_endian>::input_of_node(uint64_t node) const {
  auto after = std::upper_bound(object_blocks_.begin(), object_blocks_.end(), node,
                                [](uint64_t at, const Object_block& block) { return at < block.start; });
  if (after == object_blocks_.begin() || node >= (after - 1)->end) return UINT32_MAX;
  return (after - 1)->input;
}

template <int size, bool big_endian>
const std::vector<typename Sized_incremental_binary<size, big_endian>::Range>&
Sized_incremental_binary<size, big_endian>::object_ranges(uint32_t i) {
  internal_assert(i < ranges_.size());
  std::vector<Range>& ranges = ranges_[i];
  if (ranges_made_[i]) return ranges;
  ranges_made_[i] = 1;
  const uint64_t no_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};
  const uint32_t sections = image_.block_word(i, 0);
  for (uint32_t p = 0; p < sections; ++p) {
    const typename Incremental_image<big_endian>::Section_record r = image_.section_record(i, p);
    if (r.out_shndx != 0 && r.offset != no_offset && r.size != 0)
      ranges.push_back(Range{r.out_shndx, r.offset, r.offset + r.size});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.shndx != b.shndx ? a.shndx < b.shndx : a.start < b.start; });
  return ranges;
}

// A run the replay applies: each relocation must patch a place inside a
// section of the object whose record holds it, and hold there what the
// link that recorded it wrote (the target tells), or it would patch the
// wrong place.
template <int size, bool big_endian>
typename Sized_incremental_binary<size, big_endian>::Run_fault
Sized_incremental_binary<size, big_endian>::check_replayed_run(uint32_t input, uint64_t symndx, uint64_t first,
                                                               uint64_t count, unsigned long long* index) {
  const Incremental_image_views& views = image_.views();
  constexpr uint64_t record_size = incremental_reloc_record_size(size);
  // The object records' runs lie inside the section (do_check_records),
  // unless the file changed under the link since.
  if (first > views.relocs_size || count > (views.relocs_size - first) / record_size)
    damaged_record(_("relocation records outside their section"));
  const std::vector<Range>& ranges = object_ranges(input);
  // The symbol's old value, where the fields it gave can be told from
  // their bytes (not thread-local offsets, not IFUNC entries).
  Old_symbol old;
  const bool fields_told = do_old_symbol(symndx, &old) && elf::st_type(old.info) != elf::STT_TLS &&
                           elf::st_type(old.info) != elf::STT_GNU_IFUNC;
  for (uint64_t n = 0; n < count; ++n) {
    const unsigned char* record = views.relocs + first + n * record_size;
    const uint32_t shndx = elf::read_value<big_endian, uint32_t>(record + 4);
    const uint64_t offset = size == 32 ? elf::read_value<big_endian, uint32_t>(record + 8)
                                       : elf::read_value<big_endian, uint64_t>(record + 8);
    *index = first / record_size + n;
    auto after =
        std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(shndx, offset),
                         [](const std::pair<uint32_t, uint64_t>& place, const Range& range) {
                           return place.first != range.shndx ? place.first < range.shndx : place.second < range.start;
                         });
    if (after == ranges.begin() || (after - 1)->shndx != shndx || offset >= (after - 1)->end)
      return run_outside_sections;
    // The object's sections lie in kept sections inside the file
    // (do_check_records).
    if (!fields_told) continue;
    Shdr shdr(section_header(shndx));
    if (shdr.get_sh_type() == elf::SHT_NOBITS) continue;
    Target::Recorded_field field = field_context_;
    field.type = elf::read_value<big_endian, uint32_t>(record);
    field.addend = size == 32 ? static_cast<int32_t>(elf::read_value<big_endian, uint32_t>(record + 12))
                              : static_cast<int64_t>(elf::read_value<big_endian, uint64_t>(record + 16));
    field.view = bytes_ + shdr.get_sh_offset() + offset;
    field.view_size = shdr.get_sh_size() - offset;
    field.view_offset = offset;
    field.name = old.name;
    field.place = shdr.get_sh_addr() + offset;
    field.value = old.shndx == elf::SHN_UNDEF ? 0 : old.value;
    if (!target_->do_recorded_field_agrees(field)) return run_mismatch;
  }
  return run_agrees;
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::explain_run_fault(Run_fault fault, uint32_t input,
                                                                   unsigned long long index) const {
  if (fault == run_outside_sections)
    explain(_("%s: relocation record %llu outside the input's sections"), image_.input_name(input), index);
  else
    explain(_("%s: relocation record %llu does not match the previous output"), image_.input_name(input), index);
}

// The update applies the chain of every global whose definition moves:
// those the records say a changed input or the linker made, and those no
// input defined (weak references, whose value may be one now). Their runs
// are checked before the update is decided, so that damage there still
// gives a full link; a chain that turns out to move only once the inputs
// are read (a definition that a changed input took over) is checked when
// the replay comes to it.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::expected_chains_agree(const std::vector<uint8_t>& definers) {
  const Incremental_image_views& views = image_.views();
  const uint64_t first_global = first_global_index();
  chain_checked_.assign(definers.size(), 0);
  for (uint64_t g = 0; g < definers.size(); ++g) {
    if (definers[g] == defined_unchanged) continue;
    uint64_t walked = 0;
    for (uint64_t node = image_.chain_head(static_cast<uint32_t>(g)); node != 0;
         node = elf::read_value<big_endian, uint32_t>(views.inputs + node + 8)) {
      // The chains are the ones the records make (chains_agree): each node
      // is a symbol record of an earlier object record.
      const uint32_t input = input_of_node(node);
      if (input == UINT32_MAX || ++walked > views.inputs_size / incremental_format::symbol_record_size) {
        explain(_("bad symbol chain in incremental build data"));
        return false;
      }
      unsigned long long index = 0;
      const Run_fault fault =
          check_replayed_run(input, first_global + g, elf::read_value<big_endian, uint32_t>(views.inputs + node + 16),
                             elf::read_value<big_endian, uint32_t>(views.inputs + node + 12), &index);
      if (fault != run_agrees) {
        explain_run_fault(fault, input, index);
        return false;
      }
    }
    chain_checked_[g] = 1;
  }
  // Likewise the runs of a global the link made local that a changed
  // input defined.
  local_run_checked_.assign(local_runs_.size(), 0);
  for (size_t n = 0; n < local_runs_.size(); ++n) {
    const auto [input, k] = local_runs_[n];
    const typename Incremental_image<big_endian>::Symbol_record r = image_.symbol_record(input, k);
    if (moving_locals_.count(r.symtab_index) == 0) continue;
    unsigned long long index = 0;
    const Run_fault fault = check_replayed_run(input, r.symtab_index, r.reloc_offset, r.reloc_count, &index);
    if (fault != run_agrees) {
      explain_run_fault(fault, input, index);
      return false;
    }
    local_run_checked_[n] = 1;
  }
  return true;
}

// A library's dynamic symbols, looked up by name: through its GNU hash
// table when it has one that lies inside the file, else by one walk over
// every symbol. The lookup costs what the names asked for cost, not what
// the library holds.
template <int size, bool big_endian>
class Library_names {
 public:
  Library_names(const unsigned char* bytes, uint64_t length) : bytes_(bytes), length_(length) {}

  // False when the file has no dynamic symbol table that lies inside it.
  bool read() {
    constexpr uint64_t ehdr_size = size == 32 ? 52 : 64;
    if (length_ < ehdr_size || memcmp(bytes_, "\177ELF", 4) != 0 || bytes_[4] != (size == 32 ? 1 : 2) ||
        bytes_[5] != (big_endian ? 2 : 1))
      return false;
    elf::Ehdr<size, big_endian> ehdr(bytes_);
    shoff_ = ehdr.get_e_shoff();
    shnum_ = ehdr.get_e_shnum();
    uint64_t dynsym = 0;
    for (uint64_t i = 1; i < shnum_ && dynsym == 0; ++i) {
      const unsigned char* h = header(i);
      if (h == nullptr) return false;
      if (Shdr(h).get_sh_type() == elf::SHT_DYNSYM) dynsym = i;
    }
    const unsigned char* names_header = dynsym != 0 ? header(Shdr(header(dynsym)).get_sh_link()) : nullptr;
    if (names_header == nullptr || !contents(header(dynsym), &symbols_, &symbols_size_) ||
        !contents(names_header, &names_, &names_size_))
      return false;
    while (names_size_ > 0 && names_[names_size_ - 1] != '\0') --names_size_;
    symbol_count_ = symbols_size_ / sym_size;
    for (uint64_t i = 1; i < shnum_; ++i) {
      const unsigned char* h = header(i);
      if (h == nullptr || Shdr(h).get_sh_type() != elf::SHT_GNU_HASH || Shdr(h).get_sh_link() != dynsym) continue;
      use_hash_table(h);
      break;
    }
    return true;
  }

  // Whether the library defines a symbol named NAME.
  bool defines(const char* name) {
    if (hash_ == nullptr) {
      if (!walked_) walk();
      return defined_.count(name) != 0;
    }
    // A chain is the run of symbols of one bucket, its last marked by the
    // low bit of its hash word; no run is longer than the table.
    const uint32_t h = elf_gnu_hash(name);
    uint64_t k = word(16 + uint64_t{bloom_words_} * (size / 8) + 4 * uint64_t{h % buckets_});
    if (k < first_hashed_) return false;
    for (; k < symbol_count_ && k - first_hashed_ < chain_words_; ++k) {
      const uint32_t chained = word(chains_at_ + 4 * (k - first_hashed_));
      if ((chained | 1) == (h | 1) && is_defined_as(k, name)) return true;
      if ((chained & 1) != 0) break;
    }
    return false;
  }

 private:
  using Shdr = elf::Shdr<size, big_endian>;
  using Sym = elf::Sym<size, big_endian>;
  static constexpr uint64_t shdr_size = size == 32 ? 40 : 64;
  static constexpr uint64_t sym_size = size == 32 ? 16 : 24;

  const unsigned char* header(uint64_t i) const {
    if (i >= shnum_ || shoff_ > length_ || (length_ - shoff_) / shdr_size <= i) return nullptr;
    return bytes_ + shoff_ + i * shdr_size;
  }
  bool contents(const unsigned char* h, const unsigned char** at, uint64_t* n) const {
    Shdr shdr(h);
    if (shdr.get_sh_offset() > length_ || shdr.get_sh_size() > length_ - shdr.get_sh_offset()) return false;
    *at = bytes_ + shdr.get_sh_offset();
    *n = shdr.get_sh_size();
    return true;
  }
  uint32_t word(uint64_t at) const { return elf::read_value<big_endian, uint32_t>(hash_ + at); }
  // The table: bucket count, first hashed symbol, bloom words and shift,
  // the bloom filter, the buckets, then one hash word per hashed symbol.
  void use_hash_table(const unsigned char* h) {
    const unsigned char* table = nullptr;
    uint64_t bytes = 0;
    if (!contents(h, &table, &bytes) || bytes < 16) return;
    hash_ = table;
    buckets_ = word(0);
    first_hashed_ = word(4);
    bloom_words_ = word(8);
    const uint64_t heads = 16 + uint64_t{bloom_words_} * (size / 8);
    if (buckets_ == 0 || heads > bytes || uint64_t{buckets_} > (bytes - heads) / 4) {
      hash_ = nullptr;
      return;
    }
    chains_at_ = heads + 4 * uint64_t{buckets_};
    chain_words_ = (bytes - chains_at_) / 4;
  }
  bool is_defined_as(uint64_t k, const char* name) const {
    Sym sym(symbols_ + k * sym_size);
    const uint64_t at = sym.get_st_name();
    return sym.get_st_shndx() != elf::SHN_UNDEF && at < names_size_ &&
           strcmp(reinterpret_cast<const char*>(names_ + at), name) == 0;
  }
  void walk() {
    walked_ = true;
    for (uint64_t k = 1; k < symbol_count_; ++k) {
      Sym sym(symbols_ + k * sym_size);
      if (sym.get_st_shndx() == elf::SHN_UNDEF || sym.get_st_name() >= names_size_) continue;
      defined_.insert(reinterpret_cast<const char*>(names_ + sym.get_st_name()));
    }
  }

  const unsigned char* bytes_;
  uint64_t length_;
  uint64_t shoff_ = 0;
  uint64_t shnum_ = 0;
  const unsigned char* symbols_ = nullptr;
  uint64_t symbols_size_ = 0;
  uint64_t symbol_count_ = 0;
  const unsigned char* names_ = nullptr;
  uint64_t names_size_ = 0;
  const unsigned char* hash_ = nullptr;
  uint32_t buckets_ = 0;
  uint32_t first_hashed_ = 0;
  uint32_t bloom_words_ = 0;
  uint64_t chains_at_ = 0;
  uint64_t chain_words_ = 0;
  bool walked_ = false;
  std::unordered_set<std::string_view> defined_;
};

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::library_defines_recorded_names(unsigned int index) const {
  const char* name = image_.input_name(index);
  if (name == nullptr) {
    explain(_("shared library record without a name"));
    return false;
  }
  // The library, read only here: its section table, its dynamic symbols
  // and their names, each checked to lie inside the file.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
    if (fd >= 0) ::close(fd);
    explain(_("%s: cannot read the shared library"), name);
    return false;
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    explain(_("%s: cannot read the shared library"), name);
    return false;
  }
  Library_names<size, big_endian> library(static_cast<const unsigned char*>(map), length);
  const bool readable = library.read();
  bool ok = readable;
  if (!readable) explain(_("%s: no dynamic symbol table in the shared library"), name);
  const uint32_t count = readable ? image_.block_word(index, 4) : 0;
  for (uint32_t k = 0; k < count && ok; ++k) {
    const uint32_t word = image_.block_word(index, 8 + 4 * uint64_t{k});
    if ((word & incremental_format::defined_in_library) == 0) continue;
    Old_symbol old;
    if (!do_old_symbol(word & 0x3fffffffu, &old) || !library.defines(old.name)) {
      explain(_("%s: the previous output names a symbol %s that the library does not define"), name,
              do_old_symbol(word & 0x3fffffffu, &old) ? old.name : "");
      ok = false;
    }
  }
  ::munmap(map, length);
  return ok;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::read_dynamic_relocs() {
  if (dynamic_relocs_read_) return dynamic_relocs_readable_;
  dynamic_relocs_read_ = true;
  uint32_t rela = 0;
  for (uint32_t i = 1; i < shnum_ && rela == 0; ++i) {
    const char* name = section_name(i);
    const unsigned char* header = section_header(i);
    if (name != nullptr && header != nullptr && strcmp(name, ".rela.dyn") == 0 &&
        Shdr(header).get_sh_type() == elf::SHT_RELA)
      rela = i;
  }
  // No section: no dynamic relocation lies anywhere.
  if (rela == 0) return dynamic_relocs_readable_ = true;
  const unsigned char* entries = nullptr;
  const unsigned char* symbols = nullptr;
  const unsigned char* names = nullptr;
  uint64_t entries_size = 0, symbols_size = 0, names_size = 0;
  const uint32_t dynsym = Shdr(section_header(rela)).get_sh_link();
  const unsigned char* dynsym_header = section_header(dynsym);
  if (dynsym_header == nullptr || Shdr(dynsym_header).get_sh_type() != elf::SHT_DYNSYM) return false;
  const uint32_t dynstr = Shdr(dynsym_header).get_sh_link();
  const unsigned char* dynstr_header = section_header(dynstr);
  if (dynstr_header == nullptr || Shdr(dynstr_header).get_sh_type() != elf::SHT_STRTAB ||
      !section_contents(rela, &entries, &entries_size) || !section_contents(dynsym, &symbols, &symbols_size) ||
      !section_contents(dynstr, &names, &names_size))
    return false;
  constexpr uint64_t rela_size = elf::Elf_sizes<size>::rela_size;
  dynamic_relocs_.reserve(entries_size / rela_size);
  for (uint64_t at = 0; at + rela_size <= entries_size; at += rela_size) {
    elf::Rela<size, big_endian> entry(entries + at);
    dynamic_relocs_.push_back(
        Dynamic_reloc_entry{entry.get_r_offset(), entry.get_r_info(), static_cast<int64_t>(entry.get_r_addend())});
  }
  std::stable_sort(dynamic_relocs_.begin(), dynamic_relocs_.end(),
                   [](const Dynamic_reloc_entry& a, const Dynamic_reloc_entry& b) { return a.address < b.address; });
  dynamic_symbols_ = symbols;
  dynamic_symbol_count_ = symbols_size / sym_size;
  dynamic_names_ = names;
  dynamic_names_usable_ = names_size;
  while (dynamic_names_usable_ > 0 && names[dynamic_names_usable_ - 1] != '\0') --dynamic_names_usable_;
  return dynamic_relocs_readable_ = true;
}

// What an unchanged object's dynamic relocations are made again from: the
// previous output's entries at the object's places. Each must name a
// dynamic symbol by a name the object itself names among its globals, and
// there must be as many as the object's record counts; anything else is
// damage, and the link is made in full.
template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_dynamic_relocs_of(unsigned int index,
                                                                      std::vector<Old_dynamic_reloc>* relocs) {
  relocs->clear();
  const char* input = image_.input_name(index) != nullptr ? image_.input_name(index) : "";
  if (!read_dynamic_relocs()) {
    explain(_("%s: the previous output's dynamic relocations lie outside the file"), input);
    return false;
  }
  const unsigned int kind = index < image_.input_count() ? image_.input_kind(index) : 0;
  internal_assert(kind == INCREMENTAL_INPUT_OBJECT || kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER);
  std::unordered_set<std::string_view> names;
  const uint32_t globals = image_.block_word(index, 4);
  for (uint32_t k = 0; k < globals; ++k) {
    Old_symbol old;
    if (do_old_symbol(image_.symbol_record(index, k).symtab_index, &old) && old.name[0] != '\0') names.insert(old.name);
  }
  const uint64_t no_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};
  const uint32_t sections = image_.block_word(index, 0);
  for (uint32_t p = 0; p < sections; ++p) {
    const typename Incremental_image<big_endian>::Section_record record = image_.section_record(index, p);
    if (record.out_shndx == 0 || record.offset == no_offset || record.size == 0) continue;
    const unsigned char* header = section_header(record.out_shndx);
    if (header == nullptr) continue;
    const uint64_t start = Shdr(header).get_sh_addr() + record.offset;
    auto it = std::lower_bound(dynamic_relocs_.begin(), dynamic_relocs_.end(), start,
                               [](const Dynamic_reloc_entry& e, uint64_t a) { return e.address < a; });
    for (; it != dynamic_relocs_.end() && it->address - start < record.size; ++it) {
      const uint32_t symndx = elf::Reloc_info<size>::sym(it->info);
      const char* name = nullptr;
      if (symndx != 0 && symndx < dynamic_symbol_count_) {
        const uint64_t at = Sym(dynamic_symbols_ + symndx * sym_size).get_st_name();
        if (at < dynamic_names_usable_) name = reinterpret_cast<const char*>(dynamic_names_ + at);
      }
      if (name == nullptr || names.count(name) == 0) {
        explain(_("%s: a dynamic relocation at 0x%llx of an unchanged input names no symbol "
                  "of the input"),
                input, static_cast<unsigned long long>(it->address));
        return false;
      }
      if (!target_->do_remakes_dynamic_reloc(elf::Reloc_info<size>::type(it->info))) {
        explain(_("%s: a dynamic relocation at 0x%llx of an unchanged input is of type %u, which an update "
                  "does not make again"),
                input, static_cast<unsigned long long>(it->address), elf::Reloc_info<size>::type(it->info));
        return false;
      }
      relocs->push_back(
          Old_dynamic_reloc{p + 1, it->address - start, elf::Reloc_info<size>::type(it->info), it->addend, name});
    }
  }
  if (relocs->size() != image_.block_word(index, 20)) {
    explain(_("%s: %zu dynamic relocations lie at the places of an unchanged input, its record "
              "counts %u"),
            input, relocs->size(), image_.block_word(index, 20));
    return false;
  }
  return true;
}

template <int size, bool big_endian>
bool Sized_incremental_binary<size, big_endian>::do_old_symbol(uint64_t symndx, Old_symbol* symbol) const {
  if (symndx >= old_symbol_count()) return false;
  Sym sym(symbols_ + symndx * sym_size);
  const uint64_t name = sym.get_st_name();
  // Names past the table's last NUL are never read.
  uint64_t usable = symbol_names_size_;
  while (usable > 0 && symbol_names_[usable - 1] != '\0') --usable;
  symbol->name = name < usable ? reinterpret_cast<const char*>(symbol_names_ + name) : "";
  symbol->value = sym.get_st_value();
  symbol->size = sym.get_st_size();
  symbol->info = sym.get_st_info();
  symbol->other = sym.get_st_other();
  symbol->shndx = sym.get_st_shndx();
  return true;
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::do_prepare_layout(Output_layout* layout) {
  // The checks have seen the section table and its names inside the image.
  layout->attach_incremental_base(this, static_cast<int64_t>(length_));
  old_sections_.assign(shnum_, nullptr);
  global_symbols_.assign(image_.views().symtab_size / 4, nullptr);
  input_objects_.assign(image_.input_count(), nullptr);
  const bool debug = debugging_incremental();
  for (uint32_t i = 1; i < shnum_; ++i) {
    const unsigned char* header = section_header(i);
    Shdr shdr(header);
    const char* name = section_name(i);
    if (debug)
      incremental_debug(
          _("Output section: %2d %08lx %08lx %08lx %3d %s"), i, static_cast<unsigned long>(shdr.get_sh_addr()),
          static_cast<unsigned long>(shdr.get_sh_offset()), static_cast<unsigned long>(shdr.get_sh_size()),
          static_cast<int>(shdr.get_sh_type()), name != nullptr ? name : "<null>");
    // Only a section that cannot be remade may lack its name.
    if (name == nullptr) continue;
    layout->note_previous_section(name, i, shdr.get_sh_size());
    old_sections_[i] = layout->make_fixed_output_section<size, big_endian>(name, header);
  }
  // The bss that ends the image takes no file bytes and has no section
  // after it: it grows with its segment's memory size.
  uint32_t last = 0;
  uint64_t last_end = 0;
  for (uint32_t i = 1; i < shnum_; ++i) {
    Shdr shdr(section_header(i));
    if ((shdr.get_sh_flags() & elf::SHF_ALLOC) == 0 || (shdr.get_sh_flags() & elf::SHF_TLS) != 0) continue;
    if (shdr.get_sh_addr() + shdr.get_sh_size() >= last_end) {
      last = i;
      last_end = shdr.get_sh_addr() + shdr.get_sh_size();
    }
  }
  if (last != 0 && old_sections_[last] != nullptr && Shdr(section_header(last)).get_sh_type() == elf::SHT_NOBITS)
    old_sections_[last]->set_grows_at_end();
  // The unwind table header is derived from the whole .eh_frame: it is
  // written again whether or not a changed input brings frames.
  for (uint32_t i = 1; i < shnum_; ++i)
    if (old_sections_[i] != nullptr && strcmp(old_sections_[i]->name(), ".eh_frame_hdr") == 0)
      layout->make_unwind_frame_section(nullptr);
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::do_reserve_layout(unsigned int index) {
  internal_assert(index < image_.input_count());
  const bool debug = debugging_incremental();
  switch (image_.input_kind(index)) {
    case INCREMENTAL_INPUT_OBJECT:
    case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
      // An all-ones offset is a section placed by its output section's own
      // contents (merged data): it holds no range of its own, in 32-bit
      // outputs as in 64-bit ones.
      const uint64_t no_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};
      for (uint32_t p = 0; p < image_.block_word(index, 0); ++p) {
        typename Incremental_image<big_endian>::Section_record r = image_.section_record(index, p);
        if (r.out_shndx == 0 || r.offset == no_offset) continue;
        Output_section* os = old_output_section(r.out_shndx);
        if (os == nullptr) damaged_record(_("input section in no kept section"));
        os->reserve_free_space(static_cast<int64_t>(r.offset), static_cast<int64_t>(r.size));
      }
      break;
    }
    case INCREMENTAL_INPUT_SHARED_LIBRARY: {
      // The data the previous output copied out of the library stays where
      // the copy relocation put it.
      for (uint32_t k = 0; k < image_.block_word(index, 4); ++k) {
        const uint32_t word = image_.block_word(index, 8 + 4 * uint64_t{k});
        const uint32_t copied = incremental_format::defined_in_library | incremental_format::copied_from_library;
        if ((word & copied) != copied) continue;
        const uint64_t symndx = word & 0x3fffffffu;
        if (symndx >= old_symbol_count()) damaged_record(_("symbol outside the symbol table"));
        Sym sym(symbols_ + symndx * sym_size);
        const unsigned int shndx = sym.get_st_shndx();
        Output_section* os = old_output_section(shndx);
        // A copy in a section that is not kept has no place to keep.
        if (shndx == 0 || os == nullptr) continue;
        internal_assert(os->address_is_set());
        const uint64_t offset = sym.get_st_value() - os->address();
        if (debug)
          incremental_debug(_("Reserve for COPY reloc: %s, off %d, size %d"), os->name(), static_cast<int>(offset),
                            static_cast<int>(sym.get_st_size()));
        os->reserve_free_space(static_cast<int64_t>(offset), static_cast<int64_t>(sym.get_st_size()));
      }
      break;
    }
    default:
      internal_unreachable();
  }
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::do_process_got_plt(Global_symbol_table* symtab,
                                                                    Output_layout* layout) {
  const uint32_t got_count = image_.got_count();
  const uint32_t plt_count = image_.plt_count();
  const uint64_t first_global = first_global_index();
  const bool debug = debugging_incremental();
  // The link has taken the previous output's target by now.
  Target* target = &link_params->target();
  target->init_got_plt_for_update(symtab, layout, got_count, plt_count);
  // Only a symbol a regular input of this link defines or refers to keeps
  // its entries; one that only shared libraries still name gets new ones
  // if it needs them.
  auto kept = [](const Global_symbol* symbol) { return symbol != nullptr && symbol->seen_in_regular(); };
  for (uint32_t i = 0; i < got_count; ++i) {
    const unsigned char type = image_.got_type(i);
    if ((type & 0x7f) == 0x7f) {
      target->reserve_got_slot(i);
    } else if ((type & 0x80) != 0) {
      if (debug) incremental_debug(_("GOT entry %d, type %02x: (local symbol)"), i, type & 0x7f);
      // Entries of inputs read again are made again by their scans.
      if (Relobj* object = input_object(image_.got_descriptor(i, 1)))
        target->reserve_local_got_entry(i, object, image_.got_descriptor(i, 0), type & 0x7f);
    } else {
      Global_symbol* symbol = global_symbol(image_.got_descriptor(i, 0) - first_global);
      if (!kept(symbol)) continue;
      if (debug) incremental_debug(_("GOT entry %d, type %02x: %s"), i, type, symbol->name());
      target->reserve_global_got_entry(i, symbol, type);
    }
  }
  for (uint32_t i = 0; i < plt_count; ++i) {
    Global_symbol* symbol = global_symbol(image_.plt_symbol(i) - first_global);
    if (!kept(symbol)) continue;
    if (debug) incremental_debug(_("PLT entry %d: %s"), i, symbol->name());
    target->register_global_plt_entry(symtab, layout, i, symbol);
  }
}

// Which recorded references the replay applies, each checked, with every
// reason to stop found before the first is applied.
template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::do_check_replay() {
  replay_.clear();
  replay_checked_ = true;
  const Incremental_image_views& views = image_.views();
  const uint64_t slots = views.symtab_size / 4;
  const uint64_t first_global = first_global_index();
  // A definition an unchanged input holds has not moved; a symbol an
  // unchanged input only refers to names that input as its object too, and
  // its definition may well have gone.
  auto has_moved = [](const Global_symbol* symbol) {
    return symbol != nullptr && !(symbol->source() == Global_symbol::FROM_OBJECT && symbol->object() != nullptr &&
                                  symbol->object()->is_incremental_object() && !symbol->is_undefined());
  };
  // Every chain node is a symbol record of some object's block: a chain
  // longer than the records that fit would run in a circle.
  const uint64_t most_nodes = views.inputs_size / incremental_format::symbol_record_size;
  // The unchanged inputs' references were linked for the definition the
  // previous output had. One that is now an IFUNC needs a PLT entry, which
  // an update does not make; one that a shared library now gives a program
  // needs a PLT entry, a GOT entry or a copy where the previous link
  // resolved it in place. Patching the value in would call or read the
  // wrong place.
  const bool shared_output = link_params->options().shared();
  // A definition that is gone leaves the unchanged inputs' references with
  // nothing to bind: a weak one reads 0, a strong one is an undefined
  // reference a full link reports. The records keep the definition's
  // binding, not the reference's, so the two cannot be told apart here.
  auto lost_definition = [&](const Global_symbol* symbol, uint64_t slot) {
    if (symbol == nullptr || !symbol->is_undefined() || image_.chain_head(static_cast<uint32_t>(slot)) == 0)
      return false;
    Old_symbol old;
    return do_old_symbol(first_global + slot, &old) && old.shndx != elf::SHN_UNDEF;
  };
  auto cannot_follow = [&](const Global_symbol* symbol, uint64_t slot) {
    if (symbol == nullptr || image_.chain_head(static_cast<uint32_t>(slot)) == 0) return false;
    if (symbol->type() == elf::STT_GNU_IFUNC) return has_moved(symbol);
    if (shared_output || !symbol->is_from_dynobj() || symbol->is_copied_from_dynobj()) return false;
    Old_symbol old;
    return do_old_symbol(first_global + slot, &old) && old.shndx != elf::SHN_UNDEF;
  };
  // Found now, the update stops before it writes anything.
  auto check_late = [&](uint32_t input, uint64_t symndx, uint64_t first, uint64_t count) {
    unsigned long long index = 0;
    const Run_fault fault = check_replayed_run(input, symndx, first, count, &index);
    if (fault == run_outside_sections)
      report_fatal_fallback(_("%s: relocation record %llu outside the input's sections; relink with "
                              "--incremental-full"),
                            image_.input_name(input), index);
    if (fault == run_mismatch)
      report_fatal_fallback(_("%s: relocation record %llu does not match the previous output; relink with "
                              "--incremental-full"),
                            image_.input_name(input), index);
  };
  for (uint64_t slot = 0; slot < slots; ++slot) {
    Global_symbol* symbol = global_symbol(static_cast<unsigned int>(slot));
    if (lost_definition(symbol, slot))
      report_fatal_fallback(_("%s: the unchanged inputs refer to it and no input defines it now; relink with "
                              "--incremental-full"),
                            symbol->name());
    if (cannot_follow(symbol, slot))
      report_fatal_fallback(_("%s: the unchanged inputs' references cannot follow its new definition; "
                              "relink with --incremental-full"),
                            symbol->name());
    if (!has_moved(symbol)) continue;
    int64_t announced = static_cast<int64_t>(slot);
    uint64_t node = image_.chain_head(static_cast<uint32_t>(slot));
    for (uint64_t walked = 0; node != 0; ++walked) {
      const uint32_t input = walked > most_nodes || node > views.inputs_size ||
                                     views.inputs_size - node < incremental_format::symbol_record_size
                                 ? UINT32_MAX
                                 : input_of_node(node);
      if (input == UINT32_MAX) damaged_record(_("symbol chain outside its section"));
      const uint64_t first = elf::read_value<big_endian, uint32_t>(views.inputs + node + 16);
      const uint64_t count = elf::read_value<big_endian, uint32_t>(views.inputs + node + 12);
      if (slot >= chain_checked_.size() || !chain_checked_[slot]) check_late(input, first_global + slot, first, count);
      replay_.push_back(Replay_run{symbol, first, count, announced});
      announced = -1;
      node = elf::read_value<big_endian, uint32_t>(views.inputs + node + 8);
    }
    if (announced >= 0) replay_.push_back(Replay_run{symbol, 0, 0, announced});
  }
  // A global the link made local (hidden, or by a version script) has no
  // slot and no chain; each unchanged object's record of it still holds
  // its relocations, against the object's own symbol.
  for (size_t n = 0; n < local_runs_.size(); ++n) {
    const auto [input, k] = local_runs_[n];
    Relobj* object = input_object(input);
    if (object == nullptr) continue;
    const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
    Global_symbol* symbol = globals != nullptr && k < globals->size() ? (*globals)[k] : nullptr;
    if (!has_moved(symbol)) continue;
    const typename Incremental_image<big_endian>::Symbol_record r = image_.symbol_record(input, k);
    if (n >= local_run_checked_.size() || !local_run_checked_[n])
      check_late(input, r.symtab_index, r.reloc_offset, r.reloc_count);
    replay_.push_back(Replay_run{symbol, r.reloc_offset, r.reloc_count, static_cast<int64_t>(r.symtab_index)});
  }
}

template <int size, bool big_endian>
void Sized_incremental_binary<size, big_endian>::do_replay_global_relocs(Global_symbol_table* symtab,
                                                                         Output_layout* layout,
                                                                         Output_image_file* output) {
  auto* target = dynamic_cast<Sized_target<size, big_endian>*>(&link_params->target());
  internal_assert(target != nullptr);
  if (!replay_checked_) do_check_replay();
  replay_checked_ = false;
  const Incremental_image_views& views = image_.views();
  const uint64_t record_size = incremental_reloc_record_size(size);
  const bool debug = debugging_incremental();
  Relocate_info<size, big_endian> info;
  info.symbol_table = symtab;
  info.output_layout = layout;
  // The records of one symbol record: COUNT from byte FIRST of the
  // relocations section, applied against SYMBOL.
  auto apply_run = [&](Global_symbol* symbol, uint64_t first, uint64_t count) {
    if (first > views.relocs_size || count > (views.relocs_size - first) / record_size)
      damaged_record(_("relocation records outside their section"));
    for (uint64_t r = 0; r < count; ++r) {
      const unsigned char* record = views.relocs + first + r * record_size;
      const unsigned int type = elf::read_value<big_endian, uint32_t>(record);
      const unsigned int shndx = elf::read_value<big_endian, uint32_t>(record + 4);
      uint64_t offset;
      int64_t addend;
      if (size == 32) {
        offset = elf::read_value<big_endian, uint32_t>(record + 8);
        addend = static_cast<int32_t>(elf::read_value<big_endian, uint32_t>(record + 12));
      } else {
        offset = elf::read_value<big_endian, uint64_t>(record + 8);
        addend = static_cast<int64_t>(elf::read_value<big_endian, uint64_t>(record + 16));
      }
      Output_section* os = old_output_section(shndx);
      if (os == nullptr) damaged_record(_("relocation in no kept section"));
      internal_assert(os->address_is_set() && os->offset_is_set() && os->size_is_final());
      const int64_t at = os->offset();
      const uint64_t bytes = os->data_size();
      internal_assert(at >= 0 && static_cast<uint64_t>(at) <= static_cast<uint64_t>(output->size()) &&
                      bytes <= static_cast<uint64_t>(output->size() - at));
      if (offset >= bytes) damaged_record(_("relocation outside its section"));
      if (debug)
        incremental_debug(_("  %08lx: %s + %d: type %d addend %ld"),
                          static_cast<unsigned long>(static_cast<uint64_t>(at) + offset), os->name(),
                          static_cast<int>(offset), static_cast<int>(type), static_cast<long>(addend));
      unsigned char* view = output->get_output_view(at, static_cast<int64_t>(bytes));
      target->apply_relocation(&info, offset, type, addend, symbol, view,
                               static_cast<typename Sized_target<size, big_endian>::Address>(os->address()), bytes);
    }
  };
  for (const Replay_run& run : replay_) {
    if (debug && run.announced >= 0)
      incremental_debug(_("Applying incremental relocations for global symbol %s [%d]"), run.symbol->name(),
                        static_cast<int>(run.announced));
    apply_run(run.symbol, run.first, run.count);
  }
  replay_.clear();
}

template <int size, bool big_endian>
Incremental_binary* make_sized_binary(Output_image_file* output, const unsigned char* bytes, uint64_t length,
                                      Target* target) {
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
  if (const char* message = validate_elf_ident(bytes, examined, &size, &big_endian, buffer, sizeof buffer)) {
    explain_incremental_failure("%s", message);
    return nullptr;
  }
  if (examined > Output_image_file::unfinished_update_mark_offset &&
      bytes[Output_image_file::unfinished_update_mark_offset] == Output_image_file::unfinished_update_mark) {
    explain_incremental_failure(_("an update of the previous output did not finish"));
    return nullptr;
  }
  const int machine =
      big_endian ? elf::read_value<true, uint16_t>(bytes + 18) : elf::read_value<false, uint16_t>(bytes + 18);
  Target* target = find_target(nullptr, 0, machine, size, big_endian, bytes[elf::EI_OSABI], bytes[elf::EI_ABIVERSION]);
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
