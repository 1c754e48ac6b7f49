// The driver's run, in the order its steps must come: the program name
// before any message, the decoding before anything acts on an option, the
// process set-up before the first temporary file can exist, the specs
// before the unknown options are judged (a spec may claim one), and the
// print requests before the inputs are looked at.
#include "driver/core/compiler-driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/compiler-table.h"
#include "driver/core/execute.h"
#include "driver/core/multilib.h"
#include "driver/core/prefixes.h"
#include "driver/core/spec-functions.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/argv.h"
#include "utility/drivers/program-name.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

using namespace driver_core;

using namespace driver_options;

using namespace utility_drivers_common;

namespace driver_core {

bool response_files_used = false;
int pipe_signal_count = 0;
int highest_tool_status = 1;
int commands_run = 0;

}  // namespace driver_core

namespace {

constexpr size_t driver_stack_limit = 64 * 1024 * 1024;
const int cleanup_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};

}  // namespace

compiler_driver::compiler_driver(const language_hook& hook) : hook_(hook) {}

compiler_driver::~compiler_driver() {
  free(options_);
  free(explicit_link_files_);
  if (suggestion_candidates_) {
    for (uint32_t i = 0; i < vec_length<char*>(suggestion_candidates_); ++i)
      free(vec_elements<char*>(suggestion_candidates_)[i]);
    vec_release(suggestion_candidates_);
  }
  if (expanded_argv_) free_argv(expanded_argv_);
}

int compiler_driver::run(int argc, char** argv) {
  // 1. The name every message carries, before the first one.
  driver_program_name = lbasename(argv[0]);
  xmalloc_set_program_name(driver_program_name);

  // 2. @-files; %i and %o need to know whether argv changed.
  char** original = argv;
  expand_at_file_arguments(&argc, &argv);
  response_files_used = argv != original;
  if (response_files_used) expanded_argv_ = argv;

  // 3. Decoding only: nothing is acted on yet.
  global_init_params();
  close_param_registration();
  init_option_obstack();
  init_options_struct(&global_options, &global_options_set);
  decode_command_line(unsigned(argc), argv, CLASS_DRIVER, &options_, &option_count_);

  // 4-5. The process, then the multilib strings the specs refer to.
  set_up_process();
  build_multilib_tables();

  // 6. Switches, inputs and the specs; -dump* requests end the run here.
  prepare_specs();

  // 7. What the programs the driver starts learn from the environment.
  export_driver_environment(argv[0]);

  // 8. Switches no spec and no handler claimed.
  report_unknown_switches();

  // 9. Requests about the driver itself end the run, successfully unless
  // an error came first: -v or -### whose every input was unreadable, or a
  // request beside an unknown option, must not look like a good run.
  if (handle_print_requests() == 0) return exit_status();

  driver_argv0_ = argv[0];
  // 10-12. From here on the inputs are known good or the run has failed.
  if (!refuse_missing_runtimes() && prepare_inputs()) {
    do_spec_on_infiles();
    run_link_step();
    // 13. Temporary files go, whatever happened.
    finish_run();
  }

  // 14.
  return exit_status();
}

void compiler_driver::set_up_process() {
  unlock_standard_streams();
  init_message_locale();
  init_diagnostic_engine(global_diagnostic_engine, int(option_count));
  init_diagnostic_colors(global_diagnostic_engine, -1);
  if (atexit(remove_temp_files) != 0) fatal_error(0, "atexit failed");
  // A signal ignored by whoever started the driver stays ignored: the user
  // asked for that (nohup, a shell's background job).
  for (int signal_number : cleanup_signals)
    if (signal(signal_number, SIG_IGN) != SIG_IGN) signal(signal_number, cleanup_on_signal);
  signal(SIGCHLD, SIG_DFL);
  raise_stack_limit(driver_stack_limit);
}

