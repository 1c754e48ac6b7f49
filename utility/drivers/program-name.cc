// Null until the driver sets it; readers print "" for null.
#include "utility/drivers/program-name.h"

const char* driver_program_name = nullptr;
