// The error reporter, the free report functions, internal errors and the one
// exit path of the linker.
#include "linker/base/errors.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "linker/base/descriptors.h"
#include "linker/base/parameters.h"
#include "linker/base/threads.h"
#include "utility/xmalloc.h"

namespace quarry {

const char* linker_program_name = "quarry";

namespace {
void (*exit_hook)() = nullptr;
}  // namespace

void install_exit_hook(void (*hook)()) { exit_hook = hook; }

namespace {

// A signal handler may read the name at any moment: it is kept in a fixed
// buffer, and the flag is lowered while the buffer changes.
char unfinished_output[4096];
std::atomic<bool> has_unfinished_output{false};

void remove_unfinished_output() {
  if (has_unfinished_output.exchange(false)) unlink(unfinished_output);
}

void remove_unfinished_output_and_end(int signal_number) {
  remove_unfinished_output();
  // The signal is blocked while its handler runs: raised again under the
  // default action, it ends the process as soon as the handler returns, so
  // that the parent sees the signal.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_unfinished_output_handlers() {
  // SIGPIPE too: a link whose messages go to a pipe that was closed early
  // (a reader that stops after the first line) ends there, and leaves no
  // more behind than an interrupted one.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a shell's background job) stays
    // ignored.
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = remove_unfinished_output_and_end;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void set_unfinished_output(const char* path) {
  static bool handlers_installed = false;
  has_unfinished_output.store(false);
  if (path == nullptr || strlen(path) >= sizeof unfinished_output) return;
  memcpy(unfinished_output, path, strlen(path) + 1);
  if (!handlers_installed) {
    handlers_installed = true;
    install_unfinished_output_handlers();
  }
  has_unfinished_output.store(true);
}

namespace {

// Static initialisers run on the main thread; a fatal error on any other
// thread must not run static destructors under the threads still running.
const pthread_t main_thread = pthread_self();

void append_vformat(std::string& out, const char* format, va_list args) {
  char buffer[512];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof buffer) {
    out.append(buffer, length);
    return;
  }
  size_t start = out.size();
  out.resize(start + length + 1);
  va_copy(copy, args);
  vsnprintf(&out[start], length + 1, format, copy);
  va_end(copy);
  out.resize(start + length);
}

void append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
}

// A failed write to standard error is ignored; a short write is finished.
void write_to_stderr(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(2, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += written;
    left -= written;
  }
}

thread_local bool deferring_diagnostics = false;

// Drops the message about to be emitted when the thread defers them.
void check_deferral() {
  if (deferring_diagnostics) throw Diagnostic_deferred();
}

}  // namespace

Diagnostic_deferral::Diagnostic_deferral() : outer_(deferring_diagnostics) { deferring_diagnostics = true; }

Diagnostic_deferral::~Diagnostic_deferral() { deferring_diagnostics = outer_; }

Error_reporter::Error_reporter(const char* program_name)
    : program_name_(program_name), initialize_lock_(new Initialize_lock(&lock_)) {}

// A link never destroys its reporter; one that is destroyed takes its lock.
Error_reporter::~Error_reporter() {
  delete lock_;
  delete initialize_lock_;
}

void Error_reporter::write_line(const char* prefix, const char* name, const char* format, va_list args) {
  std::string line;
  if (prefix) append_format(line, prefix, name);
  append_vformat(line, format, args);
  line += '\n';
  write_to_stderr(line);
}

void Error_reporter::count(int32_t* counter) {
  if (!initialize_lock_->initialize_if_ready()) {
    ++*counter;
    return;
  }
  Hold_lock hold(*lock_);
  ++*counter;
}

void Error_reporter::emit_fatal(const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: fatal error: "), program_name_, format, args);
  cleanup_and_exit(1);
}

void Error_reporter::emit_fatal_fallback(const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: fatal error: "), program_name_, format, args);
  cleanup_and_exit(2);
}

void Error_reporter::emit_error(const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: error: "), program_name_, format, args);
  count(&error_count_);
}

void Error_reporter::emit_warning(const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: warning: "), program_name_, format, args);
  count(&warning_count_);
}

void Error_reporter::emit_error_at(const char* location, const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: error: "), location, format, args);
  count(&error_count_);
}

void Error_reporter::emit_warning_at(const char* location, const char* format, va_list args) {
  check_deferral();
  write_line(_("%s: warning: "), location, format, args);
  count(&warning_count_);
}

void Error_reporter::emit_info(const char* format, va_list args) {
  check_deferral();
  write_line(nullptr, nullptr, format, args);
}

void Error_reporter::emit_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(_("%s: "), program_name_, format, args);
  va_end(args);
}

int Error_reporter::error_count() const {
  Hold_optional_lock hold(initialize_lock_->was_run() ? lock_ : nullptr);
  return error_count_;
}

int Error_reporter::warning_count() const {
  Hold_optional_lock hold(initialize_lock_->was_run() ? lock_ : nullptr);
  return warning_count_;
}

