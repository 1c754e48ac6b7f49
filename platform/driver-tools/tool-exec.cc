// What the adapters share: the exec of the program that does the work, the
// name it writes its output under, and the prefix test of their option
// readers.
#include "platform/driver-tools/tool-exec.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utility/output-file.h"

namespace driver_tools {

int exec_program(const char* program, const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  for (const std::string& a : argv) vector.push_back(const_cast<char*>(a.c_str()));
  vector.push_back(nullptr);
  execv(vector[0], vector.data());
  fprintf(stderr, "%s: cannot run %s: %s\n", program, vector[0], strerror(errno));
  return 1;
}

int run_with_output(const std::string& output, const std::function<int(const std::string&)>& run) {
  struct stat st;
  std::string file;
  if (output.empty() || lstat(output.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
      follow_output_links(output.c_str(), &file) != 0)
    return run(output);
  // A link to a device or a FIFO: that node is the output, written in
  // place as when it is named itself; a rename would put a file in its
  // place.
  const bool exists = stat(file.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return run(file);
  std::string scratch = file + ".XXXXXX";
  int fd = mkstemp(scratch.data());
  // Where no name can be made beside the file, it is written as it always was.
  if (fd < 0) return run(output);
  // The file keeps its permissions, or gets those of a new file, not
  // the scratch name's private ones.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
  close(fd);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) _exit(run(scratch));
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child < 0) fprintf(stderr, "%s: %s\n", output.c_str(), strerror(errno));
  if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (rename(scratch.c_str(), file.c_str()) == 0) return 0;
    fprintf(stderr, "%s: %s\n", file.c_str(), strerror(errno));
  }
  unlink(scratch.c_str());
  if (child > 0 && WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1;
}

bool starts_with(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace driver_tools
