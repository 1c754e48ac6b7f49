// The tags-file printer of the debugging model (-e): one line per named
// entity in the extended tags format.
#include <cstdlib>
#include <cstring>

#include "tools/debug-info/debug-printer.h"

namespace dumper {

namespace {

// Turns a walk over debugging information into tag lines, with callbacks that share one pr_handle
// passed as an untyped pointer. Type callbacks push or edit text on the handle's stack, and the
// callback for the entity that uses a type pops that text and prints it as a field. The order of
// calls therefore matters: a member's type lies above its class entry, and a parameter's type
// above its function entry. Struct lines are written when the struct starts, class lines when the
// class ends, and function lines when the first block supplies an address. Callbacks return false
// when the stack lacks what they need.
pr_handle* H(void* p) { return static_cast<pr_handle*>(p); }

const char* visibility_name(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC:
      return "public";
    case DEBUG_VISIBILITY_PRIVATE:
      return "private";
    case DEBUG_VISIBILITY_PROTECTED:
      return "protected";
    default:
      return "/* ignore */";
  }
}

// The demangled form of NAME (parameters and qualifiers), or empty.
bool demangled(pr_handle* info, const char* name, std::string* out) {
  if (!info->demangler) return false;
  // The demangler hands back a malloc'd string, so it is copied into OUT and then freed here. On a
  // false return OUT is left untouched, and callers fall back to the raw name.
  char* d = info->demangler(info->file, name, ZUK_DEMANGLE_PARAMS | ZUK_DEMANGLE_QUALIFIERS);
  if (!d) return false;
  *out = d;
  free(d);
  return true;
}

// Only a null tag gets a made-up name: id 7 gives "%anon7", since "%%" prints a single percent
// sign. An empty but non-null tag is returned as it is.
std::string anon_name(const char* tag, unsigned id) {
  if (tag) return tag;
  char buffer[40];
  snprintf(buffer, sizeof buffer, "%%anon%u", id);
  return buffer;
}

bool tg_start_compilation_unit(void* p, const char* filename) {
  // Every later tag line takes its file column from this field. The same function also serves
  // start_source, so entities that follow a change of source file are listed under the new name.
  H(p)->filename = filename;
  return true;
}

bool tg_enum_type(void* p, const char* tag, const char** names, debug_signed_vma* values) {
  pr_handle* info = H(p);
  // The C printer's version builds the enum's type text first, because the kind:e line reads that
  // text from the top of the stack. It is read and not popped, so the type stays there for
  // whatever uses it next.
  if (!pr_enum_type(p, tag, names, values)) return false;
  // An enum without a tag gets no line of its own, but its constants are still listed, with
  // "unknown" as the enum name. In the line, 0 fills the address column and ;" opens the extension
  // fields.
  if (tag)
    fprintf(info->f, "%s\t%s\t0;\"\tkind:e\ttype:%s\n", tag, info->filename.c_str(), info->stack.back().type.c_str());
  // NAMES ends with a null pointer and VALUES runs parallel to it, so names[i] and values[i]
  // describe the same constant.
  if (names)
    for (size_t i = 0; names[i]; ++i)
      fprintf(info->f, "%s\t%s\t0;\"\tkind:g\tenum:%s\tvalue:%s\n", names[i], info->filename.c_str(),
              tag ? tag : "unknown", print_vma_signed(debug_vma(values[i])).c_str());
  return true;
}

bool tg_start_struct_type(void* p, const char* tag, unsigned id, bool structp, unsigned) {
  pr_handle* info = H(p);
  std::string name = anon_name(tag, id);
  if (!push_type(info, name)) return false;
  pr_stack_entry& top = info->stack.back();
  top.flavor = structp ? "struct" : "union";
  // The first letter of the flavor doubles as the tag kind: 's' for struct, 'u' for union.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:%c\n", name.c_str(), info->filename.c_str(), top.flavor[0]);
  top.visibility = DEBUG_VISIBILITY_PUBLIC;
  return indent_type(info);
}

// A member's visibility becomes the entry's. (A field laid out at bit 0
// with size 0 is "ignored"; members after it may change the visibility
// again.)
bool tg_fix_visibility(pr_handle* info, debug_visibility visibility) {
  if (info->stack.empty()) return false;
  info->stack.back().visibility = visibility;
  return true;
}

// An entry's flavor may be null, as it is for a global function, and a null must not reach a %s.
const char* flavor_of(const pr_stack_entry& e) { return e.flavor ? e.flavor : ""; }

// The tags printers pop a type text without putting a name into it: the
// place-holder '|' is taken out first ("char *|" is printed "char *").
bool pop_plain_type(pr_handle* info, std::string* t) { return substitute_type(info, "") && pop_type(info, t); }

bool tg_struct_field(void* p, const char* name, debug_vma, debug_vma, debug_visibility visibility) {
  pr_handle* info = H(p);
  std::string t;
  // The field's type has to come off first. Only then is the enclosing struct or class on top,
  // where the visibility is stored and its name is read for the line.
  if (!pop_plain_type(info, &t) || !tg_fix_visibility(info, visibility)) return false;
  // An unnamed field prints nothing, but its type has already been popped, so the stack stays
  // balanced.
  if (!name[0]) return true;
  const pr_stack_entry& top = info->stack.back();
  fprintf(info->f, "%s\t%s\t0;\"\tkind:m\ttype:%s\t%s:%s\taccess:%s\n", name, info->filename.c_str(), t.c_str(),
          flavor_of(top), top.type.c_str(), visibility_name(visibility));
  return true;
}

// The line was printed at the start, so there is nothing to write. The entry stays on the stack as
// the finished type, for a typedef, variable or tag to consume.
bool tg_end_struct_type(void* p) { return !H(p)->stack.empty(); }

bool tg_start_class_type(void* p, const char* tag, unsigned id, bool structp, unsigned size, bool vptr, bool ownvptr) {
  pr_handle* info = H(p);
  info->indent += 2;
  std::string tv;
  // When the vtable pointer belongs to another class, that class's type lies on top of the stack.
  // It must be popped before the new class is pushed over it.
  if (vptr && !ownvptr && !pop_type(info, &tv)) return false;
  if (!push_type(info, anon_name(tag, id))) return false;
  pr_stack_entry& top = info->stack.back();
  top.flavor = structp ? "class" : "union class";
  top.parents.clear();
  top.num_parents = 0;
  if ((size != 0 || vptr || ownvptr || tag) && vptr) {
    // The vtable note becomes part of the type text. For tag "B" with its own pointer the text is
    // "B vtable self "; with the pointer held by "A" it is "B vtable A ".
    top.type += " vtable ";
    if (ownvptr) {
      top.type += "self ";
    } else {
      top.type += tv;
      top.type += " ";
    }
  }
  top.visibility = DEBUG_VISIBILITY_PRIVATE;
  return true;
}

bool tg_class_static_member(void* p, const char* name, const char*, debug_visibility visibility) {
  pr_handle* info = H(p);
  // Two entries are needed: the member's type on top and the class beneath it, whose name
  // qualifies the member. For class "Foo", type "int |" and name "count", the popped text is
  // "static int Foo::count".
  if (info->stack.size() < 2) return false;
  std::string full = info->stack[info->stack.size() - 2].type + "::" + name;
  std::string t;
  if (!substitute_type(info, full) || !prepend_type(info, "static ") || !pop_type(info, &t) ||
      !tg_fix_visibility(info, visibility))
    return false;
  fprintf(info->f, "%s\t%s\t0;\"\tkind:x\ttype:%s\tclass:%s\taccess:%s\n", name, info->filename.c_str(), t.c_str(),
          info->stack.back().type.c_str(), visibility_name(visibility));
  return true;
}

bool tg_class_baseclass(void* p, debug_vma, bool is_virtual, debug_visibility visibility) {
  pr_handle* info = H(p);
  if (info->stack.size() < 2) return false;
  std::string t;
  if (!pop_type(info, &t)) return false;
  // The word "class " is dropped so that only the base's name is kept. The next two inserts both
  // go to the front, so the visibility word ends up before "virtual": "class Base" becomes
  // "virtual Base" and then gets its visibility prefix.
  if (t.compare(0, 6, "class ") == 0) t.erase(0, 6);
  if (is_virtual) t.insert(0, "virtual ");
  t.insert(0, base_visibility_word(visibility));
  pr_stack_entry& cls = info->stack.back();
  // Bases collect in the class entry, separated by commas, until tg_end_class_type prints them as
  // the inherits field. The count decides whether a separator is needed.
  if (cls.num_parents) cls.parents += ", ";
  cls.parents += t;
  ++cls.num_parents;
  return true;
}

bool tg_class_method_variant(void* p, const char*, debug_visibility visibility, bool constp, bool volatilep, debug_vma,
                             bool context) {
  pr_handle* info = H(p);
  std::string method_name, method_type, context_type;
  // The helper takes the method's text off the stack and returns the name and type separately.
  // What remains on top is the class entry, which receives the visibility and supplies the class
  // field.
  if (!pop_method_variant(info, constp, volatilep, context, &method_name, &method_type, &context_type)) return false;
  if (!tg_fix_visibility(info, visibility)) return false;
  fprintf(info->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\n", method_name.c_str(), info->filename.c_str(),
          method_type.c_str(), info->stack.back().type.c_str());
  return true;
}

bool tg_class_static_method_variant(void* p, const char*, debug_visibility visibility, bool constp, bool volatilep) {
  pr_handle* info = H(p);
  if (info->stack.size() < 2) return false;
  // Qualifiers are added while the type is still on the stack, volatile before const, so a method
  // with both reads "volatile const".
  if (volatilep && !append_type(info, " volatile")) return false;
  if (constp && !append_type(info, " const")) return false;
  // The method name is kept in the class entry, one below the type. It is copied out so that it
  // can replace the place-holder in the type text.
  std::string method_name = info->stack[info->stack.size() - 2].method;
  std::string method_type;
  if (!prepend_type(info, "static ") || !substitute_type(info, method_name) || !pop_type(info, &method_type) ||
      !tg_fix_visibility(info, visibility))
    return false;
  fprintf(info->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\taccess:%s\n", method_name.c_str(), info->filename.c_str(),
          method_type.c_str(), info->stack.back().type.c_str(), visibility_name(visibility));
  return true;
}

bool tg_end_class_type(void* p) {
  pr_handle* info = H(p);
  if (info->stack.empty()) return false;
  const pr_stack_entry& top = info->stack.back();
  // A class is printed only now because its base classes arrive after it was started. The entry is
  // left on the stack as the type for later callbacks.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:c\ttype:%s", top.type.c_str(), info->filename.c_str(), flavor_of(top));
  if (top.num_parents) fprintf(info->f, "\tinherits:%s", top.parents.c_str());
  fputc('\n', info->f);
  return true;
}

bool tg_tag_type(void* p, const char* name, unsigned id, debug_type_kind kind) {
  // Pushes a reference to a type by name, with the word for its kind in front. An unnamed one gets
  // the same "%anon" name as its definition, provided the id is the same.
  return push_type(H(p), std::string(tag_kind_word(kind)) + anon_name(name, id));
}

bool tg_typdef(void* p, const char* name) {
  pr_handle* info = H(p);
  std::string s;
  if (!pop_plain_type(info, &s)) return false;
  fprintf(info->f, "%s\t%s\t0;\"\tkind:t\ttype:%s\n", name, info->filename.c_str(), s.c_str());
  return true;
}

bool tg_tag(void* p, const char*) {
  std::string s;
  // The entity already has its line from the struct, class or enum callbacks, so the leftover type
  // is just discarded to keep the stack balanced.
  return pop_type(H(p), &s);
}

bool tg_int_constant(void* p, const char* name, debug_vma value) {
  pr_handle* info = H(p);
  // Integer and float constants carry a fixed type and leave the stack alone, whereas
  // tg_typed_constant pops the type pushed for it.
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const int\tvalue:%s\n", name, info->filename.c_str(),
          print_vma_signed(value).c_str());
  return true;
}

