// Incremental updates of x86-64 programs end to end: a previous output
// named by --incremental-base is only read, so an update that cannot go
// ahead leaves the output name as it was, and the full link that follows
// with --incremental writes a program that runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_symbol;
using test_support::read_file;
using test_support::Temp_dir;
using test_support::write_file;

constexpr const char* triple = "x86_64-linux-gnu";

// A C object of TARGET compiled -O1 -fno-pic and dated WHEN (a touch -d
// time): an update tells changed inputs from unchanged ones by their dates.
std::string compile_dated(const Temp_dir& dir, const std::string& target, const std::string& source,
                          const std::string& name, const char* when) {
  std::string object =
      test_support::compile_fixture(dir, target, test_support::Lang::c, source, name, {"-O1", "-fno-pic"});
  EXPECT_EQ(test_support::run({"touch", "-d", when, object}).status, 0);
  return object;
}

TEST(QuarryIncrementalUpdate, AnUpdateFromABaseThatCannotGoAheadLeavesTheOutputAlone) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  std::string start = test_support::compile_fixture(
      dir, triple, test_support::Lang::assembler,
      "  .text\n  .globl _start\n_start:\n  mov $60, %eax\n  mov $42, %edi\n  syscall\n", "start");
  std::string base = dir.file("base");
  std::vector<std::string> line = {"-z", "norelro", "-o", base, start};
  std::vector<std::string> first = line;
  first.push_back("--incremental-full");
  Command_result linked = test_support::quarry(first);
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::string base_bytes = read_file(base);

  // Another option is another command line: no update. The output name
  // keeps what it held, and so does the base.
  std::string output = dir.file("other");
  write_file(output, "keep me");
  std::vector<std::string> update = {
      "-z", "norelro", "-o", output, start, "--incremental-update", "--incremental-base=" + base, "-s"};
  Command_result refused = test_support::quarry(update);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("cannot perform incremental link: command line changed"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("restart link with --incremental-full"), std::string::npos);
  EXPECT_EQ(read_file(output), "keep me");
  EXPECT_EQ(read_file(base), base_bytes);

  // The output name alone is not compared when a base is named: the same
  // link updates the base into the new output (spelt either way).
  for (const char* spelling : {"-o", "--output="}) {
    std::vector<std::string> same = {"-z", "norelro", start, "--incremental-update", "--incremental-base=" + base};
    if (spelling[1] == 'o') {
      same.insert(same.end(), {spelling, output});
    } else {
      same.push_back(spelling + output);
    }
    Command_result updated = test_support::quarry(same);
    EXPECT_EQ(updated.status, 0) << spelling << updated.err;
    EXPECT_EQ(updated.err.find("cannot perform"), std::string::npos) << updated.err;
    EXPECT_EQ(test_support::run_target(triple, output).status, 42) << spelling;
    EXPECT_EQ(read_file(base), base_bytes);
    ASSERT_EQ(unlink(output.c_str()), 0);
  }
  write_file(output, "keep me");

  // Where a full link may follow, it writes the program.
  update[5] = "--incremental";
  Command_result full = test_support::quarry(update);
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_NE(full.err.find("linking with --incremental-full"), std::string::npos) << full.err;
  EXPECT_EQ(test_support::run_target(triple, output).status, 42);
  EXPECT_EQ(read_file(base), base_bytes);
}

// A program without the C library has no GOT at all: an update that needs
// none goes ahead, and one that needs a GOT entry falls back leaving the
// program as it was.
TEST(QuarryIncrementalUpdate, AProgramWithoutAGotUpdatesUntilItNeedsOne) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  auto compile = [&](const std::string& source, const std::string& name, const std::string& model) {
    return test_support::compile_fixture(dir, triple, test_support::Lang::c, source, name,
                                         {"-O1", model, "-Wa,-mrelax-relocations=no"});
  };
  const std::string s_o = compile(
      "int b(void);\n"
      "void start_here(void) { long r = b(); __asm__ volatile(\"syscall\" :: \"a\"(60L), "
      "\"D\"(r)); __builtin_unreachable(); }\n",
      "s", "-fno-pic");
  const std::string b_o = compile("int b(void) { return 5; } int v = 9;\n", "b", "-fno-pic");
  const std::string program = dir.file("prog");
  const std::vector<std::string> line = {"-z", "norelro", "-e", "start_here", "--incremental", "-o", program, s_o, b_o};
  auto stamp = [](const std::string& path, const char* when) {
    ASSERT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
  };
  stamp(s_o, "@1700000000");
  stamp(b_o, "@1700000000");
  Command_result first = test_support::quarry(line);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(test_support::run_target(triple, program).status, 5);

  ASSERT_EQ(compile("int b(void) { return 6; } int v = 9;\n", "b", "-fno-pic"), b_o);
  stamp(b_o, "@1700000100");
  Command_result update = test_support::quarry(line);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).status, 6);

  const std::string before = read_file(program);
  ASSERT_EQ(compile("extern int v; int b(void) { return v; } int v = 9;\n", "b", "-fPIC"), b_o);
  stamp(b_o, "@1700000200");
  Command_result got = test_support::quarry(line);
  EXPECT_EQ(got.status, 2) << got.err;
  EXPECT_NE(got.err.find("; relink with --incremental-full\n"), std::string::npos) << got.err;
  EXPECT_EQ(read_file(program), before);
  EXPECT_EQ(test_support::run_target(triple, program).status, 6);
}

// An update's unchanged objects take no task of their own: their symbols,
// scans and writes go in runs, so an update of a program with four times
// the unchanged objects runs as many tasks.
TEST(QuarryIncrementalUpdate, UnchangedObjectsTakeNoTaskOfTheirOwn) {
  Temp_dir dir;
  auto tasks_of_an_update = [&](int units) -> size_t {
    const std::string tag = std::to_string(units);
    std::string sum = "0";
    std::string declarations;
    std::vector<std::string> objects;
    for (int k = 0; k < units; ++k) {
      const std::string f = "f" + std::to_string(k);
      declarations += "int " + f + "(void);\n";
      sum += " + " + f + "()";
      objects.push_back(compile_dated(dir, triple, "int " + f + "(void) { return " + std::to_string(k) + "; }\n",
                                      "u" + std::to_string(k) + "-" + tag, "@1700000000"));
    }
    const std::string s_source = declarations + "void start_here(void) { long r = " + sum +
                                 "; __asm__ volatile(\"syscall\" :: \"a\"(60L), \"D\"(r)); "
                                 "__builtin_unreachable(); }\n";
    const std::string s_o = compile_dated(dir, triple, s_source, "s-" + tag, "@1700000000");
    std::vector<std::string> line = {
        "-z", "norelro", "-e", "start_here", "--incremental", "-o", dir.file("prog-" + tag), s_o};
    line.insert(line.end(), objects.begin(), objects.end());
    Command_result first = test_support::quarry(line);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(test_support::run({"touch", "-d", "@1700000100", s_o}).status, 0);
    line.push_back("--debug=task");
    Command_result update = test_support::quarry(line);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << update.err;
    size_t tasks = 0;
    for (size_t at = update.err.find("running   task "); at != std::string::npos;
         at = update.err.find("running   task ", at + 1))
      ++tasks;
    return tasks;
  };
  const size_t few = tasks_of_an_update(3);
  EXPECT_GT(few, 0u);
  EXPECT_EQ(tasks_of_an_update(12), few);
}

// The inputs' timestamps are looked up wherever the command line names
// them: without a directory part, by a relative or an absolute path, with
// ".." inside, in runs of one directory and in directories met again
// after another. Each update touches one input, and only that one is read
// again; an update that touches none reads none.
TEST(QuarryIncrementalUpdate, OnlyTheInputWhoseTimestampChangedIsReadAgain) {
  Temp_dir dir;
  for (const char* sub : {"a", "b", "sub"}) ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0);
  // Each object's file, and the name the command line gives it.
  const std::vector<std::string> files = {"a/x0", "a/x1", "a/x2", "b/y0", "a/x3", "b/y1",
                                          "b/y2", "a/x4", "a/x5", "b/y3", "b/y4"};
  const std::vector<std::string> names = {"a/x0.o",        "a/x1.o",           "a/x2.o",          "b/y0.o",
                                          "a/x3.o",        "b/y1.o",           "b/y2.o",          "sub/../a/x4.o",
                                          "sub/../a/x5.o", dir.file("b/y3.o"), dir.file("b/y4.o")};
  std::string sum = "0";
  std::string declarations;
  std::vector<std::string> line = {"-z", "norelro", "-e", "start_here", "--incremental", "-o", "prog", "s.o"};
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string f = "f" + std::to_string(k);
    declarations += "int " + f + "(void);\n";
    sum += " + " + f + "()";
    compile_dated(dir, triple, "int " + f + "(void) { return " + std::to_string(k) + "; }\n", files[k], "@1700000000");
    line.push_back(names[k]);
  }
  compile_dated(dir, triple,
                declarations + "void start_here(void) { long r = " + sum +
                    "; __asm__ volatile(\"syscall\" :: \"a\"(60L), \"D\"(r)); __builtin_unreachable(); }\n",
                "s", "@1700000000");
  Command_result first = test_support::run_in(dir, "quarry", line);
  ASSERT_EQ(first.status, 0) << first.err;
  line.push_back("--debug=task");
  auto read_again = [&](const std::string& touched, int when) {
    if (!touched.empty()) {
      const std::string path = touched[0] == '/' ? touched : dir.file(touched);
      EXPECT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(when), path}).status, 0);
    }
    Command_result update = test_support::run_in(dir, "quarry", line);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << update.err;
    std::vector<std::string> read;
    const std::string mark = "running   task Read_symbols ";
    for (size_t at = update.err.find(mark); at != std::string::npos; at = update.err.find(mark, at + 1)) {
      const size_t start = at + mark.size();
      read.push_back(update.err.substr(start, update.err.find('\n', start) - start));
    }
    return read;
  };
  EXPECT_EQ(read_again("", 0), std::vector<std::string>{});
  int when = 1700000100;
  EXPECT_EQ(read_again("s.o", when), std::vector<std::string>{"s.o"});
  for (const std::string& touched : names)
    EXPECT_EQ(read_again(touched, when += 100), std::vector<std::string>{touched}) << touched;
  EXPECT_EQ(read_again("", 0), std::vector<std::string>{});
}

// A C program of three objects against the C library, linked with
// --incremental and then relinked after one object changed.
class UpdateInPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    std::vector<std::string> startup;
    for (const char* file :
         {"crt1.o", "crti.o", "crtbegin.o", "crtend.o", "crtn.o", "libc.so.6", "ld-linux-x86-64.so.2"}) {
      std::string path = test_support::clang_file(triple, file);
      if (path.empty()) GTEST_SKIP() << "clang finds no " << file;
      startup.push_back(path);
    }
    // A variable of a shared library, copied into the program, and an
    // initial-exec thread-local one, read beside the objects' values.
    std::string t_o = test_support::compile_fixture(
        dir_, triple, test_support::Lang::c, "int counter = 5; __thread int tls_var = 11;\n", "t", {"-O1", "-fPIC"});
    std::string libt = dir_.file("libt.so");
    Command_result shared = test_support::quarry({"-shared", "-o", libt, t_o});
    ASSERT_EQ(shared.status, 0) << shared.err;
    main_o_ = compile(
        "#include <stdio.h>\nint a(void); int b(void);\n"
        "extern int counter; extern __thread int tls_var;\n"
        "__attribute__((weak)) int w(void);\n"
        "int main(void) { printf(\"%d %d %d %d\\n\", a() + b(), w ? w() : 0, "
        "counter, tls_var); return 0; }\n",
        "main");
    a_o_ = compile(
        "static volatile int ten = 10;\n"
        "__attribute__((noinline)) static int helper(int x) { return x * 2; }\n"
        "int a(void) { return helper(ten); }\n",
        "a");
    b_o_ = compile("int b(void) { return 5; } int w(void) { return 42; }\n", "b");
    output_ = dir_.file("prog");
    startup_ = startup;
    line_ = program_line(output_, {main_o_, a_o_, b_o_, libt});
    // Every object as old as the first link says; a changed one is newer.
    for (const std::string& object : {main_o_, a_o_, b_o_}) stamp(object, "@1700000000");
    Command_result first = link({"--incremental"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_NE(first.err.find("linking with --incremental-full"), std::string::npos) << first.err;
    ASSERT_EQ(run(), "25 42 5 11\n");
  }

  // The direct link line of a C program of OBJECTS.
  std::vector<std::string> program_line(const std::string& output, const std::vector<std::string>& objects) const {
    std::vector<std::string> line = {"-z", "norelro", "-dynamic-linker", startup_[6], "-rpath",   dir_.path(),
                                     "-o", output,    startup_[0],       startup_[1], startup_[2]};
    line.insert(line.end(), objects.begin(), objects.end());
    line.insert(line.end(), {startup_[5], startup_[3], startup_[4]});
    return line;
  }
  std::string compile(const std::string& source, const std::string& name) {
    return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name, {"-O1", "-fno-pic"});
  }
  static void stamp(const std::string& path, const std::string& when) {
    ASSERT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
  }
  // b.o made again from SOURCE, newer than the first link recorded.
  void change_b(const std::string& source, const std::string& when = "@1700000100") {
    ASSERT_EQ(compile(source, "b"), b_o_);
    stamp(b_o_, when);
  }
  Command_result link(const std::vector<std::string>& extra) {
    std::vector<std::string> words = line_;
    words.insert(words.end(), extra.begin(), extra.end());
    return test_support::quarry(words);
  }
  std::string run() { return test_support::run_target(triple, output_).out; }

  Temp_dir dir_;
  std::string main_o_, a_o_, b_o_, output_;
  std::vector<std::string> startup_, line_;
};

// The file bytes of SYMBOL's definition.
std::string definition_bytes(const Elf_file& elf, const std::string& bytes, const Elf_symbol& symbol) {
  const Elf_section& text = elf.sections().at(symbol.section);
  return bytes.substr(text.offset + (symbol.value - text.addr), symbol.size);
}

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const Elf_symbol& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

// Little-endian bytes of VALUE at AT.
void put_bytes(std::string* bytes, uint64_t at, uint64_t value, int width) {
  for (int k = 0; k < width; ++k) (*bytes)[at + k] = static_cast<char>(value >> (8 * k));
}

