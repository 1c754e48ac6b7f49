// Stand-ins for the parts of the driver core that the drivers' libraries
// call, so that those libraries and their tests link before the driver
// exists. Each goes when its real home lands.
#include <cstdint>

#include "driver/common/hooks.h"
#include "driver/driver-core.h"

const char* driver_program_name = nullptr;

// The option table does not exist yet, so no option can be told apart:
// every option is accepted, which is what the handler answers for every
// option that is not the target's own.
bool aarch64_handle_option(option_variables*, option_variables*, const decoded_option*, source_loc) { return true; }

// The option indices come from the generated option table; until it exists
// these placeholders stand for them.
namespace {
enum : uint64_t { OPT_fsection_anchors = 1, OPT_fsched_pressure, OPT_free };
}

const default_option_row aarch64_option_defaults[] = {
    {LEVEL_1_UP, OPT_fsection_anchors, nullptr, 1},
    {LEVEL_1_UP, OPT_fsched_pressure, nullptr, 1},
    {LEVEL_2_UP, OPT_free, nullptr, 1},
    {0, 0, nullptr, 0},
};
