// The name the drivers' messages carry: argv[0] after its last '/'. The
// driver sets it at start-up, before any diagnostic; the diagnostics read it
// for messages without a file and for the warnings-as-errors notes. It sits
// at the bottom of the drivers' libraries so that every layer may read it.
#ifndef UTILITY_DRIVERS_PROGRAM_NAME_H
#define UTILITY_DRIVERS_PROGRAM_NAME_H

extern const char* driver_program_name;

#endif
