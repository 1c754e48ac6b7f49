// The IEEE-695 debugging writer: the model's walk builds records in memory
// buffers (types, variables, C++ records, line numbers per unit, global
// types and the joined data), stored at the end as one section.
#include "tools/debug-info/ieee-writer.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/elf-tool-common/elf-tool-common.h"

namespace dumper {
namespace {

using buffer = std::vector<uint8_t>;

// Half-open address range: low is covered, high is the first address past it. note_range keeps
// lists of these sorted and non-overlapping.
struct range {
  uint64_t low, high;
};

// One type operand of the walk. Type callbacks push entries, and later callbacks pop them as
// targets, fields, parameters or variable types. Structs and classes stay on top of the stack
// while their fields and methods arrive, so every field type has to be popped before the owner is
// touched.
struct stack_entry {
  uint64_t index = 0;
  unsigned size = 0;
  // localp marks a type whose definition lies in the current unit's types block instead of the
  // global one; anything built on it must become local too. ignore marks a repeated definition of
  // a global struct: its fields are still popped to keep the stack balanced, but nothing is
  // written for it.
  bool is_unsigned = false, reference = false, localp = false, ignore = false;
  std::string name;
  buffer fndef;  // a function type's definition, written when the type is used
  bool has_fndef = false;
  buffer strdef;  // a struct's record under construction
  // A class: its name index, C++ records and their count, the owner of its
  // virtual table, the method being written and the largest virtual offset.
  bool is_class = false;
  // Name index reserved when the class starts. The records collected meanwhile already refer to
  // it, while the name record that introduces it is written by cb_end_class_type.
  uint64_t class_index = 0;
  buffer records, references;
  uint64_t record_count = 0;
  bool has_vtable = false, owns_vtable = false;
  std::string vtable_owner, method;
  uint64_t max_voffset = 0;
};

// One known meaning of a typedef or tag name. A name can have several, told apart by id for tags;
// those that clash with a global one are kept local to their unit.
struct name_type {
  unsigned id;
  uint64_t index;
  unsigned size;
  bool is_unsigned, localp;
  int kind;  // 0 once defined
};

// An enum seen by tag or by definition. With defined false it is a forward reference: the index is
// already handed out, and cb_enum_type later writes the definition under that same index.
struct enum_record {
  uint64_t index;
  bool has_tag;
  std::string tag;
  std::vector<std::string> names;
  std::vector<debug_signed_vma> values;
  bool defined;
};

// Types already derived from one base type, so that a second pointer or const version reuses the
// first index. Zero means none yet. Each array entry holds the array's type index, low bound and
// high bound. The cached indexes are those of global types, since a local one could not be named
// from another unit.
struct derived_types {
  uint64_t pointer = 0, function = 0, const_index = 0, volatile_index = 0;
  std::vector<std::array<uint64_t, 3>> arrays;
};

// A parameter held back until the function's first block starts, because the start address has to
// precede the parameter records in the vars buffer.
struct pending_parameter {
  std::string name;
  uint64_t index;
  debug_parm_kind kind;
  debug_vma value;
  bool reference;
};

struct ieee_writer_state {
  ieee_object object;
  bool error = false;
  buffer data, global_types, types, vars, cxx, lines, fntype, fnargs;
  std::string filename, modname;
  bool in_unit = false;
  // Both counters run through the whole output and are not reset per unit, so indexes stay unique
  // across units. Types start at 256, clear of the builtin indexes below 32 and of the pointers to
  // them, which are the builtin index plus 32.
  uint64_t type_index = 256, name_index = 32;
  std::vector<stack_entry> stack;
  std::map<std::string, std::vector<name_type>> typedefs, tags;
  std::vector<enum_record> enums;
  // Keyed by the index of the base type. The callbacks hold references into this map while
  // writing, which works because std::map does not move its elements.
  std::map<uint64_t, derived_types> derived;
  uint64_t complex_float = 0, complex_double = 0;
  std::string fnname;
  uint64_t argcount = 0;
  std::vector<pending_parameter> params;
  // 0 outside a function, 1 between cb_start_function and its first block, and one more for each
  // open block. cb_function_parameter and cb_end_function accept only the value 1.
  int block_depth = 0;
  // Start addresses of the open blocks, innermost last; cb_block_end pairs its end address with
  // the last one.
  std::vector<debug_vma> pending_ranges;
  // ranges is cleared for each unit; global_ranges gathers what all units cover, so that the
  // remainder of each section can be described at the end.
  std::vector<range> ranges, global_ranges;
  debug_vma highaddr = 0;
  std::string line_file;
  bool line_open = false;
  uint64_t line_index = 0;
  // The latest line entry is held back, since a following entry for the same address replaces it.
  // flush_line writes it out.
  bool line_pending = false;
  std::string pending_file;
  unsigned long pending_line = 0;
  debug_vma pending_address = 0;
};

ieee_writer_state* W(void* p) { return static_cast<ieee_writer_state*>(p); }

// ---- Encodings ---------------------------------------------------------------

void put_number(buffer& b, uint64_t v) {
  // Values below 0x80 are a single byte. Larger ones get a byte of 0x80 plus the count of value
  // bytes, then the value with its high byte first: 5 becomes 05, 200 becomes 81 c8, and 0x1234
  // becomes 82 12 34.
  if (v < 0x80) {
    b.push_back(static_cast<uint8_t>(v));
    return;
  }
  int n = 0;
  for (uint64_t x = v; x; x >>= 8) ++n;
  b.push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes a string as length and bytes. Up to 127 the length is one byte, up to 255 it follows
// 0xde, and up to 65535 it follows 0xdf as two bytes, high byte first: a 300-byte name starts df
// 01 2c. A longer string is refused before anything is added to the buffer.
bool put_id(buffer& b, const std::string& s) {
  size_t n = s.size();
  if (n < 0x80) {
    b.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    b.push_back(0xde);
    b.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xffff) {
    b.push_back(0xdf);
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n));
  } else {
    fprintf(stderr, _("IEEE string length overflow: %u\n"), static_cast<unsigned>(n));
    return false;
  }
  b.insert(b.end(), s.begin(), s.end());
  return true;
}

// An attribute record. Some codes are followed by further values, which the caller must append
// straight after this call: for example the number for code 1 or 2, and the string for code 65.
void put_atn(buffer& b, uint64_t index, uint64_t type, uint64_t code) {
  b.push_back(0xf1);
  b.push_back(0xce);
  put_number(b, index);
  put_number(b, type);
  put_number(b, code);
}

// Assigns a value to a name index. The C++ records use a run of these and of put_atn65 as their
// fields, and each call counts as one in the record count that precedes them.
void put_asn(buffer& b, uint64_t index, uint64_t value) {
  b.push_back(0xe2);
  b.push_back(0xce);
  put_number(b, index);
  put_number(b, value);
}

bool put_atn65(buffer& b, uint64_t index, const std::string& s) {
  put_atn(b, index, 0, 65);
  return put_id(b, s);
}

// Introduces a name under a fresh index and returns that index for the records that follow. The
// counter moves on even if the name turns out too long to write.
bool put_nn(ieee_writer_state* w, buffer& b, const std::string& name, uint64_t* index) {
  *index = w->name_index++;
  b.push_back(0xf0);
  put_number(b, *index);
  return put_id(b, name);
}

// Opens a block of the given kind. The matching 0xf9 byte is pushed by whoever ends the block, so
// each caller has to keep the two balanced.
bool put_bb(buffer& b, int kind, const std::string& name) {
  b.push_back(0xf8);
  b.push_back(static_cast<uint8_t>(kind));
  put_number(b, 0);
  return put_id(b, name);
}

void append(buffer& to, const buffer& from) { to.insert(to.end(), from.begin(), from.end()); }

buffer& types_buffer(ieee_writer_state* w) {
  if (w->types.empty()) put_bb(w->types, 1, w->modname);
  return w->types;
}

// Opened on first use, so a model without global types leaves the buffer empty;
// ieee_write_debug_bytes relies on that to decide whether to write and close the block.
buffer& global_buffer(ieee_writer_state* w) {
  if (w->global_types.empty()) put_bb(w->global_types, 2, "");
  return w->global_types;
}

// ---- The type stack -------------------------------------------------------

void push(ieee_writer_state* w, uint64_t index, unsigned size, bool is_unsigned = false, bool localp = false) {
  stack_entry e;
  e.index = index;
  e.size = size;
  e.is_unsigned = is_unsigned;
  e.localp = localp;
  w->stack.push_back(std::move(e));
}

// Pops the type for use: its pending function-type definition is written.
bool pop_use(ieee_writer_state* w, stack_entry* out) {
  if (w->stack.empty()) {
    fputs("IEEE writer: type stack empty\n", stderr);
    return false;
  }
  *out = std::move(w->stack.back());
  w->stack.pop_back();
  // A function type is written to a block only here, which is why users of a type call pop_use and
  // not drop. The definition goes out before the record that refers to its index, and the flag is
  // cleared so the entry does not write it twice.
  if (out->has_fndef) {
    append(out->localp ? types_buffer(w) : global_buffer(w), out->fndef);
    out->has_fndef = false;
  }
  return true;
}

// Removes a type that the output has no use for. Unlike pop_use it discards a pending function
// definition, so it suits operands whose index is not written anywhere.
bool drop(ieee_writer_state* w) {
  if (w->stack.empty()) {
    fputs("IEEE writer: type stack empty\n", stderr);
    return false;
  }
  w->stack.pop_back();
  return true;
}

// Pushes a new named type and writes its NN and TY head into TARGET (or
// the types or global types buffer); the caller adds the code.
buffer* begin_named_type(ieee_writer_state* w, const std::string& name, uint64_t index, unsigned size, bool is_unsigned,
                         bool localp, buffer* target) {
  buffer* b = target ? target : localp ? &types_buffer(w) : &global_buffer(w);
  // Index 0 asks for a new type index; a nonzero one completes a type whose index was handed out
  // earlier by a forward reference.
  if (index == 0) index = w->type_index++;
  // The push changes only the stack, so the buffer pointer stays valid for the caller. The caller
  // must finish the record through it before another type is begun in the same buffer, or the two
  // records would interleave.
  push(w, index, size, is_unsigned, localp);
  uint64_t name_index;
  if (!put_nn(w, *b, name, &name_index)) return nullptr;
  b->push_back(0xf2);
  put_number(*b, index);
  b->push_back(0xce);
  put_number(*b, name_index);
  return b;
}

// ---- Type callbacks -------------------------------------------------------

bool cb_start_compilation_unit(void* p, const char* filename);
bool cb_start_source(void*, const char*) { return true; }
bool cb_empty_type(void* p) {
  push(W(p), 0, 0);
  return true;
}
bool cb_void_type(void* p) {
  push(W(p), 1, 0);
  return true;
}
// Signed types have the even index and unsigned ones the odd index after it: 4 bytes signed is 6,
// 4 bytes unsigned is 7. Other sizes than 1, 2, 4 and 8 stop the walk with an error.
bool cb_int_type(void* p, unsigned size, bool is_unsigned) {
  uint64_t index;
  switch (size) {
    case 1:
      index = 2;
      break;
    case 2:
      index = 4;
      break;
    case 4:
      index = 6;
      break;
    case 8:
      index = 8;
      break;
    default:
      fprintf(stderr, _("IEEE unsupported integer type size %u\n"), size);
      return false;
  }
  push(W(p), index + (is_unsigned ? 1 : 0), size, is_unsigned);
  return true;
}
bool cb_float_type(void* p, unsigned size) {
  uint64_t index;
  switch (size) {
    case 4:
      index = 10;
      break;
    case 8:
      index = 11;
      break;
    case 12:
      index = 12;
      break;
    case 16:
      index = 13;
      break;
    default:
      fprintf(stderr, _("IEEE unsupported float type size %u\n"), size);
      return false;
  }
  push(W(p), index, size);
  return true;
}
// The type is written once to the global block and reused through the cached index. Sizes 8, 12
// and 16 share one cached type with code 'd'; size is that of one part, so the pushed size is
// doubled.
bool cb_complex_type(void* p, unsigned size) {
  ieee_writer_state* w = W(p);
  uint64_t* cached;
  char code;
  if (size == 4) {
    cached = &w->complex_float;
    code = 'c';
  } else if (size == 8 || size == 12 || size == 16) {
    cached = &w->complex_double;
    code = 'd';
  } else {
    fprintf(stderr, _("IEEE unsupported complex type size %u\n"), size);
    return false;
  }
  if (*cached) {
    push(w, *cached, size * 2);
    return true;
  }
  buffer* b = begin_named_type(w, "", 0, size * 2, false, false, nullptr);
  if (!b) return false;
  b->push_back(static_cast<uint8_t>(code));
  put_id(*b, "");
  *cached = w->stack.back().index;
  return true;
}
bool cb_bool_type(void* p, unsigned size) { return cb_int_type(p, size, true); }

bool cb_enum_type(void* p, const char* tag, const char** names, debug_signed_vma* values) {
  ieee_writer_state* w = W(p);
  std::vector<std::string> n;
  std::vector<debug_signed_vma> v;
  // The names end at a null pointer. Without a value array every value is taken as 0.
  for (size_t i = 0; names && names[i]; ++i) {
    n.push_back(names[i]);
    v.push_back(values ? values[i] : 0);
  }
  bool localp = false;
  uint64_t index = 0;
  enum_record* found = nullptr;
  // Looks through the enums with the same tag, or through the untagged ones when tag is null. An
  // undefined entry lends its reserved index, an identical one is reused without writing anything,
  // and a different one makes this enum local to the unit so that the two do not clash in the
  // global block.
  for (enum_record& e : w->enums) {
    if (e.has_tag != (tag != nullptr) || (tag && e.tag != tag)) continue;
    if (!e.defined) {
      index = e.index;
      found = &e;
      break;
    }
    if (e.names == n && e.values == v) {
      push(w, e.index, 4, true);
      return true;
    }
    localp = true;
  }
  buffer* b = begin_named_type(w, tag ? tag : "", index, 4, true, localp, nullptr);
  if (!b) return false;
  bool simple = true;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] != static_cast<debug_signed_vma>(i)) simple = false;
  // Values that count up from 0 are implied by the order, so 'E' lists the names alone; otherwise
  // 'N' writes name and value pairs. The values 0, 1, 2 give 'E', while 0, 1, 4 give 'N'.
  if (simple) {
    b->push_back('E');
    put_number(*b, 4);
    for (const std::string& s : n)
      if (!put_id(*b, s)) return false;
  } else {
    b->push_back('N');
    for (size_t i = 0; i < n.size(); ++i) {
      if (!put_id(*b, n[i])) return false;
      put_number(*b, static_cast<uint64_t>(v[i]));
    }
  }
  if (found) {
    found->defined = true;
  } else if (!localp) {
    // A local enum is not entered in the list: its definition sits in this unit's block, where
    // another unit could not refer to it.
    w->enums.push_back({w->stack.back().index, tag != nullptr, tag ? tag : "", n, v, true});
  }
  return true;
}