bool tg_float_constant(void* p, const char* name, double value) {
  pr_handle* info = H(p);
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const double\tvalue:%g\n", name, info->filename.c_str(), value);
  return true;
}

bool tg_typed_constant(void* p, const char* name, debug_vma value) {
  pr_handle* info = H(p);
  std::string t;
  if (!pop_plain_type(info, &t)) return false;
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:const %s\tvalue:%s\n", name, info->filename.c_str(), t.c_str(),
          print_vma_signed(value).c_str());
  return true;
}

bool tg_variable(void* p, const char* name, debug_var_kind kind, debug_vma) {
  pr_handle* info = H(p);
  std::string t;
  if (!pop_plain_type(info, &t)) return false;
  std::string dname, from_class;
  std::string shown = name;
  // A demangled name is split at its first "::". "Foo::count" is listed as "count" with class:Foo,
  // while a name without a separator is shown whole and gets no class field.
  if (demangled(info, name, &dname)) {
    size_t sep = dname.find("::");
    if (sep != std::string::npos) {
      from_class = dname.substr(0, sep);
      shown = dname.substr(sep + 2);
    } else {
      shown = dname;
    }
  }
  fprintf(info->f, "%s\t%s\t0;\"\tkind:v\ttype:%s", shown.c_str(), info->filename.c_str(), t.c_str());
  // An empty "file:" field marks a symbol whose scope is limited to its file.
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC)
    fputs("\tfile:", info->f);
  else if (kind == DEBUG_REGISTER)
    fputs("\tregister:", info->f);
  if (!from_class.empty()) fprintf(info->f, "\tclass:%s", from_class.c_str());
  fputc('\n', info->f);
  return true;
}