TEST_F(UpdateInPlace, AChangedObjectIsPatchedAndTheOthersStayWhereTheyWere) {
  const std::string before = read_file(output_);
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  Command_result update = link({"--incremental", "--debug=incremental"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
  EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("Output section:"), std::string::npos);
  EXPECT_NE(update.err.find("Incremental object: " + a_o_ + ", type 1"), std::string::npos);
  EXPECT_NE(update.err.find("PLT entry 0: printf"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("Applying incremental relocations for global symbol b ["), std::string::npos);
  EXPECT_EQ(run(), "26 42 5 11\n");

  // The unchanged objects' code keeps its bytes at its file offsets, and
  // a's static function comes back into .symtab with its name and value.
  const std::string after = read_file(output_);
  Elf_file old_elf(before), new_elf(after);
  const std::vector<Elf_symbol> old_symbols = old_elf.symbols(), new_symbols = new_elf.symbols();
  for (const char* name : {"main", "a", "helper"}) {
    const Elf_symbol* was = find_symbol(old_symbols, name);
    const Elf_symbol* is = find_symbol(new_symbols, name);
    ASSERT_NE(was, nullptr) << name;
    ASSERT_NE(is, nullptr) << name;
    EXPECT_EQ(is->value, was->value) << name;
    EXPECT_EQ(is->bind(), was->bind()) << name;
    EXPECT_EQ(definition_bytes(new_elf, after, *is), definition_bytes(old_elf, before, *was)) << name;
  }
  EXPECT_EQ(find_symbol(new_symbols, "helper")->bind(), 0u);
  // The objects' unwind frames (of the x86-64 unwind type) share the start
  // files' .eh_frame: one section, kept in place.
  int frames = 0;
  for (const Elf_section& section : old_elf.sections())
    if (section.name == ".eh_frame") {
      ++frames;
      EXPECT_EQ(section.type, SHT_PROGBITS);
    }
  EXPECT_EQ(frames, 1);
  const Elf_section* old_text = old_elf.section(".text");
  const Elf_section* new_text = new_elf.section(".text");
  ASSERT_NE(new_text, nullptr);
  EXPECT_EQ(new_text->offset, old_text->offset);
  EXPECT_EQ(new_text->addr, old_text->addr);

  // The library's variable is copied again, and the thread-local one keeps
  // its dynamic relocation against its symbol.
  auto dynamic_relocs = [](const Elf_file& elf) {
    std::vector<std::string> found;
    const std::vector<Elf_symbol> dynsym = elf.symbols(SHT_DYNSYM);
    for (const Elf_section& s : elf.sections())
      if (s.type == SHT_RELA && (s.flags & SHF_ALLOC) != 0)
        for (const test_support::Elf_reloc& r : elf.relocs(s))
          found.push_back(std::to_string(r.type) + " " + (r.sym < dynsym.size() ? dynsym[r.sym].name : "?"));
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(dynamic_relocs(new_elf), dynamic_relocs(old_elf));
  const std::vector<std::string> relocs = dynamic_relocs(new_elf);
  EXPECT_NE(std::find(relocs.begin(), relocs.end(), "5 counter"), relocs.end());
  EXPECT_NE(std::find(relocs.begin(), relocs.end(), "18 tls_var"), relocs.end());

  // The recorded relocations of the unchanged objects were carried over
  // with their sections' new indexes (a section the update did not make
  // again, .gnu.version, moved every later index down).
  EXPECT_EQ(old_elf.section(".gnu.version") != nullptr, true);
  const Elf_section* records = new_elf.section(".gnu_incremental_relocs");
  ASSERT_NE(records, nullptr);
  const std::string record_bytes = new_elf.section_data(*records);
  ASSERT_EQ(record_bytes.size() % 24, 0u);
  ASSERT_FALSE(record_bytes.empty());
  for (size_t at = 0; at < record_bytes.size(); at += 24) {
    const uint32_t shndx = new_elf.word(record_bytes, at + 4);
    ASSERT_LT(shndx, new_elf.sections().size());
    const Elf_section& target = new_elf.sections()[shndx];
    const uint64_t offset = new_elf.read(records->offset + at + 8, 8);
    EXPECT_TRUE(target.type == SHT_PROGBITS || target.type == SHT_INIT_ARRAY || target.type == SHT_FINI_ARRAY)
        << target.name;
    EXPECT_NE(target.flags & SHF_ALLOC, 0u) << target.name;
    EXPECT_LT(offset, target.size) << target.name;
  }

  // The tables made anew take the room of the previous ones at the file's
  // end: updates do not grow the file.
  const uint64_t size_after_one = after.size();

  // An updated output updates again.
  change_b("int b(void) { return 7; } int w(void) { return 42; }\n", "@1700000200");
  Command_result again = link({"--incremental"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("cannot perform incremental link"), std::string::npos) << again.err;
  EXPECT_EQ(run(), "27 42 5 11\n");
  EXPECT_LE(read_file(output_).size(), size_after_one);
}

// A definition that leaves the changed object while an unchanged one still
// refers to it: the records cannot say whether the reference is weak (it
// reads 0) or strong (an undefined reference), so the update gives way to
// a full link, which says which, and the output stays as it was.
TEST_F(UpdateInPlace, ADefinitionThatIsGoneAsksForAFullLink) {
  const std::string first = read_file(output_);
  struct Gone {
    const char* b_source;
    const char* symbol;
  };
  for (const Gone& gone : {Gone{"int b(void) { return 5; }\n", "w"}, Gone{"int w(void) { return 42; }\n", "b"}}) {
    SCOPED_TRACE(gone.symbol);
    change_b(gone.b_source);
    Command_result update = link({"--incremental"});
    EXPECT_EQ(update.status, 2) << update.err;
    EXPECT_NE(update.err.find(std::string("fatal error: ") + gone.symbol +
                              ": the unchanged inputs refer to it and no input defines it now; relink with "
                              "--incremental-full\n"),
              std::string::npos)
        << update.err;
    EXPECT_EQ(read_file(output_), first);
  }
  Command_result full = link({"--incremental-full"});
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find("undefined reference to 'b'"), std::string::npos) << full.err;
}

// Two C++ objects share an inline function: the previous output kept the
// first one's copy of its group.
TEST_F(UpdateInPlace, ObjectsSharingAnInlineFunctionUpdate) {
  auto cxx = [&](const std::string& source, const std::string& name) {
    std::string object = test_support::compile_fixture(dir_, triple, test_support::Lang::cxx, source, name,
                                                       {"-O0", "-fno-pic", "-fno-exceptions"});
    stamp(object, "@1700000000");
    return object;
  };
  const char* x_source =
      "inline int twice(int v) { return v * 2; }\n"
      "extern \"C\" int x(void) { return twice(%d); }\n";
  char x_text[128];
  snprintf(x_text, sizeof x_text, x_source, 3);
  std::string x_o = cxx(x_text, "x");
  std::string y_o =
      cxx("inline int twice(int v) { return v * 2; }\n"
          "extern \"C\" int y(void) { return twice(4); }\n",
          "y");
  std::string m_o = compile(
      "#include <stdio.h>\nint x(void); int y(void); int z(void);\n"
      "int main(void) { printf(\"%d\\n\", x() + y() + z()); return 0; }\n",
      "m");
  std::string z_o = compile("int z(void) { return 1; }\n", "z");
  stamp(m_o, "@1700000000");
  stamp(z_o, "@1700000000");
  const std::string program = dir_.file("shared-inline");
  std::vector<std::string> line = program_line(program, {m_o, x_o, y_o, z_o});
  line.push_back("--incremental");
  ASSERT_EQ(test_support::quarry(line).status, 0);
  ASSERT_EQ(test_support::run_target(triple, program).out, "15\n");

  // Both holders of the group unchanged, then the one whose copy was kept
  // changed: the other's calls reach the new copy.
  ASSERT_EQ(compile("int z(void) { return 2; }\n", "z"), z_o);
  stamp(z_o, "@1700000100");
  Command_result update = test_support::quarry(line);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "16\n");
  snprintf(x_text, sizeof x_text, x_source, 5);
  ASSERT_EQ(cxx(x_text, "x"), x_o);
  stamp(x_o, "@1700000200");
  update = test_support::quarry(line);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "20\n");
}

// The full link left patch space at the end of its sections: code that
// outgrows its old slot moves there, and the unchanged callers reach it.
TEST_F(UpdateInPlace, CodeThatOutgrowsItsSlotMovesIntoThePatchSpace) {
  const std::string before = read_file(output_);
  Elf_file old_elf(before);
  const std::vector<Elf_symbol> old_symbols = old_elf.symbols();
  const Elf_symbol* old_b = find_symbol(old_symbols, "b");
  ASSERT_NE(old_b, nullptr);
  // Volatile locals are not folded: b.o's code no longer fits the room its
  // old code had (up to w's end), and it needs no new data.
  const Elf_symbol* old_w = find_symbol(old_symbols, "w");
  ASSERT_NE(old_w, nullptr);
  change_b(
      "int b(void) { volatile int s = 2, t = 4; return s + t; }\n"
      "int w(void) { return 42; }\n");
  Command_result update = link({"--incremental", "--debug=incremental"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("Output section:"), std::string::npos);
  EXPECT_NE(update.err.find("GOT entry"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("Applying incremental relocations for global symbol b ["), std::string::npos) << update.err;
  EXPECT_EQ(run(), "26 42 5 11\n");

  const std::string after = read_file(output_);
  Elf_file new_elf(after);
  const std::vector<Elf_symbol> new_symbols = new_elf.symbols();
  const Elf_symbol* new_b = find_symbol(new_symbols, "b");
  ASSERT_NE(new_b, nullptr);
  const Elf_symbol* new_w = find_symbol(new_symbols, "w");
  ASSERT_NE(new_w, nullptr);
  EXPECT_GT(new_b->size, old_b->size);
  EXPECT_GT(new_w->value + new_w->size, old_w->value + old_w->size);
  const Elf_section* old_text = old_elf.section(".text");
  const Elf_section* new_text = new_elf.section(".text");
  EXPECT_EQ(new_text->addr, old_text->addr);
  EXPECT_EQ(new_text->size, old_text->size);
  for (const char* name : {"main", "a", "helper"}) {
    const Elf_symbol* was = find_symbol(old_symbols, name);
    const Elf_symbol* is = find_symbol(new_symbols, name);
    ASSERT_NE(is, nullptr) << name;
    EXPECT_EQ(is->value, was->value) << name;
    EXPECT_EQ(is->bind(), was->bind()) << name;
  }
}

// Debug sections keep their units walkable: the range a changed object's
// unit left is filled with a dummy unit, and the full link's patch space
// with another.
TEST_F(UpdateInPlace, FreedDebugRangesAreFilledWithDummyUnits) {
  auto debug = [&](const std::string& source, const std::string& name) {
    std::string object =
        test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name, {"-O1", "-fno-pic", "-g"});
    return object;
  };
  std::string m_o = debug(
      "#include <stdio.h>\nint g(void);\n"
      "int main(void) { printf(\"%d\\n\", g()); return 0; }\n",
      "dm");
  std::string g_o = debug("int g(void) { return 1; }\n", "dg");
  stamp(m_o, "@1700000000");
  stamp(g_o, "@1700000000");
  const std::string program = dir_.file("debug-prog");
  std::vector<std::string> line = program_line(program, {m_o, g_o});
  line.push_back("--incremental");
  // The compiler writes version 5 units; the fillers are version 4 ones.
  auto dummy_units = [&] {
    Command_result units = test_support::run({test_support::program_path("dissect"), "--dwarf=info,rawline", program});
    EXPECT_EQ(units.status, 0) << units.err;
    EXPECT_EQ(units.err, "");
    int found = 0;
    for (size_t at = 0; (at = units.out.find("Version:       4\n", at)) != std::string::npos; ++at) ++found;
    return found;
  };
  ASSERT_EQ(test_support::quarry(line).status, 0);
  ASSERT_EQ(test_support::run_target(triple, program).out, "1\n");
  EXPECT_EQ(dummy_units(), 1);
  ASSERT_EQ(debug("int g(void) { return 2; }\n", "dg"), g_o);
  stamp(g_o, "@1700000100");
  line.push_back("--debug=incremental");
  Command_result update = test_support::quarry(line);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.err.find("fill_debug_info("), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("fill_debug_line("), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "2\n");
  EXPECT_GE(dummy_units(), 1);
  // Each filler is well formed: a unit whose root DIE is a compile unit
  // (its abbreviation lies in the free room of .debug_abbrev), and a line
  // program whose header ends after its empty file table.
  Command_result shown = test_support::run({test_support::program_path("hexlens"), "--debug-dump=info,line", program});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  int fillers = 0;
  for (size_t at = 0; (at = shown.out.find("Version:       4\n", at)) != std::string::npos; ++at) {
    const size_t root = shown.out.find("<0>", at);
    ASSERT_NE(root, std::string::npos);
    const std::string line = shown.out.substr(root, shown.out.find('\n', root) - root);
    EXPECT_NE(line.find("(DW_TAG_compile_unit)"), std::string::npos) << line;
    ++fillers;
  }
  EXPECT_GE(fillers, 1);
  int programs = 0;
  for (size_t at = 0; (at = shown.out.find("DWARF Version:               3\n", at)) != std::string::npos; ++at) {
    const std::string header_length = "Prologue Length:             19\n";
    EXPECT_EQ(shown.out.compare(shown.out.find("Prologue Length:", at), header_length.size(), header_length), 0);
    ++programs;
  }
  EXPECT_GE(programs, 1);
}

TEST_F(UpdateInPlace, WhatCannotBePatchedAsksForAFullLink) {
  struct Case {
    const char* what;
    const char* source;
    const char* message = "; relink with --incremental-full\n";
  };
  const Case cases[] = {
      {"data past any patch space",
       "static volatile int big[262144] = {1};\n"
       "int b(void) { return big[0] + big[262143] + 5; }\n"},
      {"a new call into the C library", "#include <stdio.h>\nint b(void) { puts(\"b\"); return 6; }\n"},
      // main's call of b would reach the resolver.
      {"a function that became an IFUNC",
       "static int six(void) { return 6; }\n"
       "static void* pick(void) { return (void*)six; }\n"
       "int b(void) __attribute__((ifunc(\"pick\")));\n"
       "int w(void) { return 42; }\n",
       "fatal error: b: the unchanged inputs' references cannot follow its new definition; "
       "relink with --incremental-full\n"},
  };
  const std::string first = read_file(output_);
  for (const Case& c : cases) {
    test_support::write_file(output_, first);
    change_b(c.source);
    Command_result update = link({"--incremental"});
    EXPECT_EQ(update.status, 2) << c.what << ": " << update.err;
    EXPECT_NE(update.err.find(c.message), std::string::npos) << c.what << ": " << update.err;
    EXPECT_EQ(update.err.find("internal error"), std::string::npos) << c.what;
    // The failed update leaves the previous program at its name, as it was.
    EXPECT_EQ(read_file(output_), first) << c.what;
    EXPECT_EQ(run(), "25 42 5 11\n") << c.what;
    Command_result full = link({"--incremental-full"});
    ASSERT_EQ(full.status, 0) << c.what << ": " << full.err;
    EXPECT_EQ(test_support::run_target(triple, output_).status, 0) << c.what;
  }
  // --help tells the caller what status 2 asks of it.
  Command_result help = test_support::quarry({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("exits with status 2 and leaves the previous output as it was: relink "
                          "with --incremental-full"),
            std::string::npos);
}

// --incremental-update may not fall back to a full link: with a map it
// stops with status 2 and leaves the previous program as it was.
TEST_F(UpdateInPlace, AnUpdateWithAMapStopsAndKeepsTheProgram) {
  const std::string map = dir_.file("out.map");
  Command_result full = link({"--incremental", "-Map", map});
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_NE(read_file(map).find(" b\n"), std::string::npos);
  const std::string first = read_file(output_);
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  Command_result update = link({"--incremental-update", "-Map", map});
  EXPECT_EQ(update.status, 2) << update.err;
  EXPECT_EQ(update.err.find("internal error"), std::string::npos) << update.err;
  EXPECT_NE(update.err.find("cannot perform incremental link: a map file is written only by a full link"),
            std::string::npos)
      << update.err;
  EXPECT_NE(update.err.find("fatal error: restart link with --incremental-full"), std::string::npos) << update.err;
  EXPECT_TRUE(read_file(output_) == first);
  EXPECT_EQ(run(), "25 42 5 11\n");
}

// b leaves b.o for the shared library, which is made again: main's call,
// resolved in place by the first link, has no PLT entry to go through.
TEST_F(UpdateInPlace, ADefinitionThatMovesIntoASharedLibraryAsksForAFullLink) {
  const std::string first = read_file(output_);
  std::string t_o = test_support::compile_fixture(dir_, triple, test_support::Lang::c,
                                                  "int counter = 5; __thread int tls_var = 11;\n"
                                                  "int b(void) { return 9; }\n",
                                                  "t", {"-O1", "-fPIC"});
  Command_result shared = test_support::quarry({"-shared", "-o", dir_.file("libt.so"), t_o});
  ASSERT_EQ(shared.status, 0) << shared.err;
  stamp(dir_.file("libt.so"), "@1700000100");
  change_b("int w(void) { return 42; }\n");
  Command_result update = link({"--incremental"});
  EXPECT_EQ(update.status, 2) << update.err;
  EXPECT_NE(update.err.find("fatal error: b: the unchanged inputs' references cannot follow its new definition; "
                            "relink with --incremental-full\n"),
            std::string::npos)
      << update.err;
  EXPECT_EQ(read_file(output_), first);
  Command_result full = link({"--incremental-full"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(run(), "29 42 5 11\n");
}

TEST_F(UpdateInPlace, DamagedRecordsGiveAFullLinkOrTheFallbackNeverACrash) {
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  const std::string good = read_file(output_);
  Elf_file elf(good);
  std::vector<const Elf_section*> records;
  for (const Elf_section& s : elf.sections())
    if ((s.type >= 0x6fff4700 && s.type <= 0x6fff4703) || s.name == ".gnu_incremental_strtab")
      if (s.size != 0) records.push_back(&s);
  ASSERT_EQ(records.size(), 5u);
  for (unsigned seed = 0; seed < 60; ++seed) {
    std::mt19937 random(seed);
    std::string bytes = good;
    for (int flip = 0; flip < 3; ++flip) {
      const Elf_section* s = records[random() % records.size()];
      uint64_t at = s->offset + random() % s->size;
      bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
    }
    test_support::write_file(output_, bytes);
    Command_result r = link({"--incremental"});
    // A damaged relocation record may also be refused as the target's
    // error (status 1).
    ASSERT_LT(r.status, 3) << "seed " << seed << ": " << r.err;
    ASSERT_EQ(r.err.find("internal error"), std::string::npos) << "seed " << seed << ": " << r.err;
    if (r.status == 2) EXPECT_NE(r.err.find("relink with --incremental-full"), std::string::npos) << r.err;
  }
}

// A global of an unchanged input whose value in the previous .symtab was
// damaged is not taken over: the update links in full and the program's
// entry and calls are right.
TEST_F(UpdateInPlace, ADamagedValueOfAKeptGlobalGivesAFullLink) {
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  const std::string good = read_file(output_);
  Elf_file elf(good);
  const Elf_section* symtab = elf.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  for (const char* name : {"_start", "a"}) {
    SCOPED_TRACE(name);
    size_t index = 0;
    while (index < symbols.size() && symbols[index].name != name) ++index;
    ASSERT_LT(index, symbols.size());
    for (uint64_t value : {symbols[index].value + 0x100000, uint64_t{0}}) {
      std::string bytes = good;
      for (int k = 0; k < 8; ++k) bytes[symtab->offset + 24 * index + 8 + k] = static_cast<char>(value >> (8 * k));
      test_support::write_file(output_, bytes);
      Command_result r = link({"--incremental"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("cannot perform incremental link: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("bad global symbol record"), std::string::npos) << r.err;
      EXPECT_EQ(run(), "26 42 5 11\n");
    }
  }
}

// A PLT record of the previous output that names another global (a
// function the program defines, or one that has an entry already) is not
// taken over: the update links in full and the calls reach printf.
TEST_F(UpdateInPlace, ADamagedPltRecordGivesAFullLink) {
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  const std::string good = read_file(output_);
  Elf_file elf(good);
  const Elf_section* records = elf.section(".gnu_incremental_got_plt");
  ASSERT_NE(records, nullptr);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const std::string table = elf.section_data(*records);
  const uint32_t got_count = elf.word(table, 0), plt_count = elf.word(table, 4);
  ASSERT_GE(plt_count, 1u);
  const size_t plt_at = 8 + trove::align_to(got_count, 4) + 8 * size_t{got_count};
  size_t main_index = 0;
  while (main_index < symbols.size() && symbols[main_index].name != "main") ++main_index;
  ASSERT_LT(main_index, symbols.size());
  std::vector<uint32_t> damaged = {static_cast<uint32_t>(main_index)};
  if (plt_count >= 2) damaged.push_back(elf.word(table, plt_at + 4));
  for (uint32_t index : damaged) {
    SCOPED_TRACE(index);
    std::string bytes = good;
    for (int k = 0; k < 4; ++k) bytes[records->offset + plt_at + k] = static_cast<char>(index >> (8 * k));
    test_support::write_file(output_, bytes);
    Command_result r = link({"--incremental"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("cannot perform incremental link: bad PLT entry 0 in incremental "
                         "build data"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(run(), "26 42 5 11\n");
  }
}

// The file offset of section NAME's header in ELF, a 64-bit file.
uint64_t section_header_at(const Elf_file& elf, const std::string& name) {
  const uint64_t shoff = elf.read(0x28, 8);
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == name) return shoff + 64 * i;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// A previous output damaged where the update finds its sections: cut short,
// an incremental section's offset or type wrong, section names changed, a
// data section marked thread-local. Each gives a reason and a full link, or
// the fallback, or an update that runs: never a crash, nor a broken program
// with status 0.
TEST_F(UpdateInPlace, DamagedSectionHeadersGiveAReasonAndAFullLink) {
  change_b("int b(void) { return 6; } int w(void) { return 42; }\n");
  const std::string good = read_file(output_);
  Elf_file elf(good);
  auto header = [&](const std::string& name) { return section_header_at(elf, name); };
  auto put = [](std::string* bytes, uint64_t at, uint64_t value, int width) {
    for (int k = 0; k < width; ++k) (*bytes)[at + k] = static_cast<char>(value >> (8 * k));
  };
  struct Damage {
    std::string what;
    std::string bytes;
  };
  std::vector<Damage> damages;
  damages.push_back({"the last 16 bytes cut off", good.substr(0, good.size() - 16)});
  for (const char* name : {".gnu_incremental_inputs", ".gnu_incremental_symtab", ".gnu_incremental_relocs",
                           ".gnu_incremental_got_plt", ".gnu_incremental_strtab", ".symtab", ".strtab"}) {
    std::string bytes = good;
    put(&bytes, header(name) + 24, good.size() - 8, 8);
    damages.push_back({std::string(name) + " offset past the end", bytes});
    bytes = good;
    put(&bytes, header(name) + 4, 8, 4);
    damages.push_back({std::string(name) + " without contents", bytes});
  }
  {
    std::string bytes = good;
    const uint64_t at = header(".data") + 8;
    put(&bytes, at, elf.read(at, 8) | 0x400, 8);
    damages.push_back({".data thread-local", bytes});
  }
  const Elf_section* names = elf.section(".shstrtab");
  ASSERT_NE(names, nullptr);
  for (const char* from : {".text", ".data", ".bss", ".got"}) {
    // One section takes another's name, or a name of its own.
    std::string bytes = good;
    const uint64_t at = names->offset + elf.read(header(from), 4);
    bytes.replace(at, 5, ".fini");
    damages.push_back({std::string(from) + " named .fini", bytes});
    bytes = good;
    bytes[at + 2] = static_cast<char>(bytes[at + 2] ^ 3);
    damages.push_back({std::string(from) + " renamed", bytes});
  }
  for (const Damage& damage : damages) {
    test_support::write_file(output_, damage.bytes);
    Command_result r = link({"--incremental"});
    ASSERT_TRUE(r.status == 0 || r.status == 2) << damage.what << ": " << r.err;
    ASSERT_EQ(r.err.find("internal error"), std::string::npos) << damage.what << ": " << r.err;
    if (r.status == 2) {
      EXPECT_NE(r.err.find("; relink with --incremental-full\n"), std::string::npos) << damage.what << ": " << r.err;
      EXPECT_EQ(read_file(output_), damage.bytes) << damage.what;
      continue;
    }
    Command_result ran = test_support::run_target(triple, output_);
    EXPECT_EQ(ran.status, 0) << damage.what << ": " << r.err;
    EXPECT_EQ(ran.out, "26 42 5 11\n") << damage.what << ": " << r.err;
  }
  // The reasons name what is wrong.
  for (const auto& [index, reason] : std::vector<std::pair<size_t, std::string>>{
           {1, "cannot perform incremental link: damaged incremental build data: section "},
           {damages.size() - 9,
            "cannot perform incremental link: section .data of previous "
            "output does not match its segments\n"}}) {
    test_support::write_file(output_, damages[index].bytes);
    Command_result r = link({"--incremental"});
    EXPECT_EQ(r.status, 0) << damages[index].what << ": " << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << damages[index].what << ": " << r.err;
  }
}

// A program whose first link made no PLT entries has no PLT at all: an
// update that adds no call still goes ahead, and a first call falls back
// leaving the program as it was.
TEST_F(UpdateInPlace, AProgramWithoutPltEntriesUpdatesUntilItNeedsOne) {
  const std::string m_o = compile("int c(void);\nint main(void) { return c(); }\n", "m");
  const std::string c_o = compile("int c(void) { return 5; }\n", "c");
  const std::string program = dir_.file("noplt");
  std::vector<std::string> line = program_line(program, {m_o, c_o});
  line.push_back("--incremental");
  for (const std::string& object : {m_o, c_o}) stamp(object, "@1700000000");
  Command_result first = test_support::quarry(line);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(test_support::run_target(triple, program).status, 5);

  ASSERT_EQ(compile("int c(void) { return 6; }\n", "c"), c_o);
  stamp(c_o, "@1700000100");
  Command_result update = test_support::quarry(line);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).status, 6);

  const std::string before = read_file(program);
  ASSERT_EQ(compile("#include <unistd.h>\nint c(void) { return getpid() > 0 ? 7 : 0; }\n", "c"), c_o);
  stamp(c_o, "@1700000200");
  Command_result call = test_support::quarry(line);
  EXPECT_EQ(call.status, 2) << call.err;
  EXPECT_NE(call.err.find("out of patch space (PLT); relink with --incremental-full"), std::string::npos) << call.err;
  EXPECT_EQ(read_file(program), before);
  EXPECT_EQ(test_support::run_target(triple, program).status, 6);
}

// What a user meets updating a C program through clang: code in .init that
// the start files' _init runs, a changed object that uses an unchanged
// one's hidden symbols, and a changed object with a new string literal.
// Each update goes ahead in place, and the program prints what a full link
// of the same objects prints, with the same symbol versions.
TEST(QuarryIncrementalUpdate, ProgramsUpdateInPlaceAndPrintWhatAFullLinkPrints) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  using test_support::Lang;
  struct Source {
    const char* name;
    Lang lang;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<Source> unchanged;
    const char* changed_before;  // the last object, changed between the links
    const char* changed_after;
    const char* prints;
  };
  const std::string long_literal(300, 'r');
  const std::string literal_main =
      "#include <stdio.h>\nconst char* str(void);\n"
      "int main(void) { printf(\"%.3s %s\\n\", \"" +
      long_literal + "\", str()); return 0; }\n";
  const Case cases[] = {
      {"code in .init",
       {{"imain", Lang::c,
         "#include <stdio.h>\nextern int init_ran; int value(void);\n"
         "int main(void) { printf(\"init ran=%d value=%d\\n\", init_ran, value()); return 0; }\n"},
        {"iflag", Lang::assembler,
         "  .data\n  .globl init_ran\ninit_ran:\n  .long 0\n"
         "  .section .init,\"ax\",@progbits\n  movl $1, init_ran(%rip)\n"}},
       "int value(void) { return 1; }\n",
       "int value(void) { return 2; }\n",
       "init ran=1 value=2\n"},
      {"hidden symbols of an unchanged object",
       {{"hmain", Lang::c,
         "#include <stdio.h>\nint use(void);\n"
         "int main(void) { printf(\"use=%d\\n\", use()); return 0; }\n"},
        {"hdefs", Lang::c,
         "__attribute__((visibility(\"hidden\"))) int hidden_value = 7;\n"
         "__attribute__((visibility(\"hidden\"))) int hidden_fn(void) { return 3; }\n"}},
       "extern __attribute__((visibility(\"hidden\"))) int hidden_value;\n"
       "extern __attribute__((visibility(\"hidden\"))) int hidden_fn(void);\n"
       "int use(void) { return hidden_value * 2 + hidden_fn(); }\n",
       "extern __attribute__((visibility(\"hidden\"))) int hidden_value;\n"
       "extern __attribute__((visibility(\"hidden\"))) int hidden_fn(void);\n"
       "int use(void) { return hidden_value + hidden_fn(); }\n",
       "use=10\n"},
      {"a new string literal",
       {{"smain", Lang::c, literal_main.c_str()}},
       "const char* str(void) { return \"first\"; }\n",
       "const char* str(void) { return \"second, and longer\"; }\n",
       "rrr second, and longer\n"},
  };
  const std::vector<std::string> incremental = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
  for (const Case& c : cases) {
    Temp_dir dir;
    std::vector<std::string> objects;
    for (const Source& source : c.unchanged)
      objects.push_back(
          test_support::compile_fixture(dir, triple, source.lang, source.text, source.name, {"-O1", "-fno-pic"}));
    auto changed = [&](const char* text) {
      return test_support::compile_fixture(dir, triple, Lang::c, text, "changed", {"-O1", "-fno-pic"});
    };
    objects.push_back(changed(c.changed_before));
    for (const std::string& object : objects)
      ASSERT_EQ(test_support::run({"touch", "-d", "@1700000000", object}).status, 0);
    const std::string program = dir.file("prog");
    Command_result first = test_support::link_with_clang(triple, objects, program, incremental);
    ASSERT_EQ(first.status, 0) << c.what << ": " << first.err;

    ASSERT_EQ(changed(c.changed_after), objects.back());
    ASSERT_EQ(test_support::run({"touch", "-d", "@1700000100", objects.back()}).status, 0);
    Command_result update = test_support::link_with_clang(triple, objects, program, incremental);
    ASSERT_EQ(update.status, 0) << c.what << ": " << update.err;
    EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << c.what << ": " << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << c.what << ": " << update.err;
    const std::string full = dir.file("full");
    Command_result plain = test_support::link_with_clang(triple, objects, full, {"-no-pie"});
    ASSERT_EQ(plain.status, 0) << c.what << ": " << plain.err;
    EXPECT_EQ(test_support::run_target(triple, full).out, c.prints) << c.what;
    Command_result ran = test_support::run_target(triple, program);
    EXPECT_EQ(ran.status, 0) << c.what;
    EXPECT_EQ(ran.out, c.prints) << c.what;

    // The versions the program needs of the C library are needed again.
    const std::string updated_bytes = read_file(program), full_bytes = read_file(full);
    Elf_file updated(updated_bytes), linked(full_bytes);
    for (const char* name : {".gnu.version", ".gnu.version_r"}) {
      const Elf_section* is = updated.section(name);
      const Elf_section* was = linked.section(name);
      ASSERT_NE(was, nullptr) << c.what << ": " << name;
      ASSERT_NE(is, nullptr) << c.what << ": " << name;
      EXPECT_EQ(updated.section_data(*is), linked.section_data(*was)) << c.what << ": " << name;
    }
    std::vector<uint64_t> tags;
    const Elf_section* dynamic = updated.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    for (uint64_t at = 0; at + 16 <= dynamic->size; at += 16) tags.push_back(updated.read(dynamic->offset + at, 8));
    for (uint64_t tag : {uint64_t{0xc} /* DT_INIT */, uint64_t{0xd} /* DT_FINI */, uint64_t{0x6ffffff0} /* DT_VERSYM */,
                         uint64_t{0x6ffffffe} /* DT_VERNEED */})
      EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << c.what << ": tag " << std::hex << tag;

    // What an update writes the next one reads back: updates in a row,
    // after one object or another was touched, keep giving that program.
    for (int step = 0; step < 4; ++step) {
      const std::string& touched = step % 2 == 0 ? objects.front() : objects.back();
      ASSERT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(1700000200 + 100 * step), touched}).status, 0);
      Command_result again = test_support::link_with_clang(triple, objects, program, incremental);
      ASSERT_EQ(again.status, 0) << c.what << ", update " << step + 2 << ": " << again.err;
      EXPECT_EQ(again.err.find("cannot perform incremental link"), std::string::npos)
          << c.what << ", update " << step + 2 << ": " << again.err;
      EXPECT_EQ(test_support::run_target(triple, program).out, c.prints) << c.what << ", update " << step + 2;
    }
  }
}

// clang's own link line: start files, the C library's script, the compiler
// runtime's archives, and an archive of our own whose member the program
// takes.
TEST(QuarryIncrementalUpdate, TheCompilerDriversLinkLineUpdatesWithItsScriptsAndArchives) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  auto compile = [&](const std::string& source, const std::string& name) {
    return test_support::compile_fixture(dir, triple, test_support::Lang::c, source, name, {"-O1", "-fno-pic"});
  };
  auto stamp = [](const std::string& path, const char* when) {
    ASSERT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
  };
  std::string main_o = compile(
      "#include <stdio.h>\nint a(void); int b(void);\n"
      "int main(void) { printf(\"%d\\n\", a() + b()); return 0; }\n",
      "main");
  std::string a_o = compile("int a(void) { return 20; }\n", "a");
  std::string libb = dir.file("libb.a");
  // c.o is a member the program never takes.
  std::string c_o = compile("int c(void) { return 100; }\n", "c");
  auto archive = [&](const std::string& source, const char* when) {
    std::string b_o = compile(source, "b");
    unlink(libb.c_str());
    Command_result ar = test_support::run({test_support::require_tool("llvm-ar"), "crs", libb, b_o, c_o});
    ASSERT_EQ(ar.status, 0) << ar.err;
    stamp(libb, when);
  };
  archive("int b(void) { return 5; }\n", "@1700000000");
  stamp(main_o, "@1700000000");
  stamp(a_o, "@1700000000");
  std::string output = dir.file("prog");
  auto link = [&](const std::vector<std::string>& flags) {
    return test_support::link_with_clang(triple, {main_o, a_o, libb}, output, flags);
  };
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
  Command_result first = link(flags);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(test_support::run_target(triple, output).out, "25\n");

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* prints;
  };
  const Step steps[] = {
      {"a changed object beside an unchanged member",
       [&] {
         ASSERT_EQ(compile("int a(void) { return 30; }\n", "a"), a_o);
         stamp(a_o, "@1700000100");
       },
       "35\n"},
      {"a changed archive, read again", [&] { archive("int b(void) { return 9; }\n", "@1700000200"); }, "39\n"},
  };
  for (const Step& step : steps) {
    step.change();
    Command_result update = link(flags);
    ASSERT_EQ(update.status, 0) << step.what << ": " << update.err;
    EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << step.what << ": " << update.err;
    EXPECT_EQ(test_support::run_target(triple, output).out, step.prints) << step.what;
  }

  // A changed object that calls the member left out needs the archive
  // searched again.
  ASSERT_EQ(compile("int c(void); int a(void) { return c(); }\n", "a"), a_o);
  stamp(a_o, "@1700000250");
  Command_result needs = link(flags);
  EXPECT_NE(needs.status, 0);
  EXPECT_NE(needs.err.find(libb + ": archive member needed by a changed input; relink with "
                                  "--incremental-full"),
            std::string::npos)
      << needs.err;
  ASSERT_EQ(compile("int a(void) { return 30; }\n", "a"), a_o);

  // A position-independent program's start files have dynamic relocations,
  // which an update does not make again: it is linked in full.
  const std::vector<std::string> pie = {"-Wl,-z,norelro", "-Wl,--incremental"};
  main_o = test_support::compile_fixture(dir, triple, test_support::Lang::c,
                                         "#include <stdio.h>\nint a(void); int b(void);\n"
                                         "int main(void) { printf(\"%d\\n\", a() + b()); return 0; }\n",
                                         "main-pie", {"-O1", "-fPIE"});
  Command_result first_pie = link(pie);
  ASSERT_EQ(first_pie.status, 0) << first_pie.err;
  stamp(a_o, "@1700000300");
  Command_result full = link(pie);
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_NE(full.err.find(": dynamic relocations of an unchanged input; only a "
                          "position-dependent link (-no-pie) is updated in place\n"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(test_support::run_target(triple, output).out, "39\n");

  // An archive the line finds by -l search is searched for again once it
  // changed: an update lists the library directories only for such a read.
  auto link_searched = [&] {
    return test_support::link_with_clang(triple, {main_o, a_o}, output,
                                         {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental", "-L" + dir.path(), "-lb"});
  };
  Command_result searched_full = link_searched();
  ASSERT_EQ(searched_full.status, 0) << searched_full.err;
  archive("int b(void) { return 4; }\n", "@1700000400");
  Command_result searched = link_searched();
  ASSERT_EQ(searched.status, 0) << searched.err;
  EXPECT_EQ(searched.err.find("cannot perform incremental link"), std::string::npos) << searched.err;
  EXPECT_EQ(test_support::run_target(triple, output).out, "34\n");
}

// The offsets of the zero words an unwinder that scans the program's
// .eh_frame record by record meets (each ends its scan), and whether the
// walk ends at the section's end.
std::vector<uint64_t> eh_frame_terminators(const std::string& program, bool* ends_at_end) {
  const std::string bytes = read_file(program);
  const Elf_file elf(bytes);
  const Elf_section* eh_frame = elf.section(".eh_frame");
  std::vector<uint64_t> zeros;
  *ends_at_end = false;
  if (eh_frame == nullptr || eh_frame->offset + eh_frame->size > bytes.size()) return zeros;
  uint64_t at = 0;
  while (at + 4 <= eh_frame->size) {
    uint32_t length = 0;
    memcpy(&length, bytes.data() + eh_frame->offset + at, 4);
    if (length == 0) zeros.push_back(at);
    at += 4 + (length == 0xffffffffu ? eh_frame->size : length);
  }
  *ends_at_end = at == eh_frame->size;
  return zeros;
}

// The edit loop of a C++ program as a developer runs it: the compiler
// driver links with --incremental, and every change below is an update in
// place that behaves as a full link of the same objects would, throws
// included (the unwinder finds the frames through PT_GNU_EH_FRAME).
class CxxEditLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    output_ = dir_.file("prog");
  }
  // Unit NAME compiled from SOURCE, as old as STAMP says.
  std::string unit(const std::string& source, const std::string& name, const char* when) {
    return compiled(source, name, when, "-fno-pic");
  }
  // The same in the compiler's default code, whose type information is
  // written through dynamic relocations, never copies.
  std::string pic_unit(const std::string& source, const std::string& name, const char* when) {
    return compiled(source, name, when, "-fPIC");
  }
  // A main that prints what raise_it() throws.
  static constexpr const char* catching_main =
      "#include <cstdio>\n#include <exception>\nvoid raise_it();\n"
      "int main() { try { raise_it(); } catch (const std::exception& e) { std::puts(e.what()); } }\n";
  Command_result link(const std::vector<std::string>& objects, const std::string& output,
                      const std::vector<std::string>& more = {}) {
    std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro"};
    flags.insert(flags.end(), more.begin(), more.end());
    return test_support::link_with_clang(triple, objects, output, flags, test_support::Lang::cxx);
  }
  // The program's output, which must be what a full link of the same
  // objects without --incremental prints.
  std::string run_like_full_link(const std::vector<std::string>& objects) {
    const std::string plain = dir_.file("plain");
    Command_result full = link(objects, plain);
    EXPECT_EQ(full.status, 0) << full.err;
    Command_result ran = test_support::run_target(triple, output_);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, test_support::run_target(triple, plain).out);
    return ran.out;
  }

  std::string compiled(const std::string& source, const std::string& name, const char* when, const char* code) {
    std::string object =
        test_support::compile_fixture(dir_, triple, test_support::Lang::cxx, source, name, {"-O1", code});
    EXPECT_EQ(test_support::run({"touch", "-d", when, object}).status, 0);
    return object;
  }

  Temp_dir dir_;
  std::string output_;
};

TEST_F(CxxEditLoop, ThrowsAreCaughtAfterTheFullLinkAndAfterEveryUpdate) {
  const char* thrower =
      "#include <stdexcept>\n"
      "int check(int v) { if (v > %d) throw std::runtime_error(\"%s\"); "
      "return v; }\n";
  auto thrower_source = [&](int limit, const char* what) {
    char text[256];
    snprintf(text, sizeof text, thrower, limit, what);
    return std::string(text);
  };
  std::vector<std::string> objects = {
      unit("#include <cstdio>\n#include <exception>\nint check(int); int twice(int);\n"
           "int main() {\n"
           "  for (int v = 1; v < 10; v += 4) {\n"
           "    try { std::printf(\"%d\\n\", twice(check(v))); }\n"
           "    catch (const std::exception& e) { std::printf(\"caught %s\\n\", e.what()); }\n"
           "  }\n}\n",
           "main", "@1700000000"),
      unit(thrower_source(4, "big"), "check", "@1700000000"),
      unit("int twice(int v) { return 2 * v; }\n", "twice", "@1700000000")};
  Command_result first = link(objects, output_, {"-Wl,--incremental"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(run_like_full_link(objects), "2\ncaught big\ncaught big\n");
  Elf_file elf = Elf_file::load(output_);
  ASSERT_NE(elf.section(".eh_frame_hdr"), nullptr);
  bool has_header_segment = false;
  for (const test_support::Elf_segment& segment : elf.segments())
    has_header_segment |= segment.type == 0x6474e550 && segment.vaddr == elf.section(".eh_frame_hdr")->addr;
  EXPECT_TRUE(has_header_segment);

  struct Step {
    const char* what;
    const char* object;
    std::string source;
    const char* prints;
  };
  const Step steps[] = {
      {"a changed throw", "check", thrower_source(6, "bug"), "2\n10\ncaught bug\n"},
      {"a changed callee", "twice", "int twice(int v) { return 3 * v; }\n", "3\n15\ncaught bug\n"},
      // Its frames grow the object's .eh_frame, its literal .rodata.
      {"a new function and a new literal", "twice",
       "#include <cstdio>\n__attribute__((noinline)) int thrice(int v) { return 3 * v; }\n"
       "int twice(int v) { std::printf(\"twice %d\\n\", v); return thrice(v); }\n",
       "twice 1\n3\ntwice 5\n15\ncaught bug\n"},
      {"a new throw", "twice",
       "#include <stdexcept>\n"
       "int twice(int v) { if (v == 5) throw std::runtime_error(\"five\"); return 2 * v; }\n",
       "2\ncaught five\ncaught bug\n"},
      {"a function removed", "twice", "int twice(int v) { return v + v; }\n", "2\n10\ncaught bug\n"},
  };
  int when = 1700000100;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string stamp = "@" + std::to_string(when);
    when += 100;
    unit(step.source, step.object, stamp.c_str());
    Command_result update = link(objects, output_, {"-Wl,--incremental"});
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    EXPECT_EQ(run_like_full_link(objects), step.prints);
    // The only terminator is the section's last word: the frames an update
    // adds are never behind one.
    bool ends_at_end = false;
    const std::vector<uint64_t> zeros = eh_frame_terminators(output_, &ends_at_end);
    EXPECT_TRUE(ends_at_end);
    ASSERT_EQ(zeros.size(), 1u);
    const Elf_file written = Elf_file::load(output_);
    EXPECT_EQ(zeros[0] + 4, written.section(".eh_frame")->size);
  }
}

// The edit loop of a GoogleTest program of 50 units, linked with the
// GoogleTest the suite is built with: every unit's classes derive from the
// library's (their tests throw and catch), and five edits (a changed
// template, an inline function, a new string literal, a new function, a
// new throw) each update in place and run every test as a full link of the
// same objects does.
TEST_F(CxxEditLoop, AGoogleTestProgramOfFiftyUnitsPassesAfterFiveUpdates) {
  constexpr int units = 50;
  write_file(dir_.file("common.h"),
             "#include <gtest/gtest.h>\n#include <cstdio>\n#include <stdexcept>\n"
             "struct unit_error : std::runtime_error { using std::runtime_error::runtime_error; };\n");
  struct Unit {
    int factor = 3, bump = 1;  // value() == I * (factor + bump)
    std::string more, checks;  // definitions, and checks of the Value test
  };
  auto source = [](int n, const Unit& u) {
    const std::string i = std::to_string(n);
    return "#include \"common.h\"\nnamespace {\n"
           "template <typename T> T scaled(T v) { return v * " +
           std::to_string(u.factor) +
           "; }\n"
           "inline int bump(int v) { return v * " +
           std::to_string(u.bump) +
           "; }\n"
           "struct unit" +
           i +
           "_error : std::logic_error {\n"
           "  unit" +
           i + "_error() : std::logic_error(\"u" + i +
           "\") {}\n};\n"
           "int value() { return scaled<int>(" +
           i + ") + bump(" + i + "); }\n}\n" + u.more + "TEST(Unit" + i + ", Value) { std::printf(\"u" + i +
           " %d\\n\", value()); "
           "EXPECT_EQ(value(), " +
           std::to_string(n * (u.factor + u.bump)) + "); " + u.checks +
           "}\n"
           "TEST(Unit" +
           i +
           ", Throws) {\n"
           "  EXPECT_THROW(throw unit" +
           i +
           "_error(), std::logic_error);\n"
           "  EXPECT_THROW(throw unit_error(\"x\"), std::exception);\n}\n";
  };
  std::vector<Unit> sources(units);
  std::vector<std::string> objects(units), failures(units);
  {
    // The units compile side by side; a failure is reported here.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int n = t; n < units; n += 8) try {
            objects[n] = test_support::compile_fixture(dir_, triple, test_support::Lang::cxx, source(n, sources[n]),
                                                       "u" + std::to_string(n), {"-O1"});
          } catch (const std::exception& e) {
            failures[n] = e.what();
          }
      });
    for (std::thread& thread : threads) thread.join();
  }
  for (int n = 0; n < units; ++n) {
    ASSERT_EQ(failures[n], "");
    ASSERT_EQ(test_support::run({"touch", "-d", "@1700000000", objects[n]}).status, 0);
  }
  const std::vector<std::string> libraries = {GTEST_MAIN_LIBRARY_FILE, GTEST_LIBRARY_FILE, "-pthread"};
  // What the program prints, without the run's times.
  auto run = [&](const std::string& program) {
    Command_result ran = test_support::run({program, "--gtest_brief=1"});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    return std::regex_replace(ran.out, std::regex(R"(\(\d+ ms total\))"), "");
  };
  // The link's messages go to *ERR.
  auto link_and_compare = [&](const char* what, int tests, std::string* err) {
    SCOPED_TRACE(what);
    Command_result linked = link(objects, output_, {"-Wl,--incremental", libraries[0], libraries[1], libraries[2]});
    *err = linked.err;
    ASSERT_EQ(linked.status, 0) << linked.err;
    const std::string plain = dir_.file("plain");
    Command_result full = link(objects, plain, libraries);
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string out = run(output_);
    EXPECT_EQ(out, run(plain));
    EXPECT_NE(out.find("[  PASSED  ] " + std::to_string(tests) + " tests."), std::string::npos) << out;
  };
  std::string err;
  link_and_compare("the full link", 2 * units, &err);
  EXPECT_NE(err.find("linking with --incremental-full"), std::string::npos) << err;

  struct Edit {
    const char* what;
    int unit;
    std::function<void(Unit*)> change;
  };
  // None adds a class: a new class's type information would add dynamic
  // relocations, and .rela.dyn has no room to grow in.
  const Edit edits[] = {
      {"a changed template", 3, [](Unit* u) { u->factor = 5; }},
      {"an inline function", 5, [](Unit* u) { u->bump = 2; }},
      {"a new string literal", 7, [](Unit* u) { u->checks = "std::printf(\"u7 prints %s\\n\", \"a new literal\"); "; }},
      {"a new function", 9,
       [](Unit* u) {
         u->more = "__attribute__((noinline)) int twice(int v) { return 2 * v; }\n";
         u->checks = "EXPECT_EQ(twice(21), 42); ";
       }},
      {"a new throw", 11,
       [](Unit* u) {
         u->more = "int checked(int v) { if (v < 0) throw unit_error(\"negative\"); return v; }\n";
         u->checks = "EXPECT_THROW(checked(-1), unit_error); EXPECT_EQ(checked(4), 4); ";
       }},
  };

  int when = 1700000100;
  for (const Edit& edit : edits) {
    edit.change(&sources[edit.unit]);
    objects[edit.unit] =
        test_support::compile_fixture(dir_, triple, test_support::Lang::cxx, source(edit.unit, sources[edit.unit]),
                                      "u" + std::to_string(edit.unit), {"-O1"});
    ASSERT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(when), objects[edit.unit]}).status, 0);
    when += 100;
    link_and_compare(edit.what, 2 * units, &err);
    EXPECT_EQ(err.find("linking with --incremental-full"), std::string::npos) << edit.what << err;
  }
}

