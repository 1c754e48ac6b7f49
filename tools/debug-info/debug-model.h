// dissect's generic debugging-information model: units, files, named
// objects, a type graph, function blocks and line numbers. The stabs reader
// fills it; the C-like and tags printers walk it through debug_write_model
// and a table of 44 callbacks. Every record lives as long as the model.
#ifndef TOOLS_DEBUG_INFO_DEBUG_MODEL_H
#define TOOLS_DEBUG_INFO_DEBUG_MODEL_H

#include <cstddef>
#include <cstdint>

namespace dumper {

using debug_vma = uint64_t;
using debug_signed_vma = int64_t;

// INDIRECT, NAMED and TAGGED lead to another type instead of describing one, so a typedef of int
// has kind NAMED, not INT. A switch on the raw kind has to handle these three or look through them
// first. Zero is ILLEGAL, so a zero-filled record whose kind was not set is recognisable.
enum debug_type_kind {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT,
  DEBUG_KIND_VOID,
  DEBUG_KIND_INT,
  DEBUG_KIND_FLOAT,
  DEBUG_KIND_COMPLEX,
  DEBUG_KIND_BOOL,
  DEBUG_KIND_STRUCT,
  DEBUG_KIND_UNION,
  DEBUG_KIND_CLASS,
  DEBUG_KIND_UNION_CLASS,
  DEBUG_KIND_ENUM,
  DEBUG_KIND_POINTER,
  DEBUG_KIND_FUNCTION,
  DEBUG_KIND_REFERENCE,
  DEBUG_KIND_RANGE,
  DEBUG_KIND_ARRAY,
  DEBUG_KIND_SET,
  DEBUG_KIND_OFFSET,
  DEBUG_KIND_METHOD,
  DEBUG_KIND_CONST,
  DEBUG_KIND_VOLATILE,
  DEBUG_KIND_NAMED,
  DEBUG_KIND_TAGGED,
};

enum debug_var_kind {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_GLOBAL,
  DEBUG_STATIC,
  DEBUG_LOCAL_STATIC,
  DEBUG_LOCAL,
  DEBUG_REGISTER,
};

enum debug_parm_kind {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK,
  DEBUG_PARM_REG,
  DEBUG_PARM_REFERENCE,
  DEBUG_PARM_REF_REG,
};

// Zero means public here, not illegal as in the type, variable and parameter kinds. A zero-filled
// field or method variant therefore counts as public until its visibility is set.
enum debug_visibility {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED,
  DEBUG_VISIBILITY_PRIVATE,
  DEBUG_VISIBILITY_IGNORE,
};

enum debug_object_kind {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG,
  DEBUG_OBJECT_VARIABLE,
  DEBUG_OBJECT_FUNCTION,
  DEBUG_OBJECT_INT_CONSTANT,
  DEBUG_OBJECT_FLOAT_CONSTANT,
  DEBUG_OBJECT_TYPED_CONSTANT,
};

enum debug_object_linkage {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC,
  DEBUG_LINKAGE_GLOBAL,
  DEBUG_LINKAGE_NONE,
};

struct debug_type_record;
struct debug_name_entry;
struct debug_class_data;
struct debug_field_record;
struct debug_baseclass_record;
struct debug_method_record;
struct debug_method_variant_record;
struct debug_info_model;

using debug_type = debug_type_record*;
using debug_field = debug_field_record*;
using debug_baseclass = debug_baseclass_record*;
using debug_method = debug_method_record*;
using debug_method_variant = debug_method_variant_record*;

// Singly linked list in which tail holds the address of the next pointer to fill, so an append
// needs no walk and an empty list needs no special case. With a default-initialized object tail
// points into the object itself: a plain copy would keep pointing at the source's list. Memory
// from debug_model_new has a null tail, which must be set to &list before the first append.
struct debug_namespace {
  debug_name_entry* list = nullptr;
  debug_name_entry** tail = &list;
};

struct debug_variable_record {
  debug_var_kind kind;
  debug_type type;
  debug_vma value;
};

struct debug_parameter_record {
  debug_parameter_record* next;
  const char* name;
  debug_type type;
  debug_parm_kind kind;
  // The meaning depends on kind. The type is unsigned, so a negative frame offset such as -8 is
  // held as 0xfffffffffffffff8 and has to be converted to debug_signed_vma before it is printed or
  // compared as an offset.
  debug_vma value;
};

// Node of the tree of lexical blocks: children leads to the first nested block, next links
// siblings, and parent leads back out when a block ends. last_child allows a new sibling to be
// appended without walking the list, so it must change together with children and next.
struct debug_block_record {
  debug_block_record* next;
  debug_block_record* parent;
  debug_block_record* children;
  debug_block_record* last_child;
  debug_vma start, end;
  debug_namespace* locals;
};

struct debug_function_record {
  debug_type return_type;
  debug_parameter_record* parameters;
  debug_block_record* blocks;
};

struct debug_typed_constant {
  debug_type type;
  debug_vma value;
};

struct debug_name_entry {
  debug_name_entry* next;
  const char* name;
  unsigned mark;
  debug_object_kind kind;
  debug_object_linkage linkage;
  // The entry's kind decides which member may be read; no other field says so. Variables,
  // functions and typed constants sit behind pointers, while types, integers and doubles are
  // stored in place.
  union {
    debug_type type;  // typedef name and tag
    debug_type tag;
    debug_variable_record* variable;
    debug_function_record* function;
    debug_vma int_constant;
    double float_constant;
    debug_typed_constant* typed_constant;
  } u;
};

struct debug_file_record {
  debug_file_record* next;
  const char* filename;
  debug_namespace* globals;
};

inline constexpr debug_vma debug_no_line = ~debug_vma(0);

// A chunk of ten line and address pairs, where linenos[i] belongs to addrs[i]; 23 lines of one
// file need at least three chunks. The file is kept once per chunk, so lines from two files cannot
// share one.
struct debug_lineno_record {
  debug_lineno_record* next;
  debug_file_record* file;
  unsigned long linenos[10];
  debug_vma addrs[10];
};

struct debug_unit_record {
  debug_unit_record* next;
  debug_file_record* files;
  // The line list hangs off the unit, not off its files, so lines from a source and its headers
  // can sit in one list; the file pointer in the chunk tells them apart.
  debug_lineno_record* linenos;
};

struct debug_class_data {
  // An array of handles without a count, like baseclasses, methods and the variants of a method.
  // Its end must be recognisable from the array itself, so a builder has to leave room for a
  // terminating entry.
  debug_field* fields;
  unsigned mark;
  unsigned id;
  debug_baseclass* baseclasses;
  debug_method* methods;
  debug_type vptrbase;
};

// One flat record serves all kinds, and kind decides which members mean anything. Records refer to
// each other by pointer and can form cycles: a list node struct has a field whose type is a
// pointer whose target is that same struct. A recursive walk must therefore stop at types it has
// already entered.
struct debug_type_record {
  debug_type_kind kind;
  unsigned size;
  // The record holds the address of the reader's cell, not the type in it, which lets a type be
  // used before it is defined. The cell must stay at that address while the indirect type is in
  // use; an element of a growing vector would move.
  debug_type pointer;
  // Forward: the slot a reader fills later, and the tag name.
  debug_type* slot;
  const char* tag;
  bool is_unsigned;
  // A null klass differs from an empty class: struct S; has none, while struct S {}; has class
  // data without fields. Test klass before following it.
  debug_class_data* klass;  // structs, unions, classes (null: undefined)
  // Runs parallel to enum_values: name i has value i. No count is stored or passed to the
  // enum_type callback, and 0 is a legitimate enumerator value, so the end has to be marked in the
  // names.
  const char** enum_names;
  debug_signed_vma* enum_values;
  debug_type target;  // pointer, reference, const, volatile, set, range, array element, offset target, named
  debug_type return_type;
  // Since null stands for unknown arguments, a function known to take none needs a non-null array
  // holding just the terminator.
  debug_type* arg_types;  // null: unknown
  bool varargs;
  debug_type domain;  // method domain, offset base, array index
  debug_signed_vma lower, upper;
  bool flag;               // array string, set bit string
  debug_name_entry* name;  // named and tagged
};

// Serves both ordinary and static members, told apart by is_static. debug_build_field supplies a
// position and size in bits, so a member at byte 4 has bitpos 32; debug_build_static_member
// supplies a physname instead.
struct debug_field_record {
  const char* name;
  debug_type type;
  debug_visibility visibility;
  bool is_static;
  uint64_t bitpos, bitsize;
  const char* physname;
};

struct debug_baseclass_record {
  debug_type type;
  uint64_t bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

// Groups overloads: two functions sharing one name in a class make one method with two variants,
// and the variants carry the types and physical names.
struct debug_method_record {
  const char* name;
  debug_method_variant* variants;
};

struct debug_method_variant_record {
  const char* physname;
  debug_type type;
  debug_visibility visibility;
  bool constp, volatilep;
  debug_vma voffset;  // all ones: a static method
  debug_type context;
};

// Zero cannot serve as the marker because 0 is a possible table offset. Test for this value before
// using voffset as a number.
inline constexpr debug_vma debug_static_voffset = ~debug_vma(0);

// The consumer side of debug_write_model, slots 0 to 43.
struct debug_write_callbacks {
  // Order matters if a table is filled by position: neighbours such as start_compilation_unit and
  // start_source have the same signature, so swapping them compiles without complaint. The first
  // argument is the consumer's own handle.
  bool (*start_compilation_unit)(void*, const char*);
  bool (*start_source)(void*, const char*);
  bool (*empty_type)(void*);
  bool (*void_type)(void*);
  bool (*int_type)(void*, unsigned, bool);
  bool (*float_type)(void*, unsigned);
  bool (*complex_type)(void*, unsigned);
  bool (*bool_type)(void*, unsigned);
  bool (*enum_type)(void*, const char*, const char**, debug_signed_vma*);
  // The pointed-to type is not an argument. It reaches the consumer through other callbacks, so
  // the consumer has to keep partly built types in its handle. The same holds for the reference,
  // const, volatile and array callbacks, and for the type of a variable or typed constant.
  bool (*pointer_type)(void*);
  bool (*function_type)(void*, int, bool);
  bool (*reference_type)(void*);
  bool (*range_type)(void*, debug_signed_vma, debug_signed_vma);
  bool (*array_type)(void*, debug_signed_vma, debug_signed_vma, bool);
  bool (*set_type)(void*, bool);
  bool (*offset_type)(void*);
  bool (*method_type)(void*, bool, int, bool);
  bool (*const_type)(void*);
  bool (*volatile_type)(void*);
  bool (*start_struct_type)(void*, const char*, unsigned, bool, unsigned);
  bool (*struct_field)(void*, const char*, debug_vma, debug_vma, debug_visibility);
  bool (*end_struct_type)(void*);
  bool (*start_class_type)(void*, const char*, unsigned, bool, unsigned, bool, bool);
  bool (*class_static_member)(void*, const char*, const char*, debug_visibility);
  bool (*class_baseclass)(void*, debug_vma, bool, debug_visibility);
  bool (*class_start_method)(void*, const char*);
  bool (*class_method_variant)(void*, const char*, debug_visibility, bool, bool, debug_vma, bool);
  bool (*class_static_method_variant)(void*, const char*, debug_visibility, bool, bool);
  bool (*class_end_method)(void*);
  bool (*end_class_type)(void*);
  bool (*typedef_type)(void*, const char*);
  bool (*tag_type)(void*, const char*, unsigned, debug_type_kind);
  // Spelled this way because typedef is a keyword and cannot name a member.
  bool (*typdef)(void*, const char*);
  bool (*tag)(void*, const char*);
  bool (*int_constant)(void*, const char*, debug_vma);
  bool (*float_constant)(void*, const char*, double);
  bool (*typed_constant)(void*, const char*, debug_vma);
  bool (*variable)(void*, const char*, debug_var_kind, debug_vma);
  bool (*start_function)(void*, const char*, bool);
  bool (*function_parameter)(void*, const char*, debug_parm_kind, debug_vma);
  bool (*start_block)(void*, debug_vma);
  bool (*end_block)(void*, debug_vma);
  bool (*end_function)(void*);
  bool (*lineno)(void*, const char*, unsigned long, debug_vma);
};

// ---- The handle -----------------------------------------------------------

debug_info_model* debug_create_model();
// Ends the life of every record in the model, so type handles, names and field lists obtained from
// it must not be used afterwards.
void debug_free_model(debug_info_model* model);
// Memory that lives as long as the model (zero-filled), and a copy of TEXT
// in it.
void* debug_model_alloc(debug_info_model* model, size_t size);
char* debug_model_strdup(debug_info_model* model, const char* text);
char* debug_model_strndup(debug_info_model* model, const char* text, size_t length);
// Runs no constructor: the memory is raw zeros, so default member initializers do not apply. The
// allocator sees just a size, so no destructor can run either, and T should own nothing that needs
// one. For a list of 3 fields, a count of 4 leaves the last entry null as a terminator.
template <typename T>
T* debug_model_new(debug_info_model* model, size_t count = 1) {
  return static_cast<T*>(debug_model_alloc(model, sizeof(T) * count));
}

// ---- Recording ------------------------------------------------------------

bool debug_set_filename(debug_info_model* model, const char* name);
bool debug_start_source(debug_info_model* model, const char* name);
// The recording calls name no unit, file or enclosing function, so a record's place depends on the
// calls made before it. Parameters and blocks must come between this call and debug_end_function.
bool debug_record_function(debug_info_model* model, const char* name, debug_type return_type, bool global,
                           debug_vma address);
bool debug_record_parameter(debug_info_model* model, const char* name, debug_type type, debug_parm_kind kind,
                            debug_vma value);
bool debug_end_function(debug_info_model* model, debug_vma address);
bool debug_start_block(debug_info_model* model, debug_vma address);
// Takes no block, so it can close just the innermost open one; starts and ends have to nest.
bool debug_end_block(debug_info_model* model, debug_vma address);
// No file is passed, so the line is tied to the source current at this moment. Call
// debug_start_source first when the file changes.
bool debug_record_line(debug_info_model* model, unsigned long line, debug_vma address);
bool debug_start_common_block(debug_info_model* model, const char* name);
bool debug_end_common_block(debug_info_model* model, const char* name);
bool debug_record_label(debug_info_model* model, const char* name, debug_type type, debug_vma address);
bool debug_record_integer_constant(debug_info_model* model, const char* name, debug_vma value);
bool debug_record_float_constant(debug_info_model* model, const char* name, double value);
bool debug_record_typed_constant(debug_info_model* model, const char* name, debug_type type, debug_vma value);
bool debug_record_variable(debug_info_model* model, const char* name, debug_type type, debug_var_kind kind,
                           debug_vma value);

// ---- Building types ------------------------------------------------------

debug_type debug_build_indirect_type(debug_info_model* model, debug_type* slot, const char* tag);
debug_type debug_build_void_type(debug_info_model* model);
debug_type debug_build_integer_type(debug_info_model* model, unsigned size, bool is_unsigned);
debug_type debug_build_float_type(debug_info_model* model, unsigned size);
debug_type debug_build_complex_type(debug_info_model* model, unsigned size);
debug_type debug_build_bool_type(debug_info_model* model, unsigned size);
debug_type debug_build_struct_type(debug_info_model* model, bool is_struct, unsigned size, debug_field* fields);
// debug_class_data has a vptrbase but no flag for ownvptr, so a class that owns its table pointer
// can be told apart only through vptrbase.
debug_type debug_build_object_type(debug_info_model* model, bool is_class, unsigned size, debug_field* fields,
                                   debug_baseclass* baseclasses, debug_method* methods, debug_type vptrbase,
                                   bool ownvptr);
debug_type debug_build_enum_type(debug_info_model* model, const char** names, debug_signed_vma* values);
debug_type debug_build_pointer_type(debug_info_model* model, debug_type target);
debug_type debug_build_function_type(debug_info_model* model, debug_type return_type, debug_type* arg_types,
                                     bool varargs);
debug_type debug_build_method_type(debug_info_model* model, debug_type return_type, debug_type domain,
                                   debug_type* arg_types, bool varargs);
debug_type debug_build_reference_type(debug_info_model* model, debug_type target);
debug_type debug_build_const_type(debug_info_model* model, debug_type target);
debug_type debug_build_volatile_type(debug_info_model* model, debug_type target);
debug_type debug_build_range_type(debug_info_model* model, debug_type target, debug_signed_vma lower,
                                  debug_signed_vma upper);
debug_type debug_build_set_type(debug_info_model* model, debug_type target, bool bitstring);
// The element ends up in target, the index type in domain and stringp in flag. Both types are
// plain handles, so the compiler will not notice if they are swapped.
debug_type debug_build_array_type(debug_info_model* model, debug_type element, debug_type index, debug_signed_vma lower,
                                  debug_signed_vma upper, bool stringp);
// The base comes first here, unlike the array builder, which takes its target first. The base is
// kept in domain.
debug_type debug_build_offset_type(debug_info_model* model, debug_type base, debug_type target);
debug_baseclass debug_build_base_class(debug_info_model* model, debug_type type, uint64_t bitpos, bool is_virtual,
                                       debug_visibility visibility);
debug_field debug_build_field(debug_info_model* model, const char* name, debug_type type, uint64_t bitpos,
                              uint64_t bitsize, debug_visibility visibility);
debug_field debug_build_static_member(debug_info_model* model, const char* name, debug_type type, const char* physname,
                                      debug_visibility visibility);
debug_method debug_build_method(debug_info_model* model, const char* name, debug_method_variant* variants);
debug_method_variant debug_build_method_variant(debug_info_model* model, const char* physname, debug_type type,
                                                debug_visibility visibility, bool constp, bool volatilep,
                                                debug_vma voffset, debug_type context);
debug_method_variant debug_build_static_method_variant(debug_info_model* model, const char* physname, debug_type type,
                                                       debug_visibility visibility, bool constp, bool volatilep);
debug_type debug_name_type(debug_info_model* model, const char* name, debug_type type);
debug_type debug_tag_type(debug_info_model* model, const char* name, debug_type type);
debug_type debug_make_undefined_type(debug_info_model* model, const char* name, debug_type_kind kind);
bool debug_set_type_size(debug_info_model* model, debug_type type, unsigned size);

// ---- Queries ----------------------------------------------------------------

debug_type debug_find_named_type(debug_info_model* model, const char* name);
debug_type debug_lookup_tagged_type(debug_info_model* model, const char* name, debug_type_kind kind);
debug_type debug_get_real_type(debug_info_model* model, debug_type type);
debug_type_kind debug_query_kind(debug_info_model* model, debug_type type);
const char* debug_query_name(debug_info_model* model, debug_type type);
unsigned debug_query_size(debug_info_model* model, debug_type type);
debug_type debug_query_return_type(debug_info_model* model, debug_type type);
// The const covers the handles in the list, not the records they point to: debug_type is itself a
// pointer, so those records can still be changed through the result.
const debug_type* debug_query_parameter_types(debug_info_model* model, debug_type type, bool* varargs);
debug_type debug_query_target_type(debug_info_model* model, debug_type type);
const debug_field* debug_query_fields(debug_info_model* model, debug_type type);
debug_type debug_query_field_type(debug_info_model* model, debug_field field);
const char* debug_query_field_name(debug_info_model* model, debug_field field);
debug_vma debug_query_field_bit_position(debug_info_model* model, debug_field field);
debug_vma debug_query_field_bit_size(debug_info_model* model, debug_field field);
debug_visibility debug_query_field_visibility(debug_info_model* model, debug_field field);
const char* debug_query_field_physical_name(debug_info_model* model, debug_field field);

// ---- The walk ---------------------------------------------------------------

bool debug_write_model(debug_info_model* model, const debug_write_callbacks* callbacks, void* handle);

// Equivalence of two types as the class-id assignment sees it.
bool debug_types_equivalent(debug_info_model* model, debug_type a, debug_type b);

}  // namespace dumper

#endif
