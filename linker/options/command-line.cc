// Command-line processing: recognising each word as a long option, a cluster
// of short options, a -z keyword or a file; finding an option's argument;
// the usage errors; and the --help listing.
#include "linker/options/command-line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/target-select.h"
#include "linker/script/script.h"

namespace quarry {

namespace {
// Where --help sends bug reports.
const char report_bugs_address[] = "<https://bugs.corvid.example/quarry>";
}  // namespace

// As a base class this constructor runs before any member of Parsed_command_line, so registration
// is already open when options_ is constructed; a call in the derived constructor's body would
// come too late.
Option_registration_gate::Option_registration_gate() { options::open_option_registration(); }

Parsed_command_line::Parsed_command_line()
    : position_options_(default_option_set), script_state_(std::make_unique<Script_state>()) {}

// Defined here rather than in the header because unique_ptr needs the complete Script_state to
// delete it, and the header only forward-declares that class.
Parsed_command_line::~Parsed_command_line() = default;

void Parsed_command_line::refresh_position_options() { position_options_ = Position_options(options_); }

void Parsed_command_line::process(int count, const char* const* words) {
  bool no_more_options = false;
  int index = 0;
  while (index < count) {
    // A file takes the position-dependent values that the options before it
    // left.
    refresh_position_options();
    const char* word = words[index];
    if (!no_more_options && word[0] == '-') {
      index = process_one_option(count, words, index, &no_more_options);
      continue;
    }
    // After "--" a word that begins with a dash also lands here and is taken as a file name.
    inputs_.add_file(Input_file_spec(word, Input_file_spec::plain_file, "", false, position_options_));
    ++index;
  }
  // An open --start-lib at the end is fine: its files stay in it.
  if (inputs_.in_group()) {
    std::fprintf(stderr, _("%s: missing group end\n"), linker_program_name);
    exit_with_usage_hint();
  }
  // Runs once, after the last word, so it sees the values that all the options left.
  options_.finalize();
}

// Tries "--", then a long name, then short letters. A return value of index + 1 means the word
// stood alone, index + 2 that it also took the following word as its argument.
int Parsed_command_line::process_one_option(int count, const char* const* words, int index, bool* no_more_options) {
  const char* word = words[index];
  if (word[0] != '-' || *no_more_options) internal_unreachable();
  if (std::strcmp(word, "--") == 0) {
    *no_more_options = true;
    return index + 1;
  }

  // A word is a long option before it is a cluster of letters, so -static is
  // never -s -t -a ...
  int next = index;
  const char* argument = nullptr;
  // A failed match leaves next equal to index, which the letter loop below relies on as its sign
  // that the word is not used up yet.
  if (const options::Option_entry* entry = match_long_option(count, words, false, &argument, &next)) {
    entry->owner->apply_argument(word, argument, this, &options_);
    return next;
  }

  for (int i = 1; word[i] != '\0'; ++i) {
    // The cast keeps bytes above 127 from turning negative where char is signed, so the range test
    // below can stop them before the short-option lookup.
    unsigned char c = static_cast<unsigned char>(word[i]);
    const options::Option_entry* entry;
    if (c == 'z')
      entry = options::z_option_entry();
    else if (c >= 128 || (entry = options::lookup_short_option(c)) == nullptr)
      break;

    // A letter that takes an argument ends the cluster: -sTfile is -s, then
    // -T with the argument file.
    if (entry->takes_argument()) {
      next = index + 1;
      if (word[i + 1] != '\0')
        argument = word + i + 1;
      else if (entry->argument_optional)
        argument = entry->default_text;
      else if (index + 1 >= count)
        report_usage_error(_("missing argument"), word);
      else {
        // The next word is taken as it stands, even if it begins with a dash.
        argument = words[index + 1];
        next = index + 2;
      }
    } else {
      argument = nullptr;
      // While letters remain, next stays at index and the loop goes on. For -sTfile, s leaves next
      // alone, then T sets it to index + 1 with "file" as its argument.
      next = word[i + 1] == '\0' ? index + 1 : index;
    }

    // The text after -z is itself looked up as a long name, in a one-word array so that its
    // argument can only follow an '='. The entry found replaces that of -z, so the call below
    // reaches the keyword's own owner: "-z name=5" applies the entry for "name" with "5".
    if (entry == options::z_option_entry()) {
      const char* keyword = argument;
      int keyword_index = 0;
      const char* keyword_argument = nullptr;
      entry = match_long_option(1, &keyword, true, &keyword_argument, &keyword_index);
      if (entry == nullptr) report_usage_error(_("unknown -z option"), keyword);
      argument = keyword_argument;
    }

    entry->owner->apply_argument(word, argument, this, &options_);
    if (next != index) return next;
  }
  // Reached when a letter is not known. Letters before it in the cluster have been applied by
  // then, which does no harm because this call ends the process.
  report_usage_error(_("unknown option"), word);
}

const options::Option_entry* Parsed_command_line::match_long_option(int count, const char* const* words,
                                                                    bool inline_only, const char** argument,
                                                                    int* index) {
  const char* word = words[*index];
  const char* name = word;
  while (*name == '-') ++name;
  // Only the first '=' splits the word: --name=a=b gives the key "name" and the argument "a=b".
  const char* equals = std::strchr(name, '=');
  std::string_view key = equals != nullptr ? std::string_view(name, equals - name) : std::string_view(name);
  const options::Option_entry* entry = options::lookup_long_option(key);
  if (entry == nullptr) return nullptr;

  // The dashes as typed must suit the entry: two dashes, one dash, or none for a -z keyword. A
  // known name with the wrong dashes counts as no match, so the caller can still try it as short
  // letters.
  bool style_matches;
  if (word[0] == '-' && word[1] == '-')
    style_matches = entry->dash_style == options::dash_any_show_one ||
                    entry->dash_style == options::dash_any_show_two || entry->dash_style == options::dash_two_only;
  else if (word[0] == '-')
    style_matches = entry->dash_style == options::dash_any_show_one ||
                    entry->dash_style == options::dash_any_show_two || entry->dash_style == options::dash_one_only;
  else
    style_matches = entry->dash_style == options::dash_z_keyword;
  if (!style_matches) return nullptr;

  // Moved only once the match is certain; on the null returns above, *index and *argument are
  // untouched.
  ++*index;
  if (!entry->takes_argument()) {
    if (equals != nullptr) report_usage_error(_("unexpected argument"), word);
    *argument = nullptr;
    return entry;
  }
  // "--name=" yields an empty string, not null, and does not fall back to the default text.
  if (equals != nullptr) {
    *argument = equals + 1;
    return entry;
  }
  // An optional argument is never taken from the next word; that word is left to be parsed by
  // itself.
  if (entry->argument_optional) {
    *argument = entry->default_text;
    return entry;
  }
  if (*index >= count || inline_only) report_usage_error(_("missing argument"), word);
  *argument = words[*index];
  ++*index;
  return entry;
}

Version_script_data* Parsed_command_line::finalized_version_script() {
  finalize_version_script(options_.dynamic_list_script()->version_script_info());
  Version_script_data* data = script_state_->version_script_info();
  finalize_version_script(data);
  return data;
}

void report_usage_error(const char* message, const char* word) {
  std::fprintf(stderr, "%s: %s: %s\n", linker_program_name, word, message);
  exit_with_usage_hint();
}

void exit_with_usage_hint() {
  std::fprintf(stderr, _("%s: use the --help option for usage information\n"), linker_program_name);
  cleanup_and_exit(1);
}

namespace {
// The empty text is never looked up: the catalogue answers it with its own
// header.
const char* translated(const char* text) { return *text != '\0' ? _(text) : text; }
}  // namespace

// Prints one entry of the listing. The column variable adds up what printf returns, so that the
// help text can start after 30 characters.
void options::Option_entry::print() const {
  int column = std::printf("  ");
  if (short_letter != 0) {
    column += std::printf("-%c", short_letter);
    if (takes_argument()) {
      if (dash_style == dash_z_keyword) internal_unreachable();
      column += std::printf(" %s", translated(help_argument));
    }
    bool long_is_letter = long_name.size() == 1 && static_cast<unsigned char>(long_name[0]) == short_letter;
    if (!long_name.empty() && !long_is_letter) column += std::printf(", ");
  }
  // Computed again because the first copy is local to the block above. With no short letter it is
  // false, so a one-letter long name still gets printed.
  bool long_is_letter =
      short_letter != 0 && long_name.size() == 1 && static_cast<unsigned char>(long_name[0]) == short_letter;
  if (!long_name.empty() && !long_is_letter) {
    const char* prefix;
    switch (dash_style) {
      case dash_any_show_one:
      case dash_one_only:
        prefix = "-";
        break;
      case dash_any_show_two:
      case dash_two_only:
        prefix = "--";
        break;
      case dash_z_keyword:
        prefix = "-z ";
        break;
      default:
        internal_unreachable();
    }
    column += std::printf("%s%s", prefix, long_name.c_str());
    // A keyword's argument is shown after '=' because match_long_option accepts it in no other
    // form for -z.
    if (takes_argument())
      column += std::printf("%c%s", dash_style == dash_z_keyword ? '=' : ' ', translated(help_argument));
  }
  // At least one space must separate the option from its help. "  -s, --strip-all" is 17
  // characters and gets 13 spaces; at 29 one space still fits, while 30 or more moves the help to
  // a new line with a full indent.
  if (column > 29) {
    std::printf("\n");
    column = 0;
  }
  do {
    std::printf(" ");
    ++column;
  } while (column < 30);
  std::printf("%s", translated(help_text));
  if (marked_default) std::printf(" (%s)", _("default"));
  std::printf("\n");
}

void print_usage() {
  std::printf(_("Usage: %s [options] file...\nOptions:\n"), linker_program_name);
  // The entries come from the registry that building the option set fills, so a
  // Parsed_command_line must have been constructed first.
  for (const options::Option_entry* entry : options::registered_options()) entry->print();

  std::vector<const char*> names;
  list_supported_format_names(&names);
  std::printf(_("%s: supported targets:"), linker_program_name);
  for (const char* name : names) std::printf(" %s", name);
  std::printf("\n");
  // The vector is reused, so it is emptied to keep target names out of the emulation line.
  names.clear();
  list_supported_emulations(&names);
  std::printf(_("%s: supported emulations:"), linker_program_name);
  for (const char* name : names) std::printf(" %s", name);
  std::printf("\n");
  std::printf(_("Report bugs to %s\n"), report_bugs_address);
}

}  // namespace quarry