bool pointer_or_reference(void* p, bool reference) {
  ieee_writer_state* w = W(p);
  stack_entry target;
  if (!pop_use(w, &target)) return false;
  // Pointers to builtin types need no record, as their index is the builtin's plus 32: a pointer
  // to void (1) is 33, and a pointer to a 4-byte signed integer (6) is 38.
  if (target.index < 32) {
    push(w, target.index + 32, 0);
  } else if (!target.localp && w->derived[target.index].pointer) {
    push(w, w->derived[target.index].pointer, 4, true);
  } else {
    buffer* b = begin_named_type(w, "", 0, 4, true, target.localp, nullptr);
    if (!b) return false;
    b->push_back('P');
    put_number(*b, target.index);
    if (!target.localp) w->derived[target.index].pointer = w->stack.back().index;
  }
  // References are written as plain pointers and share their cached type. The flag on the stack
  // entry is what later makes the field, variable, parameter or return value add a C++ record that
  // says it is a reference.
  w->stack.back().reference = reference;
  return true;
}
bool cb_pointer_type(void* p) { return pointer_or_reference(p, false); }
bool cb_reference_type(void* p) { return pointer_or_reference(p, true); }

// Builds the type but keeps its definition in the stack entry, where pop_use writes it if the type
// gets used. A negative count means the parameters are unknown; that form is cached per return
// type.
bool cb_function_type(void* p, int count, bool varargs) {
  ieee_writer_state* w = W(p);
  bool localp = false;
  std::vector<uint64_t> args(count > 0 ? count : 0);
  // The last argument is on top of the stack, so filling args from the end restores the declared
  // order. The return type lies below them. One local operand makes the whole function type local.
  for (int i = count - 1; i >= 0; --i) {
    stack_entry a;
    if (!pop_use(w, &a)) return false;
    args[i] = a.index;
    localp |= a.localp;
  }
  stack_entry ret;
  if (!pop_use(w, &ret)) return false;
  localp |= ret.localp;
  if (count < 0) {
    varargs = false;
    if (!localp && w->derived[ret.index].function) {
      push(w, w->derived[ret.index].function, 0);
      return true;
    }
  }
  stack_entry e;
  e.index = w->type_index++;
  e.localp = localp;
  e.has_fndef = true;
  uint64_t name_index;
  if (!put_nn(w, e.fndef, "", &name_index)) return false;
  e.fndef.push_back(0xf2);
  put_number(e.fndef, e.index);
  e.fndef.push_back(0xce);
  put_number(e.fndef, name_index);
  e.fndef.push_back('x');
  put_number(e.fndef, 0x41);
  put_number(e.fndef, 0);
  put_number(e.fndef, 0);
  put_number(e.fndef, ret.index);
  // Unknown parameters are written as the count 0xffffffff. Variable arguments add one to the
  // count to cover the extra type 33 written after the real arguments: two parameters plus varargs
  // give 3.
  put_number(e.fndef, count < 0 ? 0xffffffffu : static_cast<uint64_t>(count) + (varargs ? 1 : 0));
  for (uint64_t a : args) put_number(e.fndef, a);
  if (varargs) put_number(e.fndef, 33);
  put_number(e.fndef, 0);
  if (count < 0 && !localp) w->derived[ret.index].function = e.index;
  w->stack.push_back(std::move(e));
  return true;
}

