// The IEEE-695 debugging reader: blocks, names, types, attributes.
#include "tools/debug-info/ieee-reader.h"

#include <cstdio>
#include <cstring>

#include "platform/elf-tool-common/elf-tool-common.h"

namespace dumper {

// The result borrows the file's name and section table, so the file has to stay open as long as it
// is in use.
ieee_object ieee_object_of(const Zuk_file* file) {
  ieee_object o;
  o.filename = file->filename ? file->filename : "";
  o.arch = zuk_get_arch(file);
  o.sections = file->sections;
  o.section_count = file->section_count;
  return o;
}

// Offsets count from the start of the debugging bytes, not of the object file. A null position is
// for complaints that belong to no single byte, such as blocks left open at the end. Reporting
// does not stop the reader; the caller decides whether to return false.
void ieee_report_error(ieee_reader_state* s, const uint8_t* position, const char* message) {
  if (!position) {
    fprintf(stderr, "%s: %s\n", s->object.filename, _(message));
  } else if (position < s->end) {
    fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", s->object.filename, static_cast<unsigned long>(position - s->start),
            _(message), *position);
  } else {
    // At the end there is no byte to show.
    fprintf(stderr, "%s: 0x%lx: %s\n", s->object.filename, static_cast<unsigned long>(position - s->start), _(message));
  }
}

namespace {

bool eof_error(ieee_reader_state* s, const uint8_t* at) {
  ieee_report_error(s, at, "unexpected end of debugging information");
  return false;
}

// Reads an index that has to fit the tables.
bool check_slot(ieee_reader_state* s, const uint8_t* at, uint64_t position) {
  // Callers pass the index with its base (32 or 256) already taken off. The limit keeps a single
  // record from making a table grow without bound.
  if (position < ieee_max_slot) return true;
  ieee_report_error(s, at, "Excessively large slot index");
  return false;
}

// Doubles from at least 4 entries until POSITION fits: position 9 in an empty table gives 4, 8,
// 16. New entries have no name, which is how read_ty and read_atn recognise an undefined variable.
// Growing moves the entries, so pointers taken earlier no longer hold.
ieee_variable_entry* grow_vars(ieee_reader_state* s, uint64_t position) {
  if (position >= s->vars.size()) {
    size_t n = s->vars.empty() ? 4 : s->vars.size();
    while (n <= position) n *= 2;
    s->vars.resize(n, ieee_variable_entry{});
  }
  return &s->vars[position];
}

// The slot comes from the model rather than from the reader's tables, so its address stays good
// when those grow or are cleared.
debug_type* new_slot(ieee_reader_state* s, debug_type value) {
  debug_type* slot = debug_model_new<debug_type>(s->model);
  *slot = value;
  return slot;
}

bool is_pointer(ieee_reader_state* s, debug_type t) { return t && debug_query_kind(s->model, t) == DEBUG_KIND_POINTER; }

}  // namespace

// A byte up to 0x7f is the number itself; 0x80 to 0x88 give the count of big-endian bytes that
// follow, so 0x82 0x12 0x34 is 0x1234 and 0x80 alone is 0. With PRESENT set, the end of input or
// another byte means "no number": the call succeeds, consumes nothing and leaves *OUT unwritten. A
// number cut short fails either way.
bool ieee_get_number(ieee_reader_state* s, uint64_t* out, bool* present) {
  const uint8_t* at = s->p;
  if (present) *present = true;
  if (at >= s->end) {
    if (present) {
      *present = false;
      return true;
    }
    return eof_error(s, at);
  }
  uint8_t c = *at;
  if (c <= 0x7f) {
    *out = c;
    s->p = at + 1;
    return true;
  }
  if (c >= 0x80 && c <= 0x88) {
    size_t n = c - 0x80;
    // Comparing the bytes left avoids forming a pointer beyond the end of the buffer.
    if (static_cast<size_t>(s->end - at - 1) < n) return eof_error(s, at);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | at[1 + i];
    *out = v;
    s->p = at + 1 + n;
    return true;
  }
  if (present) {
    *present = false;
    return true;
  }
  ieee_report_error(s, at, "invalid number");
  return false;
}

// The length is the first byte itself up to 0x7f, one byte after 0xde, or two big-endian bytes
// after 0xdf: 0xdf 0x01 0x00 announces 256 characters. PRESENT works as in ieee_get_number, and an
// empty string still counts as present. The text is a copy held by the model, so it does not
// depend on the input buffer.
bool ieee_get_id(ieee_reader_state* s, const char** text, size_t* length, bool* present) {
  const uint8_t* at = s->p;
  if (present) *present = true;
  if (at >= s->end) {
    if (present) {
      *present = false;
      return true;
    }
    return eof_error(s, at);
  }
  uint8_t c = *at;
  size_t len, head;
  if (c <= 0x7f) {
    len = c;
    head = 1;
  } else if (c == 0xde) {
    if (s->end - at < 2) return eof_error(s, at);
    len = at[1];
    head = 2;
  } else if (c == 0xdf) {
    if (s->end - at < 3) return eof_error(s, at);
    len = (size_t(at[1]) << 8) | at[2];
    head = 3;
  } else {
    if (present) {
      *present = false;
      return true;
    }
    ieee_report_error(s, at, "invalid string length");
    return false;
  }
  // The header bytes are known to be there, so the subtraction cannot go below zero.
  if (static_cast<size_t>(s->end - at) - head < len) return eof_error(s, at);
  *text = debug_model_strndup(s->model, reinterpret_cast<const char*>(at + head), len);
  *length = len;
  s->p = at + head + len;
  return true;
}

