// Parser of the Itanium C++ ABI demangler: reads a mangled name once, left to
// right, and builds a tree of demangle_node in the pool of one parse state.
// Expressions and template arguments are read by itanium-expression.cc.
//
// Nothing is allocated while parsing: the pool (two nodes per input
// character) and the substitution table (one entry per character) are given
// by the caller, and names point into the input.
#include <climits>
#include <cstring>

#include "utility/demangle/itanium-internal.h"
#include "utility/safe-ctype.h"

// Recursive-descent reader whose functions share one demangle_parse_state: a cursor, a node pool,
// a table of substitutions, the last name read and two context flags. cplus_demangle_init_info
// sets the counters and capacities; the caller then attaches the node and substitution arrays
// before anything is parsed. Control normally enters at cplus_demangle_mangled_name, passes to the
// encoding, then to its name, and from there to the types of the signature, which may lead back to
// names, expressions and template arguments. A null result means failure and is handed up through
// the callers. Substitutions are referred to by position, so the order in which nodes are recorded
// is part of the grammar.
#define NL(s) s, (sizeof(s) - 1)

// Entries 0 to 25 are found by the type's letter minus 'a', so "i" takes entry 8, int; the null
// rows hold the places of letters that name no builtin here. From 26 on, entries are picked by the
// fixed numbers in cplus_demangle_type and float_type_index, and the expression reader compares
// against entry 32. Inserting or moving a row therefore changes what names mean. NL supplies a
// text together with its length, and because it uses sizeof it works on string literals, not on
// pointers.
const demangle_builtin_type_info cplus_demangle_builtin_types[demangle_builtin_type_count] = {
    {NL("signed char"), NL("signed char"), LS_PLAIN},
    {NL("bool"), NL("boolean"), LS_BOOL},
    {NL("char"), NL("byte"), LS_PLAIN},
    {NL("double"), NL("double"), LS_FLOAT},
    {NL("long double"), NL("long double"), LS_FLOAT},
    {NL("float"), NL("float"), LS_FLOAT},
    {NL("__float128"), NL("__float128"), LS_FLOAT},
    {NL("unsigned char"), NL("unsigned char"), LS_PLAIN},
    {NL("int"), NL("int"), LS_INT},
    {NL("unsigned int"), NL("unsigned"), LS_UNSIGNED},
    {nullptr, 0, nullptr, 0, LS_PLAIN},
    {NL("long"), NL("long"), LS_LONG},
    {NL("unsigned long"), NL("unsigned long"), LS_UNSIGNED_LONG},
    {NL("__int128"), NL("__int128"), LS_PLAIN},
    {NL("unsigned __int128"), NL("unsigned __int128"), LS_PLAIN},
    {nullptr, 0, nullptr, 0, LS_PLAIN},
    {nullptr, 0, nullptr, 0, LS_PLAIN},
    {nullptr, 0, nullptr, 0, LS_PLAIN},
    {NL("short"), NL("short"), LS_PLAIN},
    {NL("unsigned short"), NL("unsigned short"), LS_PLAIN},
    {nullptr, 0, nullptr, 0, LS_PLAIN},
    {NL("void"), NL("void"), LS_VOID},
    {NL("wchar_t"), NL("char"), LS_PLAIN},
    {NL("long long"), NL("long"), LS_LONG_LONG},
    {NL("unsigned long long"), NL("unsigned long long"), LS_UNSIGNED_LONG_LONG},
    {NL("..."), NL("..."), LS_PLAIN},
    {NL("decimal32"), NL("decimal32"), LS_PLAIN},
    {NL("decimal64"), NL("decimal64"), LS_PLAIN},
    {NL("decimal128"), NL("decimal128"), LS_PLAIN},
    {NL("half"), NL("half"), LS_FLOAT},
    {NL("char16_t"), NL("char16_t"), LS_PLAIN},
    {NL("char32_t"), NL("char32_t"), LS_PLAIN},
    {NL("decltype(nullptr)"), NL("decltype(nullptr)"), LS_PLAIN},
    {NL("char8_t"), NL("char8_t"), LS_PLAIN},
    {NL("_Float16"), NL("_Float16"), LS_FLOAT},
    {NL("_Float32"), NL("_Float32"), LS_FLOAT},
    {NL("_Float64"), NL("_Float64"), LS_FLOAT},
    {NL("_Float128"), NL("_Float128"), LS_FLOAT},
    {NL("_Float32x"), NL("_Float32x"), LS_FLOAT},
    {NL("_Float64x"), NL("_Float64x"), LS_FLOAT},
    {NL("_Float128x"), NL("_Float128x"), LS_FLOAT},
    {NL("std::bfloat16_t"), NL("std::bfloat16_t"), LS_FLOAT},
};

// Sorted by code in byte order: the operator reader searches it by halves.
const demangle_operator_info cplus_demangle_operators[demangle_operator_count + 1] = {
    {"aN", NL("&="), 2},
    {"aS", NL("="), 2},
    {"aa", NL("&&"), 2},
    {"ad", NL("&"), 1},
    {"an", NL("&"), 2},
    {"at", NL("alignof "), 1},
    {"az", NL("alignof "), 1},
    {"cc", NL("const_cast"), 2},
    {"cl", NL("()"), 2},
    {"cm", NL(","), 2},
    {"co", NL("~"), 1},
    {"dV", NL("/="), 2},
    {"da", NL("delete[] "), 1},
    {"dc", NL("dynamic_cast"), 2},
    {"de", NL("*"), 1},
    {"dl", NL("delete "), 1},
    {"ds", NL(".*"), 2},
    {"dt", NL("."), 2},
    {"dv", NL("/"), 2},
    {"eO", NL("^="), 2},
    {"eo", NL("^"), 2},
    {"eq", NL("=="), 2},
    {"fL", NL("..."), 3},
    {"fR", NL("..."), 3},
    {"fl", NL("..."), 2},
    {"fr", NL("..."), 2},
    {"ge", NL(">="), 2},
    {"gs", NL("::"), 1},
    {"gt", NL(">"), 2},
    {"ix", NL("[]"), 2},
    {"lS", NL("<<="), 2},
    {"le", NL("<="), 2},
    {"li", NL("operator\"\" "), 1},
    {"ls", NL("<<"), 2},
    {"lt", NL("<"), 2},
    {"mI", NL("-="), 2},
    {"mL", NL("*="), 2},
    {"mi", NL("-"), 2},
    {"ml", NL("*"), 2},
    {"mm", NL("--"), 1},
    {"na", NL("new[]"), 3},
    {"ne", NL("!="), 2},
    {"ng", NL("-"), 1},
    {"nt", NL("!"), 1},
    {"nw", NL("new"), 3},
    {"oR", NL("|="), 2},
    {"oo", NL("||"), 2},
    {"or", NL("|"), 2},
    {"pL", NL("+="), 2},
    {"pl", NL("+"), 2},
    {"pm", NL("->*"), 2},
    {"pp", NL("++"), 1},
    {"ps", NL("+"), 1},
    {"pt", NL("->"), 2},
    {"qu", NL("?"), 3},
    {"rM", NL("%="), 2},
    {"rS", NL(">>="), 2},
    {"rc", NL("reinterpret_cast"), 2},
    {"rm", NL("%"), 2},
    {"rs", NL(">>"), 2},
    {"sP", NL("sizeof..."), 1},
    {"sZ", NL("sizeof..."), 1},
    {"sc", NL("static_cast"), 2},
    {"ss", NL("<=>"), 2},
    {"st", NL("sizeof "), 1},
    {"sz", NL("sizeof "), 1},
    {"te", NL("typeid "), 1},
    {"ti", NL("typeid "), 1},
    {"tr", NL("throw"), 0},
    {"tw", NL("throw "), 1},
    {nullptr, nullptr, 0, 0},
};

