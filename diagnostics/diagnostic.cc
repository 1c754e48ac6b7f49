// The diagnostic engine. Delivery runs in a fixed order: suppression, the
// kind after -pedantic-errors, the re-entry guard, -Werror, the option's
// classification, the error limit, counting, then output and the action
// the final kind demands.
#include "diagnostics/diagnostic.h"
#include "diagnostics/backtrace/stackwalk.h"

#include <libintl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostics/colors.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/source-cache.h"
#include "preprocessor/location-expansion.h"
#include "utility/check.h"
#include "utility/demangle/demangle.h"
#include "utility/drivers/program-name.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

using namespace diagnostics;

// An internal error points where the drivers' --help does
// (driver/core/build-settings.h), which this layer cannot include.
#ifndef ORX_BUG_REPORT_URL
#define ORX_BUG_REPORT_URL "the section \"Reporting a bug\" of the toolchain's README"
#endif

namespace {

// Turns a message, a location and a kind into printed output, counts it, and ends the program when
// the kind calls for it. The public entry points build a diagnostic_record on the stack and pass
// it through deliver_diagnostic; diag_verbatim and diag_append_note write to the printer without
// that path. Classifications by location sit in a history that is searched backwards for each
// diagnostic with an option. The engine needs init_diagnostic_engine first, and reports made
// without it set up a default engine. A failed internal check arrives here too, through a reporter
// installed during static initialisation.
diagnostic_engine the_engine;

// Indexed by diagnostic kind, so the entries must keep the order of the DK_ constants. The texts
// are translated when a prefix is built, not here.
const char* const kind_text[] = {
    "",
    "",
    "fatal error: ",
    "internal compiler error: ",
    "error: ",
    "sorry, unimplemented: ",
    "warning: ",
    "anachronism: ",
    "note: ",
    "debug: ",
    "pedwarn: ",
    "permerror: ",
    "error: ",
    "internal compiler error: ",
    "must-not-happen",
};

// Runs parallel to kind_text, with 15 entries each. A null entry means the kind is printed without
// colour.
const char* const kind_color[] = {
    nullptr, nullptr, "error", "error", "error", "error", "warning", "warning",
    "note",  "note",  nullptr, nullptr, nullptr, "error", nullptr,
};

const char* translate(const char* text) { return dgettext("orx", text); }

// A null printer is the sign that the engine is not set up: init creates the printer and finish
// clears it. A report after finish therefore starts again with default settings, zero counts and
// no options.
diagnostic_engine* engine_ready() {
  diagnostic_engine* e = global_diagnostic_engine;
  // An internal check can fail before the driver set the engine up.
  if (!e->printer) init_diagnostic_engine(e, 0);
  return e;
}

// Expects text that is already translated. A permerror is settled here, before delivery, as a
// warning or an error, and takes the engine's permissive option in place of the caller's. For
// kinds other than warnings and pedwarns the option stays 0, so no classification can change them.
bool report(annotated_location* where, int option, int kind, const char* text, va_list* args) {
  diagnostic_engine* e = engine_ready();
  diagnostic_record r;
  diagnostic_set_info_translated(&r, text, args, where, kind);
  if (kind == DK_PERMERROR) {
    r.option_index = e->permissive_option;
    r.kind = e->permissive ? DK_WARNING : DK_ERROR;
  } else if (kind == DK_WARNING || kind == DK_PEDWARN) {
    r.option_index = option;
  }
  return deliver_diagnostic(e, &r);
}

bool report_at(source_loc location, int option, int kind, const char* id, va_list* args) {
  // The record keeps a pointer to this object, which therefore has to live until delivery returns.
  annotated_location where(line_table, location);
  return report(&where, option, kind, translate(id), args);
}

// The count picks the form of the text but is not added to args, so a message that prints it needs
// it passed again. The cast makes a negative count a very large one, which selects as any large
// number would.
bool report_plural(annotated_location* where, int option, int kind, int count, const char* singular, const char* plural,
                   va_list* args) {
  diagnostic_engine* e = engine_ready();
  diagnostic_record r;
  diagnostic_set_info_translated(&r, dngettext("orx", singular, plural, static_cast<unsigned long>(count)), args, where,
                                 kind);
  if (kind == DK_WARNING) r.option_index = option;
  return deliver_diagnostic(e, &r);
}

// Whether an option's diagnostics are on. Without a hook every option is:
// the drivers install none, and a missing hook must not be called.
bool option_enabled(diagnostic_engine* e, int option) {
  return !e->is_option_on || e->is_option_on(option, e->option_hook_data) != 0;
}

int classified_kind(diagnostic_engine* e, int option, source_loc location) {
  for (int i = e->history_count - 1; i >= 0; --i) {
    const classification_record& r = e->history[i];
    // A record that applies only after the diagnostic's location.
    if (r.location != UNKNOWN_LOCATION && line_table && linemap_compare_locations(line_table, location, r.location) > 0)
      continue;
    if (r.kind == DK_POP) {
      // For a pop, the option field holds the history length at the matching push. With 1 stored
      // there, the loop's decrement makes i 0, the last record before the push, so what was
      // classified in between is passed over.
      i = r.option;
      continue;
    }
    // A record for option 0 applies to whatever option is asked about. One with DK_UNSPECIFIED
    // ends the search and hands the decision to the base kind.
    if (r.option == 0 || r.option == option) {
      if (r.kind != DK_UNSPECIFIED) return r.kind;
      break;
    }
  }
  return option >= 0 && option < e->option_count ? e->option_kinds[option] : DK_UNSPECIFIED;
}

// A limit of 0 means no limit. Delivery calls this before the next diagnostic that is not a note,
// so the notes that belong to the last allowed error still appear. With a limit of 2, two errors
// are printed and the next warning or error that gets this far ends the run with status 1.
// Warnings raised to errors count towards the limit.
void check_max_errors(diagnostic_engine* e, bool flush) {
  if (!e->max_errors) return;
  int count = e->kind_counts[DK_ERROR] + e->kind_counts[DK_SORRY] + e->kind_counts[DK_WERROR];
  if (count >= e->max_errors) {
    print_notice(stderr, translate("compilation terminated due to -fmax-errors=%u.\n"), unsigned(e->max_errors));
    if (flush) finish_diagnostic_engine(e);
    exit(1);
  }
}

void print_escaped_string(text_printer* pp, const char* text) {
  pp_put_char(pp, '"');
  // The bytes must be unsigned: with a signed char, 0xC3 would be negative and its first octal
  // digit would come out as 7 instead of 3.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    switch (*p) {
      case '\t':
        pp_put_string(pp, "\\t");
        break;
      case '\n':
        pp_put_string(pp, "\\n");
        break;
      case '"':
        pp_put_string(pp, "\\\"");
        break;
      case '\\':
        pp_put_string(pp, "\\\\");
        break;
      default:
        if (*p >= 0x20 && *p <= 0x7e) {
          pp_put_char(pp, char(*p));
        } else {
          // Room for the backslash, three digits and the terminator. The byte 0xC3 becomes \303,
          // always with three digits, so a digit that follows in the text cannot be read as part
          // of the escape.
          char octal[5];
          snprintf(octal, sizeof octal, "\\%o%o%o", (*p >> 6) & 7, (*p >> 3) & 7, *p & 7);
          pp_put_string(pp, octal);
        }
    }
  }
  pp_put_char(pp, '"');
}