// Evaluates a postfix expression on a small stack. With section 1 at 0x1000, the bytes 0xd2 0x01
// 0x20 0xa5 push 0x1000 and 0x20 and add them to 0x1020. Exactly one value must be left at the
// end.
bool ieee_eval_expression(ieee_reader_state* s, uint64_t* out) {
  const uint8_t* start = s->p;
  uint64_t stack[10];
  size_t depth = 0;
  while (s->p < s->end) {
    const uint8_t* at = s->p;
    uint8_t c = *at;
    if (c <= 0x88) {
      uint64_t v;
      if (!ieee_get_number(s, &v, nullptr)) return false;
      if (depth >= 10) {
        ieee_report_error(s, at, "expression stack overflow");
        return false;
      }
      stack[depth++] = v;
    } else if (c == 0xd2) {
      ++s->p;
      uint64_t index;
      if (!ieee_get_number(s, &index, nullptr)) return false;
      const Zuk_section* found = nullptr;
      for (unsigned i = 0; i < s->object.section_count; ++i)
        if (s->object.sections[i].index == index) found = &s->object.sections[i];
      if (!found) {
        ieee_report_error(s, at, "unknown section");
        return false;
      }
      if (depth >= 10) {
        ieee_report_error(s, at, "expression stack overflow");
        return false;
      }
      // A section stands for its address, so an offset added to it gives an absolute address.
      stack[depth++] = found->vma;
    } else if (c == 0xa5 || c == 0xa6) {
      ++s->p;
      if (depth < 2) {
        ieee_report_error(s, at, "expression stack underflow");
        return false;
      }
      // The right operand is on top: 10, 3, 0xa6 gives 7. The arithmetic is unsigned and wraps.
      uint64_t top = stack[--depth];
      uint64_t below = stack[--depth];
      stack[depth++] = c == 0xa5 ? below + top : below - top;
    } else if (c == 0x90) {
      // 0x90 closes the expression and belongs to it, so it is consumed.
      ++s->p;
      break;
    } else if (c >= 0xe0) {
      // Bytes from 0xe0 up start the next record and are left for the caller. This is what lets
      // ASN records follow one another without a separator.
      break;
    } else {
      ieee_report_error(s, at, "unsupported IEEE expression operator");
      // An unknown operator is reported and passed over; the depth test below then decides whether
      // the result can be used.
      ++s->p;
    }
  }
  if (depth != 1) {
    ieee_report_error(s, start, "expression stack mismatch");
    return false;
  }
  *out = stack[0];
  return true;
}

// The record is 0xe2 0xce, an index that is not used, and an expression: 0xe2 0xce 0x20 0x05 gives
// 5 if a new record or the end follows.
bool ieee_read_asn_value(ieee_reader_state* s, uint64_t* out) {
  const uint8_t* at = s->p;
  if (s->end - at < 2 || at[0] != 0xe2 || at[1] != 0xce) {
    ieee_report_error(s, at, "missing required ASN");
    return false;
  }
  s->p += 2;
  uint64_t ignored;
  if (!ieee_get_number(s, &ignored, nullptr)) return false;
  return ieee_eval_expression(s, out);
}

// The record is 0xf1 0xce, a name index that is not used, type index 0, the code 65 (0x41) and
// then the string. The string is mandatory, though it may be empty.
bool ieee_expect_atn65(ieee_reader_state* s, const char** text, size_t* length) {
  const uint8_t* at = s->p;
  if (s->end - at < 2 || at[0] != 0xf1 || at[1] != 0xce) {
    ieee_report_error(s, at, "missing required ATN65");
    return false;
  }
  s->p += 2;
  uint64_t name_index, type_index, code;
  if (!ieee_get_number(s, &name_index, nullptr)) return false;
  const uint8_t* here = s->p;
  if (!ieee_get_number(s, &type_index, nullptr) || !ieee_get_number(s, &code, nullptr)) return false;
  if (type_index != 0 || code != 65) {
    ieee_report_error(s, here, "bad ATN65 record");
    return false;
  }
  return ieee_get_id(s, text, length, nullptr);
}

