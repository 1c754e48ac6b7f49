// The output side of whole links: the segment layout of a static program as
// hexlens shows it, the build-ID notes, the order of input sections inside
// their output sections, RELRO and bind-now in dynamic programs, the raw
// binary output, and outputs that do not change with the run or the number
// of threads. Fixtures are compiled with clang at test time, linked with
// quarry and run under qemu-aarch64.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_AARCH64_RELATIVE;

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_segment;
using test_support::program_path;
using test_support::run;
using test_support::symbol_value;
using test_support::Temp_dir;

#define REQUIRE_LIBC(file)                                                           \
  do {                                                                               \
    if (access((test_support::aarch64_sysroot() + "/lib/" file).c_str(), F_OK) != 0) \
      GTEST_SKIP() << "no " file " in " << test_support::aarch64_sysroot();          \
  } while (0)

// A program without a C library: its exit status is the sum of a word in
// .rodata, a word in .data and a zero word in .bss, so that a wrong address
// of any of the three segments' sections shows in the status.
const char freestanding_s[] = R"(
  .globl _start
  .text
_start:
  adrp x1, ro
  ldr w0, [x1, :lo12:ro]
  adrp x1, rw
  ldr w2, [x1, :lo12:rw]
  add w0, w0, w2
  adrp x1, zero
  ldr w2, [x1, :lo12:zero]
  add w0, w0, w2
  mov x8, #93
  svc #0
  .section .rodata
  .p2align 3
ro: .word 40
  .data
  .p2align 4
rw: .word 2
  .bss
  .p2align 5
zero: .zero 64
  .section .note.GNU-stack,"",@progbits
)";

std::string freestanding_object(const Temp_dir& dir) {
  return test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, freestanding_s,
                                       "freestanding");
}

using test_support::quarry;

// MEGABYTES of read-only data that is not zeros alone, so that a page lost
// or unmapped too early shows.
std::string big_object(const Temp_dir& dir, int megabytes) {
  return test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                       "\t.section .rodata.big,\"a\"\n\t.rept " + std::to_string(megabytes) +
                                           "\n\t.fill 1048575, 1, 0x5a\n\t.byte 0xc3\n\t.endr\n"
                                           "\t.section .note.GNU-stack,\"\",@progbits\n",
                                       "big");
}

// Starts ARGV with its output streams on /dev/null, not waited for; the
// process id, or -1.
pid_t start_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// A call of a symbol no input defines: the link fails while it writes.
std::string missing_symbol_object(const Temp_dir& dir) {
  return test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                       "\t.text\n\tbl nowhere\n\t.section .note.GNU-stack,\"\",@progbits\n", "missing");
}

using test_support::directory_entries;

// The compiler driver with quarry as its linker, against the sysroot's C
// library; the libraries are found through the driver's own search.
std::vector<std::string> driver_argv(const std::string& src, const std::string& exe,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> argv{test_support::require_tool("clang"),
                                "--target=aarch64-linux-gnu",
                                "-fuse-ld=lld",
                                "--ld-path=" + program_path("quarry"),
                                "-fintegrated-as",
                                "-O1",
                                src,
                                "-o",
                                exe};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// One program header as hexlens -l prints it (two lines per header).
struct Shown_segment {
  std::string type;
  uint64_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, align = 0;
  std::string flags;
};

// The entry address and the program headers that hexlens shows.
struct Shown_headers {
  uint64_t entry = 0;
  std::vector<Shown_segment> segments;
};

Shown_headers shown_headers(const std::string& file) {
  Command_result shown = run({program_path("hexlens"), "-h", "-l", "-W", file});
  EXPECT_EQ(shown.status, 0) << shown.command << "\n" << shown.err;
  Shown_headers headers;
  std::istringstream in(shown.out);
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line.find("Entry point address:") != std::string::npos)
      headers.entry = std::stoull(line.substr(line.find("0x")), nullptr, 16);
    if (line.find("Type") != std::string::npos && line.find("Offset") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.empty() || line.find("Section to Segment") != std::string::npos) break;
    std::istringstream words(line);
    Shown_segment segment;
    std::string offset, vaddr, paddr, filesz, memsz;
    words >> segment.type >> offset >> vaddr >> paddr >> filesz >> memsz;
    if (segment.type.empty() || offset.rfind("0x", 0) != 0) continue;
    // The flags are one to three letters separated by blanks, then the
    // alignment.
    std::string word;
    while (words >> word && word.rfind("0x", 0) != 0) segment.flags += word;
    segment.offset = std::stoull(offset, nullptr, 16);
    segment.vaddr = std::stoull(vaddr, nullptr, 16);
    segment.paddr = std::stoull(paddr, nullptr, 16);
    segment.filesz = std::stoull(filesz, nullptr, 16);
    segment.memsz = std::stoull(memsz, nullptr, 16);
    segment.align = std::stoull(word, nullptr, 16);
    headers.segments.push_back(segment);
  }
  return headers;
}

const Elf_segment* find_segment(const Elf_file& elf, uint32_t type) {
  for (const Elf_segment& segment : elf.segments())
    if (segment.type == type) return &segment;
  return nullptr;
}