// Each row gives the letter after 'S', a short expansion, a full expansion and the bare class name
// that a following constructor or destructor takes. The row for 't' has no class name because a
// namespace has no constructors, and parse_substitution then leaves last_name as it was.
const demangle_std_abbreviation demangle_std_abbreviations[7] = {
    {'t', NL("std"), NL("std"), nullptr, 0},
    {'a', NL("std::allocator"), NL("std::allocator"), NL("allocator")},
    {'b', NL("std::basic_string"), NL("std::basic_string"), NL("basic_string")},
    {'s', NL("std::string"), NL("std::basic_string<char, std::char_traits<char>, std::allocator<char> >"),
     NL("basic_string")},
    {'i', NL("std::istream"), NL("std::basic_istream<char, std::char_traits<char> >"), NL("basic_istream")},
    {'o', NL("std::ostream"), NL("std::basic_ostream<char, std::char_traits<char> >"), NL("basic_ostream")},
    {'d', NL("std::iostream"), NL("std::basic_iostream<char, std::char_traits<char> >"), NL("basic_iostream")},
};

namespace {

// What demangle_new_node demands of the operands, per kind.
enum Operand_rule : unsigned char { OWN, BOTH, LEFT, RIGHT, ANY };

// Indexed by the numeric value of demangle_node_kind, so a kind added to the enumeration needs its
// rule at the same position here. OWN marks the kinds whose union holds something other than two
// child pointers; demangle_new_node refuses them and they are built by the new_ functions below.
// LEFT and RIGHT name the one operand that must be present, while the other may be null.
constexpr Operand_rule operand_rules[demangle_node_kind_count] = {
    OWN,  BOTH, BOTH,  BOTH, BOTH, OWN,  OWN,  OWN,  OWN,   LEFT,  // 0-9
    LEFT, BOTH, LEFT,  LEFT, LEFT, LEFT, LEFT, LEFT, LEFT,  LEFT,  // 10-19
    LEFT, LEFT, LEFT,  LEFT, OWN,  ANY,  ANY,  ANY,  ANY,   ANY,   // 20-29
    ANY,  ANY,  ANY,   BOTH, LEFT, LEFT, LEFT, LEFT, LEFT,  OWN,   // 30-39
    LEFT, ANY,  RIGHT, BOTH, OWN,  BOTH, ANY,  ANY,  RIGHT, OWN,   // 40-49
    OWN,  LEFT, LEFT,  LEFT, BOTH, BOTH, BOTH, BOTH, BOTH,  LEFT,  // 50-59
    BOTH, BOTH, LEFT,  BOTH, OWN,  OWN,  LEFT, LEFT, LEFT,  OWN,   // 60-69
    OWN,  OWN,  LEFT,  LEFT, LEFT, BOTH, ANY,  BOTH, ANY,   ANY,   // 70-79
};

// Hands out the next pool slot, or null when the pool is used up. The counter and both child
// pointers are cleared because a slot can be handed out twice: cplus_demangle_type lowers
// next_node again when it goes back over template arguments. The kind is not set here, so each
// caller has to fill it in.
demangle_node* take_node(demangle_parse_state* st) {
  if (st->next_node >= st->node_capacity) return nullptr;
  demangle_node* n = &st->nodes[st->next_node++];
  n->print_count = 0;
  n->u.op.left = nullptr;
  n->u.op.right = nullptr;
  return n;
}

demangle_node* new_own(demangle_parse_state* st, demangle_node_kind kind) {
  demangle_node* n = take_node(st);
  if (n) n->kind = kind;
  return n;
}

// The text is not copied, so it must outlive the tree. An empty or negative length is refused,
// which means a name node has at least one character.
demangle_node* new_name_kind(demangle_parse_state* st, demangle_node_kind kind, const char* text, int length) {
  if (!text || length <= 0) return nullptr;
  demangle_node* n = new_own(st, kind);
  if (n) {
    n->u.name.text = text;
    n->u.name.length = length;
  }
  return n;
}

// The check on the name rejects the null rows of the builtin table.
demangle_node* new_builtin(demangle_parse_state* st, const demangle_builtin_type_info* t) {
  if (!t || !t->name) return nullptr;
  demangle_node* n = new_own(st, dn_builtin);
  if (n) n->u.builtin = t;
  return n;
}

// Fails when NAME is null. This is what rejects a constructor or destructor that comes before any
// class name has been read, since last_name is then still null.
demangle_node* new_tagged(demangle_parse_state* st, demangle_node_kind kind, int value, demangle_node* name) {
  if (!name) return nullptr;
  demangle_node* n = new_own(st, kind);
  if (n) {
    n->u.tagged.kind = value;
    n->u.tagged.name = name;
  }
  return n;
}

demangle_node* new_numbered(demangle_parse_state* st, demangle_node_kind kind, demangle_node* node, int number) {
  demangle_node* n = new_own(st, kind);
  if (n) {
    n->u.numbered.node = node;
    n->u.numbered.number = number;
  }
  return n;
}

demangle_node* parse_type_checked(demangle_parse_state* st);
demangle_node* parse_function_type(demangle_parse_state* st);
demangle_node* parse_abi_tags(demangle_parse_state* st, demangle_node* node);

bool is_ref_qualifier(const demangle_node* n) {
  return n && (n->kind == dn_lvalue_ref_qualifier || n->kind == dn_rvalue_ref_qualifier);
}

// Only looks ahead and consumes nothing. 'D' needs its second letter because it also begins types
// such as "Dp" and "Dn", and in a nested name a destructor such as "D1".
bool is_qualifier_start(const demangle_parse_state* st) {
  char c = demangle_peek(st);
  if (c == 'r' || c == 'V' || c == 'K') return true;
  if (c == 'D') {
    char d = demangle_peek_at(st, 1);
    return d == 'O' || d == 'o' || d == 'w' || d == 'x';
  }
  return false;
}

// Reads the optional number that tells apart local entities of the same name. The value is dropped
// and only its form is checked: "_3" is accepted, and "__12_" needs the closing underscore because
// its number is 10 or more. An absent discriminator counts as success, so callers can call this
// without looking ahead.
int parse_discriminator(demangle_parse_state* st) {
  if (demangle_peek(st) != '_') return 1;
  demangle_advance(st, 1);
  if (demangle_peek(st) == '_') {
    demangle_advance(st, 1);
    int num = demangle_parse_number(st);
    if (num < 0) return 0;
    if (num >= 10 && !demangle_check_char(st, '_')) return 0;
    return 1;
  }
  return demangle_parse_number(st) >= 0;
}

// Steps over the offsets of a thunk: "h <number> _" or "v <number> _ <number> _". A LETTER of NUL
// means that the kind has yet to be read from the text; otherwise the caller has already consumed
// it. In "Thn16_" the caller takes "Th" and this function takes "n16_". The numbers themselves are
// not kept.
int parse_call_offset(demangle_parse_state* st, char letter) {
  if (letter == '\0') {
    letter = demangle_peek(st);
    if (letter == '\0') return 0;
    demangle_advance(st, 1);
  }
  if (letter == 'h') {
    demangle_parse_number(st);
  } else if (letter == 'v') {
    demangle_parse_number(st);
    if (!demangle_check_char(st, '_')) return 0;
    demangle_parse_number(st);
  } else {
    return 0;
  }
  return demangle_check_char(st, '_');
}

// Reads "S_", "S<base 36>_" or a one-letter std abbreviation. The numbered form starts one late:
// "S_" is entry 0, "S0_" is entry 1, "SA_" is entry 11, and "S10_" is 1 * 36 + 0 + 1 = 37.
// IN_PREFIX tells that a constructor or destructor may follow, which changes the expansion chosen.
demangle_node* parse_substitution(demangle_parse_state* st, bool in_prefix) {
  if (!demangle_check_char(st, 'S')) return nullptr;
  char c = demangle_peek(st);
  if (c == '_' || ISDIGIT(c) || ISUPPER(c)) {
    unsigned long id = 0;
    if (c != '_') {
      do {
        unsigned long digit;
        if (ISDIGIT(c))
          digit = c - '0';
        else if (ISUPPER(c))
          digit = c - 'A' + 10;
        else
          return nullptr;
        id = id * 36 + digit;
        if (id > INT_MAX) return nullptr;
        demangle_advance(st, 1);
        c = demangle_peek(st);
      } while (c != '_');
      ++id;
    }
    demangle_advance(st, 1);
    // Only entries already recorded can be named, so an index that points ahead of the parse fails
    // here. The node returned is the recorded one itself, not a copy, so the tree may hold the
    // same node in several places.
    if (id >= static_cast<unsigned long>(st->next_sub)) return nullptr;
    return st->subs[id];
  }
  bool verbose = (st->options & DEMANGLE_VERBOSE) != 0;
  if (!verbose && in_prefix) {
    char after = demangle_peek_at(st, 1);
    // The abbreviation names the class of a constructor or destructor, which
    // prints with the class's own, unabbreviated name.
    if (after == 'C' || after == 'D') verbose = true;
  }
  for (const demangle_std_abbreviation& a : demangle_std_abbreviations) {
    if (a.code != c) continue;
    demangle_advance(st, 1);
    // A constructor after the abbreviation takes its name from here. For "SsC1" the last name
    // becomes "basic_string", although the scope was written with a single letter.
    if (a.set_last_name) st->last_name = new_name_kind(st, dn_std_abbreviation, a.set_last_name, a.set_last_name_len);
    demangle_node* n = verbose ? new_name_kind(st, dn_std_abbreviation, a.full_expansion, a.full_len)
                               : new_name_kind(st, dn_std_abbreviation, a.simple_expansion, a.simple_len);
    if (n && demangle_peek(st) == 'B') {
      n = parse_abi_tags(st, n);
      if (!demangle_add_substitution(st, n)) return nullptr;
    }
    return n;
  }
  return nullptr;
}

// Wraps the node once for each "B <source name>", the first tag innermost. Reading a tag goes
// through demangle_parse_source_name, which sets last_name; without putting the old value back, a
// constructor after a tagged class would be named after the tag.
demangle_node* parse_abi_tags(demangle_parse_state* st, demangle_node* node) {
  demangle_node* hold = st->last_name;
  while (node && demangle_peek(st) == 'B') {
    demangle_advance(st, 1);
    demangle_node* tag = demangle_parse_source_name(st);
    node = demangle_new_node(st, dn_abi_tagged, node, tag);
  }
  st->last_name = hold;
  return node;
}

// Constructors and destructors carry no name of their own and take the class from last_name. In
// "N3FooC1E" the source name "Foo" sets it and "C1" then builds a constructor of Foo. The digit is
// kept in the node as the constructor's variant, and for destructors it is mapped to a DTOR_
// value.
demangle_node* parse_ctor_dtor_name(demangle_parse_state* st) {
  if (demangle_check_char(st, 'C')) {
    bool inheriting = demangle_check_char(st, 'I');
    char c = demangle_peek(st);
    if (c < '1' || c > '5') return nullptr;
    demangle_advance(st, 1);
    // An inheriting constructor is a constructor of the derived class; the
    // type after it names the base whose constructor it inherits and must
    // not rename it.
    demangle_node* cls = st->last_name;
    // The base type has to be parsed even though its node is not used, to move the cursor past it
    // and to record its substitutions.
    if (inheriting) {
      if (!parse_type_checked(st)) return nullptr;
      st->last_name = cls;
    }
    return new_tagged(st, dn_constructor, c - '0', cls);
  }
  if (demangle_check_char(st, 'D')) {
    int kind;
    switch (demangle_peek(st)) {
      case '0':
        kind = DTOR_DELETING;
        break;
      case '1':
        kind = DTOR_COMPLETE_OBJECT;
        break;
      case '2':
        kind = DTOR_BASE_OBJECT;
        break;
      case '4':
        kind = DTOR_UNIFIED;
        break;
      case '5':
        kind = DTOR_OBJECT_GROUP;
        break;
      default:
        return nullptr;
    }
    demangle_advance(st, 1);
    return new_tagged(st, dn_destructor, kind, st->last_name);
  }
  return nullptr;
}

// Reads a chain of qualifiers and returns the innermost empty slot, into
// which the caller hangs the qualified node; null on failure.
demangle_node** parse_cv_qualifiers(demangle_parse_state* st, demangle_node** slot, bool member) {
  // Keeps the head of the chain so that the qualifiers can be revisited once the text after them
  // is known. Each new node goes into the left slot of the one before, so for "VKi" the volatile
  // node holds the const node, and the returned slot is where the caller puts int.
  demangle_node** start = slot;
  while (is_qualifier_start(st)) {
    char c = demangle_peek(st);
    demangle_advance(st, 1);
    demangle_node_kind kind;
    demangle_node* right = nullptr;
    if (c == 'r') {
      kind = member ? dn_restrict_this : dn_restrict;
    } else if (c == 'V') {
      kind = member ? dn_volatile_this : dn_volatile;
    } else if (c == 'K') {
      kind = member ? dn_const_this : dn_const;
    } else {
      // The 'D' forms are "Dx", "Do", "DO <expression> E" and "Dw <types> E". Plain "Do" and "DO"
      // both give dn_noexcept, and the right operand is null only in the plain form. The
      // expression is read with the flag set so that a "cv" inside it is taken as a cast.
      char d = demangle_peek(st);
      demangle_advance(st, 1);
      if (d == 'x') {
        kind = dn_transaction_safe;
      } else if (d == 'o') {
        kind = dn_noexcept;
      } else if (d == 'O') {
        kind = dn_noexcept;
        right = demangle_parse_flagged_expression(st);
        if (!right || !demangle_check_char(st, 'E')) return nullptr;
      } else {
        kind = dn_throw_spec;
        right = demangle_parse_parameter_list(st);
        if (!right || !demangle_check_char(st, 'E')) return nullptr;
      }
    }
    *slot = demangle_new_node(st, kind, nullptr, right);
    if (!*slot) return nullptr;
    slot = &(*slot)->u.op.left;
  }
  if (!member && demangle_peek(st) == 'F') {
    // Qualifiers in front of a function type qualify the function (a member
    // function's this), not a value.
    for (demangle_node** p = start; p != slot; p = &(*p)->u.op.left) {
      demangle_node* n = *p;
      if (n->kind == dn_restrict)
        n->kind = dn_restrict_this;
      else if (n->kind == dn_volatile)
        n->kind = dn_volatile_this;
      else if (n->kind == dn_const)
        n->kind = dn_const_this;
    }
  }
  return slot;
}

// Used behind a function type's parameters, where 'R' or 'O' stands directly before the closing
// 'E'. The qualifier wraps the whole function node; cplus_demangle_type later lifts it outside any
// cv-qualifiers. A null node passes through as null.
demangle_node* parse_ref_qualifier(demangle_parse_state* st, demangle_node* node) {
  if (!node) return nullptr;
  if (demangle_check_char(st, 'R')) return demangle_new_node(st, dn_lvalue_ref_qualifier, node, nullptr);
  if (demangle_check_char(st, 'O')) return demangle_new_node(st, dn_rvalue_ref_qualifier, node, nullptr);
  return node;
}

// Reads "F [Y] <return type> <parameters> [R|O] E". The 'Y' is accepted but leaves no trace in the
// tree. The return type is always asked for, since a function type spells it out even where a
// plain function's name does not.
demangle_node* parse_function_type(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'F')) return nullptr;
  demangle_check_char(st, 'Y');
  demangle_node* ft = demangle_parse_bare_function_type(st, 1);
  ft = parse_ref_qualifier(st, ft);
  if (!ft || !demangle_check_char(st, 'E')) return nullptr;
  return ft;
}

