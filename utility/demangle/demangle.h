// The demanglers of libtrove: the dispatcher that picks a scheme from the
// option word or the current style, the Itanium C++ ABI demangler (also used
// for Java and legacy Rust names), the older C++ schemes, D and Ada, and the
// component interface through which a caller gets the node tree of an
// Itanium name and prints parts of it.
//
// Every string returned here is new, belongs to the caller and is released
// with free. A null result means "not a name of the chosen scheme" (or a
// malformed one); nothing here prints or aborts on bad input.
#ifndef UTILITY_DEMANGLE_DEMANGLE_H
#define UTILITY_DEMANGLE_DEMANGLE_H

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The option word. Bits 0-6 choose what is printed, bit 2 and bits 8-17 the
// scheme.
constexpr int DEMANGLE_NO_OPTS = 0;
constexpr int DEMANGLE_PARAMS = 0x1;
constexpr int DEMANGLE_ANSI = 0x2;
constexpr int DEMANGLE_JAVA = 0x4;
constexpr int DEMANGLE_VERBOSE = 0x8;
constexpr int DEMANGLE_TYPES = 0x10;
constexpr int DEMANGLE_RETURN_POSTFIX = 0x20;
constexpr int DEMANGLE_RETURN_DROP = 0x40;

constexpr int DEMANGLE_STYLE_AUTO = 0x100;
constexpr int DEMANGLE_STYLE_CORVID = 0x200;
constexpr int DEMANGLE_STYLE_LUCID = 0x400;
constexpr int DEMANGLE_STYLE_ARM = 0x800;
constexpr int DEMANGLE_STYLE_HP = 0x1000;
constexpr int DEMANGLE_STYLE_EDG = 0x2000;
constexpr int DEMANGLE_STYLE_CORVID_V3 = 0x4000;
constexpr int DEMANGLE_STYLE_HAVIK = 0x8000;
constexpr int DEMANGLE_STYLE_DLANG = 0x10000;
constexpr int DEMANGLE_STYLE_RUST = 0x20000;
constexpr int DEMANGLE_STYLE_MASK = 0x3FF04;

// Style codes besides the style bits.
constexpr int DEMANGLE_STYLE_NONE = -1;
constexpr int DEMANGLE_STYLE_UNKNOWN = 0;

struct demangle_style_entry {
  const char* name;  // null in the end marker
  int code;
  const char* description;
};

// Twelve styles and an end marker, in the order the style names are matched.
extern const demangle_style_entry demangle_style_table[];

// The style used when a call's option word names none. Written only while a
// program processes its options, before any demangling.
extern int current_demangling_style;

// ---------------------------------------------------------------------------
// Dispatcher and the per-scheme entries.

char* cplus_demangle(const char* mangled, int options);
// Returns the code when it is -1 or a style of the table (and makes it
// current); otherwise changes nothing and returns 0.
int cplus_demangle_set_style(int style);
int cplus_demangle_name_to_style(const char* name);

// Never null: an undecodable name comes back between angle brackets.
char* demangle_ada_name(const char* mangled, int options);
char* demangle_rust_symbol(const char* mangled, int options);
char* demangle_d_symbol(const char* mangled, int options);

// Legacy Rust post-processing of an Itanium result.
int is_legacy_rust_symbol(const char* demangled);
void rewrite_legacy_rust_symbol(char* demangled);

// ---------------------------------------------------------------------------
// Old-scheme C++.

struct demangle_old_operator {
  const char* code;
  const char* text;
  int flags;  // DEMANGLE_ANSI for the short codes
};
extern const demangle_old_operator demangle_old_operator_table[];
extern const size_t demangle_old_operator_count;

// Work state of one old-scheme demangling (utility/demangle/old-scheme.h);
// cplus_demangle makes a zeroed one per call.
struct demangle_old_work;
char* demangle_old_scheme(demangle_old_work* work, const char* mangled);
void free_old_scheme_tables(demangle_old_work* work);

// The code of the operator whose text is OPNAME, or null.
const char* cplus_mangle_opname(const char* opname, int options);
// Writes the source form of a mangled operator name into RESULT (at most
// RESULT_SIZE bytes with the terminator) and returns 1; returns 0 with an
// empty RESULT when the name is no operator or its text does not fit.
int old_scheme_operator_name(const char* opname, char* result, size_t result_size, int options);
void set_demangler_marker(char c);

