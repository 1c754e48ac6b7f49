// Stand-ins for the parts of the driver core that the drivers' libraries
// call, so that those libraries and their tests link before the driver
// exists. Each goes when its real home lands.
#include "driver/driver-core.h"

const char* driver_program_name = nullptr;
