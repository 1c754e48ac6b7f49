// The old C++ manglings that predate the Itanium ABI: the scheme of the old
// corvid compiler (styles "corvid" and "auto") and the four cfront-derived
// schemes ("lucid", "arm", "hp", "edg"), plus the Java output conventions.
//
// A name is read left to right through a cursor into a NUL-terminated text.
// Back references ('T', 'N', 'K', 'B') index tables that the work state
// fills while reading, so a name can be tried with another split of its
// "__" separators only by copying the whole state (see iterate_function).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "utility/demangle/old-scheme.h"
#include "utility/safe-ctype.h"
#include "utility/xmalloc.h"

// Order matters. Template expressions take the first code that is a prefix of the input, so "plus"
// stands before "pl" and "new" before "ne". The reverse lookup returns the first row with matching
// text and flag, so "*=" gives "amu" and not "aml". Texts are glued directly to "operator", which
// is why the word operators carry a leading blank.
const demangle_old_operator demangle_old_operator_table[] = {
    {"nw", " new", DEMANGLE_ANSI},
    {"dl", " delete", DEMANGLE_ANSI},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", DEMANGLE_ANSI},
    {"vd", " delete []", DEMANGLE_ANSI},
    {"as", "=", DEMANGLE_ANSI},
    {"ne", "!=", DEMANGLE_ANSI},
    {"eq", "==", DEMANGLE_ANSI},
    {"ge", ">=", DEMANGLE_ANSI},
    {"gt", ">", DEMANGLE_ANSI},
    {"le", "<=", DEMANGLE_ANSI},
    {"lt", "<", DEMANGLE_ANSI},
    {"plus", "+", 0},
    {"pl", "+", DEMANGLE_ANSI},
    {"apl", "+=", DEMANGLE_ANSI},
    {"minus", "-", 0},
    {"mi", "-", DEMANGLE_ANSI},
    {"ami", "-=", DEMANGLE_ANSI},
    {"mult", "*", 0},
    {"ml", "*", DEMANGLE_ANSI},
    {"amu", "*=", DEMANGLE_ANSI},
    {"aml", "*=", DEMANGLE_ANSI},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", DEMANGLE_ANSI},
    {"amd", "%=", DEMANGLE_ANSI},
    {"trunc_div", "/", 0},
    {"dv", "/", DEMANGLE_ANSI},
    {"adv", "/=", DEMANGLE_ANSI},
    {"truth_andif", "&&", 0},
    {"aa", "&&", DEMANGLE_ANSI},
    {"truth_orif", "||", 0},
    {"oo", "||", DEMANGLE_ANSI},
    {"truth_not", "!", 0},
    {"nt", "!", DEMANGLE_ANSI},
    {"postincrement", "++", 0},
    {"pp", "++", DEMANGLE_ANSI},
    {"postdecrement", "--", 0},
    {"mm", "--", DEMANGLE_ANSI},
    {"bit_ior", "|", 0},
    {"or", "|", DEMANGLE_ANSI},
    {"aor", "|=", DEMANGLE_ANSI},
    {"bit_xor", "^", 0},
    {"er", "^", DEMANGLE_ANSI},
    {"aer", "^=", DEMANGLE_ANSI},
    {"bit_and", "&", 0},
    {"ad", "&", DEMANGLE_ANSI},
    {"aad", "&=", DEMANGLE_ANSI},
    {"bit_not", "~", 0},
    {"co", "~", DEMANGLE_ANSI},
    {"call", "()", 0},
    {"cl", "()", DEMANGLE_ANSI},
    {"alshift", "<<", 0},
    {"ls", "<<", DEMANGLE_ANSI},
    {"als", "<<=", DEMANGLE_ANSI},
    {"arshift", ">>", 0},
    {"rs", ">>", DEMANGLE_ANSI},
    {"ars", ">>=", DEMANGLE_ANSI},
    {"component", "->", 0},
    {"pt", "->", DEMANGLE_ANSI},
    {"rf", "->", DEMANGLE_ANSI},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", DEMANGLE_ANSI},
    {"compound", ", ", 0},
    {"cm", ", ", DEMANGLE_ANSI},
    {"cond", "?:", 0},
    {"cn", "?:", DEMANGLE_ANSI},
    {"max", ">?", 0},
    {"mx", ">?", DEMANGLE_ANSI},
    {"min", "<?", 0},
    {"mn", "<?", DEMANGLE_ANSI},
    {"nop", "", 0},
    {"rm", "->*", DEMANGLE_ANSI},
    {"sz", "sizeof ", DEMANGLE_ANSI},
};
const size_t demangle_old_operator_count = sizeof demangle_old_operator_table / sizeof demangle_old_operator_table[0];

