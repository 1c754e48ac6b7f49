// The Fortran driver's hook. A link gets the Fortran runtime library and
// the math library after it, once, wherever the user already placed them;
// before the link the runtime's own specs file is read, so that the
// library can add what it needs to the link command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/specs.h"
#include "driver/lang/language-hooks.h"
#include "utility/xmalloc.h"

using namespace driver_core;

namespace driver_lang {

namespace {

// Fits the Fortran runtime and math libraries into the command line in two passes: the first
// decides whether they are wanted, the second copies the options through output_list and adds
// them. This variable carries the decision on to fortran_pre_link, which therefore has to run
// after the driver hook; null means the runtime's specs are not read. Each run of the driver hook
// sets it afresh. For example, "orx a.f" becomes orx, a.f, -lorxfortran, -lm, -shared-liborx.
const char* runtime_library = "orxfortran";

// Two nulls are equal; a null and a text are not.
bool optional_strings_equal(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

// The output list: the input array itself until an option differs from
// the input at the same place, then a copy that grows.
struct output_list {
  decoded_option* input;
  unsigned input_count;
  // Null while the output still matches the input; length then counts the matched records.
  decoded_option* rebuilt = nullptr;
  unsigned capacity = 0;
  unsigned length = 0;

  // Options must come in output order, since each is compared with the input record at index
  // length. While they match, only length moves. The first mismatch, or the first option past the
  // input's end, copies the matched part into a new array, and all later options are written
  // there.
  void append(const decoded_option& option) {
    if (!rebuilt && length < input_count) {
      const decoded_option& same = input[length];
      bool equal = same.option_index == option.option_index && same.value == option.value &&
                   optional_strings_equal(same.argument, option.argument) &&
                   optional_strings_equal(same.command_text, option.command_text) &&
                   same.canonical_count == option.canonical_count;
      for (unsigned i = 0; equal && i < option.canonical_count && i < 4; ++i)
        equal = optional_strings_equal(same.canonical[i], option.canonical[i]);
      if (equal) {
        ++length;
        return;
      }
    }
    if (!rebuilt) {
      // Two input records give room for 28. The array is not enlarged afterwards, so the check
      // below guards its end.
      capacity = input_count * 4 + 20;
      rebuilt = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * capacity));
      memcpy(rebuilt, input, sizeof(decoded_option) * length);
    }
    if (length >= capacity)
      fatal_error(0, "overflowed output arg list for %qs", option.command_text ? option.command_text : "");
    rebuilt[length++] = option;
  }
  const decoded_option* items() const { return rebuilt ? rebuilt : input; }
};

decoded_option made(uint64_t index, const char* argument) {
  decoded_option o;
  generate_option(index, argument, 1, CLASS_DRIVER, &o);
  return o;
}

void add_fortran_library(output_list& out, bool statically) {
  if (statically) out.append(made(OPT_Wl_comma, "-Bstatic"));
  // The option loop can call this with runtime_library null, as for -c together with -lm, so the
  // name is spelled out as a fallback.
  out.append(made(OPT_l, runtime_library ? runtime_library : "orxfortran"));
  if (statically) out.append(made(OPT_Wl_comma, "-Bdynamic"));
}

void fortran_lang_specific_driver(decoded_option** options, unsigned* count, int*) {
  decoded_option* in = *options;
  const unsigned n = *count;
  runtime_library = "orxfortran";
  bool static_runtime = false, static_requested = false, verbose = false;
  int outputs = 0, inputs = 0;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& o = in[i];
    if (o.errors & ERR_MISSING_ARG) continue;
    switch (o.option_index) {
      case OPT__help:
        // Nothing has been rewritten yet, so the caller keeps its array and count.
        return;
      case OPT__version:
        printf("Corvid Fortran %s%s\n", package_version_prefix, driver_version);
        fputs(driver_copyright_notice, stdout);
        fputs(driver_warranty_notice, stdout);
        exit(0);
      case OPT_c:
      case OPT_S:
      case OPT_E:
      case OPT_fsyntax_only:
      case OPT_nostdlib:
      case OPT_nodefaultlibs:
        runtime_library = nullptr;
        break;
      case OPT_static_liborxfortran:
        static_runtime = true;
        break;
      case OPT_static:
        static_requested = true;
        break;
      case OPT_o:
        ++outputs;
        break;
      case OPT_l:
      case OPTION_INPUT_FILE:
        // A library counts as an input, so -o with nothing but -l options passes the check below.
        ++inputs;
        break;
      case OPT_v:
        verbose = true;
        break;
      default:
        break;
    }
  }
  if (outputs && !inputs) fatal_error(0, "no input files; unwilling to write output files");
  if (!inputs) runtime_library = nullptr;

