// The language-independent options: initialising an option record, the
// handler of the common class, optimisation-level defaults, debug output
// selection, the fast-math and profile-feedback groups, and the small
// parsing routines behind them.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/drivers/string-utils.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

using namespace driver_options;

using namespace utility_drivers_common;

namespace {

// Sets up option records and turns decoded common options into settings in them. Two records of
// one type travel together: values holds the settings, and the mirror, where one is given, has a
// nonzero field for what was chosen explicitly, so that derived defaults leave those choices
// alone. init_options_struct has to run on both before options are handled.
// apply_optimization_defaults finds the optimisation level on the command line and then feeds
// table rows through handle_implied_option. common_handle_option offers one decoded option to the
// groups in turn and ends with the generated cascades.
const char* const debug_format_names[] = {"none", "stabs", "coff", "dwarf-2", "xcoff", "vms"};
// The values index debug_format_names, so the two lists must keep the same order. NO_DEBUG has to
// stay 0, because a zeroed mirror field is read as "no format chosen".
enum { NO_DEBUG, DBX_DEBUG, SDB_DEBUG, DWARF2_DEBUG, XCOFF_DEBUG, VMS_DEBUG };

// True when a derived default may write the field. Without a mirror nothing counts as chosen, so
// every default applies.
bool unmarked(const option_variables* mirror, int option_variables::*field) { return !mirror || !(mirror->*field); }

// Moves the four flags behind -funsafe-math-optimizations. Trapping math and signed zeros run
// against value: 1 clears them and 0 sets them again. A flag that a front end has claimed through
// its frontend_set_ field is skipped.
void set_unsafe_math(option_variables* v, int value) {
  if (!v->frontend_set_trapping_math) v->flag_trapping_math = !value;
  if (!v->frontend_set_signed_zeros) v->flag_signed_zeros = !value;
  if (!v->frontend_set_associative_math) v->flag_associative_math = value;
  if (!v->frontend_set_reciprocal_math) v->flag_reciprocal_math = value;
}

void set_fast_math(option_variables* v, int value) {
  // A front end's claim on the umbrella flag also shields the four flags below it, because
  // set_unsafe_math is then not called.
  if (!v->frontend_set_unsafe_math_optimizations) {
    v->flag_unsafe_math_optimizations = value;
    set_unsafe_math(v, value);
  }
  if (!v->frontend_set_finite_math_only) v->flag_finite_math_only = value;
  if (!v->frontend_set_math_errno) v->flag_math_errno = !value;
  // These four change only when fast math is turned on; the negative form leaves them as they
  // stand.
  if (value) {
    if (!v->frontend_set_excess_precision) v->flag_excess_precision = 1;
    if (!v->frontend_set_signaling_nans) v->flag_signaling_nans = 0;
    if (!v->frontend_set_rounding_math) v->flag_rounding_math = 0;
    if (!v->frontend_set_cx_limited_range) v->flag_cx_limited_range = 1;
  }
}

// Stores a parameter by name even if it was set before, unlike set_param_unless_set. The mirror's
// array goes along when there is one.
void set_param(option_variables* values, option_variables* mirror, const char* name, int value) {
  set_param_value(name, value, values->param_values, mirror ? mirror->param_values : nullptr);
}

// Gives a parameter a derived default that yields to an earlier explicit setting. A name that
// lookup_param doesn't find is passed over silently.
void set_param_unless_set(option_variables* values, option_variables* mirror, const char* name, int value) {
  size_t index;
  if (lookup_param(name, &index))
    set_param_value_unless_set(index, value, values->param_values, mirror ? mirror->param_values : nullptr);
}

// Reads the argument of -d one letter at a time, so "Px" acts as P followed by x. An unknown
// letter draws a warning and the rest are still read.
void handle_dump_letters(option_variables* v, const char* letters, source_loc location) {
  for (const char* p = letters; *p; ++p) {
    switch (*p) {
      case 'A':
        v->dump_assembler_annotation = 1;
        break;
      case 'p':
        v->dump_print_asm_name = 1;
        break;
      case 'P':
        v->dump_rtl_in_assembler = 1;
        // Printing RTL in the assembler output brings the assembler names with it, so P includes
        // what p does.
        v->dump_print_asm_name = 1;
        break;
      case 'x':
        v->dump_and_exit = 1;
        break;
      case 'a':
        v->dump_all_passes = 1;
        break;
      // These letters are accepted without effect here, so that they don't reach the warning
      // below.
      case 'D':
      case 'I':
      case 'M':
      case 'N':
      case 'U':
        break;
      case 'H': {
        // Prepares for a core dump on failure: abort gets its default action back, the soft core
        // limit is raised to the hard one, and the diagnostic engine is told to abort where it
        // would exit.
        signal(SIGABRT, SIG_DFL);
        rlimit limit;
        if (getrlimit(RLIMIT_CORE, &limit) != 0) fatal_error(location, "getting core file size maximum limit: %m");
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_CORE, &limit) != 0) fatal_error(location, "setting core file size limit to maximum: %m");
        if (global_diagnostic_engine) global_diagnostic_engine->abort_instead_of_exit = true;
        break;
      }
      default:
        diag_warning_at(location, 0, "unrecognized orx debugging option: %c", *p);
        break;
    }
  }
}

