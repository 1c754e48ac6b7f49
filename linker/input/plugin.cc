// The plug-in host: loads the link-time plug-ins, offers them every input
// (and every archive member) in its turn, makes the objects of the files
// they claim, serves their callbacks, and once all command-line symbols are
// in runs their all-symbols-read hooks, reads the files they add in a token
// chain of their own and rescans the archives saved since the first claim.
//
// Threads: claims come one at a time under the host's lock, from the
// ordered tasks that add each input in its turn (so the plug-ins meet their
// files in command-line order every run), and from the threads that read a
// library group's members. Everything else runs in single tasks that the
// token chains order after every symbol adder: the all-symbols-read pass
// and the callbacks made from it in Plugin_hook, the rescan in
// Plugin_rescan, the deferred layout in the middle stage.
#include "linker/input/plugin.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "linker/base/descriptors.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/workqueue.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using plugin_api::All_symbols_read_hook;
using plugin_api::Claim_file_hook;
using plugin_api::Cleanup_hook;
using plugin_api::Onload;
using plugin_api::Section;
using plugin_api::Status;
using plugin_api::Symbol;
using plugin_api::Tag;
using plugin_api::Transfer_entry;
using namespace plugin_api::enums;

namespace {

// The protocol's linker version: the text is read as major.minor.
const char plugin_linker_version[] = "1.14";

// The host of the plug-ins, or null when no plug-in is loaded: a callback
// then came from nowhere, and each callback checks that as its own internal
// error.
Plugin_host* current_host() { return link_params->options_valid() ? link_params->options().plugin_set() : nullptr; }

// A handle is not an address but an index into the host's objects_, carried in pointer form. The
// first file offered gets index 0, so a null handle can be a real one and must not be read as
// absent. The range and slot checks are left to the callers.
size_t handle_index(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// --- The callbacks, in the order of the transfer vector.
namespace callbacks {

// Formats into a buffer that vasprintf allocates, then picks the reporting call by level; a level
// outside the three named ones is reported as an error. The plug-in gets status_ok for
// information, warnings and errors alike, so reporting an error does not by itself stop the hook
// that did it.
Status report_plugin_message(int level, const char* format, ...) {
  internal_assert(current_host() != nullptr);
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  // The pointer is not to be relied on after a failed vasprintf, so it is reset here. The raw
  // format string is then shown, and the free at the end gets null, which does nothing.
  if (vasprintf(&text, format, args) < 0) text = nullptr;
  va_end(args);
  const char* shown = text != nullptr ? text : format;
  switch (level) {
    case level_info:
      fprintf(stderr, "%s\n", shown);
      break;
    case level_warning:
      report_warning("%s", shown);
      break;
    // The message moves to a local string so that the allocated buffer can be freed first. The
    // case has no break: it relies on report_fatal not returning, since shown points into the
    // freed buffer from here on.
    case level_fatal: {
      std::string kept(shown);
      free(text);
      report_fatal("%s", kept.c_str());
    }
    default:
      report_error("%s", shown);
      break;
  }
  free(text);
  return status_ok;
}

// The numbers 0, 1 and 2 that this and the next two callbacks give register_hook pick the claim,
// all-symbols-read and cleanup slots of the plug-in being loaded. The hook travels as a plain
// pointer and is cast back to its own type there, so number and type have to change together.
Status set_claim_file_handler(Claim_file_hook hook) {
  Plugin_host* host = current_host();
  // Hooks are registered only while a plug-in's onload runs.
  internal_assert(host != nullptr && host->loading_plugin());
  return host->register_hook(0, reinterpret_cast<void*>(hook));
}
Status set_all_symbols_read_handler(All_symbols_read_hook hook) {
  Plugin_host* host = current_host();
  // Hooks are registered only while a plug-in's onload runs.
  internal_assert(host != nullptr && host->loading_plugin());
  return host->register_hook(1, reinterpret_cast<void*>(hook));
}
Status set_cleanup_handler(Cleanup_hook hook) {
  Plugin_host* host = current_host();
  // Hooks are registered only while a plug-in's onload runs.
  internal_assert(host != nullptr && host->loading_plugin());
  return host->register_hook(2, reinterpret_cast<void*>(hook));
}
Status add_symbols(void* handle, int count, const Symbol* symbols) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->add_symbols(handle, count, symbols);
}
Status get_input_file(const void* handle, plugin_api::Input_file* file) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->get_input_file(handle, file);
}
Status get_view(const void* handle, const void** view) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->get_view(handle, view);
}
Status release_input_file(const void* handle) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->release_input_file(handle);
}
// The three get_symbols callbacks differ only in the version number they pass on. Version 1 gets
// resolution_prevailing where the later two get resolution_prevailing_exported, and version 3 gets
// status_no_symbols instead of status_ok for an object whose symbols were not added.
Status get_symbols(const void* handle, int count, Symbol* symbols) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->get_symbols(handle, count, symbols, 1);
}
Status get_symbols_v2(const void* handle, int count, Symbol* symbols) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->get_symbols(handle, count, symbols, 2);
}
Status get_symbols_v3(const void* handle, int count, Symbol* symbols) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->get_symbols(handle, count, symbols, 3);
}
// Shares add_input with the library callback below; the flag decides whether the name is a plain
// file or a library looked up with the extra path. Both get status_error until all_symbols_read
// has stored the work queue.
Status add_input_file(const char* path) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->add_input(path, false);
}
Status add_input_library(const char* name) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->add_input(name, true);
}
Status set_extra_library_path(const char* path) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  return host->set_extra_library_path(path);
}

// The section queries answer only while a claim hook runs, and only for
// the ELF objects the plug-ins were offered.
// Each caller has checked that a host exists.
Status section_query(const Section& section, Relobj** object) {
  Plugin_host* host = current_host();
  if (!host->in_claim_hook()) return status_error;
  *object = host->get_relobj(section.handle);
  if (*object == nullptr) return status_bad_handle;
  // Section indexes run from 0 to shnum() - 1: with 12 sections, 11 is accepted and 12 is a bad
  // handle. The callers hand shndx to the object with no check of their own, so this test has to
  // come first.
  if (section.shndx >= (*object)->shnum()) return status_bad_handle;
  return status_ok;
}

