// Outside face of the Itanium demangler: whole-symbol demangling into a new
// string or a sink, the Java variant, the constructor/destructor queries, and
// the component interface (node trees, printing subtrees, node fillers).
//
// The working memory of a parse grows with the symbol (two nodes and one
// substitution entry per character). Symbols come from object files and can
// be arbitrarily long, so it lives on the heap, never on the stack.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utility/demangle/itanium-internal.h"

namespace {

// Longest symbol the entries accept: the pool's 32-bit capacities stop at
// about a billion characters, and nothing real comes near.
constexpr size_t max_symbol_length = 1u << 28;

// Output buffer behind the string-returning entries. Once allocated by the sink, buf holds len
// characters and a terminator within alc bytes. There is no destructor, so each user must end with
// finish_string, which frees the buffer or hands it over.
struct Growable_string {
  char* buf = nullptr;
  size_t len = 0;
  size_t alc = 0;
  int allocation_failure = 0;
};

// Capacity doubles from its present value, or from 2 when empty, until NEED fits: a need of 20 on
// an empty string gives 32. Doubling keeps the number of reallocations low when a name is printed
// in many small pieces.
void growable_string_resize(Growable_string* s, size_t need) {
  if (s->allocation_failure) return;
  size_t size = s->alc ? s->alc : 2;
  while (size < need) size *= 2;
  char* p = static_cast<char*>(realloc(s->buf, size));
  if (!p) {
    // A failed realloc leaves the old block allocated, so it has to be released here.
    free(s->buf);
    s->buf = nullptr;
    s->len = s->alc = 0;
    // The flag stays set, so later pieces are ignored instead of starting a new string that lacks
    // its beginning.
    s->allocation_failure = 1;
    return;
  }
  s->buf = p;
  s->alc = size;
}

// A sink has no result with which to stop the printer, so running out of memory is only recorded
// in the string and shows up in finish_string.
void growable_string_sink(const char* text, size_t length, void* arg) {
  Growable_string* s = static_cast<Growable_string*>(arg);
  if (s->allocation_failure) return;
  // The extra byte is for the terminator, which is rewritten after every piece and not counted in
  // len.
  size_t need = s->len + length + 1;
  if (need > s->alc) growable_string_resize(s, need);
  if (s->allocation_failure) return;
  memcpy(s->buf + s->len, text, length);
  s->buf[s->len + length] = '\0';
  s->len += length;
}

// Tells two kinds of null apart through ALLOCATED: 0 means the demangling failed, 1 means memory
// ran out. On success it receives the buffer's capacity, not the text length, and the caller owns
// the buffer.
char* finish_string(Growable_string* s, int ok, size_t* allocated) {
  if (!ok) {
    free(s->buf);
    if (allocated) *allocated = 0;
    return nullptr;
  }
  if (allocated) *allocated = s->allocation_failure ? 1 : s->alc;
  return s->buf;
}

// The node pool and substitution table of one parse.
struct Parse_memory {
  std::vector<demangle_node> nodes;
  std::vector<demangle_node*> subs;
  // Call this after cplus_demangle_init_info, which sets the capacities read here. The state only
  // borrows the arrays, so this object must outlive every use of the tree, and the vectors must
  // not be resized once nodes point at one another.
  void attach(demangle_parse_state* st) {
    nodes.resize(st->node_capacity > 0 ? st->node_capacity : 1);
    subs.resize(st->subs_capacity > 0 ? st->subs_capacity : 1);
    st->nodes = nodes.data();
    st->subs = subs.data();
  }
};

enum class Symbol_form { mangled, global_ctors, global_dtors, type, none };

// The "_Z" test comes first, so a mangled name stays one even when types are allowed. Each index
// is read only after the characters before it have matched, so a short symbol is never read past
// its terminator.
Symbol_form classify(const char* symbol, int options) {
  if (symbol[0] == '_' && symbol[1] == 'Z') return Symbol_form::mangled;
  if (strncmp(symbol, "_GLOBAL_", 8) == 0 && (symbol[8] == '.' || symbol[8] == '_' || symbol[8] == '$') &&
      (symbol[9] == 'I' || symbol[9] == 'D') && symbol[10] == '_')
    return symbol[9] == 'I' ? Symbol_form::global_ctors : Symbol_form::global_dtors;
  // Types are tried only on request, since a type code has no prefix to tell it by: the plain
  // symbol "i" would otherwise come out as int.
  if (options & DEMANGLE_TYPES) return Symbol_form::type;
  return Symbol_form::none;
}

}  // namespace