namespace {

// Kept as a terminated string so that strchr and strpbrk can search it. Only the first slot is
// replaceable; '.' and the '$' in the third slot remain whatever is set.
char markers[] = {'$', '.', '$', '\0'};

// Nesting of types, templates and argument lists within one name, and of
// names embedded in names (each demangled by a fresh call): hostile input
// fails rather than exhausting the stack.
constexpr int max_depth = 200;
constexpr int max_embedded_nesting = 16;
// Names of these schemes are short; much longer text is no such name. Past
// this length the reading, which prepends to its output and retries splits
// of the name, would take time quadratic in the length.
constexpr size_t max_name_length = 8192;
// Repeat counts ('N', 'n') multiply text without consuming input; no real
// signature repeats a parameter more often than this.
constexpr int max_repeats = 1024;
// Nor does any real name demangle to more text than this.
constexpr size_t max_output_length = 1u << 20;
// Above zero while a name inside a name is being read. demangle_old_scheme looks at it to avoid
// refilling the work allowance for inner names.
thread_local int embedded_nesting = 0;
// Productions one call (with the names embedded in it) may still open.
// Back references re-read remembered text, and remembered text can refer
// back twice to text that does the same: without a bound, a few hundred
// characters take exponential time.
thread_local long work_left = 0;

// What a template argument's type says about the form of the value after it: template_value
// chooses its reader by this. The outermost modifier decides, so "Pi" is a pointer and is followed
// by a symbol, not by a number.
enum Type_kind { tk_none, tk_pointer, tk_reference, tk_rvalue_reference, tk_integral, tk_bool, tk_char, tk_real };

// strchr also finds the terminator, so without the first test the end of a name would count as a
// marker.
bool is_marker(char c) { return c != '\0' && strchr(markers, c) != nullptr; }

// Null when no marker is left.
const char* find_marker(const char* p) { return strpbrk(p, markers); }

bool starts_with(const char* p, const char* prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

// Bit 1 is const, 2 volatile and 4 __restrict, so 3 gives "const volatile". The mask keeps the
// index within the eight texts.
const char* qualifier_text(int bits) {
  static const char* const texts[] = {"",
                                      "const",
                                      "volatile",
                                      "const volatile",
                                      "__restrict",
                                      "const __restrict",
                                      "volatile __restrict",
                                      "const volatile __restrict"};
  return texts[bits & 7];
}

// Gives the bits that qualifier_text indexes by, and 0 for any other letter.
int qualifier_bit(char c) { return c == 'C' ? 1 : c == 'V' ? 2 : c == 'u' ? 4 : 0; }

// The whole code must match, and the flags are not consulted, so "pl" and "plus" are both found
// whatever the options say. Null means no such operator.
const demangle_old_operator* find_operator_code(std::string_view code) {
  for (const demangle_old_operator& op : demangle_old_operator_table)
    if (code == op.code) return &op;
  return nullptr;
}

// Counts (see the comment at each).

// A run of digits; -1 without consuming when there is none, -1 after
// consuming them when the value passes the int range.
int consume_count(const char*& p) {
  if (!ISDIGIT(*p)) return -1;
  long value = 0;
  bool overflow = false;
  while (ISDIGIT(*p)) {
    // Once the value has passed the int range it is no longer multiplied, so a long run of digits
    // cannot overflow the sum, yet the cursor still moves past the whole run.
    if (!overflow) {
      value = value * 10 + (*p - '0');
      if (value > 2147483647) overflow = true;
    }
    ++p;
  }
  return overflow ? -1 : static_cast<int>(value);
}

// One digit, or '_' count '_' for values of ten and more.
int consume_count_with_underscores(const char*& p) {
  if (*p == '_') {
    ++p;
    if (!ISDIGIT(*p)) return -1;
    int n = consume_count(p);
    if (n < 0 || *p != '_') return -1;
    ++p;
    return n;
  }
  // Without the underscores just one digit belongs to the number: "12" gives 1 and leaves "2",
  // while "_12_" gives 12.
  if (!ISDIGIT(*p)) return -1;
  return *p++ - '0';
}

// One digit, or a run of digits taken whole when an underscore ends it.
bool get_count(const char*& p, int* count) {
  if (!ISDIGIT(*p)) return false;
  *count = *p - '0';
  ++p;
  // A second digit is ambiguous, so q looks ahead and p follows only if an underscore closes the
  // run. "12_" is 12, but "12i" is 1 with "2i" still to be read.
  if (ISDIGIT(*p)) {
    const char* q = p;
    long n = *count;
    while (ISDIGIT(*q)) {
      n = n * 10 + (*q - '0');
      if (n > 2147483647) return false;
      ++q;
    }
    if (*q == '_') {
      p = q + 1;
      *count = static_cast<int>(n);
    }
  }
  return true;
}

// Each reader takes the cursor by reference, moves it past what it read and adds text to its
// output. On false both may be left half changed, so a caller that wants another try must restore
// them itself. The usual path is demangle, prefix, iterate_function and function_name for the
// name, then signature, which calls the class readers and args; args comes down to type for each
// parameter. The work state is borrowed from the caller.
class Old_demangler {
 public:
  explicit Old_demangler(demangle_old_work* work) : w_(work) {}

  char* demangle(const char* mangled);
  bool operator_source_form(const char* name, demangle_string& out);

 private:
  // Placed at the head of the recursive readers, which must test ok() at once. The destructor
  // gives the nesting level back on every return path, but the unit of work stays spent, so the
  // allowance bounds the total reading and the depth only the stack.
  struct Depth {
    explicit Depth(Old_demangler* d) : d_(d) {
      ++d_->w_->depth;
      --work_left;
    }
    ~Depth() { --d_->w_->depth; }
    bool ok() const { return d_->w_->depth <= max_depth && work_left > 0; }
    Old_demangler* d_;
  };

  int opts() const { return w_->options; }
  // An option word may carry no style bit, as in the operator name lookup; then neither this nor
  // cfront_like holds.
  bool corvid_like() const { return opts() & (DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_CORVID); }
  bool cfront_like() const {
    return opts() & (DEMANGLE_STYLE_LUCID | DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_HP | DEMANGLE_STYLE_EDG);
  }
  bool style(int bit) const { return opts() & bit; }
  const char* sep() const { return (opts() & DEMANGLE_JAVA) ? "." : "::"; }

  // Table upkeep. Every copy into a table is charged to the work allowance,
  // so that the memory of one reading stays proportional to the name.
  static void charge(size_t bytes) { work_left -= 1 + static_cast<long>(bytes / 8); }
  // Keeps the mangled text, not its translation, so a back reference reads it again. Inside a
  // nested argument list nothing is recorded: in "foo__FPFi_vT0" T0 is the whole function pointer
  // and not its int.
  void remember_type(const char* start, size_t len) {
    if (w_->forgetting_types > 0) return;
    charge(len);
    w_->remembered_types.emplace_back();
    w_->remembered_types.back().append(start, len);
  }
  // Unlike the remembered types, these entries hold finished output, which a 'K' reference copies.
  void remember_k(const demangle_string& s) {
    charge(s.length());
    w_->k_table.push_back(s);
  }
  // The slot is taken before its name is read, so an outer template gets a lower number than the
  // classes among its arguments. Until fill_b runs the slot is not known, and a 'B' that refers to
  // it fails.
  int reserve_b() {
    w_->b_table.emplace_back();
    return static_cast<int>(w_->b_table.size() - 1);
  }
  // An index of -1 comes from template_ when it was told not to remember; it is ignored.
  void fill_b(int index, const demangle_string& s) {
    if (index < 0 || index >= static_cast<int>(w_->b_table.size())) return;
    charge(s.length());
    w_->b_table[index].text = s;
    w_->b_table[index].known = true;
  }
  void forget_types() { w_->remembered_types.clear(); }
  void reset_tables();

  bool special_form(const char*& p, demangle_string& decl);
  bool prefix(const char*& p, demangle_string& decl);
  bool function_name(const char*& p, demangle_string& decl, const char* scan);
  bool iterate_function(const char*& p, demangle_string& decl, const char* scan);
  bool signature(const char*& p, demangle_string& decl);
  bool class_name(const char*& p, demangle_string& out);
  bool class_(const char*& p, demangle_string& decl);
  bool qualified(const char*& p, demangle_string& result, bool is_function_class, bool append);
  bool type(const char*& p, demangle_string& result, Type_kind* kind = nullptr);
  bool fundamental_type(const char*& p, demangle_string& result, Type_kind* kind);
  bool template_param(const char*& p, demangle_string& out);
  bool template_(const char*& p, demangle_string& tname, demangle_string* trawname, bool is_type, bool remember);
  bool template_template_param(const char*& p, demangle_string& out);
  bool template_value(const char*& p, demangle_string& s, Type_kind kind);
  bool integral_value(const char*& p, demangle_string& s);
  bool template_expression(const char*& p, demangle_string& s, Type_kind kind);
  void cfront_template(const char*& p, int n, demangle_string& out);
  bool cfront_anchor(const char* p, int n, const char** anchor, const char** args);
  bool hp_argument(const char*& p, demangle_string& out);
  bool cfront_literal(const char*& p, demangle_string& out);
  bool args(const char*& p, demangle_string& decl);
  bool nested_args(const char*& p, demangle_string& decl);
  bool arg(const char*& p, demangle_string& result);
  void embedded_name(const char* text, size_t n, demangle_string& out);

  // Not owned. It outlives this object, and its k and b tables keep their contents after demangle
  // returns.
  demangle_old_work* w_;
};

// Removes what a failed special form has recorded. Stale entries would shift the numbers of all
// later back references.
void Old_demangler::reset_tables() {
  w_->remembered_types.clear();
  w_->k_table.clear();
  w_->b_table.clear();
  w_->template_args.clear();
  w_->have_template_args = false;
  w_->previous_argument.release();
  w_->have_previous_argument = false;
  w_->repeats = 0;
  w_->processed_types.clear();
}

// A name inside a name (template pointer arguments and the like) is
// demangled on its own, or written as it stands.
void Old_demangler::embedded_name(const char* text, size_t n, demangle_string& out) {
  // The readers stop at a NUL, so the counted piece needs a terminated copy of its own.
  std::string sub(text, n);
  char* r = nullptr;
  // Failure is no error here: "9foo__3Baz" contributes "Baz::foo(void)", while "3abc" contributes
  // plain "abc". Past the nesting limit the text is copied unread.
  if (embedded_nesting < max_embedded_nesting) {
    ++embedded_nesting;
    r = cplus_demangle(sub.c_str(), opts());
    --embedded_nesting;
  }
  if (r) {
    out.append(r);
    free(r);
  } else {
    out.append(sub.c_str());
  }
}

char* Old_demangler::demangle(const char* mangled) {
  if (!mangled || !*mangled || strlen(mangled) > max_name_length) return nullptr;
  Depth depth(this);
  if (!depth.ok()) return nullptr;
  // The thunk form calls demangle again on the same work state, so the outer name's flags are put
  // aside here and restored before returning.
  int saved_constructor = w_->constructor, saved_destructor = w_->destructor;
  int saved_static = w_->static_member, saved_qualifiers = w_->type_qualifiers;
  w_->constructor = w_->destructor = w_->type_qualifiers = w_->import_stub = 0;

  demangle_string decl;
  const char* p = mangled;
  bool success = false;
  // Special forms go first because most of them start with '_' and could be mistaken for ordinary
  // names. A failed attempt may have moved the cursor and written text, so the tables, the output
  // and the cursor all start afresh.
  if (corvid_like()) {
    success = special_form(p, decl);
    if (success) {
      // Only the destructor form "_$_" returns with text left; its class is read by signature.
      if (*p) success = signature(p, decl);
    } else {
      reset_tables();
      decl.clear();
      p = mangled;
    }
  }
  if (!success) {
    success = prefix(p, decl);
    if (success && *p) success = signature(p, decl);
  }
  // The value 2 marks a _GLOBAL_ or cfront start-up name, while bit 1 marks a real constructor or
  // destructor. They can meet: "_GLOBAL_$I$__3Bar" reaches 3, the class reader takes 1 away when
  // it writes "Bar::Bar", and the 2 left over adds this text.
  if (w_->constructor == 2)
    decl.prepend("global constructors keyed to ");
  else if (w_->destructor == 2)
    decl.prepend("global destructors keyed to ");
  else if (w_->import_stub)
    decl.prepend("import stub for ");

  // The text is complete, so the tables used for reading are dropped. The k and b tables stay
  // until free_old_scheme_tables.
  w_->remembered_types.clear();
  w_->processed_types.clear();
  w_->template_args.clear();
  w_->have_template_args = false;
  w_->previous_argument.release();
  w_->have_previous_argument = false;
  w_->constructor = saved_constructor;
  w_->destructor = saved_destructor;
  w_->static_member = saved_static;
  w_->type_qualifiers = saved_qualifiers;
  if (!success) return nullptr;
  // Hands the buffer to the caller, who releases it with free.
  return decl.take();
}

// Recognises names that are not functions with a signature: virtual tables, static members, thunks
// and type information, and also the destructor prefix. It can return false after moving the
// cursor and writing to decl; both callers then start over.
bool Old_demangler::special_form(const char*& p, demangle_string& decl) {
  // "_$_3Bar": only the destructor count is raised, and "3Bar" is left for signature, which writes
  // "Bar::~Bar".
  if (p[0] == '_' && is_marker(p[1]) && p[2] == '_') {
    p += 3;
    ++w_->destructor;
    return true;
  }
  bool vt5 = starts_with(p, "__vt_");
  if (vt5 || (starts_with(p, "_vt") && is_marker(p[3]))) {
    p += vt5 ? 5 : 4;
    // Each round reads one class and each marker becomes a separator: "_vt$3Bar$3Baz" gives "Bar",
    // "::", "Baz".
    while (*p) {
      bool ok = true;
      if (*p == 'Q' || *p == 'K') {
        ok = qualified(p, decl, false, true);
      } else if (*p == 't') {
        ok = template_(p, decl, nullptr, true, true);
      } else if (ISDIGIT(*p)) {
        int n = consume_count(p);
        if (n < 0) return false;
        // A count past the end is dropped rather than trusted.
        if (static_cast<size_t>(n) <= strlen(p)) {
          decl.append(p, n);
          p += n;
        }
      } else {
        // A piece without a count runs up to the next marker, or to the end.
        const char* q = find_marker(p);
        if (!q) q = p + strlen(p);
        decl.append(p, q - p);
        p = q;
      }
      if (!ok) return false;
      // After a piece comes a marker or the end. Other text is accepted only when no marker
      // follows it, and the next round then reads it.
      if (*p) {
        if (is_marker(*p)) {
          decl.append(sep());
          ++p;
        } else if (find_marker(p)) {
          return false;
        }
      }
    }
    decl.append(" virtual table");
    return true;
  }
  // A static member such as "_3Bar$foo": a class, a marker and the bare member name.
  if (p[0] == '_' && (ISDIGIT(p[1]) || p[1] == 'Q' || p[1] == 't')) {
    const char* marker = find_marker(p);
    if (!marker) return false;
    ++p;
    bool ok = true;
    if (*p == 'Q') {
      ok = qualified(p, decl, false, true);
    } else if (*p == 't') {
      ok = template_(p, decl, nullptr, true, true);
    } else {
      int n = consume_count(p);
      if (n < 0 || static_cast<size_t>(n) > strlen(p)) return false;
      // The length test comes first so that the characters up to p[10] lie within the counted
      // name.
      if (n > 10 && starts_with(p, "_GLOBAL_") && is_marker(p[8]) && p[9] == 'N' && p[10] == p[8])
        decl.append("{anonymous}");
      else
        decl.append(p, n);
      p += n;
    }
    // The class must end exactly at the first marker; all that follows the marker is copied as the
    // member's name.
    if (!ok || p != marker) return false;
    ++p;
    decl.append(sep());
    decl.append(p);
    p += strlen(p);
    return true;
  }
  if (starts_with(p, "__thunk_")) {
    p += 8;
    int delta = consume_count(p);
    if (delta < 0 || *p != '_') return false;
    ++p;
    // What follows is a complete name of its own, so it goes through demangle again. For
    // "__thunk_8_foo__3Bar" the offset 8 is written negated, as "delta:-8".
    char* name = demangle(p);
    if (!name) return false;
    char buf[64];
    snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    decl.append(buf);
    decl.append(name);
    free(name);
    p += strlen(p);
    return true;
  }
  if (starts_with(p, "__t") && (p[3] == 'i' || p[3] == 'f')) {
    bool node = p[3] == 'i';
    p += 4;
    bool ok;
    // What follows need not be a class: "__tii" gives "int type_info node". Text left after the
    // type makes the name invalid.
    if (*p == 'Q' || *p == 'K')
      ok = qualified(p, decl, false, true);
    else if (*p == 't')
      ok = template_(p, decl, nullptr, true, true);
    else
      ok = type(p, decl);
    if (!ok || *p) return false;
    decl.append(node ? " type_info node" : " type_info function");
    return true;
  }
  return false;
}

// Takes off the linkage prefixes, finds the "__" that ends the function name and leaves the cursor
// where the signature starts. A name that is complete already leaves the cursor at its end, and
// then demangle does not call signature.
bool Old_demangler::prefix(const char*& p, demangle_string& decl) {
  size_t len = strlen(p);
  // More than six characters means that a name is left after the prefix.
  if (len > 6 && (starts_with(p, "_imp__") || starts_with(p, "__imp_"))) {
    p += 6;
    w_->import_stub = 1;
  } else if (len >= 11 && starts_with(p, "_GLOBAL_") && is_marker(p[8]) && (p[9] == 'D' || p[9] == 'I') &&
             p[10] == p[8]) {
    if (p[9] == 'D')
      w_->destructor = 2;
    else
      w_->constructor = 2;
    p += 11;
    const char* rest = p;
    // The keyed name may itself be a special form, such as a virtual table. If not, the cursor and
    // the text go back to just after the prefix.
    if (special_form(p, decl)) return true;
    p = rest;
    decl.clear();
  } else if (style(DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_HP | DEMANGLE_STYLE_EDG)) {
    if (starts_with(p, "__std__")) {
      p += 7;
      w_->destructor = 2;
    } else if (starts_with(p, "__sti__")) {
      p += 7;
      w_->constructor = 2;
    }
  }

  bool success = true;
  const char* scan = strstr(p, "__");
  // In a run of underscores the last two separate the parts: "a___3Bar" is the function "a_" in
  // class Bar.
  if (scan)
    while (scan[2] == '_') ++scan;
  if (!scan) {
    // Nothing stands before the "__", and a class follows it: this is how the corvid style writes
    // a constructor, so "__3Bar" has an empty function name.
    success = false;
  } else if (scan == p && (ISDIGIT(scan[2]) || scan[2] == 'Q' || scan[2] == 't' || scan[2] == 'K' || scan[2] == 'H')) {
    if (style(DEMANGLE_STYLE_LUCID | DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_HP) && ISDIGIT(scan[2])) {
      // A cfront local variable: the count says nothing a reader needs.
      p = scan + 2;
      consume_count(p);
      decl.append(p);
      p += strlen(p);
    } else {
      if (!cfront_like()) ++w_->constructor;
      p = scan + 2;
    }
  } else if ((style(DEMANGLE_STYLE_ARM) && scan[2] == 'p' && scan[3] == 't') ||
             (style(DEMANGLE_STYLE_EDG) && ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
                                            (scan[2] == 'p' && scan[3] == 't')))) {
    // The whole name is a template class without a function: in the ARM style "Bar__pt__2_i" gives
    // "Bar<int>".
    cfront_template(p, static_cast<int>(strlen(p)), decl);
  } else if (scan == p && !ISDIGIT(scan[2]) && scan[2] != 't') {
    if (cfront_like() && starts_with(p, "__vtbl__")) {
      // "__vtbl__" and counted class names, innermost last.
      const char* q = p + 8;
      demangle_string names;
      bool ok = true;
      while (*q && ok) {
        int n = consume_count(q);
        if (n < 0 || static_cast<size_t>(n) > strlen(q)) {
          ok = false;
          break;
        }
        demangle_string one;
        one.append(q, n);
        q += n;
        // Later names are the outer ones, so each goes in front: "3Bar__3Baz" builds "Bar" and
        // then "Baz::Bar".
        if (!names.empty()) one.append("::");
        names.prepend(one);
        if (*q) {
          // Anything but the separator ends the name, without stepping
          // over what may be its last byte.
          if (!starts_with(q, "__")) {
            ok = false;
            break;
          }
          q += 2;
        }
      }
      if (ok && !names.empty()) {
        decl.append(names);
        decl.append(" virtual table");
        p = q;
        return true;
      }
      success = false;
    } else {
      // The function's own name starts with underscores, as in "__ls__3Bar", so the search for the
      // separator begins after them and finds the second "__".
      const char* q = p;
      while (*q == '_') ++q;
      scan = strstr(q, "__");
      if (!scan || scan[2] == '\0')
        success = false;
      else
        success = iterate_function(p, decl, scan);
    }
  } else if (scan[2] != '\0') {
    success = iterate_function(p, decl, scan);
  } else {
    success = false;
  }
  // Start-up code may be keyed to a plain symbol: "_GLOBAL_$I$foo" has no "__" at all, and "foo"
  // is copied as it stands.
  if (!success && (w_->constructor == 2 || w_->destructor == 2)) {
    decl.append(p);
    p += strlen(p);
    return true;
  }
  return success;
}

// Handles "op" plus marker plus code, conversions spelled "type$" or "__op", and "__" with a short
// code. False means that the name is no operator, and function_name then keeps it unchanged.
bool Old_demangler::operator_source_form(const char* name, demangle_string& out) {
  size_t len = strlen(name);
  if (len >= 3 && name[0] == 'o' && name[1] == 'p' && is_marker(name[2])) {
    // "assign_" has seven letters after the three of "op$", hence 10. "op$assign_pl" finds "+" and
    // adds the "=".
    bool assign = starts_with(name + 3, "assign_");
    const demangle_old_operator* op = find_operator_code(name + (assign ? 10 : 3));
    if (!op) return false;
    out.append("operator");
    out.append(op->text);
    if (assign) out.append_char('=');
    return true;
  }
  const char* type_text = nullptr;
  if (len >= 5 && starts_with(name, "type") && is_marker(name[4]))
    type_text = name + 5;
  else if (starts_with(name, "__op"))
    type_text = name + 4;
  if (type_text) {
    demangle_string t;
    const char* q = type_text;
    if (!type(q, t)) return false;
    out.append("operator ");
    out.append(t);
    return true;
  }
  // Two letters, or three if the first is 'a' for the assigning forms: "__pl" is "operator+" and
  // "__apl" is "operator+=". For longer names op stays null and the answer is false.
  if (name[0] == '_' && name[1] == '_' && ISLOWER(name[2]) && ISLOWER(name[3])) {
    const demangle_old_operator* op = nullptr;
    if (name[4] == '\0')
      op = find_operator_code(std::string_view(name + 2, 2));
    else if (name[2] == 'a' && ISLOWER(name[4]) && name[5] == '\0')
      op = find_operator_code(std::string_view(name + 2, 3));
    if (!op) return false;
    out.append("operator");
    out.append(op->text);
    return true;
  }
  return false;
}

// Moves the text before scan into decl and sets the cursor after the "__".
bool Old_demangler::function_name(const char*& p, demangle_string& decl, const char* scan) {
  decl.append(p, scan - p);
  p = scan + 2;
  // An HP function can have template arguments of its own: "foo__XTi_Fi" gives "foo<int>(int)".
  // The length 0 makes cfront_template start at the 'X' itself.
  if (style(DEMANGLE_STYLE_HP) && *p == 'X') cfront_template(p, 0, decl);
  if (cfront_like()) {
    std::string_view name(decl.data() ? decl.data() : "", decl.length());
    // The cfront styles spell constructors and destructors as function names. The count is raised
    // and decl emptied, because class_ or qualified supplies the class name once it is known.
    if (name == "__ct") {
      ++w_->constructor;
      decl.clear();
      return true;
    }
    if (name == "__dt") {
      ++w_->destructor;
      decl.clear();
      return true;
    }
  }
  std::string name(decl.data() ? decl.data() : "", decl.length());
  demangle_string rewritten;
  // Works on a copy of the text, since decl is cleared and refilled when the name turns out to be
  // an operator.
  if (operator_source_form(name.c_str(), rewritten)) {
    decl.clear();
    decl.append(rewritten);
  }
  return !(decl.length() == 1 && decl.data()[0] == '.');
}

bool Old_demangler::iterate_function(const char*& p, demangle_string& decl, const char* scan) {
  // With a single possible split only the name is read here, and the caller runs signature. In the
  // loop below signature has already consumed the rest, so the caller finds the cursor at the end
  // and does not run it again.
  if (cfront_like() || !strstr(scan + 2, "__")) return function_name(p, decl, scan);
  // Several "__" could end the function name; try each until the rest reads
  // as a signature.
  const char* start = p;
  // A failed attempt leaves numbered types, flags and pending repeats behind, so the whole state
  // is copied and put back. The work allowance is not part of it, so attempts keep spending from
  // one budget.
  demangle_old_work saved_work = *w_;
  demangle_string saved_decl = decl;
  while (scan && scan[2]) {
    p = start;
    // For "foo__bar__3Baz" the first split reads "bar__3Baz" as arguments: 'b' is bool, but 'a' is
    // no type. The second split takes "foo__bar" as the name and gives "Baz::foo__bar(void)".
    if (function_name(p, decl, scan) && signature(p, decl)) return true;
    *w_ = saved_work;
    decl = saved_decl;
    scan = strstr(scan + 2, "__");
    if (scan)
      while (scan[2] == '_') ++scan;
  }
  p = start;
  return false;
}

// Reads what follows the function name, one item a round: qualifiers, the class, arguments and,
// for some names, a return type. Class names go in front of decl and arguments behind it.
// func_done records that an argument list was read; expect_func asks for one right after a class,
// since the corvid style need not mark it with 'F'.
bool Old_demangler::signature(const char*& p, demangle_string& decl) {
  Depth depth(this);
  if (!depth.ok()) return false;
  bool success = true, func_done = false, expect_func = false, expect_return_type = false;
  // Start of the class text including the qualifiers before it. In "foo__C3BarT0" type 0 is
  // therefore "C3Bar", and the result is "Bar::foo(Bar const) const".
  const char* old = nullptr;
  while (success && *p) {
    switch (*p) {
      case 'Q':
        old = p;
        success = qualified(p, decl, true, false);
        if (success) remember_type(old, p - old);
        if (corvid_like()) expect_func = true;
        old = nullptr;
        break;
      case 'K':
        success = qualified(p, decl, true, false);
        if (corvid_like()) expect_func = true;
        old = nullptr;
        break;
      case 'S':
        if (!old) old = p;
        ++p;
        w_->static_member = 1;
        break;
      case 'C':
      case 'V':
      case 'u':
        // Only noted here: the words belong after the argument list, which has not been read yet.
        w_->type_qualifiers |= qualifier_bit(*p);
        if (!old) old = p;
        ++p;
        break;
      case 'L':
        if (style(DEMANGLE_STYLE_HP)) {
          while (*p && *p != '_') ++p;
          if (*p)
            ++p;
          else
            success = false;
        } else {
          success = false;
        }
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
        if (!old) old = p;
        // Marks that no template arguments have been seen; cfront_template sets the real position
        // for HP names, and class_ uses it to cut them off.
        w_->template_start = -1;
        success = class_(p, decl);
        if (success) remember_type(old, p - old);
        // "foo__3Bari" goes straight on to its arguments. With an 'F' the next round reads them
        // instead, so they are not read twice.
        if ((corvid_like() || style(DEMANGLE_STYLE_EDG)) && *p != 'F') expect_func = true;
        old = nullptr;
        break;
      case 'B': {
        demangle_string s;
        success = type(p, s);
        if (success) {
          s.append(sep());
          decl.prepend(s);
        }
        expect_func = true;
        break;
      }
      case 'F':
        old = nullptr;
        func_done = true;
        ++p;
        // In the cfront styles the class does not count, so the first argument is number one. The
        // corvid style keeps the class as type 0: "foo__3BariT0" gives "Bar::foo(int, Bar)".
        if (cfront_like()) forget_types();
        success = args(p, decl);
        // These styles may add the return type after an underscore. It has to be read to move the
        // cursor, but it is not shown.
        if (success && style(DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_EDG) && *p == '_') {
          ++p;
          demangle_string dropped;
          success = type(p, dropped);
        }
        break;
      case 't': {
        const char* start = p;
        demangle_string tname, trawname;
        success = template_(p, tname, &trawname, true, true);
        if (success) remember_type(start, p - start);
        tname.append(sep());
        // A constructor repeats the name without its arguments: "__t3Bar1Zi" gives
        // "Bar<int>::Bar(void)".
        if (w_->destructor & 1) {
          decl.append_char('~');
          decl.append(trawname);
          --w_->destructor;
        } else if (w_->constructor & 1) {
          decl.append(trawname);
          --w_->constructor;
        }
        decl.prepend(tname);
        expect_func = true;
        break;
      }
      case '_':
        // Valid only after a template function. In "foo__H1Zi_X01_v" the arguments stop at the
        // last '_', and the 'v' behind it is put in front as "void ".
        if (corvid_like() && expect_return_type) {
          ++p;
          demangle_string return_type;
          success = type(p, return_type);
          return_type.append_blank();
          decl.prepend(return_type);
          expect_return_type = false;
        } else if (style(DEMANGLE_STYLE_HP)) {
          ++p;
          while (ISDIGIT(*p)) ++p;
        } else {
          success = false;
        }
        break;
      case 'H':
        if (corvid_like()) {
          success = template_(p, decl, nullptr, false, false);
          // Constructors have no return type, so none is expected for them.
          if (!(w_->constructor & 1)) expect_return_type = true;
          if (!*p)
            success = false;
          else
            ++p;
          break;
        }
        [[fallthrough]];
      default:
        if (corvid_like()) {
          func_done = true;
          success = args(p, decl);
        } else {
          success = false;
        }
        break;
    }
    // Runs at most once for each class, because the flag is cleared right after.
    if (success && expect_func) {
      func_done = true;
      if (style(DEMANGLE_STYLE_LUCID | DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_EDG)) forget_types();
      success = args(p, decl);
      expect_func = false;
    }
  }
  // A corvid name that ended without any argument list gets an empty one, which args writes as
  // "(void)".
  if (success && !func_done && corvid_like()) success = args(p, decl);
  if (success && (opts() & DEMANGLE_PARAMS)) {
    if (w_->static_member) decl.append(" static");
    if (w_->type_qualifiers) {
      decl.append_char(' ');
      decl.append(qualifier_text(w_->type_qualifiers));
    }
  }
  return success;
}

// The count must fit in the rest of the name, because cfront_template copies that many characters
// and may look at the one after them.
bool Old_demangler::class_name(const char*& p, demangle_string& out) {
  int n = consume_count(p);
  if (n < 0 || static_cast<size_t>(n) > strlen(p)) return false;
  cfront_template(p, n, out);
  return true;
}

// Builds outwards by putting text in front: decl "foo" becomes "::foo" and then "Bar::foo". For a
// constructor decl is empty, so the class name goes in first and the result is "Bar::Bar".
bool Old_demangler::class_(const char*& p, demangle_string& decl) {
  int b_index = reserve_b();
  demangle_string name;
  if (!class_name(p, name)) return false;
  if ((w_->constructor & 1) || (w_->destructor & 1)) {
    demangle_string bare = name;
    // The repeated name must not carry the template arguments: the HP name "__ct__3BarXTi_Fi"
    // gives "Bar<int>::Bar(int)", with the second name cut at position 3.
    if (w_->template_start > 0) bare.cut(w_->template_start);
    decl.prepend(bare);
    if (w_->destructor & 1) {
      decl.prepend("~");
      --w_->destructor;
    } else {
      --w_->constructor;
    }
  }
  remember_k(name);
  fill_b(b_index, name);
  decl.prepend(sep());
  decl.prepend(name);
  return true;
}

// Reads 'Q' with a number of parts, or 'K' with the number of an earlier prefix. is_function_class
// makes it add the constructor or destructor name; append chooses between writing after result and
// putting the name in front of it with a separator.
bool Old_demangler::qualified(const char*& p, demangle_string& result, bool is_function_class, bool append) {
  Depth depth(this);
  if (!depth.ok()) return false;
  int b_index = reserve_b();
  demangle_string temp, last_name;
  if (*p == 'K') {
    ++p;
    int index = consume_count_with_underscores(p);
    if (index < 0 || index >= static_cast<int>(w_->k_table.size())) return false;
    temp = w_->k_table[index];
  } else if (*p == 'Q') {
    ++p;
    int parts;
    if (*p == '_') {
      ++p;
      parts = consume_count(p);
      if (parts < 0 || *p != '_') return false;
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      // One digit gives the count directly, as in "Q23Baz3Bar"; the form "Q_2_3Baz3Bar" means the
      // same and also allows larger counts.
      parts = *p++ - '0';
      if (*p == '_') ++p;
    } else {
      return false;
    }
    // Each qualifier takes at least one character of what is left.
    if (parts < 1 || static_cast<size_t>(parts) > strlen(p)) return false;
    while (parts-- > 0) {
      bool remember = true;
      last_name.clear();
      if (*p == '_') ++p;
      const char* part_start = p;
      if (*p == 't') {
        demangle_string piece;
        if (!template_(p, piece, &last_name, true, true)) return false;
        temp.append(piece);
      } else if (*p == 'K') {
        ++p;
        int index = consume_count_with_underscores(p);
        if (index < 0 || index >= static_cast<int>(w_->k_table.size())) return false;
        temp.append(w_->k_table[index]);
        // This prefix is in the table already; adding it again would shift the numbers of later
        // entries.
        remember = false;
      } else if (style(DEMANGLE_STYLE_EDG) && ISDIGIT(*p)) {
        int n = consume_count(p);
        if (n < 0 || static_cast<size_t>(n) > strlen(p)) return false;
        // In this style a part can contain a mangled template name, so it is read as a name of its
        // own, while last_name keeps the plain text.
        embedded_name(p, n, temp);
        last_name.append(p, n);
        p += n;
      } else {
        if (!type(p, last_name)) return false;
        temp.append(last_name);
      }
      // type succeeds without reading anything at an underscore or at the end, so a count that
      // promises too many parts is caught here.
      if (p == part_start) return false;
      // Each joined prefix gets a number before the next separator is added: "Q23Baz3Bar" records
      // "Baz" and then "Baz::Bar".
      if (remember) remember_k(temp);
      // The remembered prefixes grow with each part, so long lists use up the allowance through
      // charge and must stop in the middle.
      if (work_left <= 0) return false;
      if (parts > 0) temp.append(sep());
    }
  } else {
    return false;
  }
  fill_b(b_index, temp);
  // "__Q23Baz3Bar" becomes "Baz::Bar::Bar"; last_name holds the last part without any template
  // arguments.
  if (is_function_class && ((w_->constructor & 1) || (w_->destructor & 1))) {
    temp.append(sep());
    if (w_->destructor & 1) temp.append_char('~');
    temp.append(last_name);
  }
  if (append) {
    result.append(temp);
  } else {
    if (!result.empty()) temp.append(sep());
    result.prepend(temp);
  }
  return true;
}

// In "X01" the 0 is the argument's index and the 1 a second number that is read and dropped. In a
// template function the index selects an argument already read, and an index past them fails;
// elsewhere a placeholder such as "T0" is written.
bool Old_demangler::template_param(const char*& p, demangle_string& out) {
  ++p;  // 'X', 'Y' or the character after 'z'
  int index = consume_count_with_underscores(p);
  if (index < 0) return false;
  if (consume_count_with_underscores(p) < 0) return false;
  if (w_->have_template_args) {
    if (index >= static_cast<int>(w_->template_args.size())) return false;
    out.append(w_->template_args[index]);
  } else {
    char buf[24];
    snprintf(buf, sizeof buf, "T%d", index);
    out.append(buf);
  }
  return true;
}

// Works in two steps. Modifiers come first in the mangled text and gather in decl around the place
// of the declared name; then the base type goes to result and decl after it. For "PCc" decl grows
// from "*" to "const *" and the result is "char const *".
bool Old_demangler::type(const char*& outer, demangle_string& result, Type_kind* kind_out) {
  Depth depth(this);
  if (!depth.ok()) return false;
  // A back reference reads its remembered text in place of the rest of
  // this type; the outer cursor stays after the reference.
  const char* local = outer;
  const char** pp = &outer;
  std::string remembered;
  bool pushed = false;

  demangle_string decl;
  Type_kind kind = tk_none;
  bool success = true, done = false;
  while (success && !done) {
    const char*& p = *pp;
    switch (*p) {
      case 'P':
      case 'p':
        ++p;
        if (!(opts() & DEMANGLE_JAVA)) decl.prepend("*");
        // Only the first modifier sets the kind, since it is the outermost one.
        if (kind == tk_none) kind = tk_pointer;
        break;
      case 'R':
        ++p;
        decl.prepend("&");
        if (kind == tk_none) kind = tk_reference;
        break;
      case 'O':
        ++p;
        decl.prepend("&&");
        if (kind == tk_none) kind = tk_rvalue_reference;
        break;
      case 'A': {
        ++p;
        // Brackets bind tighter than '*', so the pointer needs parentheses: "PA10_i" goes through
        // "*", "(*)" and "(*)[10]" to "int (*)[10]". Function types need them for the same reason.
        if (!decl.empty() && (decl.data()[0] == '*' || decl.data()[0] == '&')) {
          decl.prepend("(");
          decl.append(")");
        }
        decl.append("[");
        if (*p != '_') {
          demangle_string dim;
          success = template_value(p, dim, tk_integral);
          decl.append(dim);
        }
        if (*p == '_') ++p;
        decl.append("]");
        break;
      }
      case 'T': {
        ++p;
        int n;
        if (pushed || !get_count(p, &n) || n < 0 || n >= static_cast<int>(w_->remembered_types.size())) {
          success = false;
          break;
        }
        // The list holds the references being expanded at this moment. Meeting one of them again
        // would mean a type that contains itself, so the read fails instead of going round.
        for (int t : w_->processed_types)
          if (t == n) success = false;
        if (!success) break;
        w_->processed_types.push_back(n);
        pushed = true;
        // A copy, because reading can add to remembered_types and so move its storage. From here
        // on pp reads the copy, while outer already stands after the reference.
        remembered.assign(w_->remembered_types[n].data() ? w_->remembered_types[n].data() : "",
                          w_->remembered_types[n].length());
        local = remembered.c_str();
        pp = &local;
        break;
      }
      case 'F':
        ++p;
        if (!decl.empty() && (decl.data()[0] == '*' || decl.data()[0] == '&')) {
          decl.prepend("(");
          decl.append(")");
        }
        // The return type follows the '_' and is read as the base type: for "PFi_v" decl becomes
        // "(*)(int)" and the result "void (*)(int)".
        success = nested_args(p, decl);
        if (success && *p != '_' && *p != '\0') success = false;
        if (success && *p == '_') ++p;
        break;
      case 'M': {
        ++p;
        // Closes a parenthesis that is opened further down, once the class stands in front of the
        // star: "*" becomes "*)", then "Bar::*)" and "(Bar::*)".
        decl.append(")");
        if (ISDIGIT(*p)) {
          int n = consume_count(p);
          if (n < 0 || static_cast<size_t>(n) > strlen(p)) {
            success = false;
            break;
          }
          decl.prepend(sep());
          decl.prepend(p, n);
          p += n;
        } else if (*p == 'X' || *p == 'Y') {
          demangle_string cls;
          success = type(p, cls);
          if (success) {
            decl.prepend(sep());
            decl.prepend(cls);
          }
        } else if (*p == 't') {
          demangle_string cls;
          success = template_(p, cls, nullptr, true, true);
          if (success) {
            decl.prepend(sep());
            decl.prepend(cls);
          }
        } else if (*p == 'Q') {
          success = qualified(p, decl, false, false);
        } else {
          success = false;
        }
        if (!success) break;
        decl.prepend("(");
        int member_qualifiers = 0;
        if (*p == 'C' || *p == 'V' || *p == 'u') member_qualifiers = qualifier_bit(*p++);
        // Only pointers to member functions are read here; a qualifier before the 'F' belongs to
        // the function and is written after its arguments.
        if (*p != 'F') {
          success = false;
          break;
        }
        ++p;
        success = nested_args(p, decl);
        if (!success || *p != '_') {
          success = false;
          break;
        }
        ++p;
        if ((opts() & DEMANGLE_ANSI) && member_qualifiers) {
          decl.append_blank();
          decl.append(qualifier_text(member_qualifiers));
        }
        break;
      }
      case 'G':
        ++p;
        break;
      case 'C':
      case 'V':
      case 'u':
        // Without this bit the letter is still consumed, so the rest of the type reads the same.
        if (opts() & DEMANGLE_ANSI) {
          if (!decl.empty()) decl.prepend(" ");
          decl.prepend(qualifier_text(qualifier_bit(*p)));
        }
        ++p;
        break;
      default:
        done = true;
        break;
    }
  }

  if (success) {
    const char*& p = *pp;
    Type_kind base_kind = tk_integral;
    switch (*p) {
      case 'Q':
      case 'K':
        success = qualified(p, result, false, true);
        break;
      case 'B': {
        ++p;
        int n;
        // A slot that is not yet known belongs to a name still being read, which cannot be used
        // inside itself.
        if (!get_count(p, &n) || n < 0 || n >= static_cast<int>(w_->b_table.size()) || !w_->b_table[n].known) {
          success = false;
          break;
        }
        result.append(w_->b_table[n].text);
        break;
      }
      case 'X':
      case 'Y':
        success = template_param(p, result);
        break;
      default:
        success = fundamental_type(p, result, &base_kind);
        break;
    }
    // A type without modifiers has the kind of its base, so "b" is a bool and "c" a char.
    if (kind == tk_none) kind = base_kind;
  }
  if (success && !decl.empty()) {
    result.append_char(' ');
    result.append(decl);
  }
  // The loop above leaves through flags and not by returning, so that this runs on failure too and
  // the list matches the expansions still open.
  if (pushed) w_->processed_types.pop_back();
  if (kind_out) *kind_out = kind;
  return success;
}

// Reads the prefix words, then one base type. At an underscore or the end it succeeds without
// reading, so a caller that loops over types has to check that the cursor moved.
bool Old_demangler::fundamental_type(const char*& p, demangle_string& result, Type_kind* kind) {
  *kind = tk_integral;
  for (bool more = true; more;) {
    switch (*p) {
      case 'C':
      case 'V':
      case 'u':
        if (opts() & DEMANGLE_ANSI) {
          result.append_blank();
          result.append(qualifier_text(qualifier_bit(*p)));
        }
        ++p;
        break;
      case 'U':
        ++p;
        result.append_blank();
        result.append("unsigned");
        break;
      case 'S':
        ++p;
        result.append_blank();
        result.append("signed");
        break;
      case 'J':
        ++p;
        result.append_blank();
        result.append("__complex");
        break;
      default:
        more = false;
        break;
    }
  }
  auto word = [&](const char* w, Type_kind k) {
    ++p;
    result.append_blank();
    result.append(w);
    *kind = k;
  };
  switch (*p) {
    case '\0':
    case '_':
      return true;
    case 'v':
      word("void", tk_integral);
      return true;
    case 'x':
      word("long long", tk_integral);
      return true;
    case 'l':
      word("long", tk_integral);
      return true;
    case 'i':
      word("int", tk_integral);
      return true;
    case 's':
      word("short", tk_integral);
      return true;
    case 'b':
      word("bool", tk_bool);
      return true;
    case 'c':
      word("char", tk_char);
      return true;
    case 'w':
      word("wchar_t", tk_char);
      return true;
    case 'r':
      word("long double", tk_real);
      return true;
    case 'd':
      word("double", tk_real);
      return true;
    case 'f':
      word("float", tk_real);
      return true;
    case 'G':
    case 'I': {
      // The width is hexadecimal, as two characters or between underscores: "I20" is 0x20 and
      // gives "int32_t", and "I_40_" gives "int64_t".
      if (*p == 'G') {
        if (!ISDIGIT(p[1])) return false;
        ++p;
      }
      ++p;
      // At most 36 characters are stored, which leaves room for the terminator; a longer run does
      // not stand at its '_' afterwards and fails.
      char digits[40];
      size_t n = 0;
      if (*p == '_') {
        ++p;
        while (*p && *p != '_' && n < 36) digits[n++] = *p++;
        if (*p != '_') return false;
        ++p;
      } else {
        if (!p[0] || !p[1]) return false;
        digits[n++] = *p++;
        digits[n++] = *p++;
      }
      digits[n] = '\0';
      unsigned bits = static_cast<unsigned>(strtoul(digits, nullptr, 16));
      char buf[32];
      snprintf(buf, sizeof buf, "int%u_t", bits);
      result.append_blank();
      result.append(buf);
      return true;
    }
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
      // Classes used as argument types take a 'B' number as well.
      int b_index = reserve_b();
      demangle_string name;
      if (!class_name(p, name)) return false;
      fill_b(b_index, name);
      result.append_blank();
      result.append(name);
      return true;
    }
    case 't': {
      demangle_string name;
      if (!template_(p, name, nullptr, true, true)) return false;
      result.append_blank();
      result.append(name);
      return true;
    }
    default:
      return false;
  }
}