// The freestanding program, linked -static, runs; hexlens shows the entry
// at _start, a read-only executable PT_LOAD holding the headers at the
// default text address, a writable PT_LOAD for .data and .bss, both aligned
// to the 64 KiB ABI page, and the stack segment; a static link has neither
// PT_PHDR nor PT_INTERP.
TEST(QuarryOutput, StaticProgramRunsWithTheSegmentLayout) {
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  std::string exe = dir.file("prog");
  Command_result linked = quarry({"-static", "-o", exe, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  if (no_runner.empty()) {
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
  }

  Elf_file elf = Elf_file::load(exe);
  Shown_headers headers = shown_headers(exe);
  EXPECT_EQ(headers.entry, symbol_value(elf, "_start", SHT_SYMTAB));
  EXPECT_EQ(headers.entry, elf.section(".text")->addr);
  ASSERT_EQ(headers.segments.size(), 3u);
  const Shown_segment& code = headers.segments[0];
  const Shown_segment& data = headers.segments[1];
  EXPECT_EQ(code.type, "LOAD");
  EXPECT_EQ(code.flags, "RE");
  EXPECT_EQ(code.offset, 0u);
  EXPECT_EQ(code.vaddr, 0x400000u);
  EXPECT_EQ(code.paddr, code.vaddr);
  EXPECT_EQ(code.align, 0x10000u);
  EXPECT_EQ(data.type, "LOAD");
  EXPECT_EQ(data.flags, "RW");
  EXPECT_EQ(data.align, 0x10000u);
  EXPECT_EQ(data.vaddr % 0x10000, data.offset % 0x10000);
  EXPECT_GE(data.vaddr, code.vaddr + code.memsz);
  EXPECT_EQ(headers.segments[2].type, "GNU_STACK");
  EXPECT_EQ(headers.segments[2].flags, "RW");

  // The code segment covers the headers, .text and .rodata; the data
  // segment's file image ends with .data and .bss follows in memory only.
  const Elf_section* rodata = elf.section(".rodata");
  const Elf_section* bss = elf.section(".bss");
  ASSERT_NE(rodata, nullptr);
  ASSERT_NE(bss, nullptr);
  EXPECT_LE(rodata->addr + rodata->size, code.vaddr + code.filesz);
  EXPECT_EQ(rodata->addr % 8, 0u);
  EXPECT_EQ(bss->addr % 32, 0u);
  EXPECT_EQ(data.vaddr + data.memsz, bss->addr + bss->size);
  // The segment starts where the code segment's image ends, on the next
  // page, and .data is aligned inside it.
  EXPECT_EQ(data.offset, code.filesz);
  EXPECT_EQ(data.filesz, elf.section(".data")->addr + elf.section(".data")->size - data.vaddr);
  // Every allocated section with file data lies where its segment maps it.
  for (const Elf_section& section : elf.sections())
    if ((section.flags & SHF_ALLOC) != 0 && section.type != SHT_NOBITS)
      EXPECT_EQ(section.addr - section.offset,
                section.addr < data.vaddr ? code.vaddr - code.offset : data.vaddr - data.offset)
          << section.name;
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// The stack segment follows -z execstack and -z stack-size; -Tbss gives
// .bss a PT_LOAD of its own at the address asked for; --rosegment gives
// read-only data its own segment, -N puts everything in one, and -n drops
// the page alignment. In each, every section's bytes lie in the file where
// its segment maps its address, and the program runs.
TEST(QuarryOutput, SegmentOptions) {
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  struct Case {
    std::vector<std::string> options;
    uint32_t stack_flags;
    uint64_t stack_size;
    size_t loads;
  } cases[] = {
      {{}, PF_R | PF_W, 0, 2},
      {{"-z", "execstack"}, PF_R | PF_W | PF_X, 0, 2},
      {{"-z", "stack-size=0x100000"}, PF_R | PF_W, 0x100000, 2},
      {{"-Tbss=0x800000"}, PF_R | PF_W, 0, 3},
      {{"--rosegment"}, PF_R | PF_W, 0, 3},
      {{"-N"}, PF_R | PF_W, 0, 1},
      {{"-n"}, PF_R | PF_W, 0, 2},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("prog");
    std::vector<std::string> args{"-static", "-o", exe, obj};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const Elf_segment* stack = find_segment(elf, PT_GNU_STACK);
    ASSERT_NE(stack, nullptr) << linked.command;
    EXPECT_EQ(stack->flags, c.stack_flags) << linked.command;
    EXPECT_EQ(stack->memsz, c.stack_size) << linked.command;
    EXPECT_EQ(stack->align, 16u) << linked.command;
    size_t loads = 0;
    for (const Elf_segment& segment : elf.segments()) loads += segment.type == PT_LOAD;
    EXPECT_EQ(loads, c.loads) << linked.command;
    if (c.options.size() == 1 && c.options[0] == "-Tbss=0x800000") {
      EXPECT_EQ(elf.section(".bss")->addr, 0x800000u);
      EXPECT_EQ(elf.segments().back().type, PT_GNU_STACK);
    }
    for (const Elf_section& section : elf.sections()) {
      if ((section.flags & SHF_ALLOC) == 0 || section.type == SHT_NOBITS) continue;
      bool mapped = false;
      for (const Elf_segment& segment : elf.segments())
        if (segment.type == PT_LOAD && section.addr >= segment.vaddr &&
            section.addr + section.size <= segment.vaddr + segment.filesz) {
          mapped = true;
          EXPECT_EQ(section.addr - segment.vaddr, section.offset - segment.offset)
              << section.name << ": " << linked.command;
          EXPECT_EQ(segment.vaddr % segment.align, segment.offset % segment.align) << linked.command;
        }
      EXPECT_TRUE(mapped) << section.name << ": " << linked.command;
    }
    if (no_runner.empty()) {
      Command_result ran = test_support::run_aarch64(exe);
      EXPECT_EQ(ran.status, 42) << linked.command << "\n" << ran.err;
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Addresses given to sections: .data placed above the code keeps the
// headers in the code segment at the start of the file and runs; placed
// into the code segment it is an overlap (unless --no-check-sections);
// placed below the code it is refused, as the load segments would be out
// of order. A refused link leaves no output behind.
TEST(QuarryOutput, GivenSectionAddresses) {
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  struct Case {
    std::vector<std::string> options;
    const char* error;  // nullptr: the link succeeds and runs
  } cases[] = {
      {{"--section-start=.data=0x500000"}, nullptr},
      {{"-Tdata=0x7000000"}, nullptr},
      {{"--section-start=.data=0x400010"},
       "error: load segment overlap [0x400000 -> 0x400114] and [0x400010 -> 0x400060]\n"},
      {{"--no-check-sections", "--section-start=.data=0x400010"}, nullptr},
      {{"--section-start=.data=0x100000"},
       "error: load segment [0x100000 -> 0x100060] placed below the preceding load segment "
       "[0x400000 -> 0x400114]\n"},
      {{"-Tdata=0x100000"}, "placed below the preceding load segment"},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("prog");
    unlink(exe.c_str());
    std::vector<std::string> args{"-static", "-o", exe, obj};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Command_result linked = quarry(args);
    if (c.error != nullptr) {
      EXPECT_EQ(linked.status, 1) << linked.command;
      EXPECT_NE(linked.err.find(c.error), std::string::npos) << linked.command << "\n" << linked.err;
      EXPECT_NE(access(exe.c_str(), F_OK), 0) << linked.command;
      continue;
    }
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    ASSERT_GE(elf.segments().size(), 2u);
    EXPECT_EQ(elf.segments()[0].offset, 0u) << linked.command;
    EXPECT_EQ(elf.segments()[0].vaddr, 0x400000u) << linked.command;
    EXPECT_LT(elf.segments()[0].vaddr, elf.segments()[1].vaddr) << linked.command;
    if (c.options.size() == 1)
      EXPECT_EQ(elf.section(".data")->addr, std::stoull(c.options[0].substr(c.options[0].rfind('=') + 1), nullptr, 16))
          << linked.command;
    else
      continue;  // overlapping segments are written but do not run
    if (no_runner.empty()) {
      Command_result ran = test_support::run_aarch64(exe);
      EXPECT_EQ(ran.status, 42) << linked.command << "\n" << ran.err;
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Relaxation debugging lays the file out twice, the second time from the
// segments and sections as saved before the first, and stops the link if
// anything moved; the output is the one a single pass writes. The cases
// cover a load segment at a given address (whose header fill is made anew
// in each pass), given data and bss addresses, and (below) the C library.
TEST(QuarryOutput, SecondLayoutPassRepeatsTheFirst) {
  Temp_dir dir;
  // Every case is linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string obj = freestanding_object(dir);
  const std::vector<std::string> cases[] = {
      {},
      {"--section-start=.text=0x401000"},
      {"--section-start=.data=0x500000", "-Tbss=0x900000"},
      {"-z", "execstack", "--build-id=sha1"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string once = dir.file("once"), twice = dir.file("twice");
    std::vector<std::string> args{"-static", obj};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> first = args, second = args;
    first.insert(first.end(), {"-o", once});
    second.insert(second.end(), {"-o", twice, "--debug=relaxation"});
    Command_result linked = quarry(first);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    linked = quarry(second);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_TRUE(test_support::read_file(once) == test_support::read_file(twice)) << linked.command;
    if (no_runner.empty()) EXPECT_EQ(test_support::run_aarch64(twice).status, 42) << linked.command;
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

TEST(QuarryOutput, SecondLayoutPassRepeatsTheFirstWithTheCLibrary) {
  REQUIRE_LIBC("libc.a");
  Temp_dir dir;
  std::string src = dir.write("hello.c",
                              "#include <stdio.h>\n"
                              "int main(void) { puts(\"twice\"); return 0; }\n");
  std::string once = dir.file("libc-once"), twice = dir.file("libc-twice");
  Command_result built = run(driver_argv(src, once, {"-static"}));
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  built = run(driver_argv(src, twice, {"-static", "-Wl,--debug=relaxation"}));
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  EXPECT_TRUE(test_support::read_file(once) == test_support::read_file(twice)) << built.command;
}

// The build-ID note of each style, in its own PT_NOTE segment: the
// description sizes, the given bytes of 0xHEX, the hashes taken over the
// whole file with the description zeroed, and no note without the option.
TEST(QuarryOutput, BuildIdNotes) {
  Temp_dir dir;
  // Every note is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string obj = freestanding_object(dir);
  struct Case {
    const char* option;
    size_t descsz;  // 0: no note at all
    const char* bytes;
  } cases[] = {
      {"--build-id=sha1", 20, nullptr}, {"--build-id=md5", 16, nullptr}, {"--build-id=uuid", 16, nullptr},
      {"--build-id=tree", 20, nullptr}, {"--build-id", 20, nullptr},     {"--build-id=0xa1b2c3", 3, "\xa1\xb2\xc3"},
      {"--build-id=none", 0, nullptr},  {nullptr, 0, nullptr},
  };
  std::map<std::string, std::string> ids;
  for (const Case& c : cases) {
    std::string exe = dir.file("prog");
    std::vector<std::string> args{"-static", "-o", exe, obj};
    if (c.option != nullptr) args.push_back(c.option);
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const Elf_section* note = elf.section(".note.gnu.build-id");
    if (c.descsz == 0) {
      EXPECT_EQ(note, nullptr) << linked.command;
      continue;
    }
    ASSERT_NE(note, nullptr) << linked.command;
    EXPECT_EQ(note->type, 7u);
    EXPECT_EQ(note->size, 16 + trove::align_to(c.descsz, 4)) << linked.command;
    EXPECT_EQ(elf.read(note->offset, 4), 4u);
    EXPECT_EQ(elf.read(note->offset + 4, 4), c.descsz) << linked.command;
    EXPECT_EQ(elf.read(note->offset + 8, 4), 3u);  // NT_GNU_BUILD_ID
    std::string bytes = elf.section_data(*note);
    EXPECT_EQ(bytes.substr(12, 4), std::string("GNU\0", 4));
    std::string desc = bytes.substr(16, c.descsz);
    if (c.bytes != nullptr) EXPECT_EQ(desc, std::string(c.bytes, c.descsz));
    EXPECT_NE(desc, std::string(c.descsz, '\0')) << linked.command;
    const Elf_segment* segment = find_segment(elf, PT_NOTE);
    ASSERT_NE(segment, nullptr) << linked.command;
    EXPECT_LE(segment->offset, note->offset);
    EXPECT_GE(segment->offset + segment->filesz, note->offset + note->size);
    ids[c.option] = desc;
    if (no_runner.empty()) EXPECT_EQ(test_support::run_aarch64(exe).status, 42) << linked.command;
  }
  // The hashed styles of the same file differ from each other only by
  // their algorithm; a uuid is new on every link.
  EXPECT_EQ(ids["--build-id"], ids["--build-id=sha1"]);
  std::string exe = dir.file("again");
  ASSERT_EQ(quarry({"-static", "-o", exe, obj, "--build-id=uuid"}).status, 0);
  Elf_file again = Elf_file::load(exe);
  const Elf_section* note = again.section(".note.gnu.build-id");
  ASSERT_NE(note, nullptr);
  EXPECT_NE(again.section_data(*note).substr(16, 16), ids["--build-id=uuid"]);
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// A C program against the static C library, hashed in 4 KiB chunks (the
// smallest file size for the tree hash lowered to 1): the tree build ID and
// the whole output are the same with and without threads, and differ from
// the SHA-1 of the whole file, so the chunk tasks did run.
TEST(QuarryOutput, TreeBuildIdDoesNotDependOnThreads) {
  REQUIRE_LIBC("libc.a");
  Temp_dir dir;
  // Every link is compared; only the run waits for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string src = dir.write("hello.c",
                              "#include <stdio.h>\n"
                              "int main(void) { printf(\"%d\\n\", 42); return 0; }\n");
  const std::string tree =
      "-Wl,--build-id=tree,--build-id-chunk-size-for-treehash=4096,"
      "--build-id-min-file-size-for-treehash=1";
  const std::vector<std::vector<std::string>> ways = {
      {"-static", tree},
      {"-static", tree, "-Wl,--threads,--thread-count=4"},
      {"-static", tree, "-Wl,--threads,--thread-count=16"},
      {"-static", "-Wl,--build-id=sha1"},
  };
  std::string first, first_id;
  for (size_t i = 0; i < ways.size(); ++i) {
    std::string exe = dir.file("hello" + std::to_string(i));
    Command_result built = run(driver_argv(src, exe, ways[i]));
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    std::string bytes = test_support::read_file(exe);
    Elf_file elf(bytes);
    const Elf_section* note = elf.section(".note.gnu.build-id");
    ASSERT_NE(note, nullptr) << built.command;
    ASSERT_GT(bytes.size(), 16 * 4096u) << "too few chunks for the tree hash";
    std::string id = bytes.substr(note->offset + 16, 20);
    if (i == 0) {
      first = bytes;
      first_id = id;
      if (no_runner.empty()) EXPECT_EQ(test_support::run_aarch64(exe).out, "42\n");
    } else if (i + 1 < ways.size()) {
      EXPECT_EQ(id, first_id) << built.command;
      EXPECT_TRUE(bytes == first) << built.command << " differs";
    } else {
      // Same image but for the description, hashed the other way.
      EXPECT_NE(id, first_id) << built.command;
      std::string unhashed = bytes, first_unhashed = first;
      unhashed.replace(note->offset + 16, 20, 20, '\0');
      first_unhashed.replace(note->offset + 16, 20, 20, '\0');
      EXPECT_TRUE(unhashed == first_unhashed) << built.command;
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// The build-ID note of BYTES holds the SHA-1 (or MD5) of the whole file
// with the description zeroed.
void expect_whole_file_digest(const std::string& bytes, bool sha1, const std::string& command) {
  EXPECT_EQ(test_support::build_id_of(bytes), test_support::whole_file_build_id(bytes, sha1)) << command;
}

// The build-ID note of BYTES holds the SHA-1 of the MD5s of its CHUNK-byte
// chunks, with the description zeroed.
void expect_tree_digest(const std::string& bytes, size_t chunk, const std::string& command) {
  EXPECT_EQ(test_support::build_id_of(bytes), test_support::tree_build_id(bytes, chunk)) << command;
}

// A file large enough that the pages the build-ID hash has read are
// unmapped while it goes on: with any hash, the tree's chunks too, and
// with or without the helper threads, the file is the one written from a
// buffer, where nothing is unmapped early, and its note holds the digest
// of the file with the description zeroed. The mapped links replace the
// previous output, so their zeros are raised while the large section is
// placed.
TEST(QuarryOutput, LargeHashedOutputIsWhole) {
  Temp_dir dir;
  // Every output is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string obj = freestanding_object(dir);
  std::string big = big_object(dir, 12);
  // The tree's chunks end off the pages and off the digest's blocks, so
  // that each has bytes past its last whole page that its neighbour must
  // not give back.
  const std::vector<std::vector<std::string>> styles = {
      {"--build-id=sha1"},
      {"--build-id=md5"},
      {"--build-id=tree", "--build-id-chunk-size-for-treehash=1000001", "--build-id-min-file-size-for-treehash=1"},
  };
  for (const std::vector<std::string>& style : styles) {
    std::string first;
    for (const char* way : {"--no-mmap-output-file", "--no-threads", "--threads"}) {
      std::string exe = dir.file("prog");
      std::vector<std::string> line = {"-static", way, "-o", exe, obj, big};
      line.insert(line.begin() + 1, style.begin(), style.end());
      Command_result linked = quarry(line);
      ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      std::string bytes = test_support::read_file(exe);
      ASSERT_GT(bytes.size(), size_t{12} << 20);
      if (first.empty()) {
        first = bytes;
        if (style.size() > 1)
          expect_tree_digest(bytes, 1000001, linked.command);
        else
          expect_whole_file_digest(bytes, style[0] == "--build-id=sha1", linked.command);
        if (no_runner.empty()) EXPECT_EQ(test_support::run_aarch64(exe).status, 42) << linked.command;
      } else {
        EXPECT_TRUE(bytes == first) << linked.command << " differs";
      }
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Debugging data large enough that, with threads, the build-ID hash reads
// the file while its relocations are still applied, one object and band of
// sections at a time (a small section alone at the front, a small one after
// a large one sharing its band): every place of the sections, and of the
// allocated data written before them, names a symbol, so a byte hashed
// before its relocation shows in the digest. With either hash and any
// thread count the file is the one written from a buffer, and its note
// holds the digest of the whole file with the description zeroed.
TEST(QuarryOutput, BuildIdHashFollowsThreadedWrites) {
  Temp_dir dir;
  std::vector<std::string> objects{freestanding_object(dir)};
  for (int n = 0; n < 4; ++n) {
    const std::string name = "helper" + std::to_string(n);
    objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                                    "\t.text\n\t.globl " + name + "\n" + name +
                                                        ":\n\tret\n"
                                                        "\t.data\n\t.rept 64\n\t.xword " +
                                                        name +
                                                        " + 4\n\t.endr\n"
                                                        "\t.section .debug_abbrev,\"\",@progbits\n"
                                                        "\t.rept 300\n\t.xword " +
                                                        name +
                                                        " + 2\n\t.endr\n"
                                                        "\t.section .debug_info,\"\",@progbits\n"
                                                        "\t.rept 20000\n\t.xword " +
                                                        name +
                                                        " + 8\n\t.fill 56, 1, 0x5a\n\t.endr\n"
                                                        "\t.section .debug_ranges,\"\",@progbits\n"
                                                        "\t.rept 700\n\t.xword " +
                                                        name +
                                                        " + 6\n\t.fill 8, 1, 0x3c\n\t.endr\n"
                                                        "\t.section .debug_line,\"\",@progbits\n"
                                                        "\t.rept 9000\n\t.xword " +
                                                        name +
                                                        "\n\t.fill 24, 1, 0xa5\n\t.endr\n"
                                                        "\t.section .note.GNU-stack,\"\",@progbits\n",
                                                    name));
  }
  for (const char* style : {"--build-id=sha1", "--build-id=md5"}) {
    std::string first;
    const std::vector<std::vector<std::string>> ways = {{"--no-mmap-output-file"},
                                                        {"--no-threads"},
                                                        {"--threads", "--thread-count", "2"},
                                                        {"--threads", "--thread-count", "3"},
                                                        {"--threads", "--thread-count", "15"}};
    for (const std::vector<std::string>& way : ways) {
      std::string exe = dir.file("prog");
      std::vector<std::string> args{"-static", style, "-o", exe};
      args.insert(args.end(), way.begin(), way.end());
      args.insert(args.end(), objects.begin(), objects.end());
      Command_result linked = quarry(args);
      ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      std::string bytes = test_support::read_file(exe);
      ASSERT_GT(bytes.size(), size_t{5} << 20);
      if (!first.empty()) {
        EXPECT_TRUE(bytes == first) << linked.command << " differs";
        continue;
      }
      first = bytes;
      expect_whole_file_digest(bytes, std::string(style) == "--build-id=sha1", linked.command);
    }
  }
}

// A real C program against the C library, statically and dynamically:
// the output is byte-identical across repeated runs, thread counts and
// with the output written from a buffer rather than a mapping.
TEST(QuarryOutput, OutputIsByteIdenticalAcrossRunsAndThreads) {
  REQUIRE_LIBC("libc.a");
  Temp_dir dir;
  // Every link is compared; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string src = dir.write("prog.c", R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static __thread int counter = 3;
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
int main(int argc, char **argv) {
  int v[] = {9, 4, 7};
  qsort(v, 3, sizeof v[0], cmp);
  char *p = strdup("output");
  printf("%s %d%d%d %d\n", p, v[0], v[1], v[2], counter + argc);
  free(p);
  return 0;
}
)");
  const std::vector<std::string> modes[] = {{"-static"}, {}};
  // The static form is checked whether or not the shared C library is there.
  const std::string no_shared_libc = access((test_support::aarch64_sysroot() + "/lib/libc.so.6").c_str(), F_OK) == 0
                                         ? ""
                                         : "no libc.so.6 in " + test_support::aarch64_sysroot();
  for (const std::vector<std::string>& mode : modes) {
    if (mode.empty() && !no_shared_libc.empty()) continue;
    const std::vector<std::string> ways[] = {
        {"-Wl,--build-id=sha1"},
        {"-Wl,--build-id=sha1"},
        {"-Wl,--build-id=sha1", "-Wl,--threads,--thread-count=2"},
        {"-Wl,--build-id=sha1", "-Wl,--threads,--thread-count=8"},
        {"-Wl,--build-id=sha1", "-Wl,--no-mmap-output-file"},
        {"-Wl,--build-id=sha1", "-Wl,--no-threads"},
    };
    std::string first;
    for (size_t i = 0; i < std::size(ways); ++i) {
      std::vector<std::string> extra = mode;
      extra.insert(extra.end(), ways[i].begin(), ways[i].end());
      std::string exe = dir.file("prog" + std::to_string(i));
      Command_result built = run(driver_argv(src, exe, extra));
      ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
      std::string bytes = test_support::read_file(exe);
      if (i == 0) {
        first = bytes;
        if (no_runner.empty()) {
          Command_result ran = test_support::run_aarch64(exe);
          EXPECT_EQ(ran.out, "output 479 4\n") << built.command << "\n" << ran.err;
        }
      } else {
        EXPECT_TRUE(bytes == first) << built.command << " differs from the first link";
      }
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
  if (!no_shared_libc.empty()) GTEST_SKIP() << no_shared_libc;
}

// Links OBJECTS as a shared library once for each of WAYS (the thread
// options), expects every output to be the first one's bytes, and returns
// those bytes (empty when a link failed).
std::string shared_library_alike_every_way(const Temp_dir& dir, const std::string& stem,
                                           const std::vector<std::string>& objects,
                                           const std::vector<std::vector<std::string>>& ways) {
  std::string first;
  for (size_t w = 0; w < ways.size(); ++w) {
    std::string out = dir.file(stem + std::to_string(w) + ".so");
    std::vector<std::string> args{"-shared", "-o", out};
    args.insert(args.end(), ways[w].begin(), ways[w].end());
    args.insert(args.end(), objects.begin(), objects.end());
    Command_result linked = quarry(args);
    if (linked.status != 0) {
      ADD_FAILURE() << linked.command << "\n" << linked.err;
      return std::string();
    }
    std::string bytes = test_support::read_file(out);
    if (w == 0)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << linked.command << " differs from the first link";
  }
  return first;
}

// A shared library of several objects with tens of thousands of dynamic
// relocations (enough that their section is sorted and written in pieces on
// helper threads), many sections, merged strings and unwind records: its
// bytes do not depend on the number of threads. The relocations come sorted
// (relative ones first by address, then by symbol and address), and each
// relative one still carries the addend of the word it fills.
TEST(QuarryOutput, ManyRelocationsAndSectionsDoNotDependOnThreads) {
  Temp_dir dir;
  constexpr int units = 4, pointers = 10000, functions = 300, externals = 200;
  std::vector<std::string> objects;
  for (int u = 0; u < units; ++u) {
    std::ostringstream src;
    for (int e = 0; e < externals; ++e) src << "extern int ext" << e << "(void);\n";
    src << "static int data" << u << "[" << pointers << "];\n";
    src << "int *table" << u << "[] = {";
    for (int i = 0; i < pointers; ++i) src << "&data" << u << "[" << i << "],";
    src << "};\n";
    // The same external symbols from every unit, so that each symbol's
    // relocations sit far apart.
    src << "void *externals" << u << "[] = {";
    for (int e = 0; e < externals; ++e) src << "(void *)ext" << (e * 7 + u) % externals << ",";
    src << "};\n";
    src << "const char *names" << u << "[] = {";
    for (int i = 0; i < functions; ++i) src << "\"name " << i % 50 << "\",";
    src << "};\n";
    for (int i = 0; i < functions; ++i)
      src << "int f" << u << "_" << i << "(int x) { return ext" << i % externals << "() + x * " << i << "; }\n";
    objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, src.str(),
                                                    "unit" + std::to_string(u),
                                                    {"-O1", "-fPIC", "-g", "-ffunction-sections", "-fdata-sections"}));
  }
  const std::vector<std::vector<std::string>> ways = {
      {"--no-threads"},
      {"--threads", "--thread-count=1"},
      {"--threads", "--thread-count=3"},
      {"--threads", "--thread-count=8"},
      {"--threads"},
  };
  const std::string first = shared_library_alike_every_way(dir, "lib", objects, ways);
  ASSERT_FALSE(first.empty());
  Elf_file elf(first);
  const Elf_section* rela = elf.section(".rela.dyn");
  ASSERT_NE(rela, nullptr);
  ASSERT_NE(elf.section(".eh_frame"), nullptr);
  std::vector<test_support::Elf_reloc> relocs = elf.relocs(*rela);
  ASSERT_GE(relocs.size(), size_t{units} * pointers);
  const uint32_t relative = R_AARCH64_RELATIVE;
  size_t relatives = 0;
  while (relatives < relocs.size() && relocs[relatives].type == relative) ++relatives;
  ASSERT_GE(relatives, size_t{units} * pointers);
  for (size_t i = 1; i < relocs.size(); ++i) {
    const test_support::Elf_reloc& a = relocs[i - 1];
    const test_support::Elf_reloc& b = relocs[i];
    if (i < relatives) {
      ASSERT_LT(a.offset, b.offset) << "relative record " << i;
    } else if (i > relatives) {
      ASSERT_NE(b.type, relative) << "record " << i;
      ASSERT_TRUE(a.sym < b.sym || (a.sym == b.sym && a.offset < b.offset)) << "record " << i;
    }
  }
  std::map<std::string, uint64_t> where;
  for (const test_support::Elf_symbol& sym : elf.symbols())
    if (sym.name.rfind("data", 0) == 0 || sym.name.rfind("table", 0) == 0) where[sym.name] = sym.value;
  std::map<uint64_t, int64_t> addend_at;
  for (size_t i = 0; i < relatives; ++i) addend_at[relocs[i].offset] = relocs[i].addend;
  for (int u = 0; u < units; ++u) {
    std::string n = std::to_string(u);
    ASSERT_TRUE(where.count("data" + n) && where.count("table" + n)) << "unit " << u;
    for (int i = 0; i < pointers; ++i) {
      auto found = addend_at.find(where["table" + n] + 8 * i);
      ASSERT_NE(found, addend_at.end()) << "table" << u << "[" << i << "]";
      ASSERT_EQ(static_cast<uint64_t>(found->second), where["data" + n] + 4 * i) << "table" << u << "[" << i << "]";
    }
  }
}

// Two objects bring the same COMDAT groups, more of them than one block of
// the layout's member lists holds (the next blocks are made ready on a
// thread of their own in a threaded link): the first object's copy of
// every group is kept, the second's dropped, and the bytes do not depend
// on the number of threads.
TEST(QuarryOutput, ManyComdatGroupsKeepTheFirstCopyOnAnyThreads) {
  Temp_dir dir;
  constexpr int groups = 40000;
  std::vector<std::string> objects;
  for (int u = 0; u < 2; ++u) {
    std::string src;
    for (int g = 0; g < groups; ++g) {
      const std::string name = "g" + std::to_string(g);
      src += "\t.section .text." + name + ",\"axG\",%progbits," + name + ",comdat\n\t.globl " + name + "\n\t.type " +
             name + ",%function\n" + name + ":\n" + (u == 0 ? "\tret\n" : "\tmov x0, #1\n\tret\n");
    }
    objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, src,
                                                    "groups" + std::to_string(u)));
  }
  const std::vector<std::vector<std::string>> ways = {
      {"--no-threads"}, {"--threads", "--thread-count=2"}, {"--threads", "--thread-count=8"}};
  const std::string first = shared_library_alike_every_way(dir, "groups", objects, ways);
  ASSERT_FALSE(first.empty());
  Elf_file elf(first);
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  // One four-byte copy of each group: the first object's.
  EXPECT_EQ(text->size, uint64_t{4} * groups);
  size_t defined = 0;
  for (const test_support::Elf_symbol& sym : elf.symbols())
    if (sym.name.size() > 1 && sym.name[0] == 'g' && sym.value != 0) ++defined;
  EXPECT_GE(defined, size_t{groups});
}

// Input sections in their output sections: constructors run by priority
// (the ones without a priority last), --sort-section=name orders .text by
// name, and a section-ordering file puts the sections it names, in its
// order, after those it does not name.
TEST(QuarryOutput, InputSectionOrder) {
  REQUIRE_LIBC("libc.a");
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  Temp_dir dir;
  std::string src = dir.write("order.c", R"(
#include <stdio.h>
__attribute__((constructor(300))) static void c300(void) { printf("300 "); }
__attribute__((constructor(101))) static void c101(void) { printf("101 "); }
__attribute__((constructor)) static void cdef(void) { printf("default "); }
__attribute__((constructor(200))) static void c200(void) { printf("200 "); }
__attribute__((section(".text.b_fn"), noinline)) int b_fn(void) { return 2; }
__attribute__((section(".text.a_fn"), noinline)) int a_fn(void) { return 1; }
__attribute__((section(".text.c_fn"), noinline)) int c_fn(void) { return 3; }
int main(void) { printf("main %d\n", a_fn() * 100 + b_fn() * 10 + c_fn()); return 0; }
)");
  std::string ordering = dir.write("ordering", ".text.c_fn\n.text.a_fn\n");
  struct Case {
    const char* option;
    const char* first;
    const char* second;
    const char* third;
  } cases[] = {
      {nullptr, "b_fn", "a_fn", "c_fn"},
      {"-Wl,--sort-section=name", "a_fn", "b_fn", "c_fn"},
      {nullptr, "b_fn", "c_fn", "a_fn"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::vector<std::string> extra{"-static"};
    if (c.option != nullptr) extra.push_back(c.option);
    if (i == 2) extra.push_back("-Wl,--section-ordering-file=" + ordering);
    std::string exe = dir.file("order");
    Command_result built = run(driver_argv(src, exe, extra));
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    if (no_runner.empty()) {
      Command_result ran = test_support::run_aarch64(exe);
      EXPECT_EQ(ran.out, "101 200 300 default main 123\n") << built.command << "\n" << ran.err;
    }
    Elf_file elf = Elf_file::load(exe);
    uint64_t first = symbol_value(elf, c.first, SHT_SYMTAB), second = symbol_value(elf, c.second, SHT_SYMTAB),
             third = symbol_value(elf, c.third, SHT_SYMTAB);
    EXPECT_LT(first, second) << built.command;
    EXPECT_LT(second, third) << built.command;
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// .text members go by the prefix of their names: .text.unlikely, .text.exit,
// .text.startup, .text.hot, then the rest in input order. A name that
// continues a prefix is ranked by it; one that stops short of a prefix, or
// only starts like one, is one of the rest.
TEST(QuarryOutput, TextMembersGoByTheirNamePrefix) {
  Temp_dir dir;
  struct Member {
    const char* section;
    const char* symbol;
  };
  // In input order.
  const Member members[] = {
      {".text.hot.a", "hot_a"},    {".text.ho", "rest_1"},       {".text.unlikely", "unlikely"},
      {".text.exi", "rest_2"},     {".text.startup.m", "start"}, {".text.exit.b", "exit_b"},
      {".text.unlikel", "rest_3"}, {".text.hotter", "hot_b"},    {".text.", "rest_4"},
      {".text.start", "rest_5"},   {".text.h", "rest_6"},        {".text.u", "rest_7"},
  };
  std::string source = ".globl _start\n";
  for (const Member& m : members)
    source += std::string(".section ") + m.section + ",\"ax\"\n.globl " + m.symbol + "\n" + m.symbol + ":\n" +
              (std::strcmp(m.symbol, "rest_1") == 0 ? "_start:\n" : "") + "ret\n";
  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, source, "ranks");
  const char* const expected[] = {"unlikely", "exit_b", "start",  "hot_a",  "hot_b",  "rest_1",
                                  "rest_2",   "rest_3", "rest_4", "rest_5", "rest_6", "rest_7"};
  for (const char* threads : {"--no-threads", "--threads"}) {
    std::string exe = dir.file(std::string("ranks") + threads);
    Command_result linked = quarry({"-static", threads, "-o", exe, obj});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    for (size_t i = 1; i < std::size(expected); ++i)
      EXPECT_LT(symbol_value(elf, expected[i - 1], SHT_SYMTAB), symbol_value(elf, expected[i], SHT_SYMTAB))
          << expected[i - 1] << " before " << expected[i] << " " << threads;
  }
}

// A dynamic program: PT_PHDR first, then PT_INTERP, the PT_LOAD segments,
// the others, and PT_GNU_RELRO last, covering .dynamic; -z now asks the
// dynamic linker to bind at load time, -z norelro drops the RELRO segment.
TEST(QuarryOutput, DynamicProgramSegmentsRelroAndBindNow) {
  REQUIRE_LIBC("libc.so.6");
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  Temp_dir dir;
  std::string src = dir.write("dyn.c",
                              "#include <stdio.h>\n"
                              "int main(void) { puts(\"dynamic\"); return 4; }\n");
  struct Case {
    const char* option;
    bool relro;
    bool now;
  } cases[] = {
      {"-Wl,-z,relro", true, false},
      {"-Wl,-z,relro,-z,now", true, true},
      {"-Wl,-z,norelro", false, false},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("dyn");
    Command_result built = run(driver_argv(src, exe, {c.option}));
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    if (no_runner.empty()) {
      Command_result ran = test_support::run_aarch64(exe);
      EXPECT_EQ(ran.out, "dynamic\n") << built.command << "\n" << ran.err;
      EXPECT_EQ(ran.status, 4) << built.command;
    }
    Elf_file elf = Elf_file::load(exe);
    const std::vector<Elf_segment>& segments = elf.segments();
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments[0].type, PT_PHDR);
    EXPECT_EQ(segments[0].offset, elf.is64() ? 64u : 52u);
    EXPECT_EQ(segments[1].type, PT_INTERP);
    EXPECT_EQ(segments[2].type, PT_LOAD);
    EXPECT_EQ(segments[2].offset, 0u);
    // The load segments are contiguous in the table.
    size_t at = 2;
    while (at < segments.size() && segments[at].type == PT_LOAD) ++at;
    for (; at < segments.size(); ++at) EXPECT_NE(segments[at].type, PT_LOAD) << built.command;
    const Elf_segment* relro = find_segment(elf, PT_GNU_RELRO);
    EXPECT_EQ(relro != nullptr, c.relro) << built.command;
    if (relro != nullptr) {
      EXPECT_EQ(&segments.back(), relro);
      EXPECT_EQ(relro->flags, PF_R | PF_W);
      // The region ends on a page, so that protecting it leaves the
      // writable data after it alone.
      EXPECT_EQ((relro->vaddr + relro->memsz) % 0x10000, 0u) << built.command;
      const Elf_segment* dynamic = find_segment(elf, PT_DYNAMIC);
      ASSERT_NE(dynamic, nullptr);
      EXPECT_LE(relro->vaddr, dynamic->vaddr);
      EXPECT_GE(relro->vaddr + relro->memsz, dynamic->vaddr + dynamic->memsz);
    }
    Command_result shown = run({program_path("hexlens"), "-d", exe});
    EXPECT_EQ(shown.out.find("BIND_NOW") != std::string::npos, c.now) << shown.out;
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// --oformat binary: the loadable bytes at their physical addresses, zeros
// before and between them, nothing after the last segment's file image. The
// headers are not loaded, so .text starts the image at the text address.
TEST(QuarryOutput, RawBinaryOutput) {
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  std::string bin = dir.file("prog.bin");
  Command_result linked = quarry({"-static", "--oformat", "binary", "-o", bin, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::string binary = test_support::read_file(bin);
  const size_t text = 0x400000, code_size = 40;
  ASSERT_GT(binary.size(), text + code_size);
  EXPECT_EQ(binary.find_first_not_of('\0'), text);
  // The last two instructions do not depend on addresses: mov x8, #93;
  // svc #0.
  EXPECT_EQ(binary.substr(text + code_size - 8, 8), std::string("\xa8\x0b\x80\xd2\x01\x00\x00\xd4", 8));
  // .rodata's word follows the code; the file ends with .data's word.
  EXPECT_EQ(binary.substr(text + code_size, 4), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(binary.substr(binary.size() - 4), std::string("\x02\0\0\0", 4));
  EXPECT_GE(binary.size(), 0x410000u);
  EXPECT_LT(binary.size(), 0x410000u + 0x100);
}

// An output that does not fit (a file-size limit here, as a full disk would
// be) fails the link with the reason, mapped or written on close, and
// leaves no part of the new output: the name keeps the file it held, or
// stays free.
TEST(QuarryOutput, AnOutputThatDoesNotFitFailsAndLeavesThePreviousOne) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                                  "\t.globl _start\n\t.text\n_start:\tmov x8, #93\n\tsvc #0\n"
                                                  "\t.data\n\t.fill 100000, 1, 1\n",
                                                  "large");
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  std::string exe = dir.file("out/prog");
  for (const char* mapping : {"--mmap-output-file", "--no-mmap-output-file"}) {
    for (bool old : {false, true}) {
      if (old) test_support::write_file(exe, std::string(100000, 'o'));
      // Past the limit a write fails instead of ending the process by a
      // signal; the output is larger than 16 blocks of either size, and
      // so is the file that it replaces.
      Command_result linked = run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                   program_path("quarry"), "-static", mapping, "-o", exe, obj});
      EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
      EXPECT_NE(linked.err.find(exe), std::string::npos) << linked.err;
      EXPECT_NE(linked.err.find("File too large"), std::string::npos) << linked.err;
      if (old)
        EXPECT_TRUE(test_support::read_file(exe) == std::string(100000, 'o')) << linked.command;
      else
        EXPECT_NE(access(exe.c_str(), F_OK), 0) << linked.command;
      EXPECT_EQ(directory_entries(dir.file("out")), old ? std::vector<std::string>{"prog"} : std::vector<std::string>{})
          << linked.command;
      unlink(exe.c_str());
    }
  }
}

// Stands in for a file system that reports a failed write-back only when
// the file is closed: every close of a regular file open for writing
// closes it and then fails with EIO.
const char failing_close_c[] = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
int close(int descriptor) {
  static int (*next_close)(int);
  if (next_close == 0) next_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  struct stat st;
  int flags = fcntl(descriptor, F_GETFL);
  int written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode);
  int result = next_close(descriptor);
  if (written && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
)";

// An output whose close fails is incomplete: the link fails naming it, and
// the name keeps the file it held, or stays free.
TEST(QuarryOutput, AnOutputWhoseCloseFailsFailsTheLink) {
  Temp_dir dir;
  const std::string quarry_path = program_path("quarry");
  bool dynamic = false;
  const Elf_file quarry_elf = Elf_file::load(quarry_path);
  for (const Elf_segment& segment : quarry_elf.segments())
    if (segment.type == PT_INTERP) dynamic = true;
  if (!dynamic) GTEST_SKIP() << "quarry is linked statically: no library can stand in for its close";
  ASSERT_EQ(mkdir(dir.file("shim").c_str(), 0755), 0);
  if (dir.file("shim").find(':') != std::string::npos) GTEST_SKIP() << "a ':' in the library path splits it";
  Command_result built =
      run({test_support::require_tool("clang"), "-shared", "-fPIC", "-o", dir.file("shim/libfailing-close.so"),
           dir.write("failing-close.c", failing_close_c), "-ldl"});
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  std::string obj = freestanding_object(dir);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  std::string exe = dir.file("out/prog");
  for (const char* mapping : {"--mmap-output-file", "--no-mmap-output-file"}) {
    for (bool old : {false, true}) {
      SCOPED_TRACE(testing::Message() << mapping << (old ? ", over an old output" : ", under a free name"));
      if (old) test_support::write_file(exe, "old");
      // The library is named without a directory, so that a space in the
      // path does not split the preload list.
      Command_result linked = run({"/bin/sh", "-c",
                                   "shim=$1; shift; LD_LIBRARY_PATH=$shim LD_PRELOAD=libfailing-close.so exec \"$0\" "
                                   "\"$@\"",
                                   quarry_path, dir.file("shim"), "-static", mapping, "-o", exe, obj});
      EXPECT_EQ(linked.status, 1) << linked.command << "\n" << linked.err;
      EXPECT_NE(linked.err.find(exe + ": close: " + strerror(EIO)), std::string::npos) << linked.err;
      if (old)
        EXPECT_EQ(test_support::read_file(exe), "old") << linked.command;
      else
        EXPECT_NE(access(exe.c_str(), F_OK), 0) << linked.command;
      EXPECT_EQ(directory_entries(dir.file("out")), old ? std::vector<std::string>{"prog"} : std::vector<std::string>{})
          << linked.command;
      unlink(exe.c_str());
    }
  }
}

// A link ended by a signal at the moment its new output first shows in the
// directory (or, having finished first, not at all) leaves at the output's
// name the file it held before or the complete new output, never a part of
// one; a catchable signal leaves nothing else behind, a SIGKILL at most the
// scratch file beside the name. A link that fails late (an undefined symbol
// is reported while sections are written) keeps the previous output too.
TEST(QuarryOutput, AnInterruptedLinkLeavesThePreviousOutputOrTheCompleteNewOne) {
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  std::string big = big_object(dir, 64);
  std::string missing = missing_symbol_object(dir);
  Command_result made = quarry({"-static", "-o", dir.file("whole"), obj, big});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  const std::string whole = test_support::read_file(dir.file("whole"));
  const std::string previous = test_support::read_file(obj);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  const std::string exe = dir.file("out/prog");

  test_support::write_file(exe, previous);
  Command_result failed = quarry({"-static", "-o", exe, obj, big, missing});
  EXPECT_EQ(failed.status, 1) << failed.command;
  EXPECT_TRUE(test_support::read_file(exe) == previous) << failed.command;
  EXPECT_EQ(directory_entries(dir.file("out")), std::vector<std::string>{"prog"});

  const std::string quarry_path = program_path("quarry");
  for (const char* mapping : {"--mmap-output-file", "--no-mmap-output-file"}) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      for (bool old : {true, false}) {
        SCOPED_TRACE(testing::Message() << mapping << ", signal " << signal_number
                                        << (old ? ", over an old output" : ", under a free name"));
        for (const std::string& name : directory_entries(dir.file("out"))) unlink(dir.file("out/" + name).c_str());
        struct stat before = {};
        if (old) {
          test_support::write_file(exe, previous);
          ASSERT_EQ(stat(exe.c_str(), &before), 0);
        }
        pid_t child = start_quiet({quarry_path, "-static", mapping, "-o", exe, obj, big});
        ASSERT_GE(child, 0);
        // Watched without a pause: the first sign of the new output is the
        // moment a link that writes in place has a part of it at the name.
        int status = 0;
        bool ended = false;
        for (;;) {
          if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
          }
          struct stat now;
          bool at_name = stat(exe.c_str(), &now) == 0;
          if ((old ? !at_name || now.st_ino != before.st_ino : at_name) ||
              directory_entries(dir.file("out")).size() > (old ? 1u : 0u))
            break;
        }
        if (!ended) {
          kill(child, signal_number);
          ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        std::vector<std::string> left = directory_entries(dir.file("out"));
        bool has_output = access(exe.c_str(), F_OK) == 0;
        if (has_output) {
          std::string bytes = test_support::read_file(exe);
          EXPECT_TRUE((old && bytes == previous) || bytes == whole)
              << "a file of " << bytes.size() << " bytes is at the output's name";
        }
        for (const std::string& name : left) {
          if (name == "prog") continue;
          EXPECT_EQ(signal_number, SIGKILL) << name << " is left behind";
          EXPECT_EQ(name.rfind("prog.", 0), 0u) << name << " is left behind";
        }
        if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal_number);
      }
    }
  }
}

// Messages read through a pipe whose reader stops after the first line (a
// script's "| head -1") end the link with SIGPIPE, which leaves nothing
// beside the output's name: no scratch file of the unfinished output.
TEST(QuarryOutput, AClosedPipeOfMessagesLeavesNoScratchFile) {
  Temp_dir dir;
  // Far more messages than a pipe holds, reported while the output is
  // written.
  std::string calls;
  for (int i = 0; i < 4000; ++i) calls += "\tbl missing_function_number_" + std::to_string(i) + "\n";
  std::string obj = test_support::compile_fixture(
      dir, "aarch64-linux-gnu", test_support::Lang::assembler,
      "\t.globl _start\n\t.text\n_start:\n" + calls + "\t.section .note.GNU-stack,\"\",@progbits\n", "many-missing");
  std::string big = big_object(dir, 8);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  const std::string exe = dir.file("out/prog");
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old output" : "under a free name");
    if (old) test_support::write_file(exe, "previous");
    Command_result piped =
        run({"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1 | head -1", program_path("quarry"), "-static", "-o", exe, obj, big});
    EXPECT_NE(piped.out.find("missing_function_number_"), std::string::npos) << piped.out;
    EXPECT_EQ(directory_entries(dir.file("out")), old ? std::vector<std::string>{"prog"} : std::vector<std::string>{})
        << piped.command;
    if (old) EXPECT_EQ(test_support::read_file(exe), "previous");
  }
}

// The processes a link has started beside its own threads: the children of
// PID, by the kernel's list.
std::vector<pid_t> children_of(pid_t pid) {
  std::istringstream list(
      test_support::read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// Whether process PID sleeps (waits in a system call), by the kernel's
// word for its state.
bool waits_in_sleep(pid_t pid) {
  const std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

// The descriptors a process holds, by number, with the file each names;
// none for a process that has ended.
std::map<int, struct stat> descriptors_of(pid_t pid) {
  std::map<int, struct stat> held;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& name : directory_entries(fds)) {
    struct stat st;
    if (stat((fds + "/" + name).c_str(), &st) == 0) held[std::stoi(name)] = st;
  }
  return held;
}

// Whether process PID has ended (gone, or a zombie its new parent has not
// reaped), by the kernel's word for its state.
bool has_ended(pid_t pid) {
  const std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z';
}

// Whether processes A and B share one address space, by the kernel's
// comparison; -1 when the kernel cannot tell.
int share_memory(pid_t a, pid_t b) {
#ifdef SYS_kcmp
  constexpr int kcmp_vm = 1;
  long same = syscall(SYS_kcmp, a, b, kcmp_vm, 0, 0);
  return same < 0 ? -1 : same == 0;
#else
  return -1;
#endif
}

// Whether the linker built beside this test shares its memory with its
// holder: not in a sanitizer build, whose run-time keeps state per thread.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HOLDER_SHARES_NO_MEMORY 1
#endif
#endif
#ifdef HOLDER_SHARES_NO_MEMORY
constexpr bool holder_shares_memory = false;
#else
constexpr bool holder_shares_memory = true;
#endif

#if defined(__x86_64__)
// The holder outlives the linker with its memory, but not with the output:
// a writable mapping of the new file left to it would keep that file open
// for writing, and a caller that runs the program as soon as the link has
// returned would be refused it (the file is busy). Large, so that freeing
// its mapping would take the holder a while.
TEST(QuarryOutput, TheOutputRunsAsSoonAsTheLinkHasEnded) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "x86_64-linux-gnu", test_support::Lang::assembler,
                                                  "\t.text\n\t.globl _start\n_start:\n\tmovl $60, %eax\n"
                                                  "\tmovl $42, %edi\n\tsyscall\n"
                                                  "\t.section .rodata.big,\"a\"\n\t.rept 48\n"
                                                  "\t.fill 1048575, 1, 0x5a\n\t.byte 0xc3\n\t.endr\n"
                                                  "\t.section .note.GNU-stack,\"\",@progbits\n",
                                                  "big-start");
  const std::string exe = dir.file("prog");
  for (int round = 0; round < 3; ++round) {
    Command_result linked = quarry({"-static", "-m", "elf_x86_64", "-o", exe, obj});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run({exe});
    EXPECT_EQ(ran.status, 42) << "round " << round << ": " << ran.err;
  }
}
#endif

// What ends with the link's process is left to a process of its own that
// the linker starts before its first thread, so that it happens after the
// link's status is returned: the freeing of a large file that the output
// replaces, and of the link's memory, which that process shares. It holds
// nothing of the linker's but a pipe and that old file (no standard stream
// of the caller's, whatever it reads), and ends once the linker has ended.
// What the caller sees of the link, its messages, status and output, is as
// without it.
TEST(QuarryOutput, TheReplacedOutputIsLetGoOnceTheLinkHasEnded) {
  // The linker is started by a fork of the test itself and its holder found
  // among its children: under an emulator neither is the process it means.
  TOOLCHAIN_SKIP_UNDER_EMULATOR("the test's own fork");
  const std::string own = std::to_string(getpid());
  if (access(("/proc/" + own + "/task/" + own + "/children").c_str(), R_OK) != 0)
    GTEST_SKIP() << "the kernel lists no process's children in /proc";
  Temp_dir dir;
  std::string obj = freestanding_object(dir);
  std::string big = big_object(dir, 48);
  Command_result made = quarry({"-static", "-o", dir.file("fresh"), obj, big});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  const std::string expected = test_support::read_file(dir.file("fresh"));
  const std::string exe = dir.file("prog");
  const std::string old_bytes(24 << 20, 'o');

  // Through the caller's pipes: status, messages and output as ever.
  test_support::write_file(exe, old_bytes);
  Command_result linked = quarry({"-static", "--stats", "-o", exe, obj, big});
  EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_NE(linked.err.find("output file size"), std::string::npos) << linked.err;
  EXPECT_TRUE(test_support::read_file(exe) == expected);
  std::string missing = missing_symbol_object(dir);
  test_support::write_file(exe, old_bytes);
  Command_result failed = quarry({"-static", "-o", exe, obj, big, missing});
  EXPECT_EQ(failed.status, 1) << failed.command;
  EXPECT_NE(failed.err.find("nowhere"), std::string::npos) << failed.err;
  EXPECT_TRUE(test_support::read_file(exe) == old_bytes);

  // The holder, caught while the linker is stopped: it holds the pipe on 0
  // and the old file, if any, on 1, nothing else. A link too quick to be
  // caught is tried again. A sanitizer build starts one only for an old
  // file.
  const std::string quarry_path = program_path("quarry");
  for (bool replaces : {true, false}) {
    SCOPED_TRACE(replaces ? "an old output replaced" : "a new output");
    if (!replaces && !holder_shares_memory) continue;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      unlink(exe.c_str());
      struct stat old_file = {};
      if (replaces) {
        test_support::write_file(exe, old_bytes);
        ASSERT_EQ(stat(exe.c_str(), &old_file), 0);
      }
      pid_t linker = start_quiet({quarry_path, "-static", "-o", exe, obj, big});
      ASSERT_GE(linker, 0);
      pid_t holder = -1;
      int status = 0;
      bool ended = false;
      while (holder < 0) {
        if (waitpid(linker, &status, WNOHANG) == linker) {
          ended = true;
          break;
        }
        for (pid_t child : children_of(linker)) holder = child;
      }
      if (!ended) {
        ASSERT_EQ(kill(linker, SIGSTOP), 0);
        // Looked at once it waits for the linker's end: before, it may be
        // between its start and its closing the rest, and a look may see a
        // descriptor before a change and the next one after it.
        for (int tries = 0; tries < 2000 && !waits_in_sleep(holder); ++tries) usleep(1000);
        std::map<int, struct stat> held = descriptors_of(holder);
        caught = true;
        EXPECT_EQ(held.size(), replaces ? 2u : 1u);
        ASSERT_TRUE(held.count(0));
        EXPECT_TRUE(S_ISFIFO(held[0].st_mode));
        if (replaces) {
          ASSERT_TRUE(held.count(1));
          EXPECT_EQ(held[1].st_ino, old_file.st_ino);
          EXPECT_EQ(held[1].st_dev, old_file.st_dev);
        }
        if (holder_shares_memory) EXPECT_NE(share_memory(linker, holder), 0);
        ASSERT_EQ(kill(linker, SIGCONT), 0);
        ASSERT_EQ(waitpid(linker, &status, 0), linker);
      }
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(test_support::read_file(exe) == expected);
      if (holder < 0) continue;
      // Once the linker has ended, the holder ends too.
      bool let_go = false;
      for (int tries = 0; tries < 5000 && !let_go; ++tries) {
        let_go = has_ended(holder);
        if (!let_go) usleep(1000);
      }
      EXPECT_TRUE(let_go) << "the holder outlives the linker";
    }
    EXPECT_TRUE(caught) << "no holder was seen";
  }
}

}  // namespace
