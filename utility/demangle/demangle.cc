// The demangling entry of libtrove: picks a scheme from the option word or
// the current style and runs its demangler. Also the style table, and the
// decoding of Ada names, which is small enough to live here.
#include "utility/demangle/demangle.h"

#include <cstdlib>
#include <cstring>

#include "utility/demangle/demangle-string.h"
#include "utility/demangle/old-scheme.h"
#include "utility/safe-ctype.h"
#include "utility/xmalloc.h"

// Both lookups below walk this table from the top and stop at the first null name, so a new style
// has to go above the end marker. "none" has a row of its own, which is what lets -1 be set as a
// style.
const demangle_style_entry demangle_style_table[] = {
    {"none", DEMANGLE_STYLE_NONE, "Demangling disabled"},
    {"auto", DEMANGLE_STYLE_AUTO, "Automatic selection based on executable"},
    {"corvid", DEMANGLE_STYLE_CORVID, "CORVID (orx++) style demangling"},
    {"lucid", DEMANGLE_STYLE_LUCID, "Lucid (lcc) style demangling"},
    {"arm", DEMANGLE_STYLE_ARM, "ARM style demangling"},
    {"hp", DEMANGLE_STYLE_HP, "HP (aCC) style demangling"},
    {"edg", DEMANGLE_STYLE_EDG, "EDG style demangling"},
    {"corvid-v3", DEMANGLE_STYLE_CORVID_V3, "CORVID (orx++) V3 ABI-style demangling"},
    {"java", DEMANGLE_JAVA, "Java style demangling"},
    {"havik", DEMANGLE_STYLE_HAVIK, "HAVIK style demangling"},
    {"dlang", DEMANGLE_STYLE_DLANG, "DLANG style demangling"},
    {"rust", DEMANGLE_STYLE_RUST, "Rust style demangling"},
    {nullptr, DEMANGLE_STYLE_UNKNOWN, nullptr},
};

// Under the default, an option word without a scheme tries the Itanium names first and then the
// old ones.
int current_demangling_style = DEMANGLE_STYLE_AUTO;