// Follows the right-hand sides of scopes and local names down to the last component, the one that
// says what kind of function this is.
bool is_ctor_dtor_or_conversion(const demangle_node* n) {
  while (n) {
    switch (n->kind) {
      case dn_scoped_name:
      case dn_local_name:
        n = n->u.op.right;
        break;
      case dn_constructor:
      case dn_destructor:
      case dn_conversion_operator:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Decides whether the first type of a signature is a return type or already a parameter. In
// "_Z1fIiEvT_" the name is a template instance, so 'v' is the return type and "T_" the parameter;
// in "_Z1fi" the 'i' is a parameter. Template constructors, destructors and conversion operators
// encode no return type, so reading one would shift the whole list by one type.
bool has_return_type(const demangle_node* n) {
  if (!n) return false;
  if (n->kind == dn_template_instance) return !is_ctor_dtor_or_conversion(n->u.op.left);
  if (demangle_is_function_qualifier(n->kind)) return has_return_type(n->u.op.left);
  // A function declared inside another (a generic lambda's call operator, a
  // member template of a local class) is a template instance in its own
  // right and carries its return type like any other.
  if (n->kind == dn_local_name) return has_return_type(n->u.op.right);
  return false;
}

// The leading count includes the underscore after it, hence the decrement. "$S", "$_" and "$$"
// stand for '/', '.' and '$' and use two counted characters each. For "5_a$Sb" four characters
// remain, which give "a", '/' and "b", joined from left to right in concatenation nodes.
demangle_node* parse_java_resource(demangle_parse_state* st) {
  int len = demangle_parse_number(st);
  if (len <= 1 || !demangle_check_char(st, '_')) return nullptr;
  --len;
  demangle_node* joined = nullptr;
  while (len > 0) {
    char c = demangle_peek(st);
    if (c == '\0') return nullptr;
    demangle_node* piece;
    if (c == '$') {
      char e = demangle_peek_at(st, 1);
      char ch;
      if (e == 'S')
        ch = '/';
      else if (e == '_')
        ch = '.';
      else if (e == '$')
        ch = '$';
      else
        return nullptr;
      demangle_advance(st, 2);
      len -= 2;
      piece = new_own(st, dn_character);
      if (piece) piece->u.character = ch;
    } else {
      int i = 0;
      while (i < len && demangle_peek_at(st, i) != '\0' && demangle_peek_at(st, i) != '$') ++i;
      piece = demangle_new_name_node(st, st->cursor, i);
      demangle_advance(st, i);
      len -= i;
    }
    if (!piece) return nullptr;
    joined = joined ? demangle_new_node(st, dn_concatenation, joined, piece) : piece;
    if (!joined) return nullptr;
  }
  return demangle_new_node(st, dn_java_resource, joined, nullptr);
}

// Handles the names that begin with 'T' or 'G'. In the first group, the cases that only set KIND
// share the tail below the switch, which reads one type. The others return on their own because
// they take an encoding, a name or two types instead. Nested encodings are read with top_level 0,
// so their signatures are consumed whatever the options say.
demangle_node* parse_special_name(demangle_parse_state* st) {
  if (demangle_check_char(st, 'T')) {
    char c = demangle_peek(st);
    if (c == '\0') return nullptr;
    demangle_advance(st, 1);
    demangle_node_kind kind;
    switch (c) {
      case 'V':
        kind = dn_vtable_of;
        break;
      case 'T':
        kind = dn_vtt_of;
        break;
      case 'I':
        kind = dn_typeinfo_of;
        break;
      case 'S':
        kind = dn_typeinfo_name_of;
        break;
      case 'F':
        kind = dn_typeinfo_function_of;
        break;
      case 'J':
        kind = dn_java_class_of;
        break;
      case 'h': {
        if (!parse_call_offset(st, 'h')) return nullptr;
        demangle_node* enc = demangle_parse_encoding(st, 0);
        return demangle_new_node(st, dn_nonvirtual_thunk, enc, nullptr);
      }
      case 'v': {
        if (!parse_call_offset(st, 'v')) return nullptr;
        demangle_node* enc = demangle_parse_encoding(st, 0);
        return demangle_new_node(st, dn_virtual_thunk, enc, nullptr);
      }
      // A covariant thunk has two offsets, one for this and one for the result. Each brings its
      // own letter, so NUL is passed to have it read from the text.
      case 'c': {
        if (!parse_call_offset(st, '\0') || !parse_call_offset(st, '\0')) return nullptr;
        demangle_node* enc = demangle_parse_encoding(st, 0);
        return demangle_new_node(st, dn_covariant_thunk, enc, nullptr);
      }
      // The complete type is written first and the base second, with an offset between them that
      // is checked but not kept. The node holds them the other way round, base on the left.
      case 'C': {
        demangle_node* complete = parse_type_checked(st);
        if (!complete) return nullptr;
        if (demangle_parse_number(st) < 0 || !demangle_check_char(st, '_')) return nullptr;
        demangle_node* base = parse_type_checked(st);
        return demangle_new_node(st, dn_construction_vtable_of, base, complete);
      }
      case 'H': {
        demangle_node* name = demangle_parse_name(st);
        return demangle_new_node(st, dn_tls_init_function, name, nullptr);
      }
      case 'W': {
        demangle_node* name = demangle_parse_name(st);
        return demangle_new_node(st, dn_tls_wrapper_function, name, nullptr);
      }
      default:
        return nullptr;
    }
    demangle_node* type = parse_type_checked(st);
    return demangle_new_node(st, kind, type, nullptr);
  }
  if (demangle_check_char(st, 'G')) {
    char c = demangle_peek(st);
    if (c == '\0') return nullptr;
    demangle_advance(st, 1);
    switch (c) {
      case 'V': {
        demangle_node* name = demangle_parse_name(st);
        return demangle_new_node(st, dn_guard_variable, name, nullptr);
      }
      case 'R': {
        demangle_node* name = demangle_parse_name(st);
        if (!name) return nullptr;
        demangle_node* num = demangle_new_number(st, demangle_parse_number(st));
        return demangle_new_node(st, dn_reference_temporary, name, num);
      }
      case 'A': {
        demangle_node* enc = demangle_parse_encoding(st, 0);
        return demangle_new_node(st, dn_hidden_alias, enc, nullptr);
      }
      case 'T': {
        char t = demangle_peek(st);
        if (t != '\0') demangle_advance(st, 1);
        demangle_node_kind kind = t == 'n' ? dn_nontransaction_clone : dn_transaction_clone;
        demangle_node* enc = demangle_parse_encoding(st, 0);
        return demangle_new_node(st, kind, enc, nullptr);
      }
      case 'r':
        return parse_java_resource(st);
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// Reads "Z <encoding> E" and then the entity inside that function: 's' for a string literal, or a
// name, which "d <number> _" may precede when it lives in a default argument. The function's
// encoding is parsed with top_level 0, because its signature has to be consumed for the 'E' to be
// found.
demangle_node* parse_local_name(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'Z')) return nullptr;
  demangle_node* function = demangle_parse_encoding(st, 0);
  if (!function || !demangle_check_char(st, 'E')) return nullptr;
  demangle_node* entity;
  if (demangle_check_char(st, 's')) {
    if (!parse_discriminator(st)) return nullptr;
    entity = demangle_new_name_node(st, NL("string literal"));
  } else {
    // Here -1 means that no default argument is involved. "d_" gives 0 and "d0_" gives 1.
    int number = -1;
    if (demangle_check_char(st, 'd')) {
      number = demangle_parse_compact_number(st);
      if (number < 0) return nullptr;
    }
    entity = demangle_parse_name(st);
    // Closures and unnamed types already carry a number of their own, so no discriminator is
    // looked for after them.
    if (!entity || (entity->kind != dn_closure_type && entity->kind != dn_unnamed_type)) {
      if (!parse_discriminator(st)) return nullptr;
    }
    // A null entity goes into the scope node unchecked; printing it fails.
    if (number >= 0) entity = new_numbered(st, dn_default_argument_scope, entity, number);
  }
  return demangle_new_node(st, dn_local_name, function, entity);
}

// Builds the scope from left to right and stops at the 'E' without consuming it. Each partial
// prefix is recorded as a substitution, but not the complete name, which is left to the caller.
// For "1A1B1fE" the table receives A and A::B, and A::B::f is returned unrecorded. An 'E' at the
// very start returns null.
demangle_node* parse_prefix(demangle_parse_state* st) {
  demangle_node* prefix = nullptr;
  for (;;) {
    char c = demangle_peek(st);
    if (c == '\0') return nullptr;
    if (c == 'E') return prefix;
    demangle_node* component = nullptr;
    bool substitution = false;
    // 'D' is ambiguous: "DT" and "Dt" open a decltype used as a scope, while other letters belong
    // to a destructor's name.
    if (c == 'D') {
      char d = demangle_peek_at(st, 1);
      component = (d == 'T' || d == 't') ? parse_type_checked(st) : demangle_parse_unqualified_name(st);
    } else if (ISDIGIT(c) || ISLOWER(c) || c == 'C' || c == 'U' || c == 'L') {
      component = demangle_parse_unqualified_name(st);
    } else if (c == 'S') {
      component = parse_substitution(st, true);
      substitution = true;
    } else if (c == 'I') {
      // Template arguments apply to the whole prefix read so far, so they need one and replace it.
      // The other components are added to the prefix by a scope node further down.
      if (!prefix) return nullptr;
      demangle_node* args = demangle_parse_template_args(st);
      prefix = demangle_new_node(st, dn_template_instance, prefix, args);
    } else if (c == 'T') {
      component = demangle_parse_template_param(st);
    } else if (c == 'M') {
      if (!prefix) return nullptr;
      demangle_advance(st, 1);
      continue;
    } else {
      return nullptr;
    }
    if (c != 'I') prefix = prefix ? demangle_new_node(st, dn_scoped_name, prefix, component) : component;
    // A prefix that came straight from a substitution is not recorded a second time, since that
    // would shift the numbers of later references. The test for 'E' is what keeps the complete
    // name out of the table.
    if (!substitution && demangle_peek(st) != 'E') {
      if (!prefix || !demangle_add_substitution(st, prefix)) return nullptr;
    }
  }
}

// Qualifiers come before the name they apply to, so their chain is built first and the prefix goes
// into its innermost slot. A ref-qualifier node is made with an empty operand and closed over the
// result afterwards, which puts it outermost: "NKR1A1fE" gives the ref node, then const, then
// A::f.
demangle_node* parse_nested_name(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'N')) return nullptr;
  demangle_node* result = nullptr;
  demangle_node** slot = parse_cv_qualifiers(st, &result, true);
  if (!slot) return nullptr;
  demangle_node* ref = nullptr;
  char c = demangle_peek(st);
  if (c == 'R' || c == 'O') {
    demangle_advance(st, 1);
    ref = demangle_new_node(st, c == 'R' ? dn_lvalue_ref_qualifier : dn_rvalue_ref_qualifier, nullptr, nullptr);
    if (!ref) return nullptr;
  }
  *slot = parse_prefix(st);
  if (!*slot) return nullptr;
  if (ref) {
    ref->u.op.left = result;
    result = ref;
  }
  if (!demangle_check_char(st, 'E')) return nullptr;
  return result;
}

// The dimension may be absent as in "A_i", a run of digits as in "A3_i", or an expression. Digits
// are kept as text and never converted, so no numeric range applies to them. An absent dimension
// leaves the left operand null.
demangle_node* parse_array_type(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'A')) return nullptr;
  demangle_node* dim = nullptr;
  char c = demangle_peek(st);
  if (c != '_') {
    if (ISDIGIT(c)) {
      const char* s = st->cursor;
      while (ISDIGIT(demangle_peek(st))) demangle_advance(st, 1);
      dim = demangle_new_name_node(st, s, static_cast<int>(st->cursor - s));
    } else {
      dim = demangle_parse_flagged_expression(st);
    }
    if (!dim) return nullptr;
  }
  if (!demangle_check_char(st, '_')) return nullptr;
  demangle_node* element = parse_type_checked(st);
  return demangle_new_node(st, dn_array, dim, element);
}