const char* const driver_core::target_self_spec =
    " %{!mbig-endian:%{!mlittle-endian:-mlittle-endian}} %{!mabi=*:-mabi=lp64} %{march=native:%<march=native "
    "%:local_cpu_detect(arch)} %{mcpu=native:%<mcpu=native %:local_cpu_detect(cpu)} %{mtune=native:%<mtune=native "
    "%:local_cpu_detect(tune)}";

namespace {

const char* const self_specs[] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    target_self_spec,
    "",
    "%{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1): -pthread}",
    "%{fgnu-tm: -pthread}",
    "%{fcilkplus: -pthread}",
};

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// A suffix spec gives at most one argument.
const char* expand_suffix_spec(const char* name, const char* message) {
  const char* text = spec_text(name);
  if (driver.no_sysroot_suffix || !text || !*text) return nullptr;
  int status;
  std::vector<std::string> arguments = expand_spec_apart(text, &status);
  if (status < 0) return nullptr;
  if (arguments.size() > 1) {
    diag_error("%s", message);
    return nullptr;
  }
  return arguments.empty() ? nullptr : option_strings_concat(arguments[0].c_str(), nullptr);
}

void add_startfile_prefixes() {
  const bool native = strcmp(spec_text("cross_compile"), "0") == 0;
  const char* prefix_spec = spec_text("startfile_prefix_spec");
  if (prefix_spec && *prefix_spec) {
    int status;
    std::vector<std::string> arguments = expand_spec_apart(prefix_spec, &status);
    if (status == 0) {
      for (const std::string& a : arguments)
        insert_sysrooted_prefix(startfile_prefixes, a.c_str(), "TESSELLA", 1, 0, true);
      return;
    }
  }
  if (!native && !driver.target_system_root) return;
  for (const char* name : {"md_startfile_prefix", "md_startfile_prefix_1"}) {
    const char* text = spec_text(name);
    if (text && *text) insert_sysrooted_prefix(startfile_prefixes, text, "ORX", 1, 0, true);
  }
  if (native) {
    std::string own =
        std::string(driver.exec_prefix ? driver.exec_prefix : standard_exec_prefix) + machine_suffix + "../../../";
    insert_prefix(startfile_prefixes, own.c_str(), "TESSELLA", 1, 0, true);
  }
  for (const char* standard : {standard_startfile_prefix_1, standard_startfile_prefix_2})
    if (*standard) insert_sysrooted_prefix(startfile_prefixes, standard, "TESSELLA", 1, 0, true);
}

}  // namespace

