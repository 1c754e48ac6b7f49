// How script texts reach the parser (-T, --version-script, --dynamic-list,
// INCLUDE, and an input that is neither an object nor an archive) and what
// the commands that name inputs or set options do: INPUT, GROUP,
// AS_NEEDED, OPTION, ENTRY, SEARCH_DIR, the common-allocation commands,
// OUTPUT_FORMAT and TARGET.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/command-line.h"
#include "linker/output/layout.h"
#include "linker/script/parse.h"
#include "linker/script/script.h"

namespace quarry {

namespace {

// A script that includes itself, or names itself again with OPTION("-T..."),
// must end: past this depth of nested script reads the read is refused.
const int max_script_depth = 64;
thread_local int script_depth = 0;

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The option values in force: while the command line is still being read
// they are its own, later those of the link.
const General_options* context_options(const Script_parse_context* context) {
  if (context->command_line != nullptr) return &context->command_line->options();
  return link_params->options_valid() ? &link_params->options() : nullptr;
}

// A relative name is looked for in the current directory, then in FIRST
// (when given), then along -L.
std::string locate_script(const char* name, const std::string& first, const General_options* options) {
  if (name[0] == '/') return name;
  if (file_exists(name)) return name;
  if (!first.empty()) {
    std::string path = first + name;
    if (file_exists(path)) return path;
  }
  if (options != nullptr) {
    for (const Search_dir_entry& dir : options->library_path()) {
      std::string path = dir.name() + "/" + name;
      if (file_exists(path)) return path;
    }
  }
  return name;
}

// The whole file, NUL-terminated; false after "cannot open" or a read error.
bool read_whole_file(const std::string& path, std::string* contents) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report_error(_("cannot open %s: %s"), path.c_str(), std::strerror(errno));
    return false;
  }
  contents->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      report_error(_("%s: read failed: %s"), path.c_str(), std::strerror(errno));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    contents->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool is_in_sysroot(const std::string& path, const General_options* options) {
  if (options == nullptr || options->sysroot() == nullptr || options->sysroot()[0] == '\0') return false;
  char resolved_root[PATH_MAX], resolved_path[PATH_MAX];
  if (::realpath(options->sysroot(), resolved_root) == nullptr) return false;
  if (::realpath(path.c_str(), resolved_path) == nullptr) return false;
  size_t length = std::strlen(resolved_root);
  return std::strncmp(resolved_path, resolved_root, length) == 0 &&
         (resolved_path[length] == '/' || resolved_path[length] == '\0');
}

// A script is never read as raw binary input, whatever -b says.
Position_options script_position_options(const Position_options& options) {
  Position_options result = options;
  if (result.input_format_kind == object_format_binary) result.input_format_kind = object_format_elf;
  return result;
}

// Reads and parses one script file. PARENT is the including parse for
// INCLUDE, null for the option roads.
bool read_script_file(const char* name, Parsed_command_line* command_line, Script_state* state, int start_token,
                      Lex_mode mode, Script_parse_context* parent) {
  if (script_depth >= max_script_depth) {
    if (parent != nullptr)
      report_script_error(parent, _("INCLUDE nested too deeply"));
    else
      report_error(_("%s: scripts nested too deeply"), name);
    return false;
  }
  struct Depth {
    Depth() { ++script_depth; }
    ~Depth() { --script_depth; }
  } depth;
  const General_options* options = command_line != nullptr
                                       ? &command_line->options()
                                       : (link_params->options_valid() ? &link_params->options() : nullptr);
  std::string path = locate_script(name, parent != nullptr ? parent->include_directory : std::string(), options);
  std::string contents;
  if (!read_whole_file(path, &contents)) return false;

  Position_options position = parent != nullptr
                                  ? parent->input_options
                                  : (command_line != nullptr ? command_line->position_options() : Position_options());
  Script_lexer lexer(contents.data(), contents.size(), mode, start_token);
  Script_parse_context context(name, &lexer, mode, command_line, state, script_position_options(position));
  context.in_sysroot = is_in_sysroot(path, options);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) context.include_directory = path.substr(0, slash + 1);
  // A -T script's INPUT and GROUP join the command line where the -T stood;
  // an INCLUDE inside a script read as an input adds to that script's list.
  if (command_line != nullptr)
    context.set_inputs(&command_line->inputs());
  else if (parent != nullptr)
    context.set_inputs(parent->inputs());
  if (parent != nullptr) context.in_group = parent->in_group;
  return parse_script(&context) == PARSE_OK;
}

}  // namespace