// Reads a template used as an argument: "z2Zi3Baz" gives "template <class, int> class Baz". The
// parameters may be templates in turn, so it calls itself under the depth limit.
bool Old_demangler::template_template_param(const char*& p, demangle_string& out) {
  Depth depth(this);
  if (!depth.ok()) return false;
  ++p;  // 'z'
  out.append("template <");
  int count;
  if (!get_count(p, &count) || static_cast<size_t>(count) > strlen(p)) return false;
  for (int i = 0; i < count; ++i) {
    if (i) out.append(", ");
    if (*p == 'Z') {
      ++p;
      out.append("class");
    } else if (*p == 'z') {
      if (!template_template_param(p, out)) return false;
    } else {
      // The type reader puts a blank before a fundamental word in a
      // non-empty string; the ", " already separates the parameters.
      demangle_string param;
      if (!type(p, param)) return false;
      out.append(param);
    }
  }
  // The blank keeps two closing brackets from joining into ">>".
  if (out.last() == '>') out.append_char(' ');
  out.append("> class");
  int n = consume_count(p);
  if (n < 0 || static_cast<size_t>(n) > strlen(p)) return false;
  out.append_char(' ');
  out.append(p, n);
  p += n;
  return true;
}

// is_type separates 't', where a class name comes first, from 'H', where tname already holds the
// function's name and only the arguments are read. trawname, if given, receives the name without
// arguments. The cursor stands on the letter at entry.
bool Old_demangler::template_(const char*& p, demangle_string& tname, demangle_string* trawname, bool is_type,
                              bool remember) {
  Depth depth(this);
  if (!depth.ok()) return false;
  ++p;  // 't' or 'H'
  bool java_array = false;
  int b_index = -1;
  if (is_type) {
    if (remember) b_index = reserve_b();
    if (*p == 'z') {
      ++p;
      if (!*p) return false;
      if (!template_param(p, tname)) return false;
      if (trawname) trawname->append(tname);
    } else {
      int r = consume_count(p);
      if (r <= 0 || static_cast<size_t>(r) > strlen(p)) return false;
      // A Java array is spelled as a template with one type argument and is written as the element
      // and brackets: "t6JArray1Zi" gives "int[]" without the name or the '<'.
      java_array = (opts() & DEMANGLE_JAVA) && r == 6 && starts_with(p, "JArray1Z");
      if (!java_array) tname.append(p, r);
      if (trawname) trawname->append(p, r);
      p += r;
    }
  }
  if (!java_array) tname.append("<");
  int count;
  // Every argument takes at least one character: a larger count is a lie
  // that must not size anything.
  if (!get_count(p, &count) || count == 0 || static_cast<size_t>(count) > strlen(p)) return false;
  if (!is_type) {
    // All slots exist from the start and are filled one by one, so an 'X' in the signature finds
    // its argument by index.
    w_->template_args.assign(count, demangle_string());
    w_->have_template_args = true;
  }
  for (int i = 0; i < count; ++i) {
    if (i) tname.append(", ");
    demangle_string arg;
    if (*p == 'Z') {
      ++p;
      if (!type(p, arg)) return false;
    } else if (*p == 'z') {
      if (!template_template_param(p, arg)) return false;
    } else {
      // A value argument is preceded by its type, which is not shown but decides how the value is
      // read: "i5" gives "5" and "b1" gives "true".
      demangle_string dropped;
      Type_kind kind;
      if (!type(p, dropped, &kind)) return false;
      if (!template_value(p, arg, kind)) return false;
    }
    tname.append(arg);
    if (!is_type && i < static_cast<int>(w_->template_args.size())) w_->template_args[i] = arg;
  }
  if (java_array) {
    tname.append("[]");
  } else {
    // Keeps nested brackets apart: "t3Bar1Zt3Baz1Zi" gives "Bar<Baz<int> >".
    if (tname.last() == '>') tname.append_char(' ');
    tname.append(">");
  }
  if (is_type && remember) fill_b(b_index, tname);
  return true;
}