// Classes deriving from the library's classes: their type information
// points at the library's vtables and type information, dynamic
// relocations of the units that define them. Whichever unit changes, the
// others' relocations are made again, and the program updates in place
// and behaves as a full link.
TEST_F(CxxEditLoop, ClassesDerivingFromLibraryClassesUpdateInPlace) {
  auto errors = [](const char* name, const char* base, const char* text) {
    char source[512];
    snprintf(source, sizeof source,
             "#include <stdexcept>\n"
             "struct %s_error : std::%s { %s_error() : std::%s(\"%s\") {} };\n"
             "void raise_%s() { throw %s_error(); }\n",
             name, base, name, base, text, name, name);
    return std::string(source);
  };
  std::vector<std::string> objects = {
      pic_unit("#include <cstdio>\n#include <stdexcept>\nvoid raise_range(); void raise_logic();\n"
               "int main() {\n"
               "  try { raise_range(); } catch (const std::exception& e) { std::puts(e.what()); }\n"
               "  try { raise_logic(); } catch (const std::logic_error& e) { std::puts(e.what()); }\n"
               "}\n",
               "main", "@1700000000"),
      pic_unit(errors("range", "range_error", "range"), "range", "@1700000000"),
      pic_unit(errors("logic", "logic_error", "logic"), "logic", "@1700000000")};
  Command_result first = link(objects, output_, {"-Wl,--incremental"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(run_like_full_link(objects), "range\nlogic\n");
  const Elf_file elf = Elf_file::load(output_);
  const Elf_section* rela_dyn = elf.section(".rela.dyn");
  ASSERT_NE(rela_dyn, nullptr);
  EXPECT_GT(rela_dyn->size, 0u);
  struct Step {
    const char* object;
    std::string source;
    const char* prints;
  };
  const Step steps[] = {
      {"range", errors("range", "range_error", "out of range"), "out of range\nlogic\n"},
      {"logic", errors("logic", "logic_error", "invalid"), "out of range\ninvalid\n"},
      {"range", errors("range", "range_error", "overflow"), "overflow\ninvalid\n"},
  };
  int when = 1700000100;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.source);
    const std::string stamp = "@" + std::to_string(when);
    when += 100;
    pic_unit(step.source, step.object, stamp.c_str());
    Command_result update = link(objects, output_, {"-Wl,--incremental"});
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    EXPECT_EQ(run_like_full_link(objects), step.prints);
  }
}

