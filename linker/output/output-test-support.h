// What the output subsystem's tests share besides the input tests' objects
// read as the read-symbols task reads them: data kept for a test link, and
// an object laid out into a layout of its own.
#ifndef LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H
#define LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "linker/input/input-test-support.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry::testing {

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

// One object laid out into a layout of its own, as the add-symbols task
// lays it out, under the link environment the caller made. The output
// sections do not own their members' data: keep it for the link.
struct Laid_out_object {
  explicit Laid_out_object(const std::string& path) : read(path, &task) {
    if (read.object != nullptr) read.object->do_layout(&symtab, &layout, &read.data);
  }
  Test_task task;
  Read_object read;
  Output_layout layout{1, nullptr};
  Version_script_data version_script;
  Global_symbol_table symtab{1024, &version_script};
};

}  // namespace quarry::testing

#endif
