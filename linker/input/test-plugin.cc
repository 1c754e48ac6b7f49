// A link-time plug-in for the tests: it logs what the linker hands it and
// every answer it gets, one line each, to the file its "log=" option names.
// Its other options make it act:
//   claim=SUFFIX    claim files whose name ends in SUFFIX; such a file is
//                   text, one symbol a line: "def NAME", "weakdef NAME",
//                   "undef NAME", "common NAME", "hidden NAME" (a hidden
//                   definition), "comdat NAME KEY" (a definition in group KEY)
//   nosymbols       claim without reporting symbols
//   add=PATH        add PATH as an input once all symbols are read
//   library=NAME    add -lNAME then; libpath=DIR sets its extra directory first
//   queries         ask about the sections of each ELF file offered, and
//                   again after the claims have ended
//   wrap            ask for the --wrap symbols
//   message=L:TEXT  send TEXT at level L once all symbols are read
//   fail            claim, then end the link with a fatal message
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linker/input/plugin-api.h"

namespace api = quarry::plugin_api;

namespace {

// Drives a linker's plug-in interface and records the answers. onload comes first: it stores the
// linker's callbacks and the parsed options in the globals below, then registers three hooks.
// claim_file runs for an offered file and, for one it claims, keeps a Claimed record whose strings
// back the symbol records given to the linker. all_symbols_read later walks those records to ask
// for resolutions, file data and views, and then adds inputs. Since the hooks take no context
// argument, these globals are the only link between the stages.
struct Claimed {
  void* handle;
  std::string name;
  // names, keys and symbols run in parallel: entry i of each describes the same symbol. The raw
  // pointers in symbols[i] point into names[i] and keys[i], so neither vector may change once they
  // are set.
  std::vector<std::string> names;
  std::vector<std::string> versions;
  std::vector<std::string> keys;
  std::vector<api::Symbol> symbols;
};

// Option state, filled in by onload before it registers a hook and only read afterwards.
std::string log_path;
std::vector<std::string> claim_suffixes;
std::vector<std::string> inputs_to_add;
std::vector<std::string> libraries_to_add;
std::string library_path;
std::vector<std::string> messages;
bool no_symbols = false;
bool ask_queries = false;
bool ask_wrap = false;
bool fail = false;
// A deque: the linker keeps pointers into each file's symbol records.
std::deque<Claimed> claimed_files;
// The last unclaimed file that reported more than one section, kept so that all_symbols_read can
// query it again.
const void* offered_elf_handle = nullptr;
bool have_offered_elf = false;

// Null until onload meets the matching tag. The hooks call these without a check, so the linker
// must offer each one that the chosen options use.
api::Message message_cb;
api::Add_symbols add_symbols_cb;
// Indexed by the version of the call, so that all_symbols_read can pick one by number.
api::Get_symbols get_symbols_cb[4];
api::Get_input_file get_input_file_cb;
api::Release_input_file release_input_file_cb;
api::Get_view get_view_cb;
api::Add_input_file add_input_file_cb;
api::Add_input_library add_input_library_cb;
api::Set_extra_library_path set_extra_library_path_cb;
api::Get_input_section_count section_count_cb;
api::Get_input_section_type section_type_cb;
api::Get_input_section_name section_name_cb;
api::Get_wrap_symbols wrap_symbols_cb;

// Opens in append mode and closes again for each line, so what has been logged is on file even if
// the link ends abruptly. Without a log path the line is dropped.
void log(const std::string& line) {
  if (log_path.empty()) return;
  std::ofstream out(log_path, std::ios::app);
  out << line << "\n";
}

// The size test comes first because the subtraction would wrap for a suffix longer than the text.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads from file->offset, as the file may begin inside a larger one, such as an archive. pread
// leaves the descriptor's own position alone. A failed or short read gives an empty string, which
// claim_file then parses as no symbols.
std::string read_range(const api::Input_file* file) {
  std::string text(static_cast<size_t>(file->filesize), '\0');
  if (pread(file->descriptor, text.data(), text.size(), file->offset) != static_cast<ssize_t>(text.size()))
    text.clear();
  return text;
}

// Returns status_ok on each path; whether the file was taken is told through claimed alone, which
// is left untouched for a file that is not wanted.
api::Status claim_file(const api::Input_file* file, int* claimed) {
  std::string name = file->name;
  bool wanted = false;
  for (const std::string& suffix : claim_suffixes) wanted = wanted || ends_with(name, suffix);
  // Queries go to files that are not being claimed, since those are the ones expected to be real
  // ELF objects.
  if (ask_queries && !wanted) {
    unsigned int count = 0;
    int status = section_count_cb(file->handle, &count);
    std::ostringstream line;
    line << "sections " << status << " " << count;
    // Section 0 is the ELF null section, so a count above 1 is needed before section 1 can be
    // asked about.
    if (status == api::status_ok && count > 1) {
      unsigned int type = 0;
      char* section_name = nullptr;
      int type_status = section_type_cb(api::Section{file->handle, 1}, &type);
      int name_status = section_name_cb(api::Section{file->handle, 1}, &section_name);
      line << " " << type_status << " " << type << " " << name_status << " "
           << (section_name != nullptr ? section_name : "?");
      // The name is handed over as malloc memory for the plug-in to free. free accepts null, which
      // is what remains if the call set nothing.
      free(section_name);
      offered_elf_handle = file->handle;
      have_offered_elf = true;
    }
    log(line.str());
  }
  if (!wanted) return api::status_ok;
  *claimed = 1;
  log("claim " + name);
  // The file is claimed but gets no record; the fatal message follows in all_symbols_read.
  if (fail) return api::status_ok;
  // The pointer stays good while later claims append, because a deque does not move its elements
  // when it grows at the end.
  Claimed* c = &claimed_files.emplace_back(Claimed{file->handle, name, {}, {}, {}, {}});
  // The record is already stored, so the later calls are still made for this file, with a symbol
  // count of zero.
  if (no_symbols) return api::status_ok;
  std::istringstream lines(read_range(file));
  std::string kind, symbol_name;
  // This reads words, not lines: two per symbol, and a third inside the loop for "comdat". The
  // loop ends at the first incomplete pair.
  while (lines >> kind >> symbol_name) {
    // Value-initialised, so fields that are not set below reach the linker as zero or null.
    api::Symbol s{};
    std::string key;
    s.visibility = api::visibility_default;
    if (kind == "def")
      s.definition = api::kind_definition;
    else if (kind == "weakdef")
      s.definition = api::kind_weak_definition;
    else if (kind == "undef")
      s.definition = api::kind_undefined;
    else if (kind == "common")
      s.definition = api::kind_common;
    else if (kind == "hidden") {
      s.definition = api::kind_definition;
      s.visibility = api::visibility_hidden;
    } else if (kind == "comdat") {
      s.definition = api::kind_definition;
      lines >> key;
    }
    c->names.push_back(symbol_name);
    c->keys.push_back(key);
    c->symbols.push_back(s);
  }
  // The pointers are taken only after the last push_back. A growing vector moves its strings, and
  // a short string keeps its characters inside the object, so a pointer taken earlier could
  // dangle.
  for (size_t i = 0; i < c->symbols.size(); ++i) {
    c->symbols[i].name = const_cast<char*>(c->names[i].c_str());
    c->symbols[i].comdat_key = c->keys[i].empty() ? nullptr : const_cast<char*>(c->keys[i].c_str());
  }
  int status = add_symbols_cb(file->handle, static_cast<int>(c->symbols.size()), c->symbols.data());
  log("add_symbols " + std::to_string(status));
  // A second report for the same file is refused.
  log("add_symbols again " + std::to_string(add_symbols_cb(file->handle, 0, nullptr)));
  return api::status_ok;
}

api::Status all_symbols_read() {
  log("all_symbols_read");
  if (fail) message_cb(api::level_fatal, "the plug-in gave up on %s", "its input");
  // A message is one digit, a separator and the text: "2:hello" is sent at level 2 as "hello". The
  // text goes through "%s" so that a percent sign in it is not taken as a format.
  for (const std::string& text : messages) {
    int level = text[0] - '0';
    message_cb(level, "%s", text.c_str() + 2);
  }
  for (Claimed& claimed : claimed_files) {
    Claimed* c = &claimed;
    // The step of 2 asks through versions 1 and 3, so a symbol's resolution under both can be
    // compared in the log.
    for (int version = 1; version <= 3; version += 2) {
      // Each version fills in a fresh copy, so nothing left from the version 1 call can show up as
      // a version 3 answer.
      std::vector<api::Symbol> copy = c->symbols;
      int status = get_symbols_cb[version](c->handle, static_cast<int>(copy.size()), copy.data());
      std::ostringstream line;
      line << "resolutions v" << version << " " << status;
      for (size_t i = 0; i < copy.size(); ++i) line << " " << c->names[i] << "=" << copy[i].resolution;
      log(line.str());
    }
    api::Input_file file{};
    int status = get_input_file_cb(c->handle, &file);
    log("input_file " + std::to_string(status) + " " + std::to_string(file.filesize));
    // Starts as null so that the log says "none" if the call fails without setting it.
    const void* view = nullptr;
    log("view " + std::to_string(get_view_cb(c->handle, &view)) + " " + (view != nullptr ? "mapped" : "none"));
    log("release " + std::to_string(release_input_file_cb(c->handle)));
  }
  if (ask_queries) {
    unsigned int count = 0;
    // The handle was stored during the claim stage; using it now shows how the linker answers once
    // that stage is over.
    log("late sections " + std::to_string(section_count_cb(offered_elf_handle, &count)));
    unsigned int type = 0;
    log("late type " + std::to_string(section_type_cb(api::Section{offered_elf_handle, 1}, &type)));
  }
  if (ask_wrap) {
    uint64_t count = 0;
    const char** names = nullptr;
    int status = wrap_symbols_cb(&count, &names);
    std::ostringstream line;
    line << "wrap " << status << " " << count;
    for (uint64_t i = 0; i < count; ++i) line << " " << names[i];
    // Only the array is freed here; the names it points to are not.
    free(names);
    log(line.str());
  }
  if (!library_path.empty()) set_extra_library_path_cb(library_path.c_str());
  for (const std::string& path : inputs_to_add)
    log("add_input_file " + std::to_string(add_input_file_cb(path.c_str())));
  for (const std::string& name : libraries_to_add)
    log("add_input_library " + std::to_string(add_input_library_cb(name.c_str())));
  return api::status_ok;
}

api::Status cleanup() {
  log("cleanup");
  return api::status_ok;
}

}  // namespace

