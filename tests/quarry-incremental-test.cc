// Incremental-link information end to end: AArch64 programs linked with
// --incremental-full run as without it and carry the record of their
// inputs; relinks of such outputs give the reasons why no update is made,
// fall back to full links, and with --incremental-update stop with status
// 2 and leave the previous output as it was; damaged previous outputs only
// ever give reasons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::read_file;
using test_support::read_le;
using test_support::Temp_dir;
using test_support::write_file;

// Everything is built for and run on this one target; only the foreign previous output in
// UnusablePreviousOutputs is compiled for a different one.
constexpr const char* triple = "aarch64-linux-gnu";
// The reason follows directly after this text on the same line. ScriptChangeDecision cuts the
// reason out by this string's length, so the trailing space has to stay.
constexpr const char* reason_prefix = "the link might take longer: cannot perform incremental link: ";

// The record of inputs as the tests read it back (little-endian outputs).
struct Input_entry {
  // An entry takes 24 bytes in the section: name offset at 0, info at 4, seconds at 8, nanoseconds
  // at 16, flags at 20, serial at 22. The info field is itself a byte offset into the inputs
  // section, where the details of that input start.
  std::string name;
  uint32_t info = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint16_t flags = 0, serial = 0;
  // The low byte of the flags is the kind of input; higher bits are separate marks, so flags has
  // to be masked before it is compared with a kind.
  unsigned kind() const { return flags & 0xff; }
};

// Holds copies of the raw section bytes beside the decoded entries, so a record stays usable after
// its Elf_file is gone and the tests can follow byte offsets that read_record does not decode.
struct Incremental_record {
  std::string inputs, symtab, relocs, got_plt, strtab;
  uint32_t version = 0;
  std::string command_line;
  std::vector<Input_entry> entries;

  // Strings are NUL-terminated, so going through c_str() ends the result at the first NUL and not
  // at the end of the table. The offset has to lie inside strtab.
  std::string string(uint32_t offset) const { return std::string(strtab.c_str() + offset); }
  // The argument is a byte offset into the inputs section, not a word index.
  uint32_t word(uint64_t at) const { return static_cast<uint32_t>(read_le(inputs, at, 4)); }
  // Matches the end of the name, because the directories in front differ between machines. That
  // also keeps similar names apart: "/libc.so" does not match "/libc.so.6", and "/libb.a" does not
  // match "libb.a(b.o)". The first match wins, and -1 means none, so callers check the result
  // before indexing entries.
  int find(const std::string& suffix) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& n = entries[i].name;
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
};

// Returns the first match or null. The pointer refers into the sections of elf and is valid only
// as long as elf is.
const Elf_section* section_of_type(const Elf_file& elf, uint32_t type) {
  for (const Elf_section& s : elf.sections())
    if (s.type == type) return &s;
  return nullptr;
}

// Decodes the header and the entry table. It is meant for an output that was just linked with
// incremental information, as it follows the stored offsets without checking them.
Incremental_record read_record(const Elf_file& elf) {
  Incremental_record r;
  const Elf_section* inputs = section_of_type(elf, 0x6fff4700);
  if (inputs == nullptr) throw std::runtime_error("no .gnu_incremental_inputs");
  r.inputs = elf.section_data(*inputs);
  r.symtab = elf.section_data(*section_of_type(elf, 0x6fff4701));
  r.relocs = elf.section_data(*section_of_type(elf, 0x6fff4702));
  r.got_plt = elf.section_data(*section_of_type(elf, 0x6fff4703));
  // The string table is found through the link field of the inputs section, not by its name, so
  // this also depends on the linker having set that field.
  r.strtab = elf.section_data(elf.sections().at(inputs->link));
  r.version = r.word(0);
  r.command_line = r.string(r.word(8));
  uint32_t n = r.word(4);
  for (uint32_t i = 0; i < n; ++i) {
    // The header is 16 bytes: version at 0, entry count at 4, command line offset at 8. Entry 2,
    // for example, starts at 16 + 24 * 2 = 64.
    uint64_t at = 16 + 24 * uint64_t{i};
    Input_entry e;
    e.name = r.string(r.word(at));
    e.info = r.word(at + 4);
    e.seconds = static_cast<int64_t>(read_le(r.inputs, at + 8, 8));
    e.nanoseconds = r.word(at + 16);
    e.flags = static_cast<uint16_t>(read_le(r.inputs, at + 20, 2));
    e.serial = static_cast<uint16_t>(read_le(r.inputs, at + 22, 2));
    r.entries.push_back(e);
  }
  return r;
}

