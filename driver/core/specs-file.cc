// The spec list and specs files. A built-in entry's text lives in a
// variable of its own, reached through the entry, so that the directives
// that read a spec directly (%1, %A, %C, ...) see a redefinition at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/compiler-driver.h"
#include "driver/core/compiler-table.h"
#include "driver/core/prefixes.h"
#include "driver/core/specs.h"
#include "driver/core/switches.h"
#include "utility/drivers/string-utils.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

namespace driver_core {

// Keeps the named specs and the link command, and parses the specs files that change them. Lookups
// walk the list headed by spec_list: static built-in entries, with heap entries pushed in front as
// new names are defined. read_specs_file turns a file's entries into define_spec, set_link_command
// and append_compiler_row calls, and re-enters itself for includes. Text may be a literal, a
// std::string buffer or a malloc'd copy, so the allocated flags decide what is freed. reset_specs
// restores the defaults and leaves the list null, to be linked again on next use.
spec_entry* spec_list = nullptr;

namespace {

#define LINK_COMMAND_SPEC(text) const char* const default_link_command = text;
#define BUILTIN_SPEC(name, text)
#include "driver/core/builtin-specs.def"
#undef BUILTIN_SPEC
#undef LINK_COMMAND_SPEC
// True while link_command is a heap copy; the default is a literal and must not reach free().
bool link_command_allocated = false;

}  // namespace

const char* link_command = default_link_command;

namespace {

#define BUILTIN_SPEC(name, text) const char* name##_spec_text = text;
#include "driver/core/builtin-specs.def"
#undef BUILTIN_SPEC
const char* asm_cpu_spec_text = " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}";

// default_text keeps the literal itself, because the variable behind text can be repointed by a
// definition or by init_builtin_specs.
spec_entry builtin_entries[] = {
#define BUILTIN_SPEC(name, text) {#name, sizeof(#name) - 1, &name##_spec_text, nullptr, false, false, text},
#include "driver/core/builtin-specs.def"
#undef BUILTIN_SPEC
};
// The length is written by hand and must match the name, since find_spec compares lengths first.
spec_entry asm_cpu_entry = {
    "asm_cpu_spec", 12, &asm_cpu_spec_text, nullptr, false, false, " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}"};

// These two own the characters that liborx_spec_text and link_spec_text point to after
// init_builtin_specs, so changing either string would leave its variable dangling.
std::string rewritten_liborx;
std::string prefixed_link;

// "%{static|static-liborx:S E}%{!static:%{!static-liborx:..." : both
// archives when linking statically, else the shared library as needed.
std::string build_runtime_lib_spec(const char* static_library, const char* exception_library) {
  return std::string("%{static|static-liborx:") + static_library + " " + exception_library +
         "}%{!static:%{!static-liborx:%{!shared-liborx:" + static_library + " --as-needed " + "-lorx_s" +
         " --no-as-needed}%{shared-liborx:" + "-lorx_s" + "%{!shared: " + static_library + "}}}}";
}

// A newline does not count as a word boundary here, nor does ':' or '{', so a library named right
// after "%{x:" is left as it is.
bool word_start(const std::string& text, size_t at) { return at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t'; }

// One pass over the input; the inserted text is not scanned again, which matters because it
// contains the very words being replaced.
std::string rewrite_runtime_libraries(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (word_start(text, i) && text.compare(i, 10, "liborx.a%s") == 0) {
      out += build_runtime_lib_spec("liborx.a%s", "liborx_eh.a%s");
      // The check after "-lorx" keeps longer names whole: in "-lorx_eh" the next character is '_',
      // so the word is copied unchanged.
      i += 10;
    } else if (word_start(text, i) && text.compare(i, 5, "-lorx") == 0 &&
               (i + 5 == text.size() || text[i + 5] == ' ' || text[i + 5] == '\t')) {
      out += build_runtime_lib_spec("-lorx", "-lorx_eh");
      i += 5;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// NAME need not end in a null, as the length is compared first. Gives null for an unknown name or
// an empty list.
spec_entry* find_spec(const char* name, size_t length) {
  for (spec_entry* e = spec_list; e; e = e->next)
    if (e->name_length == length && strncmp(e->name, name, length) == 0) return e;
  return nullptr;
}

// Rebuilds the chain from the static entries alone, so heap entries must not be on the list when
// this runs.
void link_builtin_list() {
  size_t n = sizeof builtin_entries / sizeof builtin_entries[0];
  for (size_t i = 0; i < n; ++i) builtin_entries[i].next = i + 1 < n ? &builtin_entries[i + 1] : &asm_cpu_entry;
  asm_cpu_entry.next = nullptr;
  spec_list = &builtin_entries[0];
}

[[noreturn]] void malformed(const char* format, size_t offset) { fatal_error(0, format, long(offset)); }

std::string read_whole_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) fatal_with_errno(path);
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  if (ferror(f)) fatal_with_errno(path);
  fclose(f);
  return text;
}

// A '\r' beside a '\n' goes; any other becomes a newline.
std::string normalise_line_ends(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
      continue;
    }
    // The neighbours are looked up in the raw text: "a\r\nb" and "a\rb" both give "a\nb", while
    // "\r\r\n" gives two newlines.
    bool beside_newline = (i + 1 < raw.size() && raw[i + 1] == '\n') || (i > 0 && raw[i - 1] == '\n');
    if (!beside_newline) text += '\n';
  }
  return text;
}

// Blanks, newlines and '#' comment lines; three newlines in a row stop the
// skipping at the second.
size_t skip_whitespace(const std::string& text, size_t p) {
  for (;;) {
    if (p >= text.size()) return p;
    char c = text[p];
    // This lets a body be empty. After "*x:" and three newlines the body starts at the second one,
    // where the search for an empty line matches at once and yields "".
    if (c == '\n' && p + 2 < text.size() && text[p + 1] == '\n' && text[p + 2] == '\n') return p + 1;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++p;
    } else if (c == '#') {
      while (p < text.size() && text[p] != '\n') ++p;
    } else {
      return p;
    }
  }
}