bool load_linker_script_file(const char* file_name, Parsed_command_line* command_line) {
  // A script that reported an error (its parser goes on past a fault to
  // report the next) is not used: the link ends once it is read, instead
  // of laying out what the script failed to say.
  const int errors = link_params->errors()->error_count();
  return read_script_file(file_name, command_line, command_line->script_state(), PARSING_LINKER_SCRIPT_TOKEN,
                          LEX_SCRIPT, nullptr) &&
         link_params->errors()->error_count() == errors;
}

bool load_version_script_file(const char* file_name, Parsed_command_line* command_line) {
  return read_script_file(file_name, command_line, command_line->script_state(), PARSING_VERSION_SCRIPT_TOKEN,
                          LEX_VERSION_SCRIPT, nullptr);
}

bool load_dynamic_list_file(const char* file_name, Parsed_command_line* command_line, Script_state* dynamic_list) {
  return read_script_file(file_name, command_line, dynamic_list, PARSING_DYNAMIC_LIST_TOKEN, LEX_DYNAMIC_LIST, nullptr);
}

Script_parse_status parse_input_script(const Input_script_file& file, const Position_options& options, bool in_group,
                                       Script_state* state, std::unique_ptr<Input_argument_list>* inputs,
                                       bool* found_incompatible) {
  Script_lexer lexer(file.contents, file.size, LEX_SCRIPT, PARSING_LINKER_SCRIPT_TOKEN);
  Script_parse_context context(file.path, &lexer, LEX_SCRIPT, nullptr, state, options);
  context.in_group = in_group;
  context.in_sysroot = file.is_in_sysroot;
  context.skip_on_incompatible_target = file.is_searched_for;
  const char* slash = std::strrchr(file.path, '/');
  if (slash != nullptr) context.include_directory.assign(file.path, slash + 1 - file.path);
  Script_parse_status status = parse_script(&context);
  *found_incompatible = context.found_incompatible_target;
  *inputs = context.release_inputs();
  return status;
}

bool read_input_linker_script(Task_scheduler* workqueue, Global_symbol_table* symtab, Output_layout* layout,
                              Search_path* search_path, Object_registry* registry, Map_file_writer* map_file,
                              std::vector<Archive*>* group, const Input_list_entry* argument,
                              const Input_script_file& file, Task_token* next_blocker, bool* tasks_queued,
                              bool* found_incompatible) {
  *tasks_queued = false;
  *found_incompatible = false;
  Script_state* state = layout->script_state();
  bool had_sections = state->sections_plan().saw_sections_clause();
  std::unique_ptr<Input_argument_list> inputs;
  Script_parse_status status = parse_input_script(file, script_position_options(argument->file().options()),
                                                  group != nullptr, state, &inputs, found_incompatible);
  if (status != PARSE_OK) return *found_incompatible;

  // The sections read before the clause were placed without it, so it
  // cannot give them addresses: the link ends here rather than lay them out.
  if (!had_sections && state->sections_plan().saw_sections_clause() && layout->have_added_input_section()) {
    report_error(_("%s: SECTIONS seen after other input files; try -T/--script"), file.path);
    cleanup_and_exit(1);
  }

  if (inputs == nullptr || inputs->empty()) return true;
  // Incremental output files the named inputs under the script.
  if (layout->incremental_inputs() != nullptr) {
    Script_record* record = new Script_record(file.path, 0);
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    File_read::stat_modification_time(file.path, &seconds, &nanoseconds);
    record->set_origin(
        argument->is_file() && argument->script_info() == nullptr ? argument->file().argument_number() : 0, seconds,
        static_cast<int32_t>(nanoseconds));
    layout->script_state()->adopt_script_record(record);
    for (Input_list_entry& entry : inputs->mutable_entries()) {
      entry.set_script_info(record);
      if (entry.is_group())
        for (Input_list_entry& member : entry.group()->mutable_entries()) member.set_script_info(record);
    }
  }
  // The named files are read in order, each waiting for the one before, so
  // their symbols enter in the script's order and before whatever follows
  // the script.
  Task_token* this_blocker = nullptr;
  const Input_entries& entries = inputs->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    Task_token* next = i + 1 < entries.size() ? new Task_token(Task_token::BLOCKER, 1) : next_blocker;
    workqueue->enqueue_task_soon(new Read_symbols(registry, symtab, layout, search_path, 0, map_file, &entries[i],
                                                  group, nullptr, this_blocker, next));
    this_blocker = next;
  }
  state->adopt_inputs(std::move(inputs));
  *tasks_queued = true;
  return true;
}

// Grammar callbacks.