void Error_reporter::undefined_symbol(const Undefined_symbol_facts& symbol, const std::string& location) {
  undefined_symbol(symbol, [&location] { return location; });
}

void Error_reporter::undefined_symbol(const Undefined_symbol_facts& symbol,
                                      const std::function<std::string()>& make_location) {
  check_deferral();
  internal_assert(initialize_lock_->initialize_if_ready());
  bool as_warning = link_params->settings().warn_unresolved_symbols;
  {
    Hold_lock hold(*lock_);
    // A symbol is reported at most four times; the rest count as nothing.
    if (++undefined_reports_[symbol.symbol] > 4) return;
    ++*(as_warning ? &warning_count_ : &error_count_);
  }
  const char* word = as_warning ? _("warning") : _("error");
  const std::string location = make_location();
  std::string line;
  if (symbol.version != nullptr)
    append_format(line, _("%s: %s: undefined reference to '%s', version '%s'\n"), location.c_str(), word,
                  symbol.name.c_str(), symbol.version);
  else
    append_format(line, _("%s: %s: undefined reference to '%s'\n"), location.c_str(), word, symbol.name.c_str());
  if (strncmp(symbol.raw_name, "_ZTV", 4) == 0) {
    append_format(line,
                  _("%s: the vtable symbol may be undefined because the class is missing "
                    "its key function"),
                  linker_program_name);
    line += '\n';
  }
  if (symbol.from_plugin_object) {
    append_format(line, _("%s: the symbol should have been defined by a plugin"), linker_program_name);
    line += '\n';
  }
  write_to_stderr(line);
}

void report_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_fatal(format, args);
}

void report_fatal_fallback(const char* format, ...) {
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_fatal_fallback(format, args);
}

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_error(format, args);
  va_end(args);
}

void report_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_warning(format, args);
  va_end(args);
}

void report_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  link_params->errors()->emit_info(format, args);
  va_end(args);
}

void report_unsupported(const char* what) {
  report_error(_("%s is not supported"), what);
  cleanup_and_exit(1);
}

namespace {

// What the compiler wrote before every source file's name in the tree: this
// file's own name less its place in the tree. That is the source directory
// as the build named it, or "./" where the build maps it to "." (as
// distributions do, so that two builds of one tree give the same bytes).
// Empty for a name that does not end as expected.
constexpr size_t source_root_length() {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view in_tree = "linker/base/errors.cc";
  if (self.size() < in_tree.size() || self.substr(self.size() - in_tree.size()) != in_tree) return 0;
  return self.size() - in_tree.size();
}

}  // namespace

void report_internal_error(const char* file, int line, const char* function) {
  // The place is named within the source tree, the same wherever and
  // however the tree was built.
  constexpr size_t root_length = source_root_length();
  if (root_length != 0 && strncmp(file, __FILE__, root_length) == 0) file += root_length;
  std::string text;
  append_format(text, _("%s: internal error in %s, at %s:%d\n"), linker_program_name, function, file, line);
  write_to_stderr(text);
  cleanup_and_exit(1);
}

namespace {

// Every program built on the base (the linker, the packager) reports the
// tree's failed checks as its internal errors; the base's own globals are
// built before main, so the reporter is in place before any check runs.
const trove::internal_check_reporter replaced_check_reporter =
    trove::install_internal_check_reporter(report_internal_error);

}  // namespace

void report_out_of_memory() {
  const char* name = linker_program_name;
  if (write(2, name, strlen(name)) >= 0) {
    static const char tail[] = ": out of memory\n";
    if (write(2, tail, sizeof tail - 1) < 0) {
      // Nothing more can be done on a stream that refuses the message.
    }
  }
  cleanup_and_exit(1);
}

void cleanup_and_exit(int status) {
  // An internal error raised by the cleanup itself ends the process at once
  // instead of cleaning up again; a second thread that fails meanwhile
  // waits for the first to end the process.
  static thread_local bool in_cleanup = false;
  static std::atomic<bool> exiting{false};
  if (in_cleanup) {
    fflush(nullptr);
    _exit(status);
  }
  in_cleanup = true;
  if (exiting.exchange(true))
    for (;;) pause();
  remove_unfinished_output();
  if (link_params->options_valid()) {
    const Base_settings& settings = link_params->settings();
    // Plug-ins clean up first; whoever loads them installs the hook.
    if (exit_hook != nullptr) exit_hook();
    // Only an output this run wrote to is removed: a failed run that never
    // reached its output must not delete a file of the same name. A
    // device, a FIFO or a symbolic link named as the output stays.
    const char* output = settings.output;
    if (status != 0 && output && descriptor_cache.was_opened_for_writing(output)) unlink_if_regular(output);
  }
  // Static destructors must not run under threads that still run, nor
  // destroy a once-guard this thread holds: from a worker, while the pool
  // has workers, or inside a once-guard's body, flush and end without them.
  if (!pthread_equal(pthread_self(), main_thread) || worker_threads_started() || inside_once_body()) {
    fflush(nullptr);
    _exit(status);
  }
  exit(status);
}

}  // namespace quarry
