// quarry's own entry, compiled under another name so that the link fuzzer
// runs the very link the program runs, from its command line on.
#define main quarry_main
#include "linker/main.cc"
