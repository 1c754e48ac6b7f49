// The handlers of the special options: the options whose effect is more than
// storing a value (help and version output, input arguments, groups and
// libraries, saved position state, scripts, plug-ins and the state members).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/target-select.h"
#include "linker/base/timer.h"
#include "linker/input/plugin.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/script/script.h"

namespace quarry {

// Carries out the options that do more than store one parsed value. Struct_special::apply_argument
// reaches these handlers through a member pointer and passes the option as typed, its argument and
// the command line being built. A handler writes state members of the option set, adds to the
// ordered input list, or hands the argument to the script or plug-in code. The order of calls
// matters: a file takes a copy of the position-dependent options as they stand when it is added,
// and where options share a member the last one decides.
void General_options::handle_help(const char*, const char*, Parsed_command_line*) {
  print_usage();
  cleanup_and_exit(0);
}

// Only the first two characters are compared, so -v and -version both match while --version, which
// starts with two dashes, does not. The flag set after printing therefore matters only to the
// short form, since the long form exits here.
void General_options::handle_version(const char* option_text, const char*, Parsed_command_line*) {
  // Spelled -v (or -version) the banner is a by-product of a link that goes
  // on; spelled --version it is the whole job.
  bool short_form = std::strncmp(option_text, "-v", 2) == 0;
  print_version(short_form);
  version_printed_ = true;
  if (!short_form) cleanup_and_exit(0);
}

// Unlike --version this returns after printing, so the link goes on.
void General_options::handle_V(const char*, const char*, Parsed_command_line*) {
  print_version(true);
  version_printed_ = true;
  std::vector<const char*> names;
  list_supported_format_names(&names);
  std::printf("%s", _("  Supported targets:\n"));
  for (const char* name : names) std::printf("   %s\n", name);
  // Emptied before reuse, so that target names cannot appear again under the emulations heading.
  names.clear();
  list_supported_emulations(&names);
  std::printf("%s", _("  Supported emulations:\n"));
  for (const char* name : names) std::printf("   %s\n", name);
}

void General_options::handle_defsym(const char*, const char* argument, Parsed_command_line* command_line) {
  define_symbol(command_line->script_state(), argument);
}

// The list is marked as given only once the file has parsed, because report_fatal does not return.
// The parser fills the script object that this option set owns.
void General_options::handle_dynamic_list(const char*, const char* argument, Parsed_command_line* command_line) {
  if (!load_dynamic_list_file(argument, command_line, dynamic_list_script_.get()))
    report_fatal(_("unable to parse dynamic-list script file %s"), argument);
  dynamic_list_given_ = true;
}

// Splits the argument at commas and colons and adds each name to the excluded set. For "a,b:c"
// strcspn yields length 1 three times and the names are a, b and c.
void General_options::handle_exclude_libs(const char*, const char* argument, Parsed_command_line*) {
  // Every separator ends a name, so leading or doubled separators give the
  // empty name; only the end of the text ends the list.
  const char* p = argument;
  while (*p != '\0') {
    size_t length = std::strcspn(p, ",:");
    excluded_library_names_.emplace(p, length);
    p += length;
    // Steps over the separator but never over the terminating null, which the loop condition still
    // has to see. In "a," this step lands on the null, so a trailing separator adds no empty name.
    if (*p != '\0') ++p;
  }
}

void General_options::handle_EB(const char*, const char*, Parsed_command_line*) { byte_order_choice_ = 1; }

void General_options::handle_EL(const char*, const char*, Parsed_command_line*) { byte_order_choice_ = 2; }

void General_options::handle_fix_v4bx(const char*, const char*, Parsed_command_line*) { v4bx_fix_ = 1; }

void General_options::handle_fix_v4bx_interworking(const char*, const char*, Parsed_command_line*) { v4bx_fix_ = 2; }

// This handler and the next three write the same member, so the last of these options decides. The
// value 0 written by handle_no_incremental is also the default.
void General_options::handle_incremental(const char*, const char*, Parsed_command_line*) { incremental_kind_ = 3; }

void General_options::handle_no_incremental(const char*, const char*, Parsed_command_line*) { incremental_kind_ = 0; }

void General_options::handle_incremental_full(const char*, const char*, Parsed_command_line*) { incremental_kind_ = 2; }

void General_options::handle_incremental_update(const char*, const char*, Parsed_command_line*) {
  incremental_kind_ = 1;
}

// The numbers are those of Position_options::change_assumption: 2 changed, 3 unchanged, 1 unknown.
// The value applies to files added from here on, as each file copies it when it is added.
void General_options::handle_incremental_changed(const char*, const char*, Parsed_command_line*) {
  change_assumption_ = 2;
  change_assumption_given_ = true;
}

void General_options::handle_incremental_unchanged(const char*, const char*, Parsed_command_line*) {
  change_assumption_ = 3;
  change_assumption_given_ = true;
}

void General_options::handle_incremental_unknown(const char*, const char*, Parsed_command_line*) {
  change_assumption_ = 1;
  change_assumption_given_ = true;
}

// Writes the start-up assumption, which files whose own assumption is 0 follow, and leaves
// change_assumption_ alone.
void General_options::handle_incremental_startup_unchanged(const char*, const char*, Parsed_command_line*) {
  startup_change_assumption_ = 3;
  change_assumption_given_ = true;
}

// Adds the file as a plain path with just_symbols true, so it is not searched for along the
// library path.
void General_options::handle_just_symbols(const char*, const char* argument, Parsed_command_line* command_line) {
  command_line->inputs().add_file(
      Input_file_spec(argument, Input_file_spec::plain_file, "", true, Position_options(*this)));
}

// A leading colon selects a search for the exact file name: ":crt1.o" becomes a searched_file
// named "crt1.o", while "m" stays a library named "m". The position options are copied into the
// entry, so a later --as-needed does not affect it.
void General_options::handle_library(const char*, const char* argument, Parsed_command_line* command_line) {
  Position_options position(*this);
  if (argument[0] == ':')
    command_line->inputs().add_file(Input_file_spec(argument + 1, Input_file_spec::searched_file, "", false, position));
  else
    command_line->inputs().add_file(Input_file_spec(argument, Input_file_spec::library, "", false, position));
}

void General_options::handle_plugin(const char*, const char* argument, Parsed_command_line*) { add_plugin(argument); }

void General_options::handle_plugin_opt(const char*, const char* argument, Parsed_command_line*) {
  add_plugin_option(argument);
}

void General_options::add_plugin(const char* path) {
  // Nothing is loaded here: the entry loads the plug-ins once the layout
  // exists.
  if (!plugin_set_) plugin_set_ = std::make_unique<Plugin_host>(this);
  // The host is created by the first plug-in and shared by the later ones, which are added in the
  // order given.
  plugin_set_->add_plugin(std::make_unique<Plugin_library>(path));
}

// The option goes to the plug-in added last, so each --plugin-opt has to follow the --plugin it is
// meant for. Without an earlier plug-in there is no host to ask, and the run ends with a fatal
// error.
void General_options::add_plugin_option(const char* option) {
  if (!plugin_set_) report_fatal(_("--plugin-opt requires --plugin."));
  plugin_set_->last_plugin()->add_option(option);
}

// Saves the values that a file argument would copy at this point. Pushes may nest, and each pop
// takes back the newest.
void General_options::handle_push_state(const char*, const char*, Parsed_command_line*) {
  saved_state_stack_.push_back(Position_options(*this));
}

void General_options::handle_pop_state(const char*, const char*, Parsed_command_line*) {
  // A pop without a push is reported and changes nothing; back() on an empty stack would be
  // undefined.
  if (saved_state_stack_.empty()) {
    report_error(_("unbalanced --push-state/--pop-state"));
    return;
  }
  Position_options saved = saved_state_stack_.back();
  saved_state_stack_.pop_back();
  // The values come back; whether the user gave the options does not.
  set_as_needed(saved.as_needed);
  set_Bdynamic(saved.Bdynamic);
  set_whole_archive(saved.whole_archive);
  change_assumption_ = static_cast<int>(saved.change_assumption);
  // The saved state holds the format as a kind number while the option holds text, so the kind is
  // turned back into a name.
  set_format(object_format_to_string(saved.input_format_kind));
}

void General_options::handle_R(const char* option_text, const char* argument, Parsed_command_line* command_line) {
  // -R names a runtime directory unless it names an existing file, which is
  // then read for its symbols only.
  struct stat st;
  // The stat result is tested first, because st is filled in only when the call succeeds. A path
  // that does not exist is thus taken as a runtime directory, just as an existing directory is.
  if (::stat(argument, &st) != 0 || S_ISDIR(st.st_mode)) {
    options::parse_directory_list_option(option_text, argument, &rpath_.value);
  } else {
    handle_just_symbols(option_text, argument, command_line);
  }
}

// Parses SECTION=ADDRESS with the address read as hexadecimal, prefix or not: ".text=10" gives 16.
// Each malformed form is reported and returns before the map is touched.
void General_options::handle_section_start(const char*, const char* argument, Parsed_command_line*) {
  const char* equals = std::strchr(argument, '=');
  if (equals == nullptr) {
    report_error(_("invalid argument to --section-start; must be SECTION=ADDRESS"));
    return;
  }
  std::string section(argument, equals);
  const char* address_text = equals + 1;
  const char* digits = address_text;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  // Reached for both "name=" and "name=0x", because the prefix has already been skipped.
  if (*digits == '\0') {
    report_error(_("--section-start address missing"));
    return;
  }
  uint64_t address = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9')
      digit = static_cast<unsigned>(*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      digit = static_cast<unsigned>(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F')
      digit = static_cast<unsigned>(*p - 'A' + 10);
    else {
      report_error(_("--section-start argument %s is not a valid hex number"), address_text);
      return;
    }
    // Each digit shifts the earlier ones up by four bits: "1000" runs through 1, 16, 256 and 4096.
    address = address * 16 + digit;
  }
  // Assignment replaces an earlier address, so the last --section-start for a section wins.
  section_start_addresses_[section] = address;
}

void General_options::handle_static(const char*, const char*, Parsed_command_line*) { static_link_ = true; }

// The library entry keeps its own copy of the position options in force at --start-lib, apart from
// those of the files inside it.
void General_options::handle_start_lib(const char*, const char*, Parsed_command_line* command_line) {
  command_line->inputs().open_input_lib(command_line->position_options());
}

void General_options::handle_end_lib(const char*, const char*, Parsed_command_line* command_line) {
  command_line->inputs().close_input_lib();
}

// A script may add input arguments, which is why the loader gets the command line. A file that
// cannot be parsed ends the run.
void General_options::handle_script(const char*, const char* argument, Parsed_command_line* command_line) {
  if (!load_linker_script_file(argument, command_line)) report_fatal(_("unable to parse script file %s"), argument);
}

void General_options::handle_version_script(const char*, const char* argument, Parsed_command_line* command_line) {
  if (!load_version_script_file(argument, command_line))
    report_fatal(_("unable to parse version script file %s"), argument);
}

// The three discard options write one member, so the last one given decides.
void General_options::handle_discard_all(const char*, const char*, Parsed_command_line*) { local_symbol_discard_ = 3; }

void General_options::handle_discard_locals(const char*, const char*, Parsed_command_line*) {
  local_symbol_discard_ = 2;
}

void General_options::handle_discard_none(const char*, const char*, Parsed_command_line*) { local_symbol_discard_ = 1; }

void General_options::handle_start_group(const char*, const char*, Parsed_command_line* command_line) {
  command_line->inputs().open_input_group();
}

void General_options::handle_end_group(const char*, const char*, Parsed_command_line* command_line) {
  command_line->inputs().close_input_group();
}

}  // namespace quarry
