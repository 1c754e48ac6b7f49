// The linker's one channel for messages: fatal errors, errors, warnings,
// informational and debug lines and undefined-symbol reports, with the counts
// that decide the exit status; and the internal-error routine behind the two
// check forms used all over the linker.
#ifndef LINKER_BASE_ERRORS_H
#define LINKER_BASE_ERRORS_H

#include <cstdarg>
#include <libintl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "utility/check.h"

namespace quarry {

// Message-catalogue lookup of a message text.
__attribute__((format_arg(1))) inline const char* _(const char* text) { return gettext(text); }

class Lock_wrapper;
class Initialize_lock;

// The first word of the argument vector as the process received it; the
// first field of every message.
extern const char* linker_program_name;

// The one way the linker ends: the exit hook (plug-in cleanup), removal of
// an output this run wrote to when the status is not 0, then the process
// exit.
[[noreturn]] void cleanup_and_exit(int status);
// What cleanup_and_exit runs first; the driver installs it once it knows
// what needs cleaning up. The base knows no subsystem, so it is told.
void install_exit_hook(void (*hook)());

// The output while it is written under its scratch name beside the final
// one (null: none). cleanup_and_exit removes it whatever the status, since
// an output not yet renamed into place is never complete; so does the first
// SIGINT, SIGTERM, SIGHUP or SIGPIPE, which then ends the process as the signal
// would have. The name is copied; one too long to copy is not removed.
void set_unfinished_output(const char* path);

// Ends the link when a large buffer could not be allocated; uses neither the
// heap nor stdio.
[[noreturn]] void report_out_of_memory();

// What an undefined-symbol report needs to know of a symbol.
struct Undefined_symbol_facts {
  const void* symbol;       // identifies the symbol for the report limit
  std::string name;         // as messages show it (demangled when on)
  const char* raw_name;     // as written in the object
  const char* version;      // null when unversioned
  bool from_plugin_object;  // its object is one a plug-in claimed
};

// Work done ahead of its turn on one thread (an archive member read before
// the member is pulled in) must not report anything: what it would report
// belongs to the moment the work is due. While a Diagnostic_deferral lives
// on a thread, every message that thread would emit (error, warning, fatal
// error, informational line, undefined-symbol report) is neither written nor
// counted; Diagnostic_deferred is thrown instead, so that the caller drops
// the work and leaves it, with its messages, to its turn.
struct Diagnostic_deferred {};
class Diagnostic_deferral {
 public:
  Diagnostic_deferral();
  ~Diagnostic_deferral();
  Diagnostic_deferral(const Diagnostic_deferral&) = delete;
  Diagnostic_deferral& operator=(const Diagnostic_deferral&) = delete;

 private:
  bool outer_;
};

class Error_reporter {
 public:
  explicit Error_reporter(const char* program_name);
  ~Error_reporter();
  Error_reporter(const Error_reporter&) = delete;
  Error_reporter& operator=(const Error_reporter&) = delete;

  [[noreturn]] void emit_fatal(const char* format, va_list args);
  [[noreturn]] void emit_fatal_fallback(const char* format, va_list args);
  void emit_error(const char* format, va_list args);
  void emit_warning(const char* format, va_list args);
  void emit_info(const char* format, va_list args);
  void emit_debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The location variants: LOCATION takes the place of the program name.
  void emit_error_at(const char* location, const char* format, va_list args);
  void emit_warning_at(const char* location, const char* format, va_list args);

  // Reports SYMBOL undefined at LOCATION, at most four times per symbol.
  // The symbol table makes the facts of its symbols (symbols/symtab.h).
  void undefined_symbol(const Undefined_symbol_facts& symbol, const std::string& location);
  // The same with the location built only when the report is printed: a
  // place named from the object's line table costs a read of that table.
  void undefined_symbol(const Undefined_symbol_facts& symbol, const std::function<std::string()>& make_location);

  int error_count() const;
  int warning_count() const;

 private:
  // Formats PREFIX (a format taking the name) and the message into one line
  // and writes it with one call, so lines of two threads never interleave.
  void write_line(const char* prefix, const char* name, const char* format, va_list args);
  void count(int32_t* counter);

  const char* program_name_;
  Lock_wrapper* lock_ = nullptr;
  Initialize_lock* initialize_lock_;
  int32_t error_count_ = 0;
  int32_t warning_count_ = 0;
  std::unordered_map<const void*, int32_t> undefined_reports_;
};

[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void report_fatal_fallback(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_info(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A limit of the linker as it stands (a feature the README lists as not
// built yet): "WHAT is not supported" as an error, and the link ends with
// status 1 and no output left. Internal errors are kept for states the code
// believes impossible; a user who asks for a missing feature gets this.
[[noreturn]] void report_unsupported(const char* what);

[[noreturn]] void report_internal_error(const char* file, int line, const char* function);

}  // namespace quarry

// The checks are the tree's own (utility/check.h): a failed one ends in
// report_internal_error, which errors.cc installs as the program's reporter.
#endif
