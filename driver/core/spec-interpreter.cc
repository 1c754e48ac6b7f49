// The spec language interpreter. It builds one command at a time in
// spec_arguments: blanks end an argument, a newline hands the command to
// execute_command, '%' starts a directive. A spec function call saves the
// whole interpreter state first, because its arguments are expanded by the
// same interpreter into a list of their own.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/core/compiler-driver.h"
#include "driver/core/execute.h"
#include "driver/core/multilib.h"
#include "driver/core/prefixes.h"
#include "driver/core/spec-functions.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/argv.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/temp-files.h"
#include "utility/xmalloc.h"

namespace driver_core {

using namespace driver_options;

// Turns spec text into argument lists and runs them as commands. expand_spec clears the shared
// state and calls interpret_spec, which recurses into named specs, brace bodies, switches and
// function results, all adding to the same open argument. run_spec also executes what is left
// after the last newline. select_spec_input has to come before specs that refer to the input, and
// it makes that input's slot in output_names, which %w fills, %V clears and %o lists. An expansion
// started inside another must set the state aside first, because expand_spec wipes it.
std::vector<std::string> output_names;

// Both places that run a command go through this pointer, so replacing it catches every command. A
// nonzero result means failure.
command_executor execute_command = execute;

namespace {

// The state a spec function call saves and restores.
struct interpreter_state {
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from the text, because an argument may be open and still empty, as with a switch
  // whose separate argument is "".
  bool argument_open = false;
  // This flag and the four after it describe the argument being built. They take effect when it is
  // finished and are cleared at the next blank.
  bool delete_always = false;
  bool delete_on_failure = false;
  bool marks_output = false;
  bool marks_library = false;
  bool marks_linker_script = false;
  // Set by %. with its leading dot, as in ".d", and used by emit_switch on a switch's separate
  // arguments.
  std::string replacement_suffix;
  bool have_replacement_suffix = false;
};

interpreter_state state;
// Above zero while the arguments of a spec function are being expanded. The call of the function
// itself comes after the count has gone back down.
int spec_function_depth = 0;
bool combining_inputs = false;
const compiler_entry* combined_compiler = nullptr;

struct spec_input {
  std::string name;
  std::string base;  // after the last '/'
  // Length of the base before its last dot, or of the whole base when it has none.
  size_t stem_length = 0;
  std::string suffix;
  std::string language;
  size_t index = 0;
  // While false, suffix and language tests do not match, and %w and %V leave output_names alone.
  bool selected = false;
} input;

// One record for each pair of suffix and uniqueness, holding the latest file made for it.
struct temp_name {
  std::string suffix;
  bool unique;
  std::string file;
};
// Outlives single commands, so that %g.s in one command and %g.s in a later one name the same
// file.
std::vector<temp_name> temp_name_table;

// Leaves the replacement suffix alone on purpose: it is set in a brace body and must survive the
// blanks there until emit_switch applies it.
void clear_argument_flags() {
  state.delete_always = state.delete_on_failure = false;
  state.marks_output = state.marks_library = state.marks_linker_script = false;
}

[[noreturn]] void invalid_spec(const char* spec) { fatal_error(0, "spec %qs invalid", spec); }

void push_command_arg(const std::string& text, bool always, bool on_failure) {
  state.arguments.push_back(text);
  if (!always && !on_failure) return;
  std::string file = text;
  // For an option the file is what follows the last '=', so "-fdump=d=f.dump" registers "f.dump".
  // Other text is registered as it stands.
  if (!file.empty() && file[0] == '-') {
    size_t equals = file.rfind('=');
    if (equals != std::string::npos) file = file.substr(equals + 1);
  }
  register_temp_file(file.c_str(), always, on_failure);
}

// Does nothing when no argument is open, so callers may use it before any direct push to keep the
// order of arguments.
void finish_current_arg() {
  if (!state.argument_open) return;
  std::string text = state.current;
  state.current.clear();
  state.argument_open = false;
  // %s and %T act only here, so the directive may stand after the file name as long as no blank
  // comes between them.
  if (state.marks_library || state.marks_linker_script) {
    trove::unique_malloc<char> found(locate_file(startfile_prefixes, text.c_str(), R_OK, true));
    if (state.marks_linker_script) {
      // A missing linker script is reported and its argument dropped. A missing library keeps the
      // name as written.
      if (!found) {
        diag_error("unable to locate default linker script %qs in the library search paths", text.c_str());
        return;
      }
      state.arguments.push_back("--script");
      text = found.get();
    } else if (found) {
      text = found.get();
    }
  }
  push_command_arg(text, state.delete_always, state.delete_on_failure);
  // The name after any library lookup is recorded, so %o later lists exactly what the command was
  // given.
  if (state.marks_output && input.selected && input.index < output_names.size()) output_names[input.index] = text;
}

// Adds the text literally: blanks and '%' in it are not interpreted.
void add_text(const std::string& text) {
  state.current += text;
  state.argument_open = true;
}

int interpret_spec(const char* spec, bool in_switch, const char* soft_matched_part);

// The directives that stand for a named spec.
const char* directive_spec_name(char directive) {
  // interpret_spec looks here before its own switch, so a letter added to this table hides a case
  // of the same letter there.
  static const struct {
    char directive;
    const char* name;
  } table[] = {{'1', "ckern1"},  {'2', "ckern1plus"}, {'A', "asm_final"}, {'a', "asm"},  {'C', "prepx"},
               {'E', "endfile"}, {'G', "liborx"},     {'L', "lib"},       {'l', "link"}, {'S', "startfile"}};
  for (const auto& row : table)
    if (row.directive == directive) return row.name;
  return nullptr;
}

int interpret_named_spec(const char* name) {
  const char* text = spec_text(name);
  // A name without a spec expands to nothing and counts as success.
  if (!text) return 0;
  return interpret_spec(text, false, nullptr) < 0 ? -1 : 0;
}

// Each option of a list as in-switch text, followed by a blank.
int interpret_option_list(const std::vector<std::string>& list) {
  for (const std::string& option : list) {
    // In-switch text is copied character by character, so a blank or '%' inside an option stays
    // part of it. Only the blank sent afterwards, outside that mode, ends the argument.
    if (interpret_spec(option.c_str(), true, nullptr) < 0) return -1;
    if (interpret_spec(" ", false, nullptr) < 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Switches.

bool switch_still_active(size_t i, size_t atom_length) {
  switch_record& s = driver.switches[i];
  // A stored verdict comes before the length test below. A switch once cancelled therefore stays
  // out even for a one-letter atom.
  if (s.flags) return (s.flags & SWITCH_ACTIVE) && !(s.flags & (SWITCH_CANCELLED | SWITCH_DROPPED_FOR_GOOD));
  // A short atom such as the one in %{O*} asks for the whole family, so all of its members pass
  // and nothing is stored.
  if (atom_length <= 1) return true;
  const char* name = s.text;
  // A cancelled switch of the option table still counts as accepted, although no spec will emit
  // it.
  auto cancel = [&] {
    s.flags = SWITCH_CANCELLED;
    if (s.in_option_table) s.accepted = true;
    return false;
  };
  // The level does not matter: with -O2 -O0, looking at O2 finds the later O0 and cancels.
  if (name[0] == 'O') {
    for (size_t j = i + 1; j < driver.switches.size(); ++j)
      if (driver.switches[j].text[0] == 'O') return cancel();
  } else if (strchr("Wfmg", name[0])) {
    // A later -fno-x cancels -fx, and a later -fx cancels -fno-x.
    bool negative = strncmp(name + 1, "no-", 3) == 0;
    // For "fno-x" the text after four characters, "x", is compared with a later "fx" after its
    // first letter. For "fx" the later name must have "no-" in between.
    for (size_t j = i + 1; j < driver.switches.size(); ++j) {
      const char* later = driver.switches[j].text;
      if (later[0] != name[0]) continue;
      if (negative ? strcmp(later + 1, name + 4) == 0
                   : strncmp(later + 1, "no-", 3) == 0 && strcmp(later + 4, name + 1) == 0)
        return cancel();
    }
  }
  s.flags = SWITCH_ACTIVE;
  return true;
}

// Compares the name first and asks about later switches only on a match, since that question can
// change the switch's flags.
bool switch_matches(size_t i, const std::string& atom, bool starred) {
  const switch_record& s = driver.switches[i];
  if (s.flags & SWITCH_DROPPED) return false;
  // A starred atom matches as a prefix, and an unstarred one must equal the whole name.
  bool match = starred ? strncmp(s.text, atom.c_str(), atom.size()) == 0 : atom == s.text;
  // -DX given as -D X matches the atom DX.
  if (!match && (atom[0] == 'D' || atom[0] == 'U') && s.text[0] == atom[0] && !s.text[1] && s.arguments &&
      s.arguments[0])
    match = starred ? strncmp(s.arguments[0], atom.c_str() + 1, atom.size() - 1) == 0
                    : strcmp(s.arguments[0], atom.c_str() + 1) == 0;
  return match && switch_still_active(i, atom.size());
}

std::string with_replacement_suffix(const char* argument) {
  if (!state.have_replacement_suffix) return argument;
  std::string text = argument;
  size_t dot = text.rfind('.');
  size_t slash = text.rfind('/');
  // The dot must come after the last slash. With ".d", "dir.x/out.o" becomes "dir.x/out.d", while
  // "dir.x/out" keeps its directory's dot and has ".d" appended.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.resize(dot);
  return text + state.replacement_suffix;
}

// Emits "-name" and then each separate argument on its own. omit_first_word is for brace bodies
// that have already produced the first word through %*.
int emit_switch(size_t i, bool omit_first_word) {
  switch_record& s = driver.switches[i];
  // Checked again because a brace body interpreted since the match may have dropped the switch
  // with %<.
  if (s.flags & SWITCH_DROPPED) return 0;
  if (!omit_first_word) {
    if (interpret_spec("-", false, nullptr) < 0 || interpret_spec(s.text, true, nullptr) < 0) return -1;
  }
  for (const char* const* a = s.arguments; a && *a; ++a) {
    // Closes the word before it, so that -o out gives two arguments rather than "-oout".
    finish_current_arg();
    clear_argument_flags();
    std::string argument = with_replacement_suffix(*a);
    if (interpret_spec(argument.c_str(), true, nullptr) < 0) return -1;
  }
  finish_current_arg();
  clear_argument_flags();
  s.accepted = true;
  return 0;
}

// %<S and %>S: the switch goes from every later command.
const char* drop_switches(const char* p, bool export_anyway) {
  const char* start = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '}') ++p;
  std::string atom(start, p - start);
  bool starred = !atom.empty() && atom.back() == '*';
  if (starred) atom.pop_back();
  for (switch_record& s : driver.switches) {
    bool match = starred ? strncmp(s.text, atom.c_str(), atom.size()) == 0 : atom == s.text;
    if (!match) continue;
    // Added to the flags already there. switch_matches and emit_switch test this bit first, so an
    // earlier active verdict no longer counts.
    s.flags |= SWITCH_DROPPED;
    if (export_anyway) s.flags |= SWITCH_EXPORT_ANYWAY;
    if (s.in_option_table) s.accepted = true;
  }
  return p;
}

// ---------------------------------------------------------------------------
// Temporary names.

bool suffix_char(char c) { return c == '.' || isalnum(static_cast<unsigned char>(c)); }

// The suffix after %g/%u/%U/%j/%m/%|, with a following %O made ".o".
const char* read_temp_suffix(const char* spec, const char* p, std::string* suffix) {
  const char* start = p;
  while (suffix_char(*p)) ++p;
  *suffix = std::string(start, p - start);
  // The %O has to be folded in here, because the file is created now. Adding ".o" to the argument
  // afterwards would name a different file.
  if (p[0] == '%' && p[1] == 'O') {
    p += 2;
    if (suffix_char(*p)) fatal_error(0, "spec %qs has invalid %<%%0%c%>", spec, *p);
    *suffix += ".o";
  }
  return p;
}

void substitute_temp_name(const std::string& given_suffix, char kind) {
  std::string suffix = given_suffix;
  // Gives the files of this state names of their own: ".s" becomes ".gk.s", and the lookup below
  // uses the longer suffix too.
  if (driver.compare_debug_state < 0) suffix = ".gk" + suffix;
  if (driver.keep_temps_mode == 2 && driver.have_kept_output_stem) {
    add_text(driver.kept_output_stem + suffix);
    return;
  }
  if (driver.keep_temps_mode) {
    std::string name = input.base.substr(0, input.stem_length) + suffix;
    // A kept file must not overwrite the input. Input "a.s" with suffix ".s" would do so, and the
    // file comparison also catches another spelling of the same file. In that case a real
    // temporary name is made below.
    if (name != input.name && !same_existing_file(name.c_str(), input.name.c_str())) {
      add_text(name);
      return;
    }
  }
  bool unique = kind == 'u' || kind == 'U' || kind == 'j';
  // %U shares its record with %u and %j but reuses the last file. It creates one only when there
  // is none yet.
  bool fresh = kind == 'u' || kind == 'j';
  temp_name* record = nullptr;
  for (temp_name& t : temp_name_table)
    if (t.suffix == suffix && t.unique == unique) record = &t;
  if (!record || fresh) {
    trove::unique_malloc<char> file(create_temp_file_with_suffix(suffix.empty() ? nullptr : suffix.c_str()));
    if (record) {
      record->file = file.get();
    } else {
      temp_name_table.push_back(temp_name{suffix, unique, file.get()});
      // Taken after the push, since growing the vector may move its records.
      record = &temp_name_table.back();
    }
  }
  add_text(record->file);
  // Registration waits until the argument ends, when push_command_arg sees the flag. Kept names
  // returned earlier and so are not deleted.
  state.delete_always = true;
}

// ---------------------------------------------------------------------------
// %I, %D.

void push_separate(const std::string& option, const std::string& value) {
  finish_current_arg();
  state.arguments.push_back(option);
  state.arguments.push_back(value);
}

void substitute_include_options() {
  if (multilib_dir) push_separate("-imultilib", multilib_dir);
  if (multiarch_dir) push_separate("-imultiarch", multiarch_dir);
  if (driver.exec_prefix) push_separate("-iprefix", driver.exec_prefix);
  const char* headers_suffix = driver.sysroot_headers_suffix;
  // A target root alone is not enough: it must come from the sysroot option or have a headers
  // suffix to add.
  if ((driver.sysroot_given && driver.target_system_root) || (driver.target_system_root && headers_suffix))
    push_separate("-isysroot", std::string(driver.target_system_root ? driver.target_system_root : "") +
                                   (headers_suffix ? headers_suffix : ""));
  const char* hdrs_spec = spec_text("sysroot_hdrs_suffix_spec");
  // All the "include" directories come before the first "include-fixed" one, whatever prefix they
  // belong to.
  for (const char* leaf : {"include", "include-fixed"}) {
    walk_prefix_paths(include_prefixes, false, [&](const std::string& directory) -> char* {
      std::string path = directory + leaf;
      if (!strcmp(leaf, "include-fixed") && hdrs_spec && *hdrs_spec && multilib_dir)
        path += std::string("/") + multilib_dir;
      // Directories that do not exist are left out. The callback only collects, so it hands back
      // null and not a found path.
      if (path_is_directory(path.c_str(), false)) push_separate("-isystem", path);
      return nullptr;
    });
  }
}

void substitute_library_directories() {
  walk_prefix_paths(startfile_prefixes, true, [](const std::string& directory) -> char* {
    if (path_is_directory(directory.c_str(), true)) {
      // Keeps text already begun ahead of the directories instead of behind them.
      finish_current_arg();
      state.arguments.push_back("-L" + directory);
    }
    return nullptr;
  });
}

// @FILE holding ARGUMENTS, in place of them, when @-files were used.
void write_response_file(const std::vector<std::string>& arguments) {
  trove::unique_malloc<char> owned_name(create_temp_file_with_suffix(nullptr));
  const char* name = owned_name.get();
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  FILE* f = fopen(name, "w");
  if (!f) fatal_error(0, "could not open temporary response file %s", name);
  if (write_argv_to_file(argv.data(), f)) fatal_error(0, "could not write to temporary response file %s", name);
  // Buffered output may fail only when it is flushed, so the close has to be checked as well as
  // the write.
  if (fclose(f) != 0) fatal_error(0, "could not close temporary response file %s", name);
  state.arguments.push_back(std::string("@") + name);
  // Registered for deletion on success and on failure, unless temporary files are being kept.
  if (!driver.keep_temps_mode) register_temp_file(name, true, true);
}

void substitute_inputs() {
  finish_current_arg();
  if (!combining_inputs) {
    // Pushed without interpretation, so a blank or '%' in a file name stays literal.
    state.arguments.push_back(input.name);
    return;
  }
  // One run of a combining compiler takes every input it compiles; the
  // per-input loop then skips the ones taken here.
  std::vector<std::string> names;
  for (input_entry& i : driver.inputs) {
    // Leaves out inputs whose language starts with '*' and those that belong to another compiler
    // than the one now running.
    if ((i.language && i.language[0] == '*') || i.compiler != combined_compiler) continue;
    names.push_back(i.name);
    i.compiled = true;
  }
  if (response_files_used) {
    write_response_file(names);
    return;
  }
  for (const std::string& name : names) state.arguments.push_back(name);
}

void substitute_outputs() {
  finish_current_arg();
  std::vector<std::string> names;
  // Skips empty slots, which belong to inputs that have no output yet or were cleared by %V.
  for (const std::string& name : output_names)
    if (!name.empty()) names.push_back(name);
  if (response_files_used) {
    write_response_file(names);
    return;
  }
  for (const std::string& name : names) state.arguments.push_back(name);
}

// ---------------------------------------------------------------------------
// Brace conditionals.

bool atom_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '=' || c == ',' ||
         c == '.' || c == '@';
}

const char* call_spec_function(const char* p, bool* returned);

// The end of a body: the ';' or '}' at its own nesting level.
const char* body_end(const char* spec, const char* p) {
  int level = 0;
  for (; *p; ++p) {
    if (*p == '{') ++level;
    if (*p == '}') {
      if (level == 0) return p;
      --level;
    }
    if (*p == ';' && level == 0) return p;
  }
  fatal_error(0, "braced spec body %qs is invalid", spec);
}

// Whether the body uses %* at its own level.
bool body_binds_star(const std::string& body) {
  int level = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '{') ++level;
    if (body[i] == '}') --level;
    if (body[i] == '%' && i + 1 < body.size() && body[i + 1] == '*' && level == 0) return true;
  }
  return false;
}

// Takes the text after the '{' and returns the place after its '}', or null when something inside
// failed. A block is either a substitution, %{S} or %{S&T}, or a test, %{S:X;:Y}, and mixing the
// two is fatal. Choices after a matching one are still parsed, so their syntax errors are found as
// well.
const char* process_brace_block(const char* spec, const char* p) {
  const char* block = p;
  bool seen_test_form = false, seen_substitution = false;
  bool n_way_matched = false;
  std::vector<size_t> marked;
  for (;;) {
    // One choice: alternatives joined by '|' (or '&' in the substitution
    // form), then its body.
    bool disjunct_matched = false, all_starred = true, after_bar = false;
    // Only plain switch atoms that matched are kept, since %* needs to know how much of a switch's
    // name the atom covers.
    std::vector<std::pair<std::string, bool>> matched_atoms;
    for (;;) {
      while (*p == ' ' || *p == '\t') ++p;
      bool negated = false, suffix_test = false, language_test = false, function_atom = false, function_true = false;
      if (*p == '!') {
        negated = true;
        ++p;
      }
      if (p[0] == '%' && p[1] == ':') {
        function_atom = true;
        // Called wherever it stands, even after a choice has matched. Any text it returns is
        // interpreted at once, apart from its role as a test.
        p = call_spec_function(p + 2, &function_true);
        if (!p) return nullptr;
      } else if (*p == '.') {
        suffix_test = true;
        ++p;
      } else if (*p == ',') {
        language_test = true;
        ++p;
      }
      const char* start = p;
      if (!function_atom)
        while (atom_char(*p)) ++p;
      std::string atom(start, p - start);
      bool starred = *p == '*';
      if (starred) ++p;
      while (*p == ' ' || *p == '\t') ++p;
      char c = *p;
      if (c == '&' || c == '}') {
        if (negated || suffix_test || language_test || function_atom || atom.empty() || seen_test_form)
          fatal_error(0, "braced spec %qs is invalid at %qc", block, c);
        seen_substitution = true;
        // Matches are only collected here. For %{D*&U*} with -UY -DX, D* marks 1 and U* marks 0,
        // and emitting at once would put -D first.
        for (size_t i = 0; i < driver.switches.size(); ++i)
          if (switch_matches(i, atom, starred)) marked.push_back(i);
        if (c == '&') {
          ++p;
          continue;
        }
        // In command-line order, once each however many atoms it matched.
        std::sort(marked.begin(), marked.end());
        marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
        for (size_t i : marked)
          if (emit_switch(i, false) < 0) return nullptr;
        return p + 1;
      }
      // At the end of the text there is no character to show, so a blank stands in for it in the
      // message.
      if (c != '|' && c != ':') fatal_error(0, "braced spec %qs is invalid at %qc", block, c ? c : ' ');
      if (seen_substitution) fatal_error(0, "braced spec %qs is invalid at %qc", block, c);
      seen_test_form = true;
      bool matched;
      if (atom.empty() && !function_atom && !suffix_test && !language_test) {
        // "Otherwise": only as the last choice, alone.
        if (c != ':' || negated || starred || after_bar) fatal_error(0, "braced spec %qs is invalid at %qc", block, c);
        matched = true;
      } else if (function_atom) {
        matched = function_true;
      } else if (suffix_test) {
        // Compared with regard to case, so ".s" does not match the input "a.S".
        matched = input.selected && input.suffix == atom;
      } else if (language_test) {
        matched = input.selected && input.language == atom;
      } else {
        matched = false;
        for (size_t i = 0; i < driver.switches.size() && !matched; ++i) matched = switch_matches(i, atom, starred);
      }
      if (negated) matched = !matched;
      if (matched) {
        disjunct_matched = true;
        if (!negated && !suffix_test && !language_test && !function_atom) matched_atoms.emplace_back(atom, starred);
      }
      all_starred = all_starred && starred;
      ++p;
      if (c == '|') {
        after_bar = true;
        continue;
      }
      break;
    }
    // The body, up to its ';' or '}'.
    const char* end = body_end(block, p);
    std::string body(p, end - p);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.pop_back();
    bool binds_star = body_binds_star(body);
    // With %* in the body every alternative must be starred, or there would be no matched rest to
    // insert.
    if (binds_star && !all_starred) fatal_error(0, "braced spec body %qs is invalid", body.c_str());
    // The first matching choice wins: with -b, "%{a:A;b:B;:C}" gives only B, although the last
    // choice matches as well.
    if (disjunct_matched && !n_way_matched) {
      n_way_matched = true;
      if (binds_star) {
        // The body is run once for each matching switch, in command-line order: -fpic-mode and
        // -fpicx give "A-mode" and "Ax".
        for (size_t i = 0; i < driver.switches.size(); ++i) {
          const switch_record& s = driver.switches[i];
          for (const auto& [atom, starred] : matched_atoms) {
            if (!switch_matches(i, atom, starred)) continue;
            // The rest of the name after the atom becomes %*. It is empty for -o out under o*,
            // where "out" then comes from emit_switch.
            if (interpret_spec(body.c_str(), false, s.text + atom.size()) < 0) return nullptr;
            if (emit_switch(i, true) < 0) return nullptr;
            // A suffix set by %. in this body must not reach the next switch.
            state.have_replacement_suffix = false;
            // One matching atom is enough, and going on would emit a switch twice when two
            // alternatives match it.
            break;
          }
        }
      } else if (interpret_spec(body.c_str(), false, nullptr) < 0) {
        return nullptr;
      }
    }
    p = end;
    if (*p == '}') return p + 1;
    ++p;  // ';': the next choice
  }
}

// ---------------------------------------------------------------------------
// Spec function calls.

bool function_name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Takes the text after "%:" and returns the place after the closing parenthesis, or null when the
// function's result fails to expand. returned tells whether the function gave a result.
const char* call_spec_function(const char* p, bool* returned) {
  const char* start = p;
  while (function_name_char(*p)) ++p;
  std::string name(start, p - start);
  if (name.empty()) fatal_error(0, "malformed spec function name");
  if (*p != '(') fatal_error(0, "no arguments for spec function");
  ++p;
  const char* args_start = p;
  // Counts nested parentheses, so an argument may itself contain a function call.
  int depth = 1;
  for (; *p; ++p) {
    if (*p == '(') ++depth;
    if (*p == ')' && --depth == 0) break;
  }
  if (!*p) fatal_error(0, "malformed spec function arguments");
  std::string args(args_start, p - args_start);
  ++p;
  spec_function function = find_spec_function(name.c_str());
  if (!function) fatal_error(0, "unknown spec function %qs", name.c_str());

  interpreter_state saved = std::move(state);
  // A moved-from state has no certain contents, so the arguments start from a fresh one.
  state = interpreter_state{};
  ++spec_function_depth;
  if (expand_spec(args.c_str()) < 0) fatal_error(0, "error in args to spec function %qs", name.c_str());
  // Has to be taken before the caller's state is put back over it.
  std::vector<std::string> arguments = state.arguments;
  --spec_function_depth;
  state = std::move(saved);

  std::vector<const char*> argv;
  // These pointers refer to the strings in arguments, which must stay unchanged until the function
  // has returned.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::string result;
  bool has_result = function(int(arguments.size()), argv.data(), &result);
  *returned = has_result;
  // Interpreted in the caller's state, so the result continues whatever argument was open before
  // the call.
  if (has_result && interpret_spec(result.c_str(), false, nullptr) < 0) return nullptr;
  return p;
}

// ---------------------------------------------------------------------------
// The interpreter.

int end_of_command() {
  finish_current_arg();
  clear_argument_flags();
  if (!state.arguments.empty() && state.arguments.back() == "|") {
    // Keeps the arguments for the next line. The caller treats only negative values as failure, so
    // 1 lets the spec go on.
    if (driver.pipe_mode) return 1;  // the next line continues the pipeline
    state.arguments.pop_back();
  }
  export_gatherer_options();
  int result = 0;
  if (!state.arguments.empty()) result = execute_command(state.arguments);
  state.arguments.clear();
  state.argument_open = false;
  // Any nonzero result becomes -1, the one failure value interpret_spec looks for.
  return result ? -1 : 0;
}

// Reads the text once from left to right and returns 0, or -1 at the first failure. It leaves the
// last argument open, so recursive calls can build one argument together. soft_matched_part is the
// text for %* and is not handed on to named specs or function results.
int interpret_spec(const char* spec, bool in_switch, const char* soft_matched_part) {
  const char* p = spec;
  // An empty switch argument still has to become an argument, though the loop below sees no
  // character.
  if (in_switch && !*p) state.argument_open = true;
  while (*p) {
    char c = *p++;
    if (in_switch) {
      state.current += c;
      state.argument_open = true;
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
        finish_current_arg();
        clear_argument_flags();
        continue;
      case '\n': {
        int r = end_of_command();
        if (r < 0) return -1;
        continue;
      }
      case '|':
        // Makes '|' begin an argument of its own even without a blank before it, which
        // end_of_command relies on when it compares the last argument.
        finish_current_arg();
        add_text("|");
        continue;
      case '\\':
        if (*p) {
          state.current += *p++;
          state.argument_open = true;
        }
        continue;
      case '%':
        break;
      default:
        state.current += c;
        state.argument_open = true;
        continue;
    }
    // A directive.
    char d = *p++;
    if (const char* name = directive_spec_name(d)) {
      if (interpret_named_spec(name) < 0) return -1;
      continue;
    }
    switch (d) {
      case '\0':
        invalid_spec(spec);
      case '%':
        add_text("%");
        break;
      case '(': {
        const char* close = strchr(p, ')');
        if (!close) invalid_spec(spec);
        std::string name(p, close - p);
        p = close + 1;
        if (interpret_named_spec(name.c_str()) < 0) return -1;
        break;
      }
      case '*':
        if (!soft_matched_part) {
          diag_error("spec failure: %<%%*%> has not been initialized by pattern match");
          return -1;
        }
        // The test for empty text matters: in-switch mode would open an empty argument, and
        // %{o*:%*} with -o out would give "" before "out".
        if (*soft_matched_part && interpret_spec(soft_matched_part, true, nullptr) < 0) return -1;
        if (*p == '\0' || *p == '}')
          if (interpret_spec(" ", false, nullptr) < 0) return -1;
        break;
      case '.': {
        // Steps back over the dot, so the stored suffix includes it.
        const char* start = p - 1;
        while (*p && *p != ' ' && *p != '\t' && *p != '%') ++p;
        state.replacement_suffix.assign(start, p - start);
        state.have_replacement_suffix = true;
        break;
      }
      case ':': {
        bool returned;
        p = call_spec_function(p, &returned);
        if (!p) return -1;
        // Like %*: a value that ends its brace body or the text ends its
        // argument, so that what follows the brace starts a new one.
        if (returned && (*p == '\0' || *p == '}'))
          if (interpret_spec(" ", false, nullptr) < 0) return -1;
        break;
      }
      case '<':
      case '>':
        p = drop_switches(p, d == '>');
        break;
      case 'B':
      case 'b': {
        std::string base = d == 'B' ? input.base : input.base.substr(0, input.stem_length);
        if (d == 'b' && driver.keep_temps_mode == 2 && driver.have_kept_output_stem) base = driver.kept_output_stem;
        if (driver.compare_debug_state < 0) base += ".gk";
        add_text(base);
        break;
      }
      case 'D':
        substitute_library_directories();
        break;
      case 'd':
        state.delete_on_failure = true;
        break;
      case 'e':
      case 'n': {
        const char* end = strchr(p, '\n');
        std::string message(p, end ? end - p : strlen(p));
        // Stops in front of the newline, so after a %n note that newline still ends the command.
        p += message.size();
        if (d == 'n') {
          diag_note_at(0, "%s", message.c_str());
          break;
        }
        diag_error("%s", message.c_str());
        return -1;
      }
      case 'I':
        substitute_include_options();
        break;
      case 'i':
        substitute_inputs();
        break;
      case 'M':
        add_text(multilib_os_dir ? multilib_os_dir : ".");
        break;
      case 'O':
        add_text(".o");
        break;
      case 'o':
        substitute_outputs();
        break;
      case 'R':
        if (driver.target_system_root)
          add_text(std::string(driver.target_system_root) + (driver.sysroot_suffix ? driver.sysroot_suffix : ""));
        break;
      case 'r':
        add_text(md_startfile_prefix);
        break;
      case 's':
        state.marks_library = true;
        break;
      case 'T':
        state.marks_linker_script = true;
        break;
      case 'g':
      case 'u':
      case 'U': {
        std::string suffix;
        p = read_temp_suffix(spec, p, &suffix);
        substitute_temp_name(suffix, d);
        break;
      }
      case 'j': {
        std::string suffix;
        p = read_temp_suffix(spec, p, &suffix);
        struct stat st;
        // The suffix has been read already, so it does not end up behind "/dev/null". Kept
        // temporary files need a real name and skip this.
        if (!driver.keep_temps_mode && stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) &&
            access("/dev/null", W_OK) == 0) {
          add_text("/dev/null");
          break;
        }
        substitute_temp_name(suffix, 'j');
        break;
      }
      case 'm':
      case '|': {
        std::string suffix;
        p = read_temp_suffix(spec, p, &suffix);
        if (driver.pipe_mode) {
          if (d == '|') add_text("-");
          break;
        }
        // Both use the shared kind, so %|.s in one command and %m.s in the next name the same file
        // when no pipe joins them.
        substitute_temp_name(suffix, 'g');
        break;
      }
      case 'V':
        if (input.selected && input.index < output_names.size()) output_names[input.index].clear();
        break;
      case 'W': {
        if (*p != '{') fatal_error(0, "spec %qs has invalid %<%%W%c%>", spec, *p);
        size_t before = state.arguments.size();
        // The block is expanded as usual, and only the last argument it added is registered, for
        // deletion on failure. When no switch matched, nothing is registered.
        p = process_brace_block(spec, p + 1);
        if (!p) return -1;
        finish_current_arg();
        if (state.arguments.size() > before) register_temp_file(state.arguments.back().c_str(), false, true);
        break;
      }
      case 'w':
        state.marks_output = true;
        break;
      case 'X':
        if (interpret_option_list(driver.linker_options) < 0) return -1;
        break;
      case 'x': {
        if (*p != '{') fatal_error(0, "spec %qs has invalid %<%%x%c%>", spec, *p);
        // Ends at the first '}', so the option cannot contain braces. It is stored as plain text.
        const char* close = strchr(p, '}');
        if (!close) invalid_spec(spec);
        std::string option(p + 1, close - p - 1);
        p = close + 1;
        bool recorded = false;
        for (const std::string& o : driver.linker_options) recorded = recorded || o == option;
        if (!recorded) driver.linker_options.push_back(option);
        break;
      }
      case 'Y':
        if (interpret_option_list(driver.assembler_options) < 0) return -1;
        break;
      case 'Z':
        if (interpret_option_list(driver.preprocessor_options) < 0) return -1;
        break;
      case '{':
        p = process_brace_block(spec, p);
        if (!p) return -1;
        break;
      default:
        // Reported but not a failure here: the letter is skipped and the text after it continues
        // the same argument.
        diag_error("spec failure: unrecognized spec option %qc", d);
        break;
    }
  }
  return 0;
}

}  // namespace