// After "Dv" comes a number as in "Dv4_f", or an underscore and an expression. Either way a
// further underscore separates the count from the element type.
demangle_node* parse_vector_type(demangle_parse_state* st) {
  demangle_node* dim;
  if (demangle_check_char(st, '_'))
    dim = demangle_parse_flagged_expression(st);
  else
    dim = demangle_new_number(st, demangle_parse_number(st));
  if (!dim || !demangle_check_char(st, '_')) return nullptr;
  demangle_node* element = parse_type_checked(st);
  return demangle_new_node(st, dn_vector, dim, element);
}

// A leading number tells the accum form from the fract form. That number and the one after the
// type are consumed but not stored; the last letter decides about saturation. The caller tries the
// floating types first, because these too begin with digits.
demangle_node* parse_fixed_point_type(demangle_parse_state* st) {
  bool accum = ISDIGIT(demangle_peek(st));
  if (accum) demangle_parse_number(st);
  demangle_node* length = parse_type_checked(st);
  if (!length) return nullptr;
  demangle_parse_number(st);
  char c = demangle_peek(st);
  if (c != '\0') demangle_advance(st, 1);
  demangle_node* n = new_own(st, dn_fixed_point);
  if (n) {
    n->u.fixed.length = length;
    n->u.fixed.accum = accum;
    n->u.fixed.sat = c == 's';
  }
  return n;
}

