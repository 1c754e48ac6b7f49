// What the input subsystem's tests share: a task that stands for the
// reading task, an input file opened as the read-symbols task opens one,
// and an object recognised and its symbols read.
#ifndef LINKER_INPUT_INPUT_TEST_SUPPORT_H
#define LINKER_INPUT_INPUT_TEST_SUPPORT_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/workqueue.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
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

// What a test's reader leaves when it goes: the views of DATA while the
// file is still locked, then OBJECT, then the lock TASK holds on the file.
inline void release_read_object(Symbol_read_data* data, Object* object, Opened_input* in, const Task* task) {
  delete data->section_headers;
  delete data->section_names;
  data->section_headers = data->section_names = nullptr;
  data->clear_symbols();
  delete object;
  if (in->opened && in->input->file().is_locked()) in->input->file().unlock_file(task);
}

// An object opened, recognised and its symbols read as the read-symbols
// task does it; the file stays locked for the test task until the object
// goes.
struct Read_object {
  Read_object(const std::string& path, Test_task* task) : task(task), in(path, task) {
    if (!in.opened) return;
    const unsigned char* header;
    int bytes;
    if (probe_elf_magic(in.input.get(), 0, &header, &bytes))
      object = make_elf_object(path, in.input.get(), 0, header, bytes, nullptr);
    if (object != nullptr) object->do_read_symbols(&data);
  }
  ~Read_object() { release_read_object(&data, object, &in, task); }
  Read_object(const Read_object&) = delete;
  Read_object& operator=(const Read_object&) = delete;
  Sized_relobj_file<64, false>* relobj() const { return static_cast<Sized_relobj_file<64, false>*>(object); }
  // The index of the section named NAME, or 0.
  unsigned int section(const char* name) const {
    for (unsigned int i = 1; i < object->shnum(); ++i)
      if (object->section_name(i) == name) return i;
    return 0;
  }
  Test_task* task;
  Opened_input in;
  Object* object = nullptr;
  Symbol_read_data data;
};

// Links SOURCE (C) into a shared object NAME.so for TRIPLE at test time; a
// null SONAME or SCRIPT (a version script's text) leaves it out; INPUTS are
// further link inputs, such as the libraries it needs.
inline std::string build_shared(const test_support::Temp_dir& dir, const std::string& triple, const std::string& name,
                                const char* source, const char* soname, const char* script,
                                const std::vector<std::string>& inputs = {}) {
  std::string src = dir.write(name + ".c", source);
  std::string out = dir.file(name + ".so");
  std::vector<std::string> argv = {test_support::require_tool("clang"),
                                   "--target=" + triple,
                                   "-fintegrated-as",
                                   "-fPIC",
                                   "-shared",
                                   "-fuse-ld=lld",
                                   "-nostdlib",
                                   src,
                                   "-o",
                                   out};
  if (soname != nullptr) argv.push_back(std::string("-Wl,-soname,") + soname);
  if (script != nullptr) argv.push_back("-Wl,--version-script=" + dir.write(name + ".map", script));
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  test_support::Command_result r = test_support::run(argv);
  if (r.status != 0) throw std::runtime_error("fixture did not link: " + r.command + "\n" + r.err);
  return out;
}

}  // namespace quarry::testing

#endif