void script_include_file(Script_parse_context* context, int start_token, const char* name, size_t length) {
  std::string file_name(name, length);
  read_script_file(file_name.c_str(), context->command_line, context->script_state, start_token, LEX_SCRIPT, context);
}

void script_add_file(Script_parse_context* context, const char* name, size_t length) {
  std::string file_name(name, length);
  std::string extra_directory = ".";
  if (file_name[0] == '/') {
    // An absolute name in a script inside the sysroot names a file of the
    // sysroot: the script was written for the target's own file system.
    if (context->in_sysroot) {
      const General_options* options = context_options(context);
      const char* sysroot = options != nullptr ? options->sysroot() : nullptr;
      if (sysroot == nullptr || sysroot[0] == '\0') internal_unreachable();
      file_name = sysroot + file_name;
    }
  } else {
    size_t slash = context->file_name.rfind('/');
    if (slash != std::string::npos) extra_directory = context->file_name.substr(0, slash + 1);
  }
  context->inputs()->add_file(
      Input_file_spec(file_name, Input_file_spec::plain_file, extra_directory, false, context->input_options));
}

void script_input_library(Script_parse_context* context, const char* name, size_t length) {
  if (length == 0 || name[0] != 'l') report_error(_("library name must be prefixed with -l"));
  std::string library = length > 0 ? std::string(name + 1, length - 1) : std::string();
  context->inputs()->add_file(Input_file_spec(library, Input_file_spec::library, "", false, context->input_options));
}

// A GROUP inside a script read as a group member joins the enclosing group.
void script_open_group(Script_parse_context* context) {
  if (!context->in_group) context->inputs()->open_input_group();
}

void script_close_group(Script_parse_context* context) {
  if (!context->in_group) context->inputs()->close_input_group();
}

void script_open_as_needed(Script_parse_context* context) { context->input_options.as_needed = true; }

void script_close_as_needed(Script_parse_context* context) { context->input_options.as_needed = false; }

void script_parse_option(Script_parse_context* context, const char* text, size_t length) {
  context->skip_on_incompatible_target = false;
  if (context->command_line == nullptr) {
    report_script_warning(context,
                          _("ignoring command OPTION; OPTION is only valid for scripts specified via -T/--script"));
    return;
  }
  // Option values may point into the word for the rest of the link.
  const std::string& word = context->script_state->keep_option_word(std::string(text, length));
  Parsed_command_line* command_line = context->command_line;
  // A word without a dash stands for a file on the command line, which is
  // what it would be there.
  if (word.empty() || word[0] != '-') {
    command_line->inputs().add_file(
        Input_file_spec(word, Input_file_spec::plain_file, "", false, command_line->position_options()));
    return;
  }
  const char* words[1] = {word.c_str()};
  bool no_more_options = false;
  command_line->process_one_option(1, words, 0, &no_more_options);
}

void script_entry_option(Script_parse_context* context, const char* name, size_t length) {
  if (context->command_line != nullptr) context->script_state->set_entry(std::string(name, length));
  std::string option = "--entry=" + std::string(name, length);
  script_parse_option(context, option.data(), option.size());
}

void script_common_allocation(Script_parse_context* context, bool define) {
  const char* option = define ? "--define-common" : "--no-define-common";
  script_parse_option(context, option, std::strlen(option));
}

void script_search_dir_option(Script_parse_context* context, const char* directory, size_t length) {
  if (context->command_line == nullptr) {
    report_script_warning(context, _("ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts specified via "
                                     "-T/--script"));
    return;
  }
  if (context->command_line->options().nostdlib()) return;
  std::string option = "-L" + std::string(directory, length);
  script_parse_option(context, option.data(), option.size());
}

bool script_output_format_matches(Script_parse_context* context, const char* name, size_t length) {
  std::string format(name, length);
  Target* target = find_target_by_format_name(format.c_str());
  if ((target != nullptr && link_params->target_is_compatible(target)) || !context->skip_on_incompatible_target)
    return true;
  context->found_incompatible_target = true;
  return false;
}

void script_target_format(Script_parse_context* context, const char* name, size_t length) {
  std::string format(name, length);
  context->input_options.input_format_kind = parse_input_format(format.c_str());
}

void enter_version_mode(Script_parse_context* context) {
  if (context->version_script->is_finalized()) report_script_error(context, _("invalid use of VERSION in input file"));
  context->push_lex_mode(LEX_VERSION_SCRIPT);
}

void enter_expression_mode(Script_parse_context* context) { context->push_lex_mode(LEX_EXPRESSION); }

}  // namespace quarry