// The binary floating types of N bits, "DF <N> _" (_FloatN) and "DF <N> x"
// (_FloatNx), and "DF16b" (std::bfloat16_t). Anything else after "DF" is
// left to the fixed-point reader. The index of the entry in the builtin
// table, or -1; LENGTH receives the characters the code takes after "DF".
int float_type_index(const demangle_parse_state* st, long* length) {
  // At most three digits are taken, so the value stays below 1000, and fewer than two return
  // before LENGTH is written; callers may use LENGTH only when the index is not negative. For
  // "DF16_" two digits are read, the mark is '_', the index is 34 and LENGTH is 3.
  long k = 0;
  while (k < 3 && ISDIGIT(demangle_peek_at(st, k))) ++k;
  if (k < 2) return -1;
  int bits = 0;
  for (long i = 0; i < k; ++i) bits = bits * 10 + (demangle_peek_at(st, i) - '0');
  char mark = demangle_peek_at(st, k);
  int index = -1;
  if (mark == '_') {
    index = bits == 16 ? 34 : bits == 32 ? 35 : bits == 64 ? 36 : bits == 128 ? 37 : -1;
  } else if (mark == 'x') {
    index = bits == 32 ? 38 : bits == 64 ? 39 : bits == 128 ? 40 : -1;
  } else if (mark == 'b' && bits == 16) {
    index = 41;
  }
  *length = k + 1;
  return index;
}

// Looks ahead without moving the cursor, so that the fixed-point reader can still start directly
// after "DF".
bool is_float_type(const demangle_parse_state* st) {
  long length;
  return float_type_index(st, &length) >= 0;
}

demangle_node* parse_float_type(demangle_parse_state* st) {
  long length;
  int index = float_type_index(st, &length);
  if (index < 0) return nullptr;
  demangle_advance(st, length);
  return new_builtin(st, &cplus_demangle_builtin_types[index]);
}

demangle_node* parse_type_checked(demangle_parse_state* st) { return cplus_demangle_type(st); }

}  // namespace

// has_return_type and the signature-free path of demangle_parse_encoding use this to look through
// qualifiers to the name below. A qualifier kind left out here would hide a template instance from
// has_return_type, and its return type would then be read as a parameter.
bool demangle_is_function_qualifier(demangle_node_kind kind) {
  switch (kind) {
    case dn_restrict_this:
    case dn_volatile_this:
    case dn_const_this:
    case dn_lvalue_ref_qualifier:
    case dn_rvalue_ref_qualifier:
    case dn_transaction_safe:
    case dn_noexcept:
    case dn_throw_spec:
      return true;
    default:
      return false;
  }
}

// The depth is raised even when the answer is false, because demangle_depth_scope lowers it in its
// destructor in either case; returning before the increment would unbalance the count. The depth
// limit bounds the stack, while work_left bounds the total number of productions, and is never
// given back, not even when the cursor is.
bool demangle_enter(demangle_parse_state* st) {
  ++st->depth;
  if (st->depth > demangle_max_parse_depth) return false;
  if (st->work_left <= 0) return false;
  --st->work_left;
  return true;
}

