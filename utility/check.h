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

// The two check forms of the whole tree, and the only ones (with their _in
// forms for lambdas, below): a failed check names the function it is
// written in ("internal error in options, at ..."), so the message points at
// the place to look. Where a check guards another function's precondition,
// it goes into that function (an accessor checks its own state) rather than
// naming it from outside; a helper that finds a fault its caller must report
// returns it (a flag, a null) and the caller checks. The condition is always
// evaluated: a check is never compiled out.
#define internal_assert(condition) \
  ((condition) ? static_cast<void>(0) : ::internal_check_failed(__FILE__, __LINE__, __func__))
#define internal_unreachable() ::internal_check_failed(__FILE__, __LINE__, __func__)

// Inside a lambda __func__ is "operator()", which points nowhere. A
// function whose lambdas check things takes its own name once, with
// internal_check_function(), and the checks in its lambdas (which capture
// it) are the _in forms, so they name the function they are written in.
#define internal_check_function() const char* const internal_check_function_name = __func__
#define internal_assert_in(condition) \
  ((condition) ? static_cast<void>(0) : ::internal_check_failed(__FILE__, __LINE__, internal_check_function_name))
#define internal_unreachable_in() ::internal_check_failed(__FILE__, __LINE__, internal_check_function_name)

#endif