// The record has no place for the class a method belongs to, so that operand is dropped and the
// rest is written as an ordinary function type.
bool cb_method_type(void* p, bool has_domain, int count, bool varargs) {
  if (has_domain && !drop(W(p))) return false;
  return cb_function_type(p, count, varargs);
}

// Pops both operands and stands in for the member offset with the builtin 4-byte unsigned integer,
// index 7.
bool cb_offset_type(void* p) {
  ieee_writer_state* w = W(p);
  if (!drop(w) || !drop(w)) return false;
  push(w, 7, 4, true);
  return true;
}

bool cb_range_type(void* p, debug_signed_vma low, debug_signed_vma high) {
  ieee_writer_state* w = W(p);
  stack_entry base;
  if (!pop_use(w, &base)) return false;
  buffer* b = begin_named_type(w, "", 0, base.size, base.is_unsigned, base.localp, nullptr);
  if (!b) return false;
  b->push_back('R');
  put_number(*b, static_cast<uint64_t>(low));
  put_number(*b, static_cast<uint64_t>(high));
  put_number(*b, base.is_unsigned ? 0 : 1);
  put_number(*b, base.size);
  return true;
}

bool cb_array_type(void* p, debug_signed_vma low, debug_signed_vma high, bool) {
  ieee_writer_state* w = W(p);
  stack_entry element;
  // The index type lies on top and is not written; the element type is below it. A global array
  // with the same element and the same bounds is reused.
  if (!drop(w) || !pop_use(w, &element)) return false;
  unsigned size = low < high ? static_cast<unsigned>(element.size * (high - low + 1)) : 0;
  if (!element.localp)
    for (const auto& a : w->derived[element.index].arrays)
      if (a[1] == static_cast<uint64_t>(low) && a[2] == static_cast<uint64_t>(high)) {
        push(w, a[0], size);
        return true;
      }
  buffer* b = begin_named_type(w, "", 0, size, false, element.localp, nullptr);
  if (!b) return false;
  // Written the way the reader takes them back: 'Z' element, upper bound;
  // 'A' element, lower and upper bounds.
  if (low == 0) {
    b->push_back('Z');
    put_number(*b, element.index);
  } else {
    b->push_back('A');
    put_number(*b, element.index);
    put_number(*b, static_cast<uint64_t>(low));
  }
  put_number(*b, static_cast<uint64_t>(high));
  if (!element.localp)
    w->derived[element.index].arrays.push_back(
        {w->stack.back().index, static_cast<uint64_t>(low), static_cast<uint64_t>(high)});
  return true;
}

bool cb_set_type(void* p, bool) {
  ieee_writer_state* w = W(p);
  stack_entry element;
  if (!pop_use(w, &element)) return false;
  buffer* b = begin_named_type(w, "", 0, 0, true, element.localp, nullptr);
  if (!b) return false;
  b->push_back('s');
  put_number(*b, 4);
  put_number(*b, element.index);
  return true;
}

bool qualified(void* p, int kind) {
  ieee_writer_state* w = W(p);
  stack_entry target;
  if (!pop_use(w, &target)) return false;
  // The reference points into the map and remains valid across begin_named_type, so the new index
  // can be stored through it afterwards. For a local target the slot is left as it was.
  uint64_t& cached = kind == 1 ? w->derived[target.index].const_index : w->derived[target.index].volatile_index;
  if (!target.localp && cached) {
    push(w, cached, target.size, target.is_unsigned);
    return true;
  }
  buffer* b = begin_named_type(w, "", 0, target.size, target.is_unsigned, target.localp, nullptr);
  if (!b) return false;
  b->push_back('n');
  put_number(*b, kind);
  put_number(*b, target.index);
  if (!target.localp) cached = w->stack.back().index;
  return true;
}
bool cb_const_type(void* p) { return qualified(p, 1); }
bool cb_volatile_type(void* p) { return qualified(p, 2); }