void print_parseable_fixits(diagnostic_engine* e, annotated_location* where) {
  text_printer* pp = e->printer;
  internal_assert(pp && where);
  for (int i = 0; i < where->fixit_count(); ++i) {
    const fixit_hint* h = where->fixit(i);
    if (h->kind() != FIXIT_INSERTION && h->kind() != FIXIT_REPLACEMENT) internal_unreachable();
    source_position start = expand_loc_invocation_point(h->start_location());
    source_loc end_loc;
    source_position end = start;
    int end_column = start.column;
    if (h->end_location(&end_loc)) {
      end = expand_loc_invocation_point(end_loc);
      end_column = end.column + 1;
    }
    pp_put_string(pp, "fix-it:");
    print_escaped_string(pp, start.file ? start.file : "");
    // Four ints of at most 11 characters each plus the punctuation stay well below 96.
    char span[96];
    snprintf(span, sizeof span, ":{%i:%i-%i:%i}:", start.line, start.column, end.line, end_column);
    pp_put_string(pp, span);
    print_escaped_string(pp, h->text());
    pp_put_newline(pp);
  }
  pp_flush_output(pp);
}

// Exits or aborts as the engine is set.
[[noreturn]] void stop(diagnostic_engine* e, int status) {
  if (e->abort_instead_of_exit) abort();
  exit(status);
}

}  // namespace

// Initialised with the address of a static object, so it is already set before constructors of
// globals run, when an early check may fail.
diagnostic_engine* global_diagnostic_engine = &the_engine;
// The location used by entry points that take none, such as diag_error and internal_error.
source_loc current_input_location = UNKNOWN_LOCATION;

