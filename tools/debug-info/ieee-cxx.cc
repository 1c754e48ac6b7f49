// The C++ records of the IEEE-695 debugging reader: a struct tag read as a
// plain struct becomes a class with members, base classes and methods;
// default arguments are skipped; some pointers become references.
#include <cstring>
#include <string>
#include <vector>

#include "tools/debug-info/ieee-reader.h"

namespace dumper {
namespace {

// Reads a run of values, each an ASN number or an ATN65 string. COUNT drops by one per value,
// before the read and whether or not the read succeeds. It is signed so that a member record
// needing more values than are left takes it below zero, which ends the "count > 0" loops instead
// of wrapping round to a huge number.
struct cxx_reader {
  ieee_reader_state* s;
  const uint8_t* start;  // of the run or of the current member record, for messages
  int64_t count;

  bool fail(const char* message) {
    ieee_report_error(s, start, message);
    return false;
  }
  bool asn(uint64_t* v) {
    --count;
    return ieee_read_asn_value(s, v);
  }
  bool atn65(const char** text) {
    size_t length;
    --count;
    return ieee_expect_atn65(s, text, &length);
  }
};

// read_ty puts each new tag at the head of the list, so when two tags share a name the later one
// is found.
ieee_tag_entry* find_tag(ieee_reader_state* s, const char* name) {
  for (ieee_tag_entry* t = s->tags; t; t = t->next)
    if (strcmp(t->name, name) == 0) return t;
  return nullptr;
}

// The position of the struct field NAME in FIELDS, or -1.
long find_field(const debug_field* fields, const char* name) {
  for (long i = 0; fields && fields[i]; ++i)
    if (fields[i]->name && strcmp(fields[i]->name, name) == 0) return i;
  return -1;
}

// The closing null is not counted, so the caller adds one for it when allocating.
long field_count(const debug_field* fields) {
  long n = 0;
  while (fields && fields[n]) ++n;
  return n;
}

// The current table is searched before the global one, so it hides a global variable of the same
// name. The result points into a vector and holds only until that table grows; the C++ records add
// no variables.
const ieee_variable_entry* find_variable(ieee_reader_state* s, const char* name) {
  for (const std::vector<ieee_variable_entry>* table : {&s->vars, &s->global_vars})
    for (const ieee_variable_entry& v : *table)
      if (v.name && strcmp(v.name, name) == 0) return &v;
  return nullptr;
}

// Only the low two bits are looked at: flags 0x26 give 2, protected, and the 0x04 and 0x20 bits
// are left to the caller. The value 3 fails.
bool read_visibility(cxx_reader* r, uint64_t flags, debug_visibility* out) {
  switch (flags & 3) {
    case 0:
      *out = DEBUG_VISIBILITY_PUBLIC;
      return true;
    case 1:
      *out = DEBUG_VISIBILITY_PRIVATE;
      return true;
    case 2:
      *out = DEBUG_VISIBILITY_PROTECTED;
      return true;
    default:
      return r->fail("unrecognized C++ visibility");
  }
}

// Takes the rest of the run: after the class kind and the tag name, each member record is a spec
// letter followed by its own values. Bases, fields and methods gather in vectors and the class is
// built after the last record, so on failure the tag's slot still holds the plain struct.
bool read_class(cxx_reader* r) {
  ieee_reader_state* s = r->s;
  debug_info_model* m = s->model;
  uint64_t class_kind;
  const char* tag_name;
  if (!r->asn(&class_kind) || !r->atn65(&tag_name)) return false;
  ieee_tag_entry* tag = find_tag(s, tag_name);
  if (!tag) return r->fail("undefined C++ object");
  const debug_field* struct_fields = tag->struct_fields;
  std::vector<debug_field> fields;
  std::vector<debug_baseclass> bases;
  std::vector<std::pair<const char*, std::vector<debug_method_variant>>> methods;
  debug_type vptrbase = nullptr;
  bool ownvptr = false;
  while (r->count > 0) {
    r->start = s->p;
    uint64_t spec;
    if (!r->asn(&spec)) return false;
    switch (spec) {
      case 'b': {
        uint64_t flags, inline_flag;
        const char* base_name;
        const char* field_name;
        if (!r->asn(&flags) || !r->atn65(&base_name) || !r->asn(&inline_flag) || !r->atn65(&field_name)) return false;
        // A record with this bit is dropped, but only after its values are read; otherwise the
        // next spec would be taken from the middle of this record.
        if (flags & 0x10) break;
        // A field name and a nonzero inline flag go together, and one without the other is an
        // error. With neither, the base is placed at bit 0.
        if ((field_name[0] == 0) != (inline_flag == 0)) return r->fail("unsupported C++ object type");
        debug_type base = debug_lookup_tagged_type(m, base_name, DEBUG_KIND_ILLEGAL);
        if (!base) return r->fail("C++ base class not defined");
        uint64_t bitpos = 0;
        if (field_name[0]) {
          if (!struct_fields || !struct_fields[0]) return r->fail("C++ object has no fields");
          long i = find_field(struct_fields, field_name);
          if (i < 0) return r->fail("C++ base class not found in container");
          // The plain struct holds such a base as an ordinary field, and the field's position
          // becomes that of the base.
          bitpos = struct_fields[i]->bitpos;
        }
        debug_baseclass b = debug_build_base_class(m, base, bitpos, (flags & 2) != 0,
                                                   (flags & 1) ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC);
        if (!b) return false;
        bases.push_back(b);
        break;
      }
      case 'd': {
        uint64_t flags;
        const char* field_name;
        const char* mangled;
        if (!r->asn(&flags) || !r->atn65(&field_name) || !r->atn65(&mangled)) return false;
        debug_visibility visibility;
        if (!read_visibility(r, flags, &visibility)) return false;
        debug_field f;
        if (flags & 0x4) {
          debug_type type;
          // A static member whose variable is not in the tables is still kept, with builtin type
          // 1, void. A variable that has a name but no type yet is a failure.
          const ieee_variable_entry* v = find_variable(s, mangled);
          if (v) {
            if (!v->type) return false;
            type = v->type;
          } else {
            type = ieee_builtin_type(s, r->start, 1);
            if (!type) return false;
          }
          f = debug_build_static_member(m, field_name, type, mangled, visibility);
        } else {
          if (!struct_fields || !struct_fields[0]) return r->fail("C++ object has no fields");
          // MANGLED is the field's name in the plain struct; FIELD_NAME is the name the class
          // member gets.
          long i = find_field(struct_fields, mangled);
          if (i < 0) return r->fail("C++ data member not found in container");
          debug_type type = debug_query_field_type(m, struct_fields[i]);
          if (type && debug_query_kind(m, type) == DEBUG_KIND_POINTER) {
            // A pointer member is reached through a slot, so that a later 'R' record can turn it
            // into a reference once the class is built. Slots are numbered as in struct_fields,
            // not in the order of the 'd' records, because read_reference takes its index from
            // there.
            if (!tag->fslots) tag->fslots = debug_model_new<debug_type>(m, field_count(struct_fields) + 1);
            tag->fslots[i] = type;
            type = debug_build_indirect_type(m, &tag->fslots[i], "");
          }
          uint64_t bitpos = struct_fields[i]->bitpos, bitsize = struct_fields[i]->bitsize;
          if (bitpos == ~uint64_t(0) || bitsize == ~uint64_t(0)) return r->fail("bad C++ field bit pos or size");
          f = debug_build_field(m, field_name, type, bitpos, bitsize, visibility);
        }
        if (!f) return false;
        fields.push_back(f);
        break;
      }
      case 'm':
      case 'v': {
        uint64_t flags, voffset = 0, control;
        const char* name;
        const char* mangled;
        if (!r->asn(&flags) || !r->atn65(&name) || !r->atn65(&mangled)) return false;
        // Only 'v' has an offset between the mangled name and the control value; for 'm' it stays
        // 0.
        if (spec == 'v' && !r->asn(&voffset)) return false;
        if (!r->asn(&control)) return false;
        if (flags & 0x10) break;
        debug_visibility visibility;
        if (!read_visibility(r, flags, &visibility)) return false;
        debug_type type;
        const ieee_variable_entry* v = find_variable(s, mangled);
        if (v) {
          if (!v->type || debug_query_kind(m, v->type) != DEBUG_KIND_FUNCTION)
            return r->fail("bad type for C++ method function");
          debug_type rtype = debug_query_return_type(m, v->type);
          bool varargs = false;
          const debug_type* args = debug_query_parameter_types(m, v->type, &varargs);
          // A function type built by an 'X' record in read_ty has a null parameter list, while an
          // 'x' type without parameters has an empty one. Only the second kind can describe a
          // method.
          if (!rtype || !args) return r->fail("no type information for C++ method function");
          type = debug_build_method_type(m, rtype, tag->tagged ? tag->tagged : tag->type, const_cast<debug_type*>(args),
                                         varargs);
        } else {
          // Without a variable for the mangled name the method stays in the class, as a function
          // returning void with unknown parameters.
          debug_type rtype = ieee_builtin_type(s, r->start, 1);
          if (!rtype) return false;
          type = debug_build_function_type(m, rtype, nullptr, false);
        }
        if (!type) return false;
        bool constp = (flags & 0x20) != 0, volatilep = (flags & 0x40) != 0;
        debug_method_variant variant;
        if (flags & 0x4) {
          if (spec == 'v') return r->fail("C++ static virtual method");
          variant = debug_build_static_method_variant(m, mangled, type, visibility, constp, volatilep);
        } else {
          variant = debug_build_method_variant(m, mangled, type, visibility, constp, volatilep, voffset,
                                               spec == 'v' ? (tag->tagged ? tag->tagged : tag->type) : nullptr);
        }
        if (!variant) return false;
        // Overloads share one entry, in the order read: f(int), g(), f(char) give f with two
        // variants, then g with one.
        auto it = methods.begin();
        while (it != methods.end() && strcmp(it->first, name) != 0) ++it;
        if (it == methods.end()) {
          methods.emplace_back(name, std::vector<debug_method_variant>{});
          // emplace_back may move the elements, so the iterator has to be taken again.
          it = methods.end() - 1;
        }
        it->second.push_back(variant);
        break;
      }
      case 'o': {
        uint64_t o, line;
        const char* text;
        if (!r->asn(&o)) return false;
        // Nothing of this record is kept, but its values must be read to stay in step: a string
        // and a number for 0x4, a string alone for 0x8. If both bits are set, 0x4 decides.
        if (o & 0x4) {
          if (!r->atn65(&text) || !r->asn(&line)) return false;
        } else if (o & 0x8) {
          if (!r->atn65(&text)) return false;
        } else {
          return r->fail("unrecognized C++ object overhead spec");
        }
        break;
      }
      case 'z': {
        const char* name;
        const char* base_name;
        uint64_t size, control;
        if (!r->atn65(&name) || !r->asn(&size) || !r->atn65(&base_name) || !r->asn(&control)) return false;
        // An empty name marks a class with its own virtual table pointer. Otherwise the pointer
        // belongs to the named class, which must already be known to the model.
        if (base_name[0] == 0) {
          ownvptr = true;
        } else {
          vptrbase = debug_lookup_tagged_type(m, base_name, DEBUG_KIND_ILLEGAL);
          if (!vptrbase) return r->fail("undefined C++ vtable");
        }
        break;
      }
      default:
        return r->fail("unrecognized C++ object spec");
    }
  }
  // The extra element in each list is for the null that ends it; loops such as the one in
  // field_count stop there.
  debug_field* field_list = debug_model_new<debug_field>(m, fields.size() + 1);
  for (size_t i = 0; i < fields.size(); ++i) field_list[i] = fields[i];
  debug_baseclass* base_list = debug_model_new<debug_baseclass>(m, bases.size() + 1);
  for (size_t i = 0; i < bases.size(); ++i) base_list[i] = bases[i];
  debug_method* method_list = debug_model_new<debug_method>(m, methods.size() + 1);
  for (size_t i = 0; i < methods.size(); ++i) {
    std::vector<debug_method_variant>& vs = methods[i].second;
    debug_method_variant* variants = debug_model_new<debug_method_variant>(m, vs.size() + 1);
    for (size_t j = 0; j < vs.size(); ++j) variants[j] = vs[j];
    method_list[i] = debug_build_method(m, methods[i].first, variants);
    if (!method_list[i]) return false;
  }
  // The size is asked of the struct still in the slot, so this has to come before the slot is
  // replaced.
  debug_type object = debug_build_object_type(m, class_kind != 'u', debug_query_size(m, tag->slot), field_list,
                                              base_list, method_list, vptrbase, ownvptr);
  if (!object) return false;
  // Types built over this slot, even those made earlier, lead to the class from here on.
  // struct_fields stays as it was, so that an 'R' record can still find a field by its place in
  // the struct.
  tag->slot = object;
  return true;
}

// The run holds a name, the number of defaults, the defaults, and last the numbers of the
// parameters that are references. Only those last numbers change the model, through the argument
// slots read_ty made for the enclosing function's 'x' type.
bool read_defaults(cxx_reader* r) {
  ieee_reader_state* s = r->s;
  // function_return sets fnindex only for a type index of 256 or more, so a function given a
  // builtin type is refused here.
  if (s->blocks.empty() || (s->blocks.back().kind != 4 && s->blocks.back().kind != 6) ||
      s->blocks.back().fnindex == ieee_no_index || s->blocks.back().fnindex >= s->types.size())
    return r->fail("C++ default values not in a function");
  const ieee_type_entry* fn = &s->types[s->blocks.back().fnindex];
  const char* name;
  uint64_t defaults;
  if (!r->atn65(&name) || !r->asn(&defaults)) return false;
  for (uint64_t i = 0; i < defaults; ++i) {
    uint64_t kind, value;
    const char* text;
    if (s->p >= s->end) return r->fail("unexpected end of debugging information");
    if (!r->asn(&kind)) return false;
    switch (kind) {
      case 0:
      case 4:
        break;
      case 1:
      case 2:
        if (!r->asn(&value)) return false;
        break;
      case 3:
      case 7:
        if (!r->atn65(&text)) return false;
        break;
      default:
        return r->fail("unrecognized C++ default type");
    }
  }
  while (r->count > 0) {
    uint64_t index;
    if (!r->asn(&index)) return false;
    // Parameters count from 1, so index 2 means arg_slots[1]. The slot of a parameter that is not
    // a pointer is null and fails the next test.
    if (!fn->arg_slots || index < 1 || index > fn->arg_count) return r->fail("reference parameter is not a pointer");
    debug_type* slot = &fn->arg_slots[index - 1];
    if (!*slot || debug_query_kind(s->model, *slot) != DEBUG_KIND_POINTER)
      return r->fail("reference parameter is not a pointer");
    *slot = debug_build_reference_type(s->model, debug_query_target_type(s->model, *slot));
    if (!*slot) return false;
  }
  return true;
}

// Flags 3 name a member of a class; 0, 1 and 2 name a variable and say which kinds may match. Both
// ways end at the slot that holds the pointer type.
bool read_reference(cxx_reader* r) {
  ieee_reader_state* s = r->s;
  debug_info_model* m = s->model;
  uint64_t flags;
  const char* class_name = nullptr;
  const char* name;
  if (!r->asn(&flags)) return false;
  if (flags == 3 && !r->atn65(&class_name)) return false;
  if (!r->atn65(&name)) return false;
  debug_type* slot = nullptr;
  if (flags == 3) {
    ieee_tag_entry* tag = find_tag(s, class_name);
    // fslots exists only once read_class has met a pointer member of this tag, so the 'T' record
    // has to come before this one.
    if (tag && tag->fslots) {
      if (!tag->struct_fields || !tag->struct_fields[0]) return r->fail("C++ reference in class with no fields");
      long i = find_field(tag->struct_fields, name);
      if (i >= 0) slot = &tag->fslots[i];
    }
  } else {
    for (const std::vector<ieee_variable_entry>* table : {&s->vars, &s->global_vars}) {
      // The search goes from the highest index down and skips variables without a slot, since
      // their type cannot be changed afterwards.
      for (size_t i = table->size(); i-- > 0 && !slot;) {
        const ieee_variable_entry& v = (*table)[i];
        if (!v.slot || !v.name || strcmp(v.name, name) != 0) continue;
        bool accepted;
        switch (flags) {
          case 0:
            accepted = v.kind == IEEE_EXTERNAL || v.kind == IEEE_GLOBAL || v.kind == IEEE_FUNCTION;
            break;
          case 1:
            accepted = v.kind == IEEE_STATIC || v.kind == IEEE_FUNCTION;
            break;
          case 2:
            accepted = v.kind == IEEE_LOCAL;
            break;
          default:
            return r->fail("unrecognized C++ reference type");
        }
        if (accepted) slot = v.slot;
      }
      if (slot) break;
    }
  }
  if (!slot) return r->fail("C++ reference not found");
  // The types recorded earlier point at the slot, so writing it turns the variable or member into
  // a reference without recording it again: a slot with char* becomes char&.
  if (!*slot || debug_query_kind(m, *slot) != DEBUG_KIND_POINTER) return r->fail("C++ reference is not pointer");
  *slot = debug_build_reference_type(m, debug_query_target_type(m, *slot));
  return *slot != nullptr;
}

}  // namespace

// Each turn reads a category letter and hands over the values after it; 'T' and 'B' go on to the
// end of the run, the others may be followed by more categories. COUNT is capped because a larger
// one would turn negative and the run would be passed over unread.
bool ieee_read_cxx_records(ieee_reader_state* s, const uint8_t* position, uint64_t count) {
  cxx_reader r{s, position, count > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(count)};
  while (r.count > 0) {
    uint64_t category;
    if (!r.asn(&category)) return false;
    bool ok;
    switch (category) {
      case 'T':
        ok = read_class(&r);
        break;
      case 'M': {
        uint64_t flags;
        const char* name;
        ok = r.asn(&flags);
        // The name is optional. A following 0xf1 starts a string record, while the next category
        // would start with 0xe2.
        if (ok && s->p < s->end && *s->p == 0xf1) ok = r.atn65(&name);
        break;
      }
      case 'B':
        ok = read_defaults(&r);
        break;
      case 'z': {
        // Read only to get past the record.
        const char *a, *b, *c;
        uint64_t control;
        ok = r.atn65(&a) && r.atn65(&b) && r.atn65(&c) && r.asn(&control);
        break;
      }
      case 'R':
        ok = read_reference(&r);
        break;
      default:
        return r.fail("unrecognized C++ misc record");
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace dumper