// Classifies the symbol, sizes the memory from its length, parses, and prints only if a tree came
// out, so SINK receives nothing for a name that fails to parse. The tree lives in MEMORY and is
// gone on return.
int demangle_with_callback(const char* symbol, int options, demangle_sink sink, void* arg) {
  if (!symbol) return 0;
  Symbol_form form = classify(symbol, options);
  if (form == Symbol_form::none) return 0;
  size_t len = strlen(symbol);
  if (len > max_symbol_length) return 0;
  demangle_parse_state st;
  cplus_demangle_init_info(symbol, options, len, &st);
  Parse_memory memory;
  memory.attach(&st);
  demangle_node* dc;
  switch (form) {
    case Symbol_form::mangled:
      dc = cplus_demangle_mangled_name(&st, 1);
      break;
    case Symbol_form::global_ctors:
    case Symbol_form::global_dtors: {
      // The prefix is 11 characters, as in "_GLOBAL__I_": eight matched by strncmp, then a
      // separator, the letter and an underscore.
      const char* rest = symbol + 11;
      if (rest[0] == '_' && rest[1] == 'Z') {
        // The encoding parser starts behind the "_Z", so for "_GLOBAL__I__Z3foov" the cursor is
        // put on "3foov".
        st.cursor = rest + 2;
        dc = demangle_parse_encoding(&st, 0);
      } else {
        // Any other remainder is taken literally as a name. The length limit above keeps the cast
        // to int in range.
        dc = demangle_new_name_node(&st, rest, static_cast<int>(strlen(rest)));
      }
      dc = demangle_new_node(&st, form == Symbol_form::global_ctors ? dn_global_constructors : dn_global_destructors,
                             dc, nullptr);
      // Taking a literal name does not move the cursor, so without this the leftover check below
      // would refuse it whenever parameters are requested.
      st.cursor = st.end;
      break;
    }
    default:
      dc = cplus_demangle_type(&st);
      break;
  }
  // With parameters requested, "_Z1fvjunk" is refused for its tail. Without them the parser stops
  // before the signature, so a cursor short of the end is normal.
  if ((options & DEMANGLE_PARAMS) && st.cursor != st.end) dc = nullptr;
  if (!dc) return 0;
  return demangle_print_to_callback(options, dc, sink, arg);
}

char* demangle_to_new_string(const char* symbol, int options, size_t* allocated) {
  Growable_string s;
  int ok = demangle_with_callback(symbol, options, growable_string_sink, &s);
  return finish_string(&s, ok, allocated);
}

char* demangle_itanium_symbol(const char* symbol, int options) {
  return demangle_to_new_string(symbol, options, nullptr);
}

int demangle_itanium_symbol_to_sink(const char* symbol, int options, demangle_sink sink, void* arg) {
  return demangle_with_callback(symbol, options, sink, arg);
}

// The parameters bit makes the whole name count, and the postfix bit puts the return type behind
// the parameter list, as in "toString()java.lang.String".
constexpr int java_options = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RETURN_POSTFIX;

char* demangle_java_symbol(const char* symbol) { return demangle_to_new_string(symbol, java_options, nullptr); }

int demangle_java_symbol_to_sink(const char* symbol, demangle_sink sink, void* arg) {
  return demangle_with_callback(symbol, java_options, sink, arg);
}