// Puts the settings back to their defaults, so a driver has to apply its own options afterwards.
// Call it on an engine that is new or finished: it creates a printer and an option table without
// releasing earlier ones.
void init_diagnostic_engine(diagnostic_engine* e, int option_count) {
  // Allocated with xmalloc and built in place; finish_diagnostic_engine has to match this with an
  // explicit destructor call and free.
  void* memory = xmalloc(sizeof(text_printer));
  e->printer = new (memory) text_printer(nullptr, 0);
  memset(e->kind_counts, 0, sizeof e->kind_counts);
  e->warnings_are_errors = false;
  e->option_count = option_count;
  // At least one entry is allocated even for a count of 0 or less. The zeroed entries read as
  // DK_UNSPECIFIED, meaning that no base kind has been chosen.
  e->option_kinds = static_cast<int*>(xcalloc(size_t(option_count > 0 ? option_count : 1), sizeof(int)));
  // An engine set up again (tests do) drops what the last run classified.
  free(e->history);
  free(e->push_stack);
  e->history = nullptr;
  e->history_count = 0;
  e->push_stack = nullptr;
  e->push_count = 0;
  e->show_caret = false;
  // With a width of 0 this looks at the printer's stream, so the printer must exist by now.
  set_caret_width(e, e->printer->line_cutoff);
  e->caret_chars[0] = e->caret_chars[1] = e->caret_chars[2] = '^';
  e->show_option = e->abort_instead_of_exit = e->show_column = e->pedantic_errors = false;
  e->permissive = false;
  e->permissive_option = 0;
  e->fatal_errors = e->suppress_warnings = e->warn_in_system_headers = false;
  e->max_errors = 0;
  e->starter = default_starter;
  e->span_starter = default_span_starter;
  e->finalizer = default_finalizer;
  e->internal_error_hook = nullptr;
  e->is_option_on = nullptr;
  e->option_hook_data = nullptr;
  e->option_text = nullptr;
  e->last_excerpt_location = UNKNOWN_LOCATION;
  e->last_include_map = nullptr;
  e->reentry_depth = 0;
  e->suppress_notes = e->colorize_source = e->show_ruler = e->parseable_fixits = false;
  e->edits = nullptr;
}

// Needs an engine that is set up, since the result is stored in the printer. A negative rule
// stands for no choice and becomes the automatic one.
void init_diagnostic_colors(diagnostic_engine* e, int rule) {
  if (rule < 0) rule = DIAGNOSTICS_COLOR_AUTO;
  e->printer->show_color = colorize_init(rule);
}

