// The descriptors of a 64-bit ELFv1 shared object, read from the words of
// its .opd: the target maps a place in .opd (an address) to the entry
// address the descriptor holds and the code section around it, as it does
// for the descriptors of relocatable objects; other places stay as they
// are. The descriptors of a relocatable object, read from the relocations
// of its .opd, with the warnings of an .opd that is no regular array.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "tests/support/object-writer.h"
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
  for (const test_support::Elf_symbol& symbol : elf.symbols(SHT_DYNSYM)) {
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

// A big-endian ELFv1 object whose .opd of OPD_SIZE bytes carries RELOCS
// against: 1 the .text section symbol; 2 an absolute local at 0x1000. With
// EXTENDED, 0xff00 empty sections come first, so that .text's index is
// reached through the extended index table.
std::string opd_object(const test_support::Temp_dir& dir, const std::string& name, uint64_t opd_size,
                       const std::vector<test_support::Elf_builder::Reloc>& relocs, bool extended = false) {
  test_support::Elf_builder b(true, true, 21);
  b.flags = 1;
  if (extended)
    for (int i = 0; i < 0xff00; ++i) b.add({".s", 1, ""});
  const uint32_t text = b.add({".text", 1, std::string(32, '\0'), 0x6});
  const uint32_t opd = b.add({".opd", 1, std::string(opd_size, '\0'), 0x3});
  test_support::Elf_builder::Symbol section{"", 0, 0, 3, 0, text};
  section.xindex = extended;
  test_support::Elf_builder::Symbol function{"f", 0, 24, 2, 1, opd};
  function.xindex = extended;
  const uint32_t symtab = b.add_symbols({section, {"abs_code", 0x1000, 0, 2, 0, 0xfff1}, function});
  b.add_relocs(opd, symtab, true, relocs);
  return dir.write(name, b.bytes());
}

TEST(PowerpcRelobj, OpdEntriesOfExtendedAndReservedIndexes) {
  testing::Link_environment env;
  test_support::Temp_dir dir;
  testing::Test_task task;
  const std::string path =
      opd_object(dir, "x.o", 48, {{0, 38, 1, 8}, {8, 51, 0, 0}, {24, 38, 2, 4}, {32, 51, 0, 0}}, true);
  ::testing::internal::CaptureStderr();
  testing::Read_object r(path, &task);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const auto* object = dynamic_cast<Powerpc_relobj<64, true>*>(r.object);
  ASSERT_NE(object, nullptr);
  unsigned int shndx = 0;
  uint64_t offset = 0;
  ASSERT_TRUE(object->get_opd_ent(0, &shndx, &offset));
  EXPECT_EQ(shndx, r.section(".text"));
  EXPECT_EQ(offset, 8u);
  // Absolute code keeps its reserved index, and names no section to the
  // descriptor lookup of the target.
  ASSERT_TRUE(object->get_opd_ent(24, &shndx, &offset));
  EXPECT_EQ(shndx, unsigned{elf::SHN_ABS});
  EXPECT_EQ(offset, 0x1004u);
  unsigned int at_shndx = r.section(".opd");
  uint64_t at = 24;
  link_params->target().do_function_descriptor_location(r.object, &at_shndx, &at);
  EXPECT_EQ(at_shndx, r.section(".opd"));
  EXPECT_EQ(at, 24u);
  EXPECT_EQ(env.errors().error_count(), 0);
}

TEST(PowerpcRelobj, OpdWarnings) {
  const std::string irregular = "quarry: warning: x.o: .opd is not a regular array of opd entries\n";
  const struct {
    const char* what;
    uint64_t opd_size;
    std::vector<test_support::Elf_builder::Reloc> relocs;
    std::string messages;
  } cases[] = {
      {"16-byte descriptors", 32, {{0, 38, 1, 0}, {8, 51, 0, 0}, {16, 38, 1, 4}, {24, 51, 0, 0}}, ""},
      {"one descriptor filling .opd", 24, {{0, 38, 1, 0}, {8, 51, 0, 0}}, ""},
      {"one descriptor short of .opd", 32, {{0, 38, 1, 0}, {8, 51, 0, 0}}, irregular},
      {"a TOC word out of place", 48, {{0, 38, 1, 0}, {16, 51, 0, 0}, {24, 38, 1, 4}, {32, 51, 0, 0}}, irregular},
      {"an ADDR32",
       48,
       {{0, 38, 1, 0}, {8, 51, 0, 0}, {24, 1, 1, 4}},
       "quarry: warning: x.o: unexpected reloc type 1 in .opd section\n" + irregular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Link_environment env;
    test_support::Temp_dir dir;
    testing::Test_task task;
    const std::string path = opd_object(dir, "x.o", c.opd_size, c.relocs);
    ::testing::internal::CaptureStderr();
    testing::Read_object r(path, &task);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // The object's name in messages is its path.
    std::string expected = c.messages;
    for (size_t at; (at = expected.find(" x.o:")) != std::string::npos;) expected.replace(at, 5, " " + path + ":");
    EXPECT_EQ(messages, expected);
    // The warnings keep the entries read.
    const auto* object = dynamic_cast<Powerpc_relobj<64, true>*>(r.object);
    ASSERT_NE(object, nullptr);
    unsigned int shndx = 0;
    uint64_t offset = 0;
    EXPECT_TRUE(object->get_opd_ent(0, &shndx, &offset));
    EXPECT_EQ(shndx, r.section(".text"));
  }
}

}  // namespace
}  // namespace quarry