// Builds a type on first use and keeps it in s->builtins, so that later requests get the same one.
// Failures are not kept and are reported again each time. Indexes 25 to 31 have no type here.
debug_type ieee_builtin_type(ieee_reader_state* s, const uint8_t* position, uint64_t index) {
  if (index < BUILTIN_TYPE_COUNT && s->builtins[index]) return s->builtins[index];
  debug_info_model* m = s->model;
  debug_type t = nullptr;
  const char* name = nullptr;
  switch (index) {
    case 0:
      t = debug_build_void_type(m);
      // Index 0 is void without a name; index 1 is the same type named "void".
      break;
    case 1:
      t = debug_build_void_type(m);
      name = "void";
      break;
    case 2:
      t = debug_build_integer_type(m, 1, false);
      name = "signed char";
      break;
    case 3:
      t = debug_build_integer_type(m, 1, true);
      name = "unsigned char";
      break;
    case 4:
      t = debug_build_integer_type(m, 2, false);
      name = "signed short int";
      break;
    case 5:
      t = debug_build_integer_type(m, 2, true);
      name = "unsigned short int";
      break;
    case 6:
      t = debug_build_integer_type(m, 4, false);
      name = "signed long";
      break;
    case 7:
      t = debug_build_integer_type(m, 4, true);
      name = "unsigned long";
      break;
    case 8:
      t = debug_build_integer_type(m, 8, false);
      name = "signed long long";
      break;
    case 9:
      t = debug_build_integer_type(m, 8, true);
      name = "unsigned long long";
      break;
    case 10:
      t = debug_build_float_type(m, 4);
      name = "float";
      break;
    case 11:
      t = debug_build_float_type(m, 8);
      name = "double";
      break;
    case 12:
      t = debug_build_float_type(m, 12);
      name = "long double";
      break;
    case 13:
      t = debug_build_float_type(m, 16);
      name = "long long double";
      break;
    case 14: {
      // Character and range types come from the same table, so they are built and kept by this
      // call if they were not there yet.
      debug_type element = ieee_builtin_type(s, position, 19);
      debug_type range = ieee_builtin_type(s, position, 16);
      if (!element || !range) return nullptr;
      t = debug_build_array_type(m, element, range, 0, -1, true);
      name = "QUOTED STRING";
      break;
    }
    case 15:
      t = debug_build_integer_type(m, 4, true);
      name = "instruction address";
      break;
    case 16:
      t = debug_build_integer_type(m, 4, false);
      name = "int";
      break;
    case 17:
      t = debug_build_integer_type(m, 4, true);
      name = "unsigned";
      break;
    case 18:
      t = debug_build_integer_type(m, 4, true);
      name = "unsigned int";
      break;
    case 19:
      t = debug_build_integer_type(m, 1, false);
      name = "char";
      break;
    case 20:
      t = debug_build_integer_type(m, 4, false);
      name = "long";
      break;
    case 21:
      t = debug_build_integer_type(m, 2, false);
      name = "short";
      break;
    case 22:
      t = debug_build_integer_type(m, 2, true);
      name = "unsigned short";
      break;
    case 23:
      t = debug_build_integer_type(m, 2, false);
      name = "short int";
      break;
    case 24:
      t = debug_build_integer_type(m, 2, false);
      name = "signed short";
      break;
    case 25:
      ieee_report_error(s, position, "BCD float type not supported");
      return nullptr;
    default:
      if (index >= 32 && index < BUILTIN_TYPE_COUNT) {
        // From 32 up an index means "pointer to index - 32": 35 points to 3, unsigned char. An
        // index of 64 or more goes round again, so 67 asks for 35 and is a pointer to a pointer.
        debug_type target = ieee_builtin_type(s, position, index - 32);
        if (!target) return nullptr;
        t = debug_build_pointer_type(m, target);
        break;
      }
      ieee_report_error(s, position, "unknown builtin type");
      return nullptr;
  }
  if (!t) return nullptr;
  if (name) t = debug_name_type(m, name, t);
  if (t) s->builtins[index] = t;
  return t;
}

// Gives the table entry for a type index from 256 up, growing the table as needed, or null above
// the limit. With MAKE_FORWARD, a type not yet defined gets an indirect type over an empty slot,
// which read_ty fills when the definition arrives. The entry pointer holds only until the next
// call that may grow the table.
ieee_type_entry* ieee_defined_type_slot(ieee_reader_state* s, uint64_t index, bool make_forward) {
  uint64_t position = index - 256;
  if (position >= ieee_max_slot) return nullptr;
  if (position >= s->types.size()) {
    size_t n = s->types.empty() ? 4 : s->types.size();
    while (n <= position) n *= 2;
    s->types.resize(n, ieee_type_entry{});
  }
  ieee_type_entry* e = &s->types[position];
  if (!e->type && make_forward) {
    e->slot = new_slot(s, nullptr);
    e->type = debug_build_indirect_type(s->model, e->slot, "");
  }
  return e;
}

namespace {

// A type index already read as a number.
bool type_of_index(ieee_reader_state* s, const uint8_t* at, uint64_t index, debug_type* out) {
  if (index < 256) {
    *out = ieee_builtin_type(s, at, index);
    return *out != nullptr;
  }
  // A type may be used before its TY record, as in a struct that points to itself, hence the
  // forward entry.
  ieee_type_entry* e = ieee_defined_type_slot(s, index, true);
  if (!e) {
    ieee_report_error(s, at, "Excessively large slot index");
    return false;
  }
  *out = e->type;
  return true;
}

}  // namespace

bool ieee_get_type_index(ieee_reader_state* s, debug_type* out) {
  const uint8_t* at = s->p;
  uint64_t index;
  if (!ieee_get_number(s, &index, nullptr)) return false;
  return type_of_index(s, at, index, out);
}

