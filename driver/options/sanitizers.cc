// -fsanitize= and -fsanitize-recover= lists, and the consistency pass over
// option values once every option is handled.
#include <cstring>
#include <string>

#include "driver/options/opts.h"
#include "utility/drivers/string-utils.h"

using namespace driver_options;

namespace {

// Turns sanitizer lists into bit masks and then brings the complete set of option values into a
// consistent state. The parser looks words up in the table and adds or removes their bits; the
// finishing pass reads the resulting masks, reports combinations that cannot work and adjusts
// dependent options. Throughout that pass the mirror tells explicit choices from defaults, so that
// defaults give way silently. Its steps run in order, and later ones see what earlier ones
// changed. The two parts share the table, whose recoverable column limits both the hints and the
// recover check.
enum : uint32_t {
  SAN_ADDRESS = 1,
  SAN_USER_ADDRESS = 2,
  SAN_KERNEL_ADDRESS = 4,
  SAN_THREAD = 8,
  SAN_LEAK = 0x10,
  SAN_UNREACHABLE = 0x100,
  SAN_RETURN = 0x800,
  SAN_NULL = 0x400,
  SAN_NONNULL_ATTRIBUTE = 0x80000,
  SAN_RETURNS_NONNULL_ATTRIBUTE = 0x100000,
  SAN_UNDEFINED = 0x7e7fe0,
  SAN_NONDEFAULT = 0x818000,
};

}  // namespace

// Each length must equal the length of its name, or the word never matches. Both address rows
// carry bit 1 besides their own, so testing that bit catches either kind. The "undefined" mask
// leaves out 0x8000, 0x10000 and 0x800000, so the two float checks and the extra bit of
// "bounds-strict" must be asked for by name.
const sanitizer_row sanitizer_table[26] = {
    {"address", 0x3, 7, true},
    {"kernel-address", 0x5, 14, true},
    {"thread", 0x8, 6, false},
    {"leak", 0x10, 4, false},
    {"shift", 0x60, 5, true},
    {"shift-base", 0x20, 10, true},
    {"shift-exponent", 0x40, 14, true},
    {"integer-divide-by-zero", 0x80, 22, true},
    {"undefined", 0x7e7fe0, 9, true},
    {"unreachable", 0x100, 11, false},
    {"vla-bound", 0x200, 9, true},
    {"return", 0x800, 6, false},
    {"null", 0x400, 4, true},
    {"signed-integer-overflow", 0x1000, 23, true},
    {"bool", 0x2000, 4, true},
    {"enum", 0x4000, 4, true},
    {"float-divide-by-zero", 0x8000, 20, true},
    {"float-cast-overflow", 0x10000, 19, true},
    {"bounds", 0x20000, 6, true},
    {"bounds-strict", 0x820000, 13, true},
    {"alignment", 0x40000, 9, true},
    {"nonnull-attribute", 0x80000, 17, true},
    {"returns-nonnull-attribute", 0x100000, 25, true},
    {"object-size", 0x200000, 11, true},
    {"vptr", 0x400000, 4, true},
    {"all", 0xffffffff, 3, true},
};

// Starts from the given flags and applies the words from left to right, so a later word acts on
// what earlier ones left. A nonzero value adds bits, zero clears them. Unknown words change
// nothing, and without complain they pass silently.
uint32_t parse_sanitizer_list(const char* text, source_loc location, uint64_t option, uint32_t flags, int value,
                              bool complain) {
  const bool recover = option == OPT_fsanitize_recover_eq;
  const char* p = text;
  while (*p) {
    const char* comma = strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : strlen(p);
    if (length) {
      const sanitizer_row* found = nullptr;
      // The word is not terminated at its comma, so lengths are compared first; this also keeps
      // "shift" from matching "shift-base".
      for (const sanitizer_row& row : sanitizer_table)
        if (row.length == length && !memcmp(row.name, p, length)) found = &row;
      if (found) {
        if (value) {
          if (!strcmp(found->name, "all") && !recover) {
            if (complain) diag_error_at(location, "-fsanitize=all option is not valid");
          } else if (!strcmp(found->name, "all")) {
            // Sanitizers that cannot recover are masked out, giving 0xfffff6e7, because the
            // finishing pass reports their bits as errors.
            flags |= ~uint32_t(SAN_THREAD | SAN_LEAK | SAN_UNREACHABLE | SAN_RETURN);
          } else if (recover && !strcmp(found->name, "undefined")) {
            flags |= SAN_UNDEFINED & ~uint32_t(SAN_UNREACHABLE | SAN_RETURN);
          } else {
            flags |= found->flags;
          }
        } else {
          // Clearing needs no special cases: "all" has every bit set and so empties the mask.
          flags &= ~found->flags;
        }
      } else if (complain) {
        const char* names[26];
        size_t n = 0;
        for (const sanitizer_row& row : sanitizer_table) {
          // Candidates are limited to words this list would accept, so a hint does not lead to the
          // next error. When clearing, every name is a candidate.
          if (value && !recover && !strcmp(row.name, "all")) continue;
          if (value && recover && !row.recoverable) continue;
          names[n++] = row.name;
        }
        const char* hint = closest_match_of(std::string(p, length).c_str(), names, n);
        const char* negative = value ? "" : "no-";
        const char* kind = recover ? "-recover" : "";
        if (hint)
          diag_error_at(location, "unrecognized argument to -f%ssanitize%s= option: %q.*s; did you mean %qs?", negative,
                        kind, int(length), p, hint);
        else
          diag_error_at(location, "unrecognized argument to -f%ssanitize%s= option: %q.*s", negative, kind, int(length),
                        p);
      }
    }
    if (!comma) break;
    p = comma + 1;
  }
  return flags;
}

