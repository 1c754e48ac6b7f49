// Argument types of C++ method stubs: the old mangling read by a reader of
// our own, the current one through the demangler's node trees.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/debug-info/stabs-reader.h"
#include "utility/demangle/demangle.h"

namespace dumper {

namespace {

// Builds the method type for a C++ method recorded only as a stub. stabs_method_stub_type tells
// from the argument text which naming form it has, pieces together a full mangled name where
// needed, and sends it down one of two paths. The older path moves a cursor through the text with
// mutually recursive readers that share one Old_scheme, which holds the remembered argument texts
// and the work limits. The newer path walks a node tree from the demangler. Both fill a vector of
// argument types plus a varargs flag, and a failure prints a message and travels up as false or
// null.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// This just prints, so the caller still has to return failure itself. Most callers pass the start
// of the piece they were reading, not the place where reading stopped.
void bad_mangling(const char* text) { fprintf(stderr, _("bad mangled name `%s'\n"), text); }

// How many arguments and nested types one mangled name may make the reader
// go through: back references can repeat remembered texts, and those can
// refer to each other.
constexpr int max_mangled_work = 20000;
constexpr int max_mangled_depth = 200;

// State for reading one mangled name. stabs_method_stub_type fills it with a positional
// initializer, so the order of the fields here must match that list.
struct Old_scheme {
  debug_info_model* model;
  stabs_reader_state* state;
  std::vector<debug_type> args;
  // Set once an argument list has been started, even an empty one. It lets the caller tell a
  // method without arguments from a name that held no argument list.
  bool have_args = false;
  bool varargs = false;
  // Points into the text being read, without a terminator of its own, so that text must outlive
  // the Old_scheme.
  struct Remembered {
    const char* text;
    size_t length;
  };
  // Texts that later T and N codes refer to by position, counted from 0. An entry added or left
  // out shifts the meaning of every later number.
  std::vector<Remembered> typestrings;
  int work = 0;
  int depth = 0;
};

// With a null ptype the text is still checked and the cursor still moves, but no type is built.
// Each branch must consume the same characters in both modes.
bool demangle_type(Old_scheme& m, const char** pp, debug_type* ptype);
// Null args and varargs mean check only. The argument texts are remembered even then, so back
// reference numbers come out the same in both modes.
bool demangle_args(Old_scheme& m, const char** pp, std::vector<debug_type>* args, bool* varargs);

// Takes every digit in a row, unlike stabs_mangled_count. Without a digit it returns 0 and leaves
// the cursor alone, so callers that need a number have to test for that.
unsigned demangle_count(const char** pp) {
  unsigned count = 0;
  while (is_digit(**pp)) {
    count = count * 10 + unsigned(**pp - '0');
    ++*pp;
  }
  return count;
}

}  // namespace

// Reads a count that may be followed directly by other digits. One digit is taken by itself unless
// the whole run of digits ends in '_': "12_" gives 12 and skips the '_', while "12" gives 1 and
// leaves "2" to be read next. False means there was no digit, and then neither the cursor nor out
// has changed.
bool stabs_mangled_count(const char** pp, unsigned* out) {
  if (!is_digit(**pp)) return false;
  *out = unsigned(**pp - '0');
  ++*pp;
  if (is_digit(**pp)) {
    unsigned count = *out;
    const char* p = *pp;
    do {
      count = count * 10 + unsigned(*p - '0');
      ++p;
    } while (is_digit(*p));
    if (*p == '_') {
      *pp = p + 1;
      *out = count;
    }
  }
  return true;
}

namespace {

void remember(Old_scheme& m, const char* text, size_t length) { m.typestrings.push_back({text, length}); }

// Reads a length and skips that many characters: "3Fooi" sets start to "Foo" and leaves the cursor
// at "i". The name at start is not terminated, so its length is the distance from start to the
// cursor.
bool demangle_class(const char** pp, const char** start) {
  const char* orig = *pp;
  unsigned n = demangle_count(pp);
  // Checked before the cursor moves, since a length larger than the rest of the text would carry
  // it past the terminator.
  if (strlen(*pp) < n) {
    bad_mangling(orig);
    return false;
  }
  if (start) *start = *pp;
  *pp += n;
  return true;
}

// Reads a template class: 't', name length, name, parameter count, parameters. For "t4List1Zi" it
// skips "List", reads the count 1, then takes Z and the type i. A null name means only check and
// skip.
bool demangle_template(Old_scheme& m, const char** pp, std::string* name) {
  const char* orig = *pp;
  ++*pp;
  unsigned r = demangle_count(pp);
  if (r == 0 || strlen(*pp) < r) {
    bad_mangling(orig);
    return false;
  }
  *pp += r;
  if (!stabs_mangled_count(pp, &r)) {
    bad_mangling(orig);
    return false;
  }
  for (unsigned i = 0; i < r; ++i) {
    // Z marks a type parameter, which has no value after it. The other parameters are a type
    // followed by a value.
    if (**pp == 'Z') {
      ++*pp;
      if (!demangle_type(m, pp, nullptr)) return false;
      continue;
    }
    // Keeps the start of the parameter's type, because the spelling of the value depends on it and
    // demangle_type moves the cursor on. In "Ci5" the scan below skips C, finds i, and so reads
    // the 5 as an integer.
    const char* old_p = *pp;
    bool pointerp = false, realp = false, integralp = false, charp = false, boolp = false, done = false;
    if (!demangle_type(m, pp, nullptr)) return false;
    // Modifier letters are stepped over, and the first letter that is not one picks the kind of
    // value. Nothing is consumed here, as old_p is a separate cursor.
    while (*old_p != '\0' && !done) {
      switch (*old_p) {
        case 'P':
        case 'p':
        case 'R':
          pointerp = done = true;
          break;
        case 'C':
        case 'S':
        case 'U':
        case 'V':
        case 'F':
        case 'M':
        case 'O':
          ++old_p;
          break;
        case 'T':
        case 'v':
          bad_mangling(orig);
          return false;
        case 'b':
          boolp = done = true;
          break;
        case 'c':
          charp = done = true;
          break;
        case 'r':
        case 'd':
        case 'f':
          realp = done = true;
          break;
        // Anything not listed above, such as i, l or s, is read as an integer value.
        default:
          integralp = done = true;
          break;
      }
    }
    if (integralp) {
      if (**pp == 'm') ++*pp;
      while (is_digit(**pp)) ++*pp;
    } else if (charp) {
      if (**pp == 'm') ++*pp;
      // Zero is refused here, which also catches a missing number, since demangle_count returns 0
      // for both.
      if (demangle_count(pp) == 0) {
        bad_mangling(orig);
        return false;
      }
    } else if (boolp) {
      unsigned value = demangle_count(pp);
      if (value != 0 && value != 1) {
        bad_mangling(orig);
        return false;
      }
    } else if (realp) {
      if (**pp == 'm') ++*pp;
      while (is_digit(**pp)) ++*pp;
      if (**pp == '.') {
        ++*pp;
        while (is_digit(**pp)) ++*pp;
      }
      if (**pp == 'e') {
        ++*pp;
        while (is_digit(**pp)) ++*pp;
      }
    } else if (pointerp) {
      // A pointer or reference value is a symbol name with its length in front, so it is skipped
      // like a class name.
      unsigned length = demangle_count(pp);
      if (length == 0 || strlen(*pp) < length) {
        bad_mangling(orig);
        return false;
      }
      *pp += length;
    }
  }
  if (name) {
    // The demangler works on whole function names, so the template text is made the class of a
    // made-up function. For "t4List1Zi" the input is "NoSuchStrinG__t4List1Zi", and whatever comes
    // before "::NoSuchStrinG" in the result is the class name.
    std::string whole = "NoSuchStrinG__" + std::string(orig, size_t(*pp - orig));
    char* s3 = cplus_demangle(whole.c_str(), DEMANGLE_ANSI);
    const char* s4 = s3 ? strstr(s3, "::NoSuchStrinG") : nullptr;
    if (!s4) {
      bad_mangling(orig);
      free(s3);
      return false;
    }
    name->clear();
    // Drops spaces except one standing between two '>', so that "A<B<int> >" keeps its closing
    // brackets apart. from[1] can be read safely because s4 lies further on in the same string.
    for (const char* from = s3; from != s4; ++from)
      if (*from != ' ' || (from[1] == '>' && from > s3 && from[-1] == '>')) name->push_back(*from);
    free(s3);
  }
  return true;
}

// Reads a nested name such as "Q23Foo3Bar", meaning Foo::Bar. After Q comes one digit, or a longer
// count between underscores as in "Q_12_", and then that many parts, each resolved inside the one
// before it.
bool demangle_qualified(Old_scheme& m, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  unsigned qualifiers;
  switch ((*pp)[1]) {
    case '_': {
      const char* p = *pp + 2;
      if (!is_digit(*p) || *p == '0') {
        bad_mangling(orig);
        return false;
      }
      qualifiers = unsigned(atoi(p));
      while (is_digit(*p)) ++p;
      if (*p != '_') {
        bad_mangling(orig);
        return false;
      }
      *pp = p + 1;
      break;
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      qualifiers = unsigned((*pp)[1] - '0');
      // An underscore after the single digit is optional: "Q2_3Foo" and "Q23Foo" both leave the
      // cursor at "3Foo".
      if ((*pp)[2] == '_') ++*pp;
      *pp += 2;
      break;
    default:
      bad_mangling(orig);
      return false;
  }
  debug_type context = nullptr;
  // The count drops before the body runs, so inside the loop qualifiers == 0 means this is the
  // last part.
  while (qualifiers-- > 0) {
    if (**pp == '_') ++*pp;
    if (**pp == 't') {
      std::string name;
      if (!demangle_template(m, pp, ptype ? &name : nullptr)) return false;
      if (ptype) {
        context = stabs_tag_reference(m.model, m.state, name.c_str(), name.size(), DEBUG_KIND_CLASS);
        if (!context) return false;
      }
      continue;
    }
    // Every part needs a length of its own; without one the count could
    // make this loop run on without reading anything.
    if (!is_digit(**pp)) {
      bad_mangling(orig);
      return false;
    }
    unsigned length = demangle_count(pp);
    if (strlen(*pp) < length) {
      bad_mangling(orig);
      return false;
    }
    if (ptype) {
      std::string name(*pp, length);
      // Looks for the part among the fields of the enclosing class first, comparing with the name
      // of each field's type. The first part has no context and skips this.
      const debug_field* fields = context ? debug_query_fields(m.model, context) : nullptr;
      context = nullptr;
      if (fields) {
        for (; *fields; ++fields) {
          debug_type ft = debug_query_field_type(m.model, *fields);
          if (!ft) return false;
          const char* dn = debug_query_name(m.model, ft);
          if (dn && name == dn) {
            context = ft;
            break;
          }
        }
      }
      if (!context) {
        // Only the last part may fall back to a type known by its plain name. An outer part has to
        // be a class, as something is nested in it, so it gets a class tag, while the kind of the
        // last part stays open.
        if (qualifiers == 0) context = debug_find_named_type(m.model, debug_model_strdup(m.model, name.c_str()));
        if (!context) {
          context = stabs_tag_reference(m.model, m.state, *pp, length,
                                        qualifiers == 0 ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
          if (!context) return false;
        }
      }
    }
    *pp += length;
  }
  if (ptype) *ptype = context;
  return true;
}

// Reads modifiers and then one base type, given by a letter, a class name or a template. A type
// already known under its usual name is preferred, and one of a fixed size is built only if there
// is none.
bool demangle_fund_type(Old_scheme& m, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  // Modifiers may come in any order and may repeat, since each one just sets a flag. "CUi" and
  // "UCi" therefore end up with the same flags.
  for (bool done = false; !done;) {
    switch (**pp) {
      case 'C':
        constp = true;
        ++*pp;
        break;
      case 'U':
        unsignedp = true;
        ++*pp;
        break;
      case 'S':
        signedp = true;
        ++*pp;
        break;
      case 'V':
        volatilep = true;
        ++*pp;
        break;
      default:
        done = true;
        break;
    }
  }
  debug_info_model* model = m.model;
  debug_type t = nullptr;
  switch (**pp) {
    case 'v':
      if (ptype) {
        t = debug_find_named_type(model, "void");
        if (!t) t = debug_build_void_type(model);
      }
      ++*pp;
      break;
    case 'x':
      if (ptype) {
        t = debug_find_named_type(model, unsignedp ? "long long unsigned int" : "long long int");
        if (!t) t = debug_build_integer_type(model, 8, unsignedp);
      }
      ++*pp;
      break;
    case 'l':
      if (ptype) {
        t = debug_find_named_type(model, unsignedp ? "long unsigned int" : "long int");
        if (!t) t = debug_build_integer_type(model, 4, unsignedp);
      }
      ++*pp;
      break;
    case 'i':
      if (ptype) {
        t = debug_find_named_type(model, unsignedp ? "unsigned int" : "int");
        if (!t) t = debug_build_integer_type(model, 4, unsignedp);
      }
      ++*pp;
      break;
    case 's':
      if (ptype) {
        t = debug_find_named_type(model, unsignedp ? "short unsigned int" : "short int");
        if (!t) t = debug_build_integer_type(model, 2, unsignedp);
      }
      ++*pp;
      break;
    case 'b':
      if (ptype) {
        t = debug_find_named_type(model, "bool");
        if (!t) t = debug_build_bool_type(model, 4);
      }
      ++*pp;
      break;
    case 'c':
      if (ptype) {
        // The signed flag matters only here, where "signed char" and "char" are looked up as
        // separate names.
        t = debug_find_named_type(model, unsignedp ? "unsigned char" : signedp ? "signed char" : "char");
        if (!t) t = debug_build_integer_type(model, 1, unsignedp);
      }
      ++*pp;
      break;
    case 'w':
      if (ptype) {
        t = debug_find_named_type(model, "__wchar_t");
        if (!t) t = debug_build_integer_type(model, 2, true);
      }
      ++*pp;
      break;
    case 'r':
      if (ptype) {
        t = debug_find_named_type(model, "long double");
        if (!t) t = debug_build_float_type(model, 8);
      }
      ++*pp;
      break;
    case 'd':
      if (ptype) {
        t = debug_find_named_type(model, "double");
        if (!t) t = debug_build_float_type(model, 8);
      }
      ++*pp;
      break;
    case 'f':
      if (ptype) {
        t = debug_find_named_type(model, "float");
        if (!t) t = debug_build_float_type(model, 4);
      }
      ++*pp;
      break;
    // G is accepted only in front of a class name, so a digit must follow before control falls
    // into the digit cases.
    case 'G':
      ++*pp;
      if (!is_digit(**pp)) {
        bad_mangling(orig);
        return false;
      }
      [[fallthrough]];
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const char* hold;
      if (!demangle_class(pp, &hold)) return false;
      if (ptype) {
        size_t length = size_t(*pp - hold);
        t = debug_find_named_type(model, debug_model_strndup(model, hold, length));
        // The text does not say whether the name is a class, struct, union or enum, so the
        // reference is made with the kind left open.
        if (!t) t = stabs_tag_reference(model, m.state, hold, length, DEBUG_KIND_ILLEGAL);
        if (!t) return false;
      }
      break;
    }
    case 't': {
      std::string name;
      if (!demangle_template(m, pp, ptype ? &name : nullptr)) return false;
      if (ptype) {
        t = stabs_tag_reference(model, m.state, name.c_str(), name.size(), DEBUG_KIND_CLASS);
        if (!t) return false;
      }
      break;
    }
    default:
      bad_mangling(orig);
      return false;
  }
  if (ptype) {
    // Modifiers go on last because they apply to the finished base type, const first and volatile
    // around it.
    if (constp) t = debug_build_const_type(model, t);
    if (volatilep) t = debug_build_volatile_type(model, t);
    *ptype = t;
  }
  return true;
}

// Handles the codes that wrap or combine other types and leaves the rest to demangle_fund_type.
// Prefix codes read the inner type first and then wrap it, so "PCc" becomes a pointer to const
// char.
bool demangle_type_body(Old_scheme& m, const char** pp, debug_type* ptype) {
  const char* orig = *pp;
  debug_info_model* model = m.model;
  switch (**pp) {
    case 'P':
    case 'p':
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) *ptype = debug_build_pointer_type(model, *ptype);
      return true;
    case 'R':
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) *ptype = debug_build_reference_type(model, *ptype);
      return true;
    // An array is 'A', a number, '_' and the element type. The number is used unchanged as the
    // upper bound with 0 as the lower one, so "A9_i" has bounds 0 to 9.
    case 'A': {
      ++*pp;
      unsigned long high = 0;
      while (**pp != '\0' && **pp != '_') {
        if (!is_digit(**pp)) {
          bad_mangling(orig);
          return false;
        }
        high = high * 10 + unsigned(**pp - '0');
        ++*pp;
      }
      if (**pp != '_') {
        bad_mangling(orig);
        return false;
      }
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) {
        debug_type int_type = debug_find_named_type(model, "int");
        if (!int_type) int_type = debug_build_integer_type(model, 4, false);
        *ptype = debug_build_array_type(model, *ptype, int_type, 0, debug_signed_vma(high), false);
      }
      return true;
    }
    case 'T': {
      ++*pp;
      unsigned i;
      // Refers to a text that is already remembered. An index equal to the current size is refused
      // too, so an argument still being read cannot refer to itself.
      if (!stabs_mangled_count(pp, &i) || i >= m.typestrings.size()) {
        bad_mangling(orig);
        return false;
      }
      // The old text is read again through a cursor of its own. The main cursor has already passed
      // the number and stays there.
      const char* p = m.typestrings[i].text;
      return demangle_type(m, &p, ptype);
    }
    // A function type is its arguments, '_' and then the return type. demangle_args stops at the
    // '_' without consuming it, so it is checked and skipped here.
    case 'F': {
      ++*pp;
      std::vector<debug_type> args;
      bool varargs = false;
      if (!demangle_args(m, pp, ptype ? &args : nullptr, ptype ? &varargs : nullptr)) return false;
      if (**pp != '_') {
        bad_mangling(orig);
        return false;
      }
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) {
        debug_type* list = debug_model_new<debug_type>(model, args.size() + 1);
        for (size_t i = 0; i < args.size(); ++i) list[i] = args[i];
        *ptype = debug_build_function_type(model, *ptype, list, varargs);
      }
      return true;
    }
    // M is a pointer-to-member function: class, F, arguments, '_', return type, as in "M3FooFi_v".
    // O is a data member and has no argument part, just class, '_' and type.
    case 'M':
    case 'O': {
      bool memberp = **pp == 'M';
      debug_type class_type = nullptr;
      std::vector<debug_type> args;
      bool varargs = false;
      ++*pp;
      if (is_digit(**pp)) {
        unsigned n = demangle_count(pp);
        if (strlen(*pp) < n) {
          bad_mangling(orig);
          return false;
        }
        const char* name = *pp;
        *pp += n;
        if (ptype) {
          class_type = stabs_tag_reference(model, m.state, name, n, DEBUG_KIND_CLASS);
          if (!class_type) return false;
        }
      } else if (**pp == 'Q') {
        if (!demangle_qualified(m, pp, ptype ? &class_type : nullptr)) return false;
      } else {
        bad_mangling(orig);
        return false;
      }
      if (memberp) {
        // One const or volatile mark on the member function is skipped and does not show in the
        // type that is built.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') {
          bad_mangling(orig);
          return false;
        }
        ++*pp;
        if (!demangle_args(m, pp, ptype ? &args : nullptr, ptype ? &varargs : nullptr)) return false;
      }
      if (**pp != '_') {
        bad_mangling(orig);
        return false;
      }
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) {
        if (!memberp) {
          *ptype = debug_build_offset_type(model, class_type, *ptype);
        } else {
          debug_type* list = debug_model_new<debug_type>(model, args.size() + 1);
          for (size_t i = 0; i < args.size(); ++i) list[i] = args[i];
          *ptype = debug_build_method_type(model, *ptype, class_type, list, varargs);
        }
      }
      return true;
    }
    case 'G':
      ++*pp;
      return demangle_type(m, pp, ptype);
    case 'C':
      ++*pp;
      if (!demangle_type(m, pp, ptype)) return false;
      if (ptype) *ptype = debug_build_const_type(model, *ptype);
      return true;
    case 'Q':
      return demangle_qualified(m, pp, ptype);
    default:
      return demangle_fund_type(m, pp, ptype);
  }
}