// What an update cannot know stops it with status 2 and the real cause,
// never with a false error: a changed unit that uses a library symbol no
// unit used before (the update knows the unchanged libstdc++ only by the
// symbols it gave the previous output). The compiler driver then deletes
// the output, and the next link is a full one that runs as a plain link.
TEST_F(CxxEditLoop, WhatAnUpdateCannotKnowOrFitStopsWithItsCause) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    const char* message;
    const char* prints;
  };
  const Case cases[] = {
      {"a library symbol no unit used before",
       "#include <stdexcept>\nvoid raise_it() { throw std::runtime_error(\"runtime\"); }\n",
       "#include <stdexcept>\nvoid raise_it() { throw std::invalid_argument(\"invalid\"); }\n",
       "undefined in the update and possibly defined by an unchanged shared library; relink "
       "with --incremental-full\n",
       "invalid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> objects = {pic_unit(catching_main, "main", "@1700000000"),
                                              pic_unit(c.before, "raise", "@1700000000")};
    const std::vector<std::string> incremental = {"-Wl,--incremental", "-Wl,--incremental-patch=100"};
    unlink(output_.c_str());
    Command_result first = link(objects, output_, incremental);
    ASSERT_EQ(first.status, 0) << first.err;
    pic_unit(c.after, "raise", "@1700000100");
    Command_result update = link(objects, output_, incremental);
    EXPECT_EQ(update.status, 2) << update.err;
    EXPECT_NE(update.err.find(c.message), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find("undefined reference"), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find(".rela.plt"), std::string::npos) << update.err;
    unlink(output_.c_str());
    Command_result relink = link(objects, output_, incremental);
    ASSERT_EQ(relink.status, 0) << relink.err;
    EXPECT_EQ(run_like_full_link(objects), c.prints);
  }
}

