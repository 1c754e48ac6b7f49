// What the adapters share: they translate the command line the drivers
// give their assembler, linker and compilers into one for the back end
// that does the work here, and replace themselves with it (execv, never a
// shell), so that its status and signals are the driver's to read.
#ifndef PLATFORM_DRIVER_TOOLS_TOOL_EXEC_H
#define PLATFORM_DRIVER_TOOLS_TOOL_EXEC_H

#include <functional>
#include <string>
#include <vector>

namespace driver_tools {

// Replaces the process with ARGV (ARGV[0] a full path); on failure reports
// "PROGRAM: cannot run ARGV[0]: ..." and returns 1.
int exec_program(const char* program, const std::vector<std::string>& argv);

// Runs RUN, which may replace the process, with the output name OUTPUT.
// clang's compiler proper and assembler build an output beside the name
// they are given and rename it over, and remove the name when they fail:
// given a symbolic link, they would put a file in the link's place or
// remove the link, and given the file the link leads to, they would remove
// that file on a failure. So for a link RUN gets, in a child, a name of
// its own beside that file, which takes the file's place only once RUN
// has succeeded, with the file's permissions; a link to a device or a
// FIFO gives RUN that node's name, which the programs write in place. Its
// status (or its death by a signal) is this process's.
int run_with_output(const std::string& output, const std::function<int(const std::string&)>& run);

bool starts_with(const std::string& text, const char* prefix);

}  // namespace driver_tools

#endif
