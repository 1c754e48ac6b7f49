// The drivers' link wrapper: this project's linker with the same
// arguments, less -fuse-ld= (the choice is already made), and with the
// cross C library's directory searched after the driver's own.
#include <string>
#include <vector>

#include "platform/driver-tools/tool-exec.h"

int main(int argc, char** argv) {
  std::vector<std::string> command = {QUARRY_PATH};
  for (int i = 1; i < argc; ++i)
    if (!driver_tools::starts_with(argv[i], "-fuse-ld=")) command.push_back(argv[i]);
  command.push_back("-L" CROSS_LIBC_DIR);
  return driver_tools::exec_program("gatherer", command);
}