// COLUMNS wins over the terminal's own answer. COLUMNS=120 gives 120, while a value such as "abc"
// parses as 0 and falls through to the ioctl on standard input. INT_MAX means the width is
// unknown.
int query_terminal_columns() {
  if (const char* columns = getenv("COLUMNS")) {
    long n = strtol(columns, nullptr, 10);
    if (n > 0 && n < INT_MAX) return int(n);
  }
  winsize w;
  if (ioctl(0, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return INT_MAX;
}

// Keeps one column free: a width of 80 allows 79. Width 0 asks the terminal, but applies the
// answer only if the printer's stream is one. Results below 1, as from a width of 1 or a negative
// one, mean unlimited.
void set_caret_width(diagnostic_engine* e, int width) {
  int value;
  if (width == 0) {
    int columns = query_terminal_columns();
    value = isatty(fileno(e->printer->buffer->stream)) && columns != INT_MAX ? columns - 1 : INT_MAX;
  } else {
    value = width - 1;
  }
  e->caret_width = value < 1 ? INT_MAX : value;
}

// Does nothing on an engine already finished, so exit paths may call it without checking. The
// notice about warnings treated as errors has to be printed before the printer is destroyed. The
// history and the push stack are left for the next init to free.
void finish_diagnostic_engine(diagnostic_engine* e) {
  if (!e->printer) return;
  if (e->kind_counts[DK_WERROR]) {
    pp_put_unwrapped(e->printer,
                     e->warnings_are_errors ? translate("%s: all warnings being treated as errors")
                                            : translate("%s: some warnings being treated as errors"),
                     driver_program_name ? driver_program_name : "");
    pp_newline_flush(e->printer);
  }
  source_cache_release();
  free(e->option_kinds);
  e->option_kinds = nullptr;
  e->printer->~text_printer();
  free(e->printer);
  e->printer = nullptr;
  delete e->edits;
  e->edits = nullptr;
}

// Without a location, this sets the option's base kind for the whole input. With one, it appends
// to the history, and the change holds from that location on. The return value is the kind held
// before, or DK_UNSPECIFIED when option or kind is out of range and nothing was changed.
int classify_option_diagnostic(diagnostic_engine* e, int option, int new_kind, source_loc location) {
  if (option < 0 || option >= e->option_count || new_kind > DK_ICE_NOBT || new_kind < 0) return DK_UNSPECIFIED;
  int old = e->option_kinds[option];
  if (location == UNKNOWN_LOCATION) {
    e->option_kinds[option] = new_kind;
    return old;
  }
  // The first change by location also fixes the base kind, which diagnostics located before it
  // will fall back to. Under warnings_are_errors it must be DK_ERROR: delivery applies the
  // classification after -Werror, so DK_WARNING here would turn the error back into a warning.
  if (old == DK_UNSPECIFIED) {
    old = !option_enabled(e, option) ? DK_IGNORED : e->warnings_are_errors ? DK_ERROR : DK_WARNING;
    e->option_kinds[option] = old;
  }
  // The newest record for the option gives the previous kind. Pops are left out because their
  // option field is an index into the history, which could equal the option by chance.
  for (int i = e->history_count - 1; i >= 0; --i)
    if (e->history[i].option == option && e->history[i].kind != DK_POP) {
      old = e->history[i].kind;
      break;
    }
  e->history = static_cast<classification_record*>(
      xrealloc(e->history, size_t(e->history_count + 1) * sizeof(classification_record)));
  e->history[e->history_count++] = {location, option, new_kind};
  return old;
}

// Adds no record, only remembers how long the history is; the matching pop uses that length as its
// jump target.
void push_diagnostic_classification(diagnostic_engine* e) {
  e->push_stack = static_cast<int*>(xrealloc(e->push_stack, size_t(e->push_count + 1) * sizeof(int)));
  e->push_stack[e->push_count++] = e->history_count;
}

// Appends a record instead of cutting the history, because a later diagnostic may still point into
// the pushed region. A pop without a push stores 0: the search then steps to -1, ends, and uses
// the base kind, as if nothing had been classified before.
void pop_diagnostic_classification(diagnostic_engine* e, source_loc location) {
  int jump = e->push_count ? e->push_stack[--e->push_count] : 0;
  e->history = static_cast<classification_record*>(
      xrealloc(e->history, size_t(e->history_count + 1) * sizeof(classification_record)));
  e->history[e->history_count++] = {location, jump, DK_POP};
}

void diagnostic_set_info(diagnostic_record* record, const char* message_id, va_list* args, annotated_location* where,
                         int kind) {
  diagnostic_set_info_translated(record, translate(message_id), args, where, kind);
}

// Stores pointers to text, args and where without copying what they point to, so all three must
// stay valid until the record is delivered. The option starts at 0; callers that have one set it
// afterwards.
void diagnostic_set_info_translated(diagnostic_record* record, const char* text, va_list* args,
                                    annotated_location* where, int kind) {
  internal_assert(where);
  // The message holds the address of a field in this very record, so a copied record would still
  // point at the first one.
  record->message = message_text{text, args, errno, &record->extra_data, where};
  record->location = where;
  record->extra_data = nullptr;
  record->kind = kind;
  record->option_index = 0;
}

source_loc diagnostic_primary_location(const diagnostic_record* record) { return record->location->primary_location(); }

// The bound of 14 is the last index of kind_color; extend both together.
const char* diagnostic_kind_color(int kind) { return kind >= 0 && kind <= 14 ? kind_color[kind] : nullptr; }

// Returns true if the diagnostic was shown and false if it was suppressed, disabled or ignored.
// Fatal and internal errors do not return. The record's kind is rewritten on the way, so the
// caller sees the final kind in it.
bool deliver_diagnostic(diagnostic_engine* e, diagnostic_record* r) {
  source_loc where = diagnostic_primary_location(r);
  bool was_pedwarn = r->kind == DK_PEDWARN;
  if (r->kind == DK_WARNING || r->kind == DK_PEDWARN) {
    if (e->suppress_warnings) return false;
    // Tested before any classification, so classifying an option as an error does not bring back
    // its warnings from system headers.
    if (line_table && !e->warn_in_system_headers && linemap_from_system_header(line_table, where)) return false;
  }
  if (r->kind == DK_PEDWARN) r->kind = e->pedantic_errors ? DK_ERROR : DK_WARNING;
  // Taken after a pedwarn is settled but before -Werror and classification. A pedwarn made an
  // error by pedantic_errors thus counts as a real error, while a warning raised later is still
  // known to have been a warning.
  int base_kind = r->kind;
  if (r->kind == DK_NOTE && e->suppress_notes) return false;

  // A depth above 0 means that printing one diagnostic has triggered another. A single internal
  // error is let through at depth 1, so the failure gets reported. Anything else ends the run with
  // a plain message on stderr, and from depth 3 on without the flush, which could itself fail
  // again.
  if (e->reentry_depth > 0) {
    bool ice = (r->kind == DK_ICE || r->kind == DK_ICE_NOBT) && !was_pedwarn;
    if (ice && e->reentry_depth == 1) {
      pp_newline_flush(e->printer);
    } else {
      if (e->reentry_depth < 3) pp_newline_flush(e->printer);
      print_notice(stderr, translate("Internal compiler error: Error reporting routines re-entered.\n"));
      diagnostic_action_after_output(e, DK_ICE);
    }
  }

  // Comes before classification, so an option classified as a plain warning stays one even under
  // -Werror.
  if (e->warnings_are_errors && r->kind == DK_WARNING) r->kind = DK_ERROR;

  // Option 0 has nothing to look up. The permissive option is skipped too, because report has
  // already decided between error and warning.
  if (r->option_index && r->option_index != e->permissive_option) {
    if (!option_enabled(e, r->option_index)) return false;
    int kind = classified_kind(e, r->option_index, where);
    if (kind != DK_UNSPECIFIED) r->kind = kind;
    if (r->kind == DK_IGNORED) return false;
  }

  if (r->kind != DK_NOTE) check_max_errors(e, false);
  e->reentry_depth++;

  if (r->kind == DK_ICE || r->kind == DK_ICE_NOBT) {
    // After real errors, an internal error is likely their consequence, so the run stops with a
    // short message instead of a bug report. When the engine is set to abort, the full report is
    // kept.
    if ((e->kind_counts[DK_ERROR] || e->kind_counts[DK_SORRY]) && !e->abort_instead_of_exit) {
      source_position p = expand_loc_invocation_point(where);
      if (p.file)
        print_notice(stderr, translate("%s:%d: confused by earlier errors, bailing out\n"), p.file, p.line);
      else
        print_notice(stderr, translate("%s: confused by earlier errors, bailing out\n"),
                     driver_program_name ? driver_program_name : "");
      exit(4);
    }
    if (e->internal_error_hook) e->internal_error_hook(e, r->message.format, r->message.args);
  }

  // Raised warnings get their own count: any_error_reported ignores them, the error limit includes
  // them, and finish prints its notice because of them.
  if (r->kind == DK_ERROR && base_kind == DK_WARNING)
    e->kind_counts[DK_WERROR]++;
  else
    e->kind_counts[r->kind]++;

  // The format may point into decorated below, which is freed on return, so the caller's pointer
  // has to be put back before then.
  const char* saved_format = r->message.format;
  trove::unique_malloc<char> decorated;
  if (e->show_option && e->option_text) {
    // The hook's string is owned here and freed at the end of the block; null leaves the message
    // as it is. An option text of -Wx turns "message" into "message [-Wx]", with colour inside the
    // brackets only.
    if (trove::unique_malloc<char> option{e->option_text(e, r->option_index, base_kind, r->kind)}) {
      const char* color = diagnostic_kind_color(r->kind);
      bool show_color = e->printer->show_color && color;
      decorated.reset(concat(saved_format, " [", show_color ? color_start(true, color) : "", option.get(),
                             show_color ? color_stop(true) : "", "]", nullptr));
      r->message.format = decorated.get();
    }
  }

  r->extra_data = nullptr;
  r->message.extra_data = &r->extra_data;
  // The message is formatted before the starter runs and written after it, so the include chain
  // and the prefix come ahead of the text.
  pp_format(e->printer, &r->message);
  e->starter(e, r);
  pp_output_formatted_text(e->printer);
  e->finalizer(e, r);
  if (e->parseable_fixits) print_parseable_fixits(e, r->location);
  // May end the program. The steps below, including recording fix-its in the edits, happen only
  // for kinds that let the run continue.
  diagnostic_action_after_output(e, r->kind);

  r->extra_data = nullptr;
  r->message.format = saved_format;
  if (e->edits) e->edits->add_fixits(r->location);
  e->reentry_depth--;
  return true;
}

// Expects the final kind; pedwarns, permerrors and ignored diagnostics must have been settled
// earlier and count as unreachable here. The exit status is 1 for errors in the input and 4 for
// internal errors.
void diagnostic_action_after_output(diagnostic_engine* e, int kind) {
  switch (kind) {
    case DK_WARNING:
    case DK_ANACHRONISM:
    case DK_NOTE:
    case DK_DEBUG:
      return;
    case DK_ERROR:
    case DK_SORRY:
      if (e->abort_instead_of_exit) abort();
      if (e->fatal_errors) {
        print_notice(stderr, translate("compilation terminated due to -Wfatal-errors.\n"));
        finish_diagnostic_engine(e);
        exit(1);
      }
      return;
    case DK_FATAL:
      if (e->abort_instead_of_exit) abort();
      finish_diagnostic_engine(e);
      print_notice(stderr, translate("compilation terminated.\n"));
      exit(1);
    case DK_ICE:
    case DK_ICE_NOBT: {
      // Counted by backtrace_frame_reporter through the pointer passed below. It stays 0 for
      // DK_ICE_NOBT, and then the request to include a backtrace is not printed.
      int frames = 0;
      if (kind == DK_ICE) {
        // The walk itself allocates nothing, so it works however the
        // failed check left the heap. The two frames skipped are the
        // walk's own entry and this function.
        stackwalk_state* state = stackwalk_create_state(nullptr, 0, backtrace_error_reporter, nullptr);
        if (state != nullptr) stackwalk_full(state, 2, backtrace_frame_reporter, backtrace_error_reporter, &frames);
      }
      // Placed after the walk, so a run set to abort still prints its backtrace first.
      if (e->abort_instead_of_exit) abort();
      print_notice(stderr, translate("Please submit a full bug report,\nwith preprocessed source if appropriate.\n"));
      if (frames > 0) print_notice(stderr, translate("Please include the complete backtrace with any bug report.\n"));
      print_notice(stderr, translate("See %s for instructions.\n"), ORX_BUG_REPORT_URL);
      stop(e, 4);
    }
    default:
      internal_unreachable();
  }
}

// The caller owns the returned string and releases it with free.
char* format_new_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* s = xformat_v(format, args);
  va_end(args);
  return s;
}

// Gives "t.c:7:" or, with columns, "t.c:7:3:". A built-in location has no line number, and without
// a file the program's name stands in. The caller frees the result.
char* location_text(text_printer* pp, bool show_column, const char* file, int line, int column) {
  const char* start = color_start(pp->show_color, "locus");
  const char* stop = color_stop(pp->show_color);
  if (!file) return format_new_string("%s%s:%s", start, driver_program_name ? driver_program_name : "", stop);
  if (strcmp(file, translate("<built-in>")) == 0) return format_new_string("%s%s:%s", start, file, stop);
  if (show_column) return format_new_string("%s%s:%d:%d:%s", start, file, line, column, stop);
  return format_new_string("%s%s:%d:%s", start, file, line, stop);
}

char* file_name_prefix(diagnostic_engine* e, const char* file) {
  bool c = e->printer->show_color;
  return format_new_string("%s%s:%s ", color_start(c, "locus"), file, color_stop(c));
}

// Joins the place and the kind, as in "t.c:7: error: ", for the message to follow. Colour is put
// around the kind only if the printer uses colour and the kind has one. The assertion guards both
// table lookups.
char* diagnostic_build_prefix(diagnostic_engine* e, const diagnostic_record* r) {
  internal_assert(r->kind >= 0 && r->kind <= DK_ICE_NOBT);
  const char* text = translate(kind_text[r->kind]);
  const char* color = kind_color[r->kind];
  bool c = e->printer->show_color && color;
  source_position p = r->location->expand_range(0);
  trove::unique_malloc<char> where(location_text(e->printer, e->show_column, p.file, p.line, p.column));
  return format_new_string("%s %s%s%s", where.get(), c ? color_start(true, color) : "", text,
                           c ? color_stop(true) : "");
}

// Prints the files through which a location was included, innermost first. The last map is
// remembered, so several diagnostics in a row from one header show the chain once. A diagnostic in
// the main file prints no chain but still replaces the remembered map, so the next one in the
// header shows it again.
void diagnostics::diagnostic_report_include_chain(diagnostic_engine* e, source_loc location) {
  text_printer* pp = e->printer;
  if (pp->need_newline) pp_put_newline(pp);
  // Reserved locations belong to no file, so they have no chain to walk.
  if (location < RESERVED_LOCATION_COUNT || !line_table) return;
  const file_line_map* map;
  linemap_resolve_location(line_table, location, RESOLVE_DEFINITION, &map);
  if (!map || map == e->last_include_map) return;
  e->last_include_map = map;
  bool first = true;
  while (map->includer >= 0 && uint32_t(map->includer) < line_table->file_used) {
    const file_line_map* inc = &line_table->file_maps[map->includer];
    // The includer's last line: the line it had reached where the next map
    // (the included file's first) starts.
    const file_line_map* next = inc + 1;
    int line = int(inc->first_line + ((next->start - inc->start) >> inc->column_and_range_bits));
    if (first) {
      if (e->show_column)
        pp_put_unwrapped(pp, "In file included from %r%s:%d:%d%R", "locus", inc->file, line, 0);
      else
        pp_put_unwrapped(pp, "In file included from %r%s:%d%R", "locus", inc->file, line);
      first = false;
    } else {
      pp_put_unwrapped(pp, ",\n                 from %r%s:%d%R", "locus", inc->file, line);
    }
    map = inc;
  }
  if (!first) {
    pp_put_string(pp, ":");
    pp_put_newline(pp);
  }
}

// Installs the prefix that default_finalizer frees; a replacement for one of the two has to keep
// that pairing in mind.
void default_starter(diagnostic_engine* e, diagnostic_record* r) {
  diagnostic_report_include_chain(e, diagnostic_primary_location(r));
  pp_install_prefix(e->printer, diagnostic_build_prefix(e, r));
}

void default_span_starter(diagnostic_engine* e, source_position p) {
  pp_install_prefix(e->printer, location_text(e->printer, e->show_column, p.file, p.line, p.column));
  pp_put_string(e->printer, "");
  pp_put_newline(e->printer);
}

void default_finalizer(diagnostic_engine* e, diagnostic_record* r) {
  diagnostic_show_locus(e, r->location, r->kind);
  pp_free_prefix(e->printer);
  pp_flush_output(e->printer);
}

bool any_error_reported() {
  const diagnostic_engine* e = global_diagnostic_engine;
  return e->kind_counts[DK_ERROR] || e->kind_counts[DK_SORRY];
}

// Writes with vfprintf and not through the printer, so it works after the engine is finished or
// while the printer is in the middle of a message. Only standard printf directives are understood.
int print_notice(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(stream, translate(format), args);
  va_end(args);
  return n;
}

// Builds no record, so the text gets no location or kind, is not counted and cannot be suppressed.
void diag_verbatim(const char* format, ...) {
  diagnostic_engine* e = engine_ready();
  va_list args;
  va_start(args, format);
  message_text text{translate(format), &args, errno, nullptr, nullptr};
  pp_format_unwrapped(e->printer, &text);
  pp_newline_flush(e->printer);
  va_end(args);
}

// Prints a note without going through deliver_diagnostic: it is not counted, shows no include
// chain and does not trip the re-entry guard, so it can be used while another diagnostic is being
// printed.
void diag_append_note(diagnostic_engine* e, source_loc location, const char* format, ...) {
  if (e->suppress_notes) return;
  annotated_location where(line_table, location);
  va_list args;
  va_start(args, format);
  diagnostic_record r;
  diagnostic_set_info(&r, format, &args, &where, DK_NOTE);
  char* saved = e->printer->prefix;
  pp_install_prefix(e->printer, diagnostic_build_prefix(e, &r));
  pp_format(e->printer, &r.message);
  pp_output_formatted_text(e->printer);
  pp_free_prefix(e->printer);
  pp_install_prefix(e->printer, saved);
  diagnostic_show_locus(e, &where, DK_NOTE);
  va_end(args);
}

// The frame of the tree-wide check entry, whatever directory the build
// recorded the source under.
static bool is_check_entry(const char* file) {
  static const char entry[] = "utility/check.cc";
  size_t length = strlen(file);
  // The sizeof includes the terminator, hence the minus 1: 16 characters are compared. The length
  // test comes first, so the pointer cannot fall before the start of file.
  return length >= sizeof entry - 1 && strcmp(file + length - (sizeof entry - 1), entry) == 0;
}

// Called once per stack frame; returning 0 continues the walk and any other value stops it. The
// data pointer is the caller's frame counter. Frames with neither file nor function are passed
// over without being counted.
int backtrace_frame_reporter(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  int* printed = static_cast<int*>(data);
  if (!file && !function) return 0;
  // The engine's own frames on top of the stack say nothing about the bug.
  // Nor does the check entry the failed check went through.
  if (*printed == 0 && file && (strcmp(lbasename(file), lbasename(__FILE__)) == 0 || is_check_entry(file))) return 0;
  // At most 20 frames are reported; the next one ends the walk.
  if (*printed == 20) return 1;
  ++*printed;
  if (!function) {
    fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc), "???", file ? file : "???", line);
    return 0;
  }
  // Null when the name cannot be demangled, as for a plain C name; the raw name is used then.
  trove::unique_malloc<char> demangled(demangle_itanium_symbol(function, 0x400B));
  const char* name = demangled ? demangled.get() : function;
  // Frames from the driver's outermost layers end the report.
  static const char* const outermost[] = {"main", "toplev::main", "execute_one_pass", "compile_file"};
  for (const char* o : outermost) {
    size_t n = strlen(o);
    // The name has to end there or go on with its parameter list, so main_loop is not taken for
    // main, while compile_file() matches.
    if (strncmp(name, o, n) == 0 && (name[n] == 0 || name[n] == '(')) return 1;
  }
  fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc), name, file ? file : "???", line);
  return 0;
}

