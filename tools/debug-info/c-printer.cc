// The C-like printer of the debugging model (-g), and the stack of type
// texts it shares with the tags printer.
#include <cinttypes>
#include <cstring>

#include "tools/debug-info/debug-printer.h"

namespace dumper {

// Writes a debugging model as C-like declarations, driven by callbacks that the model writer calls
// in order. Types are built as texts on a stack: a callback for a simple type pushes one, and a
// callback for a derived type rewrites the top after taking any operands off it. A '|' in a text
// marks the place where a name or a further declarator belongs, and it is filled when the
// declaration is complete. Callbacks for variables, functions and typedefs then pop the finished
// text and print it, while members are folded into the text of the enclosing struct or class below
// them. A callback returns false when the stack or the text is not in the state it needs.
bool push_type(pr_handle* info, const std::string& text) {
  info->stack.emplace_back();
  info->stack.back().type = text;
  return true;
}

bool pop_type(pr_handle* info, std::string* text) {
  // An empty stack means the calls were out of balance, and this is reported to the caller instead
  // of popping.
  if (info->stack.empty()) return false;
  *text = std::move(info->stack.back().type);
  info->stack.pop_back();
  return true;
}

bool prepend_type(pr_handle* info, const std::string& text) {
  if (info->stack.empty()) return false;
  info->stack.back().type.insert(0, text);
  return true;
}

bool append_type(pr_handle* info, const std::string& text) {
  if (info->stack.empty()) return false;
  info->stack.back().type += text;
  return true;
}

bool indent_type(pr_handle* info) { return append_type(info, std::string(info->indent, ' ')); }

// Puts a name or declarator into the top text. With a '|' present it replaces that mark: "int32
// *|" and "p" give "int32 *p". Without one it is added after a space: "int32" and "x" give "int32
// x". An empty name just removes the mark, which leaves a plain type. Passing a text that itself
// contains '|' keeps a place open for the next step.
bool substitute_type(pr_handle* info, const std::string& name) {
  if (info->stack.empty()) return false;
  std::string& t = info->stack.back().type;
  size_t bar = t.find('|');
  if (bar != std::string::npos) {
    t.replace(bar, 1, name);
    return true;
  }
  // A declarator applied to a text that already has a body or a parameter list needs brackets
  // around that text: a pointer to "enum E { A }" becomes "(enum E { A }) *|".
  if (name.find('|') != std::string::npos && (t.find('{') != std::string::npos || t.find('(') != std::string::npos)) {
    t.insert(0, "(");
    t += ")";
  }
  if (name.empty()) return true;
  t += " ";
  t += name;
  return true;
}

std::string print_vma_signed(debug_vma value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%ld", long(value));
  return buffer;
}

std::string print_vma_unsigned(debug_vma value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
  return buffer;
}

std::string print_vma_hex(debug_vma value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(value));
  return buffer;
}

// Finishes the text of a method variant. From the top the stack must hold the method type, then
// the context type if there is one, then the class whose entry carries the method name. The
// qualifiers are appended before the name is filled in, volatile ahead of const, and both types
// are popped so that the class is on top again for the caller.
bool pop_method_variant(pr_handle* info, bool constp, bool volatilep, bool context, std::string* method_name,
                        std::string* method_type, std::string* context_type) {
  // Distance from the end of the stack to the class entry, taken while the types above it are
  // still there.
  size_t below = context ? 3 : 2;
  if (info->stack.size() < below) return false;
  if (volatilep && !append_type(info, " volatile")) return false;
  if (constp && !append_type(info, " const")) return false;
  *method_name = info->stack[info->stack.size() - below].method;
  if (!substitute_type(info, *method_name) || !pop_type(info, method_type)) return false;
  return !context || pop_type(info, context_type);
}

