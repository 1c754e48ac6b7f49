// Until the include stack exists, an include-like directive reports that
// it cannot be followed.
#include "preprocessor/reader.h"

bool _prepx_stack_include(prepx_reader* reader, const char*, int, int, source_loc) {
  prepx_report_error(reader, prepx_level_error, "#include is not available");
  return false;
}