// All recursion on types passes through here, which is why both limits are kept here. Depth bounds
// the nesting and so the stack, while work counts every type read for the whole name and stops
// short texts that expand through repeated back references.
bool demangle_type(Old_scheme& m, const char** pp, debug_type* ptype) {
  if (m.depth >= max_mangled_depth || ++m.work > max_mangled_work) {
    bad_mangling(*pp);
    return false;
  }
  ++m.depth;
  bool ok = demangle_type_body(m, pp, ptype);
  // Lowered on failure as well, so depth always matches the number of calls that are active.
  --m.depth;
  return ok;
}

bool demangle_arg(Old_scheme& m, const char** pp, std::vector<debug_type>* args) {
  const char* start = *pp;
  debug_type type = nullptr;
  if (!demangle_type(m, pp, args ? &type : nullptr)) return false;
  // Remembered only after the type has been read. Arguments inside a function type are therefore
  // numbered before the type that contains them: in "PFi_v" the inner "i" comes first and the
  // whole text after it.
  remember(m, start, size_t(*pp - start));
  if (args) {
    if (!type) return false;
    args->push_back(type);
  }
  return true;
}

// Reads arguments up to '_', the end of the text, or 'e', which stands for varargs. The 'e' is
// consumed, but the '_' is left for the caller.
bool demangle_args(Old_scheme& m, const char** pp, std::vector<debug_type>* args, bool* varargs) {
  const char* orig = *pp;
  if (varargs) *varargs = false;
  while (**pp != '_' && **pp != '\0' && **pp != 'e') {
    // T repeats an earlier argument once and N repeats it several times. In "iN20" the count is 2
    // and the index 0, because "20" has no '_' after it, so the list is three ints.
    if (**pp == 'N' || **pp == 'T') {
      char kind = **pp;
      ++*pp;
      unsigned repeat = 1, index;
      if (kind == 'N' && !stabs_mangled_count(pp, &repeat)) {
        bad_mangling(orig);
        return false;
      }
      if (!stabs_mangled_count(pp, &index) || index >= m.typestrings.size()) {
        bad_mangling(orig);
        return false;
      }
      while (repeat-- > 0) {
        // Looked up again on each turn because demangle_arg appends to typestrings and may move
        // its storage. Each repeat is remembered as a new entry, so "iN20" leaves three entries. A
        // huge repeat count is stopped by the work limit.
        const char* tem = m.typestrings[index].text;
        if (!demangle_arg(m, &tem, args)) return false;
      }
    } else if (!demangle_arg(m, pp, args)) {
      return false;
    }
  }
  if (**pp == 'e') {
    if (varargs) *varargs = true;
    ++*pp;
  }
  return true;
}

