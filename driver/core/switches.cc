// Switches and inputs: process_command and the driver's own option
// handler. The decoded command line becomes the switch table (what may be
// passed on to a tool) and the input table (in command-line order, linker
// items among the files), and the prefixes are set from where the driver
// runs and from the environment.
#include "driver/core/switches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "driver/core/build-settings.h"
#include "driver/core/compiler-driver.h"
#include "driver/core/prefixes.h"
#include "driver/core/specs.h"
#include "driver/core/temp-env.h"
#include "utility/drivers/relocate-prefix.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

namespace driver_core {

using namespace driver_options;

// Shared by process_command, the option handlers, the spec validation and the gatherer text, so
// the order of calls matters. reset_switches puts it back to its defaults.
driver_settings driver;
option_handler_set driver_option_handlers;

namespace {

// A native configuration: the library paths of the environment apply.
constexpr const char* cross_compile_setting = "0";

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The size test comes first because text.size() - n would wrap round for a text shorter than the
// suffix.
bool ends_with(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The canonical words of an option: its text and arguments as a switch.
void record_decoded_switch(const decoded_option* option, bool accepted, bool in_option_table) {
  // canonical[0] is the option itself, so its leading '-' is skipped and it is taken off the
  // count: the words "-x", "c" become text "x" with one argument. There must be at least one
  // canonical word.
  record_switch(option->canonical[0] + 1, int(option->canonical_count) - 1, option->canonical + 1, accepted,
                in_option_table);
}

// Applies to whatever was pushed last, so it must directly follow the record_switch call it
// belongs to. The list must not be empty.
void set_switch_validated() { driver.switches.back().accepted = true; }

// Each comma-separated piece of TEXT, in order.
template <typename Each>
void for_each_piece(const char* text, Each each) {
  // Empty pieces are handed on too: "a,,b" gives "a", "" and "b", and an empty text gives one
  // empty piece. A piece is not null-terminated, so the callback has to honour the length.
  for (const char* p = text;;) {
    const char* comma = strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : strlen(p);
    each(p, length);
    if (!comma) break;
    p = comma + 1;
  }
}

// "file@offset": an archive member at an offset, when the file exists.
bool names_archive_member(const char* name) {
  // The last '@' counts, with a name before it and nothing but decimal digits after it:
  // "lib.a@128" makes the test look for the file lib.a, while "@128" and "lib.a@" are refused at
  // once.
  const char* at = strrchr(name, '@');
  if (!at || at == name || !at[1]) return false;
  for (const char* p = at + 1; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  std::string file(name, at - name);
  return access(file.c_str(), F_OK) == 0;
}

void check_input_file(const char* name) {
  // "-" is taken without looking for a file. The language stored is the one in force at this point
  // of the command line, so a later -x leaves this input alone.
  if (names_archive_member(name) || strcmp(name, "-") == 0 || access(name, F_OK) == 0) {
    add_input(name, driver.forced_language);
    // A -x before this input took effect.
    driver.inputs_before_last_language = false;
    return;
  }
  // The access call below may overwrite errno, and %m prints whatever errno holds, so the reason
  // the plain name failed is kept for the last message.
  int saved = errno;
  // For "@file" with no such file the message names the file without its '@', and the errno behind
  // %m is the one this second access has just set.
  if (name[0] == '@' && access(name + 1, F_OK) != 0) {
    diag_error("%s: %m", name + 1);
    return;
  }
  errno = saved;
  diag_error("%s: %m", name);
}

void set_compare_debug_epoch() {
  time_t now = time(nullptr);
  char text[32];
  // If the clock cannot be read, the epoch becomes 0 rather than -1.
  snprintf(text, sizeof text, "%lld", now == time_t(-1) ? 0LL : static_cast<long long>(now));
  // The final 0 means no overwriting: a SOURCE_DATE_EPOCH already in the environment wins over the
  // current time.
  setenv("SOURCE_DATE_EPOCH", text, 0);
}

void handle_offload_option(const char* argument) {
  if (argument[0] == '-') return;
  std::string names = argument;
  // What follows a '=' is cut off. Without one, find returns npos and substr keeps the whole text.
  names = names.substr(0, names.find('='));
  bool disabled = false;
  for_each_piece(names.c_str(), [&](const char* piece, size_t length) {
    std::string name(piece, length);
    // The return leaves only the lambda and for_each_piece goes on calling it, hence the flag: in
    // "disable,foo" the foo is ignored, while in "foo,disable" the run ends at foo.
    if (disabled) return;
    if (name == "disable") {
      driver.offload_targets.clear();
      disabled = true;
      return;
    }
    if (!name.empty()) fatal_error(0, "ORX is not configured to support %s as offload target", name.c_str());
  });
}

// The prefixes of the driver's own directories, from ORX_EXEC_PREFIX or
// from where argv[0] lies (steps 1-3 of process_command).
void set_install_prefixes(const char* argv0, const char* env_exec_prefix, bool keep_links) {
  auto relocate = keep_links ? relocate_prefix_no_resolve : relocate_prefix;
  if (env_exec_prefix) {
    // The two texts are joined as they stand, with no '/' put between them, so the variable's
    // value has to bring its own.
    std::string with_orx = std::string(env_exec_prefix) + "orx";
    driver.exec_prefix = xstrdup(env_exec_prefix);
    driver.libexec_prefix = relocate(with_orx.c_str(), standard_exec_prefix, standard_libexec_prefix);
    // Copied to the heap even though it is a constant, because reset_switches passes this pointer
    // to free.
    if (!driver.libexec_prefix) driver.libexec_prefix = xstrdup(standard_libexec_prefix);
    return;
  }
  // Null when no relocated prefix is found. process_command tests exec_prefix for that and then
  // falls back on the standard directories.
  driver.exec_prefix = relocate(argv0, standard_bin_prefix, standard_exec_prefix);
  driver.libexec_prefix = relocate(argv0, standard_bin_prefix, standard_libexec_prefix);
  if (driver.exec_prefix) {
    // The prefix that was found goes into the driver's environment under the same variable that
    // would have set it, so a later lookup there gives the same answer.
    std::string text = std::string("ORX_EXEC_PREFIX=") + driver.exec_prefix;
    driver_environment.xput(text.c_str());
  }
}

// Each ':'-separated element of a path variable, with a trailing '/'; an
// empty element is the working directory.
template <typename Each>
void for_each_path_element(const char* value, Each each) {
  // An unset variable adds nothing, but one set to the empty text adds "./". The value "/a::/b/"
  // gives "/a/", "./" and "/b/".
  if (!value) return;
  for (const char* p = value;;) {
    const char* colon = strchr(p, ':');
    std::string element(p, colon ? size_t(colon - p) : strlen(p));
    if (element.empty())
      element = "./";
    else if (element.back() != '/')
      element += '/';
    each(element.c_str());
    if (!colon) break;
    p = colon + 1;
  }
}

void add_environment_prefixes() {
  for_each_path_element(driver_environment.getenv("COMPILER_PATH"), [](const char* element) {
    insert_prefix(exec_prefixes, element, nullptr, 1, 0, false);
    insert_prefix(include_prefixes, element, nullptr, 1, 0, false);
  });
  // Only a native driver goes on to the library variables; COMPILER_PATH above applies to both
  // kinds. LIBRARY_PATH is inserted ahead of LPATH.
  if (strcmp(cross_compile_setting, "0") != 0) return;
  for (const char* name : {"LIBRARY_PATH", "LPATH"})
    for_each_path_element(driver_environment.getenv(name),
                          [](const char* element) { insert_prefix(startfile_prefixes, element, nullptr, 1, 0, true); });
}

}  // namespace

void record_switch(const char* text, int argument_count, const char* const* arguments, bool accepted,
                   bool in_option_table) {
  // On the option obstack with the texts they point to: both live as long
  // as the decoded options.
  const char** copied = nullptr;
  // Without arguments the pointer stays null, so readers have to test it before they walk the
  // list.
  if (argument_count > 0) {
    // One slot more than the count, for the closing null: the list carries no length, and
    // gatherer_options_text stops at that null.
    copied = static_cast<const char**>(
        obstack_alloc_bytes(&option_obstack, sizeof(const char*) * (size_t(argument_count) + 1)));
    for (int i = 0; i < argument_count; ++i) copied[i] = arguments[i];
    copied[argument_count] = nullptr;
  }
  driver.switches.push_back(switch_record{text, copied, 0, in_option_table, accepted, false});
}

void add_input(const char* name, const char* language) {
  driver.inputs.push_back(input_entry{name, language, nullptr, false, false});
}

// These three copy the characters into a std::string, so the unterminated pieces from
// for_each_piece can be passed straight in.
void push_assembler_option(const char* text, size_t length) { driver.assembler_options.emplace_back(text, length); }
void push_preprocessor_option(const char* text, size_t length) {
  driver.preprocessor_options.emplace_back(text, length);
}
void push_linker_option(const char* text, size_t length) { driver.linker_options.emplace_back(text, length); }

namespace {

// The warnings clang's compiler proper knows (asked of it when the tree
// was configured), in byte order.
const char* const compiler_proper_warnings[] = {
#include "driver/core/cc1-warnings.inc"
};

// Whether TEXT is -WNAME for one of them: the compilers hand it on.
bool compiler_proper_warning(const char* text) {
  if (strncmp(text, "-W", 2) != 0) return false;
  // The name is looked up whole, so "-Wfoo=2" is found only if "foo=2" itself is listed. The
  // search relies on the list being sorted as strcmp orders it; a misplaced entry could be missed.
  const char* name = text + 2;
  return std::binary_search(std::begin(compiler_proper_warnings), std::end(compiler_proper_warnings), name,
                            [](const char* a, const char* b) { return strcmp(a, b) < 0; });
}

}  // namespace

bool accept_unknown_option(const decoded_option* option) {
  // An unknown -Wno- option, and a -W option naming a warning of the
  // compiler proper, are the compilers' to judge (a spec's %{W*} passes
  // them on); anything else the table does not know waits for a user
  // specs file to claim it.
  // A negative form the table refuses is the decoder's to report.
  if (option->errors & ERR_NEGATIVE_REJECTED) return true;
  // Recorded as known to the option table but not yet accepted, so that atoms from built-in specs
  // as well as user specs can accept it in validate_atom.
  if (starts_with(option->argument, "-Wno-") ||
      (option->option_index == OPTION_UNKNOWN && compiler_proper_warning(option->argument))) {
    record_switch(option->argument + 1, 0, nullptr, false, true);
    return false;
  }
  // The last argument is false here, which makes validate_atom pass the switch over unless the
  // spec being read is the user's.
  if (option->option_index == OPTION_UNKNOWN) {
    record_switch(option->argument + 1, 0, nullptr, false, false);
    return false;
  }
  return true;
}

void handle_wrong_language_option(const decoded_option* option, unsigned) {
  // Options marked driver_rejects are errors here. The rest belong to some compiler, and are
  // recorded unaccepted until a spec names them.
  if (option_table[option->option_index].driver_rejects) {
    diag_error_at(0, "unrecognized command line option %qs", option->command_text);
    return;
  }
  record_decoded_switch(option, false, true);
}

void init_compiler_option_handlers(option_handler_set* handlers) {
  handlers->unknown_option = accept_unknown_option;
  handlers->wrong_language = handle_wrong_language_option;
  handlers->target_override = hook_void_void;
  handlers->handler_count = 2;
  handlers->handlers[0] = {common_handle_option, CLASS_COMMON};
  handlers->handlers[1] = {target_handle_option, CLASS_TARGET};
}

// Takes the callbacks from the compiler set, then rewrites the handler array with the driver's own
// handler in front. The count has to match the slots filled.
void init_driver_option_handlers(option_handler_set* handlers) {
  init_compiler_option_handlers(handlers);
  handlers->handler_count = 3;
  handlers->handlers[0] = {driver_handle_option, CLASS_DRIVER};
  handlers->handlers[1] = {common_handle_option, CLASS_COMMON};
  handlers->handlers[2] = {target_handle_option, CLASS_TARGET};
}

// A case that breaks is recorded below under its canonical words, unless it clears record. A case
// that returns has either recorded its own form or leaves no switch behind. The result is true
// either way; errors are reported from within.
bool driver_handle_option(option_variables*, option_variables*, const decoded_option* option, unsigned, int, source_loc,
                          const option_handler_set*, diagnostic_engine* engine) {
  const char* arg = option->argument;
  // The tools get the same request as the driver. The preprocessor's list gets it only when
  // preprocessor_driver is set.
  auto forward_help = [&](const char* text) {
    if (driver.preprocessor_driver) push_preprocessor_option(text, strlen(text));
    push_assembler_option(text, strlen(text));
    push_linker_option(text, strlen(text));
  };
  bool record = true, validate = false;
  switch (option->option_index) {
    case OPT_hashhashhash:
      driver.verbose_mode = driver.echo_only = true;
      record = false;
      break;
    case OPT_v:
      driver.verbose_mode = true;
      break;
    case OPT__help:
      driver.help_requested = true;
      forward_help("--help");
      break;
    case OPT__help_eq:
      driver.tool_help_level = 2;
      break;
    case OPT__sysroot_eq:
      // Not recorded as a switch, so gatherer_options_text has to write --sysroot= out again from
      // these two fields.
      driver.target_system_root = arg;
      driver.sysroot_given = true;
      record = false;
      break;
    case OPT__target_help:
      driver.tool_help_level = 1;
      forward_help("--target-help");
      break;
    case OPT__version:
      driver.version_requested = true;
      forward_help("--version");
      break;
    case OPT_B: {
      std::string directory = arg;
      // "-Btools" becomes "tools/", because the directory is used as a prefix in front of file
      // names.
      if (directory.empty() || directory.back() != '/') directory += '/';
      insert_prefix(exec_prefixes, directory.c_str(), nullptr, 0, 0, false);
      insert_prefix(startfile_prefixes, directory.c_str(), nullptr, 0, 0, false);
      insert_prefix(include_prefixes, directory.c_str(), nullptr, 0, 0, false);
      // The driver has acted on the option itself, so it counts as accepted even if no spec
      // mentions it.
      validate = true;
      break;
    }
    case OPT_E:
      driver.preprocess_only = true;
      break;
    case OPT_F:
    case OPT_L: {
      // "-L dir" and "-Ldir" both end up as the single text "Ldir" without arguments, so a starred
      // atom such as L* matches either spelling.
      const char* text = option_strings_concat(option->option_index == OPT_F ? "F" : "L", arg, nullptr);
      record_switch(text, 0, nullptr, false, true);
      return true;
    }
    case OPT_Wa_comma:
      for_each_piece(arg, push_assembler_option);
      return true;
    case OPT_Wl_comma:
      // Linker items go among the inputs to keep their place between the files: "a.o -Wl,-x,-y
      // b.o" gives a.o, -x, -y, b.o. The temporary string terminates the piece, and the
      // concatenated copy is what the input keeps pointing to.
      for_each_piece(arg, [](const char* piece, size_t length) {
        add_input(option_strings_concat(std::string(piece, length).c_str(), nullptr), "*");
      });
      return true;
    case OPT_Wp_comma:
      for_each_piece(arg, push_preprocessor_option);
      return true;
    case OPT_Xassembler:
      push_assembler_option(arg, strlen(arg));
      return true;
    case OPT_Xpreprocessor:
      push_preprocessor_option(arg, strlen(arg));
      return true;
    case OPT_Xlinker:
      add_input(arg, "*");
      return true;
    case OPT_l:
      // The place of a library among the objects matters to the linker, so it becomes an input
      // marked "*" and not a switch.
      add_input(option_strings_concat("-l", arg, nullptr), "*");
      return true;
    case OPT_dumpversion:
    case OPT_dumpfullversion:
      printf("%s\n", driver_version);
      exit(0);
    case OPT_dumpmachine:
      printf("%s\n", configured_machine);
      exit(0);
    case OPT_dumpspecs:
      // Answered once the specs files are read, so that it shows them.
      driver.dump_specs_requested = true;
      return true;
    case OPT_fcompare_debug:
    case OPT_fcompare_debug_eq:
      // The negative form sets -1 and not 0, because process_command reads ORX_COMPARE_DEBUG when
      // the state is 0. The -1 keeps the environment from turning the comparison back on, and is
      // turned into 0 after that test.
      if (option->option_index == OPT_fcompare_debug && !option->value) {
        driver.compare_debug_option = nullptr;
        driver.compare_debug_state = -1;
        record_switch("fcompare-debug=", 0, nullptr, false, true);
      } else {
        driver.compare_debug_option = option->option_index == OPT_fcompare_debug ? "-gtoggle" : arg;
        driver.compare_debug_state = 1;
        if (option->option_index == OPT_fcompare_debug)
          record_switch("fcompare-debug=-gtoggle", 0, nullptr, false, true);
        else
          record_decoded_switch(option, false, true);
      }
      set_compare_debug_epoch();
      return true;
    case OPT_fcompare_debug_second:
      driver.second_run_child = true;
      break;
    case OPT_fdiagnostics_color_eq:
      // The caller may pass no engine, in which case the global one is set up.
      init_diagnostic_colors(engine ? engine : global_diagnostic_engine, option->value);
      break;
    case OPT_foffload_eq:
      handle_offload_option(arg);
      break;
    case OPT_fuse_ld_eqzuk:
      driver.linker_name_suffix = ".zuk";
      break;
    case OPT_fuse_ld_eqquarry:
      driver.linker_name_suffix = ".quarry";
      break;
    case OPT_fwpa:
      driver.whole_program_mode = true;
      break;
    case OPT_o:
      driver.output_given = true;
      driver.output_file = arg;
      // Joined and separate spellings are both recorded as "o" with one argument. Passing the
      // address of the local arg is enough, since record_switch copies the pointer into its own
      // array.
      record_switch("o", 1, &arg, false, true);
      return true;
    case OPT_pipe:
    case OPT_shared_liborx:
    case OPT_static_liborx:
    case OPT_static_liborxfortran:
    case OPT_static_libplusrt:
      // Only -pipe changes a setting. The library options that share this case are just recorded
      // as accepted, ready for the specs to test.
      if (option->option_index == OPT_pipe) driver.pipe_mode = true;
      validate = true;
      break;
    case OPT_print_liborx_file_name:
      driver.print_file_name = "liborx.a";
      return true;
    case OPT_save_temps:
      driver.keep_temps_mode = 1;
      validate = true;
      break;
    case OPT_save_temps_eq:
      if (strcmp(arg, "cwd") == 0)
        driver.keep_temps_mode = 1;
      else if (strcmp(arg, "obj") == 0 || strcmp(arg, "object") == 0)
        driver.keep_temps_mode = 2;
      else
        fatal_error(0, "%qs is an unknown -save-temps option", option->command_text);
      break;
    case OPT_specs_eq:
      driver.user_specs_files.emplace_back(arg);
      validate = true;
      break;
    case OPT_time_eq:
      // A repeated option closes the earlier file before the field is overwritten. If fopen fails
      // the field is null, which is why the closing code tests it.
      if (driver.time_report) fclose(driver.time_report);
      driver.time_report = fopen(arg, "a");
      return true;
    case OPT_x:
      driver.forced_language = strcmp(arg, "none") == 0 ? nullptr : arg;
      // Stays set until check_input_file takes another input. "a.c -x c" therefore ends with it
      // set and earns the warning in step 14, whereas "-x c a.c" does not; "-x none" leaves no
      // language to warn about.
      if (driver.forced_language) driver.inputs_before_last_language = true;
      return true;
    case OPT__no_sysroot_suffix:
      driver.no_sysroot_suffix = true;
      return true;
    case OPT_no_canonical_prefixes:
      driver.no_canonical_prefixes = true;
      return true;
    case OPT_pass_exit_codes:
      driver.pass_exit_codes = true;
      return true;
    case OPT_print_file_name_eq:
      driver.print_file_name = arg;
      return true;
    case OPT_print_multi_directory:
      driver.print_multi_directory = true;
      return true;
    case OPT_print_multi_lib:
      driver.print_multi_lib = true;
      return true;
    case OPT_print_multi_os_directory:
      driver.print_multi_os_directory = true;
      return true;
    case OPT_print_multiarch:
      driver.print_multiarch = true;
      return true;
    case OPT_print_prog_name_eq:
      driver.print_prog_name = arg;
      return true;
    case OPT_print_search_dirs:
      driver.print_search_dirs = true;
      return true;
    case OPT_print_sysroot:
      driver.print_sysroot = true;
      return true;
    case OPT_print_sysroot_headers_suffix:
      driver.print_sysroot_headers_suffix = true;
      return true;
    case OPT_time:
      driver.report_times = true;
      return true;
    case OPT_wrapper:
      driver.wrapper = arg;
      return true;
    default:
      break;
  }
  // Recording comes first, as set_switch_validated marks the last switch in the list.
  if (record) {
    record_decoded_switch(option, false, true);
    if (validate) set_switch_validated();
  }
  return true;
}

void process_command(decoded_option** options, unsigned* count, const language_hook& hook) {
  // 1-3. Where the driver's own directories are.
  const char* env_exec_prefix = driver_environment.getenv("ORX_EXEC_PREFIX");
  // Only the two tables are emptied here; the other settings keep their values until
  // reset_switches.
  driver.switches.clear();
  driver.inputs.clear();
  driver.switches.reserve(16);
  driver.inputs.reserve(16);
  // The version ends at the first space: "1.2 test" gives "1.2". With no space strcspn returns the
  // full length.
  std::string version(driver_version, strcspn(driver_version, " "));
  machine_suffix = std::string(configured_machine) + "/" + version + "/";
  just_machine_suffix = std::string(configured_machine) + "/";
  bool keep_links = false;
  // Looked for ahead of time, because the prefixes are needed now and the handler that notes this
  // option does not run until step 8.
  for (unsigned i = 1; i < *count; ++i)
    if ((*options)[i].option_index == OPT_no_canonical_prefixes) keep_links = true;
  set_install_prefixes((*options)[0].argument, env_exec_prefix, keep_links);

  // 4. The language hook sees the options before anything acts on them.
  hook.lang_specific_driver(options, count, &driver.added_libraries);
  // Read again after the hook, which is given the addresses of both the array and the count and so
  // can replace them.
  decoded_option* decoded = *options;

  // 5-6. The prefixes of the driver's tree, then the environment's.
  if (driver.exec_prefix) {
    std::string exec_prefix = driver.exec_prefix;
    size_t length = exec_prefix.size();
    // The 9 is the length of "/lib/orx/". For "/opt/x/lib/orx/" the length falls from 15 to 6,
    // which leaves "/opt/x" as the standard prefix.
    if (ends_with(exec_prefix, "/lib/orx/")) length -= 9;
    set_standard_prefix(exec_prefix.c_str(), length);
    insert_prefix(exec_prefixes, driver.libexec_prefix, "ORX", 1, 0, false);
    insert_prefix(startfile_prefixes, driver.exec_prefix, "ORX", 1, 0, false);
  }
  add_environment_prefixes();

  // 7. The handlers, and whether the run stops before the link.
  init_driver_option_handlers(&driver_option_handlers);
  for (unsigned i = 1; i < *count; ++i) {
    uint64_t index = decoded[i].option_index;
    if (index == OPT_E || index == OPT_S || index == OPT_c) driver.stops_before_link = true;
  }

  // 8. Inputs in command-line order; everything else through the handlers.
  for (unsigned i = 1; i < *count; ++i) {
    // Inputs and options share one pass so that -x takes effect by position: in "-x c a.c -x none
    // b.o" a.c is stored with language "c" and b.o with none.
    if (decoded[i].option_index == OPTION_INPUT_FILE) {
      check_input_file(decoded[i].argument);
      continue;
    }
    read_cmdline_option(&global_options, &global_options_set, &decoded[i], 0, CLASS_DRIVER, &driver_option_handlers,
                        global_diagnostic_engine);
  }

  // 9. An output that would overwrite an input.
  if (driver.output_given) {
    const char* output = driver.output_file;
    // "-" and /dev/null cannot clobber an input. Linker items, whose language starts with '*', are
    // left out because they need not be file names.
    if (strcmp(output, "-") != 0 && strcmp(output, "/dev/null") != 0)
      for (const input_entry& input : driver.inputs)
        if (!(input.language && input.language[0] == '*') && filename_same_resolved(input.name, output))
          fatal_error(0, "input file %qs is the same as output file", input.name);
    if (!*output) fatal_error(0, "output filename may not be empty");
  }

  // 10. -save-temps: the kept stem, and no pipes.
  if (driver.keep_temps_mode == 2 && driver.output_given) {
    std::string stem = driver.output_file;
    const char* base = lbasename(driver.output_file);
    // The dot is searched for in the base name only, so a dot in a directory does not cut the
    // path: "out.d/prog.o" gives the stem "out.d/prog", and "out.d/prog" stays whole.
    const char* dot = strrchr(base, '.');
    if (dot) stem.resize(stem.size() - strlen(dot));
    driver.kept_output_stem = stem;
    driver.have_kept_output_stem = true;
  }
  // Pipes would leave no intermediate files to keep, so -save-temps wins.
  if (driver.keep_temps_mode && driver.pipe_mode) {
    diag_warning(0, "-pipe ignored because -save-temps specified");
    driver.pipe_mode = false;
  }

  // 11. -fcompare-debug from the environment.
  if (driver.compare_debug_state == 0) {
    const char* value = driver_environment.getenv("ORX_COMPARE_DEBUG");
    // A value starting with '-' is taken as the options for the second compilation. Any other
    // value except the empty text and "0" asks for the default: ORX_COMPARE_DEBUG=1 gives state 3
    // and "-gtoggle".
    if (value && value[0] == '-') {
      driver.compare_debug_option = value;
      driver.compare_debug_state = 2;
    } else if (value && *value && strcmp(value, "0") != 0) {
      driver.compare_debug_option = "-gtoggle";
      driver.compare_debug_state = 3;
    }
  } else if (driver.compare_debug_state == -1) {
    driver.compare_debug_state = 0;
  }

  // 12. The standard directories when the driver is not relocated.
  if (!driver.exec_prefix) {
    insert_prefix(exec_prefixes, standard_libexec_prefix, "ORX", 1, 1, false);
    insert_prefix(exec_prefixes, standard_libexec_prefix, "TESSELLA", 1, 2, false);
    insert_prefix(exec_prefixes, standard_exec_prefix, "TESSELLA", 1, 2, false);
    insert_prefix(startfile_prefixes, standard_exec_prefix, "TESSELLA", 1, 1, false);
  }

  // 13. The tool directory of the target's own programs and libraries.
  std::string tool_dir = std::string(driver.exec_prefix ? driver.exec_prefix : standard_exec_prefix) +
                         configured_machine + "/" + version + "/../../../../" + configured_machine + "/";
  // The four ".." undo the version, the machine and two more directories. With the prefix
  // /opt/lib/orx/, machine M and version 1, the path leads from /opt/lib/orx/M/1 up to /opt and
  // down to /opt/M/bin/.
  insert_prefix(exec_prefixes, (tool_dir + "bin/").c_str(), "TESSELLA", 1, 0, false);
  insert_prefix(startfile_prefixes, (tool_dir + "lib/").c_str(), "TESSELLA", 1, 0, true);

  // 14. A -x with nothing after it to apply to.
  if (driver.inputs_before_last_language && driver.forced_language)
    diag_warning(0, "%<-x %s%> after last input file has no effect", driver.forced_language);

  // 15. The compare-debug switch from the environment.
  if (driver.compare_debug_state == 2 || driver.compare_debug_state == 3) {
    // Gives the environment's request the same form as one from the command line, such as
    // "fcompare-debug=-gtoggle". The state then becomes 1, so later code need not tell the sources
    // apart.
    record_switch(option_strings_concat("fcompare-debug=", driver.compare_debug_option, nullptr), 0, nullptr, false,
                  true);
    driver.compare_debug_state = 1;
  }

  // 16. Help and version run every tool once, on a dummy input.
  bool only_help_or_version = *count > 1;
  for (unsigned i = 1; i < *count; ++i) {
    uint64_t index = decoded[i].option_index;
    // A single other option or input is enough to clear it: "--help --version" keeps it true,
    // "--help -v" does not.
    if (index != OPT__help && index != OPT__version) only_help_or_version = false;
  }
  if (driver.help_requested || driver.tool_help_level || driver.version_requested) {
    // Replaces the real inputs, which were checked and reported on in step 8 already.
    driver.inputs.clear();
    add_input("help-dummy", "c");
    driver.undefined_variables_allowed = only_help_or_version;
  } else {
    // True only when the program name stands alone on the command line.
    driver.undefined_variables_allowed = *count <= 1;
  }
}

std::string gatherer_options_text() {
  auto quoted = [](const char* text) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so it closes the quoting, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char* p = text; *p; ++p) out += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return out + "'";
  };
  std::string text = "GATHERER_ORX_OPTIONS=";
  bool first = true;
  if (driver.sysroot_given && driver.target_system_root) {
    text += quoted((std::string("--sysroot=") + driver.target_system_root).c_str());
    first = false;
  }
  for (const switch_record& s : driver.switches) {
    if (!first) text += ' ';
    first = false;
    // A dropped switch is left out together with its arguments, unless SWITCH_EXPORT_ANYWAY is set
    // as well.
    if ((s.flags & SWITCH_DROPPED) && !(s.flags & SWITCH_EXPORT_ANYWAY)) continue;
    text += quoted((std::string("-") + s.text).c_str());
    for (const char* const* a = s.arguments; a && *a; ++a) text += " " + quoted(*a);
  }
  return text;
}

// Exports the switches and flags as they stand at this moment; a change made later shows only
// after another call.
void export_gatherer_options() { driver_environment.xput(gatherer_options_text().c_str()); }

namespace {

// '*' is not among them, so it ends an atom, and the caller then reads it as the prefix mark.
bool switch_atom_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == ',' || c == '-' || c == '.' || c == '@' || c == '=';
}

void validate_atom(const char* start, size_t length, bool starred, bool user_spec) {
  // The loop does not stop at a match, since several switches can fit: "W" starred accepts both
  // "Wall" and "Wextra". Unstarred, the lengths must agree too, so "o" does not accept "openmp".
  for (switch_record& s : driver.switches) {
    if (!s.in_option_table && !user_spec) continue;
    bool match =
        starred ? strncmp(s.text, start, length) == 0 : strlen(s.text) == length && strncmp(s.text, start, length) == 0;
    if (match) s.accepted = true;
  }
}

// Atoms separated by '|' or '&', up to the ':', ';' or '}' after them.
const char* validate_condition_list(const char* p, bool user_spec) {
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    // A negated test still names the switch, and naming it is what makes it known, so the '!' is
    // merely skipped.
    if (*p == '!') ++p;
    if (*p == '.' || *p == ',') {
      // A suffix or language test, not a switch atom.
      ++p;
      while (*p && switch_atom_char(*p)) ++p;
    } else {
      const char* start = p;
      while (*p && switch_atom_char(*p)) ++p;
      bool starred = *p == '*';
      // An empty atom must not get through: starred, its length of 0 would match whatever switch
      // it was compared with.
      if (p > start) validate_atom(start, size_t(p - start), starred, user_spec);
      if (starred) ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    // "or" and "and" are treated alike, because nothing is evaluated here and only the names are
    // collected.
    if (*p == '|' || *p == '&') {
      ++p;
      continue;
    }
    return p;
  }
}

// Walks spec text from P, validating the atoms of every %{...}, %<... and
// %W{...}. Inside braces (BRACED) it stops at the ';' or '}' that ends the
// body and returns its position.
const char* validate_spec_text(const char* p, bool user_spec, bool braced);

// P is just after the '{': conditions, then an optional ':' body, any
// number of ';' alternatives, up to the closing '}'.
const char* validate_brace(const char* p, bool user_spec) {
  // In "S:-a;!c:%{O*}}" the first turn validates S and skips the body "-a", and the second
  // validates c. The nested brace in its body validates O*, and the last '}' ends the walk.
  for (;;) {
    p = validate_condition_list(p, user_spec);
    if (*p == ':') p = validate_spec_text(p + 1, user_spec, true);
    if (*p == ';') {
      ++p;
      continue;
    }
    if (*p == '}') return p + 1;
    // An unclosed brace ends at the terminator instead of reading beyond it. The step below passes
    // over an unexpected character, so the loop always moves forward.
    if (!*p) return p;
    ++p;
  }
}

const char* validate_spec_text(const char* p, bool user_spec, bool braced) {
  while (*p) {
    // Outside braces ';' and '}' are ordinary text, so only a braced walk stops at them.
    if (braced && (*p == ';' || *p == '}')) return p;
    if (*p != '%') {
      ++p;
      continue;
    }
    // For other sequences the character after '%' is skipped along with it, so in "%%{" the brace
    // is plain text. A '%' at the very end leaves p on the terminator and the loop ends.
    ++p;
    if (*p == '{')
      p = validate_brace(p + 1, user_spec);
    else if (*p == 'W' && p[1] == '{')
      p = validate_brace(p + 2, user_spec);
    else if (*p == '<')
      p = validate_condition_list(p + 1, user_spec);
    else if (*p)
      ++p;
  }
  return p;
}

}  // namespace

// The branches of a condition are walked whether or not they would be chosen, so a switch is
// accepted as soon as the spec mentions it anywhere. It can only mark switches that are already
// recorded.
void mark_spec_switches_valid(const char* spec, bool user_spec) { validate_spec_text(spec, user_spec, false); }

// The file and the two heap strings are released first, because the assignment overwrites the only
// pointers to them. free accepts null, but fclose does not, hence the single test.
void reset_switches() {
  if (driver.time_report) fclose(driver.time_report);
  free(driver.exec_prefix);
  free(driver.libexec_prefix);
  driver = driver_settings{};
}

}  // namespace driver_core