// Parses the symbol without printing it and walks from the root to the innermost name. Both
// outputs are set before the first exit, so they can be read even when the result is 0.
int demangle_ctor_dtor_kind(const char* symbol, demangle_ctor_kind* ctor, demangle_dtor_kind* dtor) {
  *ctor = CTOR_NONE;
  *dtor = DTOR_NONE;
  if (!symbol) return 0;
  size_t len = strlen(symbol);
  if (len > max_symbol_length) return 0;
  demangle_parse_state st;
  // Without the parameters bit the signature stays unread and member-function
  // qualifiers are peeled off, leaving the name itself.
  cplus_demangle_init_info(symbol, DEMANGLE_STYLE_CORVID_V3, len, &st);
  Parse_memory memory;
  memory.attach(&st);
  demangle_node* dc = cplus_demangle_mangled_name(&st, 1);
  // For "_ZN1AC1Ev" the walk goes through the scoped name to its right side, a constructor node of
  // kind 1. A missing child ends the loop like any other name.
  while (dc) {
    switch (dc->kind) {
      case dn_name_with_type:
      case dn_template_instance:
        // The name is on the left here; the right side holds the type or the template arguments.
        dc = dc->u.op.left;
        break;
      case dn_scoped_name:
      case dn_local_name:
        // In a qualified name the right side is the inner part, and only that can be the
        // constructor or destructor.
        dc = dc->u.op.right;
        break;
      case dn_constructor:
        *ctor = static_cast<demangle_ctor_kind>(dc->u.tagged.kind);
        return 1;
      case dn_destructor:
        *dtor = static_cast<demangle_dtor_kind>(dc->u.tagged.kind);
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

// The status can be ignored because a failure leaves CTOR_NONE, which is also the answer for a
// destructor.
demangle_ctor_kind mangled_ctor_kind(const char* symbol) {
  demangle_ctor_kind ctor;
  demangle_dtor_kind dtor;
  demangle_ctor_dtor_kind(symbol, &ctor, &dtor);
  return ctor;
}

// The result is the enum's value, not the digit of the name: D0 gives DTOR_DELETING, which is 1,
// and D2 gives DTOR_BASE_OBJECT, which is 3.
demangle_dtor_kind mangled_dtor_kind(const char* symbol) {
  demangle_ctor_kind ctor;
  demangle_dtor_kind dtor;
  demangle_ctor_dtor_kind(symbol, &ctor, &dtor);
  return dtor;
}

// Uses malloc for the nodes because the tree must survive the return. The "_GLOBAL_" forms get no
// treatment of their own here.
demangle_node* demangle_to_node_tree(const char* symbol, int options, void** pool) {
  *pool = nullptr;
  if (!symbol) return nullptr;
  bool mangled = symbol[0] == '_' && symbol[1] == 'Z';
  if (!mangled && !(options & DEMANGLE_TYPES)) return nullptr;
  size_t len = strlen(symbol);
  if (len > max_symbol_length) return nullptr;
  demangle_parse_state st;
  cplus_demangle_init_info(symbol, options, len, &st);
  // At least one entry is requested, since malloc may answer a zero size with null and that would
  // look like a failure.
  size_t nodes = st.node_capacity > 0 ? st.node_capacity : 1;
  size_t subs = st.subs_capacity > 0 ? st.subs_capacity : 1;
  st.nodes = static_cast<demangle_node*>(malloc(nodes * sizeof(demangle_node)));
  st.subs = static_cast<demangle_node**>(malloc(subs * sizeof(demangle_node*)));
  if (!st.nodes || !st.subs) {
    // Either block may have been obtained; free accepts null for the other.
    free(st.nodes);
    free(st.subs);
    return nullptr;
  }
  demangle_node* dc = mangled ? cplus_demangle_mangled_name(&st, 1) : cplus_demangle_type(&st);
  // The substitution table serves only the parse, whereas the nodes are the tree itself.
  free(st.subs);
  if (((options & DEMANGLE_PARAMS) && st.cursor != st.end) || !dc) {
    free(st.nodes);
    // *POOL is still null here, so the caller is not left with a pointer to the freed block.
    return nullptr;
  }
  *pool = st.nodes;
  // The root need not be the first node of the block, so the caller must free *POOL and not this
  // pointer.
  return dc;
}

// An estimate of zero or less leaves the first allocation to the sink. The nodes stay with the
// caller.
char* cplus_demangle_print(int options, demangle_node* node, int estimate, size_t* allocated) {
  Growable_string s;
  if (estimate > 0) growable_string_resize(&s, static_cast<size_t>(estimate));
  int ok = demangle_print_to_callback(options, node, growable_string_sink, &s);
  return finish_string(&s, ok, allocated);
}

// Accepts only kinds whose operands are two node pointers, or one on the left. Kinds that use the
// union differently, such as identifiers and constructors, have their own fillers. Null children
// are not checked, and a refused call leaves NODE untouched.
int demangle_fill_node(demangle_node* node, demangle_node_kind kind, demangle_node* left, demangle_node* right) {
  if (!node) return 0;
  switch (kind) {
    case dn_scoped_name:
    case dn_local_name:
    case dn_name_with_type:
    case dn_template_instance:
    case dn_construction_vtable_of:
    case dn_vendor_qualifier:
    case dn_function:
    case dn_array:
    case dn_member_pointer:
    case dn_parameter_list:
    case dn_template_argument_list:
    case dn_unary_expr:
    case dn_binary_expr:
    case dn_binary_operands:
    case dn_ternary_expr:
    case dn_ternary_operands:
    case dn_ternary_operands_tail:
    case dn_literal:
    case dn_negative_literal:
      break;
    case dn_vtable_of:
    case dn_vtt_of:
    case dn_typeinfo_of:
    case dn_typeinfo_name_of:
    case dn_typeinfo_function_of:
    case dn_nonvirtual_thunk:
    case dn_virtual_thunk:
    case dn_covariant_thunk:
    case dn_java_class_of:
    case dn_guard_variable:
    case dn_reference_temporary:
    case dn_restrict:
    case dn_volatile:
    case dn_const:
    case dn_restrict_this:
    case dn_volatile_this:
    case dn_const_this:
    case dn_pointer:
    case dn_lvalue_reference:
    case dn_rvalue_reference:
    case dn_complex:
    case dn_imaginary:
    case dn_vendor_builtin:
    case dn_cast_operator:
    case dn_conversion_operator:
      // These kinds take a single operand, so a second one is refused instead of being dropped
      // silently.
      if (right) return 0;
      break;
    default:
      return 0;
  }
  node->kind = kind;
  node->print_count = 0;
  node->u.op.left = left;
  node->u.op.right = right;
  return 1;
}

// The node keeps the pointer, not a copy, so TEXT must outlive it. LENGTH marks the end and no
// terminator is needed.
int demangle_fill_name_node(demangle_node* node, const char* text, int length) {
  if (!node || !text || length <= 0) return 0;
  node->kind = dn_identifier;
  node->print_count = 0;
  node->u.name.text = text;
  node->u.name.length = length;
  return 1;
}

namespace {

// Checks nothing: the callers below validate their arguments first and pass its constant 1 on.
int fill_tagged(demangle_node* node, demangle_node_kind kind, int value, demangle_node* name) {
  node->kind = kind;
  node->print_count = 0;
  node->u.tagged.kind = value;
  node->u.tagged.name = name;
  return 1;
}

}  // namespace

int demangle_fill_vendor_operator_node(demangle_node* node, int args, demangle_node* name) {
  if (!node || !name || args < 0) return 0;
  return fill_tagged(node, dn_vendor_operator, args, name);
}

int demangle_fill_ctor_node(demangle_node* node, demangle_ctor_kind kind, demangle_node* name) {
  // An enum argument can carry a value outside the named ones, so both ends are tested; CTOR_NONE
  // is refused too.
  if (!node || !name || kind < CTOR_COMPLETE_OBJECT || kind > CTOR_OBJECT_GROUP) return 0;
  return fill_tagged(node, dn_constructor, kind, name);
}

int demangle_fill_dtor_node(demangle_node* node, demangle_dtor_kind kind, demangle_node* name) {
  if (!node || !name || kind < DTOR_DELETING || kind > DTOR_OBJECT_GROUP) return 0;
  return fill_tagged(node, dn_destructor, kind, name);
}

int demangle_fill_builtin_type_node(demangle_node* node, const char* type_name) {
  if (!node || !type_name) return 0;
  size_t len = strlen(type_name);
  for (const demangle_builtin_type_info& t : cplus_demangle_builtin_types) {
    // Comparing the lengths first keeps memcmp inside both texts and stops a name from matching a
    // longer one that begins with it.
    if (t.name && static_cast<size_t>(t.len) == len && memcmp(t.name, type_name, len) == 0) {
      node->kind = dn_builtin;
      node->print_count = 0;
      // The node refers to the constant table entry, so TYPE_NAME need not outlive the call.
      node->u.builtin = &t;
      return 1;
    }
  }
  return 0;
}

// OPNAME is the source text, such as "-", not the two-letter code. ARGS must match as well,
// because the ABI has separate codes for unary and binary minus.
int demangle_fill_operator_node(demangle_node* node, const char* opname, int args) {
  if (!node || !opname) return 0;
  size_t len = strlen(opname);
  for (const demangle_operator_info* op = cplus_demangle_operators; op->name; ++op) {
    if (static_cast<size_t>(op->len) == len && memcmp(op->name, opname, len) == 0 && op->args == args) {
      node->kind = dn_operator;
      node->print_count = 0;
      node->u.oper = op;
      return 1;
    }
  }
  return 0;
}