// The letter 'm' is the minus sign: "m5" and "_m5_" both give "-5". A missing or too large number
// fails, possibly after the sign has been written.
bool Old_demangler::integral_value(const char*& p, demangle_string& s) {
  int n;
  if (p[0] == '_' && p[1] == 'm') {
    p += 2;
    s.append_char('-');
    n = consume_count(p);
    if (n >= 0 && *p == '_') ++p;
  } else if (*p == '_') {
    ++p;
    n = consume_count_with_underscores(p);
  } else {
    if (*p == 'm') {
      s.append_char('-');
      ++p;
    }
    n = consume_count(p);
  }
  if (n < 0) return false;
  char buf[24];
  snprintf(buf, sizeof buf, "%d", n);
  s.append(buf);
  return true;
}

// Alternates values and operators until the 'W': "E1pl2W" reads 1, then "pl", then 2, and gives
// "(1 + 2)". All values are read with the kind of the whole argument, and a missing 'W' fails.
bool Old_demangler::template_expression(const char*& p, demangle_string& s, Type_kind kind) {
  ++p;  // 'E'
  s.append_char('(');
  bool need_operator = false;
  while (*p && *p != 'W') {
    if (need_operator) {
      const demangle_old_operator* found = nullptr;
      for (const demangle_old_operator& op : demangle_old_operator_table) {
        if (starts_with(p, op.code)) {
          found = &op;
          break;
        }
      }
      if (!found) return false;
      s.append_char(' ');
      s.append(found->text);
      s.append_char(' ');
      p += strlen(found->code);
    }
    need_operator = true;
    if (!template_value(p, s, kind)) return false;
  }
  if (*p != 'W') return false;
  ++p;
  s.append_char(')');
  return true;
}