void handle_profile_generate(option_variables* v, option_variables* m, int value) {
  if (unmarked(m, &option_variables::flag_profile_arcs)) v->flag_profile_arcs = value;
  if (unmarked(m, &option_variables::flag_profile_values)) v->flag_profile_values = value;
  if (unmarked(m, &option_variables::flag_inline_functions)) v->flag_inline_functions = value;
  if (unmarked(m, &option_variables::flag_ipa_bit_cp)) v->flag_ipa_bit_cp = value;
  if (unmarked(m, &option_variables::flag_ipa_reference)) v->flag_ipa_reference = 0;
}

void handle_profile_use(option_variables* v, option_variables* m, int value) {
  // This call must come first, because it may set flag_vpt, which the test on devirtualization
  // below reads.
  enable_profile_feedback_defaults(v, m, value);
  if (unmarked(m, &option_variables::flag_profile_reorder_functions)) v->flag_profile_reorder_functions = value;
  if (v->flag_vpt && unmarked(m, &option_variables::flag_devirtualize_speculatively))
    v->flag_devirtualize_speculatively = 0;
}

// Starts from the same defaults as -fprofile-use and adds profile correction and a parameter of
// the early inliner, both giving way to explicit choices.
void handle_auto_profile(option_variables* v, option_variables* m, int value) {
  enable_profile_feedback_defaults(v, m, value);
  if (unmarked(m, &option_variables::flag_profile_correction)) v->flag_profile_correction = value;
  set_param_unless_set(v, m, "max-early-inliner-iterations", 10);
}

}  // namespace

// Puts a record, and its mirror if there is one, into the starting state. Both are cleared without
// a look at their old contents, so a record in use must go through release_options_struct first or
// its arrays are lost.
void init_options_struct(option_variables* values, option_variables* mirror) {
  // init_option_obstack must have run before any record is set up.
  internal_assert(option_obstack.chunk != nullptr);
  memset(values, 0, sizeof *values);
  init_option_variable_defaults(values);
  if (mirror) memset(mirror, 0, sizeof *mirror);
  size_t n = param_count();
  // At least one element is asked for, so an empty parameter table doesn't lead to a request for
  // zero bytes. The mirror's array stays all zero, which marks no parameter as set.
  values->param_values = static_cast<int*>(xcalloc(n ? n : 1, sizeof(int)));
  if (mirror) mirror->param_values = static_cast<int*>(xcalloc(n ? n : 1, sizeof(int)));
  init_param_values(values->param_values);
  // Remembers the starting DWARF version as the one to return to when a later option asks for an
  // unsupported version.
  values->dwarf_version_accepted = values->debug_dwarf;
  values->flag_signed_char = 0;
  values->flag_short_enums = 2;
  values->target_flags = target_option_hooks.default_target_flags;
  values->flag_unwind_tables = target_option_hooks.unwind_tables_default;
  // The target's hook runs last, so it sees the finished defaults and can override them.
  target_option_hooks.init_options(values);
}

// Frees the arrays a record owns, but not the record. The pointers are cleared, so a second call
// finds only nulls to free. A mirror has its own param_values, which this call on values doesn't
// reach.
void release_options_struct(option_variables* values) {
  free(values->param_values);
  values->param_values = nullptr;
  free(values->help_printed);
  free(values->help_enum_printed);
  values->help_printed = values->help_enum_printed = nullptr;
}

// Applies one row of a defaults table at the given level. A row whose rule holds is applied as
// written; a row whose rule fails is pushed to its opposite where it has one.
void maybe_default_option(option_variables* values, option_variables* mirror, const default_option_row* row, int level,
                          bool size, bool fast, bool debug, unsigned mask, const option_handler_set* handlers,
                          source_loc location, diagnostic_engine* engine) {
  // The three modes are tied to fixed levels: size to 2, fast to 3 and debug to 1.
  // apply_optimization_defaults sets each pair together, and new callers must do the same.
  internal_assert(!size || level == 2);
  internal_assert(!fast || level == 3);
  internal_assert(!debug || level == 1);
  bool enabled;
  switch (row->level_rule) {
    case ALWAYS:
      enabled = true;
      break;
    case LEVEL_0_ONLY:
      enabled = level == 0;
      break;
    case LEVEL_1_UP:
      enabled = level >= 1;
      break;
    case LEVEL_1_UP_SPEED:
      enabled = level >= 1 && !size && !debug;
      break;
    case LEVEL_1_UP_NOT_DEBUG:
      enabled = level >= 1 && !debug;
      break;
    case LEVEL_2_UP:
      enabled = level >= 2;
      break;
    case LEVEL_2_UP_SPEED:
      enabled = level >= 2 && !size && !debug;
      break;
    case LEVEL_3_UP:
      enabled = level >= 3;
      break;
    case LEVEL_3_UP_OR_SIZE:
      enabled = level >= 3 || size;
      break;
    case SIZE_ONLY:
      enabled = size;
      break;
    case FAST_ONLY:
      enabled = fast;
      break;
    default:
      internal_unreachable();
      return;
  }
  // A LEVEL_2_UP row with value 1 is handled as value 1 at -O2 and as value 0 at -O1. Rows with an
  // argument, or whose option has no negative form, have no opposite and are skipped when their
  // rule fails.
  if (enabled)
    handle_implied_option(values, mirror, row->option_index, row->argument, row->value, mask, DK_UNSPECIFIED, location,
                          handlers, true, engine);
  else if (!row->argument && !option_table[row->option_index].no_negative)
    handle_implied_option(values, mirror, row->option_index, nullptr, !row->value, mask, DK_UNSPECIFIED, location,
                          handlers, true, engine);
}

