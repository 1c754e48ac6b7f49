// What the adapters share: the exec of the program that does the work, and
// the prefix test of their option readers.
#include "platform/driver-tools/tool-exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace driver_tools {

int exec_program(const char* program, const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  for (const std::string& a : argv) vector.push_back(const_cast<char*>(a.c_str()));
  vector.push_back(nullptr);
  execv(vector[0], vector.data());
  fprintf(stderr, "%s: cannot run %s: %s\n", program, vector[0], strerror(errno));
  return 1;
}

bool starts_with(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace driver_tools
