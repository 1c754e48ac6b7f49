// The type strings of stabs: type numbers and slots, definitions with every
// type descriptor, structures and C++ classes, enumerations, arrays,
// subranges, the XCOFF builtin types and cross references.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/debug-info/stabs-reader.h"

namespace dumper {

namespace {

// A type string that opens with one of these characters starts with a type number; otherwise it
// starts with a type descriptor. The minus sign admits the negative numbers that stand for XCOFF
// builtin types.
bool starts_type_number(char c) { return (c >= '0' && c <= '9') || c == '(' || c == '-'; }

// Turns a list gathered during parsing into the ended array the debug_build functions take. An
// empty list still gives an array holding just the end marker, so the result differs from a null
// pointer, and parse_struct_type relies on that difference.
template <typename T>
T* null_ended_copy(debug_info_model* model, const std::vector<T>& items) {
  // The loop fills items.size() elements and leaves the extra one alone, so the end marker is
  // whatever debug_model_new put there; the allocation has to come back zeroed.
  T* array = debug_model_new<T>(model, items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  return array;
}

}  // namespace

// Accepts two spellings. "(2,17)" gives file 2, index 17, while a bare "17" gives file 0, index
// 17. The bare form does not fail here, even on text without digits; range checks are left to
// stabs_type_slot. On failure the cursor stays where the parse stopped, so a caller that wants to
// retry must keep its own copy.
bool stabs_read_type_number(const char** pp, stabs_type_number* number) {
  const char* orig = *pp;
  if (**pp != '(') {
    number->file = 0;
    number->index = int(stabs_read_number(pp, nullptr));
    return true;
  }
  ++*pp;
  number->file = int(stabs_read_number(pp, nullptr));
  if (**pp != ',') {
    stabs_report_bad_entry(orig);
    return false;
  }
  ++*pp;
  number->index = int(stabs_read_number(pp, nullptr));
  if (**pp != ')') {
    stabs_report_bad_entry(orig);
    return false;
  }
  ++*pp;
  return true;
}

// Finds the cell that holds the type for a number, creating storage on demand. Returns null, with
// a message, when either part of the number is out of range. The cell itself may still be empty,
// which means the number has been mentioned but not yet defined.
debug_type* stabs_type_slot(debug_info_model* model, stabs_reader_state* state, stabs_type_number number) {
  if (number.file < 0 || size_t(number.file) >= state->file_types.size()) {
    fprintf(stderr, _("Type file number %d out of range\n"), number.file);
    return nullptr;
  }
  // The index is read from the input and drives the allocation loop below, so this limit also
  // bounds how much memory a single type number can claim.
  if (number.index < 0 || number.index > stabs_max_type_index) {
    fprintf(stderr, _("Type index number %d out of range\n"), number.index);
    return nullptr;
  }
  stabs_type_file* file = state->file_types[size_t(number.file)];
  // Slots come in blocks of 16: index 37 lands in block 2, slot 5. Growing the vector moves just
  // the block pointers and not the blocks, so a slot address handed out earlier stays valid.
  // Indirect types keep such addresses, so the blocks must not be replaced by one resizable array.
  size_t block = size_t(number.index) / 16;
  while (file->blocks.size() <= block) file->blocks.push_back(debug_model_new<debug_type>(model, 16));
  return &file->blocks[block][number.index % 16];
}

namespace {

// Builds the predefined types on first use. Valid numbers run from -1 down to -34; anything else
// is reported and gives null.
debug_type xcoff_builtin_type(debug_info_model* model, stabs_reader_state* state, int typenum) {
  if (typenum >= 0 || typenum < -34) {
    fprintf(stderr, _("Unrecognized XCOFF type %d\n"), typenum);
    return nullptr;
  }
  // Negating and subtracting one maps -1..-34 to cache entries 0..33. For example, -12 uses entry
  // 11 and becomes a 4-byte float named "float".
  debug_type& cached = state->xcoff_types[-typenum - 1];
  if (cached) return cached;
  const char* name;
  debug_type t;
  switch (-typenum) {
    case 1:
      name = "int";
      t = debug_build_integer_type(model, 4, false);
      break;
    case 2:
      name = "char";
      t = debug_build_integer_type(model, 1, false);
      break;
    case 3:
      name = "short";
      t = debug_build_integer_type(model, 2, false);
      break;
    case 4:
      name = "long";
      t = debug_build_integer_type(model, 4, false);
      break;
    case 5:
      name = "unsigned char";
      t = debug_build_integer_type(model, 1, true);
      break;
    case 6:
      name = "signed char";
      t = debug_build_integer_type(model, 1, false);
      break;
    case 7:
      name = "unsigned short";
      t = debug_build_integer_type(model, 2, true);
      break;
    case 8:
      name = "unsigned int";
      t = debug_build_integer_type(model, 4, true);
      break;
    case 9:
      name = "unsigned";
      t = debug_build_integer_type(model, 4, true);
      break;
    case 10:
      name = "unsigned long";
      t = debug_build_integer_type(model, 4, true);
      break;
    case 11:
      name = "void";
      t = debug_build_void_type(model);
      break;
    case 12:
      name = "float";
      t = debug_build_float_type(model, 4);
      break;
    case 13:
      name = "double";
      t = debug_build_float_type(model, 8);
      break;
    case 14:
      name = "long double";
      t = debug_build_float_type(model, 8);
      break;
    case 15:
      name = "integer";
      t = debug_build_integer_type(model, 4, false);
      break;
    case 16:
      name = "boolean";
      t = debug_build_bool_type(model, 4);
      break;
    case 17:
      name = "short real";
      t = debug_build_float_type(model, 4);
      break;
    case 18:
      name = "real";
      t = debug_build_float_type(model, 8);
      break;
    case 19:
      name = "stringptr";
      t = nullptr;
      break;
    case 20:
      name = "character";
      t = debug_build_integer_type(model, 1, true);
      break;
    case 21:
      name = "logical*1";
      t = debug_build_bool_type(model, 1);
      break;
    case 22:
      name = "logical*2";
      t = debug_build_bool_type(model, 2);
      break;
    case 23:
      name = "logical*4";
      t = debug_build_bool_type(model, 4);
      break;
    case 24:
      name = "logical";
      t = debug_build_bool_type(model, 4);
      break;
    case 25:
      name = "complex";
      t = debug_build_complex_type(model, 8);
      break;
    case 26:
      name = "double complex";
      t = debug_build_complex_type(model, 16);
      break;
    case 27:
      name = "integer*1";
      t = debug_build_integer_type(model, 1, false);
      break;
    case 28:
      name = "integer*2";
      t = debug_build_integer_type(model, 2, false);
      break;
    case 29:
      name = "integer*4";
      t = debug_build_integer_type(model, 4, false);
      break;
    case 30:
      name = "wchar";
      t = debug_build_integer_type(model, 2, false);
      break;
    case 31:
      name = "long long";
      t = debug_build_integer_type(model, 8, false);
      break;
    case 32:
      name = "unsigned long long";
      t = debug_build_integer_type(model, 8, true);
      break;
    case 33:
      name = "logical*8";
      t = debug_build_bool_type(model, 8);
      break;
    // The range check at the top leaves -34 as the one value that can get here.
    default:
      name = "integer*8";
      t = debug_build_integer_type(model, 8, false);
      break;
  }
  // The cache holds the named type, not the bare one, so repeated references to one number share a
  // single type object.
  cached = debug_name_type(model, name, t);
  return cached;
}

}  // namespace

// Resolves a reference to a type number. The answer is a builtin, the recorded type or, for a
// number not defined yet, an indirect type. Null means the number was out of range.
debug_type stabs_lookup_type(debug_info_model* model, stabs_reader_state* state, stabs_type_number number) {
  // Negative indexes count as builtins in file 0 alone; with another file number they go on to
  // stabs_type_slot, which rejects them.
  if (number.file == 0 && number.index < 0) return xcoff_builtin_type(model, state, number.index);
  debug_type* slot = stabs_type_slot(model, state, number);
  if (!slot) return nullptr;
  // A forward reference. The indirect type keeps the address of the slot, so it leads to the real
  // type once record_type fills that slot. Self-referential structures depend on this, because
  // their own number is recorded after their body has been parsed.
  if (!*slot) return debug_build_indirect_type(model, slot, nullptr);
  return *slot;
}

// Resolves a tag by name. A type already defined under the tag wins, then an earlier unresolved
// reference, and failing both a new entry is put on state->tags. Repeated references to one
// undefined tag therefore share one indirect type. The name is given with a length because it sits
// inside the stab string without a terminator.
debug_type stabs_tag_reference(debug_info_model* model, stabs_reader_state* state, const char* name, size_t length,
                               debug_type_kind kind) {
  char* copy = debug_model_strndup(model, name, length);
  // The lookup passes DEBUG_KIND_ILLEGAL instead of the kind the reference asked for, so that kind
  // plays no part in the choice here.
  if (debug_type found = debug_lookup_tagged_type(model, copy, DEBUG_KIND_ILLEGAL)) return found;
  for (stabs_undefined_tag* t = state->tags; t; t = t->next) {
    if (strcmp(t->name, copy) == 0) {
      // An earlier reference may have left the kind open; the first one that knows it fills it in,
      // and later ones do not override it.
      if (t->kind == DEBUG_KIND_ILLEGAL) t->kind = kind;
      return t->type;
    }
  }
  auto* t = debug_model_new<stabs_undefined_tag>(model);
  t->next = state->tags;
  t->name = copy;
  t->kind = kind;
  // The indirect type points at the slot inside this list entry, so the entry must live as long as
  // the type does. That is why it is allocated from the model.
  t->type = debug_build_indirect_type(model, &t->slot, copy);
  state->tags = t;
  return t->type;
}

namespace {

// Stores a finished type under its number. A second definition of the same number replaces the
// first, and indirect types that hold the slot address then see the new one.
bool record_type(debug_info_model* model, stabs_reader_state* state, stabs_type_number number, debug_type type) {
  debug_type* slot = stabs_type_slot(model, state, number);
  if (!slot) return false;
  *slot = type;
  return true;
}

// Consumes one required character. On a mismatch it reports the entry from orig, so the message
// shows where the construct began, and leaves the cursor in place.
bool expect(const char** pp, char c, const char* orig) {
  if (**pp != c) {
    stabs_report_bad_entry(orig);
    return false;
  }
  ++*pp;
  return true;
}

// Reads "type;lower;upper;". Stabs describe basic types as ranges too, so the bounds are first
// matched against known patterns, and what fits none of them becomes a true subrange. For example,
// "1;-128;127;" gives a 1-byte signed integer, "1;4;0;" a 4-byte float and "1;3;10;" the range
// 3..10 of type 1.
debug_type parse_range_type(debug_info_model* model, stabs_reader_state* state, const char* type_name, const char** pp,
                            stabs_type_number defining) {
  const char* orig = *pp;
  stabs_type_number range;
  if (!stabs_read_type_number(pp, &range)) return nullptr;
  // A range over the very number being defined has no real base type; several patterns below read
  // differently in that case.
  bool self = range.file == defining.file && range.index == defining.index;
  debug_type index_type = nullptr;
  // The index type is defined on the spot, so the cursor goes back and the whole definition is
  // read. A non-null index_type from here on also switches off the basic type patterns.
  if (**pp == '=') {
    *pp = orig;
    index_type = stabs_read_type(model, state, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (**pp == ';') ++*pp;
  const char* s2 = *pp;
  bool ov2, ov3;
  debug_signed_vma n2 = debug_signed_vma(stabs_read_number(pp, &ov2));
  if (!expect(pp, ';', orig)) return nullptr;
  const char* s3 = *pp;
  debug_signed_vma n3 = debug_signed_vma(stabs_read_number(pp, &ov3));
  if (!expect(pp, ';', orig)) return nullptr;

  // Bounds of 64-bit types may not fit the signed value, so they are compared as octal text.
  // 01000000000000000000000 is 2 to the 63rd and 01777777777777777777777 is 2 to the 64th minus 1.
  // Any other overflow draws a warning, and parsing goes on with the numbers as read.
  if (ov2 || ov3) {
    if (!index_type) {
      if (strncmp(s2, "01000000000000000000000;", 24) == 0 && strncmp(s3, "0777777777777777777777;", 23) == 0)
        return debug_build_integer_type(model, 8, false);
      if (!ov2 && n2 == 0 && strncmp(s3, "01777777777777777777777;", 24) == 0)
        return debug_build_integer_type(model, 8, true);
    }
    stabs_warning(orig, "numeric overflow");
  }

  if (!index_type) {
    // The order of these three tests matters: each is less strict than the one before. With a self
    // range, "0;0" is void and "8;0" is an 8-byte complex; without one, "8;0" is an 8-byte float.
    if (self && n2 == 0 && n3 == 0) return debug_build_void_type(model);
    if (self && n3 == 0 && n2 > 0) return debug_build_complex_type(model, unsigned(n2));
    if (n3 == 0 && n2 > 0) return debug_build_float_type(model, unsigned(n2));
    // Bounds of 0 and -1 mean unsigned without telling the width, so the name given to the type
    // decides between 8 bytes and the 4-byte default.
    if (n2 == 0 && n3 == -1) {
      if (type_name && strcmp(type_name, "long long int") == 0) return debug_build_integer_type(model, 8, false);
      if (type_name && strcmp(type_name, "long long unsigned int") == 0)
        return debug_build_integer_type(model, 8, true);
      return debug_build_integer_type(model, 4, true);
    }
    // A self range of 0..127 is taken as a plain 1-byte character type; for a range over another
    // type the same bounds stay a subrange.
    if (self && n2 == 0 && n3 == 127) return debug_build_integer_type(model, 1, false);
    if (n2 == 0) {
      // Here a negative upper bound is a size in bytes: "0;-8" is an 8-byte unsigned integer.
      // Negating as uint64_t keeps the most negative value from overflowing.
      if (n3 < 0) return debug_build_integer_type(model, unsigned(-uint64_t(n3)), true);
      if (n3 == 0xff) return debug_build_integer_type(model, 1, true);
      if (n3 == 0xffff) return debug_build_integer_type(model, 2, true);
      if (n3 == debug_signed_vma(0xffffffff)) return debug_build_integer_type(model, 4, true);
    } else if (n3 == 0 && n2 < 0 && (self || n2 == -8)) {
      // The mirrored form, with the size in the lower bound: "-8;0" gives 8 bytes. Sizes other
      // than 8 are accepted just for a self range.
      return debug_build_integer_type(model, unsigned(-uint64_t(n2)), true);
    } else if (uint64_t(n2) == -uint64_t(n3) - 1 || uint64_t(n2) == uint64_t(n3) + 1) {
      // The lower bound may be the true minimum or its magnitude: both "-128;127" and "128;127"
      // satisfy the condition and give one signed byte. The upper bound alone then picks the
      // width.
      if (n3 == 0x7f) return debug_build_integer_type(model, 1, false);
      if (n3 == 0x7fff) return debug_build_integer_type(model, 2, false);
      if (n3 == 0x7fffffff) return debug_build_integer_type(model, 4, false);
      if (n3 == debug_signed_vma(0x7fffffffffffffffULL)) return debug_build_integer_type(model, 8, false);
    }
  }
  // No pattern matched, and a type cannot be a subrange of itself, so the entry is rejected.
  if (self) {
    stabs_report_bad_entry(orig);
    return nullptr;
  }
  if (!index_type) {
    index_type = stabs_lookup_type(model, state, range);
    if (!index_type) {
      // An index type that cannot be looked up is not fatal; a 4-byte signed integer stands in so
      // that the bounds are kept.
      stabs_warning(orig, "missing index type");
      index_type = debug_build_integer_type(model, 4, false);
    }
  }
  return debug_build_range_type(model, index_type, n2, n3);
}

// Reads "s" or "u", an optional flag letter, and three numbers of which just the last, the width
// in bits, is used. For example, "s4;0;32;" gives a 4-byte signed integer, and a width of 0 gives
// void.
debug_type parse_sun_builtin_type(debug_info_model* model, const char** pp) {
  const char* orig = *pp;
  bool is_unsigned;
  switch (**pp) {
    case 's':
      is_unsigned = false;
      break;
    case 'u':
      is_unsigned = true;
      break;
    default:
      stabs_report_bad_entry(orig);
      return nullptr;
  }
  ++*pp;
  if (**pp == 'c' || **pp == 'b' || **pp == 'v') ++*pp;
  stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return nullptr;
  stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return nullptr;
  debug_vma bits = stabs_read_number(pp, nullptr);
  // The last semicolon is optional here, unlike the two before it.
  if (**pp == ';') ++*pp;
  if (bits == 0) return debug_build_void_type(model);
  return debug_build_integer_type(model, unsigned(bits / 8), is_unsigned);
}

// Reads "details;bytes;". Details of 3, 4 or 5 select a complex type and the rest a plain float,
// so "1;8;" is an 8-byte float and "3;16;" a 16-byte complex.
debug_type parse_sun_floating_type(debug_info_model* model, const char** pp) {
  const char* orig = *pp;
  debug_vma details = stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return nullptr;
  debug_vma bytes = stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return nullptr;
  if (details == 3 || details == 4 || details == 5) return debug_build_complex_type(model, unsigned(bytes));
  return debug_build_float_type(model, unsigned(bytes));
}

// Reads "name:value," pairs up to a semicolon: "red:0,green:1,;" gives two constants. The comma
// after each value is required, even after the last.
debug_type parse_enum_type(debug_info_model* model, const char** pp) {
  const char* orig = *pp;
  // A leading minus introduces a prefix that runs to the next colon; it is skipped and has no
  // effect on the result.
  if (**pp == '-') {
    while (**pp != ':') {
      if (**pp == '\0') {
        stabs_report_bad_entry(orig);
        return nullptr;
      }
      ++*pp;
    }
    ++*pp;
  }
  std::vector<const char*> names;
  std::vector<debug_signed_vma> values;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char* p = *pp;
    while (*p != ':') {
      if (*p == '\0') {
        stabs_report_bad_entry(orig);
        return nullptr;
      }
      ++p;
    }
    const char* name = debug_model_strndup(model, *pp, size_t(p - *pp));
    *pp = p + 1;
    debug_signed_vma value = debug_signed_vma(stabs_read_number(pp, nullptr));
    if (!expect(pp, ',', orig)) return nullptr;
    names.push_back(name);
    values.push_back(value);
  }
  if (**pp == ';') ++*pp;
  // The two arrays run in parallel and the null in the names marks the end of both. A zero in the
  // values cannot do so, since zero is an ordinary enumerator value.
  return debug_build_enum_type(model, null_ended_copy(model, names), null_ended_copy(model, values));
}

// Reads "index type;lower;upper;element type". In "1;0;9;2" type 1 is the index, the bounds are 0
// and 9, and type 2 is the element.
debug_type parse_array_type(debug_info_model* model, stabs_reader_state* state, const char** pp, bool stringp) {
  const char* orig = *pp;
  // The number is read through a copy of the cursor, because stabs_read_type has to see it again
  // from the start if it is not the special case below.
  const char* p = *pp;
  stabs_type_number number;
  if (!stabs_read_type_number(&p, &number)) return nullptr;
  debug_type index_type;
  // Type number 0 without a definition is not looked up; it stands for int, taken by name if the
  // model has one and built as 4 signed bytes otherwise.
  if (number.file == 0 && number.index == 0 && *p != '=') {
    index_type = debug_find_named_type(model, "int");
    if (!index_type) index_type = debug_build_integer_type(model, 4, false);
    *pp = p;
  } else {
    index_type = stabs_read_type(model, state, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (!expect(pp, ';', orig)) return nullptr;
  bool adjustable = false;
  // A bound that begins with some other character is not a constant. That one character is
  // skipped, the number after it is read to keep the cursor in step, and the array is marked
  // adjustable.
  if (!(**pp >= '0' && **pp <= '9') && **pp != '-' && **pp != '\0') {
    ++*pp;
    adjustable = true;
  }
  debug_signed_vma lower = debug_signed_vma(stabs_read_number(pp, nullptr));
  if (!expect(pp, ';', orig)) return nullptr;
  if (!(**pp >= '0' && **pp <= '9') && **pp != '-' && **pp != '\0') {
    ++*pp;
    adjustable = true;
  }
  debug_signed_vma upper = debug_signed_vma(stabs_read_number(pp, nullptr));
  if (!expect(pp, ';', orig)) return nullptr;
  debug_type element = stabs_read_type(model, state, nullptr, pp, nullptr);
  if (!element) return nullptr;
  // With either bound unknown, both numbers are dropped in favour of 0..-1, a range with no
  // elements.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_build_array_type(model, element, index_type, lower, upper, stringp);
}

// Reads an optional list of base classes. In "!1,020,3;" the count is 1, then 0 means not virtual,
// 2 public, 0 is the bit position and 3 the type. Without the "!" the result stays null and the
// call succeeds.
bool parse_baseclasses(debug_info_model* model, stabs_reader_state* state, const char** pp, debug_baseclass** result) {
  *result = nullptr;
  const char* orig = *pp;
  if (**pp != '!') return true;
  ++*pp;
  debug_vma count = stabs_read_number(pp, nullptr);
  if (!expect(pp, ',', orig)) return false;
  // The count comes from the file: the list grows as entries are read,
  // each of which needs text of its own.
  std::vector<debug_baseclass> classes;
  for (debug_vma i = 0; i < count; ++i) {
    bool is_virtual = false;
    switch (**pp) {
      case '0':
        break;
      case '1':
        is_virtual = true;
        break;
      // The end of the string must be caught before the cursor moves on, or the next read would be
      // past the terminator. An unknown character, by contrast, is skipped with a warning, which
      // keeps the following fields aligned.
      case '\0':
        stabs_report_bad_entry(orig);
        return false;
      default:
        stabs_warning(orig, "unknown virtual character for baseclass");
        break;
    }
    ++*pp;
    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    switch (**pp) {
      case '0':
        visibility = DEBUG_VISIBILITY_PRIVATE;
        break;
      case '1':
        visibility = DEBUG_VISIBILITY_PROTECTED;
        break;
      case '2':
        break;
      case '\0':
        stabs_report_bad_entry(orig);
        return false;
      default:
        stabs_warning(orig, "unknown visibility character for baseclass");
        break;
    }
    ++*pp;
    debug_vma bitpos = stabs_read_number(pp, nullptr);
    if (!expect(pp, ',', orig)) return false;
    debug_type type = stabs_read_type(model, state, nullptr, pp, nullptr);
    if (!type) return false;
    debug_baseclass b = debug_build_base_class(model, type, bitpos, is_virtual, visibility);
    if (!b) return false;
    classes.push_back(b);
    if (**pp != ';') return false;
    ++*pp;
  }
  *result = null_ended_copy(model, classes);
  return true;
}

// Reads a compiler-generated field, entered with the cursor just past the "$" or ".". In
// "vf12:13,0;" the letter f selects the name "_vptr$", type 12 is the context, type 13 the field's
// type and 0 its bit position.
bool parse_cpp_abbreviation(debug_info_model* model, stabs_reader_state* state, const char** pp, debug_field* result) {
  const char* orig = *pp;
  if (**pp != 'v') {
    stabs_report_bad_entry(*pp);
    return false;
  }
  ++*pp;
  char abbreviation = **pp;
  if (abbreviation == '\0') {
    stabs_report_bad_entry(orig);
    return false;
  }
  ++*pp;
  // The context type must be read in each case to move the cursor past it, though just the "b"
  // form uses it, to build the name.
  debug_type context = stabs_read_type(model, state, nullptr, pp, nullptr);
  if (!context) return false;
  const char* name;
  switch (abbreviation) {
    case 'f':
      name = "_vptr$";
      break;
    case 'b': {
      const char* type_name = debug_query_name(model, context);
      if (!type_name) {
        stabs_warning(orig, "unnamed $vb type");
        type_name = "FOO";
      }
      std::string joined = std::string("_vb$") + type_name;
      // The joined string ends with this block, so the name has to be copied into model memory.
      name = debug_model_strdup(model, joined.c_str());
      break;
    }
    default:
      stabs_warning(orig, "unrecognized C++ abbreviation");
      name = "INVALID_CPLUSPLUS_ABBREV";
      break;
  }
  if (!expect(pp, ':', orig)) return false;
  debug_type type = stabs_read_type(model, state, nullptr, pp, nullptr);
  if (!type) return false;
  if (!expect(pp, ',', orig)) return false;
  debug_vma bitpos = stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return false;
  *result = debug_build_field(model, name, type, bitpos, 0, DEBUG_VISIBILITY_PRIVATE);
  return *result != nullptr;
}

// Reads one member whose name ends at colon. "x:1,0,32;" is a field of type 1 at bit 0, 32 bits
// wide; a second colon after the type instead introduces the physical name of a static member. A
// true return may still leave a null result, which parse_fields handles.
bool parse_one_field(debug_info_model* model, stabs_reader_state* state, const char** pp, const char* colon,
                     debug_field* result, bool* statics) {
  const char* orig = *pp;
  const char* name = debug_model_strndup(model, *pp, size_t(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  // The visibility prefix is optional, and without it the member is public.
  if (**pp == '/') {
    ++*pp;
    switch (**pp) {
      case '0':
        visibility = DEBUG_VISIBILITY_PRIVATE;
        break;
      case '1':
        visibility = DEBUG_VISIBILITY_PROTECTED;
        break;
      case '2':
        break;
      case '\0':
        stabs_report_bad_entry(orig);
        return false;
      default:
        stabs_warning(orig, "unknown visibility character for field");
        break;
    }
    ++*pp;
  }
  debug_type type = stabs_read_type(model, state, nullptr, pp, nullptr);
  if (!type) return false;
  if (**pp == ':') {
    ++*pp;
    const char* end = strchr(*pp, ';');
    if (!end) {
      stabs_report_bad_entry(orig);
      return false;
    }
    const char* physname = debug_model_strndup(model, *pp, size_t(end - *pp));
    *pp = end + 1;
    *result = debug_build_static_member(model, name, type, physname, visibility);
    *statics = true;
    return true;
  }
  if (!expect(pp, ',', orig)) return false;
  debug_vma bitpos = stabs_read_number(pp, nullptr);
  if (!expect(pp, ',', orig)) return false;
  debug_vma bitsize = stabs_read_number(pp, nullptr);
  if (!expect(pp, ';', orig)) return false;
  // Zero position together with zero size marks a field that takes no storage, so its visibility
  // is overridden with the ignore value.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  *result = debug_build_field(model, name, type, bitpos, bitsize, visibility);
  return true;
}

// Collects members until a semicolon or the first method. It leaves the cursor on that semicolon,
// where the loop in parse_members also stops, and parse_tilde_field finally steps over it.
bool parse_fields(debug_info_model* model, stabs_reader_state* state, const char** pp, debug_field** result,
                  bool* statics) {
  *result = nullptr;
  *statics = false;
  const char* orig = *pp;
  std::vector<debug_field> fields;
  while (**pp != ';') {
    const char* p = *pp;
    // A "$" or "." followed by an underscore begins an ordinary field name and not an
    // abbreviation.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      ++*pp;
      debug_field f = nullptr;
      if (!parse_cpp_abbreviation(model, state, pp, &f)) return false;
      fields.push_back(f);
      continue;
    }
    p = strchr(p, ':');
    if (!p) {
      stabs_report_bad_entry(orig);
      return false;
    }
    // A double colon belongs to the name of a method. The cursor has not moved past the name, so
    // parse_members can read it from the beginning.
    if (p[1] == ':') break;
    debug_field f = nullptr;
    if (!parse_one_field(model, state, pp, p, &f, statics)) return false;
    // A field the model refused ends the list where it stands.
    if (!f) break;
    fields.push_back(f);
  }
  *result = null_ended_copy(model, fields);
  return true;
}

// Reads the methods, grouped by name, each with one or more overloads. In "get::6:_get;2A.;;" the
// method get has one variant of type 6 with physical name _get, public, unqualified and neither
// virtual nor static. The first of the last two semicolons ends the variants, the second the
// methods.
bool parse_members(debug_info_model* model, stabs_reader_state* state, const char* tagname, const char** pp,
                   stabs_type_number defining, debug_method** result) {
  *result = nullptr;
  const char* orig = *pp;
  std::vector<debug_method> methods;
  while (**pp != ';') {
    const char* p = strchr(*pp, ':');
    if (!p || p[1] != ':') break;
    const char* name;
    // Operators have their name after the double colon, ended by a dot: "op$::+=." gives the name
    // "+=".
    if ((*pp)[0] != 'o' || (*pp)[1] != 'p' || (*pp)[2] != '$') {
      name = debug_model_strndup(model, *pp, size_t(p - *pp));
      *pp = p + 2;
    } else {
      *pp = p + 2;
      for (p = *pp; *p != '.' && *p != '\0'; ++p) {
      }
      if (*p != '.') {
        stabs_report_bad_entry(orig);
        return false;
      }
      name = debug_model_strndup(model, *pp, size_t(p - *pp));
      *pp = p + 1;
    }
    std::vector<debug_method_variant> variants;
    // After a virtual method's offset comes either a context type or the next variant's type, and
    // just the character after it tells which. A type that turns out to belong to the next variant
    // is kept here, so the next pass must not read it again.
    debug_type look_ahead = nullptr;
    do {
      debug_type type;
      if (look_ahead) {
        type = look_ahead;
        look_ahead = nullptr;
      } else {
        type = stabs_read_type(model, state, nullptr, pp, nullptr);
        if (!type) return false;
        if (**pp != ':') {
          stabs_report_bad_entry(orig);
          return false;
        }
      }
      // Both ways of obtaining the type leave the cursor on a colon, which is skipped here.
      ++*pp;
      p = strchr(*pp, ';');
      if (!p) {
        stabs_report_bad_entry(orig);
        return false;
      }
      bool varargs;
      // A method type without a parameter list makes this a stub: the text after the colon then
      // describes the arguments and has to be expanded by stabs_method_stub_type.
      bool stub = debug_query_kind(model, type) == DEBUG_KIND_METHOD &&
                  debug_query_parameter_types(model, type, &varargs) == nullptr;
      const char* argtypes = debug_model_strndup(model, *pp, size_t(p - *pp));
      *pp = p + 1;
      debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
      switch (**pp) {
        case '0':
          visibility = DEBUG_VISIBILITY_PRIVATE;
          break;
        case '1':
          visibility = DEBUG_VISIBILITY_PROTECTED;
          break;
        case '\0':
          stabs_report_bad_entry(orig);
          return false;
        default:
          break;
      }
      ++*pp;
      bool constp = false, volatilep = false;
      switch (**pp) {
        case 'A':
          ++*pp;
          break;
        case 'B':
          constp = true;
          ++*pp;
          break;
        case 'C':
          volatilep = true;
          ++*pp;
          break;
        case 'D':
          constp = volatilep = true;
          ++*pp;
          break;
        // These characters are the method kind handled by the next switch, so the cursor stays on
        // them and the qualifiers stay off.
        case '*':
        case '?':
        case '.':
          break;
        default:
          stabs_warning(orig, "const/volatile indicator missing");
          break;
      }
      bool staticp = false;
      debug_vma voffset = 0;
      debug_type context = nullptr;
      switch (**pp) {
        case '*':
          ++*pp;
          voffset = stabs_read_number(pp, nullptr);
          if (!expect(pp, ';', orig)) return false;
          // Keeps the low 31 bits, so an offset written as 2147483650 (0x80000002) becomes 2.
          voffset &= 0x7fffffff;
          if (**pp != ';' && **pp != '\0') {
            look_ahead = stabs_read_type(model, state, nullptr, pp, nullptr);
            if (!look_ahead) return false;
            // A colon means the type just read opens the next variant; anything else makes it the
            // context of this one, which must end in a semicolon.
            if (**pp != ':') {
              context = look_ahead;
              look_ahead = nullptr;
              if (!expect(pp, ';', orig)) return false;
            }
          }
          break;
        case '?':
          ++*pp;
          staticp = true;
          // For a static method, text that does not begin with the method's own name is not used
          // as a complete physical name, so it goes through the stub path.
          if (strncmp(argtypes, name, strlen(name)) != 0) stub = true;
          break;
        case '.':
          ++*pp;
          break;
        default:
          stabs_warning(orig, "member function type missing");
          break;
      }
      const char* physname = argtypes;
      if (stub) {
        // The class is still being parsed and its number is normally not recorded yet, so this
        // usually yields an indirect type for the slot. A class defined without a number has no
        // slot, and the stub fails here.
        debug_type class_type = stabs_lookup_type(model, state, defining);
        if (!class_type) return false;
        debug_type return_type = debug_query_return_type(model, type);
        if (!return_type) {
          stabs_report_bad_entry(orig);
          return false;
        }
        type = stabs_method_stub_type(model, state, class_type, name, tagname, return_type, argtypes, constp, volatilep,
                                      &physname);
        if (!type) return false;
      }
      debug_method_variant v =
          staticp ? debug_build_static_method_variant(model, physname, type, visibility, constp, volatilep)
                  : debug_build_method_variant(model, physname, type, visibility, constp, volatilep, voffset, context);
      if (!v) return false;
      variants.push_back(v);
    } while (**pp != ';' && **pp != '\0');
    if (**pp != '\0') ++*pp;
    methods.push_back(debug_build_method(model, name, null_ended_copy(model, variants)));
  }
  // Unlike the field list, an empty method list stays null, because parse_struct_type tests it to
  // tell a plain structure from a class.
  if (!methods.empty()) *result = null_ended_copy(model, methods);
  return true;
}

// Reads the optional tail that says where the virtual table pointer lives. "~%12;" names type 12
// as the base that holds it, while the class's own number sets ownvptr. With no "~" or no "%" both
// outputs keep their empty values and the call succeeds.
bool parse_tilde_field(debug_info_model* model, stabs_reader_state* state, const char** pp, stabs_type_number defining,
                       debug_type* vptrbase, bool* ownvptr) {
  *vptrbase = nullptr;
  *ownvptr = false;
  const char* orig = *pp;
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  const char* hold = *pp;
  stabs_type_number number;
  if (!stabs_read_type_number(pp, &number)) return false;
  // The class's own number must be recognised before any lookup, since its definition is not
  // finished.
  if (number.file == defining.file && number.index == defining.index) {
    *ownvptr = true;
    return true;
  }
  *pp = hold;
  debug_type vtype = stabs_read_type(model, state, nullptr, pp, nullptr);
  if (!vtype) return false;
  const char* p = *pp;
  while (*p != ';' && *p != '\0') ++p;
  if (*p != ';') {
    stabs_report_bad_entry(orig);
    return false;
  }
  *vptrbase = vtype;
  *pp = p + 1;
  return true;
}

// Each helper takes up the cursor where the previous one left it, so the order of the calls
// follows the text: size, base classes, fields, methods, then the virtual table tail.
debug_type parse_struct_type(debug_info_model* model, stabs_reader_state* state, const char* tagname, const char** pp,
                             bool structp, stabs_type_number defining) {
  debug_vma size = stabs_read_number(pp, nullptr);
  debug_baseclass* baseclasses;
  debug_field* fields;
  bool statics;
  debug_method* methods;
  debug_type vptrbase;
  bool ownvptr;
  if (!parse_baseclasses(model, state, pp, &baseclasses) || !parse_fields(model, state, pp, &fields, &statics) ||
      !parse_members(model, state, tagname, pp, defining, &methods) ||
      !parse_tilde_field(model, state, pp, defining, &vptrbase, &ownvptr))
    return nullptr;
  // A plain structure is built when no C++ feature appeared. Fields are not tested, and a base
  // class list that was present but had a count of 0 still makes an object type, because its array
  // is not null.
  if (!statics && !baseclasses && !methods && !vptrbase && !ownvptr)
    return debug_build_struct_type(model, structp, unsigned(size), fields);
  return debug_build_object_type(model, structp, unsigned(size), fields, baseclasses, methods, vptrbase, ownvptr);
}

// Reads an optional "number=", any attributes, then one descriptor and what it needs. A number
// without "=" is a mere reference. A definition is recorded after it is complete, so uses of its
// own number inside it go through the empty slot.
debug_type read_type(debug_info_model* model, stabs_reader_state* state, const char* type_name, const char** pp,
                     debug_type** slot_out) {
  if (slot_out) *slot_out = nullptr;
  const char* orig = *pp;
  int size = -1;
  bool stringp = false;
  // Cleared on each read, nested ones included. The names passed down by the parsers here are
  // null, so the flag can be set just by a read that was given a type name and is itself a cross
  // reference.
  state->self_crossref = false;
  // The value -1 in both parts means the type has no number, which the recording step at the end
  // checks for.
  stabs_type_number number{-1, -1};

  if (starts_type_number(**pp)) {
    if (!stabs_read_type_number(pp, &number)) return nullptr;
    if (**pp != '=') return stabs_lookup_type(model, state, number);
    // The slot is handed out for definitions, not for plain references, and builtin numbers are
    // excluded because they have none.
    if (slot_out && number.file >= 0 && number.index >= 0) *slot_out = stabs_type_slot(model, state, number);
    ++*pp;
    // Attributes such as "@s64;" come before the descriptor, and this one sets the size to 64 / 8
    // = 8 bytes. An "@" followed by a type number is the offset type descriptor instead and is
    // left for the switch.
    while (**pp == '@') {
      const char* p = *pp + 1;
      if (starts_type_number(*p)) break;
      const char* attribute = p;
      for (; *p != ';'; ++p) {
        if (*p == '\0') {
          stabs_report_bad_entry(orig);
          return nullptr;
        }
      }
      *pp = p + 1;
      switch (*attribute) {
        case 's':
          size = atoi(attribute + 1) / 8;
          // A size below 8 bits divides to 0 and counts as not given.
          if (size <= 0) size = -1;
          break;
        case 'S':
          stringp = true;
          break;
        default:
          break;
      }
    }
  }

  int descriptor = **pp;
  if (descriptor == '\0') {
    stabs_report_bad_entry(orig);
    return nullptr;
  }
  ++*pp;

  debug_type dtype = nullptr;
  switch (descriptor) {
    case 'x': {
      debug_type_kind kind;
      switch (**pp) {
        case 's':
          kind = DEBUG_KIND_STRUCT;
          break;
        case 'u':
          kind = DEBUG_KIND_UNION;
          break;
        case 'e':
          kind = DEBUG_KIND_ENUM;
          break;
        case '\0':
          stabs_report_bad_entry(orig);
          return nullptr;
        default:
          stabs_warning(orig, "unrecognized cross reference type");
          kind = DEBUG_KIND_STRUCT;
          break;
      }
      ++*pp;
      const char* q1 = strchr(*pp, '<');
      const char* p = strchr(*pp, ':');
      if (!p) {
        stabs_report_bad_entry(orig);
        return nullptr;
      }
      // A template name may contain "::" inside its brackets, so the first colon is not the end.
      // In "A<B::C>:" the scan counts brackets and stops at the colon reached with depth 0, after
      // the ">".
      if (q1 && p > q1 && p[1] == ':') {
        int nest = 0;
        const char* q2 = q1;
        for (; *q2 != '\0'; ++q2) {
          if (*q2 == '<')
            ++nest;
          else if (*q2 == '>')
            --nest;
          else if (*q2 == ':' && nest == 0)
            break;
        }
        p = q2;
        if (*p != ':') {
          stabs_report_bad_entry(orig);
          return nullptr;
        }
      }
      size_t length = size_t(p - *pp);
      // The tag equals the name being defined, as in a typedef of a structure with its own name.
      // The check on type_name[length] rules out a mere prefix match.
      if (type_name && strncmp(type_name, *pp, length) == 0 && type_name[length] == '\0') state->self_crossref = true;
      dtype = stabs_tag_reference(model, state, *pp, length, kind);
      *pp = p + 1;
      break;
    }
    case '-':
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
    case '(': {
      // The descriptor is itself the first character of a number, so the cursor goes back before
      // reading it.
      --*pp;
      const char* hold = *pp;
      stabs_type_number other;
      if (!stabs_read_type_number(pp, &other)) return nullptr;
      // A type defined as itself, such as "5=5", is how void is written. Any other number is read
      // again in full, since it may carry a definition of its own, as in "5=6=*1".
      if (number.file == other.file && number.index == other.index) {
        dtype = debug_build_void_type(model);
      } else {
        *pp = hold;
        dtype = stabs_read_type(model, state, nullptr, pp, nullptr);
        if (!dtype) return nullptr;
      }
      break;
    }
    case '*':
      dtype = debug_build_pointer_type(model, stabs_read_type(model, state, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_build_reference_type(model, stabs_read_type(model, state, nullptr, pp, nullptr));
      break;
    case 'f':
      // The text gives the return type alone, so the function is built without a parameter list.
      dtype = debug_build_function_type(model, stabs_read_type(model, state, nullptr, pp, nullptr), nullptr, false);
      break;
    case 'k':
      dtype = debug_build_const_type(model, stabs_read_type(model, state, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_build_volatile_type(model, stabs_read_type(model, state, nullptr, pp, nullptr));
      break;
    case '@': {
      debug_type domain = stabs_read_type(model, state, nullptr, pp, nullptr);
      if (!domain) return nullptr;
      if (!expect(pp, ',', orig)) return nullptr;
      debug_type member = stabs_read_type(model, state, nullptr, pp, nullptr);
      if (!member) return nullptr;
      dtype = debug_build_offset_type(model, domain, member);
      break;
    }
    case '#':
      // The doubled form holds just a return type. It has neither class nor parameters, which is
      // what parse_members looks for when it decides on a stub.
      if (**pp == '#') {
        ++*pp;
        debug_type return_type = stabs_read_type(model, state, nullptr, pp, nullptr);
        if (!return_type) return nullptr;
        if (!expect(pp, ';', orig)) return nullptr;
        dtype = debug_build_method_type(model, return_type, nullptr, nullptr, false);
      } else {
        debug_type domain = stabs_read_type(model, state, nullptr, pp, nullptr);
        if (!domain) return nullptr;
        if (!expect(pp, ',', orig)) return nullptr;
        debug_type return_type = stabs_read_type(model, state, nullptr, pp, nullptr);
        if (!return_type) return nullptr;
        std::vector<debug_type> args;
        while (**pp != ';') {
          if (!expect(pp, ',', orig)) return nullptr;
          debug_type arg = stabs_read_type(model, state, nullptr, pp, nullptr);
          if (!arg) return nullptr;
          args.push_back(arg);
        }
        ++*pp;
        bool varargs;
        // A closing void marks a fixed parameter list and is removed from it. A list that ends
        // otherwise, or has no entries, means a variable number of arguments.
        if (args.empty() || debug_query_kind(model, args.back()) != DEBUG_KIND_VOID) {
          varargs = true;
        } else {
          args.pop_back();
          varargs = false;
        }
        dtype = debug_build_method_type(model, return_type, domain, null_ended_copy(model, args), varargs);
      }
      break;
    case 'r':
      dtype = parse_range_type(model, state, type_name, pp, number);
      break;
    case 'b':
      dtype = parse_sun_builtin_type(model, pp);
      break;
    case 'R':
      dtype = parse_sun_floating_type(model, pp);
      break;
    case 'e':
      dtype = parse_enum_type(model, pp);
      break;
    case 's':
    case 'u':
      dtype = parse_struct_type(model, state, type_name, pp, descriptor == 's', number);
      break;
    case 'a':
      // The array descriptor is followed by a range, so its "r" is checked and skipped here, and
      // parse_array_type starts directly at the index type.
      if (**pp != 'r') {
        stabs_report_bad_entry(orig);
        return nullptr;
      }
      ++*pp;
      dtype = parse_array_type(model, state, pp, stringp);
      break;
    case 'S':
      dtype = debug_build_set_type(model, stabs_read_type(model, state, nullptr, pp, nullptr), stringp);
      break;
    default:
      stabs_report_bad_entry(orig);
      return nullptr;
  }
  if (!dtype) return nullptr;
  // Filling the slot here resolves the indirect types made for it earlier. A definition under a
  // negative index has no slot and therefore fails.
  if (number.file != -1 && !record_type(model, state, number, dtype)) return nullptr;
  if (size != -1 && !debug_set_type_size(model, dtype, unsigned(size))) return nullptr;
  return dtype;
}

}  // namespace

// The entry point for nested reads as well. The parsers in this file recurse through it and not
// through read_type, so that each level of nesting is counted and a deeply nested string is
// refused before it can exhaust the stack.
debug_type stabs_read_type(debug_info_model* model, stabs_reader_state* state, const char* type_name, const char** pp,
                           debug_type** slot_out) {
  if (slot_out) *slot_out = nullptr;
  if (state->type_depth >= stabs_max_type_depth) {
    fputs(_("Bad stab: type definitions nested too deeply\n"), stderr);
    return nullptr;
  }
  ++state->type_depth;
  // Keeping the body in a separate function lets it return from many places while the depth is
  // still restored on the next line.
  debug_type t = read_type(model, state, type_name, pp, slot_out);
  --state->type_depth;
  return t;
}

}  // namespace dumper