// Takes a bare handle and not a Section, so it repeats the claim-hook and object checks of
// section_query without the index check. A handle with no ELF object gives status_error here,
// where section_query gives status_bad_handle.
Status get_input_section_count(const void* handle, unsigned int* count) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  if (!host->in_claim_hook()) return status_error;
  Relobj* object = host->get_relobj(handle);
  if (object == nullptr) return status_error;
  *count = object->shnum();
  return status_ok;
}
Status get_input_section_type(Section section, unsigned int* type) {
  Relobj* object;
  internal_assert(current_host() != nullptr);
  Status status = section_query(section, &object);
  // After a failed query the object may be unset or null, so it is used only on status_ok; the
  // plug-in's variable then keeps its old value.
  if (status == status_ok) *type = object->section_type(section.shndx);
  return status;
}
Status get_input_section_name(Section section, char** name) {
  Relobj* object;
  internal_assert(current_host() != nullptr);
  Status status = section_query(section, &object);
  if (status != status_ok) return status;
  // The name comes out of the object's file, so the file has to be still locked by whoever offered
  // it for the claim.
  internal_assert(object->input_file()->file().is_locked());
  // The plug-in frees the copy with the C library's free.
  *name = strdup(object->section_name(section.shndx).c_str());
  if (*name == nullptr) report_out_of_memory();
  return status_ok;
}
Status get_input_section_contents(Section section, const unsigned char** contents, size_t* size) {
  Relobj* object;
  internal_assert(current_host() != nullptr);
  Status status = section_query(section, &object);
  if (status != status_ok) return status;
  internal_assert(object->input_file()->file().is_locked());
  // The object reports a 64-bit length while the plug-in takes a size_t, hence the local and the
  // cast. Unlike the section name, the contents pointer is handed on as it comes from the object,
  // with no copy made here.
  uint64_t length = 0;
  *contents = object->section_contents(section.shndx, &length, false);
  *size = static_cast<size_t>(length);
  return status_ok;
}
// Unlike the queries above, this does not ask for a claim hook to be running, so an
// all-symbols-read hook can call it too. A bad handle ends the loop at once and leaves the
// positions before it recorded.
Status update_section_order(const Section* sections, unsigned int count) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  if (count == 0) return status_ok;
  if (sections == nullptr) return status_error;
  for (unsigned int i = 0; i < count; ++i) {
    Relobj* object = host->get_relobj(sections[i].handle);
    if (object == nullptr || object->is_dynamic()) return status_bad_handle;
    // Positions count from 1, not 0: a list of three sections stores 1, 2 and 3.
    host->layout()->update_plugin_section_order(object, sections[i].shndx, i + 1);
  }
  return status_ok;
}
// Sets a flag on the layout and nothing more; the positions themselves come through
// update_section_order.
Status allow_section_ordering() {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  host->layout()->set_section_ordering_specified();
  return status_ok;
}
Status allow_unique_segment_for_sections() {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  host->layout()->set_unique_segment_for_sections_specified();
  return status_ok;
}
// All the listed sections share one request object: the layout's map gets the same pointer for
// each, so name, flags and alignment are held once. An empty list makes no request and is not an
// error, while a null list with a count above zero is.
Status unique_segment_for_sections(const char* segment_name, uint64_t flags, uint64_t align, const Section* sections,
                                   unsigned int count) {
  Plugin_host* host = current_host();
  internal_assert(host != nullptr);
  if (count == 0) return status_ok;
  if (sections == nullptr) return status_error;
  // Requests live as long as the layout reads them: to the end of the link.
  auto* request = new Output_layout::Unique_segment_request{segment_name, flags, align};
  for (unsigned int i = 0; i < count; ++i) {
    Relobj* object = host->get_relobj(sections[i].handle);
    if (object == nullptr || object->is_dynamic()) return status_bad_handle;
    host->layout()->insert_section_segment_map(object, sections[i].shndx, request);
  }
  return status_ok;
}
Status get_input_section_alignment(Section section, unsigned int* alignment) {
  Relobj* object;
  internal_assert(current_host() != nullptr);
  Status status = section_query(section, &object);
  if (status == status_ok) *alignment = static_cast<unsigned int>(object->section_addralign(section.shndx));
  return status;
}
Status get_input_section_size(Section section, uint64_t* size) {
  Relobj* object;
  internal_assert(current_host() != nullptr);
  Status status = section_query(section, &object);
  if (status == status_ok) *size = object->section_size(section.shndx);
  return status;
}
// With no wrapped name the count is 0 and names is not written, so a plug-in has to look at the
// count first. Otherwise the array has one pointer per name: three wrapped symbols give a count of
// 3 and three entries, in the set's own order.
Status get_wrap_symbols(uint64_t* count, const char*** names) {
  internal_assert(current_host() != nullptr);
  const String_set& wrapped = link_params->options().wrap();
  *count = wrapped.size();
  if (wrapped.empty()) return status_ok;
  // The array becomes the plug-in's; the names stay the option set's.
  auto** array = static_cast<const char**>(malloc(wrapped.size() * sizeof(const char*)));
  if (array == nullptr) report_out_of_memory();
  size_t i = 0;
  for (const std::string& name : wrapped) array[i++] = name.c_str();
  *names = array;
  return status_ok;
}

}  // namespace callbacks

// The order of the tests decides when more than one option is on: relocatable wins over shared,
// and shared over pie.
int output_kind(const General_options& options) {
  if (options.relocatable()) return output_relocatable;
  if (options.shared()) return output_shared;
  if (options.pie()) return output_pie;
  return output_executable;
}

}  // namespace

// --- Loading.

Plugin_library::~Plugin_library() {}

