// The functions a spec calls with %:name(arguments). Each gets the
// expanded arguments and returns true with a text to interpret in place, or
// false for none.
#ifndef DRIVER_CORE_SPEC_FUNCTIONS_H
#define DRIVER_CORE_SPEC_FUNCTIONS_H

#include <string>

namespace driver_core {

using spec_function = bool (*)(int argc, const char* const* argv, std::string* result);

spec_function find_spec_function(const char* name);
// TEXT as one word of a spec that is read again: its blanks, newlines,
// directives and escapes taken literally (a library's or plug-in's path
// under a prefix with a space, a '%' or a backslash).
std::string spec_literal(const char* text);
// The -fdump-final-insns= names the first and the second -fcompare-debug
// compilations were given.
const std::string& compare_debug_dump(bool second_run);
void forget_compare_debug_dumps();
void reset_spec_functions();

}  // namespace driver_core

#endif