// New classes bring new dynamic relocations (their type information
// points at the library's vtables), which the room the full link left
// after .rela.dyn takes: a class new to the program, thrown and caught in
// the changed file, and two more deriving from a library class, update in
// place (the code doubles, hence the larger patch space).
TEST_F(CxxEditLoop, NewClassesAndTheirDynamicRelocationsUpdateInPlace) {
  auto classes = [](int count) {
    std::string source = "#include <cstdio>\n#include <stdexcept>\n";
    for (int i = 0; i < count; ++i)
      source += "struct e" + std::to_string(i) + " : std::runtime_error { e" + std::to_string(i) +
                "() : std::runtime_error(\"e" + std::to_string(i) + "\") {} };\n";
    source +=
        "struct fresh : std::runtime_error { fresh() : std::runtime_error(\"fresh\") {} };\n"
        "void raise_it() { static volatile int n = 0;\n";
    if (count > 4) source += "  try { throw fresh(); } catch (const fresh& f) { std::puts(f.what()); }\n";
    source += "  switch (n) {\n";
    for (int i = 0; i < count; ++i) source += "case " + std::to_string(i) + ": throw e" + std::to_string(i) + "();\n";
    return source + "} }\n";
  };
  const std::vector<std::string> objects = {pic_unit(catching_main, "main", "@1700000000"),
                                            pic_unit(classes(4), "raise", "@1700000000")};
  const std::vector<std::string> incremental = {"-Wl,--incremental", "-Wl,--incremental-patch=100"};
  Command_result first = link(objects, output_, incremental);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(run_like_full_link(objects), "e0\n");
  pic_unit(classes(6), "raise", "@1700000100");
  Command_result update = link(objects, output_, incremental);
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
  EXPECT_EQ(run_like_full_link(objects), "fresh\ne0\n");
}

// A previous output whose dynamic relocation at an object's place is of a
// type no update makes again, relinked with nothing changed: linked in
// full with the reason.
TEST_F(CxxEditLoop, ADynamicRelocationOfAnUnknownTypeGivesAFullLink) {
  const std::vector<std::string> objects = {
      pic_unit(catching_main, "main", "@1700000000"),
      pic_unit("#include <stdexcept>\nstruct mine : std::runtime_error { mine() : std::runtime_error(\"mine\") {} };\n"
               "void raise_it() { throw mine(); }\n",
               "raise", "@1700000000")};
  Command_result first = link(objects, output_, {"-Wl,--incremental"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string bytes = read_file(output_);
  const Elf_file elf(bytes);
  const Elf_section* rela_dyn = elf.section(".rela.dyn");
  ASSERT_NE(rela_dyn, nullptr);
  // The first entry at a place of the objects (a word of type information
  // pointing at a library vtable), not one of the GOT's.
  uint64_t at = 0;
  while (at + 24 <= rela_dyn->size && elf.read(rela_dyn->offset + at + 8, 4) != 1 /* R_X86_64_64 */) at += 24;
  ASSERT_LT(at, rela_dyn->size);
  put_bytes(&bytes, rela_dyn->offset + at + 8, 0xffffffffu, 4);
  test_support::write_file(output_, bytes);
  Command_result relink = link(objects, output_, {"-Wl,--incremental"});
  ASSERT_EQ(relink.status, 0) << relink.err;
  EXPECT_EQ(relink.err.find("internal error"), std::string::npos) << relink.err;
  EXPECT_NE(relink.err.find("which an update does not make again"), std::string::npos) << relink.err;
  EXPECT_EQ(run_like_full_link(objects), "mine\n");
}

// An unchanged object's data word that points into a shared library (here
// with copy relocations turned off) is a dynamic relocation, which the
// update makes again: a position-dependent program updates in place. One
// whose entry names a symbol the object does not name (its .dynstr byte
// damaged) is linked in full with the reason.
TEST(QuarryIncrementalUpdate, DynamicRelocationsOfAnUnchangedInputAreMadeAgain) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  auto compile = [&](const std::string& source, const std::string& name, const char* when) {
    return compile_dated(dir, triple, source, name, when);
  };
  const std::vector<std::string> objects = {compile("#include <stdio.h>\nFILE **out = &stdout;\nint value(void);\n"
                                                    "int main(void) { fprintf(*out, \"%d\\n\", value()); return 0; }\n",
                                                    "main", "@1700000000"),
                                            compile("int value(void) { return 2; }\n", "value", "@1700000000")};
  const std::string program = dir.file("prog");
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,-z,nocopyreloc", "-Wl,--incremental"};
  Command_result first = test_support::link_with_clang(triple, objects, program, flags);
  ASSERT_EQ(first.status, 0) << first.err;
  compile("int value(void) { return 3; }\n", "value", "@1700000100");
  Command_result again = test_support::link_with_clang(triple, objects, program, flags);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("linking with --incremental-full"), std::string::npos) << again.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "3\n");

  // The dynamic symbol's name as the previous output holds it, one byte
  // changed: the entry then names nothing main.o names.
  {
    std::string bytes = test_support::read_file(program);
    Elf_file elf = Elf_file::load(program);
    const auto* dynstr = elf.section(".dynstr");
    ASSERT_NE(dynstr, nullptr);
    const std::string name = std::string("stdout") + '\0';
    const size_t at = bytes.find(std::string(1, '\0') + name, dynstr->offset);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, dynstr->offset + dynstr->size);
    bytes[at + 3] = 'X';
    test_support::write_file(program, bytes);
  }
  compile("int value(void) { return 4; }\n", "value", "@1700000200");
  Command_result damaged = test_support::link_with_clang(triple, objects, program, flags);
  ASSERT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_NE(damaged.err.find("main.o: a dynamic relocation at 0x"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("linking with --incremental-full"), std::string::npos);
  EXPECT_EQ(test_support::run_target(triple, program).out, "4\n");
}

// The names of an unchanged library's symbols come back from the previous
// output's .strtab: one damaged byte there would give the program a
// dynamic symbol no library defines. The update checks each against the
// library's own dynamic symbols and links in full instead.
TEST(QuarryIncrementalUpdate, ALibrarySymbolNameTheLibraryDoesNotDefineGivesAFullLink) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  const std::string object = test_support::compile_fixture(dir, triple, test_support::Lang::c,
                                                           "#include <stdio.h>\nint main(void) { puts(\"hi\"); }\n",
                                                           "main", {"-O1", "-fno-pic"});
  const std::string program = dir.file("prog");
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
  ASSERT_EQ(test_support::link_with_clang(triple, {object}, program, flags).status, 0);
  std::string bytes = read_file(program);
  const Elf_file elf(bytes);
  const Elf_section* strtab = elf.section(".strtab");
  ASSERT_NE(strtab, nullptr);
  const size_t at = bytes.find(std::string("\0__libc_start_main\0", 19), strtab->offset);
  ASSERT_LT(at, strtab->offset + strtab->size);
  bytes[at + 15] = 'X';  // __libc_start_mXin
  write_file(program, bytes);
  Command_result again = test_support::link_with_clang(triple, {object}, program, flags);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("the previous output names a symbol __libc_start_mXin that the "
                           "library does not define"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("linking with --incremental-full"), std::string::npos);
  EXPECT_EQ(test_support::run_target(triple, program).out, "hi\n");
}

class QuarryIncrementalUpdateTargets : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryIncrementalUpdateTargets, testing::Values("x86_64-linux-gnu", "s390x-linux-gnu"),
                         test_support::Triple_case_name());

// An update frees the PLT entry of a library function no input calls any
// more; the entries after it keep their places but their JUMP_SLOT
// relocations close up. Each entry pushes its own relocation's index, so
// the first (lazy) call of every function still binds the right one.
TEST_P(QuarryIncrementalUpdateTargets, LazyCallsAfterAFreedPltEntryBindTheirOwnFunction) {
  const char* target = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(target);
  Temp_dir dir;
  auto compile = [&](const std::string& source, const std::string& name, const char* when) {
    return compile_dated(dir, target, source, name, when);
  };
  const std::vector<std::string> objects = {
      compile("#include <stdlib.h>\n#include <unistd.h>\n"
              "int value(void) { srand(1); return getpid() > 0 ? 43 : 0; }\n",
              "value", "@1700000000"),
      compile("#include <stdio.h>\n#include <unistd.h>\nint value(void);\n"
              "int main(void) { printf(\"%d %d\\n\", value(), getppid() > 0 ? 2 : 0); }\n",
              "main", "@1700000000")};
  const std::string program = dir.file("prog");
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,-z,lazy", "-Wl,--incremental"};
  Command_result first = test_support::link_with_clang(target, objects, program, flags);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(test_support::run_target(target, program).out, "43 2\n");
  // srand's entry, the first, is freed.
  compile("#include <unistd.h>\nint value(void) { return getpid() > 0 ? 50 : 0; }\n", "value", "@1700000100");
  Command_result again = test_support::link_with_clang(target, objects, program, flags);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("linking with --incremental-full"), std::string::npos) << again.err;
  Command_result ran = test_support::run_target(target, program);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "50 2\n");
  // The update's own output, with its freed entry, updates again.
  ASSERT_EQ(test_support::run({"touch", "-d", "@1700000200", objects[1]}).status, 0);
  Command_result third = test_support::link_with_clang(target, objects, program, flags);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.err.find("cannot perform"), std::string::npos) << third.err;
  EXPECT_EQ(test_support::run_target(target, program).out, "50 2\n");
}

// A static program has the C library's IFUNC entries (and here one of
// its own, called through the PLT): it links with --incremental, runs, and
// a link after a change gives the reason it is linked in full again.
TEST_P(QuarryIncrementalUpdateTargets, StaticProgramsLinkIncrementallyAndRelinkWithAReason) {
  const char* target = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(target);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(target);
  Temp_dir dir;
  const std::string source =
      "static int impl(void) { return %d; }\n"
      "static void *resolve(void) { return (void *)impl; }\n"
      "int pick(void) __attribute__((ifunc(\"resolve\")));\n"
      "int main(void) { return pick(); }\n";
  auto compile = [&](int status) {
    char text[256];
    snprintf(text, sizeof text, source.c_str(), status);
    std::string object =
        test_support::compile_fixture(dir, target, test_support::Lang::c, text, "main", {"-O1", "-fno-pic"});
    return object;
  };
  const std::string object = compile(3);
  const std::string program = dir.file("prog");
  const std::vector<std::string> flags = {"-static", "-Wl,-z,norelro", "-Wl,--incremental"};
  Command_result first = test_support::link_with_clang(target, {object}, program, flags);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(test_support::run_target(target, program).status, 3);
  compile(4);
  ASSERT_EQ(test_support::run({"touch", "-d", "@1900000000", object}).status, 0);
  Command_result again = test_support::link_with_clang(target, {object}, program, flags);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("cannot perform incremental link: "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("linking with --incremental-full"), std::string::npos) << again.err;
  EXPECT_EQ(test_support::run_target(target, program).status, 4);
}

struct Map_case {
  const char* triple;
  const char* reason;  // why the link after the edit is a full one
};

