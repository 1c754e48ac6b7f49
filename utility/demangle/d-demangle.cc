// The D demangler: "_D" followed by a qualified name and a type, turned into
// D source form ("foo.Bar!(int).baz(int) const"). A symbol's own return or
// variable type is read only to find where the symbol ends; parameter lists,
// template arguments and function-pointer and delegate types are written.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "utility/demangle/demangle-string.h"
#include "utility/demangle/demangle.h"
#include "utility/safe-ctype.h"

namespace {

// Types, values and names nest without limit in the mangling; a deeper name
// fails rather than exhaust the stack.
constexpr int max_depth = 200;

class D_demangler {
 public:
  D_demangler(const char* text, size_t len) : end_(text + len), work_left_(20000 + 64 * static_cast<long>(len)) {}

  // A "_D" symbol; at the top level it must use up the input.
  const char* mangle(demangle_string& out, const char* p, bool top);

 private:
  struct Depth {
    explicit Depth(D_demangler* d) : d_(d) {
      ++d_->depth_;
      --d_->work_left_;
    }
    ~Depth() { --d_->depth_; }
    bool ok() const { return d_->depth_ <= max_depth && d_->work_left_ > 0; }
    D_demangler* d_;
  };

  char at(const char* p, size_t k = 0) const { return p && static_cast<size_t>(end_ - p) > k ? p[k] : '\0'; }
  bool at_end(const char* p) const { return p >= end_; }

  const char* number(const char* p, int64_t* value);
  const char* qualified(demangle_string& out, const char* p);
  const char* identifier(demangle_string& out, const char* p);
  const char* template_instance(demangle_string& out, const char* p, const char* end);
  const char* template_args(demangle_string& out, const char* p);
  const char* template_symbol(demangle_string& out, const char* p);
  const char* type(demangle_string& out, const char* p);
  const char* function_type(demangle_string& out, const char* p);
  const char* type_modifiers(demangle_string& out, const char* p);
  const char* call_convention(demangle_string& out, const char* p);
  const char* attributes(demangle_string& out, const char* p);
  const char* function_args(demangle_string& out, const char* p);
  const char* value(demangle_string& out, const char* p, const demangle_string* name, char type_char);
  const char* integer(demangle_string& out, const char* p, char type_char);
  const char* real(demangle_string& out, const char* p);
  const char* string_literal(demangle_string& out, const char* p, char kind);

  static bool is_call_convention(char c) {
    return c == 'F' || c == 'U' || c == 'W' || c == 'V' || c == 'R' || c == 'Y';
  }

