// The link-time plug-in the default link names: it registers nothing, so
// the linker goes on as without it. Objects with intermediate code are not
// made by these drivers' compilers. Its entry has the very type the linker
// calls it through.
#include "linker/input/plugin-api.h"

namespace api = quarry::plugin_api;

extern "C" __attribute__((visibility("default"))) api::Status onload(api::Transfer_entry*) { return api::status_ok; }
