// The language hooks of the four driver programs: what each adds to the
// decoded command line before the driver acts on it.
#ifndef DRIVER_LANG_LANGUAGE_HOOKS_H
#define DRIVER_LANG_LANGUAGE_HOOKS_H

#include "driver/core/compiler-driver.h"

namespace driver_lang {

// orx: Objective-C sources use the shared support library.
extern const language_hook c_language_hook;
// orx++: C sources compile as C++; links get the C++ and math libraries.
extern const language_hook cxx_language_hook;
// orxfortran: links get the Fortran runtime and the math library.
extern const language_hook fortran_language_hook;
// prepx: every run preprocesses only.
extern const language_hook prepx_language_hook;

}  // namespace driver_lang

#endif