// Moves the cursor past the "__" at scan. Names of the forms "type$" and "__op" carry a type
// inside the function name, and it is read only to reject a bad one.
bool demangle_function_name(Old_scheme& m, const char** pp, const char* scan) {
  const char* name = *pp;
  *pp = scan + 2;
  // The cursor is already two past scan, so the distance is tested first to keep the comparison
  // within the text.
  if (*pp - name >= 5 && strncmp(name, "type", 4) == 0 && (name[4] == '$' || name[4] == '.')) {
    const char* tem = name + 5;
    if (!demangle_type(m, &tem, nullptr)) return false;
  } else if (name[0] == '_' && name[1] == '_' && name[2] == 'o' && name[3] == 'p') {
    const char* tem = name + 4;
    if (!demangle_type(m, &tem, nullptr)) return false;
  }
  return true;
}

// Finds the "__" between the function name and the signature and leaves the cursor right after it.
// A known prefix_length gives the place exactly, which matters when the method name itself
// contains "__".
bool demangle_prefix(Old_scheme& m, const char** pp, size_t prefix_length) {
  const char* scan;
  if (prefix_length) {
    scan = *pp + prefix_length;
  } else {
    scan = strstr(*pp, "__");
    if (!scan) {
      bad_mangling(*pp);
      return false;
    }
    size_t run = strspn(scan, "_");
    // With more than two underscores the last two are the separator and the others belong to the
    // name: "foo___3Bar" splits into "foo_" and "3Bar".
    if (run > 2) scan += run - 2;
  }
  // A separator at the very start followed by a class means there is no function name, as in the
  // constructor "__3Foo".
  if (scan == *pp && (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't')) {
    *pp = scan + 2;
    return true;
  }
  // The name itself starts with underscores, as in "__ne__3Foo", so the search for the separator
  // begins again after them.
  if (scan == *pp) {
    while (*scan == '_') ++scan;
    scan = strstr(scan, "__");
    if (!scan || scan[2] == '\0') {
      bad_mangling(*pp);
      return false;
    }
    return demangle_function_name(m, pp, scan);
  }
  if (scan[2] != '\0') return demangle_function_name(m, pp, scan);
  bad_mangling(*pp);
  return false;
}

