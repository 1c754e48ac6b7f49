// The C++ driver's hook. C sources, headers and preprocessed files are
// compiled as C++ (each wrapped in -x c++ ... -x none), and a link gets the
// C++ library and the math library it needs. The C library and the thread
// library the user named are held back to follow the C++ library, which
// depends on them.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "driver/lang/language-hooks.h"
#include "utility/xmalloc.h"

namespace driver_lang {

namespace {

// Rewrites the decoded C++ command line in two passes. The first settles library_state, which
// decides whether the C++ library is linked, and tags options in marks with these bits; the second
// copies the options into a new array, acting on the tags, and appends the libraries. For example,
// "orx a.c -lm" becomes orx, -x c++, a.c, -x none, -lplusrt, -lm, -shared-liborx. The caller's
// array is freed and replaced, so pointers into it do not outlive the call.
enum : unsigned { math_option = 1, thread_option = 2, libc_option = 4, wrap_language = 8, dropped = 16 };

bool ends_with(const char* name, const char* suffix) {
  size_t n = strlen(name), m = strlen(suffix);
  return n >= m && strcmp(name + n - m, suffix) == 0;
}

// The comparison is case-sensitive. The scan uses it so that a command line naming just headers
// does not turn the C++ library on.
bool is_cxx_header(const char* name) {
  for (const char* suffix : {".H", ".h", ".hpp", ".hp", ".hxx", ".h++", ".HPP", ".tcc", ".hh"})
    if (ends_with(name, suffix)) return true;
  return false;
}

void cxx_lang_specific_driver(decoded_option** options, unsigned* count, int* added_libraries) {
  decoded_option* in = *options;
  const unsigned n = *count;
  if (n <= 1) {
    // There are no arguments to scan, but the array still grows from one record to two to hold
    // -shared-liborx.
    auto* out = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * 2));
    out[0] = in[0];
    generate_option(OPT_shared_liborx, nullptr, 1, CLASS_DRIVER, &out[1]);
    free(*options);
    *options = out;
    *count = 2;
    return;
  }
  // The value -1 is final: later options raise the state only from 0, or to 2 when it is not -1,
  // so -c wins wherever it stands.
  int library_state = 0;  // 0 undecided, 1 add, 2 add statically, -1 never
  bool math_needed = true, static_requested = false, shared_runtime = true, language_forced = false;
  unsigned extra = 0;
  std::vector<unsigned> marks(n, 0);
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& o = in[i];
    // The cases below read o.argument, so a record that lacks its argument must not reach them.
    if (o.errors & ERR_MISSING_ARG) continue;
    switch (o.option_index) {
      case OPT_c:
      case OPT_S:
      case OPT_E:
      case OPT_M:
      case OPT_MM:
      case OPT_fsyntax_only:
      case OPT_nostdlib:
      case OPT_nodefaultlibs:
      case OPT_nostdlibxx:
        library_state = -1;
        break;
      case OPT_Wl_comma:
      case OPT_Xlinker:
        if (library_state == 0) library_state = 1;
        break;
      case OPT_l:
        if (strcmp(o.argument, "m") == 0) {
          marks[i] |= math_option;
          math_needed = false;
        } else if (o.argument[0] == '\0') {
          marks[i] |= thread_option;
        } else if (strcmp(o.argument, "c") == 0) {
          marks[i] |= libc_option;
        } else if (library_state == 0) {
          library_state = 1;
        }
        break;
      case OPT_static:
        static_requested = true;
        break;
      case OPT_static_liborx:
        shared_runtime = false;
        break;
      case OPT_static_libplusrt:
        marks[i] |= dropped;
        if (library_state != -1) library_state = 2;
        break;
      case OPT_x:
        if (library_state == 0)
          for (const char* language : {"c++", "c++-prepx-output", "objective-c++", "objective-c++-prepx-output"})
            if (strcmp(o.argument, language) == 0) library_state = 1;
        // This holds for one input: the next name of two or more characters clears it, and is
        // neither wrapped nor counted towards a link.
        language_forced = true;
        break;
      case OPTION_INPUT_FILE: {
        const char* name = o.argument;
        if (strlen(name) < 2) break;
        if (language_forced) {
          language_forced = false;
          break;
        }
        if (strlen(name) > 2 && (ends_with(name, ".c") || ends_with(name, ".h") || ends_with(name, ".i"))) {
          marks[i] |= wrap_language;
          // One record for the -x before the file and one for the -x none after it.
          extra += 2;
        }
        if (library_state == 0 && !is_cxx_header(name)) library_state = 1;
        break;
      }
      default:
        break;
    }
  }

  // Room for the input, two records per wrapped file and the appended ones, which are at most
  // five: -Bstatic, -lplusrt, -Bdynamic, -lm and -shared-liborx.
  auto* out = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (n + extra + 8)));
  unsigned k = 0;
  out[k++] = in[0];
  // Indexes into the input, -1 while nothing is held. The first option of each kind is held back;
  // repeats are copied where they stand.
  int held_math = -1, held_thread = -1, held_libc = -1;
  for (unsigned i = 1; i < n; ++i) {
    if (marks[i] & dropped) continue;
    if (library_state > 0) {
      if ((marks[i] & math_option) && held_math < 0) {
        held_math = int(i);
        continue;
      }
      if ((marks[i] & thread_option) && held_thread < 0) {
        held_thread = int(i);
        continue;
      }
      if ((marks[i] & libc_option) && held_libc < 0) {
        held_libc = int(i);
        continue;
      }
    }
    if (marks[i] & wrap_language) {
      const char* name = in[i].argument;
      const char* language = ends_with(name, ".c") ? "c++" : ends_with(name, ".h") ? "c++-header" : "c++-prepx-output";
      generate_option(OPT_x, language, 1, CLASS_DRIVER, &out[k++]);
      out[k++] = in[i];
      generate_option(OPT_x, "none", 1, CLASS_DRIVER, &out[k++]);
      continue;
    }
    out[k++] = in[i];
  }
  if (library_state > 0) {
    // With -static the whole link is static already, and a closing -Bdynamic would switch that off
    // for what follows.
    bool static_wrap = library_state == 2 && !static_requested;
    if (static_wrap) generate_option(OPT_Wl_comma, "-Bstatic", 1, CLASS_DRIVER, &out[k++]);
    generate_option(OPT_l, "plusrt", 1, CLASS_DRIVER, &out[k++]);
    if (static_wrap) generate_option(OPT_Wl_comma, "-Bdynamic", 1, CLASS_DRIVER, &out[k++]);
    // Counts the libraries generated here; a -lm the user gave is moved but not counted.
    ++*added_libraries;
    if (held_math >= 0) {
      out[k++] = in[held_math];
    } else if (math_needed) {
      generate_option(OPT_l, "m", 1, CLASS_DRIVER, &out[k++]);
      ++*added_libraries;
    }
  }
  if (held_thread >= 0) out[k++] = in[held_thread];
  if (held_libc >= 0) out[k++] = in[held_libc];
  // This does not depend on library_state, so a compile-only run gets the option too.
  if (!static_requested && shared_runtime) generate_option(OPT_shared_liborx, nullptr, 1, CLASS_DRIVER, &out[k++]);
  // The records were copied; the texts they point to are not the array's.
  free(*options);
  *options = out;
  *count = k;
}

int cxx_pre_link() { return 0; }

}  // namespace

const language_hook cxx_language_hook = {cxx_lang_specific_driver, cxx_pre_link};

}  // namespace driver_lang
