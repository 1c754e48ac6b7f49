// The whole run of quarry from its command line on, as the program's entry
// and the link fuzzer start it: one link, ended by cleanup_and_exit with
// its status.
#ifndef LINKER_LINK_MAIN_H
#define LINKER_LINK_MAIN_H

namespace quarry {

[[noreturn]] void link_main(int argc, char** argv);

}  // namespace quarry

#endif