// Reads what follows the separator: an optional class with its modifiers and then the arguments.
// The class is remembered before any argument is read, so T0 in "3FooT0" means Foo.
bool demangle_signature(Old_scheme& m, const char** pp) {
  const char* orig = *pp;
  bool expect_func = false, func_done = false;
  const char* hold = nullptr;
  while (**pp != '\0') {
    switch (**pp) {
      case 'Q':
        hold = *pp;
        if (!demangle_qualified(m, pp, nullptr)) return false;
        remember(m, hold, size_t(*pp - hold));
        expect_func = true;
        hold = nullptr;
        break;
      case 'S':
      case 'C':
        // Keeps the start at the first modifier, so that the remembered text includes it: "C3Foo"
        // is remembered whole, not as "3Foo".
        if (!hold) hold = *pp;
        ++*pp;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!hold) hold = *pp;
        if (!demangle_class(pp, nullptr)) return false;
        remember(m, hold, size_t(*pp - hold));
        expect_func = true;
        hold = nullptr;
        break;
      // An explicit F starts the arguments. What was held before it is dropped and not remembered.
      case 'F':
        hold = nullptr;
        func_done = true;
        ++*pp;
        m.args.clear();
        m.have_args = true;
        if (!demangle_args(m, pp, &m.args, &m.varargs)) return false;
        break;
      case 't':
        if (!hold) hold = *pp;
        if (!demangle_template(m, pp, nullptr)) return false;
        remember(m, hold, size_t(*pp - hold));
        hold = nullptr;
        expect_func = true;
        break;
      case '_':
        bad_mangling(orig);
        return false;
      // No class in front: the character already belongs to the first argument, so it is not
      // consumed here.
      default:
        func_done = true;
        m.args.clear();
        m.have_args = true;
        if (!demangle_args(m, pp, &m.args, &m.varargs)) return false;
        break;
    }
    // The arguments follow the class directly. At the end of the text demangle_args returns an
    // empty list at once, which still counts as having arguments.
    if (expect_func) {
      func_done = true;
      m.args.clear();
      m.have_args = true;
      if (!demangle_args(m, pp, &m.args, &m.varargs)) return false;
    }
  }
  // Reached when the text held nothing but modifiers, which gives an empty argument list.
  if (!func_done) {
    m.args.clear();
    m.have_args = true;
    if (!demangle_args(m, pp, &m.args, &m.varargs)) return false;
  }
  return true;
}

