// The language hooks of the four driver programs: what each adds to the
// decoded command line before the driver acts on it.
#ifndef DRIVER_LANG_LANGUAGE_HOOKS_H
#define DRIVER_LANG_LANGUAGE_HOOKS_H

#include "driver/core/compiler-driver.h"

// orx: Objective-C sources use the shared support library.
extern const language_hook c_language_hook;
// orx++, orxfortran and prepx until their own hooks land: the options pass
// through unchanged.
extern const language_hook pass_through_language_hook;

#endif