class QuarryIncrementalMapTargets : public testing::TestWithParam<Map_case> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryIncrementalMapTargets,
                         testing::Values(Map_case{"x86_64-linux-gnu", "a map file is written only by a full link"},
                                         Map_case{"aarch64-linux-gnu", "target does not support incremental update"}),
                         [](const testing::TestParamInfo<Map_case>& info) {
                           return test_support::Triple_case_name()(
                               testing::TestParamInfo<const char*>(info.param.triple, info.index));
                         });

// A link with a map, then an edit and the same line again: an update cannot
// list the sections of the inputs it does not read, so the link after the
// edit is a full one, gives its reason, and writes the whole map.
TEST_P(QuarryIncrementalMapTargets, AnEditRelinksInFullAndTheMapNamesTheEditedSymbol) {
  const char* target = GetParam().triple;
  TOOLCHAIN_REQUIRE_RUNNER(target);
  Temp_dir dir;
  auto compile = [&](const std::string& source, const std::string& name, const char* when) {
    return compile_dated(dir, target, source, name, when);
  };
  const std::vector<std::string> objects = {compile("int first_value(void) { return 41; }\n", "value", "@1700000000"),
                                            compile("#include <stdio.h>\nint first_value(void);\n"
                                                    "int main(void) { printf(\"%d\\n\", first_value()); }\n",
                                                    "main", "@1700000000")};
  const std::string program = dir.file("prog");
  const std::string map = dir.file("out.map");
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental", "-Wl,-Map=" + map};
  Command_result first = test_support::link_with_clang(target, objects, program, flags);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(test_support::run_target(target, program).out, "41\n");
  EXPECT_NE(read_file(map).find("first_value"), std::string::npos);

  // The edit adds a definition, which a map of the previous link or one
  // without the edited object's symbols would not name.
  compile(
      "__attribute__((noinline)) int edited_value(void) { return 7; }\n"
      "int first_value(void) { return edited_value() + 35; }\n",
      "value", "@1700000100");
  Command_result again = test_support::link_with_clang(target, objects, program, flags);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("internal error"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find(std::string("cannot perform incremental link: ") + GetParam().reason), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("linking with --incremental-full"), std::string::npos) << again.err;
  EXPECT_EQ(test_support::run_target(target, program).out, "42\n");
  const std::string written = read_file(map);
  EXPECT_NE(written.find("Memory map"), std::string::npos) << written;
  for (const char* symbol : {"edited_value", "first_value", "main"})
    EXPECT_NE(written.find(std::string(" ") + symbol + "\n"), std::string::npos) << symbol << "\n" << written;
}

// A changed object that brings a section the previous output did not have:
// the update places it in free room of its segment's file image (here the
// gap the alignment of .data left), or, where there is none, stops with
// status 2 (room past the image would take addresses of .bss).
TEST(QuarryIncrementalUpdate, ANewSectionTakesFreeRoomOfItsSegmentOrStops) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  for (bool gap : {true, false}) {
    SCOPED_TRACE(gap ? "a gap before .data" : "no gap");
    Temp_dir dir;
    auto compile = [&](const std::string& source, const std::string& name, const char* when) {
      return compile_dated(dir, triple, source, name, when);
    };
    const std::vector<std::string> objects = {compile("#include <stdio.h>\nint a(void); int b(void);\n"
                                                      "int main(void) { printf(\"%d\\n\", a() + b()); return 0; }\n",
                                                      "main", "@1700000000"),
                                              compile(gap ? "__attribute__((aligned(256))) int wide[4] = {1};\n"
                                                            "int a(void) { return wide[0]; }\n"
                                                          : "int a(void) { return 1; }\n",
                                                      "a", "@1700000000"),
                                              compile("int b(void) { return 5; }\n", "b", "@1700000000")};
    const std::string program = dir.file("prog");
    const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
    Command_result first = test_support::link_with_clang(triple, objects, program, flags);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(test_support::run_target(triple, program).out, "6\n");
    compile(
        "__attribute__((section(\"mysec\"))) int table[2] = {7, 8};\n"
        "int b(void) { return table[1]; }\n",
        "b", "@1700000100");
    std::vector<std::string> update_flags = flags;
    update_flags.push_back("-Wl,--debug=incremental");
    Command_result update = test_support::link_with_clang(triple, objects, program, update_flags);
    if (gap) {
      ASSERT_EQ(update.status, 0) << update.err;
      EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos);
      EXPECT_NE(update.err.find(" 00000008 mysec\n"), std::string::npos) << update.err;
      EXPECT_EQ(test_support::run_target(triple, program).out, "9\n");
      Elf_file elf = Elf_file::load(program);
      const Elf_section* placed = elf.section("mysec");
      const Elf_section* data = elf.section(".data");
      ASSERT_NE(placed, nullptr);
      ASSERT_NE(data, nullptr);
      EXPECT_LT(placed->addr, data->addr);
      EXPECT_EQ(placed->addr - placed->offset, data->addr - data->offset);
    } else {
      // The driver reports the linker's status 2 as its own failure.
      EXPECT_NE(update.status, 0) << update.err;
      EXPECT_NE(update.err.find("out of patch space for section mysec; relink with "
                                "--incremental-full"),
                std::string::npos)
          << update.err;
    }
  }
}

// A C program of 30 files with unwind tables (clang's default), through
// ten edits of the kinds a developer makes: each is an update in place
// that prints what a full link of the same objects prints.
// A C program of seven objects, linked as clang links it, then one
// object changed and the same line run again: what the program must print
// is what a plain link of the same objects prints.
class SevenObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    objects_.push_back(
        compile("#include <stdio.h>\n"
                "int f1(void); int f2(void); int f3(void); int f4(void); int f5(void); int f6(void);\n"
                "extern int counter6; static int zeroes[64];\n"
                "int main(void) { int s = f1() + f2() + f3() + f4() + f5() + f6();\n"
                "  for (int i = 0; i < 64; ++i) s += zeroes[i];\n"
                "  printf(\"sum %d counter %d\\n\", s, counter6); return s % 7; }\n",
                "main"));
    for (int n = 1; n <= 5; ++n)
      objects_.push_back(compile("int f" + std::to_string(n) + "(void) { return " + std::to_string(n) + "; }\n",
                                 "u" + std::to_string(n)));
    objects_.push_back(compile("int counter6 = 4; int big6[32];\nint f6(void) { return 6 + big6[3]; }\n", "u6"));
    for (const std::string& object : objects_) stamp(object, "@1700000000");
    output_ = dir_.file("prog");
  }
  std::string compile(const std::string& source, const std::string& name) {
    return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name, {"-O1", "-fno-pic"});
  }
  static void stamp(const std::string& path, const char* when) {
    ASSERT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
  }
  Command_result link(const std::string& output, const std::vector<std::string>& more) {
    std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro"};
    flags.insert(flags.end(), more.begin(), more.end());
    return test_support::link_with_clang(triple, objects_, output, flags);
  }
  // The plain link's run of the objects as they are now.
  Command_result plain_run(const std::vector<std::string>& more = {}) {
    const std::string plain = dir_.file("plain");
    Command_result linked = link(plain, more);
    EXPECT_EQ(linked.status, 0) << linked.err;
    return test_support::run_target(triple, plain);
  }

  Temp_dir dir_;
  std::vector<std::string> objects_;
  std::string output_;
};