void compiler_driver::prepare_specs() {
  // 1-3. Switches, inputs and the driver's own directories.
  process_command(&options_, &option_count_, hook_);

  // 2. The compiler table afresh; specs files append to it.
  init_compiler_table();

  // 4. A main specs file beside the driver, else the built-in specs.
  trove::unique_malloc<char> specs(locate_file(startfile_prefixes, "specs", R_OK, true));
  if (specs && strcmp(specs.get(), "specs") != 0)
    read_specs_file(specs.get(), true, false);
  else if (!spec_list)
    init_builtin_specs();
  std::string machine_specs = std::string(standard_exec_prefix) + just_machine_suffix + "specs";
  if (readable(machine_specs)) read_specs_file(machine_specs.c_str(), true, false);

  // 5. The self specs add switches before anything reads them.
  for (const char* self_spec : self_specs) apply_self_spec(self_spec);

  // 6-9. Machine prefixes and the system root's suffixes.
  const char* md_exec_prefix = spec_text("md_exec_prefix");
  if (!strcmp(spec_text("cross_compile"), "0") && md_exec_prefix && *md_exec_prefix)
    insert_prefix(exec_prefixes, md_exec_prefix, "ORX", 1, 0, false);
  if (const char* suffix =
          expand_suffix_spec("sysroot_suffix_spec", "spec failure: more than one arg to SYSROOT_SUFFIX_SPEC"))
    driver.sysroot_suffix = suffix;
  if (driver.target_system_root) {
    std::string link = std::string("%(sysroot_spec) ") + spec_text("link");
    define_spec("link", link.c_str(), false);
  }
  if (const char* suffix = expand_suffix_spec("sysroot_hdrs_suffix_spec",
                                              "spec failure: more than one arg to SYSROOT_HEADERS_SUFFIX_SPEC"))
    driver.sysroot_headers_suffix = suffix;

  // 10. Where start files and libraries are.
  add_startfile_prefixes();

  // 11-12. The user's specs files, then the self spec they may define.
  for (const std::string& file : driver.user_specs_files) {
    trove::unique_malloc<char> found(locate_file(startfile_prefixes, file.c_str(), R_OK, true));
    read_specs_file(found ? found.get() : file.c_str(), false, true);
  }
  apply_self_spec(spec_text("self_spec"));
  if (driver.dump_specs_requested) {
    print_specs(stdout);
    exit(0);
  }

  // 13. -fcompare-debug: the second compilation's switches, made by the
  // self-opt function with the state negated and without -save-temps.
  if (driver.compare_debug_state > 0 || driver.second_run_child) {
    std::vector<switch_record> first_run = driver.switches;
    int state = driver.compare_debug_state, keep_temps = driver.keep_temps_mode;
    // The added -fcompare-debug-second marks the child; this driver is not.
    bool child = driver.second_run_child;
    driver.compare_debug_state = -(state ? state : 1);
    driver.keep_temps_mode = 0;
    apply_self_spec("%:compare-debug-self-opt()");
    driver.compare_debug_state = state;
    driver.keep_temps_mode = keep_temps;
    driver.second_run_child = child;
    if (!child) {
      driver.second_run_switches = std::move(driver.switches);
      driver.switches = std::move(first_run);
    }
  }

  // 14. From here on the exec prefix names the machine's own directory.
  if (driver.exec_prefix) {
    char* with_machine = concat(driver.exec_prefix, machine_suffix.c_str(), nullptr);
    free(driver.exec_prefix);
    driver.exec_prefix = with_machine;
  }

  // 15. A switch some spec names is one the driver passes on.
  for (const compiler_entry& row : compiler_table) mark_spec_switches_valid(row.spec, false);
  for (const spec_entry* e = spec_list; e; e = e->next) mark_spec_switches_valid(*e->text, e->user);
  mark_spec_switches_valid(link_command, false);

  // 16. The choice reads the multilib specs, as the specs files left them.
  set_multilib_strings(multilib_strings{spec_text("multilib"), spec_text("multilib_matches"),
                                        spec_text("multilib_exclusions"), spec_text("multilib_reuse"),
                                        spec_text("multilib_defaults"), spec_text("multilib_options"),
                                        spec_text("multilib_extra")});
  choose_multilib();
}

void compiler_driver::export_driver_environment(const char* argv0) {
  driver_environment.xput((std::string("GATHERER_ORX=") + argv0).c_str());
  if (!driver.stops_before_link) {
    if (trove::unique_malloc<char> relay{locate_file(exec_prefixes, "lto-relay", X_OK, false)}) {
      // The spec gets the path as a literal word; the environment the
      // plain path.
      define_spec("lto_relay", spec_literal(relay.get()).c_str(), false);
      driver_environment.xput((std::string("GATHERER_LTO_RELAY=") + relay.get()).c_str());
    }
  }
  if (!driver.offload_targets.empty()) {
    std::string names;
    for (const std::string& name : driver.offload_targets) names += (names.empty() ? "" : ":") + name;
    driver_environment.xput(("OFFLOAD_TARGET_NAMES=" + names).c_str());
  }
  driver.offload_targets.clear();
}