// Makes two passes: the first settles the level from the whole command line, the second applies
// the defaults for it. Applying rows as each -O is met would let an earlier level leave traces
// behind a later one.
void apply_optimization_defaults(option_variables* values, option_variables* mirror, const decoded_option* options,
                                 unsigned count, source_loc location, unsigned mask, const option_handler_set* handlers,
                                 diagnostic_engine* engine) {
  bool openacc = false;
  // Entry 0 is the program name. Later options overwrite earlier ones, so "-Os -O3" ends at level
  // 3 with the size mode off.
  for (unsigned i = 1; i < count; ++i) {
    const decoded_option* d = &options[i];
    switch (d->option_index) {
      case OPT_O:
        // A bare -O has an empty argument and means level 1.
        if (!*d->argument) {
          values->optimize = 1;
          values->optimize_size = values->optimize_fast = values->optimize_debug = 0;
        } else {
          int level = parse_unsigned_argument(d->argument);
          // -1 stands for text that isn't a non-negative integer. The error leaves the level and
          // modes found so far in place.
          if (level == -1) {
            diag_error_at(location, "argument to %<-O%> should be a non-negative integer, %<g%>, %<s%> or %<fast%>");
          } else {
            // Large levels are capped, so -O300 is stored as 255.
            values->optimize = level > 255 ? 255 : level;
            values->optimize_size = values->optimize_fast = values->optimize_debug = 0;
          }
        }
        break;
      // Each named form sets its own mode and clears the other two, since maybe_default_option
      // accepts no mixture.
      case OPT_Os:
        values->optimize = 2;
        values->optimize_size = 1;
        values->optimize_fast = values->optimize_debug = 0;
        break;
      case OPT_Ofast:
        values->optimize = 3;
        values->optimize_fast = 1;
        values->optimize_size = values->optimize_debug = 0;
        break;
      case OPT_Og:
        values->optimize = 1;
        values->optimize_debug = 1;
        values->optimize_size = values->optimize_fast = 0;
        break;
      case OPT_fopenacc:
        if (d->value) openacc = true;
        break;
      default:
        break;
    }
  }
  int level = values->optimize;
  bool size = values->optimize_size, fast = values->optimize_fast, debug = values->optimize_debug;
  // The table has no count; it ends at the first row whose level_rule is 0, so no real rule may
  // have that value.
  for (const default_option_row* row = common_option_defaults; row->level_rule; ++row)
    maybe_default_option(values, mirror, row, level, size, fast, debug, mask, handlers, location, engine);
  // -fopenacc turns on this analysis only if the command line didn't settle it.
  if (openacc && unmarked(mirror, &option_variables::flag_ipa_pta)) values->flag_ipa_pta = 1;
  size_t i;
  // The parameters below follow the level but yield to an explicit --param. This one becomes 100
  // from level 2 up and keeps its table default below that.
  if (lookup_param("max-fields-for-field-sensitive", &i))
    set_param_value_unless_set(i, level >= 2 ? 100 : param_default_value(i), values->param_values,
                               mirror ? mirror->param_values : nullptr);
  // The other way round: the table default holds from level 2 up, and 1000 is used at levels 0 and
  // 1.
  if (lookup_param("loop-invariant-max-bbs-in-loop", &i))
    set_param_value_unless_set(i, level >= 2 ? param_default_value(i) : 1000, values->param_values,
                               mirror ? mirror->param_values : nullptr);
  if (lookup_param("allow-store-data-races", &i))
    set_param_value_unless_set(i, fast ? 1 : param_default_value(i), values->param_values,
                               mirror ? mirror->param_values : nullptr);
  if (lookup_param("min-crossjump-insns", &i))
    set_param_value_unless_set(i, size ? 1 : param_default_value(i), values->param_values,
                               mirror ? mirror->param_values : nullptr);
  // Only the debug mode touches this parameter; the other modes leave it alone instead of writing
  // its default.
  if (debug && lookup_param("max-combine-insns", &i))
    set_param_value_unless_set(i, 2, values->param_values, mirror ? mirror->param_values : nullptr);
  // The target's rows come after the common ones and the parameters, and see the same level and
  // modes. This table also ends at a zero rule.
  for (const default_option_row* row = target_option_hooks.optimization_defaults; row->level_rule; ++row)
    maybe_default_option(values, mirror, row, level, size, fast, debug, mask, handlers, location, engine);
}

