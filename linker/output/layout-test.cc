// The output side of a link on its own: linker-made sections placed, laid
// out into segments, written through the final tasks and read back with the
// project's ELF reader; a freestanding AArch64 program made this way runs
// under qemu.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/workqueue.h"
#include "linker/input/object.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-test-support.h"
#include "linker/schedule.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/test/test-target.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/checksum.h"

// The final stage's tokens and its output-file object live as long as the
// link and are never freed, as in the linker itself; the synthetic links
// here end with the test process, so the leak check is told.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:quarry::queue_write_tasks\nleak:quarry::Layout_task_runner::invoke\n";
}

namespace quarry {
namespace {

using test_support::Elf_file;
using test_support::Temp_dir;

// exit(42) by the Linux system call: mov w0, #42; mov x8, #93; svc #0.
const unsigned char exit_42[] = {0x40, 0x05, 0x80, 0x52, 0xa8, 0x0b, 0x80, 0xd2, 0x01, 0x00, 0x00, 0xd4};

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
void link_synthetic(const std::vector<std::string>& words, const std::vector<std::string>& objects = {},
                    Map_file_writer* map_file = nullptr) {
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
  Link_state* state = testing::kept_for_the_link(new Link_state);
  Output_layout& layout = state->layout;
  Global_symbol_table& symtab = state->symtab;
  layout.create_notes_and_stack_segment();
  Output_data_const* code = new Output_data_const(exit_42, sizeof exit_42, 4);
  layout.place_section_data(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, code, PLACE_UNSET, false);
  // The entry the way the standard symbols are made: defined by the linker
  // in output data.
  symtab.define_in_output_data("_start", nullptr, origin_predefined, code, 0, sizeof exit_42, elf::STT_FUNC,
                               elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  layout.place_section_data(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC,
                            new Output_data_const(std::string("constant"), 8), PLACE_UNSET, false);
  layout.place_section_data(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                            new Output_data_const(std::string(100, 'd'), 16), PLACE_UNSET, false);
  layout.place_section_data(".bss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                            new Output_data_space(4096, 32, "** bss"), PLACE_UNSET, false);
  // Objects are laid out as the add-symbols tasks lay them out; they stay
  // out of the registry, so only the output side writes their merged and
  // unwind data, and no relocation task runs.
  static testing::Test_task task;
  std::vector<testing::Read_object*> reads;
  for (const std::string& path : objects) {
    reads.push_back(testing::kept_for_the_link(new testing::Read_object(path, &task)));
    testing::Read_object& read = *reads.back();
    ASSERT_NE(read.object, nullptr) << path;
    read.object->do_layout(&symtab, &layout, &read.data);
    // As after the add-symbols task: the symbols' views go and the file is
    // free for later readers.
    read.data.clear_symbols();
    read.in.input->file().unlock_file(&task);
  }
  if (map_file != nullptr) {
    // The registry of the link stays empty (no relocation tasks); the
    // discarded sections are listed from one of their own.
    Object_registry* listing = testing::kept_for_the_link(new Object_registry);
    for (testing::Read_object* read : reads) listing->add_object(read->object);
    map_file->list_discarded_input_sections(listing);
  }
  attach_pending_eh_frame_data(&layout);
  layout.attach_sections_to_segments(&link_params->target());

  Object_registry& registry = state->registry;
  Task_scheduler workqueue;
  workqueue.set_thread_count(options.threads() ? 4 : 1);
  workqueue.enqueue_task(
      new Task_function(new Layout_task_runner(&options, &registry, &symtab, &link_params->target(), &layout, map_file),
                        new Task_token(Task_token::BLOCKER, 0), "Task_function Layout_task_runner"));
  workqueue.run_tasks(0);
  ASSERT_EQ(environment.errors().error_count(), 0);
}

std::vector<std::string> command(const std::string& output, std::vector<std::string> extra) {
  std::vector<std::string> words = {"-o", output, "-z", "noexecstack"};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

const test_support::Elf_segment* find_segment(const Elf_file& elf, uint32_t type, uint32_t flags) {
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
      {"--build-id=sha1", 20, 1, nullptr},
      {"--build-id=md5", 16, 2, nullptr},
      {"--build-id=tree", 20, 1, nullptr},
      {"--build-id", 20, 1, nullptr},
      {"--build-id=uuid", 16, 0, nullptr},
      {"--build-id=0x01-02:03", 3, 0, "\x01\x02\x03"},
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
    EXPECT_EQ(bytes.size(), 16 + trove::align_to(c.descsz, 4)) << c.option;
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

// The reading threads work out each input section's output section name
// ahead of the walk; placing with those names must give the output
// sections, their order and every input's section that the layout's own
// mapping gives.
TEST(OutputLayout, OutputNamesWorkedOutAheadPlaceAsTheLayoutWould) {
  // One section of each kind of name the mapping and the placement tell
  // apart.
  const char* const sections =
      ".section .custom,\"a\"\n.byte 1\n"
      ".section .text.a,\"ax\"\nret\n"
      ".section .rodata.b,\"a\"\n.byte 2\n"
      ".section .data.rel.ro.local.c,\"aw\"\n.byte 3\n"
      ".section .data.rel.ro.d,\"aw\"\n.byte 4\n"
      ".section .ctors.00100,\"aw\"\n.quad 0\n"
      ".section .init_array.5,\"aw\",%init_array\n.quad 0\n"
      ".section .tdata.e,\"awT\"\n.byte 5\n"
      ".section .tbss.f,\"awT\",%nobits\n.zero 4\n"
      ".section .bss.g,\"aw\",%nobits\n.zero 8\n"
      ".section .rodata.str1.1,\"aMS\",%progbits,1\n.asciz \"s\"\n"
      ".section .text.hot.h,\"ax\"\nret\n"
      ".section .note.i,\"a\",%note\n.word 0\n"
      ".section .comment.j,\"\"\n.byte 6\n"
      // Names the layout treats apart, which must not pass for ordinary.
      ".section .note.GNU-stack,\"\",%progbits\n"
      ".section .gnu.warning.k,\"\"\n.asciz \"k is old\"\n"
      ".section .gnu.linkonce.t.l,\"ax\"\nret\n"
      ".section .gnu.attributes,\"\"\n.byte 7\n"
      // Sections the name or the flags leave out, sort, or move.
      ".section .gnu_debuglink,\"\"\n.byte 8\n"
      ".section .excluded,\"ae\"\n.byte 9\n"
      ".section .ctors,\"aw\"\n.quad 0, 0\n"
      ".section .dtors.00200,\"aw\"\n.quad 0\n"
      ".section .text.unlikely.m,\"ax\"\nret\n";
  Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, sections, "names");
  testing::Link_environment env;
  testing::Test_task task;
  struct Way {
    std::vector<std::string> sections;    // the output sections, in order
    std::vector<std::string> placements;  // each input section's
  };
  auto lay_out = [&](bool ahead) {
    testing::Read_object& read = *testing::kept_for_the_link(new testing::Read_object(path, &task));
    EXPECT_NE(read.object, nullptr);
    Way way;
    if (read.object == nullptr) return way;
    EXPECT_FALSE(read.data.output_names.empty());
    if (!ahead) read.data.output_names.clear();
    Output_layout& layout = *testing::kept_for_the_link(new Output_layout(1, nullptr));
    Version_script_data& version_script = *testing::kept_for_the_link(new Version_script_data);
    Global_symbol_table& symtab = *testing::kept_for_the_link(new Global_symbol_table(1024, &version_script));
    read.object->do_layout(&symtab, &layout, &read.data);
    for (Output_section* os : layout.section_list())
      way.sections.push_back(std::string(os->name()) + (os->must_sort_attached_input_sections() ? " sorted" : ""));
    for (unsigned int i = 1; i < read.object->shnum(); ++i) {
      Output_section* os = read.relobj()->do_output_section(i);
      way.placements.push_back(read.object->section_name(i) + " -> " + (os != nullptr ? os->name() : "-") +
                               (layout.ctors_section_moved_to_init_array(read.relobj(), i) ? " moved" : ""));
    }
    return way;
  };
  Way ahead = lay_out(true);
  Way plain = lay_out(false);
  EXPECT_EQ(ahead.sections, plain.sections);
  EXPECT_NE(std::find(ahead.sections.begin(), ahead.sections.end(), ".init_array sorted"), ahead.sections.end());
  EXPECT_EQ(ahead.placements, plain.placements);
  for (const char* placed :
       {".text.a -> .text", ".rodata.b -> .rodata", ".data.rel.ro.local.c -> .data.rel.ro.local", ".tbss.f -> .tbss",
        ".custom -> .custom", ".note.GNU-stack -> -", ".gnu.warning.k -> -", ".gnu.attributes -> -",
        ".gnu_debuglink -> -", ".excluded -> -", ".ctors -> .init_array moved"})
    EXPECT_NE(std::find(ahead.placements.begin(), ahead.placements.end(), placed), ahead.placements.end()) << placed;
  EXPECT_EQ(env.errors().error_count(), 0);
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

// Two C++ objects that throw and catch, with string literals in common:
// one copy of each string in the output, their unwind records merged into
// .eh_frame with one CIE per personality, and .eh_frame_hdr holding a
// table of every FDE, sorted, covered by PT_GNU_EH_FRAME.
TEST(OutputLayout, MergedStringsAndUnwindTablesOfTwoObjects) {
  Temp_dir dir;
  const char* first =
      "#include <cstdio>\n"
      "int thrower(int x) { if (x) throw x; std::puts(\"shared literal\"); return 0; }\n"
      "int caller(int x) { try { return thrower(x); } catch (int) { std::puts(\"only one\"); }"
      " return 1; }\n";
  const char* second =
      "#include <cstdio>\n"
      "int thrower(int);\n"
      "int other(int x) { try { return thrower(x); } catch (...) { std::puts(\"shared literal\"); }"
      " return 2; }\n"
      "int leaf(int x) { std::puts(\"second only\"); return x; }\n";
  std::vector<std::string> objects;
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, first, "first"));
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, second, "second"));
  std::string program = dir.file("program");
  link_synthetic(command(program, {"--eh-frame-hdr"}), objects);
  Elf_file elf = Elf_file::load(program);

  const test_support::Elf_section* rodata = elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  std::string strings = elf.section_data(*rodata);
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = strings.find(text); at != std::string::npos; at = strings.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(std::string("shared literal\0", 15)), 1u);
  EXPECT_EQ(count("only one"), 1u);
  EXPECT_EQ(count("second only"), 1u);