  const char* end_;
  int depth_ = 0;
  // Productions still allowed: the splits tried for template symbol
  // arguments nest, and each level multiplies the work below it.
  long work_left_;
};

const char* D_demangler::number(const char* p, int64_t* value) {
  if (!ISDIGIT(at(p))) return nullptr;
  uint64_t v = 0;
  while (ISDIGIT(at(p))) v = v * 10 + (*p++ - '0');
  // A count at the very end has nothing to count.
  if (at_end(p)) return nullptr;
  int64_t s = static_cast<int64_t>(v);
  if (s < 0) return nullptr;
  *value = s;
  return p;
}

const char* D_demangler::mangle(demangle_string& out, const char* p, bool top) {
  Depth depth(this);
  if (!depth.ok() || at(p) != '_' || at(p, 1) != 'D') return nullptr;
  p = qualified(out, p + 2);
  if (!p) return nullptr;
  if (at(p) == 'Z') {
    ++p;
  } else {
    demangle_string modifiers;
    if (at(p) == 'M') {
      p = type_modifiers(modifiers, p + 1);
      if (!p) return nullptr;
    }
    if (is_call_convention(at(p))) {
      demangle_string dropped;
      p = call_convention(dropped, p);
      if (p) p = attributes(dropped, p);
      if (!p) return nullptr;
      out.append_char('(');
      p = function_args(out, p);
      if (!p) return nullptr;
      out.append_char(')');
      out.append(modifiers);
    }
    demangle_string dropped;
    p = type(dropped, p);
    if (!p) return nullptr;
  }
  if (top && !at_end(p)) return nullptr;
  return p;
}

const char* D_demangler::qualified(demangle_string& out, const char* p) {
  Depth depth(this);
  if (!depth.ok()) return nullptr;
  int parts = 0;
  do {
    // Anonymous parts have a length of 0.
    while (at(p) == '0') ++p;
    if (!ISDIGIT(at(p))) {
      if (parts) break;
      return nullptr;
    }
    if (parts++) out.append_char('.');
    p = identifier(out, p);
    if (!p) return nullptr;
    char c = at(p);
    if (c == 'M' || is_call_convention(c)) {
      // A nested function: its signature belongs to the name only when the
      // name goes on after it.
      size_t keep = out.length();
      demangle_string dropped;
      const char* q = p;
      if (at(q) == 'M') q = type_modifiers(dropped, q + 1);
      if (q) q = call_convention(dropped, q);
      if (q) q = attributes(dropped, q);
      if (q) {
        out.append_char('(');
        q = function_args(out, q);
        if (q) out.append_char(')');
      }
      if (q && ISDIGIT(at(q))) {
        p = q;
      } else {
        out.cut(keep);
        break;
      }
    }
  } while (ISDIGIT(at(p)));
  return p;
}

const char* D_demangler::identifier(demangle_string& out, const char* p) {
  int64_t n;
  p = number(p, &n);
  if (!p || static_cast<uint64_t>(end_ - p) < static_cast<uint64_t>(n)) return nullptr;
  size_t len = static_cast<size_t>(n);
  if (len >= 5 && p[0] == '_' && p[1] == '_' && (p[2] == 'T' || p[2] == 'U')) {
    if (!ISDIGIT(p[3]) || p[3] == '0') return nullptr;
    return template_instance(out, p + 3, p + len);
  }
  struct Special {
    size_t length;
    const char* text;
    const char* output;
    bool prefix;  // put in front of the whole name, replacing its last '.'
  };
  static const Special specials[] = {
      {6, "__ctor", "this", false},
      {6, "__dtor", "~this", false},
      {6, "__initZ", "initializer for ", true},
      {6, "__vtblZ", "vtable for ", true},
      {7, "__ClassZ", "ClassInfo for ", true},
      {11, "__InterfaceZ", "Interface for ", true},
      {12, "__ModuleInfoZ", "ModuleInfo for ", true},
  };
  for (const Special& s : specials) {
    size_t tl = strlen(s.text);
    if (len != s.length || static_cast<size_t>(end_ - p) < tl || memcmp(p, s.text, tl) != 0) continue;
    if (s.prefix) {
      out.drop_last();
      out.prepend(s.output);
    } else {
      out.append(s.output);
    }
    return p + len;
  }
  if (len == 10 && static_cast<size_t>(end_ - p) >= 13 && memcmp(p, "__postblitMFZ", 13) == 0) {
    out.append("this(this)");
    return p + 13;
  }
  out.append(p, len);
  return p + len;
}

const char* D_demangler::template_instance(demangle_string& out, const char* p, const char* end) {
  Depth depth(this);
  if (!depth.ok()) return nullptr;
  p = identifier(out, p);
  if (!p) return nullptr;
  out.append("!(");
  p = template_args(out, p);
  if (!p) return nullptr;
  out.append_char(')');
  return p == end ? p : nullptr;
}

const char* D_demangler::template_args(demangle_string& out, const char* p) {
  int n = 0;
  while (!at_end(p) && at(p) != 'Z') {
    if (at(p) == 'H') ++p;
    if (n++) out.append(", ");
    char c = at(p);
    ++p;
    if (c == 'T') {
      p = type(out, p);
    } else if (c == 'V') {
      demangle_string type_text;
      char type_char = at(p);
      p = type(type_text, p);
      if (p) p = value(out, p, &type_text, type_char);
    } else if (c == 'S') {
      p = template_symbol(out, p);
    } else {
      return nullptr;
    }
    if (!p) return nullptr;
  }
  if (at_end(p)) return nullptr;
  return p + 1;
}

const char* D_demangler::template_symbol(demangle_string& out, const char* p) {
  // The length's digits and a symbol that starts with digits run together:
  // try each split, the longest symbol length first.
  const char* first = p;
  while (ISDIGIT(at(p))) ++p;
  const char* digits_end = p;
  int64_t n;
  if (!number(first, &n)) return nullptr;
  size_t keep = out.length();
  auto attempt = [&](const char* start, int64_t expected, const char* base) -> const char* {
    if (static_cast<uint64_t>(end_ - base) < static_cast<uint64_t>(expected)) return nullptr;
    const char* want = base + expected;
    const char* q = nullptr;
    if (ISDIGIT(at(start)))
      q = qualified(out, start);
    else if (at(start) == '_' && at(start, 1) == 'D')
      q = mangle(out, start, false);
    if (q == want) return q;
    out.cut(keep);
    return nullptr;
  };
  int64_t expected = n;
  for (const char* start = digits_end; expected > 0 && start >= first; --start, expected /= 10)
    if (const char* q = attempt(start, expected, start)) return q;
  return attempt(first, n, digits_end);
}

const char* D_demangler::type_modifiers(demangle_string& out, const char* p) {
  for (;;) {
    if (at_end(p)) return nullptr;
    switch (*p) {
      case 'x':
        out.append(" const");
        return p + 1;
      case 'y':
        out.append(" immutable");
        return p + 1;
      case 'O':
        out.append(" shared");
        ++p;
        if (at_end(p)) return nullptr;
        break;
      case 'N':
        if (at(p, 1) != 'g') return nullptr;
        out.append(" inout");
        p += 2;
        if (at_end(p)) return nullptr;
        break;
      default:
        return p;
    }
  }
}

const char* D_demangler::call_convention(demangle_string& out, const char* p) {
  switch (at(p)) {
    case 'F':
      break;
    case 'U':
      out.append("extern(C) ");
      break;
    case 'W':
      out.append("extern(Windows) ");
      break;
    case 'V':
      out.append("extern(Pascal) ");
      break;
    case 'R':
      out.append("extern(C++) ");
      break;
    case 'Y':
      out.append("extern(Objective-C) ");
      break;
    default:
      return nullptr;
  }
  return p + 1;
}

const char* D_demangler::attributes(demangle_string& out, const char* p) {
  while (at(p) == 'N') {
    const char* text;
    switch (at(p, 1)) {
      case 'a':
        text = "pure ";
        break;
      case 'b':
        text = "nothrow ";
        break;
      case 'c':
        text = "ref ";
        break;
      case 'd':
        text = "@property ";
        break;
      case 'e':
        text = "@trusted ";
        break;
      case 'f':
        text = "@safe ";
        break;
      case 'i':
        text = "@nogc ";
        break;
      case 'j':
        text = "return ";
        break;
      case 'l':
        text = "scope ";
        break;
      case 'g':
      case 'h':
      case 'k':
        return p;  // belongs to the first parameter
      default:
        return nullptr;
    }
    out.append(text);
    p += 2;
  }
  return p;
}

const char* D_demangler::function_args(demangle_string& out, const char* p) {
  int n = 0;
  while (!at_end(p)) {
    char c = *p;
    if (c == 'Z') return p + 1;
    if (c == 'X') {
      out.append("...");
      return p + 1;
    }
    if (c == 'Y') {
      if (n) out.append(", ");
      out.append("...");
      return p + 1;
    }
    if (n++) out.append(", ");
    if (at(p) == 'M') {
      out.append("scope ");
      ++p;
    }
    if (at(p) == 'N' && at(p, 1) == 'k') {
      out.append("return ");
      p += 2;
    }
    if (at(p) == 'J') {
      out.append("out ");
      ++p;
    } else if (at(p) == 'K') {
      out.append("ref ");
      ++p;
    } else if (at(p) == 'L') {
      out.append("lazy ");
      ++p;
    }
    p = type(out, p);
    if (!p) return nullptr;
  }
  return p;
}

const char* D_demangler::function_type(demangle_string& out, const char* p) {
  // Mangled as convention, attributes, parameters, return type; written as
  // convention, return type, parameters, attributes.
  demangle_string convention, attrs, args, result;
  p = call_convention(convention, p);
  if (p) p = attributes(attrs, p);
  if (p) p = function_args(args, p);
  if (p) p = type(result, p);
  if (!p) return nullptr;
  out.append(convention);
  out.append(result);
  out.append_char('(');
  out.append(args);
  out.append(") ");
  out.append(attrs);
  return p;
}

const char* D_demangler::type(demangle_string& out, const char* p) {
  Depth depth(this);
  if (!depth.ok() || at_end(p)) return nullptr;
  auto wrapped = [&](const char* open, const char* q) -> const char* {
    out.append(open);
    q = type(out, q);
    if (q) out.append_char(')');
    return q;
  };
  char c = *p++;
  switch (c) {
    case 'O':
      return wrapped("shared(", p);
    case 'x':
      return wrapped("const(", p);
    case 'y':
      return wrapped("immutable(", p);
    case 'N':
      if (at(p) == 'g') return wrapped("inout(", p + 1);
      if (at(p) == 'h') return wrapped("__vector(", p + 1);
      return nullptr;
    case 'A':
      p = type(out, p);
      if (p) out.append("[]");
      return p;
    case 'G': {
      const char* digits = p;
      while (ISDIGIT(at(p))) ++p;
      demangle_string dim;
      dim.append(digits, p - digits);
      p = type(out, p);
      if (!p) return nullptr;
      out.append_char('[');
      out.append(dim);
      out.append_char(']');
      return p;
    }
    case 'H': {
      demangle_string key;
      p = type(key, p);
      if (p) p = type(out, p);
      if (!p) return nullptr;
      out.append_char('[');
      out.append(key);
      out.append_char(']');
      return p;
    }
    case 'P':
      if (is_call_convention(at(p))) {
        p = function_type(out, p);
        if (p) out.append("function");
        return p;
      }
      p = type(out, p);
      if (p) out.append_char('*');
      return p;
    case 'F':
    case 'U':
    case 'W':
    case 'V':
    case 'R':
    case 'Y':
      p = function_type(out, p - 1);
      if (p) out.append("function");
      return p;
    case 'D': {
      demangle_string modifiers;
      p = type_modifiers(modifiers, p);
      if (p) p = function_type(out, p);
      if (!p) return nullptr;
      out.append("delegate");
      out.append(modifiers);
      return p;
    }
    case 'I':
    case 'C':
    case 'S':
    case 'E':
    case 'T':
      return qualified(out, p);
    case 'B': {
      int64_t n;
      p = number(p, &n);
      if (!p) return nullptr;
      out.append("Tuple!(");
      for (int64_t i = 0; i < n; ++i) {
        if (i) out.append(", ");
        p = type(out, p);
        if (!p) return nullptr;
      }
      out.append_char(')');
      return p;
    }
    case 'z':
      if (at(p) == 'i') {
        out.append("cent");
        return p + 1;
      }
      if (at(p) == 'k') {
        out.append("ucent");
        return p + 1;
      }
      return nullptr;
    default:
      break;
  }
  static const struct {
    char code;
    const char* name;
  } basic[] = {
      {'n', "none"},  {'v', "void"},   {'g', "byte"},    {'h', "ubyte"}, {'s', "short"},  {'t', "ushort"},
      {'i', "int"},   {'k', "uint"},   {'l', "long"},    {'m', "ulong"}, {'f', "float"},  {'d', "double"},
      {'e', "real"},  {'o', "ifloat"}, {'p', "idouble"}, {'j', "ireal"}, {'q', "cfloat"}, {'r', "cdouble"},
      {'c', "creal"}, {'b', "bool"},   {'a', "char"},    {'u', "wchar"}, {'w', "dchar"},
  };
  for (const auto& b : basic) {
    if (b.code == c) {
      out.append(b.name);
      return p;
    }
  }
  return nullptr;
}

const char* D_demangler::integer(demangle_string& out, const char* p, char type_char) {
  const char* digits = p;
  int64_t v;
  p = number(p, &v);
  if (!p) return nullptr;
  if (type_char == 'a' || type_char == 'u' || type_char == 'w') {
    char buf[32];
    out.append_char('\'');
    if (type_char == 'a' && v >= 0x20 && v <= 0x7E) {
      out.append_char(static_cast<char>(v));
    } else {
      const char* prefix = type_char == 'a' ? "\\x" : type_char == 'u' ? "\\u" : "\\U";
      int width = type_char == 'a' ? 2 : type_char == 'u' ? 4 : 8;
      snprintf(buf, sizeof buf, "%s%0*" PRIx64, prefix, width, static_cast<uint64_t>(v));
      out.append(buf);
    }
    out.append_char('\'');
    return p;
  }
  if (type_char == 'b') {
    out.append(v ? "true" : "false");
    return p;
  }
  out.append(digits, p - digits);
  switch (type_char) {
    case 'h':
    case 't':
    case 'k':
      out.append_char('u');
      break;
    case 'l':
      out.append_char('L');
      break;
    case 'm':
      out.append("uL");
      break;
    default:
      break;
  }
  return p;
}

const char* D_demangler::real(demangle_string& out, const char* p) {
  auto starts = [&](const char* s) {
    size_t n = strlen(s);
    return static_cast<size_t>(end_ - p) >= n && memcmp(p, s, n) == 0;
  };
  if (starts("NAN")) {
    out.append("NaN");
    return p + 3;
  }
  if (starts("INF")) {
    out.append("Inf");
    return p + 3;
  }
  if (starts("NINF")) {
    out.append("-Inf");
    return p + 4;
  }
  if (at(p) == 'N') {
    out.append_char('-');
    ++p;
  }
  if (!ISXDIGIT(at(p))) return nullptr;
  out.append("0x");
  out.append_char(*p++);
  out.append_char('.');
  while (ISXDIGIT(at(p))) out.append_char(*p++);
  if (at(p) != 'P') return nullptr;
  out.append_char('p');
  ++p;
  if (at(p) == 'N') {
    out.append_char('-');
    ++p;
  }
  while (ISDIGIT(at(p))) out.append_char(*p++);
  return p;
}

const char* D_demangler::string_literal(demangle_string& out, const char* p, char kind) {
  int64_t n;
  p = number(p, &n);
  if (!p || at(p) != '_') return nullptr;
  ++p;
  out.append_char('"');
  for (int64_t i = 0; i < n; ++i) {
    if (!ISXDIGIT(at(p)) || !ISXDIGIT(at(p, 1))) return nullptr;
    int ch = static_cast<int>(hex_value(p[0]) * 16 + hex_value(p[1]));
    p += 2;
    switch (ch) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\v':
        out.append("\\v");
        break;
      default:
        if (ISPRINT(ch)) {
          out.append_char(static_cast<char>(ch));
        } else {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%02x", ch);
          out.append(buf);
        }
    }
  }
  out.append_char('"');
  if (kind != 'a') out.append_char(kind);
  return p;
}