// Switches the optimisations that profit from a profile. Called for -fprofile-use and
// -fauto-profile, with value 0 for their negative forms; explicitly chosen flags stay as they are.
void enable_profile_feedback_defaults(option_variables* v, option_variables* m, int value) {
  using ov = option_variables;
  auto set = [&](int ov::*f, int x) {
    if (unmarked(m, f)) v->*f = x;
  };
  set(&ov::flag_branch_probabilities, value);
  set(&ov::flag_profile_values, value);
  set(&ov::flag_unroll_loops, value);
  set(&ov::flag_peel_loops, value);
  set(&ov::flag_tracer, value);
  set(&ov::flag_vpt, value);
  set(&ov::flag_inline_functions, value);
  set(&ov::flag_ipa_cp, value);
  // Reads the flag after it was set above. With an explicit -fno-ipa-cp it is still 0 here, so the
  // two passes that build on it aren't turned on.
  if (value && v->flag_ipa_cp) {
    set(&ov::flag_ipa_cp_clone, value);
    set(&ov::flag_ipa_bit_cp, value);
  }
  set(&ov::flag_predictive_commoning, value);
  set(&ov::flag_split_loops, value);
  set(&ov::flag_unswitch_loops, value);
  set(&ov::flag_gcse_after_reload, value);
  // An explicit choice of either the loop flag or the general vectorize flag blocks this default;
  // the next test does the same for the SLP flag.
  if (unmarked(m, &ov::flag_tree_loop_vectorize) && unmarked(m, &ov::flag_tree_vectorize))
    v->flag_tree_loop_vectorize = value;
  if (unmarked(m, &ov::flag_tree_slp_vectorize) && unmarked(m, &ov::flag_tree_vectorize))
    v->flag_tree_slp_vectorize = value;
  set(&ov::flag_vect_cost_model, 2);
  set(&ov::flag_tree_loop_distribute_patterns, value);
}

// Records the debug format and level for the -g family. NO_DEBUG as format means "no particular
// one", and a null or empty level means "at least 2".
void select_debug_output(int format, int extensions, const char* level, option_variables* values,
                         option_variables* mirror, source_loc location) {
  // Any nonzero request is stored as 1, so the 2 passed for -gpellion has the same effect here as
  // the 1 passed for -g.
  values->debug_extensions = extensions != 0;
  if (format == NO_DEBUG) {
    // A format chosen earlier is kept. The mirror is left unmarked, so "-g -gstabs" can still
    // switch from the DWARF default without a conflict.
    if (values->debug_format == NO_DEBUG) values->debug_format = DWARF2_DEBUG;
  } else {
    // Only two different explicit formats conflict: "-gstabs -gcoff" is reported. The newer format
    // is stored all the same.
    if (mirror && mirror->debug_format && values->debug_format != NO_DEBUG && values->debug_format != format)
      diag_error_at(location, "debug format %qs conflicts with prior selection", debug_format_names[format]);
    values->debug_format = format;
    if (mirror) mirror->debug_format = format;
  }
  if (!level || !*level) {
    // Raises the level but never lowers it: "-g1 -g" gives 2, and "-g3 -g" stays at 3.
    if (values->debug_level < 2) values->debug_level = 2;
    return;
  }
  // A level given in figures replaces the old one, even downwards, so "-g3 -g1" gives 1. Text that
  // isn't a number, or a number above 3, is reported and the old level stays.
  int n = parse_unsigned_argument(level);
  if (n == -1)
    diag_error_at(location, "unrecognized debug output level %qs", level);
  else if (n > 3)
    diag_error_at(location, "debug output level %qs is too high", level);
  else
    values->debug_level = n;
}

// Splits text at commas and appends the words to the vector, which may start out null. A backslash
// before a comma makes it part of the word: "a,b\,c" yields "a" and "b,c".
void split_comma_list_into_vector(vec_header** vector, const char* text) {
  char* copy = xstrdup(text);  // the words point into it for the whole run
  char* word = copy;
  // The words are compacted in place. out never gets ahead of p, because an escaped comma takes
  // two characters and writes one.
  char* out = copy;
  for (const char* p = copy; *p; ++p) {
    if (*p == '\\' && p[1] == ',') {
      *out++ = ',';
      // Steps onto the escaped comma, so that the loop's own increment passes it and it isn't
      // taken for a separator.
      ++p;
      continue;
    }
    if (*p == ',') {
      *out++ = '\0';
      // Empty words between commas are kept: "a,,b" gives three words.
      vec_push<const char*>(*vector, word);
      word = out;
      continue;
    }
    *out++ = *p;
  }
  *out = '\0';
  // An empty last word is dropped, so a trailing comma adds nothing and an empty text leaves the
  // vector unchanged.
  if (*word) vec_push<const char*>(*vector, word);
}

// Cuts a suffix of one to four characters together with its dot, in place. length must be the
// string's length, since positions are counted back from it.
void strip_short_suffix(char* name, size_t length) {
  // back is the dot's distance from the end, tried from the shortest suffix. Keeping it below
  // length protects the first character, so ".c" stays whole and a nonempty name never becomes
  // empty.
  for (size_t back = 2; back <= 5 && back < length; ++back) {
    if (name[length - back] == '.') {
      name[length - back] = '\0';
      return;
    }
  }
}

// Points base at the part after the last slash and returns that part's length up to its last dot,
// or its whole length without one. For "dir/x.tar.gz" base is "x.tar.gz" and the result 5. Nothing
// is copied; base points into path.
size_t path_base_length(const char* path, const char** base) {
  const char* slash = strrchr(path, '/');
  *base = slash ? slash + 1 : path;
  const char* dot = strrchr(*base, '.');
  return dot ? size_t(dot - *base) : strlen(*base);
}