namespace {

pr_handle* H(void* p) { return static_cast<pr_handle*>(p); }

void indent(pr_handle* info) {
  for (unsigned i = 0; i < info->indent; ++i) putc(' ', info->f);
}

// Writes an access label into the class text when the visibility differs from that of the previous
// member. The class must be on top and its text must end in the indentation for the next member,
// so callers pop the member's own text first.
bool pr_fix_visibility(pr_handle* info, debug_visibility visibility) {
  if (info->stack.empty()) return false;
  pr_stack_entry& top = info->stack.back();
  if (top.visibility == visibility) return true;
  const char* word;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC:
      word = "public";
      break;
    case DEBUG_VISIBILITY_PRIVATE:
      word = "private";
      break;
    case DEBUG_VISIBILITY_PROTECTED:
      word = "protected";
      break;
    default:
      word = "/* ignore */";
      break;
  }
  // The label takes the place of the last indentation space, so it stands one column left of the
  // members. With an indent of 2, "  " becomes " public:" and a fresh indent follows on the next
  // line.
  if (top.type.empty() || top.type.back() != ' ') return false;
  top.type.pop_back();
  top.type += word;
  top.type += ":\n";
  top.visibility = visibility;
  return indent_type(info);
}

bool pr_start_compilation_unit(void* p, const char* filename) {
  pr_handle* info = H(p);
  // A nonzero indent means a block or struct is still open, so a new unit cannot start here.
  if (info->indent != 0) return false;
  fprintf(info->f, "%s:\n", filename);
  return true;
}

bool pr_start_source(void* p, const char* filename) {
  pr_handle* info = H(p);
  if (info->indent != 0) return false;
  fprintf(info->f, " %s:\n", filename);
  return true;
}

bool pr_empty_type(void* p) { return push_type(H(p), "<undefined>"); }
bool pr_void_type(void* p) { return push_type(H(p), "void"); }

bool pr_int_type(void* p, unsigned size, bool is_unsigned) {
  char buffer[40];
  // Sizes arrive in bytes and are written in bits: an unsigned size of 4 gives "uint32".
  snprintf(buffer, sizeof buffer, "%sint%d", is_unsigned ? "u" : "", int(size * 8));
  return push_type(H(p), buffer);
}

bool pr_float_type(void* p, unsigned size) {
  if (size == 4) return push_type(H(p), "float");
  if (size == 8) return push_type(H(p), "double");
  char buffer[40];
  snprintf(buffer, sizeof buffer, "float%d", int(size * 8));
  return push_type(H(p), buffer);
}

// Builds the plain float text first and then puts the word before it, so size 8 gives "complex
// double".
bool pr_complex_type(void* p, unsigned size) { return pr_float_type(p, size) && prepend_type(H(p), "complex "); }

bool pr_bool_type(void* p, unsigned size) {
  char buffer[40];
  snprintf(buffer, sizeof buffer, "bool%d", int(size * 8));
  return push_type(H(p), buffer);
}

}  // namespace

// Shared with the tags printer, which prints the text built here.
bool pr_enum_type(void* p, const char* tag, const char** names, debug_signed_vma* values) {
  pr_handle* info = H(p);
  std::string t = "enum ";
  if (tag) {
    t += tag;
    t += " ";
  }
  t += "{ ";
  if (!names) {
    t += "/* undefined */";
  } else {
    // Tracks the value C would assign by itself, so only values that break the sequence are
    // written: 0, 1, 5, 6 print as "A, B, C = 5, D".
    debug_signed_vma expected = 0;
    for (size_t i = 0; names[i]; ++i) {
      if (i > 0) t += ", ";
      t += names[i];
      // The names end at a null pointer, and the values run parallel to them without an end mark
      // of their own.
      if (values[i] != expected) {
        t += " = ";
        t += print_vma_signed(debug_vma(values[i]));
        expected = values[i];
      }
      // Added as unsigned because stepping past the largest signed value would be undefined.
      expected = debug_signed_vma(uint64_t(expected) + 1);
    }
  }
  t += " }";
  return push_type(info, t);
}

bool pr_pointer_type(void* p) {
  pr_handle* info = H(p);
  if (info->stack.empty()) return false;
  const std::string& t = info->stack.back().type;
  size_t bar = t.find('|');
  // An array binds tighter than a pointer in C, so a pointer to "int32 |[10]" needs brackets and
  // becomes "int32 (*|)[10]". Without them it would read as an array of pointers.
  if (bar != std::string::npos && bar + 1 < t.size() && t[bar + 1] == '[') return substitute_type(info, "(*|)");
  return substitute_type(info, "*|");
}