int visibility_code(debug_visibility v) {
  return v == DEBUG_VISIBILITY_PRIVATE ? 1 : v == DEBUG_VISIBILITY_PROTECTED ? 2 : 0;
}

// Untagged types get a name made from their id, so that cb_tag_type and cb_start_struct_type
// arrive at the same key: id 7 becomes __anon7.
std::string tag_name(const char* tag, unsigned id) {
  if (tag) return tag;
  char text[32];
  snprintf(text, sizeof text, "__anon%u", id);
  return text;
}

bool cb_start_struct_type(void* p, const char* tag, unsigned id, bool is_struct, unsigned size) {
  ieee_writer_state* w = W(p);
  std::string name = tag_name(tag, id);
  std::vector<name_type>& records = w->tags[name];
  name_type* record = nullptr;
  bool localp = false;
  // Looks for this id among the types with the same tag. Another global type of that tag forces
  // this one to be local: if ids 5 and 9 both use the tag "s" and 5 came first, 5 is global and 9
  // goes to its unit's block.
  for (name_type& r : records) {
    if (r.id == id)
      record = &r;
    else if (!r.localp)
      localp = true;
  }
  bool ignore = false;
  if (record) {
    // This type is already defined in the global block, so the entry is pushed for its index but
    // its definition is not written again.
    if (record->kind == 0 && !record->localp) ignore = true;
  } else {
    records.push_back({id, w->type_index++, size, false, localp, 1});
    // Taken after push_back, which may move the vector's elements.
    record = &records.back();
  }
  // Marks the type as defined, so the final pass over the tags does not write an empty definition
  // for it.
  record->kind = 0;
  record->size = size;
  record->localp = localp;
  stack_entry e;
  e.index = record->index;
  e.size = size;
  e.localp = localp;
  e.ignore = ignore;
  e.name = name;
  uint64_t name_index;
  // The record is built in the entry and not in a block, since field types may write records of
  // their own meanwhile, and a local field can still change which block the struct belongs in.
  if (!put_nn(w, e.strdef, name, &name_index)) return false;
  e.strdef.push_back(0xf2);
  put_number(e.strdef, e.index);
  e.strdef.push_back(0xce);
  put_number(e.strdef, name_index);
  e.strdef.push_back(is_struct ? 'S' : 'U');
  put_number(e.strdef, size);
  w->stack.push_back(std::move(e));
  return true;
}

bool cb_struct_field(void* p, const char* name, debug_vma bitpos, debug_vma bitsize, debug_visibility visibility) {
  ieee_writer_state* w = W(p);
  stack_entry field;
  if (!pop_use(w, &field)) return false;
  if (w->stack.empty()) return false;
  if (w->stack.back().ignore) return true;
  // The global block cannot refer to a type of one unit, so a local field makes the containing
  // struct local as well.
  if (field.localp) w->stack.back().localp = true;
  uint64_t index = field.index, offset;
  // A width that differs from the full size of the field's type means a bit field. It gets a 'g'
  // type of its own and its offset is in bits, while whole fields use bytes: 3 bits of a 4-byte
  // integer at bit 35 keep offset 35, but a full integer at bit 64 has offset 8.
  if (bitsize != 0 && field.size != 0 && bitsize != field.size * 8ull) {
    buffer* b = begin_named_type(w, "", 0, 0, field.is_unsigned, w->stack.back().localp, nullptr);
    if (!b) return false;
    b->push_back('g');
    put_number(*b, field.is_unsigned ? 0 : 1);
    put_number(*b, bitsize);
    put_number(*b, field.index);
    stack_entry bits;
    // begin_named_type pushed the bit field type; popping it puts the struct back on top of the
    // stack.
    if (!pop_use(w, &bits)) return false;
    index = bits.index;
    offset = bitpos;
  } else {
    offset = bitpos / 8;
  }
  // Fetched only now, because the push for a bit field may have moved the stack's entries.
  stack_entry& s = w->stack.back();
  if (s.is_class) {
    put_asn(s.records, s.class_index, 'd');
    put_asn(s.records, s.class_index, visibility_code(visibility));
    if (!put_atn65(s.records, s.class_index, name) || !put_atn65(s.records, s.class_index, name)) return false;
    // Four calls above, four records. The total is written before the records in
    // cb_end_class_type, so each addition to records needs its share here.
    s.record_count += 4;
    // The field's type record is a plain pointer, so a separate 'R' record with class and field
    // name tells that it is a reference.
    if (field.reference) {
      uint64_t r;
      if (!put_nn(w, s.references, "", &r)) return false;
      put_atn(s.references, r, 0, 62);
      put_number(s.references, 80);
      put_number(s.references, 4);
      put_asn(s.references, r, 'R');
      put_asn(s.references, r, 3);
      if (!put_atn65(s.references, r, s.name) || !put_atn65(s.references, r, name)) return false;
    }
  }
  if (!put_id(s.strdef, name)) return false;
  put_number(s.strdef, index);
  put_number(s.strdef, offset);
  return true;
}

bool cb_end_struct_type(void* p) {
  ieee_writer_state* w = W(p);
  if (w->stack.empty()) return false;
  stack_entry& s = w->stack.back();
  if (!s.ignore) {
    // The block is chosen only at the end, when it is known whether a field made the struct local.
    // The tag's entry is then brought in line, so later uses of the tag see the same scope. The
    // stack entry itself stays as the finished type.
    append(s.localp ? types_buffer(w) : global_buffer(w), s.strdef);
    for (name_type& r : w->tags[s.name])
      if (r.index == s.index) r.localp = s.localp;
  }
  s.strdef.clear();
  return true;
}

// Returns a pointer into the stack's vector, which a push can invalidate. Callers pop their
// operands first, so that the class is on top, and then write without pushing.
stack_entry* class_entry(ieee_writer_state* w) {
  if (w->stack.empty() || !w->stack.back().is_class) {
    fputs("IEEE writer: no class being written\n", stderr);
    return nullptr;
  }
  return &w->stack.back();
}

bool cb_start_class_type(void* p, const char* tag, unsigned id, bool is_class, unsigned size, bool has_vptrbase,
                         bool ownvptr) {
  ieee_writer_state* w = W(p);
  std::string owner;
  // A virtual table held by another class comes with that class's type on top of the stack. Its
  // name is saved before the drop, for the 'z' record at the end of the class.
  if (has_vptrbase && !ownvptr) {
    if (w->stack.empty()) return false;
    owner = w->stack.back().name;
    if (!drop(w)) return false;
  }
  std::string name = tag_name(tag, id);
  // The class is also written as an ordinary struct or union record; the C++ records collected
  // beside it refer to its fields by name.
  if (!cb_start_struct_type(p, name.c_str(), id, is_class, size)) return false;
  stack_entry& e = w->stack.back();
  e.is_class = true;
  e.class_index = w->name_index++;
  e.has_vtable = has_vptrbase;
  e.owns_vtable = ownvptr;
  e.vtable_owner = owner;
  put_asn(e.records, e.class_index, 'T');
  put_asn(e.records, e.class_index, is_class ? 'o' : 'u');
  if (!put_atn65(e.records, e.class_index, name)) return false;
  e.record_count = 3;
  return true;
}

bool cb_class_static_member(void* p, const char* name, const char* physname, debug_visibility visibility) {
  ieee_writer_state* w = W(p);
  if (!drop(w)) return false;
  stack_entry* c = class_entry(w);
  if (!c) return false;
  put_asn(c->records, c->class_index, 'd');
  // 0x4 marks a static member and is added to the visibility: a protected static member gives 6.
  put_asn(c->records, c->class_index, 0x4 + visibility_code(visibility));
  if (!put_atn65(c->records, c->class_index, name) || !put_atn65(c->records, c->class_index, physname)) return false;
  c->record_count += 4;
  return true;
}