// Allocates nothing and leaves both array pointers null; the caller must provide arrays of the
// capacities set here before parsing. A text of 10 characters gets 20 nodes, 10 substitutions and
// a work allowance of 10 * 8 + 1024 = 1104.
void cplus_demangle_init_info(const char* text, int options, size_t length, demangle_parse_state* st) {
  // Capacities are 32-bit; texts beyond that are refused by the entry points
  // long before these limits matter.
  size_t nodes = length * 2;
  if (nodes > INT_MAX) nodes = INT_MAX;
  size_t subs = length > INT_MAX ? INT_MAX : length;
  st->start = text;
  st->end = text + length;
  st->options = options;
  st->cursor = text;
  st->nodes = nullptr;
  st->next_node = 0;
  st->node_capacity = static_cast<int32_t>(nodes);
  st->subs = nullptr;
  st->next_sub = 0;
  st->subs_capacity = static_cast<int32_t>(subs);
  st->last_name = nullptr;
  st->expression_flag = 0;
  st->conversion_flag = 0;
  st->depth = 0;
  // An honest parse opens at most a few productions per character; the rest
  // is room for the going back of conversion-operator template arguments.
  size_t work = length * 8 + 1024;
  st->work_left = work > INT_MAX ? INT_MAX : static_cast<int32_t>(work);
}

// Checks the operands against the kind's rule, so a caller can pass on the result of a failed
// parse where that operand is required and test only the final node. The kind is checked before it
// is used as an index into the table.
demangle_node* demangle_new_node(demangle_parse_state* st, demangle_node_kind kind, demangle_node* left,
                                 demangle_node* right) {
  if (kind < 1 || kind >= demangle_node_kind_count) return nullptr;
  switch (operand_rules[kind]) {
    case OWN:
      return nullptr;
    case BOTH:
      if (!left || !right) return nullptr;
      break;
    case LEFT:
      if (!left) return nullptr;
      break;
    case RIGHT:
      if (!right) return nullptr;
      break;
    case ANY:
      break;
  }
  demangle_node* n = take_node(st);
  if (n) {
    n->kind = kind;
    n->u.op.left = left;
    n->u.op.right = right;
  }
  return n;
}

demangle_node* demangle_new_name_node(demangle_parse_state* st, const char* text, int length) {
  return new_name_kind(st, dn_identifier, text, length);
}

demangle_node* demangle_new_template_param(demangle_parse_state* st, long index) {
  demangle_node* n = new_own(st, dn_template_parameter_ref);
  if (n) n->u.number = index;
  return n;
}

demangle_node* demangle_new_function_param(demangle_parse_state* st, long number) {
  demangle_node* n = new_own(st, dn_function_parameter_ref);
  if (n) n->u.number = number;
  return n;
}

demangle_node* demangle_new_destructor(demangle_parse_state* st, demangle_node* name) {
  return new_tagged(st, dn_destructor, DTOR_NONE, name);
}

demangle_node* demangle_new_number(demangle_parse_state* st, long number) {
  demangle_node* n = new_own(st, dn_number);
  if (n) n->u.number = number;
  return n;
}

// The position in the table is the number by which a later "S..._" refers to the node. One entry
// too many, too few or out of order makes the following references name the wrong type. A null
// node gives false, so callers need not test it first.
bool demangle_add_substitution(demangle_parse_state* st, demangle_node* node) {
  if (!node || st->next_sub >= st->subs_capacity) return false;
  st->subs[st->next_sub++] = node;
  return true;
}

// Reads an optional 'n' for minus and then digits. Without digits it returns 0 and consumes none,
// so a caller that requires a number has to check what follows. The limit is tested before the
// multiplication, so the value cannot overflow; a number too large returns -1 with the cursor
// still on the digit that did not fit.
int demangle_parse_number(demangle_parse_state* st) {
  bool negative = demangle_check_char(st, 'n');
  int value = 0;
  while (ISDIGIT(demangle_peek(st))) {
    int digit = demangle_peek(st) - '0';
    if (value > (INT_MAX - digit) / 10) return -1;
    value = value * 10 + digit;
    demangle_advance(st, 1);
  }
  return negative ? -value : value;
}

// The form in which a lone underscore is 0 and written numbers start from 1: "_" is 0, "0_" is 1
// and "1_" is 2. A minus sign is refused at once, since "n1_" would otherwise come out as 0. A
// number too large also fails, because the cursor then stands on a digit and not on the closing
// underscore.
int demangle_parse_compact_number(demangle_parse_state* st) {
  char c = demangle_peek(st);
  if (c == '_') {
    demangle_advance(st, 1);
    return 0;
  }
  if (c == 'n') return -1;
  long num = static_cast<long>(demangle_parse_number(st)) + 1;
  if (num < 0 || num > INT_MAX || !demangle_check_char(st, '_')) return -1;
  return static_cast<int>(num);
}

// Reads "<length> <characters>" and sets last_name, on which a later constructor or destructor
// depends. The length is compared with the characters left before the cursor moves; without this
// the name node could reach past the end of the text.
demangle_node* demangle_parse_source_name(demangle_parse_state* st) {
  int len = demangle_parse_number(st);
  if (len < 1) return nullptr;
  if (st->end - st->cursor < len) {
    st->last_name = nullptr;
    return nullptr;
  }
  const char* name = st->cursor;
  demangle_advance(st, len);
  if ((st->options & DEMANGLE_JAVA) && demangle_peek(st) == '$') demangle_advance(st, 1);
  // The length test comes first because name[8] and name[9] are read below. In "12_GLOBAL__N_1"
  // these are '_' and 'N', so the name is replaced by the readable text.
  demangle_node* n;
  // The mark of an anonymous namespace is a file-specific name that means
  // nothing to a reader.
  if (len >= 10 && memcmp(name, "_GLOBAL_", 8) == 0 && (name[8] == '.' || name[8] == '_' || name[8] == '$') &&
      name[9] == 'N')
    n = demangle_new_name_node(st, NL("(anonymous namespace)"));
  else
    n = demangle_new_name_node(st, name, len);
  st->last_name = n;
  return n;
}

demangle_node* demangle_parse_operator_name(demangle_parse_state* st) {
  char c1 = demangle_peek(st);
  if (c1 == '\0') return nullptr;
  demangle_advance(st, 1);
  char c2 = demangle_peek(st);
  if (c2 == '\0') return nullptr;
  demangle_advance(st, 1);
  // The digit after 'v' is the number of operands. It is kept as the node's tagged kind, and the
  // expression reader uses it to decide how many operands to read.
  if (c1 == 'v' && ISDIGIT(c2)) return new_tagged(st, dn_vendor_operator, c2 - '0', demangle_parse_source_name(st));
  if (c1 == 'c' && c2 == 'v') {
    int was = st->conversion_flag;
    // "cv" names a conversion operator in a name and a cast in an expression. The flag stays set
    // while the target type is parsed, because cplus_demangle_type treats template arguments after
    // a template parameter differently there. Nested "cv" readers put it back before they return,
    // so it can be read again below to choose the node's kind.
    st->conversion_flag = !st->expression_flag;
    demangle_node* type = cplus_demangle_type(st);
    demangle_node* n =
        demangle_new_node(st, st->conversion_flag ? dn_conversion_operator : dn_cast_operator, type, nullptr);
    st->conversion_flag = was;
    return n;
  }
  // Searches the half-open range from low to high. It starts at demangle_operator_count, which
  // leaves the closing null entry outside, so its null code is never dereferenced.
  int low = 0, high = demangle_operator_count;
  while (low != high) {
    int probe = low + (high - low) / 2;
    const demangle_operator_info* op = &cplus_demangle_operators[probe];
    if (c1 == op->code[0] && c2 == op->code[1]) {
      demangle_node* n = new_own(st, dn_operator);
      if (n) n->u.oper = op;
      return n;
    }
    if (c1 < op->code[0] || (c1 == op->code[0] && c2 < op->code[1]))
      high = probe;
    else
      low = probe + 1;
  }
  return nullptr;
}

