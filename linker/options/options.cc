// The option set's construction and lookups, the position-dependent options
// and the input list that file, group and library arguments fill.
#include "linker/options/options.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/plugin.h"
#include "linker/options/reloc-settings.h"
#include "linker/script/script.h"

namespace quarry {

// Object formats.

Object_format_kind parse_input_format(const char* name) {
  // Only the first three characters are compared for elf, so a full target name such as
  // elf64-x86-64 is accepted; "default" and "binary" must match as a whole.
  if (std::strncmp(name, "elf", 3) == 0 || std::strcmp(name, "default") == 0) return object_format_elf;
  if (std::strcmp(name, "binary") == 0) return object_format_binary;
  // The error is recorded but the call still returns elf, so callers get a usable kind and later
  // problems can be reported in the same run.
  report_error(_("format '%s' not supported; treating as elf "
                 "(supported formats: elf, binary)"),
               name);
  return object_format_elf;
}

const char* object_format_to_string(uint32_t kind) {
  switch (kind) {
    case object_format_elf:
      return "elf";
    case object_format_binary:
      return "binary";
    default:
      internal_unreachable();
  }
}

// Takes a snapshot of the options that may change between one input and the next. A file keeps the
// values in force when it was named, whatever later words set.
Position_options::Position_options(const General_options& options)
    : as_needed(options.as_needed()),
      Bdynamic(options.Bdynamic()),
      input_format_kind(options.input_format_kind()),
      whole_archive(options.whole_archive()),
      change_assumption(static_cast<uint32_t>(options.change_assumption())) {}

// Input arguments.

Input_file_spec::Input_file_spec(std::string name, Search_kind search_kind, std::string extra_search_directory,
                                 bool just_symbols, const Position_options& options)
    : name_(std::move(name)),
      search_kind_(search_kind),
      extra_search_directory_(std::move(extra_search_directory)),
      just_symbols_(just_symbols),
      options_(options) {}

namespace {
// Group and library entries have no file of their own but must still initialise file_, so they use
// this one empty spec. The assertion in file() keeps it from being taken for a real input.
const Input_file_spec& no_file() {
  static const Input_file_spec none("", Input_file_spec::plain_file, "", false, Position_options());
  return none;
}
}  // namespace

Input_list_entry::Input_list_entry(const Input_file_spec& file) : is_file_(true), file_(file) {}

Input_list_entry::Input_list_entry(std::unique_ptr<Input_group_spec> group)
    : is_file_(false), file_(no_file()), group_(std::move(group)) {}

Input_list_entry::Input_list_entry(std::unique_ptr<Input_lib_spec> lib)
    : is_file_(false), file_(no_file()), lib_(std::move(lib)) {}

Input_list_entry::Input_list_entry(Input_list_entry&&) noexcept = default;
Input_list_entry& Input_list_entry::operator=(Input_list_entry&&) noexcept = default;
Input_list_entry::~Input_list_entry() = default;

const Input_file_spec& Input_list_entry::file() const {
  internal_assert(is_file_);
  return file_;
}

const Input_group_spec* Input_list_entry::group() const {
  internal_assert(is_group());
  return group_.get();
}

Input_group_spec* Input_list_entry::group() {
  internal_assert(is_group());
  return group_.get();
}

const Input_lib_spec* Input_list_entry::lib() const {
  internal_assert(is_lib());
  return lib_.get();
}

Input_lib_spec* Input_list_entry::lib() {
  internal_assert(is_lib());
  return lib_.get();
}

// Works on a copy because the argument number has to be set before the file is stored. The counter
// is shared by top-level, group and library files, so the numbers follow command-line order across
// all three. The result refers to the stored entry, not to the local copy.
const Input_list_entry& Input_argument_list::add_file(const Input_file_spec& file) {
  Input_file_spec numbered = file;
  numbered.set_argument_number(++argument_counter_);
  if (in_group_) {
    // The open group is the last entry: opening it appended it, and until it is closed files go
    // inside it and no other group or library may open.
    internal_assert(!entries_.empty() && entries_.back().is_group());
    Input_group_spec* group = entries_.back().group();
    group->add(numbered);
    return group->entries().back();
  }
  if (in_lib_) {
    internal_assert(!entries_.empty() && entries_.back().is_lib());
    Input_lib_spec* lib = entries_.back().lib();
    lib->add(numbered);
    return lib->entries().back();
  }
  entries_.emplace_back(numbered);
  return entries_.back();
}

// At most one of in_group_ and in_lib_ is set at a time, since each open call refuses while either
// is. add_file relies on this when it picks the container from the flags.
void Input_argument_list::open_input_group() {
  if (in_group_) report_fatal(_("May not nest groups"));
  if (in_lib_) report_fatal(_("may not nest groups in libraries"));
  entries_.emplace_back(std::make_unique<Input_group_spec>());
  in_group_ = true;
}

// Closing just clears the flag. The group stays in the list, even when empty, and the next file
// becomes a top-level entry after it.
void Input_argument_list::close_input_group() {
  if (!in_group_) report_fatal(_("Group end without group start"));
  in_group_ = false;
}

void Input_argument_list::open_input_lib(const Position_options& options) {
  if (in_lib_) report_fatal(_("may not nest libraries"));
  if (in_group_) report_fatal(_("may not nest libraries in groups"));
  entries_.emplace_back(std::make_unique<Input_lib_spec>(options));
  in_lib_ = true;
}

void Input_argument_list::close_input_lib() {
  if (!in_lib_) report_fatal(_("lib end without lib start"));
  in_lib_ = false;
}

// The option set.

General_options::General_options()
    : dynamic_list_script_(std::make_unique<Script_state>()), reloc_settings_(std::make_unique<Reloc_settings>()) {
  // Every option member has been built, and registered if the gate is open;
  // closing it now keeps any later option set out of the registry.
  registered_ = options::option_registration_open();
  // The gate must be read before it is closed. In the other order registered_ would be false for
  // the set that filled the registry, and its destructor would not clear the registry.
  options::close_option_registration();
}

// A set built with the gate closed, such as the default set, leaves the registry alone, because
// the entries there belong to another set.
General_options::~General_options() {
  if (registered_) options::clear_option_registry();
}

// When the section has no given address the result is false and *address is left untouched, so
// callers must test the result before reading it.
bool General_options::find_section_start(const char* section_name, uint64_t* address) const {
  auto found = section_start_addresses_.find(section_name);
  if (found == section_start_addresses_.end()) return false;
  *address = found->second;
  return true;
}

// Matches by file name, not by path: /usr/lib/libfoo.a is excluded by "libfoo.a", by "libfoo" or
// by the word "ALL", but not by "foo" or by the full path.
bool General_options::is_excluded_library(const std::string& archive_path) const {
  if (excluded_library_names_.empty()) return false;
  if (excluded_library_names_.count("ALL") != 0) return true;
  size_t slash = archive_path.rfind('/');
  std::string base = slash == std::string::npos ? archive_path : archive_path.substr(slash + 1);
  if (excluded_library_names_.count(base) != 0) return true;
  // The length test must come first: size() - 2 is unsigned and would wrap for a one-letter name,
  // and compare would then throw.
  if (base.size() >= 2 && base.compare(base.size() - 2, 2, ".a") == 0 &&
      excluded_library_names_.count(base.substr(0, base.size() - 2)) != 0)
    return true;
  return false;
}

bool General_options::is_under_system_search_dir(const char* file_name) const {
  for (const Search_dir_entry& dir : library_path()) {
    // Only directories tied to the sysroot count as system directories; a plain search directory
    // is passed over even if the file lies in it.
    if (!dir.prefix_with_sysroot() && !dir.is_in_sysroot()) continue;
    const std::string& name = dir.name();
    if (name.empty() || std::strncmp(file_name, name.c_str(), name.size()) != 0) continue;
    // A directory contains only the names below it: /usr/lib holds
    // /usr/lib/libc.so but not /usr/libexec/x or /usr/lib64/libc.so.
    char next = file_name[name.size()];
    // The last test covers a directory written with a trailing slash: for /lib/ and /lib/libc.so
    // the next character is 'l', yet the file is inside.
    if (next == '\0' || next == '/' || name.back() == '/') return true;
  }
  return false;
}

Object_format_kind General_options::input_format_kind() const {
  // An empty converted_format_ means nothing has been converted yet. The name is compared on each
  // call, so a new format is picked up without any explicit reset.
  if (converted_format_.empty() || converted_format_ != format()) {
    converted_format_kind_ = parse_input_format(format());
    converted_format_ = format();
  }
  return converted_format_kind_;
}

Object_format_kind General_options::output_format_kind() const { return parse_input_format(oformat()); }

namespace {
// Built while registration is closed, so it registers nothing.
General_options default_set_storage;
}  // namespace

const General_options& default_option_set = default_set_storage;

namespace {
// Filled by static constructors, before main, and read once per install.
std::vector<Target_settings_fill>& target_settings_fills() {
  // A function-local static is built on first use, so a registration works whichever source file's
  // static constructors run first. A namespace-scope vector might not be built yet.
  static std::vector<Target_settings_fill> fills;
  return fills;
}
}  // namespace

Target_settings_registration::Target_settings_registration(Target_settings_fill fill) {
  target_settings_fills().push_back(fill);
}

// Copies values rather than linking to them, so an option changed after this call does not reach
// the base settings or the relocation settings. Values set by finalisation must therefore be ready
// beforehand.
void install_options(const General_options* options) {
  Base_settings settings;
  // A null set reaches the base's own check, which refuses it.
  if (options != nullptr) {
    settings.output = options->output();
    settings.entry = options->entry();
    settings.oformat = options->oformat();
    settings.oformat_given = options->oformat_given();
    settings.m = options->m();
    settings.m_given = options->m_given();
    settings.debug = options->debug();
    settings.verbose = options->verbose();
    settings.incremental_kind = options->incremental_kind();
    settings.byte_order_choice = options->byte_order_choice();
    settings.Trodata_segment_given = options->Trodata_segment_given();
    settings.rosegment = options->rosegment();
    settings.threads = options->threads();
    settings.thread_count = options->thread_count();
    settings.thread_count_middle = options->thread_count_middle();
    settings.thread_count_final = options->thread_count_final();
    settings.warn_unresolved_symbols = options->warn_unresolved_symbols();
    settings.relax = options->relax();
    // The set is const here, but constness does not pass through the unique_ptr, so the settings
    // it points to can still be filled.
    Reloc_settings& reloc = *options->reloc_settings_;
    reloc.shared = options->shared();
    reloc.pie = options->pie();
    reloc.relocatable = options->relocatable();
    reloc.gc_sections = options->gc_sections();
    reloc.fold_mode = options->fold_mode();
    reloc.defs = options->defs();
    reloc.Bsymbolic = options->Bsymbolic();
    reloc.now = options->now();
    reloc.combreloc = options->combreloc();
    reloc.copyreloc = options->copyreloc();
    reloc.relax = options->relax();
    reloc.ld_generated_unwind_info = options->ld_generated_unwind_info();
    reloc.weak_unresolved_symbols = options->weak_unresolved_symbols();
    reloc.split_stack_adjust_size = options->split_stack_adjust_size();
    reloc.apply_dynamic_relocs = options->apply_dynamic_relocs();
  }
  // The set is installed before the target fills run, so a fill that looks at link_params finds
  // the new options there.
  link_params->set_options(options, settings);
  if (options != nullptr)
    for (Target_settings_fill fill : target_settings_fills()) fill(*options);
}

// Goes through the installed set, so it is of use only after install_options has run with a real
// set.
const Reloc_settings& reloc_settings() { return link_params->options().reloc_settings(); }

}  // namespace quarry
