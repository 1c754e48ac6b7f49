// What the placeholder files of the subsystems not built yet share: a
// service that cannot act yet ends the link with "FEATURE is not supported",
// FEATURE being what the user asked for (an option or a script command), so
// no run can succeed by accident and none ends in an internal error. Goes
// when the last placeholder does.
#ifndef LINKER_BASE_STAND_IN_H
#define LINKER_BASE_STAND_IN_H

#include <string>

#include "linker/base/errors.h"
#include "linker/base/workqueue.h"

#define QUARRY_MISSING(feature) ::quarry::report_unsupported(feature)

// A task that cannot run yet: it queues like any other and refuses FEATURE
// once it is run.
#define QUARRY_STAND_IN_TASK(Class, feature)                                   \
  Task_token* Class::blocking_token() { return nullptr; }                      \
  void Class::fill_lock_set(Task_lock_set*) {}                                 \
  void Class::run(Task_scheduler*) { QUARRY_MISSING(feature); }                \
  std::string Class::task_name() const { return #Class; }

#endif