// Each previous output below differs from the one the full link wrote in
// one byte or one header field. The update checks the section headers it
// keeps against the segments and the records, the records against each
// other, and the relocation records it applies against the bytes they
// patched: each damaged base it would follow is linked in full (or the
// update stops asking for it), never into a wrong program, and never with
// an internal error. A relocation record of a symbol that stays where it
// was is not applied: the update may carry it on as it is.
TEST_F(SevenObjects, ADamagedPreviousOutputIsLinkedInFullNeverIntoAWrongProgram) {
  Command_result first = link(output_, {"-Wl,--incremental"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string good = read_file(output_);
  // f3 grows: it moves, and the calls to it are patched.
  ASSERT_EQ(compile("int f3(void) { volatile int x = 30; return x + 1; }\n", "u3"), objects_[3]);
  stamp(objects_[3], "@1700000100");
  const Command_result want = plain_run();
  ASSERT_EQ(want.out, "sum 49 counter 4\n");

  Elf_file elf(good);
  auto header = [&](const std::string& name) { return section_header_at(elf, name); };
  enum Answer { goes_ahead, refuses, either };
  struct Damage {
    std::string what;
    std::string bytes;
    Answer answer;  // refuses: a reason and a full link, or the fallback
  };
  std::vector<Damage> damages = {{"nothing", good, goes_ahead}};
  // The chain head of f3, and the offset of each relocation record.
  const Elf_section* chains = elf.section(".gnu_incremental_symtab");
  const Elf_section* relocs = elf.section(".gnu_incremental_relocs");
  ASSERT_NE(chains, nullptr);
  ASSERT_NE(relocs, nullptr);
  const Elf_section* inputs = elf.section(".gnu_incremental_inputs");
  ASSERT_NE(inputs, nullptr);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const size_t first_global = symbols.size() - chains->size / 4;
  // The records of the calls to f3, which moves: its chain's runs.
  std::vector<bool> of_f3(relocs->size / 24, false);
  for (size_t i = first_global; i < symbols.size(); ++i)
    if (symbols[i].name == "f3" || symbols[i].name == "main") {
      std::string bytes = good;
      const uint64_t at = chains->offset + 4 * (i - first_global);
      bytes[at] = static_cast<char>(bytes[at] ^ 0x08);
      damages.push_back({".gnu_incremental_symtab word of " + symbols[i].name, bytes, refuses});
      for (uint64_t node = test_support::read_le(good, at, 4); symbols[i].name == "f3" && node != 0;
           node = test_support::read_le(good, inputs->offset + node + 8, 4)) {
        const uint64_t first = test_support::read_le(good, inputs->offset + node + 16, 4) / 24;
        for (uint64_t r = first; r < first + test_support::read_le(good, inputs->offset + node + 12, 4); ++r)
          of_f3.at(r) = true;
      }
    }
  ASSERT_EQ(damages.size(), 3u);
  ASSERT_GE(relocs->size / 24, 8u);
  ASSERT_NE(std::count(of_f3.begin(), of_f3.end(), true), 0);
  for (uint64_t r = 0; r < relocs->size / 24; ++r) {
    std::string bytes = good;
    const uint64_t at = relocs->offset + 24 * r + 8;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
    damages.push_back({"offset of relocation record " + std::to_string(r), bytes, of_f3[r] ? refuses : either});
  }
  struct Field {
    const char* section;
    int at;  // in the 64-bit section header
    uint64_t value;
  };
  for (const Field& f : {Field{".got.plt", 8, 0x10 /* SHF_MERGE */}, Field{".bss", 8, 0},
                         Field{".eh_frame_hdr", 8, 0x80 /* SHF_LINK_ORDER */}, Field{".got", 48, uint64_t{1} << 63},
                         Field{".text", 48, 3}, Field{".data", 4, 8 /* SHT_NOBITS */}}) {
    std::string bytes = good;
    put_bytes(&bytes, header(f.section) + f.at, f.value, f.at == 4 ? 4 : 8);
    damages.push_back({std::string(f.section) + " header at " + std::to_string(f.at), bytes, refuses});
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // The driver removes the output of a link that stops: each base is
    // a program again.
    test_support::write_file(output_, damage.bytes);
    ASSERT_EQ(chmod(output_.c_str(), 0755), 0);
    Command_result update = link(output_, {"-Wl,--incremental"});
    EXPECT_EQ(update.err.find("internal error"), std::string::npos) << update.err;
    if (update.status == 2) {
      EXPECT_NE(update.err.find("; relink with --incremental-full\n"), std::string::npos) << update.err;
      continue;
    }
    ASSERT_EQ(update.status, 0) << update.err;
    if (damage.answer == refuses)
      EXPECT_NE(update.err.find("cannot perform incremental link: "), std::string::npos) << update.err;
    else if (damage.answer == goes_ahead)
      EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << update.err;
    Command_result ran = test_support::run_target(triple, output_);
    EXPECT_EQ(ran.status, want.status);
    EXPECT_EQ(ran.out, want.out);
  }
}

// A damaged record of a call that the update has to patch. A function
// that a changed object defines (here one the link made local) moves as
// the records tell: its calls are checked before the update is decided,
// and damage there gives a full link, or the status that asks for one. A
// weak function of an unchanged object that a changed object now defines
// moves only once the changed object is read: its calls are checked when
// the update comes to apply them, and damage there stops the link before
// anything is written. Either way the previous output stays as it was
// until a full link writes it.
TEST(QuarryIncrementalUpdate, ADamagedRecordOfAPatchedCallNeverChangesThePreviousOutput) {
  struct Case {
    const char* what;
    const char* main;
    const char* unchanged;
    const char* before;
    const char* after;
    bool found_late;
  };
  const Case cases[] = {
      {"a hidden function of the changed object",
       "__attribute__((visibility(\"hidden\"))) int h(void);\nint start_value(void) { return h(); }\n",
       "int other(void) { return 2; }\n", "__attribute__((visibility(\"hidden\"))) int h(void) { return 1; }\n",
       "__attribute__((visibility(\"hidden\"))) int h(void) { volatile int x = 5; return x; }\n", false},
      {"a weak function the changed object takes over",
       "int w(void); int other(void);\nint start_value(void) { return w() + other(); }\n",
       "__attribute__((weak)) int w(void) { return 1; }\nint other(void) { return 2; }\n", "int c_value = 3;\n",
       "int c_value = 3;\nint w(void) { return 40; }\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_dir dir;
    auto compile = [&](const std::string& source, const std::string& name) {
      return test_support::compile_fixture(dir, "x86_64-linux-gnu", test_support::Lang::c, source, name,
                                           {"-O1", "-fno-pic", "-fno-asynchronous-unwind-tables"});
    };
    auto stamp = [](const std::string& path, const char* when) {
      ASSERT_EQ(test_support::run({"touch", "-d", when, path}).status, 0);
    };
    const std::vector<std::string> objects = {compile(c.main, "main"), compile(c.unchanged, "u"),
                                              compile(c.before, "c")};
    for (const std::string& object : objects) stamp(object, "@1700000000");
    const std::string output = dir.file("prog");
    std::vector<std::string> line = {"-z", "norelro", "-nostdlib", "-e", "start_value", "-o", output};
    line.insert(line.end(), objects.begin(), objects.end());
    std::vector<std::string> first = line;
    first.push_back("--incremental-full");
    Command_result linked = test_support::quarry(first);
    ASSERT_EQ(linked.status, 0) << linked.err;
    ASSERT_EQ(compile(c.after, "c"), objects[2]);
    stamp(objects[2], "@1700000100");

    // main.o's call is the first record; its offset now names the byte
    // after the call's field.
    const std::string good = read_file(output);
    std::string damaged = good;
    Elf_file elf(good);
    const Elf_section* relocs = elf.section(".gnu_incremental_relocs");
    ASSERT_NE(relocs, nullptr);
    ASSERT_GE(relocs->size, 24u);
    damaged[relocs->offset + 8] = static_cast<char>(damaged[relocs->offset + 8] ^ 0x01);
    const std::string reason = "main.o: relocation record 0 does not match the previous output";
    for (const char* mode : {"--incremental-update", "--incremental"}) {
      SCOPED_TRACE(mode);
      write_file(output, damaged);
      std::vector<std::string> update = line;
      update.push_back(mode);
      Command_result result = test_support::quarry(update);
      if (c.found_late) {
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(reason + "; relink with --incremental-full\n"), std::string::npos) << result.err;
      } else {
        EXPECT_NE(result.err.find("cannot perform incremental link: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(reason + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.status, strcmp(mode, "--incremental") == 0 ? 0 : 2) << result.err;
      }
      if (result.status == 2) EXPECT_TRUE(read_file(output) == damaged) << "the previous output changed";
    }
    // Undamaged, the same update goes ahead: the damage was the cause.
    write_file(output, good);
    std::vector<std::string> update = line;
    update.push_back("--incremental-update");
    Command_result result = test_support::quarry(update);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

// With -E every global is a dynamic symbol: a new function and a new
// variable add to .dynsym, .dynstr and the hash tables, which the full
// link left room after.
TEST_F(SevenObjects, ExportedProgramsTakeNewGlobalsInPlace) {
  Command_result first = link(output_, {"-Wl,-E", "-Wl,--incremental"});
  ASSERT_EQ(first.status, 0) << first.err;
  const char* edits[] = {
      "int added_function(int x) { return x + 1; }\nint f3(void) { return added_function(2); }\n",
      "int added_variable = 5;\nint added_function(int x) { return x + 1; }\n"
      "int f3(void) { return added_function(2) + added_variable; }\n",
  };
  int when = 1700000100;
  for (const char* edit : edits) {
    SCOPED_TRACE(edit);
    ASSERT_EQ(compile(edit, "u3"), objects_[3]);
    const std::string stamp_at = "@" + std::to_string(when);
    when += 100;
    stamp(objects_[3], stamp_at.c_str());
    Command_result update = link(output_, {"-Wl,-E", "-Wl,--incremental"});
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    const Command_result want = plain_run({"-Wl,-E"});
    Command_result ran = test_support::run_target(triple, output_);
    EXPECT_EQ(ran.status, want.status);
    EXPECT_EQ(ran.out, want.out);
    // The loader finds the new globals by name.
    std::vector<std::string> names;
    for (const Elf_symbol& symbol : Elf_file::load(output_).symbols(SHT_DYNSYM)) names.push_back(symbol.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "added_function"), names.end());
    if (strstr(edit, "added_variable") != nullptr)
      EXPECT_NE(std::find(names.begin(), names.end(), "added_variable"), names.end());
  }
}

// A first thread-local variable makes sections the previous output did not
// have; when they find no room, the update names them.
TEST_F(SevenObjects, ANewThreadLocalSectionThatFindsNoRoomIsNamed) {
  struct Case {
    const char* variable;
    const char* section;
  };
  for (const Case& c :
       {Case{"_Thread_local int tv[40000] = {3};\n", ".tdata"}, Case{"_Thread_local int tv[40000];\n", ".tbss"}}) {
    for (const char* exported : {"-Wl,-E", "-Wl,--no-export-dynamic"}) {
      SCOPED_TRACE(std::string(c.section) + " " + exported);
      unlink(output_.c_str());
      ASSERT_EQ(compile("int counter6 = 4; int big6[32];\nint f6(void) { return 6 + big6[3]; }\n", "u6"), objects_[6]);
      stamp(objects_[6], "@1700000000");
      Command_result first = link(output_, {exported, "-Wl,--incremental"});
      ASSERT_EQ(first.status, 0) << first.err;
      ASSERT_EQ(compile(std::string("int counter6 = 4; int big6[32];\n") + c.variable +
                            "int f6(void) { return 6 + big6[3] + tv[0]; }\n",
                        "u6"),
                objects_[6]);
      stamp(objects_[6], "@1700000100");
      Command_result update = link(output_, {exported, "-Wl,--incremental"});
      EXPECT_EQ(update.status, 2) << update.err;
      EXPECT_NE(update.err.find(std::string("out of patch space for section ") + c.section +
                                "; relink with --incremental-full\n"),
                std::string::npos)
          << update.err;
    }
  }
  // A small one fits, and the program reads it.
  unlink(output_.c_str());
  ASSERT_EQ(compile("int counter6 = 4; int big6[32];\nint f6(void) { return 6 + big6[3]; }\n", "u6"), objects_[6]);
  stamp(objects_[6], "@1700000000");
  ASSERT_EQ(link(output_, {"-Wl,--incremental"}).status, 0);
  ASSERT_EQ(compile("int counter6 = 4; int big6[32]; _Thread_local int tv = 3;\n"
                    "int f6(void) { return 6 + big6[3] + tv; }\n",
                    "u6"),
            objects_[6]);
  stamp(objects_[6], "@1700000100");
  Command_result update = link(output_, {"-Wl,--incremental"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, output_).out, plain_run().out);
}

// Five files, each with a table of 40 named functions: a table grown by one
// entry is larger than its old room and moves whole into the patch space,
// which the full link made large enough for the largest input section.
TEST(QuarryIncrementalUpdate, ATableGrownByOneEntryUpdatesInPlace) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  auto table_unit = [](int unit, int entries) {
    const std::string u = std::to_string(unit);
    std::string source = "struct entry { const char* name; int (*function)(int); };\n";
    for (int i = 0; i < entries; ++i)
      source += "static int t" + u + "_" + std::to_string(i) + "(int x) { return x + " + std::to_string(i) + "; }\n";
    source += "static const struct entry table" + u + "[] = {\n";
    for (int i = 0; i < entries; ++i)
      source += "  {\"t" + u + "_" + std::to_string(i) + "\", t" + u + "_" + std::to_string(i) + "},\n";
    source += "  {0, 0}};\nint sum" + u + "(void) { int s = 0; for (const struct entry* e = table" + u +
              "; e->name; ++e) s += e->function(1); return s; }\n";
    return source;
  };
  // Under -g the unit's debug sections grow and move too.
  for (const char* debug : {"-g0", "-g"}) {
    SCOPED_TRACE(debug);
    Temp_dir dir;
    auto compile = [&](const std::string& source, const std::string& name) {
      return test_support::compile_fixture(dir, triple, test_support::Lang::c, source, name,
                                           {"-O1", "-fno-pic", debug});
    };
    std::vector<std::string> objects = {
        compile("#include <stdio.h>\nint sum0(void); int sum1(void); int sum2(void); int sum3(void); int sum4(void);\n"
                "int main(void) { printf(\"%d %d %d %d %d\\n\", sum0(), sum1(), sum2(), sum3(), sum4()); return 0; }\n",
                "main")};
    for (int unit = 0; unit < 5; ++unit) objects.push_back(compile(table_unit(unit, 40), "t" + std::to_string(unit)));
    for (const std::string& object : objects)
      ASSERT_EQ(test_support::run({"touch", "-d", "@1700000000", object}).status, 0);
    const std::string program = dir.file("prog"), plain = dir.file("plain");
    const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
    Command_result first = test_support::link_with_clang(triple, objects, program, flags);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(test_support::run_target(triple, program).out, "820 820 820 820 820\n");
    // The same table grown again moves again: its room after the first move
    // joins the rest of the patch space.
    int when = 1700000100;
    for (int entries : {41, 42}) {
      SCOPED_TRACE(entries);
      const int unit = 2;
      ASSERT_EQ(compile(table_unit(unit, entries), "t" + std::to_string(unit)), objects[1 + unit]);
      ASSERT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(when), objects[1 + unit]}).status, 0);
      when += 100;
      Command_result update = test_support::link_with_clang(triple, objects, program, flags);
      ASSERT_EQ(update.status, 0) << update.err;
      EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
      Command_result full = test_support::link_with_clang(triple, objects, plain, {"-no-pie", "-Wl,-z,norelro"});
      ASSERT_EQ(full.status, 0) << full.err;
      EXPECT_EQ(test_support::run_target(triple, program).out, test_support::run_target(triple, plain).out);
    }
    EXPECT_EQ(test_support::run_target(triple, program).out, "820 820 903 820 820\n");
  }
}

// Back ends that cannot write incremental information refuse the link,
// and say only that: no full link follows.
TEST(QuarryIncrementalUpdate, BackEndsWithoutIncrementalLinksRefuseWithoutAFullLinkLine) {
  for (const char* target : {"arm-linux-gnueabihf", "powerpc-linux-gnu", "mips-linux-gnu"}) {
    SCOPED_TRACE(target);
    Temp_dir dir;
    const std::string object =
        test_support::compile_fixture(dir, target, test_support::Lang::c, "void _start(void) {}\n", "start", {"-O1"});
    Command_result linked = test_support::quarry({"-z", "norelro", "--incremental", "-o", dir.file("out"), object});
    EXPECT_EQ(linked.status, 1) << linked.err;
    EXPECT_NE(linked.err.find("incremental linking is not supported for "), std::string::npos) << linked.err;
    EXPECT_EQ(linked.err.find("linking with --incremental-full"), std::string::npos) << linked.err;
  }
}

TEST(QuarryIncrementalUpdate, ACProgramOfThirtyFilesUpdatesInPlaceTenTimes) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  constexpr int files = 30;
  auto unit_source = [](int n) {
    return "static const int table_" + std::to_string(n) + "[] = {" + std::to_string(n) + ", 1};\nint f" +
           std::to_string(n) + "(int x) { return x + table_" + std::to_string(n) + "[x & 1]; }\n";
  };
  std::vector<std::string> objects;
  {
    std::string main_source = "#include <stdio.h>\n";
    for (int n = 0; n < files; ++n) main_source += "int f" + std::to_string(n) + "(int);\n";
    main_source += "int main(void) {\n  int sum = 0;\n";
    for (int n = 0; n < files; ++n) main_source += "  sum += f" + std::to_string(n) + "(2);\n";
    main_source += "  printf(\"sum %d\\n\", sum);\n  return 0;\n}\n";
    objects.push_back(
        test_support::compile_fixture(dir, triple, test_support::Lang::c, main_source, "main", {"-O1", "-fno-pic"}));
  }
  for (int n = 0; n < files; ++n)
    objects.push_back(test_support::compile_fixture(dir, triple, test_support::Lang::c, unit_source(n),
                                                    "u" + std::to_string(n), {"-O1", "-fno-pic"}));
  for (const std::string& object : objects)
    ASSERT_EQ(test_support::run({"touch", "-d", "@1700000000", object}).status, 0);
  const std::string program = dir.file("prog"), plain = dir.file("plain");
  const std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
  Command_result first = test_support::link_with_clang(triple, objects, program, flags);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(test_support::run_target(triple, program).out, "sum 495\n");

  struct Edit {
    const char* what;
    int unit;
    std::string source;
  };
  const std::string u3 = unit_source(3), u7 = unit_source(7);
  const Edit edits[] = {
      {"a new function", 3,
       u3 + "__attribute__((noinline)) int g3(int x) { return x * 3; }\n"
            "int h3(int x) { return g3(x) + 1; }\n"},
      {"a new literal", 5, "#include <stdio.h>\nint f5(int x) { printf(\"f5 %d\\n\", x); return x + 5; }\n"},
      {"a changed constant", 7,
       "static const int table_7[] = {70, 1};\nint f7(int x) { return x + table_7[x & 1]; }\n"},
      {"a new global", 9, "int counter_9 = 4;\nint f9(int x) { return x + 9 + counter_9; }\n"},
      {"a grown table", 11,
       "static const int table_11[] = {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};\n"
       "int f11(int x) { return x + table_11[x & 1] + table_11[11]; }\n"},
      {"the new function removed", 3, u3},
      {"a second new function", 7,
       u7 + "__attribute__((noinline)) int k7(int x) { return x - 7; }\n"
            "int f7b(int x) { return k7(x) * 2; }\n"},
      {"a new bss variable", 13,
       "int scratch_13[16];\nint f13(int x) { scratch_13[x] = x; return x + 13 + scratch_13[2]; }\n"},
      {"a function removed", 7, u7},
      {"a changed literal", 5, "#include <stdio.h>\nint f5(int x) { printf(\"five %d\\n\", x); return x + 5; }\n"},
  };
  int when = 1700000100;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const std::string object = test_support::compile_fixture(dir, triple, test_support::Lang::c, edit.source,
                                                             "u" + std::to_string(edit.unit), {"-O1", "-fno-pic"});
    ASSERT_EQ(object, objects[1 + edit.unit]);
    ASSERT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(when), object}).status, 0);
    when += 100;
    Command_result update = test_support::link_with_clang(triple, objects, program, flags);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    Command_result full = test_support::link_with_clang(triple, objects, plain, {"-no-pie", "-Wl,-z,norelro"});
    ASSERT_EQ(full.status, 0) << full.err;
    Command_result ran = test_support::run_target(triple, program);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, test_support::run_target(triple, plain).out);
  }
}

}  // namespace

// Edit loops of small programs that real C, C++ and thread-local code
// reach: every link after the first updates in place, and the updated
// program prints what a plain link of the same objects prints.
struct Edit_loop_case {
  const char* name;
  const char* target;
  test_support::Lang lang;
  std::vector<std::string> flags;       // of every compile
  std::vector<std::string> link_flags;  // besides -no-pie -z norelro
  // The files of the first link, as (name, source, extra compile flags).
  std::vector<std::vector<std::string>> files;
  // Each later link: the file (by position) that changed, and its source.
  std::vector<std::pair<size_t, std::string>> edits;
  const char* first_output;
};

void PrintTo(const Edit_loop_case& c, std::ostream* os) { *os << c.name; }

class IncrementalEditLoops : public testing::TestWithParam<Edit_loop_case> {};

TEST_P(IncrementalEditLoops, EveryEditUpdatesInPlaceAndRunsAsAPlainLink) {
  const Edit_loop_case& c = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(c.target);
  Temp_dir dir;
  std::vector<std::string> objects(c.files.size());
  auto compile = [&](size_t file, const std::string& source, int step) {
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), c.files[file].begin() + 2, c.files[file].end());
    objects[file] = test_support::compile_fixture(dir, c.target, c.lang, source, c.files[file][0], flags);
    const std::string when = "@" + std::to_string(1700000000 + 100 * step);
    ASSERT_EQ(test_support::run({"touch", "-d", when, objects[file]}).status, 0);
  };
  for (size_t file = 0; file < c.files.size(); ++file) compile(file, c.files[file][1], 0);
  std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro"};
  flags.insert(flags.end(), c.link_flags.begin(), c.link_flags.end());
  std::vector<std::string> incremental = flags;
  incremental.push_back("-Wl,--incremental");
  const std::string program = dir.file("prog"), plain = dir.file("plain");
  Command_result first = test_support::link_with_clang(c.target, objects, program, incremental, c.lang);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(test_support::run_target(c.target, program).out, c.first_output);
  int step = 0;
  for (const auto& [file, source] : c.edits) {
    compile(file, source, ++step);
    Command_result update = test_support::link_with_clang(c.target, objects, program, incremental, c.lang);
    ASSERT_EQ(update.status, 0) << "edit " << step << ": " << update.err;
    EXPECT_EQ(update.err.find("cannot perform"), std::string::npos) << "edit " << step << ": " << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    Command_result linked = test_support::link_with_clang(c.target, objects, plain, flags, c.lang);
    ASSERT_EQ(linked.status, 0) << linked.err;
    const Command_result expected = test_support::run_target(c.target, plain);
    const Command_result got = test_support::run_target(c.target, program);
    EXPECT_EQ(got.status, expected.status) << "edit " << step;
    EXPECT_EQ(got.out, expected.out) << "edit " << step;
  }
}

const char* const tls_getter = "__thread int tv = 5;\nint get(void) { return tv; }\n";
const char* const tls_main = "#include <stdio.h>\nint get(void);\nint main(void) { printf(\"%d\\n\", get()); }\n";
const char* const inline_header = "inline int shared_inline(int v) { return v * 3; }\n";
const char* const destructor_class = "struct S { virtual ~S() {} virtual int f() { return %s; } };\n";