// Opens the plug-in, finds its onload function and calls it with a tagged vector of values and
// callbacks. The plug-in registers its hooks during that call, so the host has to point current_
// at this library beforehand, as load_plugin_libraries does. A library that cannot be opened or
// has no onload is reported and left without hooks, and the loops over the hooks pass it by.
void Plugin_library::load() {
  // RTLD_NOW resolves the plug-in's undefined symbols at load time, so one that needs a missing
  // function fails here, with dlerror's text, and not in the middle of the link at its first call.
  handle_ = dlopen(path_.c_str(), RTLD_NOW);
  if (handle_ == nullptr) {
    report_error(_("%s: could not load plugin library: %s"), path_.c_str(), dlerror());
    return;
  }
  void* entry = dlsym(handle_, "onload");
  if (entry == nullptr) {
    report_error(_("%s: could not find onload entry point"), path_.c_str());
    return;
  }
  int major = 0;
  int minor = 0;
  // The text 1.14 gives 1 and 14, which go out below as 1 * 100 + 14 = 114. A minor number of 100
  // or more would run into the major's digits.
  if (sscanf(plugin_linker_version, "%d.%d", &major, &minor) != 2) major = minor = 0;
  const General_options& options = link_params->options();

  // Room for one entry per option, 29 fixed entries and the end mark. With two options that is 32
  // slots: the assertion below finds n at 31 and tag_end takes the last one. The lambdas index the
  // vector without a bounds check, so a new fixed entry needs both numbers raised.
  const size_t entries = options_.size() + 30;
  std::vector<Transfer_entry> vector(entries);
  size_t n = 0;
  auto put_value = [&](Tag tag, intptr_t value) {
    vector[n].tag = tag;
    vector[n].u.value = value;
    ++n;
  };
  auto put_text = [&](Tag tag, const char* text) {
    vector[n].tag = tag;
    vector[n].u.text = text;
    ++n;
  };
  auto put_callback = [&](Tag tag, auto callback) {
    vector[n].tag = tag;
    vector[n].u.callback = reinterpret_cast<void*>(callback);
    ++n;
  };
  put_callback(tag_message, &callbacks::report_plugin_message);
  put_value(tag_interface_version, 1);
  put_value(tag_linker_version, major * 100 + minor);
  put_value(tag_output_kind, output_kind(options));
  put_text(tag_output_name, options.output());
  // Each option gets an entry of its own under the same tag, in the order given. The pointers lead
  // into the strings of options_, so these must not change while onload runs.
  for (const std::string& option : options_) put_text(tag_option, option.c_str());
  put_callback(tag_register_claim_file, &callbacks::set_claim_file_handler);
  put_callback(tag_register_all_symbols_read, &callbacks::set_all_symbols_read_handler);
  put_callback(tag_register_cleanup, &callbacks::set_cleanup_handler);
  put_callback(tag_add_symbols, &callbacks::add_symbols);
  put_callback(tag_get_input_file, &callbacks::get_input_file);
  put_callback(tag_get_view, &callbacks::get_view);
  put_callback(tag_release_input_file, &callbacks::release_input_file);
  put_callback(tag_get_symbols, &callbacks::get_symbols);
  put_callback(tag_get_symbols_v2, &callbacks::get_symbols_v2);
  put_callback(tag_get_symbols_v3, &callbacks::get_symbols_v3);
  put_callback(tag_add_input_file, &callbacks::add_input_file);
  put_callback(tag_add_input_library, &callbacks::add_input_library);
  put_callback(tag_set_extra_library_path, &callbacks::set_extra_library_path);
  put_callback(tag_get_input_section_count, &callbacks::get_input_section_count);
  put_callback(tag_get_input_section_type, &callbacks::get_input_section_type);
  put_callback(tag_get_input_section_name, &callbacks::get_input_section_name);
  put_callback(tag_get_input_section_contents, &callbacks::get_input_section_contents);
  put_callback(tag_update_section_order, &callbacks::update_section_order);
  put_callback(tag_allow_section_ordering, &callbacks::allow_section_ordering);
  put_callback(tag_allow_unique_segment_for_sections, &callbacks::allow_unique_segment_for_sections);
  put_callback(tag_unique_segment_for_sections, &callbacks::unique_segment_for_sections);
  put_callback(tag_get_input_section_alignment, &callbacks::get_input_section_alignment);
  put_callback(tag_get_input_section_size, &callbacks::get_input_section_size);
  put_callback(tag_get_wrap_symbols, &callbacks::get_wrap_symbols);
  internal_assert(n == options_.size() + 29);
  put_value(tag_end, 0);
  // The vector lives only through the call: a plug-in copies what it keeps.
  reinterpret_cast<Onload>(entry)(vector.data());
}

// --- The host.

Plugin_host::Plugin_host(const General_options* options) : options_(options) {}

// The host owns just the objects it made for claimed files. The ELF objects in the list were lent
// by the callers of claim_file, so they are skipped.
Plugin_host::~Plugin_host() {
  for (Object* object : objects_)
    if (object != nullptr && object->as_pluginobj() != nullptr) delete object;
}

// current_ names the plug-in whose onload is running, which is how register_hook knows where a
// hook belongs; it goes back to null once no onload is active. The layout is stored first because
// the callbacks handed to onload reach it through the host.
void Plugin_host::load_plugin_libraries(Output_layout* layout) {
  layout_ = layout;
  for (auto& plugin : plugins_) {
    current_ = plugin.get();
    plugin->load();
  }
  current_ = nullptr;
}

// Stores into the plug-in that current_ points at, so it has to be called while current_ is set.
// Registering the same kind of hook twice keeps the later one. A number other than 0 or 1 lands in
// the cleanup slot.
Status Plugin_host::register_hook(int which, void* hook) {
  if (which == 0)
    current_->claim_file_hook_ = reinterpret_cast<Claim_file_hook>(hook);
  else if (which == 1)
    current_->all_symbols_read_hook_ = reinterpret_cast<All_symbols_read_hook>(hook);
  else
    current_->cleanup_hook_ = reinterpret_cast<Cleanup_hook>(hook);
  return status_ok;
}

