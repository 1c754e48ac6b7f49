// hexlens on what real files brought: clang objects of many targets whose
// debug sections carry relocations the display cannot apply, DWARF 5 split
// units, property notes, unwind tables of functions at a section's start,
// and archives cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

using namespace test_support;

namespace {

Command_result hexlens(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"timeout", "20", program_path("hexlens")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, "", {"LC_ALL=C"});
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string member_header(const std::string& name, const std::string& size) {
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) + field(size, 10) + "`\n";
}

TEST(HexlensArchives, AnIndexCutShortFailsWithoutTheIndexOptionToo) {
  Temp_dir dir;
  std::string path = dir.write("cut.a", "!<arch>\n" + member_header("/", "9999999999"));
  for (const char* option : {"-a", "-h", "-c"}) {
    auto r = hexlens({option, path});
    EXPECT_EQ(r.status, 1) << option << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "cut.a: failed to")) << option << "\n" << r.err;
  }
}

}  // namespace
