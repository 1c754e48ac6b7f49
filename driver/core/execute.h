// Running the commands the spec interpreter builds: a pipeline of stages
// split at "|", each found in the exec prefixes or on PATH, echoed under -v
// and -###, their statuses and signals turned into the run's error state.
#ifndef DRIVER_CORE_EXECUTE_H
#define DRIVER_CORE_EXECUTE_H

#include <string>
#include <vector>

namespace driver_core {

// 0 when every stage ended with status 0, else -1.
int execute(const std::vector<std::string>& argv);

// After a compiler proper's internal error under -freport-bug: three more
// runs, and a reproduction file when the first two agree.
void reproduce_crash(const std::vector<std::string>& argv);
// 1 for status 0, 2 for an internal error (status 4), 0 otherwise.
int rerun_command_once(const std::vector<std::string>& argv, const char* out_file, const char* err_file,
                       bool with_configuration, bool append);
bool same_file_contents(const char* path1, const char* path2);

}  // namespace driver_core

#endif