std::string with_class(const char* value, const std::string& rest) {
  char text[128];
  snprintf(text, sizeof text, destructor_class, value);
  return text + rest;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, IncrementalEditLoops,
    testing::Values(
        // The first link relaxed t.o's general-dynamic access to local
        // exec: its call's record no longer matches a call.
        Edit_loop_case{"TlsCompiledPic",
                       "x86_64-linux-gnu",
                       test_support::Lang::c,
                       {"-O1"},
                       {},
                       {{"m", tls_main, "-fno-pic"}, {"t", tls_getter, "-fPIC"}},
                       {{0, tls_main}, {1, "__thread int tv = 6;\nint get(void) { return tv + 1; }\n"}},
                       "5\n"},
        // A changed object now uses an inline function whose group a
        // later, unchanged object kept.
        Edit_loop_case{
            "ComdatGroupOfALaterObject",
            "x86_64-linux-gnu",
            test_support::Lang::cxx,
            {"-O0"},
            {},
            {{"a", "int a(int v) { return v + 1; }\n"},
             {"b", std::string(inline_header) + "#include <cstdio>\nint a(int);\n"
                                                "int main() { std::printf(\"%d %d\\n\", a(2), shared_inline(4)); }\n"}},
            {{0, std::string(inline_header) + "int a(int v) { return shared_inline(v) + 1; }\n"},
             {0, std::string(inline_header) + "int a(int v) { return shared_inline(v) + 2; }\n"}},
            "3 12\n"},
        // The discarded copy of an inline virtual destructor has unwind
        // records, out of a PC-relative field's reach of address 0.
        Edit_loop_case{"DiscardedInlineCopyS390x",
                       "s390x-linux-gnu",
                       test_support::Lang::cxx,
                       {"-O0", "-g"},
                       {},
                       {{"x", with_class("1", "int x() { S* s = new S; int r = s->f(); delete s; return r; }\n")},
                        {"y", with_class("1",
                                         "#include <cstdio>\nint x();\nint main() { S* s = new S; "
                                         "std::printf(\"%d %d\\n\", x(), s->f()); delete s; }\n")}},
                       {{0, with_class("1", "int x() { S* s = new S; int r = s->f() + 1; delete s; return r; }\n")}},
                       "1 1\n"},
        // Kept (retained) data goes with the data of its name.
        Edit_loop_case{"RetainedSections",
                       "x86_64-linux-gnu",
                       test_support::Lang::c,
                       {"-O1"},
                       {},
                       {{"r",
                         "__attribute__((used, retain)) static int kept_zero;\n"
                         "__attribute__((used, retain)) static int kept_data = 3;\n"
                         "int other_zero; int other_data = 4;\n"
                         "int main(void) { return other_data + other_zero; }\n",
                         "-fno-pic"}},
                       {{0,
                         "__attribute__((used, retain)) static int kept_zero;\n"
                         "__attribute__((used, retain)) static int kept_data = 3;\n"
                         "int other_zero; int other_data = 5;\n"
                         "int main(void) { return other_data + other_zero; }\n"}},
                       ""},
        // A new 4 KiB array grows the bss that ends the image.
        Edit_loop_case{"NewArrayInTheLastBss",
                       "x86_64-linux-gnu",
                       test_support::Lang::c,
                       {"-O1", "-fno-pic"},
                       {},
                       {{"m", "#include <stdio.h>\nint bv(void);\nint main(void) { printf(\"%d\\n\", bv()); }\n"},
                        {"b", "long small[4];\nint bv(void) { return (int)small[1] + 1; }\n"}},
                       {{1,
                         "long small[4]; long big[512];\n"
                         "int bv(void) { big[511] = 2; return (int)(small[1] + big[511]); }\n"},
                        {1,
                         "long small[4]; long big[1024];\n"
                         "int bv(void) { big[1023] = 3; return (int)(small[1] + big[1023]); }\n"}},
                       "1\n"},
        Edit_loop_case{"BndPlt",
                       "x86_64-linux-gnu",
                       test_support::Lang::c,
                       {"-O1", "-fno-pic"},
                       {"-Wl,-z,bndplt"},
                       {{"m", "#include <stdio.h>\nint v(void);\nint main(void) { printf(\"%d\\n\", v()); }\n"},
                        {"v", "int v(void) { return 1; }\n"}},
                       {{1, "int v(void) { return 2; }\n"}, {1, "int v(void) { return 3; }\n"}},
                       "1\n"}),
    [](const testing::TestParamInfo<Edit_loop_case>& info) { return std::string(info.param.name); });

// A plain link puts retained sections into the output sections of their
// names: one .data and one .bss.
TEST(QuarryIncrementalUpdate, RetainedSectionsShareTheOutputSectionOfTheirName) {
  Temp_dir dir;
  const std::string object = test_support::compile_fixture(dir, triple, test_support::Lang::c,
                                                           "__attribute__((used, retain)) static int kept_zero;\n"
                                                           "__attribute__((used, retain)) static int kept_data = 3;\n"
                                                           "int other_zero; int other_data = 4;\n"
                                                           "int main(void) { return other_data + other_zero; }\n",
                                                           "r", {"-O1", "-fno-pic"});
  for (const char* mode : {"--no-incremental", "--incremental-full"}) {
    const std::string program = dir.file(std::string("prog") + mode);
    Command_result linked = test_support::quarry({"-z", "norelro", "-e", "main", mode, "-o", program, object});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf(read_file(program));
    for (const char* name : {".data", ".bss"}) {
      int found = 0;
      for (const Elf_section& section : elf.sections())
        if (section.name == name) {
          ++found;
          // It holds a marked input, as the C library's retained tables of
          // every static program do: the mark stays on it.
          EXPECT_NE(section.flags & SHF_GNU_RETAIN, 0u) << name;
        }
      EXPECT_EQ(found, 1) << mode << " " << name;
    }
  }
}

// An update killed at any moment leaves an output that the next link either
// updates or links in full, never a wrong program; a status-2 refusal
// leaves the previous output byte for byte as it was.
// The program of the update tests below: a start that reads a byte of its
// standard input (so that a test can keep it running), then exits with the
// sum of every unit's first function; enough units of twenty functions that
// an update takes a few milliseconds to kill inside. Unit 0 is the edited one.
class Unit_program {
 public:
  Unit_program(const Temp_dir& dir, int units) : dir_(dir), program_(dir.file("prog")) {
    objects_.push_back(test_support::compile_fixture(
        dir, triple, test_support::Lang::c,
        "long sum(void);\nstatic char byte;\nvoid _start(void) {\n  long got;\n"
        "  __asm__ volatile(\"syscall\" : \"=a\"(got) : \"a\"(0L), \"D\"(0L), \"S\"(&byte), \"d\"(1L)\n"
        "                   : \"rcx\", \"r11\", \"memory\");\n  long r = sum();\n"
        "  __asm__ volatile(\"syscall\" :: \"a\"(60L), \"D\"(r & 0x7f));\n  __builtin_unreachable();\n}\n",
        "start", {"-O1", "-fno-pic", "-ffreestanding"}));
    std::string sum = "long sum(void) { long s = 0;", declarations;
    for (int n = 0; n < units; ++n) {
      objects_.push_back(unit(n, n == 0 ? 1 : 0));
      declarations += "long u" + std::to_string(n) + "_0(void);\n";
      sum += " s += u" + std::to_string(n) + "_0();";
    }
    objects_.push_back(test_support::compile_fixture(
        dir, triple, test_support::Lang::c, declarations + sum + " return s; }\n", "sum", {"-O1", "-fno-pic"}));
    for (const std::string& object : objects_)
      EXPECT_EQ(test_support::run({"touch", "-d", "@1700000000", object}).status, 0);
    words_ = {"-z", "norelro", "-e", "_start", "-o", program_};
    words_.insert(words_.end(), objects_.begin(), objects_.end());
    words_.push_back("--incremental");
  }

  const std::string& program() const { return program_; }
  // The link's words after quarry: --incremental last.
  const std::vector<std::string>& words() const { return words_; }
  std::vector<std::string> command() const {
    std::vector<std::string> line = {test_support::program_path("quarry")};
    line.insert(line.end(), words_.begin(), words_.end());
    return line;
  }
  // Unit 0 now returns VALUE (1 to 100), dated after every earlier edit.
  void edit(int value) {
    EXPECT_EQ(unit(0, value), objects_[1]);
    ++edits_;
    EXPECT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(1700000000 + 10 * edits_), objects_[1]}).status,
              0);
  }

 private:
  std::string unit(int n, int value) const {
    std::string text;
    for (int k = 0; k < 20; ++k)
      text += "long u" + std::to_string(n) + "_" + std::to_string(k) + "(void) { return " +
              std::to_string(k == 0 ? value : 0) + "; }\n";
    return test_support::compile_fixture(dir_, triple, test_support::Lang::c, text, "u" + std::to_string(n),
                                         {"-O1", "-fno-pic"});
  }

  const Temp_dir& dir_;
  std::string program_;
  std::vector<std::string> objects_;
  std::vector<std::string> words_;
  int edits_ = 0;
};

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs LINE traced, every thread of it, and calls AT_ENTRY as a thread
// enters each system call; when it returns true the link is killed
// (SIGKILL). Returns whether it was killed; false when it ended first.
// *TRACED is false when this system lets no test trace its children.
bool trace_link(const std::vector<std::string>& line,
                const std::function<bool(pid_t, const __ptrace_syscall_info&)>& at_entry, bool* traced) {
  std::vector<char*> argv;
  std::vector<std::string> words = line;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  *traced = false;
  const pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  if (!WIFSTOPPED(status)) return false;
  *traced = true;
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  bool killed = false;
  for (;;) {
    // Only the link's threads: a program the caller started stays its own.
    const pid_t thread = waitpid(-1, &status, __WALL);
    if (thread < 0) break;
    if (!WIFSTOPPED(status)) {
      if (thread == child) break;
      continue;
    }
    int deliver = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info = {};
      if (!killed && ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY && at_entry(thread, info)) {
        kill(child, SIGKILL);
        killed = true;
      }
    } else if (stop != SIGTRAP && stop != SIGSTOP) {
      // A signal of the link's own; the stops of new threads and of the
      // exec are not.
      deliver = stop;
    }
    ptrace(PTRACE_SYSCALL, thread, nullptr, deliver);
  }
  return killed;
}

// Kills the traced link as it enters its WRITE-th pwrite.
bool kill_at_write(const std::vector<std::string>& line, int write, bool* traced) {
  int writes = 0;
  return trace_link(
      line,
      [&](pid_t, const __ptrace_syscall_info& info) { return info.entry.nr == SYS_pwrite64 && ++writes == write; },
      traced);
}

// Whether THREAD enters an open of PATH.
bool opens(pid_t thread, const __ptrace_syscall_info& info, const std::string& path) {
  if (info.entry.nr != SYS_openat) return false;
  std::string name(path.size() + 1, '\0');
  struct iovec here = {name.data(), name.size()};
  struct iovec there = {reinterpret_cast<void*>(static_cast<uintptr_t>(info.entry.args[1])), name.size()};
  return process_vm_readv(thread, &here, 1, &there, 1, 0) == static_cast<ssize_t>(name.size()) && name == path + '\0';
}

TEST(QuarryIncrementalUpdate, AKilledUpdateNeverLeavesAProgramALaterLinkKeeps) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  Unit_program fixture(dir, 60);
  const std::string& program = fixture.program();
  ASSERT_EQ(test_support::quarry(fixture.words()).status, 0);
  ASSERT_EQ(test_support::run_target(triple, program).status, 1);

  int value = 1;
  for (int delay : {0, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000}) {
    value = value % 100 + 1;
    fixture.edit(value);
    std::vector<std::string> line = fixture.command();
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    usleep(static_cast<useconds_t>(delay));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Whatever the killed link left, the next one gives the right program.
    Command_result next = test_support::quarry(fixture.words());
    ASSERT_EQ(next.status, 0) << "killed after " << delay << " us: " << next.err;
    EXPECT_EQ(test_support::run_target(triple, program).status, value) << "killed after " << delay << " us";
  }

  // Killed as it enters each of its writes: the update writes the previous
  // output in place, and every write after the first finds the output
  // marked, so that the next link links in full, whatever the kill left.
  // The first write finds it as it was.
  for (int write = 1;; ++write) {
    ASSERT_LT(write, 1000);
    value = value % 100 + 1;
    fixture.edit(value);
    const std::string before = read_file(program);
    const ino_t inode = inode_of(program);
    bool traced = false;
    const bool killed = kill_at_write(fixture.command(), write, &traced);
    if (!traced) GTEST_SKIP() << "this system does not let a test trace the link";
    ASSERT_EQ(inode_of(program), inode) << "an update of a program that is not running goes in place";
    if (!killed) {
      // The update finished: it wrote WRITE - 1 times, in place.
      ASSERT_GT(write, 3);
      EXPECT_EQ(test_support::run_target(triple, program).status, value);
      break;
    }
    const std::string left = read_file(program);
    if (write == 1) {
      EXPECT_EQ(left, before);
    } else {
      ASSERT_GT(left.size(), 15u);
      EXPECT_EQ(static_cast<unsigned char>(left[15]), 0x51) << "killed at write " << write;
    }
    Command_result next = test_support::quarry(fixture.words());
    ASSERT_EQ(next.status, 0) << "killed at write " << write << ": " << next.err;
    if (write > 1)
      EXPECT_NE(next.err.find("an update of the previous output did not finish"), std::string::npos) << next.err;
    EXPECT_EQ(test_support::run_target(triple, program).status, value) << "killed at write " << write;
  }

  // A refusal with status 2 (here a changed command line) leaves every
  // byte of the previous output.
  const std::string before = read_file(program);
  std::vector<std::string> update = fixture.words();
  update.back() = "--incremental-update";
  update.push_back("-s");
  Command_result refused = test_support::quarry(update);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(read_file(program), before);
}

// A running program cannot be written (ETXTBSY): its update goes through a
// copy that takes the name, and the program runs on as it was.
TEST(QuarryIncrementalUpdate, ARunningProgramKeepsRunningThroughItsUpdate) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  Unit_program fixture(dir, 8);
  const std::string& program = fixture.program();
  ASSERT_EQ(test_support::quarry(fixture.words()).status, 0);
  fixture.edit(2);
  ASSERT_EQ(test_support::quarry(fixture.words()).status, 0);
  const ino_t inode = inode_of(program);

  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  posix_spawn_file_actions_addclose(&actions, feed[1]);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t running = 0;
  ASSERT_EQ(posix_spawn(&running, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(feed[0]);
  // The program waits for its byte: it is running while the update runs.
  fixture.edit(3);
  std::vector<std::string> update = fixture.words();
  update.back() = "--incremental-update";
  Command_result updated = test_support::quarry(update);
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_NE(inode_of(program), inode);
  ASSERT_EQ(write(feed[1], "x", 1), 1);
  ::close(feed[1]);
  int status = 0;
  ASSERT_EQ(waitpid(running, &status, 0), running);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(test_support::run_target(triple, program).status, 3);

  // Nothing runs it now: the next update goes in place.
  const ino_t copied = inode_of(program);
  fixture.edit(4);
  updated = test_support::quarry(update);
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(inode_of(program), copied);
  EXPECT_EQ(test_support::run_target(triple, program).status, 4);

  // Started while the update runs, once the update has read which pages it
  // wrote (its second look at them; the first is when it opens the
  // output), and before it opens the file to write them: the program can
  // be started, and the update goes through a copy.
  fixture.edit(5);
  std::vector<std::string> line = {test_support::program_path("quarry")};
  line.insert(line.end(), update.begin(), update.end());
  ASSERT_EQ(pipe(feed), 0);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  posix_spawn_file_actions_addclose(&actions, feed[1]);
  int looks = 0;
  running = 0;
  bool traced = false;
  trace_link(
      line,
      [&](pid_t thread, const __ptrace_syscall_info& info) {
        if (opens(thread, info, "/proc/self/pagemap") && ++looks == 2)
          EXPECT_EQ(posix_spawn(&running, path.c_str(), &actions, nullptr, argv, environ), 0);
        return false;
      },
      &traced);
  posix_spawn_file_actions_destroy(&actions);
  ::close(feed[0]);
  if (!traced) {
    ::close(feed[1]);
    GTEST_SKIP() << "this system does not let a test trace the link";
  }
  ASSERT_NE(running, 0);
  EXPECT_NE(inode_of(program), copied);
  ASSERT_EQ(write(feed[1], "x", 1), 1);
  ::close(feed[1]);
  ASSERT_EQ(waitpid(running, &status, 0), running);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(test_support::run_target(triple, program).status, 5);
}