bool cb_class_baseclass(void* p, debug_vma bitpos, bool is_virtual, debug_visibility visibility) {
  ieee_writer_state* w = W(p);
  stack_entry base;
  if (!pop_use(w, &base)) return false;
  stack_entry* c = class_entry(w);
  if (!c) return false;
  // A plain base is a field of the structure that the records name; a
  // virtual one has no field there, so it is written without a field name.
  std::string field;
  int flags = visibility == DEBUG_VISIBILITY_PRIVATE ? 1 : 0;
  if (is_virtual) {
    flags |= 0x2;
  } else {
    // The made-up field name goes both into the struct and into the 'b' record, and the two must
    // match. Its offset is in bytes.
    field = "_b$" + base.name;
    if (!put_id(c->strdef, field)) return false;
    put_number(c->strdef, base.index);
    put_number(c->strdef, bitpos / 8);
  }
  put_asn(c->records, c->class_index, 'b');
  put_asn(c->records, c->class_index, flags);
  if (!put_atn65(c->records, c->class_index, base.name)) return false;
  // 1 when the base has a field in the struct, 0 for a virtual base, whose field name is then
  // written empty.
  put_asn(c->records, c->class_index, field.empty() ? 0 : 1);
  if (!put_atn65(c->records, c->class_index, field)) return false;
  c->record_count += 5;
  return true;
}

bool cb_class_start_method(void* p, const char* name) {
  stack_entry* c = class_entry(W(p));
  if (!c) return false;
  // Kept for the variants that follow, since they bring only the physical name.
  c->method = name;
  return true;
}

bool method_variant(void* p, const char* physname, debug_visibility visibility, bool is_static, bool constp,
                    bool volatilep, debug_vma voffset, bool context) {
  ieee_writer_state* w = W(p);
  // A context type, when given, lies above the method's type. Neither is written: the record
  // identifies the method by name, so both are dropped.
  if ((context && !drop(w)) || !drop(w)) return false;
  stack_entry* c = class_entry(w);
  if (!c) return false;
  int flags = visibility_code(visibility) + (is_static ? 0x4 : 0) + (constp ? 0x20 : 0) + (volatilep ? 0x40 : 0);
  // A context alone is enough, so a virtual method at offset 0 is still written as 'v'. Without a
  // context, offset 0 means an ordinary method.
  bool is_virtual = context || voffset > 0;
  put_asn(c->records, c->class_index, is_virtual ? 'v' : 'm');
  put_asn(c->records, c->class_index, flags);
  if (!put_atn65(c->records, c->class_index, c->method) || !put_atn65(c->records, c->class_index, physname))
    return false;
  if (is_virtual) {
    put_asn(c->records, c->class_index, voffset);
    c->max_voffset = std::max<uint64_t>(c->max_voffset, voffset);
    // The virtual offset is one extra value, so a virtual method counts six records and an
    // ordinary one five.
    ++c->record_count;
  }
  put_asn(c->records, c->class_index, 0);
  c->record_count += 5;
  return true;
}
bool cb_class_method_variant(void* p, const char* physname, debug_visibility visibility, bool constp, bool volatilep,
                             debug_vma voffset, bool context) {
  return method_variant(p, physname, visibility, false, constp, volatilep, voffset, context);
}
bool cb_class_static_method_variant(void* p, const char* physname, debug_visibility visibility, bool constp,
                                    bool volatilep) {
  return method_variant(p, physname, visibility, true, constp, volatilep, 0, false);
}
bool cb_class_end_method(void* p) {
  stack_entry* c = class_entry(W(p));
  if (!c) return false;
  c->method.clear();
  return true;
}

bool cb_end_class_type(void* p) {
  ieee_writer_state* w = W(p);
  stack_entry* c = class_entry(w);
  if (!c) return false;
  if (!c->ignore) {
    // The 'z' record carries the largest virtual offset seen among the methods, and the name of
    // the class that owns the table, left empty when this class owns it.
    if (c->has_vtable || c->owns_vtable) {
      put_asn(c->records, c->class_index, 'z');
      if (!put_atn65(c->records, c->class_index, "")) return false;
      put_asn(c->records, c->class_index, c->max_voffset);
      if (!put_atn65(c->records, c->class_index, c->owns_vtable ? "" : c->vtable_owner)) return false;
      put_asn(c->records, c->class_index, 0);
      c->record_count += 5;
    }
    // The name record is written by hand because put_nn would take a new index, while the records
    // use the one reserved at the start. They follow their count at once, and the reference
    // records come after them, as each of those has a name and count of its own.
    w->cxx.push_back(0xf0);
    put_number(w->cxx, c->class_index);
    put_id(w->cxx, "");
    put_atn(w->cxx, c->class_index, 0, 62);
    put_number(w->cxx, 80);
    put_number(w->cxx, c->record_count);
    append(w->cxx, c->records);
    append(w->cxx, c->references);
  }
  return cb_end_struct_type(p);
}

bool cb_typedef_type(void* p, const char* name) {
  ieee_writer_state* w = W(p);
  // The latest definition of the name wins. A typedef must have been through cb_typdef before it
  // can be used.
  auto it = w->typedefs.find(name);
  if (it == w->typedefs.end() || it->second.empty()) {
    fprintf(stderr, "IEEE writer: undefined typedef %s\n", name);
    return false;
  }
  const name_type& r = it->second.back();
  push(w, r.index, r.size, r.is_unsigned, r.localp);
  return true;
}

bool cb_tag_type(void* p, const char* name, unsigned id, debug_type_kind kind) {
  ieee_writer_state* w = W(p);
  if (kind == DEBUG_KIND_ENUM) {
    for (const enum_record& e : w->enums)
      if (e.has_tag == (name != nullptr) && (!name || e.tag == name)) {
        push(w, e.index, 0, true);
        return true;
      }
    // First mention of an enum not yet defined: its index is reserved here, and cb_enum_type picks
    // it up when the definition arrives.
    w->enums.push_back({w->type_index++, name != nullptr, name ? name : "", {}, {}, false});
    push(w, w->enums.back().index, 0, true);
    return true;
  }
  std::string tag = tag_name(name, id);
  std::vector<name_type>& records = w->tags[tag];
  bool localp = false;
  for (const name_type& r : records) {
    if (r.id == id) {
      push(w, r.index, r.size, r.is_unsigned, r.localp);
      // The name has to travel with the entry, since a base class or a virtual table owner is
      // written by name.
      w->stack.back().name = tag;
      return true;
    }
    if (!r.localp) localp = true;
  }
  // A nonzero kind marks the type as mentioned but not defined. If no definition follows,
  // ieee_write_debug_bytes writes an empty one of this kind.
  records.push_back({id, w->type_index++, 0, false, localp, static_cast<int>(kind)});
  push(w, records.back().index, 0, false, localp);
  w->stack.back().name = tag;
  return true;
}

