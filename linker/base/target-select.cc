// Walking the selector list: by ELF header, format name and emulation; the
// name lists; and the --print-output-format query.
#include "linker/base/target-select.h"

#include <cstdio>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"

namespace quarry {

// Keeps a global linked list of selectors, each able to create one target, and answers lookups by
// walking it. Constructing a selector links it in, so a lookup sees just the selectors constructed
// before it. The find functions first filter on a selector's plain fields, then let its recognize
// call accept or decline; the first target returned wins. Targets are made on demand through
// obtain_target, which runs set_target under a once guard.
Target_selector* target_selector_list = nullptr;
int native_machine = 0;

void Set_target_once::perform_once(void*) { selector_->set_target(); }

Target_selector::Target_selector(int machine, int size, bool big_endian, const char* format_name,
                                 const char* emulation_name, const char* emulation_alias)
    : machine_(machine),
      size_(size),
      big_endian_(big_endian),
      format_name_(format_name),
      emulation_name_(emulation_name),
      emulation_alias_(emulation_alias),
      next_(target_selector_list),
      set_target_once_(this) {
  // next_ took the old head in the initializer list, so the newest selector goes in front and is
  // asked before those registered earlier.
  target_selector_list = this;
}

Target* Target_selector::obtain_target() {
  // Threads may ask for the same target at once; the guard lets one of them create it before the
  // pointer is read.
  set_target_once_.execute_once(nullptr);
  return instantiated_target_;
}

void Target_selector::set_target() {
  internal_assert(instantiated_target_ == nullptr);
  instantiated_target_ = do_create_target();
}

void Target_selector::do_supported_zuk_names(std::vector<const char*>* names) {
  internal_assert(format_name_ != nullptr);
  names->push_back(format_name_);
}

void Target_selector::do_supported_emulations(std::vector<const char*>* names) {
  internal_assert(emulation_name_ != nullptr);
  names->push_back(emulation_name_);
  if (emulation_alias_ != nullptr) names->push_back(emulation_alias_);
}

const char* Target_selector::do_target_zuk_name(const Target* target) const {
  internal_assert(format_name_ != nullptr);
  // Compares identity, not properties: a selector that has not created its target yet answers null
  // for any real target.
  return target == instantiated_target_ ? format_name_ : nullptr;
}

Target* find_target(Input_file* input_file, off_t offset, int machine, int size, bool big_endian, int osabi,
                    int abiversion) {
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) {
    // A selector with machine 0 passes for every machine, but size and byte order must still match
    // exactly.
    if ((p->machine() != 0 && p->machine() != machine) || p->get_size() != size || p->is_big_endian() != big_endian)
      continue;
    // Null means the selector declined, and the search goes on to older ones.
    if (Target* target = p->recognize(input_file, offset, machine, osabi, abiversion)) return target;
  }
  return nullptr;
}

Target* find_target_by_format_name(const char* name) {
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) {
    // A selector without a fixed name is not filtered out; its recognize call decides.
    if (p->format_name() != nullptr && strcmp(p->format_name(), name) != 0) continue;
    if (Target* target = p->recognize_by_format_name(name)) return target;
  }
  return nullptr;
}

Target* find_target_by_emulation(const char* name) {
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) {
    if (p->emulation_name() != nullptr && strcmp(p->emulation_name(), name) != 0 &&
        (p->emulation_alias() == nullptr || strcmp(p->emulation_alias(), name) != 0))
      continue;
    if (Target* target = p->recognize_by_emulation(name)) return target;
  }
  return nullptr;
}

namespace {

// Selectors of one machine may share a variant's name (every MIPS selector
// offers the one NaCl flavour): a list names each once, where it first
// comes.
void drop_repeated_names(std::vector<const char*>* names, size_t from) {
  // Entries before from belong to the caller and stay untouched. With from 1, {x, a, b, a} becomes
  // {x, a, b}: the last a matches a kept entry, so kept ends at 3.
  size_t kept = from;
  for (size_t i = from; i < names->size(); ++i) {
    const char* name = (*names)[i];
    bool seen = false;
    for (size_t j = from; j < kept && !seen; ++j) seen = std::strcmp((*names)[j], name) == 0;
    if (!seen) (*names)[kept++] = name;
  }
  names->resize(kept);
}

}  // namespace

void list_supported_format_names(std::vector<const char*>* names) {
  size_t from = names->size();
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) p->supported_format_names(names);
  drop_repeated_names(names, from);
}

void list_supported_emulations(std::vector<const char*>* names) {
  size_t from = names->size();
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) p->supported_emulations(names);
  drop_repeated_names(names, from);
}

void print_output_format() {
  const Base_settings& settings = link_params->settings();
  // The name is looked up directly, so an unknown one is reported here and the caller turns the
  // error count into the exit status.
  if (!link_params->target_valid() && settings.oformat_given) {
    if (find_target_by_format_name(settings.oformat) != nullptr)
      printf("%s\n", settings.oformat);
    else
      report_error(_("unrecognized output format %s"), settings.oformat);
    return;
  }
  if (!link_params->target_valid()) parameters_force_valid_target();
  const Target* target = &link_params->target();
  for (Target_selector* p = target_selector_list; p != nullptr; p = p->next()) {
    if (const char* name = p->target_format_name(target)) {
      printf("%s\n", name);
      return;
    }
  }
  internal_unreachable();
}

}  // namespace quarry