void finish_option_values(option_variables* values, option_variables* mirror, source_loc location) {
  // Here v holds the values and set the mirror, whose nonzero fields mark options given
  // explicitly.
  option_variables* v = values;
  option_variables* set = mirror;
  // 1. A relative dump name goes under the dump directory, else beside the
  //    -auxbase name.
  if (v->dump_base_name && v->dump_base_name[0] != '/' && !v->dump_names_resolved) {
    if (v->dump_dir_name) {
      // No separator is added, so the directory name has to bring its own slash.
      v->dump_base_name = concat(v->dump_dir_name, v->dump_base_name, nullptr);
    } else if (v->opt_auxbase && strcmp(v->opt_auxbase, "/dev/null") != 0) {
      const char* slash = strrchr(v->opt_auxbase, '/');
      if (slash) {
        // The extra one keeps the slash: "out/x" gives "out/", and a dump name "d" becomes
        // "out/d".
        std::string dir(v->opt_auxbase, size_t(slash - v->opt_auxbase + 1));
        v->dump_base_name = concat(dir.c_str(), v->dump_base_name, nullptr);
      }
    }
    // Marked even when no prefix applied, so that a second run cannot put the directory in front
    // again.
    v->dump_names_resolved = 1;
  }
  // 2. Without unit-at-a-time there is no section anchoring or reordering.
  if (!v->flag_unit_at_a_time) {
    if (v->flag_section_anchors && set->flag_section_anchors)
      diag_error_at(location, "section anchors must be disabled when unit-at-a-time is disabled");
    // Cleared after the message as well, which keeps step 4 from reporting the same anchors again.
    v->flag_section_anchors = 0;
    if (v->flag_toplevel_reorder == 1)
      diag_error_at(location, "toplevel reorder must be disabled when unit-at-a-time is disabled");
    v->flag_toplevel_reorder = 0;
  }
  // 3.
  if (v->flag_self_test) v->flag_syntax_only = 1;
  if (v->flag_corvid_tm && v->flag_non_call_exceptions)
    diag_sorry("transactional memory is not supported with non-call exceptions");
  // 4.
  if (!v->flag_toplevel_reorder && v->optimize > 0) {
    if (v->flag_section_anchors && set->flag_section_anchors)
      diag_error_at(location, "section anchors must be disabled when toplevel reorder is disabled");
    v->flag_section_anchors = 0;
  }
  // The value 2 is a setting that may still be lowered: without optimisation it becomes 0, unless
  // section anchors were given explicitly, in which case both stay.
  if (v->optimize == 0 && v->flag_toplevel_reorder == 2) {
    if (!set->flag_section_anchors) {
      v->flag_toplevel_reorder = 0;
      v->flag_section_anchors = 0;
    }
  }
  // 5. Position independence, once.
  if (!v->pic_resolved) {
    // -1 means undecided. A nonzero flag_pie overrides flag_pic, so pie 2 with pic 0 ends as pic
    // 2; only flag_pic on its own makes a shared library.
    if (v->flag_pie == -1) v->flag_pie = 0;
    if (v->flag_pie)
      v->flag_pic = v->flag_pie;
    else if (v->flag_pic == -1)
      v->flag_pic = 0;
    if (v->flag_pic && !v->flag_pie) v->shared_library = 1;
    v->pic_resolved = 1;
  }
  // 6.
  if (v->flag_stack_protect == -1) v->flag_stack_protect = 0;
  if (v->optimize == 0) {
    v->warn_inline = 0;
    v->flag_inline = 1;
  }
  // 7. Partitioning needs profile feedback; this target handles unwind
  //    information and exceptions with it.
  if (v->flag_reorder_blocks_and_partition) {
    if (!v->flag_profile_use) {
      v->flag_reorder_blocks_and_partition = 0;
    } else if (!set->flag_reorder_functions) {
      // Partitioning brings function reordering along, unless that option was given explicitly.
      v->flag_reorder_functions = 1;
    }
  }
  // 8.
  if (!v->flag_sel_sched_pipelining) v->flag_sel_sched_pipelining_outer_loops = 0;
  if (v->flag_conserve_stack) {
    size_t frame, growth;
    // Indexes depend on registration order, so parameters are found by name; one that is not
    // registered is skipped. The values 100 and 40 yield to explicit --param settings.
    if (lookup_param("large-stack-frame", &frame))
      set_param_value_unless_set(frame, 100, v->param_values, set->param_values);
    if (lookup_param("large-stack-frame-growth", &growth))
      set_param_value_unless_set(growth, 40, v->param_values, set->param_values);
  }
  // The pointer alone decides: any non-null value turns this on, whatever its text.
  if (v->flag_lto_value) {
    v->flag_whole_program = 0;
    v->lto_marked = 1;
    if (!v->flag_use_linker_plugin) {
      if (set->flag_fat_lto_objects && !v->flag_fat_lto_objects)
        diag_error_at(location, "-fno-fat-lto-objects are supported only with linker plugin");
      // Without the plugin fat objects are forced on, even after the error; only an explicit
      // request against them is reported.
      v->flag_fat_lto_objects = 1;
    }
  }
  // 9.
  if (v->flag_split_stack > 0 && !target_option_hooks.supports_split_stack()) {
    diag_error_at(location, "%<-fsplit-stack%> is not supported by this compiler configuration");
    v->flag_split_stack = 0;
  }
  if (v->flag_vect_cost_model == 1) {
    size_t i;
    if (lookup_param("vect-max-version-for-alias-checks", &i))
      set_param_value_unless_set(i, 6, v->param_values, set->param_values);
    if (lookup_param("vect-max-version-for-alignment-checks", &i))
      set_param_value_unless_set(i, 0, v->param_values, set->param_values);
    if (lookup_param("vect-max-peeling-for-alignment", &i))
      set_param_value_unless_set(i, 0, v->param_values, set->param_values);
  }
  // Store sinking is turned off when both vectorizers are off, or when if-conversion is off, even
  // if a vectorizer runs.
  if ((!v->flag_tree_loop_vectorize && !v->flag_tree_slp_vectorize) || !v->flag_tree_loop_if_convert) {
    size_t i;
    if (lookup_param("max-stores-to-sink", &i)) set_param_value_unless_set(i, 0, v->param_values, set->param_values);
  }
  // 10.
  if (v->debug_split_dwarf) v->debug_pubnames = 2;
  // 11. Sanitizers that cannot go together.
  uint32_t s = v->sanitize_flags;
  if ((s & SAN_USER_ADDRESS) && (s & SAN_KERNEL_ADDRESS))
    diag_error_at(location, "-fsanitize=address is incompatible with -fsanitize=kernel-address");
  // The shared address bit covers both kinds, hence one message naming both.
  if ((s & SAN_ADDRESS) && (s & SAN_THREAD))
    diag_error_at(location, "-fsanitize=address and -fsanitize=kernel-address are incompatible with -fsanitize=thread");
  if ((s & SAN_LEAK) && (s & SAN_THREAD))
    diag_error_at(location, "-fsanitize=leak is incompatible with -fsanitize=thread");
  for (const sanitizer_row& row : sanitizer_table) {
    if (row.recoverable) continue;
    // Only rows that cannot recover are tested; 0x800 in the mask, for example, names "return".
    if (v->sanitize_recover_flags & row.flags)
      diag_error_at(location, "-fsanitize-recover=%s is not supported", row.name);
  }
  // 12.
  if (s & (SAN_NULL | SAN_RETURNS_NONNULL_ATTRIBUTE | SAN_NONNULL_ATTRIBUTE)) v->flag_delete_null_pointer_checks = 0;
  // Any sanitizer other than leak and unreachable counts here, including thread on its own.
  if (s & ~uint32_t(SAN_LEAK | SAN_UNREACHABLE)) {
    v->flag_aggressive_loop_optimizations = 0;
    v->flag_strict_overflow = 0;
  }
  // 13.
  if (s & SAN_USER_ADDRESS) {
    // This default has to be settled before the next test, which forces stack reuse to 0 when
    // use-after-scope checking is on. An explicit choice to leave it off keeps stack reuse as it
    // was.
    if (!set->flag_sanitize_address_use_after_scope) v->flag_sanitize_address_use_after_scope = 1;
    if (v->flag_sanitize_address_use_after_scope && v->flag_stack_reuse != 0) {
      if (set->flag_stack_reuse)
        diag_error_at(location, "-fsanitize-address-use-after-scope requires -fstack-reuse=none option");
      v->flag_stack_reuse = 0;
    }
  }
  if (v->flag_corvid_tm && (s & SAN_ADDRESS)) {
    if (s & SAN_USER_ADDRESS) diag_sorry("transactional memory is not supported with %<-fsanitize=address%>");
    if (s & SAN_KERNEL_ADDRESS) diag_sorry("transactional memory is not supported with %<-fsanitize=kernel-address%>");
  }
}
