// The drivers' assembler: the integrated assembler's own entry, with the
// options the assembler spec writes turned into its spelling. -march
// extensions become target features; an assembler without an input reads
// standard input (the second stage of a -pipe run).
#include <cstring>
#include <string>
#include <vector>

#include "platform/driver-tools/tool-exec.h"

using driver_tools::starts_with;

namespace {

// The features an architecture extension stands for.
void add_extension(std::vector<std::string>& features, const std::string& name) {
  bool off = starts_with(name, "no");
  std::string base = off ? name.substr(2) : name;
  std::vector<std::string> names = {base};
  if (base == "crypto") names = {"aes", "sha2"};
  if (base == "simd") names = {"neon"};
  if (base == "fp") names = {"fp-armv8"};
  for (const std::string& n : names) features.push_back((off ? "-" : "+") + n);
}

}  // namespace

int main(int argc, char** argv) {
  bool big_endian = false;
  std::string output = "a.out";
  std::vector<std::string> inputs, features = {"+neon", "+fp-armv8"}, extra;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-EB") big_endian = true;
    else if (a == "-EL") big_endian = false;
    else if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (starts_with(a, "-march=")) {
      std::string text = a.substr(7);
      size_t plus = text.find('+');
      std::string arch = text.substr(0, plus);
      if (starts_with(arch, "armv8.")) features.push_back("+v8." + arch.substr(6, 1) + "a");
      while (plus != std::string::npos) {
        size_t next = text.find('+', plus + 1);
        add_extension(features, text.substr(plus + 1, next == std::string::npos ? std::string::npos : next - plus - 1));
        plus = next;
      }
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
  std::vector<std::string> command = {CLANG_PATH, "-cc1as", "-triple",
                                      big_endian ? "aarch64_be-unknown-linux-gnu" : "aarch64-unknown-linux-gnu",
                                      "-filetype", "obj", "-o", output};
  for (const std::string& f : features) command.insert(command.end(), {"-target-feature", f});
  command.insert(command.end(), extra.begin(), extra.end());
  command.insert(command.end(), inputs.begin(), inputs.end());
  return driver_tools::exec_program("as", command);
}