namespace {

// Up to COUNT optional numbers.
bool skip_optional_numbers(ieee_reader_state* s, int count) {
  // Stops at the first number that is missing, without consuming anything for it, so fewer than
  // COUNT numbers are not an error.
  for (int i = 0; i < count; ++i) {
    uint64_t v;
    bool present;
    if (!ieee_get_number(s, &v, &present)) return false;
    if (!present) break;
  }
  return true;
}

// A function's return type from a BB4 or BB6 type index.
bool function_return(ieee_reader_state* s, const uint8_t* at, uint64_t index, debug_type* rtype, uint64_t* fnindex) {
  if (index < 256) {
    *rtype = ieee_builtin_type(s, at, index);
    return *rtype != nullptr;
  }
  if (!check_slot(s, at, index - 256)) return false;
  ieee_type_entry* e = ieee_defined_type_slot(s, index, true);
  *fnindex = index - 256;
  *rtype = e->type;
  // The index may name a function type, whose return type is then wanted, or the return type
  // itself. FNINDEX is kept in either case, because read_defaults looks there for the argument
  // slots.
  if (debug_query_kind(s->model, *rtype) == DEBUG_KIND_FUNCTION) *rtype = debug_query_return_type(s->model, *rtype);
  return true;
}

// Opens a block: reads the common size and name, then the fields of its kind, tells the model and
// pushes an entry for read_be to undo. The size is not used; a block lasts until its BE record.
bool read_bb(ieee_reader_state* s) {
  const uint8_t* block_start = s->p - 1;
  if (s->p >= s->end) return eof_error(s, s->p);
  const uint8_t* kind_at = s->p;
  int kind = *s->p++;
  uint64_t size;
  const char* name;
  size_t namlen;
  if (!ieee_get_number(s, &size, nullptr) || !ieee_get_id(s, &name, &namlen, nullptr)) return false;
  ieee_block_entry entry{kind, nullptr, ieee_no_index, false};
  debug_info_model* m = s->model;
  switch (kind) {
    case 1:
      if (!debug_set_filename(m, name)) return false;
      s->saw_filename = true;
      // Variable and type indexes start over with each block of this kind. The types go back to
      // those saved at the end of the kind 2 block, or to none if there was no such block.
      s->vars.clear();
      if (s->have_global_types)
        s->types = s->global_types;
      else
        s->types.clear();
      break;
    case 2:
      if (!debug_set_filename(m, "*global*")) return false;
      s->saw_filename = true;
      break;
    case 3:
      break;
    case 4:
    case 6: {
      uint64_t stack_space, type_index, address;
      const uint8_t* type_at;
      if (!ieee_get_number(s, &stack_space, nullptr)) return false;
      // Kept so that a message about the type points at its index, not at the address after it.
      type_at = s->p;
      if (!ieee_get_number(s, &type_index, nullptr) || !ieee_eval_expression(s, &address)) return false;
      if (kind == 6 && namlen == 0) {
        if (!debug_start_block(m, address)) return false;
        // A kind 6 block without a name is a plain nested block. Its own kind value makes read_be
        // call debug_end_block instead of debug_end_function.
        entry.kind = 0x86;
        break;
      }
      if (kind == 6 && namlen <= 8 && memcmp(name, "__XRYCPP", namlen) == 0) {
        // No function is recorded for this block, so read_be must not end one. Its end address is
        // still read there.
        entry.skip = true;
        break;
      }
      debug_type rtype;
      if (!function_return(s, type_at, type_index, &rtype, &entry.fnindex)) return false;
      // The fourth argument tells a kind 4 function from a kind 6 one.
      if (!debug_record_function(m, name, rtype, kind == 4, address)) return false;
      break;
    }
    case 5:
      if (!skip_optional_numbers(s, 6)) return false;
      // Without an earlier block of kind 1 or 2, the source's name also serves as the filename.
      if (!s->saw_filename && !debug_set_filename(m, name)) return false;
      if (!debug_start_source(m, name)) return false;
      // Kept so that read_be can return to this source when one nested in it ends.
      entry.filename = name;
      break;
    case 10: {
      if (!s->saw_filename && !debug_set_filename(m, name)) return false;
      const char* tool;
      size_t toollen;
      uint64_t tool_type;
      if (!ieee_get_id(s, &tool, &toollen, nullptr) || !ieee_get_number(s, &tool_type, nullptr)) return false;
      bool present;
      // An optional string. It lands in the same variables as the one before, as neither is used.
      if (!ieee_get_id(s, &tool, &toollen, &present)) return false;
      if (!skip_optional_numbers(s, 6)) return false;
      break;
    }
    case 11: {
      uint64_t section_type, section_index, address, map;
      bool present;
      if (!ieee_get_number(s, &section_type, nullptr) || !ieee_get_number(s, &section_index, nullptr) ||
          !ieee_eval_expression(s, &address) || !ieee_get_number(s, &map, &present))
        return false;
      break;
    }
    default:
      ieee_report_error(s, kind_at, "unknown BB type");
      return false;
  }
  (void)block_start;
  if (s->blocks.size() >= ieee_block_depth) {
    ieee_report_error(s, nullptr, "stack overflow");
    return false;
  }
  // Pushed only when the whole header has been read, so a failed block leaves no entry.
  s->blocks.push_back(entry);
  return true;
}

// Undoes what read_bb did for the innermost block. The entry is copied before the pop, since the
// reference from back() does not outlive it.
bool read_be(ieee_reader_state* s) {
  if (s->blocks.empty()) {
    ieee_report_error(s, s->p - 1, "stack underflow");
    return false;
  }
  ieee_block_entry entry = s->blocks.back();
  s->blocks.pop_back();
  uint64_t address;
  switch (entry.kind) {
    case 2:
      // Later kind 1 blocks start from these types, and the C++ records search these variables
      // after the current ones.
      s->global_vars = s->vars;
      s->global_types = s->types;
      s->have_global_types = true;
      break;
    case 4:
    case 6:
      if (!ieee_eval_expression(s, &address)) return false;
      // The model is given the record's address plus one: 0x10ff ends the function at 0x1100.
      if (!entry.skip && !debug_end_function(s->model, address + 1)) return false;
      break;
    case 0x86:
      if (!ieee_eval_expression(s, &address)) return false;
      if (!debug_end_block(s->model, address + 1)) return false;
      break;
    case 5:
      // When an included source ends, the nearest enclosing one becomes current again. With a.c
      // holding b.h, the end of b.h starts a.c once more; the end of the outermost source starts
      // nothing.
      for (size_t i = s->blocks.size(); i-- > 0;)
        if (s->blocks[i].kind == 5) {
          if (!debug_start_source(s->model, s->blocks[i].filename)) return false;
          break;
        }
      break;
    case 11:
      if (!ieee_eval_expression(s, &address)) return false;
      break;
    default:
      break;
  }
  return true;
}

bool read_nn(ieee_reader_state* s) {
  const uint8_t* at = s->p;
  uint64_t index;
  if (!ieee_get_number(s, &index, nullptr)) return false;
  // Variable indexes start at 32, so index 32 is position 0 of the table.
  if (index < 32) {
    ieee_report_error(s, at, "illegal variable index");
    return false;
  }
  if (!check_slot(s, at, index - 32)) return false;
  const char* name;
  size_t namlen;
  if (!ieee_get_id(s, &name, &namlen, nullptr)) return false;
  ieee_variable_entry* v = grow_vars(s, index - 32);
  // Only the name is replaced; an entry used before keeps its type, slot and kind.
  v->name = name;
  v->namlen = namlen;
  return true;
}

// Puts a pointer type behind a new slot of the variable, so that a later
// C++ record can turn it into a reference.
debug_type behind_slot(ieee_reader_state* s, ieee_variable_entry* v, debug_type type) {
  // The variable remembers the slot and the model gets the indirect type, so read_reference can
  // change the first and have it show through the second.
  v->slot = new_slot(s, type);
  return debug_build_indirect_type(s->model, v->slot, "");
}

// Defines a type: the type index, 0xce, the index of a variable that supplies the name, a code
// letter and the code's own fields. The switch builds the type; the common part after it names it,
// stores it in the table and fills the forward slot if there is one.
bool read_ty(ieee_reader_state* s) {
  debug_info_model* m = s->model;
  const uint8_t* at = s->p;
  uint64_t type_index;
  if (!ieee_get_number(s, &type_index, nullptr)) return false;
  if (type_index < 256) {
    ieee_report_error(s, at, "illegal type index");
    return false;
  }
  if (!check_slot(s, at, type_index - 256)) return false;
  // Makes sure that the entry exists, so that the table can be indexed by this number at the end.
  // The result is dropped because reading further type indexes may grow the table and move it.
  ieee_defined_type_slot(s, type_index, false);
  if (s->p >= s->end || *s->p != 0xce) {
    ieee_report_error(s, s->p, "unknown TY code");
    return false;
  }
  ++s->p;
  at = s->p;
  uint64_t var_index;
  if (!ieee_get_number(s, &var_index, nullptr)) return false;
  if (var_index < 32) {
    ieee_report_error(s, at, "illegal variable index");
    return false;
  }
  // The NN record that names the variable has to come first, even when its name is empty.
  if (var_index - 32 >= s->vars.size() || !s->vars[var_index - 32].name) {
    ieee_report_error(s, at, "undefined variable in TY");
    return false;
  }
  size_t var_position = var_index - 32;
  const uint8_t* code_at = s->p;
  if (code_at >= s->end) return eof_error(s, code_at);
  int code = *s->p++;
  debug_type type = nullptr;
  debug_type* arg_slots = nullptr;
  size_t arg_count = 0;
  unsigned bitsize = 0;
  bool tag = false, typedef_name = false;
  auto number = [&](uint64_t* v) { return ieee_get_number(s, v, nullptr); };
  switch (code) {
    case '!': {
      uint64_t size;
      if (!number(&size)) return false;
      type = debug_build_integer_type(m, static_cast<unsigned>(size), false);
      break;
    }
    case 'A':
    case 'a':
    case 'Z': {
      debug_type element;
      uint64_t lower = 0, upper;
      if (!ieee_get_type_index(s, &element)) return false;
      // 'Z' gives only the upper bound, and its lower bound stays 0.
      if (code != 'Z' && !number(&lower)) return false;
      if (!number(&upper)) return false;
      debug_type index = ieee_builtin_type(s, code_at, 16);
      if (!index) return false;
      type = debug_build_array_type(m, element, index, static_cast<debug_signed_vma>(lower),
                                    static_cast<debug_signed_vma>(upper), false);
      break;
    }
    case 'E':
    case 'N': {
      uint64_t size;
      if (code == 'E' && !number(&size)) return false;
      std::vector<const char*> names;
      std::vector<debug_signed_vma> values;
      for (;;) {
        const char* id;
        size_t idlen;
        bool present;
        if (!ieee_get_id(s, &id, &idlen, &present)) return false;
        if (!present) break;
        // For 'E' the values count up from 0 in the order of the names.
        uint64_t value = names.size();
        if (code == 'N') {
          if (!number(&value)) return false;
          // The value is read before the entry is dropped, so that the next name is found in its
          // place.
          if (idlen == 0) continue;
        }
        names.push_back(id);
        values.push_back(static_cast<debug_signed_vma>(value));
      }
      // The extra element is for the null that ends the names; the values run parallel to them.
      const char** n = debug_model_new<const char*>(m, names.size() + 1);
      debug_signed_vma* v = debug_model_new<debug_signed_vma>(m, values.size() + 1);
      for (size_t i = 0; i < names.size(); ++i) n[i] = names[i], v[i] = values[i];
      type = debug_build_enum_type(m, n, v);
      tag = true;
      break;
    }
    case 'G':
    case 'S':
    case 'U': {
      uint64_t size;
      if (!number(&size)) return false;
      std::vector<debug_field> fields;
      for (;;) {
        const char* id;
        size_t idlen;
        bool present;
        if (!ieee_get_id(s, &id, &idlen, &present)) return false;
        // The member list has no count. It ends at the first byte that cannot start a string,
        // normally that of the next record.
        if (!present) break;
        const uint8_t* tat = s->p;
        uint64_t member_index, a, b = 0;
        debug_type member;
        if (!number(&member_index) || !type_of_index(s, tat, member_index, &member) || !number(&a)) return false;
        uint64_t bitpos, bits;
        if (code == 'G') {
          if (!number(&b)) return false;
          // 'G' gives position and size outright, both in bits.
          bitpos = a;
          bits = b;
        } else if (member_index < 256) {
          bits = 0;
          // A builtin type cannot be a bit field, so the offset is in bytes: 4 becomes bit 32.
          // Size 0 stands for the type's own size.
          bitpos = a * 8;
        } else {
          bits = s->types[member_index - 256].bitsize;
          // A type made by code 'g' has a bit size, and the member's offset is then already in
          // bits: offset 5 with a 3-bit type gives position 5, size 3. For other types the offset
          // is in bytes. The index is in range because type_of_index has just made the entry.
          bitpos = bits == 0 ? a * 8 : a;
        }
        debug_field f = debug_build_field(m, id, member, bitpos, bits, DEBUG_VISIBILITY_PUBLIC);
        if (!f) return false;
        fields.push_back(f);
      }
      debug_field* list = debug_model_new<debug_field>(m, fields.size() + 1);
      for (size_t i = 0; i < fields.size(); ++i) list[i] = fields[i];
      type = debug_build_struct_type(m, code != 'U', static_cast<unsigned>(size), list);
      tag = true;
      break;
    }
    case 'O':
    case 'P': {
      debug_type target;
      if (!ieee_get_type_index(s, &target)) return false;
      type = debug_build_pointer_type(m, target);
      break;
    }
    case 'R': {
      uint64_t low, high, signedp, size;
      if (!number(&low) || !number(&high) || !number(&signedp) || !number(&size)) return false;
      debug_type base = debug_build_integer_type(m, static_cast<unsigned>(size), signedp == 0);
      type = debug_build_range_type(m, base, static_cast<debug_signed_vma>(low), static_cast<debug_signed_vma>(high));
      break;
    }
    case 'T':
      if (!ieee_get_type_index(s, &type)) return false;
      typedef_name = true;
      break;
    case 'X': {
      uint64_t attribute, count;
      debug_type rtype;
      if (!number(&attribute) || !ieee_get_type_index(s, &rtype) || !number(&count)) return false;
      for (;;) {
        const char* id;
        size_t idlen;
        bool present;
        // Parameter names are read and dropped. The function type gets a null list, which means
        // that its parameters are unknown.
        if (!ieee_get_id(s, &id, &idlen, &present)) return false;
        if (!present) break;
      }
      ieee_variable_entry* v = &s->vars[var_position];
      v->kind = IEEE_EXTERNAL;
      // A returned pointer gets a slot as well, so that an 'R' record naming this function can
      // make it return a reference. Without a name no such record could find it.
      if (v->namlen != 0 && is_pointer(s, rtype)) rtype = behind_slot(s, v, rtype);
      type = debug_build_function_type(m, rtype, nullptr, false);
      break;
    }
    case 'V':
    case 'v':
      type = debug_build_void_type(m);
      break;
    case 'c':
    case 'd': {
      const char* id;
      size_t idlen;
      if (!ieee_get_id(s, &id, &idlen, nullptr)) return false;
      type = debug_build_complex_type(m, code == 'c' ? 4 : 8);
      break;
    }
    case 'f':
      ieee_report_error(s, code_at, "Pascal file name not supported");
      return false;
    case 'g': {
      uint64_t signedp, bits, target_index;
      bool present;
      if (!number(&signedp) || !number(&bits)) return false;
      const uint8_t* tat = s->p;
      if (!ieee_get_number(s, &target_index, &present)) return false;
      if (present) {
        if (!type_of_index(s, tat, target_index, &type)) return false;
      } else {
        // Without a base type the field is a 4-byte integer, with only its sign taken from the
        // record.
        type = debug_build_integer_type(m, 4, signedp == 0);
      }
      // Not part of the type itself; it goes into the table entry, where struct members of this
      // type look it up.
      bitsize = static_cast<unsigned>(bits);
      break;
    }
    case 'n': {
      uint64_t kind;
      debug_type target;
      if (!number(&kind) || !ieee_get_type_index(s, &target)) return false;
      if (kind == 1)
        type = debug_build_const_type(m, target);
      else if (kind == 2)
        type = debug_build_volatile_type(m, target);
      else {
        ieee_report_error(s, code_at, "unsupported qualifier");
        return false;
      }
      break;
    }
    case 's': {
      uint64_t size;
      debug_type target;
      if (!number(&size) || !ieee_get_type_index(s, &target)) return false;
      type = debug_build_set_type(m, target, false);
      break;
    }
    case 'x': {
      uint64_t attribute, frame_type, push_mask, count, level, father;
      debug_type rtype;
      if (!number(&attribute) || !number(&frame_type) || !number(&push_mask) || !ieee_get_type_index(s, &rtype) ||
          !number(&count))
        return false;
      debug_type* args = nullptr;
      bool varargs = false;
      // All ones, in 64 or 32 bits, means that the parameters are unknown, and the list stays
      // null. A count of 0 makes an empty list, for a function known to take none.
      if (count != ~uint64_t(0) && count != 0xffffffffu) {
        // Every argument takes at least one byte.
        if (count > static_cast<uint64_t>(s->end - s->p)) return eof_error(s, s->p);
        args = debug_model_new<debug_type>(m, count + 1);
        arg_slots = debug_model_new<debug_type>(m, count + 1);
        for (uint64_t i = 0; i < count; ++i)
          if (!ieee_get_type_index(s, &args[i])) return false;
        arg_count = count;
        // A last parameter that points to void stands for "...": with a count of 3 and such a type
        // at the end, two parameters remain, args[2] becomes the closing null and varargs is set.
        // This comes before the slots are made, so the dropped parameter gets none and lies
        // outside arg_count.
        if (count > 0 && is_pointer(s, args[count - 1])) {
          debug_type target = debug_query_target_type(m, args[count - 1]);
          if (target && debug_query_kind(m, target) == DEBUG_KIND_VOID) {
            args[--arg_count] = nullptr;
            varargs = true;
          }
        }
        for (size_t i = 0; i < arg_count; ++i)
          if (is_pointer(s, args[i])) {
            // Each pointer parameter goes behind a slot for read_defaults, which may turn it into
            // a reference. The slots of the others stay null.
            arg_slots[i] = args[i];
            args[i] = debug_build_indirect_type(m, &arg_slots[i], "");
          }
      }
      bool present;
      if (!number(&level) || !ieee_get_number(s, &father, &present)) return false;
      ieee_variable_entry* v = &s->vars[var_position];
      v->kind = IEEE_FUNCTION;
      if (v->namlen != 0 && is_pointer(s, rtype)) rtype = behind_slot(s, v, rtype);
      type = debug_build_function_type(m, rtype, args, varargs);
      break;
    }
    default:
      ieee_report_error(s, code_at, "unknown TY code");
      return false;
  }
  if (!type) return false;
  ieee_variable_entry* v = &s->vars[var_position];
  // The variable keeps the type as built, before a name or tag is put on it.
  v->type = type;
  if ((tag || typedef_name) && v->namlen != 0) {
    if (typedef_name) {
      type = debug_name_type(m, v->name, type);
    } else if (code == 'E' || code == 'N') {
      type = debug_tag_type(m, v->name, type);
    } else {
      // A struct or union is tagged through the entry's slot, not directly. When read_class
      // replaces the struct in the slot with a class, each use of the tag follows. The original
      // fields are kept apart, since the C++ records look members up by their names there.
      ieee_tag_entry* t = debug_model_new<ieee_tag_entry>(m);
      t->next = s->tags;
      s->tags = t;
      t->name = v->name;
      t->slot = type;
      t->struct_fields = debug_query_fields(m, type);
      t->type = debug_build_indirect_type(m, &t->slot, v->name);
      type = debug_tag_type(m, v->name, t->type);
      t->tagged = type;
    }
    if (!type) return false;
  }
  // Taken only now, as the reads above may have moved the table.
  ieee_type_entry* e = &s->types[type_index - 256];
  e->type = type;
  e->arg_slots = arg_slots;
  e->arg_count = arg_count;
  e->bitsize = bitsize;
  // Completes the forward type given out before this record, or by it when the type refers to
  // itself.
  if (e->slot) *e->slot = type;
  return true;
}

bool in_function(ieee_reader_state* s) {
  return !s->blocks.empty() && (s->blocks.back().kind == 4 || s->blocks.back().kind == 6);
}

// On m68k, numbers from 16 up move by two: 15 stays 15 and 16 becomes 18.
unsigned long convert_register(ieee_reader_state* s, uint64_t reg) {
  if (s->object.arch == zuk_arch_m68k && reg >= 16) return reg + 2;
  return reg;
}

// Reads an attribute: a variable index, a type index, a code and the code's own fields. Most codes
// record a variable, 7 records a line, and 62 with record code 80 leads to the C++ records.
bool read_atn(ieee_reader_state* s) {
  debug_info_model* m = s->model;
  // The main loop has consumed the two bytes 0xf1 0xce, so this is where the record starts.
  const uint8_t* atn_at = s->p - 2;
  const uint8_t* at = s->p;
  uint64_t var_index, code;
  debug_type type;
  if (!ieee_get_number(s, &var_index, nullptr) || !ieee_get_type_index(s, &type)) return false;
  const uint8_t* code_at = s->p;
  if (!ieee_get_number(s, &code, nullptr)) return false;
  // Index 0 means that no variable is concerned. The dummy takes the writes to kind, slot and
  // type, so the code below needs no null tests.
  ieee_variable_entry dummy{"", 0, nullptr, nullptr, IEEE_UNKNOWN};
  ieee_variable_entry* v = &dummy;
  if (var_index == 0) {
  } else if (var_index < 32) {
    if (code == 9) {
      uint64_t ignored;
      return ieee_get_number(s, &ignored, nullptr);
    }
    ieee_report_error(s, at, "illegal variable index");
    return false;
  } else {
    if (!check_slot(s, at, var_index - 32)) return false;
    if (var_index - 32 >= s->vars.size() || !s->vars[var_index - 32].name) {
      if (code != 62) {
        ieee_report_error(s, at, "undefined variable in ATN");
        return false;
      }
      // Code 62 may use an index that no NN record has named. It gets an empty name, which from
      // then on counts as defined.
      v = grow_vars(s, var_index - 32);
      v->name = "";
      v->namlen = 0;
    } else {
      v = &s->vars[var_index - 32];
    }
    v->type = type;
  }
  // These codes describe a variable that may turn out to be a reference. The slot has to be in
  // place before the variable is recorded, because the model is handed the indirect type.
  if (is_pointer(s, type) && (code == 1 || code == 2 || code == 3 || code == 5 || code == 8 || code == 10)) {
    type = behind_slot(s, v, type);
    v->type = type;
  }
  debug_type vtype = type ? type : ieee_builtin_type(s, at, 0);
  const char* name = v->name ? v->name : "";
  uint64_t a, b, c;
  bool present;
  switch (code) {
    case 1:
      if (!ieee_get_number(s, &a, nullptr)) return false;
      v->kind = IEEE_LOCAL;
      return debug_record_variable(m, name, vtype, DEBUG_LOCAL, a);
    case 2:
      if (!ieee_get_number(s, &a, nullptr)) return false;
      v->kind = IEEE_LOCAL;
      return debug_record_variable(m, name, vtype, DEBUG_REGISTER, convert_register(s, a));
    case 3:
      if (!ieee_read_asn_value(s, &a)) return false;
      // The same code serves both scopes. The kind set here decides which 'R' record finds the
      // variable: flags 2 for a local one, flags 1 for a static one.
      if (in_function(s)) {
        v->kind = IEEE_LOCAL;
        return debug_record_variable(m, name, vtype, DEBUG_LOCAL_STATIC, a);
      }
      v->kind = IEEE_STATIC;
      return debug_record_variable(m, name, vtype, DEBUG_STATIC, a);
    case 4:
    case 5:
      // Nothing is recorded for a mere declaration, but its type and kind are kept for the C++
      // records.
      v->kind = IEEE_EXTERNAL;
      return true;
    case 7:
      if (!ieee_get_number(s, &a, nullptr) || !ieee_get_number(s, &b, nullptr) || !ieee_get_number(s, &c, &present))
        return false;
      if (present && !ieee_get_number(s, &c, &present)) return false;
      // The second number is dropped here, and B takes the address that goes with line A.
      if (!ieee_read_asn_value(s, &b)) return false;
      return debug_record_line(m, a, b);
    case 8:
      if (!ieee_read_asn_value(s, &a)) return false;
      v->kind = IEEE_GLOBAL;
      return debug_record_variable(m, name, vtype, DEBUG_GLOBAL, a);
    case 9:
      return ieee_get_number(s, &a, nullptr);
    case 10:
      if (!ieee_get_number(s, &a, nullptr) || !ieee_get_number(s, &b, &present)) return false;
      v->kind = IEEE_LOCAL;
      return debug_record_variable(m, name, vtype, DEBUG_REGISTER, a);
    case 11:
      ieee_report_error(s, atn_at, "unsupported ATN11");
      return true;
    case 12:
      if (!ieee_get_number(s, &a, nullptr) || !ieee_get_number(s, &b, nullptr) || !skip_optional_numbers(s, 3))
        return false;
      ieee_report_error(s, atn_at, "unsupported ATN12");
      return true;
    case 16: {
      if (!ieee_get_number(s, &a, nullptr) || !ieee_get_number(s, &b, &present)) return false;
      // Each optional field can be there only if the one before it was, so the reads are chained.
      if (present && !ieee_get_number(s, &c, &present)) return false;
      if (present) {
        const char* id;
        size_t idlen;
        if (!ieee_get_id(s, &id, &idlen, &present)) return false;
      }
      if (s->p < s->end && *s->p == 0xe2 && !ieee_read_asn_value(s, &a)) return false;
      return true;
    }
    case 19: {
      if (!ieee_get_number(s, &a, nullptr) || !ieee_get_number(s, &b, &present)) return false;
      // A missing number leaves B unwritten, so it is set here; the variable is then static.
      if (!present) b = 0;
      if (!ieee_read_asn_value(s, &c)) return false;
      // The variable is recorded as void, whatever type index the record had.
      debug_type vt = ieee_builtin_type(s, at, 1);
      if (!vt) return false;
      return debug_record_variable(m, name, vt, b != 0 ? DEBUG_GLOBAL : DEBUG_STATIC, c);
    }
    case 62:
    case 63:
    case 64: {
      uint64_t record_code, count;
      const char* id;
      size_t idlen;
      if (!ieee_get_number(s, &record_code, nullptr) || !ieee_get_number(s, &count, nullptr) ||
          !ieee_get_id(s, &id, &idlen, &present))
        return false;
      // Only this pair marks C++ records. COUNT is then the number of ASN and ATN65 records that
      // follow and belong to the run.
      if (code == 62 && record_code == 80) {
        if (present) {
          ieee_report_error(s, atn_at, "unexpected string in C++ misc");
          return false;
        }
        return ieee_read_cxx_records(s, atn_at, count);
      }
      // Other misc records are passed over one at a time, told apart by their first byte. COUNT
      // comes from the input, and the end test stops the loop however large it is.
      for (uint64_t i = 0; i < count; ++i) {
        if (s->p >= s->end) return eof_error(s, s->p);
        if (*s->p == 0xf1) {
          if (!ieee_expect_atn65(s, &id, &idlen)) return false;
        } else if (*s->p == 0xe2) {
          if (!ieee_read_asn_value(s, &a)) return false;
        } else {
          ieee_report_error(s, s->p, "bad misc record");
          return false;
        }
      }
      return true;
    }
    default:
      ieee_report_error(s, code_at, "unknown ATN type");
      return false;
  }
}

}  // namespace