bool tg_start_function(void* p, const char* name, bool global) {
  pr_handle* info = H(p);
  if (info->stack.empty()) return false;
  // For a function, the fields of its return type's entry are reused: flavor is non-null for a
  // static function, method holds the class name, and parents holds the bare function name.
  // tg_start_block reads all three.
  info->stack.back().flavor = global ? nullptr : "static";
  std::string dname;
  bool have = demangled(info, name, &dname);
  if (!substitute_type(info, have ? dname : std::string(name))) return false;
  pr_stack_entry& top = info->stack.back();
  top.has_method = false;
  top.method.clear();
  std::string fname = name;
  if (have) {
    // has_method means that the name was demangled, so the text already includes the parameter
    // list. No parentheses or parameters are then added to it.
    top.has_method = true;
    size_t sep = dname.find("::");
    if (sep != std::string::npos) {
      top.method = dname.substr(0, sep);
      fname = dname.substr(sep + 2);
    } else {
      fname = dname;
    }
    // The tag name must not include parameters. "Foo::bar(int)" gives the class "Foo", then
    // "bar(int)", which is cut to "bar".
    size_t paren = fname.find('(');
    if (paren != std::string::npos) fname.resize(paren);
  }
  top.parents = fname;
  if (!top.has_method && !append_type(info, "(")) return false;
  // A nonzero parameter count also signals that a function line is still pending; tg_start_block
  // clears it.
  info->parameter = 1;
  return true;
}

