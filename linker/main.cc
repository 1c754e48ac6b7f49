// The entry of quarry: the run is link_main's (linker/link-main.cc), which
// the link fuzzer calls as well.
#include "linker/link-main.h"

int main(int argc, char** argv) { quarry::link_main(argc, argv); }
