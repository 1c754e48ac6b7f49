#include "tools/viewer/viewer.h"
bool process_notes(FILE*) { return true; }