// Reads a comma list of items, each an optional usage prefix, an optional kind prefix and a level
// word. Items apply from left to right, so a later one overwrites an earlier one.
void parse_struct_debug_detail(int* levels, source_loc location, const char* text) {
  // levels: [usage][kind] with usage dfn, dir, ind... kept as dir 0-1 and
  // ind 2-3 by generic and ordinary kind, plus the base pair.
  const char* p = text;
  while (*p) {
    // Each item starts by applying to everything, and a prefix strikes out what it doesn't name.
    // "ind:ord:sys" therefore stores 2 in levels[2] alone, while "sys" fills all four entries.
    bool dfn = true, dir_ = true, ind = true, ord = true, gen = true;
    (void)dfn;
    if (!strncmp(p, "dfn:", 4)) {
      dir_ = ind = false;
      p += 4;
    } else if (!strncmp(p, "dir:", 4)) {
      ind = false;
      p += 4;
    } else if (!strncmp(p, "ind:", 4)) {
      dir_ = false;
      p += 4;
    }
    if (!strncmp(p, "ord:", 4)) {
      gen = false;
      p += 4;
    } else if (!strncmp(p, "gen:", 4)) {
      ord = false;
      p += 4;
    }
    // The words map to rising numbers, none 0 to any 3, so that the final check can compare how
    // much each allows.
    int level;
    if (!strncmp(p, "none", 4)) {
      level = 0;
      p += 4;
    } else if (!strncmp(p, "base", 4)) {
      level = 1;
      p += 4;
    } else if (!strncmp(p, "sys", 3)) {
      level = 2;
      p += 3;
    } else if (!strncmp(p, "any", 3)) {
      level = 3;
      p += 3;
    } else {
      diag_error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> not recognized", text);
      // Items stored before the bad one keep their effect, and the comparison at the end is
      // skipped.
      return;
    }
    if (dir_ && ord) levels[0] = level;
    if (dir_ && gen) levels[1] = level;
    if (ind && ord) levels[2] = level;
    if (ind && gen) levels[3] = level;
    if (*p == ',') {
      ++p;
    } else if (*p) {
      diag_error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> unknown", text);
      return;
    }
  }
  // Checked once the whole list is read, so "ind:base,dir:sys" and "dir:sys,ind:base" are judged
  // alike whatever levels held before.
  if (levels[0] < levels[2] || levels[1] < levels[3])
    diag_error_at(location,
                  "%<-femit-struct-debug-detailed=dir:...%> must allow at least as much as "
                  "%<-femit-struct-debug-detailed=ind:...%>");
}

// Adds the excess-precision setting to the test below, because set_fast_math sets it to 1 along
// with the others.
bool fast_math_flags_all_set(const option_variables* v) {
  return fast_math_flags_all_set_in_optimization_record(v) && v->flag_excess_precision == 1;
}

// Tests five flags of the group against what set_fast_math gives them: two must be on, and
// trapping math, signed zeros and errno must be off.
bool fast_math_flags_all_set_in_optimization_record(const option_variables* v) {
  return !v->flag_trapping_math && v->flag_unsafe_math_optimizations && v->flag_finite_math_only &&
         !v->flag_signed_zeros && !v->flag_math_errno;
}

namespace {

// What a group of common options made of the option at hand.
enum class option_outcome { handled, not_here, rejected };

// One option being handled, with the handler's arguments under the names
// each group's cases use; the groups are its members.
struct common_option {
  option_variables* values;
  option_variables* v;  // the same record, under the short name of the cases
  option_variables* mirror;
  const char* arg;
  // Starts as the decoded value, but a plain -gdwarf replaces it with the current DWARF version
  // before sharing the code of -gdwarf-N.
  int value;
  uint64_t option;
  unsigned mask;
  // True only when the mask is exactly CLASS_DRIVER; a mask that combines it with other classes
  // doesn't count.
  bool driver_mask;
  source_loc location;
  const option_handler_set* handlers;
  diagnostic_engine* engine;

