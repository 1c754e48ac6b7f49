// The compilers' option help. For --help (with -v), --help= and
// --target-help the driver runs each compiler proper once on the input
// "help-dummy", which is no file: the compiler prints the help of its own
// language's options and compiles nothing.
#ifndef PLATFORM_DRIVER_TOOLS_COMPILER_HELP_H
#define PLATFORM_DRIVER_TOOLS_COMPILER_HELP_H

namespace driver_tools {

// When ARGV (ARGC words, the program name first) asks for option help,
// prints it for LANGUAGE (a language name of the option table), with
// PROGRAM heading its diagnostics, and returns the exit status: 1 when a
// request was refused (a bad --help= argument), else 0. Otherwise prints
// nothing and returns -1.
int print_requested_option_help(int argc, char** argv, const char* program, const char* language);

}  // namespace driver_tools

#endif
