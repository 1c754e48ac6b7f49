// The check entry and the slot for the program's reporter.
#include "utility/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace trove {
namespace {

// Read by any thread that fails a check; written once at start-up.
std::atomic<internal_check_reporter> installed_reporter{nullptr};

}  // namespace

internal_check_reporter install_internal_check_reporter(internal_check_reporter reporter) {
  return installed_reporter.exchange(reporter, std::memory_order_acq_rel);
}

}  // namespace trove

void internal_check_failed(const char* file, int line, const char* function) {
  if (trove::internal_check_reporter reporter = trove::installed_reporter.load(std::memory_order_acquire))
    reporter(file, line, function);
  // A reporter that returns, or none at all: the state is still impossible.
  fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
  abort();
}