void compiler_driver::build_option_suggestions() {
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor* row = &option_table[i];
    add_misspelling_candidates(&suggestion_candidates_, row, row->text);
    if (row->variable_kind == VAR_ENUM)
      for (const option_enum_value* v = option_enums[row->enum_index].values; v->text; ++v) {
        std::string text = std::string(row->text) + v->text;
        add_misspelling_candidates(&suggestion_candidates_, row, text.c_str());
      }
    if (i != OPT_fsanitize_eq && i != OPT_fsanitize_recover_eq) continue;
    bool negated_from_here = false;
    for (const sanitizer_row& sanitizer : sanitizer_table) {
      // The entry for every sanitizer is only ever switched off as a whole.
      if (i == OPT_fsanitize_eq && strcmp(sanitizer.name, "all") == 0) negated_from_here = true;
      if (negated_from_here) {
        option_descriptor copy = *row;
        copy.no_negative = 1;
        std::string text = std::string("-fno-sanitize=") + sanitizer.name;
        add_misspelling_candidates(&suggestion_candidates_, &copy, text.c_str());
      } else {
        std::string text = std::string(row->text) + sanitizer.name;
        add_misspelling_candidates(&suggestion_candidates_, row, text.c_str());
      }
    }
  }
}

const char* compiler_driver::suggest_option(const char* text) {
  if (!suggestion_candidates_) build_option_suggestions();
  return find_closest_string(text, suggestion_candidates_);
}

void compiler_driver::report_unknown_switches() {
  for (const switch_record& s : driver.switches) {
    if (s.accepted) continue;
    if (const char* hint = suggest_option(s.text))
      diag_error("unrecognized command line option %<-%s%>; did you mean %<-%s%>?", s.text, hint);
    else
      diag_error("unrecognized command line option %<-%s%>", s.text);
  }
}

// Instrumentation whose runtime this toolchain does not ship, and
// link-time optimisation, which it does not do, are refused here, once and
// before any program starts: otherwise a compile would stop in the compiler
// proper but a link-only line at a spec file or library that does not exist.
bool compiler_driver::refuse_missing_runtimes() {
  enum { sanitizers, parallel, instrumentation, lto, families };
  const char* given[families] = {};
  for (const switch_record& s : driver.switches) {
    std::string_view text = s.text;
    if (text.starts_with("fsanitize="))
      given[sanitizers] = s.text;
    else if (text == "fopenmp" || text == "fopenacc")
      given[parallel] = s.text;
    else if (text == "coverage" || text == "fprofile-arcs" || text == "ftest-coverage" ||
             text.starts_with("fprofile-generate"))
      given[instrumentation] = s.text;
    else if (text == "flto" || text.starts_with("flto="))
      given[lto] = s.text;
    else if (text == "fno-lto")
      given[lto] = nullptr;
  }
  if (given[sanitizers]) diag_error("the sanitizers ('-%s') are not supported by this compiler", given[sanitizers]);
  if (given[parallel]) diag_error("OpenMP and OpenACC ('-%s') are not supported by this compiler", given[parallel]);
  if (given[instrumentation])
    diag_error("profiling and coverage instrumentation ('-%s') are not supported by this compiler",
               given[instrumentation]);
  if (given[lto]) diag_error("link-time optimisation is not supported by this compiler");
  for (const char* option : given)
    if (option) return true;
  return false;
}

bool compiler_driver::prepare_inputs() {
  if (int(driver.inputs.size()) == driver.added_libraries) fatal_error(0, "no input files");
  if (any_error_reported()) return false;
  output_names.assign(driver.inputs.size() + size_t(driver.added_libraries), std::string());
  explicit_link_files_ = static_cast<unsigned char*>(xcalloc(driver.inputs.size(), 1));
  combine_mode_ = driver.output_given || driver.whole_program_mode;
  const compiler_entry* current = nullptr;
  int language_inputs = 0;
  for (size_t i = 0; i < driver.inputs.size(); ++i) {
    input_entry& input = driver.inputs[i];
    input.compiler = find_compiler_for_file(input.name, strlen(input.name), input.language);
    if (input.compiler && !input.compiler->combinable) combine_mode_ = false;
    input.compiled = input.preprocessed = false;
    if (current && input.compiler != current && input.language && input.language[0] != '*') {
      // An input of another explicit language keeps its own compiler
      // without taking over from the current one.
    } else if (input.compiler) {
      ++language_inputs;
      current = input.compiler;
    } else {
      explicit_link_files_[i] = 1;
    }
  }
  if (!combine_mode_ && driver.stops_before_link && driver.output_given && language_inputs > 1)
    fatal_error(0, "cannot specify -o with -c, -S or -E with multiple files");
  return true;
}

