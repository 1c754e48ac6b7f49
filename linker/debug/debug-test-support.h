// What the DWARF readers' tests share: an object file opened and read as
// the read-symbols task does it, alive for one test, and fixtures compiled
// for the 32-bit test back end.
#ifndef LINKER_DEBUG_DEBUG_TEST_SUPPORT_H
#define LINKER_DEBUG_DEBUG_TEST_SUPPORT_H

#include <string>

#include "linker/input/input-test-support.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/targets/test/test-target.h"
#include "tests/support/test-support.h"

namespace quarry::testing {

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

  // The index of the section named NAME, or 0.
  unsigned int find_section(const char* name) const {
    for (unsigned int i = 1; i < object->shnum(); ++i)
      if (object->section_name(i) == name) return i;
    return 0;
  }

  Test_task* task;
  Opened_input in;
  Object* object = nullptr;
  Symbol_read_data data;
};

// The 32-bit little-endian test back end owns a machine number of its own:
// an object compiled for a real 32-bit little-endian machine is made its
// by rewriting e_machine.
inline std::string retarget_to_test_machine_32(const std::string& path) {
  std::string bytes = test_support::read_file(path);
  bytes.at(18) = static_cast<char>(TEST_MACHINE_32 & 0xff);
  bytes.at(19) = static_cast<char>(TEST_MACHINE_32 >> 8);
  test_support::write_file(path, bytes);
  return path;
}

}  // namespace quarry::testing

#endif