const char* D_demangler::value(demangle_string& out, const char* p, const demangle_string* name, char type_char) {
  Depth depth(this);
  if (!depth.ok()) return nullptr;
  char c = at(p);
  switch (c) {
    case 'n':
      out.append("null");
      return p + 1;
    case 'N':
      out.append_char('-');
      return integer(out, p + 1, type_char);
    case 'i':
      return integer(out, p + 1, type_char);
    case 'e':
      return real(out, p + 1);
    case 'c':
      p = real(out, p + 1);
      if (!p || at(p) != 'c') return nullptr;
      out.append_char('+');
      p = real(out, p + 1);
      if (p) out.append_char('i');
      return p;
    case 'a':
    case 'w':
    case 'd':
      return string_literal(out, p + 1, c);
    case 'A': {
      int64_t n;
      p = number(p + 1, &n);
      if (!p) return nullptr;
      out.append_char('[');
      for (int64_t i = 0; i < n; ++i) {
        if (i) out.append(", ");
        p = value(out, p, nullptr, type_char);
        if (p && type_char == 'H') {
          out.append_char(':');
          p = value(out, p, nullptr, type_char);
        }
        if (!p) return nullptr;
      }
      out.append_char(']');
      return p;
    }
    case 'S': {
      int64_t n;
      p = number(p + 1, &n);
      if (!p) return nullptr;
      if (name) out.append(*name);
      out.append_char('(');
      for (int64_t i = 0; i < n; ++i) {
        if (i) out.append(", ");
        p = value(out, p, nullptr, type_char);
        if (!p) return nullptr;
      }
      out.append_char(')');
      return p;
    }
    default:
      if (ISDIGIT(c)) return integer(out, p, type_char);
      return nullptr;
  }
}

}  // namespace

char* demangle_d_symbol(const char* mangled, int options) {
  if (!mangled || mangled[0] != '_' || mangled[1] != 'D') return nullptr;
  if (strcmp(mangled, "_Dmain") == 0) {
    demangle_string out;
    out.append("D main");
    return out.take();
  }
  D_demangler d(mangled, strlen(mangled));
  demangle_string out;
  if (!d.mangle(out, mangled, true) || out.empty()) return nullptr;
  return out.take();
}
