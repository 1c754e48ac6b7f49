// What the output subsystem's tests share besides the input tests' objects
// read as the read-symbols task reads them: data kept for a test link.
#ifndef LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H
#define LINKER_OUTPUT_OUTPUT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "linker/input/input-test-support.h"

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

}  // namespace quarry::testing

#endif