// Offers one file or archive member to the plug-ins in load order and returns the object of the
// first that claims it, or null if none does. The claim record, in_claim_hook_ and current_ are
// shared state that the callbacks read during the hook, so the lock is held for the whole call.
// Once the all-symbols-read pass has begun nothing is offered any more, so files the plug-ins add
// are not handed back to them.
Pluginobj* Plugin_host::claim_file(Input_file* input_file, off_t offset, off_t filesize, Object* elf_object) {
  Hold_lock hold(claim_lock_);
  if (in_replacement_phase_) return nullptr;

  claim_input_file_ = input_file;
  File_read& file = input_file->file();
  claim_record_.name = file.filename().c_str();
  claim_record_.descriptor = file.reopened_descriptor();
  claim_record_.offset = offset;
  claim_record_.filesize = filesize;
  // The handle is the slot the next object will take. With five objects stored it is 5, and an
  // offered ELF object then fills slot 5, where the section queries find it. If no plug-in claims
  // the file or adds symbols, that object stays and the next file gets 6; with no ELF object
  // offered, slot 5 is still free and the next file gets 5 again.
  const size_t handle = objects_.size();
  claim_record_.handle = reinterpret_cast<void*>(handle);
  if (elf_object != nullptr) objects_.push_back(elf_object);

  in_claim_hook_ = true;
  for (auto& plugin : plugins_) {
    if (plugin->claim_file_hook_ == nullptr) continue;
    current_ = plugin.get();
    int claimed = 0;
    plugin->claim_file_hook_(&claim_record_, &claimed);
    if (claimed != 0) {
      // The flag has to be cleared on this early way out too, or get_view would go on answering
      // for this file after its claim has ended.
      in_claim_hook_ = false;
      current_ = nullptr;
      // A hook that called add_symbols has already put the plug-in object in the slot. One that
      // claimed the file without giving symbols has its object made here, so a claimed file does
      // not come back as null and get taken for an unclaimed one.
      if (handle < objects_.size() && objects_[handle] != nullptr && objects_[handle]->as_pluginobj() != nullptr)
        return objects_[handle]->as_pluginobj();
      return make_sized_plugin_object(handle);
    }
  }
  in_claim_hook_ = false;
  current_ = nullptr;
  return nullptr;
}

Status Plugin_host::add_symbols(void* handle, int count, const Symbol* symbols) {
  // Symbols are taken just for the file now being claimed, because make_sized_plugin_object builds
  // from the claim record whatever handle it is given. A second call within the same claim finds
  // the slot filled, gets null from it and ends in status_error.
  if (!in_claim_hook_ || handle_index(handle) != handle_index(claim_record_.handle)) return status_error;
  Pluginobj* object = make_sized_plugin_object(handle_index(handle));
  if (object == nullptr) return status_error;
  object->store_incoming_symbols(count, symbols);
  return status_ok;
}

// Gives null for an index past the end, an empty slot or a slot holding an ELF object. A file
// being claimed therefore has no plug-in object until add_symbols has run for it.
Pluginobj* Plugin_host::plugin_object(const void* handle) const {
  size_t index = handle_index(handle);
  if (index >= objects_.size() || objects_[index] == nullptr) return nullptr;
  return objects_[index]->as_pluginobj();
}

// The counterpart of plugin_object: it answers for relocatable ELF objects and turns away plug-in
// objects and shared ones, which is what the cast at the end depends on. Once a plug-in has added
// symbols for a file, its ELF object has lost the slot, and section queries on that handle fail.
Relobj* Plugin_host::get_relobj(const void* handle) const {
  size_t index = handle_index(handle);
  if (index >= objects_.size() || objects_[index] == nullptr) return nullptr;
  Object* object = objects_[index];
  if (object->as_pluginobj() != nullptr || object->is_dynamic()) return nullptr;
  return static_cast<Relobj*>(object);
}

Status Plugin_host::get_input_file(const void* handle, plugin_api::Input_file* file) {
  Pluginobj* object = plugin_object(handle);
  if (object == nullptr) return status_bad_handle;
  if (!object->has_input_file()) internal_unreachable();
  File_read& read = object->input_file()->file();
  // hook_task_ is null until the all-symbols-read pass, so during a claim no lock is taken here.
  // In that pass each call locks the file for the hook's task and has to be paired with
  // release_input_file, which unlocks under the same condition. The lock comes before the file is
  // asked for a descriptor.
  if (hook_task_ != nullptr) read.lock(hook_task_);
  file->name = read.filename().c_str();
  file->descriptor = read.reopened_descriptor();
  file->offset = object->offset();
  file->filesize = object->filesize();
  file->handle = const_cast<void*>(handle);
  return status_ok;
}

Status Plugin_host::release_input_file(const void* handle) {
  Pluginobj* object = plugin_object(handle);
  if (object == nullptr) return status_bad_handle;
  if (hook_task_ != nullptr) object->input_file()->file().unlock_file(hook_task_);
  return status_ok;
}

Status Plugin_host::get_view(const void* handle, const void** view) {
  if (in_claim_hook_) {
    // The object being claimed, whatever handle the plug-in gives.
    *view = claim_input_file_->file().map_range(claim_record_.offset, 0, claim_record_.filesize, false, true);
    return status_ok;
  }
  // Outside a claim the record may describe some other file, so the view has to come from the
  // object behind the handle. Its start is 0 because it is counted from the object, while the
  // branch above passes the member's offset in the file.
  Pluginobj* object = plugin_object(handle);
  if (object == nullptr) return status_bad_handle;
  *view = object->view(0, object->filesize(), false, true);
  return status_ok;
}

Status Plugin_host::get_symbols(const void* handle, int count, Symbol* symbols, int version) {
  Pluginobj* object = plugin_object(handle);
  if (object == nullptr) return status_error;
  return object->get_symbol_resolution_info(symtab_, count, symbols, version);
}

// One path is kept: a later call replaces the earlier one. add_input reads it as each library is
// added, so a plug-in has to set the path before it adds the library.
Status Plugin_host::set_extra_library_path(const char* path) {
  extra_library_path_ = path;
  return status_ok;
}

