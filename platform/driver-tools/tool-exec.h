// What the adapters share: they translate the command line the drivers
// give their assembler, linker and compilers into one for the back end
// that does the work here, and replace themselves with it (execv, never a
// shell), so that its status and signals are the driver's to read.
#ifndef PLATFORM_DRIVER_TOOLS_TOOL_EXEC_H
#define PLATFORM_DRIVER_TOOLS_TOOL_EXEC_H

#include <string>
#include <vector>

namespace driver_tools {

// Replaces the process with ARGV (ARGV[0] a full path); on failure reports
// "PROGRAM: cannot run ARGV[0]: ..." and returns 1.
int exec_program(const char* program, const std::vector<std::string>& argv);

bool starts_with(const std::string& text, const char* prefix);

}  // namespace driver_tools

#endif