// ---- The current scheme ---------------------------------------------------------

constexpr int demangle_options = DEMANGLE_PARAMS | DEMANGLE_ANSI;

debug_type v3_arg(debug_info_model* model, stabs_reader_state* state, demangle_node* dc, debug_type context,
                  bool* varargs);

// Walks the parameter list, which is chained through the right-hand links with one type on each
// left. The varargs flag is reported separately and adds no entry to args.
bool v3_arglist(debug_info_model* model, stabs_reader_state* state, demangle_node* list, std::vector<debug_type>* args,
                bool* varargs) {
  *varargs = false;
  for (demangle_node* dc = list; dc; dc = dc->u.op.right) {
    if (dc->kind != dn_parameter_list) {
      fputs(_("Unexpected type in v3 arglist demangling\n"), stderr);
      return false;
    }
    // A list node without a type stands for an empty parameter list.
    if (!dc->u.op.left) break;
    bool is_varargs = false;
    debug_type arg = v3_arg(model, state, dc->u.op.left, nullptr, &is_varargs);
    // A null type has two meanings here: the "..." marker if is_varargs was set, otherwise a
    // failure whose message has been printed further down.
    if (!arg) {
      if (is_varargs) {
        *varargs = true;
        continue;
      }
      return false;
    }
    args->push_back(arg);
  }
  return true;
}