bool tg_function_parameter(void* p, const char* name, debug_parm_kind kind, debug_vma) {
  pr_handle* info = H(p);
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(p)) return false;
  std::string t;
  // The parameter's type is popped even if its text is not used, since the function entry below
  // must be back on top for the next call.
  if (!substitute_type(info, name) || !pop_type(info, &t) || info->stack.empty()) return false;
  if (!info->stack.back().has_method) {
    // The count starts at 1, so the first parameter gets no comma. "int main(" grows to "int
    // main(int argc" and then to "int main(int argc, char **argv".
    if (info->parameter != 1 && !append_type(info, ", ")) return false;
    if ((kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) && !append_type(info, "register ")) return false;
    if (!append_type(info, t)) return false;
  }
  ++info->parameter;
  return true;
}

// The source line of ADDRESS from the section that holds it, or "??".
void print_line_of(pr_handle* info, debug_vma address) {
  Zuk_file* file = info->file;
  if (file) {
    for (unsigned i = 0; i < file->section_count; ++i) {
      Zuk_section* s = &file->sections[i];
      // The lower bound is tested first so that the unsigned subtraction cannot wrap. A section at
      // 0x1000 of size 0x200 covers 0x1000 to 0x11ff. If a matching section yields no line, the
      // search moves on to the next one.
      if (!(s->flags & ZUK_SEC_ALLOC) || address < s->vma || address - s->vma >= s->size) continue;
      const char* file_name = nullptr;
      const char* function = nullptr;
      unsigned line = 0;
      if (zuk_find_nearest_line(file, info->symbols, s, address - s->vma, &file_name, &function, &line)) {
        fprintf(info->f, "%u", line);
        return;
      }
    }
  }
  fputs("??", info->f);
}

