// The drivers' assembler: the integrated assembler's own entry, with the
// options the assembler spec writes turned into its spelling. -march
// (the architecture and its extensions) becomes target features, as for
// the compilers proper; an assembler without an input reads
// standard input (the second stage of a -pipe run).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/driver-tools/compiler-options.h"
#include "platform/driver-tools/tool-exec.h"

using driver_tools::starts_with;

int main(int argc, char** argv) {
  bool big_endian = false;
  std::string output = "a.out";
  std::vector<std::string> inputs, extra;
  std::string architecture = "armv8-a";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-EB")
      big_endian = true;
    else if (a == "-EL")
      big_endian = false;
    else if (a == "-o" && i + 1 < argc)
      output = argv[++i];
    else if (starts_with(a, "-march=")) {
      architecture = a.substr(7);
    } else if (a == "--gdwarf2") {
      extra.insert(extra.end(), {"-debug-info-kind=limited", "-dwarf-version=2"});
    } else if (starts_with(a, "--compress-debug-sections=")) {
      if (a != "--compress-debug-sections=none") extra.push_back("--compress-debug-sections=zlib");
    } else if (a == "--debug-prefix-map" && i + 1 < argc) {
      extra.push_back(std::string("-fdebug-prefix-map=") + argv[++i]);
    } else if (a == "-I" && i + 1 < argc) {
      extra.insert(extra.end(), {"-I", argv[++i]});
    } else if (starts_with(a, "-I")) {
      extra.push_back(a);
    } else if (a == "-" || a[0] != '-') {
      inputs.push_back(a);
    }
    // -mabi=lp64, -v, -W and the rest: the integrated assembler's defaults.
  }
  if (inputs.empty()) inputs.push_back("-");
  std::vector<std::string> features = {"+fp-armv8"};
  std::string problem = driver_tools::architecture_features(architecture, features);
  if (!problem.empty()) {
    fprintf(stderr, "as: error: %s\n", problem.c_str());
    return 1;
  }
  std::vector<std::string> command = {
      CLANG_PATH,  "-cc1as", "-triple", big_endian ? "aarch64_be-unknown-linux-gnu" : "aarch64-unknown-linux-gnu",
      "-filetype", "obj",    "-o",      output};
  for (const std::string& f : features) command.insert(command.end(), {"-target-feature", f});
  command.insert(command.end(), extra.begin(), extra.end());
  command.insert(command.end(), inputs.begin(), inputs.end());
  return driver_tools::run_with_output(output, [&](const std::string& name) {
    command[7] = name;
    return driver_tools::exec_program("as", command);
  });
}
