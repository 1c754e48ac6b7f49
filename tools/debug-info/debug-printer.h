// The printers of the debugging model: C-like declarations (-g) and a tags
// file (-e). Both keep a stack of type texts; a text may hold one '|' where
// the declared name goes ("*|" for a pointer).
#ifndef TOOLS_DEBUG_INFO_DEBUG_PRINTER_H
#define TOOLS_DEBUG_INFO_DEBUG_PRINTER_H

#include <cstdio>
#include <string>
#include <vector>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-model.h"

namespace dumper {

using debug_demangler = char* (*)(Zuk_file*, const char*, int);

struct pr_stack_entry {
  std::string type;
  debug_visibility visibility = DEBUG_VISIBILITY_IGNORE;
  bool has_method = false;       // the method name being described (classes),
  std::string method;            // or a function's class text (tags)
  const char* flavor = nullptr;  // tags: "struct", "union", "class", "union class", or "static" for a function
  std::string parents;           // tags: base classes, or the name of the function being started
  int num_parents = 0;
};

struct pr_handle {
  FILE* f = nullptr;
  unsigned indent = 0;
  std::vector<pr_stack_entry> stack;  // the top is the back
  unsigned parameter = 0;
  std::string filename;  // tags: the current file
  Zuk_file* file = nullptr;
  Zuk_symbol** symbols = nullptr;
  debug_demangler demangler = nullptr;
};

// Stack operations; false on failure (an empty stack).
bool push_type(pr_handle* info, const std::string& text);
bool pop_type(pr_handle* info, std::string* text);
bool prepend_type(pr_handle* info, const std::string& text);
bool append_type(pr_handle* info, const std::string& text);
bool substitute_type(pr_handle* info, const std::string& name);
// The common start of a method variant: the qualifiers applied, the
// method's name substituted into its type and the type popped (with the
// context type too when CONTEXT is set).
bool pop_method_variant(pr_handle* info, bool constp, bool volatilep, bool context, std::string* method_name,
                        std::string* method_type, std::string* context_type);
bool indent_type(pr_handle* info);
std::string print_vma_signed(debug_vma value);
std::string print_vma_unsigned(debug_vma value);
std::string print_vma_hex(debug_vma value);

// The two callback tables; the tags table takes the C-like type callbacks
// it shares from the first.
extern const debug_write_callbacks c_printer_callbacks;
const debug_write_callbacks* tags_printer_callbacks();

// Pieces of the C-like printer that the tags printer reuses.
bool pr_enum_type(void* p, const char* tag, const char** names, debug_signed_vma* values);
bool pr_reference_type(void* p);
const char* base_visibility_word(debug_visibility visibility);
const char* tag_kind_word(debug_type_kind kind);

// Prints MODEL on STREAM as C-like text, or as a tags file. FILE, SYMBOLS
// and DEMANGLER serve the tags printer (line numbers and names).
bool print_debug_model(FILE* stream, debug_info_model* model, Zuk_file* file, Zuk_symbol** symbols,
                       debug_demangler demangler, bool as_tags);

}  // namespace dumper

#endif
