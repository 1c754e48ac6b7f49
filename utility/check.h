// The end of every internal consistency check of every program: a check that
// fails names the function and the source line it is written in, and the
// program's own reporter (installed once at start-up, before any thread)
// turns that into its internal-error message and exit. Without a reporter the
// check prints a plain line and aborts, so a library used on its own still
// stops at the first impossible state.
#ifndef UTILITY_CHECK_H
#define UTILITY_CHECK_H

// Does not return: reaches the installed reporter, which must not return
// either.
[[noreturn]] void internal_check_failed(const char* file, int line, const char* function);

namespace trove {

using internal_check_reporter = void (*)(const char* file, int line, const char* function);

// Installs REPORTER for every later failed check and returns the one it
// replaces (null for the built-in one).
internal_check_reporter install_internal_check_reporter(internal_check_reporter reporter);

}  // namespace trove

#endif
