// The single-assignment setters of the link parameters, the debug bits, the
// two checks that need both options and target, and the default target.
#include "linker/base/parameters.h"

#include <cstring>

#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"

namespace quarry {

void Set_parameters_target_once::perform_once(void* argument) {
  parameters_->set_target_once(static_cast<Target*>(argument));
}

namespace {

// Each of these is a process-lifetime object; nothing tears them down.
Link_parameters static_parameters;

struct Debug_name {
  const char* name;
  uint32_t bits;
};

const Debug_name debug_names[] = {
    {"task", DEBUG_TASK},
    {"script", DEBUG_SCRIPT},
    {"files", DEBUG_FILES},
    {"relaxation", DEBUG_RELAXATION},
    {"incremental", DEBUG_INCREMENTAL},
    {"location", DEBUG_LOCATION},
    {"target", DEBUG_TARGET},
    {"all", DEBUG_ALL},
};

}  // namespace

Link_parameters* link_params = &static_parameters;

uint32_t debug_bits_from_text(const char* text, bool verbose) {
  uint32_t bits = 0;
  if (text != nullptr)
    for (const Debug_name& row : debug_names)
      if (strstr(text, row.name) != nullptr) bits |= row.bits;
  if (verbose) bits |= DEBUG_FILES;
  return bits;
}

Link_parameters::Link_parameters() : target_once_(this) {}

void Link_parameters::set_errors(Error_reporter* errors) {
  internal_assert(errors_ == nullptr);
  errors_ = errors;
}

void Link_parameters::set_timer(Run_timer* timer) {
  internal_assert(timer_ == nullptr);
  timer_ = timer;
}

void Link_parameters::set_options(const General_options* options, const Base_settings& settings) {
  internal_assert(options_ == nullptr);
  options_ = options;
  settings_ = settings;
  // Read back through the accessor, whose check refuses a null option set.
  const Base_settings& installed = this->settings();
  debug_ = debug_bits_from_text(installed.debug, installed.verbose);
  incremental_mode_ = static_cast<Incremental_mode>(installed.incremental_kind);
  if (target_.load() != nullptr) check_target_endianness();
}

void Link_parameters::set_target(Target* target) {
  target_once_.execute_once(target);
  internal_assert(target == target_);
}

Target* Link_parameters::select_target(Target* target) {
  target_once_.execute_once(target);
  return target_.load(std::memory_order_acquire);
}

void Link_parameters::set_target_once(Target* target) {
  internal_assert(target_.load() == nullptr);
  // Selection completes before any other task can see the target.
  target->do_select_as_default_target();
  target_.store(target, std::memory_order_release);
  if (options_ != nullptr) {
    check_target_endianness();
    check_rodata_segment();
    check_incremental_support();
  }
}

// Incremental-link information records the GOT and PLT by the counts the
// back end gives; a back end that cannot give them cannot write it.
void Link_parameters::check_incremental_support() {
  if (incremental_mode_ == INCREMENTAL_OFF) return;
  if (target().do_describes_got_plt()) {
    if (incremental_full_to_announce_) report_info(_("linking with --incremental-full"));
    incremental_full_to_announce_ = false;
    return;
  }
  const char* name = nullptr;
  for (Target_selector* p = target_selector_list; p != nullptr && name == nullptr; p = p->next())
    name = p->target_format_name(&target());
  report_fatal(_("incremental linking is not supported for %s output"), name != nullptr ? name : "this");
}

void Link_parameters::announce_incremental_full() {
  incremental_full_to_announce_ = target_.load(std::memory_order_acquire) == nullptr;
  if (!incremental_full_to_announce_) report_info(_("linking with --incremental-full"));
}

void Link_parameters::set_doing_static_link(bool flag) {
  internal_assert(!static_link_known_);
  doing_static_link_ = flag;
  static_link_known_ = true;
}

bool Link_parameters::set_incremental_full() {
  internal_assert(incremental_mode_ != INCREMENTAL_OFF);
  if (incremental_mode_ == INCREMENTAL_UPDATE) return false;
  incremental_mode_ = INCREMENTAL_FULL;
  return true;
}

int Link_parameters::size_and_endianness() const {
  const Target& t = target();
  if (t.get_size() == 32) return t.is_big_endian() ? 1 : 0;
  internal_assert(t.get_size() == 64);
  return t.is_big_endian() ? 3 : 2;
}

const char* Link_parameters::program_entry_symbol() const {
  if (options_ != nullptr && settings_.entry != nullptr) return settings_.entry;
  if (Target* target = target_.load(std::memory_order_acquire)) return target->entry_symbol_name();
  return nullptr;
}

void Link_parameters::check_target_endianness() {
  int choice = settings().byte_order_choice;
  if (choice == 0) return;
  bool big;
  if (choice == 1)
    big = true;
  else if (choice == 2)
    big = false;
  else
    internal_unreachable();
  if (target().is_big_endian() != big) report_error(_("input file does not match -EB/EL option"));
}

void Link_parameters::check_rodata_segment() {
  if (settings().Trodata_segment_given && !settings().rosegment && !target().isolate_execinstr())
    report_error(_("-Trodata-segment is meaningless without --rosegment"));
}

template <int size, bool big_endian>
Sized_target<size, big_endian>* Link_parameters::sized_target() const {
  Target* target = target_.load(std::memory_order_acquire);
  internal_assert(target != nullptr);
  internal_assert(target->get_size() == size && target->is_big_endian() == big_endian);
  return static_cast<Sized_target<size, big_endian>*>(target);
}

template Sized_target<32, false>* Link_parameters::sized_target<32, false>() const;
template Sized_target<32, true>* Link_parameters::sized_target<32, true>() const;
template Sized_target<64, false>* Link_parameters::sized_target<64, false>() const;
template Sized_target<64, true>* Link_parameters::sized_target<64, true>() const;

void install_error_reporter(Error_reporter* errors) { link_params->set_errors(errors); }
void install_timer(Run_timer* timer) { link_params->set_timer(timer); }
void install_target(Target* target) { link_params->set_target(target); }
Target* select_target(Target* target) { return link_params->select_target(target); }
void set_doing_static_link(bool flag) { link_params->set_doing_static_link(flag); }
bool set_incremental_full() { return link_params->set_incremental_full(); }

void parameters_force_valid_target() {
  if (link_params->target_valid()) return;
  internal_assert(link_params->options_valid());
  const Base_settings& settings = link_params->settings();
  if (settings.oformat_given) {
    if (Target* target = find_target_by_format_name(settings.oformat)) {
      install_target(target);
      return;
    }
    report_error(_("unrecognized output format %s"), settings.oformat);
  }
  if (settings.m_given) {
    if (Target* target = find_target_by_emulation(settings.m)) {
      install_target(target);
      return;
    }
    report_error(_("unrecognized emulation %s"), settings.m);
  }
  bool big = settings.byte_order_choice == 1;
  Target* target = find_target(nullptr, 0, native_machine, 64, big, 0, 0);
  if (target == nullptr) {
    if (big) report_fatal(_("no supported target for -EB/-EL option"));
    internal_unreachable();
  }
  install_target(target);
}

}  // namespace quarry