namespace {

// Pops COUNT argument texts (the last first) and returns them joined as a
// parameter list.
bool pop_arguments(pr_handle* info, int count, bool varargs, std::string* list) {
  std::vector<std::string> args(count > 0 ? size_t(count) : 0);
  // The last argument is on top of the stack, so the slots are filled from the back to restore
  // source order. The empty name clears any '|' left in an argument, which would otherwise be
  // taken for the mark of the whole function.
  for (int i = count - 1; i >= 0; --i)
    if (!substitute_type(info, "") || !pop_type(info, &args[size_t(i)])) return false;
  // A negative count means the parameters are not known. Nothing was popped in that case.
  if (count < 0) {
    *list += "/* unknown */";
    return true;
  }
  int i = 0;
  for (; i < count; ++i) {
    if (i > 0) *list += ", ";
    *list += args[size_t(i)];
  }
  if (varargs) {
    if (i > 0) *list += ", ";
    *list += "...";
  }
  return true;
}

// The arguments lie above the return type and are taken off first. The mark sits in its own
// brackets so that a later pointer step works: "int32 (|) (void)" turns into "int32 (*|) (void)".
bool pr_function_type(void* p, int argcount, bool varargs) {
  pr_handle* info = H(p);
  std::string s = "(|) (";
  if (!pop_arguments(info, argcount, varargs, &s)) return false;
  s += ")";
  return substitute_type(info, s);
}

// Wraps the top text in place: "int32" with bounds 0 and 9 becomes "range (int32):0:9".
bool pr_range_type(void* p, debug_signed_vma lower, debug_signed_vma upper) {
  pr_handle* info = H(p);
  return substitute_type(info, "") && prepend_type(info, "range (") && append_type(info, "):") &&
         append_type(info, print_vma_signed(debug_vma(lower))) && append_type(info, ":") &&
         append_type(info, print_vma_signed(debug_vma(upper)));
}

// The index type is on top and the element type below it. A lower bound of 0 is written as a
// count, so 0 to 9 gives "|[10]", and an upper bound of -1 gives "|[]". Other lower bounds are
// written as a pair, such as "|[1:10]".
bool pr_array_type(void* p, debug_signed_vma lower, debug_signed_vma upper, bool stringp) {
  pr_handle* info = H(p);
  std::string range;
  if (!pop_type(info, &range)) return false;
  std::string ab;
  if (lower == 0) {
    if (upper == -1)
      ab = "|[]";
    else
      ab = "|[" + print_vma_signed(debug_vma(upper) + 1) + "]";
  } else {
    ab = "|[" + print_vma_signed(debug_vma(lower)) + ":" + print_vma_signed(debug_vma(upper)) + "]";
  }
  if (!substitute_type(info, ab)) return false;
  // An index type other than plain "int" is shown after the brackets, as in "int32 |[10]:uint64".
  if (range != "int" && (!append_type(info, ":") || !append_type(info, range))) return false;
  return !stringp || append_type(info, " /* string */");
}

bool pr_set_type(void* p, bool bitstring) {
  pr_handle* info = H(p);
  if (!substitute_type(info, "") || !prepend_type(info, "set { ") || !append_type(info, " }")) return false;
  return !bitstring || append_type(info, "/* bitstring */");
}

// Takes the top text as the member's type and the one below as the class: "int32" over "C" gives
// "int32 C::|". The open mark lets a pointer step continue it to "int32 C::*|".
bool pr_offset_type(void* p) {
  pr_handle* info = H(p);
  std::string t;
  if (!substitute_type(info, "") || !pop_type(info, &t)) return false;
  return substitute_type(info, "") && prepend_type(info, " ") && prepend_type(info, t) && append_type(info, "::|");
}

// When a domain is given it is on top, then come the arguments, then the return type, so they have
// to be popped in that order. Without a domain the declarator starts with a bare "::".
bool pr_method_type(void* p, bool domain, int argcount, bool varargs) {
  pr_handle* info = H(p);
  std::string domain_type;
  if (domain) {
    if (!substitute_type(info, "") || !pop_type(info, &domain_type)) return false;
    for (const char* prefix : {"class ", "union class "}) {
      size_t n = strlen(prefix);
      if (domain_type.compare(0, n, prefix) == 0 && domain_type.find(' ', n) == std::string::npos) {
        domain_type.erase(0, n);
        break;
      }
    }
  }
  std::string list;
  if (!pop_arguments(info, argcount, varargs, &list)) return false;
  return substitute_type(info, domain_type + "::| (" + list + ")");
}

}  // namespace