  option_outcome handle_query_option();
  option_outcome handle_diagnostic_option();
  option_outcome handle_warning_limit_option();
  option_outcome handle_debug_option();
  option_outcome handle_instrumentation_option();
  option_outcome handle_code_option();
};

// The requests that print and stop (--help, --help=, --target-help, --version, -fdbg-cnt-list) and --param.
option_outcome common_option::handle_query_option() {
  switch (option) {
    case OPT__help:
      // In the driver the request counts as handled but prints nothing and doesn't stop the run
      // here.
      if (driver_mask) break;
      print_help(values, mask, handlers);
      v->stop_after_options = 1;
      break;
    case OPT__help_eq:
      if (driver_mask) break;
      print_help_classes(arg, values, mask, handlers);
      v->stop_after_options = 1;
      break;
    case OPT__target_help:
      if (driver_mask) break;
      print_target_help(values, mask, handlers);
      v->stop_after_options = 1;
      break;
    case OPT__version:
      if (!driver_mask) v->stop_after_options = 1;
      break;
    case OPT_fdbg_cnt_list:
      v->stop_after_options = 1;
      break;
    case OPT__param:
      handle_param_option(arg, values, mirror, location);
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

// The options that set the diagnostic engine: errors for warnings, the stop after errors, colours, carets, locations
// and wrapping.
option_outcome common_option::handle_diagnostic_option() {
  switch (option) {
    case OPT_Werror:
      if (engine) engine->warnings_are_errors = value;
      break;
    case OPT_Werror_eq: {
      if (driver_mask) break;
      // Option names are looked up without the dash, so -Werror=unused searches for "Wunused". The
      // string must live until the end of the block, as rest may point into it.
      trove::unique_malloc<char> owned_built(concat("W", arg, nullptr));
      const char* built = owned_built.get();
      uint64_t found = find_option(built, mask);
      if (found == OPTION_UNKNOWN) {
        diag_error_at(location, "-Werror=%s: no option -%s", arg, built);
      } else if (!(option_table[found].flags & CLASS_WARNING)) {
        diag_error_at(location, "-Werror=%s: -%s is not an option that controls warnings", arg, built);
      } else {
        const option_descriptor* row = &option_table[found];
        // For an option with a joined argument, rest is what follows the option's own name: with
        // "Wlarger-than=100" it is "100".
        const char* rest = (row->flags & ARG_JOINED) ? built + row->text_length : nullptr;
        // The negative form -Wno-error=X passes DK_WARNING and a false last choice, so it takes
        // back the error without asking for the warning to be turned on.
        control_warning_option(found, value ? DK_ERROR : DK_WARNING, rest, value != 0, location, mask, handlers, values,
                               mirror, engine);
      }
      break;
    }
    case OPT_Wfatal_errors:
      if (engine) engine->fatal_errors = value;
      break;
    case OPT_Wsystem_headers:
      if (engine) engine->warn_in_system_headers = value;
      break;
    case OPT_fdiagnostics_color_eq:
      if (engine) init_diagnostic_colors(engine, value);
      break;
    case OPT_fdiagnostics_parseable_fixits:
      if (engine) engine->parseable_fixits = value;
      break;
    case OPT_fdiagnostics_show_caret:
      if (engine) engine->show_caret = value;
      break;
    case OPT_fdiagnostics_show_location_eq:
      if (engine && engine->printer) engine->printer->prefixing_rule = value;
      break;
    case OPT_fdiagnostics_show_option:
      if (engine) engine->show_option = value;
      break;
    case OPT_fmax_errors_eq:
      if (engine) engine->max_errors = value;
      break;
    case OPT_fmessage_length_eq:
      // The text and the caret line must share one width, so both are set. The printer may be
      // absent even when there is an engine.
      if (engine) {
        if (engine->printer) pp_set_wrap_width(engine->printer, value);
        set_caret_width(engine, value);
      }
      break;
    case OPT_fshow_column:
      if (engine) engine->show_column = value;
      break;
    case OPT_pedantic_errors:
      if (engine) engine->pedantic_errors = true;
      // Beyond the engine's flag, -Wpedantic itself is handled as an error, in the same way as
      // -Werror=pedantic.
      control_warning_option(OPT_Wpedantic, DK_ERROR, nullptr, value != 0, location, mask, handlers, values, mirror,
                             engine);
      break;
    case OPT_w:
      if (engine) engine->suppress_warnings = true;
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

// The warnings with a size limit or a level of their own.
option_outcome common_option::handle_warning_limit_option() {
  switch (option) {
    case OPT_Wframe_larger_than_eq:
      v->frame_size_limit = value;
      // -1 means no limit for the three sized warnings here, so 0 is a real limit and leaves the
      // check enabled.
      v->frame_size_limit_enabled = value != -1;
      break;
    case OPT_Wlarger_than_eq:
      v->object_size_limit = value;
      v->object_size_limit_enabled = value != -1;
      break;
    case OPT_Wstack_usage_eq:
      v->warn_stack_usage = value;
      // The warning needs stack usage figures, so asking for a limit also turns on their
      // collection.
      v->stack_usage_info = value != -1;
      break;
    case OPT_Wstrict_aliasing:
      internal_assert(value == 0 || value == 1);
      // The plain option carries no level, so turning it on picks 3; -Wstrict-overflow below picks
      // 2.
      v->warn_strict_aliasing_value = value ? 3 : 0;
      break;
    case OPT_Wstrict_overflow:
      v->warn_strict_overflow_value = value ? 2 : 0;
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

// The debug-information formats and levels (-g and its forms).
option_outcome common_option::handle_debug_option() {
  switch (option) {
    case OPT_g:
      select_debug_output(NO_DEBUG, 1, arg, values, mirror, location);
      break;
    case OPT_gpellion:
      select_debug_output(NO_DEBUG, 2, arg, values, mirror, location);
      break;
    case OPT_gcoff:
      select_debug_output(SDB_DEBUG, 0, arg, values, mirror, location);
      break;
    case OPT_gvms:
      select_debug_output(VMS_DEBUG, 0, arg, values, mirror, location);
      break;
    case OPT_gstabs:
    // The two spellings share a format and differ only in the extensions argument, which the
    // comparison turns into 0 or 1. The xcoff pair works the same way.
    case OPT_gstabsx:
      select_debug_output(DBX_DEBUG, option == OPT_gstabsx, arg, values, mirror, location);
      break;
    case OPT_gxcoff:
    case OPT_gxcoffx:
      select_debug_output(XCOFF_DEBUG, option == OPT_gxcoffx, arg, values, mirror, location);
      break;
    case OPT_gdwarf:
      // "-gdwarf4" could mean a version or a debug level, so it is refused and neither format nor
      // level changes.
      if (arg && *arg) {
        diag_error_at(location,
                      "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or %<-gdwarf -g%s%> for "
                      "debug level",
                      arg, arg, arg);
        break;
      }
      // Without an argument the version in force is kept; the code below then checks it and
      // selects the format.
      value = v->debug_dwarf;
      [[fallthrough]];
    case OPT_gdwarf_:
      // The variable setter has already stored the value; an unsupported
      // version must not stay behind in it.
      if (value < 2 || value > 5) {
        diag_error_at(location, "dwarf version %d is not supported", value);
        // After "-gdwarf-3 -gdwarf-7" the setter has left 7 here, and this brings back 3. DWARF
        // output is still selected afterwards.
        v->debug_dwarf = v->dwarf_version_accepted;
      } else {
        v->debug_dwarf = v->dwarf_version_accepted = value;
      }
      select_debug_output(DWARF2_DEBUG, 0, "", values, mirror, location);
      break;
    case OPT_gsplit_dwarf:
      // Asks for debug output without insisting on a format: an earlier choice stays, and
      // otherwise DWARF is used.
      select_debug_output(NO_DEBUG, 1, "", values, mirror, location);
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

// Sanitizers, profiling and instrumentation.
option_outcome common_option::handle_instrumentation_option() {
  switch (option) {
    case OPT_fauto_profile_eq:
      // The record keeps its own copy of the file name, independent of the decoded option's text.
      v->flag_auto_profile_value = xstrdup(arg);
      v->flag_auto_profile = 1;
      handle_auto_profile(v, mirror, 1);
      break;
    case OPT_fauto_profile:
      handle_auto_profile(v, mirror, value);
      break;
    case OPT_finstrument_functions_exclude_file_list_eq:
      split_comma_list_into_vector(&v->instrument_exclude_files, arg);
      break;
    case OPT_finstrument_functions_exclude_function_list_eq:
      split_comma_list_into_vector(&v->instrument_exclude_functions, arg);
      break;
    case OPT_fprofile_generate_eq:
      v->flag_profile_dir = xstrdup(arg);
      handle_profile_generate(v, mirror, 1);
      break;
    case OPT_fprofile_generate:
      handle_profile_generate(v, mirror, value);
      break;
    case OPT_fprofile_use_eq:
      v->flag_profile_dir = xstrdup(arg);
      // The form with a directory sets the flag itself and always means "on", so 1 is passed on in
      // place of value.
      v->flag_profile_use = 1;
      handle_profile_use(v, mirror, 1);
      break;
    case OPT_fprofile_use:
      handle_profile_use(v, mirror, value);
      break;
    case OPT_fsanitize_eq:
      // The flags so far go in and the new set comes out, so several -fsanitize= options build on
      // each other, and value tells the positive form from the negative.
      v->sanitize_flags = parse_sanitizer_list(arg, location, option, v->sanitize_flags, value, true);
      if (v->sanitize_flags & 4) {
        // These parameters drop to 0 when this bit is set, unless a --param has already settled
        // them.
        set_param_unless_set(v, mirror, "kelpo-instrumentation-with-call-threshold", 0);
        set_param_unless_set(v, mirror, "kelpo-globals", 0);
        set_param_unless_set(v, mirror, "kelpo-stack", 0);
        set_param_unless_set(v, mirror, "kelpo-use-after-return", 0);
      }
      break;
    case OPT_fsanitize_recover_eq:
      v->sanitize_recover_flags = parse_sanitizer_list(arg, location, option, v->sanitize_recover_flags, value, true);
      break;
    case OPT_fsanitize_recover:
      // The two masks differ on purpose of the operation: clearing also removes the bits 0x900,
      // which the positive form doesn't set. The low five bits are left alone by both.
      if (value)
        v->sanitize_recover_flags |= 0xfff6e0;
      else
        v->sanitize_recover_flags &= ~0xffffe0u;
      break;
    case OPT_fsanitize_address_use_after_scope:
      v->flag_sanitize_address_use_after_scope = value;
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

// The options of code generation, optimisation and output that need more than their variable.
option_outcome common_option::handle_code_option() {
  switch (option) {
    case OPT_aux_info:
      v->aux_info = 1;
      break;
    case OPT_auxbase_strip: {
      char* copy = xstrdup(arg);
      strip_short_suffix(copy, strlen(copy));
      // Stripping can't empty a nonempty name, so the copy is empty only for an empty argument; it
      // is then freed and the earlier name stays.
      if (*copy)
        v->opt_auxbase = copy;
      else
        free(copy);
      break;
    }
    case OPT_d:
      handle_dump_letters(v, arg, location);
      break;
    case OPT_ffast_math:
      set_fast_math(v, value);
      break;
    case OPT_finline_limit_eq:
      // One limit feeds two parameters, each getting half, rounded down: 600 gives 300 for both.
      // set_param overwrites earlier values, so the last option wins.
      set_param(v, mirror, "max-inline-insns-single", value / 2);
      set_param(v, mirror, "max-inline-insns-auto", value / 2);
      break;
    case OPT_fipa_icf:
      v->flag_ipa_icf_functions = value;
      v->flag_ipa_icf_variables = value;
      break;
    case OPT_flto:
      v->flag_lto_value = value ? "" : nullptr;
      break;
    case OPT_foffload_abi_eq:
      diag_error_at(location, "-foffload-abi option can be specified only for offload compiler");
      break;
    case OPT_foffload_eq: {
      // Set for any list, whatever targets it names.
      v->hsa_disabled = 1;
      const char* p = arg;
      while (p && *p) {
        const char* comma = strchr(p, ',');
        // Each name is measured up to its comma and must match in full, so "disabled" isn't taken
        // for "disable". Scanning stops at "disable"; names other than the two tested here are
        // skipped without a message.
        size_t n = comma ? size_t(comma - p) : strlen(p);
        if (n == 7 && !strncmp(p, "disable", 7)) break;
        if (n == 3 && !strncmp(p, "hsa", 3)) diag_sorry("HSA has not been enabled during configuration");
        p = comma ? comma + 1 : nullptr;
      }
      break;
    }
    case OPT_fpack_struct_eq:
      // value & (value - 1) is 0 only for a power of two: 12 & 11 is 8 and is refused, 8 & 7 is 0
      // and passes. That leaves 1, 2, 4, 8 and 16.
      if (value <= 0 || value > 16 || (value & (value - 1)))
        diag_error_at(location, "structure alignment must be a small power of two, not %d", value);
      else
        v->pack_struct_alignment = value;
      break;
    case OPT_frandom_seed:
    case OPT_fstack_limit:
      // Only the negative forms are complete without an argument. The positive ones make
      // common_handle_option return false.
      if (value) return option_outcome::rejected;
      break;
    case OPT_fsched_stalled_insns_eq:
      // A given 0 is stored as -1, so this case never puts a 0 in the field.
      v->flag_sched_stalled_insns_value = value ? value : -1;
      break;
    case OPT_fsched_stalled_insns_dep_eq:
      v->flag_sched_stalled_insns_dep_value = value;
      break;
    case OPT_fstack_check_eq:
      // Its setting belongs to the compilers proper; the drivers only check
      // the word.
      if (strcmp(arg, "no") && strcmp(arg, "generic") && strcmp(arg, "specific"))
        diag_warning_at(location, 0, "unknown stack check parameter %qs", arg);
      break;
    case OPT_fstack_usage:
      v->flag_stack_usage = value;
      v->stack_usage_info = value != 0;
      break;
    case OPT_ftrapv:
      // Trapping and wrapping on overflow exclude each other, so turning one on clears the other
      // and the later option wins. The negative forms leave the other flag alone.
      if (value) v->flag_wrapv = 0;
      break;
    case OPT_fwrapv:
      if (value) v->flag_trapv = 0;
      break;
    case OPT_ftree_vectorize:
      // The general option sets both vectorizers but respects a specific one chosen earlier, so
      // "-fno-tree-loop-vectorize -ftree-vectorize" turns on only the SLP kind.
      if (unmarked(mirror, &option_variables::flag_tree_loop_vectorize)) v->flag_tree_loop_vectorize = value;
      if (unmarked(mirror, &option_variables::flag_tree_slp_vectorize)) v->flag_tree_slp_vectorize = value;
      break;
    case OPT_funsafe_math_optimizations:
      set_unsafe_math(v, value);
      break;
    default:
      return option_outcome::not_here;
  }
  return option_outcome::handled;
}

}  // namespace

// The language-independent options, group by group; an option of no group
// is one whose variable the generated setter has already stored (or one of
// the few listed below that mean nothing more here). The generated cascades
// run after every option.
bool common_handle_option(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine) {
  internal_assert(decoded->canonical_count <= 2);
  const uint64_t option = decoded->option_index;
  // The first group that knows the option ends the search, so an option should have its case in
  // one group only; a second one would not be reached.
  static constexpr option_outcome (common_option::*const groups[])() = {
      &common_option::handle_query_option,           &common_option::handle_diagnostic_option,
      &common_option::handle_warning_limit_option,   &common_option::handle_debug_option,
      &common_option::handle_instrumentation_option, &common_option::handle_code_option,
  };
  common_option current{values,         values,   mirror, decoded->argument,
                        decoded->value, option,   mask,   mask == CLASS_DRIVER,
                        location,       handlers, engine};
  option_outcome outcome = option_outcome::not_here;
  for (auto group : groups) {
    outcome = (current.*group)();
    if (outcome != option_outcome::not_here) break;
  }
  // A rejected option returns before the cascades run.
  if (outcome == option_outcome::rejected) return false;
  if (outcome == option_outcome::not_here) {
    switch (option) {
      case OPT_O:
      case OPT_Ofast:
      case OPT_Og:
      case OPT_Os:
      case OPT_fkelpo_shadow_offset_eq:
      case OPT_fcall_saved_:
      case OPT_fcall_used_:
      case OPT_fdbg_cnt_eq:
      case OPT_fdebug_prefix_map_eq:
      case OPT_fdump_:
      case OPT_ffixed_:
      case OPT_fopt_info:
      case OPT_fopt_info_:
      case OPT_fplugin_arg_:
      case OPT_fplugin_eq:
      case OPT_frandom_seed_eq:
      case OPT_fsched_verbose_eq:
      case OPT_fstack_limit_register_eq:
      case OPT_fstack_limit_symbol_eq:
      case OPT_fuse_ld_eqzuk:
      case OPT_fuse_ld_eqquarry:
      case OPT_fuse_linker_plugin:
      case OPT_gz:
      case OPT_gz_eq:
        break;
      default:
        // An option that no group handles must have a variable to store into. A new common option
        // without one needs a case in a group or a place in the list above, or it stops here.
        internal_assert(option_table[option].variable_offset != 65535);
        break;
    }
  }
  // Runs last, so the cascades see what the group has just stored. Their result isn't used: an
  // option that gets this far is reported as handled.
  common_handle_option_auto(values, mirror, decoded, mask, kind, location, handlers, engine);
  return true;
}

bool common_handle_option_auto(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                               unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                               diagnostic_engine* engine) {
  internal_assert(decoded->canonical_count <= 2);
  return common_handle_option_auto_cascades(values, mirror, decoded, mask, kind, location, handlers, engine);
}
