// What the output subsystem's tests share: relocatable objects compiled at
// test time and read as the read-symbols task reads them.
#ifndef LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H
#define LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "linker/input/input-test-support.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"

namespace quarry::testing {

// An object opened, recognised and its symbols read; the file stays locked
// for the test task until the object goes.
struct Read_object {
  Read_object(const std::string& path, Test_task* task) : task(task), in(path, task) {
    if (!in.opened) return;
    const unsigned char* header;
    int bytes;
    if (probe_elf_magic(in.input.get(), 0, &header, &bytes))
      object = make_elf_object(path, in.input.get(), 0, header, bytes, nullptr);
    if (object != nullptr) object->do_read_symbols(&data);
  }
  ~Read_object() {
    delete data.section_headers;
    delete data.section_names;
    data.section_headers = data.section_names = nullptr;
    data.clear_symbols();
    delete object;
    if (in.opened && in.input->file().is_locked()) in.input->file().unlock_file(task);
  }
  Read_object(const Read_object&) = delete;
  Read_object& operator=(const Read_object&) = delete;
  Sized_relobj_file<64, false>* relobj() const {
    return static_cast<Sized_relobj_file<64, false>*>(object);
  }
  // The index of the section named NAME, or 0.
  unsigned int section(const char* name) {
    for (unsigned int i = 1; i < object->shnum(); ++i)
      if (object->section_name(i) == name) return i;
    return 0;
  }
  Test_task* task;
  Opened_input in;
  Object* object = nullptr;
  Symbol_read_data data;
};

// Link-lifetime data of a test link stays until the process ends, as the
// linker keeps it: the output sections do not own their members' data.
// The list itself is never destroyed, so the leak check at exit still
// finds every kept object reachable.
template <typename T>
T* kept_for_the_link(T* object) {
  static std::vector<T*>* kept = new std::vector<T*>;
  kept->push_back(object);
  return object;
}

}  // namespace quarry::testing

#endif