bool pr_reference_type(void* p) { return substitute_type(H(p), "&|"); }

namespace {

bool pr_const_type(void* p) { return substitute_type(H(p), "const |"); }
bool pr_volatile_type(void* p) { return substitute_type(H(p), "volatile |"); }

// Opens the text that later member calls extend. The indent grows first, so the text ends with the
// indentation for the first member, which both the access labels and the closing brace rely on.
bool pr_start_struct_type(void* p, const char* tag, unsigned id, bool structp, unsigned size) {
  pr_handle* info = H(p);
  info->indent += 2;
  std::string t = structp ? "struct " : "union ";
  char buffer[40];
  if (tag) {
    t += tag;
  } else {
    // Unnamed types get a name made from their id. References to them use the same form, so a
    // reader can match the two.
    snprintf(buffer, sizeof buffer, "%%anon%u", id);
    t += buffer;
  }
  t += " {";
  if (size != 0 || tag) {
    t += " /*";
    if (size != 0) {
      snprintf(buffer, sizeof buffer, " size %u", size);
      t += buffer;
    }
    if (tag) {
      snprintf(buffer, sizeof buffer, " id %u", id);
      t += buffer;
    }
    t += " */";
  }
  t += "\n";
  if (!push_type(info, t)) return false;
  // Struct members start out public as in C++, so a label appears only once a member has another
  // visibility.
  info->stack.back().visibility = DEBUG_VISIBILITY_PUBLIC;
  return indent_type(info);
}

bool pr_struct_field(void* p, const char* name, debug_vma bitpos, debug_vma bitsize, debug_visibility visibility) {
  pr_handle* info = H(p);
  if (!substitute_type(info, name) || !append_type(info, "; /* ")) return false;
  // A bit size of 0 means none was given, and it is left out.
  if (bitsize != 0 && !append_type(info, "bitsize " + print_vma_unsigned(bitsize) + ", ")) return false;
  if (!append_type(info, "bitpos " + print_vma_unsigned(bitpos)) || !append_type(info, " */\n") || !indent_type(info))
    return false;
  std::string t;
  if (!pop_type(info, &t) || !pr_fix_visibility(info, visibility)) return false;
  return append_type(info, t);
}

bool pr_end_struct_type(void* p) {
  pr_handle* info = H(p);
  if (info->stack.empty() || info->indent < 2) return false;
  info->indent -= 2;
  std::string& t = info->stack.back().type;
  // The text still ends in the indentation meant for another member. Its last two spaces are
  // removed so that the brace lines up with the start of the declaration.
  if (t.size() < 2 || t[t.size() - 1] != ' ' || t[t.size() - 2] != ' ') return false;
  t.resize(t.size() - 2);
  t += "}";
  return true;
}

bool pr_start_class_type(void* p, const char* tag, unsigned id, bool structp, unsigned size, bool vptr, bool ownvptr) {
  pr_handle* info = H(p);
  info->indent += 2;
  std::string tv;
  // When the virtual table belongs to another class, that class's type has been pushed beforehand
  // and must come off before the new class text goes on.
  if (vptr && !ownvptr && !pop_type(info, &tv)) return false;
  std::string t = structp ? "class " : "union class ";
  char buffer[40];
  if (tag) {
    t += tag;
  } else {
    snprintf(buffer, sizeof buffer, "%%anon%u", id);
    t += buffer;
  }
  t += " {";
  if (size != 0 || vptr || ownvptr || tag) {
    t += " /*";
    if (size != 0) {
      snprintf(buffer, sizeof buffer, " size %u", size);
      t += buffer;
    }
    if (vptr) {
      t += " vtable ";
      if (ownvptr) {
        t += "self ";
      } else {
        t += tv;
        t += " ";
      }
    }
    if (tag) {
      snprintf(buffer, sizeof buffer, " id %u", id);
      t += buffer;
    }
    t += " */";
  }
  if (!push_type(info, t)) return false;
  // Class members start out private, so a first public member brings a "public:" label with it.
  info->stack.back().visibility = DEBUG_VISIBILITY_PRIVATE;
  return append_type(info, "\n") && indent_type(info);
}

bool pr_class_static_member(void* p, const char* name, const char* physname, debug_visibility visibility) {
  pr_handle* info = H(p);
  // The name is filled in before "static " is put in front, and the physical name goes into the
  // comment.
  if (!substitute_type(info, name) || !prepend_type(info, "static ") || !append_type(info, "; /* ") ||
      !append_type(info, physname) || !append_type(info, " */\n") || !indent_type(info))
    return false;
  std::string t;
  if (!pop_type(info, &t) || !pr_fix_visibility(info, visibility)) return false;
  return append_type(info, t);
}

}  // namespace

