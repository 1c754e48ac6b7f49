// The drivers' link wrapper: this project's linker with the same
// arguments, less -fuse-ld= (the choice is already made) and -fno-lto
// (which asks for nothing here, the drivers refusing link-time
// optimisation, and which the linker would read as -f), and with the
// cross C library's directory searched after the driver's own. A static
// link gets the unwind-table header too: the cross start files of a
// static program register no unwind tables, and the static C library's
// unwinder finds them only through that header, so without it every
// exception of a static program ends in abort.
//
// The linker is the one of the same tree: the build tree and the installed
// one both hold it in bin/, four levels above this program
// (libexec/orx/MACHINE/VERSION/gatherer). No path is built in, so that the
// program names no build tree.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/driver-tools/tool-exec.h"

namespace {

std::string linker_path() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, size_t(n));
  for (int up = 0; up < 5 && path.rfind('/') != std::string::npos; ++up) path.erase(path.rfind('/'));
  return path + "/bin/quarry";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> command = {linker_path()};
  if (command[0].empty()) {
    fprintf(stderr, "gatherer: cannot find the linker: %s\n", strerror(errno));
    return 1;
  }
  bool is_static = false, has_header = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-static" || a == "-Bstatic") is_static = true;
    if (a == "--eh-frame-hdr") has_header = true;
    // The driver hands --target-help on for the linker to list its own
    // options under its "Linker options" heading; quarry has one listing
    // of them all, its --help.
    if (a == "--target-help") a = "--help";
    if (!driver_tools::starts_with(a, "-fuse-ld=") && a != "-fno-lto") command.push_back(a);
  }
  if (is_static && !has_header) command.insert(command.begin() + 1, "--eh-frame-hdr");
  command.push_back("-L" CROSS_LIBC_DIR);
  return driver_tools::exec_program("gatherer", command);
}