// The C linkage and default visibility let the linker find this entry point by its plain name. The
// vector is walked up to tag_end, callbacks are stored as they are met, and options are only
// collected, because logging cannot start before they have been parsed.
extern "C" __attribute__((visibility("default"))) api::Status onload(api::Transfer_entry* vector) {
  std::vector<std::string> options;
  std::ostringstream tags;
  tags << "vector:";
  api::Register_claim_file register_claim = nullptr;
  api::Register_all_symbols_read register_all = nullptr;
  api::Register_cleanup register_cleanup = nullptr;
  // -1 shows up in the log for a value whose tag was not in the vector.
  long output_kind = -1;
  long linker_version = -1;
  long interface_version = -1;
  std::string output_name;
  for (api::Transfer_entry* e = vector;; ++e) {
    // Noted before the switch, so unknown tags and the closing tag_end are listed too.
    tags << " " << e->tag;
    switch (e->tag) {
      case api::tag_option:
        options.push_back(e->u.text);
        break;
      case api::tag_output_kind:
        output_kind = e->u.value;
        break;
      case api::tag_linker_version:
        linker_version = e->u.value;
        break;
      case api::tag_interface_version:
        interface_version = e->u.value;
        break;
      case api::tag_output_name:
        output_name = e->u.text;
        break;
      case api::tag_message:
        message_cb = reinterpret_cast<api::Message>(e->u.callback);
        break;
      case api::tag_register_claim_file:
        register_claim = reinterpret_cast<api::Register_claim_file>(e->u.callback);
        break;
      case api::tag_register_all_symbols_read:
        register_all = reinterpret_cast<api::Register_all_symbols_read>(e->u.callback);
        break;
      case api::tag_register_cleanup:
        register_cleanup = reinterpret_cast<api::Register_cleanup>(e->u.callback);
        break;
      case api::tag_add_symbols:
        add_symbols_cb = reinterpret_cast<api::Add_symbols>(e->u.callback);
        break;
      case api::tag_get_symbols:
        get_symbols_cb[1] = reinterpret_cast<api::Get_symbols>(e->u.callback);
        break;
      case api::tag_get_symbols_v2:
        get_symbols_cb[2] = reinterpret_cast<api::Get_symbols>(e->u.callback);
        break;
      case api::tag_get_symbols_v3:
        get_symbols_cb[3] = reinterpret_cast<api::Get_symbols>(e->u.callback);
        break;
      case api::tag_get_input_file:
        get_input_file_cb = reinterpret_cast<api::Get_input_file>(e->u.callback);
        break;
      case api::tag_release_input_file:
        release_input_file_cb = reinterpret_cast<api::Release_input_file>(e->u.callback);
        break;
      case api::tag_get_view:
        get_view_cb = reinterpret_cast<api::Get_view>(e->u.callback);
        break;
      case api::tag_add_input_file:
        add_input_file_cb = reinterpret_cast<api::Add_input_file>(e->u.callback);
        break;
      case api::tag_add_input_library:
        add_input_library_cb = reinterpret_cast<api::Add_input_library>(e->u.callback);
        break;
      case api::tag_set_extra_library_path:
        set_extra_library_path_cb = reinterpret_cast<api::Set_extra_library_path>(e->u.callback);
        break;
      case api::tag_get_input_section_count:
        section_count_cb = reinterpret_cast<api::Get_input_section_count>(e->u.callback);
        break;
      case api::tag_get_input_section_type:
        section_type_cb = reinterpret_cast<api::Get_input_section_type>(e->u.callback);
        break;
      case api::tag_get_input_section_name:
        section_name_cb = reinterpret_cast<api::Get_input_section_name>(e->u.callback);
        break;
      case api::tag_get_wrap_symbols:
        wrap_symbols_cb = reinterpret_cast<api::Get_wrap_symbols>(e->u.callback);
        break;
      default:
        break;
    }
    if (e->tag == api::tag_end) break;
  }
  for (const std::string& option : options) {
    // Gives what follows the prefix, or an empty string if the option does not start with it:
    // "claim=.sym" yields ".sym". An option with nothing after the "=" therefore counts as no
    // match and is ignored.
    auto value = [&](const char* prefix) {
      size_t n = strlen(prefix);
      return option.compare(0, n, prefix) == 0 ? option.substr(n) : std::string();
    };
    if (!value("log=").empty())
      log_path = value("log=");
    else if (!value("claim=").empty())
      claim_suffixes.push_back(value("claim="));
    else if (!value("add=").empty())
      inputs_to_add.push_back(value("add="));
    else if (!value("library=").empty())
      libraries_to_add.push_back(value("library="));
    else if (!value("libpath=").empty())
      library_path = value("libpath=");
    else if (!value("message=").empty())
      messages.push_back(value("message="));
    else if (option == "nosymbols")
      no_symbols = true;
    else if (option == "queries")
      ask_queries = true;
    else if (option == "wrap")
      ask_wrap = true;
    else if (option == "fail")
      fail = true;
  }
  // The first line that can reach the log, as log_path was set by the loop above.
  log(tags.str());
  log("versions " + std::to_string(interface_version) + " " + std::to_string(linker_version) + " kind " +
      std::to_string(output_kind) + " output " + output_name);
  for (const std::string& option : options) log("option " + option);
  // The register pointers start as null and are called as they are, so the vector has to carry
  // these three tags.
  register_claim(claim_file);
  register_all(all_symbols_read);
  register_cleanup(cleanup);
  return api::status_ok;
}