// Copies the items into an array that lives in the model. The extra last slot is the end marker
// and is not written here, so this relies on debug_model_new handing out cleared memory.
debug_type* null_ended(debug_info_model* model, const std::vector<debug_type>& items) {
  debug_type* list = debug_model_new<debug_type>(model, items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) list[i] = items[i];
  return list;
}

// Turns one node into a type, or null on failure. context is the enclosing class when the right
// half of a scoped name is resolved. varargs may be null, which means "..." is not allowed at this
// place.
debug_type v3_arg(debug_info_model* model, stabs_reader_state* state, demangle_node* dc, debug_type context,
                  bool* varargs) {
  if (varargs) *varargs = false;
  if (!dc) return nullptr;
  switch (dc->kind) {
    case dn_identifier: {
      if (context) {
        if (const debug_field* fields = debug_query_fields(model, context)) {
          for (; *fields; ++fields) {
            debug_type ft = debug_query_field_type(model, *fields);
            if (!ft) return nullptr;
            const char* dn = debug_query_name(model, ft);
            // Names in nodes come with a length and need no terminator, so the lengths are
            // compared before the characters.
            if (dn && strlen(dn) == size_t(dc->u.name.length) &&
                strncmp(dn, dc->u.name.text, size_t(dc->u.name.length)) == 0)
              return ft;
          }
        }
      }
      return stabs_tag_reference(model, state, dc->u.name.text, size_t(dc->u.name.length), DEBUG_KIND_ILLEGAL);
    }
    case dn_std_abbreviation:
      return stabs_tag_reference(model, state, dc->u.name.text, size_t(dc->u.name.length), DEBUG_KIND_ILLEGAL);
    // Resolves the left side first and then looks for the right side among its fields, so a nested
    // type that is already known is reused.
    case dn_scoped_name: {
      debug_type left = v3_arg(model, state, dc->u.op.left, context, nullptr);
      if (!left) return nullptr;
      return v3_arg(model, state, dc->u.op.right, left, nullptr);
    }
    case dn_template_instance: {
      size_t allocated;
      // The template is turned back into text and referred to by that name. The text is allocated
      // with malloc, so it is freed on this path.
      char* p = cplus_demangle_print(demangle_options, dc, 20, &allocated);
      if (!p) {
        fputs(_("Failed to print demangled template\n"), stderr);
        return nullptr;
      }
      debug_type t = stabs_tag_reference(model, state, p, strlen(p), DEBUG_KIND_CLASS);
      free(p);
      return t;
    }
    case dn_restrict:
    case dn_volatile:
    case dn_const:
    case dn_pointer:
    case dn_lvalue_reference: {
      debug_type t = v3_arg(model, state, dc->u.op.left, nullptr, nullptr);
      if (!t) return nullptr;
      switch (dc->kind) {
        case dn_volatile:
          return debug_build_volatile_type(model, t);
        case dn_const:
          return debug_build_const_type(model, t);
        case dn_pointer:
          return debug_build_pointer_type(model, t);
        case dn_lvalue_reference:
          return debug_build_reference_type(model, t);
        // This is the restrict case: the inner type is returned without a wrapper.
        default:
          return t;
      }
    }
    case dn_function: {
      // A function node may come without a return type, and void is used then.
      debug_type ret =
          dc->u.op.left ? v3_arg(model, state, dc->u.op.left, nullptr, nullptr) : debug_build_void_type(model);
      if (!ret) return nullptr;
      std::vector<debug_type> args;
      bool is_varargs;
      if (!v3_arglist(model, state, dc->u.op.right, &args, &is_varargs)) return nullptr;
      return debug_build_function_type(model, ret, null_ended(model, args), is_varargs);
    }
    // Built-in types are recognized by their printed name, with sizes fixed here: "int" and "long"
    // both take 4 bytes, "double" and "long double" both 8.
    case dn_builtin: {
      size_t allocated;
      char* p = cplus_demangle_print(demangle_options, dc, 20, &allocated);
      if (!p) {
        fputs(_("Couldn't get demangled builtin type\n"), stderr);
        return nullptr;
      }
      std::string s = p;
      free(p);
      if (s == "signed char" || s == "char") return debug_build_integer_type(model, 1, false);
      if (s == "bool") return debug_build_bool_type(model, 1);
      if (s == "unsigned char") return debug_build_integer_type(model, 1, true);
      if (s == "short") return debug_build_integer_type(model, 2, false);
      if (s == "unsigned short") return debug_build_integer_type(model, 2, true);
      if (s == "int" || s == "long") return debug_build_integer_type(model, 4, false);
      if (s == "unsigned int" || s == "unsigned long" || s == "wchar_t")
        return debug_build_integer_type(model, 4, true);
      if (s == "long long") return debug_build_integer_type(model, 8, false);
      if (s == "unsigned long long") return debug_build_integer_type(model, 8, true);
      if (s == "__int128") return debug_build_integer_type(model, 16, false);
      if (s == "unsigned __int128") return debug_build_integer_type(model, 16, true);
      if (s == "float") return debug_build_float_type(model, 4);
      if (s == "double" || s == "long double") return debug_build_float_type(model, 8);
      if (s == "__float128") return debug_build_float_type(model, 16);
      if (s == "void") return debug_build_void_type(model);
      // Null is returned for "..." even when it is expected, so the caller has to look at the flag
      // before treating null as an error.
      if (s == "...") {
        if (!varargs)
          fputs(_("Unexpected demangled varargs\n"), stderr);
        else
          *varargs = true;
        return nullptr;
      }
      fputs(_("Unrecognized demangled builtin type\n"), stderr);
      return nullptr;
    }
    default:
      fprintf(stderr, _("Unrecognized demangle component %d\n"), int(dc->kind));
      return nullptr;
  }
}

