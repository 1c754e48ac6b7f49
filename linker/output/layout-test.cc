// The output side of a link on its own: linker-made sections placed, laid
// out into segments, written through the final tasks and read back with the
// project's ELF reader; a freestanding AArch64 program made this way runs
// under qemu.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/command-line.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/options.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/workqueue.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/test/test-target.h"
#include "tests/support/test-support.h"
#include "utility/checksum.h"

namespace quarry {
namespace {

using test_support::Elf_file;
using test_support::Temp_dir;

// exit(42) by the Linux system call: mov w0, #42; mov x8, #93; svc #0.
const unsigned char exit_42[] = {0x40, 0x05, 0x80, 0x52, 0xa8, 0x0b, 0x80, 0xd2,
                                 0x01, 0x00, 0x00, 0xd4};

// Link parameters over a command line given as a vector, with the 64-bit
// little-endian AArch64-numbered test target and a static link.
class Output_environment {
 public:
  explicit Output_environment(const std::vector<std::string>& words) : errors_("quarry") {
    saved_ = link_params;
    link_params = &parameters_;
    install_error_reporter(&errors_);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    command_line_.process(static_cast<int>(argv.size()), argv.data());
    install_options(&command_line_.options());
    install_target(find_target_by_format_name("elf64-littletest"));
    set_doing_static_link(true);
    set_output_layout_complete(false);
  }
  ~Output_environment() { link_params = saved_; }
  const General_options& options() { return command_line_.options(); }
  Error_reporter& errors() { return errors_; }

