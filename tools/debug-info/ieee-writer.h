// The IEEE-695 debugging writer: the debugging model as IEEE-695 records in
// a ".debug" section.
#ifndef TOOLS_DEBUG_INFO_IEEE_WRITER_H
#define TOOLS_DEBUG_INFO_IEEE_WRITER_H

#include <cstdint>
#include <vector>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/ieee-reader.h"

namespace dumper {

// The records of MODEL for an object with OBJECT's sections, module named
// after OBJECT's file name. False (with a message) on what the format
// cannot hold.
bool ieee_write_debug_bytes(const ieee_object& object, debug_info_model* model, std::vector<uint8_t>* out);
// The same, stored as a new ".debug" section of OBJECT (none when empty).
bool ieee_write_debug_info(Zuk_file* object, debug_info_model* model);

}  // namespace dumper

#endif