// The quarry command line that the compiler driver would run for a link.
std::vector<std::string> quarry_line(const std::vector<std::string>& objects, const std::string& output,
                                     const std::vector<std::string>& flags) {
  std::vector<std::string> with = flags;
  // With -### clang prints the commands it would run to standard error and runs none of them, so
  // no output is written here.
  with.push_back("-###");
  Command_result r = test_support::link_with_clang(triple, objects, output, with);
  std::string quarry = test_support::program_path("quarry");
  // Searching for the path together with its quotes finds the program word of the link command and
  // not a mention of the path inside another argument.
  size_t line_start = r.err.find("\"" + quarry + "\"");
  if (line_start == std::string::npos) throw std::runtime_error("no link line: " + r.err);
  std::string line = r.err.substr(line_start, r.err.find('\n', line_start) - line_start);
  std::vector<std::string> words;
  // Splits the line into its double-quoted words; whatever stands between the quotes is skipped. A
  // backslash makes the next character literal, so "a\"b" gives a"b and does not end the word
  // early. The inner loop stops on the closing quote, and the outer increment steps over it.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    std::string word;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      word += line[i];
    }
    words.push_back(word);
  }
  words.erase(words.begin());  // quarry itself
  return words;
}

// Takes the line by value, so the added words do not reach the caller's copy. They come after all
// inputs, which matters for options that act only on the files behind them.
Command_result quarry_with(std::vector<std::string> line, const std::vector<std::string>& more) {
  line.insert(line.end(), more.begin(), more.end());
  return test_support::quarry(line);
}

class IncrementalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    auto compile = [&](const char* source, const char* name) {
      return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name, {"-O1"});
    };
    // shared_fn is called from hello, a and b but defined in c, which gives three objects with
    // relocations against one global symbol. ptr is a writable global initialised with an address,
    // so .data keeps an absolute relocation against shared_value.
    hello_ = compile(
        "#include <stdio.h>\n"
        "extern int a(void); extern int b(void); int shared_fn(int x);\n"
        "long shared_value = 7;\n"
        "long* ptr = &shared_value;\n"
        "int main(void) {\n"
        "  printf(\"hello %d %d %ld %d\\n\", a(), b(), *ptr, shared_fn(1));\n"
        "  return 0;\n"
        "}\n",
        "hello");
    a_ = compile(
        "int shared_fn(int x);\n"
        "int a(void) { return shared_fn(2) + 1; }\n",
        "a");
    c_ = compile("int shared_fn(int x) { return x * 10; }\n", "c");
    b_ = compile(
        "int shared_fn(int x);\n"
        "int b(void) { return shared_fn(3) + 2; }\n",
        "b");
    // b.o comes from an archive: its entry precedes the archive's.
    libb_ = dir_.file("libb.a");
    // The s in "crs" writes the symbol index, through which the linker finds that b.o defines b.
    Command_result ar = test_support::run({test_support::require_tool("llvm-ar"), "crs", libb_, b_});
    ASSERT_EQ(ar.status, 0) << ar.err;
    output_ = dir_.file("prog");
    // The archive comes after hello.o, whose call of b makes the linker take b.o from it. With
    // -no-pie the addresses are fixed at link time, so the value of ptr can be read from the file
    // itself.
    line_ = quarry_line({hello_, a_, libb_, c_}, output_, {"-no-pie", "-Wl,-z,norelro"});
  }

  // Each call writes to output_, so the result of one call is the previous output that the next
  // one finds. The order of the calls in a test is therefore part of the test.
  Command_result link(const std::vector<std::string>& more) { return quarry_with(line_, more); }

  Temp_dir dir_;
  std::string hello_, a_, b_, c_, libb_, output_;
  std::vector<std::string> line_;
};

// From the sources: a() is 2 * 10 + 1 = 21, b() is 3 * 10 + 2 = 32, *ptr is 7 and shared_fn(1) is
// 10.
constexpr const char* expected_output = "hello 21 32 7 10\n";

