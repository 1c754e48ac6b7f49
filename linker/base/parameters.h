// Link-wide settings reached from every subsystem through link_params: the
// reporter, the timer, the option set (and the few values of it the base
// reads itself), the chosen target, the static-link
// flag, the debug bits and the incremental mode. Each is set once; a second
// assignment or an early read is an internal error.
#ifndef LINKER_BASE_PARAMETERS_H
#define LINKER_BASE_PARAMETERS_H

#include <atomic>
#include <cstdint>

#include "linker/base/errors.h"
#include "linker/base/threads.h"

namespace quarry {

class General_options;
class Run_timer;
class Target;
template <int size, bool big_endian>
class Sized_target;
class Link_parameters;

// Runs set_target_once on its parameters object exactly once, however many
// read-symbols tasks recognise their first ELF input at the same moment.
class Set_parameters_target_once : public Once {
 public:
  explicit Set_parameters_target_once(Link_parameters* parameters) : parameters_(parameters) {}

 protected:
  void perform_once(void* argument) override;

 private:
  Link_parameters* parameters_;
};

// Bits of --debug; the names are searched as substrings of its text.
enum Debug_bits : uint32_t {
  DEBUG_TASK = 1,
  DEBUG_SCRIPT = 2,
  DEBUG_FILES = 4,
  DEBUG_RELAXATION = 8,
  DEBUG_INCREMENTAL = 16,
  DEBUG_LOCATION = 32,
  DEBUG_TARGET = 64,
  DEBUG_ALL = 127,
};

// Computes the debug bits of a --debug text (and --verbose).
uint32_t debug_bits_from_text(const char* text, bool verbose);

// The option values the base reads itself. The options layer above the
// base fills them when it installs the option set, so the base never sees
// the option table and a change to one option row rebuilds none of it.
// They are read once the command line is final, when nothing changes them.
struct Base_settings {
  const char* output = nullptr;   // -o: removed when a failed run wrote it
  const char* entry = nullptr;    // -e
  const char* oformat = nullptr;  // --oformat
  bool oformat_given = false;
  const char* m = nullptr;  // -m
  bool m_given = false;
  const char* debug = "";                // --debug
  bool verbose = false;                  // --verbose
  int incremental_kind = 0;              // 0 none, 1 update, 2 full, 3 update if possible
  int byte_order_choice = 0;             // 1 for -EB, 2 for -EL
  bool Trodata_segment_given = false;    // -Trodata-segment
  bool rosegment = false;                // --rosegment
  bool threads = false;                  // --threads
  uint32_t thread_count = 0;             // --thread-count
  uint32_t thread_count_middle = 0;      // --thread-count-middle
  uint32_t thread_count_final = 0;       // --thread-count-final
  bool warn_unresolved_symbols = false;  // --warn-unresolved-symbols
  bool relax = false;                    // --relax: the targets' default
};

enum Incremental_mode : int32_t {
  INCREMENTAL_OFF = 0,
  INCREMENTAL_UPDATE = 1,
  INCREMENTAL_FULL = 2,
  INCREMENTAL_UPDATE_IF_POSSIBLE = 3,
};

class Link_parameters {
 public:
  Link_parameters();
  Link_parameters(const Link_parameters&) = delete;
  Link_parameters& operator=(const Link_parameters&) = delete;

  bool errors_valid() const { return errors_ != nullptr; }
  Error_reporter* errors() const { return errors_; }
  bool timer_valid() const { return timer_ != nullptr; }
  Run_timer* timer() const { return timer_; }

  bool options_valid() const { return options_ != nullptr; }
  // The option set, complete only for the layers above the base, which
  // include linker/options/options.h.
  const General_options& options() const {
    internal_assert(options_ != nullptr);
    return *options_;
  }
  // The option values the base reads. An early read is the option set's
  // own check, so it names the accessor the caller means.
  const Base_settings& settings() const {
    static_cast<void>(options());
    return settings_;
  }

  bool target_valid() const { return target_.load(std::memory_order_acquire) != nullptr; }
  Target& target() const {
    Target* target = target_.load(std::memory_order_acquire);
    internal_assert(target != nullptr);
    return *target;
  }
  // The target in its sized form; the caller knows size and byte order.
  template <int size, bool big_endian>
  Sized_target<size, big_endian>* sized_target() const;

  bool doing_static_link() const {
    internal_assert(static_link_known_);
    return doing_static_link_;
  }

  uint32_t debug() const { return debug_; }
  bool is_debugging(uint32_t bits) const { return (debug_ & bits) != 0; }

  Incremental_mode incremental_mode() const { return incremental_mode_; }
  bool is_incremental() const { return incremental_mode_ != INCREMENTAL_OFF; }
  bool is_incremental_full() const { return incremental_mode_ == INCREMENTAL_FULL; }
  bool is_incremental_update() const {
    return incremental_mode_ == INCREMENTAL_UPDATE || incremental_mode_ == INCREMENTAL_UPDATE_IF_POSSIBLE;
  }

  // 0 32-bit little-endian, 1 32-bit big, 2 64-bit little, 3 64-bit big.
  int size_and_endianness() const;
  const char* program_entry_symbol() const;
  bool target_is_compatible(const Target* target) const {
    const Target* chosen = target_.load(std::memory_order_acquire);
    return chosen == nullptr || target == chosen;
  }

  void set_errors(Error_reporter* errors);
  void set_timer(Run_timer* timer);
  void set_options(const General_options* options, const Base_settings& settings);
  void set_target(Target* target);
  // Selects TARGET unless another one was selected first; the selected one.
  Target* select_target(Target* target);
  void set_target_once(Target* target);
  void set_doing_static_link(bool flag);
  bool set_incremental_full();
  // The line that says an incremental link goes on as a full one, printed
  // now when the target is known and once it is otherwise: a back end that
  // cannot write incremental information refuses the link instead.
  void announce_incremental_full();

  void check_target_endianness();
  void check_rodata_segment();
  void check_incremental_support();

 private:
  Error_reporter* errors_ = nullptr;
  Run_timer* timer_ = nullptr;
  const General_options* options_ = nullptr;
  Base_settings settings_;
  // Read by the input tasks of every thread; published once the target is
  // ready for them.
  std::atomic<Target*> target_{nullptr};
  bool static_link_known_ = false;
  bool doing_static_link_ = false;
  uint32_t debug_ = 0;
  Incremental_mode incremental_mode_ = INCREMENTAL_OFF;
  bool incremental_full_to_announce_ = false;
  Set_parameters_target_once target_once_;
};

// Points at the one object of static storage; tests may point it at a fresh
// object of their own.
extern Link_parameters* link_params;

void install_error_reporter(Error_reporter* errors);
void install_timer(Run_timer* timer);
void install_target(Target* target);
Target* select_target(Target* target);
void set_doing_static_link(bool flag);
bool set_incremental_full();

// Makes sure a target exists when no input chose one: --oformat, then -m,
// then the little- or big-endian 64-bit target of the native machine.
void parameters_force_valid_target();

}  // namespace quarry

#endif