// The builtin index a typedef name stands for, and the size-and-sign group
// of a builtin index (the names of one group are interchangeable).
int builtin_of_name(const std::string& n) {
  static const std::pair<const char*, int> names[] = {
      {"void", 1},
      {"signed char", 2},
      {"char", 19},
      {"unsigned char", 3},
      {"signed short int", 4},
      {"short", 21},
      {"short int", 23},
      {"signed short", 24},
      {"unsigned short int", 5},
      {"short unsigned int", 5},
      {"unsigned short", 22},
      {"signed long", 6},
      {"int", 16},
      {"long", 20},
      {"long int", 20},
      {"unsigned long", 7},
      {"long unsigned int", 7},
      {"unsigned", 17},
      {"unsigned int", 18},
      {"signed long long", 8},
      {"long long int", 8},
      {"unsigned long long", 9},
      {"long long unsigned int", 9},
      {"float", 10},
      {"double", 11},
      {"long double", 12},
      {"long long double", 13},
  };
  for (const auto& e : names)
    if (n == e.first) return e.second;
  return -1;
}
// Maps each index to the basic type of the same size and sign: 16 ("int") and 20 ("long") both
// belong to group 6. Indexes without such aliases are their own group.
int builtin_group(uint64_t index) {
  switch (index) {
    case 2:
    case 19:
      return 2;
    case 4:
    case 21:
    case 23:
    case 24:
      return 4;
    case 5:
    case 22:
      return 5;
    case 6:
    case 16:
    case 20:
      return 6;
    case 7:
    case 17:
    case 18:
      return 7;
    default:
      return static_cast<int>(index);
  }
}

bool cb_typdef(void* p, const char* name) {
  ieee_writer_state* w = W(p);
  if (w->stack.empty()) return false;
  stack_entry& t = w->stack.back();
  int builtin = builtin_of_name(name);
  std::vector<name_type>& records = w->typedefs[name];
  // A typedef that merely names a builtin needs no record. "int" for index 6 is stored as 16,
  // since both are in group 6; "int" for the 2-byte index 4 fails the test and is written as a
  // real typedef.
  if (t.index < 32 && builtin >= 0 && builtin_group(builtin) == builtin_group(t.index)) {
    records.push_back({0, static_cast<uint64_t>(builtin), t.size, t.is_unsigned, false, 0});
    return drop(w);
  }
  // Copied before pop_use, which removes the entry that t refers to.
  bool localp = t.localp;
  for (const name_type& r : records) {
    if (r.index == t.index && !r.localp) return drop(w);
    // The name already has another meaning, so this one is confined to the unit.
    localp = true;
  }
  stack_entry target;
  if (!pop_use(w, &target)) return false;
  buffer* b = begin_named_type(w, name, 0, target.size, target.is_unsigned, localp, nullptr);
  if (!b) return false;
  b->push_back('T');
  put_number(*b, target.index);
  records.push_back({0, w->stack.back().index, target.size, target.is_unsigned, localp, 0});
  // Drops the typedef that begin_named_type pushed, so the callback consumes one type overall.
  return drop(w);
}

bool cb_tag(void* p, const char*) {
  stack_entry t;
  // Uses pop_use and not drop, so that a pending function type definition still gets written.
  return pop_use(W(p), &t);
}
bool cb_int_constant(void*, const char*, debug_vma) { return true; }
bool cb_float_constant(void*, const char*, double) { return true; }
bool cb_typed_constant(void* p, const char*, debug_vma) { return drop(W(p)); }

// ---- Ranges -----------------------------------------------------------------

void note_range(std::vector<range>& list, uint64_t low, uint64_t high) {
  // Empty or inverted ranges and those with an all-ones address are ignored.
  if (low >= high || low == ~uint64_t(0) || high == ~uint64_t(0)) return;
  for (size_t i = 0; i < list.size(); ++i) {
    range& r = list[i];
    if (low <= r.high && high >= r.low) {
      r.low = std::min(r.low, low);
      r.high = std::max(r.high, high);
      while (i + 1 < list.size() && list[i + 1].low <= r.high) {
        r.high = std::max(r.high, list[i + 1].high);
        list.erase(list.begin() + i + 1);
      }
      return;
    }
    if (r.low > high) {
      list.insert(list.begin() + i, range{low, high});
      return;
    }
  }
  list.push_back({low, high});
}

// ---- Objects --------------------------------------------------------------

unsigned long register_number(ieee_writer_state* w, debug_vma value) {
  if (w->object.arch == zuk_arch_m68k && value > 17) return value - 2;
  return value;
}

bool cb_variable(void* p, const char* name, debug_var_kind kind, debug_vma value) {
  ieee_writer_state* w = W(p);
  stack_entry t;
  // Done before the name record, so a function type's definition is out before the variable refers
  // to it.
  if (!pop_use(w, &t)) return false;
  uint64_t index;
  if (!put_nn(w, w->vars, name, &index)) return false;
  int flag;
  switch (kind) {
    case DEBUG_GLOBAL:
      put_atn(w->vars, index, t.index, 8);
      // Variables with a fixed address give it in a separate assignment record; the stack offset
      // or register number of the other kinds follows the attribute directly.
      put_asn(w->vars, index, value);
      flag = 0;
      break;
    case DEBUG_STATIC:
    case DEBUG_LOCAL_STATIC:
      put_atn(w->vars, index, t.index, 3);
      put_asn(w->vars, index, value);
      flag = kind == DEBUG_STATIC ? 1 : 2;
      break;
    case DEBUG_LOCAL:
      put_atn(w->vars, index, t.index, 1);
      put_number(w->vars, value);
      flag = 2;
      break;
    case DEBUG_REGISTER:
      put_atn(w->vars, index, t.index, 2);
      put_number(w->vars, register_number(w, value));
      flag = 2;
      break;
    default:
      return false;
  }
  // Static storage counts as covered by this unit, provided the size of the type is known.
  if ((kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC) && t.size > 0)
    note_range(w->ranges, value, value + t.size);
  if (t.reference) {
    // Records for file-level variables wait in cxx for the block that finish_unit adds, while
    // those for variables inside a function stay next to them in the function's own block.
    buffer& b = (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC) ? w->cxx : w->vars;
    uint64_t r;
    if (!put_nn(w, b, "", &r)) return false;
    put_atn(b, r, 0, 62);
    put_number(b, 80);
    put_number(b, 3);
    put_asn(b, r, 'R');
    put_asn(b, r, flag);
    if (!put_atn65(b, r, name)) return false;
  }
  return true;
}

bool cb_start_function(void* p, const char* name, bool global) {
  ieee_writer_state* w = W(p);
  stack_entry ret;
  if (!pop_use(w, &ret)) return false;
  w->fntype.clear();
  w->fnargs.clear();
  // The function's own type is built in two parts: fntype holds the head up to the return type,
  // fnargs the argument indexes. The argument count belongs between them and is known only in
  // cb_end_function.
  buffer* b = begin_named_type(w, "", 0, 0, false, true, &w->fntype);
  if (!b) return false;
  b->push_back('x');
  put_number(*b, 0x40);
  put_number(*b, 0);
  put_number(*b, 0);
  put_number(*b, ret.index);
  stack_entry fn;
  // Takes the function's type off the stack again, keeping its index for the block below.
  if (!pop_use(w, &fn)) return false;
  if (ret.reference) {
    uint64_t r;
    if (!put_nn(w, w->cxx, "", &r)) return false;
    put_atn(w->cxx, r, 0, 62);
    put_number(w->cxx, 80);
    put_number(w->cxx, 3);
    put_asn(w->cxx, r, 'R');
    put_asn(w->cxx, r, global ? 0 : 1);
    if (!put_atn65(w->cxx, r, name)) return false;
  }
  // Opens the function's block, kind 4 for global and 6 for static functions. The first
  // cb_block_start completes the header with the address, and the matching cb_block_end closes it.
  if (!put_bb(w->vars, global ? 4 : 6, name)) return false;
  put_number(w->vars, 0);
  put_number(w->vars, fn.index);
  w->fnname = name;
  w->argcount = 0;
  w->params.clear();
  w->block_depth = 1;
  return true;
}

