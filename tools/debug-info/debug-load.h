// Loading the debugging model of an object for -g and -e, and the ring of
// the last stabs handed to the stabs reader.
#ifndef TOOLS_DEBUG_INFO_DEBUG_LOAD_H
#define TOOLS_DEBUG_INFO_DEBUG_LOAD_H

#include <cstdint>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-model.h"

namespace dumper {

// A new model from the object's stab sections, or null (reported on
// standard error unless QUIET, when nothing was found).
debug_info_model* load_debug_model(Zuk_file* file, Zuk_symbol** symbols, long symbol_count, bool quiet);

void remember_stab(int type, int desc, uint64_t value, const char* string);
void forget_saved_stabs();
void report_saved_stabs();

}  // namespace dumper

#endif
