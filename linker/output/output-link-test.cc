// Whole links through quarry of freestanding AArch64 programs (no C
// library), run under qemu: string literals that two objects share end up
// once and both objects' references reach that copy; the objects' unwind
// records are merged into .eh_frame, relocated where they landed, and
// listed by .eh_frame_hdr by the start of each function, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Lang;

const char* const syscalls = test_support::syscall3_c;

TEST(OutputLink, SharedLiteralsAndUnwindTablesOfAFreestandingProgram) {
  test_support::Temp_dir dir;
  std::vector<std::string> flags = {"-O1", "-fno-pic", "-fasynchronous-unwind-tables"};
  std::string one = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, std::string(syscalls) + R"(
const char* second(void);
const char* first(void) { return "shared literal\n"; }
void _start(void) {
  const char* a = first();
  const char* b = second();
  syscall3(64, 1, (long)a, 15);
  syscall3(64, 1, (long)b + 7, 8);
  syscall3(93, a == b ? 0 : 1, 0, 0);
  for (;;) {}
}
)",
                                                  "one", flags);
  std::string two = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c,
                                                  "const char* second(void) { return \"shared literal\\n\"; }\n"
                                                  "const char* other(void) { return \"only here\"; }\n",
                                                  "two", flags);
  std::string exe = dir.file("program");
  Command_result linked =
      test_support::run({test_support::program_path("quarry"), "-static", "--eh-frame-hdr", "-o", exe, one, two});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "shared literal\nliteral\n") << ran.err;
  EXPECT_EQ(ran.status, 0) << "the two objects' literals are not one copy";

  Elf_file elf = Elf_file::load(exe);
  std::string rodata = elf.section_data(*elf.section(".rodata"));
  EXPECT_EQ(rodata.find("shared literal"), rodata.rfind("shared literal"));

  // Every function has an FDE, found in the header's table at its address.
  std::map<uint64_t, std::string> functions;
  for (const test_support::Elf_symbol& symbol : elf.symbols())
    if (symbol.type() == elf::STT_FUNC) functions[symbol.value] = symbol.name;
  const test_support::Elf_section* hdr = elf.section(".eh_frame_hdr");
  const test_support::Elf_section* eh = elf.section(".eh_frame");
  ASSERT_NE(hdr, nullptr);
  ASSERT_NE(eh, nullptr);
  EXPECT_EQ(elf.read(hdr->offset, 4), 0x3b031b01u);
  uint64_t count = elf.read(hdr->offset + 8, 4);
  EXPECT_EQ(count, functions.size());
  std::vector<uint64_t> starts;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t start = hdr->addr + static_cast<int32_t>(elf.read(hdr->offset + 12 + 8 * i, 4));
    uint64_t fde = hdr->addr + static_cast<int32_t>(elf.read(hdr->offset + 16 + 8 * i, 4));
    starts.push_back(start);
    EXPECT_EQ(functions.count(start), 1u) << std::hex << start;
    // The FDE's own pc-relative start, relocated in .eh_frame, agrees.
    ASSERT_GE(fde, eh->addr);
    uint64_t field = fde + 8;
    uint64_t relocated = field + static_cast<int32_t>(elf.read(eh->offset + (field - eh->addr), 4));
    EXPECT_EQ(relocated, start);
  }
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
}

}  // namespace
}  // namespace quarry