// Refers to the live list, which the next expansion clears. Callers that need it longer must copy
// it.
const std::vector<std::string>& spec_arguments() { return state.arguments; }

// Expands the text without disturbing an expansion in progress: the caller's half-built argument
// and its list come back unchanged.
std::vector<std::string> expand_spec_apart(const char* text, int* status) {
  interpreter_state saved = std::move(state);
  state = interpreter_state{};
  *status = expand_spec(text);
  std::vector<std::string> arguments = std::move(state.arguments);
  state = std::move(saved);
  return arguments;
}

int expand_spec(const char* text) {
  state.arguments.clear();
  state.current.clear();
  clear_argument_flags();
  state.argument_open = false;
  // Cleared separately, because clear_argument_flags does not touch it.
  state.have_replacement_suffix = false;
  int result = interpret_spec(text, false, nullptr);
  // Also done after a failure, so the list includes the argument that was open at that moment.
  finish_current_arg();
  return result;
}

int execute_pending_command() {
  // No line follows to continue a pipeline, so a last "|" goes whatever the pipe mode is.
  if (!state.arguments.empty() && state.arguments.back() == "|") state.arguments.pop_back();
  export_gatherer_options();
  if (state.arguments.empty()) return 0;
  // Returns the executor's own value, unlike end_of_command. run_spec therefore gives -1 for a
  // failed line inside the text but the original status for the last command.
  return execute_command(state.arguments);
}