bool tg_start_block(void* p, debug_vma address) {
  pr_handle* info = H(p);
  // Only the first block after tg_start_function prints the line, because its address gives the
  // function's source line. Nested blocks find the count at zero and leave the stack alone.
  if (info->parameter == 0) return true;
  info->parameter = 0;
  if (info->stack.empty()) return false;
  pr_stack_entry& top = info->stack.back();
  fprintf(info->f, "%s\t%s\t", top.parents.c_str(), info->filename.c_str());
  print_line_of(info, address);
  // These values are copied before pop_type removes the entry that top refers to.
  bool local = top.flavor != nullptr;
  bool member = top.has_method && !top.method.empty();
  std::string partof = member ? top.method : std::string();
  if (!top.has_method && !append_type(info, ")")) return false;
  std::string t;
  if (!pop_type(info, &t)) return false;
  fprintf(info->f, ";\"\tkind:%c\ttype:%s", member ? 'm' : 'f', t.c_str());
  if (local) fputs("\tfile:", info->f);
  if (member) fprintf(info->f, "\tclass:%s", partof.c_str());
  fputc('\n', info->f);
  return true;
}

// The function's line is complete and its entry popped once the first block has started, so block
// ends, function ends and line numbers need no output. They still return true so that the walk
// continues.
bool tg_nothing_address(void*, debug_vma) { return true; }
bool tg_nothing(void*) { return true; }
bool tg_lineno(void*, const char*, unsigned long, debug_vma) { return true; }

debug_write_callbacks make_tags_callbacks() {
  // Starts from a copy of the C printer's table, so each callback not replaced below keeps the C
  // behaviour, including its effect on the shared type stack.
  debug_write_callbacks t = c_printer_callbacks;
  t.start_compilation_unit = tg_start_compilation_unit;
  t.start_source = tg_start_compilation_unit;
  t.enum_type = tg_enum_type;
  t.start_struct_type = tg_start_struct_type;
  t.struct_field = tg_struct_field;
  t.end_struct_type = tg_end_struct_type;
  t.start_class_type = tg_start_class_type;
  t.class_static_member = tg_class_static_member;
  t.class_baseclass = tg_class_baseclass;
  t.class_method_variant = tg_class_method_variant;
  t.class_static_method_variant = tg_class_static_method_variant;
  t.end_class_type = tg_end_class_type;
  t.tag_type = tg_tag_type;
  t.typdef = tg_typdef;
  t.tag = tg_tag;
  t.int_constant = tg_int_constant;
  t.float_constant = tg_float_constant;
  t.typed_constant = tg_typed_constant;
  t.variable = tg_variable;
  t.start_function = tg_start_function;
  t.function_parameter = tg_function_parameter;
  t.start_block = tg_start_block;
  t.end_block = tg_nothing_address;
  t.end_function = tg_nothing;
  t.lineno = tg_lineno;
  return t;
}

}  // namespace

const debug_write_callbacks* tags_printer_callbacks() {
  // The table is built on the first call and shared by later ones, so the returned pointer stays
  // valid and callers must not free it.
  static const debug_write_callbacks table = make_tags_callbacks();
  return &table;
}

}  // namespace dumper
