// The error reporter, the free report functions, internal errors and the one
// exit path of the linker.
#include "linker/errors.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/descriptors.h"
#include "linker/input.h"
#include "linker/parameters.h"
#include "linker/options.h"
#include "linker/threads.h"
#include "utility/xmalloc.h"

namespace quarry {

const char* linker_program_name = "quarry";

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

}  // namespace

Error_reporter::Error_reporter(const char* program_name)
    : program_name_(program_name), initialize_lock_(new Initialize_lock(&lock_)) {}

// The reporter lives until the process ends; its lock is never freed.
Error_reporter::~Error_reporter() { delete initialize_lock_; }

void Error_reporter::write_line(const char* prefix, const char* name, const char* format,
                                va_list args) {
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
  write_line(_("%s: fatal error: "), program_name_, format, args);
  cleanup_and_exit(1);
}

void Error_reporter::emit_fatal_fallback(const char* format, va_list args) {
  write_line(_("%s: fatal error: "), program_name_, format, args);
  cleanup_and_exit(2);
}

void Error_reporter::emit_error(const char* format, va_list args) {
  write_line(_("%s: error: "), program_name_, format, args);
  count(&error_count_);
}

void Error_reporter::emit_warning(const char* format, va_list args) {
  write_line(_("%s: warning: "), program_name_, format, args);
  count(&warning_count_);
}

void Error_reporter::emit_error_at(const char* location, const char* format, va_list args) {
  write_line(_("%s: error: "), location, format, args);
  count(&error_count_);
}

void Error_reporter::emit_warning_at(const char* location, const char* format, va_list args) {
  write_line(_("%s: warning: "), location, format, args);
  count(&warning_count_);
}

void Error_reporter::emit_info(const char* format, va_list args) {
  write_line(nullptr, nullptr, format, args);
}

void Error_reporter::emit_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(_("%s: "), program_name_, format, args);
  va_end(args);
}

int Error_reporter::error_count() const {
  Hold_optional_lock hold(lock_);
  return error_count_;
}

int Error_reporter::warning_count() const {
  Hold_optional_lock hold(lock_);
  return warning_count_;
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

void report_internal_error(const char* file, int line, const char* function) {
  std::string text;
  append_format(text, _("%s: internal error in %s, at %s:%d\n"), linker_program_name, function,
                file, line);
  write_to_stderr(text);
  cleanup_and_exit(1);
}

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
  if (link_params->options_valid()) {
    const General_options& options = link_params->options();
    if (Plugin_host* plugins = options.plugin_set()) run_cleanup_handlers(plugins);
    // Only an output this run wrote to is removed: a failed run that never
    // reached its output must not delete a file of the same name.
    const char* output = options.output();
    if (status != 0 && output && descriptor_cache.was_opened_for_writing(output))
      unlink_if_regular(output);
  }
  if (!pthread_equal(pthread_self(), main_thread)) {
    fflush(nullptr);
    _exit(status);
  }
  exit(status);
}

}  // namespace quarry