// The cursor stands behind the argument's type, and kind decides the form of the value. A 'Y'
// refers to a template parameter whatever the kind.
bool Old_demangler::template_value(const char*& p, demangle_string& s, Type_kind kind) {
  Depth depth(this);
  if (!depth.ok()) return false;
  if (*p == 'Y') return template_param(p, s);
  switch (kind) {
    case tk_integral:
    case tk_none:
      if (*p == 'E') return template_expression(p, s, kind);
      if (*p == 'Q' || *p == 'K') return qualified(p, s, false, true);
      return integral_value(p, s);
    case tk_char: {
      if (*p == 'm') {
        s.append_char('-');
        ++p;
      }
      s.append_char('\'');
      // The character is given by its number, so "65" becomes 'A'. Zero is refused together with a
      // missing number; it would put a NUL into the text.
      int v = consume_count(p);
      if (v <= 0) return false;
      s.append_char(static_cast<char>(v));
      s.append_char('\'');
      return true;
    }
    case tk_bool: {
      int v = consume_count(p);
      if (v == 0) {
        s.append("false");
        return true;
      }
      if (v == 1) {
        s.append("true");
        return true;
      }
      // Takes in 2 and above as well as the -1 of a missing number.
      return false;
    }
    case tk_real:
      if (*p == 'm') {
        s.append_char('-');
        ++p;
      }
      while (ISDIGIT(*p)) s.append_char(*p++);
      if (*p == '.') {
        s.append_char(*p++);
        while (ISDIGIT(*p)) s.append_char(*p++);
      }
      if (*p == 'e') {
        s.append_char(*p++);
        while (ISDIGIT(*p)) s.append_char(*p++);
      }
      return true;
    case tk_pointer:
    case tk_reference:
    case tk_rvalue_reference: {
      if (*p == 'Q') return qualified(p, s, false, true);
      // A counted symbol: "3abc" gives "&abc" for a pointer and "abc" for a reference. The count 0
      // stands for a null value and is written as "0".
      int n = consume_count(p);
      if (n < 0 || static_cast<size_t>(n) > strlen(p)) return false;
      if (n == 0) {
        s.append_char('0');
        return true;
      }
      if (kind == tk_pointer) s.append_char('&');
      embedded_name(p, n, s);
      p += n;
      return true;
    }
  }
  return false;
}