  output_list out{in, n};
  out.append(in[0]);
  if (n <= 1) return;
  int runtime_seen = 0;  // 1: -lorxfortran just seen, 2: and -lm after it
  bool language_forced = false;
  // Under -static the runtime is linked statically anyway, so the -Bstatic and -Bdynamic pair is
  // left out.
  const bool statically = static_runtime && !static_requested;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& o = in[i];
    const bool library = o.option_index == OPT_l, file = o.option_index == OPTION_INPUT_FILE;
    if ((o.errors & ERR_MISSING_ARG) || (file && o.argument[0] == '\0')) {
      out.append(o);
    } else if ((!library && !file) || (file && strcmp(o.argument, "-") == 0)) {
      // The runtime library was just placed without -lm after it, so -lm goes in before this
      // option.
      if (runtime_seen == 1) out.append(made(OPT_l, "m"));
      runtime_seen = 0;
      // The forced language lasts over any number of inputs until -x none ends it.
      if (o.option_index == OPT_x) language_forced = strcmp(o.argument, "none") != 0;
      out.append(o);
    } else if (language_forced) {
      runtime_seen = 0;
      // While a language is forced, even -lm and -lorxfortran are copied as they stand.
      out.append(o);
    } else if (library && strcmp(o.argument, "m") == 0) {
      if (runtime_seen == 1)
        runtime_seen = 2;
      else
        add_fortran_library(out, statically);
      out.append(o);
    } else if (library && strcmp(o.argument, "orxfortran") == 0) {
      // This takes the place of the user's own option, which is not copied, so that the static
      // wrapping applies to it as well.
      add_fortran_library(out, statically);
      runtime_seen = 1;
    } else {
      if (runtime_seen == 1) out.append(made(OPT_l, "m"));
      runtime_seen = 0;
      out.append(o);
    }
  }
  if (runtime_library) {
    // Ends a language still in force before the libraries are appended.
    if (language_forced) out.append(made(OPT_x, "none"));
    if (runtime_seen == 0) {
      add_fortran_library(out, statically);
      out.append(made(OPT_l, "m"));
    } else if (runtime_seen == 1) {
      // The line ended right after the runtime library, so only -lm is still owed.
      out.append(made(OPT_l, "m"));
    }
    bool static_given = false;
    for (unsigned i = 0; i < out.length; ++i)
      if (out.items()[i].option_index == OPT_static || out.items()[i].option_index == OPT_static_liborx)
        static_given = true;
    if (!static_given) out.append(made(OPT_shared_liborx, nullptr));
  }
  if (verbose && out.rebuilt) {
    fputs("Driving:", stderr);
    for (unsigned i = 0; i < out.length; ++i) fprintf(stderr, " %s", out.items()[i].command_text);
    fputc('\n', stderr);
  }
  // Without a rebuild the output is the caller's own array, which must then not be freed.
  if (out.rebuilt) {
    free(*options);
    *options = out.rebuilt;
  }
  *count = out.length;
}

int fortran_pre_link() {
  if (runtime_library) run_spec("%:include(liborxfortran.spec)");
  return 0;
}

}  // namespace

const language_hook fortran_language_hook = {fortran_lang_specific_driver, fortran_pre_link};

}  // namespace driver_lang