demangle_node* demangle_parse_unqualified_name(demangle_parse_state* st) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  char c = demangle_peek(st);
  demangle_node* n = nullptr;
  if (ISDIGIT(c)) {
    n = demangle_parse_source_name(st);
  } else if (ISLOWER(c)) {
    if (c == 'o' && demangle_peek_at(st, 1) == 'n') demangle_advance(st, 2);
    n = demangle_parse_operator_name(st);
    // A literal operator is followed by its suffix as a source name, and the pair becomes a unary
    // expression node. A missing suffix makes the whole name fail.
    if (demangle_is_operator_code(n, "li")) n = demangle_new_node(st, dn_unary_expr, n, demangle_parse_source_name(st));
  } else if (c == 'C' || c == 'D') {
    n = parse_ctor_dtor_name(st);
  } else if (c == 'L') {
    demangle_advance(st, 1);
    n = demangle_parse_source_name(st);
    if (!n || !parse_discriminator(st)) return nullptr;
  } else if (c == 'U') {
    char d = demangle_peek_at(st, 1);
    // A closure is written "Ul <parameters> E [number] _". "UlvE_" gives number 0 and "UlvE0_"
    // number 1; a closure without parameters still spells out the 'v', since an empty list is a
    // failure.
    if (d == 'l') {
      demangle_advance(st, 2);
      demangle_node* params = demangle_parse_parameter_list(st);
      if (!params || !demangle_check_char(st, 'E')) return nullptr;
      int num = demangle_parse_compact_number(st);
      if (num < 0) return nullptr;
      // Not a substitution candidate of its own: the name that encloses it
      // is. It names its own constructors and destructors.
      n = new_numbered(st, dn_closure_type, params, num);
      if (!n) return nullptr;
      st->last_name = n;
    } else if (d == 't') {
      demangle_advance(st, 2);
      int num = demangle_parse_compact_number(st);
      if (num < 0) return nullptr;
      n = new_own(st, dn_unnamed_type);
      if (!n) return nullptr;
      n->u.number = num;
      st->last_name = n;
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  if (n && demangle_peek(st) == 'B') n = parse_abi_tags(st, n);
  return n;
}

demangle_node* demangle_parse_template_param(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'T')) return nullptr;
  int num = demangle_parse_compact_number(st);
  if (num < 0) return nullptr;
  return demangle_new_template_param(st, num);
}

// Chooses the form of a name by its first letter. An unqualified template name is recorded as a
// substitution before its arguments are parsed, because the arguments may already refer to it and
// their own entries must come after it. The finished name is not recorded here; where it is used
// as a type, cplus_demangle_type does that.
demangle_node* demangle_parse_name(demangle_parse_state* st) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  char c = demangle_peek(st);
  if (c == 'N') return parse_nested_name(st);
  if (c == 'Z') return parse_local_name(st);
  if (c == 'U') return demangle_parse_unqualified_name(st);
  demangle_node* n;
  if (c == 'S') {
    // "St" followed by a name is built as a scope node under "std". For "St6vectorIiE" std::vector
    // is recorded first, and then the arguments are read.
    if (demangle_peek_at(st, 1) == 't') {
      demangle_advance(st, 2);
      demangle_node* std_name = demangle_new_name_node(st, NL("std"));
      demangle_node* member = demangle_parse_unqualified_name(st);
      n = demangle_new_node(st, dn_scoped_name, std_name, member);
      if (n && demangle_peek(st) == 'I') {
        if (!demangle_add_substitution(st, n)) return nullptr;
        demangle_node* args = demangle_parse_template_args(st);
        n = demangle_new_node(st, dn_template_instance, n, args);
      }
      return n;
    }
    // What this returns is either a substitution that is already recorded or an abbreviation, so
    // it is not recorded again before its arguments.
    n = parse_substitution(st, false);
    if (n && demangle_peek(st) == 'I') {
      demangle_node* args = demangle_parse_template_args(st);
      n = demangle_new_node(st, dn_template_instance, n, args);
    }
    return n;
  }
  n = demangle_parse_unqualified_name(st);
  if (n && demangle_peek(st) == 'I') {
    if (!demangle_add_substitution(st, n)) return nullptr;
    demangle_node* args = demangle_parse_template_args(st);
    n = demangle_new_node(st, dn_template_instance, n, args);
  }
  return n;
}

// Reads a name and, for a function, its signature. TOP_LEVEL is 0 for encodings inside other
// names: there the signature must be read even when DEMANGLE_PARAMS is off, because more text
// follows it.
demangle_node* demangle_parse_encoding(demangle_parse_state* st, int top_level) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  char c = demangle_peek(st);
  if (c == 'G' || c == 'T') return parse_special_name(st);
  demangle_node* name = demangle_parse_name(st);
  // The signature is left unread here, so the cursor may stop before the end of the text. The loop
  // below compares kinds as a range and relies on the member-function qualifiers being neighbours
  // in the enumeration. A local name keeps its qualifiers on the entity inside it, so they are
  // removed there as well.
  if (name && top_level && !(st->options & DEMANGLE_PARAMS)) {
    // Without the signature the member-function qualifiers have nothing to
    // stand after, so they go too.
    while (name && name->kind >= dn_restrict_this && name->kind <= dn_rvalue_ref_qualifier) name = name->u.op.left;
    if (name && name->kind == dn_local_name) {
      demangle_node* entity = name->u.op.right;
      while (entity && demangle_is_function_qualifier(entity->kind)) entity = entity->u.op.left;
      name->u.op.right = entity;
    }
    return name;
  }
  c = demangle_peek(st);
  // A data name has no signature; a clone suffix may follow it directly.
  if (!name || c == 'E' || c == '\0' || c == '.') return name;
  demangle_node* type = demangle_parse_bare_function_type(st, has_return_type(name));
  if (!type) return nullptr;
  return demangle_new_node(st, dn_name_with_type, name, type);
}

demangle_node* cplus_demangle_mangled_name(demangle_parse_state* st, int top_level) {
  // The leading underscore is required only at top level; an external name inside an expression
  // may begin with 'Z' directly.
  if (!demangle_check_char(st, '_') && top_level) return nullptr;
  if (!demangle_check_char(st, 'Z')) return nullptr;
  demangle_node* p = demangle_parse_encoding(st, top_level);
  // Without parameters any clone suffix is left unread, as is the signature before it.
  if (!top_level || !(st->options & DEMANGLE_PARAMS)) return p;
  for (;;) {
    if (!p || demangle_peek(st) != '.') break;
    char c = demangle_peek_at(st, 1);
    if (!(ISLOWER(c) || c == '_' || ISDIGIT(c))) break;
    // K is the length of one suffix, counted from the dot. For ".constprop.0" the letters bring it
    // to 10 and the ".0" to 12, so word and number form one node. A purely numeric suffix such as
    // ".123" skips the letter part and is counted by the second loop alone. Further suffixes wrap
    // the result in another round.
    long k = 0;
    if (ISLOWER(c) || c == '_') {
      k = 2;
      for (char d = demangle_peek_at(st, k); ISLOWER(d) || d == '_'; d = demangle_peek_at(st, k)) ++k;
    }
    while (demangle_peek_at(st, k) == '.' && ISDIGIT(demangle_peek_at(st, k + 1))) {
      k += 2;
      while (ISDIGIT(demangle_peek_at(st, k))) ++k;
    }
    demangle_node* suffix = demangle_new_name_node(st, st->cursor, static_cast<int>(k));
    demangle_advance(st, k);
    p = demangle_new_node(st, dn_clone_suffix, p, suffix);
  }
  return p;
}

// Reads types until the end of the text, an 'E' or the dot of a clone suffix, none of which is
// consumed. An empty list is a failure, because a function without parameters is written with a
// single 'v'. After the void is removed, the list node remains with a null left operand, so "no
// parameters" stays distinct from a failed parse.
demangle_node* demangle_parse_parameter_list(demangle_parse_state* st) {
  demangle_node* list = nullptr;
  demangle_node** slot = &list;
  for (;;) {
    char c = demangle_peek(st);
    if (c == '\0' || c == 'E' || c == '.') break;
    // "RE" and "OE" are a ref-qualifier before the end of a function type. Without this test the
    // letter would be taken as a reference type with nothing after it, and the parse would fail.
    if ((c == 'R' || c == 'O') && demangle_peek_at(st, 1) == 'E') break;
    demangle_node* type = cplus_demangle_type(st);
    if (!type) return nullptr;
    *slot = demangle_new_node(st, dn_parameter_list, type, nullptr);
    if (!*slot) return nullptr;
    slot = &(*slot)->u.op.right;
  }
  if (!list) return nullptr;
  // A lone void means "no parameters", not one parameter of type void.
  if (!list->u.op.right && list->u.op.left->kind == dn_builtin && list->u.op.left->u.builtin->print == LS_VOID)
    list->u.op.left = nullptr;
  return list;
}