// Looks for the mark between a class name and its packed arguments. On success anchor is where the
// plain name ends and args the first argument.
bool Old_demangler::cfront_anchor(const char* p, int n, const char** anchor, const char** args) {
  std::string_view name(p, n);
  size_t at = std::string_view::npos, anchor_len = 0;
  if (style(DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_HP)) {
    at = name.find("__pt__");
    anchor_len = 6;
  } else if (style(DEMANGLE_STYLE_AUTO | DEMANGLE_STYLE_EDG)) {
    for (const char* a : {"__tm__", "__ps__", "__pt__"}) {
      at = name.find(a);
      if (at != std::string_view::npos) break;
    }
    anchor_len = 6;
    if (at == std::string_view::npos) {
      at = name.find("__S");
      anchor_len = 3;
    }
  }
  if (at == std::string_view::npos) return false;
  const char* q = p + at + anchor_len;
  int len = consume_count(q);
  // The number must cover exactly the rest of the counted name, its underscore included: in
  // "Bar__pt__2_i" the 2 counts "_i". A plain name that happens to contain the mark fails this
  // test. The first comparisons matter because consume_count knows nothing of n and may run past
  // it.
  if (len < 0 || q > p + n || p + n - q != len || *q != '_') return false;
  *anchor = p + at;
  *args = q + 1;
  return true;
}