// ---------------------------------------------------------------------------
// Itanium C++ ABI: node tree.

enum demangle_node_kind : int32_t {
  dn_identifier,
  dn_scoped_name,
  dn_local_name,
  dn_name_with_type,
  dn_template_instance,
  dn_template_parameter_ref,
  dn_function_parameter_ref,
  dn_constructor,
  dn_destructor,
  dn_vtable_of,
  dn_vtt_of,
  dn_construction_vtable_of,
  dn_typeinfo_of,
  dn_typeinfo_name_of,
  dn_typeinfo_function_of,
  dn_nonvirtual_thunk,
  dn_virtual_thunk,
  dn_covariant_thunk,
  dn_java_class_of,
  dn_guard_variable,
  dn_tls_init_function,
  dn_tls_wrapper_function,
  dn_reference_temporary,
  dn_hidden_alias,
  dn_std_abbreviation,
  dn_restrict,
  dn_volatile,
  dn_const,
  dn_restrict_this,
  dn_volatile_this,
  dn_const_this,
  dn_lvalue_ref_qualifier,
  dn_rvalue_ref_qualifier,
  dn_vendor_qualifier,
  dn_pointer,
  dn_lvalue_reference,
  dn_rvalue_reference,
  dn_complex,
  dn_imaginary,
  dn_builtin,
  dn_vendor_builtin,
  dn_function,
  dn_array,
  dn_member_pointer,
  dn_fixed_point,
  dn_vector,
  dn_parameter_list,
  dn_template_argument_list,
  dn_braced_list,
  dn_operator,
  dn_vendor_operator,
  dn_cast_operator,
  dn_conversion_operator,
  dn_nullary_expr,
  dn_unary_expr,
  dn_binary_expr,
  dn_binary_operands,
  dn_ternary_expr,
  dn_ternary_operands,
  dn_ternary_operands_tail,
  dn_literal,
  dn_negative_literal,
  dn_java_resource,
  dn_concatenation,
  dn_character,
  dn_number,
  dn_decltype,
  dn_global_constructors,
  dn_global_destructors,
  dn_closure_type,
  dn_default_argument_scope,
  dn_unnamed_type,
  dn_transaction_clone,
  dn_nontransaction_clone,
  dn_pack_expansion,
  dn_abi_tagged,
  dn_transaction_safe,
  dn_clone_suffix,
  dn_noexcept,
  dn_throw_spec,
};
constexpr int demangle_node_kind_count = 80;

enum demangle_literal_style : int32_t {
  LS_PLAIN,
  LS_INT,
  LS_UNSIGNED,
  LS_LONG,
  LS_UNSIGNED_LONG,
  LS_LONG_LONG,
  LS_UNSIGNED_LONG_LONG,
  LS_BOOL,
  LS_FLOAT,
  LS_VOID,
};

struct demangle_builtin_type_info {
  const char* name;
  int32_t len;
  const char* java_name;
  int32_t java_len;
  demangle_literal_style print;
};
constexpr int demangle_builtin_type_count = 42;
extern const demangle_builtin_type_info cplus_demangle_builtin_types[demangle_builtin_type_count];

struct demangle_operator_info {
  const char* code;
  const char* name;
  int32_t len;
  int32_t args;
};
// 70 entries sorted by code, then an end entry with null code and text.
constexpr int demangle_operator_count = 70;
extern const demangle_operator_info cplus_demangle_operators[demangle_operator_count + 1];

enum demangle_ctor_kind : int32_t {
  CTOR_NONE = 0,
  CTOR_COMPLETE_OBJECT = 1,
  CTOR_BASE_OBJECT = 2,
  CTOR_COMPLETE_ALLOCATING = 3,
  CTOR_UNIFIED = 4,
  CTOR_OBJECT_GROUP = 5,
};

enum demangle_dtor_kind : int32_t {
  DTOR_NONE = 0,
  DTOR_DELETING = 1,
  DTOR_COMPLETE_OBJECT = 2,
  DTOR_BASE_OBJECT = 3,
  DTOR_UNIFIED = 4,
  DTOR_OBJECT_GROUP = 5,
};