const char* base_visibility_word(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC:
      return "public ";
    case DEBUG_VISIBILITY_PROTECTED:
      return "protected ";
    case DEBUG_VISIBILITY_PRIVATE:
      return "private ";
    default:
      return "/* unknown visibility */ ";
  }
}

namespace {

// Adds a base to the heading of a class whose text is already on the stack. The base type is
// popped first, which brings the class to the top.
bool pr_class_baseclass(void* p, debug_vma bitpos, bool is_virtual, debug_visibility visibility) {
  pr_handle* info = H(p);
  std::string t;
  if (!substitute_type(info, "") || !pop_type(info, &t)) return false;
  if (t.compare(0, 6, "class ") == 0) t.erase(0, 6);
  if (is_virtual) t.insert(0, "virtual ");
  t.insert(0, base_visibility_word(visibility));
  if (bitpos != 0) t += " /* bitpos " + print_vma_unsigned(bitpos) + " */";
  if (info->stack.empty()) return false;
  std::string& cls = info->stack.back().type;
  size_t brace = cls.find('{');
  if (brace == std::string::npos || brace == 0) return false;
  // The insertion point is the space before the brace, so "class D {" becomes "class D : public B
  // {". A colon already standing ahead of that point means an earlier base was added, and the next
  // one is joined with a comma.
  size_t at = brace - 1;
  const char* prefix = cls.find(':') < at ? ", " : " : ";
  cls.insert(at, prefix + t);
  return true;
}

// The name is kept on the class entry because the variants that follow push their types above it;
// they read it from there until the method ends.
bool pr_class_start_method(void* p, const char* name) {
  pr_handle* info = H(p);
  if (info->stack.empty()) return false;
  info->stack.back().has_method = true;
  info->stack.back().method = name;
  return true;
}

bool pr_class_method_variant(void* p, const char* physname, debug_visibility visibility, bool constp, bool volatilep,
                             debug_vma voffset, bool context) {
  pr_handle* info = H(p);
  std::string method_name, method_type, context_type;
  if (!pop_method_variant(info, constp, volatilep, context, &method_name, &method_type, &context_type)) return false;
  // Must come after the types are popped, since the label belongs to the class text now on top.
  if (!pr_fix_visibility(info, visibility)) return false;
  std::string t = method_type + " /* " + physname + " ";
  // A context type or a nonzero offset marks a virtual method. With a context the offset is shown
  // even when it is 0.
  if (context || voffset != 0) {
    if (context) t += "context " + context_type + " ";
    t += "voffset " + print_vma_unsigned(voffset);
  }
  t += " */;\n";
  return append_type(info, t) && indent_type(info);
}

bool pr_class_static_method_variant(void* p, const char* physname, debug_visibility visibility, bool constp,
                                    bool volatilep) {
  pr_handle* info = H(p);
  // Needs the method type and, below it, the class entry that holds the name. A static method has
  // no context type, so the distance is fixed at 2.
  if (info->stack.size() < 2) return false;
  if (volatilep && !append_type(info, " volatile")) return false;
  if (constp && !append_type(info, " const")) return false;
  std::string method_name = info->stack[info->stack.size() - 2].method;
  std::string method_type;
  if (!prepend_type(info, "static ") || !substitute_type(info, method_name) || !pop_type(info, &method_type))
    return false;
  if (!pr_fix_visibility(info, visibility)) return false;
  return append_type(info, method_type + " /* " + physname + " */;\n") && indent_type(info);
}

bool pr_class_end_method(void* p) {
  pr_handle* info = H(p);
  if (info->stack.empty()) return false;
  info->stack.back().has_method = false;
  info->stack.back().method.clear();
  return true;
}

bool pr_typedef_type(void* p, const char* name) { return push_type(H(p), name); }

}  // namespace

