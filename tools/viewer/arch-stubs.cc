/*
 * Does no unwind decoding: both functions ignore their stream and report success.
 */
#include "tools/viewer/arch.h"
bool ia64_process_unwind(FILE*) { return true; }
bool hppa_unwind_display(FILE*) { return true; }