// A negative errnum is passed over in silence, 0 prints the message alone, and a positive one adds
// the system's text for that error.
void backtrace_error_reporter(void*, const char* message, int errnum) {
  if (errnum < 0) return;
  fprintf(stderr, "%s%s%s\n", message, errnum ? ": " : "", errnum ? xstrerror(errnum) : "");
}

// The module's own path as built, against which source paths are trimmed.
const char* trim_source_path(const char* file) {
  // Leading "../" steps are dropped from both paths, so that they compare alike whatever directory
  // the build ran in.
  const char* own = __FILE__;
  while (strncmp(file, "../", 3) == 0) file += 3;
  while (strncmp(own, "../", 3) == 0) own += 3;
  const char* a = file;
  const char* b = own;
  while (*a && *a == *b) ++a, ++b;
  // Goes back to the start of a path component, since the common part can end inside a name. With
  // own path src/diagnostics/diagnostic.cc, the file src/diagnostics/diagram.cc matches up to
  // "diag" and is then given as diagram.cc. The result points into file, so there is nothing to
  // free.
  const char* p = a;
  while (p > file && p[-1] != '/') --p;
  return p;
}

namespace {

// Every failed check of the drivers' libraries ends as an internal compiler
// error, with its backtrace, in every program that links the engine: the
// reporter is installed while the engine's own globals are built.
[[noreturn]] void report_internal_compiler_error(const char* file, int line, const char* function) {
  internal_error("in %s, at %s:%d", function, trim_source_path(file), line);
}

// The variable exists so that its initialiser makes the call. The order of initialisation between
// source files is not fixed, so a check that fails in another file's global may still meet the
// previous reporter.
const trove::internal_check_reporter replaced_check_reporter =
    trove::install_internal_check_reporter(report_internal_compiler_error);

}  // namespace