// The keyword of a tag reference; kinds that carry no keyword (a tag put on
// a pointer or an integer by a stab) are written by their name alone.
const char* tag_kind_word(debug_type_kind kind) {
  switch (kind) {
    case DEBUG_KIND_STRUCT:
      return "struct ";
    case DEBUG_KIND_UNION:
      return "union ";
    case DEBUG_KIND_CLASS:
      return "class ";
    case DEBUG_KIND_UNION_CLASS:
      return "union class ";
    case DEBUG_KIND_ENUM:
      return "enum ";
    default:
      return "";
  }
}

namespace {

bool pr_tag_type(void* p, const char* name, unsigned id, debug_type_kind kind) {
  pr_handle* info = H(p);
  std::string t = tag_kind_word(kind);
  char buffer[40];
  if (name) {
    t += name;
    // Enum references carry no id, matching the enum text, which shows none either.
    if (kind != DEBUG_KIND_ENUM) {
      snprintf(buffer, sizeof buffer, " /* id %u */", id);
      t += buffer;
    }
  } else {
    snprintf(buffer, sizeof buffer, "%%anon%u", id);
    t += buffer;
  }
  return push_type(info, t);
}

bool pr_typdef(void* p, const char* name) {
  pr_handle* info = H(p);
  std::string s;
  // The typedef name goes where the mark is, as C requires: "int32 *|" and "ptr" print "typedef
  // int32 *ptr;".
  if (!substitute_type(info, name) || !pop_type(info, &s)) return false;
  indent(info);
  fprintf(info->f, "typedef %s;\n", s.c_str());
  return true;
}

// The tag name is already part of the popped text, so the argument is not needed.
bool pr_tag(void* p, const char*) {
  pr_handle* info = H(p);
  std::string s;
  if (!pop_type(info, &s)) return false;
  indent(info);
  fprintf(info->f, "%s;\n", s.c_str());
  return true;
}

bool pr_int_constant(void* p, const char* name, debug_vma value) {
  pr_handle* info = H(p);
  indent(info);
  fprintf(info->f, "const int %s = %s;\n", name, print_vma_signed(value).c_str());
  return true;
}

bool pr_float_constant(void* p, const char* name, double value) {
  pr_handle* info = H(p);
  indent(info);
  fprintf(info->f, "const double %s = %g;\n", name, value);
  return true;
}

bool pr_typed_constant(void* p, const char* name, debug_vma value) {
  pr_handle* info = H(p);
  std::string t;
  if (!pop_type(info, &t)) return false;
  indent(info);
  fprintf(info->f, "const %s %s = %s;\n", t.c_str(), name, print_vma_signed(value).c_str());
  return true;
}

// The name completes the type on the stack, and the storage class is printed before it. The value
// is shown as hex in a comment, whatever the kind of variable.
bool pr_variable(void* p, const char* name, debug_var_kind kind, debug_vma value) {
  pr_handle* info = H(p);
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  indent(info);
  if (kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC)
    fputs("static ", info->f);
  else if (kind == DEBUG_REGISTER)
    fputs("register ", info->f);
  fprintf(info->f, "%s /* %s */;\n", t.c_str(), print_vma_hex(value).c_str());
  return true;
}

// Prints the heading up to the opening bracket and leaves the line open. The parameters follow in
// separate calls, and the first block closes the list.
bool pr_start_function(void* p, const char* name, bool global) {
  pr_handle* info = H(p);
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  indent(info);
  if (!global) fputs("static ", info->f);
  fprintf(info->f, "%s (", t.c_str());
  // Doubles as state: 1 means a list is open with nothing printed yet, higher values mean a comma
  // is due, and 0 means no list is open.
  info->parameter = 1;
  return true;
}

bool pr_function_parameter(void* p, const char* name, debug_parm_kind kind, debug_vma value) {
  pr_handle* info = H(p);
  // The reference step has to come before the name, which uses up the mark: "int32" becomes "int32
  // &|" and then "int32 &x".
  if ((kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) && !pr_reference_type(p)) return false;
  std::string t;
  if (!substitute_type(info, name) || !pop_type(info, &t)) return false;
  if (info->parameter != 1) fputs(", ", info->f);
  if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) fputs("register ", info->f);
  fprintf(info->f, "%s /* %s */", t.c_str(), print_vma_hex(value).c_str());
  ++info->parameter;
  return true;
}

