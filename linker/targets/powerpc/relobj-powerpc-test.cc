// The descriptors of a 64-bit ELFv1 shared object, read from the words of
// its .opd: the target maps a place in .opd (an address) to the entry
// address the descriptor holds and the code section around it, as it does
// for the descriptors of relocatable objects; other places stay as they
// are.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

TEST(PowerpcDynobj, DescriptorsOfAnElfv1Library) {
  test_support::Temp_dir dir;
  const std::string source = dir.write("libd.c", "int f(int x) { return x + 1; }\nint g(int x) { return f(x) * 2; }\n");
  const std::string path = dir.file("libd.so");
  test_support::Command_result built = test_support::run(
      {test_support::require_tool("clang"), "--target=powerpc64-linux-gnu", "-fintegrated-as", "-O2", "-fPIC",
       "-shared", "-nostdlib", "--ld-path=" + test_support::program_path("quarry"), source, "-o", path});
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;

  const test_support::Elf_file elf = test_support::Elf_file::load(path);
  const test_support::Elf_section* opd = elf.section(".opd");
  const test_support::Elf_section* text = elf.section(".text");
  ASSERT_TRUE(opd != nullptr && text != nullptr);

  testing::Link_environment env;
  testing::Test_task task;
  testing::Read_object r(path, &task);
  ASSERT_NE(r.object, nullptr);
  const auto* dynobj = dynamic_cast<Powerpc_dynobj<64, true>*>(r.object);
  ASSERT_NE(dynobj, nullptr);
  ASSERT_NE(dynobj->opd_shndx(), 0u);
  EXPECT_EQ(dynobj->opd_shndx(), r.section(".opd"));
  EXPECT_EQ(dynobj->opd_address(), opd->addr);
  const Target& target = link_params->target();

  int seen = 0;
  for (const test_support::Elf_symbol& symbol : elf.symbols(11)) {
    if (symbol.name != "f" && symbol.name != "g") continue;
    SCOPED_TRACE(symbol.name);
    ++seen;
    ASSERT_GE(symbol.value, opd->addr);
    const uint64_t entry = elf.read(opd->offset + (symbol.value - opd->addr), 8);
    EXPECT_GE(entry, text->addr);
    EXPECT_LT(entry, text->addr + text->size);
    unsigned int shndx = dynobj->opd_shndx();
    uint64_t offset = symbol.value;
    target.do_function_descriptor_location(r.object, &shndx, &offset);
    EXPECT_EQ(shndx, r.section(".text"));
    EXPECT_EQ(offset, entry);
  }
  EXPECT_EQ(seen, 2);
  // Past the descriptors, and in another section, no place is a
  // descriptor's.
  const std::pair<unsigned int, uint64_t> others[] = {{dynobj->opd_shndx(), opd->addr + opd->size},
                                                      {r.section(".text"), text->addr}};
  for (const auto& [at_shndx, at] : others) {
    unsigned int shndx = at_shndx;
    uint64_t offset = at;
    target.do_function_descriptor_location(r.object, &shndx, &offset);
    EXPECT_EQ(shndx, at_shndx);
    EXPECT_EQ(offset, at);
  }
  EXPECT_EQ(env.errors().error_count(), 0);
}

}  // namespace
}  // namespace quarry
