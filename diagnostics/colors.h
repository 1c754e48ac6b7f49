// Colours of the diagnostics: ANSI SGR sequences for the named parts of a
// message, overridable through ORX_COLORS.
#ifndef DIAGNOSTICS_COLORS_H
#define DIAGNOSTICS_COLORS_H

#include <cstddef>

struct color_entry {
  const char* name;
  char* start;  // the sequence inserted before coloured text
  unsigned char name_length;
  bool owned;  // start was read from the environment and is ours to free
};

// Ended by a row with a null name.
extern color_entry color_table[];

// Colour rules of -fdiagnostics-color=.
enum diagnostic_color_rule { DIAGNOSTICS_COLOR_NO = 0, DIAGNOSTICS_COLOR_YES = 1, DIAGNOSTICS_COLOR_AUTO = 2 };

// Whether colour output is on under RULE.
bool colorize_init(int rule);
// Applies ORX_COLORS; false when it is set to the empty string.
bool parse_color_env();
const char* color_start(bool show_color, const char* name, size_t name_length);
const char* color_start(bool show_color, const char* name);
const char* color_stop(bool show_color);

#endif
