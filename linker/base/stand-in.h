// What the placeholder files of the subsystems not built yet share: a
// service that cannot act yet ends the link with an internal error naming
// it, so no run can succeed by accident. Goes when the last placeholder does.
#ifndef LINKER_BASE_STAND_IN_H
#define LINKER_BASE_STAND_IN_H

#include <string>

#include "linker/base/errors.h"
#include "linker/base/workqueue.h"

#define QUARRY_MISSING(service) ::quarry::report_internal_error(__FILE__, __LINE__, service)

// A task that cannot run yet: it queues like any other and fails loudly once
// it is run.
#define QUARRY_STAND_IN_TASK(Class)                                             \
  Task_token* Class::blocking_token() { return nullptr; }                      \
  void Class::fill_lock_set(Task_lock_set*) {}                                 \
  void Class::run(Task_scheduler*) { QUARRY_MISSING(#Class); }                 \
  std::string Class::task_name() const { return #Class; }

#endif