// A body ends at the next empty line; backslash-newline pairs go, and '#'
// starts a comment to the end of its line.
std::string clean_body(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      ++i;
    } else if (raw[i] == '#') {
      while (i < raw.size() && raw[i] != '\n') ++i;
      // The newline outlives the comment, so the words on either side stay on separate lines. A
      // backslash at the end of a comment does not join lines.
      if (i < raw.size()) out += '\n';
    } else {
      out += raw[i];
    }
  }
  return out;
}

void include_specs_file(const std::string& name, bool user, bool required) {
  trove::unique_malloc<char> found(locate_file(startfile_prefixes, name.c_str(), R_OK, true));
  // A required file that is missing falls through to read_specs_file, where the failed open is
  // fatal.
  if (!found && !required && access(name.c_str(), R_OK) != 0) {
    if (driver.verbose_mode) fprintf(stderr, "could not find specs file %s\n", name.c_str());
    return;
  }
  read_specs_file(found ? found.get() : name.c_str(), false, user);
}

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// LINE is what follows the directive word; OFFSET serves the error messages alone.
void rename_spec(const char* path, const std::string& line, size_t offset) {
  size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p >= line.size() || !name_start(line[p]))
    malformed("specs %%rename syntax malformed after %ld characters", offset);
  size_t old_start = p;
  while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
  std::string old_name = line.substr(old_start, p - old_start);
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p >= line.size() || !name_start(line[p]))
    malformed("specs %%rename syntax malformed after %ld characters", offset);
  std::string new_name = line.substr(p);
  // The new name runs to the end of the line, so even a trailing blank is an error.
  if (new_name.find_first_of(" \t") != std::string::npos)
    malformed("specs %%rename syntax malformed after %ld characters", offset);
  spec_entry* old_entry = find_spec(old_name.data(), old_name.size());
  if (!old_entry) fatal_error(0, "specs %s spec was not found to be renamed", old_name.c_str());
  // Must come before the next check, which would find the spec itself and report a clash.
  if (new_name == old_name) return;
  if (find_spec(new_name.data(), new_name.size()))
    fatal_error(0, "%s: attempt to rename spec %qs to already defined spec %qs", path, old_name.c_str(),
                new_name.c_str());
  if (driver.verbose_mode) fprintf(stderr, "rename spec %s to %s\n", old_name.c_str(), new_name.c_str());
  // define_spec copies the text, so the old copy can be freed only afterwards. The old entry stays
  // on the list with empty text, ready to be defined anew.
  define_spec(new_name.c_str(), *old_entry->text, false);
  if (old_entry->allocated) free(const_cast<char*>(*old_entry->text));
  *old_entry->text = "";
  old_entry->allocated = false;
}