// Reads records until the bytes run out or one fails. The reader's state lives in this call, while
// names, slots and types are allocated from the model and outlast it. After a failure the model
// keeps what was recorded up to that point.
bool ieee_read_debug_info(debug_info_model* model, const ieee_object& object, const uint8_t* bytes, size_t length) {
  ieee_reader_state s;
  s.model = model;
  s.object = object;
  s.start = bytes;
  s.end = bytes + length;
  s.p = bytes;
  while (s.p < s.end) {
    const uint8_t* at = s.p;
    int c = *s.p++;
    // Only 0xf1 has a second byte that selects the record, so the two are joined and compared as
    // 0xf1ce. The other records check their later bytes themselves.
    if (c == 0xf1) {
      if (s.p >= s.end) return eof_error(&s, s.p);
      c = (c << 8) | *s.p++;
    }
    if (c <= 0x88) {
      ieee_report_error(&s, at, "unexpected number");
      return false;
    }
    bool ok;
    switch (c) {
      case 0xf8:
        ok = read_bb(&s);
        break;
      case 0xf9:
        ok = read_be(&s);
        break;
      case 0xf0:
        ok = read_nn(&s);
        break;
      case 0xf2:
        ok = read_ty(&s);
        break;
      case 0xf1ce:
        ok = read_atn(&s);
        break;
      default:
        ieee_report_error(&s, at, "unexpected record type");
        return false;
    }
    if (!ok) return false;
  }
  // Each BB needs its BE, so input that stops between records but inside a block is still an
  // error.
  if (!s.blocks.empty()) {
    ieee_report_error(&s, nullptr, "blocks left on stack at end");
    return false;
  }
  return true;
}

}  // namespace dumper
