// What the option code and the diagnostics need of the compiler driver
// itself: its program name and the AArch64 target's option handler and
// defaults, which driver/stand-in.cc provides until the driver core exists;
// and the internal-error exit shared by the drivers' libraries, which the
// diagnostic engine defines.
#ifndef DRIVER_DRIVER_CORE_H
#define DRIVER_DRIVER_CORE_H

#include <cstdint>

struct option_variables;
struct decoded_option;
struct default_option_row;
using source_loc = uint32_t;

// argv[0] after its last '/'; set at start-up before any diagnostic.
extern const char* driver_program_name;

// The end of every internal consistency check of the drivers' libraries:
// reports "in FUNCTION, at FILE:LINE" as an internal compiler error and
// ends the program with status 4.
[[noreturn]] void internal_check_failed(const char* file, int line, const char* function);

// The AArch64 option handler: stores the target options' values and
// accepts every option.
bool aarch64_handle_option(option_variables* values, option_variables* mirror, const decoded_option* option,
                           source_loc location);

// The AArch64 rows of the optimisation-level defaults, ended by a row with
// level rule 0 (generated with the option table).
extern const default_option_row aarch64_option_defaults[];

// The driver's callbacks of option handling and its handler set: unknown
// options are reported at once unless they start "-Wno-"; an option of
// another language is reported only when its row says the drivers reject
// it; the driver's own handler accepts its options.
struct option_handler_set;
struct diagnostic_engine;
bool accept_unknown_option(const decoded_option* option);
void handle_wrong_language_option(const decoded_option* option, unsigned mask);
bool driver_handle_option(option_variables* values, option_variables* mirror, const decoded_option* option,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine);
void init_driver_option_handlers(option_handler_set* handlers);

#endif