// Stores the link's objects for the callbacks, runs the hooks and closes the chain of tasks they
// started. With two added inputs the chain is gate, first read, token 1, second read, token 2,
// rescan, done; the done token goes back to the caller for its finishing task to wait on. With no
// added input there is no rescan and the caller gets null.
void Plugin_host::all_symbols_read(Task_scheduler* workqueue, const Task* task, Object_registry* registry,
                                   Global_symbol_table* symtab, Search_path* search_path, Map_file_writer* map_file,
                                   Task_token* added_inputs_gate, Task_token** this_blocker) {
  {
    // claim_file tests the flag under this same lock, so a claim under way is finished before the
    // phase changes and later ones are refused. The flag also makes track_undefined_symbol start
    // recording.
    Hold_lock hold(claim_lock_);
    in_replacement_phase_ = true;
  }
  workqueue_ = workqueue;
  hook_task_ = task;
  registry_ = registry;
  symtab_ = symtab;
  search_path_ = search_path;
  map_file_ = map_file;
  // The files the hooks add are read at once, but their symbols go in only
  // after the hooks have returned: a hook's get_symbols never meets the
  // table while another task changes it.
  added_inputs_blocker_ = added_inputs_gate;

  // This is done ahead of the hooks, whose get_symbols answers come from the symbol table. A
  // script name with no entry in the table is passed over.
  if (Script_state* script = layout_->script_state()) {
    for (const std::string& name : script->symbol_references()) {
      Global_symbol* symbol = symtab->find_symbol_by_name(name.c_str(), nullptr);
      if (symbol != nullptr) symbol->set_referenced_from_script();
    }
  }

  for (auto& plugin : plugins_) {
    if (plugin->all_symbols_read_hook_ == nullptr) continue;
    current_ = plugin.get();
    plugin->all_symbols_read_hook_();
  }
  current_ = nullptr;

  if (!any_input_added_) {
    *this_blocker = nullptr;
    return;
  }
  auto* done = new Task_token(Task_token::BLOCKER, 1);
  // At this point added_inputs_blocker_ is the token of the last added input, so the rescan starts
  // after the symbols of all the added files are in.
  workqueue->enqueue_task(new Plugin_rescan(this, added_inputs_blocker_, done));
  added_inputs_blocker_ = done;
  *this_blocker = done;
}

Status Plugin_host::add_input(const char* name, bool is_library) {
  // The work queue is stored by all_symbols_read, so an input added from onload or from a claim
  // hook is refused.
  if (workqueue_ == nullptr) return status_error;
  const General_options& options = *options_;
  if (link_params->is_incremental())
    report_error(_("input files added by plug-ins in --incremental mode not supported yet"));
  // The argument lives with the host, to the end of the link, as the
  // command line's arguments do.
  const Input_list_entry* argument = &added_arguments_.emplace_back(
      Input_file_spec(name, is_library ? Input_file_spec::library : Input_file_spec::plain_file,
                      is_library ? extra_library_path_ : std::string(), false, Position_options(options)));
  auto* next = new Task_token(Task_token::BLOCKER, 1);
  // Each call adds a link to the chain: the task waits on the token left by the call before, or on
  // the gate for the first, and releases a new one. Symbols thus go in in the order the hooks
  // added the files. added_inputs_blocker_ is the open end that the next call, or the rescan,
  // picks up.
  workqueue_->enqueue_task_soon(new Read_symbols(registry_, symtab_, layout_, search_path_, 0, map_file_, argument,
                                                 nullptr, nullptr, added_inputs_blocker_, next));
  any_input_added_ = true;
  added_inputs_blocker_ = next;
  return status_ok;
}

// Symbols are kept only from the start of the all-symbols-read pass on; the list is what rescan
// searches the saved archives for. A listed symbol may be defined later by another added file, so
// rescan tests each one again.
void Plugin_host::track_undefined_symbol(Global_symbol* symbol) {
  if (in_replacement_phase_) undefined_symbols_.push_back(symbol);
}

// An entry holds either an archive or a group, with null in the other field, and rescan tells them
// apart by the archive pointer. The host takes the archive over, since rescan deletes the entries
// it has passed. Entries stay in the order they were saved, which rescan's search position depends
// on.
void Plugin_host::save_archive(Archive* archive) {
  internal_assert(keeps_libraries());
  rescan_list_.push_back({archive, nullptr});
}

void Plugin_host::save_input_group(Group_archive_list* group) {
  internal_assert(keeps_libraries());
  rescan_list_.push_back({nullptr, group});
}

namespace {

bool entry_defines(const Archive* archive, const Global_symbol* symbol) {
  return archive->defines_symbol(symbol->name(), symbol->version());
}

}  // namespace

// Finds the first saved entry that defines a symbol still undefined, scans it, and goes on from
// the entry after it. Take entries 0, 1 and 2, with u defined in 2 and v in 1: the first pass
// scans 1 and the second scans 2. A symbol that 2 then needs from 0 is not looked for there, as
// the position only moves forward. That also bounds the loop to one pass per entry.
void Plugin_host::rescan(const Task* task) {
  size_t i = 0;
  const size_t n = rescan_list_.size();
  while (!undefined_symbols_.empty() && i < n) {
    std::vector<Global_symbol*> taken;
    // The swap empties the member list, so that the symbols still undefined go back into it
    // alongside those that track_undefined_symbol records while an archive is scanned. Symbols
    // defined in the meantime drop out.
    taken.swap(undefined_symbols_);
    undefined_symbols_.reserve(taken.capacity());
    size_t best = n;
    for (Global_symbol* symbol : taken) {
      if (!symbol->is_undefined()) continue;
      undefined_symbols_.push_back(symbol);
      // The search stops short of best, as only an earlier entry could change the choice. Once a
      // first symbol has set best to 2, the next one is looked for in the entries before 2 alone.
      for (size_t j = i; j < best; ++j) {
        const Rescan_entry& entry = rescan_list_[j];
        bool defines = false;
        if (entry.archive != nullptr) {
          defines = entry_defines(entry.archive, symbol);
        } else {
          for (const Archive* archive : *entry.group)
            if (entry_defines(archive, symbol)) defines = true;
        }
        if (defines) {
          best = j;
          break;
        }
      }
    }
    // No entry from i on defines anything still missing, so another pass would find the same and
    // the loop would not end.
    if (best == n) break;
    auto rescan_archive = [&](Archive* archive) {
      File_read& file = archive->input_file()->file();
      // The file is locked for this task before add_symbols reads members from it, and nested
      // archives are unlocked while the outer one is still held.
      file.lock(task);
      archive->set_task(task);
      archive->add_symbols(symtab_, layout_, registry_, map_file_);
      archive->unlock_nested_archives(task);
      file.unlock_file(task);
    };
    const Rescan_entry& entry = rescan_list_[best];
    if (entry.archive != nullptr) {
      rescan_archive(entry.archive);
    } else {
      // Archives of a group may need one another, so the whole group is scanned until a round
      // leaves the count of undefined symbols seen unchanged. If a round raises it from 40 to 42,
      // another follows; if that one ends at 42 too, it is the last.
      size_t before;
      do {
        before = symtab_->undefined_seen_count();
        for (Archive* archive : *entry.group) rescan_archive(archive);
      } while (symtab_->undefined_seen_count() != before);
    }
    // Entries that were passed over go together with the one just scanned, because later passes do
    // not look back. With i at 0 and best at 1, entries 0 and 1 go and the search resumes at 2.
    // The slots are nulled so that no stale pointer stays in the list.
    for (size_t j = i; j <= best; ++j) {
      Rescan_entry& done = rescan_list_[j];
      if (done.archive != nullptr) {
        Input_file* input_file = done.archive->input_file();
        delete done.archive;
        release_input_file(input_file);
      } else {
        destroy_group_archive_list(done.group);
      }
      done = {nullptr, nullptr};
    }
    i = best + 1;
  }
  // With the saved entries used up nothing is left to search, so the remaining symbols are dropped
  // from the list.
  if (i >= n) undefined_symbols_.clear();
}