// A plus sign is dropped and a minus kept; at least one digit must follow.
bool Old_demangler::cfront_literal(const char*& p, demangle_string& out) {
  if (*p == '-') {
    out.append_char('-');
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (!ISDIGIT(*p)) return false;
  while (ISDIGIT(*p)) out.append_char(*p++);
  return true;
}

// Reads one HP argument: 'T' a type, 'U' or 'S' a number with its sign letter, 'A' the address of
// a symbol. "UN5" gives "-5U".
bool Old_demangler::hp_argument(const char*& p, demangle_string& out) {
  switch (*p) {
    case 'T':
      ++p;
      return type(p, out);
    case 'U':
    case 'S': {
      bool is_unsigned = *p == 'U';
      ++p;
      if (*p == 'N') {
        out.append_char('-');
        ++p;
      } else if (*p == 'P') {
        ++p;
      } else if (*p == 'M') {
        // This letter stands for the smallest int by itself, so no digits follow.
        ++p;
        out.append("-2147483648");
        if (is_unsigned) out.append_char('U');
        return true;
      } else {
        return false;
      }
      if (!ISDIGIT(*p)) return false;
      while (ISDIGIT(*p)) out.append_char(*p++);
      if (is_unsigned) out.append_char('U');
      return true;
    }
    case 'A': {
      ++p;
      int n = consume_count(p);
      if (n < 1 || static_cast<size_t>(n) > strlen(p)) return false;
      out.append_char('&');
      embedded_name(p, n, out);
      p += n;
      return true;
    }
    default:
      return false;
  }
}

// Writes a class name of n characters, with template arguments if the style packs any into or
// behind it, and moves the cursor on. There is no failure result: unreadable arguments cut the
// list short, and any text left over is for the caller to accept or refuse. The caller has checked
// that n does not pass the end, so p[n] can be read.
void Old_demangler::cfront_template(const char*& p, int n, demangle_string& out) {
  int saved_options = w_->options;
  const char* anchor;
  const char* args_p;
  if (style(DEMANGLE_STYLE_HP) && p[n] == 'X') {
    const char* lt = static_cast<const char*>(memchr(p, '<', n));
    out.append(p, lt ? lt - p : n);
    p += n + 1;
    w_->template_start = static_cast<int>(out.length());
    out.append_char('<');
    // Function types among the arguments need their parameter lists even when the caller asked for
    // bare names. The saved options come back on each way out.
    w_->options |= DEMANGLE_PARAMS;
    bool first = true;
    while (*p && *p != '_') {
      demangle_string arg;
      // The cursor stays where the argument failed: after "XQ_" the text is "Bar<>", and the 'Q'
      // is left for signature.
      if (!hp_argument(p, arg)) break;
      if (!first) out.append_char(',');
      out.append(arg);
      first = false;
    }
    w_->options = saved_options;
    out.append_char('>');
    if (*p == '_') ++p;
    return;
  }
  if (cfront_anchor(p, n, &anchor, &args_p)) {
    const char* end = p + n;
    out.append(p, anchor - p);
    out.append_char('<');
    w_->options |= DEMANGLE_PARAMS;
    while (args_p < end) {
      const char* before = args_p;
      demangle_string arg;
      bool ok;
      // A value with its type, written as a cast: "XiL5" gives "(int)5".
      if (*args_p == 'X') {
        ++args_p;
        ok = type(args_p, arg);
        if (ok) {
          out.append_char('(');
          out.append(arg);
          out.append_char(')');
          ok = *args_p == 'L';
          if (ok) {
            ++args_p;
            ok = cfront_literal(args_p, out);
          }
        }
      } else if (*args_p == 'L') {
        ++args_p;
        ok = cfront_literal(args_p, out);
      } else {
        ok = type(args_p, arg);
        // type accepts an underscore or the end without moving, and without this test the loop
        // would not finish.
        if (ok && args_p == before) {
          // Nothing read: the name ends here, unfinished.
          w_->options = saved_options;
          p = args_p;
          return;
        }
        if (ok) out.append(arg);
      }
      if (!ok) break;
      out.append_char(',');
    }
    w_->options = saved_options;
    // Each argument adds a comma, and the last one goes only if the list was read to its end.
    // After an argument that fails it stays, as in "Bar<int,>".
    if (args_p >= end && out.last() == ',') out.drop_last();
    out.append_char('>');
    p = end;
    return;
  }
  if (n > 10 && starts_with(p, "_GLOBAL_") && is_marker(p[8]) && p[9] == 'N' && p[10] == p[8])
    out.append("{anonymous}");
  else
    out.append(p, n);
  p += n;
}

// Writes the list with its parentheses if DEMANGLE_PARAMS is set. Otherwise it reads just the
// same, because the cursor has to reach the end of the list and the types have to be numbered.
bool Old_demangler::args(const char*& p, demangle_string& decl) {
  Depth depth(this);
  if (!depth.ok()) return false;
  bool params = opts() & DEMANGLE_PARAMS;
  if (params) {
    decl.append_char('(');
    if (*p == '\0') decl.append("void");
  }
  bool need_comma = false;
  // Pending repeats keep the loop alive even at the end of the text: in "foo__Fin2" nothing
  // follows the 2, yet two more ints are due.
  while ((*p != '_' && *p != '\0' && *p != 'e') || w_->repeats > 0) {
    // Checked before each item, so the text can exceed the limit by what a single item adds.
    if (decl.length() > max_output_length) return false;
    if (w_->repeats == 0 && (*p == 'N' || *p == 'T')) {
      char code = *p++;
      int r = 1;
      // 'N' has a repeat count before the type number, while 'T' means once: in "foo__FiN20" the 2
      // is the count and the 0 the type, which gives three ints in all.
      if (code == 'N' && (!get_count(p, &r) || r > max_repeats)) return false;
      int t;
      // From ten types on, these styles write the number as a plain run of digits without a
      // closing underscore.
      if (style(DEMANGLE_STYLE_HP | DEMANGLE_STYLE_ARM | DEMANGLE_STYLE_EDG) && w_->remembered_types.size() >= 10) {
        t = consume_count(p);
        if (t <= 0) return false;
      } else if (!get_count(p, &t)) {
        return false;
      }
      // Cfront numbers start at one, and the table at zero.
      if (cfront_like()) --t;
      if (t < 0 || t >= static_cast<int>(w_->remembered_types.size())) return false;
      // A copy, because arg records each type it reads and may move the table. For the same reason
      // each replayed argument takes a new number.
      std::string text(w_->remembered_types[t].data() ? w_->remembered_types[t].data() : "",
                       w_->remembered_types[t].length());
      while (r-- > 0) {
        const char* q = text.c_str();
        demangle_string a;
        if (!arg(q, a)) return false;
        if (params) {
          if (need_comma) decl.append(", ");
          decl.append(a);
        }
        need_comma = true;
      }
    } else {
      demangle_string a;
      if (!arg(p, a)) return false;
      if (params) {
        if (need_comma) decl.append(", ");
        decl.append(a);
      }
      need_comma = true;
    }
  }
  if (*p == 'e') {
    ++p;
    if (params) {
      // No blank before the dots: "foo__Fie" gives "foo(int,...)".
      if (need_comma) decl.append_char(',');
      decl.append("...");
    }
  }
  if (params) decl.append_char(')');
  return true;
}

// A function type among the arguments has a list of its own. Its types take no numbers, and its
// 'n' must not repeat an argument of the outer list, so the previous argument and the pending
// repeats are set aside and restored even after a failure.
bool Old_demangler::nested_args(const char*& p, demangle_string& decl) {
  ++w_->forgetting_types;
  demangle_string saved_previous = w_->previous_argument;
  bool saved_have = w_->have_previous_argument;
  int saved_repeats = w_->repeats;
  w_->previous_argument.release();
  w_->have_previous_argument = false;
  w_->repeats = 0;
  bool ok = args(p, decl);
  w_->previous_argument = saved_previous;
  w_->have_previous_argument = saved_have;
  w_->repeats = saved_repeats;
  --w_->forgetting_types;
  return ok;
}

bool Old_demangler::arg(const char*& p, demangle_string& result) {
  // A pending repeat writes the previous argument again and consumes no input.
  if (w_->repeats > 0) {
    --w_->repeats;
    result.append(w_->previous_argument);
    return true;
  }
  if (*p == 'n') {
    ++p;
    int k = consume_count(p);
    if (k <= 0 || k > max_repeats || !w_->have_previous_argument) return false;
    // From ten on the count must be closed by an underscore, as in "n12_".
    if (k > 9) {
      if (*p != '_') return false;
      ++p;
    }
    // This call writes the first copy itself, so one fewer remains: "n2" leaves 1.
    w_->repeats = k - 1;
    result.append(w_->previous_argument);
    return true;
  }
  const char* start = p;
  if (!type(p, result)) return false;
  // Kept as finished text for a following 'n', while remember_type keeps the mangled form for 'T'
  // and 'N'. Copies made by 'n' do not come this way and take no number.
  w_->previous_argument = result;
  w_->have_previous_argument = true;
  remember_type(start, p - start);
  return true;
}

}  // namespace