  const test_support::Elf_section* eh = elf.section(".eh_frame");
  const test_support::Elf_section* hdr = elf.section(".eh_frame_hdr");
  ASSERT_NE(eh, nullptr);
  ASSERT_NE(hdr, nullptr);
  std::string frames = elf.section_data(*eh);
  size_t cies = 0, fdes = 0;
  std::vector<uint64_t> fde_addresses;
  for (size_t at = 0; at + 4 <= frames.size();) {
    uint32_t length = static_cast<uint32_t>(elf.read(eh->offset + at, 4));
    if (length == 0) break;
    ASSERT_LE(at + 4 + length, frames.size());
    if (elf.read(eh->offset + at + 4, 4) == 0) {
      ++cies;
    } else {
      ++fdes;
      fde_addresses.push_back(eh->addr + at);
      // The CIE pointer leads back to a CIE.
      uint64_t cie_at = at + 4 - elf.read(eh->offset + at + 4, 4);
      EXPECT_EQ(elf.read(eh->offset + cie_at + 4, 4), 0u);
    }
    at += 4 + length;
  }
  EXPECT_EQ(fdes, 4u);  // thrower, caller, other, leaf
  // One CIE without a personality, one with it: shared by both objects.
  EXPECT_EQ(cies, 2u);

  const test_support::Elf_segment* segment = find_segment(elf, elf::PT_GNU_EH_FRAME, elf::PF_R);
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(segment->vaddr, hdr->addr);
  EXPECT_EQ(segment->memsz, hdr->size);
  EXPECT_EQ(elf.read(hdr->offset, 4), 0x3b031b01u);
  EXPECT_EQ(static_cast<int32_t>(elf.read(hdr->offset + 4, 4)),
            static_cast<int64_t>(eh->addr) - static_cast<int64_t>(hdr->addr + 4));
  ASSERT_EQ(elf.read(hdr->offset + 8, 4), fdes);
  ASSERT_EQ(hdr->size, 12 + 8 * fdes);
  std::vector<uint64_t> listed;
  int64_t previous = INT64_MIN;
  for (size_t i = 0; i < fdes; ++i) {
    int64_t start = static_cast<int32_t>(elf.read(hdr->offset + 12 + 8 * i, 4));
    EXPECT_GE(start, previous) << i;
    previous = start;
    listed.push_back(hdr->addr + static_cast<int32_t>(elf.read(hdr->offset + 16 + 8 * i, 4)));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, fde_addresses);
}

// The map of a small link: the discarded copy of an inline function, the
// memory map with the merged strings (no single address), the unwind data
// and the linker's own contents, pinned.
TEST(OutputLayout, MapFileOfASmallLink) {
  Temp_dir dir;
  const char* common = "inline int twice(int x) { return 2 * x; }\n";
  std::vector<std::string> objects;
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx,
                                                  std::string(common) + "int f(int x) { return twice(x); }\n"
                                                                        "const char* s() { return \"shared\"; }\n",
                                                  "one", {"-O0"}));
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx,
                                                  std::string(common) + "int g(int x) { return twice(x) + 1; }\n"
                                                                        "const char* t() { return \"shared\"; }\n",
                                                  "two", {"-O0"}));
  std::string program = dir.file("program");
  std::string map_path = dir.file("program.map");
  Map_file_writer map;
  {
    Output_environment environment(command(program, {}));
    ASSERT_TRUE(map.open(map_path.c_str()));
  }
  link_synthetic(command(program, {"-Map", map_path, "--eh-frame-hdr"}), objects, &map);
  map.close();
  std::string text = test_support::read_file(map_path);
  // Object names are paths in the test's directory.
  for (size_t at; (at = text.find(dir.file(""))) != std::string::npos;) text.replace(at, dir.file("").size(), "");
  const char* expected = R"(