bool cb_function_parameter(void* p, const char* name, debug_parm_kind kind, debug_vma value) {
  ieee_writer_state* w = W(p);
  if (w->block_depth != 1) return false;
  stack_entry t;
  if (!pop_use(w, &t)) return false;
  w->params.push_back({name ? name : "", t.index, kind, value, t.reference});
  put_number(w->fnargs, t.index);
  ++w->argcount;
  return true;
}

bool cb_block_start(void* p, debug_vma address) {
  ieee_writer_state* w = W(p);
  // The outermost block is the function itself, whose block is already open: it still needs its
  // address, followed by the parameters that were held back. Inner blocks open a nameless block of
  // their own.
  if (w->block_depth == 1) {
    put_number(w->vars, address);
    std::vector<uint64_t> references;
    for (size_t i = 0; i < w->params.size(); ++i) {
      const pending_parameter& q = w->params[i];
      uint64_t index;
      if (!put_nn(w, w->vars, q.name, &index)) return false;
      bool in_register = q.kind == DEBUG_PARM_REG || q.kind == DEBUG_PARM_REF_REG;
      put_atn(w->vars, index, q.index, in_register ? 2 : 1);
      put_number(w->vars, in_register ? register_number(w, q.value) : q.value);
      // Positions count from 1 in the parameter list.
      if (q.reference) references.push_back(i + 1);
    }
    if (!references.empty()) {
      uint64_t r;
      if (!put_nn(w, w->vars, "", &r)) return false;
      put_atn(w->vars, r, 0, 62);
      put_number(w->vars, 80);
      // Three records come before the positions: 'B', the function name and a zero. If parameters
      // 1 and 3 are references, the count is 5.
      put_number(w->vars, references.size() + 3);
      put_asn(w->vars, r, 'B');
      if (!put_atn65(w->vars, r, w->fnname)) return false;
      put_asn(w->vars, r, 0);
      for (uint64_t position : references) put_asn(w->vars, r, position);
    }
    w->params.clear();
  } else {
    put_bb(w->vars, 6, "");
    put_number(w->vars, 0);
    put_number(w->vars, 0);
    put_number(w->vars, address);
  }
  w->pending_ranges.push_back(address);
  ++w->block_depth;
  return true;
}

bool cb_block_end(void* p, debug_vma address) {
  ieee_writer_state* w = W(p);
  if (w->pending_ranges.empty()) return false;
  w->vars.push_back(0xf9);
  // The end address is exclusive, while the block record takes the last address inside: a block
  // ending at 0x120 writes 0x11f. The range noted below keeps the exclusive form.
  put_number(w->vars, address - 1);
  note_range(w->ranges, w->pending_ranges.back(), address);
  w->pending_ranges.pop_back();
  --w->block_depth;
  w->highaddr = std::max(w->highaddr, address);
  return true;
}

bool cb_end_function(void* p) {
  ieee_writer_state* w = W(p);
  if (w->block_depth != 1) return false;
  w->block_depth = 0;
  // Completes the type: the count goes after the head in fntype, a zero ends the arguments, and
  // the joined parts go to the unit's types block.
  put_number(w->fntype, w->argcount);
  put_number(w->fnargs, 0);
  append(types_buffer(w), w->fntype);
  append(types_buffer(w), w->fnargs);
  w->fntype.clear();
  w->fnargs.clear();
  return true;
}

bool flush_line(ieee_writer_state* w) {
  if (!w->line_pending) return true;
  w->line_pending = false;
  // The first line of a unit opens the block for the unit's main file, even if the line itself
  // belongs to another file.
  if (w->lines.empty()) {
    put_bb(w->lines, 5, w->filename);
    if (!put_nn(w, w->lines, "", &w->line_index)) return false;
    w->line_file = w->filename;
  }
  // Blocks for other files nest one deep in the main file's block. With a.c as the main file,
  // going to b.h opens a block, going on to c.h closes that and opens another, and going back to
  // a.c closes it and only introduces a new name index.
  if (w->pending_file != w->line_file) {
    if (w->line_file != w->filename) {
      w->lines.push_back(0xf9);
      if (w->pending_file == w->filename && !put_nn(w, w->lines, "", &w->line_index)) return false;
    }
    if (w->pending_file != w->filename) {
      if (!put_bb(w->lines, 5, w->pending_file) || !put_nn(w, w->lines, "", &w->line_index)) return false;
    }
    w->line_file = w->pending_file;
  }
  put_atn(w->lines, w->line_index, 0, 7);
  put_number(w->lines, w->pending_line);
  put_number(w->lines, 0);
  put_asn(w->lines, w->line_index, w->pending_address);
  return true;
}

bool cb_lineno(void* p, const char* file, unsigned long line, debug_vma address) {
  ieee_writer_state* w = W(p);
  if (w->line_pending && w->pending_address != address && !flush_line(w)) return false;
  w->line_pending = true;
  w->pending_file = file;
  w->pending_line = line;
  w->pending_address = address;
  return true;
}

// ---- Units and the output --------------------------------------------------

const Zuk_section* section_of(const ieee_object& o, uint64_t address) {
  for (unsigned i = 0; i < o.section_count; ++i) {
    const Zuk_section& s = o.sections[i];
    // Compares the distance from the section's start, so a section that ends at the top of the
    // address space does not overflow the sum.
    if (address >= s.vma && address - s.vma < s.size) return &s;
  }
  return nullptr;
}

int section_kind(const Zuk_section* s) {
  // Code is tested first, so read-only code is still kind 1.
  if (s->flags & ZUK_SEC_CODE) return 1;
  if (s->flags & ZUK_SEC_READONLY) return 3;
  return 2;
}

void put_section_block(buffer& b, const Zuk_section* s, uint64_t low, uint64_t high) {
  put_bb(b, 11, "");
  put_number(b, section_kind(s));
  // Sections are numbered from 1 in the output, from 0 in the object.
  put_number(b, s->index + 1);
  put_number(b, low);
  b.push_back(0xf9);
  put_number(b, high - low);
}

bool put_module_header(ieee_writer_state* w, buffer& b, const std::string& name) {
  return put_bb(b, 10, name) && put_id(b, "") && (put_number(b, 0), put_id(b, "CORVID kelvane"));
}

