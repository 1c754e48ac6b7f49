// Reporters, byte-order field access and the version banner of the ELF tools.
#include "platform/elf-tool-common/elf-tool-common.h"

#include <cstdarg>
#include <cstdio>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utility/check.h"

#ifndef TOOLS_PACKAGE_VERSION
#define TOOLS_PACKAGE_VERSION "0.1"
#endif

const char* tool_program_name = "elftool";
value_loader load_value = load_le_value;
value_storer store_value = store_le_value;

static unsigned long error_count;

static void report(const char* prefix, const char* format, va_list args) {
  fflush(stdout);
  fprintf(stderr, prefix, tool_program_name);
  vfprintf(stderr, format, args);
}

void error(const char* format, ...) {
  ++error_count;
  va_list args;
  va_start(args, format);
  report(_("%s: Error: "), format, args);
  va_end(args);
}

void warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(_("%s: Warning: "), format, args);
  va_end(args);
}

unsigned long reported_error_count() { return error_count; }

char* translated_text(const char* text) {
  // In the C locale the catalogue gives every text back unchanged: no
  // lookup at all. Otherwise a direct-mapped cache by address; a slot that
  // two texts share is looked up again, never answered wrongly.
  static thread_local int untranslated = -1;
  if (untranslated < 0) {
    const char* locale = setlocale(LC_MESSAGES, nullptr);
    untranslated = !locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0;
  }
  if (untranslated) return const_cast<char*>(text);
  struct Slot {
    const char* text;
    char* translation;
  };
  static thread_local Slot slots[4096];
  Slot& slot = slots[(reinterpret_cast<uintptr_t>(text) >> 3) & 4095];
  if (slot.text != text) {
    slot.text = text;
    slot.translation = gettext(text);
  }
  return slot.translation;
}

namespace {

// A failed check of a tool or of a library below it: the message goes
// through error, naming the function and place, and the program stops at
// once (abnormal termination, so a core dump shows the state).
[[noreturn]] void report_tool_internal_error(const char* file, int line, const char* function) {
  error(_("internal error in %s, at %s:%d\n"), function, file, line);
  abort();
}

// Every tool links this file: the reporter is in place before main.
const trove::internal_check_reporter replaced_check_reporter =
    trove::install_internal_check_reporter(report_tool_internal_error);

}  // namespace

// A size outside the accepted set is a caller bug, never an input fault: the
// callers clamp sizes before they get here, so the loaders say which size
// and stop at once.
[[noreturn]] static void bad_length(unsigned size) {
  error(_("Unhandled data length: %d\n"), static_cast<int>(size));
  abort();
}

uint64_t load_le_value(const unsigned char* field, unsigned size) {
  if (size < 1 || size > 8) bad_length(size);
  uint64_t value = 0;
  for (unsigned i = size; i-- > 0;) value = (value << 8) | field[i];
  return value;
}

uint64_t load_be_value(const unsigned char* field, unsigned size) {
  if (size < 1 || size > 8) bad_length(size);
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value = (value << 8) | field[i];
  return value;
}

static bool storable(unsigned size) { return (size >= 1 && size <= 4) || size == 8; }

void store_le_value(unsigned char* field, uint64_t value, unsigned size) {
  if (!storable(size)) bad_length(size);
  for (unsigned i = 0; i < size; ++i, value >>= 8) field[i] = static_cast<unsigned char>(value);
}

void store_be_value(unsigned char* field, uint64_t value, unsigned size) {
  if (!storable(size)) bad_length(size);
  for (unsigned i = size; i-- > 0; value >>= 8) field[i] = static_cast<unsigned char>(value);
}

void select_byte_order(unsigned char data) {
  bool big = data == 2;
  load_value = big ? load_be_value : load_le_value;
  store_value = big ? store_be_value : store_le_value;
}

int64_t load_signed_value(const unsigned char* field, unsigned size) {
  uint64_t value = load_value(field, size);
  if (size >= 1 && size <= 4) {
    unsigned shift = 64 - 8 * size;
    return static_cast<int64_t>(value << shift) >> shift;
  }
  return static_cast<int64_t>(value);
}

void load_value_halves(const unsigned char* field, uint64_t* high, uint64_t* low) {
  if (load_value == load_be_value) {
    *high = load_be_value(field, 4);
    *low = load_be_value(field + 4, 4);
  } else {
    *high = load_le_value(field + 4, 4);
    *low = load_le_value(field, 4);
  }
}

void print_tool_version(const char* program_name) {
  printf("Corvid %s %s\n", program_name, "(Corvid Tessella) " TOOLS_PACKAGE_VERSION);
  printf(_("Copyright (C) the Corvid Tessella authors.\n"));
  printf(
      _("This program is free software; you may redistribute it under the terms of\n"
        "its licence.  This program has absolutely no warranty.\n"));
  exit(0);
}
