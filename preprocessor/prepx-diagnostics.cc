// Every diagnostic of the preprocessor leaves through the host's hook: the
// library formats nothing and stops nowhere on its own; the host decides
// how to print, count or promote what it is handed.
#include <cerrno>
#include <libintl.h>

#include "preprocessor/reader.h"
#include "utility/check.h"
#include "utility/drivers/string-utils.h"

namespace {

// dgettext returns its argument when the catalog has no entry, so an untranslated message still
// comes out in its original wording.
const char* translate(const char* text) { return dgettext("prepxlib", text); }

}  // namespace

// Common end of the calls that have a plain location. The host must have set the diagnostic hook
// first, and the hook's answer is returned unchanged.
bool prepx_diagnostic_at(prepx_reader* reader, int level, int category, source_loc location, const char* format,
                         va_list* args) {
  internal_assert(reader->callbacks.diagnostic);
  // A local of this call: the hook gets its address and may not keep it after returning.
  annotated_location where(reader->line_maps, location);
  return reader->callbacks.diagnostic(reader, level, category, &where, translate(format), args);
}

bool prepx_diagnostic_with_line(prepx_reader* reader, int level, int category, source_loc location, unsigned column,
                                const char* format, va_list* args) {
  internal_assert(reader->callbacks.diagnostic);
  annotated_location where(reader->line_maps, location);
  if (column) where.override_column(int(column));
  return reader->callbacks.diagnostic(reader, level, category, &where, translate(format), args);
}

// For callers that have built their own annotated location; it is passed on as is, with no
// category.
bool prepx_diagnostic_at_richloc(prepx_reader* reader, int level, annotated_location* where, const char* format,
                                 va_list* args) {
  internal_assert(reader->callbacks.diagnostic);
  return reader->callbacks.diagnostic(reader, level, category_none, where, translate(format), args);
}

// Chooses a location for callers that name none. In traditional mode it is the directive's
// location, or the highest line seen outside a directive; otherwise it is that of the token last
// read.
bool report_at_current_token(prepx_reader* reader, int level, int category, const char* format, va_list* args) {
  source_loc location;
  if (reader->options.traditional) {
    location = reader->state.in_directive ? reader->directive_loc : reader->line_maps->highest_line;
  } else if (reader->cur_run && reader->cur_token != reader->cur_run->base) {
    // cur_token is the next slot to fill, so the last token lies one before it. The test above
    // keeps this from reaching in front of the run's first slot.
    location = reader->cur_token[-1].src_loc;
  } else {
    // The first slot of a run: the token before it is gone or unknown.
    location = UNKNOWN_LOCATION;
  }
  return prepx_diagnostic_at(reader, level, category, location, format, args);
}

// Expands to several statements ending in a return, so it has to be the whole body of a function
// whose last named parameter is called format. The call must pass &args; its result is held until
// va_end has run.
#define FORWARD(call)     \
  va_list args;           \
  va_start(args, format); \
  bool result = call;     \
  va_end(args);           \
  return result

bool prepx_report_error(prepx_reader* reader, int level, const char* format, ...) {
  FORWARD(report_at_current_token(reader, level, category_none, format, &args));
}
// The warning, pedantic and system header variants differ from prepx_report_error in that they fix
// the level and take a category instead.
bool prepx_report_warning(prepx_reader* reader, int category, const char* format, ...) {
  FORWARD(report_at_current_token(reader, prepx_level_warning, category, format, &args));
}
bool prepx_report_pedantic(prepx_reader* reader, int category, const char* format, ...) {
  FORWARD(report_at_current_token(reader, prepx_level_pedantic, category, format, &args));
}
bool prepx_report_syshdr_warning(prepx_reader* reader, int category, const char* format, ...) {
  FORWARD(report_at_current_token(reader, prepx_level_warning_syshdr, category, format, &args));
}
// The _at_line family takes the location from the caller, so it suits problems found after the
// reader has moved past the place concerned.
bool prepx_report_error_at_line(prepx_reader* reader, int level, source_loc location, unsigned column,
                                const char* format, ...) {
  FORWARD(prepx_diagnostic_with_line(reader, level, category_none, location, column, format, &args));
}
bool prepx_report_warning_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                  const char* format, ...) {
  FORWARD(prepx_diagnostic_with_line(reader, prepx_level_warning, category, location, column, format, &args));
}
bool prepx_report_pedantic_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                   const char* format, ...) {
  FORWARD(prepx_diagnostic_with_line(reader, prepx_level_pedantic, category, location, column, format, &args));
}
bool prepx_report_syshdr_warning_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                         const char* format, ...) {
  FORWARD(prepx_diagnostic_with_line(reader, prepx_level_warning_syshdr, category, location, column, format, &args));
}
bool prepx_report_error_at_loc(prepx_reader* reader, int level, source_loc location, const char* format, ...) {
  FORWARD(prepx_diagnostic_at(reader, level, category_none, location, format, &args));
}
bool prepx_report_error_annotated(prepx_reader* reader, int level, annotated_location* where, const char* format, ...) {
  FORWARD(prepx_diagnostic_at_richloc(reader, level, where, format, &args));
}

// The message is translated here because the reporting path translates just the format, which is
// "%s: %s".
bool prepx_report_system_error(prepx_reader* reader, int level, const char* message) {
  // errno first: translating may itself touch it.
  int saved = errno;
  return prepx_report_error(reader, level, "%s: %s", translate(message), xstrerror(saved));
}

bool prepx_report_file_system_error(prepx_reader* reader, int level, const char* file, source_loc location) {
  // Saved first for the same reason as above: the file name may go through translate before errno
  // is used.
  int saved = errno;
  // A null or empty name stands for standard output, so the message still has a subject before the
  // colon.
  if (!file || !*file) file = translate("stdout");
  return prepx_report_error_at_loc(reader, level, location, "%s: %s", file, xstrerror(saved));
}