bool finish_unit(ieee_writer_state* w) {
  // Runs at the start of each unit and once after the walk; the flag makes it do nothing when no
  // unit is open.
  if (!w->in_unit) return true;
  w->in_unit = false;
  if (!w->types.empty()) w->types.push_back(0xf9);
  // The C++ records of the unit are gathered into one function-like block at the end of the
  // variables.
  if (!w->cxx.empty()) {
    put_bb(w->vars, 6, "__XRYCPP");
    put_number(w->vars, 0);
    put_number(w->vars, 0);
    put_number(w->vars, w->highaddr - 1);
    append(w->vars, w->cxx);
    w->vars.push_back(0xf9);
    put_number(w->vars, w->highaddr - 1);
  }
  w->vars.push_back(0xf9);
  // Writes the last held line, which may also be what opens the line block, so this has to precede
  // the test below.
  if (!flush_line(w)) return false;
  if (!w->lines.empty()) {
    w->lines.push_back(0xf9);
    // A second end is needed when the last line was in another file, whose block is nested in the
    // main one.
    if (w->line_file != w->filename) w->lines.push_back(0xf9);
  }
  append(w->data, w->types);
  append(w->data, w->vars);
  append(w->data, w->lines);
  if (!put_module_header(w, w->data, w->modname)) return false;
  for (size_t i = 0; i < w->ranges.size(); ++i) {
    const Zuk_section* s = section_of(w->object, w->ranges[i].low);
    if (!s) continue;
    uint64_t low = w->ranges[i].low, high = w->ranges[i].high;
    uint64_t end = s->vma + s->size;
    // Joins following ranges across gaps of up to 0x1000 bytes, as long as they end within the
    // same section: 0x1000-0x1100 and 0x2000-0x2040 become 0x1000-0x2040. Advancing i here keeps
    // the outer loop from writing the joined ranges again.
    while (i + 1 < w->ranges.size() && w->ranges[i + 1].low <= high + 0x1000 && w->ranges[i + 1].high <= end)
      high = w->ranges[++i].high;
    put_section_block(w->data, s, low, high);
    // Records the joined range, so the gaps bridged here are not reported as uncovered later.
    note_range(w->global_ranges, low, high);
  }
  w->data.push_back(0xf9);
  return true;
}

std::string module_name(const std::string& file) {
  // Strips the directory and the last extension: "src/a.b.c" gives "a.b".
  std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

bool cb_start_compilation_unit(void* p, const char* filename) {
  ieee_writer_state* w = W(p);
  // The previous unit must be joined to data before its buffers and names are replaced below.
  // Global types, tags, typedefs and both index counters carry over.
  if (!finish_unit(w)) return false;
  w->in_unit = true;
  w->filename = filename;
  w->modname = module_name(filename);
  w->types.clear();
  w->vars.clear();
  w->cxx.clear();
  w->lines.clear();
  w->ranges.clear();
  w->line_pending = false;
  w->line_file.clear();
  put_bb(w->types, 1, w->modname);
  ++w->name_index;
  put_bb(w->vars, 3, w->modname);
  return true;
}

// The entries are matched by position, so they must keep the order of the members of
// debug_write_callbacks.
const debug_write_callbacks ieee_write_callback_table = {
    cb_start_compilation_unit,
    cb_start_source,
    cb_empty_type,
    cb_void_type,
    cb_int_type,
    cb_float_type,
    cb_complex_type,
    cb_bool_type,
    cb_enum_type,
    cb_pointer_type,
    cb_function_type,
    cb_reference_type,
    cb_range_type,
    cb_array_type,
    cb_set_type,
    cb_offset_type,
    cb_method_type,
    cb_const_type,
    cb_volatile_type,
    cb_start_struct_type,
    cb_struct_field,
    cb_end_struct_type,
    cb_start_class_type,
    cb_class_static_member,
    cb_class_baseclass,
    cb_class_start_method,
    cb_class_method_variant,
    cb_class_static_method_variant,
    cb_class_end_method,
    cb_end_class_type,
    cb_typedef_type,
    cb_tag_type,
    cb_typdef,
    cb_tag,
    cb_int_constant,
    cb_float_constant,
    cb_typed_constant,
    cb_variable,
    cb_start_function,
    cb_function_parameter,
    cb_block_start,
    cb_block_end,
    cb_end_function,
    cb_lineno,
};

}  // namespace

bool ieee_write_debug_bytes(const ieee_object& object, debug_info_model* model, std::vector<uint8_t>* out) {
  ieee_writer_state w;
  w.object = object;
  // The walk does not announce the end of the last unit, so it is finished here.
  if (!debug_write_model(model, &ieee_write_callback_table, &w) || !finish_unit(&w)) return false;
  for (auto& [name, records] : w.tags)
    for (const name_type& r : records) {
      // Tags that were mentioned but not defined still have their index in use by other records,
      // so each gets an empty definition of size 0.
      if (r.kind == 0) continue;
      uint64_t index;
      buffer& g = global_buffer(&w);
      if (!put_nn(&w, g, name, &index)) return false;
      g.push_back(0xf2);
      put_number(g, r.index);
      g.push_back(0xce);
      put_number(g, index);
      bool is_union = r.kind == DEBUG_KIND_UNION || r.kind == DEBUG_KIND_UNION_CLASS;
      g.push_back(r.kind == DEBUG_KIND_ENUM ? 'E' : is_union ? 'U' : 'S');
      put_number(g, 0);
    }
  if (!w.global_types.empty()) {
    uint64_t index;
    if (!put_nn(&w, w.global_types, "", &index)) return false;
    w.global_types.push_back(0xf2);
    put_number(w.global_types, w.type_index++);
    w.global_types.push_back(0xce);
    put_number(w.global_types, index);
    w.global_types.push_back('P');
    put_number(w.global_types, 33);
    w.global_types.push_back(0xf9);
    // The global types go in front of the units, whose records refer to them by index. The swap
    // then makes the joined buffer the main one.
    w.global_types.insert(w.global_types.end(), w.data.begin(), w.data.end());
    w.data.swap(w.global_types);
  }
  // The parts of the sections that no unit covers.
  buffer rest;
  if (!put_module_header(&w, rest, module_name(object.filename))) return false;
  for (unsigned i = 0; i < object.section_count; ++i) {
    const Zuk_section* s = &object.sections[i];
    uint64_t low = s->vma, high = s->vma + s->size;
    // Walks the covered ranges in address order, which note_range maintains, with low as the first
    // address not yet accounted for. Gaps of up to 256 bytes between ranges are passed over, but
    // the tail is written whatever its size: in a section 0x1000-0x3000 with 0x1080-0x2000
    // covered, only 0x2000-0x3000 is written.
    for (const range& r : w.global_ranges) {
      if (r.high <= low || r.low >= high) continue;
      if (r.low > low && r.low - low > 256) put_section_block(rest, s, low, r.low);
      low = std::max(low, r.high);
    }
    if (low < high) put_section_block(rest, s, low, high);
  }
  rest.push_back(0xf9);
  append(w.data, rest);
  // The caller's vector is changed only on success.
  out->swap(w.data);
  return true;
}

bool ieee_write_debug_info(Zuk_file* object, debug_info_model* model) {
  std::vector<uint8_t> bytes;
  // The bytes are complete before the object is touched, so a failed conversion adds no section to
  // it.
  if (!ieee_write_debug_bytes(ieee_object_of(object), model, &bytes)) return false;
  if (bytes.empty()) return true;
  const char* name = zuk_get_filename(object);
  Zuk_section* s = zuk_make_section_with_flags(object, ".debug", ZUK_SEC_HAS_CONTENTS | ZUK_SEC_DEBUGGING);
  if (!s) {
    fprintf(stderr, "%s: %s: %s\n", name, "zuk_make_section", zuk_errmsg(zuk_get_error()));
    return false;
  }
  // The size has to be set before the contents can be stored in the section.
  if (!zuk_set_section_size(object, s, bytes.size())) {
    fprintf(stderr, "%s: %s: %s\n", name, "zuk_set_section_size", zuk_errmsg(zuk_get_error()));
    return false;
  }
  if (!zuk_set_section_contents(object, s, bytes.data(), 0, bytes.size())) {
    fprintf(stderr, "%s: %s: %s\n", name, "zuk_set_section_contents", zuk_errmsg(zuk_get_error()));
    return false;
  }
  return true;
}

}  // namespace dumper
