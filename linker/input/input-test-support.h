// What the input subsystem's tests share: a task that stands for the
// reading task, and an input file opened as the read-symbols task opens one.
#ifndef LINKER_INPUT_INPUT_TEST_SUPPORT_H
#define LINKER_INPUT_INPUT_TEST_SUPPORT_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "linker/base/options.h"
#include "linker/base/workqueue.h"
#include "linker/input/file-read.h"
#include "tests/support/test-support.h"

namespace quarry::testing {

class Test_task : public Task {
 public:
  Task_token* blocking_token() override { return nullptr; }
  void fill_lock_set(Task_lock_set*) override {}
  void run(Task_scheduler*) override {}
  std::string task_name() const override { return "Test_task"; }
};

// A plain-file argument that outlives the Input_file made from it.
struct Opened_input {
  Opened_input(const std::string& path, const Task* task)
      : spec(path, Input_file_spec::plain_file, "", false, Position_options()),
        input(std::make_unique<Input_file>(&spec)) {
    int index = 0;
    opened = input->open(link_params->options(), nullptr, &index, task);
  }
  Input_file_spec spec;
  std::unique_ptr<Input_file> input;
  bool opened = false;
};

// Links SOURCE (C) into a shared object NAME.so for TRIPLE at test time; a
// null SONAME or SCRIPT (a version script's text) leaves it out; INPUTS are
// further link inputs, such as the libraries it needs.
inline std::string build_shared(const test_support::Temp_dir& dir, const std::string& triple,
                                const std::string& name, const char* source, const char* soname,
                                const char* script, const std::vector<std::string>& inputs = {}) {
  std::string src = dir.write(name + ".c", source);
  std::string out = dir.file(name + ".so");
  std::vector<std::string> argv = {test_support::require_tool("clang"), "--target=" + triple,
                                   "-fintegrated-as", "-fPIC", "-shared", "-fuse-ld=lld",
                                   "-nostdlib", src, "-o", out};
  if (soname != nullptr) argv.push_back(std::string("-Wl,-soname,") + soname);
  if (script != nullptr)
    argv.push_back("-Wl,--version-script=" + dir.write(name + ".map", script));
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  test_support::Command_result r = test_support::run(argv);
  if (r.status != 0) throw std::runtime_error("fixture did not link: " + r.command + "\n" + r.err);
  return out;
}

}  // namespace quarry::testing

#endif