// The options must be set in work beforehand. Only the outermost call fills the allowance: a name
// of 9 characters gets 20000 + 576 = 20576 units, shared with the names embedded in it. Refilling
// it for those would undo the bound. The result is null or a string to be freed.
char* demangle_old_scheme(demangle_old_work* work, const char* mangled) {
  if (embedded_nesting == 0 && mangled)
    work_left = 20000 + 64 * static_cast<long>(strnlen(mangled, max_name_length + 1));
  Old_demangler d(work);
  return d.demangle(mangled);
}

// demangle leaves these two tables filled. Clearing alone would keep their memory, so
// shrink_to_fit asks for it to be returned.
void free_old_scheme_tables(demangle_old_work* work) {
  work->k_table.clear();
  work->k_table.shrink_to_fit();
  work->b_table.clear();
  work->b_table.shrink_to_fit();
}

// Both the text and the DEMANGLE_ANSI bit must match, so "+" gives "pl" with the bit and "plus"
// without it. The answer points into the static table and must not be freed; null means no such
// operator. opname must not be null.
const char* cplus_mangle_opname(const char* opname, int options) {
  size_t len = strlen(opname);
  for (const demangle_old_operator& op : demangle_old_operator_table)
    if (strlen(op.text) == len && memcmp(op.text, opname, len) == 0 &&
        (options & DEMANGLE_ANSI) == (op.flags & DEMANGLE_ANSI))
      return op.code;
  return nullptr;
}

// Returns 1 with the operator's source text in result, or 0 with an empty string there. A size of
// 0 is allowed: nothing is written and the answer is 0.
int old_scheme_operator_name(const char* opname, char* result, size_t result_size, int options) {
  if (result_size > 0) result[0] = '\0';
  // A fresh state has no remembered types, so a conversion whose type is a back reference fails.
  demangle_old_work work;
  work.options = options;
  // Conversions run the type reader, which refuses to work without an allowance, so it has to be
  // filled here as well.
  if (embedded_nesting == 0) work_left = 20000 + 64 * static_cast<long>(strnlen(opname, max_name_length + 1));
  Old_demangler d(&work);
  demangle_string out;
  // The terminator counts too: "operator+=" has 10 characters and needs a size of 11.
  if (!d.operator_source_form(opname, out)) return 0;
  // The text depends on the input; a buffer too small for it gets nothing
  // rather than a cut or overrun operator name.
  if (out.length() + 1 > result_size) return 0;
  memcpy(result, out.data(), out.length());
  result[out.length()] = '\0';
  return 1;
}

// The array belongs to the whole process, unlike the counters, which each thread has for itself.
// The choice lasts until the next call.
void set_demangler_marker(char c) { markers[0] = c; }