// TEXT must not point into the current link command, which is freed before the copy is made. A
// leading "+ " has no special meaning here, unlike in define_spec.
void set_link_command(const char* text) {
  if (link_command_allocated) free(const_cast<char*>(link_command));
  link_command = xstrdup(text);
  link_command_allocated = true;
}

}  // namespace

// Call once between resets: each call puts the link prefix in front of whatever link_spec_text
// holds. The entries see the new texts through their pointers, and allocated stays false because
// the strings own the buffers.
void init_builtin_specs() {
  if (driver.verbose_mode) fprintf(stderr, "Using built-in specs.\n");
  link_builtin_list();
  rewritten_liborx = rewrite_runtime_libraries(liborx_spec_text);
  liborx_spec_text = rewritten_liborx.c_str();
  prefixed_link = std::string("%{!r:--build-id} %{!static:--eh-frame-hdr} --hash-style=gnu ") + link_spec_text;
  link_spec_text = prefixed_link.c_str();
}

void define_spec(const char* name, const char* text, bool user) {
  // The built-ins must be linked first, or redefining one would create a separate heap entry and
  // leave the driver's variable unchanged.
  if (!spec_list) link_builtin_list();
  size_t length = strlen(name);
  spec_entry* entry = find_spec(name, length);
  if (!entry) {
    entry = static_cast<spec_entry*>(xmalloc(sizeof(spec_entry)));
    // A new name has no driver variable, so it gets a heap cell to hold its text pointer;
    // reset_specs frees the cell, the name and the entry.
    const char** holder = static_cast<const char**>(xmalloc(sizeof(const char*)));
    *holder = "";
    *entry = spec_entry{xstrdup(name), length, holder, spec_list, false, false, ""};
    spec_list = entry;
  }
  const char* old = *entry->text;
  // "+ " appends, and the blank is kept as separator: "-a" followed by "+ -b" gives "-a -b". The
  // old text is read here, so it is freed afterwards.
  char* fresh = text[0] == '+' && text[1] == ' ' ? concat(old, text + 1, nullptr) : xstrdup(text);
  if (entry->allocated) free(const_cast<char*>(old));
  *entry->text = fresh;
  entry->user = user;
  entry->allocated = true;
}

// The pointer is the entry's own text; redefining or renaming the spec, or a reset, may free it.
const char* spec_text(const char* name) {
  spec_entry* entry = find_spec(name, strlen(name));
  return entry ? *entry->text : nullptr;
}