// Can be called explicitly when the reporter must be in place whatever the order of
// initialisation, or after another one was installed.
void diagnostics::install_internal_compiler_error_reporter() {
  trove::install_internal_check_reporter(report_internal_compiler_error);
}

// A macro because va_start has to run in the variadic function itself. It relies on the last named
// parameter being called format and leaves the result in shown.
#define REPORT(where, option, kind)                           \
  va_list args;                                               \
  va_start(args, format);                                     \
  bool shown = report_at(where, option, kind, format, &args); \
  va_end(args)

// The option has an effect only for warnings and pedwarns; report drops it for other kinds.
bool diag_emit_at(int kind, source_loc location, int option, const char* format, ...) {
  REPORT(location, option, kind);
  return shown;
}

void diag_note_at(source_loc location, const char* format, ...) {
  REPORT(location, 0, DK_NOTE);
  (void)shown;
}

bool diag_warning(int option, const char* format, ...) {
  REPORT(current_input_location, option, DK_WARNING);
  return shown;
}

bool diag_warning_at(source_loc location, int option, const char* format, ...) {
  REPORT(location, option, DK_WARNING);
  return shown;
}

bool diag_pedwarn_at(source_loc location, int option, const char* format, ...) {
  REPORT(location, option, DK_PEDWARN);
  return shown;
}

