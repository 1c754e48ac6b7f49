// The read-symbols tasks keep command-line order: inputs read in parallel
// on a pool of threads still reach the object list, and the --trace lines,
// in the order they were named, whole archives' members in file order at
// the archive's place; an empty file and a missing library are reported and
// the inputs after them still follow in order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/options/command-line.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

// The smallest relocatable AArch64 object: an ELF header and no sections,
// so that reading it touches neither the layout nor the symbol table.
std::string header_only_object() {
  std::string e(64, '\0');
  memcpy(&e[0],
         "\x7f"
         "ELF\x02\x01\x01",
         7);
  e[16] = 1;                       // ET_REL
  e[18] = static_cast<char>(183);  // EM_AARCH64
  e[20] = 1;                       // e_version
  e[52] = 64;                      // e_ehsize
  e[58] = 64;                      // e_shentsize
  return e;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Queues one Read_symbols per command-line input, chained by tokens as the
// start-up does, and runs the queue.
void run_initial_stage(const Parsed_command_line& command_line, bool threads, Object_registry* registry) {
  Task_scheduler workqueue;
  if (threads) workqueue.set_thread_count(4);
  Global_symbol_table symtab(1024, nullptr);
  Output_layout layout(1, nullptr);
  Search_path search_path;
  search_path.initialize(&workqueue, &link_params->options().library_path());
  search_path.list_directories();
  Task_token* this_blocker = nullptr;
  for (const Input_list_entry& argument : command_line.inputs()) {
    Task_token* next_blocker = new Task_token(Task_token::BLOCKER, 1);
    workqueue.enqueue_task(new Read_symbols(registry, &symtab, &layout, &search_path, 0, nullptr, &argument, nullptr,
                                            nullptr, this_blocker, next_blocker));
    this_blocker = next_blocker;
  }
  workqueue.run_tasks(0);
  delete this_blocker;
}

// The directory cache is one per process: the runs fork so that each gets
// its own, and report what they saw on standard error.
TEST(ReadSymbolsOrder, InputsEnterInCommandLineOrder) {
  test_support::Temp_dir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back(dir.write("o" + std::to_string(i) + ".o", header_only_object()));
  std::string m1 = dir.write("m1.o", header_only_object());
  std::string m2 = dir.write("m2.o", header_only_object());
  std::string archive = dir.file("libw.a");
  test_support::Command_result ar = test_support::run({test_support::require_tool("llvm-ar"), "rcS", archive, m1, m2});
  ASSERT_EQ(ar.status, 0) << ar.err;
  std::string empty = dir.write("empty.o", "");

  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) expected.push_back(names[i]);
  expected.push_back(archive + "(m1.o)");
  expected.push_back(archive + "(m2.o)");
  for (int i = 6; i < 12; ++i) expected.push_back(names[i]);

  for (bool threads : {false, true}) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(threads ? "threads" : "one thread");
      std::vector<std::string> words_text = {"--trace", threads ? "--threads" : "--no-threads", "-L", dir.path()};
      for (int i = 0; i < 6; ++i) words_text.push_back(names[i]);
      words_text.insert(words_text.end(), {"--whole-archive", archive, "--no-whole-archive", empty, "-lnope"});
      for (int i = 6; i < 12; ++i) words_text.push_back(names[i]);
      ::testing::internal::CaptureStderr();
      pid_t child = fork();
      if (child == 0) {
        std::vector<const char*> words;
        for (const std::string& w : words_text) words.push_back(w.c_str());
        testing::Link_environment env(words);
        Object_registry* registry = new Object_registry();
        run_initial_stage(env.command_line(), threads, registry);
        for (size_t i = 0; i < registry->number_of_relobjs(); ++i)
          fprintf(stderr, "listed %s\n", registry->relobj(i)->name().c_str());
        fprintf(stderr, "errors %d\n", env.errors().error_count());
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
      std::vector<std::string> traced, listed, other;
      for (const std::string& line : lines_of(err)) {
        if (line.rfind("listed ", 0) == 0)
          listed.push_back(line.substr(7));
        else if (line.find("/o") != std::string::npos && line.find("error") == std::string::npos)
          traced.push_back(line);
        else if (line.find("libw.a(") != std::string::npos)
          traced.push_back(line);
        else
          other.push_back(line);
      }
      EXPECT_EQ(traced, expected);
      EXPECT_EQ(listed, expected);
      // Files are read in parallel with --threads, so their messages may
      // come in either order; what enters the link does not.
      std::sort(other.begin(), other.end());
      EXPECT_EQ(other, (std::vector<std::string>{"errors 2", "quarry: error: " + empty + ": file is empty",
                                                 "quarry: error: cannot find -lnope"}));
    }
  }
}

}  // namespace
}  // namespace quarry