// One node. Its two 64-bit operand slots hold, by kind, two node pointers,
// a text and its length, a kind or count and a node, a table entry, a number
// or a character. Texts point into the mangled input or constant tables and
// are not NUL-terminated: the input must outlive the tree.
struct demangle_node {
  demangle_node_kind kind;
  int32_t print_count;
  union {
    struct {
      demangle_node* left;
      demangle_node* right;
    } op;
    struct {
      const char* text;
      int32_t length;
    } name;
    struct {
      int32_t kind;  // constructor or destructor kind, or operand count
      demangle_node* name;
    } tagged;
    struct {
      demangle_node* node;  // closure parameters, default-argument entity
      int32_t number;
    } numbered;
    struct {
      demangle_node* length;
      int16_t accum;
      int16_t sat;
    } fixed;
    const demangle_builtin_type_info* builtin;
    const demangle_operator_info* oper;
    long number;
    int character;
  } u;
};

// Receives printed text: TEXT is NUL-terminated at LENGTH.
using demangle_sink = void (*)(const char* text, size_t length, void* arg);

bool demangle_is_function_qualifier(demangle_node_kind kind);

// One parse of one text. The caller provides the node pool (node_capacity
// entries) and the substitution table (subs_capacity entries).
struct demangle_parse_state {
  const char* start;
  const char* end;
  int options;
  const char* cursor;
  demangle_node* nodes;
  int32_t next_node;
  int32_t node_capacity;
  demangle_node** subs;
  int32_t next_sub;
  int32_t subs_capacity;
  demangle_node* last_name;
  int32_t expression_flag;
  int32_t conversion_flag;
  // How many productions are open at once; a hostile name that nests deeper
  // than the parser allows fails instead of exhausting the stack.
  int32_t depth;
  // Types and expressions the parse may still read. Going back over template
  // arguments (a conversion to a template parameter) re-reads text, and
  // nested forms of that could re-read it exponentially often.
  int32_t work_left;
};

void cplus_demangle_init_info(const char* text, int options, size_t length, demangle_parse_state* state);
demangle_node* cplus_demangle_mangled_name(demangle_parse_state* state, int top_level);
demangle_node* cplus_demangle_type(demangle_parse_state* state);

// ---------------------------------------------------------------------------
// Itanium C++ ABI: entry points.

int demangle_with_callback(const char* symbol, int options, demangle_sink sink, void* arg);
char* demangle_to_new_string(const char* symbol, int options, size_t* allocated);
char* demangle_itanium_symbol(const char* symbol, int options);
int demangle_itanium_symbol_to_sink(const char* symbol, int options, demangle_sink sink, void* arg);
char* demangle_java_symbol(const char* symbol);
int demangle_java_symbol_to_sink(const char* symbol, demangle_sink sink, void* arg);

int demangle_ctor_dtor_kind(const char* symbol, demangle_ctor_kind* ctor, demangle_dtor_kind* dtor);
demangle_ctor_kind mangled_ctor_kind(const char* symbol);
demangle_dtor_kind mangled_dtor_kind(const char* symbol);

// The tree of SYMBOL; *POOL receives the heap block of its nodes, which the
// caller frees once done with the tree.
demangle_node* demangle_to_node_tree(const char* symbol, int options, void** pool);
// Prints a subtree into a new string; ESTIMATE sizes the first buffer.
char* cplus_demangle_print(int options, demangle_node* node, int estimate, size_t* allocated);
int demangle_print_to_callback(int options, demangle_node* root, demangle_sink sink, void* arg);

// Fillers for caller-provided nodes: 1 when the node was filled.
int demangle_fill_node(demangle_node* node, demangle_node_kind kind, demangle_node* left, demangle_node* right);
int demangle_fill_name_node(demangle_node* node, const char* text, int length);
int demangle_fill_vendor_operator_node(demangle_node* node, int args, demangle_node* name);
int demangle_fill_ctor_node(demangle_node* node, demangle_ctor_kind kind, demangle_node* name);
int demangle_fill_dtor_node(demangle_node* node, demangle_dtor_kind kind, demangle_node* name);
int demangle_fill_builtin_type_node(demangle_node* node, const char* type_name);
int demangle_fill_operator_node(demangle_node* node, const char* opname, int args);

#endif