bool diag_permerror_at(source_loc location, const char* format, ...) {
  REPORT(location, 0, DK_PERMERROR);
  return shown;
}

void diag_error(const char* format, ...) {
  REPORT(current_input_location, 0, DK_ERROR);
  (void)shown;
}

void diag_error_at(source_loc location, const char* format, ...) {
  REPORT(location, 0, DK_ERROR);
  (void)shown;
}

void diag_sorry(const char* format, ...) {
  REPORT(current_input_location, 0, DK_SORRY);
  (void)shown;
}

void fatal_error(source_loc location, const char* format, ...) {
  REPORT(location, 0, DK_FATAL);
  (void)shown;
  // Delivery ends the program for DK_FATAL, and with option 0 no classification can lower the
  // kind, so control cannot get here.
  internal_unreachable();
}

void internal_error(const char* format, ...) {
  REPORT(current_input_location, 0, DK_ICE);
  (void)shown;
  abort();  // delivery of an internal error never comes back
}

void internal_error_no_backtrace(const char* format, ...) {
  REPORT(current_input_location, 0, DK_ICE_NOBT);
  (void)shown;
  abort();
}
#undef REPORT

// Translates the text itself because report, unlike report_at, expects it translated. The macro
// ends in a return, so it has to be the last statement of its function.
#define REPORT_RICH(where, option, kind)                              \
  va_list args;                                                       \
  va_start(args, format);                                             \
  bool shown = report(where, option, kind, translate(format), &args); \
  va_end(args);                                                       \
  return shown