// The code must equal a row's code exactly: 0x100 is accepted, while a combination such as 0x300
// matches no row and leaves the current style alone.
int cplus_demangle_set_style(int style) {
  for (const demangle_style_entry* e = demangle_style_table; e->name; ++e) {
    if (e->code == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return DEMANGLE_STYLE_UNKNOWN;
}

// The match is exact and case-sensitive. "none" gives -1 and an unknown name gives 0, so a caller
// must not treat every non-positive result as an error.
int cplus_demangle_name_to_style(const char* name) {
  for (const demangle_style_entry* e = demangle_style_table; e->name; ++e)
    if (strcmp(name, e->name) == 0) return e->code;
  return DEMANGLE_STYLE_UNKNOWN;
}

// The Rust test works on demangled text, so the Itanium pass has to come first. The rewrite
// happens in place, and the same buffer goes to the caller.
char* demangle_rust_symbol(const char* mangled, int options) {
  char* r = demangle_itanium_symbol(mangled, options);
  if (!r) return nullptr;
  if (!is_legacy_rust_symbol(r)) {
    free(r);
    return nullptr;
  }
  rewrite_legacy_rust_symbol(r);
  return r;
}

char* cplus_demangle(const char* mangled, int options) {
  if (!mangled) return nullptr;
  // This must precede the masking below: -1 has every bit set, so masking it would switch on all
  // schemes at once. It also wins over a scheme named in the options.
  if (current_demangling_style == DEMANGLE_STYLE_NONE) return xstrdup(mangled);
  int opts = options;
  // Options 0x3 under the auto style become 0x103. The Java bit belongs to the mask, so it counts
  // as a chosen scheme and keeps the current style out.
  if ((opts & DEMANGLE_STYLE_MASK) == 0) opts |= current_demangling_style & DEMANGLE_STYLE_MASK;

  if (opts & (DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_CORVID_V3 | DEMANGLE_STYLE_RUST)) {
    char* r = demangle_itanium_symbol(mangled, opts);
    // With the V3 bit a null is final, so "f__1Ai" is not passed on to the old schemes; under auto
    // it would be.
    if (opts & DEMANGLE_STYLE_CORVID_V3) return r;
    if (r) {
      // Rust's legacy symbols are Itanium names; under "auto" they come out
      // in Rust form too.
      if (is_legacy_rust_symbol(r)) {
        rewrite_legacy_rust_symbol(r);
        return r;
      }
      // A plain C++ name is no answer when Rust was asked for: it is freed and the call ends in
      // null.
      if (!(opts & DEMANGLE_STYLE_RUST)) return r;
      free(r);
    }
    if (opts & DEMANGLE_STYLE_RUST) return nullptr;
  }
  // A failed Java attempt is not final; the name goes on to the schemes below.
  if (opts & DEMANGLE_JAVA) {
    if (char* r = demangle_java_symbol(mangled)) return r;
  }
  if (opts & DEMANGLE_STYLE_HAVIK) return demangle_ada_name(mangled, options);
  if (opts & DEMANGLE_STYLE_DLANG) {
    if (char* r = demangle_d_symbol(mangled, options)) return r;
  }
  demangle_old_work work;
  work.options = opts;
  char* r = demangle_old_scheme(&work, mangled);
  free_old_scheme_tables(&work);
  return r;
}

// ---------------------------------------------------------------------------
// Ada.

namespace {

struct Ada_code {
  const char* code;
  const char* text;
};

// Codes are matched as prefixes and the first hit wins. No code here begins another, so the order
// is free; a new one that does must stand after the longer code.
constexpr Ada_code ada_operators[] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"},
};

// Each code keeps one leading underscore because it is compared two characters into a triple
// underscore: "foo___size" becomes "foo'Size".
constexpr Ada_code ada_special_names[] = {
    {"_elabb", "'Elab_Body"},     {"_elabs", "'Elab_Spec"}, {"_size", "'Size"},
    {"_alignment", "'Alignment"}, {"_assign", ".\":=\""},
};

bool starts_with(const char* p, const char* prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

void skip_nested_bodies(const char*& p) {
  while (*p == 'n' || *p == 'b') ++p;
}

// Decodes P into OUT; false sends the name to the bracketed fallback.
bool decode_ada(const char* p, demangle_string& out) {
  if (!ISLOWER(*p)) return false;
  // Each round reads one entity with its suffixes, and only a separator starts another.
  // "pkg__Oadd" gives pkg, a dot, then "+" in quotes. A name that ends right after a separator
  // fails in the next round.
  for (;;) {
    // An entity: identifier or operator.
    if (ISLOWER(*p)) {
      while (ISLOWER(*p) || ISDIGIT(*p) || (*p == '_' && (ISLOWER(p[1]) || ISDIGIT(p[1])))) out.append_char(*p++);
    } else if (*p == 'O') {
      const Ada_code* op = nullptr;
      for (const Ada_code& c : ada_operators) {
        if (starts_with(p, c.code)) {
          op = &c;
          break;
        }
      }
      if (!op) return false;
      out.append_char('"');
      out.append(op->text);
      out.append_char('"');
      p += strlen(op->code);
    } else {
      return false;
    }

    // Suffixes of the entity.
    if (p[0] == 'T') {
      // A final TKB adds no text, while TK__ acts as a separator: "workerTK__run" reads
      // worker.run.
      if (p[1] == 'K' && p[2] == 'B' && p[3] == '\0') return true;
      if (p[1] == 'K' && p[2] == '_' && p[3] == '_') {
        out.append_char('.');
        p += 4;
        continue;
      }
      return false;
    }
    if (p[0] == 'E') return false;
    // A single closing N or P is dropped, so "lockP" reads lock.
    if ((p[0] == 'N' || p[0] == 'P') && p[1] == '\0') return true;
    if (p[0] == 'S' && p[1] == '\0') return false;
    if (p[0] == 'X') {
      ++p;
      skip_nested_bodies(p);
    } else if (p[0] == 'S' && ISALPHA(p[1]) && (p[2] == '_' || p[2] == '\0')) {
      // The letter selects a stream attribute: "recSR" reads rec'Read. Decoding then goes on, as a
      // homonym number may follow.
      switch (p[1]) {
        case 'R':
          out.append("'Read");
          break;
        case 'W':
          out.append("'Write");
          break;
        case 'I':
          out.append("'Input");
          break;
        case 'O':
          out.append("'Output");
          break;
        default:
          return false;
      }
      p += 2;
    } else if (p[0] == 'D') {
      if (p[1] == 'A') {
        out.append(".Adjust");
        return true;
      }
      if (p[1] == 'F') {
        out.append(".Finalize");
        return true;
      }
      return false;
    }

    // Separators.
    if (p[0] == '_') {
      if (p[1] == '_' && ISDIGIT(p[2])) {
        // A homonym number, which tells overloads apart and reads as nothing.
        p += 2;
        while (ISDIGIT(*p)) ++p;
        // Further numbers joined by single underscores are dropped as well, so "put__2_1" reads
        // put.
        while (p[0] == '_' && ISDIGIT(p[1])) {
          ++p;
          while (ISDIGIT(*p)) ++p;
        }
        if (*p == '_') return false;
        if (*p == 'X') {
          ++p;
          skip_nested_bodies(p);
        }
      } else if (p[1] == '_' && p[2] == '_' && p[3] != '_') {
        for (const Ada_code& s : ada_special_names) {
          if (starts_with(p + 2, s.code)) {
            out.append(s.text);
            return true;
          }
        }
        return false;
      } else if (p[1] == '_') {
        out.append_char('.');
        p += 2;
        continue;
      } else if (p[1] == 'B' || p[1] == 'E') {
        const char* q = p + 2;
        while (ISDIGIT(*q)) ++q;
        // "work_E3s" reads work; anything after the s, or another letter in its place, rejects the
        // name.
        return q[0] == 's' && q[1] == '\0';
      } else {
        return false;
      }
    }
    if (p[0] == '.' && ISDIGIT(p[1])) {
      ++p;
      while (ISDIGIT(*p)) ++p;
    }
    // Unread text rejects the whole name, and what OUT has gathered so far is then not used.
    return *p == '\0';
  }
}

}  // namespace

// MANGLED must not be null. The "_ada_" prefix is gone in either outcome: "_ada_main" gives main,
// and "_ada_Foo", which starts with a capital, gives <Foo>.
char* demangle_ada_name(const char* mangled, int options) {
  const char* rest = starts_with(mangled, "_ada_") ? mangled + 5 : mangled;
  demangle_string out;
  if (decode_ada(rest, out)) return out.take();
  // A name that already opens with a bracket is copied as it is, so brackets do not pile up.
  if (rest[0] == '<') return xstrdup(rest);
  size_t n = strlen(rest);
  // Three extra bytes hold the two brackets and the terminator: "Foo" needs six.
  char* r = static_cast<char*>(xmalloc(n + 3));
  r[0] = '<';
  memcpy(r + 1, rest, n);
  r[n + 1] = '>';
  r[n + 2] = '\0';
  return r;
}