TEST_F(IncrementalTest, FullLinkRunsAndRecordsItsInputs) {
  Command_result plain = link({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(test_support::run_target(triple, output_).out, expected_output);

  Command_result full = link({"--incremental-full"});
  ASSERT_EQ(full.status, 0) << full.err;
  Command_result ran = test_support::run_target(triple, output_);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, expected_output);

  Elf_file elf = Elf_file::load(output_);
  Incremental_record r = read_record(elf);
  EXPECT_EQ(r.version, 2u);
  EXPECT_EQ(r.command_line.rfind("quarry '", 0), 0u) << r.command_line;
  // The incremental options are left out of the recorded line. Otherwise a relink with
  // --incremental would differ from the --incremental-full link before it by that option alone.
  EXPECT_EQ(r.command_line.find("incremental"), std::string::npos) << r.command_line;

  // The C library's script precedes the inputs it names; the loader it
  // names as needed is flagged so.
  int script = r.find("/libc.so");
  int libc = r.find("/libc.so.6");
  int loader = r.find("ld-linux-aarch64.so.1");
  ASSERT_GE(script, 0);
  ASSERT_GE(libc, 0);
  ASSERT_GE(loader, 0);
  // The kinds checked in this test are 2 for an archive member, 3 for an archive, 4 for a shared
  // library and 5 for a linker script.
  EXPECT_EQ(r.entries[script].kind(), 5u);
  EXPECT_LT(script, libc);
  EXPECT_EQ(r.entries[libc].kind(), 4u);
  EXPECT_EQ(r.entries[libc].serial, 0u);
  EXPECT_EQ(r.entries[loader].flags & 0x4000, 0x4000);
  // The archive follows the member the link took from it.
  int member = r.find("libb.a(b.o)");
  int archive = r.find("/libb.a");
  std::string names;
  for (const Input_entry& e : r.entries) names += e.name + "\n";
  ASSERT_GE(member, 0) << names;
  ASSERT_GE(archive, 0);
  EXPECT_EQ(r.entries[member].kind(), 2u);
  EXPECT_EQ(r.entries[archive].kind(), 3u);
  EXPECT_LT(member, archive);
  // The archive's details begin with the number of members taken, here one. The word at 8 refers
  // to the member by the byte offset of its entry, not by its index: a member at index 3 is stored
  // as 16 + 24 * 3 = 88.
  EXPECT_EQ(r.word(r.entries[archive].info), 1u);
  EXPECT_EQ(r.word(r.entries[archive].info + 8), 16 + 24 * uint32_t(member));
  // Times are the files' own, to the nanosecond.
  struct stat st;
  ASSERT_EQ(stat(hello_.c_str(), &st), 0);
  int hello = r.find("/hello.o");
  ASSERT_GE(hello, 0);
  EXPECT_EQ(r.entries[hello].seconds, st.st_mtim.tv_sec);
  EXPECT_EQ(r.entries[hello].nanoseconds, uint32_t(st.st_mtim.tv_nsec));
  // The details of each input start on an 8-byte boundary; an info of 0 passes as well.
  for (const Input_entry& e : r.entries) EXPECT_EQ(e.info % 8, 0u) << e.name;

  // shared_fn is called from three objects: its chain runs from the last
  // object's record to the first one's.
  std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  const Elf_section* symtab_section = elf.section(".symtab");
  ASSERT_NE(symtab_section, nullptr);
  // In ELF the info field of a symbol table is the index of its first non-local symbol. The
  // incremental symbol table has entries from that symbol on.
  uint32_t first_global = symtab_section->info;
  uint32_t shared_fn = 0, shared_value = 0;
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].name == "shared_fn") shared_fn = i;
    if (symbols[i].name == "shared_value") shared_value = i;
  }
  // A name that was not found leaves the index at 0, the null symbol, which is below first_global.
  // Stopping here also keeps the subtraction below from wrapping around.
  ASSERT_GE(shared_fn, first_global);
  EXPECT_EQ(r.symtab.size(), 4 * (symbols.size() - first_global));
  uint64_t got = read_le(r.got_plt, 0, 4), plt = read_le(r.got_plt, 4, 4);
  // Two 4-byte counts come first, then one byte per GOT entry padded to 4, 8 bytes per GOT entry
  // and 4 bytes per PLT entry. With 5 GOT and 3 PLT entries that is 8 + 8 + 40 + 12 = 68 bytes,
  // and the PLT words start at 56.
  EXPECT_EQ(r.got_plt.size(), 8 + trove::align_to(got, 4) + 8 * got + 4 * plt);
  // Every PLT entry names its owner; printf has one.
  uint64_t plt_words = 8 + trove::align_to(got, 4) + 8 * got;
  bool printf_seen = false;
  for (uint64_t j = 0; j < plt; ++j) {
    uint64_t owner = read_le(r.got_plt, plt_words + 4 * j, 4);
    ASSERT_LT(owner, symbols.size());
    EXPECT_NE(owner, 0u);
    printf_seen = printf_seen || symbols[owner].name == "printf";
  }
  EXPECT_TRUE(printf_seen);
  // The word for a global symbol is the offset in the inputs section of the first record in its
  // chain. Each record holds the symbol index at 0, the offset of the next record at 8 and the
  // relocation count at 12; an offset of 0 ends the chain.
  uint32_t record = static_cast<uint32_t>(read_le(r.symtab, 4 * (shared_fn - first_global), 4));
  std::vector<uint32_t> chain;
  // The guard ends the walk after ten records, so a chain that loops back on itself fails the size
  // check below and does not hang the test.
  for (int guard = 0; record != 0 && guard < 10; ++guard) {
    EXPECT_EQ(r.word(record), shared_fn);
    EXPECT_NE(r.word(record + 12), 0u);  // its relocation count
    chain.push_back(record);
    record = r.word(record + 8);
  }
  // The three are b.o, a.o and hello.o. c.o only defines the function, and its record is not on
  // the chain.
  ASSERT_EQ(chain.size(), 3u);
  // The details lie in the order of the entries. The head of the chain must therefore lie behind
  // the start of b.o's details, and its tail before the details of the entry after hello.o.
  EXPECT_GT(chain[0], r.entries[member].info);
  EXPECT_LT(chain[2], r.entries[hello + 1].info);

  // hello.o's record of shared_value leads to the R_AARCH64_ABS64 of ptr in
  // .data, whose place holds the relocated value.
  uint32_t info = r.entries[hello].info;
  uint32_t sections = r.word(info), globals = r.word(info + 4);
  bool found = false;
  for (uint32_t k = 0; k < globals; ++k) {
    // An object's details are a 32-byte head with the section and global counts in its first two
    // words, then 24 bytes per section and 20 bytes per global. With 4 sections, the record of
    // global 2 is at info + 32 + 96 + 40 = info + 168.
    uint64_t at = info + 32 + 24 * uint64_t{sections} + 20 * uint64_t{k};
    // A record with a relocation count of 0 has no relocation to follow, so its offset at 16 is
    // not used.
    if (r.word(at) != shared_value || r.word(at + 12) == 0) continue;
    uint64_t reloc = r.word(at + 16);
    // A relocation record is 24 bytes, with the type at 0, the output section index at 4 and the
    // offset within that section at 8. The bound is checked before any of these are read.
    ASSERT_LE(reloc + 24, r.relocs.size());
    EXPECT_EQ(read_le(r.relocs, reloc, 4), 257u);  // R_AARCH64_ABS64
    const Elf_section& place = elf.sections().at(read_le(r.relocs, reloc + 4, 4));
    uint64_t offset = read_le(r.relocs, reloc + 8, 8);
    EXPECT_EQ(place.name, ".data");
    // ptr points to the start of shared_value, so there is no addend and the stored 8 bytes equal
    // the symbol's value.
    EXPECT_EQ(read_le(elf.section_data(place), offset, 8), symbols[shared_value].value);
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(IncrementalTest, StaticLinkRuns) {
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  // The driver is asked again because -static changes the libraries and startup files it passes;
  // adding the option to line_ would not do that.
  std::vector<std::string> line = quarry_line({hello_, a_, libb_, c_}, output_, {"-static", "-Wl,-z,norelro"});
  Command_result full = quarry_with(line, {"--incremental-full"});
  ASSERT_EQ(full.status, 0) << full.err;
  Command_result ran = test_support::run_target(triple, output_);
  EXPECT_EQ(ran.out, expected_output) << ran.err;
  EXPECT_EQ(read_record(Elf_file::load(output_)).version, 2u);
}

TEST_F(IncrementalTest, CommandLineQuotingAndIdenticalLinks) {
  std::string quoted = dir_.file("it's.o");
  ASSERT_EQ(link({}).status, 0);
  // The same object under a name with a single quote in it, to test how the recorded command line
  // quotes its words.
  write_file(quoted, read_file(a_));
  std::vector<std::string> line = line_;
  for (std::string& word : line)
    if (word == a_) word = quoted;
  Command_result r = quarry_with(line, {"--incremental-full", "--debug=files"});
  ASSERT_EQ(r.status, 0) << r.err;
  Incremental_record record = read_record(Elf_file::load(output_));
  EXPECT_EQ(record.command_line.rfind("quarry '", 0), 0u);
  EXPECT_NE(record.command_line.find("'-o' '" + output_ + "'"), std::string::npos) << record.command_line;
  // Each word is recorded in single quotes. A quote inside it closes the string, adds a
  // double-quoted quote and opens the string again, so it's.o is recorded as 'it'"'"'s.o'.
  EXPECT_NE(record.command_line.find("'" + dir_.file("it'\"'\"'s.o") + "'"), std::string::npos) << record.command_line;
  EXPECT_EQ(record.command_line.find("--debug"), std::string::npos);

  std::string first = read_file(output_);
  // The same line over an existing output must give the same bytes, so nothing from the time of
  // the link or from the old output may enter the file.
  ASSERT_EQ(quarry_with(line, {"--incremental-full", "--debug=files"}).status, 0);
  EXPECT_EQ(read_file(output_), first);
  // With threads the options, and so the recorded command line and the
  // build ID over it, differ; the threaded links agree with each other and
  // in every other section.
  const std::vector<std::string> threaded = {"--incremental-full", "--threads", "--thread-count=4"};
  ASSERT_EQ(quarry_with(line, threaded).status, 0);
  std::string with_threads = read_file(output_);
  ASSERT_EQ(quarry_with(line, threaded).status, 0);
  EXPECT_EQ(read_file(output_), with_threads);
  Elf_file a(first), b(with_threads);
  ASSERT_EQ(a.sections().size(), b.sections().size());
  // The recorded command line is kept in the string table, and the inputs section refers to that
  // table by offsets, so both may differ along with the build ID. Sections are compared by index,
  // which relies on both links giving them the same order.
  for (size_t i = 0; i < a.sections().size(); ++i)
    if (a.sections()[i].name != ".gnu_incremental_strtab" && a.sections()[i].name != ".gnu_incremental_inputs" &&
        a.sections()[i].name != ".note.gnu.build-id")
      EXPECT_EQ(a.section_data(a.sections()[i]), b.section_data(b.sections()[i])) << a.sections()[i].name;
}

TEST_F(IncrementalTest, RelinksFallBackWithTheirReasons) {
  ASSERT_EQ(link({"--incremental-full"}).status, 0);
  // Nothing changed: only the back end stands in the way.
  Command_result same = link({"--incremental"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.err.find(std::string(reason_prefix) + "target does not support incremental update"), std::string::npos)
      << same.err;
  EXPECT_NE(same.err.find("linking with --incremental-full"), std::string::npos);

  // The option comes last, so it affects no library and the link gives a program that behaves the
  // same; only the command line differs. The full link that follows records the line with
  // --as-needed.
  Command_result added = link({"--incremental", "--as-needed"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.err.find(std::string(reason_prefix) + "command line changed\n"), std::string::npos) << added.err;
  EXPECT_NE(added.err.find("linking with --incremental-full"), std::string::npos);
  EXPECT_EQ(test_support::run_target(triple, output_).out, expected_output);

  // Taken right before the refused update, as the two relinks above have already replaced the
  // output.
  std::string before = read_file(output_);
  Command_result update = link({"--incremental-update", "--debug=incremental"});
  EXPECT_EQ(update.status, 2);
  EXPECT_NE(update.err.find(": fatal error: restart link with --incremental-full"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find(": old command line: quarry '"), std::string::npos) << update.err;
  EXPECT_EQ(read_file(output_), before);
}

TEST_F(IncrementalTest, UnusablePreviousOutputs) {
  ASSERT_EQ(link({"--incremental-full"}).status, 0);
  const std::string good = read_file(output_);
  // 40 bytes hold the identification but not the whole 64-byte header of a 64-bit ELF file.
  std::string ident40 = good.substr(0, 40);
  std::string machine = good;
  // The machine number is the 2-byte field at offset 18, low byte first: 0x34, 0x12 is 0x1234, or
  // 4660, the number in the expected reason.
  machine[18] = 0x34;
  machine[19] = 0x12;
  std::string version3 = good;
  {
    Elf_file elf(good);
    // The version is the first word of the inputs section and is 2 in a good output, so changing
    // its lowest byte is enough to make it 3.
    uint64_t at = section_of_type(elf, 0x6fff4700)->offset;
    version3[at] = 3;
  }
  // A big-endian AArch64 program without incremental information.
  std::string be_object =
      test_support::compile_fixture(dir_, "aarch64_be-linux-gnu", test_support::Lang::assembler,
                                    ".globl _start\n_start:\n  mov x8, #93\n  mov x0, #0\n  svc #0\n", "be");
  std::string be_program = dir_.file("be");
  ASSERT_EQ(test_support::quarry({"-EB", be_object, "-o", be_program}).status, 0);
  struct Case {
    std::string bytes;
    const char* reason;
  };
  // The first literal is split because a hex escape takes in every hex digit after it, and the E
  // would become part of \x7f.
  const Case cases[] = {
      {"\x7f"
       "E",
       "output is not an ELF file."},
      {ident40, "ELF file too short"},
      {machine, "unsupported ELF machine number 4660"},
      {read_file(be_program), "no incremental data from previous build"},
      {version3, "different version of incremental build data"},
  };
  // Each round overwrites output_ before linking, so no case depends on what the one before left
  // behind. Running the result shows that the unusable file was replaced as a whole.
  for (const Case& c : cases) {
    write_file(output_, c.bytes);
    Command_result r = link({"--incremental"});
    EXPECT_EQ(r.status, 0) << c.reason << r.err;
    EXPECT_NE(r.err.find(std::string(reason_prefix) + c.reason + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::run_target(triple, output_).out, expected_output) << c.reason;
  }

  // No previous output yet, an empty base, and a base that is the output.
  ASSERT_EQ(std::remove(output_.c_str()), 0);
  Command_result first = link({"--incremental"});
  EXPECT_EQ(first.status, 0) << first.err;
  // The text is matched across both lines, so the full link must be announced directly after the
  // failed stat, with no reason in between.
  EXPECT_NE(first.err.find(output_ + ": stat: No such file or directory\nlinking with --incremental-full\n"),
            std::string::npos)
      << first.err;
  const std::string empty = dir_.file("empty base");
  write_file(empty, "");
  Command_result from_empty = link({"--incremental", "--incremental-base=" + empty});
  EXPECT_EQ(from_empty.status, 0) << from_empty.err;
  EXPECT_NE(from_empty.err.find(empty + ": incremental base file is empty\nlinking with --incremental-full\n"),
            std::string::npos)
      << from_empty.err;
  // The same file as base and output is an error in the options and not a reason to fall back: the
  // link stops with status 1, while a refused --incremental-update gives 2.
  Command_result itself = link({"--incremental", "--incremental-base=" + output_});
  EXPECT_EQ(itself.status, 1);
  EXPECT_NE(itself.err.find(": fatal error: " + output_ + ": incremental base and output file name are the same"),
            std::string::npos)
      << itself.err;
}

// The timestamp test of a script the previous link read, and the
// dispositions that overrule it.
TEST_F(IncrementalTest, ScriptChangeDecision) {
  std::string script = dir_.write("inputs.ld", "INPUT(" + a_ + ")\n");
  std::vector<std::string> line = line_;
  for (std::string& word : line)
    if (word == a_) word = script;
  // The @ form gives seconds since the epoch, so the times do not depend on the time zone.
  auto touch = [&](const std::string& when) { ASSERT_EQ(test_support::run({"touch", "-d", when, script}).status, 0); };
  // Relinks with --incremental and returns the reason alone, without prefix and newline, or an
  // empty string if none was given. The dispositions go directly before the script, since their
  // place on the command line decides which files they apply to.
  auto reason = [&](const std::vector<std::string>& before_script) {
    std::vector<std::string> words;
    for (const std::string& word : line) {
      if (word == script) words.insert(words.end(), before_script.begin(), before_script.end());
      words.push_back(word);
    }
    words.push_back("--incremental");
    Command_result r = test_support::quarry(words);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find(reason_prefix);
    return at == std::string::npos
               ? std::string()
               : r.err.substr(at + strlen(reason_prefix), r.err.find('\n', at) - at - strlen(reason_prefix));
  };
  const std::string changed = script + ": script file changed";
  // This reason appears when nothing has changed, so getting it shows that the script passed the
  // check.
  const std::string unchanged = "target does not support incremental update";
  struct Case {
    const char* when;  // the script's time after the first link
    std::vector<std::string> dispositions;
    std::string expected;
  };
  // The recorded time is 1700000000.5. One nanosecond later counts as changed, and so does one
  // second earlier, so any difference matters and not just a newer file. The last three cases give
  // a later time that is overruled, an equal time that is overruled, and a later time again.
  const Case cases[] = {
      {"@1700000000.5", {}, unchanged},
      {"@1700000000.500000001", {}, changed},
      {"@1699999999.5", {}, changed},
      {"@1700000000.600000000", {"--incremental-unchanged"}, unchanged},
      {"@1700000000.5", {"--incremental-changed"}, changed},
      {"@1700000000.600000000", {"--incremental-startup-unchanged"}, unchanged},
  };
  for (const Case& c : cases) {
    // The time is set back before the full link, which records it. Every round needs its own full
    // link, because the relink of the round before fell back and recorded that round's time.
    touch("@1700000000.5");
    std::vector<std::string> first = line;
    first.push_back("--incremental-full");
    ASSERT_EQ(test_support::quarry(first).status, 0);
    touch(c.when);
    EXPECT_EQ(reason(c.dispositions), c.expected) << c.when;
  }
  // A deleted input is a changed one.
  touch("@1700000000.5");
  std::vector<std::string> first = line;
  first.push_back("--incremental-full");
  ASSERT_EQ(test_support::quarry(first).status, 0);
  std::string kept = read_file(script);
  unlink(script.c_str());
  std::vector<std::string> again = line;
  again.push_back("--incremental");
  // Only the message is checked and not the status, as the full link that follows has no script
  // left to read.
  Command_result r = test_support::quarry(again);
  EXPECT_NE(r.err.find(std::string(reason_prefix) + changed), std::string::npos) << r.err;
  write_file(script, kept);
}

// Byte flips anywhere in the incremental sections and the symbol table of
// the previous output: reasons and full links, never a crash.
TEST_F(IncrementalTest, DamagedRecordsNeverCrash) {
  ASSERT_EQ(link({"--incremental-full"}).status, 0);
  const std::string good = read_file(output_);
  Elf_file elf(good);
  std::vector<const Elf_section*> targets;
  for (const Elf_section& s : elf.sections())
    if ((s.type >= SHT_GNU_INCREMENTAL_INPUTS && s.type <= SHT_GNU_INCREMENTAL_GOT_PLT) || s.type == SHT_SYMTAB ||
        s.name == ".gnu_incremental_strtab")
      if (s.size != 0) targets.push_back(&s);
  // The four incremental tables, their string table and .symtab. Empty sections were left out
  // above because the size is used as a divisor below; the count shows that none was lost that
  // way.
  ASSERT_EQ(targets.size(), 6u);
  std::vector<std::string> line = line_;
  line.push_back("--incremental");
  // Each relink only reads the damaged file and falls back at once; the
  // full links that follow are left out by naming another output.
  std::string damaged = dir_.file("damaged");
  line.push_back("--incremental-base=" + damaged);
  // Only the word equal to output_ is replaced, which is the argument of -o; the base option
  // pushed above is a different word and keeps its path.
  for (std::string& word : line)
    if (word == output_) word = dir_.file("relinked");
  for (unsigned seed = 0; seed < 200; ++seed) {
    // A new generator per round makes each round depend on its seed alone, so a failing seed can
    // be repeated by itself. The plain remainder is used because the results of the standard
    // distributions differ between libraries, while those of mt19937 are fixed.
    std::mt19937 random(seed);
    std::string bytes = good;
    for (int flip = 0; flip < 4; ++flip) {
      const Elf_section* s = targets[random() % targets.size()];
      uint64_t at = s->offset + random() % s->size;
      // Flips a single bit. Up to four bits differ from the good file, fewer if two flips hit the
      // same one.
      bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
    }
    write_file(damaged, bytes);
    Command_result r = test_support::quarry(line);
    // A status of 128 or more stands for an end by a signal. It is checked first so that a crash
    // is told apart from an internal error and from an ordinary failed link.
    ASSERT_LT(r.status, 128) << "seed " << seed << ": " << r.err;
    ASSERT_EQ(r.err.find("internal error"), std::string::npos) << "seed " << seed << ": " << r.err;
    ASSERT_EQ(r.status, 0) << "seed " << seed << ": " << r.err;
  }
}

}  // namespace