void read_specs_file(const char* path, bool main_file, bool user) {
  if (driver.verbose_mode) fprintf(stderr, "Reading specs from %s\n", path);
  // Offsets in the error messages count characters of this normalised text, not bytes of the file.
  std::string text = normalise_line_ends(read_whole_file(path));
  size_t p = 0;
  for (;;) {
    p = skip_whitespace(text, p);
    if (p >= text.size()) break;
    // In the main file '%' is not special, and such a line is parsed as a name.
    if (text[p] == '%' && !main_file) {
      size_t end = text.find('\n', p);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(p, end - p);
      size_t after = end < text.size() ? end + 1 : end;
      auto directive = [&](const char* word) {
        size_t n = strlen(word);
        // Requiring a blank after the word keeps "%include" from matching "%include_noerr", whose
        // ninth character is '_'.
        return line.compare(0, n, word) == 0 && line.size() > n && (line[n] == ' ' || line[n] == '\t');
      };
      if (directive("%include") || directive("%include_noerr")) {
        bool required = directive("%include");
        std::string rest = line.substr(required ? 8 : 14);
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string::npos || rest[start] != '<' || rest.back() != '>')
          malformed("specs %%include syntax malformed after %ld characters", after);
        // For " <a.specs>" start is 1 and the size 10, so 7 characters from position 2 are taken.
        // The included file is read completely before this one continues, so later definitions
        // here override its own.
        include_specs_file(rest.substr(start + 1, rest.size() - start - 2), user, required);
      } else if (directive("%rename")) {
        rename_spec(path, line.substr(7), after);
      } else {
        malformed("specs unknown %% command after %ld characters", after);
      }
      p = after;
      continue;
    }
    // NAME: then the body up to an empty line.
    size_t colon = p;
    while (colon < text.size() && text[colon] != ':' && text[colon] != '\n') ++colon;
    if (colon >= text.size() || text[colon] == '\n') malformed("specs file malformed after %ld characters", colon);
    size_t name_end = colon;
    while (name_end > p && (text[name_end - 1] == ' ' || text[name_end - 1] == '\t')) --name_end;
    std::string name = text.substr(p, name_end - p);
    size_t body = skip_whitespace(text, colon + 1);
    if (body >= text.size()) malformed("specs file malformed after %ld characters", body);
    // The search runs on the uncleaned text, so a line holding just a comment does not end the
    // body.
    size_t end = text.find("\n\n", body);
    if (end == std::string::npos) {
      // A body must end in its empty line; one that runs into the end of
      // the text was cut short.
      if (text.back() != '\n') malformed("specs file malformed after %ld characters", text.size());
      end = text.size() - 1;
    }
    std::string spec = clean_body(text.substr(body, end - body));
    // Steps onto the second newline, which the next round skips, or to the end of the text.
    p = end + 1;
    if (name == "*link_command") {
      set_link_command(spec.c_str());
    } else if (!name.empty() && name[0] == '*') {
      define_spec(name.c_str() + 1, spec.c_str(), user);
    } else {
      // A compiler-table row: the suffix and its spec, not combinable and
      // with no preprocessor spec; a row with no name is also the link.
      append_compiler_row(name.c_str(), spec.c_str());
      if (name.empty()) set_link_command(spec.c_str());
    }
  }
  if (!link_command) fatal_error(0, "spec file has no spec for linking");
}

// Writes the form read_specs_file parses; an empty spec comes out as three newlines in a row,
// which skip_whitespace recognises.
void print_specs(FILE* stream) {
  if (!spec_list) init_builtin_specs();
  for (const spec_entry* e = spec_list; e; e = e->next) fprintf(stream, "*%s:\n%s\n\n", e->name, *e->text);
  if (link_command) fprintf(stream, "*link_command:\n%s\n\n", link_command);
}

void reset_specs() {
  for (spec_entry* e = spec_list; e;) {
    // Saved first, because a heap entry is freed below.
    spec_entry* next = e->next;
    bool builtin = e >= builtin_entries && e < builtin_entries + sizeof builtin_entries / sizeof builtin_entries[0];
    if (e->allocated) free(const_cast<char*>(*e->text));
    // Static entries are restored, not freed. Writing default_text back also drops the texts set
    // by init_builtin_specs, so a later call starts from the plain literals.
    if (builtin || e == &asm_cpu_entry) {
      *e->text = e->default_text;
      e->allocated = e->user = false;
    } else {
      free(const_cast<char*>(e->name));
      free(e->text);
      free(e);
    }
    e = next;
  }
  spec_list = nullptr;
  if (link_command_allocated) free(const_cast<char*>(link_command));
  link_command = default_link_command;
  link_command_allocated = false;
}

}  // namespace driver_core
