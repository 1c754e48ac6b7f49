// What the input subsystem's tests share: a task that stands for the
// reading task, and an input file opened as the read-symbols task opens one.
#ifndef LINKER_INPUT_INPUT_TEST_SUPPORT_H
#define LINKER_INPUT_INPUT_TEST_SUPPORT_H

#include <memory>
#include <string>

#include "linker/base/options.h"
#include "linker/base/workqueue.h"
#include "linker/input/file-read.h"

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

}  // namespace quarry::testing

#endif