void compiler_driver::do_spec_on_infiles() {
  for (size_t i = 0; i < driver.inputs.size(); ++i) {
    input_entry& input = driver.inputs[i];
    if (input.compiled) continue;
    output_names[i] = input.name;
    // Looked up when the inputs were prepared; a second look-up would
    // only repeat its message.
    compiler_entry* compiler = input.compiler;
    select_spec_input(input.name, compiler_language(compiler), i);
    if (!compiler) {
      explicit_link_files_[i] = 1;
      continue;
    }
    set_input_combining(combine_mode_, compiler);
    bool failed = false;
    if (compiler->spec[0] == '#') {
      diag_error("%s: %s compiler not installed on this system", input.name, compiler->spec + 1);
      failed = true;
    } else {
      if (driver.compare_debug_state) forget_compare_debug_dumps();
      failed = run_spec(compiler->spec) < 0;
      input.compiled = true;
      if (!failed && driver.compare_debug_state && !compare_debug_dump(false).empty())
        failed = compile_for_debug_comparison(compiler) || failed;
    }
    if (failed) {
      delete_failure_queue();
      ++global_diagnostic_engine->kind_counts[DK_ERROR];
    }
    clear_failure_queue();
  }
  set_input_combining(false, nullptr);

  // %b in the link command names the first input that was compiled.
  for (size_t i = 0; i < driver.inputs.size(); ++i) {
    const input_entry& input = driver.inputs[i];
    if (input.compiler || (input.language && input.language[0] != '*')) {
      select_spec_input(input.name, compiler_language(input.compiler), i);
      break;
    }
  }
  if (!any_error_reported()) {
    select_spec_input(current_spec_input_name() ? current_spec_input_name() : "", nullptr, driver.inputs.size());
    if (hook_.lang_hook_pre_link() != 0) ++global_diagnostic_engine->kind_counts[DK_ERROR];
  }
}