// A 'J' in front says that a return type is present, whatever the caller concluded from the name.
// When there is none, the function node's left operand is null.
demangle_node* demangle_parse_bare_function_type(demangle_parse_state* st, int has_return_type) {
  if (demangle_check_char(st, 'J')) has_return_type = 1;
  demangle_node* return_type = nullptr;
  if (has_return_type) {
    return_type = cplus_demangle_type(st);
    if (!return_type) return nullptr;
  }
  demangle_node* list = demangle_parse_parameter_list(st);
  if (!list) return nullptr;
  return demangle_new_node(st, dn_function, return_type, list);
}

// Parses one type and records it for later substitution, unless it is a builtin, a plain reference
// to an earlier entry or a bare std abbreviation. Inner types finish first and so get the lower
// numbers: in "PKc", char is not recorded, const char becomes "S_" and the pointer to it "S0_".
demangle_node* cplus_demangle_type(demangle_parse_state* st) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  if (is_qualifier_start(st)) {
    demangle_node* result = nullptr;
    // The whole chain of qualifiers makes one entry, recorded once it is complete, so "VKi" adds a
    // single substitution. A function type behind qualifiers is read by parse_function_type
    // directly; going through this function would record the unqualified type as an entry of its
    // own.
    demangle_node** slot = parse_cv_qualifiers(st, &result, false);
    if (!slot) return nullptr;
    *slot = demangle_peek(st) == 'F' ? parse_function_type(st) : cplus_demangle_type(st);
    if (!*slot) return nullptr;
    if (is_ref_qualifier(*slot)) {
      // "void (A::*)() const &": the ref-qualifier belongs outside the cv ones.
      demangle_node* ref = *slot;
      *slot = ref->u.op.left;
      ref->u.op.left = result;
      result = ref;
    }
    if (!demangle_add_substitution(st, result)) return nullptr;
    return result;
  }

  char c = demangle_peek(st);
  demangle_node* n = nullptr;
  bool record = true;
  switch (c) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
      demangle_advance(st, 1);
      n = new_builtin(st, &cplus_demangle_builtin_types[c - 'a']);
      record = false;
      break;
    case 'u': {
      demangle_advance(st, 1);
      demangle_node* name = demangle_parse_source_name(st);
      n = demangle_new_node(st, dn_vendor_builtin, name, nullptr);
      break;
    }
    case 'F':
      n = parse_function_type(st);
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
    case 'N':
    case 'Z':
      n = demangle_parse_name(st);
      break;
    case 'A':
      n = parse_array_type(st);
      break;
    case 'M': {
      demangle_advance(st, 1);
      demangle_node* cls = cplus_demangle_type(st);
      if (!cls) return nullptr;
      demangle_node* member = cplus_demangle_type(st);
      n = demangle_new_node(st, dn_member_pointer, cls, member);
      break;
    }
    case 'T':
      n = demangle_parse_template_param(st);
      if (n && demangle_peek(st) == 'I') {
        if (!st->conversion_flag) {
          if (!demangle_add_substitution(st, n)) return nullptr;
          demangle_node* args = demangle_parse_template_args(st);
          n = demangle_new_node(st, dn_template_instance, n, args);
        } else {
          // In the target type of a conversion operator the arguments may
          // belong to the operator itself rather than to this parameter.
          const char* cursor = st->cursor;
          // The arguments are read on trial. If another 'I' follows, they belonged to the
          // parameter and the next list is the operator's. Otherwise cursor, nodes and
          // substitutions go back: for "cvT_IiE" the type is just "T_", and "IiE" is read again as
          // the operator's arguments. The work spent is not refunded, which limits how often
          // nested names can repeat this.
          int32_t nodes = st->next_node, subs = st->next_sub;
          demangle_node* args = demangle_parse_template_args(st);
          if (demangle_peek(st) == 'I') {
            if (!demangle_add_substitution(st, n)) return nullptr;
            n = demangle_new_node(st, dn_template_instance, n, args);
          } else {
            st->cursor = cursor;
            st->next_node = nodes;
            st->next_sub = subs;
          }
        }
      }
      break;
    case 'S': {
      char d = demangle_peek_at(st, 1);
      if (d == '_' || ISDIGIT(d) || ISUPPER(d)) {
        n = parse_substitution(st, false);
        if (n && demangle_peek(st) == 'I') {
          demangle_node* args = demangle_parse_template_args(st);
          n = demangle_new_node(st, dn_template_instance, n, args);
        } else {
          // A bare reference such as "S_" names an entry that already exists. With arguments after
          // it the result is a new type, which is recorded.
          record = false;
        }
      } else {
        n = demangle_parse_name(st);
        if (n && n->kind == dn_std_abbreviation) record = false;
      }
      break;
    }
    case 'P':
    case 'R':
    case 'O':
    case 'C':
    case 'G': {
      demangle_advance(st, 1);
      demangle_node_kind kind = c == 'P'   ? dn_pointer
                                : c == 'R' ? dn_lvalue_reference
                                : c == 'O' ? dn_rvalue_reference
                                : c == 'C' ? dn_complex
                                           : dn_imaginary;
      demangle_node* inner = cplus_demangle_type(st);
      n = demangle_new_node(st, kind, inner, nullptr);
      break;
    }
    // The qualifier is written before the type, but the node holds the type on the left and the
    // qualifier, with any template arguments, on the right.
    case 'U': {
      demangle_advance(st, 1);
      demangle_node* qualifier = demangle_parse_source_name(st);
      if (qualifier && demangle_peek(st) == 'I') {
        demangle_node* args = demangle_parse_template_args(st);
        qualifier = demangle_new_node(st, dn_template_instance, qualifier, args);
      }
      if (!qualifier) return nullptr;
      demangle_node* type = cplus_demangle_type(st);
      n = demangle_new_node(st, dn_vendor_qualifier, type, qualifier);
      break;
    }
    case 'D': {
      char d = demangle_peek_at(st, 1);
      // The advance stops at the end of the text, and the letter then reads as NUL, so a lone 'D'
      // ends in the default case and fails.
      demangle_advance(st, 2);
      switch (d) {
        case 'T':
        case 't': {
          // Read with the expression flag set, so that "cv" inside a decltype is a cast and not
          // the name of a conversion operator.
          demangle_node* expr = demangle_parse_flagged_expression(st);
          n = demangle_new_node(st, dn_decltype, expr, nullptr);
          if (n && !demangle_check_char(st, 'E')) return nullptr;
          break;
        }
        case 'p': {
          demangle_node* pattern = cplus_demangle_type(st);
          n = demangle_new_node(st, dn_pack_expansion, pattern, nullptr);
          break;
        }
        case 'a':
          n = demangle_new_name_node(st, NL("auto"));
          record = false;
          break;
        case 'c':
          n = demangle_new_name_node(st, NL("decltype(auto)"));
          record = false;
          break;
        case 'f':
          n = new_builtin(st, &cplus_demangle_builtin_types[26]);
          record = false;
          break;
        case 'd':
          n = new_builtin(st, &cplus_demangle_builtin_types[27]);
          record = false;
          break;
        case 'e':
          n = new_builtin(st, &cplus_demangle_builtin_types[28]);
          record = false;
          break;
        case 'h':
          n = new_builtin(st, &cplus_demangle_builtin_types[29]);
          record = false;
          break;
        case 's':
          n = new_builtin(st, &cplus_demangle_builtin_types[30]);
          record = false;
          break;
        case 'i':
          n = new_builtin(st, &cplus_demangle_builtin_types[31]);
          record = false;
          break;
        case 'n':
          n = new_builtin(st, &cplus_demangle_builtin_types[32]);
          record = false;
          break;
        case 'u':
          n = new_builtin(st, &cplus_demangle_builtin_types[33]);
          record = false;
          break;
        case 'F':
          if (is_float_type(st))
            n = parse_float_type(st);
          else
            n = parse_fixed_point_type(st);
          record = false;
          break;
        case 'v':
          n = parse_vector_type(st);
          break;
        default:
          return nullptr;
      }
      break;
    }
    default:
      return nullptr;
  }
  if (!n) return nullptr;
  if (record && !demangle_add_substitution(st, n)) return nullptr;
  return n;
}