void Plugin_host::add_deferred_layout_object(Relobj* object) { deferred_layout_objects_.push_back(object); }

void Plugin_host::place_deferred_sections() {
  // A task identity no real task has: the files are locked for no one.
  static const Task* const nobody = reinterpret_cast<const Task*>(uintptr_t{1});
  for (Relobj* object : deferred_layout_objects_) {
    File_read& file = object->input_file()->file();
    file.lock(nobody);
    object->do_layout_deferred_sections(layout_);
    file.unlock_file(nobody);
  }
  // The list is emptied so that a second call does not lay the same objects out again.
  deferred_layout_objects_.clear();
}

void Plugin_host::run_cleanup_handlers() {
  // The cache's descriptors are closed ahead of the hooks, so that it does not hold an added file
  // open while a cleanup hook disposes of it.
  if (any_input_added_) descriptor_cache.close_all();
  for (auto& plugin : plugins_) {
    if (plugin->cleanup_hook_ == nullptr || plugin->cleanup_done_) continue;
    // Marked before the call, so that a second request for cleanup, even one made while the hook
    // is running, does not run it again.
    plugin->cleanup_done_ = true;
    current_ = plugin.get();
    plugin->cleanup_hook_();
  }
  current_ = nullptr;
}

// --- Plug-in objects.

Pluginobj::Pluginobj(const std::string& name, Input_file* input_file, off_t offset, off_t filesize)
    : Object(name, input_file, false, offset), filesize_(filesize) {}

Pluginobj::~Pluginobj() {}

// The layout is asked once for each key, and the answer is kept for the object's other symbols
// with that key. Three symbols of one group thus stand or fall together; asking anew for the
// second could meet this object's own registration and turn the symbol away.
bool Pluginobj::include_comdat_group(const std::string& key, Output_layout* layout) {
  auto [slot, inserted] = comdat_map_.emplace(key, false);
  if (inserted) {
    Kept_section* ignored = nullptr;
    slot->second = layout->register_comdat_signature(key, nullptr, 0, true, true, &ignored);
  }
  return slot->second;
}

// Fills in each record's resolution from the symbol table as it stands. A definition that lost is
// preempted, a reference or common symbol satisfied elsewhere is resolved, and either kind held by
// this object goes on to the prevailing step. If the plug-in's definition of foo lost to an ELF
// object's, the answer is preempted_regular; if its reference to foo is met by a shared library,
// it is resolved_shared.
Status Pluginobj::get_symbol_resolution_info(Global_symbol_table* symtab, int count, Symbol* records,
                                             int version) const {
  // Asking for fewer symbols than the file has answers the first ones; asking for more is refused
  // before a record is touched.
  if (count > symbol_count_) return status_no_symbols;
  if (symbols_.empty()) {
    // Never added (an archive member nothing pulled in): all preempted.
    for (int i = 0; i < count; ++i) records[i].resolution = resolution_preempted_regular;
    return version >= 3 ? status_no_symbols : status_ok;
  }
  if (symbols_.size() < static_cast<size_t>(count)) internal_unreachable();
  const General_options& options = link_params->options();
  const Script_state* script = link_params->options().plugin_set()->layout()->script_state();
  const int exported = version == 1 ? resolution_prevailing : resolution_prevailing_exported;
  for (int i = 0; i < count; ++i) {
    Global_symbol* symbol = symbols_[i];
    if (symbol == nullptr) {
      records[i].resolution = resolution_preempted_regular;
      continue;
    }
    // A forwarder only stands for another symbol, so source and owner have to be read from the one
    // it leads to.
    if (symbol->is_forwarder()) symbol = symtab->resolve_forwards(symbol);
    const int kind = records[i].definition;
    int resolution;
    bool prevailing = false;
    const bool from_object = symbol->source() == source_object;
    Object* owner = from_object ? symbol->object() : nullptr;
    // This test comes first because a symbol the script assigns takes its value from the script,
    // even when the table names this object as its owner.
    if (script != nullptr && script->is_script_assigned_symbol(symbol->name())) {
      resolution = resolution_preempted_regular;
    } else if (symbol->source() == source_undefined ||
               (from_object && symbol->is_ordinary_index() && symbol->shndx() == 0)) {
      resolution = resolution_undefined;
    } else if (kind != plugin_api::kind_undefined && kind != plugin_api::kind_weak_undefined &&
               kind != plugin_api::kind_common) {
      if (!from_object) {
        resolution = resolution_preempted_regular;
      } else if (owner == this) {
        prevailing = true;
        // The 0 does not reach the record: the prevailing block below sets an answer on each of
        // its paths.
        resolution = 0;
      } else if (owner->as_pluginobj() != nullptr) {
        resolution = resolution_preempted_plugin;
      } else {
        resolution = resolution_preempted_regular;
      }
    } else {
      if (!from_object) {
        resolution = resolution_resolved_regular;
      } else if (owner == this) {
        prevailing = true;
        resolution = 0;
      } else if (owner->as_pluginobj() != nullptr) {
        resolution = resolution_resolved_plugin;
      } else if (owner->is_dynamic()) {
        resolution = resolution_resolved_shared;
      } else {
        resolution = resolution_resolved_regular;
      }
    }
    if (prevailing) {
      // The tests run from the widest use to the narrowest. Sight in an ELF object, a relocatable
      // link or the undefined option gives plain prevailing; sight in a shared object or dynamic
      // export gives the exported answer; the rest is internal. In a shared link, a definition
      // seen in no other file is exported if externally visible, but internal if it has been
      // forced local.
      if (symbol->seen_in_real_elf() || options.relocatable() ||
          (!options.undefined().empty() && options.undefined().count(symbol->name()) != 0)) {
        resolution = resolution_prevailing;
      } else if (symbol->seen_in_dynamic()) {
        resolution = exported;
      } else if ((options.export_dynamic() || options.shared()) && symbol->is_externally_visible() &&
                 !symbol->is_forced_local()) {
        resolution = exported;
      } else {
        resolution = resolution_prevailing_internal;
      }
    }
    records[i].resolution = resolution;
  }
  return status_ok;
}

