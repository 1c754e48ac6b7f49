// A compiler driver program: the driver core with this program's language
// hook (DRIVER_LANGUAGE_HOOK, chosen by the build).
#include "driver/lang/language-hooks.h"

int main(int argc, char** argv) {
  compiler_driver driver(DRIVER_LANGUAGE_HOOK);
  return driver.run(argc, argv);
}