 private:
  Link_parameters parameters_;
  Link_parameters* saved_;
  Error_reporter errors_;
  Parsed_command_line command_line_;
};

// Lays out a small program of linker-made sections and writes it through
// the final tasks: code, read-only data, data, bss and the notes.
void link_synthetic(const std::vector<std::string>& words) {
  Output_environment environment(words);
  const General_options& options = environment.options();
  // Link-lifetime data lives until the process ends, as in the linker
  // itself, which never frees it: each run's layout stays reachable here.
  struct Link_state {
    Output_layout layout{1, nullptr};
    Version_script_data version_script;
    Global_symbol_table symtab{1024, &version_script};
    Object_registry registry;
  };
  static auto* kept_links = new std::vector<Link_state*>;
  kept_links->push_back(new Link_state);
  Output_layout& layout = kept_links->back()->layout;
  Global_symbol_table& symtab = kept_links->back()->symtab;
  layout.create_notes_and_stack_segment();
  Output_data_const* code = new Output_data_const(exit_42, sizeof exit_42, 4);
  layout.place_section_data(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                            code, PLACE_UNSET, false);
  // The entry the way the standard symbols are made: defined by the linker
  // in output data.
  symtab.define_in_output_data("_start", nullptr, origin_predefined, code, 0, sizeof exit_42,
                               elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  layout.place_section_data(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC,
                            new Output_data_const(std::string("constant"), 8), PLACE_UNSET,
                            false);
  layout.place_section_data(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                            new Output_data_const(std::string(100, 'd'), 16), PLACE_UNSET,
                            false);
  layout.place_section_data(".bss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                            new Output_data_space(4096, 32, "** bss"), PLACE_UNSET, false);
  layout.attach_sections_to_segments(&link_params->target());

  Object_registry& registry = kept_links->back()->registry;
  Task_scheduler workqueue;
  workqueue.set_thread_count(options.threads() ? 4 : 1);
  workqueue.enqueue_task(new Task_function(
      new Layout_task_runner(&options, &registry, &symtab, &link_params->target(), &layout,
                             nullptr),
      new Task_token(Task_token::BLOCKER, 0), "Task_function Layout_task_runner"));
  workqueue.run_tasks(0);
  ASSERT_EQ(environment.errors().error_count(), 0);
}

std::vector<std::string> command(const std::string& output, std::vector<std::string> extra) {
  std::vector<std::string> words = {"-o", output, "-z", "noexecstack"};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

const test_support::Elf_segment* find_segment(const Elf_file& elf, uint32_t type,
                                              uint32_t flags) {
  for (const test_support::Elf_segment& segment : elf.segments())
    if (segment.type == type && segment.flags == flags) return &segment;
  return nullptr;
}

TEST(OutputLayout, StaticProgramRunsWithTheSegmentLayout) {
  Temp_dir dir;
  std::string program = dir.file("program");
  link_synthetic(command(program, {}));
  Elf_file elf = Elf_file::load(program);
  uint64_t text = elf.section(".text")->addr;

  EXPECT_TRUE(elf.is64());
  EXPECT_EQ(elf.type(), elf::ET_EXEC);
  EXPECT_EQ(elf.entry(), text);
  const test_support::Elf_segment* code = find_segment(elf, elf::PT_LOAD, elf::PF_R | elf::PF_X);
  const test_support::Elf_segment* data = find_segment(elf, elf::PT_LOAD, elf::PF_R | elf::PF_W);
  ASSERT_NE(code, nullptr);
  ASSERT_NE(data, nullptr);
  // The first load segment starts with the file and program headers.
  EXPECT_EQ(code->offset, 0u);
  EXPECT_EQ(code->vaddr, 0x400000u);
  EXPECT_EQ(code->align, 0x10000u);
  EXPECT_EQ(data->align, 0x10000u);
  EXPECT_EQ(data->vaddr % 0x10000, data->offset % 0x10000);
  EXPECT_GE(data->vaddr, code->vaddr + code->memsz);
  // .bss takes memory after the file image of .data, at its own alignment.
  const test_support::Elf_section* bss = elf.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(data->vaddr + data->memsz, bss->addr + 4096);
  EXPECT_EQ(bss->addr % 32, 0u);
  EXPECT_EQ(data->filesz, 100u);

  const test_support::Elf_section* rodata = elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  EXPECT_EQ(elf.section_data(*rodata), "constant");
  EXPECT_EQ(elf.section_data(*elf.section(".data")), std::string(100, 'd'));
  EXPECT_EQ(elf.section(".bss")->type, elf::SHT_NOBITS);
  EXPECT_EQ(elf.section(".bss")->addralign, 32u);
  EXPECT_NE(elf.section(".shstrtab"), nullptr);
  // .symtab: the null entry, then the global _start at the code.
  const test_support::Elf_section* symtab = elf.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  EXPECT_EQ(symtab->info, 1u);
  EXPECT_EQ(symtab->entsize, 24u);
  EXPECT_EQ(elf.sections()[symtab->link].name, ".strtab");
  bool found_start = false;
  for (const test_support::Elf_symbol& symbol : elf.symbols())
    if (symbol.name == "_start") {
      found_start = true;
      EXPECT_EQ(symbol.value, text);
      EXPECT_EQ(symbol.size, sizeof exit_42);
      EXPECT_EQ(symbol.bind(), elf::STB_GLOBAL);
      EXPECT_EQ(elf.sections()[symbol.shndx].name, ".text");
    }
  EXPECT_TRUE(found_start);
  EXPECT_NE(elf.section(".note.gnu.quarry-version"), nullptr);
  EXPECT_EQ(elf.section(".note.gnu.build-id"), nullptr);
  EXPECT_NE(find_segment(elf, elf::PT_GNU_STACK, elf::PF_R | elf::PF_W), nullptr);
  for (const test_support::Elf_section& section : elf.sections())
    if ((section.flags & elf::SHF_ALLOC) != 0 && section.type != elf::SHT_NOBITS)
      EXPECT_EQ(section.addr % 0x10000, section.offset % 0x10000) << section.name;

  test_support::Command_result run = test_support::run_aarch64(program);
  EXPECT_EQ(run.status, 42) << run.command << "\n" << run.err;
}

// The build-ID note of each style: its description size, and for the
// hashed styles the hash of the whole file taken with the description
// still zero.
TEST(OutputLayout, BuildIdStyles) {
  struct Case {
    const char* option;
    size_t descsz;
    int hash;  // 0 none, 1 sha1, 2 md5
    const char* bytes;
  };
  const Case cases[] = {
      {"--build-id=sha1", 20, 1, nullptr},    {"--build-id=md5", 16, 2, nullptr},
      {"--build-id=tree", 20, 1, nullptr},    {"--build-id", 20, 1, nullptr},
      {"--build-id=uuid", 16, 0, nullptr},    {"--build-id=0x01-02:03", 3, 0, "\x01\x02\x03"},
      {"--build-id=0xdeadbeef", 4, 0, "\xde\xad\xbe\xef"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string path = dir.file("out");
    link_synthetic(command(path, {c.option}));
    Elf_file elf = Elf_file::load(path);
    const test_support::Elf_section* note = elf.section(".note.gnu.build-id");
    ASSERT_NE(note, nullptr) << c.option;
    EXPECT_EQ(note->type, elf::SHT_NOTE);
    std::string bytes = elf.section_data(*note);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(elf.read(note->offset, 4), 4u) << c.option;
    EXPECT_EQ(elf.read(note->offset + 4, 4), c.descsz) << c.option;
    EXPECT_EQ(elf.read(note->offset + 8, 4), elf::NT_GNU_BUILD_ID);
    EXPECT_EQ(bytes.substr(12, 4), std::string("GNU\0", 4));
    EXPECT_EQ(bytes.size(), 16 + ((c.descsz + 3) & ~size_t{3})) << c.option;
    std::string desc = bytes.substr(16, c.descsz);
    if (c.bytes != nullptr) EXPECT_EQ(desc, std::string(c.bytes, c.descsz)) << c.option;
    const test_support::Elf_segment* segment = find_segment(elf, elf::PT_NOTE, elf::PF_R);
    ASSERT_NE(segment, nullptr);
    if (c.hash != 0) {
      std::string file = test_support::read_file(path);
      std::string zeroed = file;
      memset(zeroed.data() + note->offset + 16, 0, c.descsz);
      unsigned char digest[20];
      if (c.hash == 1)
        sha1_of_buffer(zeroed.data(), zeroed.size(), digest);
      else
        md5_of_buffer(zeroed.data(), zeroed.size(), digest);
      EXPECT_EQ(desc, std::string(reinterpret_cast<char*>(digest), c.descsz)) << c.option;
    }
  }
}

TEST(OutputLayout, TreeBuildIdHashesChunkDigests) {
  const uint64_t chunk = 512;
  std::string first_id;
  for (const char* threads : {"--no-threads", "--threads"}) {
    Temp_dir dir;
    std::string path = dir.file("out");
    link_synthetic(command(path, {"--build-id=tree", "--build-id-chunk-size-for-treehash=512",
                                  "--build-id-min-file-size-for-treehash=1", threads}));
    std::string file = test_support::read_file(path);
    Elf_file elf(file);
    const test_support::Elf_section* note = elf.section(".note.gnu.build-id");
    ASSERT_NE(note, nullptr);
    std::string id = file.substr(note->offset + 16, 20);
    memset(file.data() + note->offset + 16, 0, 20);
    std::string digests;
    for (uint64_t at = 0; at < file.size(); at += chunk) {
      unsigned char md5[16];
      md5_of_buffer(file.data() + at, std::min<uint64_t>(chunk, file.size() - at), md5);
      digests.append(reinterpret_cast<char*>(md5), 16);
    }
    ASSERT_GT(file.size() % chunk, 0u) << "the last chunk should be the short one";
    unsigned char sha1[20];
    sha1_of_buffer(digests.data(), digests.size(), sha1);
    EXPECT_EQ(id, std::string(reinterpret_cast<char*>(sha1), 20)) << threads;
    if (first_id.empty())
      first_id = id;
    else
      EXPECT_EQ(id, first_id);
  }
}

TEST(OutputLayout, OutputIsByteIdenticalAcrossRunsAndThreadCounts) {
  Temp_dir dir;
  std::vector<std::vector<std::string>> ways = {
      {"--build-id=sha1"},
      {"--build-id=sha1"},
      {"--build-id=sha1", "--threads"},
      {"--build-id=sha1", "--threads", "--thread-count=3"},
      {"--build-id=sha1", "--no-mmap-output-file"},
  };
  std::string first;
  for (size_t i = 0; i < ways.size(); ++i) {
    std::string path = dir.file("out" + std::to_string(i));
    link_synthetic(command(path, ways[i]));
    std::string bytes = test_support::read_file(path);
    if (i == 0)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << "way " << i << " differs";
  }
}

}  // namespace
}  // namespace quarry