namespace {

// A claimed file of the target's class and byte order: the symbols are
// built as ELF symbols of that layout and added like any object's.
template <int size, bool big_endian>
class Sized_pluginobj : public Pluginobj {
 public:
  using Pluginobj::Pluginobj;

  // The overrides that end in internal_unreachable ask for ELF contents or section data, which a
  // claimed file does not have, so reaching one is an internal error. A claimed file takes part in
  // the link through its symbols alone, by way of incoming_ and symbols_.
  int elfsize() const override { internal_unreachable(); }
  bool is_big_endian() const override { internal_unreachable(); }
  void do_read_symbols(Symbol_read_data*) override { internal_unreachable(); }
  void do_layout(Global_symbol_table*, Output_layout*, Symbol_read_data*) override { internal_unreachable(); }
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;
  Member_answer do_should_include_member(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data,
                                         std::string* why) override;
  void do_for_all_global_symbols(Symbol_read_data*, Symbol_visitor_base* visitor) override {
    for (int i = 0; i < symbol_count_; ++i)
      if (incoming_[i].definition != plugin_api::kind_undefined) visitor->visit(incoming_[i].name);
  }
  const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) override { internal_unreachable(); }
  uint64_t do_section_size(unsigned int) override { internal_unreachable(); }
  std::string do_section_name(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_flags(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_entsize(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_address(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_type(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_link(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_info(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_addralign(unsigned int) override { internal_unreachable(); }
  Xindex_table* do_initialize_xindex() override { internal_unreachable(); }
  void do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined, size_t* used) const override {
    *defined = 0;
    *used = 0;
  }
  unsigned int elf_file_type() const override { return elf::ET_REL; }
};

template <int size, bool big_endian>
void Sized_pluginobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data*,
                                                       Output_layout* layout) {
  link_params->options().plugin_set()->note_claimed_file_added();
  // Filling the list marks the symbols as added, since get_symbol_resolution_info takes an empty
  // list to mean that this method has not run. Entry i belongs to incoming_[i] and answers record
  // i of a later query, so the order must stay the same in all three.
  symbols_.assign(static_cast<size_t>(symbol_count_), nullptr);
  unsigned char bytes[elf::Elf_sizes<size>::sym_size];
  for (int i = 0; i < symbol_count_; ++i) {
    const Symbol& record = incoming_[i];
    const int kind = record.definition;
    unsigned int binding = kind == plugin_api::kind_weak_definition || kind == plugin_api::kind_weak_undefined
                               ? elf::STB_WEAK
                               : elf::STB_GLOBAL;
    unsigned int shndx = elf::SHN_UNDEF;
    // No section stands behind a claimed file's symbol, so a definition is put at SHN_ABS, which
    // marks it as defined without naming a section. Undefined and weak undefined symbols keep
    // SHN_UNDEF.
    if (kind == plugin_api::kind_definition || kind == plugin_api::kind_weak_definition)
      shndx = elf::SHN_ABS;
    else if (kind == plugin_api::kind_common)
      shndx = elf::SHN_COMMON;
    unsigned int visibility = elf::STV_DEFAULT;
    if (record.visibility == visibility_protected)
      visibility = elf::STV_PROTECTED;
    else if (record.visibility == visibility_internal)
      visibility = elf::STV_INTERNAL;
    else if (record.visibility == visibility_hidden)
      visibility = elf::STV_HIDDEN;
    // A copy of a COMDAT group another input supplies defines nothing.
    if (record.comdat_key != nullptr && record.comdat_key[0] != '\0' &&
        !include_comdat_group(record.comdat_key, layout))
      shndx = elf::SHN_UNDEF;

    // One buffer serves every symbol in turn, so it is cleared and filled in full before it is
    // read back as an ELF symbol.
    memset(bytes, 0, sizeof bytes);
    elf::Sym_write<size, big_endian> sym(bytes);
    sym.put_st_name(0);
    sym.put_st_value(0);
    sym.put_st_size(0);
    // The binding goes in the high four bits and the type in the low four: a weak symbol gives (2
    // << 4) | 0 = 0x20 and a global one 0x10.
    sym.put_st_info(static_cast<unsigned char>((binding << 4) | elf::STT_NOTYPE));
    sym.put_st_other(static_cast<unsigned char>(visibility));
    sym.put_st_shndx(static_cast<uint16_t>(shndx));
    // An empty version string counts as no version, the same as a null one, while a null name
    // becomes an empty string.
    const char* version = record.version != nullptr && record.version[0] != '\0' ? record.version : nullptr;
    const char* name = record.name != nullptr ? record.name : "";
    symbols_[static_cast<size_t>(i)] =
        symtab->add_plugin_symbol<size, big_endian>(this, name, version, elf::Sym<size, big_endian>(bytes));
  }
}

// Decides whether a claimed archive member is to be pulled in. The symbols it would define, common
// ones included, go one by one to the library's own test, and the first that calls for the member
// settles it. References are skipped, as a member is not wanted for what it needs itself.
template <int size, bool big_endian>
Member_answer Sized_pluginobj<size, big_endian>::do_should_include_member(Global_symbol_table* symtab,
                                                                          Output_layout* layout, Symbol_read_data*,
                                                                          std::string* why) {
  std::string scratch;
  for (int i = 0; i < symbol_count_; ++i) {
    const int kind = incoming_[i].definition;
    if (kind == plugin_api::kind_undefined || kind == plugin_api::kind_weak_undefined) continue;
    Global_symbol* symbol = nullptr;
    if (Library_base::should_include_member(symtab, layout, incoming_[i].name, &symbol, why, &scratch) ==
        MEMBER_INCLUDE)
      return MEMBER_INCLUDE;
  }
  return MEMBER_UNKNOWN;
}

}  // namespace

// Builds the plug-in object for the current claim from claim_input_file_ and claim_record_, so it
// has to run while the claim is under way. A slot that already holds a plug-in object gives null,
// which is how a second add_symbols for one file is refused.
Pluginobj* Plugin_host::make_sized_plugin_object(size_t handle) {
  if (handle < objects_.size() && objects_[handle] != nullptr && objects_[handle]->as_pluginobj() != nullptr)
    return nullptr;
  // A claimed file may come before any ELF input has settled the target, and the choice of class
  // below needs the target's size and byte order.
  parameters_force_valid_target();
  const Target& target = link_params->target();
  const std::string& name =
      claim_input_file_->found_name().empty() ? claim_input_file_->filename() : claim_input_file_->found_name();
  Pluginobj* object;
  off_t offset = claim_record_.offset;
  off_t filesize = claim_record_.filesize;
  if (target.get_size() == 32) {
    // The cast gives the two branches a common type, since the two template instances are
    // unrelated classes apart from their base.
    object = target.is_big_endian()
                 ? static_cast<Pluginobj*>(new Sized_pluginobj<32, true>(name, claim_input_file_, offset, filesize))
                 : new Sized_pluginobj<32, false>(name, claim_input_file_, offset, filesize);
  } else if (target.get_size() == 64) {
    object = target.is_big_endian()
                 ? static_cast<Pluginobj*>(new Sized_pluginobj<64, true>(name, claim_input_file_, offset, filesize))
                 : new Sized_pluginobj<64, false>(name, claim_input_file_, offset, filesize);
  } else {
    internal_unreachable();
  }
  // The claim's ELF object, if one was offered, gives its slot up.
  if (handle < objects_.size()) objects_.pop_back();
  // The new object has to land in the slot the plug-in's handle names. With handle 5 and an ELF
  // object in slot 5 the size is 6; the pop brings it to 5 and the push refills the slot. With no
  // ELF object the size is already 5 and the push alone lands there.
  objects_.push_back(object);
  return object;
}

// --- Tasks.

Plugin_hook::Plugin_hook(const General_options* options, Object_registry* registry, Global_symbol_table* symtab,
                         Output_layout* layout, Search_path* search_path, Map_file_writer* map_file,
                         Task_token* this_blocker, Task_token* next_blocker)
    : options_(options),
      registry_(registry),
      symtab_(symtab),
      layout_(layout),
      search_path_(search_path),
      map_file_(map_file),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker),
      added_inputs_gate_(new Task_token(Task_token::BLOCKER, 1)) {}

Plugin_hook::~Plugin_hook() {
  // The waiting task deletes its blocker, as the input tasks do.
  delete this_blocker_;
  // The first added input's ordered task owns the gate once an input was
  // added; otherwise nothing waits on it.
  Plugin_host* host = options_->plugin_set();
  if (host == nullptr || !host->any_input_added()) delete added_inputs_gate_;
}

// A null result means the task has nothing to wait for, whether it was given no token or the token
// is already clear.
Task_token* Plugin_hook::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
// Holding the gate for the length of this task keeps the added inputs' symbols out of the table
// while the hooks run. next_blocker_ is not taken here, as it has to outlast this task.
void Plugin_hook::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, added_inputs_gate_); }
std::string Plugin_hook::task_name() const { return "Plugin_hook"; }

void Plugin_hook::run(Task_scheduler* workqueue) {
  Plugin_host* host = options_->plugin_set();
  if (host == nullptr) internal_unreachable();
  // A definition of the entry in a claimed file prevails even when nothing
  // else refers to it.
  if (const char* entry = link_params->program_entry_symbol()) {
    if (Global_symbol* symbol = symtab_->find_symbol_by_name(entry, nullptr)) symbol->set_seen_in_real_elf();
  }
  // Stays null when no hook adds a file, and Plugin_finish then has nothing to wait for.
  // next_blocker_ is passed on and not released by this task, because the added inputs and the
  // rescan still have to run after it.
  Task_token* blocker = nullptr;
  host->all_symbols_read(workqueue, this, registry_, symtab_, search_path_, map_file_, added_inputs_gate_, &blocker);
  workqueue->enqueue_task_soon(new Plugin_finish(blocker, next_blocker_));
}

Plugin_rescan::Plugin_rescan(Plugin_host* host, Task_token* this_blocker, Task_token* next_blocker)
    : host_(host), this_blocker_(this_blocker), next_blocker_(next_blocker) {}
Plugin_rescan::~Plugin_rescan() { delete this_blocker_; }
Task_token* Plugin_rescan::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
// Here next_blocker_ is the done token that Plugin_finish waits on, so the finishing task starts
// only after the rescan has ended.
void Plugin_rescan::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }
std::string Plugin_rescan::task_name() const { return "Plugin_rescan"; }
void Plugin_rescan::run(Task_scheduler*) { host_->rescan(this); }

Plugin_finish::Plugin_finish(Task_token* this_blocker, Task_token* next_blocker)
    : this_blocker_(this_blocker), next_blocker_(next_blocker) {}
Plugin_finish::~Plugin_finish() { delete this_blocker_; }
Task_token* Plugin_finish::blocking_token() {
  return this_blocker_ != nullptr && this_blocker_->is_blocked() ? this_blocker_ : nullptr;
}
void Plugin_finish::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }
std::string Plugin_finish::task_name() const { return "Plugin_finish"; }
// The body is empty because the effect lies in the lock set: the end of this task releases
// next_blocker_, and with it whatever waits for the plug-in pass to be over.
void Plugin_finish::run(Task_scheduler*) {}

// --- Entries the rest of the link calls.

void load_plugin_libraries(Plugin_host* plugins, Output_layout* layout) { plugins->load_plugin_libraries(layout); }

void run_cleanup_handlers(Plugin_host* plugins) { plugins->run_cleanup_handlers(); }

void place_deferred_sections(Plugin_host* plugins) { plugins->place_deferred_sections(); }

}  // namespace quarry