int run_spec(const char* text) {
  int result = expand_spec(text);
  if (result == 0) result = execute_pending_command();
  return result;
}

// For "dir/a.c" the base is "a.c", the stem length 1 and the suffix "c". A name without a dot is
// all stem, with an empty suffix.
void select_spec_input(const char* name, const char* language, size_t index) {
  input.name = name;
  const char* slash = strrchr(name, '/');
  input.base = slash ? slash + 1 : name;
  size_t dot = input.base.rfind('.');
  input.stem_length = dot == std::string::npos ? input.base.size() : dot;
  input.suffix = dot == std::string::npos ? "" : input.base.substr(dot + 1);
  input.language = language ? language : "";
  input.index = index;
  input.selected = true;
  // Only grows the list, so outputs recorded for other inputs stay in place.
  if (output_names.size() <= index) output_names.resize(index + 1);
}

const char* current_spec_input_name() { return input.selected ? input.name.c_str() : nullptr; }

bool spec_function_running() { return spec_function_depth > 0; }

// The entry is compared by address with each input's compiler, so it has to be the same object and
// not a copy.
void set_input_combining(bool combining, const compiler_entry* current) {
  combining_inputs = combining;
  combined_compiler = current;
}

// Expands the spec and feeds the arguments back as if they had been given to the driver, so the
// text may both add switches and drop them.
void apply_self_spec(const char* spec) {
  if (expand_spec(spec) < 0) return;
  if (interpret_spec(" ", false, nullptr) < 0) return;
  for (switch_record& s : driver.switches)
    if (s.flags & SWITCH_DROPPED) s.flags |= SWITCH_DROPPED_FOR_GOOD;
  std::vector<std::string> arguments = state.arguments;
  if (arguments.empty()) return;
  // The arguments live as long as the switches that point into them.
  std::vector<const char*> argv{"self-spec"};
  for (const std::string& a : arguments) argv.push_back(option_strings_concat(a.c_str(), nullptr));
  decoded_option* decoded_block;
  unsigned count;
  decode_command_line(unsigned(argv.size()), argv.data(), CLASS_DRIVER, &decoded_block, &count);
  trove::unique_malloc<decoded_option> decoded(decoded_block);
  for (unsigned i = 1; i < count; ++i) {
    decoded_option& option = decoded.get()[i];
    switch (option.option_index) {
      case OPT_fcompare_debug:
      case OPT_fcompare_debug_eq:
      case OPT_o:
        // Recorded directly instead of going through the option handlers. The name loses its
        // leading '-', and the remaining canonical words become the arguments.
        record_switch(option.canonical[0] + 1, int(option.canonical_count) - 1, option.canonical + 1, false, true);
        break;
      case OPTION_INPUT_FILE:
        // Input files cannot come from a self spec, so a word that is not an option ends the run.
        if (!strcmp(option.argument, "-")) fatal_error(0, "spec-generated switch is just %<-%>");
        fatal_error(0, "switch %qs does not start with %<-%>", option.argument);
      default:
        read_cmdline_option(&global_options, &global_options_set, &option, 0, CLASS_DRIVER, &driver_option_handlers,
                            global_diagnostic_engine);
    }
  }
}

void reset_spec_interpreter() {
  state = interpreter_state{};
  spec_function_depth = 0;
  input = spec_input{};
  // Forgets the names only. Files that were registered for deletion are not touched here.
  temp_name_table.clear();
  output_names.clear();
  combining_inputs = false;
  combined_compiler = nullptr;
  // Puts the real executor back in case a caller had replaced it.
  execute_command = execute;
}

}  // namespace driver_core
