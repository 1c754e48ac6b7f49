// Stand-ins: what the libraries below and their probes and tests need of the
// compiler driver core before the core exists. Each name here is one the
// driver core defines for real; the driver-core issue (78) replaces this
// whole folder with driver/core/, and the later driver issues (79, 80) add
// nothing to it. Nothing in a library below includes this header: only
// programs (probes, tests) do, so deleting the folder breaks no layer.
//
// What stands in for what:
//   accept_unknown_option,              the driver's option-handling
//   handle_wrong_language_option,       callbacks and its handler set
//   driver_handle_option,
//   init_driver_option_handlers
// The driver's option records (global_options and its mirror) are not
// stand-ins: the option table's cascades read them, so driver/options
// defines them.
#ifndef DRIVER_STAND_IN_STAND_IN_H
#define DRIVER_STAND_IN_STAND_IN_H

#include "driver/options/opts.h"

// Unknown options are reported at once unless they start "-Wno-"; an option
// of another language is reported only when its row says the drivers reject
// it; the driver's own handler accepts its options.
bool accept_unknown_option(const decoded_option* option);
void handle_wrong_language_option(const decoded_option* option, unsigned mask);
bool driver_handle_option(option_variables* values, option_variables* mirror, const decoded_option* option,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine);
void init_driver_option_handlers(option_handler_set* handlers);

#endif