// The name must demangle to a name with a function type, and only the parameter list is used. The
// return type comes from the stub instead.
bool v3_argtypes(debug_info_model* model, stabs_reader_state* state, const char* physname,
                 std::vector<debug_type>* args, bool* varargs) {
  void* pool = nullptr;
  demangle_node* dc = demangle_to_node_tree(physname, demangle_options, &pool);
  if (!dc) {
    bad_mangling(physname);
    free(pool);
    return false;
  }
  bool ok = false;
  if (dc->kind != dn_name_with_type || !dc->u.op.right || dc->u.op.right->kind != dn_function) {
    fputs(_("Demangled name is not a function\n"), stderr);
  } else {
    ok = v3_arglist(model, state, dc->u.op.right->u.op.right, args, varargs);
  }
  // The nodes live in this pool, so it may be released only after v3_arglist has finished walking
  // them.
  free(pool);
  return ok;
}

}  // namespace

// Returns the complete method type, or null after a message. For constructors, destructors and
// "_Z" names given in full, *physname is the argtypes pointer itself and lasts no longer than it
// does. Otherwise it is a string kept in the model. It can be set even when null is returned.
debug_type stabs_method_stub_type(debug_info_model* model, stabs_reader_state* state, debug_type class_type,
                                  const char* method_name, const char* type_name, debug_type return_type,
                                  const char* argtypes, bool constp, bool volatilep, const char** physname) {
  // Here argtypes is already the complete symbol of a constructor, such as "__3Fooi", so no name
  // has to be put together.
  bool full_constructor = (argtypes[0] == '_' && argtypes[1] == '_' &&
                           (is_digit(argtypes[2]) || argtypes[2] == 'Q' || argtypes[2] == 't')) ||
                          strncmp(argtypes, "__ct", 4) == 0;
  // A method named like its class is a constructor too, but its argtypes may hold just the
  // arguments, so its symbol is still built below.
  bool constructor = full_constructor || (type_name && strcmp(method_name, type_name) == 0);
  bool destructor = (argtypes[0] == '_' && (argtypes[1] == '$' || argtypes[1] == '.') && argtypes[2] == '_') ||
                    strncmp(argtypes, "__dt", 4) == 0;
  bool v3 = argtypes[0] == '_' && argtypes[1] == 'Z';
  size_t prefix_length = 0;
  *physname = argtypes;
  // Builds name, "__", modifiers, class length, class and arguments. A const method bar of Foo
  // with argtypes "i" becomes "bar__C3Fooi".
  if (!(destructor || full_constructor || v3)) {
    std::string marker = "__";
    if (constp) marker += "C";
    if (volatilep) marker += "V";
    const char* kept = type_name;
    // A template class name contains '<' and cannot be written as a plain length and name, so both
    // are left out.
    if (kept && *kept && strchr(kept, '<')) kept = nullptr;
    if (kept && *kept) marker += std::to_string(strlen(kept));
    std::string name;
    // Operators keep their first three characters and get the mangled operator name in place of
    // the symbol. An operator without one makes the whole call fail.
    if (method_name[0] == 'o' && method_name[1] == 'p' && (method_name[2] == '$' || method_name[2] == '.')) {
      const char* opname = cplus_mangle_opname(method_name + 3, 0);
      if (!opname) {
        fprintf(stderr, _("No mangling for \"%s\"\n"), method_name);
        return nullptr;
      }
      name.assign(method_name, 3);
      name += opname;
    } else if (!constructor) {
      name = method_name;
    }
    // Taken before the marker is added, so it is the length of the function name alone. It is 0
    // for a constructor, and demangle_prefix then searches for the separator itself.
    prefix_length = name.size();
    name += marker;
    if (kept) name += kept;
    name += argtypes;
    *physname = debug_model_strdup(model, name.c_str());
  }
  // Nothing to read: the method gets an empty argument list. The physical name has been stored by
  // now, so the caller still receives it.
  if (*argtypes == '\0' || destructor)
    return debug_build_method_type(model, return_type, class_type, debug_model_new<debug_type>(model, 1), false);

  std::vector<debug_type> args;
  bool varargs = false;
  if (v3) {
    if (!v3_argtypes(model, state, *physname, &args, &varargs)) return nullptr;
  } else {
    Old_scheme m{model, state, {}, false, false, {}, 0, 0};
    const char* p = *physname;
    if (!demangle_prefix(m, &p, prefix_length)) return nullptr;
    // The cursor stands after the separator here. If nothing is left, the signature is not read
    // and have_args stays false, which is reported below.
    if (*p != '\0' && !demangle_signature(m, &p)) return nullptr;
    if (!m.have_args) {
      fputs(_("no argument types in mangled string\n"), stderr);
      return nullptr;
    }
    args = std::move(m.args);
    varargs = m.varargs;
  }
  return debug_build_method_type(model, return_type, class_type, null_ended(model, args), varargs);
}

}  // namespace dumper