bool pr_start_block(void* p, debug_vma address) {
  pr_handle* info = H(p);
  // Only the outermost block of a function finds a list open. Resetting the state keeps nested
  // blocks from printing another bracket.
  if (info->parameter > 0) {
    fputs(")\n", info->f);
    info->parameter = 0;
  }
  indent(info);
  fprintf(info->f, "{ /* %s */\n", print_vma_hex(address).c_str());
  info->indent += 2;
  return true;
}

bool pr_end_block(void* p, debug_vma address) {
  pr_handle* info = H(p);
  if (info->indent < 2) return false;
  // Lowered before printing, so the closing brace stands in the column of its opening one.
  info->indent -= 2;
  indent(info);
  fprintf(info->f, "} /* %s */\n", print_vma_hex(address).c_str());
  return true;
}

bool pr_end_function(void*) { return true; }

bool pr_lineno(void* p, const char* filename, unsigned long lineno, debug_vma address) {
  pr_handle* info = H(p);
  indent(info);
  fprintf(info->f, "/* file %s line %lu addr %s */\n", filename, lineno, print_vma_hex(address).c_str());
  return true;
}

}  // namespace

// Filled by position, so the order must match the fields of the structure. Many entries share a
// signature, and swapping two of those would still compile. The same function closes both structs
// and classes, since their texts end alike.
const debug_write_callbacks c_printer_callbacks = {
    pr_start_compilation_unit,
    pr_start_source,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    pr_enum_type,
    pr_pointer_type,
    pr_function_type,
    pr_reference_type,
    pr_range_type,
    pr_array_type,
    pr_set_type,
    pr_offset_type,
    pr_method_type,
    pr_const_type,
    pr_volatile_type,
    pr_start_struct_type,
    pr_struct_field,
    pr_end_struct_type,
    pr_start_class_type,
    pr_class_static_member,
    pr_class_baseclass,
    pr_class_start_method,
    pr_class_method_variant,
    pr_class_static_method_variant,
    pr_class_end_method,
    pr_end_struct_type,
    pr_typedef_type,
    pr_tag_type,
    pr_typdef,
    pr_tag,
    pr_int_constant,
    pr_float_constant,
    pr_typed_constant,
    pr_variable,
    pr_start_function,
    pr_function_parameter,
    pr_start_block,
    pr_end_block,
    pr_end_function,
    pr_lineno,
};

// Sets up the state shared by all callbacks and runs the writer over the model. The state is a
// local passed as an untyped pointer, so it lasts only for this call, and both callback tables
// receive the same kind of object.
bool print_debug_model(FILE* stream, debug_info_model* model, Zuk_file* file, Zuk_symbol** symbols,
                       debug_demangler demangler, bool as_tags) {
  pr_handle info;
  info.f = stream;
  info.file = file;
  info.symbols = symbols;
  info.demangler = demangler;
  // These header lines must precede the tags. The sorted value of 0 tells tag readers not to rely
  // on a binary search.
  if (as_tags) {
    fputs("!_TAG_FILE_FORMAT\t2\t/extended format/\n", stream);
    fputs("!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n", stream);
    fputs("!_TAG_PROGRAM_AUTHOR\tArno Velt, Mira Dosk and others\t//\n", stream);
    fputs("!_TAG_PROGRAM_NAME\tdissect\t/From Corvid Tessella/\n", stream);
  }
  return debug_write_model(model, as_tags ? tags_printer_callbacks() : &c_printer_callbacks, &info);
}

}  // namespace dumper