namespace {

bool live_switch(const char* name) {
  int status;
  std::string probe = std::string("%{") + name + ":x}";
  return !expand_spec_apart(probe.c_str(), &status).empty();
}

// -fcompare-debug's dumps must be equal byte for byte.
bool dumps_differ(const std::string& first, const std::string& second) {
  const char* input = current_spec_input_name();
  struct stat s1, s2;
  if (stat(first.c_str(), &s1) != 0 || !S_ISREG(s1.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", input, first.c_str());
    return true;
  }
  if (stat(second.c_str(), &s2) != 0 || !S_ISREG(s2.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", input, second.c_str());
    return true;
  }
  if (s1.st_size != s2.st_size) {
    diag_error("%s: -fcompare-debug failure (length)", input);
    return true;
  }
  for (const std::string* name : {&first, &second})
    if (access(name->c_str(), R_OK) != 0) {
      diag_error("%s: could not open compare-debug file %s", input, name->c_str());
      return true;
    }
  if (!same_file_contents(first.c_str(), second.c_str())) {
    diag_error("%s: -fcompare-debug failure", input);
    return true;
  }
  return false;
}

}  // namespace

// The second compilation runs with the second switch table and the state
// negated; whatever it gives, the dumps are compared.
bool compiler_driver::compile_for_debug_comparison(const compiler_entry* compiler) {
  if (driver.verbose_mode) diag_note_at(0, "recompiling with -fcompare-debug");
  driver.compare_debug_state = -driver.compare_debug_state;
  std::swap(driver.switches, driver.second_run_switches);
  int result = run_spec(compiler->spec);
  std::swap(driver.switches, driver.second_run_switches);
  driver.compare_debug_state = -driver.compare_debug_state;
  bool failed = false;
  if (result < 0) {
    diag_error("during -fcompare-debug recompilation");
    failed = true;
  }
  if (driver.verbose_mode) diag_note_at(0, "comparing final insns dumps");
  if (dumps_differ(compare_debug_dump(false), compare_debug_dump(true))) failed = true;
  forget_compare_debug_dumps();
  return failed;
}

void compiler_driver::run_link_step() {
  bool any_linker_input = false;
  for (size_t i = 0; i < driver.inputs.size(); ++i)
    if (explicit_link_files_[i] || !output_names[i].empty()) any_linker_input = true;
  bool linker_ran = false;
  if (any_linker_input && !any_error_reported() && driver.tool_help_level != 2) {
    int runs_before = commands_run;
    if (!driver.stops_before_link) {
      if (strcmp(spec_text("linker"), "gatherer") == 0) {
        trove::unique_malloc<char> gatherer(locate_file(exec_prefixes, "gatherer", X_OK, false));
        if (!gatherer) define_spec("linker", "ld", false);
      }
      if (!live_switch("fno-use-linker-plugin")) {
        trove::unique_malloc<char> plugin(locate_file(exec_prefixes, "libltobeam.so", R_OK, false));
        if (!plugin) fatal_error(0, "-fuse-linker-plugin, but %s not found", "libltobeam.so");
        define_spec("linker_plugin_file", spec_literal(plugin.get()).c_str(), false);
      }
      define_spec("lto_orx", driver_argv0_, false);
    }
    driver_environment.xput(join_prefix_paths(exec_prefixes, "COMPILER_PATH", true, false).c_str());
    driver_environment.xput(join_prefix_paths(startfile_prefixes, "LIBRARY_PATH", true, true).c_str());
    if (driver.tool_help_level) {
      printf("\nLinker options\n==============\n\n");
      printf("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
      fflush(stdout);
    }
    if (run_spec(link_command) < 0) global_diagnostic_engine->kind_counts[DK_ERROR] = 1;
    linker_ran = commands_run != runs_before;
  }
  if (linker_ran || any_error_reported()) return;
  for (size_t i = 0; i < driver.inputs.size(); ++i) {
    const input_entry& input = driver.inputs[i];
    if (explicit_link_files_[i] && !(input.language && input.language[0] == '*'))
      diag_warning(0, "%s: linker input file unused because linking not done", output_names[i].c_str());
  }
}

void compiler_driver::finish_run() {
  if (any_error_reported()) delete_failure_queue();
  remove_temp_files();
  if (driver.help_requested) {
    print_notice(stdout, "\nFor bug reporting instructions, please see:\n");
    print_notice(stdout, "%s\n", bug_report_address);
  }
}

int compiler_driver::exit_status() const {
  if (pipe_signal_count) return 2;
  if (!any_error_reported()) return 0;
  return driver.pass_exit_codes ? highest_tool_status : 1;
}

namespace driver_core {

void fatal_with_errno(const char* name) {
  diag_error("%s: %m", name);
  remove_temp_files();
  exit(1);
}

void reset_driver_state() {
  if (driver_environment.saving_on) driver_environment.restore();
  finish_diagnostic_engine(global_diagnostic_engine);
  release_options_struct(&global_options);
  free(global_options_set.param_values);
  global_options_set.param_values = nullptr;
  release_param_table();
  _obstack_free(&option_obstack, nullptr);
  remove_temp_files();
  clear_failure_queue();
  reset_prefixes();
  reset_switches();
  reset_multilib();
  reset_specs();
  reset_spec_interpreter();
  reset_spec_functions();
  reset_compiler_table();
  response_files_used = false;
  pipe_signal_count = 0;
  highest_tool_status = 1;
  commands_run = 0;
}

}  // namespace driver_core