Discarded input sections

 .group         0x0000000000000000        0x8 one.o
 .note.GNU-stack
                0x0000000000000000        0x0 one.o
 .group         0x0000000000000000        0x8 two.o
 .text._Z5twicei
                0x0000000000000000       0x1c two.o
 .note.GNU-stack
                0x0000000000000000        0x0 two.o

Memory map

 ** file header
                0x0000000000400000       0x40
 ** segment headers
                0x0000000000400040       0xe0

.text           0x0000000000400120       0x8c
 ** fill        0x0000000000400120        0xc
 .text          0x000000000040012c       0x30 one.o
 .text._Z5twicei
                0x000000000040015c       0x1c one.o
 .text          0x0000000000400178       0x34 two.o

.rodata         0x00000000004001b0        0xf
 ** fill        0x00000000004001b0        0x8
 ** merge strings
                0x00000000004001b8        0x7

.eh_frame       0x00000000004001c0       0xa0
 ** eh_frame    0x00000000004001c0       0xa0

.eh_frame_hdr   0x0000000000400260       0x34
 ** eh_frame_hdr
                0x0000000000400260       0x34

.data           0x00000000004102a0       0x64
 ** fill        0x00000000004102a0       0x64

.bss            0x0000000000410320     0x1000
 ** bss         0x0000000000410320     0x1000

.note.gnu.quarry-version
                0x0000000000000000       0x1c
 ** note header
                0x0000000000000000       0x10
 ** fill        0x0000000000000010        0xa
 ** zero fill   0x000000000000001a        0x2

.comment        0x0000000000000000       0x1d
 ** merge strings
                0x0000000000000000       0x1d

.symtab         0x0000000000000000       0x30
 ** symtab      0x0000000000000000       0x30

.strtab         0x0000000000000000        0x8
 ** string table
                0x0000000000000000        0x8

.shstrtab       0x0000000000000000       0x6e
 ** string table
                0x0000000000000000       0x6e
)";
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quarry