bool diag_note_rich(annotated_location* where, const char* format, ...) { REPORT_RICH(where, 0, DK_NOTE); }
bool diag_warning_rich(annotated_location* where, int option, const char* format, ...) {
  REPORT_RICH(where, option, DK_WARNING);
}
bool diag_pedwarn_rich(annotated_location* where, int option, const char* format, ...) {
  REPORT_RICH(where, option, DK_PEDWARN);
}
bool diag_permerror_rich(annotated_location* where, const char* format, ...) { REPORT_RICH(where, 0, DK_PERMERROR); }
bool diag_error_rich(annotated_location* where, const char* format, ...) { REPORT_RICH(where, 0, DK_ERROR); }
#undef REPORT_RICH

// The arguments start after plural, the last named parameter. In a call with 2, "%d thing", "%d
// things", 2 the first number picks the form and the second is printed.
#define REPORT_PLURAL(location, option, kind)                                       \
  annotated_location where(line_table, location);                                   \
  va_list args;                                                                     \
  va_start(args, plural);                                                           \
  bool shown = report_plural(&where, option, kind, count, singular, plural, &args); \
  va_end(args);                                                                     \
  return shown

bool diag_note_plural_at(source_loc location, int count, const char* singular, const char* plural, ...) {
  REPORT_PLURAL(location, 0, DK_NOTE);
}
bool diag_warning_plural_at(source_loc location, int option, int count, const char* singular, const char* plural, ...) {
  REPORT_PLURAL(location, option, DK_WARNING);
}
bool diag_error_plural_at(source_loc location, int count, const char* singular, const char* plural, ...) {
  REPORT_PLURAL(location, 0, DK_ERROR);
}
#undef REPORT_PLURAL

// Written out in full because REPORT_PLURAL would build a location of its own, while this function
// uses the caller's, with its ranges and fix-its.
bool diag_warning_plural_rich(annotated_location* where, int option, int count, const char* singular,
                              const char* plural, ...) {
  va_list args;
  va_start(args, plural);
  bool shown = report_plural(where, option, DK_WARNING, count, singular, plural, &args);
  va_end(args);
  return shown;
}
