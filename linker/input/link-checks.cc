// The decisions and checks that need the whole input list, made at the start
// of the middle stage once no more input objects can arrive.
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/options/options.h"

namespace quarry {

void decide_static_link(const General_options& options, const Object_registry* registry) {
  if (registry->number_of_dynobjs() == 0 && !options.shared() && !options.pie()) {
    set_doing_static_link(true);
    return;
  }
  set_doing_static_link(false);
  if (registry->number_of_dynobjs() == 0) return;
  const char* name = registry->dynobj(0)->name().c_str();
  if (options.static_link()) report_error(_("cannot mix -static with dynamic object %s"), name);
  if (options.relocatable()) report_fatal(_("cannot mix -r with dynamic object %s"), name);
  if (options.output_format_kind() != object_format_elf)
    report_fatal(_("cannot use non-ELF output format with dynamic object %s"), name);
}

// A relocatable output has one split-stack note for all its code, so the
// inputs must agree; the first one sets the expectation.
void check_split_stack_agreement(const Object_registry* registry) {
  if (registry->number_of_relobjs() == 0) return;
  Relobj* first = registry->relobj(0);
  bool split = first->uses_split_stack();
  for (size_t i = 1; i < registry->number_of_relobjs(); ++i)
    if (registry->relobj(i)->uses_split_stack() != split)
      report_fatal(_("cannot mix split-stack '%s' and non-split-stack '%s' when using -r"), first->name().c_str(),
                   registry->relobj(i)->name().c_str());
}

}  // namespace quarry
