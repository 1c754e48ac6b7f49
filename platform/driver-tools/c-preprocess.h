// The C compiler's preprocessing: this project's preprocessor set up as a
// compiler proper sets it up, writing the text clang's compiler proper
// reads as preprocessed input.
#ifndef PLATFORM_DRIVER_TOOLS_C_PREPROCESS_H
#define PLATFORM_DRIVER_TOOLS_C_PREPROCESS_H

#include <string>
#include <vector>

#include "platform/driver-tools/compiler-options.h"

namespace driver_tools {

// Preprocesses O's input into OUTPUT (standard output when empty), the
// dependency rule as O asks; SYSTEM_DIRS follow the command line's system
// directories. Returns the exit status: 1 after any error.
int preprocess_c(const compiler_options& o, const std::vector<std::string>& system_dirs, const std::string& output);

}  // namespace driver_tools

#endif
